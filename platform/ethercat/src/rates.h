// The frame and byte rates of the master's network device: once per second of bus time, that
// second's counts enter three exponential means over 1, 10 and 60 seconds. Frame and loss rates
// are kept in thousandths of a frame per second, byte rates in bytes per second.
#pragma once

#include <array>
#include <cstdint>

namespace zmu::ethercat {

inline constexpr int kRatePeriods = 3;

struct FrameCounts {
    std::uint64_t tx_frames = 0, rx_frames = 0, tx_bytes = 0, rx_bytes = 0;
};

class RateMeter {
  public:
    using Rates = std::array<std::int32_t, kRatePeriods>;
    // Bus time advanced by dt_ns; `now` are the counters at that time.
    void Advance(std::int64_t dt_ns, const FrameCounts& now);
    void Reset() { *this = RateMeter{}; }

    const Rates& tx_frame_rates() const { return tx_frames_; }
    const Rates& rx_frame_rates() const { return rx_frames_; }
    const Rates& tx_byte_rates() const { return tx_bytes_; }
    const Rates& rx_byte_rates() const { return rx_bytes_; }
    const Rates& loss_rates() const { return loss_; }

  private:
    std::int64_t elapsed_ns_ = 0;
    FrameCounts last_{};
    Rates tx_frames_{}, rx_frames_{}, tx_bytes_{}, rx_bytes_{}, loss_{};
};

}  // namespace zmu::ethercat
