// The INI reader and writer keep project files as they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "zmu/ide/inifile.h"

namespace zmu::ide {
namespace {

// The sample mixes what a rewrite could easily damage: CRLF endings, blank lines, a comment line,
// backslashes, and commas inside values.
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
    // The opposite style in one text: bare LF endings, spaces around the equals sign and after the
    // value, and no final newline. The doubled backslash puts a backslash and an n in the value,
    // not a line break.
    const char lf_no_final[] = "[A b]\nk=v\\n,\n[C]\nx = y ";
    EXPECT_EQ(IniFile::parse(lf_no_final).text(), lf_no_final);
}

TEST(IniFile, ReadsNamesWithoutCaseAndValuesAsText) {
    const IniFile ini = IniFile::parse(kProjectText);
    EXPECT_EQ(ini.read_string("PROJECT DATA", "file name", ""), "C:\\Projects\\demo\\demo.ini");
    EXPECT_EQ(ini.read_string("project data", "url", ""), "http://host:10001/a,b,c");
    EXPECT_EQ(ini.read_string("open window 0", "x start time value", ""), "1,5");
    EXPECT_EQ(ini.read_int("Open Windows", "COUNT", 0), 2);
    EXPECT_TRUE(ini.read_bool("Project data", "Show Grid Pos", false));
    EXPECT_EQ(ini.read_int("Project data", "Missing", 7), 7);
    // The key exists but its text is no number, so the default comes back just as it does for a
    // missing key.
    EXPECT_EQ(ini.read_int("Project data", "URL", 7), 7);  // not a number
    EXPECT_FALSE(ini.value("Open Window 1", "Count"));
}

TEST(IniFile, WritesInPlaceAndAppendsInTheSection) {
    IniFile ini = IniFile::parse(kProjectText);
    ini.write_int("open windows", "count", 1);
    // A new key goes directly after the last key of its section, ahead of the blank line that
    // separates it from the next one.
    ini.write_string("Project data", "New Key", "a\\b, c");
    // A section that isn't there yet is added at the end of the text, with a blank line before it.
    ini.write_string("Open Window 3", "Window Type Enum", "9");
    const std::string t = ini.text();
    // The key was written as "count", yet the spelling already in the text stays.
    EXPECT_NE(t.find("Count=1\r\n"), std::string::npos);
    EXPECT_NE(t.find("show grid pos=1\r\nNew Key=a\\b, c\r\n\r\n[Open Windows]"), std::string::npos);
    EXPECT_NE(t.find("\r\n\r\n[Open Window 3]\r\nWindow Type Enum=9\r\n"), std::string::npos);
    EXPECT_EQ(IniFile::parse(t).read_string("Project data", "new key", ""), "a\\b, c");
}

TEST(IniFile, ErasesOneSection) {
    IniFile ini = IniFile::parse(kProjectText);
    ini.erase_section("OPEN WINDOWS");
    EXPECT_FALSE(ini.has_section("Open Windows"));
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Project data", "Open Window 0"}));
    EXPECT_EQ(ini.read_int("Open Window 0", "Window Type Enum", 0), 5);
}

TEST(IniFile, FileRoundTripAndUnwritableFile) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // directory.
    const auto dir = std::filesystem::temp_directory_path() / ("ide-ini-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "p.ini";
    // Binary mode stops the platform from translating line ends. The unnamed stream closes at the
    // end of this statement, so the file is complete before load opens it.
    std::ofstream(file, std::ios::binary) << kProjectText;
    IniFile ini;
    ASSERT_TRUE(ini.load(file));
    ASSERT_TRUE(ini.save(dir / "q.ini"));
    std::ifstream back(dir / "q.ini", std::ios::binary);
    std::stringstream s;
    s << back.rdbuf();
    EXPECT_EQ(s.str(), kProjectText);
    std::string error;
    // The directory "missing" was never created. The save has to fail and say why, not create the
    // directory itself.
    EXPECT_FALSE(ini.save(dir / "missing" / "p.ini", &error));
    EXPECT_FALSE(error.empty());
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zmu::ide
