// Record initialisation, version texts and the built-in start-up program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board_fixture.h"
#include "startup/llcnc.h"
#include "ground/version.h"
#include "zmu/tasks/objects.h"

using namespace zmu::runtime;
using namespace zmu::tasks;

namespace runtime_test {
namespace {

// Checks the initialisers of the shared records, the parsing of version texts and the byte layout
// of the built-in program. The fixture attaches the records and zeroes SysGlobal and the axis
// records, so its tests set just the fields they need, call an initialiser directly and read the
// same globals back. The tests outside the fixture need no records.
class Records : public testing::Test {
  protected:
    void SetUp() override {
        // Must be fatal: the memsets below write through the pointers that attaching provides.
        ASSERT_TRUE(RecordsAttach());
        std::memset(SysGlobal, 0, sizeof(zmu::wire::SysGlobal));
        std::memset(GdC, 0, kMaxAxes * sizeof(zmu::wire::GdC));
    }
    void TearDown() override { RecordsDetach(); }
    Board board_;
};

TEST_F(Records, TimeFactorsFollowTheSampleTime) {
    SysGlobal->sampletime = 1000;
    SysGlobalInit(1);
    const zmu::wire::SysGlobal& sg = *SysGlobal;
    EXPECT_DOUBLE_EQ(sg.timefactor[0], 0.001);
    EXPECT_DOUBLE_EQ(sg.timefactor[1], 0.001 / 60.0);
    EXPECT_DOUBLE_EQ(sg.timefactor[2], 1.0);
    // The second and third sets hold the square and cube of the first: 0.001 / 60 squared is 1e-06
    // / 3600, cubed 1e-09 / 216000. Those two literals are cut short, hence the tolerances.
    EXPECT_DOUBLE_EQ(sg.timefactor2[0], 1e-06);
    EXPECT_NEAR(sg.timefactor2[1], 2.7777777777e-10, 1e-19);
    EXPECT_DOUBLE_EQ(sg.timefactor3[0], 1e-09);
    EXPECT_NEAR(sg.timefactor3[1], 4.6296296296e-15, 1e-24);
    EXPECT_DOUBLE_EQ(sg.timefactor3[2], 1.0);
    EXPECT_DOUBLE_EQ(sg.unitfactor[0], 4.0);
    EXPECT_DOUBLE_EQ(sg.unitfactor[6], 1.0 / 360.0);
    EXPECT_DOUBLE_EQ(sg.unitfactor[7], 1.0 / (2.0 * 3.14159265358979323846));
}

TEST_F(Records, ResetWithoutTheFirstFlagKeepsErrorsAndMasks) {
    SysGlobal->axmask = 0x7;
    SysGlobal->fdigicgf0 = 0x11;
    SysGlobal->fdigicgf1 = 0x22;
    // SetUp does not clear gcncp, so the value is planted here and the call with 1 clears it
    // again.
    gcncp.ERRORREG = 0x200;
    SysGlobalInit(0);
    gcncpInit(0);
    EXPECT_EQ(SysGlobal->axmask, 0x7u);
    EXPECT_EQ(SysGlobal->fdigicgf0, 0x11u);
    EXPECT_EQ(SysGlobal->fdigicgf1, 0x22u);
    EXPECT_EQ(gcncp.ERRORREG, 0x200u);
    SysGlobalInit(1);
    gcncpInit(1);
    EXPECT_EQ(SysGlobal->axmask, 0u);
    EXPECT_EQ(gcncp.ERRORREG, 0u);
    EXPECT_EQ(gcncp.OSVERSION, 260000);
    EXPECT_DOUBLE_EQ(gcncp.TROVR, 1.0);
    EXPECT_DOUBLE_EQ(gcncp.SHORTPROFILE, 5.0);
}

TEST_F(Records, SharedOutputChannelPointsAtTheOwnersOutputs) {
    SharedDigitalOutputChannels[4] = 1;
    SharedDigitalOutputChannels[5] = 99;  // outside the records: the axis keeps its own
    GdCInit(1);
    // SetUp leaves this table alone, so the entries go back to their own index for later tests.
    // The pointers checked below were already resolved in GdCInit.
    SharedDigitalOutputChannels[4] = 4;
    SharedDigitalOutputChannels[5] = 5;
    EXPECT_EQ(GdC[4].digoptr, WindowRef(&GdC[1].digo));
    EXPECT_EQ(GdC[5].digoptr, WindowRef(&GdC[5].digo));
    EXPECT_EQ(GdC[3].an, 3);
    EXPECT_EQ(GdC[3].ctrlrflags & 0x10, 0x10u);
}

TEST_F(Records, MessageBufferLiesInTheWindow) {
    SysGlobal->sampletime = 1000;
    OtherInit();
    EXPECT_EQ(SysGlobal->cpunr, 1);
    // The record holds an offset into the window rather than an address; WindowPtr turns it back
    // into one.
    EXPECT_NE(SysGlobal->msgstr.offset(), 0u);
    EXPECT_EQ(WindowPtr(SysGlobal->msgstr), MsgStr);
    EXPECT_EQ(std::string(MsgStr).rfind("CPU #: 1. \nCode Created at: ", 0), 0u) << MsgStr;
}

// An internal error logs its code; one that concerns an axis also the axis index.
TEST_F(Records, InternalErrorsLogTheirCodeAndTheAxis) {
    ProcStop_(100);
    EXPECT_TRUE(board_.Logged("Error: ProcStop_(100) called!\n"));
    EXPECT_FALSE(board_.Logged("ProcStop_(100): axis"));
    ProcStop_(301, 4);
    EXPECT_TRUE(board_.Logged("Error: ProcStop_(301) called!\n"));
    EXPECT_TRUE(board_.Logged("ProcStop_(301): axis index 4\n"));
}

TEST(Version, TextsAndBuildNumber) {
    EXPECT_EQ(BuildNumberOf("2.6.0.000-426393b21"), 260000);
    EXPECT_EQ(BuildNumberOf("2.6"), 26);
    // The parts join as decimal digits, the fourth filling three places: 16, 1, 2 and 003 give
    // 1612003. The 0x prefix makes the first part hexadecimal.
    EXPECT_EQ(BuildNumberOf("0x10.1.2.3"), 1612003);
    EXPECT_EQ(BuildNumberOf(""), 0);
    EXPECT_EQ(VersionGetBuildNumber(), 260000);
    EXPECT_STREQ(VersionGetBuild(), "2.6.0.000-426393b21");
    EXPECT_EQ(std::string(VersionGetName()).rfind("ZMU-7100-LINUX [3C5, 26A", 0), 0u);
    EXPECT_EQ(std::string(VersionGetTimeStamp()), std::string(CompileDate()) + " " + CompileTime());
}

TEST(StartProgram, IsACompleteTaskCodeFile) {
    const auto& f = LLCncBuffer();
    // Fatal, because the reads below use fixed offsets up to the last word at 1868.
    ASSERT_EQ(f.size(), 1872u);
    auto word = [&f](std::size_t at) {
        std::uint32_t w;
        std::memcpy(&w, f.data() + at, 4);
        return w;
    };
    EXPECT_EQ(word(0), 0u);  // task 0
    EXPECT_STREQ(reinterpret_cast<const char*>(f.data() + 4), "LLSTART.SRC");
    EXPECT_STREQ(reinterpret_cast<const char*>(f.data() + 260), "LLSTART.CNC");
    EXPECT_STREQ(reinterpret_cast<const char*>(f.data() + 516), "CNC ZMU-7000 V2.52");
    EXPECT_STREQ(reinterpret_cast<const char*>(f.data() + 556), "Thu Feb 17 14:36:13 2011\n");
    for (std::size_t i = 588; i < 1536; ++i) ASSERT_EQ(f[i], 0) << i;
    EXPECT_EQ(word(1536), (2u << 16) | 10);  // first instruction
    EXPECT_EQ(word(1540), (5u << 16) | 1);
    EXPECT_EQ(word(1544), 80u);
    // Jump targets are byte offsets from the start of the file, not from the first instruction at
    // 1536: 1868 is 1872 - 4, the last word.
    EXPECT_EQ(word(1620), 1868u);             // jump to the end
    EXPECT_EQ(word(1864), 1584u);             // loop back to the counter test
    EXPECT_EQ(word(1868), (23u << 16) | 11);  // last instruction
}

}  // namespace
}  // namespace runtime_test
