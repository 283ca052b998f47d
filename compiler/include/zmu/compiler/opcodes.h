// The task code instruction set: every instruction that a task code file can hold, with the
// operands that follow its opcode word, its effect on the task's evaluation stack and its
// effect on the flow of control.
//
// One plain constexpr table serves both sides: the compiler emits from it, the disassembler and
// verifier decode with it, and the controller's task interpreter can check its dispatch against
// it. Nothing here allocates or depends on the host.
//
// Encoding (little-endian): an opcode word holds the opcode in its low 16 bits and the source
// line in its high 16 bits; the operands follow directly, each a whole number of 32-bit words:
// int32, float, double (not aligned to 8), NUL-terminated strings zero-filled to a multiple of 4,
// and axis lists (a count n, then n entries whose low 24 bits are the byte offset of an axis
// variable and whose high 8 bits are flags).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zmu::compiler {

// Types of values on the evaluation stack; the numbers are the compiler's type byte.
enum class ValueType : std::uint8_t {
    None = 0,
    Boolean = 1,  // int32 0 or 1
    Integer = 2,
    Axis = 3,  // an axis number, handled as Integer
    Single = 4,
    Double = 5,
    Int64 = 6,  // only read from field-bus variables
};

// Bytes a value of the type takes on the stack (0 for None).
constexpr int StackSize(ValueType t) {
    switch (t) {
        case ValueType::Boolean:
        case ValueType::Integer:
        case ValueType::Axis:
        case ValueType::Single: return 4;
        case ValueType::Double:
        case ValueType::Int64: return 8;
        case ValueType::None: break;
    }
    return 0;
}

enum class OperandKind : std::uint8_t {
    Int32,       // a number (count, code, task, event, bit, parameter number, -1 index marker)
    Float,       // IEEE single
    Double,      // IEEE double, two words
    String,      // characters, NUL, zero fill to a multiple of 4 bytes
    Address,     // code address: byte offset from the start of the file
    Slot,        // byte offset of a variable in its scope's data area
    Offset,      // byte offset of a system variable
    AxisList,    // int32 count n (0..26), then n entries
    Descriptor,  // code address of an inline 28-byte field-bus descriptor
    Operator,    // operator code of instruction 12
};

// How an instruction changes the stack.
enum class StackRule : std::uint8_t {
    Fixed,        // pops `pop` (top first), then pushes `push`
    Operator,     // by the operator code (kOperators)
    Reserve,      // pushes the int32 operand's number of bytes
    Release,      // pops the int32 operand's number of bytes
    Call,         // pushes the result of the called function, nothing for a procedure
    ReturnValue,  // leaves the frame with the function result (instruction 169)
};

// How an instruction continues.
enum class Flow : std::uint8_t {
    Next,    // the following instruction
    Jump,    // the address operand
    Branch,  // the address operand when the condition just removed is false, else the next
    Call,    // into the address operand, back to the next instruction
    Return,  // back to the caller (procedure, handler, function, DIN subprogram)
    Halt,    // the task stops for good (end of program, abort)
};

struct StackEffect {
    StackRule rule = StackRule::Fixed;
    std::array<ValueType, 2> pop{};  // pop[0] is the top of the stack
    ValueType push = ValueType::None;
};

struct OpcodeInfo {
    std::uint16_t code;
    std::string_view mnemonic;
    std::uint8_t operandCount;
    std::array<OperandKind, 3> operands;
    StackEffect stack;
    Flow flow;
    // False for forms the task interpreter derives or executes from its own trampolines; the
    // compiler never writes them into a task code file.
    bool compilerWrites;
};

// Named opcodes for the code that writes and reads task code.
namespace op {
inline constexpr std::uint16_t Call = 0, Reserve = 1, Release = 2, Jump = 3, JumpIfFalse = 4,
                               Return = 6, ReturnEvent = 7, Begin = 8, Enter = 9, Start = 10,
                               End = 11, Operator = 12, PushBoolean = 13, PushInteger = 14,
                               PushSingle = 15, PushDouble = 16;
inline constexpr std::uint16_t LoadBooleanGlobal = 17, StoreBooleanGlobal = 18, LoadBoolean = 19,
                               StoreBoolean = 20, LoadIntegerGlobal = 21, StoreIntegerGlobal = 22,
                               LoadInteger = 23, StoreInteger = 24, LoadSingle = 25,
                               StoreSingle = 26, LoadSingleGlobal = 27, StoreSingleGlobal = 28,
                               LoadDoubleGlobal = 29, StoreDoubleGlobal = 30, LoadDouble = 31,
                               StoreDouble = 32;
inline constexpr std::uint16_t Clock = 33, Wait = 34, LoadLed = 35, StoreLed = 36,
                               ValueDouble = 37, ValueInteger = 38;
inline constexpr std::uint16_t LoadQualBooleanGlobal = 39, StoreQualBooleanGlobal = 40,
                               LoadQualIntegerGlobal = 41, StoreQualIntegerGlobal = 42,
                               LoadQualDoubleGlobal = 43, StoreQualDoubleGlobal = 44,
                               LoadQualBoolean = 45, StoreQualBoolean = 46, LoadQualInteger = 47,
                               StoreQualInteger = 48, LoadQualDouble = 49, StoreQualDouble = 50;
inline constexpr std::uint16_t LoadSysInteger = 51, StoreSysInteger = 52, LoadSysDouble = 53,
                               StoreSysDouble = 54, LoadCI = 55, StoreCI = 56, LoadCD = 57,
                               StoreCD = 58;
inline constexpr std::uint16_t IntegerToBoolean = 59, IntegerToSingle = 60, IntegerToDouble = 61,
                               SingleToBoolean = 62, SingleToInteger = 63, SingleToDouble = 64,
                               DoubleToBoolean = 65, DoubleToInteger = 66, DoubleToSingle = 67,
                               Int64ToDouble = 170, Ptr = 2001;
inline constexpr std::uint16_t EnableEvent = 103, DisableEvent = 104, Stop = 105, Abort = 106,
                               ResetStatus = 111, Lpr = 112, SubReturn = 113, Loop = 114,
                               SubCall = 115, ProgramEnd = 116, ContinueTask = 117,
                               StartTask = 118, StopTask = 119;
inline constexpr std::uint16_t ReadCBI = 120, WriteCBI = 121, ReadCBS = 122, WriteCBS = 123,
                               ReadCBD = 124, WriteCBD = 125, Azo = 126;
inline constexpr std::uint16_t LoadSR = 132, StoreSR = 133, LoadIBSPD = 136, StoreIBSPD = 137,
                               LoadIBSCS = 138, StoreIBSCS = 139, SplineStart = 140;
inline constexpr std::uint16_t LoadBusInteger = 160, StoreBusInteger = 161, LoadBusDouble = 162,
                               StoreBusDouble = 163, LoadBusSingle = 164, StoreBusSingle = 165,
                               LoadBusBoolean = 166, StoreBusBoolean = 167, ReturnValue = 169,
                               LoadBusInt64 = 171;
inline constexpr std::uint16_t StepTask = 1005, ResetTask = 1006, Delegate = 1007,
                               StopToss = 1014, ScannerCounter = 1017, LoopFromStack = 1018,
                               ExecuteLastProfile = 1019;
inline constexpr std::uint16_t LoadCIIndexed = 2004, StoreCIIndexed = 2005,
                               LoadCDIndexed = 2006, StoreCDIndexed = 2007,
                               LoadSysIntIndexed = 2010, StoreSysIntIndexed = 2011,
                               LoadSysDblIndexed = 2012, StoreSysDblIndexed = 2013,
                               LoadQualIntIndexedGlobal = 2014, StoreQualIntIndexedGlobal = 2015,
                               LoadQualDblIndexedGlobal = 2016, StoreQualDblIndexedGlobal = 2017,
                               LoadQualIntIndexed = 2020, StoreQualIntIndexed = 2021,
                               LoadQualDblIndexed = 2022, StoreQualDblIndexed = 2023;
inline constexpr std::uint16_t SsmsIpolWait = 10010, Dwell = 10011, WriteText = 10012,
                               WriteLine = 10013, WriteInteger = 10014, WriteDouble = 10015,
                               DinRapid = 10016, DinCircle = 10019, DinSetPosition = 10020,
                               PathSpline = 10021, PathSpoolWait = 10022, DinG53 = 10023,
                               DinLinear = 10026, WriteCommonBuffer = 10029;
}  // namespace op

// Numbers the compiler uses inside its pending-instruction list; they are turned into real
// instructions (or nothing) before anything is written and never appear in a task code file.
namespace pseudo {
inline constexpr std::int32_t CallFunction = 168;  // written as 0 with the address
inline constexpr std::int32_t ToBoolean = 1000, ToInteger = 1001, ToSingle = 1002,
                              ToDouble = 1003;  // conversion markers
inline constexpr std::int32_t IndexBegin = 1012, IndexEnd = 1013;  // index brackets
inline constexpr std::int32_t PtrConversion = 2000;                // written as 2001
// Checks that the argument just computed has the type of its parameter (the operand); writes
// nothing. A user procedure's arguments are released as bytes before the call, so without this
// check a value of the wrong type would pass unnoticed.
inline constexpr std::int32_t ArgumentCheck = 9001;
inline constexpr std::array<std::int32_t, 9> kAll = {CallFunction, ToBoolean, ToInteger,
                                                     ToSingle,     ToDouble,  IndexBegin,
                                                     IndexEnd,     PtrConversion, ArgumentCheck};
constexpr bool IsPseudo(std::int32_t code) {
    for (std::int32_t p : kAll)
        if (p == code) return true;
    return false;
}
}  // namespace pseudo

namespace detail {
using K = OperandKind;
using T = ValueType;
constexpr T B = T::Boolean, I = T::Integer, S = T::Single, D = T::Double, L = T::Int64,
            N = T::None;

constexpr OpcodeInfo Ins(std::uint16_t code, std::string_view mnem, StackEffect stack = {},
                         Flow flow = Flow::Next) {
    return {code, mnem, 0, {}, stack, flow, true};
}
constexpr OpcodeInfo Ins(std::uint16_t code, std::string_view mnem, K a, StackEffect stack = {},
                         Flow flow = Flow::Next) {
    return {code, mnem, 1, {a}, stack, flow, true};
}
constexpr OpcodeInfo Ins(std::uint16_t code, std::string_view mnem, K a, K b,
                         StackEffect stack = {}, Flow flow = Flow::Next) {
    return {code, mnem, 2, {a, b}, stack, flow, true};
}
constexpr OpcodeInfo Ins(std::uint16_t code, std::string_view mnem, K a, K b, K c,
                         StackEffect stack = {}, Flow flow = Flow::Next) {
    return {code, mnem, 3, {a, b, c}, stack, flow, true};
}
constexpr OpcodeInfo InterpreterOnly(OpcodeInfo info) {
    info.compilerWrites = false;
    return info;
}
constexpr StackEffect Push(T t) { return {StackRule::Fixed, {N, N}, t}; }
constexpr StackEffect Pop(T t) { return {StackRule::Fixed, {t, N}, N}; }
constexpr StackEffect Pop2(T top, T below) { return {StackRule::Fixed, {top, below}, N}; }
constexpr StackEffect Convert(T from, T to) { return {StackRule::Fixed, {from, N}, to}; }
constexpr StackEffect PopPush(T top, T below, T push) {
    return {StackRule::Fixed, {top, below}, push};
}
constexpr StackEffect Rule(StackRule r) { return {r, {N, N}, N}; }
}  // namespace detail

// Every instruction, sorted by opcode.
inline constexpr auto kOpcodes = [] {
    using namespace detail;
    return std::array{
        // Frame and control.
        Ins(0, "CALL", K::Address, Rule(StackRule::Call), Flow::Call),
        Ins(1, "RESERVE", K::Int32, Rule(StackRule::Reserve)),
        Ins(2, "RELEASE", K::Int32, Rule(StackRule::Release)),
        Ins(3, "JUMP", K::Address, {}, Flow::Jump),
        Ins(4, "JUMPF", K::Address, {}, Flow::Branch),
        Ins(6, "RETURN", {}, Flow::Return),
        Ins(7, "RETEVENT", {}, Flow::Return),
        Ins(8, "BEGIN"),
        Ins(9, "ENTER"),
        Ins(10, "START"),
        Ins(11, "END", {}, Flow::Halt),
        // Constants and operators.
        Ins(12, "OP", K::Operator, Rule(StackRule::Operator)),
        Ins(13, "PUSHB", K::Int32, Push(B)),
        Ins(14, "PUSHI", K::Int32, Push(I)),
        Ins(15, "PUSHS", K::Float, Push(S)),
        Ins(16, "PUSHD", K::Double, Push(D)),
        // Variables: global and own-scope forms.
        Ins(17, "LDBG", K::Slot, Push(B)),
        Ins(18, "STBG", K::Slot, Pop(B)),
        Ins(19, "LDB", K::Slot, Push(B)),
        Ins(20, "STB", K::Slot, Pop(B)),
        Ins(21, "LDIG", K::Slot, Push(I)),
        Ins(22, "STIG", K::Slot, Pop(I)),
        Ins(23, "LDI", K::Slot, Push(I)),
        Ins(24, "STI", K::Slot, Pop(I)),
        Ins(25, "LDS", K::Slot, Push(S)),
        Ins(26, "STS", K::Slot, Pop(S)),
        Ins(27, "LDSG", K::Slot, Push(S)),
        Ins(28, "STSG", K::Slot, Pop(S)),
        Ins(29, "LDDG", K::Slot, Push(D)),
        Ins(30, "STDG", K::Slot, Pop(D)),
        Ins(31, "LDD", K::Slot, Push(D)),
        Ins(32, "STD", K::Slot, Pop(D)),
        // Predefined data.
        Ins(33, "CLOCK", Push(I)),
        Ins(34, "WT", Pop(I)),
        Ins(35, "LDLED", K::Int32, Push(B)),
        Ins(36, "STLED", K::Int32, Pop(B)),
        Ins(37, "VALD", Pop(D)),
        Ins(38, "VALI", Pop(I)),
        // Axis qualifiers: read or write code, axis variable slot, bit number.
        Ins(39, "LDAQBG", K::Int32, K::Slot, K::Int32, Push(B)),
        Ins(40, "STAQBG", K::Int32, K::Slot, K::Int32, Pop(B)),
        Ins(41, "LDAQIG", K::Int32, K::Slot, Push(I)),
        Ins(42, "STAQIG", K::Int32, K::Slot, Pop(I)),
        Ins(43, "LDAQDG", K::Int32, K::Slot, Push(D)),
        Ins(44, "STAQDG", K::Int32, K::Slot, Pop(D)),
        Ins(45, "LDAQB", K::Int32, K::Slot, K::Int32, Push(B)),
        Ins(46, "STAQB", K::Int32, K::Slot, K::Int32, Pop(B)),
        Ins(47, "LDAQI", K::Int32, K::Slot, Push(I)),
        Ins(48, "STAQI", K::Int32, K::Slot, Pop(I)),
        Ins(49, "LDAQD", K::Int32, K::Slot, Push(D)),
        Ins(50, "STAQD", K::Int32, K::Slot, Pop(D)),
        // System variables by offset, numbered parameter variables CI n and CD n.
        Ins(51, "LDSYSI", K::Offset, Push(I)),
        Ins(52, "STSYSI", K::Offset, Pop(I)),
        Ins(53, "LDSYSD", K::Offset, Push(D)),
        Ins(54, "STSYSD", K::Offset, Pop(D)),
        Ins(55, "LDCI", K::Int32, Push(I)),
        Ins(56, "STCI", K::Int32, Pop(I)),
        Ins(57, "LDCD", K::Int32, Push(D)),
        Ins(58, "STCD", K::Int32, Pop(D)),
        // Conversions.
        Ins(59, "ITOB", Convert(I, B)),
        Ins(60, "ITOS", Convert(I, S)),
        Ins(61, "ITOD", Convert(I, D)),
        Ins(62, "STOB", Convert(S, B)),
        Ins(63, "STOI", Convert(S, I)),
        Ins(64, "STOD", Convert(S, D)),
        Ins(65, "DTOB", Convert(D, B)),
        Ins(66, "DTOI", Convert(D, I)),
        Ins(67, "DTOS", Convert(D, S)),
        // Motion and axis-list statements: the axis list names the axes, the values come from
        // the value list filled by VALD.
        Ins(68, "JR", K::AxisList),
        Ins(69, "JA", K::AxisList),
        Ins(70, "JRW", K::AxisList),
        Ins(71, "JAW", K::AxisList),
        Ins(72, "JHL", K::AxisList),
        Ins(73, "JHR", K::AxisList),
        Ins(74, "JHI", K::AxisList),
        Ins(75, "JHIW", K::AxisList),
        Ins(76, "JHLW", K::AxisList),
        Ins(77, "JHRW", K::AxisList),
        Ins(78, "MCA", K::AxisList),
        Ins(79, "MCR", K::AxisList),
        Ins(80, "MCAW", K::AxisList),
        Ins(81, "MCRW", K::AxisList),
        Ins(82, "SMCA", K::AxisList),
        Ins(83, "SMCR", K::AxisList),
        Ins(84, "MLR", K::AxisList),
        Ins(85, "MLA", K::AxisList),
        Ins(86, "MLRW", K::AxisList),
        Ins(87, "MLAW", K::AxisList),
        Ins(88, "SMLR", K::AxisList),
        InterpreterOnly(Ins(89, "SMLRP", K::AxisList, K::Int32)),
        Ins(90, "SMLA", K::AxisList),
        InterpreterOnly(Ins(91, "SMLAP", K::AxisList, K::Int32)),
        Ins(92, "SSMS", K::AxisList),
        Ins(93, "SSMSW", K::AxisList),
        Ins(94, "MHA", K::AxisList),
        Ins(95, "MHR", K::AxisList),
        Ins(96, "MHAW", K::AxisList),
        Ins(97, "MHRW", K::AxisList),
        Ins(98, "SMHA", K::AxisList),
        InterpreterOnly(Ins(99, "SMHAP", K::AxisList, K::Int32, K::Int32)),
        Ins(100, "SMHR", K::AxisList),
        InterpreterOnly(Ins(101, "SMHRP", K::AxisList, K::Int32, K::Int32)),
        Ins(102, "SHP", K::AxisList),
        // Events, tasks and program control.
        Ins(103, "ENEV", K::Int32),
        Ins(104, "DISEV", K::Int32),
        Ins(105, "STOP"),
        Ins(106, "ABORT", {}, Flow::Halt),
        Ins(107, "UF", K::AxisList),
        Ins(108, "OL", K::AxisList),
        Ins(109, "CL", K::AxisList),
        Ins(110, "RA", K::AxisList),
        Ins(111, "RS"),
        Ins(112, "LPR", K::Slot),
        Ins(113, "SUBRET", {}, Flow::Return),
        Ins(114, "LOOP", K::Int32),
        Ins(115, "SUBCALL", K::Address, {}, Flow::Call),
        Ins(116, "PROGEND", {}, Flow::Halt),
        Ins(117, "CONTCNCT", K::Int32),
        Ins(118, "STARTCNCT", K::Int32),
        Ins(119, "STOPCNCT", K::Int32),
        // Common buffer and zero offsets.
        Ins(120, "RDCBI", PopPush(I, N, I)),
        Ins(121, "WRCBI", Pop2(I, I)),
        Ins(122, "RDCBS", PopPush(I, N, S)),
        Ins(123, "WRCBS", Pop2(S, I)),
        Ins(124, "RDCBD", PopPush(I, N, D)),
        Ins(125, "WRCBD", Pop2(D, I)),
        Ins(126, "AZO", Pop(I)),
        Ins(127, "UTROVR", K::AxisList),
        Ins(128, "JS", K::AxisList),
        Ins(129, "JSW", K::AxisList),
        Ins(130, "MS", K::AxisList),
        Ins(131, "MSW", K::AxisList),
        Ins(132, "LDSR", K::Int32, Push(I)),
        Ins(133, "STSR", K::Int32, Pop(I)),
        Ins(134, "MCA3D", K::AxisList),
        Ins(135, "MCA3DW", K::AxisList),
        Ins(136, "LDIBSPD", K::Int32, Push(I)),
        Ins(137, "STIBSPD", K::Int32, Pop(I)),
        Ins(138, "LDIBSCS", K::Int32, Push(I)),
        Ins(139, "STIBSCS", K::Int32, Pop(I)),
        Ins(140, "SSF", K::AxisList),
        Ins(141, "SZPA", K::AxisList),
        Ins(142, "SZPR", K::AxisList),
        Ins(143, "SMSA", K::AxisList),
        InterpreterOnly(Ins(144, "SMSAP", K::AxisList, K::Int32)),
        Ins(145, "SMSR", K::AxisList),
        InterpreterOnly(Ins(146, "SMSRP", K::AxisList, K::Int32)),
        // Field-bus variables: the operand is the address of their inline descriptor.
        Ins(160, "LDBUSI", K::Descriptor, Push(I)),
        Ins(161, "STBUSI", K::Descriptor, Pop(I)),
        Ins(162, "LDBUSD", K::Descriptor, Push(D)),
        Ins(163, "STBUSD", K::Descriptor, Pop(D)),
        Ins(164, "LDBUSS", K::Descriptor, Push(S)),
        Ins(165, "STBUSS", K::Descriptor, Pop(S)),
        Ins(166, "LDBUSB", K::Descriptor, Push(B)),
        Ins(167, "STBUSB", K::Descriptor, Pop(B)),
        Ins(169, "RETVAL", K::Slot, K::Int32, Rule(StackRule::ReturnValue), Flow::Return),
        Ins(170, "LTOD", Convert(L, D)),
        Ins(171, "LDBUSL", K::Descriptor, Push(L)),
        InterpreterOnly(Ins(1004, "NOP")),
        Ins(1005, "STEPCNCT", K::Int32),
        Ins(1006, "RESETCNCT", K::Int32),
        Ins(1007, "DELEGATE", K::AxisList),
        Ins(1008, "MCR3D", K::AxisList),
        Ins(1009, "MCR3DW", K::AxisList),
        Ins(1010, "SMCA3D", K::AxisList),
        Ins(1011, "SMCR3D", K::AxisList),
        Ins(1014, "STOPTOSS", K::Int32),
        Ins(1015, "ACCSTOP", K::AxisList),
        Ins(1016, "ACCSTOPW", K::AxisList),
        Ins(1017, "SCNTR", Push(I)),
        Ins(1018, "LOOPS", Pop(I)),
        Ins(1019, "LASTPROF"),
        Ins(2001, "PTR"),
        Ins(2002, "CLV", K::AxisList),
        Ins(2003, "LPRS", K::AxisList),
        // Indexed variables: the index lies below the value on the stack; the operand is -1.
        Ins(2004, "LDCIX", K::Int32, PopPush(I, N, I)),
        Ins(2005, "STCIX", K::Int32, Pop2(I, I)),
        Ins(2006, "LDCDX", K::Int32, PopPush(I, N, D)),
        Ins(2007, "STCDX", K::Int32, Pop2(D, I)),
        Ins(2008, "SDELS", K::AxisList),
        Ins(2009, "SSTPS", K::AxisList),
        Ins(2010, "LDSVIX", K::Int32, PopPush(I, N, I)),
        Ins(2011, "STSVIX", K::Int32, Pop2(I, I)),
        Ins(2012, "LDSVDX", K::Int32, PopPush(I, N, D)),
        Ins(2013, "STSVDX", K::Int32, Pop2(D, I)),
        Ins(2014, "LDAQIXG", K::Int32, K::Slot, PopPush(I, N, I)),
        Ins(2015, "STAQIXG", K::Int32, K::Slot, Pop2(I, I)),
        Ins(2016, "LDAQDXG", K::Int32, K::Slot, PopPush(I, N, D)),
        Ins(2017, "STAQDXG", K::Int32, K::Slot, Pop2(D, I)),
        Ins(2020, "LDAQIX", K::Int32, K::Slot, PopPush(I, N, I)),
        Ins(2021, "STAQIX", K::Int32, K::Slot, Pop2(I, I)),
        Ins(2022, "LDAQDX", K::Int32, K::Slot, PopPush(I, N, D)),
        Ins(2023, "STAQDX", K::Int32, K::Slot, Pop2(D, I)),
        Ins(2090, "RPTODP", K::AxisList),
        // Interpreter trampolines (profile wait, timer wait).
        InterpreterOnly(Ins(10000, "WAITPROF", K::AxisList, K::Address)),
        InterpreterOnly(Ins(10001, "WAITTIME", K::Int32, K::Address)),
        // DIN 66025 and path instructions.
        Ins(10002, "G54"),
        Ins(10003, "G55"),
        Ins(10004, "G56"),
        Ins(10005, "G57"),
        Ins(10006, "G58"),
        InterpreterOnly(Ins(10007, "G59")),
        Ins(10010, "SSMSIW"),
        // The dwell reads the double on top of the stack and leaves it there.
        Ins(10011, "G04"),
        Ins(10012, "WRITE", K::String),
        Ins(10013, "WRITELN", K::String),
        // The value just removed from the stack (below the stack pointer) is printed.
        Ins(10014, "WRITEI"),
        Ins(10015, "WRITED"),
        Ins(10016, "G00", K::AxisList),
        InterpreterOnly(Ins(10017, "MLSPL", K::AxisList, K::Int32)),
        InterpreterOnly(Ins(10018, "MLIPOL", K::AxisList, K::Int32)),
        Ins(10019, "GCIRC", K::AxisList, K::Int32, K::Int32),
        Ins(10020, "G92", K::AxisList),
        Ins(10021, "PATHSSF"),
        Ins(10022, "PATHSSMSW"),
        Ins(10023, "G53"),
        Ins(10024, "SSMSR", K::AxisList),
        Ins(10025, "SSMSRW", K::AxisList),
        Ins(10026, "G01", K::AxisList, K::Int32),
        Ins(10027, "SSTVL", K::AxisList),
        InterpreterOnly(Ins(10028, "SSTVLIPOL")),
        Ins(10029, "WRITECB", K::String),
    };
}();

