// Stackful fibers: the contexts of simulated time run one at a time, so they need no OS thread of
// their own. A switch saves the processor state of the running fiber (callee-saved registers, the
// floating-point control words, the stack) and continues another one in the same thread, without
// a system call; it costs nanoseconds where a hand-over between two threads costs microseconds.
// On x86-64 the switch is a few instructions of its own (fiber_switch_x86_64.S); elsewhere it is
// swapcontext, which also saves the signal mask with a system call.
//
// Beside the registers a switch carries what the C++ run-time keeps per thread for exceptions
// (the caught-exception stack and the uncaught count), so that a fiber that switches inside a
// catch block finds its own state again.
#pragma once

#if !defined(__x86_64__)
#include <ucontext.h>
#endif

#include <cstddef>
#include <cstdint>

namespace zmu::board::detail {

class Fiber {
  public:
    using Entry = void (*)(void* arg);

    // The calling thread's own stack: the fiber that runs until the first switch.
    Fiber();
    // A fiber of its own stack that starts in `entry(arg)` at its first switch. `entry` never
    // returns: a fiber ends by switching away for good (swap with `ending`).
    Fiber(Entry entry, void* arg, std::size_t stack_bytes);
    ~Fiber();
    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    // Saves the running fiber into `from` and continues `to`; returns when something switches
    // back to `from`. With `ending`, `from` is never continued again.
    static void swap(Fiber& from, Fiber& to, bool ending = false);

    bool started() const { return started_; }

    static constexpr std::size_t kDefaultStack = std::size_t{8} << 20;  // as an OS thread's

  private:
    static void start(Fiber* f);
    static void start_parts(unsigned hi, unsigned lo);  // makecontext's way to pass `f`
    void after_switch();

#if defined(__x86_64__)
    void* sp_ = nullptr;  // the saved stack pointer while switched out
#else
    ucontext_t uc_{};
#endif
    Entry entry_ = nullptr;
    void* arg_ = nullptr;
    void* map_ = nullptr;  // the stack mapping with its guard page
    std::size_t map_bytes_ = 0;
    bool started_ = false;
    // The run-time's per-thread exception state of this fiber while another one runs.
    alignas(16) unsigned char eh_[16] = {};
    // Address sanitizer: the fiber's stack and its fake stack while it is switched out.
    const void* stack_bottom_ = nullptr;
    std::size_t stack_size_ = 0;
    void* fake_stack_ = nullptr;
};

}  // namespace zmu::board::detail
