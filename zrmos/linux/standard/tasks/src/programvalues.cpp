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

struct Field {
    std::uint32_t offset;
    bool is_double;
};

constexpr int kFields = 2;

struct Tracked {
    const char* name;
    Place place;
    // Controller values: the fields a store into any of them marks and a return writes (kNone:
    // no field).
    Field fields[kFields];
    // The host's command that writes it (0: none); for an axis value the same number is the
    // system variable a program's store writes, and `read_number` the one that reads it.
    std::int32_t host_write;
    std::int32_t read_number;
};

constexpr std::uint32_t kNoField = ~0u;
constexpr Field kNone{kNoField, false};

// clang-format off
constexpr Tracked kTracked[] = {
    {"TRTVL", Place::Controller, {{offsetof(wire::gcncp, TRTVL), true}, kNone}, cmd::wrtrtvl, 0},
    // A store into `TU` sets the acceleration time unit beside it (G94 and `ctru` write both).
    {"TU", Place::Controller,
     {{offsetof(wire::gcncp, TU), false}, {offsetof(wire::gcncp, acctime), false}}, cmd::ctru, 0},
    // G94 clears the cut-velocity axes beside the time unit.
    {"CUTVELCFG", Place::Controller, {{offsetof(wire::gcncp, CUTVELCFG), false}, kNone}, 0, 0},
    {"jtvl", Place::Axis, {kNone, kNone}, cmd::wrjtvl, cmd::rdjtvl},
};
// clang-format on
constexpr int kCount = static_cast<int>(std::size(kTracked));

static_assert(wire::kMaxAxes <= 32, "one mark bit per axis");

// Per task and tracked value: the instances its run holds (bit 0 for a controller value, bit n
// for axis n).
std::uint32_t held[kNcTasks][kCount] = {};
// Per tracked value, field and instance: what it goes back to once no run holds it.
double kept[kCount][kFields][wire::kMaxAxes] = {};

bool TaskInRange(int task) {
    return task >= 0 && task < kNcTasks;
}

// True when a task other than `except` (-1: any task) holds the instance.
bool Held(int value, int instance, int except = -1) {
    for (int t = 0; t < kNcTasks; ++t)
        if (t != except && (held[t][value] & (1u << instance))) return true;
    return false;
}

double Read(int value, int field, int instance) {
    const Tracked& v = kTracked[value];
    if (v.place == Place::Axis)
        return g_env.svc.MFaqrDouble != nullptr ? MFaqrDouble(v.read_number, instance) : 0.0;
    const Field& f = v.fields[field];
    if (f.is_double) return wire::LoadGcncpDouble(Cncp(), f.offset).value_or(0.0);
    return wire::LoadGcncpInt(Cncp(), f.offset).value_or(0);
}

bool HasField(int value, int field) {
    const Tracked& v = kTracked[value];
    return v.place == Place::Axis ? field == 0 : v.fields[field].offset != kNoField;
}

// The value as it is now becomes the one it goes back to.
void Keep(int value, int instance) {
    for (int f = 0; f < kFields; ++f)
        if (HasField(value, f)) kept[value][f][instance] = Read(value, f, instance);
}

void GiveBack(int value, int instance) {
    const Tracked& v = kTracked[value];
    if (v.place == Place::Axis) {
        if (g_env.svc.MFaqwDouble != nullptr)
            MFaqwDouble(v.host_write, instance, kept[value][0][instance]);
        return;
    }
    for (int i = 0; i < kFields; ++i) {
        const Field& f = v.fields[i];
        if (f.offset == kNoField) continue;
        const double k = kept[value][i][instance];
        if (f.is_double)
            wire::StoreGcncpDouble(Cncp(), f.offset, k);
        else
            wire::StoreGcncpInt(Cncp(), f.offset, static_cast<std::int32_t>(k));
    }
}

// The first store of a run into the instance: kept as it is when no run held it before.
void Mark(int task, int value, int instance) {
    if (!TaskInRange(task) || (held[task][value] & (1u << instance))) return;
    if (!Held(value, instance)) Keep(value, instance);
    held[task][value] |= 1u << instance;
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
        if (kTracked[i].place == Place::Axis && kTracked[i].host_write == number)
            Mark(task, i, axis);
}

void NoteHostWrite(std::int32_t number, std::int32_t axis) {
    for (int i = 0; i < kCount; ++i) {
        if (number == 0 || kTracked[i].host_write != number) continue;
        const int instance = kTracked[i].place == Place::Axis ? axis : 0;
        if (instance >= 0 && instance < wire::kMaxAxes && Held(i, instance)) Keep(i, instance);
    }
}

void RunEnds(int task) {
    if (!TaskInRange(task)) return;
    for (int i = 0; i < kCount; ++i) {
        const std::uint32_t mine = held[task][i];
        held[task][i] = 0;
        for (int instance = 0; instance < wire::kMaxAxes; ++instance)
            if ((mine & (1u << instance)) && !Held(i, instance, task)) GiveBack(i, instance);
    }
}

void SystemDataSent() {
    if (g_env.svc.AxisCount == nullptr || g_env.svc.MFaqrDouble == nullptr) return;
    const int axes = AxisCount() < wire::kMaxAxes ? AxisCount() : wire::kMaxAxes;
    for (int i = 0; i < kCount; ++i)
        if (kTracked[i].place == Place::Axis)
            for (int a = 0; a < axes; ++a)
                if (Held(i, a)) Keep(i, a);
}

void Clear() {
    for (auto& task : held)
        for (std::uint32_t& h : task) h = 0;
}

}  // namespace zmu::tasks::values
