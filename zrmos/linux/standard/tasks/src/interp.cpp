// The task interpreter: `NextNcOpcode` executes one instruction of one task per call.
//
// A step: event check, line history, instruction pointer check, decode, stack check, single
// step, then the instruction. Stack slots are 32 bits; the stack grows upward and the stack
// pointer addresses the next free byte. Addresses taken from operands (variables, system
// variables, CI and CD numbers, code addresses, task numbers) are checked before use; a bad one
// stops the task with an error and a log line instead of reaching outside the task's areas.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "ncarea.h"
#include "services_internal.h"
#include "zmu/board/log.h"
#include "zmu/compiler/opcodes.h"
#include "zmu/tasks/nc.h"
#include "zmu/wire/truncate.h"

using zmu::board::printk;
using namespace zmu::tasks::detail;

namespace {

constexpr std::uint32_t kWordBytes = 4;
constexpr std::uint32_t kCiCdLast = zmu::wire::kMxiUserVariables - 1;

}  // namespace

// ---- Checked access -----------------------------------------------------------------------

void NcTask::Stop(std::int32_t error) {
    // A later call overwrites the error of an earlier one. The state is assigned, not combined, so
    // a pending kNcWaitTick is dropped as well.
    r.tskerr = error;
    r.tskerrline = r.tskline;
    r.tskstate = kNcStopped;
}

// The value is 64 bits wide so that both negative operands and unsigned stack offsets above 2^31
// are printed as they are.
void NcTask::StopBadOperand(std::int32_t error, const char* what, std::int64_t value) {
    printk(KERN_ERR "Task %i, Line %i: %s %lld of instruction %i out of range\n", task, r.tskline,
           what, static_cast<long long>(value), opcode);
    Stop(error);
}

// Takes an offset in the same terms as r.ip, not a code address; JumpCode adds code_off before it
// calls this. The two older lines come from the history that NcStepTask keeps.
void NcTask::StopBadPointer(std::uint32_t ip) {
    printk(KERN_ERR "EXTENDED_DIAG: Fatal NC Task Instruction Pointer Error [0x%x]!\n", ip);
    printk(KERN_ERR "Task %i, Source Line [current / previous / pre.prev.] = [%i / %i / %i]\n",
           task, r.tskline, r.lines[1], r.lines[2]);
    Stop(kNcErrPointer);
}

// Copies the bit pattern and converts nothing: the operand word 0x3F800000 is read as 1.0f.
bool NcTask::OperandFloat(float& v) {
    std::int32_t w;
    if (!Operand(w)) return false;
    std::memcpy(&v, &w, sizeof v);
    return true;
}

// A double takes two operand words, joined in the order in which they lie in the code.
bool NcTask::OperandDouble(double& v) {
    std::int32_t w[2];
    if (!Operand(w[0]) || !Operand(w[1])) return false;
    std::memcpy(&v, w, sizeof v);
    return true;
}

// For targets written in the program, which count from the start of the code: address 16 becomes
// code_off + 16. On a bad address the task is stopped and the instruction pointer stays as it was.
bool NcTask::JumpCode(std::int32_t address) {
    if (!area.CodeAddress(address)) {
        StopBadPointer(area.code_off + static_cast<std::uint32_t>(address));
        return false;
    }
    r.ip = NcRef(area.code_off + static_cast<std::uint32_t>(address));
    return true;
}

// For complete instruction pointers, such as return addresses taken from the stack. Stack contents
// can be anything, so the target is checked here again; a limit of 0 means that no instruction can
// start there.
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

// Puts the instruction pointer back on the instruction word and waits for the next tick.
void Wait(NcTask& t, std::uint32_t instruction) {
    // With the wait bit set the state differs from kNcRunning, so NcStepTask does not execute
    // until the bit is gone. Then the same instruction runs again and reads its operands anew.
    t.SetIp(instruction);
    t.r.tskstate |= kNcWaitTick;
}

// Replaces the top value (a From) with a To, which may take one slot more or less.
template <class From, class To>
void Convert(NcTask& t, To (*f)(From), std::int32_t type) {
    std::uint8_t* p = t.Top(sizeof(From));
    if (p == nullptr) return;
    // Only a growing value needs more room. For a float at 100 to 103 that becomes a double, the
    // stack must reach to 107.
    if (sizeof(To) > sizeof(From) &&
        t.StackBytes(std::int64_t{t.r.sp.offset()} - sizeof(From), sizeof(To)) == nullptr) {
        t.Stop(kNcErrStackOverflow);
        return;
    }
    // Loaded completely before the store, since both values start at the same address.
    const To v = f(Load<From>(p));
    Put(p, v);
    // The pointer moves by the difference in size: 104 after a float becomes 108 after a double,
    // and 108 becomes 104 the other way.
    t.r.sp = NcRef(t.r.sp.offset() - sizeof(From) + sizeof(To));
    t.r.lasttype = type;
}

