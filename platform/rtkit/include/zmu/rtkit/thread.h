// Events and threads of the real-time kit's user side.
//
// Event: an auto-reset event within the process. set() leaves it signalled
// until one wait takes it, so signals that arrive while nobody waits are seen
// as one. close() ends every present and later wait with `closed`.
//
// Thread: a plain thread that is joined when the object goes. Kit priorities
// are mapped onto SCHED_FIFO (clamped to the scheduler's range); that needs
// the privilege to do so, so setting a priority is best effort and reports
// whether it took.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace zmu::rtkit {

enum class EventWait { signaled, timeout, closed };

class Event {
  public:
    void set();
    void reset();
    // Waits at most timeout_ms (negative or beyond 2^31 - 1: no limit) and
    // takes the signal.
    EventWait wait(int64_t timeout_ms = -1);
    void close();

  private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool signaled_ = false;
    bool closed_ = false;
};

class Thread {
  public:
    explicit Thread(std::function<void()> body) : thread_(std::move(body)) {}
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Sets the thread's kit priority; false when the system refused it.
    bool set_priority(int kit_priority);
    // Waits for the body to end (nothing when called on the thread itself or twice).
    void join();

  private:
    std::thread thread_;
};

// Sets the calling thread's kit priority; false when the system refused it.
bool set_current_thread_priority(int kit_priority);

}  // namespace zmu::rtkit
