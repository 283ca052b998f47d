/*
 * Tests the code emitter and its pending instruction list, from the type and words of a single
 * instruction up to the published output file. The fixture opens a compile in a temporary
 * directory; a test then writes or appends instructions, looks at the type stack, the image in
 * memory and the reported messages, and ends the session, which publishes or discards the output.
 * Expected code is built as 32-bit words by small helpers and compared bit by bit. One session
 * runs one compile at a time, so a test that loops has to end a compile before it starts the next.
 */
#include "emitter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support.h"
#include "test_support.h"
#include "zmu/compiler/taskcode.h"

namespace zmu::compiler {
namespace {

using testing::MessageCodes;
using testing::TempDir;
using V = ValueType;
using Words = std::vector<std::uint32_t>;

// Ins() stores this line in an instruction and W() expects it in the opcode word, so both must use
// the same constant for the comparisons to hold.
constexpr std::int32_t kLine = 7;

// Expected opcode word of an instruction built by Ins(). Words written directly with
// Emitter::Opcode() take their line from the scanner instead, so tests of those call OpcodeWord()
// with that line, which is 0 while no source has been read.
std::uint32_t W(int opcode) {
    return OpcodeWord(static_cast<std::uint16_t>(opcode), kLine);
}
// Signed operands are compared as raw words: U(-1) is 0xFFFFFFFF.
std::uint32_t U(std::int32_t v) {
    return static_cast<std::uint32_t>(v);
}
// Copies the bits rather than converting the value, so F(5.0f) is 0x40A00000 and not 5.
std::uint32_t F(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
// Splits a DOUBLE into two words in memory order. On a little-endian host the low word comes
// first: D(2.5) gives {0, 0x40040000}.
Words D(double d) {
    std::uint32_t u[2];
    std::memcpy(u, &d, 8);
    return {u[0], u[1]};
}
// Joins word groups of different origin into one expected sequence. Inside the braces {W(16)} is a
// list holding that one word, not a length, so Cat({{W(16)}, D(2.5)}) has three words.
Words Cat(std::initializer_list<Words> parts) {
    Words all;
    for (const Words& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A file that cannot be opened yields an empty vector, the same as an empty file. Callers
// therefore check the size, or decode successfully, before they index the bytes.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class EmitterTest : public ::testing::Test {
  protected:
    // A compile into dir/out.cnc with the header written.
    void Start(CompileMode mode = CompileMode::Compile, std::int32_t task = 0) {
        // Begin() refuses while another compile is active, so the previous one must have been
        // ended before Start() is called again.
        ASSERT_TRUE(session.Begin(mode, 3));
        OutputSpec spec;
        spec.path = OutputPath();
        spec.sourceName = "main.src";
        spec.outputName = "out.cnc";
        spec.identification = "CNC ZMU-7100 V2.60";
        spec.dateText = "Tue Mai 05 08:04:09: 2015";
        spec.taskNumber = task;
        ASSERT_TRUE(emitter().Open(spec));
    }
    void TearDown() override {
        // Ends a compile that a test left open, for instance after an ASSERT returned early. Tests
        // that ended theirs are skipped here.
        if (session.Active()) session.End(false);
    }
    std::string OutputPath() const { return dir.Path("out.cnc"); }
    Emitter& emitter() { return session.emitter(); }
    // The code words behind the header, in host byte order. It needs a compile that keeps an
    // image: in a syntax check Image() is empty, and the unsigned subtraction would wrap around.
    Words Code() const {
        const auto& image = session.emitter().Image();
        Words words((image.size() - kCodeStart) / 4);
        if (!words.empty()) std::memcpy(words.data(), image.data() + kCodeStart, words.size() * 4);
        return words;
    }
    std::vector<std::string> DirectoryEntries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.root()))
            names.push_back(e.path().filename().string());
        return names;
    }

