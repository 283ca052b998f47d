// The card soft reset's order, a second process holding the card mutex, and the debugger start
// and end through a stub program (also one that ignores SIGTERM).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "fakes.h"
#include "zmu/diag/reset.h"
#include "zmu/win/named_mutex.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using diag_test::FakeBoard;

template <class Condition>
bool Eventually(Condition c) {
    // The minute is only an upper bound for a loaded host. The condition is tried every 2 ms, so a
    // passing test goes on almost at once, and a false result means that time ran out.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!c()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(CardReset, MutexResetReleaseInOrderAndTheBoardTypeOfBridge1) {
    FakeBoard board;
    zmu::diag::CardReset reset(board);
    std::vector<std::string> steps;
    reset.step = [&](const char* s) { steps.push_back(s); };
    EXPECT_TRUE(reset.Run(0, 31).empty());
    EXPECT_EQ(steps, (std::vector<std::string>{"wait", "held", "reset", "release"}));
    EXPECT_EQ(board.events, (std::vector<std::string>{"SoftReset 0 31", "Sleep 1"}));

    board.bridge_type = 1;
    board.windows[13] = std::vector<std::uint8_t>(64);
    // Only the low digit of 0x37 reaches the report: the expected line says 7 and the 3 is
    // dropped.
    board.windows[13][40] = 0x37;
    EXPECT_EQ(reset.Run(0, 0), std::vector<std::string>{"Board Type Number = 7"});
    // The byte starts at 0, so five inversions give 1, 0, 1, 0, 1. An even number of them would
    // end at 0 again.
    EXPECT_EQ(board.windows[13][32], 1);  // bit 0 inverted five times
}

TEST(CardReset, TheSoftResetCommandClearsTheEthercatViewsFirst) {
    FakeBoard board;
    zmu::diag::CardReset reset(board);
    std::vector<std::string> order;
    // Only the reset step is kept, so that it lands in the same list as the EtherCAT callbacks and
    // their relative order can be compared.
    reset.step = [&](const char* s) {
        if (std::string(s) == "reset") order.push_back("reset");
    };
    zmu::diag::EthercatResetSteps ec;
    ec.show_configuration = [&] { order.push_back("configuration"); };
    ec.tab_visible = [] { return true; };
    ec.stop_master = [&] { order.push_back("stop master"); };
    ec.reset_database = [&] { order.push_back("database"); };
    ec.clear_views = [&] { order.push_back("clear"); };
    zmu::diag::SoftResetCommand(reset, board, 0, ec);
    EXPECT_EQ(order, (std::vector<std::string>{"configuration", "stop master", "database", "clear",
                                               "reset"}));
    EXPECT_EQ(board.events.front(), "Sleep 10");
    order.clear();
    // With the tab hidden the master is not stopped and the database is not reset, but the
    // configuration is still shown and the views are still cleared before the reset.
    ec.tab_visible = [] { return false; };
    zmu::diag::SoftResetCommand(reset, board, 0, ec);
    EXPECT_EQ(order, (std::vector<std::string>{"configuration", "clear", "reset"}));
}

