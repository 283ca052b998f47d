// The die notifier: a floating-point exception of a thread reaches the notifier in an ordinary
// context (not inside the signal handler, not on the trapping thread), and then the signal goes
// on to the disposition found at registration.
#include "zmu/board/die.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace zmu::board;

#if defined(__SANITIZE_ADDRESS__)
// The trap tests below need SIGFPE to reach the program's own handler: the address sanitizer
// leaves that signal alone in this program.
extern "C" const char* __asan_default_options() {
    return "handle_sigfpe=0";
}
#endif

namespace {

std::atomic<pid_t> trapping_tid{0};

// Prints where it runs: SIGFPE is blocked in the thread that runs the SIGFPE handler.
int PrintWhereItRuns(int event, const DieArgs& args) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    const bool in_handler = sigismember(&mask, SIGFPE) == 1;
    std::fprintf(stderr, "notified: event %d, trap %d, error %d, %s context, %s thread\n", event,
                 args.trapnr, args.err, in_handler ? "handler" : "ordinary",
                 gettid() == trapping_tid.load() ? "trapping" : "another");
    return 0;
}

void RaiseFpe() {
    raise(SIGFPE);
}

// The hardware trap is what is tested: the undefined-behaviour sanitizer does not stop it first.
__attribute__((no_sanitize("integer-divide-by-zero"))) void DivideByZero() {
    volatile int dividend = 7, zero = 0;
    volatile int quotient = dividend / zero;
    (void)quotient;
}

// Registers the notifier, traps on a thread of its own and would exit with 0 if the process
// survived the trap.
[[noreturn]] void TrapOnAThread(void (*trap)()) {
    if (register_die_notifier(PrintWhereItRuns) != 0) std::_Exit(3);
    std::thread t([trap] {
        trapping_tid = gettid();
        trap();
    });
    t.join();
    std::_Exit(0);
}

TEST(DieNotifier, ATrapIsReportedFromAnOrdinaryContextAndThenEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        void (*trap)();
        const char* report;
    };
    const Case cases[] = {
        {"a raised SIGFPE", RaiseFpe,
         "notified: event 2, trap -6, error -6, ordinary context, another thread\n"},
#if defined(__x86_64__)
        {"an integer division by zero", DivideByZero,
         "notified: event 2, trap 1, error 1, ordinary context, another thread\n"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(TrapOnAThread(c.trap), ::testing::KilledBySignal(SIGFPE), c.report);
    }
}

TEST(DieNotifier, AProcessMayEndWithANotifierRegistered) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto end_registered = [] {
        if (register_die_notifier(PrintWhereItRuns) != 0) std::_Exit(3);
        std::exit(0);
    };
    EXPECT_EXIT(end_registered(), ::testing::ExitedWithCode(0), "");
}

std::atomic<int> earlier_handler_calls{0};
void EarlierHandler(int) {
    ++earlier_handler_calls;
}

TEST(DieNotifier, UnregisteringPutsBackTheEarlierDisposition) {
    struct sigaction sa {
    }, saved{};
    sa.sa_handler = EarlierHandler;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGFPE, &sa, &saved), 0);
    ASSERT_EQ(register_die_notifier(PrintWhereItRuns), 0);
    ASSERT_EQ(register_die_notifier(PrintWhereItRuns), 0);  // replaces the notifier only
    struct sigaction now {};
    ASSERT_EQ(sigaction(SIGFPE, nullptr, &now), 0);
    EXPECT_NE(now.sa_handler, &EarlierHandler);
    unregister_die_notifier();
    unregister_die_notifier();  // nothing registered: nothing happens
    ASSERT_EQ(sigaction(SIGFPE, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, &EarlierHandler);
    raise(SIGFPE);
    EXPECT_EQ(earlier_handler_calls.load(), 1);
    sigaction(SIGFPE, &saved, nullptr);
}

}  // namespace
