// Reporter and message switch, path search with the case fallback, and the
// performance counter.
#include "zmu/win/pathsearch.h"
#include "zmu/win/perfcounter.h"
#include "zmu/win/reporter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zmu::win;

// Drives the reporting calls through a recording reporter, the file searches through a scratch
// directory tree, and the counter through a short sleep. The installed reporter, the current
// directory and the environment are shared by the whole process, so the tests that change them put
// them back or select the default before they end.
TEST(Reporter, BoxesAndBeepsGoToTheInstalledReporter) {
    auto rec = std::make_shared<RecordingReporter>();
    {
        ReporterScope scope(rec);
        EXPECT_EQ(message_box("ZMU-T5 error message", "Initialisation Error [31]!", MsgIcon::error),
                  kIdOk);
        beep(MsgIcon::warning);
    }
    message_box("after", "the scope");  // back to the default reporter: not recorded
    auto e = rec->entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_FALSE(e[0].is_beep);
    EXPECT_EQ(e[0].caption, "ZMU-T5 error message");
    EXPECT_EQ(e[0].text, "Initialisation Error [31]!");
    EXPECT_EQ(e[0].icon, MsgIcon::error);
    EXPECT_TRUE(e[1].is_beep);
    EXPECT_EQ(e[1].icon, MsgIcon::warning);
}

TEST(Reporter, SwitchedOffBoxesAreDroppedAndReportTheirLength) {
    auto rec = std::make_shared<RecordingReporter>();
    ReporterScope scope(rec);
    MessageSwitch sw;
    EXPECT_TRUE(sw.on());  // on from the start
    // While the switch is on, the box is shown and its button id comes back.
    EXPECT_EQ(sw.showf("ZMU-T5 error message", MsgIcon::none, "Error [%i], File not found - %s -!",
                       20, "system.dat"),
              kIdOk);
    sw.set(false);
    const std::string text = "Error [20], File not found - system.dat -!";
    // Switched off, the same call returns the length of the formatted text, here 42, so formatting
    // still takes place.
    EXPECT_EQ(sw.showf("ZMU-T5 error message", MsgIcon::none, "Error [%i], File not found - %s -!",
                       20, "system.dat"),
              static_cast<int>(text.size()));
    sw.beep();
    sw.set(true);
    sw.beep();
    auto e = rec->entries();
    // Four calls were made; the box and the beep from the switched-off stretch leave no entry.
    ASSERT_EQ(e.size(), 2u);  // the box and the beep while on
    EXPECT_EQ(e[0].text, text);
    EXPECT_TRUE(e[1].is_beep);
}

TEST(Reporter, FormatTextHasNoLengthLimit) {
    std::string long_name(5000, 'n');
    std::string t = format_text("File - %s - to large", long_name.c_str());
    EXPECT_EQ(t, "File - " + long_name + " - to large");
    // An empty result is valid output, not a formatting failure.
    EXPECT_EQ(format_text("%s", ""), "");
}

TEST(Reporter, DefaultReporterWritesToStandardError) {
    testing::internal::CaptureStderr();
    // Null selects the default reporter. The capture starts first so that its output is caught.
    set_reporter(nullptr);
    message_box("Caption", "line one\nline two");
    // The inner line break is kept and one more is added at the end.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Caption: line one\nline two\n");
}

namespace {

// A scratch directory tree of this test, removed at the end.
class Scratch {
  public:
    Scratch() : root_(fs::temp_directory_path() / ("zmu-win-test-" + std::to_string(getpid()))) {
        // Clears what an earlier process with the same id may have left behind.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    ~Scratch() { fs::remove_all(root_); }
    fs::path dir(const std::string& name) const {
        fs::create_directories(root_ / name);
        return root_ / name;
    }
    static void touch(const fs::path& p) { std::ofstream(p) << "x"; }

  private:
    fs::path root_;
};

}  // namespace

TEST(PathSearch, ExactNameFirstThenCaseFallbackPerDirectory) {
    Scratch s;
    fs::path a = s.dir("a"), b = s.dir("b"), c = s.dir("c");
    // The names differ only in case, so this test needs a case-sensitive file system.
    Scratch::touch(a / "SYSTEM.DAT");
    Scratch::touch(b / "system.dat");
    Scratch::touch(c / "System.Dat");
    Scratch::touch(c / "SYSTEM.dat");
    fs::create_directories(c / "system.DAT");  // a directory never counts

    struct Case {
        std::string name;
        std::vector<fs::path> dirs;
        std::optional<fs::path> found;
    } cases[] = {
        {"system.dat", {b, a}, b / "system.dat"},
        {"system.dat", {a, b}, a / "SYSTEM.DAT"},  // the first directory with any case variant wins
        {"SYSTEM.DAT", {b}, b / "system.dat"},
        {"system.dat", {c}, c / "SYSTEM.dat"},  // several variants: first in byte order
        {"axde.dat", {a, b, c}, std::nullopt},
        {(a / "system.dat").string(), {b}, a / "SYSTEM.DAT"},  // a path is looked up as it stands
        {"", {a}, std::nullopt},
    };
    // In byte order capitals precede small letters, so "SYSTEM.dat" comes before "System.Dat" at
    // the second character.
    for (const Case& k : cases) EXPECT_EQ(search_dirs(k.name, k.dirs), k.found) << k.name;
}

TEST(PathSearch, EnvironmentSearchTakesTheCurrentDirectoryFirst) {
    Scratch s;
    fs::path cwd = s.dir("cwd"), p1 = s.dir("p1"), p2 = s.dir("p2");
    Scratch::touch(p1 / "ZMUT5.DAT");
    Scratch::touch(p2 / "zmut5.dat");
    Scratch::touch(p2 / "only.here");
    fs::path old = fs::current_path();
    fs::current_path(cwd);
    // The empty elements at the start, middle and end must be skipped rather than taken as the
    // current directory.
    std::string list = ":" + p1.string() + "::" + p2.string() + ":";
    setenv("ZMU_TEST_SEARCH", list.c_str(), 1);

    // The current directory is still empty, so the list decides: p1 wins with a case variant
    // although p2 holds the exact name.
    EXPECT_EQ(search_env("zmut5.dat", "ZMU_TEST_SEARCH"), p1 / "ZMUT5.DAT");
    EXPECT_EQ(search_env("only.here", "ZMU_TEST_SEARCH"), p2 / "only.here");
    Scratch::touch(cwd / "Zmut5.Dat");
    // A hit in the current directory comes back relative, as "./Zmut5.Dat", and again beats the
    // exact name in p2.
    EXPECT_EQ(search_env("zmut5.dat", "ZMU_TEST_SEARCH"), fs::path(".") / "Zmut5.Dat");
    EXPECT_EQ(search_env("missing", "ZMU_TEST_UNSET_VARIABLE"), std::nullopt);

    unsetenv("ZMU_TEST_SEARCH");
    // Must happen before s is destroyed, since its destructor deletes the directory the process is
    // standing in.
    fs::current_path(old);
    EXPECT_EQ(split_path_list(list), (std::vector<fs::path>{p1, p2}));
}

TEST(PerfCounter, CountsForwardAtItsFrequency) {
    EXPECT_EQ(perf_frequency(), 1000000000);
    int64_t a = perf_counter();
    // A sleep may run longer on a busy machine, so only a lower bound is checked.
    usleep(2000);
    int64_t b = perf_counter();
    // The bound is 1000000000 / 1000 = 1000000 ticks, or 1 ms, which leaves a margin below the
    // 2000 microseconds requested.
    EXPECT_GE(b - a, perf_frequency() / 1000);  // at least the 2 ms slept, never less
}