    // Declared before the session, so it is destroyed after it and the directory outlives the
    // compile that writes into it.
    TempDir dir;
    Compilation session;
};

// ---------------------------------------------------------------------------------------------
// WriteCode

struct WriteCase {
    // Printed when a check fails, because the cases run through the same check lines and could not
    // be told apart otherwise.
    const char* what;
    // V::None stands for a reserved block of 8 bytes instead of a value.
    std::vector<V> before;  // type stack, bottom first
    OpCodeWr instruction;
    // Becomes the instruction's type before WriteCode(). It is a request that some instructions do
    // not follow: a double literal wanted as INTEGER still leaves a DOUBLE, and a boolean constant
    // wanted as DOUBLE leaves a BOOLEAN.
    V want;
    // Sets the scanner's DIN flag, which makes opcode 54 at offset 8 store its value a second
    // time, at offset 16.
    bool din;
    Words words;           // written code
    // Compared only for cases whose error is 0; a failing case is judged by its result, its words
    // and its message.
    std::vector<V> after;  // type stack afterwards
    std::int32_t error;    // 0: none
};

// Builds an instruction at level 0 and leaves its type to the caller, who has to set it before
// WriteCode() or Append(). The form decides which operands count.
OpCodeWr Ins(std::int32_t opcode, OpForm form = OpForm::OpcodeOnly, std::int32_t a = 0,
             std::int32_t b = 0, std::int32_t c = 0) {
    OpCodeWr w;
    w.opcode = opcode;
    w.form = form;
    w.operand[0] = a;
    w.operand[1] = b;
    w.operand[2] = c;
    w.line = kLine;
    return w;
}
OpCodeWr One(std::int32_t opcode, std::int32_t a) {
    return Ins(opcode, OpForm::OneInt, a);
}
OpCodeWr Two(std::int32_t opcode, std::int32_t a, std::int32_t b) {
    return Ins(opcode, OpForm::TwoInts, a, b);
}
OpCodeWr FloatIns(float f) {
    OpCodeWr w = Ins(op::PushSingle, OpForm::Float);
    w.floatOperand = f;
    return w;
}
// Takes the opcode as a parameter, unlike FloatIns(), so that a case can pair the double form with
// an opcode that does not belong to it.
OpCodeWr DoubleIns(std::int32_t opcode, double d) {
    OpCodeWr w = Ins(opcode, OpForm::Double);
    w.doubleOperand = d;
    return w;
}

// Runs one instruction per case on a prepared type stack. A literal is converted while compiling:
// 14 with -2 wanted as DOUBLE is written as 16 with the two words of -2.0. A loaded value is known
// only at run time, so its load is followed by a conversion word: 61 from INTEGER to DOUBLE, 60
// from INTEGER to SINGLE, 64 from SINGLE to DOUBLE.
TEST_F(EmitterTest, WriteCodeForms) {
    // The store cases with several targets rely on W(1), which reserves stack space. A store pops
    // its value, and reserving the same size again brings it back for the next store: 4 bytes for
    // the INTEGER that goes to 292, 288 and 300, and 8 bytes for the DOUBLE that goes to 8 and 16.
    const V B = V::Boolean, I = V::Integer, S = V::Single, Dbl = V::Double, L = V::Int64;
    // Some opcodes steer WriteCode() and are not written as they stand. Marker 1003 becomes 61, 64
    // or 170 after the type on top of the stack and vanishes for a DOUBLE; 1012 and 1013 write no
    // word at all; operator 12 (NOT) turns into 13 for a BOOLEAN. Call 168 is written as opcode 0
    // with the address alone, since its second operand only tells the result type.
    const std::vector<WriteCase> cases = {
        // Constants take the wanted type.
        {"integer literal", {}, One(14, 5), I, false, {W(14), 5}, {I}, 0},
        {"integer literal as single", {}, One(14, 5), S, false, {W(15), F(5.0f)}, {S}, 0},
        {"integer literal as double",
         {},
         One(14, -2),
         Dbl,
         false,
         Cat({{W(16)}, D(-2.0)}),
         {Dbl},
         0},
        {"integer literal as int64", {}, One(14, 1), L, false, {}, {}, 1244},
        {"single literal", {}, FloatIns(0.5f), S, false, {W(15), F(0.5f)}, {S}, 0},
        {"single literal widened",
         {},
         FloatIns(0.5f),
         Dbl,
         false,
         Cat({{W(16)}, D(0.5)}),
         {Dbl},
         0},
        {"double literal", {}, DoubleIns(16, 2.5), I, false, Cat({{W(16)}, D(2.5)}), {Dbl}, 0},
        {"boolean constant", {}, One(13, 1), Dbl, false, {W(13), 1}, {B}, 0},
        // Loads convert INTEGER and SINGLE values to the wanted type.
        {"integer load", {}, One(23, 8), I, false, {W(23), 8}, {I}, 0},
        {"integer load as double", {}, One(21, 8), Dbl, false, {W(21), 8, W(61)}, {Dbl}, 0},
        {"integer load as single", {}, One(51, 308), S, false, {W(51), 308, W(60)}, {S}, 0},
        {"single load as double", {}, One(25, 8), Dbl, false, {W(25), 8, W(64)}, {Dbl}, 0},
        {"single load narrowed", {}, One(27, 8), I, false, {}, {}, 1252},
        {"double load", {}, One(57, 3), I, false, {W(57), 3}, {Dbl}, 0},
        {"int64 load", {}, One(171, 1544), L, false, {W(171), 1544}, {L}, 0},
        {"clock as double", {}, Ins(33), Dbl, false, {W(33), W(61)}, {Dbl}, 0},
        {"qualifier read", {}, Two(47, 197, 4), Dbl, false, {W(47), 197, 4, W(61)}, {Dbl}, 0},
        {"boolean qualifier",
         {},
         Ins(45, OpForm::ThreeInts, 187, 4, 3),
         B,
         false,
         {W(45), 187, 4, 3},
         {B},
         0},
        // Stores pop exactly their type.
        {"integer store", {I}, One(24, 8), I, false, {W(24), 8}, {}, 0},
        {"store of the wrong type", {Dbl}, One(24, 8), I, false, {}, {Dbl}, kErrTypeMismatch},
        {"boolean store", {B}, One(36, 70), B, false, {W(36), 70}, {}, 0},
        {"double qualifier store", {Dbl}, Two(50, 7, 0), Dbl, false, {W(50), 7, 0}, {}, 0},
        {"move value", {Dbl}, Ins(37), Dbl, false, {W(37)}, {}, 0},
        {"PU store copies",
         {I},
         One(52, 292),
         I,
         false,
         {W(52), 292, W(1), 4, W(52), 288, W(1), 4, W(52), 300},
         {},
         0},
        {"TU store copies", {I}, One(52, 296), I, false, {W(52), 296, W(1), 4, W(52), 304}, {}, 0},
        {"F in DIN mode also sets offset 16",
         {Dbl},
         One(54, 8),
         Dbl,
         true,
         {W(54), 8, W(1), 8, W(54), 16},
         {},
         0},
        {"TRVL in QPL mode", {Dbl}, One(54, 8), Dbl, false, {W(54), 8}, {}, 0},
        // Operators.
        {"integer plus", {I, I}, One(12, 4), I, false, {W(12), 4}, {I}, 0},
        {"double times", {Dbl, Dbl}, One(12, 0), Dbl, false, {W(12), 0}, {Dbl}, 0},
        {"boolean plus", {B, B}, One(12, 4), B, false, {}, {}, kErrOperandTypes},
        {"mixed operands", {I, Dbl}, One(12, 4), Dbl, false, {}, {}, kErrTypeMismatch},
        {"comparison", {Dbl, Dbl}, One(12, 9), Dbl, false, {W(12), 9}, {B}, 0},
        {"boolean comparison", {B, B}, One(12, 6), B, false, {W(12), 6}, {B}, 0},
        {"NOT of a boolean is logical", {B}, One(12, 12), B, false, {W(12), 13}, {B}, 0},
        {"NOT of an integer is bitwise", {I}, One(12, 12), I, false, {W(12), 12}, {I}, 0},
        {"NOT of a double", {Dbl}, One(12, 12), Dbl, false, {}, {}, kErrOperandTypes},
        {"MOD of singles", {S, S}, One(12, 2), S, false, {}, {}, kErrOperandTypes},
        {"AND of booleans", {B, B}, One(12, 14), B, false, {W(12), 14}, {B}, 0},
        {"negation", {S}, One(12, 3), S, false, {W(12), 3}, {S}, 0},
        {"SQRT of an integer", {I}, One(12, 23), Dbl, false, {}, {}, kErrOperandTypes},
        {"POWER", {Dbl, Dbl}, One(12, 40), Dbl, false, {W(12), 40}, {Dbl}, 0},
        {"int64 arithmetic", {L, L}, One(12, 4), L, false, {}, {}, kErrOperandTypes},
        {"operator without operands", {}, One(12, 4), I, false, {}, {}, 1254},
        {"unknown operator", {I, I}, One(12, 41), I, false, {}, {I, I}, 1251},
        // Conversion markers.
        {"to double from integer", {I}, Ins(1003), Dbl, false, {W(61)}, {Dbl}, 0},
        {"to double from single", {S}, Ins(1003), Dbl, false, {W(64)}, {Dbl}, 0},
        {"to double from int64", {L}, Ins(1003), Dbl, false, {W(170)}, {Dbl}, 0},
        {"to double from double", {Dbl}, Ins(1003), Dbl, false, {}, {Dbl}, 0},
        {"to boolean", {Dbl}, Ins(1000), B, false, {W(65)}, {B}, 0},
        {"to integer", {Dbl}, Ins(1001), I, false, {W(66)}, {I}, 0},
        {"to single", {Dbl}, Ins(1002), S, false, {W(67)}, {S}, 0},
        {"to integer from int64", {L}, Ins(1001), I, false, {}, {L}, 1241},
        {"PTR of an integer", {I}, Ins(2000), I, false, {W(2001)}, {I}, 0},
        {"PTR of a boolean", {B}, Ins(2000), B, false, {}, {B}, 1244},
        // Built-ins.
        {"read common buffer as double", {I}, Ins(120), Dbl, false, {W(120), W(61)}, {Dbl}, 0},
        {"read single as integer", {I}, Ins(122), I, false, {}, {}, 1249},
        {"read single as double", {I}, Ins(122), Dbl, false, {W(122), W(64)}, {Dbl}, 0},
        {"write common buffer", {I, S}, Ins(123), V::None, false, {W(123)}, {}, 0},
        {"write with swapped operands",
         {S, I},
         Ins(123),
         V::None,
         false,
         {},
         {S},
         kErrTypeMismatch},
        {"wait", {I}, Ins(34), V::None, false, {W(34)}, {}, 0},
        {"dwell leaves its duration", {Dbl}, Ins(10011), V::None, false, {W(10011)}, {Dbl}, 0},
        // Calls: the result of a function, converted like a load.
        {"procedure call", {}, Two(0, 1600, 0), V::None, false, {W(0), 1600}, {}, 0},
        {"integer function as double",
         {},
         Two(168, 1600, static_cast<int>(I)),
         Dbl,
         false,
         {W(0), 1600, W(61)},
         {Dbl},
         0},
        {"double function",
         {},
         Two(168, 1600, static_cast<int>(Dbl)),
         Dbl,
         false,
         {W(0), 1600},
         {Dbl},
         0},
        // Reserve and release of call arguments.
        {"reserve", {}, One(1, 8), V::None, false, {W(1), 8}, {V::None}, 0},
        {"release", {I, V::None, I}, One(2, 12), V::None, false, {W(2), 12}, {I}, 0},
        // Index brackets: the index leaves the type stack at its end.
        {"index begin", {}, Ins(1012), I, false, {}, {}, 0},
        {"index end", {I}, Ins(1013), I, false, {}, {}, 0},
        // Numbers no form knows.
        {"unknown form 1", {}, Ins(9999), I, false, {}, {}, 1200},
        {"unknown form 2", {}, One(9999, 0), I, false, {}, {}, 1201},
        {"unknown float form", {}, Ins(16, OpForm::Float), I, false, {}, {}, 1202},
        {"unknown double form", {}, DoubleIns(15, 1.0), I, false, {}, {}, 1203},
        {"unknown two-int form", {}, Two(9999, 0, 0), I, false, {}, {}, 1204},
    };

    // Each case gets a compile of its own, so words, types and messages of one case cannot leak
    // into the next.
    for (const WriteCase& c : cases) {
        Start();
        session.scanner().flags().din = c.din;
        TypeStack& types = emitter().Types();
        // The reserved block matters for the release case: its operand 12 covers the INTEGER
        // argument (4) and the 8 reserved bytes below it, which leaves the first INTEGER
        // untouched.
        for (V t : c.before) {
            if (t == V::None)
                types.Reserve(8);
            else
                types.Push(t);
        }
        OpCodeWr w = c.instruction;
        w.type = c.want;
        // WriteCode() returns 0 on success and 1 on failure; the error number itself is found in
        // the session's messages.
        const int result = w.WriteCode(emitter());
        EXPECT_EQ(result, c.error == 0 ? 0 : 1) << c.what;
        // An instruction that fails leaves no word of its own in the image.
        EXPECT_EQ(Code(), c.words) << c.what;
        if (c.error != 0) {
            EXPECT_EQ(MessageCodes(session), std::vector<std::int32_t>{c.error}) << c.what;
        } else {
            std::vector<V> after;
            // Works on a copy, so the emitter's own stack stays as the instruction left it. Values
            // come off top first and are inserted at the front, which restores the bottom-first
            // order of the table.
            TypeStack copy = types;
            while (!copy.Empty()) {
                after.insert(after.begin(), copy.Top());
                copy.PopAny();
            }
            EXPECT_EQ(after, c.after) << c.what;
        }
        session.End(false);
    }
}

TEST_F(EmitterTest, WriteCodeAgreesWithTheInstructionTable) {
    // Every instruction that the pending list writes must leave the type stack as the
    // instruction table says the task's stack changes, and decode as that instruction.
    int checked = 0;
    for (const OpcodeInfo& info : kOpcodes) {
        // Only a fixed stack effect can be checked from the table alone, without knowing operand
        // values or context.
        if (!info.compilerWrites || info.stack.rule != StackRule::Fixed) continue;
        OpForm form = OpForm::OpcodeOnly;
        bool plainInts = true;
        // An operand that is neither a plain integer nor a lone float or double has no form here,
        // and its instruction is skipped below.
        for (std::uint8_t k = 0; k < info.operandCount; ++k) {
            const OperandKind kind = info.operands[k];
            plainInts = plainInts && kind != OperandKind::AxisList && kind != OperandKind::String &&
                        kind != OperandKind::Float && kind != OperandKind::Double;
        }
        // For plain integers the operand count is the index into the array of forms: 0 gives
        // OpcodeOnly and 3 gives ThreeInts. An entry with more than three plain operands would
        // need a new form here first.
        if (info.operandCount == 1 && info.operands[0] == OperandKind::Float)
            form = OpForm::Float;
        else if (info.operandCount == 1 && info.operands[0] == OperandKind::Double)
            form = OpForm::Double;
        else if (!plainInts)
            continue;
        else
            form = std::array{OpForm::OpcodeOnly, OpForm::OneInt, OpForm::TwoInts,
                              OpForm::ThreeInts}[info.operandCount];

        Start();
        // The values the instruction takes, deepest first. The index of an indexed access has
        // left the type stack already, at its closing bracket.
        std::vector<V> before;
        // pop[0] is the value on top, so counting down from pop[1] yields the deeper one first,
        // which is the order Push() needs.
        for (int k = 1; k >= 0; --k)
            if (info.stack.pop[k] != V::None) before.push_back(info.stack.pop[k]);
        // The index is the deepest value. For an indexed store that pops an index and a value,
        // only the value stays in the list. An indexed entry must pop at least one value, because
        // erasing from an empty vector is undefined.
        if (info.stack.indexed) before.erase(before.begin());
        for (V t : before) emitter().Types().Push(t);

        OpCodeWr w = Ins(info.code, form, 1, 2, 3);
        w.floatOperand = 1.5f;
        w.doubleOperand = 2.5;
        // Asking for the very type the instruction pushes keeps WriteCode() from adding a
        // conversion word, which would change the resulting type and the decoded code.
        w.type = info.stack.push == V::None ? V::Integer : info.stack.push;
        if (w.WriteCode(emitter()) != 0) {
            // Not a pending-instruction opcode (written by statements directly).
            const std::int32_t code = session.errors().FirstCode();
            // 1200 to 1204 are the errors for an opcode unknown to its form, one number per form.
            // Any other error means that the writer and the table disagree about an instruction
            // both know.
            EXPECT_TRUE(code >= 1200 && code <= 1204) << info.mnemonic << " " << code;
            session.End(false);
            continue;
        }
        ++checked;
        // The stack held exactly the values to be popped, so afterwards nothing but the pushed
        // value may remain.
        const std::vector<V> expected =
            info.stack.push == V::None ? std::vector<V>{} : std::vector<V>{info.stack.push};
        std::vector<V> after;
        while (!emitter().Types().Empty()) {
            after.insert(after.begin(), emitter().Types().Top());
            emitter().Types().PopAny();
        }
        EXPECT_EQ(after, expected) << info.mnemonic;
        TaskCodeFile file;
        // Decoding checks the operands too: a wrong number of operand words would shift what
        // follows or show up among the problems.
        ASSERT_TRUE(DecodeTaskCode(emitter().Image(), file));
        ASSERT_FALSE(file.code.empty()) << info.mnemonic;
        EXPECT_EQ(file.code[0].opcode, info.code) << info.mnemonic;
        EXPECT_TRUE(file.problems.empty()) << info.mnemonic;
        session.End(false);
    }
    // Instructions rejected as unknown are skipped above, so without this lower bound the test
    // would also pass if WriteCode() rejected all of them.
    EXPECT_GT(checked, 80);
}

TEST_F(EmitterTest, IndexedStoreKeepsTheDepthInStep) {
    // CI[3] := 5: the index leaves the depth count when its bracket closes, so nothing is left
    // for the statement's final drop.
    Start();
    OpcList& list = emitter().Pending();
    // The depth runs 0, 4 (index 3), 0 (closing bracket), 4 (value 5), 0 (store 2005). The
    // brackets leave no words behind, so the expected code holds three instructions for the five
    // appended.
    for (OpCodeWr w : {Ins(1012), One(14, 3), Ins(1013), One(14, 5), One(2005, -1)}) {
        w.type = V::Integer;
        list.Append(w);
    }
    ASSERT_TRUE(list.EmitAll(emitter()));
    EXPECT_EQ(emitter().Types().Depth(), 0);
    EXPECT_EQ(Code(), (Words{W(14), 3, W(14), 5, W(2005), U(-1)}));
}

TEST_F(EmitterTest, CallLeavesOnlyItsResult) {
    // x + f(1) with f an INTEGER function: reserve, argument, release, call.
    Start();
    OpcList& list = emitter().Pending();
    // The depth in bytes runs 4 for x, 12 after the reserve, 16 with the argument, 4 after
    // releasing 12, 8 with the result, and 4 once the plus has turned two INTEGERs into one.
    for (OpCodeWr w : {One(23, 0), One(1, 8), One(14, 1), One(2, 12),
                       Two(168, 1600, static_cast<int>(V::Integer)), One(12, 4)}) {
        w.type = V::Integer;
        list.Append(w);
    }
    ASSERT_TRUE(list.EmitAll(emitter()));
    EXPECT_EQ(emitter().Types().Depth(), 4);
    EXPECT_EQ(emitter().Types().Top(), V::Integer);
}

// Settling gives the unfixed instructions of one level a common type and marks them fixed; the
// steps below build on one another, so the positions in the list matter.
TEST_F(EmitterTest, PendingListSettlesEachLevelToItsWidestType) {
    Start();
    OpcList& list = emitter().Pending();
    OpCodeWr a = One(14, 1), b = DoubleIns(16, 2.0), inner = One(14, 3);
    a.type = V::Integer;
    b.type = V::Double;
    inner.type = V::Integer;
    inner.level = 1;
    list.Append(a);
    list.Append(b);
    list.Append(inner);
    // Level 0 holds an INTEGER and a DOUBLE, so both become DOUBLE. The third instruction is at
    // level 1 and keeps its type and its unfixed state.
    list.Settle(0);
    EXPECT_EQ(list.At(0).type, V::Double);
    EXPECT_TRUE(list.At(0).fixed);
    EXPECT_EQ(list.At(2).type, V::Integer);
    EXPECT_FALSE(list.At(2).fixed);

    OpCodeWr copy;
    ASSERT_TRUE(list.CopyLast(copy));
    EXPECT_EQ(copy.operand[0], 3);
    EXPECT_FALSE(copy.fixed);

    // A settled level stays settled while the list grows behind it: DOUBLEs that follow at
    // the same level number later belong to another group (a later argument, say).
    list.Settle(1);
    OpCodeWr later = b;
    later.level = 1;
    for (int i = 0; i < 100; ++i) list.Append(later);
    // The instruction at position 2 was fixed as INTEGER by the earlier call, so the hundred
    // DOUBLEs now at its level cannot widen it.
    list.Settle(1);
    EXPECT_EQ(list.At(0).type, V::Double);
    EXPECT_EQ(list.At(2).type, V::Integer);

    // Settling from a position leaves the instructions before it as they are, settled or not.
    OpCodeWr unsettled = inner;
    list.Append(unsettled);
    // Taken between the two appends, so it is the position of the DOUBLE that follows; the INTEGER
    // just added is at from - 1.
    const std::size_t from = list.Size();
    list.Append(later);
    list.Settle(1, from);
    EXPECT_EQ(list.At(from - 1).type, V::Integer);
    EXPECT_FALSE(list.At(from - 1).fixed);
    EXPECT_TRUE(list.At(from).fixed);
    list.Settle(1);  // the settled DOUBLE behind it no longer counts
    EXPECT_EQ(list.At(from - 1).type, V::Integer);
    EXPECT_TRUE(list.At(from - 1).fixed);

    // Dropping the first instruction of an indexed target keeps its index code.
    list.ClearInstructions();
    // The brackets nest: 1012 1012 14 1013 55 1013 forms one complete index expression, and 2004
    // is the first instruction outside it. DropFirst() has to match the pairs, since stopping at
    // the first 1013 would remove 55.
    for (std::int32_t opcode : {1012, 1012, 14, 1013, 55, 1013, 2004, 14})
        list.Append(opcode == 14 || opcode == 55 ? One(opcode, 0) : Ins(opcode));
    list.DropFirst();
    std::vector<std::int32_t> left;
    for (std::size_t i = 0; i < list.Size(); ++i) left.push_back(list.At(i).opcode);
    EXPECT_EQ(left, (std::vector<std::int32_t>{1012, 1012, 14, 1013, 55, 1013, 14}));
    list.ClearInstructions();
    OpCodeWr nothing;
    EXPECT_FALSE(list.CopyLast(nothing));
    // The failed copy is also recorded in the list's flags, apart from the return value.
    EXPECT_TRUE(list.flags & OpcList::kCopyOfEmptyList);
}

// ---------------------------------------------------------------------------------------------
// Low-level emitters and the file

TEST_F(EmitterTest, StringsAreFilledToWholeWords) {
    struct Case {
        const char* text;
        std::uint32_t size;
    };
    for (const Case& c : {Case{"", 4}, Case{"abc", 4}, Case{"abcd", 8}, Case{"abcdefg", 8}}) {
        Start();
        emitter().String(c.text);
        EXPECT_EQ(emitter().Address(), kCodeStart + c.size) << c.text;
        const auto& image = emitter().Image();
        // Has to stop the test on a mismatch, because the next check reads the image up to a zero
        // byte and needs one inside it.
        ASSERT_EQ(image.size(), kCodeStart + c.size);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + kCodeStart)), c.text);
        // Starts at the closing zero, so both the terminator and the filler bytes are checked.
        for (std::uint32_t i = kCodeStart + static_cast<std::uint32_t>(std::strlen(c.text));
             i < image.size(); ++i)
            EXPECT_EQ(image[i], 0) << c.text;
        session.End(false);
    }
}

