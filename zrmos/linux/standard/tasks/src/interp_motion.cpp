// The motion instructions built so far: the value list, the jogs, the spooler start, the stops
// and the rapid move of DIN programs. Each names its axes by an axis list whose entries are
// offsets of axis variables in the task's global area (the axis map); the interpreter translates
// them, checks the axis numbers against the configured axes (the motion functions use them as
// given), takes the values, calls the motion function and, for the waiting forms, waits on the
// wait trampoline until the profiles have ended.
#include "interp_motion.h"

#include <cstring>

#include "services_internal.h"
#include "zmu/board/log.h"
#include "zmu/tasks/nc.h"
#include "zmu/wire/opcodes.h"

using zmu::board::printk;

namespace zmu::tasks::motion {

namespace {

namespace op = wire::op;
constexpr std::uint32_t kEntryFlags = 0xFF000000u;
constexpr std::int32_t kModePassive = static_cast<std::int32_t>(0x80000000u);  // bit 31
constexpr std::int32_t kModeAbsoluteForm = 0x40000000;                         // bit 30
constexpr std::int32_t kModeAxisMask = 0x00FFFFFF;
constexpr std::int32_t kPathModeCheck = 0x20000;  // MODEREG bit 17

constexpr Row kRows[] = {
    {op::Jr, Fn::Jr, true, Wait::No},
    {op::Jrw, Fn::Jr, true, Wait::Always},
    {op::Ja, Fn::Ja, true, Wait::No},
    {op::Jaw, Fn::Ja, true, Wait::Always},
    {op::Jhl, Fn::Jhl, false, Wait::No},
    {op::Jhlw, Fn::Jhl, false, Wait::Always},
    {op::Jhr, Fn::Jhr, false, Wait::No},
    {op::Jhrw, Fn::Jhr, false, Wait::Always},
    {op::Jhi, Fn::Jhi, true, Wait::No},
    {op::Jhiw, Fn::Jhi, true, Wait::Always},
    {op::Ssms, Fn::Ssms, false, Wait::No},
    {op::Ssmsw, Fn::Ssms, false, Wait::Always},
    {op::Js, Fn::Js, false, Wait::No},
    {op::Jsw, Fn::Js, false, Wait::Always},
    {op::AccStop, Fn::AccStop, false, Wait::No},
    {op::AccStopW, Fn::AccStop, false, Wait::WhenZero},
};

const Row* RowOf(std::uint16_t code) {
    for (const Row& r : kRows)
        if (r.code == code) return &r;
    return nullptr;
}

// The translated list: count, then axis | entry flags per entry.
struct AxisList {
    std::int32_t words[1 + wire::kMaxAxes] = {};
    std::int32_t axes[wire::kMaxAxes] = {};  // the axis numbers alone
    std::int32_t Count() const { return words[0]; }
};

// UpdateVa: each entry's axis variable read from the global area; every axis must be one of
// the configured axes (error 4 otherwise, nothing called).
bool Translate(NcTask& t, const NcOperands& o, AxisList& list) {
    const std::int32_t n = o.Int(0);  // 0 to 26: checked by the operand layout
    list.words[0] = n;
    for (std::int32_t i = 0; i < n; ++i) {
        const auto entry = Load<std::uint32_t>(o.At(0) + 4 + 4 * i);
        const std::uint8_t* var =
            t.Variable(t.r.gp.offset(), static_cast<std::int32_t>(wire::AxisEntrySlot(entry)), 4);
        if (var == nullptr) return false;
        const std::int32_t axis = Load<std::int32_t>(var);
        if (axis < 0 || axis >= detail::AxisCount()) {
            t.StopBadOperand(kNcErrInstruction, "axis", axis);
            return false;
        }
        list.axes[i] = axis;
        list.words[1 + i] =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(axis) | (entry & kEntryFlags));
    }
    return true;
}

// The current level's value list: its start and the write pointer, both checked.
bool ValueArea(NcTask& t, std::uint32_t& start, std::uint32_t& at) {
    const std::int32_t level = t.r.eventlevel;
    if (level < 0 || level >= kNcEventLevels) {
        t.StopBadOperand(kNcErrInstruction, "event level", level);
        return false;
    }
    start = t.area.ValueListOff(level);
    at = t.r.valuelist.offset();
    if (at < start || at > start + kNcValuesPerLevel * 8) {
        t.StopBadOperand(kNcErrInstruction, "value list pointer", at);
        return false;
    }
    return true;
}

void Append(NcTask& t, const void* value, std::uint32_t size) {
    std::uint32_t start, at;
    if (!ValueArea(t, start, at)) return;
    if (at + size > start + kNcValuesPerLevel * 8) {
        t.Stop(kNcErrStackOverflow);
        return;
    }
    std::memcpy(NcTask::At(at), value, size);
    t.r.valuelist = NcRef(at + size);
}

// The last n doubles appended; false (error 4) when fewer were appended.
bool TakeValues(NcTask& t, std::int32_t n, double* values) {
    std::uint32_t start, at;
    if (!ValueArea(t, start, at)) return false;
    const std::uint32_t bytes = 8 * static_cast<std::uint32_t>(n);
    if (at - start < bytes) {
        t.StopBadOperand(kNcErrInstruction, "value count", (at - start) / 8);
        return false;
    }
    std::memcpy(values, NcTask::At(at - bytes), bytes);
    return true;
}

// The motion function, or false (error 4, logged) when the run-time bound none.
bool Call(NcTask& t, Fn fn, const AxisList& list, const double* values, std::uint32_t& answer) {
    const TaskServices& s = detail::g_env.svc;
    const std::int32_t n = list.Count();
    const std::int32_t* axes = list.axes;
    const bool bound = fn == Fn::Jr     ? s.MFjr != nullptr
                       : fn == Fn::Ja   ? s.MFja != nullptr
                       : fn == Fn::Jhi  ? s.MFjhi != nullptr
                       : fn == Fn::Jhl  ? s.MFjhl != nullptr
                       : fn == Fn::Jhr  ? s.MFjhr != nullptr
                       : fn == Fn::Ssms ? s.MFssms != nullptr
                       : fn == Fn::Js   ? s.MFjs != nullptr
                                        : s.MFaccstop != nullptr;
    if (!bound) {
        printk(KERN_ERR "Task %i: motion instruction %i: its motion function is not bound\n",
               t.task, t.opcode);
        t.Stop(kNcErrInstruction);
        return false;
    }
    answer = 0;
    switch (fn) {
        case Fn::Jr:
            s.MFjr(n, axes, values);
            break;
        case Fn::Ja:
            s.MFja(n, axes, values);
            break;
        case Fn::Jhi:
            s.MFjhi(n, axes, values);
            break;
        case Fn::Jhl:
            s.MFjhl(n, axes);
            break;
        case Fn::Jhr:
            s.MFjhr(n, axes);
            break;
        case Fn::Ssms:
            s.MFssms(n, axes);
            break;
        case Fn::Js:
            s.MFjs(n, axes);
            break;
        case Fn::AccStop:
            answer = s.MFaccstop(n, axes);
            break;
    }
    return true;
}

// Mode check: with passive interpolation active no axis outside the mode mask, and the
// cut-velocity axis when it is enabled; else error 16384.
bool ModeCheck(NcTask& t, const AxisList& list) {
    const wire::gcncp& c = detail::Cncp();
    if ((c.IPOLMODE & kModePassive) == 0) return true;
    const std::int32_t cut = (c.CUTVELCFG & 0x0F000000) != 0 ? (c.CUTVELCFG & 0xF) - 1 : -1;
    bool has_cut = cut < 0;
    bool outside = false;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const std::int32_t axis = list.axes[i];
        if (axis == cut)
            has_cut = true;
        else if ((c.IPOLMODE & kModeAxisMask & (1 << axis)) == 0)
            outside = true;
    }
    if (outside || !has_cut) t.Stop(kNcErrIpolMode);
    return !outside && has_cut;
}

