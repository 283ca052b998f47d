// The high-resolution timer: a callback that runs once, `start` ns after it
// was armed, in the timer's own context. The callback re-arms the timer with
// start() when it wants another period.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "zmu/board/kernel.h"

namespace zmu::board {

namespace detail {
struct HrTimerCore;
}

class HrTimer {
  public:
    using Callback = std::function<void()>;

    HrTimer();
    ~HrTimer();
    HrTimer(const HrTimer&) = delete;
    HrTimer& operator=(const HrTimer&) = delete;

    // Creates the timer's context in the current kernel (once per kernel).
    void setup(const char* name, Callback callback, ContextKind kind = ContextKind::TaskTimer,
               int priority = kDefaultPriority);
    // Arms the timer to expire `ns` from now (re-arms an armed timer).
    void start(int64_t ns);
    // Disarms the timer and waits for a running callback (unless called from
    // it); the timer is idle on return even when that callback armed it
    // again. True when the timer was armed.
    bool cancel();
    bool armed() const;

  private:
    std::shared_ptr<detail::HrTimerCore> core_;
};

}  // namespace zmu::board
