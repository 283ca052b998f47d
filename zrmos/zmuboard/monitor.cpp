/*
 * Runs a small boot prompt over a console kept in shared board memory and reports through a Start
 * value when to jump or autoboot. Reset arms the countdown and Poll does the rest: it takes typed
 * bytes, gathers them into a line and passes the finished line to RunLine, where Go checks the
 * address and keeps it in entry_. Print and TakeInput each take the semaphore in the window
 * themselves, so neither may be called while it is held.
 */
#include "zmu/zmuboard/monitor.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>

#include "zmu/wire/mxidev.h"

namespace zmuboard {

namespace vc = zmu::board::vcard;
using zmu::wire::MxiConsole;

namespace {

constexpr std::int32_t kTermIoFree = 0;
constexpr std::int32_t kTermIoBoard = 1;
constexpr std::int32_t kOutputSize = sizeof(MxiConsole::outbuf);
constexpr const char* kPrompt = "PMON> ";
constexpr std::uint32_t kUnmappedFirst = 0x80000000u;
constexpr std::uint32_t kUnmappedLast = 0xBFFFFFFFu;
constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFFu;

std::atomic_ref<std::int32_t> A(std::int32_t& f) {
    return std::atomic_ref<std::int32_t>(f);
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Accepts hex digits with or without 0x, and only if the whole text is used up: "80001000" and
// "0x80001000" parse, while "8000 1", an empty text and values above 32 bits give nullopt. A bare
// "0x" keeps its prefix, so parsing stops at the x and it is refused too.
std::optional<std::uint32_t> ParseHex(std::string_view s) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    std::uint32_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

BootMonitor::BootMonitor(vc::VcardRegs& regs, std::span<std::byte> window, unsigned card,
                         std::chrono::milliseconds autoboot_delay)
    : regs_(regs), window_(window), card_(card), delay_(autoboot_delay) {}

// The board's side holds the semaphore for a few words of console I/O; a host that keeps it for
// long is waited for no longer than a poll slice.
bool BootMonitor::LockConsole() {
    MxiConsole& c = *reinterpret_cast<MxiConsole*>(window_.data());
    for (int i = 0; i < 100000; ++i) {
        // Set again on each pass because a failed exchange overwrites it with the value found. The
        // weak form may also fail on a free semaphore, which the loop absorbs.
        std::int32_t free = kTermIoFree;
        if (A(c.termsema).compare_exchange_weak(free, kTermIoBoard, std::memory_order_acquire))
            return true;
    }
    return false;
}

void BootMonitor::UnlockConsole() {
    MxiConsole& c = *reinterpret_cast<MxiConsole*>(window_.data());
    A(c.termsema).store(kTermIoFree, std::memory_order_release);
}

void BootMonitor::Print(std::string_view text) {
    MxiConsole& c = *reinterpret_cast<MxiConsole*>(window_.data());
    // Without the semaphore the text is dropped, so a stuck host costs output but does not hang
    // the monitor.
    if (text.empty() || !LockConsole()) return;
    std::int32_t written = A(c.outwritten).load(std::memory_order_relaxed);
    const std::int32_t taken = A(c.outtaken).load(std::memory_order_relaxed);
    if (written == taken || written < 0 || taken < 0 || written > kOutputSize || taken > written) {
        written = 0;  // everything taken (or counts that make no sense): start over
        A(c.outtaken).store(0, std::memory_order_relaxed);
    }
    // Text beyond the space left in the buffer is cut off; with a full buffer n is 0 and the count
    // stays as it was.
    const std::size_t n =
        std::min<std::size_t>(text.size(), static_cast<std::size_t>(kOutputSize - written));
    std::memcpy(c.outbuf + written, text.data(), n);
    // The count is raised only after the bytes are in place, and with release, so a reader that
    // acquires the new count also sees the text.
    A(c.outwritten).store(written + static_cast<std::int32_t>(n), std::memory_order_release);
    UnlockConsole();
}

std::string BootMonitor::TakeInput() {
    MxiConsole& c = *reinterpret_cast<MxiConsole*>(window_.data());
    // The doorbell is taken before the input is read: a ring that comes in later stays pending for
    // the next call instead of being cleared unseen.
    vc::take_doorbell(regs_,
                      vc::kDoorbellConsole | vc::kDoorbellCommand);  // no mailbox service here
    if (!LockConsole()) return {};
    const std::int32_t count = A(c.incount).load(std::memory_order_relaxed);
    std::string input;
    // The count comes from shared memory, so a negative one is treated as no input and a large one
    // is limited before it is used as a length.
    if (count > 0)
        input.assign(c.inbuf, static_cast<std::size_t>(
                                  std::min<std::int32_t>(count, zmu::wire::kMxiConsoleInputLimit)));
    A(c.incount).store(0, std::memory_order_relaxed);
    UnlockConsole();
    return input;
}

void BootMonitor::ClearConsole(std::span<std::byte> window) {
    MxiConsole& c = *reinterpret_cast<MxiConsole*>(window.data());
    A(c.incount).store(0, std::memory_order_relaxed);
    A(c.outtaken).store(0, std::memory_order_relaxed);
    A(c.outwritten).store(0, std::memory_order_relaxed);
    // Freed last and with release, so whoever takes the semaphore next finds the counts at zero.
    // It is stored without being acquired, which also clears a hold left from before.
    A(c.termsema).store(kTermIoFree, std::memory_order_release);
}

void BootMonitor::Banner() {
    char banner[96];
    std::snprintf(banner, sizeof banner,
                  "\r\nPMON boot monitor, virtual card %u, RAM window %u KiB\r\n", card_,
                  static_cast<unsigned>(window_.size() / 1024));
    Print(banner);
}

void BootMonitor::PowerOn() {
    // Must come before the banner, since Print needs a free semaphore and sane counts.
    ClearConsole(window_);
    autoboot_at_.reset();
    Banner();
    Print("autoboot: starting the run-time\r\n");
}

void BootMonitor::Reset() {
    line_.clear();
    entry_ = 0;
    autoboot_at_ = std::chrono::steady_clock::now() + delay_;
    Banner();
    char countdown[64];
    std::snprintf(countdown, sizeof countdown, "Autoboot in %lld ms, any key stops it.\r\n",
                  static_cast<long long>(delay_.count()));
    Print(countdown);
    Print(kPrompt);
}

BootMonitor::Start BootMonitor::Go(std::string_view arguments) {
    arguments = Trim(arguments);
    // The address may follow -e directly or after blanks.
    if (arguments.substr(0, 2) == "-e") arguments = Trim(arguments.substr(2));
    const std::optional<std::uint32_t> address = ParseHex(arguments);
    if (!address) {
        Print("g: entry address expected\r\n");
        return Start::none;
    }
    // The address must lie in 0x80000000 to 0xBFFFFFFF, and its low 29 bits must fall inside the
    // window. Both 0x80001000 and 0xA0001000 reduce to offset 0x1000. A refused address leaves
    // entry_ unchanged.
    if (*address < kUnmappedFirst || *address > kUnmappedLast ||
        (*address & kPhysicalMask) >= window_.size()) {
        char text[96];
        std::snprintf(text, sizeof text, "Exception Cause=address error, EPC=%08x\r\n", *address);
        Print(text);
        return Start::none;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Jumping to %08x\r\n", *address);
    Print(text);
    entry_ = *address;
    return Start::jump;
}

BootMonitor::Start BootMonitor::RunLine(const std::string& line) {
    const std::string_view l = Trim(line);
    // With no space in the line, find gives npos and the word is the whole line.
    const std::string_view word = l.substr(0, l.find(' '));
    Start start = Start::none;
    if (word == "g") {
        start = Go(l.substr(word.size()));
    } else if (word == "help") {
        Print(
            "g [-e] ADDRESS   start the loaded image at ADDRESS\r\nhelp             this list\r\n");
    } else if (!word.empty()) {
        Print(std::string(word) + ": Command not found.\r\n");
    }
    // The prompt returns only if the monitor stays in charge; an empty line gets just a new
    // prompt.
    if (start == Start::none) Print(kPrompt);
    return start;
}

BootMonitor::Start BootMonitor::Poll(std::chrono::milliseconds slice) {
    const auto now = std::chrono::steady_clock::now();
    if (autoboot_at_ && now >= *autoboot_at_) {
        autoboot_at_.reset();
        Print("\r\nautoboot: starting the run-time\r\n");
        return Start::autoboot;
    }
    // Read before the input is checked: if the host rings between that check and the wait, the
    // value no longer matches and futex_wait returns at once instead of sleeping through the key.
    const std::uint32_t rings = vc::word(regs_.doorbell_rings).load(std::memory_order_acquire);
    std::string input = TakeInput();
    if (input.empty()) {
        auto wait = slice;
        // The sleep is cut to the time left before autoboot. The cast drops fractions, so 2.7 ms
        // becomes 2 and the added 1 makes it 3, which ends after the deadline; the next Poll then
        // acts on it.
        if (autoboot_at_)
            wait = std::min(
                wait, std::chrono::duration_cast<std::chrono::milliseconds>(*autoboot_at_ - now) +
                          std::chrono::milliseconds(1));
        vc::futex_wait(regs_.doorbell_rings, rings, std::chrono::nanoseconds(wait).count());
        input = TakeInput();
    }
    if (input.empty()) return Start::none;
    autoboot_at_.reset();  // any key stops the countdown
    for (char ch : input) {
        // last_cr_ outlives the call, so a CR LF split over two polls still counts as one line
        // end.
        const bool after_cr = std::exchange(last_cr_, ch == '\r');
        if (ch == '\n' && after_cr) continue;  // CR LF ends one line
        if (ch == '\r' || ch == '\n') {
            Print("\r\n");
            // line_ is emptied before the command runs, so the next key starts a fresh line
            // whatever RunLine returns.
            const std::string line = std::exchange(line_, std::string());
            if (const Start s = RunLine(line); s != Start::none) return s;
        } else if (ch == '\b') {
            // On an empty line nothing is echoed, so backspace cannot eat into the prompt.
            if (!line_.empty()) {
                line_.pop_back();
                Print("\b \b");
            }
        } else if (ch != '\0') {
            line_.push_back(ch);
            Print(std::string_view(&ch, 1));
        }
    }
    return Start::none;
}

}  // namespace zmuboard
