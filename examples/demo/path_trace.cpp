// The trace of the demo's path: the axis records and the sample counter are read from the card's
// window by their offsets in the controller's record layouts. A row counts only when the sample
// counter is the same before and after its positions are read; the controller advances it after
// a sample's positions are written, so a row read during a sample may still mix that sample with
// the one before (by at most one sample's step).
#include "path_trace.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zmu/wire/gdc.h"
#include "zmu/wire/sysglobal.h"
#include "zmut5.h"

namespace {

struct Row {
    std::uint32_t sample;
    std::array<double, kTraceAxes> dp;
};

struct Trace {
    const std::byte* sysglobal = nullptr;
    std::array<const std::byte*, kTraceAxes> axes{};
    std::vector<Row> rows;
};
Trace trace;

std::uint32_t SampleCount() {
    std::atomic_thread_fence(std::memory_order_acquire);
    std::uint32_t v;
    std::memcpy(&v, trace.sysglobal + offsetof(zmu::wire::SysGlobal, samplecount), sizeof v);
    return v;
}

double Dp(int axis) {
    double v;
    std::memcpy(&v, trace.axes[static_cast<std::size_t>(axis)] + offsetof(zmu::wire::GdC, dp),
                sizeof v);
    return v;
}

// The XY path as a polyline in a 400 x 400 picture, y upwards, with a margin and the end points.
bool WriteSvg(const char* path) {
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr) return false;
    double x0 = trace.rows[0].dp[0], x1 = x0, y0 = trace.rows[0].dp[1], y1 = y0;
    for (const Row& r : trace.rows) {
        x0 = std::min(x0, r.dp[0]), x1 = std::max(x1, r.dp[0]);
        y0 = std::min(y0, r.dp[1]), y1 = std::max(y1, r.dp[1]);
    }
    const double size = 360.0, span = std::max({x1 - x0, y1 - y0, 1.0});
    auto px = [&](double x) { return 20.0 + (x - x0) * size / span; };
    auto py = [&](double y) { return 380.0 - (y - y0) * size / span; };
    std::fprintf(f, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"400\" "
                    "viewBox=\"0 0 400 400\">\n<rect width=\"400\" height=\"400\" fill=\"white\"/>\n"
                    "<polyline fill=\"none\" stroke=\"steelblue\" stroke-width=\"2\" points=\"");
    for (const Row& r : trace.rows) std::fprintf(f, "%.2f,%.2f ", px(r.dp[0]), py(r.dp[1]));
    const Row& a = trace.rows.front();
    const Row& b = trace.rows.back();
    std::fprintf(f, "\"/>\n<circle cx=\"%.2f\" cy=\"%.2f\" r=\"4\" fill=\"green\"/>\n"
                    "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"4\" fill=\"red\"/>\n"
                    "<text x=\"20\" y=\"16\" font-family=\"sans-serif\" font-size=\"12\">XY path "
                    "of axes 0 and 1, %zu samples (green start, red end)</text>\n</svg>\n",
                 px(a.dp[0]), py(a.dp[1]), px(b.dp[0]), py(b.dp[1]), trace.rows.size());
    return std::fclose(f) == 0;
}

}  // namespace

extern "C" int TraceBegin(int32_t card) {
    trace = {};
    void* p = nullptr;
    zrMXI_GetpSysGlobal(card, &p);
    trace.sysglobal = static_cast<const std::byte*>(p);
    for (int a = 0; a < kTraceAxes; ++a) {
        p = nullptr;
        zrMXI_GetpGDC(card, a, &p);
        trace.axes[static_cast<std::size_t>(a)] = static_cast<const std::byte*>(p);
        if (p == nullptr) return -1;
    }
    return trace.sysglobal != nullptr ? 0 : -1;
}

extern "C" void TraceSample(void) {
    if (trace.sysglobal == nullptr) return;
    const std::uint32_t before = SampleCount();
    if (!trace.rows.empty() && trace.rows.back().sample == before) return;
    Row r{before, {}};
    for (int a = 0; a < kTraceAxes; ++a) r.dp[static_cast<std::size_t>(a)] = Dp(a);
    if (SampleCount() == before) trace.rows.push_back(r);
}

extern "C" void TraceLast(double position[kTraceAxes]) {
    for (int a = 0; a < kTraceAxes; ++a)
        position[a] = trace.rows.empty() ? 0.0 : trace.rows.back().dp[static_cast<std::size_t>(a)];
}

extern "C" int TraceWrite(const char* csv, const char* svg) {
    if (trace.rows.empty()) return -1;
    std::FILE* f = std::fopen(csv, "w");
    if (f == nullptr) return -1;
    std::fprintf(f, "sample,dp0,dp1,dp2\n");
    for (const Row& r : trace.rows)
        std::fprintf(f, "%u,%.6f,%.6f,%.6f\n", r.sample, r.dp[0], r.dp[1], r.dp[2]);
    if (std::fclose(f) != 0) return -1;
    return WriteSvg(svg) ? 0 : -1;
}
