// The board program is found by the card's owner object, its state on the card's register page;
// the virtual card's number is the library's bus position of the card (bus N / 32, slot N % 32).
#include "board_watch.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "zmu/simboard/vcard.h"
#include "zmu/wire/sysglobal.h"
#include "zmut5.h"

namespace {

namespace vc = zmu::board::vcard;

// The single watch of the process: BoardWatchBegin fills it and BoardGone reads and updates it.
// Nothing here locks it, so calls must not overlap.
struct Watch {
    unsigned card = 0;
    pid_t pid = 0;  // 0: no board program to watch
    std::optional<vc::Card> page;
    const std::byte* sysglobal = nullptr;
    std::uint32_t samples = 0;
    double since = 0.0;  // host time of the last change of the sample counter
    std::string gone;    // the reason once reported
} watch;

// Uses the steady clock, so setting the system time does not disturb the measured standstill.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Gives 0 as long as no SysGlobal address is known.
std::uint32_t SampleCounter() {
    std::uint32_t v = 0;
    if (watch.sysglobal != nullptr)
        std::memcpy(&v, watch.sysglobal + offsetof(zmu::wire::SysGlobal, samplecount), sizeof v);
    return v;
}

// The board states in which the controller does not answer, in words.
struct StateText {
    vc::BoardState state;
    const char* text;
};
// States that are not listed here give no reason, so the watch goes on.
constexpr StateText kStopped[] = {
    {vc::kBoardOff, "the board program detached from the card"},
    {vc::kBoardMonitor, "the board was reset and waits in its boot monitor"},
    {vc::kBoardHalted, "the controller's run-time has stopped (terminated or its watchdog)"},
    {vc::kBoardFlash, "the board is held in flash mode"},
};

// Returns an empty string while nothing is wrong. The process comes first, then the owner of the
// card, and the board state last, since it says little once the process is gone.
std::string Reason() {
    const std::string who = "the board program (process " + std::to_string(watch.pid) +
                            ") of virtual card " + std::to_string(watch.card);
    // Signal 0 sends nothing and only tests whether the process exists. Other errors than ESRCH,
    // such as a lack of permission, do not mean that it has ended.
    if (::kill(watch.pid, 0) != 0 && errno == ESRCH) return who + " has ended";
    const std::optional<pid_t> owner = vc::board_program_of(watch.card);
    if (owner && *owner != watch.pid)
        return who + " has ended; process " + std::to_string(*owner) + " runs the card now";
    // Another process writes this word, so it is loaded atomically.
    const auto state =
        static_cast<vc::BoardState>(std::atomic_ref<std::uint32_t>(watch.page->regs().board_state)
                                        .load(std::memory_order_acquire));
    for (const StateText& s : kStopped)
        if (s.state == state) return s.text;
    return {};
}

}  // namespace

extern "C" int BoardWatchBegin(int32_t card) {
    // Clears the previous watch first. On a return of -1 the pid stays 0, and BoardGone then
    // reports nothing.
    watch = Watch{};
    PCIBUSDATA bus;
    std::memset(&bus, 0, sizeof bus);
    zr_GetBusDataSelectedCard(card, &bus);
    // Bus 2, slot 5 is virtual card 69.
    watch.card = static_cast<unsigned>(bus.bus * 32 + bus.slot);
    try {
        watch.page.emplace(vc::Card::open(watch.card));
    } catch (const std::exception&) {
        return -1;
    }
    const std::optional<pid_t> owner = vc::board_program_of(watch.card);
    if (!owner) return -1;
    watch.pid = *owner;
    void* sysglobal = nullptr;
    zrMXI_GetpSysGlobal(card, &sysglobal);
    watch.sysglobal = static_cast<const std::byte*>(sysglobal);
    // The starting values for the standstill check: the time counts from here until the counter
    // first moves.
    watch.samples = SampleCounter();
    watch.since = Now();
    return 0;
}

// Meant to be called repeatedly: a change of the counter is noticed only during a call. With
// frozen_seconds 5 and the last change seen at 10 s, the first call from 15 s on reports the
// standstill.
extern "C" int BoardGone(double frozen_seconds, char* text, size_t size) {
    if (watch.pid == 0) return 0;
    // A reason once found is kept, so later calls repeat the same text even if the card comes
    // back.
    if (watch.gone.empty()) watch.gone = Reason();
    if (watch.gone.empty() && watch.sysglobal != nullptr) {
        const std::uint32_t now = SampleCounter();
        // Any difference counts as life, so a counter that wraps or restarts at 0 is not taken for
        // a standstill.
        if (now != watch.samples) {
            watch.samples = now;
            watch.since = Now();
        } else if (Now() - watch.since >= frozen_seconds) {
            char why[160];
            std::snprintf(why, sizeof why,
                          "the controller's sample counter has stood still for %.0f s (the board "
                          "program, process %d, hangs)",
                          frozen_seconds, static_cast<int>(watch.pid));
            watch.gone = why;
        }
    }
    if (watch.gone.empty()) return 0;
    // A text that is too long is cut and still ends with a NUL; with size 0 the buffer is not
    // touched.
    if (size > 0) std::snprintf(text, size, "%s", watch.gone.c_str());
    return 1;
}
