// libkvc.so through its exported C functions: output names, system data, messages, settings,
// and the list of exports itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kvc.h"
#include "support.h"
#include "emitter.h"
#include "zmu/compiler/library.h"
#include "zmu/compiler/systemfile.h"
#include "zmu/compiler/taskcode.h"
#include "zmu/sysdata/parmake.h"
#include "zmu/sysdata/systemdata.h"

namespace zmu::compiler {
namespace {

using testing::TempDir;

// A file that cannot be opened gives an empty vector, the same as an empty file. Tests therefore
// use empty() to ask whether a compile left output, and a missing file compares as zero bytes.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    std::vector<std::uint8_t> bytes;
    std::uint8_t buf[4096];
    // fread returns 0 at the end of the file and also on a read error, so the loop ends in both
    // cases and keeps what was read so far.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

// The getters take a bare pointer and no size. Taking the array by reference with its exact length
// makes a buffer of another size fail to compile here. The copy stops at the first NUL.
std::string Text(char (&buffer)[261]) {
    return std::string(buffer);
}

// Writes a V2.60 system-data file of `model` whose first axes have `names`.
void WriteSystemData(const std::string& path, sysdata::ModelCode model,
                     std::initializer_list<const char*> names) {
    sysdata::ParmakeOptions options;
    options.model = model;
    sysdata::SystemData data = sysdata::GenerateSystemData(options, "Tue Mai 05 08:04:09: 2015");
    int i = 0;
    // Names go to the axes from index 0 upwards; axes past the end of the list keep the name the
    // generator gave them. The list must not be longer than data.axis, as i is not checked.
    for (const char* name : names) sysdata::SetAxisName(data.axis[i++], name);
    // A fatal assertion needs a function returning void, and it leaves this helper alone: the
    // calling test goes on after a failed write.
    ASSERT_EQ(sysdata::SaveSystemData(path, data), sysdata::WriteStatus::Ok);
}

// The exported functions take no handle, so their settings last from one call to the next and from
// one test to the next in the same process. SetUp puts back the system-data name, the output name
// and the task number; a test that changes other settings, such as the include names, must restore
// them itself.
class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // This names a file but does not create it, so a test begins without system data until it
        // calls WriteSystemData on the same path.
        ASSERT_EQ(SetSystemDatName(dir.Path("SYSTEM.DAT").c_str()), 0);
        ASSERT_EQ(SetCncFileName(""), 0);
        SetTaskNum(0);
    }
    TempDir dir;
};

TEST_F(LibraryTest, OutputBesideTheSource) {
    dir.Write("prj/main.src", "BEGIN STOP; END.");
    // Paths written for the original system: '\' separators.
    const std::string source = dir.root() + "\\prj\\main.src";
    // The second argument is the number of axes.
    ASSERT_EQ(QplCompile(source.c_str(), 3), 0);
    const std::vector<std::uint8_t> bytes = ReadFile(dir.Path("prj/main.CNC"));
    TaskCodeFile file;
    ASSERT_TRUE(DecodeTaskCode(bytes, file));
    EXPECT_EQ(sysdata::TextField(file.header.firstName), "main.src");
    EXPECT_EQ(sysdata::TextField(file.header.secondName), "main.CNC");

    // An output path of its own, and back to the derived name with an empty one.
    std::filesystem::create_directories(dir.Path("out"));
    ASSERT_EQ(SetCncFileName((dir.root() + "\\out\\x.bin").c_str()), 0);
    ASSERT_EQ(QplCompile(source.c_str(), 3), 0);
    ASSERT_TRUE(DecodeTaskCode(ReadFile(dir.Path("out/x.bin")), file));
    EXPECT_EQ(sysdata::TextField(file.header.secondName), "x.bin");
    // The first compile left this file. With it gone, the last check can succeed only if the third
    // compile writes to the derived name again.
    std::filesystem::remove(dir.Path("prj/main.CNC"));
    ASSERT_EQ(SetCncFileName(""), 0);
    ASSERT_EQ(QplCompile(source.c_str(), 3), 0);
    EXPECT_FALSE(ReadFile(dir.Path("prj/main.CNC")).empty());
}