// A CI or CD number of an instruction: 0 to 999. Outside: a read takes number 999 (the task
// stops with error 1024 after it), a write is not made.
bool UserVariable(NcTask& t, std::int32_t& index, const char* what) {
    // Seen as unsigned, a negative number is very large, so one comparison covers both ends of the
    // range.
    if (static_cast<std::uint32_t>(index) <= kCiCdLast) return true;
    t.StopBadOperand(kNcErrIndex, what, index);
    index = kCiCdLast;
    return false;
}

std::int32_t& Ci(std::int32_t i) {
    return Mailbox().CI[i];
}

// The relaxed atomic access keeps a single CI word whole when another thread uses it, but gives no
// order between different variables. The index must have passed UserVariable before.
std::int32_t LoadCi(std::int32_t i) {
    return std::atomic_ref<std::int32_t>(Ci(i)).load(std::memory_order_relaxed);
}
void StoreCi(std::int32_t i, std::int32_t v) {
    std::atomic_ref<std::int32_t>(Ci(i)).store(v, std::memory_order_relaxed);
}

// Result of an indexed system-variable function: 0 success, 2 an index out of range (error
// 1024), any other value another failure (error 4).
void IndexedResult(NcTask& t, std::int32_t status) {
    if (status == kNdxOk) return;
    t.Stop(status == kNdxUnknownIndex ? kNcErrIndex : kNcErrInstruction);
}

// The int variable holding the axis or index argument of a system-variable instruction.
bool AxisArgument(NcTask& t, std::uint32_t base, std::int32_t address, std::int32_t& axis) {
    const std::uint8_t* p = t.Variable(base, address, 4);
    if (p == nullptr) return false;
    axis = Load<std::int32_t>(p);
    return true;
}

// Task control instructions reach MFCncTaskControl with a task number 0 to 3.
void TaskControl(NcTask& t, std::int32_t command) {
    std::int32_t task;
    if (!t.Operand(task)) return;
    if (task < 0 || task >= kNcTasks) {
        t.StopBadOperand(kNcErrInstruction, "task number", task);
        return;
    }
    MFCncTaskControl(command, task);
}

// An unknown code is reported through `known`, so that instruction 35 can then leave the stack as
// it is.
std::int32_t ReadLed(std::int32_t code, bool& known) {
    known = true;
    switch (code) {
        case 203: return MFRdLedRd();
        case 204: return MFRdLedYl();
        case 205: return MFRdLedGn();
        case 206: return MFRdIrqPc();
        default: known = false; return 0;
    }
}

void WriteLed(std::int32_t code, std::int32_t v) {
    switch (code) {
        case 70: MFWrLedRd(v); break;
        case 71: MFWrLedYl(v); break;
        case 72: MFWrLedGn(v); break;
        default: MFWrIrqPc(v); break;  // 143
    }
}

// Has to list the same codes as WriteLed, whose default branch treats whatever else arrives as
// 143.
bool IsLedWrite(std::int32_t code) {
    return code == 70 || code == 71 || code == 72 || code == 143;
}

// Elapsed timer units since `start`, across the wrap of the 31-bit timer value.
std::int32_t Elapsed(std::uint32_t now, std::uint32_t start) {
    // Example: start 2147483638 (ten units before the wrap) and now 5 give -2147483633; adding
    // 2^31 yields 15. A slightly negative difference, with the timer just before the start, is not
    // a wrap and stays negative.
    std::int64_t elapsed = static_cast<std::int32_t>(now - start);
    if (elapsed < -(std::int64_t{1} << 30) + 1) elapsed += std::int64_t{1} << 31;
    return static_cast<std::int32_t>(elapsed);
}

