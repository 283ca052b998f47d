// The all-drivers board of the run-time benchmarks: boot keys and plant with every driver
// family on the eight channels (servo, SSI, BiSS-C, PWM, stepper, analog), virtual axes beyond,
// and the host's set-up that closes every loop and jogs every axis far in both directions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/module.h"
#include "runtime/ground/records.h"
#include "zmu/board/sync.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/jog.h"
#include "zmu/zmuboard/simcard.h"

namespace bench_board {

// The boot keys and plant of the all-drivers configuration.
inline void AllDrivers(zmuboard::SimCardOptions& o) {
    o.env.set("FullSDI", "yes");
    const char* types[8] = {"0", "2", "31", "3", "12", "5", "7", "26"};
    for (int a = 0; a < 8; ++a) o.env.set("MT" + std::to_string(a), types[a]);
    for (int a = 8; a < 26; ++a) o.env.set("MT" + std::to_string(a), "13");
    for (int a : {1, 2, 7}) {
        o.env.set("SSIF" + std::to_string(a), "4000000");
        o.env.set("SSIPCKSIZE" + std::to_string(a), "20");
        o.env.set("SSIP" + std::to_string(a), a == 2 ? "30" : "21");
    }
    o.env.set("CRCPolynom2", "0x43");
    o.env.set("FBCH6", "1");
    o.plant_axes = 0;
}

inline void AllDriversPlant(zmuboard::SimCard& card) {
    using zmu::simboard::Plant;
    for (int ch = 0; ch < 8; ++ch) {
        Plant::Axis a;
        a.channel = ch;
        if (ch == 3 || ch == 5) a.drive = Plant::Drive::PwmVelocity;
        if (ch == 4 || ch == 7) a.drive = Plant::Drive::Stepper;
        if (ch == 1 || ch == 7) {
            a.absolute.kind = Plant::Absolute::Ssi;
            a.absolute.position_bits = 20;
            a.absolute.frame_bits = 21;
        }
        if (ch == 2) {
            a.absolute.kind = Plant::Absolute::Biss;
            a.absolute.position_bits = 20;
            a.absolute.frame_bits = 30;
        }
        if (ch == 5) a.adc_channel = 0;
        if (ch == 6) a.adc_channel = 1;
        card.plant().add_axis(a);
    }
}

// Closes the loop of every axis (virtual axes follow their set-point; the plant's drives follow
// their outputs) and jogs each one far enough for every measured sample, both directions. The
// caller holds mxi_mutex, as the dispatcher does.
inline void JogAllAxesLocked() {
    const int n = zmu::runtime::AxisCount();
    std::vector<std::int32_t> axes(static_cast<std::size_t>(n));
    std::vector<double> mm(static_cast<std::size_t>(n));
    for (int a = 0; a < n; ++a) {
        zmu::wire::AXISCOM& ac = zmu::runtime::axiscom[a];
        ac.gf = {5.0, 0.0, zmu::wire::kUnitMm, zmu::wire::kUnitRev};
        ac.slsp = {1000.0, 0.0, zmu::wire::kSlspSlits, zmu::wire::kUnitRev};
        ac.jvl = {0.5 + 0.05 * a, 0.0, zmu::wire::kUnitMm, zmu::wire::kTimeSec};
        ac.jac = {62.5, 0.0, zmu::wire::kUnitMm, zmu::wire::kTimeSec};
        ac.kp = 50;
        ac.kfcv = 1000;
        ac.mcpmax = 10.0;
        ac.mcpmin = -10.0;
        for (int c : {146, 2, 3, 0, 31}) zmu::motion::CTRLRCmd_as(c, a);
        axes[static_cast<std::size_t>(a)] = a;
        mm[static_cast<std::size_t>(a)] = (a % 2 == 0 ? 1e6 : -1e6);
    }
    zmu::motion::MFjr(n, axes.data(), mm.data());
}

}  // namespace bench_board
