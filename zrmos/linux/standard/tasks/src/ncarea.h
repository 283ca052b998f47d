// Inside the task interpreter: where each task's memory lies, and checked access to it.
//
// The task records lie in the board window, where the host can reach them, and task code is
// downloaded from outside. So the interpreter never trusts an address it finds in a record or
// derives from an operand: `NcArea` keeps each task's areas in module memory, and `NcTask` offers
// the stack, variable, code and jump accesses of one step, each checked against those areas. A
// check that fails stops the task with its error code; the access is not made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "zmu/motion/movemode.h"
#include "zmu/tasks/gdncs.h"
#include "zmu/wire/access.h"
#include "zmu/wire/opcodes.h"

namespace zmu::tasks {

// Reads and writes of task data (stack words, operands) at any alignment.
template <class T>
T Load(const std::uint8_t* p) {
    return zmu::wire::load<T>(p, 0);
}
template <class T>
void Put(std::uint8_t* p, T v) {
    zmu::wire::store(p, 0, v);
}

// An event entered between the release of a call's arguments (op::Release) and the call
// (op::Call) would overwrite them with its frame: the arguments then lie above the stack
// pointer, in the 8 bytes the caller reserved for the return address and frame pointer and in
// the argument block after them. The event frame is therefore placed beyond the largest block a
// call can have (8 bytes and 19 parameters of at most 8 bytes), and op::ReturnEvent takes the
// same gap off again.
inline constexpr std::uint32_t kNcEventFrameGap = 8 + 19 * 8;
// The event frame: two words left as they are, then the instruction pointer, the last value type
// and the value-list pointer; the handler's op::Enter pushes the frame pointer after it.
inline constexpr std::uint32_t kNcEventFrameSize = 20;

// A task's memory as the module placed it (window offsets and the addresses they name).
struct NcArea {
    GdNcRecord* rec = nullptr;
    std::uint32_t rec_off = 0;
    std::uint8_t* code = nullptr;
    std::uint32_t code_off = 0;
    std::uint32_t code_size = 0;
    std::uint8_t* cbuf = nullptr;
    std::uint32_t cbuf_off = 0;
    std::uint32_t cbuf_size = 0;
    // The element source record: the move mode record that the motion instructions hand to the
    // axis control (flags, element line, task number, 0, path velocity 0, two auxiliary axes -1),
    // built anew before every instruction; the move writes its flags and path velocity into it.
    zmu::motion::Mode element;
    // What the run since the task's last start left that must not outlive it: the axes its
    // moves named (jogs, path moves, spooler starts). (The controller-wide values it wrote:
    // programvalues.h.)
    std::uint32_t motionaxes = 0;

    std::uint32_t StackOff() const { return rec_off + offsetof(GdNcRecord, stack); }
    std::uint32_t ValueListOff(int level) const {
        return rec_off + offsetof(GdNcRecord, valuelists) +
               static_cast<std::uint32_t>(level) * kNcValuesPerLevel * 8;
    }
    std::uint32_t WaitTrampolineOff(int level) const {
        return rec_off + offsetof(GdNcRecord, waittrampoline) +
               static_cast<std::uint32_t>(level) * kNcWaitTrampolineWords * 4;
    }
    std::uint32_t TimerTrampolineOff(int level) const {
        return rec_off + offsetof(GdNcRecord, timertrampoline) +
               static_cast<std::uint32_t>(level) * kNcTimerTrampolineWords * 4;
    }
    // True for a 4-aligned code address (byte offset in the task code file) at which an
    // instruction word fits: at or after byte 1536 and inside the code memory.
    bool CodeAddress(std::int64_t address) const {
        return address >= kNcCodeOffset && address + 4 <= std::int64_t{code_size} &&
               address % 4 == 0;
    }
    // End (exclusive) of the area an instruction at window offset `ip` may take its operands
    // from: the code memory or one of the trampoline blocks; 0 when the instruction word at `ip`
    // does not lie wholly in one of them or `ip` is not 4-aligned.
    std::uint32_t InstructionLimit(std::uint32_t ip) const;
};

extern NcArea NcAreas[kNcTasks];
extern GdNcRecord* GdNcs;
// Start of the board window, in which every area of NcAreas lies.
extern std::uint8_t* NcWindow;

// The area of a record of GdNcs.
inline NcArea& NcAreaOf(const GdNcRecord& r) {
    return NcAreas[&r - GdNcs];
}
// The task being stepped (-1: none), for the fatal-exception report.
extern int NcStepping;

// The operands of the instruction being executed: operand k begins at bytes + at[k], as the
// instruction set's operand kinds place them.
struct NcOperands {
    std::uint32_t instruction = 0;        // window offset of the instruction word
    const std::uint8_t* bytes = nullptr;  // the first operand byte
    const std::uint32_t* at = nullptr;
    zmu::wire::OperandLayout laidOut;  // for operands whose own bytes give their sizes

    // The first operand follows the instruction word directly.
    const std::uint8_t* At(int k) const { return k == 0 ? bytes : bytes + at[k]; }
    std::int32_t Int(int k) const { return Load<std::int32_t>(At(k)); }
    float Float(int k) const { return Load<float>(At(k)); }
    double Double(int k) const { return Load<double>(At(k)); }
};

// One step's view of a task: its record and checked accesses. Every failing check stops the
// task (error word, error line = current line, state 1).
class NcTask {
  public:
    explicit NcTask(int task) : area(NcAreas[task]), r(*area.rec), task(task) {}

    NcArea& area;
    GdNcRecord& r;
    const int task;
    std::uint16_t opcode = 0;  // the instruction being executed, for messages

