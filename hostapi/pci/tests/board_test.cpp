// libzmut5.so end to end: programs linked against the library talk to the board program
// zmuboard, which runs the controller run-time on a simulated card of this test's own number.
//
// - the example program pci_session starts the session (sending a system.dat made by parmake),
//   reads the OS text, writes and reads back axis-record fields; without a card it reports the
//   start-up status and fails;
// - two processes issue commands to the card at full speed: every answer belongs to its
//   request, nothing times out;
// - a process that holds the card mutex is killed (waiting for nothing, between posting its
//   command and ringing the doorbell, or inside its command): the next caller takes the mutex
//   over and carries on;
// - eight processes start sessions at the same moment on a card without system data: one of
//   them sends it, and their values written and read back for a few seconds all hold.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "zmu/simboard/vcard.h"
#include "zmu/win/named_mutex.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/mxidev.h"

namespace {

using namespace zmut5_test;

// Whether the process is stopped (state T in /proc/PID/stat).
bool IsStopped(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t end_of_name = line.rfind(')');
    return end_of_name != std::string::npos && line.compare(end_of_name + 1, 3, " T ") == 0;
}

// Stops `client` at a moment when it is inside a command: it owns the card mutex and the
// command word of the card's mailbox is posted. Stopped elsewhere, it goes on and is stopped
// again a little later. False when no such moment comes within a minute.
bool StopInsideACommand(Child& client, const zmu::win::NamedMutex& mutex,
                        const zmu::board::vcard::Card& card) {
    auto& mailbox = *reinterpret_cast<zmu::wire::MxiDev*>(card.ram());
    return Eventually([&] {
        client.Kill(SIGSTOP);
        if (!Eventually([&] { return IsStopped(client.pid()); })) return false;
        const bool inside = mutex.observe().owner_tid == client.pid() &&
                            std::atomic_ref<std::int32_t>(mailbox.command).load() != 0;
        if (!inside) client.Kill(SIGCONT);
        return inside;
    });
}

class Board : public testing::Test {
  protected:
    Board() : cards_(1), bus_("ZMU_VCARDS=" + std::to_string(cards_[0])) {}
    ~Board() override {
        if (board_) {
            board_->Kill(SIGTERM);
            board_->Wait(10000);
        }
    }