TEST_F(EmitterTest, DoubleOperandsAreNotAligned) {
    Start();
    OpCodeWr w = DoubleIns(16, 1.25);
    w.type = V::Double;
    w.WriteCode(emitter());
    // Opcode() returns the address behind the word it wrote. The literal takes 4 + 8 bytes and End
    // another 4, which makes 16; filler before the DOUBLE would make it larger.
    EXPECT_EQ(emitter().Opcode(op::End), kCodeStart + 16);
    EXPECT_EQ(Code(), Cat({{W(16)}, D(1.25), {OpcodeWord(11, 0)}}));
}

TEST_F(EmitterTest, HeaderAndPublishedFile) {
    Start(CompileMode::Compile, 1);
    EXPECT_EQ(emitter().Address(), kCodeStart);
    // Writes the opcode and a word to be filled in later, and returns the patch entry that
    // ResolvePatch() needs.
    const int jump = emitter().ForwardJump(op::JumpIfFalse);
    emitter().Opcode(op::Stop);
    // Sets the jump target to the current address: 8 bytes for the jump and 4 for Stop, so
    // kCodeStart + 12, where End is written next.
    emitter().ResolvePatch(jump);
    emitter().Opcode(op::End);
    // Nothing under the output name until the compile has succeeded.
    EXPECT_FALSE(std::filesystem::exists(OutputPath()));
    EXPECT_TRUE(session.End(false));

    // The output is the only entry, so no working file stays behind after publishing.
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"out.cnc"});
    const auto bytes = ReadFile(OutputPath());
    ASSERT_EQ(bytes.size(), kCodeStart + 16);
    TaskCodeFile file;
    ASSERT_TRUE(DecodeTaskCode(bytes, file));
    EXPECT_EQ(file.header.taskNumber, 1);
    EXPECT_EQ(sysdata::TextField(file.header.firstName), "main.src");
    EXPECT_EQ(sysdata::TextField(file.header.secondName), "out.cnc");
    EXPECT_EQ(sysdata::TextField(file.header.identification), "CNC ZMU-7100 V2.60");
    EXPECT_EQ(sysdata::TextField(file.header.dateText), "Tue Mai 05 08:04:09: 2015");
    for (std::size_t i = 588; i < kCodeStart; ++i) ASSERT_EQ(bytes[i], 0) << i;
    ASSERT_EQ(file.code.size(), 3u);
    EXPECT_EQ(file.code[0].operands[0].value, static_cast<std::int32_t>(kCodeStart + 12));
}