    void Stop(std::int32_t error);
    // Stop with a log line naming the operand: "Task %i, Line %i: <what> %i of instruction %i
    // out of range".
    void StopBadOperand(std::int32_t error, const char* what, std::int64_t value);
    // The instruction pointer check's report and error 128.
    void StopBadPointer(std::uint32_t ip);

    // Address inside the window of a checked offset.
    static std::uint8_t* At(std::uint32_t off) { return NcWindow + off; }

    // `len` bytes of the stack area at window offset `addr`, or null.
    std::uint8_t* StackBytes(std::uint64_t addr, std::uint32_t len) const {
        const std::uint64_t base = area.StackOff();
        if (addr < base || addr + len > base + kNcStackSize) return nullptr;
        return At(static_cast<std::uint32_t>(addr));
    }
    // A variable of `len` bytes at `base` + `operand` (base the global or the frame pointer);
    // outside the stack: error 4 with a log line.
    std::uint8_t* Variable(std::uint32_t base, std::int32_t operand, std::uint32_t len) {
        std::uint8_t* p = StackBytes(std::int64_t{base} + operand, len);
        if (p == nullptr) StopBadOperand(kNcErrInstruction, "variable address", operand);
        return p;
    }

    // Error 8 when the value would leave the stack.
    bool Push(const void* value, std::uint32_t len) {
        const std::uint32_t sp = r.sp.offset();
        std::uint8_t* p = StackBytes(sp, len);
        if (p == nullptr) {
            Stop(kNcErrStackOverflow);
            return false;
        }
        std::memcpy(p, value, len);
        r.sp = NcRef(sp + len);
        return true;
    }
    // The `len` bytes just below the stack pointer (the top values); error 16 when they are not
    // all on the stack.
    std::uint8_t* Top(std::uint32_t len) {
        std::uint8_t* p = StackBytes(std::int64_t{r.sp.offset()} - len, len);
        if (p == nullptr) Stop(kNcErrStackUnderflow);
        return p;
    }
    // Error 16 below the stack base.
    bool Pop(void* value, std::uint32_t len) {
        const std::uint8_t* p = Top(len);
        if (p == nullptr) return false;
        std::memcpy(value, p, len);
        r.sp = NcRef(r.sp.offset() - len);
        return true;
    }
    template <class T>
    bool PushValue(T v, std::int32_t type) {
        if (!Push(&v, sizeof v)) return false;
        r.lasttype = type;
        return true;
    }
    template <class T>
    bool PopValue(T& v) {
        return Pop(&v, sizeof v);
    }

    // Lays out the operands of the instruction at position `index` of the instruction set from
    // the instruction pointer and moves the pointer past them. An operand that would leave the
    // instruction's area: error 128, the pointer left on the first word that does not fit; an
    // axis count outside 0 to 26: error 4.
    bool TakeOperands(std::size_t index, NcOperands& o) {
        const std::uint32_t ip = r.ip.offset();
        const zmu::wire::FixedLayout& fixed = zmu::wire::kFixedLayouts[index];
        o.bytes = At(ip);
        o.at = fixed.layout.at.data();
        if (fixed.fixed && ip <= limit_ && fixed.size <= limit_ - ip) {
            r.ip = NcRef(ip + fixed.size);
            return true;
        }
        return TakeLaidOutOperands(index, o);
    }
    // The operands whose sizes their own bytes give, and operands that do not fit.
    bool TakeLaidOutOperands(std::size_t index, NcOperands& o);

    // Jumps to a code address (a byte offset in the task code file); error 128 when it is not a
    // 4-aligned address of the code. A jump to an instruction pointer (window offset: a return
    // address, a trampoline) is checked the same way.
    bool JumpCode(std::int32_t address);
    bool JumpTo(std::uint32_t ip);

    std::uint32_t Ip() const { return r.ip.offset(); }
    void SetIp(std::uint32_t ip) { r.ip = NcRef(ip); }
    // Puts the instruction pointer back on the instruction word at `instruction` and waits for
    // the next tick.
    void WaitTick(std::uint32_t instruction) {
        SetIp(instruction);
        r.tskstate |= kNcWaitTick;
    }

  private:
    std::uint32_t limit_ = 0;  // operand limit of the current instruction
    friend void NcStepTask(NcTask& t);
};

// How the interpreter treats an instruction.
enum class NcSupport : std::uint8_t {
    Unknown,    // no instruction of the set
    Executed,   // executed by its handler
    NotBuilt,   // refused as an undefined instruction (error 4) until its handler is built
    Undefined,  // refused as an undefined instruction for good: the interpreter has none such
};
using NcHandler = void (*)(NcTask& t, const NcOperands& o);
// A row of the interpreter's dispatch table: the instruction and its handler (none when
// refused).
struct NcInstruction {
    std::uint16_t code = 0;
    NcSupport support = NcSupport::Unknown;
    NcHandler run = nullptr;
};
// The dispatch table: one row for every instruction of the instruction set.
std::span<const NcInstruction> NcInstructionTable();
NcSupport NcInstructionSupport(std::uint16_t opcode);

// Enters an event handler when an enabled event is raised (interpreter, first in every step).
// Returns the event level.
std::int32_t CheckEvents(NcTask& t);
// Sets the events-enabled word from the eight enable flags.
void CheckHandlerInstalled(GdNcRecord& r);
// The operator instruction (op::Operator): operation `operation` (oper::) on the values on top
// of the stack.
void ari(NcTask& t, std::int32_t operation);

}  // namespace zmu::tasks