    // Starts zmuboard on this test's card in paced time and waits until the controller runs.
    void StartBoard(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv{ZMUBOARD, "--card", std::to_string(cards_[0]), "--time",
                                      "paced"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        board_ = std::make_unique<Child>(
            argv, std::vector<std::string>{"XDG_STATE_HOME=" + state_.path().string()});
        ASSERT_TRUE(board_->WaitFor("card " + std::to_string(cards_[0]) + " running", 20000))
            << board_->output();
    }
    // A default system.dat of the ZMU-7100 in the work directory.
    std::string SystemFile() {
        Child parmake({PARMAKE, "ZMU7100"}, {}, work_.path());
        EXPECT_EQ(parmake.Wait(20000), 0) << parmake.output();
        return (work_ / "system.dat").string();
    }
    std::unique_ptr<Child> Client(int axis, double seconds,
                                  const std::vector<std::string>& start = {}) {
        std::vector<std::string> argv{STRESS_CLIENT, std::to_string(axis), std::to_string(seconds)};
        argv.insert(argv.end(), start.begin(), start.end());
        return std::make_unique<Child>(argv, std::vector<std::string>{bus_});
    }
    // Stops the board program; everything it printed.
    std::string StopBoard() {
        board_->Kill(SIGTERM);
        board_->Wait(10000);
        std::string log = board_->output();
        board_.reset();
        return log;
    }

    ClaimedCards cards_;
    std::string bus_;
    TempDir state_;
    TempDir work_;
    std::unique_ptr<Child> board_;
};

TEST_F(Board, TheExampleStartsTheSessionAndReadsBackWhatItWrote) {
    StartBoard();
    const std::string file = SystemFile();
    Child first({PCI_SESSION, file}, {bus_});
    EXPECT_EQ(first.Wait(60000), 0) << first.output();
    EXPECT_NE(first.output().find("controller: OS ZMU-7100 V2.60"), std::string::npos)
        << first.output();
    EXPECT_NE(first.output().find("system data sent"), std::string::npos) << first.output();
    // The controller keeps the system data: a second session sends none.
    Child second({PCI_SESSION, file}, {bus_});
    EXPECT_EQ(second.Wait(60000), 0) << second.output();
    EXPECT_NE(second.output().find("system data already loaded"), std::string::npos)
        << second.output();
}

TEST_F(Board, TheExampleWithoutACardReportsTheStartUpStatus) {
    Child run({PCI_SESSION}, {bus_});
    EXPECT_EQ(run.Wait(60000), 1) << run.output();
    EXPECT_NE(run.output().find("Initialisation Error [31]!\n\n - No controller found!"),
              std::string::npos)
        << run.output();
}

TEST_F(Board, TwoProcessesAtFullSpeedGetTheirOwnAnswers) {
    StartBoard();
    const std::string file = SystemFile();
    Child setup({PCI_SESSION, file}, {bus_});
    ASSERT_EQ(setup.Wait(60000), 0) << setup.output();

    auto a = Client(0, 4.0);
    auto b = Client(1, 4.0);
    EXPECT_EQ(a->Wait(60000), 0) << a->output();
    EXPECT_EQ(b->Wait(60000), 0) << b->output();
}

TEST_F(Board, AKilledHolderOfTheCardMutexLeavesItToTheNextCaller) {
    StartBoard();
    const std::string file = SystemFile();
    Child setup({PCI_SESSION, file}, {bus_});
    ASSERT_EQ(setup.Wait(60000), 0) << setup.output();

    // Another program holds the mutex; a client waits for it and gets it when that one dies.
    const std::string name = CardMutexName(cards_[0]);
    auto mutex = zmu::win::NamedMutex::open(name);
    ASSERT_NE(mutex, nullptr);
    Child holder({MUTEX_HOLDER, name});
    ASSERT_TRUE(holder.WaitFor("held\n", 5000)) << holder.output();
    auto waiting = Client(0, 2.0);
    // The holder dies only once the client sleeps in the mutex's queue.
    ASSERT_TRUE(Eventually([&] { return mutex->observe().waiters; })) << waiting->output();
    holder.Kill(SIGKILL);
    EXPECT_EQ(waiting->Wait(60000), 0) << waiting->output();

    // A holder that dies after posting its command word but before ringing the doorbell: the
    // client that takes the mutex over has the controller finish that command and carries on.
    const zmu::board::vcard::Card card = zmu::board::vcard::Card::open(cards_[0]);
    std::atomic_ref<std::int32_t> command(
        reinterpret_cast<zmu::wire::MxiDev*>(card.ram())->command);
    auto running = Client(0, 3.0);
    ASSERT_TRUE(running->WaitFor("started\n", 20000)) << running->output();
    Child poster({MUTEX_HOLDER, name});
    ASSERT_TRUE(poster.WaitFor("held\n", 5000)) << poster.output();
    ASSERT_TRUE(Eventually([&] { return command.load() == 0; }));
    command.store(zmu::wire::cmd::Dummy);
    ASSERT_TRUE(Eventually([&] { return mutex->observe().waiters; })) << running->output();
    poster.Kill(SIGKILL);
    EXPECT_EQ(running->Wait(60000), 0) << running->output();
    EXPECT_TRUE(Eventually([&] { return command.load() == 0; }));

    // A client killed in the middle of a command (it owns the card mutex and its command word is
    // posted in the mailbox) while the other one works on the card: that one carries on.
    auto killed = Client(0, 10.0);
    auto survivor = Client(1, 3.0);
    ASSERT_TRUE(killed->WaitFor("started\n", 20000)) << killed->output();
    ASSERT_TRUE(survivor->WaitFor("started\n", 20000)) << survivor->output();
    ASSERT_TRUE(StopInsideACommand(*killed, *mutex, card)) << killed->output();
    killed->Kill(SIGKILL);
    EXPECT_EQ(survivor->Wait(60000), 0) << survivor->output();
}

// A host program on the task, variable, recording and status commands: it runs a compiled
// task, reads its status, line, texts and the variables it wrote, records two virtual axes from
// one sample on while it jogs them and reads both recordings back (each starts where its axis
// stood, follows the move in order and ends at the target), and reads analog inputs, the sample
// time and a controller environment variable.
TEST_F(Board, AHostProgramRunsATaskAndRecordsTwoAxes) {
    const auto env = work_ / "boot.env";
    std::ofstream(env) << "NumberAxis=4\nMT0=13\nMT1=13\n";  // two virtual axes
    StartBoard({"--env", env.string()});
    const std::string file = SystemFile();
    std::filesystem::copy_file(SQUARES_SRC, work_ / "squares.src");
    Child kvcc({KVCC, "--sysdat", file, "--task", "2", (work_ / "squares.src").string()}, {},
               work_.path());
    ASSERT_EQ(kvcc.Wait(60000), 0) << kvcc.output();
    Child run({HOST_COMMANDS, file, (work_ / "squares.CNC").string()}, {bus_});
    EXPECT_EQ(run.Wait(120000), 0) << run.output();
    const std::string& out = run.output();
    for (const char* line : {
             "task 2 holds \"CNC ZMU-7100 V2.60",
             "task 2: error 0, error line 0",
             "CI: 1 4 9 16 25 36 49 64 81 100\n",
             "CD: 0.25 0.5 0.75 1 1.25 1.5 1.75 2 2.25 2.5\n",
             "controller text: \"CPU #:",
             "recording of axis 0: start 0 s, end 1 s, units 0/0, first 0, last 12.5, rp 12.5, ",
             "recording of axis 1: start 0 s, end 1 s, units 0/0, first 0, last -3.25, rp -3.25, ",
             "NumberAxis = \"4\" (1)",
         }) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
}

// The controller logs every download it takes (verbose boot key); the system data must arrive
// once, whatever the order in which the eight sessions get the card mutex.
TEST_F(Board, EightSessionsStartingAtOnceSendTheSystemDataOnce) {
    constexpr int kSessions = 8;
    const auto env = work_ / "boot.env";
    std::ofstream(env) << "ZRMOSVerbose=1\nNumberAxis=" << kSessions << "\n";
    StartBoard({"--env", env.string()});
    const std::string file = SystemFile();
    const auto go = work_ / "go";

    std::vector<std::unique_ptr<Child>> clients;
    for (int axis = 0; axis < kSessions; ++axis)
        clients.push_back(Client(axis, 3.0, {file, go.string()}));
    for (auto& c : clients) ASSERT_TRUE(c->WaitFor("ready\n", 20000)) << c->output();
    std::ofstream(go) << "go\n";
    for (auto& c : clients) EXPECT_EQ(c->Wait(60000), 0) << c->output();

    const std::string log = StopBoard();
    std::size_t downloads = 0;
    for (std::size_t at = log.find("Rev. = SYSFILE"); at != std::string::npos;
         at = log.find("Rev. = SYSFILE", at + 1))
        ++downloads;
    EXPECT_EQ(downloads, 1u) << log;
}

// Two boards on two consecutive cards A and B. Processes see the bus differently: with both
// cards B is their index 1, with B alone it is their index 0. The card mutex belongs to the card:
// every process on B takes the same one whatever its view, and none takes A's.
class TwoBoards : public testing::Test {
  protected:
    TwoBoards() : cards_(2) {}
    ~TwoBoards() override {
        for (auto& b : boards_) {
            b->Kill(SIGTERM);
            b->Wait(10000);
        }
    }
    void StartBoards() {
        const auto env = work_ / "boot.env";
        std::ofstream(env) << "NumberAxis=8\n";
        for (std::size_t k = 0; k < 2; ++k) {
            const std::string card = std::to_string(cards_[k]);
            boards_.push_back(std::make_unique<Child>(
                std::vector<std::string>{ZMUBOARD, "--card", card, "--time", "paced", "--env",
                                         env.string()},
                std::vector<std::string>{"XDG_STATE_HOME=" + (state_.path() / card).string()}));
            ASSERT_TRUE(boards_.back()->WaitFor("card " + card + " running", 20000))
                << boards_.back()->output();
        }
        Child parmake({PARMAKE, "ZMU7100"}, {}, work_.path());
        ASSERT_EQ(parmake.Wait(20000), 0) << parmake.output();
    }
    // A stress client on card B at `index` of a bus of both cards (1) or of B alone (0).
    std::unique_ptr<Child> ClientOnB(int axis, int index, double seconds,
                                     const std::vector<std::string>& start = {}) {
        std::vector<std::string> argv{STRESS_CLIENT, std::to_string(axis), std::to_string(seconds)};
        argv.insert(argv.end(), start.begin(), start.end());
        const std::string bus = index == 1 ? cards_.bus() : std::to_string(cards_[1]);
        return std::make_unique<Child>(
            argv, std::vector<std::string>{"ZMU_VCARDS=" + bus,
                                           "ZMUT5_STRESS_CARD=" + std::to_string(index)});
    }

