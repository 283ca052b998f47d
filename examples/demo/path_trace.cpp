// The demo's path from the controller's position recording: `lprs` starts the recording of the
// three axes in one sample, one point per sample (time unit: samples), and `rdldpr` reads each
// axis's desired-position table back once its record counts all points. Positions are recorded
// in metres (or revolutions for rotary units, counts for counts and steps) and turned into the
// axis's own unit here, so the controller does the increments conversion.
#include "path_trace.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "path_svg.h"
#include "zmu/sysdata/systemdata.h"
#include "zmu/wire/axiscom.h"
#include "zmu/wire/gdc.h"
#include "zmut5.h"

namespace {

namespace wire = zmu::wire;

// How an axis's unit is recorded and converted.
struct UnitRow {
    std::int32_t unit;      // the system data's distance code
    std::int32_t recorded;  // the unit the controller records in
    double factor;          // recorded value × factor = value in `unit`
};
constexpr UnitRow kUnits[] = {
    {wire::kUnitMm, wire::kUnitM, 1000.0},       {wire::kUnitInch, wire::kUnitM, 1000.0 / 25.4},
    {wire::kUnitM, wire::kUnitM, 1.0},           {wire::kUnitRev, wire::kUnitRev, 1.0},
    {wire::kUnitDeg, wire::kUnitRev, 360.0},     {wire::kUnitRad, wire::kUnitRev, 2.0 * M_PI},
    {wire::kUnitCounts, wire::kUnitCounts, 1.0}, {wire::kUnitSteps, wire::kUnitCounts, 1.0},
};

struct TraceAxis {
    std::string name;
    std::string unit;
    UnitRow row{};
    const std::byte* gdc = nullptr;
    std::array<double, kTraceSamples> table{};
};

struct Trace {
    std::array<TraceAxis, kTraceAxes> axes;
    double sample_seconds = 0.0;
    bool read = false;
};
Trace trace;

std::int32_t RecordCount(const TraceAxis& a) {
    std::atomic_thread_fence(std::memory_order_acquire);
    std::int32_t v;
    std::memcpy(&v, a.gdc + offsetof(wire::GdC, reccount), sizeof v);
    return v;
}

const UnitRow* RowOf(std::int32_t unit) {
    for (const UnitRow& r : kUnits)
        if (r.unit == unit) return &r;
    return nullptr;
}

// The samples from the last one before the first change to the first one after the last.
std::pair<std::size_t, std::size_t> MovingSpan() {
    auto moved = [](std::size_t i) {
        for (const TraceAxis& a : trace.axes)
            if (a.table[i] != a.table[i - 1]) return true;
        return false;
    };
    std::size_t first = 1, last = kTraceSamples - 1;
    while (first < kTraceSamples && !moved(first)) ++first;
    if (first == kTraceSamples) return {0, kTraceSamples - 1};
    while (last > first && !moved(last)) --last;
    return {first - 1, std::min<std::size_t>(last + 1, kTraceSamples - 1)};
}

}  // namespace

extern "C" int TraceBegin(int32_t card, const char* system_file) {
    trace = {};
    zmu::sysdata::SystemData data;
    if (system_file == nullptr ||
        zmu::sysdata::LoadSystemData(system_file, data) != zmu::sysdata::LoadStatus::Ok)
        return -1;
    for (int a = 0; a < kTraceAxes; ++a) {
        TraceAxis& t = trace.axes[static_cast<std::size_t>(a)];
        t.name = zmu::sysdata::AxisName(data.axis[static_cast<std::size_t>(a)]);
        const std::int32_t unit = data.axiscom[static_cast<std::size_t>(a)].gf.uden;
        const UnitRow* row = RowOf(unit);
        t.row = row != nullptr ? *row : kUnits[6];
        t.unit = std::string(row != nullptr ? zmu::sysdata::DistanceUnitName(unit) : "counts");
        if (t.unit.empty()) t.unit = unit == wire::kUnitSteps ? "steps" : "counts";
        void* p = nullptr;
        zrMXI_GetpGDC(card, a, &p);
        if (p == nullptr) return -1;
        t.gdc = static_cast<const std::byte*>(p);
    }
    std::int32_t us = 0;
    if (rdSampleTime(&us) != 1 || us <= 0) return -1;
    trace.sample_seconds = us * 1e-6;
    return 0;
}

