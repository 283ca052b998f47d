// The boot configuration read at module start: defaults, limits, parse rules and messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "board_fixture.h"
#include "drivers/sdi.h"

using namespace zmu::runtime;

namespace runtime_test {
namespace {

// Starts the module with different boot keys and clocks and checks what the start makes of them.
// The table feeds one parameterised test, where each case builds its own Board from its keys,
// calls Load once and then compares either the run-time globals or the logged refusal. The
// separate tests below cover an oversized axis count, the FullSDI word, the reset and sync flags,
// and the bus clock. The results land in globals such as tosinfos and SysGlobal, so they are read
// after Load while that Board still exists.
struct BootCase {
    const char* name;
    KeyValues keys;
    // Selects which fields count: true compares the next three, false compares only message, and
    // the unused ones hold 0 or nullptr.
    bool loads;
    int axes;             // tosinfos.count when it loads
    int sampletime;       // when it loads
    double theta;         // when it loads
    const char* message;  // logged when it does not load
};

// The cases sit on both sides of each limit: 26 axes load and 27 do not, and sample times from 100
// to 5000 load. Numbers follow C prefixes, so 0x1A is 26 and 033 is 3*8+3 = 27, which is refused.
// A Theta outside its range does not stop the load but gives 1.0, as with no key.
const BootCase kBootCases[] = {
    {"no keys", {}, true, 3, 1000, 1.0, nullptr},
    {"NumberAxis 0", {{"NumberAxis", "0"}}, true, 3, 1000, 1.0, nullptr},
    {"NumberAxis 26", {{"NumberAxis", "26"}}, true, 26, 1000, 1.0, nullptr},
    {"NumberAxis hexadecimal", {{"NumberAxis", "0x1A"}}, true, 26, 1000, 1.0, nullptr},
    {"NumberAxis 27",
     {{"NumberAxis", "27"}},
     false,
     0,
     0,
     0,
     "ZrMos invalid number of axis -27-!\n"},
    {"NumberAxis octal 033",
     {{"NumberAxis", "033"}},
     false,
     0,
     0,
     0,
     "ZrMos invalid number of axis -27-!\n"},
    {"SampleTime 99", {{"SampleTime", "99"}}, false, 0, 0, 0, "ZrMos invalid sample time -99-"},
    {"SampleTime 100", {{"SampleTime", "100"}}, true, 3, 100, 1.0, nullptr},
    {"SampleTime 5000", {{"SampleTime", "5000"}}, true, 3, 5000, 1.0, nullptr},
    {"SampleTime 5001",
     {{"SampleTime", "5001"}},
     false,
     0,
     0,
     0,
     "ZrMos invalid sample time -5001-"},
    {"Theta 10", {{"Theta", "10"}}, true, 3, 1000, 10.0, nullptr},
    {"Theta 2.5e0", {{"Theta", "2.5e0"}}, true, 3, 1000, 2.5, nullptr},
    {"Theta 10.5", {{"Theta", "10.5"}}, true, 3, 1000, 1.0, nullptr},
    {"Theta -1", {{"Theta", "-1"}}, true, 3, 1000, 1.0, nullptr},
    {"Theta beyond a double", {{"Theta", "1e999"}}, true, 3, 1000, 1.0, nullptr},
    {"Theta not a number", {{"Theta", "nan"}}, true, 3, 1000, 0.0, nullptr},
    {"VirtualAxis 4", {{"VirtualAxis", "4"}, {"NumberAxis", "5"}}, true, 5, 1000, 1.0, nullptr},
};

class BootKeys : public testing::TestWithParam<BootCase> {};

TEST_P(BootKeys, LoadsWithTheirValuesOrRefusesWithTheMessage) {
    const BootCase& c = GetParam();
    Board b(c.keys);
    const int result = b.Load();
    if (c.loads) {
        ASSERT_EQ(result, 0) << b.log->text();
        EXPECT_EQ(tosinfos.count, c.axes);
        EXPECT_EQ(SysGlobal->sampletime, c.sampletime);
        EXPECT_EQ(SysGlobal->theta, c.theta);
        // Stays 0 even for the case that sets VirtualAxis to 4, where the five axes come from
        // NumberAxis alone.
        EXPECT_EQ(SysGlobal->virtualaxes, 0);
        EXPECT_EQ(gcncp.NOA, c.axes);
        EXPECT_EQ(ZmuStatus->ndxrstatus, 14u);
    } else {
        EXPECT_LT(result, 0);
        EXPECT_TRUE(b.Logged(c.message)) << b.log->text();
        // Start-up stops there: no sample cycle runs, the stop sequence has run.
        EXPECT_TRUE(b.Logged("zrMOS terminated because of error 1.\n"));
        // Taken after the refused load. At the default period of 1000 µs, a running controller
        // would add about 20 samples in the 20 ms below.
        const std::uint32_t samples = b.card->zmustatus().samples;
        b.RunForMs(20);
        EXPECT_EQ(b.card->zmustatus().samples, samples);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BootKeys, testing::ValuesIn(kBootCases),
                         [](const testing::TestParamInfo<BootCase>& i) {
                             // gtest accepts only letters, digits and underscores here, and names
                             // must be unique. "Theta 2.5e0" becomes Theta_2_5e0, so two cases
                             // must not differ in punctuation alone.
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(BootKeys, AnInvalidAxisCountLeavesNoAxisToUse) {
    // This is 2^32 - 1, beyond a signed 32-bit int. The message is matched only up to the dash,
    // which leaves the printed number open.
    Board b({{"NumberAxis", "4294967295"}});
    EXPECT_LT(b.Load(), 0);
    EXPECT_TRUE(b.Logged("ZrMos invalid number of axis -"));
    EXPECT_EQ(tosinfos.count, 0);
}

TEST(BootKeys, FullSdiOnlyForTheExactWordYes) {
    for (const auto& [value, expected] :
         {std::pair{"yes", 1}, std::pair{"YES", 0}, std::pair{"yes ", 0}, std::pair{"no", 0}}) {
        Board b({{"FullSDI", value}});
        ASSERT_EQ(b.Load(), 0);
        EXPECT_EQ(FullSDI, expected) << '"' << value << '"';
    }
}

TEST(BootKeys, ResetKeysSetTheIoFlagsInTableOrder) {
    namespace wire = zmu::wire;
    struct Case {
        KeyValues keys;
        std::uint16_t set, clear;
    };
    // With both reset keys at 1, RSatIOReset wins and the other flag stays clear. The value 2 sets
    // neither REINITatIOReset nor EC60B1FF, while FastSync also takes 7.
    const Case cases[] = {
        {{{"REINITatIOReset", "1"}}, wire::kIoflagREINITatIOReset, wire::kIoflagRSatIOReset},
        {{{"REINITatIOReset", "1"}, {"RSatIOReset", "1"}},
         wire::kIoflagRSatIOReset,
         wire::kIoflagREINITatIOReset},
        {{{"REINITatIOReset", "2"}}, 0, wire::kIoflagREINITatIOReset},
        {{{"FastSync", "7"}, {"EC60B1FF", "1"}}, wire::kIoflagFastSync | wire::kIoflagEC60B1FF, 0},
        {{{"EC60B1FF", "2"}}, 0, wire::kIoflagEC60B1FF},
    };
    for (const Case& c : cases) {
        Board b(c.keys);
        ASSERT_EQ(b.Load(), 0);
        const std::uint16_t io = SysGlobal->ioflags;
        EXPECT_EQ(io & c.set, c.set) << std::hex << io;
        EXPECT_EQ(io & c.clear, 0) << std::hex << io;
        EXPECT_NE(io & wire::kIoflagStarted, 0);
    }
}

TEST(BootKeys, BusClockMustBe50Or66MHz) {
    {
        zmu::board::BoardClocks ok;
        // The exact value matters: 66666666 is accepted and 66000000 below is refused, although
        // both are close to 66 MHz.
        ok.sys_hz = 66666666;
        Board good({}, ok);
        EXPECT_EQ(good.Load(), 0);
        EXPECT_FALSE(good.Logged("Unexpected Sysclock"));
        EXPECT_EQ(good.card->mxidev().busclock, 66666666);
    }

    zmu::board::BoardClocks bad;
    bad.sys_hz = 66000000;
    Board b({}, bad);
    EXPECT_LT(b.Load(), 0);
    EXPECT_TRUE(b.Logged("Fatal: Unexpected Sysclock frequency 66000000\n"));
    EXPECT_TRUE(b.Logged("can not be run on this target!\n"));
}

}  // namespace
}  // namespace runtime_test
