// Every program of the bin folder (BUILD/bin, tests and benchmarks aside): --help prints the
// usage on standard output and ends with 0; one wrong argument ends with 2 and a message on
// standard error that names it, then the usage. parmake and datmigr keep their own fixed usage
// texts and exit code 1. The folder is listed, so a new program without a row fails.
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

// Runs BIN/program with args, with nothing on standard input and no card to find.
Outcome Start(const std::string& program, const std::vector<std::string>& args) {
    // Files of this process: the test cases run side by side in processes of their own.
    const std::string dir = testing::TempDir() + "help-" + std::to_string(getpid()) + "-";
    const std::string out = dir + "out.txt", err = dir + "err.txt";
    const std::string exe = std::string(ZMU_BIN_DIR) + "/" + program;
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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
    std::vector<std::string> wrong;  // one wrong argument among right ones
    const char* named;               // what the message must name
};

// Every program of BIN that is neither a test (*_test) nor a benchmark (bench_*) has a row; the
// system-data tools with their fixed usage texts are checked apart.
const Program kPrograms[] = {
    {"zmuboard", {"--card", "300"}, "300"},
    {"kvcc", {"--axes", "99", "prog.src"}, "--axes 99"},
    {"cncdump", {"--frobnicate", "x.CNC"}, "--frobnicate"},
    {"sysdatinfo", {"--frobnicate"}, "--frobnicate"},
    {"zrmosctl", {"--no-such-option"}, "--no-such-option"},
    {"mxiclient", {"--card", "1", "--frobnicate", "5"}, "--frobnicate"},
    {"ecbus", {"--card", "abc"}, "abc"},
    {"run_task", {"--frobnicate", "system.dat", "x.CNC"}, "--frobnicate"},
    {"pci_session", {"system.dat", "extra"}, "extra"},
    {"pci_motion", {"system.dat", "extra"}, "extra"},
    {"pci_contour", {"system.dat", "40"}, "40"},
    {"pci_multicard", {"system.dat", "x.CNC", "extra"}, "extra"},
    {"host_commands", {"system.dat", "x.CNC", "extra"}, "extra"},
    {"ethercat_drives", {"system.dat", "extra"}, "extra"},
    {"ws_session", {"ftp://nowhere"}, "ftp://nowhere"},
    {"link_session", {"301"}, "301"},
    {"t4board", {"--frobnicate"}, "--frobnicate"},
    {"zmut5x-testsrv", {"--frobnicate"}, "--frobnicate"},
    {"axde", {"--frobnicate"}, "--frobnicate"},
    {"fpga_ttf_gen", {"--frobnicate"}, "--frobnicate"},
    // Helper programs of the tests.
    {"zmut5_mutex_holder", {"name", "extra"}, "extra"},
    {"zmut5_stress_client", {"x", "1"}, "'x'"},
    {"zmut5_transfer_client", {"--frobnicate", "1", "dir"}, "--frobnicate"},
    {"zmut5mc_client_single", {"bogus"}, "bogus"},
    {"zmut5mc_client_multi", {"bogus"}, "bogus"},
    {"zmut5x_fuzz_replies", {"many"}, "many"},
    {"diagtool", {"--card", "300"}, "300"},
    {"diag_report_probe", {"frobnicate"}, "frobnicate"},
    {"esidb", {"--frobnicate"}, "--frobnicate"},
    {"esigen", {"--frobnicate"}, "--frobnicate"},
};

const std::set<std::string> kFixedUsage = {"parmake", "datmigr"};

// The programs a user (or a test) runs from BIN.
std::vector<std::string> ProgramsInBin() { return zmu::testing::ProgramsInBin(ZMU_BIN_DIR); }

const Program* RowOf(const std::string& name) {
    for (const Program& p : kPrograms)
        if (name == p.name) return &p;
    return nullptr;
}

TEST(Help, EveryProgramInTheBinFolderHasARow) {
    for (const std::string& name : ProgramsInBin())
        EXPECT_TRUE(RowOf(name) != nullptr || kFixedUsage.count(name) == 1)
            << name << " has no row here: say how it answers --help and which wrong argument it names";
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

        const Outcome wrong = Start(p.name, p.wrong);
        EXPECT_EQ(wrong.exit_code, 2) << wrong.err;
        const std::size_t named = wrong.err.find(p.named);
        EXPECT_NE(named, std::string::npos) << wrong.err;
        EXPECT_LT(named, wrong.err.find("usage: ")) << "the reason comes before the usage:\n" << wrong.err;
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
        for (const char* arg : {"--help", "FOO"}) {
            const Outcome r = Start(f.name, {arg});
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(r.out.find(f.usage), std::string::npos) << r.out;
        }
    }
    // parmake's fixed text names no word: the word it did not understand goes to standard error.
    const Outcome r = Start("parmake", {"ZMU7100", "BOGUS"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("BOGUS"), std::string::npos) << r.err;
}

}  // namespace
