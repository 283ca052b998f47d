// sysdatinfo on a generated file and on files it must refuse.
#include <gtest/gtest.h>

#include "test_support.h"
#include "zmu/sysdata/parmake.h"
#include "zmu/sysdata/systemdata.h"

namespace zmu::sysdata {
namespace {

using namespace testing;

TEST(Sysdatinfo, SummarisesAGeneratedFile) {
    TempDir dir;
    ParmakeOptions options;
    options.model = kModelZmu9;
    options.motorSet = kMotorSetStp;
    options.din = true;
    ASSERT_EQ(SaveSystemData(dir / "system.dat",
                             GenerateSystemData(options, "Tue May  5 08:04:09 2015\n")),
              WriteStatus::Ok);
    const ProgramResult r = RunProgram(SYSDATINFO_EXE, {(dir / "system.dat").string()}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(
        r.output.starts_with("Identification: SYSFILE ZMU-9 V2.60\n"
                             "Model:          2 (ZMU-9)\n"
                             "Date:           Tue May  5 08:04:09 2015\n"
                             "Size:           26428 bytes\n"
                             "Board:          ZMUTSR, master, I/O 0x300, IRQ 3\n"))
        << r.output;
    // A heading and one line per axis.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 5 + 1 + 26);
    EXPECT_NE(r.output.find("\n1   X           Stepper        0.04"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("\n26              Stepper"), std::string::npos);
}

TEST(Sysdatinfo, RefusesMissingAndForeignFiles) {
    TempDir dir;
    WriteBytes(dir / "short.dat", Bytes(100, 0));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    const Case cases[] = {{{}, 2},
                          {{"--verbose"}, 2},
                          {{(dir / "missing.dat").string()}, 2},
                          {{(dir / "short.dat").string()}, 3}};
    for (const auto& c : cases) {
        const ProgramResult r = RunProgram(SYSDATINFO_EXE, c.args, dir.path());
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.output.empty());  // messages go to standard error
    }
}

// A system file cut short (a copy that a full disk ended) or going on past its end is named so,
// with its sizes; a file that is no system file at all stays "not a system file".
TEST(Sysdatinfo, NamesAFileCutShortOrTooLongWithItsSizes) {
    TempDir dir;
    ParmakeOptions options;
    options.model = kModelZmu9;
    const Bytes whole = EncodeSystemData(GenerateSystemData(options, "Tue May  5 08:04:09 2015\n"));
    struct Case {
        std::size_t bytes;
        std::string says;
    };
    const Case cases[] = {
        {1024,
         "truncated: it holds 1024 of the 26428 bytes of a V2.60 system file of a ZMU-9, as its "
         "header states"},
        {8000, "truncated: it holds 8000 of the 26428 bytes"},
        {26427, "truncated: it holds 26427 of the 26428 bytes"},
        {588, "truncated: it holds 588 of the 26428 bytes"},  // the header's fields and no more
        {587, "not a system file"},  // the header itself is cut: it states nothing
        // Bytes past the end the header states: refused too.
        {26429,
         "too long: it holds 26429 bytes, more than the 26428 bytes of a SYSFILE ZMU-9 V2.60, as "
         "its "
         "header states"},
        {2 * 26428, "too long: it holds 52856 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const fs::path file = dir / ("cut" + std::to_string(c.bytes) + ".dat");
        Bytes bytes = whole;
        while (bytes.size() < c.bytes) bytes.insert(bytes.end(), whole.begin(), whole.end());
        bytes.resize(c.bytes);
        WriteBytes(file, bytes);
        const ProgramResult r = RunProgram(SYSDATINFO_EXE, {file.string()}, dir.path());
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_TRUE(r.output.empty()) << r.output;
        EXPECT_TRUE(r.error.starts_with("sysdatinfo: " + file.string() + ": " + c.says)) << r.error;
        EXPECT_EQ(std::count(r.error.begin(), r.error.end(), '\n'), 1) << r.error;
    }
}

}  // namespace
}  // namespace zmu::sysdata
