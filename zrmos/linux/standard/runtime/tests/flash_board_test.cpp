// The flash parameter block across a power cycle of the board program: the host writes the
// protected parameters (command 1007, which burns the block), the board program stops and starts
// again on the same card state, and the host reads the same parameters back (command 1006).
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board_program_fixture.h"
#include "zmu/mxi/mailbox.h"
#include "zmu/rtkit/pci.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/mxidev.h"
#include "zmu/wire/sysglobal.h"

namespace {

namespace cmd = zmu::wire::cmd;
using namespace std::chrono_literals;

constexpr std::size_t kHostBytes = 96;  // what the host sends of the 240-byte area

// The board program starts in the test itself, twice on the same card state.
class FlashBoard : public runtime_test::BoardProgramTest {
  protected:
    FlashBoard() : BoardProgramTest("flash-board", "NumberAxis=2\n") {}
    void SetUp() override {}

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
        return Field<std::int32_t>(offsetof(zmu::wire::MxiDev, sysglobalpos),
                                   offsetof(zmu::wire::SysGlobal, epc));
    }
};

TEST_F(FlashBoard, ProtectedParametersSurviveARestartOfTheBoardProgram) {
    std::vector<std::int32_t> words(kHostBytes / 4);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::int32_t>(1000 * i - 7);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Write(words));
    ASSERT_NO_FATAL_FAILURE(Stop());

    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<std::int32_t> back = Read();
    EXPECT_EQ(std::vector<std::int32_t>(back.begin(), back.begin() + words.size()), words);
    EXPECT_EQ(WriteCount(), 1);
}

}  // namespace