TEST_F(EmitterTest, TaskDirectiveAndEventHandlersAreWrittenAtTheEnd) {
    Start(CompileMode::Compile, 0);
    // The header was already written by Open() with task 0, so the directive's number has to be
    // put into it when the compile ends.
    emitter().SetDirectiveTask(2);
    // The handler number is the zero-based index into the eight event entries, so 7 fills the last
    // one.
    emitter().SetEventHandler(7, 1540);
    emitter().Opcode(op::Start);
    emitter().Opcode(op::Enter);
    ASSERT_TRUE(session.End(false));
    auto bytes = ReadFile(OutputPath());
    TaskCodeFile file;
    ASSERT_TRUE(DecodeTaskCode(bytes, file));
    EXPECT_EQ(file.header.taskNumber, 2);
    EXPECT_EQ(file.events, (std::array<std::int32_t, 8>{0, 0, 0, 0, 0, 0, 0, 1540}));

    // The next compile of the same session starts with empty event entries.
    Start(CompileMode::Compile, 0);
    emitter().Opcode(op::Start);
    ASSERT_TRUE(session.End(false));
    bytes = ReadFile(OutputPath());
    for (std::size_t i = kEventBlockAddress; i < kCodeStart; ++i) ASSERT_EQ(bytes[i], 0) << i;
    ASSERT_TRUE(DecodeTaskCode(bytes, file));
    // The directive of the previous compile is forgotten as well: the task comes from the output
    // spec again.
    EXPECT_EQ(file.header.taskNumber, 0);
}

