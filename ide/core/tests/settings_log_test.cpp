// Recent-project list, start-up project and the log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "zmu/ide/frame_rules.h"
#include "zmu/ide/log.h"
#include "zmu/ide/recent.h"

namespace zmu::ide {
namespace {

namespace fs = std::filesystem;

// Checks the recent-project list, the choice of the start-up project, the frame's caption and menu
// rules, and the log. The list tests store their entries through ProgramSettings in a temporary
// file and read them back, in some tests through a second object to see what the file itself
// holds. That file is named after the process only, so the tests of one run share the name and
// each must start and end by deleting it. The log tests use scripted dialogs that collect the
// boxes instead of showing them.
class RecentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        file_ = fs::temp_directory_path() / ("ide-recent-" + std::to_string(getpid()) + ".ini");
        fs::remove(file_);
    }
    void TearDown() override { fs::remove(file_); }
    // The keys count from 1, while the list that is read back counts from 0. The settings object
    // ends with this method, before the test opens its own on the same file.
    void fill(int n) {
        gui::ProgramSettings s(file_);
        for (int i = 1; i <= n; ++i)
            s.write("ProjectFileName" + std::to_string(i), "/p/" + std::to_string(i) + ".ini");
    }
    fs::path file_;
};

// The project being left goes to the front, and the one being opened, /p/5.ini, leaves the list.
// Entries 1 to 4 move down by one into the gap, and 6 to 10 keep their places, so list[5] is
// /p/6.ini.
TEST_F(RecentTest, AProjectFromPositionFiveMovesUp) {
    fill(10);
    gui::ProgramSettings s(file_);
    PromoteRecentProject(s, "/p/current.ini", "/p/5.ini");
    // Read through a second object while the first still lives, so the change must be in the file
    // without waiting for the first object's end.
    const auto list = ReadRecentProjects(gui::ProgramSettings(file_));
    EXPECT_EQ(list[0], "/p/current.ini");
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(list[i], "/p/" + std::to_string(i) + ".ini");
    for (int i = 5; i < 10; ++i) EXPECT_EQ(list[i], "/p/" + std::to_string(i + 1) + ".ini");
}

// The opened project was not in the list, so there is no gap to fill: all entries move down and
// /p/10.ini falls out. The new project itself is not listed; only the one being left is.
TEST_F(RecentTest, ANewProjectDropsTheTenth) {
    fill(10);
    gui::ProgramSettings s(file_);
    PromoteRecentProject(s, "/p/current.ini", "/p/new.ini");
    const auto list = ReadRecentProjects(s);
    EXPECT_EQ(list[0], "/p/current.ini");
    for (int i = 1; i < 10; ++i) EXPECT_EQ(list[i], "/p/" + std::to_string(i) + ".ini");
}

TEST_F(RecentTest, FreePlacesStayEmptyAndSurviveARestart) {
    fill(2);
    {
        // This object ends with the block, and the list is then read by a new one, as after a
        // restart.
        gui::ProgramSettings s(file_);
        PromoteRecentProject(s, "/p/current.ini", "/p/x.ini");
    }
    const auto list = ReadRecentProjects(gui::ProgramSettings(file_));
    EXPECT_EQ(list[0], "/p/current.ini");
    EXPECT_EQ(list[1], "/p/1.ini");
    EXPECT_EQ(list[2], "/p/2.ini");
    EXPECT_EQ(list[3], "");
}

// The key without a number holds the last project, apart from the numbered list. With no entry the
// result is NONAME.INI in the given directory; an old .prj ending in any mix of case becomes .ini,
// and the rest of the path stays.
TEST_F(RecentTest, StartupProject) {
    gui::ProgramSettings s(file_);
    EXPECT_EQ(StartupProjectFile(s, "/work"), "/work/NONAME.INI");
    s.write("ProjectFileName", "/a/old.PrJ");
    EXPECT_EQ(StartupProjectFile(s, "/work"), "/a/old.ini");
    s.write("ProjectFileName", "/a/demo.ini");
    EXPECT_EQ(StartupProjectFile(s, "/work"), "/a/demo.ini");
}

TEST(FrameRules, CaptionLinkAndFreeItems) {
    EXPECT_EQ(FrameCaption("/p/demo.ini", true), "AXDE - demo.ini [Online Mode]");
    EXPECT_EQ(FrameCaption("/p/demo.ini", false), "AXDE - demo.ini [Demo Mode]");
    struct Row {
        // Without web services the handle does not matter and the status decides. With them a
        // handle is needed as well, but it does not help against status 10 or 11.
        int status;
        bool web, handle, usable;
    } rows[] = {{1, false, false, true}, {2, false, false, true}, {9, false, false, false},
                {10, true, true, false}, {11, true, true, false}, {1, true, false, false},
                {1, true, true, true},   {0, true, true, true}};
    for (const auto& r : rows)
        EXPECT_EQ(IsLinkUsable(r.status, r.web, r.handle), r.usable) << r.status;
    // Of the items 0 to 3, numbers 0 and 2 are taken, so 1 is the lowest free one; -1 means that
    // none is left.
    EXPECT_EQ(LowestFreeItem(4, {0, 2}), 1);
    EXPECT_EQ(LowestFreeItem(3, {0, 1, 2}), -1);  // every axis has its window: nothing opens
    EXPECT_EQ(LowestFreeItem(0, {}), -1);
}

