// A small simulated board for the tests: one bus clock driven by a test
// clock, the FPGA, the CPLD, the DMA controller on a physical bus with RAM,
// and the controller's board-device drivers attached to them.
#pragma once

#include "board/boarddev.h"
#include "board/flexboot.h"
#include "zmu/simboard/bitstream.h"
#include "zmu/simboard/cpld.h"
#include "zmu/simboard/dma.h"
#include "zmu/simboard/fpga.h"
#include "zmu/simboard/physbus.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zmu::simboard::test {

inline constexpr uint32_t kRamBytes = 1u << 20;
inline constexpr uint32_t kFpgaPhys = 0x1BF00000;
inline constexpr uint32_t kCpldPhys = 0x1C000000;

struct TestBoard {
    explicit TestBoard(Cpld::Config cpld_cfg = {}, Dma::Config dma_cfg = {},
                       Fpga::Config fpga_cfg = {})
        : fpga(
              clock, [this](int line) { irqs.push_back(line); }, fpga_cfg),
          cpld(clock, fpga, cpld_cfg),
          dma(clock, bus, dma_cfg) {
        bus.map(0, ramblock);
        bus.map(kFpgaPhys, fpga);
        bus.map(kCpldPhys, cpld);
        cpld.on_watchdog = [this](Cpld::Watchdog w) { bites.push_back(w); };
    }

    // Attaches the drivers; `udelay` advances the test clock.
    void attach(bool verbose = false) {
        zmu::runtime::BoardDevEnv env;
        env.cpld = &cpld;
        env.fpga = &fpga;
        env.dma = &dma;
        env.udelay = [this](uint32_t us) { now += uint64_t{us} * 1000; };
        env.log = [this](int level, std::string_view text) {
            log.emplace_back(level, std::string(text));
        };
        env.verbose = verbose;
        env.ifs = &ifs;
        env.axis_count = [this] { return static_cast<int>(motortypes.size()); };
        env.motor_type = [this](int axis) { return motortypes.at(axis); };
        env.init_op = [this](int axis, zmu::runtime::FlexInitOp op) { ops.emplace_back(axis, op); };
        zmu::runtime::BoardDevAttach(env);
    }

    // Loads the delivered image (attach first).
    void boot() {
        zmu::runtime::FlexReset();
        if (zmu::runtime::FlexBoot() != 0) throw std::runtime_error("FPGA boot failed");
    }

    bool logged(const std::string& text) const {
        for (const auto& [level, t] : log)
            if (t == text) return true;
        return false;
    }

    void advance_us(uint64_t us) { now += us * 1000; }

    uint64_t now = 0;
    BusClock clock{[this] { return now; }, 100, [this](uint64_t ns) { now += ns; }};
    std::vector<int> irqs;
    Fpga fpga;
    Cpld cpld;
    std::vector<uint8_t> ram = std::vector<uint8_t>(kRamBytes);
    MemBlock ramblock{ram};
    PhysBus bus;
    Dma dma;
    std::vector<std::pair<int, std::string>> log;
    std::vector<Cpld::Watchdog> bites;
    int32_t ifs = 0;
    std::vector<int32_t> motortypes;
    std::vector<std::pair<int, zmu::runtime::FlexInitOp>> ops;
};

// Configures an FPGA directly through its configuration pins.
inline void configure(Fpga& fpga, uint64_t& now, const std::vector<uint8_t>& bits) {
    fpga.set_nconfig(false);
    fpga.set_nconfig(true);
    now += 2000000;
    for (uint8_t b : bits)
        for (int k = 0; k < 8; ++k) fpga.clock_bit((b >> k) & 1);
}

}  // namespace zmu::simboard::test
