// The demo's path from the controller's position recording: `lprs` starts the recording of the
// three axes in one sample, one point per sample (time unit: samples), 1000 points a turn. The
// points are copied straight from the desired-position tables of the axes' records in the card's
// window (the table `rdldpr` reads); positions are recorded in metres (or revolutions for rotary
// units, counts for counts and steps) and turned into the axis's own unit here, so the controller
// does the increments conversion.
//
// Which controller sample a point belongs to: the controller counts its samples in the system
// record and increments the count at the end of a sample, after the recording took its point. A
// look at (count, points recorded, count) with the same count on both sides therefore places the
// turn's first point at count + 1 − points, or one sample early when the sample in progress
// already recorded; the latest of these looks is the turn's first sample.
#include "path_trace.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "path_svg.h"
#include "zmu/sysdata/systemdata.h"
#include "zmu/wire/axiscom.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/sysglobal.h"
#include "zmut5.h"
#include "zmu/files/files.h"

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
constexpr std::size_t kCountsRow = 6;

// The desired side of the recording: the table rdldpr reads.
constexpr std::size_t kDesiredTable = 1;
// What the desired side records is the axis's word `recsrc2` (boot key GraphDispDesiredDefault),
// resource 107 of the object interface; source 3 records the set-point.
constexpr std::int32_t kDesiredSourceResource = 107;
constexpr std::int32_t kSetPointSource = 3;
constexpr std::int32_t kResourceObjects = 1000;
constexpr std::int32_t kDataType32 = 3;
constexpr std::int32_t kRead = 1, kWrite = 2;
// Points of unchanged positions after the program's end that make a standstill.
constexpr std::size_t kStandstill = 50;
constexpr std::int64_t kUnknown = std::numeric_limits<std::int64_t>::min();

struct TraceAxis {
    std::string name;
    std::string unit;
    UnitRow row{};
    const std::byte* gdc = nullptr;
    std::int32_t source = -1;  // the desired side's source before TraceStart, -1 not changed
};

struct Point {
    std::int64_t sample;  // the controller's sample count of the sample that recorded it
    std::array<double, kTraceAxes> p;
};

// The turn being recorded: where its first point lies and how many of its points are taken.
struct Turn {
    std::int64_t first = kUnknown;  // sample of its first point, from the looks while it records
    std::int64_t floor = 0;         // the sample count before its request: the first lies after
    std::int32_t taken = 0;
};

struct Trace {
    std::array<TraceAxis, kTraceAxes> axes;
    const std::byte* sysglobal = nullptr;
    double sample_seconds = 0.0;
    std::int32_t unit = wire::kUnitCounts;
    std::uint32_t last_count = 0;
    std::int64_t count_high = 0;
    std::vector<Point> points;
    Turn turn;
    int gaps = 0;
    long missing = 0;
    bool cut = false;
};
Trace trace;

template <typename T>
T Load(const std::byte* base, std::size_t offset) {
    std::atomic_thread_fence(std::memory_order_acquire);
    T v;
    std::memcpy(&v, base + offset, sizeof v);
    return v;
}

// The controller's sample count, widened past its 32-bit wrap.
std::int64_t SampleCount() {
    const auto now = Load<std::uint32_t>(trace.sysglobal, offsetof(wire::SysGlobal, samplecount));
    if (now < trace.last_count) trace.count_high += std::int64_t{1} << 32;
    trace.last_count = now;
    return trace.count_high + now;
}

// Points the current turn holds: the fewest of the three axes.
std::int32_t Entries() {
    std::int32_t n = kTraceTurnSamples;
    for (const TraceAxis& a : trace.axes)
        n = std::min(n, Load<std::int32_t>(a.gdc, offsetof(wire::GdC, reccount)));
    return std::clamp(n, 0, static_cast<std::int32_t>(kTraceTurnSamples));
}

// One look at the running turn (see the head of the file).
void Observe() {
    const std::int64_t before = SampleCount();
    const std::int32_t n = Entries();
    const std::int64_t after = SampleCount();
    if (before == after && n > 0 && n < kTraceTurnSamples)
        trace.turn.first = std::max(trace.turn.first, before + 1 - n);
}

double Recorded(const TraceAxis& a, std::int32_t entry) {
    const std::size_t at =
        offsetof(wire::GdC, rectab) +
        (kDesiredTable * kTraceTurnSamples + static_cast<std::size_t>(entry)) * sizeof(double);
    return Load<double>(a.gdc, at) * a.row.factor;
}

