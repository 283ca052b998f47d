// The loop commands across processes: the board program runs one card, this process is the host
// and posts through the card's mailbox with the host-side transport. Host command 31 closes the
// loop of axis 0 (loop-closed bit of `axst`, drive-enable bit of `ctrlrflags`), 32 opens it
// again; the other axis stays as it was.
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
#include <vector>

#include "zmu/testing/board_program.h"
#include "test_cards.h"
#include "zmu/mxi/mailbox.h"
#include "zmu/rtkit/pci.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/mxidev.h"

namespace {

namespace fs = std::filesystem;
namespace cmd = zmu::wire::cmd;
using namespace std::chrono_literals;

constexpr std::uint32_t kDriveEnabled = 0x8000;  // ctrlrflags: drive enable outputs on

class LoopBoard : public testing::Test {
  protected:
    LoopBoard()
        : state_(fs::temp_directory_path() / ("loop-board-" + std::to_string(getpid()))),
          card_(cards_.card(0)) {
        fs::create_directories(state_);
        const fs::path env = state_ / "env";
        std::ofstream(env) << "NumberAxis=2\n";
        board_ = std::make_unique<zmu::testcards::BoardProgram>(
            ZMUBOARD_PATH, card_, state_, std::vector<std::string>{"--env", env.string()});
    }
    ~LoopBoard() override {
        mailbox_.reset();
        board_.reset();
        fs::remove_all(state_);
    }
    void SetUp() override {
        ASSERT_TRUE(board_->WaitFor("running\n", 60s)) << board_->output();
        mailbox_ = zmu::mxi::Mailbox::open(card_);
        ASSERT_NE(mailbox_, nullptr);
    }

    // Posts `command` with the one-axis list {axis}; true once the controller has taken it.
    bool Post(std::int32_t command, std::int32_t axis) {
        zmu::mxi::Mailbox& m = *mailbox_;
        if (!m.wait_idle()) return false;
        m.begin();
        m.put_int(1);
        m.put_int(axis);
        m.post(command);
        return m.wait_idle();
    }

    // A word of axis `axis`'s record, read from the card's window as a host reads it.
    std::uint32_t Word(int axis, std::size_t offset) const {
        const std::span<std::uint8_t> ram = mailbox_->card().ram();
        std::int32_t gdc_at;
        std::memcpy(&gdc_at, ram.data() + offsetof(zmu::wire::MxiDev, gdcpos), sizeof gdc_at);
        std::uint32_t v;
        std::memcpy(&v, ram.data() + gdc_at + axis * sizeof(zmu::wire::GdC) + offset, sizeof v);
        return v;
    }
    std::uint32_t Axst(int axis) const { return Word(axis, offsetof(zmu::wire::GdC, axst)); }
    std::uint32_t Flags(int axis) const {
        return Word(axis, offsetof(zmu::wire::GdC, ctrlrflags));
    }

    zmu::mxi::test::ClaimedCards cards_;
    fs::path state_;
    unsigned card_;
    std::unique_ptr<zmu::testcards::BoardProgram> board_;
    std::unique_ptr<zmu::mxi::Mailbox> mailbox_;
};

TEST_F(LoopBoard, HostCommand31ClosesTheLoopOfAxis0And32OpensIt) {
    ASSERT_EQ(Axst(0) & zmu::wire::kAxstCl, 0u);
    ASSERT_EQ(Flags(0) & kDriveEnabled, 0u);

    ASSERT_TRUE(Post(cmd::cl, 0));
    EXPECT_EQ(Axst(0) & (zmu::wire::kAxstCl | zmu::wire::kAxstClosing), zmu::wire::kAxstCl);
    EXPECT_EQ(Flags(0) & kDriveEnabled, kDriveEnabled);
    EXPECT_EQ(Axst(1) & zmu::wire::kAxstCl, 0u);

    ASSERT_TRUE(Post(cmd::ol, 0));
    EXPECT_EQ(Axst(0) & (zmu::wire::kAxstCl | zmu::wire::kAxstClosing), 0u);
    EXPECT_EQ(Flags(0) & kDriveEnabled, 0u);
}

}  // namespace
