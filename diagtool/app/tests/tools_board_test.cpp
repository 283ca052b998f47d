// The Tools page's board tests end to end on a virtual card: the spooler test moves the eight
// axes, the installed interrupt routine steps the progress bar once per simulated board
// interrupt, the LED boxes set what the board's LED port shows (after the start-up program's LED
// rounds), and the soft reset with the
// EtherCAT tab shown stops the EtherCAT master before the reset.
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "diag_on_card.h"
#include "zmut5.h"

namespace zmu::diag::testing {
namespace {

namespace fs = std::filesystem;

class ToolsOnCard : public DiagOnCard {
  protected:
    void SetUp() override {}
    fs::path Work() const { return xdg_.dir() / "work"; }
    void Click(const char* name) {
        auto* b = frame_->findChild<QAbstractButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }
    double Dp(int axis) {
        auto rddp = Export<std::int32_t (*)(ZmuAxisRecord*)>(*api_, "rddp");
        ZmuAxisRecord r{};
        r.an = axis;
        if (rddp != nullptr) rddp(&r);
        return r.dp;
    }
    std::string Trace(const fs::path& file) {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(ToolsOnCard, TheSpoolerTestMovesTheEightAxes) {
    fs::create_directories(Work());
    std::ofstream env(Work() / "env");
    env << "NumberAxis=8\n";
    for (int a = 0; a < 8; ++a) env << "MT" << a << "=13\n";
    env.close();
    StartBoard({"--env", (Work() / "env").string()});
    TDiagtoolMainForm& f = StartFrame(true);
    f.ShowPage("Tools");
    ASSERT_TRUE(WaitFor([&] { return api_->CheckZrMosRunning(0, 0.06) != 0; }, 60000));
    Click("SpoolerTest");
    EXPECT_EQ(dialogs_.beeps, 2);
    for (int a : {0, 7})
        EXPECT_TRUE(WaitFor([&] { return Dp(a) > 1.0; }, 120000))
            << "axis " << a << " dp " << Dp(a) << "\n"
            << board_->output();
}

TEST_F(ToolsOnCard, TheInterruptRoutineStepsTheProgressBarOncePerBoardInterrupt) {
    StartBoard();
    TDiagtoolMainForm& f = StartFrame(true);
    f.ShowPage("Tools");
    QProgressBar* bar = f.Progress();
    bar->setValue(bar->maximum() / 2);
    Click("InstIrqHndl");
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value(), bar->minimum());
    Click("IntEna");
    for (int n = 1; n <= 3; ++n) {
        Click("SimuInt");
        ASSERT_TRUE(WaitFor([&] { return bar->value() == bar->minimum() + n; }, 30000))
            << n << ": " << bar->value();
    }
    Shot(&f, "tools-interrupts");
    Click("DeinstlIrqHndl");
    Click("IntDis");
}

// The LED port's state of the last change the board printed ("--trace leds"), as "green yellow
// red" with 1 for a lit LED; empty before the first change.
std::string LastLeds(const std::string& output) {
    std::string last;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        long long t = 0;
        char g[4], y[4], r[4];
        if (std::sscanf(line.c_str(), "led %lld us: green %3s yellow %3s red %3s", &t, g, y, r) !=
            4)
            continue;
        const auto on = [](const char* s) { return std::string(s) == "on" ? '1' : '0'; };
        last = {on(g), ' ', on(y), ' ', on(r)};
    }
    return last;
}

TEST_F(ToolsOnCard, TheLedBoxesSetWhatTheBoardsLedPortShows) {
    StartBoard({"--trace", "leds"});
    TDiagtoolMainForm& f = StartFrame();
    f.ShowPage("Tools");
    ASSERT_TRUE(WaitFor(
        [&] { return api_->CheckZrMosRunning(0, 0.06) != 0 && f.state.running == 1; }, 60000));
    // The controller's start-up program in task 0 shows its rounds on the LEDs; the boxes are
    // tried once it has ended.
    auto rdcncts = Export<std::int32_t (*)(std::int32_t, ZmuTaskStatus*)>(*api_, "rdcncts");
    ASSERT_NE(rdcncts, nullptr);
    // The rounds end with every LED dark and task 0 stopped.
    const auto task0_ended = [&] {
        ZmuTaskStatus st{};
        st.run_state = -1;
        rdcncts(0, &st);
        return st.run_state == 0 && LastLeds(board_->output()) == "0 0 0";
    };
    ASSERT_TRUE(WaitFor(task0_ended, 120000)) << board_->output();
    auto* green = f.findChild<QCheckBox*>("CBLedGreen");
    auto* yellow = f.findChild<QCheckBox*>("CBLedYellow");
    auto* red = f.findChild<QCheckBox*>("CBLedRed");
    ASSERT_TRUE(green && yellow && red);
    const auto boxes = [&] {
        return std::string{green->isChecked() ? '1' : '0', ' ', yellow->isChecked() ? '1' : '0',
                           ' ', red->isChecked() ? '1' : '0'};
    };
    // The boxes follow the board's LEDs on the page's ticks: under load the last rounds may still
    // show; a click starts from what the boxes show once they caught up.
    ASSERT_TRUE(WaitFor([&] { return boxes() == "0 0 0"; }, 30000)) << boxes();
    for (QCheckBox* box : {red, yellow, green, red, yellow}) {
        const bool was = box->isChecked();
        box->click();
        ASSERT_NE(box->isChecked(), was);
        // What the boxes said when the box was clicked (later ticks follow the board's LEDs).
        const std::string want = boxes();
        ASSERT_TRUE(WaitFor([&] { return LastLeds(board_->output()) == want; }, 30000))
            << box->objectName().toStdString() << ": board " << LastLeds(board_->output())
            << ", set " << want;
        EXPECT_TRUE(WaitFor([&] { return boxes() == want; }, 30000))
            << "the boxes follow the board";
    }
    Shot(&f, "tools-leds");
}

TEST_F(ToolsOnCard, TheSoftResetWithTheEthercatTabStopsTheMasterFirst) {
    fs::create_directories(Work());
    const fs::path trace = Work() / "mxi.txt";
    StartBoard({"--ecbus", EVERY_ROW_ECBUS, "--mxi-trace", trace.string()});
    TDiagtoolMainForm& f = StartFrame();
    ASSERT_TRUE(WaitFor([&] { return f.TabVisible("TSEtherCAT"); }, 30000));
    f.action("MipsSoftReset")->trigger();
    ASSERT_TRUE(WaitFor([&] { return api_->CheckZrMosRunning(0, 0.06) == 0; }, 60000));
    const std::string t = Trace(trace);
    const std::size_t at = t.find("mxi 2101 ");
    ASSERT_NE(at, std::string::npos) << t.substr(t.size() > 2000 ? t.size() - 2000 : 0);
    const std::string line = t.substr(at, t.find('\n', at) - at);
    // The descriptor's object type 600 and device 768, the value 2.
    EXPECT_NE(line.find("58020000"), std::string::npos) << line;
    EXPECT_NE(line.find("00030000"), std::string::npos) << line;
    EXPECT_NE(line.find("02000000"), std::string::npos) << line;
}

}  // namespace
}  // namespace zmu::diag::testing
