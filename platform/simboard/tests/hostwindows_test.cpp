// The windows between board and host: the host's RAM window that shows the flash in flash mode,
// and the board's memory window onto host memory with its PCI base register.
#include "zmu/simboard/hostwindows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "zmu/simboard/norflash.h"

using namespace zmu::simboard;
namespace vc = zmu::board::vcard;

TEST(HostRamWindow, RamOrTheFlashByTheLatchedMode) {
    vc::VcardRegs regs{};
    std::vector<uint8_t> ram(0x200000, 0);
    uint64_t now = 0;
    BusClock clock{[&now] { return now; }};
    std::vector<uint8_t> contents(0x100000, 0xFF);
    NorFlash flash(clock, contents);
    HostRamWindow window(regs, ram, &flash);

    window.write32(0x10, 0x11223344);
    EXPECT_EQ(ram[0x10], 0x44);
    EXPECT_EQ(window.read16(0x12), 0x1122);
    EXPECT_FALSE(window.flash_mode());

    regs.window_mode = vc::kWindowFlash;
    EXPECT_EQ(window.read32(0x10), 0xFFFFFFFFu) << "the erased flash, not the RAM";
    window.write32(0x5555 * 4, 0x00AA00AA);
    window.write32(0x2AAA * 4, 0x00550055);
    window.write32(0x5555 * 4, 0x00900090);
    EXPECT_EQ(window.read32(4), 0x00BA00BAu) << "the chips' device id";
    EXPECT_EQ(window.read32(0x180000), 0u) << "beyond the flash";
    EXPECT_EQ(ram[0x5555 * 4], 0) << "commands never reach the RAM";

    HostRamWindow no_flash(regs, ram, nullptr);
    EXPECT_EQ(no_flash.read32(0x10), 0u);
}

namespace {

// Host memory of two slots of 64 KiB at 0x40000000 and 0x41000000.
class TwoSlots : public HostMemory {
  public:
    uint8_t* at(uint32_t bus, uint32_t length) override {
        for (auto& [base, bytes] : slots)
            if (bus >= base && bus - base <= bytes.size() && length <= bytes.size() - (bus - base))
                return bytes.data() + (bus - base);
        return nullptr;
    }
    std::map<uint32_t, std::vector<uint8_t>> slots{{0x40000000u, std::vector<uint8_t>(0x10000)},
                                                   {0x41000000u, std::vector<uint8_t>(0x10000)}};
};

}  // namespace

TEST(HostMemoryWindow, ThePciBaseSelectsTheHostMemory) {
    TwoSlots host;
    HostMemoryWindow window(host);
    PciControllerRegs pcic(window);
    EXPECT_EQ(window.size(), kHostWindowSize);

    pcic.write32(kPciMemoryBaseReg, 0x40000000);
    EXPECT_EQ(window.pci_base(), 0x40000000u);
    EXPECT_EQ(pcic.read32(kPciMemoryBaseReg), 0x40000000u);
    window.write32(0x100, 0xCAFEF00D);
    EXPECT_EQ(host.slots[0x40000000u][0x100], 0x0D);
    // 0x41000000 lies in the same 128 MiB: the offset in the window reaches it.
    const std::vector<uint8_t> block{1, 2, 3, 4, 5};
    EXPECT_TRUE(window.write_block(0x1000000 + 0x20, block));
    EXPECT_EQ(host.slots[0x41000000u][0x24], 5);
    EXPECT_EQ(window.read32(0x1000000 + 0x20), 0x04030201u);

    // Beyond host memory: reads 0, writes and blocks go nowhere.
    EXPECT_EQ(window.read32(0x20000), 0u);
    EXPECT_FALSE(window.write_block(0xFFFE, block)) << "a block that leaves the host memory";
    EXPECT_EQ(host.slots[0x40000000u][0xFFFE], 0);
    pcic.write32(kPciMemoryBaseReg, 0x48000000);
    EXPECT_EQ(window.read32(0x100), 0u) << "another 128 MiB of the PCI space";
}