// Appends the points [taken, n) of the current turn.
void Take(std::int32_t n) {
    Turn& t = trace.turn;
    if (t.taken == 0 && n > 0) {
        if (t.first == kUnknown) t.first = t.floor + 1;  // no look while it recorded
        if (!trace.points.empty()) {
            const std::int64_t expected = trace.points.back().sample + 1;
            if (t.first > expected)
                ++trace.gaps, trace.missing += static_cast<long>(t.first - expected);
            t.first = std::max(t.first, expected);
        }
    }
    for (std::int32_t i = t.taken; i < n; ++i) {
        Point q{t.first + i, {}};
        for (std::size_t a = 0; a < kTraceAxes; ++a) q.p[a] = Recorded(trace.axes[a], i);
        trace.points.push_back(q);
    }
    t.taken = std::max(t.taken, n);
}

// Reads (kRead) or writes (kWrite) the desired side's source of `axis`: the object interface's
// answer (4 done).
std::int32_t DesiredSource(std::int32_t access, std::int32_t axis, std::int32_t* value) {
    ATDescriptor d{0, access, kDataType32, kResourceObjects, kDesiredSourceResource, axis, 0};
    const std::int32_t answer = access == kWrite ? wrOptionInt(&d, value) : rdOptionInt(&d, value);
    if (d.handle != 0) freeOptionHandle(&d.handle);
    return answer;
}

// Every traced axis records its set-point; the source it had is kept for TraceEnd.
bool RecordSetPoints() {
    for (std::size_t a = 0; a < kTraceAxes; ++a) {
        TraceAxis& t = trace.axes[a];
        std::int32_t was = -1, want = kSetPointSource;
        if (DesiredSource(kRead, static_cast<std::int32_t>(a), &was) != 4) return false;
        if (was == kSetPointSource) continue;
        if (DesiredSource(kWrite, static_cast<std::int32_t>(a), &want) != 4) return false;
        t.source = was;
    }
    return true;
}

std::int32_t StartTurn() {
    std::int32_t list[1 + kTraceAxes] = {kTraceAxes, 0, 1, 2};
    LatchParams request{0, 0.0, static_cast<double>(kTraceTurnSamples), trace.unit,
                        wire::kTimeSample};
    trace.turn = Turn{kUnknown, SampleCount(), 0};
    const std::int32_t answer = lprs(list, &request);
    // The request goes without waiting for the controller; until the controller takes it, the
    // axes' counts still show the last turn, full. A command that waits for its answer comes
    // after it in the mailbox, so once it is answered the axes have started the new turn.
    std::int32_t us = 0;
    if (answer == 1 && rdSampleTime(&us) != 1) return -1;
    return answer;
}

// The recording's axes all record in one unit (lprs takes one request for all). The demo's axes
// share theirs (all mm); a mixed set records in counts.
void ChooseUnit() {
    trace.unit = trace.axes[0].row.recorded;
    for (TraceAxis& a : trace.axes)
        if (a.row.recorded != trace.unit) trace.unit = wire::kUnitCounts;
    for (TraceAxis& a : trace.axes)
        if (a.row.recorded != trace.unit) a.row = kUnits[kCountsRow], a.unit = "counts";
}

const UnitRow* RowOf(std::int32_t unit) {
    for (const UnitRow& r : kUnits)
        if (r.unit == unit) return &r;
    return nullptr;
}

// The points from the last one before the first change to the first one after the last.
std::pair<std::size_t, std::size_t> MovingSpan() {
    const std::vector<Point>& v = trace.points;
    const std::size_t size = v.size();
    if (size < 2) return {0, size == 0 ? 0 : size - 1};
    auto moved = [&](std::size_t i) { return v[i].p != v[i - 1].p; };
    std::size_t first = 1, last = size - 1;
    while (first < size && !moved(first)) ++first;
    if (first == size) return {0, size - 1};
    while (last > first && !moved(last)) --last;
    return {first - 1, std::min(last + 1, size - 1)};
}

// True when the last kStandstill points after `since` are all the same.
bool StandsSince(std::int64_t since) {
    const std::vector<Point>& v = trace.points;
    if (v.size() < kStandstill || v.back().sample < since + static_cast<std::int64_t>(kStandstill))
        return false;
    for (std::size_t i = v.size() - kStandstill; i < v.size(); ++i)
        if (v[i].p != v.back().p) return false;
    return true;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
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
        t.row = row != nullptr ? *row : kUnits[kCountsRow];
        t.unit = std::string(row != nullptr ? zmu::sysdata::DistanceUnitName(unit) : "counts");
        if (t.unit.empty()) t.unit = unit == wire::kUnitSteps ? "steps" : "counts";
        void* p = nullptr;
        zrMXI_GetpGDC(card, a, &p);
        if (p == nullptr) return -1;
        t.gdc = static_cast<const std::byte*>(p);
    }
    void* sg = nullptr;
    zrMXI_GetpSysGlobal(card, &sg);
    if (sg == nullptr) return -1;
    trace.sysglobal = static_cast<const std::byte*>(sg);
    std::int32_t us = 0;
    if (rdSampleTime(&us) != 1 || us <= 0) return -1;
    trace.sample_seconds = us * 1e-6;
    ChooseUnit();
    return 0;
}

