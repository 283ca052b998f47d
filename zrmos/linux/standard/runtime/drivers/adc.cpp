#include "drivers/adc.h"

#include <cstring>

#include "board/boarddev.h"
#include "config/bootkeys.h"
#include "drivers/sdi.h"
#include "ground/records.h"
#include "zmu/board/kernel.h"

namespace zmu::runtime {

int ad7606_os = 0;
int ad7606_range = 1;
int ad7606_triggermode = 0;
int ad7606_chiptype = 0;

namespace {

// Interface registers (FlexAD7606).
constexpr std::uint32_t kVersion = 2;
constexpr std::uint32_t kConfiguring = 4;  // byte, bit 0
constexpr std::uint32_t kMode = 8;         // byte: bit 0 trigger mode, bit 1 chip type
constexpr std::uint32_t kResults = 0x10;
constexpr std::uint16_t kFirstVersionWithConverter = 4;

// Configuration byte on bus 2: bits 0-2 oversampling, bit 3 range, bit 4 active, bit 5 reset.
constexpr std::uint16_t kActive = 0x10;
constexpr std::uint16_t kResetPulse = 0x20;
constexpr int kBus2 = 3;
// The converter settles for 15 ms after its reset; its results are taken from then on. The
// sample cycle does not wait for it (the wait would stop the sample interrupt for 15 samples).
constexpr std::int64_t kSettleNs = 15'000'000;
bool settling = false;
std::int64_t settled_at_ns = 0;

// An integer key inside lo..hi, else `otherwise`.
int KeyInRange(const char* name, int lo, int hi, int otherwise) {
    const char* v = BootKey(name);
    if (v == nullptr) return otherwise;
    const std::uint32_t n = BootKeyNumber(v);
    return n >= static_cast<std::uint32_t>(lo) && n <= static_cast<std::uint32_t>(hi)
               ? static_cast<int>(n)
               : otherwise;
}

}  // namespace

void AD7606SetupEnvironment() {
    ad7606_os = KeyInRange("AD7606OS", 0, 6, 0);
    ad7606_range = 1;
    if (const char* v = BootKey("AD7606RNG")) {
        if (std::strcmp(v, "5VB") == 0) ad7606_range = 0;
        if (std::strcmp(v, "10VB") == 0) ad7606_range = 1;
    }
    SysGlobal->ainbitred = KeyInRange("AD7606BITRED", 0, 8, 0);
    const char* trigger = BootKey("ADCTRIGGERMODE");
    if (trigger == nullptr) trigger = BootKey("AINSYNC");
    ad7606_triggermode = trigger != nullptr && BootKeyNumber(trigger) == 1 ? 1 : 0;
    const char* chip = BootKey("ADCCHIPTYPE");
    ad7606_chiptype = chip != nullptr && BootKeyNumber(chip) == 1 ? 1 : 0;
}

void AD7606Init() {
    FlexAD7606.set8(kConfiguring, 0x01);
    const auto cfg =
        static_cast<std::uint16_t>((ad7606_os & 7) | (ad7606_range & 1) << 3 | kActive);
    sdi_write_adccfg(kBus2, cfg);
    zmu::board::udelay(100);
    sdi_write_adccfg(kBus2, cfg | kResetPulse);
    zmu::board::udelay(2);
    sdi_write_adccfg(kBus2, cfg);
    settling = true;
    settled_at_ns = zmu::board::now_ns() + kSettleNs;
    FlexAD7606.clear8(kConfiguring, 0x01);
    std::uint8_t mode = FlexAD7606.read8(kMode);
    mode = static_cast<std::uint8_t>((mode & ~0x03u) | (ad7606_triggermode ? 1u : 0u) |
                                     (ad7606_chiptype ? 2u : 0u));
    FlexAD7606.write8(kMode, mode);
    RxOptionData = FlexAD7606.read16(kVersion) >= kFirstVersionWithConverter ? 1 : 0;
}

void AD7606Read() {
    if (settling) {
        if (zmu::board::now_ns() < settled_at_ns) return;
        settling = false;
    }
    for (int k = 0; k < 8; ++k)
        GdC[k / 4].ain[k % 4] = static_cast<std::int16_t>(FlexAD7606.read16(kResults + 2u * k));
}

}  // namespace zmu::runtime
