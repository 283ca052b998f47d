// The flash parameter block across a power cycle of the board program: the host writes the
// protected parameters (command 1007, which burns the block), the board program stops and starts
// again on the same card state, and the host reads the same parameters back (command 1006).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "zmu/testing/board_program.h"
#include "test_cards.h"
#include "zmu/mxi/mailbox.h"
#include "zmu/rtkit/pci.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/mxidev.h"
#include "zmu/wire/sysglobal.h"

namespace {

namespace fs = std::filesystem;
namespace cmd = zmu::wire::cmd;
using namespace std::chrono_literals;

constexpr std::size_t kHostBytes = 96;  // what the host sends of the 240-byte area

class FlashBoard : public testing::Test {
  protected:
    FlashBoard()
        : state_(fs::temp_directory_path() / ("flash-board-" + std::to_string(getpid()))),
          card_(cards_.card(0)) {
        fs::create_directories(state_);
        std::ofstream(state_ / "env") << "NumberAxis=2\n";
    }
    ~FlashBoard() override {
        mailbox_.reset();
        board_.reset();
        fs::remove_all(state_);
    }

    // Starts the board program on the card's state and opens the mailbox.
    void Start() {
        board_ = std::make_unique<zmu::testcards::BoardProgram>(
            ZMUBOARD_PATH, card_, state_,
            std::vector<std::string>{"--env", (state_ / "env").string()});
        ASSERT_TRUE(board_->WaitFor("running\n", 60s)) << board_->output();
        mailbox_ = zmu::mxi::Mailbox::open(card_);
        ASSERT_NE(mailbox_, nullptr);
    }
    // Power off: the board program ends, the card's memory goes with it.
    void Stop() {
        mailbox_.reset();
        ASSERT_EQ(board_->Stop(), 0) << board_->output();
        board_.reset();
    }

    void Write(const std::vector<std::int32_t>& words) {
        zmu::mxi::Mailbox& m = *mailbox_;
        ASSERT_TRUE(m.wait_idle());
        m.begin();
        m.put_int(0);
        m.put_block(words.data(), kHostBytes, 4);
        m.post(cmd::wrAsmSecureParams);
        ASSERT_EQ(m.wait_result(cmd::wrAsmSecureParams), cmd::wrAsmSecureParams);
    }
    std::vector<std::int32_t> Read() {
        std::vector<std::int32_t> words(sizeof(zmu::wire::HostParamArea) / 4);
        zmu::mxi::Mailbox& m = *mailbox_;
        EXPECT_TRUE(m.wait_idle());
        m.begin();
        m.put_int(0);
        m.post(cmd::rdAsmSecureParams);
        EXPECT_EQ(m.wait_result(cmd::rdAsmSecureParams), cmd::rdAsmSecureParams);
        EXPECT_TRUE(m.get_block(words.data(), words.size() * 4, 4));
        return words;
    }
    // The write counter as the host sees it (`epc` of SysGlobal, through the directory).
    std::int32_t WriteCount() const {
        const std::span<std::uint8_t> ram = mailbox_->card().ram();
        std::int32_t at;
        std::memcpy(&at, ram.data() + offsetof(zmu::wire::MxiDev, sysglobalpos), sizeof at);
        std::int32_t v;
        std::memcpy(&v, ram.data() + at + offsetof(zmu::wire::SysGlobal, epc), sizeof v);
        return v;
    }

    zmu::mxi::test::ClaimedCards cards_;
    fs::path state_;
    unsigned card_;
    std::unique_ptr<zmu::testcards::BoardProgram> board_;
    std::unique_ptr<zmu::mxi::Mailbox> mailbox_;
};

TEST_F(FlashBoard, ProtectedParametersSurviveARestartOfTheBoardProgram) {
    std::vector<std::int32_t> words(kHostBytes / 4);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::int32_t>(1000 * i - 7);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Write(words));
    ASSERT_NO_FATAL_FAILURE(Stop());

    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<std::int32_t> back = Read();
    EXPECT_EQ(std::vector<std::int32_t>(back.begin(), back.begin() + words.size()), words);
    EXPECT_EQ(WriteCount(), 1);
}

}  // namespace