TEST_F(LibraryTest, SystemDataGivesModelAndAxisNames) {
    const std::string source = dir.Write("main.src", "BEGIN\n A1.rp := 1; A3.rp := 2;\nEND.");
    // Without a system-data file the axes are A1 to An.
    EXPECT_EQ(QplCompile(source.c_str(), 3), 0);
    dir.Write("main.src", "BEGIN\n A4.rp := 1;\nEND.");
    // With three axes the default names end at A3, so A4 is an unknown identifier and the result
    // is that error's code, 3.
    EXPECT_EQ(QplCompile(source.c_str(), 3), 3);

    WriteSystemData(dir.Path("SYSTEM.DAT"), sysdata::kModelZmu9, {"X", "Y", "Z"});
    dir.Write("main.src", "VAR i: INTEGER;\nBEGIN\n i := Z.asmi;\nEND.");
    // The program compiles only if Z is known, which shows that the third name of the file has
    // replaced A3.
    ASSERT_EQ(QplCompile(source.c_str(), 3), 0);
    TaskCodeFile file;
    ASSERT_TRUE(DecodeTaskCode(ReadFile(dir.Path("main.CNC")), file));
    EXPECT_EQ(sysdata::TextField(file.header.identification), "CNC ZMU-9 V2.60");

    // The model stays the last one read when the file goes missing; the names do not.
    std::filesystem::remove(dir.Path("SYSTEM.DAT"));
    dir.Write("main.src", "VAR i: INTEGER;\nBEGIN\n i := A3.asmi;\nEND.");
    ASSERT_EQ(QplCompile(source.c_str(), 3), 0);
    ASSERT_TRUE(DecodeTaskCode(ReadFile(dir.Path("main.CNC")), file));
    EXPECT_EQ(sysdata::TextField(file.header.identification), "CNC ZMU-9 V2.60");

    // The file is found whatever the case of its name.
    WriteSystemData(dir.Path("system.dat"), sysdata::kModelZmu7100, {"X"});
    dir.Write("main.src", "BEGIN\n X.rp := 1;\nEND.");
    // One axis is enough here, as X is the first name. The upper-case file was removed above, so
    // the lower-case one is the only candidate for the configured name SYSTEM.DAT.
    EXPECT_EQ(QplCompile(source.c_str(), 1), 0);
}

TEST_F(LibraryTest, GetSymAxisName) {
    // Twelve chars are just enough for the longest name used below: "Spindle_11c" has 11
    // characters and the terminating NUL.
    char name[12];
    std::strcpy(name, "keep");
    // Without readable system data the result is -2 and the buffer stays untouched, which the
    // "keep" text makes visible.
    EXPECT_EQ(GetSymAxisName(0, name), -2);
    EXPECT_STREQ(name, "keep");
    // An index out of range gives -1 and empties the buffer. There is still no system-data file at
    // this point, so the -1 shows that the range error takes precedence over the missing file.
    EXPECT_EQ(GetSymAxisName(26, name), -1);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(GetSymAxisName(-1, name), -1);

    WriteSystemData(dir.Path("SYSTEM.DAT"), sysdata::kModelZmu7100, {"X", "Spindle_11c"});
    EXPECT_EQ(GetSymAxisName(1, name), 1);
    EXPECT_STREQ(name, "Spindle_11c");
    // A file that is not a system-data file.
    dir.Write("SYSTEM.DAT", std::string(27000, 'x'));
    std::strcpy(name, "keep");
    EXPECT_EQ(GetSymAxisName(1, name), -2);
    EXPECT_STREQ(name, "keep");
}

