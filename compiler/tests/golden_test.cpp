// The controller's built-in start-up program LLCncBuffer compiled from its QPL source, word for
// word with its source lines; and the command-line tools on compiled programs.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "compile_support.h"
#include "golden.h"
#include "zmu/sysdata/parmake.h"
#include "zmu/sysdata/systemdata.h"

namespace zmu::compiler {
namespace {

using testing::Compiled;
using testing::CompileFixture;
using testing::CompileSetup;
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

// The note of kvcc --din when the axes have no letter names.
constexpr const char* kDinNamesNote =
    "kvcc: note: DIN 66025 blocks name axes by letters only; a system-data file made with "
    "parmake's DIN option names them X, Y, Z, A, B, C, X1, ...\n";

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
    EXPECT_TRUE(
        std::equal(c.bytes.begin() + kCodeStart, c.bytes.end(), golden.begin() + kCodeStart))
        << testing::Listing(c.file, true);
    // The event block is empty in both.
    EXPECT_TRUE(std::equal(c.bytes.begin() + kEventBlockAddress, c.bytes.begin() + kCodeStart,
                           golden.begin() + kEventBlockAddress));

    const Execution dump = Execute(std::string(CNCDUMP_PATH) + " --verify " + dir.Path("main.cnc"));
    EXPECT_EQ(dump.status, 0) << dump.output;
    EXPECT_NE(dump.output.find("verify: passed"), std::string::npos);
}

// Writes a V2.60 system-data file of the ZMU-7100 as parmake makes it: axes named A1 to A26,
// or X, Y, Z, A, B, C, X1, ... with the DIN option.
void WriteSystemData(const std::string& path, bool dinNames = false) {
    sysdata::ParmakeOptions options;
    options.din = dinNames;
    const sysdata::SystemData data =
        sysdata::GenerateSystemData(options, "Tue Mai 05 08:04:09: 2015");
    ASSERT_EQ(sysdata::SaveSystemData(path, data), sysdata::WriteStatus::Ok);
}

class KvccTest : public ::testing::Test {
  protected:
    void SetUp() override { WriteSystemData(dir.Path("SYSTEM.DAT")); }
    std::string Kvcc(const std::string& arguments) const {
        return std::string(KVCC_PATH) + " --sysdat " + dir.Path("SYSTEM.DAT") + " " + arguments;
    }
    // kvcc in the test's directory, where its default system-data file SYSTEM.DAT lies (or
    // not), with a time limit that only turns a hang into a failure.
    Execution KvccHere(const std::string& arguments) const {
        return Execute("cd " + dir.root() + " && timeout 20 " + std::string(KVCC_PATH) + " " +
                       arguments);
    }
    testing::TempDir dir;
};

TEST_F(KvccTest, CompilesChecksAndReports) {
    const std::string source =
        dir.Write("prog.src", "VAR i: INTEGER;\nBEGIN\n i := A3.an;\nEND.\n");
    Execution run = Execute(Kvcc("--axes 3 --task 1 " + source));
    EXPECT_EQ(run.status, 0) << run.output;
    const std::vector<std::uint8_t> bytes = ReadBytes(dir.Path("prog.CNC"));
    // One line: the file written, its code size, task and model.
    EXPECT_EQ(run.output, "kvcc: " + dir.Path("prog.CNC") +
                              " written: " + std::to_string(bytes.size() - kCodeStart) +
                              " bytes of code, task 1, CNC ZMU-7100 V2.60\n");
    TaskCodeFile file;
    ASSERT_TRUE(DecodeTaskCode(bytes, file));
    EXPECT_EQ(file.header.taskNumber, 1);
    run = Execute(std::string(CNCDUMP_PATH) + " --verify " + dir.Path("prog.CNC"));
    EXPECT_EQ(run.status, 0) << run.output;

    // Two axes: A3 is unknown. The first error's number, file, line and text are printed, with
    // a note that the system data name A3 for an axis beyond the two; a check writes nothing.
    std::filesystem::remove(dir.Path("prog.CNC"));
    run = Execute(Kvcc("--axes 2 --check " + source));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output,
              "kvcc: error 3 in " + source +
                  ", line 3: Unknown identifier!\n"
                  "   i := A3.an;\n"
                  "        ^~\n"
                  "kvcc: note: A3 is axis 3 of the system data, and the program is compiled "
                  "for 2 axes (--axes 2): the machine has no such axis\n");
    EXPECT_FALSE(std::filesystem::exists(dir.Path("prog.CNC")));

