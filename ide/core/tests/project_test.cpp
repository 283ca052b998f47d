// Project file: defaults, path completion, the desktop sections and the writer's failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "zmu/ide/project.h"

namespace zmu::ide {
namespace {

namespace fs = std::filesystem;

// Checks how project settings and the desktop travel between a project file and the ProjectData,
// ProjectExtras and Desktop objects. Read tests parse a text in memory; write tests run
// WriteProjectFile on a real file and load it again with a fresh IniFile, so they judge what
// reached the disk. The fixture gives a test its own directory, named after the process and the
// test, so runs side by side do not share files. The desktop tests need Auto Save switched on
// before ReadDesktop returns any window.
class ProjectFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("ide-prj-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left by an earlier run under the same process number would bring old files
        // into the test; removing a path that does not exist is no error.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Entries can be deleted only from a writable directory, so the mode is set back before
        // the removal.
        chmod(dir_.c_str(), 0755);
        fs::remove_all(dir_);
    }
    std::string file(const char* name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

// The left edge is ten times the axis number, so a test can tell from the placement alone which
// window came back: axis 2 gives 20.
DesktopWindow window(int type, int axis) {
    DesktopWindow w;
    w.type = type;
    w.keys = {{"Axis Number", std::to_string(axis)}};
    w.placement = {10 * axis, 5, 300, 200, 0, 0, 0};
    return w;
}

// The file is empty, so each value checked is a fallback. The two readers run in start-up order on
// the same objects: CncPathX is "/" after the first and "/tmp/" after the second, which replaces
// it.
TEST_F(ProjectFileTest, DefaultsOfAnEmptyProject) {
    const gui::IniFile ini;
    ProjectData d;
    ProjectExtras x;
    const std::string prj = file("demo.ini");
    ReadConnectionSettings(ini, prj, true, d, x);
    EXPECT_EQ(d.SystemFileName, dir_.string() + "/system.dat");
    EXPECT_EQ(d.CncPathX, "/");
    EXPECT_EQ(d.ConnectTimeout, 5);
    ReadProjectKeys(ini, prj, false, false, 32, d, x);
    EXPECT_EQ(d.LogLevel, 2);
    EXPECT_EQ(d.OsFileName, dir_.string() + "/ZRMOS.ELF");
    EXPECT_EQ(d.Colors, (std::array<std::int32_t, 5>{255, 0xFF0000, 0x8000, 0x800080, 0}));
    for (bool b : d.Show) EXPECT_TRUE(b);
    EXPECT_EQ(x.SizeUsrSpec, 1000);
    EXPECT_EQ(d.Url, "http://localhost:10001");
    EXPECT_EQ(d.DevFileNameX, "/dev/zmut5/c/0");
    EXPECT_EQ(d.CncPathX, "/tmp/");
    // The same objects are read once more with another model number. The OS file name changes
    // although one is already set, so the fallback follows the model and not the old value.
    ReadProjectKeys(ini, prj, false, false, 1, d, x);
    EXPECT_EQ(d.OsFileName, dir_.string() + "/ZRTOS.BTL");
}

// A bare name gets the project directory, and a name with any directory part stays as stored, even
// a relative one. "other/" has no name after the slash, so it counts as empty and becomes
// system.dat in the project directory, not in "other".
TEST_F(ProjectFileTest, PathCompletion) {
    const std::string pdir = dir_.string() + "/";
    struct Row {
        const char* stored;
        std::string expected;
    } rows[] = {
        {"/abs/sys.dat", "/abs/sys.dat"}, {"", pdir + "system.dat"},
        {"other/", pdir + "system.dat"},  {"my.dat", pdir + "my.dat"},
        {"rel/my.dat", "rel/my.dat"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(CompleteSystemFileName(r.stored, pdir), r.expected) << r.stored;

    ProjectData d;
    ProjectExtras x;
    gui::IniFile ini = gui::IniFile::parse(
        "[Project data]\nOS FileName=zrmos.elf\nCNC PathX=/tmp\nSYS FileName=abc.dat\n");
    ReadProjectKeys(ini, file("p.ini"), false, false, 4, d, x);
    EXPECT_EQ(d.OsFileName, pdir + "zrmos.elf");
    EXPECT_EQ(d.CncPathX, "/tmp/");
    ReadProjectKeys(ini, file("p.ini"), false, true, 4, d, x);
    EXPECT_EQ(d.OsFileName, "zrmos.elf");  // web mode: as stored
    // The desktop restore with the frame as sender keeps the start-up read's system file.
    d.SystemFileName = "/from/startup.dat";
    // The text does hold SYS FileName=abc.dat, so the kept value shows that the key was passed
    // over and not that it was absent.
    ReadProjectKeys(ini, file("p.ini"), true, false, 4, d, x);
    EXPECT_EQ(d.SystemFileName, "/from/startup.dat");
}

TEST_F(ProjectFileTest, CncPathGetsItsSlashInTheFile) {
    ProjectData d;
    d.CncPathX = "/tmp";
    const auto w = WriteProjectFile(file("p.ini"), dir_, d, {}, {}, {});
    ASSERT_EQ(w.result, WriteResult::written);
    gui::IniFile ini;
    ini.load(file("p.ini"));
    // The raw key is read here, because ReadProjectKeys adds the slash itself and would hide a
    // writer that left it out.
    EXPECT_EQ(ini.read_string(kProjectSection, "CNC PathX", ""), "/tmp/");
    EXPECT_EQ(ini.read_string(kProjectSection, "Revision", ""), kProjectRevision);
    EXPECT_EQ(ini.read_string(kProjectSection, "File Name", ""), file("p.ini"));
}

// The second save does not remove the sections of the first: Count drops to 1 while sections 1 and
// 2 stay behind. The reader must therefore go by Count, or closed windows would open again.
TEST_F(ProjectFileTest, ThreeOpenWindowsThenOne) {
    ProjectData d;
    d.AutoSave = true;
    const std::vector<DesktopWindow> three = {window(5, 2), window(6, 1), window(5, 0)};
    ASSERT_EQ(WriteProjectFile(file("p.ini"), dir_, d, {}, {}, three).result, WriteResult::written);
    // Type and axis both differ from the first three windows, so a section 0 left from the first
    // save would be noticed.
    const std::vector<DesktopWindow> one = {window(7, 4)};
    ASSERT_EQ(WriteProjectFile(file("p.ini"), dir_, d, {}, {}, one).result, WriteResult::written);
    gui::IniFile ini;
    ini.load(file("p.ini"));
    EXPECT_EQ(ini.read_int(kOpenWindowsSection, "Count", 0), 1);
    EXPECT_EQ(ini.read_int("Open Window 0", "Window Type Enum", 0), 7);
    EXPECT_EQ(ini.read_string("Open Window 0", "Window Type Name", ""), "Digital Inputs");
    EXPECT_TRUE(ini.has_section("Open Window 1"));
    EXPECT_TRUE(ini.has_section("Open Window 2"));
    const Desktop desk = ReadDesktop(ini, {});
    ASSERT_EQ(desk.windows.size(), 1u);
    EXPECT_EQ(desk.windows[0].key("Axis Number"), "4");
}

// The list is given top first and comes back bottom first. ReadDesktop takes sections in rising
// number, so the writer has to give the bottom window, type 6, the lowest number. Type 3 in the
// middle gets number 1 from either end and is dropped on reading.
TEST_F(ProjectFileTest, DesktopKeepsTheStackingOrder) {
    ProjectData d;
    d.AutoSave = true;
    // Top (active) first: axis 2 on top.
    const std::vector<DesktopWindow> windows = {window(5, 2), window(3, 0), window(6, 1)};
    const auto w = WriteProjectFile(file("p.ini"), dir_, d, {}, {}, windows);
    EXPECT_EQ(w.project_window_number, 1);
    gui::IniFile ini;
    ini.load(file("p.ini"));
    const Desktop desk = ReadDesktop(ini, {});
    // Read bottom first, the project window skipped: the last one read ends on top.
    ASSERT_EQ(desk.windows.size(), 2u);
    EXPECT_EQ(desk.windows[0].type, 6);
    EXPECT_EQ(desk.windows[1].type, 5);
    EXPECT_EQ(desk.windows[1].placement.left, 20);
    EXPECT_EQ(desk.windows[1].placement.width, 300);
}

// With Auto Save off, neither the listed window nor the stored Top=99 is used: the frame keeps the
// current top of 11. With it on but no window section, the frame options still count, so the
// palette is switched off.
TEST_F(ProjectFileTest, NoDesktopWithoutAutoSaveOrWithoutSection) {
    const FramePlacement current{0, 11, 22, 333, 444};
    gui::IniFile ini = gui::IniFile::parse(
        "[Project data]\nAuto Save=0\nTop=99\n[Open Windows]\nCount=1\n"
        "[Open Window 0]\nWindow Type Enum=5\n");
    Desktop desk = ReadDesktop(ini, current);
    EXPECT_TRUE(desk.windows.empty());
    EXPECT_EQ(desk.frame.top, 11);
    EXPECT_TRUE(desk.show_mouse_palette);
    ini = gui::IniFile::parse("[Project data]\nAuto Save=1\nShow Mouse Palette=0\n");
    desk = ReadDesktop(ini, current);
    EXPECT_TRUE(desk.windows.empty());
    EXPECT_FALSE(desk.show_mouse_palette);
    // Unknown and skipped types.
    ini = gui::IniFile::parse(
        "[Project data]\nAuto Save=1\n[Open Windows]\nCount=3\n[Open Window 0]\nWindow Type "
        "Enum=3\n"
        "[Open Window 1]\nWindow Type Enum=42\n[Open Window 2]\nWindow Type Enum=9\nkp=1,25\n");
    desk = ReadDesktop(ini, current);
    ASSERT_EQ(desk.windows.size(), 1u);
    EXPECT_EQ(desk.windows[0].type, 9);
    // The section has no such key, so "1" is the fallback that the reader fills in for this type.
    EXPECT_EQ(desk.windows[0].key("Latch to Graphic"), "1");
}

// Section 0 is absent and section 1 is still read, so a gap in the numbers does not end the list.
TEST_F(ProjectFileTest, ADamagedCountIsNotFollowed) {
    const gui::IniFile ini = gui::IniFile::parse(
        "[Project data]\nAuto Save=1\n[Open Windows]\nCount=2147483647\n"
        "[Open Window 1]\nWindow Type Enum=6\n");
    const Desktop desk = ReadDesktop(ini, {});
    ASSERT_EQ(desk.windows.size(), 1u);
    EXPECT_EQ(desk.windows[0].type, 6);
}

// A section of the highest number beside a count of the highest number: only the sections the
// file holds are read (a loop over every number below the count would take minutes), in order.
TEST_F(ProjectFileTest, AHugeCountAndAHugeSectionNumberReadOnlyWhatTheFileHolds) {
    // The sections stand out of order in the text, yet number 3 comes back before 2147483646. The
    // negative number is no valid section and gives no window.
    const gui::IniFile ini = gui::IniFile::parse(
        "[Project data]\nAuto Save=1\n[Open Windows]\nCount=2147483647\n"
        "[Open Window 2147483646]\nWindow Type Enum=6\n"
        "[Open Window 3]\nWindow Type Enum=5\n[Open Window -4]\nWindow Type Enum=7\n");
    const Desktop desk = ReadDesktop(ini, {});
    ASSERT_EQ(desk.windows.size(), 2u);
    EXPECT_EQ(desk.windows[0].type, 5);
    EXPECT_EQ(desk.windows[1].type, 6);
}

// A project file of 1,500 window sections opens at most one window per kind and axis (0 to 25)
// or task (0 to 3), as the menus would, the project window once, and at most 200 windows in all;
// the rest are counted as left out.
TEST_F(ProjectFileTest, ManyWindowSectionsOpenOneWindowPerKindAndItem) {
    struct Case {
        const char* what;
        std::function<std::string(int)> section;  // the keys of section k
        std::size_t opened;
    };
    const Case cases[] = {
        {"axis windows of five kinds, axes 0 to 29",
         [](int k) {
             // The kind changes with each section and the axis after every five: section 130 is
             // kind 4 on axis 26. The 150 pairs come up ten times each in 1500 sections; axes 26
             // to 29 are refused, which leaves 5 * 26 = 130 windows and 1370 left out.
             static const int kinds[] = {4, 5, 6, 7, 9};
             return "Window Type Enum=" + std::to_string(kinds[k % 5]) +
                    "\nAxis Number=" + std::to_string(k / 5 % 30) + "\n";
         },
         5 * 26},
        {"task status windows, tasks 0 to 5",
         [](int k) { return "Window Type Enum=8\nTask Number=" + std::to_string(k % 6) + "\n"; },
         4},
        {"axis numbers that are no axis",
         [](int k) {
             // Both forms must give no window; if "x" were read as 0, one window would open for
             // axis 0.
             return "Window Type Enum=5\nAxis Number=" + std::string(k % 2 ? "-1" : "x") + "\n";
         },
         0},
        {"project windows", [](int) { return std::string("Window Type Enum=2\n"); }, 1},
        {"program editors",
         [](int k) { return "Window Type Enum=1\nFile Name=f" + std::to_string(k) + ".src\n"; },
         kMostDesktopWindows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = "[Project data]\nAuto Save=1\n[Open Windows]\nCount=1500\n";
        for (int k = 0; k < 1500; ++k) text += "[" + OpenWindowSection(k) + "]\n" + c.section(k);
        const Desktop desk = ReadDesktop(gui::IniFile::parse(text), {});
        EXPECT_EQ(desk.windows.size(), c.opened);
        // Opened and left out must add up to all 1500 sections, so no window is dropped without
        // being counted.
        EXPECT_EQ(desk.left_out, 1500 - c.opened);
        std::set<std::pair<int, std::string>> items;
        for (const DesktopWindow& w : desk.windows) {
            // Editors have neither an axis nor a task key, so all of them would look like
            // duplicates here. For the other kinds a section holds at most one of the two keys, so
            // joining them gives a clear item name.
            if (w.type != 1) {
                EXPECT_TRUE(
                    items.emplace(w.type, w.key("Axis Number") + w.key("Task Number")).second);
            }
        }
    }
}

// A comma and a point both work as the decimal separator, so "1,25" gives 1.25. Text that is no
// number gives the fallback just as an absent key does.
TEST_F(ProjectFileTest, FloatsWithEitherSeparator) {
    const gui::IniFile ini = gui::IniFile::parse("[W]\na=1,25\nb=2.5\nc=x\nd=-3E2\n");
    EXPECT_DOUBLE_EQ(ReadIniFloat(ini, "W", "a", 0), 1.25);
    EXPECT_DOUBLE_EQ(ReadIniFloat(ini, "W", "b", 0), 2.5);
    EXPECT_DOUBLE_EQ(ReadIniFloat(ini, "W", "c", 7), 7);
    EXPECT_DOUBLE_EQ(ReadIniFloat(ini, "W", "d", 0), -300);
    EXPECT_DOUBLE_EQ(ReadIniFloat(ini, "W", "none", 1), 1);
    EXPECT_EQ(FormatIniFloat(0.1), "0.1");
}

TEST_F(ProjectFileTest, WriterFailures) {
    ProjectData d;
    // A missing directory: the project lands in the current directory as NONAME.INI.
    const auto moved = WriteProjectFile(dir_ / "gone" / "p.ini", dir_, d, {}, {}, {});
    EXPECT_EQ(moved.result, WriteResult::written);
    EXPECT_EQ(moved.file, file(kNonameProject));
    // A read-only file is not written.
    std::ofstream(file("ro.ini")) << "[x]\n";
    chmod(file("ro.ini").c_str(), 0444);
    if (access(file("ro.ini").c_str(), W_OK) != 0) {  // root may write anyway
        EXPECT_EQ(WriteProjectFile(file("ro.ini"), dir_, d, {}, {}, {}).result,
                  WriteResult::read_only);
    }
    // A directory that cannot be written: failed.
    fs::create_directories(dir_ / "locked");
    // Mode 0555 lets the directory be entered but no file be created in it. Unlike the absent
    // directory above, this one exists, so the writer reports a failure and does not turn to
    // NONAME.INI.
    chmod((dir_ / "locked").c_str(), 0555);
    if (access((dir_ / "locked").c_str(), W_OK) != 0) {
        const auto w = WriteProjectFile(dir_ / "locked" / "p.ini", dir_, d, {}, {}, {});
        EXPECT_EQ(w.result, WriteResult::failed);
        EXPECT_FALSE(w.error.empty());
    }
}

// Sections 0 and 2 keep their numbers, so the numbers held by the windows still open remain valid
// after one is closed.
TEST_F(ProjectFileTest, ClosingAWindowErasesItsOwnSection) {
    ProjectData d;
    d.AutoSave = true;
    const std::vector<DesktopWindow> windows = {window(5, 2), window(6, 1), window(5, 0)};
    WriteProjectFile(file("p.ini"), dir_, d, {}, {}, windows);
    ASSERT_TRUE(EraseWindowSection(file("p.ini"), 1));
    gui::IniFile ini;
    ini.load(file("p.ini"));
    EXPECT_TRUE(ini.has_section("Open Window 0"));
    EXPECT_FALSE(ini.has_section("Open Window 1"));
    EXPECT_TRUE(ini.has_section("Open Window 2"));
}

}  // namespace
}  // namespace zmu::ide
