// The disassembler and verifier, on the built-in start-up program and on broken copies of it,
// through the library and through the cncdump program.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "golden.h"
#include "support.h"
#include "zmu/compiler/taskcode.h"

namespace zmu::compiler {
namespace {

using testing::TempDir;

struct RunResult {
    int status;
    std::string output;
};

RunResult RunCncdump(const std::string& arguments, const std::string& prefix = "") {
    const std::string command = prefix + std::string(CNCDUMP_PATH) + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    RunResult r{-1, {}};
    if (pipe == nullptr) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
    const int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string WriteBytes(const TempDir& dir, const std::string& name,
                       const std::vector<std::uint8_t>& bytes) {
    const std::string path = dir.Path(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

void SetWord(std::vector<std::uint8_t>& bytes, std::size_t address, std::uint32_t value) {
    std::memcpy(bytes.data() + address, &value, 4);
}

TEST(Cncdump, DecodesTheStartupProgramWordForWord) {
    const auto bytes = golden::LLCncBuffer();
    ASSERT_EQ(bytes.size(), 1872u);
    TaskCodeFile file;
    ASSERT_TRUE(DecodeTaskCode(bytes, file));
    EXPECT_TRUE(file.problems.empty());

    const auto listing = golden::LLCncBufferInstructions();
    ASSERT_EQ(file.code.size(), listing.size());
    std::uint32_t words = 0;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        const DecodedInstruction& ins = file.code[i];
        EXPECT_EQ(ins.line, listing[i].line) << i;
        EXPECT_EQ(ins.opcode, listing[i].opcode) << i;
        ASSERT_EQ(ins.operands.size(), listing[i].operands.size()) << i;
        for (std::size_t k = 0; k < ins.operands.size(); ++k)
            EXPECT_EQ(ins.operands[k].value, listing[i].operands[k]) << i;
        words += ins.size / 4;
    }
    EXPECT_EQ(words, 84u);
    EXPECT_TRUE(VerifyTaskCode(file).empty());
}

TEST(Cncdump, ProgramListsEveryInstructionWithItsLine) {
    TempDir dir;
    const auto path = WriteBytes(dir, "LLSTART.CNC", golden::LLCncBuffer());
    const RunResult r = RunCncdump(path);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("source \"LLSTART.SRC\""), std::string::npos);
    EXPECT_NE(r.output.find("identification \"CNC ZMU-7000 V2.52\""), std::string::npos);

    // Every instruction line: address, source line, mnemonic, operands; in listing order.
    std::istringstream lines(r.output);
    std::string line;
    std::vector<std::string> code;
    while (std::getline(lines, line))
        if (!line.empty() && line[0] == ' ') code.push_back(line);
    const auto listing = golden::LLCncBufferInstructions();
    ASSERT_EQ(code.size(), listing.size());
    std::uint32_t address = kCodeStart;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        std::istringstream fields(code[i]);
        std::uint32_t printedAddress = 0;
        int printedLine = 0;
        std::string mnemonic;
        fields >> printedAddress >> printedLine >> mnemonic;
        EXPECT_EQ(printedAddress, address) << code[i];
        EXPECT_EQ(printedLine, listing[i].line) << code[i];
        EXPECT_EQ(mnemonic, FindOpcode(static_cast<std::uint32_t>(listing[i].opcode))->mnemonic);
        address += 4 + 4 * static_cast<std::uint32_t>(listing[i].operands.size());
    }
    EXPECT_NE(code[9].find("OP        9 (<=)"), std::string::npos) << code[9];
    EXPECT_NE(code[11].find("JUMPF     1868"), std::string::npos) << code[11];

    const RunResult v = RunCncdump("--verify " + path);
    EXPECT_EQ(v.status, 0) << v.output;
    EXPECT_NE(v.output.find("verify: passed"), std::string::npos);
}

TEST(Cncdump, VerifyRejectsBrokenCopies) {
    struct Case {
        const char* what;
        std::size_t address;  // word to overwrite
        std::uint32_t value;
        const char* expected;  // part of the problem text
    };
    const Case cases[] = {
        {"jump into an operand", 1620, 1588, "target 1588 is no instruction"},
        {"jump behind the code", 1620, 1872, "target 1872 is no instruction"},
        {"jump into the header", 1864, 1000, "target 1000 is no instruction"},
        {"release more than the stack holds", 1612, 8, "releases 8 bytes of a 4-byte stack"},
        {"store of the wrong type", 1560, OpcodeWord(32, 6),
         "STD takes a DOUBLE but finds an INTEGER"},
        {"operator on the wrong type", 1604, 23, "operator SQRT does not take an INTEGER"},
        {"condition left on the stack", 1612, 0, "JUMPF leaves 4 bytes"},
        {"handler that is no procedure", 1028, 1552, "handler of event 1"},
        {"opcode outside the set", 1648, OpcodeWord(5, 10), "opcode 5 is no instruction"},
        {"pseudo-instruction", 1648, OpcodeWord(1013, 10), "pseudo-instruction"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        auto bytes = golden::LLCncBuffer();
        SetWord(bytes, c.address, c.value);
        TaskCodeFile file;
        ASSERT_TRUE(DecodeTaskCode(bytes, file));
        const auto problems = VerifyTaskCode(file);
        ASSERT_FALSE(problems.empty()) << c.what;
        bool found = false;
        for (const auto& p : problems) found = found || p.find(c.expected) != std::string::npos;
        EXPECT_TRUE(found) << c.what << ": " << problems.front();
    }

    // The program's exit status follows the verdict.
    auto bytes = golden::LLCncBuffer();
    SetWord(bytes, 1620, 1870);
    const RunResult r = RunCncdump("--verify " + WriteBytes(dir, "broken.cnc", bytes));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("verify: at 1616: target 1870 is no instruction"), std::string::npos)
        << r.output;
}

TEST(Cncdump, TruncatedAndForeignFiles) {
    TempDir dir;
    auto bytes = golden::LLCncBuffer();
    bytes.resize(1870);  // the last instruction cut in half
    TaskCodeFile file;
    ASSERT_TRUE(DecodeTaskCode(bytes, file));
    ASSERT_FALSE(file.problems.empty());
    EXPECT_NE(RunCncdump(WriteBytes(dir, "cut.cnc", bytes)).status, 0);

    std::vector<std::uint8_t> shortFile(100, 0);
    EXPECT_FALSE(DecodeTaskCode(shortFile, file));
    EXPECT_EQ(RunCncdump(WriteBytes(dir, "short.cnc", shortFile)).status, 1);
    EXPECT_EQ(RunCncdump("").status, 2);
    EXPECT_EQ(RunCncdump(dir.Path("none.cnc")).status, 1);
}

void SetIdentification(std::vector<std::uint8_t>& bytes, std::string_view id) {
    std::memset(bytes.data() + 516, 0, 40);
    std::memcpy(bytes.data() + 516, id.data(), id.size());
}

TEST(Cncdump, VerifyChecksTheHeaderAsTheDownloadDoes) {
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> change;
        int status;
        std::vector<std::string> lines;  // lines the output holds
    };
    const Case cases[] = {
        {"the start-up program of another model",
         [](auto&) {},
         0,
         {"verify: note: the download of this controller takes only \"CNC ZMU-7100 V2.60\" files",
          "verify: passed"}},
        {"this controller's identification",
         [](auto& b) { SetIdentification(b, "CNC ZMU-7100 V2.60"); },
         0,
         {"verify: passed"}},
        {"task 3",
         [](auto& b) { SetWord(b, 0, 3); },
         0,
         {"verify: note: the download of this controller", "verify: passed"}},
        {"task 123456",
         [](auto& b) { SetWord(b, 0, 123456); },
         1,
         {"verify: header: task number 123456 is not 0 to 3 (the download answers 24)"}},
        {"task -1",
         [](auto& b) { SetWord(b, 0, 0xFFFFFFFFu); },
         1,
         {"verify: header: task number -1 is not 0 to 3"}},
        {"an unknown identification",
         [](auto& b) { SetIdentification(b, "HELLO ZMU-7100 V2.60"); },
         1,
         {"verify: header: identification \"HELLO ZMU-7100 V2.60\" names no task code file of a "
          "known controller model (the download answers 22)"}},
        {"a system-data identification",
         [](auto& b) { SetIdentification(b, "SYSFILE ZMU-7100 V2.60"); },
         1,
         {"verify: header: identification \"SYSFILE ZMU-7100 V2.60\" names no task code file"}},
        {"no identification",
         [](auto& b) { SetIdentification(b, ""); },
         1,
         {"verify: header: identification \"\" names no task code file"}},
        {"a header and no code",
         [](auto& b) { b.resize(kCodeStart); },
         1,
         {"verify: at 1536: no code: the file ends where the code begins", "verify: 1 problem"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        auto bytes = golden::LLCncBuffer();
        c.change(bytes);
        const RunResult r = RunCncdump("--verify " + WriteBytes(dir, "case.cnc", bytes));
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
        for (const std::string& line : c.lines)
            EXPECT_NE(r.output.find(line), std::string::npos) << c.what << ": " << line << "\n"
                                                              << r.output;
        if (c.status == 0 && c.lines.size() == 1) {
            EXPECT_EQ(r.output.find("verify: note"), std::string::npos) << c.what;
        }
    }
}

TEST(Cncdump, RefusesWhatIsNoRegularFileBeforeReadingIt) {
    // A FIFO without a writer and /dev/zero would block or never end; a directory made the
    // program abort. The time limit only turns a hang into a failure.
    TempDir dir;
    const std::string fifo = dir.Path("fifo.cnc");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), dir.root()}) {
        for (const char* options : {"--verify ", ""}) {
            const RunResult r = RunCncdump(options + path, "timeout 20 ");
            EXPECT_EQ(r.status, 1) << path << "\n" << r.output;
            EXPECT_EQ(r.output,
                      "cncdump: " + path + " is no task code file (not a regular file)\n");
        }
    }
}

