// The program editor's rules without a display: status texts, compile paths, the compile through
// the source hooks (unsaved text, includes from other editors, long lines, error table), find,
// the task status and common-variable texts, the remote-file listing rules and the console.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "zmu/compiler/library.h"
#include "zmu/ide/editor_rules.h"
#include "zmu/ide/program_compiler.h"
#include "zmu/ide/remote_files.h"

namespace zmu::ide {
namespace {

namespace fs = std::filesystem;

// Editor windows held as lines.
class FakeWindows : public SourceWindows {
  public:
    // Windows are not removed, so size + 1 is a free id and ids run from 1 in the order of adding.
    // The new window becomes the active one; a test that adds an include after its main file has
    // to set active back.
    int add(std::string file, std::vector<std::string> lines) {
        const int id = static_cast<int>(docs_.size()) + 1;
        docs_[id] = {std::move(file), std::move(lines)};
        active = id;
        return id;
    }
    int ActiveEditor() const override { return active; }
    std::vector<int> Editors() const override {
        // The map is ordered by id, so windows are listed in the order in which they were added.
        std::vector<int> ids;
        for (const auto& [id, d] : docs_) ids.push_back(id);
        return ids;
    }
    std::string FileName(int w) const override { return docs_.at(w).file; }
    int LineCount(int w) const override {
        // An unknown window has 0 lines here, while FileName and Line throw std::out_of_range for
        // it.
        return docs_.count(w) ? static_cast<int>(docs_.at(w).lines.size()) : 0;
    }
    std::string Line(int w, int l) const override {
        // Lines count from 0, so a request for line LineCount(w) throws instead of returning an
        // empty text.
        return docs_.at(w).lines.at(static_cast<std::size_t>(l));
    }
    // Ids start at 1, so 0 means that no window is active.
    int active = 0;

