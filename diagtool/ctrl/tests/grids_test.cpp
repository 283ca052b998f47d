// The CI and status grids as data.
#include <gtest/gtest.h>

#include <vector>

#include "zmu/diagctrl/grids.h"

namespace {

using namespace zmu::diagctrl;

TEST(CiGrid, Labels) {
    // The column comes first, then the row. Row r starts at CI 4 * (r - 1), so row 1 reads 0 ...3
    // and row 25 starts at 4 * 24 = 96.
    EXPECT_EQ(CiGridLabel(0, 0), "Column: ");
    EXPECT_EQ(CiGridLabel(4, 0), "4");
    EXPECT_EQ(CiGridLabel(0, 1), "CI 0 ...3");
    EXPECT_EQ(CiGridLabel(0, 25), "CI 96 ...99");
}

TEST(StatusGrids, WordsFormatsAndTheAddedRow) {
    std::vector<std::int32_t> w(60, 0);
    // Each word carries its own index as 1000 + i, so a row tied to the wrong word shows in the
    // text: 1017 is word 17.
    for (int i = 0; i < 60; ++i) w[i] = 1000 + i;
    w[41] = 0x00200000;
    w[42] = 0x00100000;
    w[39] = -1;
    const std::string report = StatusReport(w);
    EXPECT_NE(report.find("ComStatus=1000\n"), std::string::npos);
    EXPECT_NE(report.find("MioNcSteps=1017\n"), std::string::npos);
    EXPECT_NE(report.find("SP (actual)=FFFFFFFF\n"), std::string::npos);
    EXPECT_NE(report.find("maxbrk=00200000\n"), std::string::npos);
    EXPECT_NE(report.find("User Mem. used=1052\n"), std::string::npos);
    EXPECT_NE(report.find("User Mem. Size=1048576\n"), std::string::npos);
    const auto kvu = GridValues(KvuComRows(), w);
    ASSERT_EQ(kvu.front().first, "KvuParityErr");
    EXPECT_EQ(kvu.front().second, "1018");
    EXPECT_EQ(kvu.back().first, "Timeout KVU Node 8");
    EXPECT_EQ(kvu.back().second, "1031");
    // The last row's word lies past these three, so it must come out as 0 without an access beyond
    // the vector's end.
    EXPECT_EQ(GridValues(ControllerStatusRows(), std::vector<std::int32_t>(3, 7)).back().second,
              "0")
        << "words the record does not hold read 0";
}

}  // namespace