// Instruction 6: back to the caller. Frame: return address at frame - 8, caller's frame pointer
// at frame - 4.
void Return(NcTask& t) {
    // Undoes instructions 0 and 9. If the call finds the stack pointer at 200, the return address
    // goes to 200 and the old frame pointer to 204, and the frame is 208; this sets the stack
    // pointer back to 200.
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

// Instruction 169: return with the `size` bytes at frame + `offset` left as the result.
void ReturnValue(NcTask& t) {
    std::int32_t offset, size;
    if (!t.Operand(offset) || !t.Operand(size)) return;
    // The result has to fit into the 8 bytes of the link that it replaces; the cast also refuses
    // negative sizes.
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
    // Both link words must be read before the move, which overwrites them with the result.
    const std::uint32_t ret = Load<std::uint32_t>(link);
    const std::uint32_t caller = Load<std::uint32_t>(link + 4);
    // memmove, because the operand offset may place the value so that it overlaps the link.
    std::memmove(link, value, static_cast<std::size_t>(size));
    // With the frame at 208, a 4-byte result ends at 204 and an 8-byte result at 208, so the
    // caller finds it on top of its stack.
    t.r.sp = NcRef(frame - 8 + static_cast<std::uint32_t>(size));
    t.r.fp = NcRef(caller);
    t.r.lasttype = size == 8 ? kNcTypeDouble : kNcTypeInteger;
    t.JumpTo(ret);
}

// Instruction 7: back from an event handler (frame of CheckEvents, beyond the argument gap).
void ReturnFromEvent(NcTask& t) {
    GdNcRecord& r = t.r;
    const std::int32_t level = r.eventlevel;
    // Level 0 is the normal program, which has no event frame to return from.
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
    // Takes the finished event out of the active set. Its bit is stored under the level returned
    // to, one below the handler's level.
    r.activeevents -= r.eventbit[level - 1];
    r.valuelist = NcRef(Load<std::uint32_t>(p + 8));
    r.lasttype = Load<std::int32_t>(p + 4);
    r.fp = NcRef(Load<std::uint32_t>(p + 12));
    // Removes the saved frame and also the gap below it, which brings the stack pointer back to
    // where the interrupted code had it.
    r.sp = NcRef(frame - 4 - kNcEventFrameSize - kNcEventFrameGap);
    t.JumpTo(Load<std::uint32_t>(p));
}

// Instruction 115: one pass of a counted loop (body at `address`, ended by instruction 113).
void LoopStep(NcTask& t, std::uint32_t instruction) {
    std::int32_t address;
    if (!t.Operand(address)) return;
    GdNcRecord& r = t.r;
    const std::int32_t depth = r.loopdepth;
    // Depth 0 means that no loop is open. It passes this test, but closing it below gives -1 and
    // stops the task with the loop error.
    if (depth < 0 || depth > kNcLoopsMax) {
        t.Stop(kNcErrLoop);
        return;
    }
    // A count of 3 runs the body three times, with the counter at 3, 2 and 1 on entry; at 0 the
    // loop closes and execution goes on behind this instruction. A count of 0 or less runs no
    // pass.
    if (r.loopcounter[depth] > 0) {
        // The address of this instruction itself is pushed. Instruction 113 at the end of the body
        // pops it and so comes back here for the next pass.
        if (!t.Push(&instruction, 4) || !t.JumpCode(address)) return;
        r.loopcounter[depth] -= 1;
        return;
    }
    r.loopdepth = depth - 1;
    if (r.loopdepth < 0) t.Stop(kNcErrLoop);
}

// Open loops use counters 1 to kNcLoopsMax, one for each nesting level; OpenLoop never fills slot
// 0.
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

// Instruction 52: a store into `gcncp` by offset; the interpolation mode word is guarded.
void StoreSysInt(NcTask& t, std::int32_t offset) {
    std::int32_t v;
    if (!t.PopValue(v)) return;
    // The load serves only as a test: an empty result means that there is no int at this offset.
    // The value is already popped by then.
    if (!zmu::wire::LoadGcncpInt(Cncp(), static_cast<std::uint32_t>(offset))) {
        t.StopBadOperand(kNcErrInstruction, "gcncp offset", offset);
        return;
    }
    constexpr std::int32_t kModeChecks = 1 << 17;
    constexpr std::int32_t kModeForce = 1 << 24;
    // With checks on and an IPOLMODE of 3, writing 5 stops the task, while writing 0x1000005 goes
    // through because bit 24 forces it. Only the low 24 bits are compared.
    if (offset == 404 && (Cncp().MODEREG & kModeChecks) && !(v & kModeForce) &&
        (v & 0xFFFFFF) != (Cncp().IPOLMODE & 0xFFFFFF)) {
        t.Stop(kNcErrIpolMode);
        return;
    }
    zmu::wire::StoreGcncpInt(Cncp(), static_cast<std::uint32_t>(offset), v);
}

// The value is popped before the tests, so a store that is skipped has the same effect on the
// stack as one that is made.
void StoreSysDouble(NcTask& t, std::int32_t offset) {
    double v;
    if (!t.PopValue(v)) return;
    if (!zmu::wire::LoadGcncpDouble(Cncp(), static_cast<std::uint32_t>(offset))) {
        t.StopBadOperand(kNcErrInstruction, "gcncp offset", offset);
        return;
    }
    // The path velocities stay as the host set them while the task option flag is set.
    if ((offset == 8 || offset == 16) && (t.r.tskinfo & kNcInfoTaskOption)) return;
    zmu::wire::StoreGcncpDouble(Cncp(), static_cast<std::uint32_t>(offset), v);
}

// Instructions 10000 (profile wait) and 10001 (timer wait), executed from a trampoline.
void WaitForProfiles(NcTask& t, std::uint32_t instruction) {
    std::int32_t list[1 + zmu::wire::kMaxAxes];
    if (!t.Operand(list[0])) return;
    // The low 24 bits hold the number of axes; the whole word stays in list[0] for
    // CheckProfilStatus. The mask also keeps n from being negative, so the one comparison below
    // protects the list.
    const std::int32_t n = list[0] & 0xFFFFFF;
    if (n > zmu::wire::kMaxAxes) {
        t.StopBadOperand(kNcErrInstruction, "axis count", n);
        return;
    }
    for (std::int32_t i = 0; i < n; ++i)
        if (!t.Operand(list[1 + i])) return;
    std::int32_t ret;
    if (!t.Operand(ret)) return;
    // A non-zero status ends the wait and leaves the trampoline for the return address, which is
    // the last operand. Until then the instruction is repeated.
    if (CheckProfilStatus(list) != 0) {
        t.JumpTo(static_cast<std::uint32_t>(ret));
    } else {
        Wait(t, instruction);
    }
}

void WaitForTime(NcTask& t, std::uint32_t instruction) {
    std::int32_t duration, ret;
    if (!t.Operand(duration) || !t.Operand(ret)) return;
    const std::int32_t level = t.r.eventlevel;
    if (level < 0 || level >= kNcEventLevels) {
        t.StopBadOperand(kNcErrInstruction, "event level", level);
        return;
    }
    // Each event level has its own start time, so a timer in an event handler does not disturb the
    // wait of the program it interrupted.
    if (Elapsed(NcTimerValue(), t.r.timerstart[level]) < duration) {
        Wait(t, instruction);
        return;
    }
    t.JumpTo(static_cast<std::uint32_t>(ret));
}

// Instructions 34 and 10011: the start time of this level, then the trampoline.
void StartTimer(NcTask& t, std::int32_t duration) {
    const std::int32_t level = t.r.eventlevel;
    if (level < 0 || level >= kNcEventLevels) {
        t.StopBadOperand(kNcErrInstruction, "event level", level);
        return;
    }
    t.r.timerstart[level] = NcTimerValue();
    // The current instruction pointer, already behind the instruction and its operands, is handed
    // over as the place to go on.
    wTimer(duration, t.Ip());
}

std::int32_t IntToBool(std::int32_t v) { return v != 0; }
float IntToFloat(std::int32_t v) { return static_cast<float>(v); }
double IntToDouble(std::int32_t v) { return v; }
// NaN differs from 0 and therefore counts as true; -0.0 equals 0 and counts as false. DoubleToBool
// behaves the same.
std::int32_t FloatToBool(float v) { return v != 0.0f; }
// A plain C++ cast is undefined for values outside the int32 range, so both conversions to int go
// through the helper.
std::int32_t FloatToInt(float v) { return zmu::wire::TruncateToInt32(v); }
double FloatToDouble(float v) { return v; }
std::int32_t DoubleToBool(double v) { return v != 0.0; }
std::int32_t DoubleToInt(double v) { return zmu::wire::TruncateToInt32(v); }
float DoubleToFloat(double v) { return static_cast<float>(v); }

void Undefined(NcTask& t) {
    t.Stop(kNcErrInstruction);
    printk(KERN_ERR "undefined Opcode in nc-Interpreter: %i (%x h)\n", t.opcode, t.opcode);
    // Besides stopping this task, an unknown instruction raises the command error bit in the
    // shared error register.
    Cncp().ERRORREG |= zmu::wire::kErrorregCommand;
}

// Executes the instruction whose word lies at `instruction`; the instruction pointer already
// stands after the word.
void Execute(NcTask& t, std::uint32_t instruction) {
    GdNcRecord& r = t.r;
    std::int32_t a = 0, b = 0, c = 0;
    std::int32_t iv = 0;
    float fv = 0.0f;
    double dv = 0.0;
    std::uint8_t* p = nullptr;
    bool known = false;
    // Operands must be read in the order in which they lie in the code, because each read moves
    // the instruction pointer on. Every operand has to be read before t.Ip() can serve as a return
    // address.
    switch (t.opcode) {
        // ---- Control flow and frames ----
        case 0: {  // call
            if (!t.Operand(a)) return;
            const std::uint32_t ret = t.Ip();
            // Checked before the push, so that a bad target leaves the stack unchanged.
            if (!t.area.CodeAddress(a)) {
                t.StopBadPointer(t.area.code_off + static_cast<std::uint32_t>(a));
                return;
            }
            if (t.Push(&ret, 4)) t.JumpCode(a);
            return;
        }
        // Neither this nor the release below checks the new stack pointer. The stack check of the
        // next step in NcStepTask catches a pointer that has left the stack.
        case 1:  // reserve
            if (t.Operand(a)) r.sp = NcRef(r.sp.offset() + static_cast<std::uint32_t>(a));
            return;
        case 2:  // release
            if (t.Operand(a)) r.sp = NcRef(r.sp.offset() - static_cast<std::uint32_t>(a));
            return;
        case 3:
            if (t.Operand(a)) t.JumpCode(a);
            return;
        case 4:  // jump when the word at the stack pointer (the value just released) is 0
            if (!t.Operand(a)) return;
            // A release only moves the pointer, so the word is still there. No instruction may
            // push between the release and this jump, or the condition would be overwritten.
            p = t.StackBytes(r.sp.offset(), 4);
            if (p == nullptr) {
                t.Stop(kNcErrStackOverflow);
                return;
            }
            if (Load<std::int32_t>(p) == 0) t.JumpCode(a);
            return;
        case 6: Return(t); return;
        case 7: ReturnFromEvent(t); return;
        case 8:
        case 1004: return;
        case 9: {  // enter procedure
            const std::uint32_t frame = r.fp.offset();
            // Runs right after a call. The old frame pointer ends up at frame - 4 with the return
            // address below it, as Return and ReturnValue expect.
            if (t.Push(&frame, 4)) r.fp = r.sp;
            return;
        }
        case 10:
            // An empty stack: globals are addressed from its very start, because gp is set to the
            // same place.
            r.sp = r.fp = r.gp = NcRef(t.area.StackOff());
            r.valuelist = NcRef(t.area.ValueListOff(0));
            return;
        case 11:
        case 106:  // halt on this instruction
            // The pointer goes back onto the instruction, so a restarted task halts here again.
            // Instruction 105 leaves it behind, so there a restart continues with the next
            // instruction.
            t.SetIp(instruction);
            r.tskstate = kNcStopped;
            return;
        case 105: r.tskstate = kNcStopped; return;
        case 113: {
            // Ends a loop body: the popped address is that of instruction 115, pushed by LoopStep.
            std::uint32_t ret;
            if (t.PopValue(ret)) t.JumpTo(ret);
            return;
        }
        case 114:
            if (t.Operand(a)) OpenLoop(t, a);
            return;
        case 1018:
            if (t.PopValue(a)) OpenLoop(t, a);
            return;
        case 115: LoopStep(t, instruction); return;
        case 116: {  // end of program
            // The fields below are set after the initialization and must stay behind it, so that
            // the task ends up stopped with the line of the program's first instruction on
            // display.
            CNCTskInit(t.task);
            r.tskstackfree = kNcStackSize;
            r.tskline = r.insline =
                zmu::compiler::LineOf(Load<std::uint32_t>(t.area.code + kNcCodeOffset));
            r.tskstate = kNcStopped;
            return;
        }
        case 169: ReturnValue(t); return;

        // ---- Constants, variables, conversions ----
        case 12:
            if (t.Operand(a)) ari(t, a);
            return;
        case 13:
        case 14:
            if (t.Operand(a)) t.PushValue(a, kNcTypeInteger);
            return;
        case 15:
            if (t.OperandFloat(fv)) t.PushValue(fv, kNcTypeFloat);
            return;
        case 16:
            if (t.OperandDouble(dv)) t.PushValue(dv, kNcTypeDouble);
            return;
        // For int variables, 17, 18, 21 and 22 address from gp and 19, 20, 23 and 24 from fp. The
        // numbers up to 20 are the bool forms, which turn a non-zero value into 1 both when
        // loading and when storing.
        case 17:
        case 19:
        case 21:
        case 23:
            if (!t.Operand(a)) return;
            p = t.Variable((t.opcode == 17 || t.opcode == 21) ? r.gp.offset() : r.fp.offset(), a, 4);
            if (p == nullptr) return;
            iv = Load<std::int32_t>(p);
            t.PushValue(t.opcode <= 19 ? std::int32_t{iv != 0} : iv, kNcTypeInteger);
            return;
        // The target is looked up before the value is popped, so a bad address leaves the value on
        // the stack.
        case 18:
        case 20:
        case 22:
        case 24:
            if (!t.Operand(a)) return;
            p = t.Variable((t.opcode == 18 || t.opcode == 22) ? r.gp.offset() : r.fp.offset(), a, 4);
            if (p == nullptr || !t.PopValue(iv)) return;
            Put(p, t.opcode <= 20 ? std::int32_t{iv != 0} : iv);
            return;
        // The order is reversed here: for float the lower pair, 25 and 26, works on the frame and
        // 27 and 28 on the globals. Double goes back to globals first, with 29 and 30.
        case 25:
        case 27:
            if (!t.Operand(a)) return;
            p = t.Variable(t.opcode == 27 ? r.gp.offset() : r.fp.offset(), a, 4);
            if (p != nullptr) t.PushValue(Load<float>(p), kNcTypeFloat);
            return;
        case 26:
        case 28:
            if (!t.Operand(a)) return;
            p = t.Variable(t.opcode == 28 ? r.gp.offset() : r.fp.offset(), a, 4);
            if (p != nullptr && t.PopValue(fv)) Put(p, fv);
            return;
        case 29:
        case 31:
            if (!t.Operand(a)) return;
            p = t.Variable(t.opcode == 29 ? r.gp.offset() : r.fp.offset(), a, 8);
            if (p != nullptr) t.PushValue(Load<double>(p), kNcTypeDouble);
            return;
        case 30:
        case 32:
            if (!t.Operand(a)) return;
            p = t.Variable(t.opcode == 30 ? r.gp.offset() : r.fp.offset(), a, 8);
            if (p != nullptr && t.PopValue(dv)) Put(p, dv);
            return;
        case 59: Convert<std::int32_t, std::int32_t>(t, IntToBool, kNcTypeInteger); return;
        case 60: Convert<std::int32_t, float>(t, IntToFloat, kNcTypeFloat); return;
        case 61: Convert<std::int32_t, double>(t, IntToDouble, kNcTypeDouble); return;
        case 62: Convert<float, std::int32_t>(t, FloatToBool, kNcTypeInteger); return;
        case 63: Convert<float, std::int32_t>(t, FloatToInt, kNcTypeInteger); return;
        case 64: Convert<float, double>(t, FloatToDouble, kNcTypeDouble); return;
        case 65: Convert<double, std::int32_t>(t, DoubleToBool, kNcTypeInteger); return;
        case 66: Convert<double, std::int32_t>(t, DoubleToInt, kNcTypeInteger); return;
        case 67: Convert<double, float>(t, DoubleToFloat, kNcTypeFloat); return;

        // ---- System variables ----
        case 39:
        case 45:
            // The first operand is the code of the system variable. The second is not the axis
            // itself but the address of the int variable that holds it, taken from gp for 39 and
            // from fp for 45.
            if (!t.Operand(a) || !t.Operand(b) || !t.Operand(c)) return;
            if (AxisArgument(t, t.opcode == 39 ? r.gp.offset() : r.fp.offset(), b, iv))
                t.PushValue(MFaqrBool(a, iv, c), kNcTypeInteger);
            return;
        case 40:
        case 46: {
            if (!t.Operand(a) || !t.Operand(b) || !t.Operand(c)) return;
            std::int32_t v;
            if (AxisArgument(t, t.opcode == 40 ? r.gp.offset() : r.fp.offset(), b, iv) &&
                t.PopValue(v))
                MFaqwBool(a, iv, c, v);
            return;
        }
        case 41:
        case 47:
            if (!t.Operand(a) || !t.Operand(b)) return;
            if (AxisArgument(t, t.opcode == 41 ? r.gp.offset() : r.fp.offset(), b, iv))
                t.PushValue(MFaqrInt(a, iv), kNcTypeInteger);
            return;
        // Writes take the axis from its variable first and pop the value only if that worked. The
        // instruction pairs up to 50 follow the same pattern.
        case 42:
        case 48: {
            if (!t.Operand(a) || !t.Operand(b)) return;
            std::int32_t v;
            if (AxisArgument(t, t.opcode == 42 ? r.gp.offset() : r.fp.offset(), b, iv) &&
                t.PopValue(v))
                MFaqwInt(a, iv, v);
            return;
        }
        case 43:
        case 49:
            if (!t.Operand(a) || !t.Operand(b)) return;
            if (AxisArgument(t, t.opcode == 43 ? r.gp.offset() : r.fp.offset(), b, iv))
                t.PushValue(MFaqrDouble(a, iv), kNcTypeDouble);
            return;
        case 44:
        case 50:
            if (!t.Operand(a) || !t.Operand(b)) return;
            if (AxisArgument(t, t.opcode == 44 ? r.gp.offset() : r.fp.offset(), b, iv) &&
                t.PopValue(dv))
                MFaqwDouble(a, iv, dv);
            return;
        case 51:
            if (!t.Operand(a)) return;
            if (const auto v = zmu::wire::LoadGcncpInt(Cncp(), static_cast<std::uint32_t>(a))) {
                t.PushValue(*v, kNcTypeInteger);
            } else {
                t.StopBadOperand(kNcErrInstruction, "gcncp offset", a);
            }
            return;
        case 52:
            if (t.Operand(a)) StoreSysInt(t, a);
            return;
        case 53:
            if (!t.Operand(a)) return;
            if (const auto v = zmu::wire::LoadGcncpDouble(Cncp(), static_cast<std::uint32_t>(a))) {
                t.PushValue(*v, kNcTypeDouble);
            } else {
                t.StopBadOperand(kNcErrInstruction, "gcncp offset", a);
            }
            return;
        case 54:
            if (t.Operand(a)) StoreSysDouble(t, a);
            return;
        case 55:
            if (!t.Operand(a)) return;
            // The result is ignored on purpose: for a bad number the task is already stopped and
            // `a` is now 999, so the load stays inside the array and the push still happens.
            UserVariable(t, a, "CI number");
            t.PushValue(LoadCi(a), kNcTypeInteger);
            return;
        case 56:
            // The pop comes before the range check, so the value leaves the stack even when the
            // store is refused.
            if (t.Operand(a) && t.PopValue(iv) && UserVariable(t, a, "CI number")) StoreCi(a, iv);
            return;
        case 57:
            if (!t.Operand(a)) return;
            UserVariable(t, a, "CD number");
            t.PushValue(Mailbox().CD[a], kNcTypeDouble);
            return;
        case 58:
            if (t.Operand(a) && t.PopValue(dv) && UserVariable(t, a, "CD number"))
                Mailbox().CD[a] = dv;
            return;
        case 2004:
            // The operand is read only to step over it; the index comes from the stack.
            if (!t.Operand(a) || !t.PopValue(b)) return;
            UserVariable(t, b, "CI index");
            t.PushValue(LoadCi(b), kNcTypeInteger);
            return;
        case 2005:
            // The value lies on top and the index below it, so they have to be popped in this
            // order.
            if (t.Operand(a) && t.PopValue(iv) && t.PopValue(b) && UserVariable(t, b, "CI index"))
                StoreCi(b, iv);
            return;
        case 2006:
            if (!t.Operand(a) || !t.PopValue(b)) return;
            UserVariable(t, b, "CD index");
            t.PushValue(Mailbox().CD[b], kNcTypeDouble);
            return;
        case 2007:
            if (t.Operand(a) && t.PopValue(dv) && t.PopValue(b) && UserVariable(t, b, "CD index"))
                Mailbox().CD[b] = dv;
            return;
        case 2010: {
            if (!t.Operand(a) || !t.PopValue(b)) return;
            const std::int32_t status = MFaqrIntNdx(3010, b, 0, &iv);
            // The value is pushed even when the read failed, and the status is judged afterwards.
            // If the push itself fails, its error is kept.
            if (t.PushValue(iv, kNcTypeInteger)) IndexedResult(t, status);
            return;
        }
        case 2011:
            if (t.Operand(a) && t.PopValue(iv) && t.PopValue(b))
                IndexedResult(t, MFaqwIntNdx(3011, b, 0, iv));
            return;
        case 2012: {
            if (!t.Operand(a) || !t.PopValue(b)) return;
            const std::int32_t status = MFaqrDoubleNdx(3012, b, 0, &dv);
            if (t.PushValue(dv, kNcTypeDouble)) IndexedResult(t, status);
            return;
        }
        case 2013:
            if (t.Operand(a) && t.PopValue(dv) && t.PopValue(b))
                IndexedResult(t, MFaqwDoubleNdx(3013, b, 0, dv));
            return;
        case 2014:
        case 2020: {
            // Here the variable code and the address of the axis variable are operands, while the
            // index comes from the stack.
            if (!t.Operand(a) || !t.Operand(b)) return;
            std::int32_t axis, index;
            if (!AxisArgument(t, t.opcode == 2014 ? r.gp.offset() : r.fp.offset(), b, axis) ||
                !t.PopValue(index))
                return;
            const std::int32_t status = MFaqrIntNdx(a, index, axis, &iv);
            if (t.PushValue(iv, kNcTypeInteger)) IndexedResult(t, status);
            return;
        }
        case 2015:
        case 2021: {
            if (!t.Operand(a) || !t.Operand(b)) return;
            std::int32_t axis, index;
            // The axis is read first, then the value and then the index are popped; a failure in
            // the chain skips the write.
            if (AxisArgument(t, t.opcode == 2015 ? r.gp.offset() : r.fp.offset(), b, axis) &&
                t.PopValue(iv) && t.PopValue(index))
                IndexedResult(t, MFaqwIntNdx(a, index, axis, iv));
            return;
        }
        case 2016:
        case 2022: {
            if (!t.Operand(a) || !t.Operand(b)) return;
            std::int32_t axis, index;
            if (!AxisArgument(t, t.opcode == 2016 ? r.gp.offset() : r.fp.offset(), b, axis) ||
                !t.PopValue(index))
                return;
            const std::int32_t status = MFaqrDoubleNdx(a, index, axis, &dv);
            if (t.PushValue(dv, kNcTypeDouble)) IndexedResult(t, status);
            return;
        }
        case 2017:
        case 2023: {
            if (!t.Operand(a) || !t.Operand(b)) return;
            std::int32_t axis, index;
            if (AxisArgument(t, t.opcode == 2017 ? r.gp.offset() : r.fp.offset(), b, axis) &&
                t.PopValue(dv) && t.PopValue(index))
                IndexedResult(t, MFaqwDoubleNdx(a, index, axis, dv));
            return;
        }
        case 1017:
            t.PushValue(static_cast<std::int32_t>(Status().samples), kNcTypeInteger);
            return;

        // ---- Timers ----
        case 33:
            t.PushValue(static_cast<std::int32_t>(NcTimerValue()), kNcTypeInteger);
            return;
        case 34:  // the duration in timer units from the stack
            if (t.PopValue(iv)) StartTimer(t, iv);
            return;
        // Top leaves the double where it is, so unlike instruction 34 nothing is popped here.
        case 10011:  // the duration in seconds stays on the stack
            p = t.Top(8);
            // One second has 15625 timer units, so a unit is 64 microseconds. 2.0 s gives 31250
            // units, and 0.5 s gives 7812.5, cut to 7812.
            if (p != nullptr) StartTimer(t, zmu::wire::TruncateToInt32(Load<double>(p) * 15625.0));
            return;
        case 10000: WaitForProfiles(t, instruction); return;
        case 10001: WaitForTime(t, instruction); return;

        // ---- Task control ----
        case 117: TaskControl(t, 209); return;
        case 118: TaskControl(t, 210); return;
        case 119: TaskControl(t, 212); return;
        case 1005: TaskControl(t, 211); return;
        case 1006: TaskControl(t, 213); return;
        case 1014: TaskControl(t, 2052); return;

        // ---- Events ----
        case 103:
        case 104:
            if (!t.Operand(a)) return;
            // The cast refuses negative event numbers together with those that are too large.
            if (static_cast<std::uint32_t>(a) < kNcEvents) {
                std::uint32_t handler = 0;
                if (t.opcode == 103)
                    std::memcpy(&handler, t.area.code + kNcEventVectorOffset + 4 * a, 4);
                // Instruction 103 enables an event only if its vector entry holds a handler. For
                // 104 the handler stays 0, so the same line disables the event.
                r.eventenable[a] = handler != 0;
            } else {
                t.Stop(kNcErrEvent);
            }
            CheckHandlerInstalled(r);
            return;

        // ---- LEDs and the interrupt line to the host ----
        case 35:
            if (!t.Operand(a)) return;
            iv = ReadLed(a, known);
            // The level is inverted, so 0 reads as 1. Instruction 36 inverts in the same way when
            // writing. An unknown code pushes nothing and does not stop the task.
            if (known) t.PushValue(std::int32_t{iv == 0}, kNcTypeInteger);
            return;
        case 36:
            // A code that cannot be written returns before the pop, so the value stays on the
            // stack.
            if (!t.Operand(a) || !IsLedWrite(a) || !t.PopValue(iv)) return;
            WriteLed(a, iv == 0);
            return;

        default: Undefined(t); return;
    }
}

}  // namespace

