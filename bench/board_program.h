// zmuboard in real-time mode on a card number of this run (claimed with the tests' own), started
// once for the benchmark program and stopped at its end; the round-trip benchmarks of the host
// libraries measure against it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "zmu/board/vcard.h"
#include "zmu/mxi/mailbox.h"
#include "zmu/testing/cards.h"

extern char** environ;

namespace zmu_bench {

class BoardProgram {
public:
    // One raw command on the card's mailbox; false when the controller did not answer it.
    using RawCommand = bool (*)(zmu::mxi::Mailbox&);

    // The board program, started by the first call; `warm_up` runs for half a second once the
    // controller is up.
    static BoardProgram& Get(RawCommand warm_up) {
        static BoardProgram board(warm_up);
        return board;
    }
    bool ok() const { return running_; }
    unsigned card() const { return card_; }

    ~BoardProgram() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    explicit BoardProgram(RawCommand warm_up) : warm_up_(warm_up) {
        card_ = cards_[0];
        const std::string card = std::to_string(card_);
        const char* argv[] = {ZMUBOARD, "--card", card.c_str(), "--time", "rt", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawn(&pid_, ZMUBOARD, &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            return;
        }
        // Until the board reports a running controller with its mailbox directory (at most 20 s).
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!running_ && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            try {
                auto mailbox = zmu::mxi::Mailbox::open(card_);
                zmu::board::vcard::Card board = zmu::board::vcard::Card::open(card_);
                running_ = zmu::board::vcard::word(board.regs().board_state).load() ==
                               zmu::board::vcard::kBoardRunning &&
                           mailbox->directory_valid();
            } catch (const std::exception&) {
                // not set up yet
            }
        }
        if (running_) WarmUp();
    }

    // Half a second of commands before anything is measured: after the start (or any pause) the
    // first hundred milliseconds of round trips on a virtual machine are several times slower
    // while its idle cores wake up slowly, and the first benchmark alone would pay for that.
    void WarmUp() {
        auto mailbox = zmu::mxi::Mailbox::open(card_);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < end)
            if (!warm_up_(*mailbox)) return;
    }

    RawCommand warm_up_;
    zmu::testcards::ClaimedCards cards_;
    unsigned card_ = 0;
    pid_t pid_ = -1;
    bool running_ = false;
};

}  // namespace zmu_bench
