// A loaded controller on the simulated board for the driver tests: boot keys, plant axes and
// FPGA options as a test gives them. Hold() keeps the sample interrupt and its watchdog away, so
// that a test calls the drivers itself, in a context of its own, on registers nothing else
// touches.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "board_fixture.h"
#include "zmu/board/irq.h"
#include "zmu/simboard/fpga.h"
#include "zmu/simboard/plant.h"

namespace runtime_test {

using Keys = std::vector<std::pair<std::string, std::string>>;
using zmu::simboard::Plant;

struct DriverBoardOptions {
    Keys keys;
    std::vector<Plant::Axis> plant;
    zmu::simboard::Fpga::Config fpga;
    std::string flash_file;
};

inline zmuboard::SimCardOptions CardOptions(const DriverBoardOptions& d) {
    zmuboard::SimCardOptions o;
    for (const auto& [k, v] : d.keys) o.env.set(k, v);
    o.plant_axes = 0;
    o.fpga = d.fpga;
    o.flash_file = d.flash_file;
    return o;
}

class DriverBoard {
  public:
    explicit DriverBoard(const DriverBoardOptions& d) : b(CardOptions(d)) {
        for (const Plant::Axis& a : d.plant) b.card->plant().add_axis(a);
        // The module's own records start as a new load of the module finds them (in-process
        // tests load the same module image many times).
        for (zmu::wire::AXISCOM& ac : zmu::runtime::axiscom) ac = zmu::wire::AXISCOM{};
        zmu::runtime::tosinfos.sysdataloaded = 0;
        zmu::runtime::gcncp.ecstate = 0;
    }
    ~DriverBoard() {
        if (held) {
            zmu::board::enable_irq(zmu::board::kIrqWatchdog);
            zmu::board::enable_irq(zmu::board::kIrqSample);
        }
    }

    // Holds the sample interrupt and the sample watchdog off.
    void Hold() {
        zmu::board::disable_irq(zmu::board::kIrqSample);
        zmu::board::disable_irq(zmu::board::kIrqWatchdog);
        held = true;
    }
    // Runs `f` in a context of the sample's kind and waits for its end.
    template <class F>
    bool Call(F f) {
        return b.Run(std::move(f), zmu::board::ContextKind::Sample);
    }

    zmu::simboard::Fpga& fpga() { return b.card->fpga(); }
    Plant& plant() { return b.card->plant(); }

    Board b;
    bool held = false;
};

// A plant axis on channel `ch` that does not move by itself.
inline Plant::Axis StillAxis(int ch, double position = 0.0) {
    Plant::Axis a;
    a.channel = ch;
    a.gain = 0.0;
    a.tau = 0.0;
    a.counts_per_rev = 0;
    a.position = position;
    return a;
}

}  // namespace runtime_test
