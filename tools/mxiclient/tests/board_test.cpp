// mxiclient against a running board program in another process: the OS information block, an
// unknown number, the interrupt line to the host, the user variables, and a short round-trip
// measurement. The board program runs in real time; its output is collected by a thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_cards.h"
#include "zmu/simboard/vcard.h"
#include "zmu/mxi/mailbox.h"
#include "zmu/testing/board_program.h"

namespace {

namespace fs = std::filesystem;
namespace vc = zmu::board::vcard;
using namespace std::chrono_literals;

// The code is the exit status, 128 plus the signal number if a signal ended the program, or -1 if
// no pipe could be made.
struct Output {
    int code;
    std::string text;
};

// Runs a program to its end; its exit code and standard output (with `errors`, its standard
// error too).
Output RunProgram(const char* path, const std::vector<std::string>& args, bool errors = false) {
    int fds[2];
    if (pipe(fds) != 0) return {-1, ""};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        if (errors) dup2(fds[1], 2);
        // The copies on descriptors 1 and 2 stay open; the originals are no longer needed in the
        // child.
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv{const_cast<char*>(path)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        execv(path, argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stream buffers that the
        // child inherited from the test process.
        _exit(127);
    }
    // The parent has to close its write end, or read would not see the end of the output after the
    // child exits.
    close(fds[1]);
    Output out{-1, ""};
    char buf[4096];
    ssize_t n;
    // The output is drained before waitpid: a child that fills the pipe blocks until someone
    // reads, and waiting first could hang both.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.text.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    out.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return out;
}

using zmu::testcards::BoardProgram;

// Every test gets a fresh fixture, and with it a new board program on a claimed card.
class MxiclientBoard : public testing::Test {
  protected:
    // The process id in the directory name keeps test processes running at the same time apart.
    MxiclientBoard()
        : state_(fs::temp_directory_path() / ("mxiclient-test-" + std::to_string(getpid()))),
          card_(cards_.card(0)) {
        fs::create_directories(state_);
        board_ = std::make_unique<BoardProgram>(ZMUBOARD_PATH, card_, state_);
    }
    ~MxiclientBoard() override {
        // The board program object goes first, since the program was given the directory that is
        // removed next.
        board_.reset();
        fs::remove_all(state_);
    }
    // Stands in SetUp because a fatal assertion there keeps the test body from running; a
    // constructor cannot use ASSERT_TRUE.
    void SetUp() override { ASSERT_TRUE(board_->WaitFor("running\n", 60s)) << board_->output(); }
    Output Client(std::vector<std::string> args) {
        args.insert(args.begin(), {"--card", std::to_string(card_)});
        return RunProgram(MXICLIENT_PATH, args);
    }

    // Declared before card_, which is initialised from it; members are initialised in the order of
    // declaration.
    zmu::mxi::test::ClaimedCards cards_;
    fs::path state_;
    unsigned card_;
    std::unique_ptr<BoardProgram> board_;
};

TEST_F(MxiclientBoard, OsInformationBlockAndUnknownNumber) {
    // No --replies is given, so the lines after the result word come from the default list: a text
    // and two integers.
    const Output info = Client({"255"});
    EXPECT_EQ(info.code, 0);
    EXPECT_EQ(info.text, "255\nOS ZMU-7100 V2.60\n3\n0\n");

    // An unknown number still counts as answered: the result is -1, no reply is printed and the
    // exit status is 0.
    const Output unknown = Client({"4711"});
    EXPECT_EQ(unknown.code, 0);
    EXPECT_EQ(unknown.text, "-1\n");
    EXPECT_TRUE(board_->WaitFor("unknown command #4711 in mxi!\n", 10s)) << board_->output();
    const auto mailbox = zmu::mxi::Mailbox::open(card_);
    EXPECT_EQ(mailbox->command_word(), 0);

    EXPECT_EQ(board_->Stop(), 0) << board_->output();
}

TEST_F(MxiclientBoard, InterruptLineAndUserVariables) {
    // The test opens the mailbox itself, next to the client processes, to see the interrupt line
    // they change and to acknowledge it.
    const auto mailbox = zmu::mxi::Mailbox::open(card_);
    EXPECT_FALSE(mailbox->irq_raised());
    EXPECT_EQ(Client({"143", "i:1"}).text, "0\n") << "no result word";
    EXPECT_TRUE(mailbox->irq_raised());
    EXPECT_EQ(Client({"76"}).text, "76\n1\n");
    mailbox->ack_irq();
    EXPECT_FALSE(mailbox->irq_raised());
    EXPECT_EQ(Client({"76"}).text, "76\n0\n");

    EXPECT_EQ(Client({"66", "i:17", "i:-4"}).text, "0\n");
    // Each call is a new client process, so the -4 read back here was kept on the board side. 64
    // has no default list, hence --replies.
    EXPECT_EQ(Client({"--replies", "i", "64", "i:17"}).text, "64\n-4\n");
    EXPECT_EQ(Client({"67", "i:3", "d:0.1"}).text, "0\n");
    EXPECT_EQ(Client({"--replies", "d", "65", "i:3"}).text, "65\n0.1\n");
    // The last line is empty because the text reply is: its newline is still printed.
    EXPECT_EQ(Client({"--replies", "i,s5", "2057", "i:6", "s:NoKey"}).text, "2057\n0\n\n");
}

TEST_F(MxiclientBoard, RoundTripMeasurement) {
    // The client adds its 200 warm-up rounds to these, but reports only the 300. The times vary
    // from run to run, so only the field names are checked.
    const Output bench = Client({"bench", "300"});
    EXPECT_EQ(bench.code, 0);
    EXPECT_NE(bench.text.find("\"count\": 300"), std::string::npos) << bench.text;
    EXPECT_NE(bench.text.find("\"p99_us\": "), std::string::npos) << bench.text;
}

// A board program that has stopped leaves the card's shared memory behind: the controller is said
// to be not running, at once, instead of a mailbox that stays busy.
TEST_F(MxiclientBoard, AStoppedCardIsSaidToBeNotRunning) {
    kill(board_->pid(), SIGTERM);
    const vc::Card card = vc::Card::open(card_);
    // One deadline serves both loops. The client is started after the state has gone to off and
    // the card has no owner any more; before that it might still find the board running.
    const auto stopped = std::chrono::steady_clock::now() + 60s;
    while (std::atomic_ref<std::uint32_t>(card.regs().board_state).load() != vc::kBoardOff &&
           std::chrono::steady_clock::now() < stopped)
        std::this_thread::sleep_for(10ms);
    while (vc::board_program_of(card_) && std::chrono::steady_clock::now() < stopped)
        std::this_thread::sleep_for(10ms);
    // The message goes to standard error, so that is captured as well.
    const Output out = RunProgram(MXICLIENT_PATH, {"--card", std::to_string(card_), "255"}, true);
    EXPECT_EQ(out.code, 1);
    const std::string n = std::to_string(card_);
    EXPECT_NE(out.text.find("mxiclient: card " + n +
                            ": the controller is not running: no board program runs card " + n),
              std::string::npos)
        << out.text;
    EXPECT_EQ(out.text.find("stays busy"), std::string::npos) << out.text;
}

TEST(MxiclientNoBoard, NoCardIsReported) {
    zmu::mxi::test::ClaimedCards cards;
    // The card is claimed, but no board program is started on it.
    const Output out = RunProgram(MXICLIENT_PATH, {"--card", std::to_string(cards.card(1)), "255"});
    EXPECT_EQ(out.code, 1);
    // Without --card the command line is refused before any card is looked at.
    EXPECT_EQ(RunProgram(MXICLIENT_PATH, {"255"}).code, 2);
}

}  // namespace
