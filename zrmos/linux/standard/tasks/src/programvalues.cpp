#include "programvalues.h"

#include <cstddef>
#include <cstdint>

#include "services_internal.h"
#include "zmu/tasks/gdncs.h"
#include "zmu/wire/axes.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/gcncp.h"

using namespace zmu::tasks::detail;

namespace zmu::tasks::values {
namespace {

namespace cmd = zmu::wire::cmd;

// Where a tracked value lies: fields of `gcncp` (one value for the controller), or an axis
// system variable (one value per axis).
enum class Place { Controller, Axis };
// Where the value it goes back to comes from: 0, the value of a fresh controller, or the system
// data sent to the controller.
enum class Initial { Zero, SystemData };

struct Field {
    std::uint32_t offset;
    bool is_double;
};

struct Tracked {
    const char* name;
    Place place;
    Initial initial;
    // Controller values: the fields a store into any of them marks and a restore writes (kNone:
    // no field). Axis values: the variable's write and read numbers.
    Field fields[2];
    std::int32_t write_number;
    std::int32_t read_number;
};

constexpr std::uint32_t kNoField = ~0u;
constexpr Field kNone{kNoField, false};

// clang-format off
constexpr Tracked kTracked[] = {
    {"TRTVL", Place::Controller, Initial::Zero,
     {{offsetof(wire::gcncp, TRTVL), true}, kNone}, 0, 0},
    // A store into `TU` sets the acceleration time unit beside it (and G94 writes both).
    {"TU", Place::Controller, Initial::Zero,
     {{offsetof(wire::gcncp, TU), false}, {offsetof(wire::gcncp, acctime), false}}, 0, 0},
    {"jtvl", Place::Axis, Initial::SystemData, {kNone, kNone}, cmd::wrjtvl, cmd::rdjtvl},
};
// clang-format on
constexpr int kCount = static_cast<int>(std::size(kTracked));

static_assert(wire::kMaxAxes <= 32, "one mark bit per axis");

// Per task and tracked value: the instances its run wrote (bit 0 for a controller value, bit n
// for axis n).
std::uint32_t written[kNcTasks][kCount] = {};
// The initial values taken from the system data, per tracked value and axis.
double sent[kCount][wire::kMaxAxes] = {};

bool TaskInRange(int task) {
    return task >= 0 && task < kNcTasks;
}

void Mark(int task, int value, int instance) {
    if (TaskInRange(task)) written[task][value] |= 1u << instance;
}

// True when a task other than `task` holds a mark on the instance.
bool HeldByAnother(int task, int value, int instance) {
    for (int t = 0; t < kNcTasks; ++t)
        if (t != task && (written[t][value] & (1u << instance))) return true;
    return false;
}

double InitialOf(int value, int instance) {
    return kTracked[value].initial == Initial::Zero ? 0.0 : sent[value][instance];
}

void Restore(int value, int instance) {
    const Tracked& v = kTracked[value];
    const double initial = InitialOf(value, instance);
    if (v.place == Place::Axis) {
        if (g_env.svc.MFaqwDouble != nullptr) MFaqwDouble(v.write_number, instance, initial);
        return;
    }
    for (const Field& f : v.fields) {
        if (f.offset == kNoField) continue;
        if (f.is_double)
            wire::StoreGcncpDouble(Cncp(), f.offset, initial);
        else
            wire::StoreGcncpInt(Cncp(), f.offset, static_cast<std::int32_t>(initial));
    }
}

}  // namespace

void NoteControllerWrite(int task, std::uint32_t offset) {
    for (int i = 0; i < kCount; ++i)
        if (kTracked[i].place == Place::Controller)
            for (const Field& f : kTracked[i].fields)
                if (f.offset == offset) Mark(task, i, 0);
}

void NoteAxisWrite(int task, std::int32_t number, std::int32_t axis) {
    if (axis < 0 || axis >= wire::kMaxAxes) return;
    for (int i = 0; i < kCount; ++i)
        if (kTracked[i].place == Place::Axis && kTracked[i].write_number == number)
            Mark(task, i, axis);
}

void RunEnds(int task) {
    if (!TaskInRange(task)) return;
    for (int i = 0; i < kCount; ++i) {
        const std::uint32_t mine = written[task][i];
        written[task][i] = 0;
        for (int instance = 0; instance < 32; ++instance)
            if ((mine & (1u << instance)) && !HeldByAnother(task, i, instance))
                Restore(i, instance);
    }
}

void Forget(int task) {
    if (!TaskInRange(task)) return;
    for (std::uint32_t& w : written[task]) w = 0;
}

void SystemDataSent() {
    if (g_env.svc.AxisCount == nullptr || g_env.svc.MFaqrDouble == nullptr) return;
    const int axes = AxisCount() < wire::kMaxAxes ? AxisCount() : wire::kMaxAxes;
    for (int i = 0; i < kCount; ++i) {
        if (kTracked[i].initial != Initial::SystemData) continue;
        for (int a = 0; a < wire::kMaxAxes; ++a)
            sent[i][a] = a < axes ? MFaqrDouble(kTracked[i].read_number, a) : 0.0;
    }
}

}  // namespace zmu::tasks::values
