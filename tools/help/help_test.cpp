// Every program of the bin folder (BUILD/bin, tests and benchmarks aside): --help prints the
// usage on standard output and ends with 0; one wrong argument ends with 2 and a message on
// standard error that names it, then the usage. parmake and datmigr answer --help so too, and keep
// their own fixed usage texts and exit code 1 for any word they do not know. A program whose
// standard output is lost (/dev/full) says so and does not end with 0. The folder is listed, so a
// new program without a row fails.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zmu/testing/bin_programs.h"

namespace {

struct Outcome {
    int exit_code = -1;
    std::string out, err;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs BIN/program with args, with nothing on standard input and no card to find; its standard
// output goes to `stdout_to` when given (a device such as /dev/full).
Outcome Start(const std::string& program, const std::vector<std::string>& args,
              const char* stdout_to = nullptr) {
    // Files of this process: the test cases run side by side in processes of their own.
    const std::string dir = testing::TempDir() + "help-" + std::to_string(getpid()) + "-";
    const std::string out = dir + "out.txt", err = dir + "err.txt";
    const std::string exe = std::string(ZMU_BIN_DIR) + "/" + program;
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = stdout_to != nullptr ? open(stdout_to, O_WRONLY)
                                           : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int n = open("/dev/null", O_RDONLY);
        dup2(o, 1), dup2(e, 2), dup2(n, 0);
        setenv("ZMU_VCARDS", "254", 1);
        alarm(30);
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return outcome;
}

struct Program {
    const char* name;
    std::vector<std::string> wrong;   // one wrong argument among right ones
    const char* named;                // what the message must name
    std::vector<std::string> rights;  // right arguments beside which an unknown option is named
};

// Every program of BIN that is neither a test (*_test) nor a benchmark (bench_*) has a row; the
// system-data tools with their fixed usage texts are checked apart.
const Program kPrograms[] = {
    {"zmuboard", {"--card", "300"}, "300", {"--card", "254"}},
    {"kvcc", {"--axes", "99", "prog.src"}, "--axes 99", {"prog.src"}},
    {"program_generator", {"--cases", "x"}, "x", {"--quiet"}},
    {"cncdump", {"--frobnicate", "x.CNC"}, "--frobnicate", {"x.CNC"}},
    {"sysdatinfo", {"--frobnicate"}, "--frobnicate", {"system.dat"}},
    {"zrmosctl", {"--no-such-option"}, "--no-such-option", {}},
    {"mxiclient", {"--card", "1", "--frobnicate", "5"}, "--frobnicate", {"--card", "1", "5"}},
    {"ecbus", {"--card", "abc"}, "abc", {"--card", "254"}},
    {"sysdatsend", {"--card", "254", "a.dat", "b.dat"}, "b.dat", {"--card", "254", "system.dat"}},
    {"run_task", {"--frobnicate", "system.dat", "x.CNC"}, "--frobnicate", {"system.dat", "x.CNC"}},
    {"pci_session", {"system.dat", "extra"}, "extra", {"system.dat"}},
    {"pci_motion", {"system.dat", "extra"}, "extra", {"system.dat"}},
    {"pci_contour", {"system.dat", "40"}, "40", {"system.dat"}},
    {"pci_multicard", {"system.dat", "x.CNC", "extra"}, "extra", {"system.dat", "x.CNC"}},
    {"host_commands", {"system.dat", "x.CNC", "extra"}, "extra", {"system.dat", "x.CNC"}},
    {"ethercat_drives", {"system.dat", "extra"}, "extra", {"system.dat"}},
    {"ws_session", {"ftp://nowhere"}, "ftp://nowhere", {}},
    {"link_session", {"301"}, "301", {}},
    {"t4board", {"--frobnicate"}, "--frobnicate", {}},
    {"zmut5x-testsrv", {"--frobnicate"}, "--frobnicate", {}},
    {"axde", {"--frobnicate"}, "--frobnicate", {}},
    {"fpga_ttf_gen", {"--frobnicate"}, "--frobnicate", {"out.cpp"}},
    {"tune_axes", {"system.dat", "kfcv"}, "kfcv", {"system.dat", "kfcv=1"}},
    {"zmuinput",
     {"--card", "254", "--input", "17", "on"},
     "--input 17",
     {"--card", "254", "--input", "1", "on"}},
    // Helper programs of the tests.
    {"zmut5_mutex_holder", {"name", "extra"}, "extra", {"name"}},
    {"zmut5_stress_client", {"x", "1"}, "'x'", {"1", "1"}},
    {"zmut5_transfer_client", {"--frobnicate", "1", "dir"}, "--frobnicate", {"1", "1", "dir"}},
    {"zmut5mc_client_single", {"bogus"}, "bogus", {}},
    {"zmut5mc_client_multi", {"bogus"}, "bogus", {}},
    {"zmut5x_fuzz_replies", {"many"}, "many", {"10"}},
    {"zmut5x_service_hog", {"1", "bogus", "3"}, "bogus", {"1", "idle", "3"}},
    {"program_generator_host", {"system.dat", "extra"}, "extra", {"system.dat"}},
    {"diagtool", {"--card", "300"}, "300", {"--card", "254"}},
    {"diag_report_probe", {"frobnicate"}, "frobnicate", {}},
    {"esidb", {"--frobnicate"}, "--frobnicate", {}},
    {"esigen", {"--frobnicate"}, "--frobnicate", {}},
};

// More wrong values, each named on standard error and ending the program with 2 before it
// does anything: empty file names, numbers out of range.
struct WrongValue {
    const char* name;
    std::vector<std::string> args;
    const char* named;
};

const WrongValue kWrongValues[] = {
    {"zmuboard", {"--card", "254", "--env", ""}, "--env ''"},
    {"zmuboard", {"--card", "254", "--module", ""}, "--module ''"},
    {"zmuboard", {"--card", "254", "--sdos", ""}, "--sdos ''"},
    {"zmuboard", {"--card", "254", "--encoder-trace", ""}, "--encoder-trace ''"},
    {"t4board", {"--log", ""}, "--log ''"},
    {"t4board", {"--base", "-1"}, "--base -1"},
    {"t4board", {"--base", "2A1"}, "--base 2A1"},
    {"t4board", {"--axes", "-1"}, "--axes -1"},
    {"t4board", {"--axes", "19"}, "--axes 19"},
    {"t4board", {"--fifo", "0"}, "--fifo 0"},
    {"cncdump", {""}, "''"},
    {"tune_axes", {"", "kfcv=1"}, "''"},
    {"tune_axes", {"system.dat", "kfcv=inf"}, "kfcv=inf"},
    {"fpga_ttf_gen", {""}, "''"},
    {"zmut5x-testsrv", {"--card", "254", "--root", ""}, "--root ''"},
    {"zmut5x-testsrv",
     {"--card", "254", "--root", "/tmp", "--request-log", ""},
     "--request-log ''"},
    {"zmut5x_fuzz_replies", {"100000000000000000000"}, "'100000000000000000000'"},
    {"zmut5x_fuzz_replies", {""}, "''"},
    {"zmut5_mutex_holder", {""}, "''"},
    {"program_generator_host", {""}, "''"},
};

const std::set<std::string> kFixedUsage = {"parmake", "datmigr"};

// The programs a user (or a test) runs from BIN.
std::vector<std::string> ProgramsInBin() {
    return zmu::testing::ProgramsInBin(ZMU_BIN_DIR);
}

const Program* RowOf(const std::string& name) {
    for (const Program& p : kPrograms)
        if (name == p.name) return &p;
    return nullptr;
}

// Exit status 2, and a message that names `named` before the usage.
void ExpectNamed(const std::string& program, const std::vector<std::string>& args,
                 const std::string& named) {
    const Outcome wrong = Start(program, args);
    EXPECT_EQ(wrong.exit_code, 2) << wrong.out << wrong.err;
    const std::size_t at = wrong.err.find(named);
    EXPECT_NE(at, std::string::npos) << wrong.err;
    EXPECT_LT(at, wrong.err.find("usage: ")) << "the reason comes before the usage:\n" << wrong.err;
}

TEST(Help, EveryProgramInTheBinFolderHasARow) {
    for (const std::string& name : ProgramsInBin())
        EXPECT_TRUE(RowOf(name) != nullptr || kFixedUsage.count(name) == 1)
            << name
            << " has no row here: say how it answers --help and which wrong argument it names";
}

TEST(Help, EveryProgramAnswersHelpAndNamesAWrongArgument) {
    for (const std::string& name : ProgramsInBin()) {
        const Program* row = RowOf(name);
        if (row == nullptr) continue;
        const Program& p = *row;
        SCOPED_TRACE(p.name);
        const Outcome help = Start(p.name, {"--help"});
        EXPECT_EQ(help.exit_code, 0) << help.err;
        EXPECT_EQ(help.out.rfind("usage: ", 0), 0u) << help.out;
        EXPECT_TRUE(help.err.empty()) << help.err;

        ExpectNamed(p.name, p.wrong, p.named);
    }
}

TEST(Help, WrongValuesAreNamedAndEndWithTwo) {
    for (const WrongValue& w : kWrongValues) {
        SCOPED_TRACE(std::string(w.name) + " " + ::testing::PrintToString(w.args));
        ExpectNamed(w.name, w.args, w.named);
    }
}

// diagtool says what is wrong in one line and where the usage is, not the whole help.
TEST(Help, DiagtoolSaysTheWrongArgumentInOneLineAndPointsToTheHelp) {
    const Outcome wrong = Start("diagtool", {"--card", "300"});
    EXPECT_EQ(wrong.exit_code, 2);
    EXPECT_EQ(wrong.err.rfind("diagtool: ", 0), 0u) << wrong.err;
    EXPECT_EQ(std::count(wrong.err.begin(), wrong.err.end(), '\n'), 2) << wrong.err;
    EXPECT_NE(wrong.err.find("diagtool --help"), std::string::npos) << wrong.err;
    EXPECT_EQ(wrong.err.find("usage: "), std::string::npos) << wrong.err;
}

// t4board's help names the bases an adapter can take.
TEST(Help, T4boardNamesTheValidBases) {
    const Outcome help = Start("t4board", {"--help"});
    EXPECT_NE(help.out.find("Valid bases: 200 to 3E0 in steps of 20"), std::string::npos)
        << help.out;
}

// An option the program does not know, before arguments it would otherwise take, is named and
// ends it with 2 before it does anything else.
TEST(Help, EveryProgramNamesAnUnknownOption) {
    for (const std::string& name : ProgramsInBin()) {
        const Program* row = RowOf(name);
        if (row == nullptr) continue;
        SCOPED_TRACE(row->name);
        std::vector<std::string> args{"--frobnicate"};
        args.insert(args.end(), row->rights.begin(), row->rights.end());
        ExpectNamed(row->name, args, "--frobnicate");
    }
}

// A program whose standard output cannot be written (a full disk; here /dev/full, where every
// write fails with "No space left on device") says so on standard error and ends with a status
// other than 0, never 0 with its output lost. The help is output every program has.
TEST(Help, EveryProgramSaysWhenItsOutputIsLost) {
    for (const std::string& name : ProgramsInBin()) {
        if (RowOf(name) == nullptr && kFixedUsage.count(name) == 0) continue;
        SCOPED_TRACE(name);
        const Outcome lost = Start(name, {"--help"}, "/dev/full");
        EXPECT_NE(lost.exit_code, 0) << lost.err;
        EXPECT_NE(
            lost.err.find(name + ": standard output cannot be written: No space left on device\n"),
            std::string::npos)
            << lost.err;
    }
}

// Options and modes that a usage line only names are explained in the help.
TEST(Help, TheHelpExplainsWhatTheUsageOnlyNames) {
    struct Explained {
        const char* name;
        std::vector<std::string> texts;
    };
    const Explained cases[] = {
        {"zmuboard",
         {"\n  --time rt|sim|paced\n      the board's clock: rt (the default) real time",
          "\n  --env FILE\n      the boot environment", "\n  --kvu AXES\n      power-stage modules",
          "\n  --trace leds,cycle\n"}},
        {"axde", {"AXDE_FIRST_FRAME=FILE.png"}},
    };
    for (const Explained& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome help = Start(c.name, {"--help"});
        EXPECT_EQ(help.exit_code, 0);
        for (const std::string& text : c.texts)
            EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;
    }
}

TEST(Help, TheSystemDataToolsKeepTheirFixedUsageTexts) {
    struct Fixed {
        const char* name;
        const char* usage;
    };
    for (const Fixed& f : {Fixed{"parmake", "Call: parmake32 [options]\n"},
                           Fixed{"datmigr", "Call: DATMIGR [/V?.??]"}}) {
        SCOPED_TRACE(f.name);
        for (const char* arg : {"FOO", "--frobnicate"}) {
            const Outcome r = Start(f.name, {arg});
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(r.out.find(f.usage), std::string::npos) << r.out;
        }
        // --help is no word of theirs: it gets the usage with what the words do, and 0.
        for (const char* arg : {"--help", "-h"}) {
            const Outcome help = Start(f.name, {arg});
            EXPECT_EQ(help.exit_code, 0) << help.out;
            EXPECT_EQ(help.out.rfind("usage: ", 0), 0u) << help.out;
            EXPECT_NE(help.out.find(f.usage), std::string::npos) << help.out;
            EXPECT_TRUE(help.err.empty()) << help.err;
        }
    }
    // parmake's fixed text names no word: the word it did not understand goes to standard error.
    const Outcome r = Start("parmake", {"ZMU7100", "BOGUS"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("BOGUS"), std::string::npos) << r.err;
}

}  // namespace
