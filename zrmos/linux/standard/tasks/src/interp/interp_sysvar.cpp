// The system-variable instructions of the task interpreter: axis qualifiers and the indexed
// variables through the machine functions by number, the common parameters by offset, the LEDs.
#include "interp_sysvar.h"

#include <cmath>

#include "programvalues.h"
#include "services_internal.h"
#include "zmu/board/log.h"
#include "zmu/tasks/nc.h"
#include "zmu/wire/gcncp.h"
#include "zmu/wire/sysvars.h"

namespace zmu::tasks {

using zmu::board::printk;
using namespace detail;

namespace {

namespace sv = zmu::wire::sysvar;

// The variables whose numbers or offsets the handlers name.
constexpr const sv::Var& kSysVarInt = sv::Named("SysVarInt");
// The names resolve at compile time, so the handlers compare and pass plain numbers and look up no
// name while a task runs.
constexpr const sv::Var& kSysVarDbl = sv::Named("SysVarDbl");
constexpr const sv::Var& kIpolMode = sv::Named("IPOLMODE");
constexpr const sv::Var& kPathVelocity = sv::Named("TRVL");
constexpr const sv::Var& kPathEndVelocity = sv::Named("TRTVL");

// The int variable holding the axis or index argument of a system-variable instruction.
template <Scope S>
bool AxisArgument(NcTask& t, std::int32_t address, std::int32_t& axis) {
    // The operand gives only the address of the variable; the axis number is what the task's
    // memory holds there now, so one instruction can serve a different axis on each pass. On a
    // null pointer axis stays unset, and callers must not use it after false.
    const std::uint8_t* p = t.Variable(Base<S>(t), address, 4);
    if (p == nullptr) return false;
    axis = Load<std::int32_t>(p);
    return true;
}

// Result of an indexed system-variable function: 0 success, 2 an index out of range (error
// 1024), any other value another failure (error 4).
void IndexedResult(NcTask& t, std::int32_t status) {
    if (status == kNdxOk) return;
    t.Stop(status == kNdxUnknownIndex ? kNcErrIndex : kNcErrInstruction);
}

// A value that is not a number or infinite is kept by no system variable: the task stops with
// error 4 and one log line, as a motion instruction with such a value does, and nothing is
// written.
bool FiniteSysValue(NcTask& t, std::int32_t number, double v) {
    if (std::isfinite(v)) return true;
    printk(KERN_ERR "Task %i, Line %i: %g for system variable %i is not a finite number\n", t.task,
           t.r.tskline, v, number);
    t.Stop(kNcErrInstruction);
    return false;
}

// The board's lights and the interrupt line to the host: the variable's numbers and the machine
// functions that read and write it.
struct Light {
    const sv::Var& var;
    std::int32_t (*read)();
    void (*write)(std::int32_t on);
};
const Light kLights[] = {
    {sv::Named("LEDRD"), MFRdLedRd, MFWrLedRd},
    {sv::Named("LEDYL"), MFRdLedYl, MFWrLedYl},
    {sv::Named("LEDGN"), MFRdLedGn, MFWrLedGn},
    {sv::Named("IRQPC"), MFRdIrqPc, MFWrIrqPc},
};

// The light a load (`read`) or store names; null for none.
const Light* LightOf(std::int32_t code, bool read) {
    // Loads match the read number and stores the write number, so the same light is found by
    // whichever code the instruction carries.
    for (const Light& l : kLights)
        if ((read ? l.var.read : l.var.write) == code) return &l;
    return nullptr;
}

}  // namespace

namespace sysvars {

// The bit number comes from the third operand, not from the stack, and the result goes onto the
// stack as an integer.
template <Scope S>
void LoadQualBoolean(NcTask& t, const NcOperands& o) {
    std::int32_t axis;
    if (AxisArgument<S>(t, o.Int(1), axis))
        t.PushValue(MFaqrBool(o.Int(0), axis, o.Int(2)), kNcTypeInteger);
}

template <Scope S>
void StoreQualBoolean(NcTask& t, const NcOperands& o) {
    // The axis is resolved before the pop. If that fails, the value stays on the stack and nothing
    // is written; the short-circuit also keeps an unset axis or v from reaching the machine
    // function.
    std::int32_t axis, v;
    if (AxisArgument<S>(t, o.Int(1), axis) && t.PopValue(v)) MFaqwBool(o.Int(0), axis, o.Int(2), v);
}

template <Scope S>
void LoadQualInteger(NcTask& t, const NcOperands& o) {
    std::int32_t axis;
    if (AxisArgument<S>(t, o.Int(1), axis)) t.PushValue(MFaqrInt(o.Int(0), axis), kNcTypeInteger);
}

template <Scope S>
void StoreQualInteger(NcTask& t, const NcOperands& o) {
    std::int32_t axis, v;
    if (AxisArgument<S>(t, o.Int(1), axis) && t.PopValue(v)) MFaqwInt(o.Int(0), axis, v);
}

template <Scope S>
void LoadQualDouble(NcTask& t, const NcOperands& o) {
    std::int32_t axis;
    if (AxisArgument<S>(t, o.Int(1), axis)) t.PushValue(MFaqrDouble(o.Int(0), axis), kNcTypeDouble);
}

// The checks run in the order axis, pop, finite value, and only a value that passes all three is
// noted and written. A NaN is already off the stack when the task stops.
template <Scope S>
void StoreQualDouble(NcTask& t, const NcOperands& o) {
    std::int32_t axis;
    double v;
    if (AxisArgument<S>(t, o.Int(1), axis) && t.PopValue(v) && FiniteSysValue(t, o.Int(0), v)) {
        // The write is noted before it is made, and only after the value has been accepted, so a
        // refused value leaves no note behind.
        values::NoteAxisWrite(t.task, o.Int(0), axis);
        MFaqwDouble(o.Int(0), axis, v);
    }
}

void LoadSysInteger(NcTask& t, const NcOperands& o) {
    const std::int32_t offset = o.Int(0);
    // The test asks whether the offset names an integer word, not whether the word is non-zero: a
    // stored 0 is pushed like any other value.
    if (const auto v = zmu::wire::LoadGcncpInt(Cncp(), static_cast<std::uint32_t>(offset))) {
        t.PushValue(*v, kNcTypeInteger);
    } else {
        t.StopBadOperand(kNcErrInstruction, "gcncp offset", offset);
    }
}

// The interpolation mode word is guarded.
void StoreSysInteger(NcTask& t, const NcOperands& o) {
    const std::int32_t offset = o.Int(0);
    std::int32_t v;
    // The value is popped before the offset is checked, so a refused store has consumed its
    // operand too.
    if (!t.PopValue(v)) return;
    // The word is read only to find out whether the offset is valid for an integer; its content is
    // dropped.
    if (!zmu::wire::LoadGcncpInt(Cncp(), static_cast<std::uint32_t>(offset))) {
        t.StopBadOperand(kNcErrInstruction, "gcncp offset", offset);
        return;
    }
    // The first mask is tested in MODEREG, the second in the value being stored: a program sets
    // bit 24 there to get past the comparison.
    constexpr std::int32_t kModeChecks = 1 << 17;
    constexpr std::int32_t kModeForce = 1 << 24;
    // Only the low 24 bits are compared. With IPOLMODE at 3 and the checks on, storing 7 stops the
    // task, 0x01000007 passes because of bit 24, and 0x40000003 passes because its low 24 bits are
    // still 3.
    if (offset == kIpolMode.read && (Cncp().MODEREG & kModeChecks) && !(v & kModeForce) &&
        (v & 0xFFFFFF) != (Cncp().IPOLMODE & 0xFFFFFF)) {
        t.Stop(kNcErrIpolMode);
        return;
    }
    // Every refusal lies above this line, so a note is made only for a store that goes ahead. The
    // value is then stored whole, including bit 24 if the program set it.
    values::NoteControllerWrite(t.task, static_cast<std::uint32_t>(offset));
    zmu::wire::StoreGcncpInt(Cncp(), static_cast<std::uint32_t>(offset), v);
}

void LoadSysDouble(NcTask& t, const NcOperands& o) {
    const std::int32_t offset = o.Int(0);
    // As with the integers, presence decides and not the value, so 0.0 is pushed normally.
    if (const auto v = zmu::wire::LoadGcncpDouble(Cncp(), static_cast<std::uint32_t>(offset))) {
        t.PushValue(*v, kNcTypeDouble);
    } else {
        t.StopBadOperand(kNcErrInstruction, "gcncp offset", offset);
    }
}

void StoreSysDouble(NcTask& t, const NcOperands& o) {
    const std::int32_t offset = o.Int(0);
    double v;
    // Popping first keeps the stack balanced when a path velocity is held back below: the value is
    // consumed, nothing is written or noted, and the task gets no error.
    if (!t.PopValue(v)) return;
    if (!zmu::wire::LoadGcncpDouble(Cncp(), static_cast<std::uint32_t>(offset))) {
        t.StopBadOperand(kNcErrInstruction, "gcncp offset", offset);
        return;
    }
    // The path velocities stay as the host set them while the task option flag is set.
    if ((offset == kPathVelocity.read || offset == kPathEndVelocity.read) &&
        (t.r.tskinfo & kNcInfoTaskOption))
        return;
    values::NoteControllerWrite(t.task, static_cast<std::uint32_t>(offset));
    zmu::wire::StoreGcncpDouble(Cncp(), static_cast<std::uint32_t>(offset), v);
}

// Indexed system variables (`SysVarInt`, `SysVarDbl`): a read that fails still pushes its
// result.
void LoadSysIntIndexed(NcTask& t, const NcOperands&) {
    // v starts at 0 because it is pushed even after a failed read; without that, a read that
    // leaves it untouched would push an undefined value.
    std::int32_t index, v = 0;
    if (!t.PopValue(index)) return;
    // The 0 stands where the axis qualifiers pass their axis; these variables are chosen by the
    // index alone.
    const std::int32_t status = MFaqrIntNdx(kSysVarInt.read, index, 0, &v);
    // The push comes before the verdict on the status, and the status is judged only if the push
    // succeeded.
    if (t.PushValue(v, kNcTypeInteger)) IndexedResult(t, status);
}

void StoreSysIntIndexed(NcTask& t, const NcOperands&) {
    std::int32_t v, index;
    // The value lies on top and the index beneath it, so the program pushes the index first. For
    // index 5 and value 12, the first pop yields 12 and the second 5; swapping the pops would
    // write 5 at index 12.
    if (t.PopValue(v) && t.PopValue(index))
        IndexedResult(t, MFaqwIntNdx(kSysVarInt.write, index, 0, v));
}

void LoadSysDblIndexed(NcTask& t, const NcOperands&) {
    std::int32_t index;
    double v = 0.0;
    if (!t.PopValue(index)) return;
    const std::int32_t status = MFaqrDoubleNdx(kSysVarDbl.read, index, 0, &v);
    if (t.PushValue(v, kNcTypeDouble)) IndexedResult(t, status);
}

void StoreSysDblIndexed(NcTask& t, const NcOperands&) {
    double v;
    std::int32_t index;
    // Both operands are popped before the value is tested, so an infinite value leaves neither on
    // the stack. The log line then names the variable's number, not the index.
    if (t.PopValue(v) && t.PopValue(index) && FiniteSysValue(t, kSysVarDbl.write, v))
        IndexedResult(t, MFaqwDoubleNdx(kSysVarDbl.write, index, 0, v));
}

// The axis comes from a variable named by the operand, the index from the stack. If the axis
// cannot be read, the index is not popped.
template <Scope S>
void LoadQualIntIndexed(NcTask& t, const NcOperands& o) {
    std::int32_t axis, index, v = 0;
    if (!AxisArgument<S>(t, o.Int(1), axis) || !t.PopValue(index)) return;
    const std::int32_t status = MFaqrIntNdx(o.Int(0), index, axis, &v);
    if (t.PushValue(v, kNcTypeInteger)) IndexedResult(t, status);
}

template <Scope S>
void StoreQualIntIndexed(NcTask& t, const NcOperands& o) {
    std::int32_t axis, index, v;
    // The same stack order as for the variables without an axis: value on top, index below. Each
    // step runs only if the one before it succeeded.
    if (AxisArgument<S>(t, o.Int(1), axis) && t.PopValue(v) && t.PopValue(index))
        IndexedResult(t, MFaqwIntNdx(o.Int(0), index, axis, v));
}

template <Scope S>
void LoadQualDblIndexed(NcTask& t, const NcOperands& o) {
    std::int32_t axis, index;
    double v = 0.0;
    if (!AxisArgument<S>(t, o.Int(1), axis) || !t.PopValue(index)) return;
    const std::int32_t status = MFaqrDoubleNdx(o.Int(0), index, axis, &v);
    if (t.PushValue(v, kNcTypeDouble)) IndexedResult(t, status);
}

template <Scope S>
void StoreQualDblIndexed(NcTask& t, const NcOperands& o) {
    std::int32_t axis, index;
    double v;
    // The finite test stands last before the write, so the machine function never receives a NaN
    // or an infinity from here.
    if (AxisArgument<S>(t, o.Int(1), axis) && t.PopValue(v) && t.PopValue(index) &&
        FiniteSysValue(t, o.Int(0), v))
        IndexedResult(t, MFaqwDoubleNdx(o.Int(0), index, axis, v));
}

void LoadLed(NcTask& t, const NcOperands& o) {
    // The sense is inverted: a word of 0 loads as 1, any other as 0. The braces make the bool a
    // 32-bit integer before it is pushed.
    if (const Light* l = LightOf(o.Int(0), true))
        t.PushValue(std::int32_t{l->read() == 0}, kNcTypeInteger);
}

void StoreLed(NcTask& t, const NcOperands& o) {
    const Light* l = LightOf(o.Int(0), false);
    std::int32_t v;
    // Inverted like the load: storing 1 or 5 writes 0, storing 0 writes 1. The light is looked up
    // before the pop, so a code that matches none leaves the stack alone.
    if (l != nullptr && t.PopValue(v)) l->write(v == 0);
}

// The template bodies are in this file only, so each handler needs both scopes instantiated here
// for the dispatch table to link. A new handler template needs its own pair.
template void LoadQualBoolean<Scope::Global>(NcTask&, const NcOperands&);
template void LoadQualBoolean<Scope::Local>(NcTask&, const NcOperands&);
template void StoreQualBoolean<Scope::Global>(NcTask&, const NcOperands&);
template void StoreQualBoolean<Scope::Local>(NcTask&, const NcOperands&);
template void LoadQualInteger<Scope::Global>(NcTask&, const NcOperands&);
template void LoadQualInteger<Scope::Local>(NcTask&, const NcOperands&);
template void StoreQualInteger<Scope::Global>(NcTask&, const NcOperands&);
template void StoreQualInteger<Scope::Local>(NcTask&, const NcOperands&);
template void LoadQualDouble<Scope::Global>(NcTask&, const NcOperands&);
template void LoadQualDouble<Scope::Local>(NcTask&, const NcOperands&);
template void StoreQualDouble<Scope::Global>(NcTask&, const NcOperands&);
template void StoreQualDouble<Scope::Local>(NcTask&, const NcOperands&);
template void LoadQualIntIndexed<Scope::Global>(NcTask&, const NcOperands&);
template void LoadQualIntIndexed<Scope::Local>(NcTask&, const NcOperands&);
template void StoreQualIntIndexed<Scope::Global>(NcTask&, const NcOperands&);
template void StoreQualIntIndexed<Scope::Local>(NcTask&, const NcOperands&);
template void LoadQualDblIndexed<Scope::Global>(NcTask&, const NcOperands&);
template void LoadQualDblIndexed<Scope::Local>(NcTask&, const NcOperands&);
template void StoreQualDblIndexed<Scope::Global>(NcTask&, const NcOperands&);
template void StoreQualDblIndexed<Scope::Local>(NcTask&, const NcOperands&);

}  // namespace sysvars
}  // namespace zmu::tasks