TEST_F(LibraryTest, Messages) {
    const std::string source = dir.Write("main.src", "BEGIN STOP; END.");
    ASSERT_EQ(QplCompile(source.c_str(), 2), 0);
    char text[261];
    EXPECT_EQ(GetErrNum(), 0);
    EXPECT_EQ(GetErrLine(), 0);
    // The buffer starts non-empty so that the empty text below must have been written by the call.
    std::strcpy(text, "x");
    GetErrFileName(text);
    EXPECT_EQ(Text(text), "");

    // A warning before the first error: the result is the warning's code.
    dir.Write("main.src", "{ a { b } }\nBEGIN\n STOP;\n nothing;\nEND.");
    EXPECT_EQ(QplCompile(source.c_str(), 2), 502);
    ASSERT_EQ(GetErrNum(), 2);
    EXPECT_EQ(GetErrLineX(1), 4);
    GetErrTextX(text, 1);
    EXPECT_EQ(Text(text), "Unknown identifier!");
    GetErrFileNameX(text, 1);
    EXPECT_EQ(Text(text), source);
    GetErrText(text);
    EXPECT_EQ(Text(text), "Warning: Nested comment   [type {}]!");
    EXPECT_EQ(GetErrLineX(2), 0);
    EXPECT_EQ(GetErrLineX(-1), 0);
    GetErrTextX(text, 2);
    EXPECT_EQ(Text(text), "");
    GetErrFileNameX(text, -5);
    EXPECT_EQ(Text(text), "");

    // A syntax check reports the same and writes nothing.
    std::filesystem::remove(dir.Path("main.CNC"));
    EXPECT_EQ(QplSyntaxCheck(source.c_str(), 2), 502);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("main.CNC")));
}

TEST_F(LibraryTest, Settings) {
    // One character over the limit of 250 for include and output names: all 251 are refused with
    // 1, while substr(1) leaves 250 and is accepted with 0.
    const std::string longPath(251, 'p');
    EXPECT_EQ(SetPreIncFileName("pre.inc"), 0);
    EXPECT_EQ(SetPreIncFileName(longPath.c_str()), 1);
    EXPECT_EQ(SetPostIncFileName(longPath.c_str()), 1);
    EXPECT_EQ(SetPostIncFileName(longPath.substr(1).c_str()), 0);
    EXPECT_EQ(SetCncFileName(longPath.c_str()), 1);
    EXPECT_EQ(SetSystemDatName(std::string(256, 's').c_str()), 1);
    EXPECT_EQ(SetSystemDatName(nullptr), 1);
    EXPECT_EQ(SetTaskNum(2), 2);
    EXPECT_EQ(UseLineNumbers(1), 0);
    EXPECT_EQ(UseLineNumbers(0), 1);
    EXPECT_EQ(SetCaseInsensitive(7), 1);
    EXPECT_EQ(SetCaseInsensitive(0), 0);
    EXPECT_EQ(DefIpolAxis(5), 0);
    EXPECT_EQ(SetUnits(nullptr, 3), 0);
    EXPECT_EQ(SetUserSpecCode(nullptr), 0);
    // The double arrives as two 32-bit halves, the low one first. 0x40590000 as the high half has
    // exponent 0x405 - 0x3FF = 6 and fraction 0x9/16, so the value is 1.5625 * 64 = 100.
    EXPECT_EQ(SetTRVL(0, 0x40590000), 0);  // 100.0
    // "pre.inc" and the 250-character name are still set from above. Both must be emptied before
    // the compile below and for later tests, because SetUp does not reset them.
    EXPECT_EQ(SetPreIncFileName(""), 0);
    EXPECT_EQ(SetPostIncFileName(""), 0);

    // The task number of QPL compiles goes into the header.
    const std::string source = dir.Write("main.src", "BEGIN STOP; END.");
    ASSERT_EQ(QplCompile(source.c_str(), 2), 0);
    TaskCodeFile file;
    ASSERT_TRUE(DecodeTaskCode(ReadFile(dir.Path("main.CNC")), file));
    EXPECT_EQ(file.header.taskNumber, 2);

    // Settings the compile does not use are kept as given.
    Library library;
    EXPECT_TRUE(library.SetPreIncFileName("a.inc"));
    EXPECT_FALSE(library.SetPreIncFileName(longPath.c_str()));
    // The refused long name has not replaced the earlier one.
    EXPECT_EQ(library.settings().preInclude, "a.inc");
    EXPECT_EQ(library.settings().trac, 10.0);
    EXPECT_EQ(library.settings().trvl, 1.0);
    EXPECT_TRUE(library.settings().lineNumbers);
}

