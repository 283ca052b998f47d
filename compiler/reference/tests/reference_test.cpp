// The language reference: the description table fits the names the compiler knows, the pages
// are what the generator writes, a newcomer finds the names asked about most, and the checks
// name what does not fit.
#include "zmu/reference/reference.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zmu::reference {
namespace {

// The names are collected once, on first use, and shared by the tests that follow.
const std::vector<Name>& Names() {
    static const std::vector<Name> names = CollectNames();
    return names;
}

// A missing file reads as empty, so the comparison or search that uses it fails instead of the
// test stopping.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An empty list gives an empty string, so comparing with "" both tests for no problems and prints
// the problems when there are some.
std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

TEST(Reference, EveryNameHasExactlyOneDescription) {
    EXPECT_EQ(Joined(CoverageProblems(Names(), Descriptions())), "");
}

// Comparing inside EXPECT_TRUE keeps a failure to the page name and the command; EXPECT_EQ would
// print both texts.
TEST(Reference, EachPageIsWhatTheGeneratorWrites) {
    for (const Page& page : RenderPages(Names(), Descriptions()))
        EXPECT_TRUE(ReadFile(std::string(REFERENCE_DIR) + "/" + page.file) == page.text)
            << page.file << " differs from what qplref writes: "
            << "cmake --build BUILD --target reference_pages";
}

// The names a newcomer looked for, each a row of the page that should hold it.
TEST(Reference, ANewcomerFindsTheNamesAskedFor) {
    // A row is given only up to its name cell, so the wording of a description can change without
    // failing the test.
    struct Case {
        const char* page;
        const char* row;
    };
    const Case cases[] = {
        {"sysvars.md", "| `jtvl` |"},   {"sysvars.md", "| `TRTVL` |"},
        {"statements.md", "| `SSF` |"}, {"din.md", "| `G95` |"},
        {"din.md", "| `R` |"},          {"statements.md", "| `ELSE` |"},
        {"sysvars.md", "| `digi` |"},   {"sysvars.md", "| `lp` |"},
    };
    for (const Case& c : cases)
        EXPECT_NE(ReadFile(std::string(REFERENCE_DIR) + "/" + c.page).find(c.row),
                  std::string::npos)
            << c.page << " has no row " << c.row;
}

// A name that was not collected gives None, so a case expecting Own or HandedOver also fails when
// its name is absent.
Handling HandlingOf(Section s, const std::string& name) {
    for (const Name& n : Names())
        if (n.section == s && n.name == name) return n.handling;
    return Handling::None;
}

// What the translation does with a number, found by translating it, as the compiler's
// README states it.
TEST(Reference, TheProbeFindsWhatTheTranslationDoesWithEachCode) {
    struct Case {
        Section section;
        const char* name;
        Handling handling;
    };
    // Handed over means that the code reaches the handler in task 0, even where the translator
    // treats it specially. M30 marks the program as stopped and G17 keeps the path open, yet both
    // end in StartHandler. G93 writes no instruction of its own but is still Own.
    const Case cases[] = {
        {Section::GCode, "G01", Handling::Own},
        {Section::GCode, "G04", Handling::Own},
        {Section::GCode, "G93", Handling::Own},
        {Section::GCode, "G151", Handling::Own},
        {Section::GCode, "G95", Handling::HandedOver},
        {Section::GCode, "G17", Handling::HandedOver},
        {Section::GCode, "G399", Handling::HandedOver},
        {Section::MCode, "M26", Handling::Own},
        {Section::MCode, "M98", Handling::Own},
        {Section::MCode, "M30", Handling::HandedOver},
        {Section::MCode, "M02", Handling::HandedOver},
        {Section::MCode, "M03", Handling::HandedOver},
    };
    for (const Case& c : cases) EXPECT_EQ(HandlingOf(c.section, c.name), c.handling) << c.name;
}

// The check itself: each kind of misfit is named.
TEST(Reference, TheCoverageCheckNamesEachMisfit) {
    // G96 has no row below and no line in the expected text: a code that is handed over may go
    // without a description, while the statement MLR may not.
    const std::vector<Name> names = {
        {Section::Statement, "MLA", {}},
        {Section::Statement, "MLR", {}},
        {Section::GCode, "G01", {}, Handling::Own},
        {Section::GCode, "G95", {}, Handling::HandedOver},
        {Section::GCode, "G96", {}, Handling::HandedOver},
    };
    const Description rows[] = {
        {Section::Statement, "MLA", "", "line"},
        {Section::Statement, "MLA", "", "again"},
        {Section::Statement, "MLX", "", "none such"},
        {Section::GCode, "G01", "", "line", Handling::Own},
        {Section::GCode, "G95", "", "feed per revolution", Handling::Own},
    };
    // The order counts, as the texts are compared whole: misfits found by name come first, in the
    // order of the names, then rows whose name is unknown.
    const std::string expected =
        "statement MLA: described twice\n"
        "statement MLR: no description\n"
        "G code G95: the row says carried out, the translation handed over\n"
        "statement MLX: described, but the compiler has no such name\n";
    EXPECT_EQ(Joined(CoverageProblems(names, rows)), expected);
}

// qplref --check names a page that differs and exits 1; --write makes it current again.
TEST(Reference, QplrefCheckNamesAChangedPage) {
    // The process id keeps test runs at the same time out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qplref-test-" + std::to_string(::getpid()));
    // qplref does not create the folder, so it must exist before --write.
    std::filesystem::create_directories(dir);
    const std::string qplref = QPLREF_PATH;
    EXPECT_EQ(std::system((qplref + " --write " + dir.string()).c_str()), 0);
    EXPECT_EQ(std::system((qplref + " --check " + dir.string()).c_str()), 0);
    // The temporary stream closes at the end of this statement, so the added row is in the file
    // before --check reads it.
    std::ofstream(dir / "sysvars.md", std::ios::app) << "| `edited` |\n";
    const std::string out = (dir / "out.txt").string();
    // The messages go to stderr. The extra file in the folder does no harm, since --check reads
    // only the pages it renders.
    const int status = std::system((qplref + " --check " + dir.string() + " 2>" + out).c_str());
    // std::system returns a wait status, not the exit code, so the code has to be unpacked before
    // it is compared with 1.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_NE(ReadFile(out).find("sysvars.md differs from what qplref writes"), std::string::npos)
        << ReadFile(out);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zmu::reference
