// The instruction set: the opcode lookup, the rows of the table, and the operand layout that
// the disassembler and the task interpreter share.
#include "zmu/wire/opcodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace zmu::wire {
namespace {

// Checks the lookup against a plain scan of the table for each code from 0 to 0x1FFFF. The range
// runs past 16 bits on purpose: if a lookup cut 0x10000 + n down to n, it would return the row of
// n where the scan finds none.
TEST(Opcodes, EveryNumberFindsItsRowOrNone) {
    for (std::uint32_t code = 0; code <= 0x1FFFF; ++code) {
        const OpcodeInfo* linear = nullptr;
        // There is no break, so with a duplicated code the scan keeps the last row. The comparison
        // is by pointer, so a lookup that returned the earlier duplicate would fail here.
        for (const OpcodeInfo& info : kOpcodes)
            if (info.code == code) linear = &info;
        ASSERT_EQ(FindOpcode(code), linear) << code;
        // An index equal to the table size means that no row has the code, so callers must test
        // for it before indexing kOpcodes.
        ASSERT_EQ(OpcodeIndex(code) == kOpcodes.size(), linear == nullptr) << code;
    }
    // Numbers the interpreter must treat as undefined.
    for (std::uint32_t code : {5u, 168u, 1012u, 1013u, 2018u, 2019u, 2024u, 2089u, 10030u})
        EXPECT_EQ(FindOpcode(code), nullptr) << code;
}

TEST(Opcodes, RowsAreWellFormed) {
    std::set<std::string_view> mnemonics;
    for (const OpcodeInfo& info : kOpcodes) {
        SCOPED_TRACE(std::string(info.mnemonic));
        // insert reports false in second when the mnemonic is already in the set, which exposes
        // two rows sharing a name.
        EXPECT_TRUE(mnemonics.insert(info.mnemonic).second);
        EXPECT_LE(info.operandCount, 3);
        const StackEffect& fx = info.stack;
        // Under any other rule the fixed pop and push fields must stay None. Together with the
        // next check this leaves pop[1] None as well.
        if (fx.rule != StackRule::Fixed) {
            EXPECT_EQ(fx.pop[0], ValueType::None);
            EXPECT_EQ(fx.push, ValueType::None);
        }
        // A second value is only taken below a first.
        if (fx.pop[0] == ValueType::None) {
            EXPECT_EQ(fx.pop[1], ValueType::None);
        }
        // The index of an indexed access is the deepest value taken, an INTEGER.
        if (fx.indexed) {
            // pop[0] is the first value taken and pop[1] the one below it, so the index is pop[1]
            // when two values are taken and pop[0] otherwise. An indexed row that pops nothing
            // yields None and fails, which means indexed rows must use the Fixed rule.
            const ValueType deepest = fx.pop[1] != ValueType::None ? fx.pop[1] : fx.pop[0];
            EXPECT_EQ(deepest, ValueType::Integer);
        }
        // Only code addresses lead elsewhere.
        const bool address = info.operandCount > 0 && info.operands[0] == OperandKind::Address;
        // The check runs one way only: a jump, branch or call needs an address as its first
        // operand, but other rows may hold addresses too, as WaitProfiles does after its axis
        // list.
        if (info.flow == Flow::Jump || info.flow == Flow::Branch || info.flow == Flow::Call) {
            EXPECT_TRUE(address);
        }
    }
}

TEST(Opcodes, OperatorsTakeWhatTheInterpreterComputes) {
    // A type a program may apply an operator to belongs to a class the arithmetic takes, except
    // the timer comparisons T<, T<= and T>= of singles and doubles: the compiler accepts them,
    // the interpreter's arithmetic stops the task with error 1.
    auto classOf = [](ValueType t) -> std::uint8_t {
        // Boolean shares the integer class, so an operator that allows Boolean operands must
        // accept kOnInt.
        switch (t) {
            case ValueType::Boolean:
            case ValueType::Integer:
                return kOnInt;
            case ValueType::Single:
                return kOnSingle;
            case ValueType::Double:
                return kOnDouble;
            default:
                return 0;
        }
    };
    for (const OperatorInfo& info : kOperators) {
        for (ValueType t :
             {ValueType::Boolean, ValueType::Integer, ValueType::Single, ValueType::Double}) {
            if ((info.types & TypeBit(t)) == 0) continue;
            const bool timerOrder =
                info.code >= oper::TimerEarlier && info.code <= oper::TimerNotEarlier;
            EXPECT_TRUE((info.accepts & classOf(t)) != 0 || timerOrder) << info.symbol;
        }
        // The loop above never visits None or Int64, so their bits are checked here: no operator
        // may list either as an operand type.
        EXPECT_EQ(info.types & (TypeBit(ValueType::None) | TypeBit(ValueType::Int64)), 0);
    }
}

// Little-endian words and text as operand bytes.
struct Bytes {
    std::vector<std::uint8_t> data;
    // Copies the word in host memory order, which gives little-endian bytes on a little-endian
    // host. Returning the object lets a case chain its operands.
    Bytes& Word(std::uint32_t w) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&w);
        data.insert(data.end(), p, p + 4);
        return *this;
    }
    // Appends no terminating NUL; a case adds it with Byte(0) or a zero Word, or leaves it out to
    // provoke Truncated.
    Bytes& Text(const char* text) {
        data.insert(data.end(), text, text + std::strlen(text));
        return *this;
    }
    Bytes& Byte(std::uint8_t b) {
        data.push_back(b);
        return *this;
    }
};