    // --din compiles a DIN 66025 part program; set numbers must not fall. The axes named A1,
    // A2, ... cannot be written in its blocks, which a note says.
    const std::string part = dir.Write("part.din", "%\nN20 M3\nN10 M30\n%\n");
    run = Execute(Kvcc("--din " + part));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, std::string(kDinNamesNote) + "kvcc: error 2051 in " + part +
                              ", line 3: Error in set number!\n  N10 M30\n   ^~\n");

    for (const char* wrong :
         {"", "--axes 27 x.src", "--task 4 x.src", "--bogus x.src", "a.src b.src"})
        EXPECT_EQ(Execute(Kvcc(wrong)).status, 2) << wrong;
}

// Bytes after the last instruction of a task file are reported, and the dump then ends with 1,
// with --verify and without; so are words past the end that are no instruction a download can
// run.
TEST_F(KvccTest, CncdumpEndsWithAnErrorAfterTrailingBytes) {
    const std::string source = dir.Write("prog.src", "BEGIN\n  CI[0] := 1;\nEND.\n");
    ASSERT_EQ(Execute(Kvcc("--task 1 " + source)).status, 0);
    const std::vector<std::uint8_t> whole = ReadBytes(dir.Path("prog.CNC"));
    struct Case {
        std::vector<std::uint8_t> tail;
        const char* plain;   // what the dump says without --verify
        const char* verify;  // and with it
    };
    const Case cases[] = {
        {{0x41},
         "trailing bytes after the last instruction",
         "trailing bytes after the last instruction"},
        {{0, 0, 0},
         "trailing bytes after the last instruction",
         "trailing bytes after the last instruction"},
        {{0x41, 0x42, 0x43, 0x44}, "is no instruction", "is no instruction"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, nullptr, "execution runs past the end of the code"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = whole;
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        const std::string file = dir.Path("tail.CNC");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        for (const bool verify : {false, true}) {
            const char* says = verify ? c.verify : c.plain;
            const Execution run =
                Execute(std::string(CNCDUMP_PATH) + (verify ? " --verify " : " ") + file);
            SCOPED_TRACE(std::to_string(c.tail.size()) + (verify ? " --verify" : ""));
            if (says == nullptr) {
                EXPECT_EQ(run.status, 0) << run.output;  // listed: the words are an instruction
                continue;
            }
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_NE(run.output.find(says), std::string::npos) << run.output;
        }
    }
}

TEST_F(KvccTest, NotesOnTheAxisNames) {
    // Without readable system data the axes are A1 to An; DIN 66025 blocks need letter names. A
    // file written without system data names no controller model, which a second line says; a
    // named --sysdat that cannot be read is refused before anything is compiled.
    const std::string part = dir.Write("part.din", "%\nN10 M30\n%\n");
    WriteSystemData(dir.Path("din.dat"), true);
    const std::string fifo = dir.Path("fifo.dat");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string noData = "kvcc: note: no system data read from ";
    const std::string defaults =
        " (missing, no regular file or no system-data file): the axes "
        "are named A1 to A";
    const std::string unreadable =
        " cannot be read (missing, no regular file or no system-data "
        "file): nothing compiled\n";
    struct Case {
        const char* what;
        std::string arguments;
        bool removeDefault;  // no SYSTEM.DAT in the directory
        std::string output;
        int status = 0;
        int lines = 1;  // after the notes: the written or checked line, and the one on the model
    };
    const Case cases[] = {
        {"DIN without system data", "--din --axes 3 part.din", true,
         noData + "SYSTEM.DAT" + defaults + "3\n" + kDinNamesNote, 0, 2},
        {"DIN with A1, A2, ...", "--din part.din", false, kDinNamesNote},
        {"DIN with letter names", "--din --sysdat din.dat part.din", false, ""},
        {"QPL without system data", "--check prog.src", true, ""},
        {"a missing --sysdat", "--check --sysdat none.dat prog.src", false,
         "kvcc: the system data none.dat" + unreadable, 2, 0},
        {"a FIFO as --sysdat", "--check --axes 2 --sysdat " + fifo + " prog.src", false,
         "kvcc: the system data " + fifo + unreadable, 2, 0},
        {"a directory as --sysdat", "--check --sysdat " + dir.root() + " prog.src", false,
         "kvcc: the system data " + dir.root() + unreadable, 2, 0},
    };
    dir.Write("prog.src", "BEGIN\n STOP;\nEND.\n");
    for (const Case& c : cases) {
        if (c.removeDefault) std::filesystem::remove(dir.Path("SYSTEM.DAT"));
        const Execution run = KvccHere(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.output;
        // The notes, then the line of a successful compile or check (and the one on the model).
        EXPECT_EQ(run.output.substr(0, c.output.size()), c.output) << c.what;
        const std::string last = run.output.substr(std::min(c.output.size(), run.output.size()));
        EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), c.lines) << c.what << "\n" << last;
        if (c.lines > 0) {
            EXPECT_TRUE(last.starts_with("kvcc: part.CNC written: ") ||
                        last == "kvcc: prog.src: no errors\n")
                << c.what << "\n"
                << last;
        }
        if (c.lines == 2) {
            EXPECT_NE(
                last.find("\nkvcc: part.CNC names no controller model (no system data was read): "
                          "a download refuses it"),
                std::string::npos)
                << c.what << "\n"
                << last;
        }
        WriteSystemData(dir.Path("SYSTEM.DAT"));
    }
}

