// The view rules as data: what each view and bank shows, and the console page.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "zmu/diag/view_rules.h"

namespace zmu::diag {
namespace {

// Flattens a rule's list into name to visibility; if a control is listed twice, the later entry
// wins.
std::map<std::string, bool> Visible(const std::vector<ControlState>& states) {
    std::map<std::string, bool> out;
    for (const auto& s : states) out[s.ref.name] = s.visible;
    return out;
}

// The one view answers with an empty list, so it changes no control, while the other must name
// these controls and hide them. A control missing from the list makes at() throw, which also fails
// the test.
TEST(ViewRules, ExpertViewHidesNothing) {
    EXPECT_TRUE(NormalView(1).empty());
    const auto normal = Visible(NormalView(0));
    for (const char* name :
         {"Memory", "GT64xxx", "TBDebug", "GBTestRam", "FlashErase", "GBZmuFuncs"})
        EXPECT_FALSE(normal.at(name)) << name;
    // Absent, not just hidden: this view leaves HVC0 alone, and BankRule sets it.
    EXPECT_EQ(normal.count("HVC0"), 0u);
}

// Both banks must name the same controls with opposite visibility, so that switching back undoes
// the earlier switch.
TEST(ViewRules, BankRuleSwapsTheConsolePages) {
    const auto bank2 = Visible(BankRule(2));
    const auto bank0 = Visible(BankRule(0));
    for (const char* name : {"PMONDownload", "Monitor", "ZRMOSDownload", "FLASH", "GBReset",
                             "GBBenchMark", "GBZmuFuncs", "TBDebugHVC0", "TBMonitorCtrlCHVC0"}) {
        EXPECT_FALSE(bank2.at(name)) << name;
        EXPECT_TRUE(bank0.at(name)) << name;
    }
    EXPECT_TRUE(bank2.at("HVC0"));
    EXPECT_FALSE(bank0.at("HVC0"));
}

// Bridge 1 gets the Monitor page even in bank 2; for bridge 2 the bank decides, and bridge 3 has
// no page, given as an empty name.
TEST(ViewRules, ConsolePageByBridgeAndBank) {
    EXPECT_EQ(ConsolePage(1, 2), "Monitor");
    EXPECT_EQ(ConsolePage(2, 2), "HVC0");
    EXPECT_EQ(ConsolePage(2, 0), "Monitor");
    EXPECT_EQ(ConsolePage(3, 2), "");
}

// The GT64xxx board's controls, shown and enabled only on that board, hidden on every other.
TEST(ViewRules, BridgeRuleOnlyForTheGt64xxx) {
    const std::set<std::string> controls = {
        "FlashErase", "CBWarmReset", "CBDisableBootDevice", "GT64xxx", "RAM_SCS2", "GTInternal",
        "GTDecoder",  "EPROM",       "GBGt64xxx",           "GBFlex"};
    for (int bridge : {0, 1, 2, 3}) {
        SCOPED_TRACE(bridge);
        std::set<std::string> named;
        for (const auto& s : BridgeRule(bridge)) {
            named.insert(s.ref.name);
            EXPECT_EQ(s.visible, bridge == 1) << s.ref.name;
            EXPECT_EQ(s.enabled, bridge == 1) << s.ref.name;
        }
        // Comparing whole sets catches a control that was dropped as well as one that was added.
        EXPECT_EQ(named, controls);
    }
}

}  // namespace
}  // namespace zmu::diag

#include "zmu/diag/pages.h"
#include "zmu/diag/values.h"

namespace zmu::diag {
namespace {

// The last case pins that captions match by exact case and that an unknown one gives an empty
// name.
TEST(Pages, CaptionsMapToNames) {
    EXPECT_EQ(PageNameOfCaption("CI Vars"), "CIVars");
    EXPECT_EQ(PageNameOfCaption("Ethercat"), "TSEtherCAT");
    EXPECT_EQ(PageNameOfCaption("ethercat"), "");
}

// Column 0 and row 0 hold labels, so the index is 4 * (row - 1) + (column - 1): cell (4, 25) gives
// 96 + 3 = 99, and row 26 lies past the grid.
TEST(Values, OnlyValueCellsAddressACiWord) {
    struct Case {
        int column, row;
        std::optional<int> index;
    };
    const Case cases[] = {
        {1, 1, 0},
        {4, 1, 3},
        {1, 2, 4},
        {4, 25, 99},
        {0, 1, std::nullopt},
        {1, 0, std::nullopt},
        {0, 0, std::nullopt},
        {5, 1, std::nullopt},
        {1, 26, std::nullopt},
        {-1, -1, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CiIndexOfCell(c.column, c.row), c.index) << c.column << "," << c.row;
}

}  // namespace
}  // namespace zmu::diag