TEST_F(LibraryTest, CompilesAreSerialised) {
    // Eight threads enter the library together (a barrier) with compiles large enough that the
    // calls overlap, which the test checks; the library's lock must keep them apart, so that
    // each result and each output is that of its thread's own program. Odd threads compile a
    // program whose last statement is an error.
    constexpr int kThreads = 8;
    constexpr int kStatements = 4000;
    std::vector<std::string> sources;
    for (int t = 0; t < kThreads; ++t) {
        std::string text = "VAR i: INTEGER;\nBEGIN\n";
        // The added constant is the thread's number, so programs of equal length still differ in
        // their code. An output mixed up between threads 2 and 4 would have the right size but the
        // wrong operands.
        for (int k = 0; k < kStatements; ++k) text += " i := i + " + std::to_string(t) + ";\n";
        // The error comes after all the other statements, so a failing compile also has the whole
        // program to work through.
        if (t % 2 == 1) text += " i := nothing;\n";
        sources.push_back(dir.Write("p" + std::to_string(t) + ".src", text + "END.\n"));
    }
    auto output = [&](int t) { return dir.Path("p" + std::to_string(t) + ".CNC"); };
    // Each program compiled alone: its result and its code.
    std::vector<int> expected(kThreads);
    std::vector<std::vector<std::uint8_t>> code(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        expected[t] = QplCompile(sources[t].c_str(), 2);
        code[t] = ReadFile(output(t));
        // The reference output must go, or a threaded compile that wrote nothing would be compared
        // with the file left here.
        std::filesystem::remove(output(t));
    }
    // Checks the references themselves, one of each kind; otherwise the threaded runs could agree
    // with results that are wrong.
    ASSERT_EQ(expected[0], 0);
    ASSERT_EQ(expected[1], kErrUnknownIdentifier);

    using Clock = std::chrono::steady_clock;
    bool overlapped = false;
    // Whether calls overlap depends on the scheduler, so up to five rounds are tried, ending with
    // the first one that shows an overlap.
    for (int round = 0; round < 5 && !overlapped; ++round) {
        std::barrier start(kThreads);
        // The vectors have their full size before the threads start, and a thread writes only its
        // own elements, so no lock is needed; join comes before the reads. The -1 marks a result
        // that was never set.
        std::vector<int> results(kThreads, -1);
        std::vector<std::pair<Clock::time_point, Clock::time_point>> calls(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t]() {
                start.arrive_and_wait();
                // The times are taken outside the call and so include any wait for the library's
                // lock. That is why two calls can overlap here even though their compiles run one
                // after the other.
                calls[t].first = Clock::now();
                results[t] = QplCompile(sources[t].c_str(), 2);
                calls[t].second = Clock::now();
            });
        for (std::thread& t : threads) t.join();
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(results[t], expected[t]) << t;
            const std::vector<std::uint8_t> bytes = ReadFile(output(t));
            // This must be fatal: the std::equal calls below take no end for the second range and
            // would read past it if the sizes differed.
            ASSERT_EQ(bytes.size(), code[t].size()) << t;
            if (!bytes.empty()) {
                // The date text may differ; names and code may not.
                EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 556, code[t].begin())) << t;
                EXPECT_TRUE(std::equal(bytes.begin() + kCodeStart, bytes.end(),
                                       code[t].begin() + kCodeStart))
                    << t;
            }
            std::filesystem::remove(output(t));
        }
        // Some call began before another one had ended.
        for (int a = 0; a < kThreads; ++a)
            for (int b = 0; b < kThreads; ++b)
                overlapped = overlapped || (a != b && calls[a].first < calls[b].second &&
                                            calls[b].first < calls[a].second);
    }
    EXPECT_TRUE(overlapped) << "no two compiles were under way at the same time";
}