TEST_F(EmitterTest, FailedCompileLeavesNoOutput) {
    dir.Write("out.cnc", "an older output");
    Start();
    emitter().Opcode(op::Start);
    session.errors().Report(kErrUnknownIdentifier);
    EXPECT_FALSE(session.End(false));
    // The older output is gone too, so a failed compile cannot be mistaken for a successful one by
    // finding a file under the output name.
    EXPECT_TRUE(DirectoryEntries().empty());

    // A warning alone does not fail it.
    Start();
    session.errors().Report(kWarnNestedCommentBrace);
    EXPECT_TRUE(session.End(false));
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"out.cnc"});
}

// A succeeded compile replaces an older output under its name (a second name of the older
// file keeps the older text), and leaves nothing else behind.
TEST_F(EmitterTest, SucceededCompileReplacesTheOlderOutput) {
    dir.Write("out.cnc", "an older output");
    // A hard link gives the same file a second name. Writing into the old file would change the
    // text seen through kept.cnc as well; only putting a new file under the output name leaves it
    // alone.
    ASSERT_EQ(::link(OutputPath().c_str(), dir.Path("kept.cnc").c_str()), 0);
    Start(CompileMode::Compile, 2);
    emitter().Opcode(op::Start);
    ASSERT_TRUE(session.End(false));
    auto entries = DirectoryEntries();
    // The order in which a directory is listed is unspecified, so the names are sorted before the
    // comparison.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"kept.cnc", "out.cnc"}));
    TaskCodeFile file;
    ASSERT_TRUE(DecodeTaskCode(ReadFile(OutputPath()), file));
    EXPECT_EQ(file.header.taskNumber, 2);
    const auto kept = ReadFile(dir.Path("kept.cnc"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "an older output");
}

// An output name that is no regular file cannot be opened as the output: the compile stops with
// the open error and the entry stays as it was, also after the failed compile ends.
TEST_F(EmitterTest, AnOutputThatIsNoRegularFileIsNeitherOpenedNorReplacedNorRemoved) {
    using sysdata::testing::DescribeEntry;
    using sysdata::testing::SpecialEntry;
    for (SpecialEntry kind : {SpecialEntry::Directory, SpecialEntry::Fifo,
                              SpecialEntry::LinkToDevZero, SpecialEntry::DanglingLink}) {
        // Removing a name that does not exist is no error, and a symbolic link is removed itself,
        // not its target.
        std::filesystem::remove(OutputPath());
        sysdata::testing::MakeSpecialEntry(OutputPath(), kind);
        // Taken after the entry was made, so that helper entries created with it count as present
        // before the compile.
        const auto before = DirectoryEntries();
        const std::string entry = DescribeEntry(OutputPath());
        ASSERT_TRUE(session.Begin(CompileMode::Compile, 3));
        OutputSpec spec;
        spec.path = OutputPath();
        // Calls Open() directly because Start() asserts that opening succeeds.
        EXPECT_FALSE(emitter().Open(spec)) << entry;
        EXPECT_FALSE(session.End(false));
        // Read after End(), which shows that ending the failed compile adds no second message to
        // the open error.
        EXPECT_EQ(MessageCodes(session), std::vector<std::int32_t>{kErrOpenFile}) << entry;
        EXPECT_EQ(DescribeEntry(OutputPath()), entry);
        EXPECT_EQ(DirectoryEntries(), before);
        std::filesystem::remove(OutputPath());
        std::filesystem::remove(OutputPath() + ".fifo");
    }
}

TEST_F(EmitterTest, TaskDirectiveInTheSourceWinsOverTheCallersTask) {
    const auto main = dir.Write("main.src", "{$TASK 3} x");
    Start(CompileMode::Compile, 1);
    ASSERT_TRUE(session.scanner().Init(main));
    // Reading the tokens is what makes the directive take effect: the scanner handles it on the
    // way to x. The loop also stops on a scanner error, so it cannot run on without progress.
    while (session.scanner().Next() == 0 && session.scanner().token() != kTokEndOfSource) {
    }
    emitter().Opcode(op::Start);
    ASSERT_TRUE(session.End(false));
    const auto bytes = ReadFile(OutputPath());
    ASSERT_GE(bytes.size(), 4u);
    // The task number is the first header field, four bytes with the lowest first. The 3 of the
    // directive replaces the 1 given to Start().
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4)),
              (std::vector<std::uint8_t>{3, 0, 0, 0}));
}