extern "C" int32_t TraceStart(void) {
    trace.points.clear();
    trace.gaps = 0, trace.missing = 0, trace.cut = false;
    if (!RecordSetPoints()) return 0;
    return StartTurn();
}

extern "C" void TraceEnd(void) {
    for (std::size_t a = 0; a < kTraceAxes; ++a) {
        TraceAxis& t = trace.axes[a];
        if (t.source >= 0) DesiredSource(kWrite, static_cast<std::int32_t>(a), &t.source);
        t.source = -1;
    }
}

extern "C" int TracePoll(void) {
    if (trace.sysglobal == nullptr) return -1;
    Observe();
    if (Entries() < kTraceTurnSamples) return 0;
    Take(kTraceTurnSamples);
    return StartTurn() == 1 ? 0 : -1;
}

extern "C" int TraceFinish(double limit_seconds) {
    if (trace.sysglobal == nullptr) return -1;
    const std::int64_t end = SampleCount();
    const double deadline = Now() + limit_seconds;
    for (;;) {
        if (TracePoll() != 0) return -1;
        Take(Entries());
        if (StandsSince(end)) return 0;
        if (Now() > deadline) {
            trace.cut = true;
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

extern "C" void TraceGaps(int* gaps, long* samples) {
    if (gaps != nullptr) *gaps = trace.gaps;
    if (samples != nullptr) *samples = trace.missing;
}

extern "C" int TraceCut(void) {
    return !trace.points.empty() && trace.cut ? 1 : 0;
}

extern "C" void TraceLast(double position[kTraceAxes]) {
    const std::size_t last = MovingSpan().second;
    for (std::size_t a = 0; a < kTraceAxes; ++a)
        position[a] = trace.points.empty() ? 0.0 : trace.points[last].p[a];
}

extern "C" double TraceIncrements(int axis) {
    if (axis < 0 || axis >= kTraceAxes || trace.axes[static_cast<std::size_t>(axis)].gdc == nullptr)
        return 0.0;
    return Load<double>(trace.axes[static_cast<std::size_t>(axis)].gdc, offsetof(wire::GdC, dp));
}

extern "C" const char* TraceUnit(int axis) {
    return axis >= 0 && axis < kTraceAxes ? trace.axes[static_cast<std::size_t>(axis)].unit.c_str()
                                          : "";
}

extern "C" const char* TraceName(int axis) {
    return axis >= 0 && axis < kTraceAxes ? trace.axes[static_cast<std::size_t>(axis)].name.c_str()
                                          : "";
}

extern "C" int TraceWrite(const char* csv, const char* svg, char* why, size_t size) {
    if (size > 0) why[0] = '\0';
    if (trace.points.empty()) {
        std::snprintf(why, size, "the recording holds no point");
        return -1;
    }
    const auto [first, last] = MovingSpan();
    // Collected whole, then put in place of the file (never written into a FIFO or a device).
    zmu::files::CollectedText text;
    std::FILE* f = text.stream();
    if (f == nullptr) {
        std::snprintf(why, size, "no memory for the text");
        return -1;
    }
    // The sample column's 0 named by the controller's sample counter (the 32-bit count that
    // zmuboard's encoder trace writes too), so that the two lie on one time axis.
    const std::int64_t origin = trace.points[first].sample;
    std::fprintf(f, "sample (0 = controller sample %u),time [s]",
                 static_cast<unsigned>(origin & 0xFFFFFFFF));
    for (const TraceAxis& a : trace.axes)
        std::fprintf(f, ",%s [%s]", a.name.c_str(), a.unit.c_str());
    std::fprintf(f, "\n");
    demo::PathPicture picture;
    picture.sample_seconds = trace.sample_seconds;
    for (std::size_t a = 0; a < kTraceAxes; ++a) {
        picture.names[a] = trace.axes[a].name;
        picture.units[a] = trace.axes[a].unit;
    }
    for (std::size_t i = first; i <= last; ++i) {
        const Point& q = trace.points[i];
        const double t = static_cast<double>(q.sample - origin) * trace.sample_seconds;
        std::fprintf(f, "%lld,%.6f", static_cast<long long>(q.sample - origin), t);
        for (double v : q.p) std::fprintf(f, ",%.6f", v);
        std::fprintf(f, "\n");
        picture.points.push_back(q.p);
        picture.times.push_back(t);
    }
    int error = 0;
    const zmu::files::WriteStatus status = text.WriteTo(csv, &error);
    std::string reason;
    if (status != zmu::files::WriteStatus::Ok)
        reason = std::string(csv) + " " + zmu::files::WriteFailureText(csv, status, error);
    else if (!demo::WritePathSvg(svg, picture, &reason))
        reason = reason.empty() ? std::string(svg) + ": nothing to draw" : reason;
    if (reason.empty()) return 0;
    std::snprintf(why, size, "%s", reason.c_str());
    return -1;
}