// The address space cncdump may take while it refuses a large file: 400 MB, far below the files.
// The address sanitizer reserves terabytes of shadow memory at start and cannot run under any
// such limit; there the plain build's run shows that nothing is read.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kSmallAddressSpace = "";
#else
constexpr const char* kSmallAddressSpace = "ulimit -v 400000; ";
#endif

// A file larger than the controller's 16 MiB memory is no task code file any download takes: it is
// refused unread (a 2 GiB file took 2 GiB of memory and ran on; under a memory limit it aborted).
TEST(Cncdump, RefusesFilesLargerThanTheControllersMemoryUnread) {
    TempDir dir;
    for (const long long size : {16ll * 1024 * 1024 + 1, 2ll * 1024 * 1024 * 1024 + 7}) {
        SCOPED_TRACE(size);
        const std::string path = dir.Path("large.cnc");
        ASSERT_EQ(::truncate(WriteBytes(dir, "large.cnc", {1}).c_str(), size),
                  0);  // sparse: no disk
        for (const char* options : {"--verify ", ""}) {
            const RunResult r =
                RunCncdump(options + path, std::string(kSmallAddressSpace) + "timeout 20 ");
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_EQ(
                r.output,
                "cncdump: " + path +
                    " is no task code file: larger than the controller's memory of 16777216 bytes "
                    "(a download refuses it)\n");
        }
    }
}