// A second process that holds the card's mutex delays the reset until it lets go.
TEST(CardReset, ASecondProcessHoldingTheCardMutexDelaysTheReset) {
    FakeBoard board;
    // The name comes from the board's position, so the holder and the reset meet at the same mutex
    // although they share nothing else.
    const std::string name = zmu::diag::CardMutexName(board.position);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The holder's standard output becomes the write end of the pipe, which is how it reports
    // back.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    const char* argv[] = {MUTEX_HOLDER, name.c_str(), nullptr};
    pid_t holder = -1;
    ASSERT_EQ(posix_spawn(&holder, MUTEX_HOLDER, &fa, nullptr, const_cast<char**>(argv), environ),
              0);
    posix_spawn_file_actions_destroy(&fa);
    // The test must give up its own write end. Otherwise the read below would never see the end of
    // the pipe, and would hang if the holder died without writing.
    close(out[1]);
    char said[8] = {};
    // This blocks until the holder has spoken, so the reset thread cannot start first and take the
    // mutex itself.
    ASSERT_GT(read(out[0], said, 4), 0);  // "held"
    close(out[0]);

    zmu::diag::CardReset reset(board);
    // Set on the reset thread and read here while that thread still runs, hence atomic. The steps
    // vector needs no lock because it is read only after the join.
    std::atomic<bool> reset_done{false};
    std::vector<std::string> steps;
    reset.step = [&](const char* s) {
        steps.push_back(s);
        if (std::string(s) == "release") reset_done = true;
    };
    std::thread t([&] { reset.Run(0, 0); });
    auto observer = zmu::win::NamedMutex::open(name);
    ASSERT_TRUE(observer);
    // A registered waiter proves that the thread has reached the mutex and is blocked there.
    // Without this wait, the two checks below could pass merely because the thread had not started
    // yet.
    ASSERT_TRUE(Eventually([&] { return observer->observe().waiters; }));
    EXPECT_FALSE(reset_done);
    EXPECT_TRUE(board.events.empty());  // no reset while the other process holds the mutex
    kill(holder, SIGKILL);              // the mutex is abandoned: the waiter takes it over
    // The holder is a child of this test, so it has to be reaped here or it would stay as a
    // zombie.
    waitpid(holder, nullptr, 0);
    t.join();
    EXPECT_EQ(steps, (std::vector<std::string>{"wait", "held", "reset", "release"}));
    EXPECT_EQ(board.events.front(), "SoftReset 0 0");
}

TEST(Debugger, ArgumentVectorAndTheLongestPath) {
    auto argv = zmu::diag::DebuggerArguments("/home/u/zrmos files/zrmos.elf", nullptr);
    ASSERT_TRUE(argv);
    EXPECT_EQ(*argv,
              (std::vector<std::string>{"gdb-multiarch", "--cd=/home/u/zrmos files/",
                                        "--se=zrmos.elf", "--command=gdbparams.ini", "--nx"}));
    // A second argument that is not null replaces gdb-multiarch as the program, and a bare file
    // name without a directory is accepted.
    EXPECT_EQ(zmu::diag::DebuggerArguments("zrmos.elf", "mygdb")->front(), "mygdb");
    // The slash and kMaxFileName - 1 letters make exactly kMaxFileName characters, the longest
    // path taken. One more character gives an empty result.
    const std::string longest = "/" + std::string(zmu::diag::kMaxFileName - 1, 'z');
    EXPECT_TRUE(zmu::diag::DebuggerArguments(longest, nullptr));
    EXPECT_FALSE(zmu::diag::DebuggerArguments(longest + "z", nullptr));  // refused, never cut
    // A path that ends in a slash leaves no file name for the --se argument, so it is refused.
    EXPECT_FALSE(zmu::diag::DebuggerArguments("/dir/", nullptr));
}

std::vector<std::string> Lines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

