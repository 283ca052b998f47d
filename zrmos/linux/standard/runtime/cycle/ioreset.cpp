/*
 * Answers a reset of the serial I/O bus by way of two flags in ioflags that hold the armed
 * reaction. A step that finds neither flag arms them from the boot keys and restarts the
 * countdown; later steps carry out the reaction and clear its flag. With both armed, the system
 * reset has precedence.
 */
#include "cycle/ioreset.h"

#include <atomic>
#include <cstdint>

#include "cycle/specialcmd.h"
#include "drivers/sdi.h"
#include "ground/records.h"

namespace zmu::runtime {

namespace {

constexpr std::uint32_t kIfsIoReset = (1u << 22) | (1u << 23);
// The arming step already counts, so the countdown reaches 0 in the 100th step and the reset can
// be posted from the 101st on.
constexpr std::int32_t kArmedSamples = 100;

// Samples to go before a system reset may follow an I/O reset.
std::int32_t countdown = kArmedSamples;

void RaiseSerialBusError() {
    // Reading first avoids an atomic write when the bit is already set.
    std::atomic_ref<std::uint32_t> e(gcncp.ERRORREG);
    if ((e.load(std::memory_order_relaxed) & zmu::wire::kErrorregSerialBus) == 0)
        e.fetch_or(zmu::wire::kErrorregSerialBus, std::memory_order_relaxed);
}

constexpr std::uint16_t Without(std::uint16_t word, std::uint16_t bits) {
    return static_cast<std::uint16_t>(word & ~bits);
}

}  // namespace

void IoResetStep() {
    zmu::wire::SysGlobal& sg = *SysGlobal;
    const std::uint32_t reset = sg.ifs & kIfsIoReset;
    if (sg.ioflags & zmu::wire::kIoflagClearedAtStart3) {
        // Until all three conditions hold, the status bits stay set and the request is kept.
        if (reset && !SpecialCommandPending() && countdown == 0) {
            sg.ioflags = Without(sg.ioflags, zmu::wire::kIoflagClearedAtStart3);
            sg.ifs &= ~kIfsIoReset;
            RaiseSerialBusError();
            PostSpecialCommand(kSpecResetSystem);
        }
    } else if (sg.ioflags & zmu::wire::kIoflagClearedAtStart5) {
        if (reset) {
            sg.ioflags = Without(sg.ioflags, zmu::wire::kIoflagClearedAtStart5);
            RaiseSerialBusError();
            SendSdiResetData(1);
        }
    } else {
        // With neither boot key this branch runs in every sample and the flags stay clear.
        std::uint16_t f = Without(
            sg.ioflags, zmu::wire::kIoflagClearedAtStart3 | zmu::wire::kIoflagClearedAtStart5);
        if (sg.ioflags & zmu::wire::kIoflagRSatIOReset) f |= zmu::wire::kIoflagClearedAtStart3;
        if (sg.ioflags & zmu::wire::kIoflagREINITatIOReset) f |= zmu::wire::kIoflagClearedAtStart5;
        sg.ioflags = f;
        countdown = kArmedSamples;
    }
    if (countdown > 0) countdown -= 1;
}

void IoResetReset() {
    countdown = kArmedSamples;
}

}  // namespace zmu::runtime
