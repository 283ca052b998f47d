/*
 * Moves console bytes between host buffers and the console area of the mailbox. Both directions
 * take the semaphore, check the shared counters, copy, update their counter and release the
 * semaphore. Writing appends behind the input already waiting and then rings the doorbell; reading
 * takes what lies between the taken and written marks.
 */
#include "card_console.h"

#include <cstring>

#include "card_control.h"
#include "card_link.h"
#include "zmu/win/perfcounter.h"

namespace zmu::zmut5 {

namespace {

// Console area of MXIDEV.
constexpr std::size_t kTermSema = offsetof(wire::MxiConsole, termsema);
constexpr std::size_t kConsoleWritten = offsetof(wire::MxiConsole, outwritten);
constexpr std::size_t kConsoleInCount = offsetof(wire::MxiConsole, incount);
constexpr std::size_t kConsoleTaken = offsetof(wire::MxiConsole, outtaken);
constexpr std::size_t kConsoleOut = offsetof(wire::MxiConsole, outbuf);
constexpr std::size_t kConsoleIn = offsetof(wire::MxiConsole, inbuf);

}  // namespace

// The mailbox address is not checked here, so callers that can run without a mailbox must test
// mxidev() first.
std::atomic_ref<std::int32_t> CardConsole::Word(std::size_t offset) const {
    return std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(link_.mxidev() + offset));
}

bool CardConsole::SetTermIOSema(std::int32_t usage) {
    // The board's side holds the semaphore for a few words of console I/O; one that stays taken
    // for seconds belongs to a board that stopped, and the exchange is dropped.
    std::atomic_ref<std::int32_t> sema = Word(kTermSema);
    const std::int64_t give_up = win::perf_counter() + 5'000'000'000;
    for (;;) {
        // Set anew on each pass, because a failed exchange overwrites it with the value found.
        // Without this, the next pass would compare against the holder's value and take a
        // semaphore that is still held.
        std::int32_t free = kTermIoFree;
        if (sema.compare_exchange_weak(free, usage, std::memory_order_acquire)) return true;
        if (win::perf_counter() > give_up) return false;
        CpuRelax();
    }
}

void CardConsole::ResetTermIOSema() {
    // The release pairs with the acquire in SetTermIOSema, which is why the counters themselves
    // can use relaxed accesses.
    Word(kTermSema).store(kTermIoFree, std::memory_order_release);
}

void CardConsole::MonitorWriteData(const void* data, std::size_t count) {
    if (link_.mxidev() == nullptr || data == nullptr || count == 0) return;
    if (SetTermIOSema(kTermIoHost)) {
        std::atomic_ref<std::int32_t> in_count = Word(kConsoleInCount);
        const std::int32_t have = in_count.load(std::memory_order_relaxed);
        // The count is checked first, so the subtraction cannot wrap. Input that does not fit is
        // left out whole, never cut.
        if (have >= 0 && static_cast<std::size_t>(have) <= wire::kMxiConsoleInputLimit &&
            count <= wire::kMxiConsoleInputLimit - static_cast<std::size_t>(have)) {
            std::memcpy(link_.mxidev() + kConsoleIn + have, data, count);
            in_count.store(have + static_cast<std::int32_t>(count), std::memory_order_relaxed);
        }
        ResetTermIOSema();
    }
    link_.RingDoorbell(kDoorbellConsole);
}

// No buffer length is passed, so the buffer must have room for kConsoleOutputSize bytes. With
// written = 10 and taken = 4, six bytes are copied from offset 4 and taken becomes 10. A result of
// 0 means no new output, a missing mailbox or buffer, or a semaphore that was not obtained.
std::int32_t CardConsole::MonitorReadData(void* buffer) {
    if (link_.mxidev() == nullptr || buffer == nullptr || !SetTermIOSema(kTermIoHost)) return 0;
    const std::int32_t written = Word(kConsoleWritten).load(std::memory_order_relaxed);
    const std::int32_t taken = Word(kConsoleTaken).load(std::memory_order_relaxed);
    std::int32_t copied = 0;
    if (taken >= 0 && written >= 1 && written <= static_cast<std::int32_t>(kConsoleOutputSize) &&
        written > taken) {
        copied = written - taken;
        std::memcpy(buffer, link_.mxidev() + kConsoleOut + taken, static_cast<std::size_t>(copied));
        Word(kConsoleTaken).store(written, std::memory_order_relaxed);
    }
    ResetTermIOSema();
    return copied;
}

}  // namespace zmu::zmut5