TEST_F(KvccTest, InputsThatAreNoRegularFilesAreRefusedUnread) {
    // A FIFO without a writer would block the compile for ever; each one is an open error.
    const std::string fifo = dir.Path("fifo.src");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string includer = dir.Write("inc.src", "BEGIN\n{$I fifo.src}\nEND.\n");
    Execution run = KvccHere("--sysdat SYSTEM.DAT " + fifo);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.output, "kvcc: error 5 in " + fifo + ": Open File(2): " + fifo + "\n");
    run = KvccHere("--sysdat SYSTEM.DAT " + includer);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.output, "kvcc: error 5 in " + includer + ", line 2: Open File(1): " + fifo +
                              "\n  {$I fifo.src}\n  ^\n");
    run = KvccHere("--sysdat SYSTEM.DAT /dev/zero");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Open File(2): /dev/zero"), std::string::npos) << run.output;
}

TEST_F(KvccTest, WarningsDoNotHideTheFirstError) {
    // 120 nested comments fill the message store with warnings before the error.
    std::string text;
    for (int i = 0; i < 120; ++i) text += "{ a { nested } comment }\n";
    text += "BEGIN\n STOP\n STOP;\nEND.\n";
    const std::string source = dir.Write("warned.src", text);
    const Execution run = Execute(Kvcc(source));
    EXPECT_EQ(run.status, 1);
    const std::string warning =
        "kvcc: " + source + ", line 1: Warning: Nested comment   [type {}]!\n";
    EXPECT_EQ(run.output.rfind(warning, 0), 0u) << run.output;
    // The last record is the error, then where the ";" is missing (three lines).
    const std::string error = "kvcc: error 85 in " + source +
                              ", line 123: \";\" expected!\n"
                              "kvcc: note: the \";\" is missing at the end of line 122:\n"
                              "   STOP\n"
                              "       ^\n";
    ASSERT_GE(run.output.size(), error.size());
    EXPECT_EQ(run.output.substr(run.output.size() - error.size()), error) << run.output;
    std::size_t lines = 0;
    for (char c : run.output) lines += c == '\n';
    EXPECT_EQ(lines, 100u + 3u);
}

TEST_F(KvccTest, PatchTableOverflowSaysWhatToDo) {
    std::string text = "VAR b: BOOLEAN;\nBEGIN\n";
    for (int i = 0; i <= kPatchTableSize; ++i) text += " IF b THEN STOP;\n";
    const std::string source = dir.Write("long.src", text + "END.\n");
    const Execution run = Execute(Kvcc(source));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        run.output,
        "kvcc: error 1002 in " + source +
            ", line 4003: Internal Error! -Patchfield overflow -\n"
            "   IF b THEN STOP;\n"
            "             ^~~~\n"
            "kvcc: note: the program has more than 4000 forward jumps (IF, ELSE, WHILE, FOR, GOTO "
            "to a later label); split it into procedures that are called where their code "
            "repeats\n");
}

