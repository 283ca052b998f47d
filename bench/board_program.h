// zmuboard in real-time mode on a card number of this run (claimed with the tests' own) and a state
// folder of its own, started once for the benchmark program and stopped at its end; the
// round-trip benchmarks of the host libraries measure against it.
#pragma once

#include <unistd.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zmu/simboard/vcard.h"
#include "zmu/mxi/mailbox.h"
#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"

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
        program_.reset();
        std::error_code ec;
        std::filesystem::remove_all(state_, ec);
    }

  private:
    explicit BoardProgram(RawCommand warm_up) : warm_up_(warm_up) {
        card_ = cards_[0];
        state_ =
            std::filesystem::temp_directory_path() / ("bench-board-" + std::to_string(getpid()));
        std::filesystem::create_directories(state_);
        program_ = std::make_unique<zmu::testcards::BoardProgram>(
            ZMUBOARD, card_, state_, std::vector<std::string>{"--time", "rt"});
        if (program_->pid() <= 0) return;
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
    std::filesystem::path state_;
    std::unique_ptr<zmu::testcards::BoardProgram> program_;
    bool running_ = false;
};

}  // namespace zmu_bench
