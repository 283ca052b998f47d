#include "programvalues.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "services_internal.h"
#include "zmu/tasks/gdncs.h"
#include "zmu/wire/axes.h"
#include "zmu/wire/gcncp.h"
#include "zmu/wire/sysvars.h"

using namespace zmu::tasks::detail;

namespace zmu::tasks::values {
namespace {

namespace sv = zmu::wire::sysvar;

// Only the end velocities: every other setting a program stores stays as it wrote it. Where each
// lies (a word of `gcncp`, one value for the controller, or an axis variable, one per axis), the
// host's commands that read and write it and the number a program's store writes come from the
// system-variable table.
constexpr const sv::Var* kTracked[] = {&sv::Named("TRTVL"), &sv::Named("jtvl")};

bool OnAxis(const sv::Var& v) {
    return v.scope == sv::Scope::Axis;
}
constexpr int kCount = static_cast<int>(std::size(kTracked));

// Task 0 runs the controller's start-up program until a program is downloaded into it. That
// program never ends: a run of it holds only what it writes itself, or what its starter held
// would stay for good.
constexpr int kStartUpTask = 0;
bool startup_program = true;

static_assert(wire::kMaxAxes <= 32, "one mark bit per axis");
static_assert(kNcTasks <= 32, "one holder bit per task");

// Per task and tracked value: the instances its run holds (bit 0 for a controller value, bit n
// for axis n).
std::uint32_t held[kNcTasks][kCount] = {};
// Per task: the tasks whose live runs started or continued its live run (bit t for task t).
std::uint32_t heldby[kNcTasks] = {};
// Per tracked value and instance: what it goes back to once no run holds it.
double kept[kCount][wire::kMaxAxes] = {};

bool TaskInRange(int task) {
    return task >= 0 && task < kNcTasks;
}

// True when a task other than `except` (-1: any task) holds the instance.
bool Held(int value, int instance, int except = -1) {
    for (int t = 0; t < kNcTasks; ++t)
        if (t != except && (held[t][value] & (1u << instance))) return true;
    return false;
}

double Read(int value, int instance) {
    const sv::Var& v = *kTracked[value];
    if (OnAxis(v))
        return g_env.svc.MFaqrDouble != nullptr ? MFaqrDouble(v.hostRead, instance) : 0.0;
    return wire::LoadGcncpDouble(Cncp(), static_cast<std::uint32_t>(v.read)).value_or(0.0);
}

// The value as it is now becomes the one it goes back to.
void Keep(int value, int instance) {
    kept[value][instance] = Read(value, instance);
}

void GiveBack(int value, int instance) {
    const sv::Var& v = *kTracked[value];
    if (!OnAxis(v)) {
        wire::StoreGcncpDouble(Cncp(), static_cast<std::uint32_t>(v.read), kept[value][instance]);
    } else if (g_env.svc.MFaqwDouble != nullptr) {
        MFaqwDouble(v.hostWrite, instance, kept[value][instance]);
    }
}

// The first store of a run into the instance: kept as it is when no run held it before.
void Mark(int task, int value, int instance) {
    if (!TaskInRange(task) || (held[task][value] & (1u << instance))) return;
    if (!Held(value, instance)) Keep(value, instance);
    held[task][value] |= 1u << instance;
}

// The ending run of `task` hands its marks and its own holders to every run it started or
// continued: those runs still live under its values.
void HandOver(int task) {
    const std::uint32_t bit = 1u << task;
    for (int t = 0; t < kNcTasks; ++t) {
        if (t == task || !(heldby[t] & bit)) continue;
        for (int i = 0; i < kCount; ++i) held[t][i] |= held[task][i];
        heldby[t] = (heldby[t] & ~bit) | (heldby[task] & ~(1u << t));
    }
    heldby[task] = 0;
}

}  // namespace

void NoteControllerWrite(int task, std::uint32_t offset) {
    for (int i = 0; i < kCount; ++i)
        if (!OnAxis(*kTracked[i]) && static_cast<std::uint32_t>(kTracked[i]->read) == offset)
            Mark(task, i, 0);
}

void NoteAxisWrite(int task, std::int32_t number, std::int32_t axis) {
    if (axis < 0 || axis >= wire::kMaxAxes) return;
    for (int i = 0; i < kCount; ++i)
        if (OnAxis(*kTracked[i]) && kTracked[i]->write == number) Mark(task, i, axis);
}

void NoteHostWrite(std::int32_t number, std::int32_t axis) {
    for (int i = 0; i < kCount; ++i) {
        if (number == 0 || kTracked[i]->hostWrite != number) continue;
        const int instance = OnAxis(*kTracked[i]) ? axis : 0;
        if (instance >= 0 && instance < wire::kMaxAxes && Held(i, instance)) Keep(i, instance);
    }
}

void RunHeldBy(int task, int by) {
    if (task == kStartUpTask && startup_program) return;
    if (!TaskInRange(task) || !TaskInRange(by) || task == by) return;
    heldby[task] |= 1u << by;
}

void RunEnds(int task) {
    if (!TaskInRange(task)) return;
    HandOver(task);
    for (int i = 0; i < kCount; ++i) {
        const std::uint32_t mine = held[task][i];
        held[task][i] = 0;
        for (int instance = 0; instance < wire::kMaxAxes; ++instance)
            if ((mine & (1u << instance)) && !Held(i, instance, task)) GiveBack(i, instance);
    }
}

void SystemDataSent() {
    if (g_env.svc.MFaqrDouble == nullptr) return;
    const int axes = AxisCount() < wire::kMaxAxes ? AxisCount() : wire::kMaxAxes;
    for (int i = 0; i < kCount; ++i)
        if (OnAxis(*kTracked[i]))
            for (int a = 0; a < axes; ++a)
                if (Held(i, a)) Keep(i, a);
}

void TaskDownloaded(int task) {
    if (task == kStartUpTask) startup_program = false;
}

void Clear() {
    startup_program = true;
    for (auto& task : held)
        for (std::uint32_t& h : task) h = 0;
    for (std::uint32_t& h : heldby) h = 0;
}

}  // namespace zmu::tasks::values