void Run(NcTask& t, const NcOperands& o, const Row& row, bool mode_check) {
    AxisList list;
    if (!Translate(t, o, list)) return;
    double values[wire::kMaxAxes] = {};
    if (row.values && !TakeValues(t, list.Count(), values)) return;
    if (mode_check && !ModeCheck(t, list)) return;
    std::uint32_t answer = 0;
    if (!Call(t, row.fn, list, row.values ? values : nullptr, answer)) return;
    if (row.wait == Wait::Always || (row.wait == Wait::WhenZero && answer == 0)) weop(list.words);
    if (row.values) t.r.valuelist = NcRef(t.area.ValueListOff(t.r.eventlevel));
}

}  // namespace

std::span<const Row> Rows() {
    return kRows;
}

void ValueDouble(NcTask& t, const NcOperands&) {
    double v;
    if (t.PopValue(v)) Append(t, &v, 8);
}

void ValueInteger(NcTask& t, const NcOperands&) {
    std::int32_t v;
    if (t.PopValue(v)) Append(t, &v, 4);
}

void Execute(NcTask& t, const NcOperands& o) {
    const Row* row = RowOf(t.opcode);
    if (row != nullptr) Run(t, o, *row, false);
}

void Rapid(NcTask& t, const NcOperands& o) {
    const wire::gcncp& c = detail::Cncp();
    const Row* row = RowOf((c.IPOLMODE & kModeAbsoluteForm) != 0 ? op::Jaw : op::Jrw);
    Run(t, o, *row, (c.MODEREG & kPathModeCheck) != 0);
}

}  // namespace zmu::tasks::motion
