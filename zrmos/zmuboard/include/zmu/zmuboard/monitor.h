// The boot monitor of the simulated card: what the board runs after a soft reset with the normal
// boot value, until it starts the controller run-time.
//
// It talks to the host through the console area at the start of the mailbox (the terminal-I/O
// semaphore, the output buffer with its written and taken counts, the input buffer with its
// count): it prints its banner and prompt, echoes what the host types and runs each line that
// ends with CR or LF. "g ADDRESS" and "g -e ADDRESS" (hexadecimal, 0x optional) start the
// image whose entry is ADDRESS, which must lie in the RAM window in one of the processor's
// unmapped segments (0x80000000..0xBFFFFFFF); "help" lists the commands. Without any console
// input within the autoboot delay after the reset the monitor starts the run-time by itself, so
// a reset never leaves a dead board; any input stops the countdown.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zmu/simboard/vcard.h"

namespace zmuboard {

class BootMonitor {
  public:
    // What the monitor decided.
    enum class Start { none, jump, autoboot };

    BootMonitor(zmu::board::vcard::VcardRegs& regs, std::span<std::byte> window, unsigned card,
                std::chrono::milliseconds autoboot_delay);

    // The console area as a reset leaves it: no input, no output, the semaphore free.
    static void ClearConsole(std::span<std::byte> window);
    // At power-on: console cleared, banner, and the run-time starts at once.
    void PowerOn();
    // Once the board is rebuilt after a reset (whose moment cleared the console): banner,
    // countdown and prompt. Input the host wrote since the reset is still to be read.
    void Reset();
    // Takes console input and runs complete lines; waits at most `slice` for input. `jump`: a
    // "g" command named a valid entry (entry()); `autoboot`: the countdown ran out.
    Start Poll(std::chrono::milliseconds slice);
    std::uint32_t entry() const { return entry_; }

    // Appends text to the console output (dropped when the host has not taken enough of it).
    void Print(std::string_view text);

    static constexpr std::chrono::milliseconds kAutobootDelay{5000};

  private:
    std::string TakeInput();
    Start RunLine(const std::string& line);
    Start Go(std::string_view arguments);
    void Banner();
    bool LockConsole();
    void UnlockConsole();

    zmu::board::vcard::VcardRegs& regs_;
    std::span<std::byte> window_;
    unsigned card_;
    std::chrono::milliseconds delay_;
    std::optional<std::chrono::steady_clock::time_point> autoboot_at_;
    std::string line_;
    bool last_cr_ = false;
    std::uint32_t entry_ = 0;
};

}  // namespace zmuboard
