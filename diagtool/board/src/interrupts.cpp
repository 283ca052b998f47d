/*
 * Counts board interrupts and passes each one to a single replaceable sink.
 */
#include "zmu/diag/interrupts.h"

#include <atomic>
#include <mutex>

namespace zmu::diag {

namespace {

std::mutex& SinkLock() {
    static std::mutex m;
    return m;
}
BoardInterrupts::Sink& TheSink() {
    static BoardInterrupts::Sink s;
    return s;
}
std::atomic<std::uint64_t> calls{0};

}  // namespace

void BoardInterrupts::Routine(int) {
    calls.fetch_add(1);
    // The lock is held while the sink runs, so Detach waits for it to finish; the sink itself must
    // not call Attach or Detach.
    std::lock_guard<std::mutex> g(SinkLock());
    if (TheSink()) TheSink()();
}

void BoardInterrupts::Attach(Sink sink) {
    std::lock_guard<std::mutex> g(SinkLock());
    TheSink() = std::move(sink);
}

void BoardInterrupts::Detach() {
    std::lock_guard<std::mutex> g(SinkLock());
    TheSink() = nullptr;
}

std::uint64_t BoardInterrupts::Count() {
    return calls.load();
}

}  // namespace zmu::diag
