// The board program as a process: a cold start to the running state with the start-up texts and
// the state sequence, the exact sample period over ten simulated seconds, SIGTERM, one owner per
// card, and the boot environment's file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zmu/simboard/vcard.h"
#include "zmu/testing/cards.h"

namespace {

namespace fs = std::filesystem;

// Card k (0 to 6) of this test process.
unsigned TestCard(unsigned k) {
    static const zmu::testcards::ClaimedCards cards(7);
    return cards[k];
}

struct Child {
    pid_t pid = -1;
    int out = -1;  // read end of its standard output
};

Child Start(const std::vector<std::string>& args, const fs::path& state_home) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        setenv("XDG_STATE_HOME", state_home.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(ZMUBOARD_PATH));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZMUBOARD_PATH, argv.data());
        _exit(127);
    }
    close(fds[1]);
    c.out = fds[0];
    return c;
}

// Reads everything the child writes (standard output and error) until it ends; its exit code.
int Finish(Child& c, std::string& output) {
    char buf[4096];
    ssize_t n;
    while ((n = read(c.out, buf, sizeof buf)) > 0) output.append(buf, static_cast<std::size_t>(n));
    close(c.out);
    int status = 0;
    waitpid(c.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads until `text` has appeared (or the child ended).
bool ReadUntil(Child& c, std::string& output, const std::string& text) {
    char buf[4096];
    while (output.find(text) == std::string::npos) {
        const ssize_t n = read(c.out, buf, sizeof buf);
        if (n <= 0) return false;
        output.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// The lines of a program's output.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool SharedMemoryExists(unsigned card) {
    return fs::exists("/dev/shm" + zmu::board::vcard::ram_name(card)) &&
           fs::exists("/dev/shm" + zmu::board::vcard::regs_name(card));
}

class ZmuboardRun : public testing::Test {
  protected:
    void SetUp() override {
        state_ = fs::temp_directory_path() / ("zmuboard-test-" + std::to_string(getpid()));
        fs::create_directories(state_);
    }
    void TearDown() override {
        for (unsigned c : cards_) zmu::board::vcard::Card::unlink(c);
        fs::remove_all(state_);
    }
    int Run(const std::vector<std::string>& args, std::string& output) {
        Child c = Start(args, state_);
        return Finish(c, output);
    }
    fs::path state_;
    std::vector<unsigned> cards_;
};

TEST_F(ZmuboardRun, ColdStartReachesTheRunningStateWithTheStartupTexts) {
    cards_.push_back(0);
    std::string out;
    ASSERT_EQ(Run({"--card", "0", "--time", "sim", "--run-ms", "2000", "--trace", "cycle"}, out), 0)
        << out;
    EXPECT_NE(out.find("Info: running \xc2\xbb ZMU-7100-LINUX [3C5, 26A"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\xc2\xab zrMOS-code.\n"), std::string::npos);
    EXPECT_NE(out.find("Build: 2.6.0.000-426393b21, Timestamp: "), std::string::npos);
    EXPECT_NE(out.find("zmuboard: card 0 running\n"), std::string::npos);
    EXPECT_NE(out.find("zrMOS terminated by user request.\n"), std::string::npos);
    // The start-up states with their sample-timer settings, in order.
    std::string sequence;
    for (const std::string& line : Lines(out)) {
        long long t;
        int from, to, setto;
        if (std::sscanf(line.c_str(), "ndxr: %lld us state %d -> %d SetTO(%d)", &t, &from, &to,
                        &setto) == 4)
            sequence +=
                std::to_string(from) + ">" + std::to_string(to) + ":" + std::to_string(setto) + " ";
    }
    EXPECT_EQ(sequence, "1>2:500 2>3:500 3>4:500 4>12:100 12>13:100 13>14:0 14>14:0 ") << out;
    EXPECT_NE(out.find("stopped at 2000000 us: state 14"), std::string::npos) << out;
    EXPECT_NE(out.find("watchdog interrupts 0\n"), std::string::npos) << out;
}

// Without --trace cycle the log keeps the start-up texts but not the cycle's debug lines; both
// traces together give both.
TEST_F(ZmuboardRun, TheCycleStatesAreLoggedOnlyWhenAsked) {
    const unsigned card = TestCard(1);
    cards_.push_back(card);
    const std::string args[] = {"--card", std::to_string(card), "--time", "sim", "--run-ms", "300"};
    std::string out;
    ASSERT_EQ(Run({std::begin(args), std::end(args)}, out), 0) << out;
    EXPECT_NE(out.find("zmuboard: card " + std::to_string(card) + " running\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("ndxr: "), std::string::npos) << out;
    std::vector<std::string> both(std::begin(args), std::end(args));
    both.insert(both.end(), {"--trace", "leds,cycle"});
    ASSERT_EQ(Run(both, out), 0) << out;
    EXPECT_NE(out.find(" state 13 -> 14 SetTO(0)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("led "), std::string::npos) << out;
}

TEST_F(ZmuboardRun, SamplePeriodOverTenSimulatedSecondsIsExact) {
    const unsigned card = TestCard(1);
    cards_.push_back(card);
    std::string out;
    ASSERT_EQ(Run({"--card", std::to_string(card), "--time", "sim", "--run-ms", "12000"}, out), 0)
        << out;
    char mean[32] = {};
    long long span = 0;
    unsigned samples = 0, min = 0, max = 0;
    int found = 0;
    for (const std::string& line : Lines(out))
        found += std::sscanf(line.c_str(),
                             "zmuboard: mean sample period %31s us over %lld us (%u samples), "
                             "sample period min %u max %u us",
                             mean, &span, &samples, &min, &max) == 5;
    ASSERT_EQ(found, 1) << out;
    EXPECT_STREQ(mean, "1000.000");
    EXPECT_GE(span, 10000000);
    EXPECT_EQ(samples, span / 1000);
    EXPECT_EQ(min, 1000u);
    EXPECT_EQ(max, 1000u);
    EXPECT_NE(out.find("watchdog interrupts 0\n"), std::string::npos) << out;
    // Every device event wakes the board: an idle controller takes one per sample interrupt (the
    // timer match that raises it; watchdogs that every sample restarts never come due). The first
    // interrupt of the span opens the first period.
    const auto tail = out.find(" us, ", out.find("sample period min"));
    ASSERT_NE(tail, std::string::npos) << out;
    EXPECT_EQ(std::stoull(out.substr(tail + 5)), samples + 1u) << out;
}

// In simulated time the stop's unload begins at the board time of the stop, however long the
// board program's own threads (the device sockets) take to end on the host: the LED blink of the
// stop sequence comes within the sample of the stop, not after board time that ran on meanwhile.
TEST_F(ZmuboardRun, InSimulatedTimeTheStopSequenceBeginsAtTheStop) {
    const unsigned card = TestCard(1);
    cards_.push_back(card);
    std::string out;
    ASSERT_EQ(
        Run({"--card", std::to_string(card), "--time", "sim", "--run-ms", "400", "--trace", "leds"},
            out),
        0)
        << out;
    long long stop_us = -1, blink_us = -1;
    bool unloaded = false;
    for (const std::string& line : Lines(out)) {
        long long t;
        unloaded = unloaded || line.find(" unloaded.") != std::string::npos;
        const bool all_on = line.find(": green on yellow on red on") != std::string::npos;
        if (unloaded && all_on && blink_us < 0 &&
            std::sscanf(line.c_str(), "led %lld us:", &t) == 1)
            blink_us = t;
        std::sscanf(line.c_str(), "zmuboard: card %*u stopped at %lld us", &stop_us);
    }
    ASSERT_EQ(stop_us, 400000) << out;
    ASSERT_GE(blink_us, stop_us) << out;
    EXPECT_LT(blink_us - stop_us, 1000) << out;
}

// A run shorter than the controller's own two-second warm-up (as a demo's is) still reports the
// real shortest and longest sample period, from the sample interrupts the board saw.
TEST_F(ZmuboardRun, AShortPacedRunReportsTheRealSamplePeriods) {
    const unsigned card = TestCard(4);
    cards_.push_back(card);
    std::string out;
    ASSERT_EQ(Run({"--card", std::to_string(card), "--time", "paced", "--run-ms", "600"}, out), 0)
        << out;
    unsigned samples = 0, min = 0, max = 0;
    int found = 0;
    for (const std::string& line : Lines(out))
        found += std::sscanf(line.c_str(),
                             "zmuboard: mean sample period %*s us over %*d us (%u samples), "
                             "sample period min %u max %u us",
                             &samples, &min, &max) == 3;
    ASSERT_EQ(found, 1) << out;
    EXPECT_GT(samples, 100u);
    EXPECT_EQ(min, 1000u) << out;
    EXPECT_EQ(max, 1000u) << out;
}

// A card has one board program: a second one on a live card is refused (exit code 3) and
// leaves the running one alone; once the owner is gone, even killed, the next start takes the
// card and the shared memory over.
TEST_F(ZmuboardRun, ASecondBoardProgramOnALiveCardIsRefused) {
    const unsigned card = TestCard(5);
    const std::string number = std::to_string(card);
    cards_.push_back(card);
    Child first = Start({"--card", number, "--time", "paced"}, state_);
    std::string first_out;
    ASSERT_TRUE(ReadUntil(first, first_out, "running\n")) << first_out;

    std::string second;
    EXPECT_EQ(Run({"--card", number, "--time", "sim", "--run-ms", "50"}, second), 3) << second;
    EXPECT_NE(second.find("zmuboard: card " + number +
                          " is owned by the running board program with process id " +
                          std::to_string(first.pid) + "; not started\n"),
              std::string::npos)
        << second;
    EXPECT_EQ(second.find("taken over"), std::string::npos) << second;
    EXPECT_EQ(kill(first.pid, 0), 0);  // still running

    kill(first.pid, SIGKILL);
    EXPECT_EQ(Finish(first, first_out), 128 + SIGKILL);
    EXPECT_EQ(first_out.find("Error"), std::string::npos) << first_out;
    std::string third;
    ASSERT_EQ(Run({"--card", number, "--time", "sim", "--run-ms", "50"}, third), 0) << third;
    EXPECT_NE(third.find("shared memory of an earlier run taken over"), std::string::npos) << third;
    EXPECT_NE(third.find("zmuboard: card " + number + " running\n"), std::string::npos) << third;
}

// A board whose log cannot be written ("zmuboard > board.log" on a full disk, here /dev/full)
// says so on standard error at once and ends with a status other than 0; with standard error on
// the full disk too ("> board.log 2>&1") the status alone can tell it.
TEST_F(ZmuboardRun, ALogOnAFullDiskIsSaidAndTheEndIsNotZero) {
    const unsigned card = TestCard(2);
    cards_.push_back(card);
    for (const bool both : {false, true}) {
        SCOPED_TRACE(both ? "> /dev/full 2>&1" : "> /dev/full");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            const int full = open("/dev/full", O_WRONLY);
            dup2(full, 1);
            dup2(both ? full : fds[1], 2);
            close(fds[0]);
            close(fds[1]);
            setenv("XDG_STATE_HOME", state_.c_str(), 1);
            const std::string number = std::to_string(card);
            execl(ZMUBOARD_PATH, ZMUBOARD_PATH, "--card", number.c_str(), "--time", "sim",
                  "--run-ms", "50", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        Child c{pid, fds[0]};
        std::string err;
        const int status = Finish(c, err);
        EXPECT_NE(status, 0) << err;
        EXPECT_LT(status, 128) << "it ends, not killed";
        if (!both) {
            EXPECT_NE(
                err.find("zmuboard: standard output (the board's log) cannot be written: No space "
                         "left on device\n"),
                std::string::npos)
                << err;
        }
    }
}

// A boot environment that cannot be read stops the start, whatever it is instead of a regular
// file: a directory (which read as an empty environment) or a FIFO without a writer (which
// blocked the start for ever).
TEST_F(ZmuboardRun, ABootEnvironmentThatIsNoRegularFileIsAnError) {
    const fs::path dir = state_ / "env-dir";
    const fs::path fifo = state_ / "env-fifo";
    fs::create_directories(dir);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const unsigned card = TestCard(3);
    cards_.push_back(card);
    for (const fs::path& env : {dir, fifo}) {
        std::string out;
        EXPECT_EQ(Run({"--card", std::to_string(card), "--time", "sim", "--run-ms", "50", "--env",
                       env.string()},
                      out),
                  1)
            << out;
        EXPECT_NE(out.find("zmuboard: cannot read the boot environment '" + env.string() +
                           "': not a regular file\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("running"), std::string::npos) << out;
    }
}

TEST_F(ZmuboardRun, SigtermBlinksTheLedsAndLeavesTheSharedMemory) {
    const unsigned card = TestCard(2);
    cards_.push_back(card);
    Child c = Start({"--card", std::to_string(card), "--time", "paced", "--trace", "leds"}, state_);
    std::string out;
    ASSERT_TRUE(ReadUntil(c, out, "running\n")) << out;
    kill(c.pid, SIGTERM);
    ASSERT_EQ(Finish(c, out), 0) << out;
    EXPECT_NE(out.find("zrMOS terminated by user request.\n"), std::string::npos) << out;

    // The blink of the stop sequence: five times all on, then all off 70 ms later; then all on.
    // It is the last 11 LED changes (the start-up light show of task 0 may have begun before the
    // stop arrived); in each, the three LEDs agree.
    std::vector<std::pair<long long, std::string>> leds;
    for (const std::string& line : Lines(out)) {
        long long t;
        char green[4], yellow[4], red[4];
        if (std::sscanf(line.c_str(), "led %lld us: green %3s yellow %3s red %3s", &t, green,
                        yellow, red) != 4)
            continue;
        const bool agree = std::string(green) == yellow && std::string(green) == red;
        leds.emplace_back(t, agree ? std::string(green) : std::string("mixed"));
    }
    ASSERT_GE(leds.size(), 11u) << out;
    const auto blink = std::vector(leds.end() - 11, leds.end());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(blink[2 * i].second, "on");
        EXPECT_EQ(blink[2 * i + 1].second, "off");
        EXPECT_NEAR(blink[2 * i + 1].first - blink[2 * i].first, 70000,
                    100);  // stamps are bus time
    }
    EXPECT_EQ(blink[10].second, "on");

    // The shared memory stays, and the next start takes it over; after a clean stop that is no
    // news (only an unclean end is said, see ASecondBoardProgramOnALiveCardIsRefused).
    EXPECT_TRUE(SharedMemoryExists(card));
    std::string again;
    ASSERT_EQ(Run({"--card", std::to_string(card), "--time", "sim", "--run-ms", "50"}, again), 0)
        << again;
    EXPECT_EQ(again.find("shared memory of an earlier run taken over"), std::string::npos) << again;
    EXPECT_NE(again.find("running\n"), std::string::npos);
}

// A stop while the module is still loading (the start-up states are running; in real time the
// load runs in a thread of its own) waits for the load and then unloads with the stop sequence;
// it never leaves the load half done.
TEST_F(ZmuboardRun, SigtermDuringStartUpUnloadsOnceLoaded) {
    const unsigned card = TestCard(0);
    cards_.push_back(card);
    Child c = Start({"--card", std::to_string(card), "--time", "rt", "--trace", "cycle"}, state_);
    std::string out;
    ASSERT_TRUE(ReadUntil(c, out, "state 1 -> 2")) << out;
    kill(c.pid, SIGTERM);
    ASSERT_EQ(Finish(c, out), 0) << out;
    EXPECT_NE(out.find("zmuboard: card " + std::to_string(card) + " running\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("zrMOS terminated by user request.\n"), std::string::npos) << out;
    EXPECT_NE(out.find(": state 14, samples "), std::string::npos) << out;
}

namespace {

// The voluntary context switches (sleeps) of one thread so far, from its status file.
unsigned long long VoluntarySwitches(const fs::path& status_file) {
    std::ifstream status(status_file);
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stoull(line.substr(line.find(':') + 1));
    return 0;
}

// The sleeps of the program's threads named `name`, summed.
unsigned long long Sleeps(pid_t pid, const std::string& name) {
    unsigned long long n = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm == name) n += VoluntarySwitches(task.path() / "status");
    }
    return n;
}

// The sleeps of the program's main thread.
unsigned long long MainThreadSleeps(pid_t pid) {
    const std::string id = std::to_string(pid);
    return VoluntarySwitches("/proc/" + id + "/task/" + id + "/status");
}

}  // namespace

// An idle board in real time: once its cycle runs, the program's own threads (the main thread,
// the host's reset watcher and the doorbell watcher) sleep until there is something to do, yet a
// host's reset and a stop signal still reach the board at once.
TEST_F(ZmuboardRun, ARunningRealTimeBoardSleepsUntilAResetOrAStop) {
    const unsigned card = TestCard(6);
    cards_.push_back(card);
    Child c = Start({"--card", std::to_string(card), "--time", "rt", "--trace", "cycle"}, state_);
    std::string out;
    ASSERT_TRUE(ReadUntil(c, out, "state 13 -> 14")) << out;
    ASSERT_TRUE(ReadUntil(c, out, "running\n")) << out;
    // The program notes the running cycle at its next look, within 50 ms of board time; then its
    // main thread sleeps on (waited for, up to 20 s, until it has not woken for half a second).
    for (unsigned long long last = MainThreadSleeps(c.pid), i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const unsigned long long now = MainThreadSleeps(c.pid);
        if (now == last) break;
        last = now;
    }
    const unsigned long long main_before = MainThreadSleeps(c.pid);
    const unsigned long long watcher_before = Sleeps(c.pid, "resets");
    const unsigned long long doorbell_before = Sleeps(c.pid, "doorbell");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Looking every 50 ms, the main thread would have slept about 40 times; a watcher that wakes
    // every 100 ms to look at a flag, 20 times.
    EXPECT_LE(MainThreadSleeps(c.pid) - main_before, 2u);
    EXPECT_LE(Sleeps(c.pid, "resets") - watcher_before, 2u);
    EXPECT_LE(Sleeps(c.pid, "doorbell") - doorbell_before, 2u);

    // The host's reset: the request count goes up and its sleepers are woken.
    {
        const zmu::board::vcard::Card page = zmu::board::vcard::Card::open(card);
        zmu::board::vcard::word(page.regs().reset_request).fetch_add(1, std::memory_order_acq_rel);
        zmu::board::vcard::futex_wake(page.regs().reset_request);
    }
    ASSERT_TRUE(ReadUntil(c, out, "reset (boot value")) << out;
    kill(c.pid, SIGTERM);
    ASSERT_EQ(Finish(c, out), 0) << out;
    EXPECT_NE(out.find("zrMOS terminated by user request.\n"), std::string::npos) << out;
}

// In paced time the main thread runs the board; the watchers of the host's doorbell and resets
// sleep until the host rings or resets.
TEST_F(ZmuboardRun, AnIdlePacedBoardWakesNoWatcher) {
    const unsigned card = TestCard(6);
    cards_.push_back(card);
    Child c = Start({"--card", std::to_string(card), "--time", "paced"}, state_);
    std::string out;
    ASSERT_TRUE(ReadUntil(c, out, "running\n")) << out;
    const unsigned long long resets_before = Sleeps(c.pid, "resets");
    const unsigned long long doorbell_before = Sleeps(c.pid, "doorbell");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // A time-out of 100 ms would have woken each about 20 times.
    EXPECT_LE(Sleeps(c.pid, "resets") - resets_before, 2u);
    EXPECT_LE(Sleeps(c.pid, "doorbell") - doorbell_before, 2u);
    kill(c.pid, SIGTERM);
    EXPECT_EQ(Finish(c, out), 0) << out;
}

TEST_F(ZmuboardRun, BadCommandLinesAndBootKeysFail) {
    std::string out;
    EXPECT_EQ(Run({"--time", "sim"}, out), 2);
    EXPECT_EQ(Run({"--card", "1", "--time", "fast"}, out), 2);
    for (const char* trace : {"everything", "leds,", "leds,everything", ""})
        EXPECT_EQ(Run({"--card", "1", "--trace", trace}, out), 2) << trace;
    // A limit switch needs a channel 0..7 and a lower position below the upper one.
    for (const char* limit :
         {"0:100", "8:-1:1", "-1:-1:1", "0:5:5", "0:7:-7", "0:a:1", "0:-1:1x", ""}) {
        out.clear();
        EXPECT_EQ(Run({"--card", "1", "--plant-limit", limit}, out), 2) << limit;
        EXPECT_NE(out.find("zmuboard: bad --plant-limit"), std::string::npos) << limit << "\n"
                                                                              << out;
    }
    // A PCI card beside the controller: hex ids other than the controller's own, aligned base
    // address registers of 1 byte to 1 MiB inside their space, at most six of them.
    for (const char* pci :
         {"10b5", "10b5:", "0:9050", "ffff:1", "102f:0180", "10b5:9050,mem@e0001004+16",
          "10b5:9050,io@fffc+8", "10b5:9050,mem@e0000000+0", "10b5:9050,mem@e0000000+2097152",
          "10b5:9050,rom@0+16", "10b5:9050,io@d000", "10b5:9050,io@d000+16,",
          "10b5:9050,io@0+4,io@10+4,io@20+4,io@30+4,io@40+4,io@50+4,io@60+4"}) {
        out.clear();
        EXPECT_EQ(Run({"--card", "1", "--pci-card", pci}, out), 2) << pci;
        EXPECT_NE(out.find("zmuboard: bad --pci-card"), std::string::npos) << pci << "\n" << out;
    }
    std::vector<std::string> eight{"--card", "1"};
    for (int k = 0; k < 8; ++k) eight.insert(eight.end(), {"--pci-card", "10b5:9050"});
    out.clear();
    EXPECT_EQ(Run(eight, out), 2) << "at most seven cards";
    // Power-stage axes 0 to 25 as a list; an Interbus description that cannot be read or has a
    // malformed line stops the start with its line.
    for (const char* axes : {"", "26", "0,", "x", "0;1"}) {
        out.clear();
        EXPECT_EQ(Run({"--card", "1", "--kvu", axes}, out), 2) << axes;
        EXPECT_NE(out.find("zmuboard: bad --kvu"), std::string::npos) << axes << "\n" << out;
    }
    const fs::path bus = state_ / "bus.ibs";
    std::ofstream(bus) << "device 12 0\ndevice 2\n";
    out.clear();
    EXPECT_EQ(Run({"--card", "1", "--interbus", bus.string()}, out), 1);
    EXPECT_NE(out.find("zmuboard: Interbus: " + bus.string() +
                       ": line 2: device needs an ID (0-255) and a length code (0-31)"),
              std::string::npos)
        << out;
    out.clear();
    EXPECT_EQ(Run({"--card", "1", "--interbus", (state_ / "none.ibs").string()}, out), 1);
    EXPECT_NE(out.find("zmuboard: Interbus: cannot read"), std::string::npos) << out;
    // A file over the bound is refused unread; a NUL in a word is shown, and the message goes on
    // after it; a UTF-8 mark at the start is no part of the first word.
    const fs::path large = state_ / "large.ibs";
    std::ofstream(large) << std::string((1u << 20) + 1, '#');
    out.clear();
    EXPECT_EQ(
        Run({"--card", "1", "--time", "sim", "--run-ms", "50", "--interbus", large.string()}, out),
        1);
    EXPECT_NE(out.find("zmuboard: Interbus: cannot read " + large.string() +
                       ": it is larger than 1048576 bytes\n"),
              std::string::npos)
        << out;
    const fs::path nul = state_ / "nul.ibs";
    std::ofstream(nul, std::ios::binary) << "\xEF\xBB\xBF"
                                            "device 12 0\n"
                                         << std::string("dev\0ice 2 1\n", 13);
    out.clear();
    EXPECT_EQ(
        Run({"--card", "1", "--time", "sim", "--run-ms", "50", "--interbus", nul.string()}, out),
        1);
    EXPECT_NE(out.find("zmuboard: Interbus: " + nul.string() +
                       ": line 2: unknown keyword 'dev\\x00ice'\n"),
              std::string::npos)
        << out;

    const unsigned card = TestCard(3);
    cards_.push_back(card);
    const fs::path env = state_ / "env";
    std::ofstream(env) << "# too many axes\nNumberAxis=27\n";
    out.clear();
    EXPECT_EQ(Run({"--card", std::to_string(card), "--time", "sim", "--env", env.string()}, out),
              1);
    EXPECT_NE(out.find("ZrMos invalid number of axis -27-!\n"), std::string::npos) << out;
}

}  // namespace

namespace {

// Waits (a generous bound) for the child to end: its exit code, or -1 when it had to be killed.
int FinishWithin(Child& c, std::string& output, int seconds) {
    char buf[4096];
    for (int waited = 0; waited < seconds * 10;) {
        pollfd p{c.out, POLLIN, 0};
        if (poll(&p, 1, 100) == 0) {
            ++waited;
            continue;
        }
        const ssize_t n = read(c.out, buf, sizeof buf);
        if (n <= 0) return Finish(c, output);
        output.append(buf, static_cast<std::size_t>(n));
    }
    kill(c.pid, SIGKILL);
    Finish(c, output);
    return -1;
}

// The board program's own stop does not hold the EtherCAT master for the drives: they end with
// the program, so nothing is left to see the reset outputs. In board time the stop sequence's
// blink follows the end of the run at once (a held master would put a second in between).
TEST_F(ZmuboardRun, TheProgramsOwnStopIsNotHeldForTheEtherCATDrives) {
    const fs::path bus = state_ / "drives.ecbus";
    std::ofstream(bus) << "ECSIM V1.0\nEK1100\nAKD\n";
    const unsigned card = TestCard(5);
    cards_.push_back(card);
    std::string out;
    ASSERT_EQ(Run({"--card", std::to_string(card), "--time", "sim", "--run-ms", "2000", "--trace",
                   "leds", "--ecbus", bus.string()},
                  out),
              0)
        << out;
    EXPECT_NE(out.find("Slaves set to Preop (4=Success): "), std::string::npos) << out;
    EXPECT_NE(out.find("ec_process: Releasing master...\n"), std::string::npos) << out;
    long long stopped = -1;
    std::vector<long long> leds;
    for (const std::string& line : Lines(out)) {
        long long t = 0;
        if (std::sscanf(line.c_str(), "led %lld us:", &t) == 1) leds.push_back(t);
        unsigned ignored = 0;
        std::sscanf(line.c_str(), "zmuboard: card %u stopped at %lld us:", &ignored, &stopped);
    }
    ASSERT_GE(leds.size(), 11u) << out;
    ASSERT_GT(stopped, 0) << out;
    const long long blink = leds[leds.size() - 11];
    EXPECT_LT(blink - stopped, 100000) << "the stop sequence began " << blink - stopped
                                       << " us of board time after the end of the run";
}

// A bus file or an SDO file that is a FIFO (or a directory) is refused at start, never waited on.
TEST_F(ZmuboardRun, BusAndSdoFilesMustBeRegularFiles) {
    const fs::path fifo = state_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const unsigned card = TestCard(4);
    cards_.push_back(card);
    for (const char* option : {"--ecbus", "--sdos"}) {
        for (const fs::path& path : {fifo, state_}) {
            std::string out;
            Child c = Start({"--card", std::to_string(card), "--time", "sim", "--run-ms", "100",
                             option, path.string()},
                            state_);
            EXPECT_EQ(FinishWithin(c, out, 60), 1) << option << " " << path << "\n" << out;
            EXPECT_NE(out.find("not a regular file"), std::string::npos) << option << "\n" << out;
        }
    }
}

}  // namespace
