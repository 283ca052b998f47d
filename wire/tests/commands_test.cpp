// The command index: completeness, order, unknown numbers, and the status codes.
#include "zmu/wire/commands.h"

#include <gtest/gtest.h>

#include "zmu/wire/objdesc.h"
#include "zmu/wire/status.h"

namespace zmu::wire {
namespace {

// Checks the table that maps command numbers to families, and the constants for command numbers
// and status codes. The index must hold 260 entries in strictly rising order; the lookups then
// probe numbers that must be absent and ranges whose numbers must all belong to one family.
TEST(CommandIndex, HoldsEveryKnownNumberOnceInOrder) {
    EXPECT_EQ(kCommandIndex.size(), 260u);
    for (std::size_t i = 1; i < kCommandIndex.size(); ++i) {
        // Strictly less, so one comparison rules out both a wrong order and a duplicate.
        EXPECT_LT(kCommandIndex[i - 1].number, kCommandIndex[i].number) << i;
    }
}

TEST(CommandIndex, UnknownNumbers) {
    // Numbers that host libraries send but the dispatcher does not know, and other gaps.
    for (std::int32_t n : {0, -1, 77, 114, 115, 123, 256, 1004, 1009, 2011, 2061, 2062, 2107, 2609,
                           3014, 3018, 3025, 1000000}) {
        // Several of these numbers border on known ones: 2107 lies just past 2100 to 2106, and
        // 3018 just before 3019 to 3024. A lookup that settled for the nearest entry would fail
        // here.
        EXPECT_FALSE(FindCommand(n).has_value()) << n;
    }
}

TEST(CommandIndex, FamiliesOfTheIndex) {
    struct Case {
        std::int32_t first;
        std::int32_t last;
        CommandFamily family;
    };
    const Case cases[] = {
        {1, 1, CommandFamily::TaskParameters},
        {2, 8, CommandFamily::Values},
        {9, 9, CommandFamily::Motion},
        {31, 55, CommandFamily::Motion},
        {56, 63, CommandFamily::DownloadTasks},
        {64, 67, CommandFamily::UserVariables},
        {70, 76, CommandFamily::LedsInterrupt},
        {85, 85, CommandFamily::AxisRecord},
        {137, 137, CommandFamily::StatusInformation},
        {1000, 1003, CommandFamily::StatusInformation},
        {1006, 1007, CommandFamily::FlashParameters},
        {1008, 1008, CommandFamily::FilterParameters},
        {2001, 2004, CommandFamily::ExtendedMotion},
        {2100, 2106, CommandFamily::ObjectInterface},
        {2510, 2519, CommandFamily::EtherCATQueries},
        {3005, 3013, CommandFamily::IndexedVariables},
        {3019, 3024, CommandFamily::FilesCommandLine},
    };
    for (const Case& c : cases) {
        for (std::int32_t n = c.first; n <= c.last; ++n) {
            // Stops the test before the line below would dereference an empty optional. Both ends
            // of a range are included: 31 to 55 probes 25 numbers.
            ASSERT_TRUE(FindCommand(n).has_value()) << n;
            EXPECT_EQ(*FindCommand(n), c.family) << n;
        }
    }
}

TEST(CommandNumbers, NamesFromTheHostLibrary) {
    EXPECT_EQ(cmd::ra, 33);
    EXPECT_EQ(cmd::txbf, 56);
    EXPECT_EQ(cmd::startcnct, 57);
    EXPECT_EQ(cmd::rdap, 85);
    EXPECT_EQ(cmd::scp, 254);
    // Two names share 255, so the index, whose numbers are unique, can hold just one entry for
    // both.
    EXPECT_EQ(cmd::zmuinit3, cmd::zmuinit2);
    EXPECT_EQ(cmd::zmuinit2, 255);
    EXPECT_EQ(cmd::rdZmuStatus, 1001);
    EXPECT_EQ(cmd::getEnvStr, 2057);
    EXPECT_EQ(cmd::ClearCI99, 66);
    EXPECT_EQ(cmd::ReqSendFileBlock, 3024);
    EXPECT_EQ(FindCommand(cmd::mca), CommandFamily::Motion);
}

TEST(StatusCodes, Values) {
    EXPECT_EQ(kTransferInvalidTask, 24);
    EXPECT_EQ(kInitNoMailbox, 39);
    EXPECT_EQ(kMailboxResultTimeout, -4);
    EXPECT_EQ(kWsTcpFailure, 504);
    EXPECT_EQ(kBnElCam, 1200);
}

}  // namespace
}  // namespace zmu::wire