// ---- The step ---------------------------------------------------------------------------

void NcStepTask(NcTask& t) {
    GdNcRecord& r = t.r;
    // Comes before the state test, so events are looked at even while the task is waiting or
    // stopped. It also comes before the fetch, so a handler entered here runs its first
    // instruction in this step.
    if (r.eventsenabled != 0) CheckEvents(t);
    if (r.tskstate != kNcRunning) return;

    if (r.lines[0] != r.tskline) {
        r.lines[2] = r.lines[1];
        r.lines[1] = r.lines[0];
        r.lines[0] = r.tskline;
    }

    const std::uint32_t ip = r.ip.offset();
    // Must be set before the instruction is decoded, because it belongs to this instruction
    // pointer; 0 means that no instruction can be read there.
    t.limit_ = t.area.InstructionLimit(ip);
    if (t.limit_ == 0) {
        t.StopBadPointer(ip);
        return;
    }
    const std::uint32_t word = Load<std::uint32_t>(NcTask::At(ip));
    t.opcode = zmu::compiler::OpcodeOf(word);
    r.insline = zmu::compiler::LineOf(word);
    // `ip` itself keeps the address of the instruction word, which Execute needs for halts, waits
    // and loops that return to it.
    r.ip = NcRef(ip + kWordBytes);

    // The profile wait keeps the line of the element it waits for as the element line.
    const bool element_line = t.opcode == 10000;
    if (!element_line) r.tskline = r.insline;

    // Signed 64 bits, so a stack pointer below the stack start gives a negative use instead of
    // wrapping. Eight bytes below gives free = kNcStackSize + 8, which the second test reports as
    // underflow.
    const std::int64_t used = std::int64_t{r.sp.offset()} - t.area.StackOff();
    const std::int64_t free = kNcStackSize - used;
    // Stored before the two tests, so the value that led to a stack error can still be read from
    // the record.
    r.tskstackfree = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(free, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
    // Stops the task before the instruction runs, while MinCncStackFree bytes are no longer left,
    // not only when the stack is completely full.
    if (free < MinCncStackFree) {
        t.Stop(kNcErrStackOverflow);
        return;
    }
    if (free > kNcStackSize) {
        t.Stop(kNcErrStackUnderflow);
        return;
    }

    if (r.singlestep != 0) {
        // A negative singlestepline marks the start of a step: this instruction runs and its line
        // becomes the stepped one. Further instructions of that line run too, until the first one
        // from another line.
        if (r.singlestepline < 0 || r.insline == r.singlestepline) {
            r.singlestepline = r.tskline;
        } else {
            r.tskstate = kNcStepped;
            r.singlestep = 0;
            // The instruction of the new line has not run yet, so the pointer goes back to it for
            // the next step.
            r.ip = NcRef(ip);
            r.insline = r.tskline = r.lines[0] = r.singlestepline;
            return;
        }
    }

    std::int32_t* e = t.area.element;
    e[0] = 0;
    // For the profile wait tskline still holds the earlier line, so the line of the instruction
    // itself is entered here.
    e[1] = element_line ? r.insline : r.tskline;
    e[2] = t.task;
    e[3] = e[4] = e[5] = 0;
    e[6] = e[7] = -1;

    Execute(t, ip);
}

// Does nothing for a task number out of range or a task without a record. Since GdNc and
// NcStepping are shared by all tasks, two steps must not run at the same time.
void NextNcOpcode(std::int32_t task) {
    if (task < 0 || task >= kNcTasks || NcAreas[task].rec == nullptr) return;
    NcTask t(task);
    GdNc = &t.r;
    NcStepping = task;
    NcStepTask(t);
    // -1 means that no task is being stepped. GdNc is not reset and goes on pointing to the record
    // of the last task.
    NcStepping = -1;
}
