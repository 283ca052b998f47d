// I/O names per model and option, and the version reader.
#include <gtest/gtest.h>

#include "zmu/gui/fileversion.h"
#include "zmu/ide/ionames.h"

namespace zmu::ide {
namespace {

// Defaults describe 26 axes, no options and no counts from a controller. Without counts the layout
// has to follow from the model and the number of axes.
IoContext context(std::uint8_t model, int axes = 26, bool kvu = false, bool qrix = false,
                  std::optional<std::uint32_t> counts = std::nullopt) {
    IoContext c;
    c.model_code = model;
    c.number_of_axes = axes;
    c.option_kvu = kvu;
    c.option_qrix5200 = qrix;
    c.io_counts = counts;
    return c;
}

TEST(IoNames, Zmu7100OfflineFourAxesWithoutKvu) {
    IoNames n;
    BuildIoNames(n, context(32, 4));
    for (int i = 0; i < 24; ++i) EXPECT_EQ(n.InputNames[i], "I" + std::to_string(i + 1));
    // Past the 24 inputs and 12 outputs that four axes give here, an unused place reads "n.a."
    // instead of being empty.
    for (int i = 24; i < kNewerInputs; ++i)
        EXPECT_EQ(n.InputNames[i], i == 39 ? "I40" : "n.a.") << i;  // the option pass writes I40
    for (int j = 0; j < 12; ++j) EXPECT_EQ(n.OutputNames[j], "O" + std::to_string(j + 1));
    for (int j = 12; j < kNewerOutputs; ++j) EXPECT_EQ(n.OutputNames[j], "n.a.");
    EXPECT_EQ(n.IndexInputName, "NDX");
    EXPECT_EQ(n.OsImageFilter, kElfFilter);
}

TEST(IoNames, Zmu7100ExtendedLayoutFromTheController) {
    IoNames n;
    // The counts are packed in one word: inputs in the low half, outputs in the high half with its
    // top bit set. Here that is 40 inputs and 20 outputs. The unsigned constant keeps the shift
    // into the top bit well defined.
    BuildIoNames(n, context(32, 4, false, false, (0x8000u + 20) << 16 | 40));
    EXPECT_TRUE(n.ExtendedIoLayout);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(n.InputNames[i], "I" + std::to_string(i + 1));
    for (int i = 24; i < 32; ++i) EXPECT_EQ(n.InputNames[i], "n.a.");
    // The second group starts at place 32 but carries on the numbering of the first: place 32 is
    // I25 (32 - 7) and place 47 is I40. Outputs do the same from place 16, where 16 - 3 gives O13.
    for (int i = 32; i < 48; ++i) EXPECT_EQ(n.InputNames[i], "I" + std::to_string(i - 7));
    for (int i = 48; i < kNewerInputs; ++i) EXPECT_EQ(n.InputNames[i], "n.a.");
    for (int j = 0; j < 12; ++j) EXPECT_EQ(n.OutputNames[j], "O" + std::to_string(j + 1));
    for (int j = 12; j < 16; ++j) EXPECT_EQ(n.OutputNames[j], "n.a.");
    for (int j = 16; j < 24; ++j) EXPECT_EQ(n.OutputNames[j], "O" + std::to_string(j - 3));
    for (int j = 24; j < kNewerOutputs; ++j) EXPECT_EQ(n.OutputNames[j], "n.a.");
}

TEST(IoNames, CountLimitsByAxesAndKvu) {
    struct Row {
        int axes;
        bool kvu;
        int inputs, outputs;
    } rows[] = {
        // 16 inputs, but the option pass names positions 16-22 "I17" ... "I23" all the same.
        {2, false, 23, 8},  {3, true, 23, 12},  {4, false, 24, 12},
        {5, false, 32, 16}, {6, false, 32, 16}, {7, false, 40, 20},
        {8, true, 46, 24},  {0, true, 54, 28},  {26, false, 40, 20}};
    for (const auto& r : rows) {
        IoNames n;
        BuildIoNames(n, context(4, r.axes, r.kvu));
        // Names up to the first gap (the power-stage signals count as names).
        int in = 0;
        while (in < kNewerInputs && n.InputNames[in] != "n.a.") ++in;
        // The scan stops at the first gap, so a name further up isn't counted. With KVU and 3 axes
        // it gives 12 although place 32 is named too, which is why that place is checked by itself
        // below.
        int out = 0;
        while (out < kNewerOutputs && n.OutputNames[out] != "n.a.") ++out;
        EXPECT_EQ(in, r.inputs) << r.axes;
        EXPECT_EQ(out, r.outputs) << r.axes;
        EXPECT_EQ(n.InputNames[16], r.kvu ? "KVU - LSL" : "I17") << r.axes;
        EXPECT_EQ(n.OutputNames[32], r.kvu ? "O29" : "n.a.") << r.axes;
    }
}

TEST(IoNames, OlderModelsUseTheLargerLayout) {
    IoNames n;
    BuildIoNames(n, context(2));
    // Inputs take eight places per axis and outputs nine, counted from 0, while the names count
    // axis and signal from 1. Place 2 * 8 + 4 is the fifth input of the third axis, hence I35.
    EXPECT_EQ(n.InputNames[2 * 8 + 4], "I35");
    EXPECT_EQ(n.OutputNames[11 * 9 + 8], "O129");
    // The last axes fit the tables without touching the index input's name.
    EXPECT_EQ(n.InputNames[25 * 8 + 7], "I268");
    EXPECT_EQ(n.OutputNames[25 * 9 + 8], "O269");
    EXPECT_EQ(n.IndexInputName, "NDX");
    EXPECT_EQ(n.OsImageFilter, kBootableFilter);
}

TEST(IoNames, UnknownModelKeepsNamesAndGetsTheElfFilter) {
    IoNames n;
    // This marker shows that a model code without a layout leaves the table as it was and still
    // sets the image filter.
    n.InputNames[0] = "keep";
    BuildIoNames(n, context(0));
    EXPECT_EQ(n.InputNames[0], "keep");
    EXPECT_EQ(n.OsImageFilter, kElfFilter);
}

TEST(IoNames, TestOptionKinds) {
    IoNames n;
    // The same option flag counts for one model and not for another: kind 1 holds for model 1 but
    // not 4, kind 2 for model 32 but not 16. A kind such as 7 gives 0.
    EXPECT_EQ(TestOption(n, context(1, 26, false, true), 1), 1);
    EXPECT_EQ(TestOption(n, context(4, 26, false, true), 1), 0);
    EXPECT_EQ(TestOption(n, context(32, 26, true), 2), 1);
    EXPECT_EQ(TestOption(n, context(16, 26, true), 2), 0);
    EXPECT_EQ(TestOption(n, context(32), 7), 0);
}

TEST(FileVersion, ParseVersionTexts) {
    struct Row {
        const char* text;
        int valid;
        int v[4];
    } rows[] = {
        {"2, 60, 0, 12", 1, {2, 60, 0, 12}},
        {"2.60", 0, {2, 60, 0, 0}},
        {"..2..60.1.7.", 1, {2, 60, 1, 7}},
        {"2.60.1.0.9", 1, {2, 60, 1, 0}},
        {"", 0, {0, 0, 0, 0}},
        {"3,1,4,1", 1, {3, 1, 4, 1}},
    };
    for (const auto& r : rows) {
        // A fresh object for each row, so numbers from the row before can't show through. Empty
        // parts between separators are skipped and a fifth number is ignored. With fewer than four
        // numbers the text is not valid, but those read are kept: "2.60" still gives 2 and 60.
        gui::CFileVersion f("");
        EXPECT_EQ(f.ParseVersion(r.text), r.valid) << r.text;
        EXPECT_EQ(f.GetMajor(), r.v[0]);
        EXPECT_EQ(f.GetMinor(), r.v[1]);
        EXPECT_EQ(f.GetRelease(), r.v[2]);
        EXPECT_EQ(f.GetBuild(), r.v[3]);
    }
}

TEST(FileVersion, ReadsTheNoteOfAStampedLibrary) {
    const gui::CFileVersion v(IDE_STAMPED_LIBRARY);
    ASSERT_EQ(v.IsValid(), 1);
    EXPECT_EQ(v.FourNumbers(), "2.60.2.0");
    EXPECT_EQ(v.GetOriginalFileName(), "IDEVERLIB.DLL");
    std::string date;
    EXPECT_EQ(gui::CFileVersion::GetFileDate(IDE_STAMPED_LIBRARY, date), 1);
    // The length is that of the C library's ctime text, 24 characters and a newline. The date
    // itself depends on the build, so only the form is compared.
    ASSERT_EQ(date.size(), 25u);  // "Mon Dec 14 11:55:02 2026\n"
    EXPECT_EQ(date.back(), '\n');
}

TEST(FileVersion, MissingFileGivesZerosAndNoDate) {
    const gui::CFileVersion v("no-such-library-anywhere.so");
    EXPECT_EQ(v.IsValid(), 0);
    EXPECT_EQ(v.FourNumbers(), "0.0.0.0");
    EXPECT_EQ(v.GetOriginalFileName(), "");
    // Filled beforehand to show that a failed call empties the text instead of leaving an old date
    // in it.
    std::string date = "x";
    EXPECT_EQ(gui::CFileVersion::GetFileDate("no-such-library-anywhere.so", date), 0);
    EXPECT_EQ(date, "");
}

}  // namespace
}  // namespace zmu::ide