TEST(Debugger, StartedWithoutAShellAndOnlyItsOwnProcessEnded) {
    // The process id in the name keeps test runs that go on at the same time out of each other's
    // files.
    const fs::path dir = fs::temp_directory_path() / ("diag-debugger-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path out = dir / "argv.txt";
    setenv("DIAGTOOL_DEBUGGER", DEBUGGER_STUB, 1);
    setenv("DEBUGGER_STUB_OUT", out.c_str(), 1);

    // Another stub of the same program, not started by the tool.
    const fs::path other_out = dir / "other.txt";
    // A child gets the environment as it is when it is spawned. The variable therefore points to
    // other.txt for this stub only and is set back to argv.txt before the tool starts its own.
    setenv("DEBUGGER_STUB_OUT", other_out.c_str(), 1);
    pid_t other = -1;
    const char* other_argv[] = {DEBUGGER_STUB, nullptr};
    ASSERT_EQ(posix_spawn(&other, DEBUGGER_STUB, nullptr, nullptr, const_cast<char**>(other_argv),
                          environ),
              0);
    ASSERT_TRUE(Eventually([&] { return fs::exists(other_out); }));
    setenv("DEBUGGER_STUB_OUT", out.c_str(), 1);

    FakeBoard board;
    zmu::diag::CardReset reset(board);
    zmu::diag::DebuggerProcess process;
    // Shell words in the path stay one argument.
    const std::string zrmos = (dir / "x;rm -rf $HOME" / "zrmos.elf").string();
    ASSERT_TRUE(zmu::diag::StartDebugger(reset, board, 0, process, zrmos));
    ASSERT_TRUE(Eventually([&] { return fs::exists(out); }));
    EXPECT_EQ(Lines(out), (std::vector<std::string>{
                              DEBUGGER_STUB, "--cd=" + (dir / "x;rm -rf $HOME").string() + "/",
                              "--se=zrmos.elf", "--command=gdbparams.ini", "--nx"}));
    // The length is given because the command ends in a NUL that is sent too: six characters up to
    // the carriage return plus the NUL make 7. Without the length the string would stop before it.
    EXPECT_EQ(board.sent, std::string("debug\r\0", 7));
    EXPECT_EQ(board.events,
              (std::vector<std::string>{"SoftReset 0 0", "Sleep 1", "Sleep 100", "MonitorWrite"}));

    // The pid is saved first because it is still needed after Terminate, to look for the ended
    // process.
    const pid_t started = process.pid();
    process.Terminate();
    // Signal 0 only asks whether the process exists. A zombie would still be found, so -1 shows
    // that it was reaped as well as ended.
    EXPECT_EQ(kill(started, 0), -1);  // ended and reaped
    EXPECT_EQ(kill(other, 0), 0);     // the other one still runs
    kill(other, SIGTERM);
    waitpid(other, nullptr, 0);

    // A program that does not exist is not started.
    setenv("DIAGTOOL_DEBUGGER", (dir / "no-such-debugger").c_str(), 1);
    EXPECT_FALSE(zmu::diag::StartDebugger(reset, board, 0, process, zrmos));
    unsetenv("DIAGTOOL_DEBUGGER");
    fs::remove_all(dir);
}

// A debugger that ignores SIGTERM is ended for good after a bounded wait, by the window's end of
// it and by the destructor alike, and reaped.
TEST(Debugger, OneThatIgnoresTheAskToEndIsEndedForGood) {
    const fs::path dir =
        fs::temp_directory_path() / ("diag-debugger-term-" + std::to_string(getpid()));
    fs::create_directories(dir);
    setenv("DEBUGGER_STUB_IGNORE_TERM", "1", 1);
    struct Case {
        const char* what;
        // The pointer is passed by reference so that the destructor case can destroy the object
        // through it, while the other case only calls Terminate.
        void (*end)(std::unique_ptr<zmu::diag::DebuggerProcess>&);
    };
    const Case cases[] = {
        {"Terminate", [](std::unique_ptr<zmu::diag::DebuggerProcess>& p) { p->Terminate(); }},
        {"destructor", [](std::unique_ptr<zmu::diag::DebuggerProcess>& p) { p.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = dir / (std::string(c.what) + ".txt");
        setenv("DEBUGGER_STUB_OUT", out.c_str(), 1);
        auto process = std::make_unique<zmu::diag::DebuggerProcess>();
        ASSERT_TRUE(process->Start({DEBUGGER_STUB}));
        const pid_t started = process->pid();
        // A SIGTERM sent before the stub is ready would simply end it, and the case would pass
        // without the forced end being tried.
        ASSERT_TRUE(
            Eventually([&] { return fs::exists(out); }));  // SIGTERM is ignored from here on
        std::atomic<bool> ended{false};
        // The end runs on a thread of its own so that a call that never returns can be noticed
        // here. If it does hang, killing the stub below lets that call finish, and the join can
        // return.
        std::thread ender([&] {
            c.end(process);
            ended = true;
        });
        const bool in_time = Eventually([&] { return ended.load(); });
        if (!in_time) kill(started, SIGKILL);  // the test's own way out of a hang
        ender.join();
        EXPECT_TRUE(in_time) << "the end waited for a debugger that ignores SIGTERM";
        EXPECT_EQ(kill(started, 0), -1);  // ended and reaped
    }
    // The environment belongs to the whole process, so a stub started by a later test would
    // otherwise ignore SIGTERM too.
    unsetenv("DEBUGGER_STUB_IGNORE_TERM");
    unsetenv("DEBUGGER_STUB_OUT");
    fs::remove_all(dir);
}

}  // namespace