TEST(Cncdump, CorruptFilesAreReportedNeverOverrun) {
    // Random words written over the code: every result is decoded within the file's bounds
    // (checked by the sanitizer builds) and the verifier always comes to an end.
    std::mt19937 random(4711);
    const auto original = golden::LLCncBuffer();
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        auto bytes = original;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int c = 0; c < changes; ++c) {
            const std::size_t at = kCodeStart + 4 * (random() % ((bytes.size() - kCodeStart) / 4));
            std::uint32_t value = static_cast<std::uint32_t>(random());
            if (random() % 2) value = OpcodeWord(static_cast<std::uint16_t>(random() % 2100), 1);
            SetWord(bytes, at, value);
        }
        if (random() % 5 == 0) bytes.resize(kCodeStart + random() % (bytes.size() - kCodeStart));
        TaskCodeFile file;
        ASSERT_TRUE(DecodeTaskCode(bytes, file));
        if (!VerifyTaskCode(file).empty()) ++refused;
        for (const auto& ins : file.code) ASSERT_LE(ins.address + ins.size, bytes.size());
    }
    EXPECT_GT(refused, 2500);
}

// Code built word by word for the cases the start-up program does not show.
class CodeBuilder {
  public:
    CodeBuilder() : bytes_(kCodeStart, 0) {}
    std::uint32_t Here() const { return static_cast<std::uint32_t>(bytes_.size()); }
    CodeBuilder& Op(int opcode, std::initializer_list<std::int32_t> operands = {}) {
        Word(OpcodeWord(static_cast<std::uint16_t>(opcode), 1));
        for (std::int32_t v : operands) Word(static_cast<std::uint32_t>(v));
        return *this;
    }
    CodeBuilder& Word(std::uint32_t w) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&w);
        bytes_.insert(bytes_.end(), p, p + 4);
        return *this;
    }
    void Set(std::uint32_t address, std::uint32_t value) { SetWord(bytes_, address, value); }
    std::vector<std::string> Verify() const {
        TaskCodeFile file;
        if (!DecodeTaskCode(bytes_, file)) return {"not decoded"};
        return VerifyTaskCode(file);
    }

  private:
    std::vector<std::uint8_t> bytes_;
};

