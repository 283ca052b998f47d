/*
 * Checks the compiler's message table and its error recorder against values written out by hand.
 * The table tests walk one expected list in both directions, code to text and text back to code,
 * and also probe the codes between its rows, so an added, lost or reworded message shows up. The
 * recorder tests feed reports in a chosen order and read the records back by index: what is kept,
 * cut or replaced once the store is full, and which file and line a report gets from a running
 * scanner. Each recorder made on its own is reset before its first report, and again before it is
 * reused.
 */
#include "zmu/compiler/errors.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support.h"

namespace zmu::compiler {
namespace {

using testing::TempDir;

// The message codes and their texts as the compiler's message list gives them, written out
// here independently of the compiler's own table: one row per code or range of codes.
struct ExpectedText {
    // Both ends belong to the range, and a single code has first equal to last: {1200, 1204}
    // stands for five codes.
    std::int32_t first;
    std::int32_t last;
    const char* text;
};

// Texts are compared character for character, so spelling, letter case, the newline that ends code
// 1 and the three spaces inside the warning texts all count. Rows need not be sorted, but their
// ranges must not overlap, or the total checked below comes out too small.
const ExpectedText kExpectedTexts[] = {
    // Syntax and declarations
    {1, 1, "Out of memory!\n"},
    {2, 2, "Identifier expected!"},
    {3, 3, "Unknown identifier!"},
    {4, 4, "Duplicate identifier!"},
    {6, 6, "Error in double constant!"},
    {7, 7, "Error in integer constant!"},
    {9, 9, "Too many nested files!"},
    {12, 12, "Type identifier expected!"},
    {17, 17, "Invalid Compiler directive!"},
    {26, 26, "Type mismatch!"},
    {31, 31, "Constant expected!"},
    {35, 35, "Label identifier expected!"},
    {36, 36, "\"BEGIN\" expected!"},
    {37, 37, "\"END\" expected!"},
    {38, 38, "Patch other than Label, Function or Procedure not allowed!"},
    {40, 40, "Boolean expression expected!"},
    {41, 41, "Operand types do not match operator!"},
    {42, 42, "Error in expression!"},
    {43, 43, "Illegal assignment!"},
    {50, 50, "DO expected!"},
    {57, 57, "THEN expected!"},
    {58, 58, "TO or DOWNTO expected!"},
    {60, 60, "Nested procedures are not allowed!"},
    {81, 81, "Label already defined!"},
    {84, 84, "Module name expected!"},
    {85, 85, "\";\" expected!"},
    {86, 86, "\":\" expected!"},
    {87, 87, "\",\" expected!"},
    {88, 88, "\"(\" expected!"},
    {89, 89, "\")\" expected!"},
    {90, 90, "\"=\" expected!"},
    {91, 91, "\":=\" expected!"},
    {92, 92, "FORWARD expected!"},
    {94, 94, "\".\" expected!"},
    {95, 95, "\"%\" expected!"},
    {97, 97, "Invalid FOR control variable!"},
    {113, 113, "Error in statement!"},
    {188, 188, "\"[\" expected!"},
    {189, 189, "\"]\" expected!"},
    {190, 190, "Program Stop or Return expected!"},
    {191, 191, "Event Names must be capitalized!"},
    {192, 192, "Parameter Error!"},
    {193, 193, "AT Var in Parameter not allowed!"},
    {194, 194, "Function value not assigned!"},
    {195, 195, "Wrong parameter type!"},
    {196, 196, "Wrong return type!"},
    {197, 197, "Different parameters against earlier declaration!"},
    {198, 198, "Procedure / Function already defined!"},
    {199, 199, "Number of Parameters exeeds Limit!"},
    // Files
    {201, 201, "Disk write error!"},
    {202, 202, "Line to long!"},
    {256, 256, "Disk seek error!"},
    // Warnings
    {501, 501, "Warning: Nested comment   [type ()]!"},
    {502, 502, "Warning: Nested comment   [type {}]!"},
    // Internal errors
    {1002, 1002, "Internal Error! -Patchfield overflow -"},
    {1003, 1003, "Internal Error! - unknown Procedure Type -"},
    {1004, 1004, "Internal Error! - Parameter Initialisation -"},
    {1005, 1005, "Internal Error! - not classified error detected!"},
    {1200, 1204, "Internal Error! - ::WriteCode() -"},
    {1240, 1244, "Internal Error! - ::WriteCode() -"},
    {1248, 1248, "Internal Error! - ::WriteCode() -"},
    {1249, 1249, "Internal Error! - ::WriteCode() -"},
    {1251, 1255, "Internal Error! - ::WriteCode() -"},
    {1210, 1219, "Internal Error! - Factor() -"},
    {1220, 1227, "Internal Error! - DoAssign() -"},
    {1230, 1230, "Internal Error! - DoOp() -"},
    {1301, 1301, "Internal Error! - GetAxisQualifier() -"},
    {1310, 1313, "Internal Error! - Expression() -"},
    // Axes, events, tasks and system variables
    {1500, 1500, "Axis-Name expected!"},
    {1501, 1501, "Axis-Specifier expected!"},
    {1502, 1502, "Axis referenced twice!"},
    {1503, 1503, "Unexpected Axis-Specifier!"},
    {1505, 1505, "Only one Axis Specifier allowed!"},
    {1506, 1506, "Unknown Event!"},
    {1507, 1507, "Illegal assignment (read only variable)!"},
    {1508, 1508, "Illegal assignment (write only variable)!"},
    {1509, 1509, "Invalid Bit-Number!"},
    {1510, 1510, "Recursive Task invocation!"},
    {1511, 1511, "Wrong number of axis!"},
    {1512, 1512, "Wrong String Constant!"},
    {1513, 1513, "Wrong Data Type!"},
    {1514, 1514, "illegal assignment!"},
    {1600, 1600, "Invalid Task Number!"},
    // DIN 66025
    {2000, 2000, "Value expected!"},
    {2001, 2001, "New line expected!"},
    {2002, 2002, "Number expected!"},
    {2005, 2005, "Unsupplied address letter!"},
    {2006, 2006, "Invalid Axis number!"},
    {2007, 2007, "Invalid Output number!"},
    {2010, 2010, "Number of subroutine calls expected!"},
    {2011, 2011, "Invalid number of subroutine calls!"},
    {2050, 2050, "Set number expected!"},
    {2051, 2051, "Error in set number!"},
    {2052, 2052, "Unexpected set number!"},
    {2060, 2060, "G-Code number expected!"},
    {2062, 2062, "Unexpected G-Code!"},
    {2064, 2064, "No G-Code is active!"},
    {2070, 2070, "M-Code number expected!"},
    {2073, 2073, "Invalid parameter mix!"},
    {2074, 2074, "() Comment not allowed in M-Codes!"},
    {2075, 2075, "Missing Parameters!"},
    {2076, 2076, "Empty Braces!"},
    // Field-bus variables
    {3010, 3010, "Access Type [I / Q] expected!"},
    {3011, 3011, "Data Type [B / W / D / R / S / M / X / L] expected!"},
    {3012, 3012, "Busnumber (constant) expected!"},
    {3013, 3013, "Devicenumber (constant) expected!"},
    {3014, 3014, "Index (constant) expected!"},
    {3015, 3015, "Subindex (constant) expected!"},
    {3016, 3016, "Invalid data type combination!"},
};

TEST(ErrorTable, EveryCodeHasExactlyItsText) {
    std::set<std::int32_t> listed;
    for (const ExpectedText& e : kExpectedTexts)
        for (std::int32_t code = e.first; code <= e.last; ++code) {
            EXPECT_EQ(ErrorText(code), e.text) << code;
            // A set takes a code once even if two rows cover it, so the total below counts
            // distinct codes, not rows.
            listed.insert(code);
        }
    // Guards the list itself: a row dropped here would otherwise go unnoticed. Adding a message
    // means adding its row and raising this number.
    EXPECT_EQ(listed.size(), 140u);
    // Every other code has no fixed text: 5 and 82 are built, the rest are never reported.
    for (std::int32_t code = -1; code <= 4000; ++code) {
        if (!listed.count(code)) {
            EXPECT_TRUE(ErrorText(code).empty()) << code;
        }
    }
}

TEST(ErrorTable, CodeOfAFixedText) {
    // A text that one code has gives that code; a text that several codes share gives 0.
    std::map<std::string, std::vector<std::int32_t>> codes;
    // Turns the list round: each text collects the codes that carry it. The ten codes 1210 to 1219
    // end up under one key, while "Illegal assignment!" (43) and "illegal assignment!" (1514) stay
    // apart by their first letter.
    for (const ExpectedText& e : kExpectedTexts)
        for (std::int32_t code = e.first; code <= e.last; ++code) codes[e.text].push_back(code);
    for (const auto& [text, of] : codes)
        EXPECT_EQ(CodeOfText(text), of.size() == 1 ? of.front() : 0) << text;
    // A text built at run time has no way back to its code, even though it belongs to an open
    // error.
    EXPECT_EQ(CodeOfText("Open File(2): main.src"), 0);
    // Codes without a fixed text yield an empty one, so an empty text must not be matched to any
    // of them.
    EXPECT_EQ(CodeOfText(""), 0);
}

// The class of a code follows from its number alone: 500 and 599 count as warnings although
// neither has a text in the table.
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
    // The limit covers the whole text, not just the name: "Open File(2): " takes 14 characters,
    // which leaves 66 of the 200.
    EXPECT_EQ(cut.size(), 80u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(cut.rfind("Open File(2): nnn", 0), 0u);
    EXPECT_EQ(UndefinedLabelText("L9", 14),
              "\"L9\" in Line 14 Undefined label in preceding statement part!");
}

TEST(ErrorRecorder, FirstErrorClearsSuccessWarningsDoNot) {
    ErrorRecorder r;
    r.Reset();
    r.Report(kWarnNestedCommentBrace);
    EXPECT_TRUE(r.Ok());
    // A warning alone leaves both answers as they were after the reset.
    EXPECT_FALSE(r.HasClassifiedError());
    r.Report(kErrUnknownIdentifier);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Count(), 2);
    // FirstCode gives the oldest record of either kind, so it cannot be taken as the code of the
    // first error when warnings came before it.
    EXPECT_EQ(r.FirstCode(), kWarnNestedCommentBrace);  // a warning before the first error
    EXPECT_EQ(std::string(r.At(1).text), "Unknown identifier!");
    r.Reset();
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Count(), 0);
    EXPECT_EQ(r.FirstCode(), 0);
}

