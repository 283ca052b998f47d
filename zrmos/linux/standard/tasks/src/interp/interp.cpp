// The task interpreter: `NextNcOpcode` executes one instruction of one task per call.
//
// A step: event check, line history, instruction pointer check, decode, stack check, single
// step, then the instruction. Stack slots are 32 bits; the stack grows upward and the stack
// pointer addresses the next free byte. Addresses taken from operands (variables, system
// variables, CI and CD numbers, code addresses, task numbers) are checked before use; a bad one
// stops the task with an error and a log line instead of reaching outside the task's areas.
//
// Dispatch goes through one table, kNcInstructions: a row per instruction of the instruction set
// (zmu/wire/opcodes.h), naming the instruction and either its handler or why it is refused. The
// operands are laid out from the instruction set's operand kinds before a handler runs.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "interp_data.h"
#include "interp_motion.h"
#include "interp_sysvar.h"
#include "ncarea.h"
#include "programvalues.h"
#include "services_internal.h"
#include "zmu/board/log.h"
#include "zmu/tasks/nc.h"
#include "zmu/wire/opcodes.h"
#include "zmu/wire/truncate.h"

namespace zmu::tasks {

using zmu::board::printk;
using namespace detail;

namespace op = zmu::wire::op;

namespace {

constexpr std::uint32_t kWordBytes = 4;
constexpr std::uint32_t kCiCdLast = zmu::wire::kMxiUserVariables - 1;

}  // namespace

// ---- Checked access -----------------------------------------------------------------------

bool NcTask::TakeLaidOutOperands(std::size_t index, NcOperands& o) {
    const std::uint32_t ip = r.ip.offset();
    const std::uint32_t left = ip > limit_ ? 0 : limit_ - ip;
    if (!zmu::wire::kFixedLayouts[index].fixed) {
        o.laidOut = zmu::wire::LayOutOperands(zmu::wire::kOpcodes[index], o.bytes, left);
        o.at = o.laidOut.at.data();
        if (o.laidOut.fault == zmu::wire::OperandFault::None) {
            r.ip = NcRef(ip + o.laidOut.size());
            return true;
        }
        if (o.laidOut.fault == zmu::wire::OperandFault::AxisCount) {
            const std::uint32_t count = o.laidOut.at[o.laidOut.count];
            r.ip = NcRef(ip + count + kWordBytes);
            StopBadOperand(kNcErrInstruction, "axis count",
                           zmu::wire::OperandWord(o.bytes + count));
            return false;
        }
    }
    // The pointer stops on the first operand word that does not fit.
    const std::uint32_t stop = ip + (left & ~(kWordBytes - 1));
    r.ip = NcRef(stop);
    StopBadPointer(stop);
    return false;
}

bool NcTask::JumpCode(std::int32_t address) {
    if (!area.CodeAddress(address)) {
        StopBadPointer(area.code_off + static_cast<std::uint32_t>(address));
        return false;
    }
    r.ip = NcRef(area.code_off + static_cast<std::uint32_t>(address));
    return true;
}

bool NcTask::JumpTo(std::uint32_t ip) {
    if (area.InstructionLimit(ip) == 0) {
        StopBadPointer(ip);
        return false;
    }
    r.ip = NcRef(ip);
    return true;
}

// ---- Instructions -------------------------------------------------------------------------

namespace {

// Replaces the top value (a From) with a To, which may take one slot more or less.
template <class From, class To>
void Convert(NcTask& t, To (*f)(From), std::int32_t type) {
    std::uint8_t* p = t.Top(sizeof(From));
    if (p == nullptr) return;
    if (sizeof(To) > sizeof(From) &&
        t.StackBytes(std::int64_t{t.r.sp.offset()} - sizeof(From), sizeof(To)) == nullptr) {
        t.Stop(kNcErrStackOverflow);
        return;
    }
    const To v = f(Load<From>(p));
    Put(p, v);
    t.r.sp = NcRef(t.r.sp.offset() - sizeof(From) + sizeof(To));
    t.r.lasttype = type;
}

// A CI or CD number of an instruction: 0 to 999. Outside: a read takes number 999 (the task
// stops with error 1024 after it), a write is not made.
bool UserVariable(NcTask& t, std::int32_t& index, const char* what) {
    if (static_cast<std::uint32_t>(index) <= kCiCdLast) return true;
    t.StopBadOperand(kNcErrIndex, what, index);
    index = kCiCdLast;
    return false;
}

std::int32_t& Ci(std::int32_t i) {
    return Mailbox().CI[i];
}

std::int32_t LoadCi(std::int32_t i) {
    return std::atomic_ref<std::int32_t>(Ci(i)).load(std::memory_order_relaxed);
}
void StoreCi(std::int32_t i, std::int32_t v) {
    std::atomic_ref<std::int32_t>(Ci(i)).store(v, std::memory_order_relaxed);
}

// Elapsed timer units since `start`, across the wrap of the 31-bit timer value.
std::int32_t Elapsed(std::uint32_t now, std::uint32_t start) {
    std::int64_t elapsed = static_cast<std::int32_t>(now - start);
    if (elapsed < -(std::int64_t{1} << 30) + 1) elapsed += std::int64_t{1} << 31;
    return static_cast<std::int32_t>(elapsed);
}

void OpenLoop(NcTask& t, std::int32_t count) {
    GdNcRecord& r = t.r;
    const std::int32_t depth = r.loopdepth + 1;
    if (depth < 1 || depth > kNcLoopsMax) {
        t.Stop(kNcErrLoop);
        return;
    }
    r.loopdepth = depth;
    r.loopcounter[depth] = count;
}

// The timer wait and the dwell: the start time of this level, then the timer trampoline.
void StartTimer(NcTask& t, std::int32_t duration) {
    const std::int32_t level = t.r.eventlevel;
    if (level < 0 || level >= kNcEventLevels) {
        t.StopBadOperand(kNcErrInstruction, "event level", level);
        return;
    }
    t.r.timerstart[level] = NcTimerValue();
    wTimer(duration, t.Ip());
}

void Undefined(NcTask& t) {
    t.Stop(kNcErrInstruction);
    printk(KERN_ERR "undefined Opcode in nc-Interpreter: %i (%x h)\n", t.opcode, t.opcode);
    Cncp().ERRORREG |= zmu::wire::kErrorregCommand;
}

// ---- Control flow and frames ----

void CallProcedure(NcTask& t, const NcOperands& o) {
    const std::int32_t a = o.Int(0);
    const std::uint32_t ret = t.Ip();
    if (!t.area.CodeAddress(a)) {
        t.StopBadPointer(t.area.code_off + static_cast<std::uint32_t>(a));
        return;
    }
    if (t.Push(&ret, 4)) t.JumpCode(a);
}

void Reserve(NcTask& t, const NcOperands& o) {
    t.r.sp = NcRef(t.r.sp.offset() + static_cast<std::uint32_t>(o.Int(0)));
}

void Release(NcTask& t, const NcOperands& o) {
    t.r.sp = NcRef(t.r.sp.offset() - static_cast<std::uint32_t>(o.Int(0)));
}

void Jump(NcTask& t, const NcOperands& o) {
    t.JumpCode(o.Int(0));
}

// Jumps when the word at the stack pointer (the value just released) is 0.
void JumpIfFalse(NcTask& t, const NcOperands& o) {
    const std::uint8_t* p = t.StackBytes(t.r.sp.offset(), 4);
    if (p == nullptr) {
        t.Stop(kNcErrStackOverflow);
        return;
    }
    if (Load<std::int32_t>(p) == 0) t.JumpCode(o.Int(0));
}

// Back to the caller. Frame: return address at frame - 8, caller's frame pointer at frame - 4.
void Return(NcTask& t, const NcOperands&) {
    const std::uint32_t frame = t.r.fp.offset();
    const std::uint8_t* p = t.StackBytes(std::int64_t{frame} - 8, 8);
    if (p == nullptr) {
        t.StopBadOperand(kNcErrStackUnderflow, "frame pointer", frame);
        return;
    }
    const std::uint32_t ret = Load<std::uint32_t>(p);
    const std::uint32_t caller = Load<std::uint32_t>(p + 4);
    t.r.sp = NcRef(frame - 8);
    t.r.fp = NcRef(caller);
    t.JumpTo(ret);
}

// Return with the `size` bytes at frame + `offset` left as the result.
void ReturnValue(NcTask& t, const NcOperands& o) {
    const std::int32_t offset = o.Int(0), size = o.Int(1);
    if (static_cast<std::uint32_t>(size) > 8) {
        t.Stop(kNcErrType);
        return;
    }
    // The result goes where the return address and the caller's frame pointer lie.
    const std::uint32_t frame = t.r.fp.offset();
    std::uint8_t* link = t.StackBytes(std::int64_t{frame} - 8, 8);
    if (link == nullptr) {
        t.StopBadOperand(kNcErrStackUnderflow, "frame pointer", frame);
        return;
    }
    const std::uint8_t* value = t.Variable(frame, offset, static_cast<std::uint32_t>(size));
    if (value == nullptr) return;
    const std::uint32_t ret = Load<std::uint32_t>(link);
    const std::uint32_t caller = Load<std::uint32_t>(link + 4);
    std::memmove(link, value, static_cast<std::size_t>(size));
    t.r.sp = NcRef(frame - 8 + static_cast<std::uint32_t>(size));
    t.r.fp = NcRef(caller);
    t.r.lasttype = size == 8 ? kNcTypeDouble : kNcTypeInteger;
    t.JumpTo(ret);
}

// Back from an event handler (frame of CheckEvents, beyond the argument gap).
void ReturnFromEvent(NcTask& t, const NcOperands&) {
    GdNcRecord& r = t.r;
    const std::int32_t level = r.eventlevel;
    if (level < 1 || level >= kNcEventLevels) {
        t.StopBadOperand(kNcErrInstruction, "event level", level);
        return;
    }
    const std::uint32_t frame = r.fp.offset();
    const std::uint8_t* p = t.StackBytes(std::int64_t{frame} - 16, 16);
    if (p == nullptr) {
        t.StopBadOperand(kNcErrStackUnderflow, "frame pointer", frame);
        return;
    }
    r.eventlevel = level - 1;
    r.activeevents -= r.eventbit[level - 1];
    r.valuelist = NcRef(Load<std::uint32_t>(p + 8));
    r.lasttype = Load<std::int32_t>(p + 4);
    r.fp = NcRef(Load<std::uint32_t>(p + 12));
    r.sp = NcRef(frame - 4 - kNcEventFrameSize - kNcEventFrameGap);
    t.JumpTo(Load<std::uint32_t>(p));
}

void NoOperation(NcTask&, const NcOperands&) {}

void EnterProcedure(NcTask& t, const NcOperands&) {
    const std::uint32_t frame = t.r.fp.offset();
    if (t.Push(&frame, 4)) t.r.fp = t.r.sp;
}

void StartProgram(NcTask& t, const NcOperands&) {
    GdNcRecord& r = t.r;
    r.sp = r.fp = r.gp = NcRef(t.area.StackOff());
    r.valuelist = NcRef(t.area.ValueListOff(0));
}

// Stops on this instruction: a start resets, a continue halts again.
void Halt(NcTask& t, const NcOperands& o) {
    t.SetIp(o.instruction);
    t.r.tskstate = kNcStopped;
}

// Stops after this instruction: a continue resumes after it.
void StopProgram(NcTask& t, const NcOperands&) {
    t.r.tskstate = kNcStopped;
}

void SubReturn(NcTask& t, const NcOperands&) {
    std::uint32_t ret;
    if (t.PopValue(ret)) t.JumpTo(ret);
}

void Loop(NcTask& t, const NcOperands& o) {
    OpenLoop(t, o.Int(0));
}

void LoopFromStack(NcTask& t, const NcOperands&) {
    std::int32_t count;
    if (t.PopValue(count)) OpenLoop(t, count);
}

// One pass of a counted loop (body at the address operand, ended by the subprogram return).
void LoopStep(NcTask& t, const NcOperands& o) {
    GdNcRecord& r = t.r;
    const std::int32_t depth = r.loopdepth;
    if (depth < 0 || depth > kNcLoopsMax) {
        t.Stop(kNcErrLoop);
        return;
    }
    if (r.loopcounter[depth] > 0) {
        if (!t.Push(&o.instruction, 4) || !t.JumpCode(o.Int(0))) return;
        r.loopcounter[depth] -= 1;
        return;
    }
    r.loopdepth = depth - 1;
    if (r.loopdepth < 0) t.Stop(kNcErrLoop);
}

void ProgramEnd(NcTask& t, const NcOperands&) {
    GdNcRecord& r = t.r;
    CNCTskInit(t.task);
    r.tskstackfree = kNcStackSize;
    r.tskline = r.insline = zmu::wire::LineOf(Load<std::uint32_t>(t.area.code + kNcCodeOffset));
    r.tskstate = kNcStopped;
}

// ---- Constants, variables, conversions ----

void Operator(NcTask& t, const NcOperands& o) {
    ari(t, o.Int(0));
}

void PushInteger(NcTask& t, const NcOperands& o) {
    t.PushValue(o.Int(0), kNcTypeInteger);
}
void PushSingle(NcTask& t, const NcOperands& o) {
    t.PushValue(o.Float(0), kNcTypeFloat);
}
void PushDouble(NcTask& t, const NcOperands& o) {
    t.PushValue(o.Double(0), kNcTypeDouble);
}

template <class T>
constexpr std::int32_t kTypeOf = std::is_same_v<T, double>  ? kNcTypeDouble
                                 : std::is_same_v<T, float> ? kNcTypeFloat
                                                            : kNcTypeInteger;

template <Scope S, class T>
void LoadVariable(NcTask& t, const NcOperands& o) {
    const std::uint8_t* p = t.Variable(Base<S>(t), o.Int(0), sizeof(T));
    if (p != nullptr) t.PushValue(Load<T>(p), kTypeOf<T>);
}

template <Scope S, class T>
void StoreVariable(NcTask& t, const NcOperands& o) {
    std::uint8_t* p = t.Variable(Base<S>(t), o.Int(0), sizeof(T));
    T v;
    if (p != nullptr && t.PopValue(v)) Put(p, v);
}

// Booleans are int variables read and written as 0 or 1.
template <Scope S>
void LoadBoolean(NcTask& t, const NcOperands& o) {
    const std::uint8_t* p = t.Variable(Base<S>(t), o.Int(0), 4);
    if (p != nullptr) t.PushValue(std::int32_t{Load<std::int32_t>(p) != 0}, kNcTypeInteger);
}

template <Scope S>
void StoreBoolean(NcTask& t, const NcOperands& o) {
    std::uint8_t* p = t.Variable(Base<S>(t), o.Int(0), 4);
    std::int32_t v;
    if (p != nullptr && t.PopValue(v)) Put(p, std::int32_t{v != 0});
}

std::int32_t IntToBool(std::int32_t v) {
    return v != 0;
}
float IntToFloat(std::int32_t v) {
    return static_cast<float>(v);
}
double IntToDouble(std::int32_t v) {
    return v;
}
std::int32_t FloatToBool(float v) {
    return v != 0.0f;
}
std::int32_t FloatToInt(float v) {
    return zmu::wire::TruncateToInt32(v);
}
double FloatToDouble(float v) {
    return v;
}
std::int32_t DoubleToBool(double v) {
    return v != 0.0;
}
std::int32_t DoubleToInt(double v) {
    return zmu::wire::TruncateToInt32(v);
}
float DoubleToFloat(double v) {
    return static_cast<float>(v);
}

template <class From, class To, To (*F)(From)>
void Conversion(NcTask& t, const NcOperands&) {
    Convert<From, To>(t, F, kTypeOf<To>);
}

// CI n and CD n; the indexed forms take the number from the stack.
void LoadCI(NcTask& t, const NcOperands& o) {
    std::int32_t n = o.Int(0);
    UserVariable(t, n, "CI number");
    t.PushValue(LoadCi(n), kNcTypeInteger);
}

void StoreCI(NcTask& t, const NcOperands& o) {
    std::int32_t n = o.Int(0), v;
    if (t.PopValue(v) && UserVariable(t, n, "CI number")) StoreCi(n, v);
}

void LoadCD(NcTask& t, const NcOperands& o) {
    std::int32_t n = o.Int(0);
    UserVariable(t, n, "CD number");
    t.PushValue(Mailbox().CD[n], kNcTypeDouble);
}

void StoreCD(NcTask& t, const NcOperands& o) {
    std::int32_t n = o.Int(0);
    double v;
    if (t.PopValue(v) && UserVariable(t, n, "CD number")) Mailbox().CD[n] = v;
}

void LoadCIIndexed(NcTask& t, const NcOperands&) {
    std::int32_t n;
    if (!t.PopValue(n)) return;
    UserVariable(t, n, "CI index");
    t.PushValue(LoadCi(n), kNcTypeInteger);
}

void StoreCIIndexed(NcTask& t, const NcOperands&) {
    std::int32_t v, n;
    if (t.PopValue(v) && t.PopValue(n) && UserVariable(t, n, "CI index")) StoreCi(n, v);
}

void LoadCDIndexed(NcTask& t, const NcOperands&) {
    std::int32_t n;
    if (!t.PopValue(n)) return;
    UserVariable(t, n, "CD index");
    t.PushValue(Mailbox().CD[n], kNcTypeDouble);
}

void StoreCDIndexed(NcTask& t, const NcOperands&) {
    double v;
    std::int32_t n;
    if (t.PopValue(v) && t.PopValue(n) && UserVariable(t, n, "CD index")) Mailbox().CD[n] = v;
}

void ScannerCounter(NcTask& t, const NcOperands&) {
    t.PushValue(static_cast<std::int32_t>(Status().samples), kNcTypeInteger);
}

// ---- Timers ----

void Clock(NcTask& t, const NcOperands&) {
    t.PushValue(static_cast<std::int32_t>(NcTimerValue()), kNcTypeInteger);
}

// The duration in timer units from the stack.
void WaitTimer(NcTask& t, const NcOperands&) {
    std::int32_t duration;
    if (t.PopValue(duration)) StartTimer(t, duration);
}

// The duration in seconds stays on the stack.
void Dwell(NcTask& t, const NcOperands&) {
    const std::uint8_t* p = t.Top(8);
    if (p != nullptr) StartTimer(t, zmu::wire::TruncateToInt32(Load<double>(p) * 15625.0));
}

// From the wait trampoline: on at the return address once the listed profiles have ended.
void WaitProfiles(NcTask& t, const NcOperands& o) {
    std::int32_t list[1 + zmu::wire::kMaxAxes];
    list[0] = o.Int(0);
    std::memcpy(list + 1, o.At(0) + 4, 4 * static_cast<std::size_t>(list[0]));
    if (CheckProfilStatus(list) != 0) {
        t.JumpTo(static_cast<std::uint32_t>(o.Int(1)));
    } else {
        t.WaitTick(o.instruction);
    }
}

// From the timer trampoline: on at the return address once the duration has passed.
void WaitTime(NcTask& t, const NcOperands& o) {
    const std::int32_t level = t.r.eventlevel;
    if (level < 0 || level >= kNcEventLevels) {
        t.StopBadOperand(kNcErrInstruction, "event level", level);
        return;
    }
    if (Elapsed(NcTimerValue(), t.r.timerstart[level]) < o.Int(0)) {
        t.WaitTick(o.instruction);
        return;
    }
    t.JumpTo(static_cast<std::uint32_t>(o.Int(1)));
}

// ---- Task control: MFCncTaskControl with a task number 0 to 3 ----

template <std::int32_t Command>
void TaskControl(NcTask& t, const NcOperands& o) {
    const std::int32_t task = o.Int(0);
    if (task < 0 || task >= kNcTasks) {
        t.StopBadOperand(kNcErrInstruction, "task number", task);
        return;
    }
    MFCncTaskControl(Command, task);
    // A run this run starts or continues lives under the end velocities this run holds.
    constexpr bool kGoesOn = Command == 209 || Command == 210;
    if (kGoesOn && NCTaskRunLive(task)) values::RunHeldBy(task, t.task);
}

// ---- Events ----

template <bool Enable>
void EventEnable(NcTask& t, const NcOperands& o) {
    const std::int32_t n = o.Int(0);
    if (static_cast<std::uint32_t>(n) < kNcEvents) {
        std::uint32_t handler = 0;
        if (Enable) std::memcpy(&handler, t.area.code + kNcEventVectorOffset + 4 * n, 4);
        t.r.eventenable[n] = handler != 0;
    } else {
        t.Stop(kNcErrEvent);
    }
    CheckHandlerInstalled(t.r);
}

// ---- The dispatch table ----

constexpr NcInstruction Run(std::uint16_t code, NcHandler run) {
    return {code, NcSupport::Executed, run};
}
// Refused as an undefined instruction until its handler is built.
constexpr NcInstruction NotBuilt(std::uint16_t code) {
    return {code, NcSupport::NotBuilt, nullptr};
}
// Refused for good: the compiler writes it, the interpreter has no such instruction.
constexpr NcInstruction NoSuch(std::uint16_t code) {
    return {code, NcSupport::Undefined, nullptr};
}

using namespace sysvars;
constexpr Scope G = Scope::Global, L = Scope::Local;
using I32 = std::int32_t;

constexpr NcInstruction kNcInstructions[] = {
    // Control flow and frames.
    Run(op::Call, CallProcedure),
    Run(op::Reserve, Reserve),
    Run(op::Release, Release),
    Run(op::Jump, Jump),
    Run(op::JumpIfFalse, JumpIfFalse),
    Run(op::Return, Return),
    Run(op::ReturnEvent, ReturnFromEvent),
    Run(op::Begin, NoOperation),
    Run(op::Nop, NoOperation),
    Run(op::Enter, EnterProcedure),
    Run(op::Start, StartProgram),
    Run(op::End, Halt),
    Run(op::Abort, Halt),
    Run(op::Stop, StopProgram),
    Run(op::SubReturn, SubReturn),
    Run(op::Loop, Loop),
    Run(op::LoopFromStack, LoopFromStack),
    Run(op::SubCall, LoopStep),
    Run(op::ProgramEnd, ProgramEnd),
    Run(op::ReturnValue, ReturnValue),
    // Constants, variables, conversions.
    Run(op::Operator, Operator),
    Run(op::PushBoolean, PushInteger),
    Run(op::PushInteger, PushInteger),
    Run(op::PushSingle, PushSingle),
    Run(op::PushDouble, PushDouble),
    Run(op::LoadBooleanGlobal, LoadBoolean<G>),
    Run(op::StoreBooleanGlobal, StoreBoolean<G>),
    Run(op::LoadBoolean, LoadBoolean<L>),
    Run(op::StoreBoolean, StoreBoolean<L>),
    Run(op::LoadIntegerGlobal, LoadVariable<G, I32>),
    Run(op::StoreIntegerGlobal, StoreVariable<G, I32>),
    Run(op::LoadInteger, LoadVariable<L, I32>),
    Run(op::StoreInteger, StoreVariable<L, I32>),
    Run(op::LoadSingle, LoadVariable<L, float>),
    Run(op::StoreSingle, StoreVariable<L, float>),
    Run(op::LoadSingleGlobal, LoadVariable<G, float>),
    Run(op::StoreSingleGlobal, StoreVariable<G, float>),
    Run(op::LoadDoubleGlobal, LoadVariable<G, double>),
    Run(op::StoreDoubleGlobal, StoreVariable<G, double>),
    Run(op::LoadDouble, LoadVariable<L, double>),
    Run(op::StoreDouble, StoreVariable<L, double>),
    Run(op::IntegerToBoolean, Conversion<I32, I32, IntToBool>),
    Run(op::IntegerToSingle, Conversion<I32, float, IntToFloat>),
    Run(op::IntegerToDouble, Conversion<I32, double, IntToDouble>),
    Run(op::SingleToBoolean, Conversion<float, I32, FloatToBool>),
    Run(op::SingleToInteger, Conversion<float, I32, FloatToInt>),
    Run(op::SingleToDouble, Conversion<float, double, FloatToDouble>),
    Run(op::DoubleToBoolean, Conversion<double, I32, DoubleToBool>),
    Run(op::DoubleToInteger, Conversion<double, I32, DoubleToInt>),
    Run(op::DoubleToSingle, Conversion<double, float, DoubleToFloat>),
    // System variables, CI and CD.
    Run(op::LoadQualBooleanGlobal, LoadQualBoolean<G>),
    Run(op::StoreQualBooleanGlobal, StoreQualBoolean<G>),
    Run(op::LoadQualIntegerGlobal, LoadQualInteger<G>),
    Run(op::StoreQualIntegerGlobal, StoreQualInteger<G>),
    Run(op::LoadQualDoubleGlobal, LoadQualDouble<G>),
    Run(op::StoreQualDoubleGlobal, StoreQualDouble<G>),
    Run(op::LoadQualBoolean, LoadQualBoolean<L>),
    Run(op::StoreQualBoolean, StoreQualBoolean<L>),
    Run(op::LoadQualInteger, LoadQualInteger<L>),
    Run(op::StoreQualInteger, StoreQualInteger<L>),
    Run(op::LoadQualDouble, LoadQualDouble<L>),
    Run(op::StoreQualDouble, StoreQualDouble<L>),
    Run(op::LoadSysInteger, LoadSysInteger),
    Run(op::StoreSysInteger, StoreSysInteger),
    Run(op::LoadSysDouble, LoadSysDouble),
    Run(op::StoreSysDouble, StoreSysDouble),
    Run(op::LoadCI, LoadCI),
    Run(op::StoreCI, StoreCI),
    Run(op::LoadCD, LoadCD),
    Run(op::StoreCD, StoreCD),
    Run(op::LoadCIIndexed, LoadCIIndexed),
    Run(op::StoreCIIndexed, StoreCIIndexed),
    Run(op::LoadCDIndexed, LoadCDIndexed),
    Run(op::StoreCDIndexed, StoreCDIndexed),
    Run(op::LoadSysIntIndexed, LoadSysIntIndexed),
    Run(op::StoreSysIntIndexed, StoreSysIntIndexed),
    Run(op::LoadSysDblIndexed, LoadSysDblIndexed),
    Run(op::StoreSysDblIndexed, StoreSysDblIndexed),
    Run(op::LoadQualIntIndexedGlobal, LoadQualIntIndexed<G>),
    Run(op::StoreQualIntIndexedGlobal, StoreQualIntIndexed<G>),
    Run(op::LoadQualDblIndexedGlobal, LoadQualDblIndexed<G>),
    Run(op::StoreQualDblIndexedGlobal, StoreQualDblIndexed<G>),
    Run(op::LoadQualIntIndexed, LoadQualIntIndexed<L>),
    Run(op::StoreQualIntIndexed, StoreQualIntIndexed<L>),
    Run(op::LoadQualDblIndexed, LoadQualDblIndexed<L>),
    Run(op::StoreQualDblIndexed, StoreQualDblIndexed<L>),
    Run(op::ScannerCounter, ScannerCounter),
    // Timers and the trampolines.
    Run(op::Clock, Clock),
    Run(op::Wait, WaitTimer),
    Run(op::Dwell, Dwell),
    Run(op::WaitProfiles, WaitProfiles),
    Run(op::WaitTime, WaitTime),
    // Task control, events, LEDs.
    Run(op::ContinueTask, TaskControl<209>),
    Run(op::StartTask, TaskControl<210>),
    Run(op::StopTask, TaskControl<212>),
    Run(op::StepTask, TaskControl<211>),
    Run(op::ResetTask, TaskControl<213>),
    Run(op::StopToss, TaskControl<2052>),
    Run(op::EnableEvent, EventEnable<true>),
    Run(op::DisableEvent, EventEnable<false>),
    Run(op::LoadLed, LoadLed),
    Run(op::StoreLed, StoreLed),
    // Serial-bus and Interbus registers: no instruction of the interpreter.
    NoSuch(op::LoadSR),
    NoSuch(op::StoreSR),
    NoSuch(op::LoadIBSPD),
    NoSuch(op::StoreIBSPD),
    NoSuch(op::LoadIBSCS),
    NoSuch(op::StoreIBSCS),
    // Axis and motion instructions.
    Run(op::ValueDouble, moves::ValueDouble),
    Run(op::ValueInteger, moves::ValueInteger),
    Run(op::Jr, moves::Execute),
    Run(op::Ja, moves::Execute),
    Run(op::Jrw, moves::Execute),
    Run(op::Jaw, moves::Execute),
    Run(op::Jhl, moves::Execute),
    Run(op::Jhr, moves::Execute),
    Run(op::Jhi, moves::Execute),
    Run(op::Jhiw, moves::Execute),
    Run(op::Jhlw, moves::Execute),
    Run(op::Jhrw, moves::Execute),
    Run(op::Ssms, moves::Execute),
    Run(op::Ssmsw, moves::Execute),
    Run(op::Js, moves::Execute),
    Run(op::Jsw, moves::Execute),
    Run(op::AccStop, moves::Execute),
    Run(op::AccStopW, moves::Execute),
    Run(op::Mca, moves::Execute),
    Run(op::Mcr, moves::Execute),
    Run(op::Mcaw, moves::Execute),
    Run(op::Mcrw, moves::Execute),
    Run(op::Smca, moves::Execute),
    Run(op::Smcr, moves::Execute),
    Run(op::Mlr, moves::Execute),
    Run(op::Mla, moves::Execute),
    Run(op::Mlrw, moves::Execute),
    Run(op::Mlaw, moves::Execute),
    Run(op::Smlr, moves::Execute),
    Run(op::SmlrP, moves::Execute),
    Run(op::Smla, moves::Execute),
    Run(op::SmlaP, moves::Execute),
    Run(op::Mha, moves::Execute),
    Run(op::Mhr, moves::Execute),
    Run(op::Mhaw, moves::Execute),
    Run(op::Mhrw, moves::Execute),
    Run(op::Smha, moves::Execute),
    Run(op::SmhaP, moves::Execute),
    Run(op::Smhr, moves::Execute),
    Run(op::SmhrP, moves::Execute),
    Run(op::Shp, moves::Execute),
    Run(op::Uf, moves::Execute),
    Run(op::Ol, moves::Execute),
    Run(op::Cl, moves::Execute),
    Run(op::Ra, moves::Execute),
    Run(op::ResetStatus, moves::Execute),
    Run(op::Lpr, moves::Execute),
    Run(op::Azo, moves::Execute),
    Run(op::Utrovr, moves::Execute),
    Run(op::Ms, moves::Execute),
    Run(op::Msw, moves::Execute),
    Run(op::Mca3d, moves::Execute),
    Run(op::Mca3dw, moves::Execute),
    Run(op::SplineStart, moves::Execute),
    Run(op::Szpa, moves::Execute),
    Run(op::Szpr, moves::Execute),
    Run(op::Smsa, moves::Execute),
    Run(op::SmsaP, moves::Execute),
    Run(op::Smsr, moves::Execute),
    Run(op::SmsrP, moves::Execute),
    Run(op::Delegate, moves::Execute),
    Run(op::Mcr3d, moves::Execute),
    Run(op::Mcr3dw, moves::Execute),
    Run(op::Smca3d, moves::Execute),
    Run(op::Smcr3d, moves::Execute),
    Run(op::ExecuteLastProfile, moves::Execute),
    Run(op::Clv, moves::Execute),
    Run(op::Lprs, moves::Execute),
    Run(op::Sdels, moves::Execute),
    Run(op::Sstps, moves::Execute),
    Run(op::Rptodp, moves::Execute),
    Run(op::DinG54, moves::Execute),
    Run(op::DinG55, moves::Execute),
    Run(op::DinG56, moves::Execute),
    Run(op::DinG57, moves::Execute),
    Run(op::DinG58, moves::Execute),
    Run(op::DinG59, moves::Execute),
    Run(op::SsmsIpolWait, moves::Execute),
    Run(op::PathSpline, moves::Execute),
    Run(op::PathSpoolWait, moves::Execute),
    Run(op::DinG53, moves::Execute),
    Run(op::Ssmsr, moves::Execute),
    Run(op::Ssmsrw, moves::Execute),
    Run(op::Sstvl, moves::Execute),
    Run(op::SstvlIpol, moves::Execute),
    Run(op::DinRapid, moves::Selected),
    Run(op::DinLinearSpline, moves::Selected),
    Run(op::DinLinearIpol, moves::Selected),
    Run(op::DinCircle, moves::Selected),
    Run(op::DinSetPosition, moves::Selected),
    Run(op::DinLinear, moves::Selected),
    // Object, common buffer and text instructions.
    Run(op::ReadCBI, data::ReadCbInt),
    Run(op::WriteCBI, data::WriteCbInt),
    Run(op::ReadCBS, data::ReadCbSingle),
    Run(op::WriteCBS, data::WriteCbSingle),
    Run(op::ReadCBD, data::ReadCbDouble),
    Run(op::WriteCBD, data::WriteCbDouble),
    Run(op::LoadBusInteger, data::ReadInt),
    Run(op::StoreBusInteger, data::WriteInt),
    Run(op::LoadBusDouble, data::ReadDouble),
    Run(op::StoreBusDouble, data::WriteDouble),
    Run(op::LoadBusSingle, data::ReadInt),
    Run(op::StoreBusSingle, data::WriteInt),
    Run(op::LoadBusBoolean, data::ReadInt),
    Run(op::StoreBusBoolean, data::WriteInt),
    Run(op::LoadBusInt64, data::ReadInt64),
    Run(op::Int64ToDouble, data::Int64ToDouble),
    Run(op::Ptr, data::TakeHandle),
    Run(op::WriteText, data::TextString),
    Run(op::WriteLine, data::TextLine),
    Run(op::WriteInteger, data::TextInt),
    Run(op::WriteDouble, data::TextDouble),
    Run(op::WriteCommonBuffer, data::WriteCbString),
};

// The rows in the order of the instruction set, so that an opcode's position there finds its
// row; every instruction of the set has exactly one row.
// A last row, without a handler, for numbers outside the set.
constexpr auto kDispatch = [] {
    std::array<NcInstruction, zmu::wire::kOpcodes.size() + 1> rows{};
    for (const NcInstruction& row : kNcInstructions) rows[zmu::wire::OpcodeIndex(row.code)] = row;
    return rows;
}();

constexpr bool EveryInstructionHasOneRow() {
    if (std::size(kNcInstructions) != zmu::wire::kOpcodes.size()) return false;
    for (std::size_t i = 0; i < zmu::wire::kOpcodes.size(); ++i)
        if (kDispatch[i].code != zmu::wire::kOpcodes[i].code) return false;
    return kDispatch.back().run == nullptr;
}
static_assert(EveryInstructionHasOneRow(),
              "every instruction of the set needs one row in kNcInstructions");

// Executes the instruction whose word lies at `instruction`; the instruction pointer already
// stands after the word.
void Execute(NcTask& t, std::uint32_t instruction) {
    const std::size_t index = zmu::wire::OpcodeIndex(t.opcode);
    const NcHandler run = kDispatch[index].run;
    if (run == nullptr) {
        Undefined(t);
        return;
    }
    NcOperands o;
    o.instruction = instruction;
    if (t.TakeOperands(index, o)) run(t, o);
}

}  // namespace

std::span<const NcInstruction> NcInstructionTable() {
    return kNcInstructions;
}

NcSupport NcInstructionSupport(std::uint16_t opcode) {
    return kDispatch[zmu::wire::OpcodeIndex(opcode)].support;
}

// ---- The step ---------------------------------------------------------------------------

void NcStepTask(NcTask& t) {
    GdNcRecord& r = t.r;
    if (r.eventsenabled != 0) CheckEvents(t);
    if (r.tskstate != kNcRunning) return;

    if (r.lines[0] != r.tskline) {
        r.lines[2] = r.lines[1];
        r.lines[1] = r.lines[0];
        r.lines[0] = r.tskline;
    }

    const std::uint32_t ip = r.ip.offset();
    t.limit_ = t.area.InstructionLimit(ip);
    if (t.limit_ == 0) {
        t.StopBadPointer(ip);
        return;
    }
    const std::uint32_t word = Load<std::uint32_t>(NcTask::At(ip));
    t.opcode = zmu::wire::OpcodeOf(word);
    r.insline = zmu::wire::LineOf(word);
    r.ip = NcRef(ip + kWordBytes);

    // The profile wait keeps the line of the element it waits for as the element line.
    const bool element_line = t.opcode == op::WaitProfiles;
    if (!element_line) r.tskline = r.insline;

    const std::int64_t used = std::int64_t{r.sp.offset()} - t.area.StackOff();
    const std::int64_t free = kNcStackSize - used;
    r.tskstackfree = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        free, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    if (free < MinCncStackFree) {
        t.Stop(kNcErrStackOverflow);
        return;
    }
    if (free > kNcStackSize) {
        t.Stop(kNcErrStackUnderflow);
        return;
    }

    if (r.singlestep != 0) {
        if (r.singlestepline < 0 || r.insline == r.singlestepline) {
            r.singlestepline = r.tskline;
        } else {
            r.tskstate = kNcStepped;
            r.singlestep = 0;
            r.ip = NcRef(ip);
            r.insline = r.tskline = r.lines[0] = r.singlestepline;
            return;
        }
    }

    t.area.element = zmu::motion::Mode{.flags = 0,
                                       .line = element_line ? r.insline : r.tskline,
                                       .task = t.task,
                                       .pcapindex = 0,
                                       .pathvel = 0.0,
                                       .cutvelsrc1 = -1,
                                       .cutvelsrc2 = -1};

    Execute(t, ip);
}

namespace {

// The step ended the task's run: the task stopped at its end (END., ABORT, the program end of
// M30) or on an error. A stop that a continue resumes (STOP, a single step) ends no run.
bool RunEnded(const NcTask& t, std::int32_t before) {
    if (before != kNcRunning || t.r.tskstate != kNcStopped) return false;
    return t.r.tskerr != 0 || t.opcode == op::End || t.opcode == op::Abort ||
           t.opcode == op::ProgramEnd;
}

// A continue after a run's end leaves the pointer on the halt, which executes again and begins
// no run; anything else it executes (an event handler entered before the halt) begins one.
bool RunBegan(const NcTask& t, bool live) {
    return !live && t.opcode != op::End && t.opcode != op::Abort;
}

}  // namespace

void NextNcOpcode(std::int32_t task) {
    if (task < 0 || task >= kNcTasks || NcAreas[task].rec == nullptr) return;
    NcTask t(task);
    GdNc = &t.r;
    NcStepping = task;
    const std::int32_t before = t.r.tskstate;
    const bool live = NCTaskRunLive(task);
    NcStepTask(t);
    NcStepping = -1;
    if (RunBegan(t, live)) NCTaskRunBegins(task);
    if (RunEnded(t, before) && NCTaskRunLive(task)) NCTaskRunEnds(task);
}

}  // namespace zmu::tasks