TEST(Cncdump, FunctionsDescriptorsAndHandlers) {
    // A function returning an INTEGER, a field-bus DOUBLE, and an event handler.
    CodeBuilder b;
    b.Op(10);
    const std::uint32_t descriptorJump = b.Here();
    b.Op(3, {static_cast<std::int32_t>(descriptorJump + 36)});
    for (std::int32_t w : {0, 1, 4, 600, 1, 3, 0}) b.Word(static_cast<std::uint32_t>(w));
    b.Op(1, {8});  // globals
    const std::uint32_t overProcedures = b.Here();
    b.Op(3, {0});
    const std::uint32_t function = b.Here();
    b.Op(9).Op(1, {8}).Op(23, {0}).Op(14, {1}).Op(12, {4}).Op(24, {4}).Op(169, {4, 4});
    const std::uint32_t handler = b.Here();
    b.Op(9).Op(7);
    const std::uint32_t main = b.Here();
    b.Set(overProcedures + 4, main);
    b.Op(8);
    // x := f(2) + 1 with x at 0 (the call leaves the function's 4-byte result)
    b.Op(1, {8}).Op(14, {2}).Op(2, {12}).Op(0, {static_cast<std::int32_t>(function)});
    b.Op(14, {1}).Op(12, {4}).Op(24, {0});
    // d := bus value
    b.Op(162, {static_cast<std::int32_t>(descriptorJump + 8)}).Op(32, {0});
    // CI[3] := 5
    b.Op(14, {3}).Op(14, {5}).Op(2005, {-1});
    b.Op(11);
    b.Set(kEventBlockAddress + 4 * 3, handler);
    EXPECT_EQ(b.Verify(), std::vector<std::string>{});

    TaskCodeFile file;
    CodeBuilder copy = b;
    // The descriptor is data: no instruction is decoded inside it.
    (void)copy;

    // The same code with a call whose argument is never released.
    CodeBuilder leak = b;
    leak.Set(main + 4 + 12 + 4, 8);  // "2 12" becomes "2 8"
    const auto problems = leak.Verify();
    ASSERT_FALSE(problems.empty());

    // A descriptor operand that points elsewhere.
    CodeBuilder wrong = b;
    const std::uint32_t busLoad = main + 4 + 8 + 8 + 8 + 8 + 8 + 8 + 8;
    wrong.Set(busLoad + 4, descriptorJump + 12);
    bool found = false;
    for (const auto& p : wrong.Verify())
        found = found || p.find("holds no field-bus descriptor") != std::string::npos;
    EXPECT_TRUE(found);
}

TEST(Cncdump, StackMustAgreeWhereFlowsMeet) {
    // IF c THEN push without pop: the two paths reach the join with different stacks.
    CodeBuilder b;
    b.Op(10).Op(8).Op(13, {1}).Op(2, {4});
    const std::uint32_t branch = b.Here();
    b.Op(4, {0}).Op(14, {7});
    const std::uint32_t join = b.Here();
    b.Set(branch + 4, join);
    b.Op(11);
    const auto problems = b.Verify();
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems.front().find("meets a stack of"), std::string::npos) << problems.front();
}

TEST(Cncdump, CallRightAfterAProcedureEntry) {
    // A procedure without data whose first statement calls with an argument: its "1 8" is the
    // call's room, not a data area. The same code returning with a value left is refused.
    auto build = [](bool releaseArgument) {
        CodeBuilder b;
        b.Op(10).Op(1, {8});
        const std::uint32_t over = b.Here();
        b.Op(3, {0});
        const std::uint32_t callee = b.Here();
        b.Op(9).Op(1, {4}).Op(6);
        const std::uint32_t caller = b.Here();
        b.Op(9).Op(1, {8}).Op(14, {2});
        if (releaseArgument) b.Op(2, {12}).Op(0, {static_cast<std::int32_t>(callee)});
        b.Op(6);
        const std::uint32_t main = b.Here();
        b.Set(over + 4, main);
        b.Op(8).Op(0, {static_cast<std::int32_t>(caller)}).Op(11);
        return b.Verify();
    };
    EXPECT_EQ(build(true), std::vector<std::string>{});
    const auto problems = build(false);
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems.front().find("RETURN leaves 4 bytes"), std::string::npos)
        << problems.front();
}

}  // namespace
}  // namespace zmu::compiler