struct LayoutCase {
    const char* what;
    std::uint16_t opcode;
    Bytes bytes;
    std::vector<std::uint32_t> at;  // the operands' offsets, then the end (or the faulty one)
    OperandFault fault;
};

// Strings take their text, a NUL and fill up to a multiple of 4: "abcde" needs 6 bytes and ends at
// 8, leaving the ninth byte unread. An axis list takes a count word plus one word per axis.
TEST(Opcodes, OperandsAreLaidOutByTheirKinds) {
    const LayoutCase cases[] = {
        {"none", op::Start, Bytes{}, {0}, OperandFault::None},
        {"int32", op::PushInteger, Bytes{}.Word(7), {0, 4}, OperandFault::None},
        {"int32 missing", op::PushInteger, Bytes{}, {0}, OperandFault::Truncated},
        {"double", op::PushDouble, Bytes{}.Word(0).Word(0), {0, 8}, OperandFault::None},
        {"half a double", op::PushDouble, Bytes{}.Word(0), {0}, OperandFault::Truncated},
        {"three ints",
         op::LoadQualBoolean,
         Bytes{}.Word(1).Word(2).Word(3),
         {0, 4, 8, 12},
         OperandFault::None},
        {"third int missing",
         op::LoadQualBoolean,
         Bytes{}.Word(1).Word(2),
         {0, 4, 8},
         OperandFault::Truncated},
        {"string filled to 4",
         op::WriteText,
         Bytes{}.Text("abcde").Word(0),
         {0, 8},
         OperandFault::None},
        {"string of 3 and its NUL",
         op::WriteText,
         Bytes{}.Text("abc").Byte(0).Word(9),
         {0, 4},
         OperandFault::None},
        {"empty string", op::WriteLine, Bytes{}.Word(0), {0, 4}, OperandFault::None},
        {"string without NUL", op::WriteText, Bytes{}.Text("abcd"), {0}, OperandFault::Truncated},
        {"string whose fill is missing",
         op::WriteText,
         Bytes{}.Text("abcdef").Byte(0),
         {0},
         OperandFault::Truncated},
        {"empty axis list", op::Ra, Bytes{}.Word(0), {0, 4}, OperandFault::None},
        {"axis list and more",
         op::DinCircle,
         Bytes{}.Word(2).Word(4).Word(8).Word(0x50000000).Word(0),
         {0, 12, 16, 20},
         OperandFault::None},
        {"26 axes",
         op::Ra,
         [] {
             Bytes b;
             // The count word and 26 entries take 4 + 26 * 4 = 108 bytes, the expected end. One
             // more axis gives AxisCount.
             b.Word(26);
             for (int i = 0; i < 26; ++i) b.Word(4 * i);
             return b;
         }(),
         {0, 108},
         OperandFault::None},
        {"27 axes", op::Ra, Bytes{}.Word(27), {0}, OperandFault::AxisCount},
        {"negative count", op::Ra, Bytes{}.Word(0xFFFFFFFF), {0}, OperandFault::AxisCount},
        {"entries missing", op::Ra, Bytes{}.Word(2).Word(4), {0}, OperandFault::Truncated},
        {"address after the list",
         op::WaitProfiles,
         Bytes{}.Word(1).Word(4).Word(1600),
         {0, 8, 12},
         OperandFault::None},
        {"address missing",
         op::WaitProfiles,
         Bytes{}.Word(1).Word(4),
         {0, 8},
         OperandFault::Truncated},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        const OpcodeInfo* info = FindOpcode(c.opcode);
        // Must be fatal, because info is dereferenced in the call below.
        ASSERT_NE(info, nullptr);
        const OperandLayout layout =
            LayOutOperands(*info, c.bytes.data.data(), c.bytes.data.size());
        EXPECT_EQ(layout.fault, c.fault);
        // On a fault, count covers only the operands laid out before the faulty one: with the
        // third int missing it is 2, and at holds 0, 4, 8. The check is fatal so that the loop
        // below compares only the count + 1 offsets that belong to the layout.
        ASSERT_EQ(std::size_t{layout.count} + 1, c.at.size());
        for (std::size_t k = 0; k < c.at.size(); ++k) EXPECT_EQ(layout.at[k], c.at[k]) << k;
    }
}

}  // namespace
}  // namespace zmu::wire
