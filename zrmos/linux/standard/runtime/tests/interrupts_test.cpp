// The mailbox interrupt behind the host's doorbell, and the stop sequence requested from an
// interrupt context.
#include "cycle/interrupts.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "board_fixture.h"
#include "board/timers.h"
#include "zmu/board/irq.h"
#include "zmu/simboard/vcard.h"
#include "zmu/tasks/scanner.h"

using namespace zmu::runtime;

#if defined(__SANITIZE_ADDRESS__)
// The trap tests below need SIGFPE to reach the program's own handler: the address sanitizer
// leaves that signal alone in this program.
extern "C" const char* __asan_default_options() {
    return "handle_sigfpe=0";
}
#endif

namespace runtime_test {
namespace {

// Posts `command` as the host does and runs the board until the result word is written (or the
// command word was cleared without one).
std::int32_t HostCommand(Board& b, std::int32_t command) {
    zmu::wire::MxiDev& m = b.card->mxidev();
    std::atomic_ref<std::int32_t>(m.result).store(0);
    std::atomic_ref<std::int32_t>(m.command).store(command, std::memory_order_release);
    zmu::board::vcard::ring_doorbell(b.card->regs(), zmu::board::vcard::kDoorbellCommand);
    // The doorbell reaches the board through a watcher thread, and the command may be held off
    // for seconds of board time: give up only when both 30 board seconds and 20 wall seconds
    // have passed, so a loaded machine (slow board time, late watcher) only makes it longer.
    const std::int64_t board_limit = b.kernel().now_ns() + 30'000'000'000LL;
    const auto wall_limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::atomic_ref<std::int32_t>(m.command).load(std::memory_order_acquire) != 0 &&
           (b.kernel().now_ns() < board_limit || std::chrono::steady_clock::now() < wall_limit))
        b.RunForMs(1);
    return std::atomic_ref<std::int32_t>(m.result).load(std::memory_order_acquire);
}

TEST(MailboxInterrupt, DoorbellRunsOneCommandAndClearsTheCommandWord) {
    Board b;
    ASSERT_EQ(b.Load(), 0);
    EXPECT_EQ(HostCommand(b, 4711), -1);  // 4711 is no command number
    EXPECT_EQ(b.card->mxidev().command, 0);
    EXPECT_TRUE(b.Logged("unknown command #4711 in mxi!\n"));
    // The doorbell was acknowledged: the flag word shows no waiting command.
    EXPECT_EQ(b.card->regs().doorbell & zmu::board::vcard::kDoorbellCommand, 0u);
}

TEST(MailboxInterrupt, CommandIsRefusedWhileASpecialCommandIsNeverTakenOver) {
    Board b;
    ASSERT_EQ(b.Load(), 0);
    b.Run([] { TX49_StopTimer(1); });
    zmu::board::disable_irq(zmu::board::kIrqWatchdog);
    b.RunForMs(2);
    SysGlobal->speccmd = 4242;
    const std::int64_t t0 = b.kernel().now_ns();
    EXPECT_EQ(HostCommand(b, 4711), -1);
    EXPECT_GE(b.kernel().now_ns() - t0, kCommandHoldOffLimitNs);
    EXPECT_TRUE(b.Logged("mxi: command 4711 refused, special command 4242 not taken over\n"));
    EXPECT_FALSE(b.Logged("unknown command #4711"));
    SysGlobal->speccmd = 0;
    zmu::board::enable_irq(zmu::board::kIrqWatchdog);
}

TEST(Terminate, FromAnInterruptContextRunsInAServiceContext) {
    Board b;
    ASSERT_EQ(b.Load(), 0);
    bool returned = false;
    ASSERT_TRUE(b.Run(
        [&] {
            ZRMOSTerminate(1);
            returned = true;
        },
        zmu::board::ContextKind::Mailbox));
    EXPECT_TRUE(returned);
    b.RunForMs(1000);  // the stop sequence with its LED blink
    EXPECT_TRUE(ZRMOSTerminated());
    EXPECT_TRUE(b.Logged("zrMOS terminated because of error 1.\n"));
    const std::uint32_t samples = b.card->zmustatus().samples;
    b.RunForMs(20);
    EXPECT_EQ(b.card->zmustatus().samples, samples);
    // Unloading afterwards finds the stop done and does not repeat it.
    b.Unload();
    EXPECT_FALSE(b.Logged("zrMOS terminated by user request."));
}

// The sample cycle reads the scanner list at every sample: the stop sequence releases the sample
// interrupt before the list is freed. A list standing in for the scanner's notes, when it is
// deleted, whether the sample line is still taken (a second, unshared request is then refused).
class ProbedScanList : public zmu::tasks::ListScanObj {
  public:
    explicit ProbedScanList(bool& sample_line_taken)
        : ListScanObj(4096), sample_line_taken_(sample_line_taken) {}
    ~ProbedScanList() override {
        const auto none = [](int, void*) { return zmu::board::IRQ_NONE; };
        static int probe_dev;
        const int err =
            zmu::board::request_irq(zmu::board::kIrqSample, none, 0, "probe", &probe_dev);
        if (err == 0) zmu::board::free_irq(zmu::board::kIrqSample, &probe_dev);
        sample_line_taken_ = err != 0;
    }

  private:
    bool& sample_line_taken_;
};

TEST(Terminate, ReleasesTheSampleInterruptBeforeFreeingTheObjectLists) {
    Board b;
    ASSERT_EQ(b.Load(), 0);
    bool sample_line_taken = true;
    b.Run([&] {
        delete zmu::tasks::ListScanObjects;
        zmu::tasks::ListScanObjects = new ProbedScanList(sample_line_taken);
    });
    b.RunForMs(5);
    ASSERT_GT(zmu::board::irq_stats(zmu::board::kIrqSample).runs, 0u);
    b.Run([] { ZRMOSTerminate(0); });
    EXPECT_EQ(zmu::tasks::ListScanObjects, nullptr);
    EXPECT_FALSE(sample_line_taken);
}

// A floating-point exception in controller code is reported from an ordinary context: the
// signal handler may not log (the log takes a lock that the trapping code may hold). Then the
// exception goes on and ends the program. The log sink of the child marks each text with the
// context that wrote it (SIGFPE is blocked inside its handler).
TEST(FpException, IsReportedOutsideTheSignalHandlerAndThenEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto trap = [] {
        Board b;
        if (b.Load() != 0) std::_Exit(3);
        zmu::board::set_log_sink([](int, std::string_view text) {
            sigset_t mask;
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            const char* where = sigismember(&mask, SIGFPE) == 1 ? "[handler]" : "[ordinary]";
            std::fprintf(stderr, "%s %.*s", where, static_cast<int>(text.size()), text.data());
        });
        b.Run([] { raise(SIGFPE); });
        std::_Exit(0);
    };
    EXPECT_EXIT(trap(), ::testing::KilledBySignal(SIGFPE),
                "\\[ordinary\\] FP exception in kernel code \\(FCR31 = fffffffa\\)\n"
                "\\[ordinary\\] \n!! Fatal error: zrMOS has got an unexpected exception "
                "\\(code = 0xfffffffa\\)!!\n"
                "\\[ordinary\\] PCAP Command History:\n");
}

}  // namespace
}  // namespace runtime_test