extern "C" int32_t TraceStart(void) {
    std::int32_t list[1 + kTraceAxes] = {kTraceAxes, 0, 1, 2};
    // Every axis records in its own unit; lprs takes one request for all, so the axes must
    // share it. The demo's axes do (all mm); a mixed set records in counts.
    std::int32_t unit = trace.axes[0].row.recorded;
    for (TraceAxis& a : trace.axes)
        if (a.row.recorded != unit) unit = wire::kUnitCounts;
    for (TraceAxis& a : trace.axes)
        if (a.row.recorded != unit) a.row = kUnits[6], a.unit = "counts";
    LatchParams request{0, 0.0, static_cast<double>(kTraceSamples), unit, wire::kTimeSample};
    return lprs(list, &request);
}

extern "C" int TraceComplete(void) {
    for (const TraceAxis& a : trace.axes)
        if (a.gdc == nullptr || RecordCount(a) < kTraceSamples) return 0;
    return 1;
}

extern "C" int TraceRead(void) {
    for (int a = 0; a < kTraceAxes; ++a) {
        LatchParams head{a, 0, 0, 0, 0};
        TraceAxis& t = trace.axes[static_cast<std::size_t>(a)];
        if (rdldpr(&head, t.table.data()) != 1) return -1;
        for (double& v : t.table) v *= t.row.factor;
    }
    trace.read = true;
    return 0;
}

extern "C" int TraceCut(void) {
    if (!trace.read) return 0;
    for (const TraceAxis& a : trace.axes)
        if (a.table[kTraceSamples - 1] != a.table[kTraceSamples - 2]) return 1;
    return 0;
}

extern "C" void TraceLast(double position[kTraceAxes]) {
    const std::size_t last = MovingSpan().second;
    for (int a = 0; a < kTraceAxes; ++a)
        position[a] = trace.read ? trace.axes[static_cast<std::size_t>(a)].table[last] : 0.0;
}

extern "C" double TraceIncrements(int axis) {
    if (axis < 0 || axis >= kTraceAxes || trace.axes[static_cast<std::size_t>(axis)].gdc == nullptr) return 0.0;
    std::atomic_thread_fence(std::memory_order_acquire);
    double dp;
    std::memcpy(&dp, trace.axes[static_cast<std::size_t>(axis)].gdc + offsetof(wire::GdC, dp), sizeof dp);
    return dp;
}

extern "C" const char* TraceUnit(int axis) {
    return axis >= 0 && axis < kTraceAxes ? trace.axes[static_cast<std::size_t>(axis)].unit.c_str() : "";
}

extern "C" const char* TraceName(int axis) {
    return axis >= 0 && axis < kTraceAxes ? trace.axes[static_cast<std::size_t>(axis)].name.c_str() : "";
}

extern "C" int TraceWrite(const char* csv, const char* svg) {
    if (!trace.read) return -1;
    const auto [first, last] = MovingSpan();
    std::FILE* f = std::fopen(csv, "w");
    if (f == nullptr) return -1;
    std::fprintf(f, "sample,time [s]");
    for (const TraceAxis& a : trace.axes) std::fprintf(f, ",%s [%s]", a.name.c_str(), a.unit.c_str());
    std::fprintf(f, "\n");
    demo::PathPicture picture;
    picture.sample_seconds = trace.sample_seconds;
    for (int a = 0; a < kTraceAxes; ++a) {
        picture.names[static_cast<std::size_t>(a)] = trace.axes[static_cast<std::size_t>(a)].name;
        picture.units[static_cast<std::size_t>(a)] = trace.axes[static_cast<std::size_t>(a)].unit;
    }
    for (std::size_t i = first; i <= last; ++i) {
        std::array<double, 3> p{};
        std::fprintf(f, "%zu,%.6f", i - first, static_cast<double>(i - first) * trace.sample_seconds);
        for (std::size_t a = 0; a < kTraceAxes; ++a) {
            p[a] = trace.axes[a].table[i];
            std::fprintf(f, ",%.6f", p[a]);
        }
        std::fprintf(f, "\n");
        picture.points.push_back(p);
    }
    if (std::fclose(f) != 0) return -1;
    return demo::WritePathSvg(svg, picture) ? 0 : -1;
}
