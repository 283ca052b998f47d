// BoardControl: the board timer of a card of the PCI library, the delays measured on it and the
// board resets (the soft reset through the reset and bank ports).
#pragma once

#include <cstdint>

namespace zmu::zmut5 {

class CardWindows;

inline constexpr std::int32_t kDefaultFrequencyTx49 = 33'333'333;
inline constexpr std::int32_t kDefaultFrequencyGt64115 = 70'000'000;

// One step of a busy wait.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

class BoardControl {
  public:
    explicit BoardControl(CardWindows& windows) : windows_(windows) {}

    // The board timer's frequency (the bus clock of the mailbox's directory, or the default).
    std::int32_t GetCpuBusFrequency() const { return bus_frequency_; }
    void SetCpuBusFrequency(std::int32_t hz) { bus_frequency_ = hz; }

    std::uint32_t ReadTimer();
    bool CheckRunningTimer();
    bool CheckTimeDiff(double seconds, bool restart);
    void Delay(double seconds);
    void LocalCpuWarmReset();
    // True when the board was reset (its mailbox must be located anew).
    bool LocalCpuSoftReset(std::int32_t mode);
    void FlexReset();

  private:
    void DelaySlices(double seconds);

    CardWindows& windows_;
    std::int32_t bus_frequency_ = 0;
    std::uint32_t timer_start_ = 0;
};

}  // namespace zmu::zmut5
