// Every mode of `diagtool --report` (and `--save-ibs`) on a board program that is killed in the
// middle of it: the mode ends with 1 and "the controller stopped answering", and prints nothing
// of what it had read. The probe kills the board at a fixed call of the host library, so the
// point is the same at every run; the same mode on the same board before the kill shows that the
// call comes in the middle of a report that works.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Outcome {
    int rc = -1;
    std::string out, err;
};

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Mode {
    const char* name;
    std::vector<std::string> args;
    const char* entry;  // the library entry whose n-th call the board does not live to answer
    int call;
    const char* report;  // a line of the mode's report
};
void PrintTo(const Mode& m, std::ostream* os) {
    *os << m.name;
}

const Mode kModes[] = {
    {"board", {"board"}, "ec_chk_option", 1, "ModelCode="},
    {"status", {"status"}, "rdZmuStatus", 1, "NdxrTSActTime="},
    {"interbus", {"interbus"}, "rdIbsActCfg", 1, "  const DevicePD = $200;"},
    {"kvu", {"kvu", "2"}, "rdOptionInt", 5, "Firmware=2.3"},
    {"ethercat", {"ethercat", ESI_CATALOGUE}, "ec_mxi_ioctl_slave", 3, "(EL1014)"},
    {"save_ibs", {"save-ibs", "bus.cfg"}, "rdIbsActCfg", 1, ""},
};

class ReportStop : public ::testing::TestWithParam<Mode> {
  protected:
    void SetUp() override {
        fs::create_directories(dir_ / "state");
        board_ = std::make_unique<zmu::testcards::BoardProgram>(
            ZMUBOARD, cards_.first(), dir_ / "state",
            std::vector<std::string>{"--time", "paced", "--interbus", INTERBUS_DEMO, "--kvu", "0,1",
                                     "--ecbus", EVERY_ROW_BUS});
        ASSERT_TRUE(board_->WaitFor("card " + std::to_string(cards_.first()) + " running", 60s))
            << board_->output();
    }
    ~ReportStop() override {
        board_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The probe on the card: the mode's arguments, and the kill when `kill` is set.
    Outcome Probe(const Mode& m, bool kill) {
        std::string command = "cd '" + dir_.string() +
                              "' && ZMU_VCARDS=" + std::to_string(cards_.first()) + " " +
                              REPORT_PROBE;
        if (kill)
            command += " --kill " + std::to_string(board_->pid()) + " " + m.entry + " " +
                       std::to_string(m.call);
        for (const std::string& a : m.args) command += " '" + a + "'";
        command += " >'" + (dir_ / "out").string() + "' 2>'" + (dir_ / "err").string() + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(dir_ / "out"),
                ReadAll(dir_ / "err")};
    }

    zmu::testcards::ClaimedCards cards_{1};
    fs::path dir_ = fs::temp_directory_path() / ("diag-report-stop-" + std::to_string(getpid()));
    std::unique_ptr<zmu::testcards::BoardProgram> board_;
};

}  // namespace

TEST_P(ReportStop, EndsWithOneAndPrintsNothingWhenTheBoardDies) {
    const Mode& m = GetParam();
    const Outcome whole = Probe(m, false);
    ASSERT_EQ(whole.rc, 0) << whole.err << board_->output();
    EXPECT_NE(whole.out.find(m.report), std::string::npos) << whole.out;
    const fs::path saved = dir_ / "bus.cfg";
    if (m.args[0] == "save-ibs") {
        EXPECT_EQ(fs::file_size(saved), 2056u);
        fs::remove(saved);
    }

    const Outcome cut = Probe(m, true);
    EXPECT_NE(cut.err.find(std::string("probe: board killed at ") + m.entry), std::string::npos)
        << cut.err;
    EXPECT_EQ(cut.rc, 1) << cut.err;
    EXPECT_NE(cut.err.find("diagtool: the controller stopped answering\n"), std::string::npos)
        << cut.err;
    EXPECT_EQ(cut.out, "");
    if (m.args[0] == "save-ibs") {
        EXPECT_FALSE(fs::exists(saved));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, ReportStop, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });
