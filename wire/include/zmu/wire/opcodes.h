// The task code instruction set: every instruction that a task code file can hold, with the
// operands that follow its opcode word, its effect on the task's evaluation stack and its
// effect on the flow of control.
//
// One plain constexpr table serves every side: the compiler emits from it, the disassembler and
// verifier decode with it, and the controller's task interpreter dispatches and decodes its
// operands with it. Nothing here allocates or depends on the host.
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
#include <cstring>
#include <string_view>

#include "zmu/wire/axes.h"

namespace zmu::wire {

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
        case ValueType::Single:
            return 4;
        case ValueType::Double:
        case ValueType::Int64:
            return 8;
        case ValueType::None:
            break;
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
    Operator,    // operator code of the operator instruction
};

// How an instruction changes the stack.
enum class StackRule : std::uint8_t {
    Fixed,        // pops `pop` (top first), then pushes `push`
    Operator,     // by the operator code (kOperators)
    Reserve,      // pushes the int32 operand's number of bytes
    Release,      // pops the int32 operand's number of bytes
    Call,         // pushes the result of the called function, nothing for a procedure
    ReturnValue,  // leaves the frame with the function result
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
    // The deepest value taken is an index (of CI, CD, an indexed system variable or an indexed
    // qualifier) that the compiler's index bracket has already counted off its type stack.
    bool indexed = false;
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

// Every opcode by name.
namespace op {
// Frame and control.
inline constexpr std::uint16_t Call = 0, Reserve = 1, Release = 2, Jump = 3, JumpIfFalse = 4,
                               Return = 6, ReturnEvent = 7, Begin = 8, Enter = 9, Start = 10,
                               End = 11;
// Constants and operators.
inline constexpr std::uint16_t Operator = 12, PushBoolean = 13, PushInteger = 14, PushSingle = 15,
                               PushDouble = 16;
// Variables: global and own-scope forms.
inline constexpr std::uint16_t LoadBooleanGlobal = 17, StoreBooleanGlobal = 18, LoadBoolean = 19,
                               StoreBoolean = 20, LoadIntegerGlobal = 21, StoreIntegerGlobal = 22,
                               LoadInteger = 23, StoreInteger = 24, LoadSingle = 25,
                               StoreSingle = 26, LoadSingleGlobal = 27, StoreSingleGlobal = 28,
                               LoadDoubleGlobal = 29, StoreDoubleGlobal = 30, LoadDouble = 31,
                               StoreDouble = 32;
// Predefined data and the value list of motion statements.
inline constexpr std::uint16_t Clock = 33, Wait = 34, LoadLed = 35, StoreLed = 36, ValueDouble = 37,
                               ValueInteger = 38;
// Axis qualifiers.
inline constexpr std::uint16_t LoadQualBooleanGlobal = 39, StoreQualBooleanGlobal = 40,
                               LoadQualIntegerGlobal = 41, StoreQualIntegerGlobal = 42,
                               LoadQualDoubleGlobal = 43, StoreQualDoubleGlobal = 44,
                               LoadQualBoolean = 45, StoreQualBoolean = 46, LoadQualInteger = 47,
                               StoreQualInteger = 48, LoadQualDouble = 49, StoreQualDouble = 50;
// System variables by offset, CI n and CD n.
inline constexpr std::uint16_t LoadSysInteger = 51, StoreSysInteger = 52, LoadSysDouble = 53,
                               StoreSysDouble = 54, LoadCI = 55, StoreCI = 56, LoadCD = 57,
                               StoreCD = 58;
// Conversions.
inline constexpr std::uint16_t IntegerToBoolean = 59, IntegerToSingle = 60, IntegerToDouble = 61,
                               SingleToBoolean = 62, SingleToInteger = 63, SingleToDouble = 64,
                               DoubleToBoolean = 65, DoubleToInteger = 66, DoubleToSingle = 67,
                               Int64ToDouble = 170, Ptr = 2001;
// Motion statements, named by their statement.
inline constexpr std::uint16_t Jr = 68, Ja = 69, Jrw = 70, Jaw = 71, Jhl = 72, Jhr = 73, Jhi = 74,
                               Jhiw = 75, Jhlw = 76, Jhrw = 77, Mca = 78, Mcr = 79, Mcaw = 80,
                               Mcrw = 81, Smca = 82, Smcr = 83, Mlr = 84, Mla = 85, Mlrw = 86,
                               Mlaw = 87, Smlr = 88, SmlrP = 89, Smla = 90, SmlaP = 91, Ssms = 92,
                               Ssmsw = 93, Mha = 94, Mhr = 95, Mhaw = 96, Mhrw = 97, Smha = 98,
                               SmhaP = 99, Smhr = 100, SmhrP = 101, Shp = 102;
// Events, tasks, program control and axis-list statements.
inline constexpr std::uint16_t EnableEvent = 103, DisableEvent = 104, Stop = 105, Abort = 106,
                               Uf = 107, Ol = 108, Cl = 109, Ra = 110, ResetStatus = 111, Lpr = 112,
                               SubReturn = 113, Loop = 114, SubCall = 115, ProgramEnd = 116,
                               ContinueTask = 117, StartTask = 118, StopTask = 119;
// Common buffer, zero offsets and further axis statements.
inline constexpr std::uint16_t ReadCBI = 120, WriteCBI = 121, ReadCBS = 122, WriteCBS = 123,
                               ReadCBD = 124, WriteCBD = 125, Azo = 126, Utrovr = 127, Js = 128,
                               Jsw = 129, Ms = 130, Msw = 131;
inline constexpr std::uint16_t LoadSR = 132, StoreSR = 133, Mca3d = 134, Mca3dw = 135,
                               LoadIBSPD = 136, StoreIBSPD = 137, LoadIBSCS = 138, StoreIBSCS = 139,
                               SplineStart = 140, Szpa = 141, Szpr = 142, Smsa = 143, SmsaP = 144,
                               Smsr = 145, SmsrP = 146;
// Field-bus variables and the function return.
inline constexpr std::uint16_t LoadBusInteger = 160, StoreBusInteger = 161, LoadBusDouble = 162,
                               StoreBusDouble = 163, LoadBusSingle = 164, StoreBusSingle = 165,
                               LoadBusBoolean = 166, StoreBusBoolean = 167, ReturnValue = 169,
                               LoadBusInt64 = 171;
inline constexpr std::uint16_t Nop = 1004, StepTask = 1005, ResetTask = 1006, Delegate = 1007,
                               Mcr3d = 1008, Mcr3dw = 1009, Smca3d = 1010, Smcr3d = 1011,
                               StopToss = 1014, AccStop = 1015, AccStopW = 1016,
                               ScannerCounter = 1017, LoopFromStack = 1018,
                               ExecuteLastProfile = 1019;
inline constexpr std::uint16_t Clv = 2002, Lprs = 2003, Sdels = 2008, Sstps = 2009, Rptodp = 2090;
// Indexed variables.
inline constexpr std::uint16_t LoadCIIndexed = 2004, StoreCIIndexed = 2005, LoadCDIndexed = 2006,
                               StoreCDIndexed = 2007, LoadSysIntIndexed = 2010,
                               StoreSysIntIndexed = 2011, LoadSysDblIndexed = 2012,
                               StoreSysDblIndexed = 2013, LoadQualIntIndexedGlobal = 2014,
                               StoreQualIntIndexedGlobal = 2015, LoadQualDblIndexedGlobal = 2016,
                               StoreQualDblIndexedGlobal = 2017, LoadQualIntIndexed = 2020,
                               StoreQualIntIndexed = 2021, LoadQualDblIndexed = 2022,
                               StoreQualDblIndexed = 2023;
// The interpreter's trampolines, DIN 66025, path and output instructions.
inline constexpr std::uint16_t WaitProfiles = 10000, WaitTime = 10001, DinG54 = 10002,
                               DinG55 = 10003, DinG56 = 10004, DinG57 = 10005, DinG58 = 10006,
                               DinG59 = 10007, SsmsIpolWait = 10010, Dwell = 10011,
                               WriteText = 10012, WriteLine = 10013, WriteInteger = 10014,
                               WriteDouble = 10015, DinRapid = 10016, DinLinearSpline = 10017,
                               DinLinearIpol = 10018, DinCircle = 10019, DinSetPosition = 10020,
                               PathSpline = 10021, PathSpoolWait = 10022, DinG53 = 10023,
                               Ssmsr = 10024, Ssmsrw = 10025, DinLinear = 10026, Sstvl = 10027,
                               SstvlIpol = 10028, WriteCommonBuffer = 10029;
}  // namespace op

namespace detail {
using K = OperandKind;
using T = ValueType;
constexpr T B = T::Boolean, I = T::Integer, S = T::Single, D = T::Double, L = T::Int64, N = T::None;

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
constexpr StackEffect Push(T t) {
    return {StackRule::Fixed, {N, N}, t};
}
constexpr StackEffect Pop(T t) {
    return {StackRule::Fixed, {t, N}, N};
}
constexpr StackEffect Pop2(T top, T below) {
    return {StackRule::Fixed, {top, below}, N};
}
constexpr StackEffect Convert(T from, T to) {
    return {StackRule::Fixed, {from, N}, to};
}
// Indexed access: a load takes the index on top and pushes the value; a store takes the value
// on top and the index below it.
constexpr StackEffect LoadIndexed(T t) {
    return {StackRule::Fixed, {I, N}, t, true};
}
constexpr StackEffect StoreIndexed(T t) {
    return {StackRule::Fixed, {t, I}, N, true};
}
constexpr StackEffect PopPush(T top, T push) {
    return {StackRule::Fixed, {top, N}, push};
}
constexpr StackEffect Rule(StackRule r) {
    return {r, {N, N}, N};
}
}  // namespace detail

// Every instruction, sorted by opcode.
inline constexpr auto kOpcodes = [] {
    using namespace detail;
    return std::array{
        // Frame and control.
        Ins(op::Call, "CALL", K::Address, Rule(StackRule::Call), Flow::Call),
        Ins(op::Reserve, "RESERVE", K::Int32, Rule(StackRule::Reserve)),
        Ins(op::Release, "RELEASE", K::Int32, Rule(StackRule::Release)),
        Ins(op::Jump, "JUMP", K::Address, {}, Flow::Jump),
        Ins(op::JumpIfFalse, "JUMPF", K::Address, {}, Flow::Branch),
        Ins(op::Return, "RETURN", {}, Flow::Return),
        Ins(op::ReturnEvent, "RETEVENT", {}, Flow::Return),
        Ins(op::Begin, "BEGIN"),
        Ins(op::Enter, "ENTER"),
        Ins(op::Start, "START"),
        Ins(op::End, "END", {}, Flow::Halt),
        // Constants and operators.
        Ins(op::Operator, "OP", K::Operator, Rule(StackRule::Operator)),
        Ins(op::PushBoolean, "PUSHB", K::Int32, Push(B)),
        Ins(op::PushInteger, "PUSHI", K::Int32, Push(I)),
        Ins(op::PushSingle, "PUSHS", K::Float, Push(S)),
        Ins(op::PushDouble, "PUSHD", K::Double, Push(D)),
        // Variables: global and own-scope forms.
        Ins(op::LoadBooleanGlobal, "LDBG", K::Slot, Push(B)),
        Ins(op::StoreBooleanGlobal, "STBG", K::Slot, Pop(B)),
        Ins(op::LoadBoolean, "LDB", K::Slot, Push(B)),
        Ins(op::StoreBoolean, "STB", K::Slot, Pop(B)),
        Ins(op::LoadIntegerGlobal, "LDIG", K::Slot, Push(I)),
        Ins(op::StoreIntegerGlobal, "STIG", K::Slot, Pop(I)),
        Ins(op::LoadInteger, "LDI", K::Slot, Push(I)),
        Ins(op::StoreInteger, "STI", K::Slot, Pop(I)),
        Ins(op::LoadSingle, "LDS", K::Slot, Push(S)),
        Ins(op::StoreSingle, "STS", K::Slot, Pop(S)),
        Ins(op::LoadSingleGlobal, "LDSG", K::Slot, Push(S)),
        Ins(op::StoreSingleGlobal, "STSG", K::Slot, Pop(S)),
        Ins(op::LoadDoubleGlobal, "LDDG", K::Slot, Push(D)),
        Ins(op::StoreDoubleGlobal, "STDG", K::Slot, Pop(D)),
        Ins(op::LoadDouble, "LDD", K::Slot, Push(D)),
        Ins(op::StoreDouble, "STD", K::Slot, Pop(D)),
        // Predefined data.
        Ins(op::Clock, "CLOCK", Push(I)),
        Ins(op::Wait, "WT", Pop(I)),
        Ins(op::LoadLed, "LDLED", K::Int32, Push(B)),
        Ins(op::StoreLed, "STLED", K::Int32, Pop(B)),
        Ins(op::ValueDouble, "VALD", Pop(D)),
        Ins(op::ValueInteger, "VALI", Pop(I)),
        // Axis qualifiers: read or write code, axis variable slot, bit number.
        Ins(op::LoadQualBooleanGlobal, "LDAQBG", K::Int32, K::Slot, K::Int32, Push(B)),
        Ins(op::StoreQualBooleanGlobal, "STAQBG", K::Int32, K::Slot, K::Int32, Pop(B)),
        Ins(op::LoadQualIntegerGlobal, "LDAQIG", K::Int32, K::Slot, Push(I)),
        Ins(op::StoreQualIntegerGlobal, "STAQIG", K::Int32, K::Slot, Pop(I)),
        Ins(op::LoadQualDoubleGlobal, "LDAQDG", K::Int32, K::Slot, Push(D)),
        Ins(op::StoreQualDoubleGlobal, "STAQDG", K::Int32, K::Slot, Pop(D)),
        Ins(op::LoadQualBoolean, "LDAQB", K::Int32, K::Slot, K::Int32, Push(B)),
        Ins(op::StoreQualBoolean, "STAQB", K::Int32, K::Slot, K::Int32, Pop(B)),
        Ins(op::LoadQualInteger, "LDAQI", K::Int32, K::Slot, Push(I)),
        Ins(op::StoreQualInteger, "STAQI", K::Int32, K::Slot, Pop(I)),
        Ins(op::LoadQualDouble, "LDAQD", K::Int32, K::Slot, Push(D)),
        Ins(op::StoreQualDouble, "STAQD", K::Int32, K::Slot, Pop(D)),
        // System variables by offset, numbered parameter variables CI n and CD n.
        Ins(op::LoadSysInteger, "LDSYSI", K::Offset, Push(I)),
        Ins(op::StoreSysInteger, "STSYSI", K::Offset, Pop(I)),
        Ins(op::LoadSysDouble, "LDSYSD", K::Offset, Push(D)),
        Ins(op::StoreSysDouble, "STSYSD", K::Offset, Pop(D)),
        Ins(op::LoadCI, "LDCI", K::Int32, Push(I)),
        Ins(op::StoreCI, "STCI", K::Int32, Pop(I)),
        Ins(op::LoadCD, "LDCD", K::Int32, Push(D)),
        Ins(op::StoreCD, "STCD", K::Int32, Pop(D)),
        // Conversions.
        Ins(op::IntegerToBoolean, "ITOB", Convert(I, B)),
        Ins(op::IntegerToSingle, "ITOS", Convert(I, S)),
        Ins(op::IntegerToDouble, "ITOD", Convert(I, D)),
        Ins(op::SingleToBoolean, "STOB", Convert(S, B)),
        Ins(op::SingleToInteger, "STOI", Convert(S, I)),
        Ins(op::SingleToDouble, "STOD", Convert(S, D)),
        Ins(op::DoubleToBoolean, "DTOB", Convert(D, B)),
        Ins(op::DoubleToInteger, "DTOI", Convert(D, I)),
        Ins(op::DoubleToSingle, "DTOS", Convert(D, S)),
        // Motion and axis-list statements: the axis list names the axes, the values come from
        // the value list filled by VALD.
        Ins(op::Jr, "JR", K::AxisList),
        Ins(op::Ja, "JA", K::AxisList),
        Ins(op::Jrw, "JRW", K::AxisList),
        Ins(op::Jaw, "JAW", K::AxisList),
        Ins(op::Jhl, "JHL", K::AxisList),
        Ins(op::Jhr, "JHR", K::AxisList),
        Ins(op::Jhi, "JHI", K::AxisList),
        Ins(op::Jhiw, "JHIW", K::AxisList),
        Ins(op::Jhlw, "JHLW", K::AxisList),
        Ins(op::Jhrw, "JHRW", K::AxisList),
        Ins(op::Mca, "MCA", K::AxisList),
        Ins(op::Mcr, "MCR", K::AxisList),
        Ins(op::Mcaw, "MCAW", K::AxisList),
        Ins(op::Mcrw, "MCRW", K::AxisList),
        Ins(op::Smca, "SMCA", K::AxisList),
        Ins(op::Smcr, "SMCR", K::AxisList),
        Ins(op::Mlr, "MLR", K::AxisList),
        Ins(op::Mla, "MLA", K::AxisList),
        Ins(op::Mlrw, "MLRW", K::AxisList),
        Ins(op::Mlaw, "MLAW", K::AxisList),
        Ins(op::Smlr, "SMLR", K::AxisList),
        InterpreterOnly(Ins(op::SmlrP, "SMLRP", K::AxisList, K::Int32)),
        Ins(op::Smla, "SMLA", K::AxisList),
        InterpreterOnly(Ins(op::SmlaP, "SMLAP", K::AxisList, K::Int32)),
        Ins(op::Ssms, "SSMS", K::AxisList),
        Ins(op::Ssmsw, "SSMSW", K::AxisList),
        Ins(op::Mha, "MHA", K::AxisList),
        Ins(op::Mhr, "MHR", K::AxisList),
        Ins(op::Mhaw, "MHAW", K::AxisList),
        Ins(op::Mhrw, "MHRW", K::AxisList),
        Ins(op::Smha, "SMHA", K::AxisList),
        InterpreterOnly(Ins(op::SmhaP, "SMHAP", K::AxisList, K::Int32, K::Int32)),
        Ins(op::Smhr, "SMHR", K::AxisList),
        InterpreterOnly(Ins(op::SmhrP, "SMHRP", K::AxisList, K::Int32, K::Int32)),
        Ins(op::Shp, "SHP", K::AxisList),
        // Events, tasks and program control.
        Ins(op::EnableEvent, "ENEV", K::Int32),
        Ins(op::DisableEvent, "DISEV", K::Int32),
        Ins(op::Stop, "STOP"),
        Ins(op::Abort, "ABORT", {}, Flow::Halt),
        Ins(op::Uf, "UF", K::AxisList),
        Ins(op::Ol, "OL", K::AxisList),
        Ins(op::Cl, "CL", K::AxisList),
        Ins(op::Ra, "RA", K::AxisList),
        Ins(op::ResetStatus, "RS"),
        Ins(op::Lpr, "LPR", K::Slot),
        Ins(op::SubReturn, "SUBRET", {}, Flow::Return),
        Ins(op::Loop, "LOOP", K::Int32),
        Ins(op::SubCall, "SUBCALL", K::Address, {}, Flow::Call),
        Ins(op::ProgramEnd, "PROGEND", {}, Flow::Halt),
        Ins(op::ContinueTask, "CONTCNCT", K::Int32),
        Ins(op::StartTask, "STARTCNCT", K::Int32),
        Ins(op::StopTask, "STOPCNCT", K::Int32),
        // Common buffer and zero offsets.
        Ins(op::ReadCBI, "RDCBI", PopPush(I, I)),
        Ins(op::WriteCBI, "WRCBI", Pop2(I, I)),
        Ins(op::ReadCBS, "RDCBS", PopPush(I, S)),
        Ins(op::WriteCBS, "WRCBS", Pop2(S, I)),
        Ins(op::ReadCBD, "RDCBD", PopPush(I, D)),
        Ins(op::WriteCBD, "WRCBD", Pop2(D, I)),
        Ins(op::Azo, "AZO", Pop(I)),
        Ins(op::Utrovr, "UTROVR", K::AxisList),
        Ins(op::Js, "JS", K::AxisList),
        Ins(op::Jsw, "JSW", K::AxisList),
        Ins(op::Ms, "MS", K::AxisList),
        Ins(op::Msw, "MSW", K::AxisList),
        Ins(op::LoadSR, "LDSR", K::Int32, Push(I)),
        Ins(op::StoreSR, "STSR", K::Int32, Pop(I)),
        Ins(op::Mca3d, "MCA3D", K::AxisList),
        Ins(op::Mca3dw, "MCA3DW", K::AxisList),
        Ins(op::LoadIBSPD, "LDIBSPD", K::Int32, Push(I)),
        Ins(op::StoreIBSPD, "STIBSPD", K::Int32, Pop(I)),
        Ins(op::LoadIBSCS, "LDIBSCS", K::Int32, Push(I)),
        Ins(op::StoreIBSCS, "STIBSCS", K::Int32, Pop(I)),
        Ins(op::SplineStart, "SSF", K::AxisList),
        Ins(op::Szpa, "SZPA", K::AxisList),
        Ins(op::Szpr, "SZPR", K::AxisList),
        Ins(op::Smsa, "SMSA", K::AxisList),
        InterpreterOnly(Ins(op::SmsaP, "SMSAP", K::AxisList, K::Int32)),
        Ins(op::Smsr, "SMSR", K::AxisList),
        InterpreterOnly(Ins(op::SmsrP, "SMSRP", K::AxisList, K::Int32)),
        // Field-bus variables: the operand is the address of their inline descriptor.
        Ins(op::LoadBusInteger, "LDBUSI", K::Descriptor, Push(I)),
        Ins(op::StoreBusInteger, "STBUSI", K::Descriptor, Pop(I)),
        Ins(op::LoadBusDouble, "LDBUSD", K::Descriptor, Push(D)),
        Ins(op::StoreBusDouble, "STBUSD", K::Descriptor, Pop(D)),
        Ins(op::LoadBusSingle, "LDBUSS", K::Descriptor, Push(S)),
        Ins(op::StoreBusSingle, "STBUSS", K::Descriptor, Pop(S)),
        Ins(op::LoadBusBoolean, "LDBUSB", K::Descriptor, Push(B)),
        Ins(op::StoreBusBoolean, "STBUSB", K::Descriptor, Pop(B)),
        Ins(op::ReturnValue, "RETVAL", K::Slot, K::Int32, Rule(StackRule::ReturnValue),
            Flow::Return),
        Ins(op::Int64ToDouble, "LTOD", Convert(L, D)),
        Ins(op::LoadBusInt64, "LDBUSL", K::Descriptor, Push(L)),
        InterpreterOnly(Ins(op::Nop, "NOP")),
        Ins(op::StepTask, "STEPCNCT", K::Int32),
        Ins(op::ResetTask, "RESETCNCT", K::Int32),
        Ins(op::Delegate, "DELEGATE", K::AxisList),
        Ins(op::Mcr3d, "MCR3D", K::AxisList),
        Ins(op::Mcr3dw, "MCR3DW", K::AxisList),
        Ins(op::Smca3d, "SMCA3D", K::AxisList),
        Ins(op::Smcr3d, "SMCR3D", K::AxisList),
        Ins(op::StopToss, "STOPTOSS", K::Int32),
        Ins(op::AccStop, "ACCSTOP", K::AxisList),
        Ins(op::AccStopW, "ACCSTOPW", K::AxisList),
        Ins(op::ScannerCounter, "SCNTR", Push(I)),
        Ins(op::LoopFromStack, "LOOPS", Pop(I)),
        Ins(op::ExecuteLastProfile, "LASTPROF"),
        Ins(op::Ptr, "PTR"),
        Ins(op::Clv, "CLV", K::AxisList),
        Ins(op::Lprs, "LPRS", K::AxisList),
        // Indexed variables: the index lies below the value on the stack; the operand is -1.
        Ins(op::LoadCIIndexed, "LDCIX", K::Int32, LoadIndexed(I)),
        Ins(op::StoreCIIndexed, "STCIX", K::Int32, StoreIndexed(I)),
        Ins(op::LoadCDIndexed, "LDCDX", K::Int32, LoadIndexed(D)),
        Ins(op::StoreCDIndexed, "STCDX", K::Int32, StoreIndexed(D)),
        Ins(op::Sdels, "SDELS", K::AxisList),
        Ins(op::Sstps, "SSTPS", K::AxisList),
        Ins(op::LoadSysIntIndexed, "LDSVIX", K::Int32, LoadIndexed(I)),
        Ins(op::StoreSysIntIndexed, "STSVIX", K::Int32, StoreIndexed(I)),
        Ins(op::LoadSysDblIndexed, "LDSVDX", K::Int32, LoadIndexed(D)),
        Ins(op::StoreSysDblIndexed, "STSVDX", K::Int32, StoreIndexed(D)),
        Ins(op::LoadQualIntIndexedGlobal, "LDAQIXG", K::Int32, K::Slot, LoadIndexed(I)),
        Ins(op::StoreQualIntIndexedGlobal, "STAQIXG", K::Int32, K::Slot, StoreIndexed(I)),
        Ins(op::LoadQualDblIndexedGlobal, "LDAQDXG", K::Int32, K::Slot, LoadIndexed(D)),
        Ins(op::StoreQualDblIndexedGlobal, "STAQDXG", K::Int32, K::Slot, StoreIndexed(D)),
        Ins(op::LoadQualIntIndexed, "LDAQIX", K::Int32, K::Slot, LoadIndexed(I)),
        Ins(op::StoreQualIntIndexed, "STAQIX", K::Int32, K::Slot, StoreIndexed(I)),
        Ins(op::LoadQualDblIndexed, "LDAQDX", K::Int32, K::Slot, LoadIndexed(D)),
        Ins(op::StoreQualDblIndexed, "STAQDX", K::Int32, K::Slot, StoreIndexed(D)),
        Ins(op::Rptodp, "RPTODP", K::AxisList),
        // Interpreter trampolines (profile wait, timer wait).
        InterpreterOnly(Ins(op::WaitProfiles, "WAITPROF", K::AxisList, K::Address)),
        InterpreterOnly(Ins(op::WaitTime, "WAITTIME", K::Int32, K::Address)),
        // DIN 66025 and path instructions.
        Ins(op::DinG54, "G54"),
        Ins(op::DinG55, "G55"),
        Ins(op::DinG56, "G56"),
        Ins(op::DinG57, "G57"),
        Ins(op::DinG58, "G58"),
        InterpreterOnly(Ins(op::DinG59, "G59")),
        Ins(op::SsmsIpolWait, "SSMSIW"),
        // The dwell reads the double on top of the stack and leaves it there.
        Ins(op::Dwell, "G04"),
        Ins(op::WriteText, "WRITE", K::String),
        Ins(op::WriteLine, "WRITELN", K::String),
        // The value just removed from the stack (below the stack pointer) is printed.
        Ins(op::WriteInteger, "WRITEI"),
        Ins(op::WriteDouble, "WRITED"),
        Ins(op::DinRapid, "G00", K::AxisList),
        InterpreterOnly(Ins(op::DinLinearSpline, "MLSPL", K::AxisList, K::Int32)),
        InterpreterOnly(Ins(op::DinLinearIpol, "MLIPOL", K::AxisList, K::Int32)),
        Ins(op::DinCircle, "GCIRC", K::AxisList, K::Int32, K::Int32),
        Ins(op::DinSetPosition, "G92", K::AxisList),
        Ins(op::PathSpline, "PATHSSF"),
        Ins(op::PathSpoolWait, "PATHSSMSW"),
        Ins(op::DinG53, "G53"),
        Ins(op::Ssmsr, "SSMSR", K::AxisList),
        Ins(op::Ssmsrw, "SSMSRW", K::AxisList),
        Ins(op::DinLinear, "G01", K::AxisList, K::Int32),
        Ins(op::Sstvl, "SSTVL", K::AxisList),
        InterpreterOnly(Ins(op::SstvlIpol, "SSTVLIPOL")),
        Ins(op::WriteCommonBuffer, "WRITECB", K::String),
    };
}();

namespace detail {
constexpr bool SortedByCode() {
    for (std::size_t i = 1; i < kOpcodes.size(); ++i)
        if (kOpcodes[i - 1].code >= kOpcodes[i].code) return false;
    return true;
}

// The position of every opcode in kOpcodes, found in two steps: pages of 32 opcodes, and per
// page that holds an instruction a slot per opcode. Page 0 of the slots is the empty page.
inline constexpr std::uint8_t kNoSlot = 0xFF;
inline constexpr std::uint32_t kPageBits = 5;
inline constexpr std::uint32_t kPageSize = 1u << kPageBits;
inline constexpr std::size_t kPages = (kOpcodes.back().code >> kPageBits) + 1;
constexpr std::array<std::uint8_t, kPages> PageDirectory() {
    std::array<std::uint8_t, kPages> dir{};
    std::uint8_t used = 0;
    for (const OpcodeInfo& info : kOpcodes)
        if (dir[info.code >> kPageBits] == 0) dir[info.code >> kPageBits] = ++used;
    return dir;
}
inline constexpr auto kPageDirectory = PageDirectory();
constexpr std::size_t UsedPages() {
    std::size_t n = 0;
    for (std::uint8_t page : kPageDirectory) n = page > n ? page : n;
    return n;
}
constexpr std::array<std::uint8_t, (UsedPages() + 1) * kPageSize> Slots() {
    std::array<std::uint8_t, (UsedPages() + 1) * kPageSize> slots{};
    for (std::uint8_t& s : slots) s = kNoSlot;
    for (std::size_t i = 0; i < kOpcodes.size(); ++i) {
        const std::uint16_t code = kOpcodes[i].code;
        slots[kPageDirectory[code >> kPageBits] * kPageSize + (code & (kPageSize - 1))] =
            static_cast<std::uint8_t>(i);
    }
    return slots;
}
inline constexpr auto kSlots = Slots();
}  // namespace detail
static_assert(detail::SortedByCode(), "kOpcodes must stay sorted by opcode");
static_assert(kOpcodes.size() < detail::kNoSlot, "an opcode's position must fit a byte");

// The position of the instruction in kOpcodes, or kOpcodes.size() when the number is none.
constexpr std::size_t OpcodeIndex(std::uint32_t code) {
    if ((code >> detail::kPageBits) >= detail::kPages) return kOpcodes.size();
    const std::uint8_t slot =
        detail::kSlots[detail::kPageDirectory[code >> detail::kPageBits] * detail::kPageSize +
                       (code & (detail::kPageSize - 1))];
    return slot == detail::kNoSlot ? kOpcodes.size() : slot;
}

// The instruction with this opcode, or nullptr when the number is no instruction.
constexpr const OpcodeInfo* FindOpcode(std::uint32_t code) {
    const std::size_t i = OpcodeIndex(code);
    return i < kOpcodes.size() ? &kOpcodes[i] : nullptr;
}

namespace detail {
constexpr bool EveryOpcodeFound() {
    for (std::size_t i = 0; i < kOpcodes.size(); ++i)
        if (OpcodeIndex(kOpcodes[i].code) != i) return false;
    return OpcodeIndex(5) == kOpcodes.size() && OpcodeIndex(0xFFFF) == kOpcodes.size();
}
}  // namespace detail
static_assert(detail::EveryOpcodeFound());

// Operators of the operator instruction. Operand a lies below b; unary operators work on b.
enum class OperatorResult : std::uint8_t {
    Same,     // the operands' type
    Boolean,  // an int32 0 or 1
};

// Bit mask of the operand classes the interpreter's arithmetic takes (int covers BOOLEAN and
// INTEGER).
enum : std::uint8_t { kOnInt = 1, kOnSingle = 2, kOnDouble = 4 };

// Bit of a value type in a mask of types.
constexpr std::uint8_t TypeBit(ValueType t) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(t));
}

struct OperatorInfo {
    std::int32_t code;
    std::string_view symbol;
    std::uint8_t arity;  // 1 or 2
    OperatorResult result;
    std::uint8_t accepts;  // kOnInt | kOnSingle | kOnDouble
    std::uint8_t types;    // TypeBit of each type a program may apply the operator to
};

// Operator codes by name.
namespace oper {
inline constexpr std::int32_t Mul = 0, Div = 1, Mod = 2, Neg = 3, Add = 4, Sub = 5, Eq = 6, Ne = 7,
                              Lt = 8, Le = 9, Ge = 10, Gt = 11, Not = 12, LogicalNot = 13, And = 14,
                              Or = 15, Xor = 16, Shl = 17, Shr = 18, TimerAdd = 19, TimerSub = 20,
                              TimerLater = 21, Test = 22, Sqrt = 23, Abs = 24, Exp = 25, Ln = 26,
                              Sin = 27, Cos = 28, Tan = 29, Sinh = 30, Cosh = 31, Tanh = 32,
                              Asin = 33, Acos = 34, Atan = 35, TimerEarlier = 36,
                              TimerNotLater = 37, TimerNotEarlier = 38, Sqr = 39, Power = 40;
}  // namespace oper

inline constexpr auto kOperators = [] {
    using R = OperatorResult;
    using T = ValueType;
    constexpr std::uint8_t all = kOnInt | kOnSingle | kOnDouble;
    constexpr std::uint8_t dbl = kOnDouble;
    // Types a program may apply an operator to: numbers, integers only, anything comparable,
    // BOOLEAN or INTEGER, BOOLEAN only, DOUBLE only.
    constexpr std::uint8_t num = TypeBit(T::Integer) | TypeBit(T::Single) | TypeBit(T::Double);
    constexpr std::uint8_t ints = TypeBit(T::Integer);
    constexpr std::uint8_t cmp = num | TypeBit(T::Boolean);
    constexpr std::uint8_t bits = TypeBit(T::Boolean) | TypeBit(T::Integer);
    constexpr std::uint8_t bools = TypeBit(T::Boolean);
    constexpr std::uint8_t dbls = TypeBit(T::Double);
    using namespace oper;
    return std::array<OperatorInfo, 41>{{
        {Mul, "*", 2, R::Same, all, num},
        {Div, "/", 2, R::Same, all, num},
        {Mod, "MOD", 2, R::Same, kOnInt, ints},
        {Neg, "NEG", 1, R::Same, all, num},
        {Add, "+", 2, R::Same, all, num},
        {Sub, "-", 2, R::Same, all, num},
        {Eq, "=", 2, R::Boolean, all, cmp},
        {Ne, "<>", 2, R::Boolean, all, cmp},
        {Lt, "<", 2, R::Boolean, all, cmp},
        {Le, "<=", 2, R::Boolean, all, cmp},
        {Ge, ">=", 2, R::Boolean, all, cmp},
        {Gt, ">", 2, R::Boolean, all, cmp},
        {Not, "NOT", 1, R::Same, kOnInt, bits},
        {LogicalNot, "LNOT", 1, R::Boolean, kOnInt, bits},
        {And, "AND", 2, R::Same, kOnInt, bits},
        {Or, "OR", 2, R::Same, kOnInt, bits},
        {Xor, "XOR", 2, R::Same, kOnInt, bits},
        {Shl, "SHL", 2, R::Same, kOnInt, ints},
        {Shr, "SHR", 2, R::Same, kOnInt, ints},
        {TimerAdd, "T+", 2, R::Same, all, num},
        {TimerSub, "T-", 2, R::Same, all, num},
        {TimerLater, "T>", 2, R::Boolean, all, cmp},
        {Test, "TEST", 1, R::Boolean, kOnInt, bools},
        {Sqrt, "SQRT", 1, R::Same, dbl, dbls},
        {Abs, "ABS", 1, R::Same, dbl, dbls},
        {Exp, "EXP", 1, R::Same, dbl, dbls},
        {Ln, "LN", 1, R::Same, dbl, dbls},
        {Sin, "SIN", 1, R::Same, dbl, dbls},
        {Cos, "COS", 1, R::Same, dbl, dbls},
        {Tan, "TAN", 1, R::Same, dbl, dbls},
        {Sinh, "SINH", 1, R::Same, dbl, dbls},
        {Cosh, "COSH", 1, R::Same, dbl, dbls},
        {Tanh, "TANH", 1, R::Same, dbl, dbls},
        {Asin, "ASIN", 1, R::Same, dbl, dbls},
        {Acos, "ACOS", 1, R::Same, dbl, dbls},
        {Atan, "ATAN", 1, R::Same, dbl, dbls},
        {TimerEarlier, "T<", 2, R::Boolean, kOnInt, cmp},
        {TimerNotLater, "T<=", 2, R::Boolean, kOnInt, cmp},
        {TimerNotEarlier, "T>=", 2, R::Boolean, kOnInt, cmp},
        {Sqr, "SQR", 1, R::Same, dbl, dbls},
        {Power, "POWER", 2, R::Same, dbl, dbls},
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
constexpr std::uint16_t OpcodeOf(std::uint32_t word) {
    return static_cast<std::uint16_t>(word);
}
constexpr std::uint16_t LineOf(std::uint32_t word) {
    return static_cast<std::uint16_t>(word >> 16);
}

// Bytes a string operand takes: its characters and NUL, filled up to a multiple of 4.
constexpr std::size_t StringOperandSize(std::size_t length) {
    return (length + 1 + 3) & ~std::size_t{3};
}

// Axis list entries.
constexpr std::uint32_t AxisEntrySlot(std::uint32_t entry) {
    return entry & 0x00FFFFFFu;
}
constexpr std::uint32_t AxisEntryFlags(std::uint32_t entry) {
    return entry & 0xFF000000u;
}

// ---- Operand decoding ----------------------------------------------------------------------

// Why the operands of an instruction could not all be decoded.
enum class OperandFault : std::uint8_t {
    None,
    Truncated,  // an operand runs past the end of the bytes (a string without its NUL too)
    AxisCount,  // an axis list's count is outside 0..26
};

// Where the operands of one instruction lie: byte offsets from the first operand byte (the byte
// after the opcode word). Decoding stops at the first faulty operand: `count` operands were
// decoded, and for a fault `at[count]` is where the faulty one begins.
struct OperandLayout {
    std::array<std::uint32_t, 4> at;
    std::uint8_t count;
    OperandFault fault;
    // Bytes of the operands decoded (all of them without a fault).
    constexpr std::uint32_t size() const { return at[count]; }
};

// Reads the int32 at `p` (any alignment).
inline std::int32_t OperandWord(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Bytes an operand of the kind takes: 4, 8 for a double; 0 for strings and axis lists, whose
// size their own bytes give.
constexpr std::uint32_t FixedOperandSize(OperandKind kind) {
    switch (kind) {
        case OperandKind::Double:
            return 8;
        case OperandKind::String:
        case OperandKind::AxisList:
            return 0;
        default:
            return 4;
    }
}

// Lays out the operands of `info` in the `left` bytes at `p`.
inline OperandLayout LayOutOperands(const OpcodeInfo& info, const std::uint8_t* p,
                                    std::size_t left) {
    OperandLayout out{};
    std::size_t pos = 0;
    for (; out.count < info.operandCount; ++out.count) {
        out.at[out.count] = static_cast<std::uint32_t>(pos);
        const std::size_t rest = left - pos;
        const OperandKind kind = info.operands[out.count];
        std::size_t size = FixedOperandSize(kind);
        if (kind == OperandKind::String) {
            const void* nul = std::memchr(p + pos, 0, rest);
            size = nul == nullptr ? rest + 1
                                  : StringOperandSize(static_cast<std::size_t>(
                                        static_cast<const std::uint8_t*>(nul) - (p + pos)));
        } else if (kind == OperandKind::AxisList) {
            size = 4;
            if (rest >= 4) {
                const std::int32_t n = OperandWord(p + pos);
                if (n < 0 || n > kMaxAxes) {
                    out.fault = OperandFault::AxisCount;
                    return out;
                }
                size += 4 * static_cast<std::size_t>(n);
            }
        }
        if (size > rest) {
            out.fault = OperandFault::Truncated;
            return out;
        }
        pos += size;
    }
    out.at[out.count] = static_cast<std::uint32_t>(pos);
    return out;
}

// The layout of an instruction whose operand kinds all fix their sizes, the same for every
// occurrence: `fixed` false for instructions with a string or an axis list.
struct FixedLayout {
    bool fixed = true;
    std::uint32_t size = 0;  // bytes of all operands (layout.size())
    OperandLayout layout{};
};

// Per instruction of kOpcodes, at the same position.
inline constexpr auto kFixedLayouts = [] {
    std::array<FixedLayout, kOpcodes.size()> all{};
    for (std::size_t i = 0; i < kOpcodes.size(); ++i) {
        FixedLayout& f = all[i];
        std::uint32_t pos = 0;
        for (; f.layout.count < kOpcodes[i].operandCount; ++f.layout.count) {
            const std::uint32_t size = FixedOperandSize(kOpcodes[i].operands[f.layout.count]);
            f.fixed = f.fixed && size != 0;
            f.layout.at[f.layout.count] = pos;
            pos += size;
        }
        f.layout.at[f.layout.count] = pos;
        f.size = pos;
    }
    return all;
}();

}  // namespace zmu::wire