namespace detail {
constexpr bool SortedByCode() {
    for (std::size_t i = 1; i < kOpcodes.size(); ++i)
        if (kOpcodes[i - 1].code >= kOpcodes[i].code) return false;
    return true;
}
}  // namespace detail
static_assert(detail::SortedByCode(), "kOpcodes must stay sorted by opcode");

// The instruction with this opcode, or nullptr when the number is no instruction.
constexpr const OpcodeInfo* FindOpcode(std::uint32_t code) {
    std::size_t lo = 0, hi = kOpcodes.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (kOpcodes[mid].code == code) return &kOpcodes[mid];
        if (kOpcodes[mid].code < code)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// Operators of instruction 12. Operand a lies below b; unary operators work on b.
enum class OperatorResult : std::uint8_t {
    Same,     // the operands' type
    Boolean,  // an int32 0 or 1
};

// Bit mask of the operand classes an operator accepts (int covers BOOLEAN and INTEGER).
enum : std::uint8_t { kOnInt = 1, kOnSingle = 2, kOnDouble = 4 };

struct OperatorInfo {
    std::int32_t code;
    std::string_view symbol;
    std::uint8_t arity;  // 1 or 2
    OperatorResult result;
    std::uint8_t accepts;  // kOnInt | kOnSingle | kOnDouble
};

inline constexpr auto kOperators = [] {
    using R = OperatorResult;
    constexpr std::uint8_t all = kOnInt | kOnSingle | kOnDouble;
    constexpr std::uint8_t dbl = kOnDouble;
    return std::array<OperatorInfo, 41>{{
        {0, "*", 2, R::Same, all},          {1, "/", 2, R::Same, all},
        {2, "MOD", 2, R::Same, kOnInt},     {3, "NEG", 1, R::Same, all},
        {4, "+", 2, R::Same, all},          {5, "-", 2, R::Same, all},
        {6, "=", 2, R::Boolean, all},       {7, "<>", 2, R::Boolean, all},
        {8, "<", 2, R::Boolean, all},       {9, "<=", 2, R::Boolean, all},
        {10, ">=", 2, R::Boolean, all},     {11, ">", 2, R::Boolean, all},
        {12, "NOT", 1, R::Same, kOnInt},    {13, "LNOT", 1, R::Boolean, kOnInt},
        {14, "AND", 2, R::Same, kOnInt},    {15, "OR", 2, R::Same, kOnInt},
        {16, "XOR", 2, R::Same, kOnInt},    {17, "SHL", 2, R::Same, kOnInt},
        {18, "SHR", 2, R::Same, kOnInt},    {19, "T+", 2, R::Same, all},
        {20, "T-", 2, R::Same, all},        {21, "T>", 2, R::Boolean, all},
        {22, "TEST", 1, R::Boolean, kOnInt}, {23, "SQRT", 1, R::Same, dbl},
        {24, "ABS", 1, R::Same, dbl},       {25, "EXP", 1, R::Same, dbl},
        {26, "LN", 1, R::Same, dbl},        {27, "SIN", 1, R::Same, dbl},
        {28, "COS", 1, R::Same, dbl},       {29, "TAN", 1, R::Same, dbl},
        {30, "SINH", 1, R::Same, dbl},      {31, "COSH", 1, R::Same, dbl},
        {32, "TANH", 1, R::Same, dbl},      {33, "ASIN", 1, R::Same, dbl},
        {34, "ACOS", 1, R::Same, dbl},      {35, "ATAN", 1, R::Same, dbl},
        {36, "T<", 2, R::Boolean, kOnInt}, {37, "T<=", 2, R::Boolean, kOnInt},
        {38, "T>=", 2, R::Boolean, kOnInt}, {39, "SQR", 1, R::Same, dbl},
        {40, "POWER", 2, R::Same, dbl},
    }};
}();

namespace detail {
constexpr bool OperatorsIndexedByCode() {
    for (std::size_t i = 0; i < kOperators.size(); ++i)
        if (kOperators[i].code != static_cast<std::int32_t>(i)) return false;
    return true;
}
}  // namespace detail
static_assert(detail::OperatorsIndexedByCode());

constexpr const OperatorInfo* FindOperator(std::int32_t code) {
    if (code < 0 || code >= static_cast<std::int32_t>(kOperators.size())) return nullptr;
    return &kOperators[static_cast<std::size_t>(code)];
}

// Opcode word encoding.
constexpr std::uint32_t OpcodeWord(std::uint16_t opcode, std::uint16_t line) {
    return static_cast<std::uint32_t>(opcode) | (static_cast<std::uint32_t>(line) << 16);
}
constexpr std::uint16_t OpcodeOf(std::uint32_t word) { return static_cast<std::uint16_t>(word); }
constexpr std::uint16_t LineOf(std::uint32_t word) {
    return static_cast<std::uint16_t>(word >> 16);
}

// Bytes a string operand takes: its characters and NUL, filled up to a multiple of 4.
constexpr std::size_t StringOperandSize(std::size_t length) { return (length + 1 + 3) & ~std::size_t{3}; }

// Axis list entries.
inline constexpr std::int32_t kMaxAxes = 26;
constexpr std::uint32_t AxisEntrySlot(std::uint32_t entry) { return entry & 0x00FFFFFFu; }
constexpr std::uint32_t AxisEntryFlags(std::uint32_t entry) { return entry & 0xFF000000u; }

}  // namespace zmu::compiler
