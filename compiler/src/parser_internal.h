// Helpers shared by the parts of the parser.
#pragma once

#include <cstdint>

#include "zmu/compiler/parser.h"

namespace zmu::compiler {

// BOOLEAN, INTEGER, SINGLE, DOUBLE, PTR, TIMER, CHAR or AXIS: a word that converts the
// parenthesised expression after it.
bool IsConversionWord(int token);

// Widening order of the value types (INTEGER and the axis number share a rank).
int TypeRank(ValueType t);

// The axis number is handled as INTEGER.
ValueType NormalType(ValueType t);

// The instruction that makes a DOUBLE of a value of type `t` (0 when it is one already); false
// for a type that cannot become a DOUBLE.
bool DoubleConversion(ValueType t, std::uint16_t& conversion);

// The output instruction of a WRITE argument of type `t`; 0 for a type WRITE cannot print.
std::uint16_t WriteOpcode(ValueType t);

// What a type word declares: the symbol kind and type of a variable, and the type of a
// field-bus variable placed AT an address.
struct TypeWord {
    SymbolKind kind = SymbolKind::Variable;
    ValueType type = ValueType::None;
    ValueType fieldBusType = ValueType::None;  // None: AT is not allowed with this type
};

// The type word of `token`; false when the token is none.
bool TypeWordOf(int token, TypeWord& word);

}  // namespace zmu::compiler
