// The register interpreter: the edge cases of the register list and the description, the window
// bound, long lines, rejected lines, the read-only files and the report's fallback folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "zmu/diagctrl/regint.h"

namespace {

using namespace zmu::diagctrl::regint;
namespace fs = std::filesystem;

// Each test builds its own Dir on the stack and reaches files only through it. The name carries
// the process id, so test processes running side by side stay apart, while tests within one
// process reuse the same path one after another and rely on the destructor to empty it.
struct Dir {
    fs::path path = fs::temp_directory_path() / ("diagctrl-regint-" + std::to_string(getpid()));
    Dir() { fs::create_directories(path); }
    ~Dir() {
        // The error_code overloads keep a failed clean-up from throwing out of the destructor.
        // Only the top folder gets its mode back here, so a test that locks a subfolder has to
        // unlock it itself.
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, ec);
        fs::remove_all(path, ec);
    }
    std::string Write(const std::string& name, const std::string& text) {
        // The temporary stream is destroyed at the end of this statement, so the text is flushed
        // and the file closed before the path is returned.
        std::ofstream(path / name, std::ios::binary) << text;
        return (path / name).string();
    }
};

// A file that cannot be opened gives an empty string, so a check that a text is absent proves
// something only once the report is known to exist.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A window with 0xA5 at 0x010, 0x12345678 at 0xC00 and 0xCAFE at 0.
std::array<std::uint8_t, kWindowSize> Window() {
    // The braces zero every byte, so an offset not set below reads as 0; the 0xffc case depends on
    // that.
    std::array<std::uint8_t, kWindowSize> w{};
    w[0x10] = 0xA5;
    // Low byte first: 78 56 34 12 in memory reads back as 0x12345678.
    w[0xC00] = 0x78, w[0xC01] = 0x56, w[0xC02] = 0x34, w[0xC03] = 0x12;
    w[0] = 0xFE, w[1] = 0xCA;
    return w;
}

// Runs one list and one description through the interpreter and returns the report. The argument
// is the path without extension; the .DAT, .CFG and .RPT names all grow from it.
std::string Interpret(Dir& d, const std::string& list, const std::string& cfg) {
    d.Write("64011.DAT", list);
    d.Write("64011.CFG", cfg);
    const auto w = Window();
    WindowReader regs(w);
    const std::string base = (d.path / "64011").string();
    const char* argv[] = {"interpret", base.c_str()};
    EXPECT_EQ(InterpretRegisters(2, argv, regs, "NOW"), 0);
    return Read(base + ".RPT");
}

TEST(RegisterInterpreter, RegisterLinesAndFields) {
    Dir d;
    const std::string report =
        Interpret(d, "0x0c00:0\n10000:1\na0:0\n:::\n0x10:ff\n",
                  "oFfSeT:10\nBIT:7:4:high nibble\nbit:31:0:all\nNOTE:after a field\n"
                  "OFFSET:c00\nNOTE:first note\nOFFSET:c00\nBIT:15-8:second block\nEND:\n");
    EXPECT_NE(report.find("     GT64xxx Register Interpreter Utility."), std::string::npos);
    EXPECT_NE(report.find("\n                      created at: NOW"), std::string::npos);
    // Both OFFSET:c00 blocks contribute, in file order: the note from the first, the field from
    // the second. Bits 15 to 8 of 0x12345678 are 0x56, and `15-8` is accepted like `15:8`.
    EXPECT_NE(report.find("\n     1: Offset 0xc00, Value 0x12345678\n"
                          "     *: Bits[31:0] =  00010010.00110100.01010110.01111000 \n"
                          "     *: first note\n"
                          "     *: Bits[15:8] = 0x56 \n"),
              std::string::npos)
        << report;
    // The list says 10000, of which the low 16 bits are 0, so the bytes FE CA at offset 0 are read
    // as 0xcafe.
    EXPECT_NE(report.find("\n     2: Offset 0x0, Value 0xcafe\n"), std::string::npos)
        << "low 16 bits";
    EXPECT_NE(report.find("     *: Offset 0x0 was not found in .cfg file.\n"), std::string::npos);
    EXPECT_NE(report.find("\n     3: a0:0\n"), std::string::npos) << "a letter first: a comment";
    EXPECT_NE(report.find("\n     4: :::\n"), std::string::npos)
        << "':' with a line feed is a comment";
    // The mixed-case `oFfSeT:10` still matches. 0xA5 has 0xa in bits 7 to 4, and a note that
    // follows a field is indented without the `*:` mark.
    EXPECT_NE(report.find(
                  "     *: Bits[7:4] = 0xa \n     *: Bits[31:0] = 0xa5 \n        after a field\n"),
              std::string::npos)
        << report;
}