TEST(LibraryExports, ExactlyTheCompilerFunctions) {
    // -D lists the dynamic symbols, and --defined-only drops those the library merely imports.
    const std::string command = std::string("nm -D --defined-only ") + KVC_PATH;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char address[64], type[8], name[256];
        // The widths are one less than the buffers, leaving room for the NUL. A line without
        // address, type and name is skipped.
        if (std::sscanf(line, "%63s %7s %255s", address, type, name) == 3) names.push_back(name);
    }
    // A non-zero status means that nm could not run or read the library, which would otherwise
    // look like a list with missing exports.
    ASSERT_EQ(::pclose(pipe), 0);
    std::sort(names.begin(), names.end());
    // Both lists are sorted before the comparison, so the order here is free. An additional export
    // fails the test just as a missing one does, so a new function must be entered here too.
    std::vector<std::string> expected = {"QplCompile",
                                         "QplSyntaxCheck",
                                         "CncCompile",
                                         "CncSyntaxCheck",
                                         "DefIpolAxis",
                                         "GetErrNum",
                                         "GetErrLine",
                                         "GetErrLineX",
                                         "GetErrText",
                                         "GetErrTextX",
                                         "GetErrFileName",
                                         "GetErrFileNameX",
                                         "SetSystemDatName",
                                         "SetPreIncFileName",
                                         "SetPostIncFileName",
                                         "SetCncFileName",
                                         "SetUnits",
                                         "SetTaskNum",
                                         "SetTRVL",
                                         "SetTRAC",
                                         "UseLineNumbers",
                                         "SetCaseInsensitive",
                                         "GetSymAxisName",
                                         "SetUserSpecCode"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// load_system_data through a host program's file functions.
TEST(SystemFile, RemoteReads) {
    TempDir dir;
    WriteSystemData(dir.Path("SYSTEM.DAT"), sysdata::kModelZmu7000, {"Q"});
    struct Context {
        std::string root;
        int opens = 0;
    } context{dir.root(), 0};
    RemoteFileFunctions remote;
    remote.context = &context;
    // The lambdas capture nothing, as they must to become plain function pointers; their state
    // comes in through the context pointer. The FILE pointer travels as the 64-bit handle, so a
    // failed fopen becomes handle 0.
    remote.open = [](void* c, const char* name, const char* mode) -> std::uint64_t {
        auto* ctx = static_cast<Context*>(c);
        ++ctx->opens;
        return reinterpret_cast<std::uint64_t>(std::fopen((ctx->root + "/" + name).c_str(), mode));
    };
    remote.read = [](void*, void* buffer, std::size_t size, std::size_t count,
                     std::uint64_t handle) {
        return std::fread(buffer, size, count, reinterpret_cast<std::FILE*>(handle));
    };
    remote.close = [](void*, std::uint64_t handle) {
        std::fclose(reinterpret_cast<std::FILE*>(handle));
    };
    SystemFile file;
    // A first argument of 1 selects the installed remote functions; 0, used further down, reads
    // the file directly.
    EXPECT_FALSE(LoadSystemFile(1, "SYSTEM.DAT", file)) << "no remote functions installed";
    SetRemoteFileFunctions(&remote);
    ASSERT_TRUE(LoadSystemFile(1, "SYSTEM.DAT", file));
    // The whole load goes through a single open, and the count proves that the host's functions
    // were used.
    EXPECT_EQ(context.opens, 1);
    EXPECT_EQ(sysdata::AxisName(file.axis[0]), "Q");
    EXPECT_EQ(sysdata::ModelFromSysfileHeader(file.header), sysdata::kModelZmu7000);
    // The context is a local of this test, so the functions must not stay installed after it ends.
    SetRemoteFileFunctions(nullptr);

    // A file cut short fails at the part it cannot read whole.
    const std::vector<std::uint8_t> bytes = ReadFile(dir.Path("SYSTEM.DAT"));
    std::FILE* f = std::fopen(dir.Path("short.dat").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size() - 10, f);
    std::fclose(f);
    EXPECT_FALSE(LoadSystemFile(0, dir.Path("short.dat").c_str(), file));
    // The complete file loads into the same object after the failure, so it was the ten missing
    // bytes that made the short one fail.
    EXPECT_TRUE(LoadSystemFile(0, dir.Path("SYSTEM.DAT").c_str(), file));
}

}  // namespace
}  // namespace zmu::compiler
