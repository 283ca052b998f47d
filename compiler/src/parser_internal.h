// Helpers shared by the parts of the parser.
#pragma once

#include <cstdint>
#include <utility>

#include "parser.h"

namespace zmu::compiler {

// BOOLEAN, INTEGER, SINGLE, DOUBLE, PTR, TIMER, CHAR or AXIS: a word that converts the
// parenthesised expression after it.
bool IsConversionWord(int token);

// Widening order of the value types (INTEGER and the axis number share a rank).
constexpr int TypeRank(ValueType t) {
    switch (t) {
        case ValueType::Boolean:
            return 1;
        case ValueType::Integer:
        case ValueType::Axis:
            return 2;
        case ValueType::Single:
            return 4;
        case ValueType::Double:
            return 5;
        case ValueType::Int64:
            return 6;
        case ValueType::None:
            break;
    }
    return 0;
}

// The axis number is handled as INTEGER.
constexpr ValueType NormalType(ValueType t) {
    return t == ValueType::Axis ? ValueType::Integer : t;
}

// Parser helpers called for every operand, inline in every part of the parser (always: GCC
// otherwise keeps some of them as calls of their own).
[[gnu::always_inline]] inline void Parser::Queue(OpCodeWr instruction) {
    instruction.level = Depth();
    instruction.type = Current().wanted;
    Current().queuedTypes |= 1u << static_cast<unsigned>(instruction.type);
    emitter_.Pending().Append(std::move(instruction));
}

[[gnu::always_inline]] inline OpCodeWr& Parser::QueueNew(std::int32_t opcode, OpForm form) {
    OpCodeWr& w = emitter_.Pending().Emplace();
    w.opcode = opcode;
    w.form = form;
    w.line = scanner_.MainLine();
    w.level = Depth();
    w.type = Current().wanted;
    Current().queuedTypes |= 1u << static_cast<unsigned>(w.type);
    return w;
}

[[gnu::always_inline]] inline void Parser::Raise(ValueType type) {
    type = NormalType(type);
    if (TypeRank(type) > TypeRank(Current().wanted)) Current().wanted = type;
}

[[gnu::always_inline]] inline void Parser::PushStatic(ValueType type) {
    Current().statics.push_back(NormalType(type));
}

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