TEST(RegisterInterpreter, EndWithoutColonAndColonOnlyLine) {
    Dir d;
    // Offset 0x10 has no block in this description, and its END lacks the colon, so the "not
    // found" line that `END:` brings in the test above must stay out.
    const std::string report = Interpret(d, "0x10:0\n::::", "OFFSET:c00\nNOTE:x\nEND\n");
    EXPECT_EQ(report.find("was not found"), std::string::npos) << "read to its end";
    EXPECT_EQ(report.find("     2:"), std::string::npos) << "a line of ':' only gets no number";
}

TEST(RegisterInterpreter, OutsideTheWindowAndRejectedLinesAreNotRead) {
    Dir d;
    // A register is four bytes wide: 0xffc covers 0xffc to 0xfff and is the last that fits, 0xfff
    // would run past the end, and 0x1000 starts beyond it. The last two lines lack a colon or a
    // readable second field.
    const std::string report = Interpret(d, "0xfff:0\n0x1000:0\n0xffc:0\n0x10\n0x10:zz\n",
                                         "OFFSET:zz\nBIT:7\nOFFSET:ffc\nBIT:3:0:x\nEND:\n");
    EXPECT_NE(
        report.find("\n     1: Offset 0xfff, outside the 4096-byte register window: not read.\n"),
        std::string::npos)
        << report;
    EXPECT_NE(report.find("\n     2: Offset 0x1000, outside"), std::string::npos);
    EXPECT_NE(report.find("\n     3: Offset 0xffc, Value 0x0\n"), std::string::npos);
    EXPECT_NE(report.find("     *: Bits[3:0] = 0x0 \n"), std::string::npos);
    // Rejected lines still use up a number, so the report's numbering keeps step with the list.
    EXPECT_NE(report.find("\n     4: Rejected (missing or unreadable field, nothing read): 0x10\n"),
              std::string::npos);
    EXPECT_NE(report.find("\n     5: Rejected"), std::string::npos);
    EXPECT_EQ(report.find("Bits[7:"), std::string::npos) << "a BIT line with one ':' is left out";
}

TEST(RegisterInterpreter, LongLinesArePiecesAndReadOnlyFilesOpen) {
    Dir d;
    // The first line has 301 characters: `#` and 254 x fill a piece of 255, and the other 46 x
    // form the second. Each piece is numbered, which makes the register line number 3.
    const std::string list = d.Write("64011.DAT", "#" + std::string(300, 'x') + "\n0x10:0\n");
    d.Write("64011.CFG", "END:\n");
    chmod(list.c_str(), 0444);
    const auto w = Window();
    WindowReader regs(w);
    const std::string base = (d.path / "64011").string();
    const char* argv[] = {"interpret", base.c_str()};
    // With a count of 1 there is no base name to work on, hence the separate result 1.
    EXPECT_EQ(InterpretRegisters(1, argv, regs, "NOW"), 1);
    ASSERT_EQ(InterpretRegisters(2, argv, regs, "NOW"), 0) << "a read-only list opens";
    const std::string report = Read(base + ".RPT");
    EXPECT_NE(report.find("\n     1: #" + std::string(254, 'x') +
                          "\n     2: " + std::string(46, 'x') + "\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\n     3: Offset 0x10, Value 0xa5\n"), std::string::npos);
}

TEST(RegisterInterpreter, MissingFilesAndTheReportFolder) {
    Dir d;
    const auto w = Window();
    WindowReader regs(w);
    const std::string base = (d.path / "none").string();
    const char* argv[] = {"interpret", base.c_str()};
    // Both messages are expected in one report, so a missing list must not end the run before the
    // description is tried.
    EXPECT_EQ(InterpretRegisters(2, argv, regs, "NOW"), -1);
    const std::string report = Read(base + ".RPT");
    EXPECT_NE(report.find("\n\n     !! " + base + ".DAT could not be opened !!"),
              std::string::npos);
    EXPECT_NE(report.find("\n\n     !! " + base + ".CFG could not be opened !!"),
              std::string::npos);

    const fs::path locked = d.path / "program";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // This changes the environment of the whole process and is not undone after the test.
    setenv("XDG_CACHE_HOME", (d.path / "cache").c_str(), 1);
    if (access(locked.c_str(), W_OK) != 0) {  // not when the tests run as root
        EXPECT_EQ(ReportPath((locked / "64011").string()),
                  (d.path / "cache" / "diagtool" / "64011.RPT").string());
    }
    // A writable folder keeps the report beside its input even though the cache folder is now set.
    EXPECT_EQ(ReportPath((d.path / "64011").string()), (d.path / "64011").string() + ".RPT");
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(ByteToBinary(0xA5), "10100101");
}

}  // namespace