TEST(ErrorRecorder, HundredRecordsAtMostButTheFirstErrorIsKept) {
    ErrorRecorder r;
    r.Reset();
    // The last 20 of these are dropped without failing the compile.
    for (int i = 0; i < 120; ++i) r.Report(kWarnNestedCommentParen);
    EXPECT_EQ(r.Count(), 100);
    EXPECT_TRUE(r.Ok());
    // The first error takes the place of the last warning: the error that failed the compile
    // can always be read back.
    r.Report(kErrSemicolonExpected);
    EXPECT_EQ(r.Count(), 100);
    EXPECT_FALSE(r.Ok());
    EXPECT_TRUE(r.HasClassifiedError());
    // Only the last slot is given up; the warning just before it is untouched.
    EXPECT_EQ(r.At(98).code, kWarnNestedCommentParen);
    EXPECT_EQ(r.At(99).code, kErrSemicolonExpected);
    EXPECT_EQ(std::string(r.At(99).text), "\";\" expected!");
    // Later reports of either kind are dropped.
    r.Report(kErrStatement);
    r.Report(kWarnNestedCommentBrace);
    EXPECT_EQ(r.Count(), 100);
    EXPECT_EQ(r.At(99).code, kErrSemicolonExpected);

    // A store full of errors keeps them as they came.
    r.Reset();
    // Even indexes hold errors and odd ones warnings, so slot 99 is a warning. It still is not
    // replaced by the next error, because the first error is already safe in slot 0.
    for (int i = 0; i < 100; ++i) r.Report(i % 2 == 0 ? kErrStatement : kWarnNestedCommentBrace);
    r.Report(kErrSemicolonExpected);
    EXPECT_EQ(r.Count(), 100);
    EXPECT_EQ(r.At(0).code, kErrStatement);
    EXPECT_EQ(r.At(99).code, kWarnNestedCommentBrace);
}

TEST(ErrorRecorder, TextsAndFileNamesAreCut) {
    ErrorRecorder r;
    r.Reset();
    r.Report(kErrOpenFile, std::string(300, 't'));
    // Comparing whole strings shows that exactly 256 of the 300 characters remain and that nothing
    // follows them.
    EXPECT_EQ(std::string(r.At(0).text), std::string(256, 't'));
}

TEST(ErrorRecorder, PlacesReportsAtTheScannerFrames) {
    TempDir dir;
    dir.Write("inc.inc", "\n x");
    const std::string longName(240, 'f');
    const auto main = dir.Write("main.src", "\n\n{$I inc.inc}");
    Compilation session;
    // The session must begin before its scanner is given a source, and both must succeed before a
    // token can be read, hence the ASSERTs.
    ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
    ASSERT_TRUE(session.scanner().Init(main));
    session.scanner().Next();  // x, in the include file
    session.errors().Report(kErrUnknownIdentifier);
    // Reported while the scanner is still inside the include file, so a record placed like the
    // previous one would carry the wrong file.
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
