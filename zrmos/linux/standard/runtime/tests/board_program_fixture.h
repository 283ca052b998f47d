// The set-up of the run-time's tests across processes: a card of this test process, a state
// folder with a boot environment, the board program on them in another process, and this process
// as the host with the card's mailbox (the host-side transport). Records are read from the card's
// window as a host library reads them: through the offsets of the mailbox directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_cards.h"
#include "zmu/mxi/mailbox.h"
#include "zmu/rtkit/pci.h"
#include "zmu/testing/board_program.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/mxidev.h"

namespace runtime_test {

class BoardProgramTest : public testing::Test {
  protected:
    // The state folder "<name>-<pid>" in the temporary folder, with the boot environment `env`;
    // `extra` goes to the board program's command line after "--env FILE".
    BoardProgramTest(const std::string& name, const std::string& env,
                     std::vector<std::string> extra = {})
        : state_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))),
          card_(cards_.card(0)),
          extra_(std::move(extra)) {
        std::filesystem::create_directories(state_);
        std::ofstream(state_ / "env") << env;
    }
    ~BoardProgramTest() override {
        mailbox_.reset();
        board_.reset();
        std::filesystem::remove_all(state_);
    }
    void SetUp() override { Start(); }

    // Starts the board program on the card's state and opens the mailbox once it runs.
    void Start() {
        std::vector<std::string> args{"--env", (state_ / "env").string()};
        args.insert(args.end(), extra_.begin(), extra_.end());
        board_ = std::make_unique<zmu::testcards::BoardProgram>(ZMUBOARD_PATH, card_, state_, args);
        ASSERT_TRUE(board_->WaitFor("running\n", std::chrono::seconds(60))) << board_->output();
        mailbox_ = zmu::mxi::Mailbox::open(card_);
        ASSERT_NE(mailbox_, nullptr);
    }
    // Power off: the board program ends, the card's memory goes with it.
    void Stop() {
        mailbox_.reset();
        ASSERT_EQ(board_->Stop(), 0) << board_->output();
        board_.reset();
    }

    // Posts a command (an axis and a value for PostValue) whose parameters `put` writes; true once
    // the controller has taken it.
    template <class Put>
    bool Post(std::int32_t command, Put put) {
        zmu::mxi::Mailbox& m = *mailbox_;
        if (!m.wait_idle()) return false;
        m.begin();
        put(m);
        m.post(command);
        return m.wait_idle();
    }
    bool PostValue(std::int32_t command, std::int32_t axis, double v) {
        return Post(command, [&](zmu::mxi::Mailbox& m) {
            m.put_int(axis);
            m.put_double(v);
        });
    }

    // Polls the card until `done`; false when the limit passes first.
    template <class Done>
    bool Until(Done done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    // A field of the record whose window offset the mailbox directory holds at `directory`.
    template <class T>
    T Field(std::size_t directory, std::size_t offset) const {
        const std::span<std::uint8_t> ram = mailbox_->card().ram();
        std::int32_t at;
        std::memcpy(&at, ram.data() + directory, sizeof at);
        T v;
        std::memcpy(&v, ram.data() + at + offset, sizeof v);
        return v;
    }
    // A field of axis `axis`'s record.
    template <class T>
    T AxisField(int axis, std::size_t offset) const {
        return Field<T>(offsetof(zmu::wire::MxiDev, gdcpos),
                        axis * sizeof(zmu::wire::GdC) + offset);
    }

    zmu::mxi::test::ClaimedCards cards_;
    std::filesystem::path state_;
    unsigned card_;
    std::vector<std::string> extra_;
    std::unique_ptr<zmu::testcards::BoardProgram> board_;
    std::unique_ptr<zmu::mxi::Mailbox> mailbox_;
};

}  // namespace runtime_test
