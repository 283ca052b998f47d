// DIN 66025 part programs through libkvc.so (CncCompile, CncSyntaxCheck and the settings the
// translator uses) and through kvcc --din.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "compile_support.h"
#include "kvc.h"
#include "zmu/sysdata/parmake.h"
#include "zmu/sysdata/systemdata.h"

namespace zmu::compiler {
namespace {

using testing::ReadBytes;
using testing::TempDir;

struct Execution {
    int status = -1;
    std::string output;
};

Execution Execute(const std::string& command, const TempDir& dir) {
    const std::string log = dir.Path("run.log");
    Execution run;
    const int status = std::system((command + " > " + log + " 2>&1").c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(log);
    run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

class DinLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A ZMU-7100 whose first axes are X, Y and Z.
        sysdata::ParmakeOptions options;
        options.model = sysdata::kModelZmu7100;
        sysdata::SystemData data =
            sysdata::GenerateSystemData(options, "Tue Mai 05 08:04:09: 2015");
        sysdata::SetAxisName(data.axis[0], "X");
        sysdata::SetAxisName(data.axis[1], "Y");
        sysdata::SetAxisName(data.axis[2], "Z");
        ASSERT_EQ(sysdata::SaveSystemData(dir.Path("SYSTEM.DAT"), data), sysdata::WriteStatus::Ok);
        ASSERT_EQ(SetSystemDatName(dir.Path("SYSTEM.DAT").c_str()), 0);
        ASSERT_EQ(SetCncFileName(""), 0);
        ASSERT_EQ(SetPreIncFileName(""), 0);
        ASSERT_EQ(SetPostIncFileName(""), 0);
        UseLineNumbers(1);
        DefIpolAxis(0);
        SetCaseInsensitive(0);
        SetTaskNum(0);
    }

    TaskCodeFile Decoded(const std::string& path) {
        TaskCodeFile file;
        EXPECT_TRUE(DecodeTaskCode(ReadBytes(path), file)) << path;
        EXPECT_TRUE(VerifyTaskCode(file).empty()) << path;
        return file;
    }

    static std::string FirstError() {
        char text[257] = {};
        GetErrText(text);
        return std::to_string(GetErrLine()) + ": " + text;
    }

    TempDir dir;
};

TEST_F(DinLibraryTest, CompileAndCheck) {
    const std::string source = dir.Write("part.din", "%\nN10 G01 X10 Y20 F100\nN20 M30\n%\n");
    SetTaskNum(1);  // QPL only: a part program always runs in task 3
    ASSERT_EQ(CncCompile(source.c_str(), 3), 0) << FirstError();
    TaskCodeFile file = Decoded(dir.Path("part.CNC"));
    EXPECT_EQ(file.header.taskNumber, 3);
    EXPECT_EQ(sysdata::TextField(file.header.identification), "CNC ZMU-7100 V2.60");
    EXPECT_EQ(GetErrNum(), 0);

    // A syntax check writes nothing; a failed compile removes the older output.
    std::filesystem::remove(dir.Path("part.CNC"));
    EXPECT_EQ(CncSyntaxCheck(source.c_str(), 3), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("part.CNC")));
    ASSERT_EQ(CncCompile(source.c_str(), 3), 0);
    const std::string broken = dir.Write("part.din", "%\nN10 G01 X10 Y20 F100\nN5 M30\n%\n");
    EXPECT_EQ(CncSyntaxCheck(broken.c_str(), 3), 2051);
    EXPECT_TRUE(std::filesystem::exists(dir.Path("part.CNC")));
    EXPECT_EQ(CncCompile(broken.c_str(), 3), 2051);
    EXPECT_EQ(FirstError(), "3: Error in set number!");
    char name[261] = {};
    GetErrFileName(name);
    EXPECT_EQ(std::string(name), broken);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("part.CNC")));

    // Axes the system-data file does not name are unknown words.
    const std::string twoAxes = dir.Write("two.din", "%\nN10 G01 Z1\nN20 M30\n%\n");
    EXPECT_EQ(CncCompile(twoAxes.c_str(), 2), 2005);
}

TEST_F(DinLibraryTest, LineNumbersAndCase) {
    const std::string source = dir.Write("free.din", "%\nG01 X1\nm30\n%\n");
    EXPECT_EQ(CncCompile(source.c_str(), 3), 2050);
    EXPECT_EQ(UseLineNumbers(0), 1);
    EXPECT_EQ(CncCompile(source.c_str(), 3), 2005);  // m30: address words in upper case
    EXPECT_EQ(SetCaseInsensitive(1), 1);
    EXPECT_EQ(CncCompile(source.c_str(), 3), 0) << FirstError();
    EXPECT_EQ(UseLineNumbers(1), 0);
    EXPECT_EQ(CncCompile(source.c_str(), 3), 2050);
}