    ClaimedCards cards_;
    TempDir state_;
    TempDir work_;
    std::vector<std::unique_ptr<Child>> boards_;
};

TEST_F(TwoBoards, EightProcessesWithDifferentViewsOfOneCardGetTheirOwnAnswers) {
    StartBoards();
    const std::string file = (work_ / "system.dat").string();
    const auto go = work_ / "go";
    std::vector<std::unique_ptr<Child>> clients;
    for (int axis = 0; axis < 8; ++axis)
        clients.push_back(ClientOnB(axis, axis % 2, 3.0, {file, go.string()}));
    for (auto& c : clients) ASSERT_TRUE(c->WaitFor("ready\n", 30000)) << c->output();
    std::ofstream(go) << "go\n";
    for (auto& c : clients) {
        EXPECT_EQ(c->Wait(120000), 0) << c->output();
        EXPECT_NE(c->output().find(" mismatches 0 timeouts 0 errors 0"), std::string::npos)
            << c->output();
    }
}

TEST_F(TwoBoards, AHolderOfTheOtherCardsMutexNeverHoldsUpAProcessOnThisCardAtItsIndex0) {
    StartBoards();
    // Card A's mutex, under its own name and under the name of index 0, held by other processes.
    Child held_by_card({MUTEX_HOLDER, CardMutexName(cards_[0])});
    Child held_by_index({MUTEX_HOLDER, "ZmuT5Mutex0"});
    ASSERT_TRUE(held_by_card.WaitFor("held\n", 5000)) << held_by_card.output();
    ASSERT_TRUE(held_by_index.WaitFor("held\n", 5000)) << held_by_index.output();
    auto client = ClientOnB(0, 0, 1.0, {(work_ / "system.dat").string(), (work_ / "go").string()});
    std::ofstream(work_ / "go") << "go\n";
    EXPECT_EQ(client->Wait(60000), 0) << client->output();
    EXPECT_NE(client->output().find(" timeouts 0 errors 0"), std::string::npos) << client->output();
    held_by_card.Kill(SIGKILL);
    held_by_index.Kill(SIGKILL);
}

}  // namespace