TEST_F(EmitterTest, ParseFailureWithoutMessageIsInternalError) {
    Start();
    // The argument tells End() that parsing failed. With no message reported, it adds an internal
    // error itself, so the failure does not stay silent.
    EXPECT_FALSE(session.End(true));
    EXPECT_EQ(MessageCodes(session), std::vector<std::int32_t>{kErrNotClassified});
    EXPECT_FALSE(std::filesystem::exists(OutputPath()));
}

TEST_F(EmitterTest, SyntaxCheckWritesNothing) {
    dir.Write("out.cnc", "keep me");
    Start(CompileMode::Check);
    emitter().Opcode(op::Start);
    emitter().String("text");
    // Start takes 4 bytes and "text" with its closing zero and filler 8, although no image is
    // kept. Jump targets and label addresses thus come out the same in both modes.
    EXPECT_EQ(emitter().Address(), kCodeStart + 12);  // addresses count as in a compile
    EXPECT_TRUE(emitter().Image().empty());
    EXPECT_TRUE(session.End(false));
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"out.cnc"});
    const auto bytes = ReadFile(OutputPath());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "keep me");
}

TEST_F(EmitterTest, OutputThatCannotBeCreated) {
    ASSERT_TRUE(session.Begin(CompileMode::Compile, 3));
    OutputSpec spec;
    // The parent directories do not exist and Open() does not create them.
    spec.path = dir.Path("missing/dir/out.cnc");
    EXPECT_FALSE(emitter().Open(spec));
    ASSERT_EQ(MessageCodes(session), std::vector<std::int32_t>{kErrOpenFile});
    EXPECT_EQ(std::string(session.errors().At(0).text), "Open File(3): " + spec.path);
}

