// The controller's built-in start-up program LLCncBuffer compiled from its QPL source, word for
// word with its source lines; and the command-line tools on compiled programs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "compile_support.h"
#include "golden.h"

namespace zmu::compiler {
namespace {

using testing::CompileFixture;
using testing::CompileSetup;
using testing::Compiled;
using testing::ReadBytes;

// The start-up light show: a pause of 800 shrinking by 50 while above 200, thirty rounds of the
// three board LEDs.
constexpr const char* kLLStartSource =
    "{ LLSTART.SRC - start-up program of task 0 }\n"
    "VAR\n"
    "  i, pause: INTEGER;\n"
    "\n"
    "BEGIN\n"
    "  pause := 800;\n"
    "  FOR i := 1 TO 30 DO\n"
    "  BEGIN\n"
    "    LEDRD := TRUE;\n"
    "    WT(pause);\n"
    "    LEDRD := FALSE;\n"
    "    LEDYL := TRUE;\n"
    "    WT(pause);\n"
    "    LEDYL := FALSE;\n"
    "\n"
    "    LEDGN := TRUE;\n"
    "    WT(pause);\n"
    "    LEDGN := FALSE;\n"
    "    IF pause > 200 THEN\n"
    "      pause := pause - 50;\n"
    "  END;\n"
    "\n"
    "END.\n";

struct Execution {
    int status;
    std::string output;
};

Execution Execute(const std::string& command) {
    Execution run{-1, {}};
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class GoldenTest : public CompileFixture {};

TEST_F(GoldenTest, LLCncBufferWordForWord) {
    // 18 axes: the axis variables take 72 bytes, i and pause the 8 after them.
    CompileSetup setup;
    setup.axisNames.clear();
    for (int i = 1; i <= 18; ++i) setup.axisNames.push_back("A" + std::to_string(i));
    const Compiled c = Compile(kLLStartSource, setup);
    ASSERT_TRUE(c.ok);
    const std::vector<std::uint8_t> golden = golden::LLCncBuffer();
    ASSERT_EQ(c.bytes.size(), golden.size());
    EXPECT_TRUE(std::equal(c.bytes.begin() + kCodeStart, c.bytes.end(), golden.begin() + kCodeStart))
        << testing::Listing(c.file, true);
    // The event block is empty in both.
    EXPECT_TRUE(std::equal(c.bytes.begin() + kEventBlockAddress, c.bytes.begin() + kCodeStart,
                           golden.begin() + kEventBlockAddress));

    const Execution dump = Execute(std::string(CNCDUMP_PATH) + " --verify " + dir.Path("main.cnc"));
    EXPECT_EQ(dump.status, 0) << dump.output;
    EXPECT_NE(dump.output.find("verify: passed"), std::string::npos);
}

class KvccTest : public ::testing::Test {
protected:
    std::string Kvcc(const std::string& arguments) const {
        return std::string(KVCC_PATH) + " --sysdat " + dir.Path("SYSTEM.DAT") + " " + arguments;
    }
    testing::TempDir dir;
};

TEST_F(KvccTest, CompilesChecksAndReports) {
    const std::string source = dir.Write("prog.src", "VAR i: INTEGER;\nBEGIN\n i := A3.an;\nEND.\n");
    Execution run = Execute(Kvcc("--axes 3 --task 1 " + source));
    EXPECT_EQ(run.status, 0) << run.output;
    const std::vector<std::uint8_t> bytes = ReadBytes(dir.Path("prog.CNC"));
    TaskCodeFile file;
    ASSERT_TRUE(DecodeTaskCode(bytes, file));
    EXPECT_EQ(file.header.taskNumber, 1);
    run = Execute(std::string(CNCDUMP_PATH) + " --verify " + dir.Path("prog.CNC"));
    EXPECT_EQ(run.status, 0) << run.output;

    // Two axes: A3 is unknown. The first error's number, file, line and text are printed, and a
    // check writes nothing.
    std::filesystem::remove(dir.Path("prog.CNC"));
    run = Execute(Kvcc("--axes 2 --check " + source));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "kvcc: error 3 in " + source + ", line 3: Unknown identifier!\n");
    EXPECT_FALSE(std::filesystem::exists(dir.Path("prog.CNC")));

    // --din compiles a DIN 66025 part program; set numbers must not fall.
    const std::string part = dir.Write("part.din", "%\nN20 M3\nN10 M30\n%\n");
    run = Execute(Kvcc("--din " + part));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "kvcc: error 2051 in " + part + ", line 3: Error in set number!\n");

    for (const char* wrong : {"", "--axes 27 x.src", "--task 4 x.src", "--bogus x.src", "a.src b.src"})
        EXPECT_EQ(Execute(Kvcc(wrong)).status, 2) << wrong;
}

}  // namespace
}  // namespace zmu::compiler
