// diagtool's controller modes and the option panels' models against the board program on a test
// card: with the simulated Interbus and power stages, and without them (the modes end with 1 and
// the board says nothing of either).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zmu/diag/host_api.h"
#include "zmu/diagctrl/grids.h"
#include "zmu/diagctrl/host_ports.h"
#include "zmu/diagctrl/interbus.h"
#include "zmu/diagctrl/kvu.h"
#include "zmu/gui/module.h"
#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zmu::diagctrl;

struct Outcome {
    // Stays -1 when the program could not be started.
    int rc = -1;
    std::string out;
};

Outcome Diagtool(const std::string& args) {
    Outcome r;
    // Standard error is dropped, so `out` holds the report alone. The arguments pass through the
    // shell without quoting.
    const std::string command = std::string(DIAG_PROGRAM) + " " + args + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
    const int status = pclose(p);
    // An end by a signal gives -1, so a crash is not mistaken for the exit code 1 that some tests
    // expect.
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Runs the board program on a claimed card with a folder of its own. A test calls Start first with
// the options it needs; only then is card_ set for the command lines.
class BoardModes : public ::testing::Test {
  protected:
    void Start(const std::vector<std::string>& options) {
        fs::create_directories(dir_ / "state");
        // The trace is written to the same file that Trace reads.
        std::vector<std::string> extra{"--time", "paced", "--mxi-trace",
                                       (dir_ / "mxi.txt").string()};
        extra.insert(extra.end(), options.begin(), options.end());
        board_ = std::make_unique<zmu::testcards::BoardProgram>(ZMUBOARD, cards_.first(),
                                                                dir_ / "state", extra);
        // The tool refuses a card whose controller does not answer, so no test goes on before the
        // board has said that it runs.
        ASSERT_TRUE(board_->WaitFor("card " + std::to_string(cards_.first()) + " running", 60s))
            << board_->output();
        card_ = " --card " + std::to_string(cards_.first());
    }
    ~BoardModes() override {
        // The board object goes before the folder, because its state and trace lie there. The
        // error code keeps remove_all from throwing inside the destructor.
        board_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Reads the whole file anew at each call, so a caller that polls sees lines added since.
    std::string Trace() {
        std::ifstream in(dir_ / "mxi.txt");
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Declared before board_, so the claim on the card is released after the board object is gone.
    zmu::testcards::ClaimedCards cards_{1};
    // The process number keeps the folders of test programs running at the same time apart.
    fs::path dir_ = fs::temp_directory_path() / ("diagctrl-board-" + std::to_string(getpid()));
    std::unique_ptr<zmu::testcards::BoardProgram> board_;
    std::string card_;
};

TEST_F(BoardModes, WithTheSimulatedPeers) {
    // An ASSERT inside Start leaves only Start itself; this wrapper ends the test as well. The
    // stages are given as axes 0 and 1, which the tool addresses as nodes 1 and 2.
    ASSERT_NO_FATAL_FAILURE(Start({"--interbus", INTERBUS_DEMO, "--kvu", "0,1"}));
    const Outcome status = Diagtool(card_ + " --report status");
    EXPECT_EQ(status.rc, 0);
    EXPECT_NE(status.out.find("NdxrTSActTime="), std::string::npos) << status.out;
    EXPECT_NE(Trace().find("mxi 1001 "), std::string::npos) << "the status record was read";

    const Outcome view = Diagtool(card_ + " --report interbus");
    EXPECT_EQ(view.rc, 0);
    EXPECT_NE(
        view.out.find(
            "  9     4.1    16 (0x01)    178 (b2)   DI-IBS Loop    Digital module with input data"),
        std::string::npos)
        << view.out;
    EXPECT_NE(view.out.find("  const DevicePD = $200;\n"), std::string::npos);

    // Saved and opened again offline.
    const std::string file = (dir_ / "bus.cfg").string();
    ASSERT_EQ(Diagtool(card_ + " --save-ibs " + file).rc, 0);
    ibs::Block block{};
    // The offline reader must accept what the online mode saved, so this checks both directions of
    // the file format.
    const ibs::LoadResult loaded = ibs::LoadConfigFile(file, block);
    EXPECT_TRUE(loaded.valid);
    EXPECT_EQ(loaded.bytes, 2056u);
    EXPECT_FALSE(ibs::DateOf(block).empty());
    EXPECT_EQ(ibs::Decode(block).size(), 10u);

    const Outcome kvu = Diagtool(card_ + " --report kvu --node 2");
    EXPECT_EQ(kvu.rc, 0);
    EXPECT_NE(kvu.out.find("Firmware=2.3\nCSOffset=512\n"), std::string::npos) << kvu.out;
    EXPECT_NE(kvu.out.find("TLowEE=45\n"), std::string::npos);
    // Node 3 is axis 2, whose bit is not in the mask, so the mode ends before it asks any module.
    EXPECT_EQ(Diagtool(card_ + " --report kvu --node 3").rc, 1) << "no module on axis 2";

    // An edited value reaches the module through the library: unlock words, then the raw value.
    setenv("ZMU_VCARDS", std::to_string(cards_.first()).c_str(), 1);
    // From here on the test talks to the same board itself, through the host library loaded into
    // this process. The card must be found and selected and its mailbox opened before the panel
    // can post requests.
    zmu::gui::DlopenLoader loader;
    std::string error;
    const auto api = zmu::diag::LoadHostApi(loader, &error);
    std::int32_t found = 0;
    api->FindPciCards(zmu::diag::kCardIds, 2, &found);
    ASSERT_EQ(found, 1) << error;
    api->CardSelect(0);
    api->SelectPciCard(0);
    api->MxiOpen(0);
    HostOptionPort port(*api);
    kvu::Panel panel(port);
    // The mask 3 has bits 0 and 1 set, for nodes 1 and 2.
    EXPECT_EQ(panel.Setup(3), 0);
    EXPECT_EQ(panel.WriteDouble("THighEE", 1, 70.2), "");
    // The raw value counts in steps of 1/256: 70.2 * 256 = 17971.2, of which 17971 is stored. The
    // board is another process, so its output has to be waited for.
    EXPECT_TRUE(board_->WaitFor("kvu: node 1 index 5 sub-index 58 raw 17971", 30s))
        << board_->output();
    const std::string log = board_->output();
    const std::size_t first = log.find("kvu: node 1 unlock word 0x55AA");
    // The search starts at the first word, so the second one is found only if it comes later. The
    // comparison below then puts the value after both.
    const std::size_t second = log.find("kvu: node 1 unlock word 0xA55A", first);
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(second, log.find("kvu: node 1 index 5 sub-index 58 raw 17971"));
    // Reads the configuration back from the module, so the caption comes from the stored raw value
    // and not from the number typed in.
    panel.UpdateConfig(1);
    EXPECT_EQ(panel.label("THighEE").caption, "70");

    // The status page's buttons reach the controller.
    SendOpCode(*api, 0, kRecalcTimerCommand);
    SendOpCode(*api, 0, kResetErrorsCommand);
    api->ZmuClose();
    // Waits for the command sent last, for up to 100 * 50 ms = 5 s, because the board process
    // writes the trace in its own time.
    for (int i = 0; i < 100 && Trace().find("mxi 1003 ") == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_NE(Trace().find("mxi 1002 "), std::string::npos);
    EXPECT_NE(Trace().find("mxi 1003 "), std::string::npos);
}

TEST_F(BoardModes, WithoutThePeersTheModesEndWithOne) {
    // No peers are given, so the option checks of the tool must find nothing. The exit code 1 is
    // its own answer, distinct from the -1 of a crash.
    ASSERT_NO_FATAL_FAILURE(Start({}));
    EXPECT_EQ(Diagtool(card_ + " --report interbus").rc, 1);
    EXPECT_EQ(Diagtool(card_ + " --save-ibs " + (dir_ / "x.cfg").string()).rc, 1);
    // The configuration is checked before the file is opened for saving, so a refused request must
    // leave no file behind.
    EXPECT_FALSE(fs::exists(dir_ / "x.cfg"));
    EXPECT_EQ(Diagtool(card_ + " --report kvu --node 1").rc, 1);
    const Outcome board = Diagtool(card_ + " --report board");
    EXPECT_NE(board.out.find("Interbus=0\n"), std::string::npos) << board.out;
    EXPECT_NE(board.out.find("AxisMask=0\n"), std::string::npos);
    const std::string log = board_->output();
    // The log must stay silent about both peers even after the modes above have asked for them.
    EXPECT_EQ(log.find("interbus"), std::string::npos) << log;
    EXPECT_EQ(log.find("kvu"), std::string::npos);
    EXPECT_EQ(log.find("UOI"), std::string::npos);
}

}  // namespace
