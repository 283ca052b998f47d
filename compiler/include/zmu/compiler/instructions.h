// The task code instruction set (zmu/wire/opcodes.h, shared with the disassembler and the task
// interpreter) under the compiler's names, and the numbers the compiler uses inside its
// pending-instruction list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "zmu/wire/opcodes.h"

namespace zmu::compiler {

using wire::AxisEntryFlags;
using wire::AxisEntrySlot;
using wire::FindOpcode;
using wire::FindOperator;
using wire::Flow;
using wire::kMaxAxes;
using wire::kOnDouble;
using wire::kOnInt;
using wire::kOnSingle;
using wire::kOpcodes;
using wire::kOperators;
using wire::LineOf;
using wire::OpcodeInfo;
using wire::OpcodeOf;
using wire::OpcodeWord;
using wire::OperandKind;
using wire::OperatorInfo;
using wire::OperatorResult;
using wire::StackEffect;
using wire::StackRule;
using wire::StackSize;
using wire::StringOperandSize;
using wire::TypeBit;
using wire::ValueType;
namespace op = wire::op;
namespace oper = wire::oper;

// Numbers the compiler uses inside its pending-instruction list; they are turned into real
// instructions (or nothing) before anything is written and never appear in a task code file.
namespace pseudo {
inline constexpr std::int32_t CallFunction = 168;  // written as 0 with the address
inline constexpr std::int32_t ToBoolean = 1000, ToInteger = 1001, ToSingle = 1002,
                              ToDouble = 1003;                     // conversion markers
inline constexpr std::int32_t IndexBegin = 1012, IndexEnd = 1013;  // index brackets
inline constexpr std::int32_t PtrConversion = 2000;                // written as 2001
// Checks that the argument just computed has the type of its parameter (the operand); writes
// nothing. A user procedure's arguments are released as bytes before the call, so without this
// check a value of the wrong type would pass unnoticed.
inline constexpr std::int32_t ArgumentCheck = 9001;
inline constexpr std::array<std::int32_t, 9> kAll = {CallFunction, ToBoolean,     ToInteger,
                                                     ToSingle,     ToDouble,      IndexBegin,
                                                     IndexEnd,     PtrConversion, ArgumentCheck};
constexpr bool IsPseudo(std::int32_t code) {
    for (std::int32_t p : kAll)
        if (p == code) return true;
    return false;
}
// No pending-instruction number is an instruction of the set.
constexpr bool NoneIsAnInstruction() {
    for (std::int32_t p : kAll)
        if (FindOpcode(static_cast<std::uint32_t>(p)) != nullptr) return false;
    return true;
}
static_assert(NoneIsAnInstruction());
}  // namespace pseudo

// The 28-byte field-bus descriptor written inline into the code: seven int32.
struct FieldBusDescriptor {
    std::int32_t handle = 0;    // 0; the controller keeps the object's handle here
    std::int32_t access = 0;    // 1 I, 2 Q, 3 M
    std::int32_t dataType = 0;  // 1 B, 2 W, 3 D, 4 R, 5 S, 6 M, 7 X, 9 L
    std::int32_t bus = 0;
    std::int32_t device = 0;
    std::int32_t index = 0;
    std::int32_t subindex = 0;
};
static_assert(sizeof(FieldBusDescriptor) == 28);
static_assert(offsetof(FieldBusDescriptor, access) == 4);
static_assert(offsetof(FieldBusDescriptor, dataType) == 8);
static_assert(offsetof(FieldBusDescriptor, bus) == 12);
static_assert(offsetof(FieldBusDescriptor, device) == 16);
static_assert(offsetof(FieldBusDescriptor, index) == 20);
static_assert(offsetof(FieldBusDescriptor, subindex) == 24);

}  // namespace zmu::compiler
