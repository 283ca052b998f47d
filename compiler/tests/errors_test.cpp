#include "zmu/compiler/errors.h"

#include <string>

#include "support.h"

namespace zmu::compiler {
namespace {

using testing::TempDir;

TEST(ErrorTable, EveryReportedCodeHasItsText) {
    // Codes whose texts are fixed; 5 and 82 are built from a file or label name.
    const std::int32_t withText[] = {
        1, 2, 3, 4, 6, 7, 9, 12, 17, 26, 31, 35, 36, 37, 38, 40, 41, 42, 43, 50, 57, 58, 60,
        81, 84, 85, 86, 87, 88, 89, 90, 91, 92, 94, 95, 97, 113, 188, 189, 190, 191, 192, 193,
        194, 195, 196, 197, 198, 199, 201, 202, 256, 501, 502, 1002, 1003, 1004, 1005, 1230,
        1301, 1500, 1501, 1502, 1503, 1505, 1506, 1507, 1508, 1509, 1510, 1511, 1512, 1513,
        1514, 1600, 2000, 2001, 2002, 2005, 2006, 2007, 2010, 2011, 2050, 2051, 2052, 2060,
        2062, 2064, 2070, 2073, 2074, 2075, 2076, 3010, 3011, 3012, 3013, 3014, 3015, 3016};
    for (std::int32_t code : withText) EXPECT_FALSE(ErrorText(code).empty()) << code;
    for (std::int32_t code : {0, 5, 8, 82, 500, 1001, 1205, 1250, 1256, 3017})
        EXPECT_TRUE(ErrorText(code).empty()) << code;

    // Shared texts of the internal ranges.
    for (std::int32_t code : {1200, 1204, 1240, 1244, 1248, 1249, 1251, 1255})
        EXPECT_EQ(ErrorText(code), "Internal Error! - ::WriteCode() -") << code;
    for (std::int32_t code : {1210, 1219}) EXPECT_EQ(ErrorText(code), "Internal Error! - Factor() -");
    for (std::int32_t code : {1220, 1227})
        EXPECT_EQ(ErrorText(code), "Internal Error! - DoAssign() -");
    for (std::int32_t code : {1310, 1313})
        EXPECT_EQ(ErrorText(code), "Internal Error! - Expression() -");

    // Texts whose quoting or spelling is easy to get wrong.
    EXPECT_EQ(ErrorText(1), "Out of memory!\n");
    EXPECT_EQ(ErrorText(85), "\";\" expected!");
    EXPECT_EQ(ErrorText(95), "\"%\" expected!");
    EXPECT_EQ(ErrorText(199), "Number of Parameters exeeds Limit!");
    EXPECT_EQ(ErrorText(202), "Line to long!");
    EXPECT_EQ(ErrorText(501), "Warning: Nested comment   [type ()]!");
    EXPECT_EQ(ErrorText(1002), "Internal Error! -Patchfield overflow -");
    EXPECT_EQ(ErrorText(1514), "illegal assignment!");
    EXPECT_EQ(ErrorText(3011), "Data Type [B / W / D / R / S / M / X / L] expected!");
}

TEST(ErrorTable, WarningsAreFiveHundredToFiveNinetyNine) {
    EXPECT_FALSE(IsWarning(499));
    EXPECT_TRUE(IsWarning(500));
    EXPECT_TRUE(IsWarning(502));
    EXPECT_TRUE(IsWarning(599));
    EXPECT_FALSE(IsWarning(600));
}

TEST(ErrorTable, BuiltTexts) {
    EXPECT_EQ(OpenFileText(OpenFileKind::Include, "a.inc"), "Open File(1): a.inc");
    EXPECT_EQ(OpenFileText(OpenFileKind::Output, "x"), "Open File(3): x");
    const std::string cut = OpenFileText(OpenFileKind::MainSource, std::string(200, 'n'));
    EXPECT_EQ(cut.size(), 80u);
    EXPECT_EQ(cut.rfind("Open File(2): nnn", 0), 0u);
    EXPECT_EQ(UndefinedLabelText("L9", 14),
              "\"L9\" in Line 14 Undefined label in preceding statement part!");
}

TEST(ErrorRecorder, FirstErrorClearsSuccessWarningsDoNot) {
    ErrorRecorder r;
    r.Reset();
    r.Report(kWarnNestedCommentBrace);
    EXPECT_TRUE(r.Ok());
    EXPECT_FALSE(r.HasClassifiedError());
    r.Report(kErrUnknownIdentifier);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Count(), 2);
    EXPECT_EQ(r.FirstCode(), kWarnNestedCommentBrace);  // a warning before the first error
    EXPECT_EQ(std::string(r.At(1).text), "Unknown identifier!");
    r.Reset();
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Count(), 0);
    EXPECT_EQ(r.FirstCode(), 0);
}

TEST(ErrorRecorder, HundredRecordsAtMost) {
    ErrorRecorder r;
    r.Reset();
    for (int i = 0; i < 100; ++i) r.Report(kWarnNestedCommentParen);
    EXPECT_EQ(r.Count(), 100);
    EXPECT_TRUE(r.Ok());
    // The 101st report is not recorded, but an error still fails the compile: success must
    // never be reported for a source with an error in it.
    r.Report(kErrStatement);
    EXPECT_EQ(r.Count(), 100);
    EXPECT_FALSE(r.Ok());
    EXPECT_TRUE(r.HasClassifiedError());
}

TEST(ErrorRecorder, TextsAndFileNamesAreCut) {
    ErrorRecorder r;
    r.Reset();
    r.Report(kErrOpenFile, std::string(300, 't'));
    EXPECT_EQ(std::string(r.At(0).text), std::string(256, 't'));
}

TEST(ErrorRecorder, PlacesReportsAtTheScannerFrames) {
    TempDir dir;
    dir.Write("inc.inc", "\n x");
    const std::string longName(240, 'f');
    const auto main = dir.Write("main.src", "\n\n{$I inc.inc}");
    Session session;
    ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
    ASSERT_TRUE(session.scanner().Init(main));
    session.scanner().Next();  // x, in the include file
    session.errors().Report(kErrUnknownIdentifier);
    session.errors().Report(kErrUndefinedLabel, UndefinedLabelText("L", 3));
    const Message& here = session.errors().At(0);
    EXPECT_EQ(here.line, 2);
    EXPECT_EQ(std::string(here.file), dir.Path("inc.inc"));
    EXPECT_EQ(here.window, 0);
    const Message& label = session.errors().At(1);  // always against the main source
    EXPECT_EQ(label.line, 3);
    EXPECT_EQ(std::string(label.file), main);
    session.End(false);
    // Messages stay readable after the compile.
    EXPECT_EQ(session.errors().Count(), 2);
}

}  // namespace
}  // namespace zmu::compiler
