// Events and threads with kit priorities.
#include "zmu/rtkit/thread.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <pthread.h>
#include <sched.h>

namespace zmu::rtkit {

namespace {

bool set_priority_of(pthread_t t, int kit_priority) {
    int lo = sched_get_priority_min(SCHED_FIFO), hi = sched_get_priority_max(SCHED_FIFO);
    sched_param p{};
    // Values outside the FIFO range are pulled to its nearest end: on Linux, 0 becomes 1 and 200
    // becomes 99.
    p.sched_priority = std::clamp(kit_priority, lo, hi);
    return pthread_setschedparam(t, SCHED_FIFO, &p) == 0;
}

}  // namespace

void Event::set() {
    {
        std::lock_guard<std::mutex> g(lock_);
        signaled_ = true;
    }
    // One waiter is enough, since the first to wake takes the signal.
    cv_.notify_one();
}

void Event::reset() {
    std::lock_guard<std::mutex> g(lock_);
    signaled_ = false;
}

EventWait Event::wait(int64_t timeout_ms) {
    std::unique_lock<std::mutex> g(lock_);
    auto ready = [this] { return signaled_ || closed_; };
    // A negative timeout, or one above INT32_MAX, waits without limit.
    if (timeout_ms < 0 || timeout_ms > INT32_MAX)
        cv_.wait(g, ready);
    else if (!cv_.wait_for(g, std::chrono::milliseconds(timeout_ms), ready))
        return EventWait::timeout;
    // Closing wins over a pending signal, and nothing here clears closed_, so later waits return
    // closed too.
    if (closed_) return EventWait::closed;
    signaled_ = false;
    return EventWait::signaled;
}

void Event::close() {
    {
        std::lock_guard<std::mutex> g(lock_);
        closed_ = true;
    }
    cv_.notify_all();
}

Thread::~Thread() {
    // A thread that ends its own object lets itself run out.
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    // After a detach the thread is no longer joinable, so this call does nothing.
    join();
}

bool Thread::set_priority(int kit_priority) {
    return thread_.joinable() && set_priority_of(thread_.native_handle(), kit_priority);
}

void Thread::join() {
    // A thread joining itself would deadlock, so that call returns without waiting.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool set_current_thread_priority(int kit_priority) {
    return set_priority_of(pthread_self(), kit_priority);
}

}  // namespace zmu::rtkit
