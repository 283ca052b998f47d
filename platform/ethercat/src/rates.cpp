/*
 * Turns running counters into smoothed rates: Advance gathers bus time and, when a full second is
 * reached, passes the growth since the last snapshot through Diff to Mean, which stores the
 * clamped result.
 */
#include "rates.h"

#include <algorithm>
#include <limits>

namespace zmu::ethercat {

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kPeriodSeconds[kRatePeriods] = {1, 10, 60};

std::int32_t Clamp(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Moves each mean by 1/period of its gap: from 0 towards 1000 the steps are 1000, 100 and 16, as
// the division drops the fraction.
void Mean(RateMeter::Rates& rates, std::int64_t value) {
    for (int i = 0; i < kRatePeriods; ++i)
        rates[static_cast<std::size_t>(i)] =
            Clamp(rates[static_cast<std::size_t>(i)] +
                  (value - rates[static_cast<std::size_t>(i)]) / kPeriodSeconds[i]);
}

// Unsigned subtraction keeps the difference right when a counter wraps.
std::int64_t Diff(std::uint64_t now, std::uint64_t before) {
    return static_cast<std::int64_t>(now - before);
}

}  // namespace

void RateMeter::Advance(std::int64_t dt_ns, const FrameCounts& now) {
    elapsed_ns_ += dt_ns;
    while (elapsed_ns_ >= kSecond) {
        elapsed_ns_ -= kSecond;
        const std::int64_t tx = Diff(now.tx_frames, last_.tx_frames);
        const std::int64_t rx = Diff(now.rx_frames, last_.rx_frames);
        Mean(tx_frames_, tx * 1000);
        Mean(rx_frames_, rx * 1000);
        Mean(tx_bytes_, Diff(now.tx_bytes, last_.tx_bytes));
        Mean(rx_bytes_, Diff(now.rx_bytes, last_.rx_bytes));
        // Frames sent in an earlier second can make rx exceed tx; that counts as no loss.
        Mean(loss_, std::max<std::int64_t>(tx - rx, 0) * 1000);
        last_ = now;
    }
}

}  // namespace zmu::ethercat
