// The power-stage panel's model: scalings with the worked values, "n/a" for a division without a
// result, the repetition budget, the unlock words before each write, the filter write and the
// refused trip-current write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_port.h"
#include "zmu/diagctrl/kvu.h"

namespace {

using namespace zmu::diagctrl;
using namespace zmu::diagctrl::kvu;
using diagctrl_test::FakePort;

TEST(KvuScaling, WorkedValues) {
    // 45.3 * 256 = 11596.8, cut to 11596. Showing it gives 11596 / 256 = 45.3 again, but without
    // the fraction: "45".
    EXPECT_EQ(ScaledRaw(FindParam("TLowEE")->write, 45.3), 11596);
    EXPECT_EQ(ShowRaw(FindParam("TLowEE")->show, 11596), "45");
    // The high byte and the low byte are printed as two numbers with a dot between them, not as
    // one decimal value.
    EXPECT_EQ(ShowRaw(FindParam("Firmware")->show, 0x0203), "2.3");
    EXPECT_EQ(ShowRaw(FindParam("KvuStatus")->show, 0), "0x0");
    EXPECT_EQ(ShowRaw(FindParam("KvuStatus")->show, 0xab), "0xAB");
    EXPECT_EQ(ShowRaw(FindParam("Temp")->show, 8624), "35.035");
    EXPECT_EQ(ShowRaw(FindParam("THigh")->show, -256), "-1") << "arithmetic shift";
    EXPECT_EQ(ShowRaw(FindParam("CSResistor")->show, 50), "0.05");
    // -2.019 * 100 = -201.9; rounding down would give -202.
    EXPECT_EQ(ScaledRaw(FindParam("CSGain")->write, -2.019), -201) << "cut toward zero";
    EXPECT_EQ(ScaledRaw(FindParam("CATP")->write, 1e12), 2147483647) << "stops at the range's end";
    EXPECT_EQ(Ceil3(0.0001), 0.001);
    ASSERT_TRUE(CurrentMax(2000, 50));
    EXPECT_DOUBLE_EQ(*CurrentMax(2000, 50), 1.5);
    EXPECT_FALSE(CurrentMax(0, 50));
    EXPECT_FALSE(CurrentMax(2000, 0));
    // 0.75 / 1.5 * 512 = 256. Without a maximum current there is nothing to scale by, so no raw
    // value comes back.
    EXPECT_EQ(TripCurrentRaw(0.75, 1.5), 256);
    EXPECT_FALSE(TripCurrentRaw(0.75, std::nullopt));
    EXPECT_EQ(SelectorNodes(0b10010), std::vector<int>{2}) << "modules on axes 2 and 5";
}

TEST(KvuPanel, BusyAHundredTimesThenAValue) {
    FakePort port;
    Panel panel(port);
    // Exactly as many busy answers as repetitions are allowed, so the value arrives with the last
    // permitted request, the 101st.
    port.answers.assign(100, kAnswerBusy);
    port.values[{2, 30}] = 8624;
    std::int32_t raw = 0;
    EXPECT_EQ(panel.ReadValue(1, *FindParam("Temp"), raw, "Temp"), kAnswerDone);
    EXPECT_EQ(raw, 8624);
    EXPECT_EQ(port.log.size(), 101u);
    EXPECT_EQ(port.waits, std::vector<int>(5, 1));
    // The read ended with a value, yet the busy answers leave the label red and the recovery link
    // shown until an update without them.
    EXPECT_EQ(panel.label("Temp").colour, Colour::Red);
    EXPECT_TRUE(panel.recover_link_shown());
    port.log.clear();
    // The script is empty now, so every request is answered at once; this update sets the caption,
    // turns the label blue and hides the link.
    panel.UpdateRealtime(1);
    EXPECT_EQ(panel.label("Temp").caption, "35.035");
    EXPECT_EQ(panel.label("Temp").colour, Colour::Blue);
    EXPECT_FALSE(panel.recover_link_shown());
    EXPECT_EQ(port.log.size(), 15u) << "one request per value";
    EXPECT_EQ(port.log.front(), "rd 1400 1 2 30");
    port.log.clear();
    panel.UpdateRealtime(std::nullopt);
    panel.UpdateMotor(std::nullopt);
    EXPECT_TRUE(port.log.empty()) << "no node, nothing sent";
}

TEST(KvuPanel, EveryWriteFollowsTheTwoUnlockWords) {
    FakePort port;
    Panel panel(port);
    EXPECT_EQ(panel.WriteDouble("TLowEE", 2, 45.3), "");
    // The two unlock words go to index 3, sub-index 50 of the same node, and must come in this
    // order directly before the value at index 5.
    EXPECT_EQ(port.log, (std::vector<std::string>{"wr 1400 2 3 50 21930", "wr 1400 2 3 50 42330",
                                                  "wr 1400 2 5 56 11596"}));
    port.log.clear();
    port.answers.assign(100, kAnswerBusy);  // the budget of both unlock words is spent on the first
    panel.WriteInteger("PwmMin", 2, 7);
    // 101 sends of the first unlock word (one and 100 repetitions) and then the value itself.
    ASSERT_EQ(port.log.size(), 102u);
    EXPECT_EQ(port.log[100], "wr 1400 2 3 50 21930") << "no second unlock word";
    EXPECT_EQ(port.log[101], "wr 1400 2 5 24 7");
}

TEST(KvuPanel, FilterDesignWritesThreeRegisters) {
    FakePort port;
    Panel panel(port);
    // Raw values behind the captions: 1024 / 512 = 2 for KPD, CurrentMax(2000, 50) = 1.5 for
    // CASMAX, and 256 / 512 * 1.5 = 0.75 for CAIC.
    port.values[{4, 40}] = 1024;
    port.values[{4, 42}] = 4096;
    port.values[{4, 18}] = 50;
    port.values[{4, 20}] = 2000;
    port.values[{4, 32}] = 256;
    panel.UpdateMotor(1);
    EXPECT_EQ(panel.label("KPD").caption, "2");
    EXPECT_EQ(panel.label("TSTI").caption, "0.25");
    EXPECT_EQ(panel.label("CASMAX").caption, "1.5");
    EXPECT_EQ(panel.label("CAIC").caption, "0.75");
    port.log.clear();
    // The log shows no reads, so the write works with what UpdateMotor read before. Doubling TSTI
    // from 0.25 to 0.5 doubles register 42 from 4096 to 8192 and leaves 40 at 1024. Each register
    // gets its own unlock words and a wait of 100 ms.
    EXPECT_EQ(panel.WriteDouble("TSTI", 1, 0.5), "");
    EXPECT_EQ(port.log,
              (std::vector<std::string>{
                  "wr 1400 1 3 50 21930", "wr 1400 1 3 50 42330", "wr 1400 1 5 40 1024",
                  "wr 1400 1 3 50 21930", "wr 1400 1 3 50 42330", "wr 1400 1 5 42 8192",
                  "wr 1400 1 3 50 21930", "wr 1400 1 3 50 42330", "wr 1400 1 5 44 4096"}));
    EXPECT_EQ(port.waits, (std::vector<int>{100, 100, 100}));
}

TEST(KvuPanel, NoResultShowsNotAvailableAndTheTripWriteIsRefused) {
    FakePort port;
    Panel panel(port);
    // A zero here is a valid KPD of 0 but leaves TSTI without a result. The zero at {4, 20} does
    // the same to CASMAX, and CAIC fails with it because it is scaled by CASMAX.
    port.values[{4, 40}] = 0;
    port.values[{4, 42}] = 4096;
    port.values[{4, 18}] = 50;
    port.values[{4, 20}] = 0;
    port.values[{4, 32}] = 256;
    panel.UpdateMotor(1);
    EXPECT_EQ(panel.label("KPD").caption, "0");
    EXPECT_EQ(panel.label("TSTI").caption, kNotAvailable);
    EXPECT_EQ(panel.label("CASMAX").caption, kNotAvailable);
    EXPECT_EQ(panel.label("CAIC").caption, kNotAvailable);
    port.log.clear();
    // Unlike the filter write, this one reads both inputs of the maximum current afresh and stops
    // before the unlock words when they give no result.
    EXPECT_NE(panel.WriteDouble("CAIC", 1, 0.5), "");
    EXPECT_EQ(port.log, (std::vector<std::string>{"rd 1400 1 4 18", "rd 1400 1 4 20"}))
        << "no write";
}

// The number a caption gives its editor, or the conversion error: a caption before the first
// read is empty, a derived value without a result "n/a".
TEST(KvuPanel, CaptionsThatAreNotNumbersGiveTheConversionError) {
    struct Case {
        Editor editor;
        const char* caption;
        double value;
        const char* error;
    };
    // The integer editor takes an optional sign and decimal digits; a hexadecimal caption, the
    // form KvuStatus is shown in, is refused. The error text quotes the caption as it stands, even
    // when empty.
    const Case cases[] = {
        {Editor::Integer, "12", 12, ""},
        {Editor::Integer, "-7", -7, ""},
        {Editor::Integer, "", 0, "'' is not a valid integer value"},
        {Editor::Integer, "1.5", 0, "'1.5' is not a valid integer value"},
        {Editor::Integer, "0x1F", 0, "'0x1F' is not a valid integer value"},
        {Editor::Double, "45.5", 45.5, ""},
        {Editor::Double, "-0.001", -0.001, ""},
        {Editor::Double, "", 0, "'' is not a valid floating point value"},
        {Editor::Double, kNotAvailable, 0, "'n/a' is not a valid floating point value"},
    };
    for (const Case& c : cases) {
        const CaptionValue v = ConvertCaption(c.editor, c.caption);
        EXPECT_EQ(v.error, c.error) << c.caption;
        // The value is compared only when the conversion succeeded; the 0 in the failing cases is
        // a filler.
        if (v.error.empty()) {
            EXPECT_EQ(v.value, c.value) << c.caption;
        }
    }
}

}  // namespace
