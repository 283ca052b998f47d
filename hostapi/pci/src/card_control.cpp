/*
 * Measures delays by polling the board timer and performs the soft reset with the PCI
 * configuration kept across it. Delay first checks that the timer runs, then DelaySlices starts an
 * interval through CheckTimeDiff and polls it until it has passed. The start value is a single
 * shared member, so only one interval can be measured at a time.
 */
#include "card_control.h"

#include <chrono>
#include <thread>

#include "card_windows.h"
#include "zmu/board/regblock.h"

namespace zmu::zmut5 {

namespace {

// TX49 processor registers in the register window (device 1).
constexpr std::uint32_t kRegTimer = rtkit::kRegBoardTimer;

}  // namespace

std::uint32_t BoardControl::ReadTimer() {
    // The GT-64115 timer lies in the bridge's register window, which the virtual bus cannot map.
    board::RegBlock* const regs = windows_.RegisterWindow();
    if (windows_.GetPciBridgeType() != kBridgeTx49 || regs == nullptr) return 0;
    return regs->read32(kRegTimer);
}

bool BoardControl::CheckRunningTimer() {
    // A timer that cannot be read gives 0 twice and so counts as not running.
    return ReadTimer() != ReadTimer();
}

// The GT-64115 branch counts down over 24 bits, the other up over 23 bits. A negative difference
// means one wrap: start 0x7FFF00 and now 0x100 give -0x7FFE00, and adding 0x800000 gives 0x200
// ticks.
bool BoardControl::CheckTimeDiff(double seconds, bool restart) {
    const std::uint32_t now = ReadTimer();
    if (restart) timer_start_ = now;
    std::int32_t elapsed;
    if (windows_.GetPciBridgeType() == kBridgeGt64115) {
        elapsed = static_cast<std::int32_t>(timer_start_ - now);
        if (elapsed < 0) elapsed += 0x1000000;
    } else {
        elapsed = static_cast<std::int32_t>(now - timer_start_);
        if (elapsed < 0) elapsed += 0x800000;
    }
    return elapsed >= static_cast<std::int32_t>(bus_frequency_ * seconds);
}

void BoardControl::DelaySlices(double seconds) {
    // One slice must stay shorter than a timer wrap. At the default 33,333,333 Hz it is about 3.3
    // million ticks, against 8,388,608 per wrap. A delay of 0.25 s runs as two slices and a rest
    // of 0.05 s.
    const double slice = 0.1;
    const int slices = static_cast<int>(seconds / slice);
    for (int i = 0; i < slices; ++i) {
        CheckTimeDiff(slice, true);
        while (!CheckTimeDiff(slice, false)) CpuRelax();
    }
    const double rest = seconds - slices * slice;
    if (rest > 0) {
        CheckTimeDiff(rest, true);
        while (!CheckTimeDiff(rest, false)) CpuRelax();
    }
}

void BoardControl::Delay(double seconds) {
    // On a standing timer the polling loops would never end.
    if (!CheckRunningTimer()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    // A frequency of 0 would make each interval zero ticks long and end the wait at once.
    if (bus_frequency_ <= 0) bus_frequency_ = kDefaultFrequencyTx49;
    DelaySlices(seconds);
}

// Warm reset and FPGA reset exist on GT-64115 boards only, through their board-control window,
// which the virtual bus cannot map; on TX49 boards they do nothing.
void BoardControl::LocalCpuWarmReset() {}
void BoardControl::FlexReset() {}

bool BoardControl::LocalCpuSoftReset(std::int32_t mode) {
    rtkit::Card* const kit_card = windows_.KitCard();
    if (windows_.GetPciBridgeType() != kBridgeTx49 || windows_.Ports() == nullptr ||
        kit_card == nullptr)
        return false;
    std::uint32_t header[64];
    // All 256 configuration bytes are read before the reset ports are touched, so that they can be
    // written back afterwards.
    for (std::uint32_t i = 0; i < 64; ++i) header[i] = kit_card->read_config(4 * i);
    board::RegBlock& ports = *windows_.Ports();
    ports.write8(rtkit::kPortBank, static_cast<std::uint8_t>(mode));
    ports.write8(rtkit::kPortResetHold, 1);
    ports.write8(rtkit::kPortReset, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (std::uint32_t i = 0; i < 64; ++i) kit_card->write_config(4 * i, header[i]);
    // Must follow the loop, which has just put the saved value back into this register.
    kit_card->write_config(0x40, 0);
    return true;
}

}  // namespace zmu::zmut5
