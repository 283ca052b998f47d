// What the sample-cycle trace tests share: the axis set-up of their jogs and the hash of a block
// of samples.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "zmu/motion/ctrlr.h"
#include "zmu/wire/axiscom.h"

namespace runtime_test {

// Gains of an axis's position loop.
struct TraceGains {
    double kp, ki, kfcv;
};

// Units of 800 increments per mm (5 mm per turn, 1000 slits), jogs of 2.5 mm/s at 62.5 mm/s²,
// ±10 V output, the gains; then the axis commands that set it up and make its factors.
inline void SetUpTraceAxis(int axis, zmu::wire::AXISCOM& ac, TraceGains gains) {
    ac.gf = {5.0, 0.0, zmu::wire::kUnitMm, zmu::wire::kUnitRev};
    ac.slsp = {1000.0, 0.0, zmu::wire::kSlspSlits, zmu::wire::kUnitRev};
    ac.jvl = {2.5, 0.0, zmu::wire::kUnitMm, zmu::wire::kTimeSec};
    ac.jac = {62.5, 0.0, zmu::wire::kUnitMm, zmu::wire::kTimeSec};
    ac.kp = gains.kp;
    ac.ki = gains.ki;
    ac.kfcv = gains.kfcv;
    ac.mcpmax = 10.0;
    ac.mcpmin = -10.0;
    for (int c : {146, 2, 3, 0}) zmu::motion::CTRLRCmd_as(c, axis);
}

// FNV-1a over the bytes of the values.
struct TraceHash {
    std::uint64_t h = 1469598103934665603ull;
    template <class T>
    void add(const T& v) {
        unsigned char b[sizeof v];
        std::memcpy(b, &v, sizeof v);
        for (unsigned char c : b) h = (h ^ c) * 1099511628211ull;
    }
};

// The trace text: one line "ms hash" per block of `block_ms` milliseconds of board time.
class BlockTrace {
  public:
    explicit BlockTrace(int block_ms) : block_ms_(block_ms) {}
    // `n` milliseconds, each run by `step(hash)`, which runs the board and adds the sample.
    template <class Step>
    void Run(int n, Step step) {
        for (int i = 0; i < n; ++i) {
            step(block_);
            if (++ms_ % block_ms_ == 0) {
                char line[64];
                std::snprintf(line, sizeof line, "%d %016" PRIx64 "\n", ms_, block_.h);
                out << line;
                block_ = TraceHash{};
            }
        }
    }
    std::ostringstream out;

  private:
    int block_ms_;
    int ms_ = 0;
    TraceHash block_;
};

}  // namespace runtime_test