// Every item that follows the active window, with its group: a missing or extra item, or one in
// the wrong group, fails.
TEST(FrameRules, MenuItemStatesCoverTheWholeMenu) {
    // The order matters: each value is the index of its group in the array "on" below, so a new
    // group needs an entry at the same place there.
    enum Group { kA, kB, kRemote, kEditor, kEditorOrGraph, kWeb };
    const std::map<std::string, Group> items = {{"FileOpenItem", kA},
                                                {"FileSaveItem", kA},
                                                {"FileSaveAsItem", kA},
                                                {"PrintItem", kA},
                                                {"PrinterSetupItem", kA},
                                                {"OpenBtn", kA},
                                                {"SaveBtn", kA},
                                                {"FileCloseItem", kB},
                                                {"TileVertically", kB},
                                                {"TileHorizontally", kB},
                                                {"WindowCascadeItem", kB},
                                                {"WindowArrangeItem", kB},
                                                {"WindowMinimizeItem", kB},
                                                {"FileOpenRemoteItem", kRemote},
                                                {"FileSaveRemoteAsItem", kRemote},
                                                {"CutItem", kEditor},
                                                {"CutBtn", kEditor},
                                                {"CopyItem", kEditorOrGraph},
                                                {"PasteItem", kEditorOrGraph},
                                                {"CopyBtn", kEditorOrGraph},
                                                {"PasteBtn", kEditorOrGraph},
                                                {"MIMonitor", kWeb}};
    struct Kind {
        ChildKind kind;
        bool a, b;
    } kinds[] = {
        {ChildKind::none, false, false},          {ChildKind::other, false, false},
        {ChildKind::editor, true, true},          {ChildKind::system_data, true, true},
        {ChildKind::project, true, true},         {ChildKind::graph, true, true},
        {ChildKind::actual_values, false, true},  {ChildKind::digital_outputs, false, true},
        {ChildKind::digital_inputs, false, true}, {ChildKind::task_status, false, true},
        {ChildKind::motion, false, true}};
    for (const Kind& k : kinds) {
        for (bool web : {false, true}) {
            const bool editor = k.kind == ChildKind::editor;
            const bool on[] = {k.a, k.b, k.a && web, editor, editor || k.kind == ChildKind::graph,
                               web};
            std::map<std::string, bool> expected;
            for (const auto& [name, group] : items) expected[name] = on[group];
            const auto states = MenuItemStates(k.kind, web);
            // A map keeps one entry for a name, so a name that is reported twice makes it smaller
            // than the list it was built from.
            const std::map<std::string, bool> got(states.begin(), states.end());
            EXPECT_EQ(states.size(), got.size()) << "an item twice";
            EXPECT_EQ(got, expected) << static_cast<int>(k.kind) << " web " << web;
        }
    }
}

// The log asks for its level through a lambda at run time, so a test can change "level" after
// construction. The dialogs and the level stand before the log because members are built in that
// order. The fixed text "T" takes the place of the time, which would differ from run to run.
struct LogFixture {
    gui::ScriptedDialogs dialogs;
    int level = 0;
    IdeLog log{dialogs, [this] { return level; }, [] { return std::string("T"); }};
};

// Levels 1, 2 and 4 give a line with a prefix and a second line with the time. Level 3 is a detail
// line, indented and without a time, and levels 0 and 5 add nothing.
TEST(IdeLog, LinesByLevel) {
    LogFixture f;
    f.log.Log("detail first", 3);
    f.log.Log("w", 1);
    f.log.Log("e", 2);
    f.log.Log("i", 4);
    f.log.Log("never", 5);
    f.log.Log("never", 0);
    EXPECT_EQ(f.log.LogLines(), (std::vector<std::string>{"  detail first", "Warning: w", "  T",
                                                          "Error: e", "  T", "Info: i", "  T"}));
    EXPECT_TRUE(f.dialogs.boxes.empty());  // log level 0
}

// An entry of level 1 or 2 opens a box if the log level is not 0, and the kind of box follows the
// log level: a warning logged at log level 2 shows the error box. Entries of level 3 to 5 open
// none.
TEST(IdeLog, BoxChosenByTheLogLevelAlone) {
    struct Row {
        int log_level, entry_level;
        const char* caption;  // null: no box
    } rows[] = {
        {2, 1, kLogErrorBoxCaption},
        {2, 2, kLogErrorBoxCaption},
        {1, 2, kLogWarningBoxCaption},
        {1, 1, kLogWarningBoxCaption},
        {0, 2, nullptr},
        {2, 3, nullptr},
        {2, 4, nullptr},
        {2, 5, nullptr},
    };
    for (const auto& r : rows) {
        LogFixture f;
        f.level = r.log_level;
        f.log.Log("x", r.entry_level);
        if (!r.caption) {
            EXPECT_TRUE(f.dialogs.boxes.empty());
            continue;
        }
        ASSERT_EQ(f.dialogs.boxes.size(), 1u);
        EXPECT_EQ(f.dialogs.boxes[0].caption, r.caption);
        EXPECT_EQ(f.dialogs.boxes[0].text,
                  r.log_level == 2 ? kLogErrorBoxText : kLogWarningBoxText);
        EXPECT_EQ(f.dialogs.boxes[0].icon,
                  r.log_level == 2 ? gui::MsgIcon::error : gui::MsgIcon::warning);
    }
}

TEST(IdeLog, ClearEmptiesTheText) {
    LogFixture f;
    f.log.Log("a", 4);
    f.log.Clear();
    EXPECT_EQ(f.log.Text(), "");
    // A detail line alone shows that the text starts afresh, with no line break before or after
    // it.
    f.log.Log("b", 3);
    EXPECT_EQ(f.log.Text(), "  b");
}

}  // namespace
}  // namespace zmu::ide