TEST_F(EmitterTest, PatchTableHoldsFourThousandEntries) {
    Start();
    for (int i = 0; i < kPatchTableSize; ++i) ASSERT_GE(emitter().ForwardJump(op::Jump), 0);
    EXPECT_TRUE(session.errors().Ok());
    // With the table full the call reports the overflow and returns -1 instead of an entry number,
    // and the count stays at its limit.
    EXPECT_EQ(emitter().ForwardJump(op::Jump), -1);
    EXPECT_EQ(MessageCodes(session), std::vector<std::int32_t>{kErrPatchOverflow});
    EXPECT_EQ(emitter().PatchCount(), kPatchTableSize);
}

TEST_F(EmitterTest, LabelPatching) {
    Start();
    emitter().Opcode(op::Start);
    // Collects the places that refer to a label or procedure, so their addresses may become known
    // after the jumps have been written.
    LabelList labels;
    auto& scope = session.symbols().Scope(0);
    auto* placed =
        session.symbols().Insert(scope, std::make_unique<CVars>("L1", SymbolKind::Label))->AsVars();
    auto* proc = session.symbols()
                     .Insert(scope, std::make_unique<CProcedure>("P", ValueType::None, 0,
                                                                 DeclarationState::Defined))
                     ->AsProcedure();
    // Both addresses are still unset here; the operand words get their values only in
    // ResolveLabels(). A label supplies its address field, a procedure its codeAddress.
    emitter().JumpToLabel(op::Jump, labels, placed);
    emitter().JumpToLabel(op::Call, labels, proc);
    placed->address = 1536;
    proc->codeAddress = 1540;
    EXPECT_TRUE(emitter().ResolveLabels(labels));
    EXPECT_EQ(Code(), (Words{OpcodeWord(10, 0), OpcodeWord(3, 0), 1536, OpcodeWord(0, 0), 1540}));

    // A label never placed: 82 at the main source with the line of the jump.
    auto* never = session.symbols()
                      .Insert(scope, std::make_unique<CVars>("_Lbl_100", SymbolKind::Label))
                      ->AsVars();
    LabelList more;
    // The second argument is the address of the word to patch and the third the line quoted in the
    // message. The message shows the label as "100", without the _Lbl_ prefix of its symbol name.
    more.Add(never, 1544, 12);
    EXPECT_FALSE(emitter().ResolveLabels(more));
    ASSERT_EQ(MessageCodes(session), std::vector<std::int32_t>{kErrUndefinedLabel});
    EXPECT_EQ(std::string(session.errors().At(0).text),
              "\"100\" in Line 12 Undefined label in preceding statement part!");

    // Only labels and procedures can be patched.
    session.End(false);
    // A new compile starts with an empty message list, so the check below sees only its own error.
    Start();
    auto* variable = session.symbols()
                         .Insert(session.symbols().Scope(0),
                                 std::make_unique<CVars>("v", SymbolKind::Variable, V::Integer))
                         ->AsVars();
    LabelList wrong;
    wrong.Add(variable, 1540, 1);
    EXPECT_FALSE(emitter().ResolveLabels(wrong));
    EXPECT_EQ(MessageCodes(session), std::vector<std::int32_t>{kErrPatchNotAllowed});
}