TEST_F(DinLibraryTest, InterpolationAxesPerCompile) {
    // DefIpolAxis(5) (axes 0 and 2) holds for every compile, also after one changed the axes
    // with G60; 0 gives all axes of the compile.
    const std::string g60 = dir.Write("g60.din", "%\nN10 G60 Y\nN20 M0\nN30 M30\n%\n");
    const std::string m0 = dir.Write("m0.din", "%\nN10 M0\nN20 M30\n%\n");
    // IPOLMODE of the program start and the AXSEL value M0 stores after its 1007.
    auto masks = [this](const std::string& path) {
        const TaskCodeFile file = Decoded(path);
        std::string out = std::to_string(file.code[2].operands[0].value);
        for (std::size_t i = 0; i + 2 < file.code.size(); ++i)
            if (file.code[i].opcode == op::Delegate &&
                file.code[i + 2].opcode == op::StoreSysInteger &&
                file.code[i + 2].operands[0].value == 324)
                out += " " + std::to_string(file.code[i + 1].operands[0].value);
        return out;
    };
    EXPECT_EQ(DefIpolAxis(5), 0);
    ASSERT_EQ(CncCompile(g60.c_str(), 3), 0) << FirstError();
    EXPECT_EQ(masks(dir.Path("g60.CNC")),
              std::to_string(static_cast<std::int32_t>(0xC1000005u)) + " 2");
    ASSERT_EQ(CncCompile(m0.c_str(), 3), 0);
    EXPECT_EQ(masks(dir.Path("m0.CNC")),
              std::to_string(static_cast<std::int32_t>(0xC1000005u)) + " 5");
    DefIpolAxis(0);
    ASSERT_EQ(CncCompile(m0.c_str(), 3), 0);
    EXPECT_EQ(masks(dir.Path("m0.CNC")),
              std::to_string(static_cast<std::int32_t>(0xC1000007u)) + " 7");
}

TEST_F(DinLibraryTest, PreAndPostIncludeFiles) {
    // The pre-include file is read before the part program (its directives take effect), the
    // post-include file after it (here: the subprograms); both are found beside the part
    // program.
    dir.Write("prj/pre.inc", "#TASK 2\n");
    dir.Write("prj/post.inc", "%100\nN10 G01 X1\nN20 M17\n%\n%200\nN10 G01 Y1\nN20 M17\n%\n");
    const std::string source =
        dir.Write("prj/main.din", "%\nN10 M98 L100\nN20 M98 L200\nN30 M30\n%\n");
    ASSERT_EQ(SetPreIncFileName("pre.inc"), 0);
    ASSERT_EQ(SetPostIncFileName("post.inc"), 0);
    ASSERT_EQ(CncCompile(source.c_str(), 3), 0) << FirstError();
    const TaskCodeFile file = Decoded(dir.Path("prj/main.CNC"));
    EXPECT_EQ(file.header.taskNumber, 2);
    int calls = 0;
    for (const DecodedInstruction& ins : file.code)
        if (ins.opcode == op::Call) ++calls;
    EXPECT_EQ(calls, 2);

    // Without them the labels are undefined.
    ASSERT_EQ(SetPreIncFileName(""), 0);
    ASSERT_EQ(SetPostIncFileName(""), 0);
    EXPECT_EQ(CncCompile(source.c_str(), 3), 82);
}

TEST_F(DinLibraryTest, KvccDin) {
    const std::string kvcc = std::string(KVCC_PATH) + " --sysdat " + dir.Path("SYSTEM.DAT");
    const std::string source =
        dir.Write("part.din", "%\nN10 G02 X1 Y1 I1 J0\nN20 M3\nN30 M30\n%\n");
    Execution run = Execute(kvcc + " --din --axes 3 " + source, dir);
    ASSERT_EQ(run.status, 0) << run.output;
    run = Execute(std::string(CNCDUMP_PATH) + " --verify " + dir.Path("part.CNC"), dir);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("GCIRC     2 [0, 4], 1342177280, 0"), std::string::npos)
        << run.output;

    std::filesystem::remove(dir.Path("part.CNC"));
    const std::string bad = dir.Write("bad.din", "%\nN10 G01 X1\nN20 G01 Q5\n%\n");
    run = Execute(kvcc + " --din --check " + bad, dir);
    EXPECT_EQ(run.status, 1);
    // The block and a mark under the word the compiler does not take.
    EXPECT_EQ(run.output, "kvcc: error 2005 in " + bad +
                              ", line 3: Unsupplied address letter!\n"
                              "  N20 G01 Q5\n"
                              "          ^~\n");
    EXPECT_FALSE(std::filesystem::exists(dir.Path("bad.CNC")));
}

}  // namespace
}  // namespace zmu::compiler
