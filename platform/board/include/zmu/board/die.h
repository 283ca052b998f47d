// The die notifier: how controller code hears of a floating-point exception in its own code.
//
// On the board the kernel runs its notifier chain when kernel code traps. Here the trap is the
// signal SIGFPE of the thread that ran the instruction. A signal handler may call only
// async-signal-safe functions, and a notifier logs and reads records, so the handler only
// records the trap and hands it to a reporter thread of this process over a pipe; the notifier
// runs there, in an ordinary context, while the trapping thread waits for it (at most
// kDieReportWaitMs). Then the handler hands the signal on to the disposition that was installed
// before the notifier, as the kernel goes on with its own handling after the chain: by default
// the process ends with SIGFPE.
//
// One trap per process is reported; a trap of the reporter thread itself, of a forked child, or
// one that comes while a report runs goes on at once.
#pragma once

#include <cstdint>

namespace zmu::board {

// Events of the notifier chain.
inline constexpr int kDieFpe = 2;  // floating-point exception

// What a notifier learns of a trap: the trap-number word and the error word (both the signal's
// code, si_code, here).
struct DieArgs {
    std::int32_t trapnr;
    std::int32_t err;
};

// A notifier: event and trap; its result is not evaluated.
using DieNotifier = int (*)(int event, const DieArgs& args);

// Longest time a trapping thread waits for the notifier before the signal goes on.
inline constexpr int kDieReportWaitMs = 5000;

// Installs `fn` as the notifier (replacing an earlier one) with the SIGFPE handler and the
// reporter thread. 0, or -errno when they cannot be set up.
int register_die_notifier(DieNotifier fn);
// Removes the notifier, puts back the SIGFPE disposition found at registration and ends the
// reporter thread. Nothing when none is registered.
void unregister_die_notifier();

}  // namespace zmu::board
