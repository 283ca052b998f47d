// The INI reader and writer keep project files as they are.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "zmu/gui/inifile.h"

namespace zmu::gui {
namespace {

// Sample project with CRLF line ends, blank lines between sections, keys containing spaces, a
// comment, and values with backslashes, colons and commas. The tests below depend on its exact
// order and spelling.
const char kProjectText[] =
    "[Project data]\r\n"
    "File Name=C:\\Projects\\demo\\demo.ini\r\n"
    "Revision=ZMU PRJFILE V2.01\r\n"
    "SYS FileName=C:\\Projects\\demo\\system.dat\r\n"
    "URL=http://host:10001/a,b,c\r\n"
    "show grid pos=1\r\n"
    "\r\n"
    "[Open Windows]\r\n"
    "Count=2\r\n"
    "\r\n"
    "[Open Window 0]\r\n"
    "Window Type Enum=5\r\n"
    "HSBPostition=0\r\n"
    "; a comment stays\r\n"
    "x Start Time Value=1,5\r\n";

TEST(IniFile, WritesBackUnchanged) {
    const IniFile ini = IniFile::parse(kProjectText);
    EXPECT_EQ(ini.text(), kProjectText);
    // The opposite case: LF line ends, no newline at the end, blanks around "=" and a trailing
    // blank. All must survive, because trimming happens only during lookup. The "\\n" is a
    // backslash and an n inside a value, not a line end.
    const char lf_no_final[] = "[A b]\nk=v\\n,\n[C]\nx = y ";
    EXPECT_EQ(IniFile::parse(lf_no_final).text(), lf_no_final);
}

TEST(IniFile, ReadsNamesWithoutCaseAndValuesAsText) {
    const IniFile ini = IniFile::parse(kProjectText);
    EXPECT_EQ(ini.read_string("PROJECT DATA", "file name", ""), "C:\\Projects\\demo\\demo.ini");
    EXPECT_EQ(ini.read_string("project data", "url", ""), "http://host:10001/a,b,c");
    // The comma stays as it is; the INI layer does not interpret decimal separators.
    EXPECT_EQ(ini.read_string("open window 0", "x start time value", ""), "1,5");
    EXPECT_EQ(ini.read_int("Open Windows", "COUNT", 0), 2);
    EXPECT_TRUE(ini.read_bool("Project data", "Show Grid Pos", false));
    EXPECT_EQ(ini.read_int("Project data", "Missing", 7), 7);
    EXPECT_EQ(ini.read_int("Project data", "URL", 7), 7);  // not a number
    EXPECT_FALSE(ini.value("Open Window 1", "Count"));
}

TEST(IniFile, WritesInPlaceAndAppendsInTheSection) {
    IniFile ini = IniFile::parse(kProjectText);
    ini.write_int("open windows", "count", 1);
    ini.write_string("Project data", "New Key", "a\\b, c");
    ini.write_string("Open Window 3", "Window Type Enum", "9");
    const std::string t = ini.text();
    // The key was written as "count", but the file's own spelling "Count" is kept.
    EXPECT_NE(t.find("Count=1\r\n"), std::string::npos);
    // The new key must follow the last key of its section, before the blank line that leads to the
    // next header.
    EXPECT_NE(t.find("show grid pos=1\r\nNew Key=a\\b, c\r\n\r\n[Open Windows]"),
              std::string::npos);
    // A section that does not exist yet goes to the end, with one blank line before it.
    EXPECT_NE(t.find("\r\n\r\n[Open Window 3]\r\nWindow Type Enum=9\r\n"), std::string::npos);
    EXPECT_EQ(IniFile::parse(t).read_string("Project data", "new key", ""), "a\\b, c");
}

TEST(IniFile, ErasesOneSection) {
    IniFile ini = IniFile::parse(kProjectText);
    ini.erase_section("OPEN WINDOWS");
    EXPECT_FALSE(ini.has_section("Open Windows"));
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Project data", "Open Window 0"}));
    // The section after the erased one must still be readable, which shows that the removal
    // stopped at its header.
    EXPECT_EQ(ini.read_int("Open Window 0", "Window Type Enum", 0), 5);
}

TEST(IniFile, FileRoundTripAndUnwritableFile) {
    // The process id keeps test runs at the same time out of each other's folder.
    const auto dir =
        std::filesystem::temp_directory_path() / ("ide-ini-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "p.ini";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is loaded.
    std::ofstream(file, std::ios::binary) << kProjectText;
    IniFile ini;
    ASSERT_TRUE(ini.load(file));
    ASSERT_TRUE(ini.save(dir / "q.ini"));
    // Binary mode on both sides compares the bytes themselves, including the CRLF ends.
    std::ifstream back(dir / "q.ini", std::ios::binary);
    std::stringstream s;
    s << back.rdbuf();
    EXPECT_EQ(s.str(), kProjectText);
    std::string error;
    // save does not create folders, so a missing parent makes it fail and fill in the error.
    EXPECT_FALSE(ini.save(dir / "missing" / "p.ini", &error));
    EXPECT_FALSE(error.empty());
    std::filesystem::remove_all(dir);
}

// Settings and projects are read only from regular files (a FIFO would hold the program, a
// device never end) and replaced only when they are regular files: a link, a FIFO or a folder of
// the name is left as it is, with the reason in the error. A replaced file keeps its mode.
TEST(IniFile, OnlyRegularFilesAreReadAndReplaced) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("ide-ini-kinds-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "folder.ini");
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
    std::ofstream(dir / "real.ini") << "[a]\nb=1\n";
    // The target is relative and resolves against the link's own folder, so it leads to real.ini.
    std::filesystem::create_symlink("real.ini", dir / "link.ini");
    IniFile ini = IniFile::parse("[x]\ny=2\n");
    struct Case {
        const char* name;
        const char* read_error;  // null: read
        const char* write_error;
    };
    // The link is the case where the two directions differ: reading follows it to a regular file,
    // while writing refuses to replace it.
    const Case cases[] = {
        {"folder.ini", "it is a folder, not a regular file",
         "it is a folder, not a regular file, and is left as it is"},
        {"fifo.ini", "it is a FIFO, not a regular file",
         "it is a FIFO, not a regular file, and is left as it is"},
        {"link.ini", nullptr, "it is a symbolic link, not a regular file, and is left as it is"},
    };
    for (const Case& c : cases) {
        const auto path = dir / c.name;
        // A new object for each case, so nothing from an earlier load carries over.
        IniFile read;
        std::string error;
        EXPECT_EQ(read.load(path, &error), c.read_error == nullptr) << c.name;
        if (c.read_error != nullptr) {
            EXPECT_EQ(error, "cannot read " + path.string() + ": " + c.read_error);
        }
        EXPECT_FALSE(ini.save(path, &error)) << c.name;
        EXPECT_EQ(error, "cannot write " + path.string() + ": " + c.write_error);
    }
    // After the refused saves the entries must still be of their old kind, not regular files put
    // in their place.
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
    // A new file under the common umask 022 would get 0644, so finding 0640 after the save shows
    // that the old mode was carried over.
    std::filesystem::permissions(dir / "real.ini", std::filesystem::perms(0640));
    ASSERT_TRUE(ini.save(dir / "real.ini"));
    EXPECT_EQ(std::filesystem::status(dir / "real.ini").permissions(),
              std::filesystem::perms(0640));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zmu::gui