  private:
    struct Doc {
        std::string file;
        std::vector<std::string> lines;
    };
    std::map<int, Doc> docs_;
};

class CompileFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder. Tests of one process share the name, so TearDown has to empty it or an object
        // file of one test could satisfy the next.
        dir_ = fs::temp_directory_path() / ("ide-editcore-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

const std::vector<std::string> kJogProgram = {
    "{ counts in CI 1 }", "VAR i : INTEGER;", "BEGIN",  "  i := 0;", "  WHILE i < 3 DO", "  BEGIN",
    "    CI[1] := i;",    "    i := i + 1;",  "  END;", "END.",
};

TEST(EditorRules, StatusTextsAndPaths) {
    EXPECT_EQ(CaretText(1, 1), "R:      1  C:      1");
    EXPECT_EQ(TaskText(3), "Task 3");
    const CompilePaths p = MakeCompilePaths("/w/prog");
    EXPECT_EQ(p.source, "/w/prog.src");
    EXPECT_EQ(p.object, "/w/prog.CNC");
    EXPECT_EQ(p.source_name, "prog.src");
    EXPECT_EQ(p.object_name, "prog.CNC");
    // The extension is recognised in either case and replaced, and the dot in the folder "/w.d" is
    // not taken for one. The next check has no extension at all, so ".src" is appended to "a".
    EXPECT_EQ(MakeCompilePaths("/w.d/a.SRC").object, "/w.d/a.CNC");
    EXPECT_EQ(MakeCompilePaths("/w.d/a").source, "/w.d/a.src");
    EXPECT_EQ(ObjectFileName("/x/jog.src"), "/x/jog.CNC");
    // The object file of the editor's compile is the one the compiler library (and kvcc) names.
    EXPECT_EQ(MakeCompilePaths("/tmp/jog.src").object,
              zmu::compiler::DeriveOutputNames("/tmp/jog.src", "").path);
    // The code number alone picks the word: 85 is listed as an error, 501 as a warning.
    EXPECT_EQ(ErrorListLine(85, 4, "\";\" expected!", "a.src"),
              "Line 4, Error 85, \";\" expected!, File: a.src");
    EXPECT_EQ(ErrorListLine(501, 2, "W", "a.src"), "Line 2, Warning 501, W, File: a.src");
}

TEST(EditorRules, CompileLineHookRefuses512Characters) {
    char buffer[600];
    // The count includes the line feed that the hook appends: 511 characters plus 1 give 512, with
    // the line feed at index 511. A line of 512 is refused although 600 bytes would hold it, so
    // the limit is separate from the buffer size.
    EXPECT_EQ(CopySourceLine(std::string(511, 'a'), buffer, sizeof buffer), 512);
    EXPECT_EQ(buffer[511], '\n');
    EXPECT_EQ(CopySourceLine(std::string(512, 'a'), buffer, sizeof buffer), -1);
    // Three characters and the line feed need 4 bytes, one more than the 3 offered.
    EXPECT_EQ(CopySourceLine("abc", buffer, 3), -1);  // never beyond the buffer
}

TEST(EditorRules, EditorFindCases) {
    struct Case {
        const char* text;
        const char* what;
        std::size_t from;
        SearchOptions o;
        std::optional<std::size_t> at;
    };
    // The first option asks for whole words, the second for matching case. In "xabc abc" the hit
    // at 1 follows a letter, so the whole-word search goes on to 5. An empty search text finds
    // nothing, unlike std::string::find, and a start of 9 beyond the end of "abc" is a plain miss.
    const Case cases[] = {
        {"abc ABC", "ABC", 0, {}, 0},        {"abc ABC", "ABC", 0, {false, true}, 4},
        {"abc ABC", "ABC", 1, {}, 4},        {"xabc abc", "abc", 0, {true, false}, 5},
        {"abc", "abd", 0, {}, std::nullopt}, {"abc", "", 0, {}, std::nullopt},
        {"abc", "c", 9, {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindText(c.text, c.what, c.from, c.o), c.at) << c.text << " / " << c.what;
}

TEST(TaskStatusRules, TextsGridAndIndex) {
    // Statuses 1 and 3 have texts of their own; 0 and 2 both read as not running.
    EXPECT_EQ(TaskRunStatusText(1), "Task is running.");
    EXPECT_EQ(TaskRunStatusText(3), "Task is stepping.");
    EXPECT_EQ(TaskRunStatusText(0), "Task is not running!");
    EXPECT_EQ(TaskRunStatusText(2), "Task is not running!");
    EXPECT_EQ(GridColumnHeading(1), "Column: 1");
    // A row shows four values, so row r starts at 4 * (r - 1): row 25 gives 96 to 99.
    EXPECT_EQ(GridRowHeading("CI", 1), "CI 0 ...3");
    EXPECT_EQ(GridRowHeading("CD", 25), "CD 96 ...99");
    EXPECT_EQ(CiCellText(255, true), "000000FF");
    // Hexadecimal shows the 32-bit two's complement in eight digits, so -1 becomes FFFFFFFF;
    // decimal keeps the sign.
    EXPECT_EQ(CiCellText(-1, true), "FFFFFFFF");
    EXPECT_EQ(CiCellText(-7, false), "-7");
    EXPECT_EQ(CdCellText(1.5), "1.5");
    EXPECT_EQ(CdCellText(0.0), "0");
    // The exponent has a sign and four digits, which is not what printf's %E gives (1E+20).
    EXPECT_EQ(CdCellText(1e20), "1E+0020");
    EXPECT_EQ(CdCellText(1.25e-7), "1.25E-0007");
    EXPECT_EQ(ValueDialogMessage("CI", 7), "Enter Value for CI7:");
    // The index comes from the clicked cell; headings and cells outside 0..99 are refused.
    struct Cell {
        int column, row;
        std::optional<int> index;
    };
    // The index is 4 * (row - 1) + column - 1: cell (4, 25) gives 96 + 3 = 99. Checking the result
    // alone would not do, because (5, 1) would give 4, the index of cell (1, 2); the column needs
    // its own check. Row 26 would give 100.
    const Cell cells[] = {{1, 1, 0},
                          {4, 1, 3},
                          {1, 2, 4},
                          {4, 25, 99},
                          {0, 1, std::nullopt},
                          {1, 0, std::nullopt},
                          {-1, -1, std::nullopt},
                          {5, 1, std::nullopt},
                          {1, 26, std::nullopt}};
    for (const Cell& c : cells)
        EXPECT_EQ(GridCellIndex(c.column, c.row), c.index) << c.column << "," << c.row;
}

TEST(TaskStatusRules, HeaderAndBoundedTexts) {
    unsigned char a[kObjectHeaderSize] = {}, b[kObjectHeaderSize] = {};
    a[0] = 2;
    // Seven bytes are copied without a terminator; the zeros the array was initialised with end
    // the text.
    std::memcpy(a + kHeaderOutputName, "jog.cnc", 7);
    std::memcpy(a + kHeaderDate, "Mon Dec 14 15:00:00 2026", 24);
    // With b a full copy of a, the one byte changed below is the sole difference, so it shows that
    // the date counts in SameProgram.
    std::memcpy(b, a, sizeof a);
    const ObjectHeaderView v = ReadObjectHeader(a);
    EXPECT_EQ(v.task, 2);
    EXPECT_EQ(v.output_name, "jog.cnc");
    EXPECT_TRUE(SameProgram(a, b));
    b[kHeaderDate + 3] = 'X';
    EXPECT_FALSE(SameProgram(a, b));
    // A header whose texts fill their fields without a terminator stays within the field.
    std::memset(a + kHeaderOutputName, 'n', 256 + 40);
    // The fill runs 40 bytes past the 256 of the name field, so a reader that looked for a zero
    // would return more than 256 characters.
    EXPECT_EQ(ReadObjectHeader(a).output_name.size(), 256u);
    char text[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(BoundedText(text, sizeof text), "abcd");
}

TEST_F(CompileFixture, CompileUnsavedTextOfTheActiveEditor) {
    FakeWindows w;
    w.add(path("jog"), kJogProgram);  // nothing on disk
    // With no file on disk, a compile that succeeds must have taken its text from the window. The
    // request's name has no extension and still has to match the window of the same name.
    ProgramCompiler c(w);
    CompileRequest r;
    r.source = path("jog");
    r.task = 1;
    EXPECT_EQ(c.CompileProgramFile(r), 0)
        << (c.CompilerErrorTable().empty() ? "" : c.CompilerErrorTable()[0].text);
    EXPECT_TRUE(fs::exists(path("jog.CNC")));
    EXPECT_EQ(r.task, 1);
    // Syntax check: no object file.
    fs::remove(path("jog.CNC"));
    // The first run's object has been removed, so a file found after this compile could come from
    // this one alone.
    r.mode = 0;
    EXPECT_EQ(c.CompileProgramFile(r), 0);
    EXPECT_FALSE(fs::exists(path("jog.CNC")));
}

// The axes a compiled program's motion instructions list, and the words for those with open
// loops: one axis or several; a file that is no task code lists none.
TEST_F(CompileFixture, TaskFileAxesAndTheOpenLoopsText) {
    FakeWindows w;
    // A1 appears in two motions and A3 in one, yet the result is {0, 2}: axes count from 0 and are
    // listed once.
    w.add(path("moves.src"), {"BEGIN", "  MLAW(A1 := 1, A3 := 2);", "  MLAW(A1 := 0);", "END."});
    ProgramCompiler c(w);
    CompileRequest r;
    r.source = path("moves.src");
    ASSERT_EQ(c.CompileProgramFile(r), 0)
        << (c.CompilerErrorTable().empty() ? "" : c.CompilerErrorTable()[0].text);
    EXPECT_EQ(TaskFileAxes(path("moves.CNC")), (std::vector<int>{0, 2}));
    // A source text and a missing file both give an empty list, not an exception, so an empty
    // result does not prove that a program moves nothing.
    EXPECT_TRUE(TaskFileAxes(path("moves.src")).empty());
    EXPECT_TRUE(TaskFileAxes(path("missing.CNC")).empty());
    EXPECT_EQ(OpenLoopsText(2, {"0 (X)"}),
              "Task 2: the position loop of axis 0 (X) is open: nothing moves (close it with "
              "\"Close Loop\" in the "
              "Motion Tools)");
    EXPECT_EQ(OpenLoopsText(0, {"0 (X)", "2 (Z)"}),
              "Task 0: the position loops of axes 0 (X), 2 (Z) are open: nothing moves (close them "
              "with \"Close "
              "Loop\" in the Motion Tools)");
}

TEST_F(CompileFixture, CompileErrorCarriesWindowAndLine) {
    FakeWindows w;
    auto lines = kJogProgram;
    lines[3] = "  i := 0";  // no semicolon
    w.add(path("bad.src"), lines);
    ProgramCompiler c(w);
    CompileRequest r;
    r.source = path("bad.src");
    EXPECT_EQ(c.CompileProgramFile(r), 1);
    ASSERT_FALSE(c.CompilerErrorTable().empty());
    const CompilerError& e = c.CompilerErrorTable()[0];
    EXPECT_EQ(e.code, 85);
    EXPECT_EQ(e.window, 1);
    EXPECT_GE(e.window_line, 4);
    EXPECT_FALSE(fs::exists(path("bad.CNC")));
}

TEST_F(CompileFixture, CompileLineOf512CharactersFails) {
    // The two braces are part of the length: 509 or 510 times 'x' between them make 511 or 512. As
    // the line is a comment, its length is the one thing that can fail the compile. The refusal by
    // the source hook shows up as error 202.
    for (const int length : {511, 512}) {
        FakeWindows w;
        auto lines = kJogProgram;
        lines.insert(lines.begin() + 1,
                     "{" + std::string(static_cast<std::size_t>(length - 2), 'x') + "}");
        w.add(path("long.src"), lines);
        ProgramCompiler c(w);
        CompileRequest r;
        r.source = path("long.src");
        const int result = c.CompileProgramFile(r);
        if (length == 511) {
            EXPECT_EQ(result, 0);
        } else {
            EXPECT_EQ(result, 1);
            ASSERT_FALSE(c.CompilerErrorTable().empty());
            EXPECT_EQ(c.CompilerErrorTable()[0].code, 202);
            EXPECT_EQ(c.CompilerErrorTable()[0].text, "Line to long!");
        }
    }
}

TEST_F(CompileFixture, CompileIncludeFromAnotherEditorIgnoringCase) {
    std::ofstream(path("defs.inc")) << "VAR k : ;\n";  // the disk holds a broken version
    FakeWindows w;
    // The window's name differs from the include's in case, and the disk version does not compile.
    // Success therefore shows that the open editor wins over the disk and that the names are
    // compared without case.
    const int inc = w.add(path("DEFS.INC"), {"VAR k : INTEGER;"});
    const int main_window =
        w.add(path("main.src"), {"{$I defs.inc}", "BEGIN", "  k := 2;", "END."});
    w.active = main_window;
    ProgramCompiler c(w);
    CompileRequest r;
    r.source = path("main.src");
    EXPECT_EQ(c.CompileProgramFile(r), 0)
        << (c.CompilerErrorTable().empty() ? "" : c.CompilerErrorTable()[0].text);
    // An error in the include is placed in the include's window.
    FakeWindows w2;
    w2.add(path("defs.inc"), {"VAR k : ;"});
    w2.active = w2.add(path("main.src"), {"{$I defs.inc}", "BEGIN", "  k := 2;", "END."});
    ProgramCompiler c2(w2);
    EXPECT_EQ(c2.CompileProgramFile(r), 1);
    ASSERT_FALSE(c2.CompilerErrorTable().empty());
    EXPECT_EQ(c2.CompilerErrorTable()[0].window, 1);
    EXPECT_EQ(c2.CompilerErrorTable()[0].window_line, 1);
    (void)inc;
}

TEST(RemoteFileRules, ModeTexts) {
    EXPECT_EQ(ModeText(0100755), "-rwxr-xr-x");
    // The sticky bit takes the place of the last execute letter, as t where others may execute.
    EXPECT_EQ(ModeText(041777), "drwxrwxrwt");
    // Set-user-id without the owner's execute right shows as a capital S; with that right it is a
    // small s, as in 06755 below.
    EXPECT_EQ(ModeText(0104644), "-rwSr--r--");
    EXPECT_EQ(ModeText(0120777), "lrwxrwxrwx");
    EXPECT_EQ(ModeText(0106755), "-rwsr-sr-x");
    // A file type that is not known gives a question mark instead of a wrong letter.
    EXPECT_EQ(ModeText(0030000), "?---------");
}

TEST(RemoteFileRules, SortAndPaths) {
    std::vector<TFileItem> items;
    for (const RemoteEntry& e : std::vector<RemoteEntry>{{"b.src", 0100644, 1, 0},
                                                         {"Zdir", 040755, 0, 0},
                                                         {"..", 040755, 0, 0},
                                                         {"A.src", 0100644, 1, 0},
                                                         {"link", 0120777, 0, 0},
                                                         {".", 040755, 0, 0},
                                                         {"adir", 040755, 0, 0}})
        items.push_back(MakeFileItem(e));
    SortFileItems(items);
    std::vector<std::string> names;
    for (const auto& i : items) names.push_back(i.name);
    // The two dot entries come first, then folders, then the rest. Case is ignored within a group:
    // by bytes "Zdir" would stand before "adir".
    EXPECT_EQ(names,
              (std::vector<std::string>{".", "..", "adir", "Zdir", "A.src", "b.src", "link"}));
    // Images follow the type: 0 for a folder, 1 for a file, 2 for a link.
    EXPECT_EQ(items[0].image, 0);
    EXPECT_EQ(items.back().image, 2);
    EXPECT_EQ(items[4].image, 1);
    // The root already ends in a slash, so none is added; "//a" would be wrong.
    EXPECT_EQ(JoinPath("/", "a"), "/a");
    EXPECT_EQ(JoinPath("/x", "a"), "/x/a");
    EXPECT_EQ(DateText(0).size(), 19u);
    EXPECT_EQ(TimeText(0).size(), 5u);
}

// Up one level: absolute paths end at "/", names relative to the service's folder end at ".".
TEST(RemoteBrowserRules, ParentsAndStartPaths) {
    // "/" and "." are their own parents, so going up repeatedly comes to rest there. A bare name,
    // and an empty one, lead to ".".
    const std::pair<const char*, const char*> parents[] = {
        {"/usr/local/x.src", "/usr/local"},
        {"/usr", "/"},
        {"/", "/"},
        {"remote/jog.src", "remote"},
        {"jog.src", "."},
        {"./jog.src", "."},
        {".", "."},
        {"", "."},
    };
    for (const auto& [path, parent] : parents) EXPECT_EQ(RemoveLastComponent(path), parent) << path;
    // A name that starts with "/" is kept as it is, trailing slash included. Otherwise the folders
    // are dropped, because they belong to the local machine: "C:/proj/JOG.SRC" leaves "JOG.SRC",
    // and "dir/" leaves nothing and becomes ".".
    const std::pair<const char*, const char*> starts[] = {
        {"/usr/x.src", "/usr/x.src"},
        {"C:/proj/JOG.SRC", "JOG.SRC"},
        {"/tmp/p/", "/tmp/p/"},
        {"NONAME.SRC", "NONAME.SRC"},
        {"", "."},
        {"dir/", "."},
    };
    for (const auto& [name, start] : starts) EXPECT_EQ(RemoteStartPath(name), start) << name;
    EXPECT_EQ(UnlistedDirectoryText("x", false, false),
              "\"x\" cannot be listed on the controller.");
    EXPECT_NE(UnlistedDirectoryText("/", true, true).find("Reconnect"), std::string::npos);
    EXPECT_NE(UnlistedDirectoryText("/", false, true).find("Reconnect"), std::string::npos);
}

// Names the web service can answer for lie inside its folder.
TEST(RemoteFileRules, NamesTheServiceCanCheck) {
    // A name must be relative, not empty and without a ".." component. Components are compared
    // whole, so "a..b/c" passes, while "a/.." is refused although it does not leave the folder.
    const std::pair<const char*, bool> names[] = {
        {"system.dat", true},
        {"remote/zrmos.elf", true},
        {"./a", true},
        {"a..b/c", true},
        {"", false},
        {"/", false},
        {"/dev/zmut5/c/0", false},
        {"../x", false},
        {"a/../../x", false},
        {"a/..", false},
        {"..", false},
    };
    for (const auto& [name, can] : names) EXPECT_EQ(ServiceCanCheck(name), can) << name;
}

TEST(ConsoleRules, ChunksMakeLines) {
    std::vector<std::string> lines;
    // The backspace removes the "b", the carriage return adds nothing, and the line feed opens a
    // new empty line. The last element is thus the line still being written, which the next two
    // chunks extend to "hello".
    ApplyConsoleChunk(lines, std::string("ab\bc\r\n"));
    EXPECT_EQ(lines, (std::vector<std::string>{"ac", ""}));
    ApplyConsoleChunk(lines, "hel");
    ApplyConsoleChunk(lines, "lo");
    EXPECT_EQ(lines, (std::vector<std::string>{"ac", "hello"}));
    std::vector<std::string> empty;
    // Backspaces with nothing to delete are ignored, and a line feed before the first text does
    // not create a line.
    ApplyConsoleChunk(empty, "\b\b\n");
    EXPECT_TRUE(empty.empty());
}

TEST(RemoteFileRules, LocalFileAccessSwitch) {
    const fs::path file = fs::temp_directory_path() / ("ide-fio-" + std::to_string(getpid()));
    FileAccess fio;
    // The first argument chooses the side: 0 is the local disk, 1 the controller. The carriage
    // return has to survive writing and reading, so neither may translate line ends.
    EXPECT_TRUE(fio.WriteWhole(0, file.string(), "abc\r\n"));
    std::string text;
    EXPECT_TRUE(fio.ReadWhole(0, file.string(), text, 100));
    EXPECT_EQ(text, "abc\r\n");
    // No remote file system: every remote call fails, nothing is written.
    EXPECT_EQ(fio.fioOpen(1, "/x", "r"), 0u);
    EXPECT_FALSE(fio.WriteWhole(1, "/x", "abc"));
    // Here 0 means failure, the reverse of the system's lstat.
    EXPECT_EQ(fio.fioLstat("/x"), 0);
    fs::remove(file);
}

}  // namespace
}  // namespace zmu::ide