TEST_F(EmitterTest, PatchOutsideTheCodeIsASeekError) {
    Start();
    LabelList labels;
    auto* label = session.symbols()
                      .Insert(session.symbols().Scope(0),
                              std::make_unique<CVars>("L", SymbolKind::Label, V::None, 1536))
                      ->AsVars();
    // The label itself has an address, so it counts as placed. What fails is the patch position:
    // 5000 lies behind the end of the image, which holds no code yet.
    labels.Add(label, 5000, 1);
    EXPECT_FALSE(emitter().ResolveLabels(labels));
    EXPECT_EQ(MessageCodes(session), std::vector<std::int32_t>{kErrDiskSeek});
}

TEST_F(EmitterTest, CodeWordsCarryTheMainSourceLine) {
    dir.Write("inc.inc", "\n\n\nx");
    const auto main = dir.Write("main.src", "a\nb\n{$I inc.inc}\n");
    Start();
    ASSERT_TRUE(session.scanner().Init(main));
    session.scanner().Next();  // a (line 1)
    emitter().Opcode(op::Start);
    session.scanner().Next();  // b
    session.scanner().Next();  // x: line 4 of the include, line 3 of the main source
    emitter().Opcode(op::Begin);
    // Opcode() takes the line at the moment it is called, so the token has to be read first. For x
    // the word carries 3, the line of the include directive, and not 4, its line within the
    // include.
    EXPECT_EQ(Code(), (Words{OpcodeWord(10, 1), OpcodeWord(8, 3)}));
}

TEST_F(EmitterTest, OnlyOneCompileAtATime) {
    Start();
    // The refused Begin() leaves the running compile active, so it still has to be ended before
    // another can start.
    EXPECT_FALSE(session.Begin(CompileMode::Compile, 3));
    session.End(false);
    EXPECT_TRUE(session.Begin(CompileMode::Check, 3));
}

}  // namespace
}  // namespace zmu::compiler