TEST_F(KvccTest, LoopsCloseWithTheLineWhereTheirBodyBegan) {
    // A loop body is one statement: a compound body began at its BEGIN, whatever it holds.
    const std::string source = dir.Write("loops.src",
                                         "VAR i, n: INTEGER;\n"               // 1
                                         "BEGIN\n"                            // 2
                                         " i := 3;\n"                         // 3
                                         " WHILE i > 0 DO\n"                  // 4
                                         " BEGIN\n"                           // 5
                                         "  n := n + i;\n"                    // 6
                                         "  i := i - 1;\n"                    // 7
                                         " END;\n"                            // 8
                                         " FOR i := 1 TO 2 DO\n"              // 9
                                         " BEGIN\n"                           // 10
                                         "  n := n + 1;\n"                    // 11
                                         "  IF n > 5 THEN\n"                  // 12
                                         "   n := n * 2;\n"                   // 13
                                         " END;\n"                            // 14
                                         " WHILE n > 0 DO\n"                  // 15
                                         "  n := n - 1;\n"                    // 16
                                         " FOR i := 1 TO 2 DO n := n + 1;\n"  // 17
                                         "END.\n");
    const Execution run = Execute(Kvcc("--axes 1 " + source));
    ASSERT_EQ(run.status, 0) << run.output;
    TaskCodeFile file;
    ASSERT_TRUE(DecodeTaskCode(ReadBytes(dir.Path("loops.CNC")), file));
    // Per backward jump: the lines of the two instructions three and two before it (a WHILE:
    // the push and operator of its body's last assignment; a FOR: its increment's push 1 and
    // add) and the jump's own line.
    std::vector<std::string> closing;
    for (std::size_t i = 0; i < file.code.size(); ++i) {
        const DecodedInstruction& ins = file.code[i];
        if (ins.opcode == op::Jump &&
            static_cast<std::uint32_t>(ins.operands[0].value) < ins.address)
            closing.push_back(std::to_string(file.code[i - 3].line) + " " +
                              std::to_string(file.code[i - 2].line) + " " +
                              std::to_string(ins.line));
    }
    // WHILE with a compound body: its jump has line 5 (the BEGIN), not 7; FOR with a compound
    // body: increment and jump have line 10, not 13; a simple body: the line of that statement.
    EXPECT_EQ(closing, (std::vector<std::string>{"7 7 5", "10 10 10", "16 16 16", "17 17 17"}));
}

TEST_F(KvccTest, TheFirstErrorShowsItsLineWithTheWordMarked) {
    // Each source has one fault; kvcc prints the error line, then the source line (indented by
    // two) and a mark under the word.
    struct Case {
        const char* what;
        const char* text;
        std::string after_error;  // what follows the error line
    };
    const Case cases[] = {
        {"a misspelt variable", "VAR count: INTEGER;\nBEGIN\n  cuont := 3;\nEND.\n",
         "    cuont := 3;\n    ^~~~~\n"},
        {"an axis beyond the axes compiled for", "VAR x: DOUBLE;\nBEGIN\n\tx := A9.rp;\nEND.\n",
         "  \tx := A9.rp;\n  \t     ^~\nkvcc: note: A9 is axis 9 of the system data, and the "
         "program "
         "is compiled for 2 axes (--axes 2): the machine has no such axis\n"},
        {"an axis the system data does not define", "VAR x: DOUBLE;\nBEGIN\n\tx := Q9.rp;\nEND.\n",
         "  \tx := Q9.rp;\n  \t     ^~\n"},
        {"a misspelt instruction", "BEGIN\n  STPO;\nEND.\n", "    STPO;\n    ^~~~\n"},
        {"a missing semicolon", "BEGIN\n  STOP\n  STOP;\nEND.\n",
         "kvcc: note: the \";\" is missing at the end of line 2:\n    STOP\n        ^\n"},
        {"a missing semicolon after an assignment, an assignment next",
         "VAR n: INTEGER;\nBEGIN\n  n := 5\n  n := 6;\nEND.\n",
         "kvcc: note: the \";\" is missing at the end of line 3:\n    n := 5\n          ^\n"},
        {"a missing semicolon after an indexed assignment",
         "BEGIN\n  CI[1] := 5 + CI[0]\n  CI[2] := 6;\nEND.\n",
         "kvcc: note: the \";\" is missing at the end of line 2:\n    CI[1] := 5 + CI[0]\n         "
         "             ^\n"},
        {"two values side by side on one line", "VAR n: INTEGER;\nBEGIN\n  n := 5 n;\nEND.\n",
         "    n := 5 n;\n           ^\n"},
    };
    for (const Case& c : cases) {
        const std::string source = dir.Write("fault.src", c.text);
        const Execution run = Execute(Kvcc("--axes 2 --check " + source));
        EXPECT_EQ(run.status, 1) << c.what;
        const std::size_t end_of_error = run.output.find('\n');
        ASSERT_NE(end_of_error, std::string::npos) << c.what;
        EXPECT_EQ(run.output.substr(end_of_error + 1), c.after_error) << c.what << "\n"
                                                                      << run.output;
        // A note on a missing ";" goes with the error that names it.
        if (c.after_error.starts_with("kvcc: note: the \";\"")) {
            EXPECT_NE(run.output.find(": \";\" expected!\n"), std::string::npos) << c.what << "\n"
                                                                                 << run.output;
        }
    }
}

}  // namespace
}  // namespace zmu::compiler
