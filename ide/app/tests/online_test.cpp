// The online windows, the motion tools, the graphic analysis and the filter design end to end:
// the demo project against a virtual controller (zmuboard on a card of its own, paced time)
// through libzmut5.so, windows driven by object name on the offscreen platform.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "ide_on_card.h"
#include "ide_shots.h"
#include "zmu/gui/controls.h"
#include "zmu/ide/online_forms.h"
#include "zmu/ide/plot.h"
#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"

namespace zmu::ide {
namespace {

namespace fs = std::filesystem;

// Drives the online windows end to end against a virtual controller, giving each test its own
// folder, board process and connected frame. A test opens windows through the frame's menu
// actions, works their controls and then waits until a poll brings the controller's answer back
// into the widgets. Results that go past the screen are checked by reading the axis back from the
// library or by reloading a written file. The windows share one session, whose connection and
// project data the tests change directly where a state is hard to reach by hand. File dialogs are
// scripted, so a test queues its answer before it triggers the action that asks.
class OnlineTest : public IdeOnCard {
  protected:
    // The order is fixed: parmake runs in the folder made first, the board takes its state folder
    // from there, and the frame comes last because it connects while it opens. A fatal failure in
    // here keeps the test body from running, so the bodies may rely on a connected session.
    void SetUp() override {
        MakeFolder("ide-online");
        std::filesystem::create_directories(IdeShots());
        Parmake("ZMU7100");
        StartBoard();
        start();
        ASSERT_EQ(session_->connection.ConnectionStatus, kOnline) << session_->log.Text();
    }
    // Can be called again within a test: StartFrame closes the old frame and drops its session
    // before it makes new ones. The fixed size keeps the screenshots comparable.
    void start() { StartFrame(1100, 800); }
};

TEST_F(OnlineTest, OnlineAxisStatusShowsDpAndRpChangingWhileAJogRuns) {
    TChldMotion* m = ClosedLoopMotionTools();
    auto* a = Open<TChldActualVals>("ShowAxisStatus");
    ASSERT_NE(a, nullptr);
    // Axes count from 0 in item() and from 1 in the name shown, so item 0 is "A1".
    EXPECT_EQ(a->item(), 0);
    EXPECT_EQ(a->sn->text(), "A1");
    ASSERT_TRUE(WaitFor([a] { return !a->axst->text().isEmpty(); }));
    EXPECT_EQ(a->dp->text().size(), 25);
    // The status is shown as hexadecimal text, so it is parsed with base 16 before the closed-loop
    // bit is tested.
    EXPECT_TRUE(a->axst->text().toUInt(nullptr, 16) & kAxstClosedLoop)
        << a->axst->text().toStdString();
    m->jvl->SetDvalue(20);
    m->jtvl->SetDvalue(0);  // the jog stops at its target
    m->tp->SetDvalue(100);
    m->JogStart->click();
    // The sets keep different texts only. The condition runs again and again while events are
    // processed, and four entries in each set prove that both fields went on changing, where a
    // single change could be just the first value arriving.
    std::set<QString> dps, rps;
    ASSERT_TRUE(WaitFor([&] {
        dps.insert(a->dp->text());
        rps.insert(a->rp->text());
        return dps.size() >= 4 && rps.size() >= 4;
    })) << dps.size()
        << " " << rps.size();
    EXPECT_GT(a->dp->text().toDouble(), 0.0);
    Shot(frame_.get(), "online-axis-status-jog");
    a->grab().save(QString::fromStdString(IdeShots()) + "/online-actual-values.png");
    // Jog Back: absolutely to the position read at the jog start.
    ASSERT_TRUE(m->JogBack->isEnabled());
    m->JogBack->click();
    EXPECT_FALSE(m->JogBack->isEnabled());
    // The way back ends when the window shows exactly this text. The comparison is on strings, so
    // the three decimals and the padding have to match as well as the value.
    const QString start = QString::fromStdString(FormatPosition(m->start_position, 3));
    ASSERT_TRUE(WaitFor([&] { return a->dp->text() == start; }))
        << a->dp->text().toStdString() << " " << start.toStdString();
    // A connection with fewer axes: the window of an axis beyond them closes at its next poll.
    QPointer<TChldActualVals> beyond = Open<TChldActualVals>("ShowAxisStatus");
    // The first window holds axis 0, so this one gets axis 1, which is the first one beyond a
    // count of 1. The QPointer turns null when the window is deleted; a plain pointer would dangle
    // and could not be waited on.
    ASSERT_EQ(beyond->item(), 1);
    session_->connection.NumberOfAxes = 1;
    EXPECT_TRUE(WaitFor([&] { return beyond.isNull(); }));
    session_->connection.NumberOfAxes = 3;
    // With the loop open the jog buttons go within a tick.
    m->OpenLoop->click();
    ASSERT_TRUE(WaitFor([m] { return !m->JogStart->isEnabled() && !m->JogStop->isEnabled(); }));
}

TEST_F(OnlineTest, OnlineDigitalOutputTogglesItsLamp) {
    auto* out = Open<TChldDigOut>("EditDigitalOutputs");
    ASSERT_NE(out, nullptr);
    // The buttons are numbered from 0 and the lamps from 1: BitBtn0 and OutputPanel1 belong to the
    // same output.
    QPushButton* b = out->findChild<QPushButton*>("BitBtn0");
    auto* lamp = out->findChild<LampPanel*>("OutputPanel1");
    ASSERT_TRUE(b && lamp);
    EXPECT_TRUE(b->isEnabled());
    // BitBtn8 is the ninth button, the first without an output. isVisibleTo asks about the
    // button's own state within the window, whether or not the window itself is on screen.
    EXPECT_FALSE(
        out->findChild<QPushButton*>("BitBtn8")->isVisibleTo(out));  // ZMU-7100: eight outputs
    // The first poll after the layout drops any pending toggle.
    ASSERT_TRUE(WaitFor([out] { return !out->layout_changed(); }));
    EXPECT_FALSE(lamp->lit());
    b->click();
    // The lamp follows what the poll reads and not the click, so both directions have to be waited
    // for.
    ASSERT_TRUE(WaitFor([lamp] { return lamp->lit(); })) << "output 0 not set";
    EXPECT_EQ(lamp->color(), QColor(0, 255, 255));
    Shot(out, "online-digital-outputs-lamp-on");
    b->click();
    ASSERT_TRUE(WaitFor([lamp] { return !lamp->lit(); })) << "output 0 not cleared";
    EXPECT_EQ(lamp->color(), QColor(0, 85, 85));

    auto* in = Open<TChldDigIn>("ShowDigitalInputs");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->findChild<QLabel*>("LIn16")->text(),
              QString::fromStdString(session_->io_names.IndexInputName));
    Shot(in, "online-digital-inputs");
    in->PGCInputStatus->setCurrentIndex(1);
    Shot(in, "online-digital-inputs-axis-status");

    // Reset Axis: the axis is reset and the frame connects anew.
    auto* reset = frame_->findChild<TResetDlg*>("ResetDlg");
    ASSERT_NE(reset, nullptr);
    // The dialog's handlers are called directly, without opening it. FormActivate goes first
    // because the button states are checked after it.
    reset->FormActivate();
    EXPECT_TRUE(reset->ResetAxis->isEnabled());
    reset->ResetAxisClick();
    EXPECT_EQ(session_->connection.ConnectionStatus, kOnline);
    // A refused reset beeps, as the demo mode test shows, so a count of 0 means that this one was
    // accepted.
    EXPECT_EQ(dialogs_.beeps, 0);
}

TEST_F(OnlineTest, OnlineWindowsInDemoModeShowZerosAndKeepAToggle) {
    // SetUp has left a connected frame. The board has to end before the new frame opens, so that
    // the fresh session finds no controller and stays in demo mode.
    board_.reset();
    start();
    ASSERT_NE(session_->connection.ConnectionStatus, kOnline);
    auto* a = Open<TChldActualVals>("ShowAxisStatus");
    auto* out = Open<TChldDigOut>("EditDigitalOutputs");
    ASSERT_TRUE(WaitFor([a] { return a->axst->text() == "00000000"; }));
    EXPECT_EQ(a->dp->text().trimmed().toDouble(), 0.0);
    EXPECT_FALSE(out->buttons[0]->isEnabled());
    // The toggle has to come after the first poll, which would otherwise drop it and leave nothing
    // pending to check.
    ASSERT_TRUE(WaitFor([out] { return !out->layout_changed(); }));
    out->BtnCklick(1);
    // Nothing is expected to change here, so there is no condition to wait for; the fixed pause
    // gives the poll a chance to take the toggle if it wrongly did so.
    QTest::qWait(150);
    EXPECT_EQ(out->pending(), 1);  // stays pending in demo mode
    EXPECT_FALSE(out->panels[0]->lit());
    out->ConnectionChanged(nullptr);  // a connection change drops it
    QTest::qWait(150);
    EXPECT_EQ(out->pending(), 0);

    auto* g = Open<TChldGraph>("GraphicAnalysis");
    g->findChild<QAction*>("LatchStart")->trigger();
    g->findChild<QAction*>("UpdateScreen")->trigger();
    EXPECT_EQ(g->plot().point_count(0), 0u);
    LatchData d{};
    d.params = {0, 0.0, 1.0, 0, 0};
    ASSERT_TRUE(WriteGraphicFile(dir_ / "demo.grb", d));
    // The scripted dialog takes its file name from this queue, so the name goes in before the
    // action is triggered. The samples in the file are all zero and still count as 1000 plotted
    // points.
    dialogs_.files.push_back((dir_ / "demo.grb").string());
    g->findChild<QAction*>("ReadFromBin")->trigger();
    EXPECT_EQ(g->plot().point_count(0), 1000u);

    auto* m = Open<TChldMotion>("MotionTools");
    EXPECT_FALSE(m->OpenLoop->isEnabled());
    EXPECT_FALSE(m->UpdateFilter->isEnabled());
    auto* reset = frame_->findChild<TResetDlg*>("ResetDlg");
    reset->FormActivate();
    EXPECT_FALSE(reset->ResetButton->isEnabled());
    // The direct call goes past the disabled button, so the handler itself has to refuse, which it
    // does with one beep.
    reset->ResetButtonClick();
    EXPECT_EQ(dialogs_.beeps, 1);
    Shot(frame_.get(), "online-demo-mode");
}

TEST_F(OnlineTest, MotionToolsJogWithLatchThenGraphUpdateScreenShowsTheJog) {
    auto* g = Open<TChldGraph>("GraphicAnalysis");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->CB_x->currentText(), "sec");
    EXPECT_EQ(g->CB_y->currentText(), "mm");
    // The graph's time span sets the length of the recording. The jog helper waits 1.6 s and
    // expects 1000 points, which fits a span of one second.
    g->x_end->SetDvalue(1.0);
    TChldMotion* m = ClosedLoopMotionTools();
    // 20 differs from the jvl of 30 that the helper sets, so the peak and the plateau can be told
    // apart: the top must be 30 and more than 300 of the 999 points must lie at 20.
    JogRecordedAndPlotted(g, m, 20.0);
    // With a jtvl other than 0 the axis runs on past its target, so the jog has to be stopped
    // here.
    m->JogStopClick();
    Shot(frame_.get(), "graph-update-screen-jog");
    EXPECT_TRUE(g->SavePicture(QString::fromStdString(IdeShots()) + "/graph-jog-plot.png"));
    EXPECT_GT(fs::file_size(fs::path(IdeShots()) / "graph-jog-plot.png"), 1000u);
}

TEST_F(OnlineTest, FilterDesignFromAnOpenLoopStepGoesToMotionToolsAndTheController) {
    auto* g = Open<TChldGraph>("GraphicAnalysis");
    ASSERT_NE(g, nullptr);
    // 1000 samples in half a second would need one every 0.5 ms. The controller samples at a whole
    // number of its periods, so the recording takes a second or more, which is why the helper
    // waits longer than this span suggests.
    g->x_end->SetDvalue(0.5);
    auto* m = Open<TChldMotion>("MotionTools");
    ASSERT_NE(m, nullptr);
    // The step and the expected gain below have to use the same output, since the gain is the
    // acceleration divided by it.
    const double u = 0.5;
    OpenLoopStepToFilterDesign(g, m, u, "filter-design-dialog",
                               [this] { Shot(frame_.get(), "filter-open-loop-step"); });
    // An ASSERT in the helper ends only the helper. Without this return the formulas below would
    // run on a measurement that was never taken.
    if (HasFatalFailure()) return;

    // The gain and the filter from the design formulas on the drawn line.
    const FilterMeasurement& line = g->measurement;
    const double pf = 1000.0 * 4 * 1000.0 / 1.0 * 0.001;  // slsp 1000 slits, gf 1 mm
    EXPECT_DOUBLE_EQ(line.position_factor, pf);
    // The slope of the drawn velocity line, scaled by the position factor of 4000. A rise of 10 in
    // 0.1 s gives 10 * 4000 / 0.1 = 400000, and with u = 0.5 the gain is 400000 / 1638.4, about
    // 244.1.
    const double a = (line.y2 - line.y1) * pf / (line.x2 - line.x1);
    const double K = a / (u * 3276.8);
    EXPECT_NEAR(g->gain, K, std::abs(K) * 1e-9);
    EXPECT_GT(K, 0);
    const double pi = 3.14159265358979323846;
    // The 10 is the cut-off in Hz that the helper set in the dialog. For a gain of 244.1 this
    // gives 3947.8 / 546.9, about 7.22.
    const double kp = std::pow(2 * pi * 10, 2) / (2.24 * K);
    // The fields hold numbers rounded by the mask, so the expected values go through the same mask
    // and are compared as text.
    EXPECT_EQ(m->kp->text().toStdString(), gui::FormatFloat(kFilterMask, kp));
    EXPECT_EQ(m->kd->text().toStdString(), gui::FormatFloat(kFilterMask, 4 * pi * 10 / (2.24 * K)));
    EXPECT_EQ(m->kfca->text().toStdString(),
              gui::FormatFloat(kFilterMask, 1 / (K * g->dt * g->dt)));
    // Here kp is first rounded by the mask and read back, because ki follows from the value in the
    // field. The unrounded kp could give a different last digit.
    EXPECT_EQ(m->ki->text().toStdString(),
              gui::FormatFloat(kFilterMask,
                               std::stod(gui::FormatFloat(kFilterMask, kp)) * pi * 10 * 0.2));
    EXPECT_EQ(m->kpl->GetDvalue(), 0.0);
    Shot(frame_.get(), "filter-design-values-in-motion-tools");

    // Up to here the filter stands only in the window's fields; this sends it and compares the
    // controller's copy with them.
    UpdateFilterReadBack(m);
}

TEST_F(OnlineTest, GraphReadsABinaryGraphicFileAndRejectsAForeignOne) {
    auto* g = Open<TChldGraph>("GraphicAnalysis");
    LatchData d{};
    // The first value is the axis, counted from 0, and the third is the end of the time span; the
    // window has to take over both.
    d.params = {1, 0.0, 2.0, 0, 0};
    for (int k = 0; k < kGraphPoints; ++k) d.real[k] = d.desired[k] = std::sin(k * 0.01);
    ASSERT_TRUE(WriteGraphicFile(dir_ / "axis2.grb", d));
    dialogs_.files.push_back((dir_ / "axis2.grb").string());
    g->findChild<QAction*>("ReadFromBin")->trigger();
    EXPECT_EQ(g->item(), 1);  // switched to the file's axis
    EXPECT_EQ(g->State, 1);
    EXPECT_EQ(g->plot().point_count(0), 1000u);
    ASSERT_EQ(dialogs_.file_requests.size(), 1u);
    // Before any file has been read, the dialog proposes NONAME.GRB in the project's folder.
    EXPECT_EQ(dialogs_.file_requests[0].file_name, (dir_ / "NONAME.GRB").string());
    EXPECT_EQ(g->x_end->GetDvalue(), 2.0);
    // The frame's own warnings (configuration errors of the demo data) may come in between.
    auto errors = [this] {
        std::vector<std::string> texts;
        for (const auto& box : dialogs_.boxes)
            if (box.caption == "axde Error") texts.push_back(box.text);
        return texts;
    };
    EXPECT_TRUE(errors().empty());
    Shot(g, "graph-binary-file");
    // Save As through the frame: the plotted block; a ".png" name saves the picture.
    dialogs_.files.push_back((dir_ / "saved.grf").string());
    frame_->action("FileSaveAsItem")->trigger();
    EXPECT_EQ(g->FileCaption.toStdString(), (dir_ / "saved.grf").string());
    LatchData back{};
    ASSERT_EQ(ReadGraphicFile(dir_ / "saved.grf", 3, back), GraphFileStatus::accepted);
    // Sample 500 is sin(5.0), about -0.959. It is compared without a tolerance, so the saved file
    // has to keep the number exactly.
    EXPECT_EQ(back.real[500], d.real[500]);
    dialogs_.files.push_back((dir_ / "saved.png").string());
    frame_->action("FileSaveAsItem")->trigger();
    EXPECT_GT(fs::file_size(dir_ / "saved.png"), 1000u);
    // The two saves have left requests of their own; clearing them makes entry 0 the next one.
    dialogs_.file_requests.clear();
    // The file holds a header line and no data. The stream is a temporary, so it is flushed and
    // closed at the end of this statement, before the file is read.
    std::ofstream(dir_ / "short.grb") << "ZMUT5-Binary-Graphic-File V2.53.2";
    dialogs_.files.push_back((dir_ / "short.grb").string());
    g->findChild<QAction*>("ReadFromBin")->trigger();
    // The proposal is the binary file read last; the saves in between have not changed it.
    EXPECT_EQ(dialogs_.file_requests[0].file_name, (dir_ / "axis2.grb").string());
    EXPECT_EQ(errors(), std::vector<std::string>{"No valid Data-File has been opened!"});
}

// A graph of the second axis with a plotted file comes back with the desktop as it was: its
// title names the axis, its marks have the series' colours, and its fields and scale are the
// ones the user zoomed to.
TEST_F(OnlineTest, RestoredGraphKeepsAxisNameMarkColoursAndZoom) {
    auto* g = Open<TChldGraph>("GraphicAnalysis");
    g->AxisNrSel->setCurrentIndex(1);
    // The handler is called directly after the index is set, so the change of axis does not depend
    // on a signal from the combo box.
    g->SelectGraphAxis(g->AxisNrSel, 1);
    LatchData d{};
    d.params = {1, 0.5, 2.5, 0, 0};
    for (int k = 0; k < kGraphPoints; ++k) d.real[k] = d.desired[k] = std::sin(k * 0.01);
    ASSERT_TRUE(WriteGraphicFile(dir_ / "ramp.grf", d));
    ASSERT_TRUE(g->LoadGraph((dir_ / "ramp.grf").string()));
    const QString title = g->plot().title();
    ASSERT_TRUE(title.endsWith("Axis: " + g->sn->text())) << title.toStdString();
    const auto colours = [](TChldGraph* w) {
        std::vector<std::string> out;
        for (int i = 0; i < w->plot().mark_count(); ++i)
            out.push_back(w->plot().mark_color(i).name().toStdString());
        return out;
    };
    const std::vector<std::string> marks = colours(g);
    ASSERT_FALSE(marks.empty());
    // Zoomed in by hand: the velocity range and a part of the time.
    g->set_ranges({1.0, 1.5, 0, 1, -0.5, 0.5});
    // The zoom of 1.0 to 1.5 lies inside the file's 0.5 to 2.5 and shares neither end with it, so
    // a graph that merely reloads the file would fail the checks below.
    g->findChild<QAction*>("Rescale")->trigger();
    session_->project.AutoSave = true;
    ASSERT_EQ(frame_->WriteProject(), WriteResult::written);

    // The new frame is built before the assignment deletes the old one, and both use the same
    // session. From here on g points to a deleted window, which is why the title and the colours
    // were copied beforehand.
    frame_ = std::make_unique<ParentForm>(*session_, (dir_ / "demo.ini").string());
    frame_->RestoreDesktop();
    frame_->show();
    TChldGraph* g2 = nullptr;
    for (ChildWindow* c : frame_->ChildrenTopFirst())
        if (c->kind() == ChildKind::graph) g2 = qobject_cast<TChldGraph*>(c);
    ASSERT_NE(g2, nullptr);
    EXPECT_EQ(g2->item(), 1);
    EXPECT_EQ(g2->plot().title().toStdString(), title.toStdString());
    EXPECT_EQ(colours(g2), marks);
    EXPECT_EQ(g2->x_start->GetDvalue(), 1.0);
    EXPECT_EQ(g2->x_end->GetDvalue(), 1.5);
    EXPECT_EQ(g2->plot().range(PlotAxis::x), std::pair(1.0, 1.5));
    EXPECT_EQ(g2->plot().range(PlotAxis::y2), std::pair(-0.5, 0.5));
    // The zoom narrows the view and not the data: the whole file is loaded again.
    EXPECT_EQ(g2->plot().point_count(0), 1000u);
    Shot(g2, "graph-restored");
}

TEST_F(OnlineTest, OnlineMotionToolsAndGraphComeBackWithTheDesktop) {
    auto* a = Open<TChldActualVals>("ShowAxisStatus");
    auto* a2 = Open<TChldActualVals>("ShowAxisStatus");
    ASSERT_TRUE(a && a2);
    EXPECT_EQ(a2->item(), 1);  // the lowest axis without such a window
    auto* in = Open<TChldDigIn>("ShowDigitalInputs");
    in->PGCInputStatus->setCurrentIndex(1);
    auto* m = Open<TChldMotion>("MotionTools");
    m->jtvl->SetDvalue(12.5);
    // The box starts out checked, as the jog helper demands, so finding it unchecked later can
    // only come from the saved desktop.
    m->LatchToGraphic->setChecked(false);
    m->GBROL->setCurrentIndex(3);
    auto* g = Open<TChldGraph>("GraphicAnalysis");
    g->CBMode->setCurrentIndex(kModePositionError);
    g->x_end->SetDvalue(0.25);
    session_->project.AutoSave = true;
    ASSERT_EQ(frame_->WriteProject(), WriteResult::written);

    frame_ = std::make_unique<ParentForm>(*session_, (dir_ / "demo.ini").string());
    frame_->RestoreDesktop();
    frame_->show();
    // Looking up a kind that has no window yields an empty list, so the size checks below fail
    // cleanly before a first element is read.
    std::map<ChildKind, std::vector<ChildWindow*>> kinds;
    for (ChildWindow* c : frame_->ChildrenTopFirst()) kinds[c->kind()].push_back(c);
    ASSERT_EQ(kinds[ChildKind::actual_values].size(), 2u);
    ASSERT_EQ(kinds[ChildKind::motion].size(), 1u);
    ASSERT_EQ(kinds[ChildKind::graph].size(), 1u);
    ASSERT_EQ(kinds[ChildKind::digital_inputs].size(), 1u);
    auto* m2 = qobject_cast<TChldMotion*>(kinds[ChildKind::motion][0]);
    EXPECT_EQ(m2->jtvl->GetDvalue(), 12.5);
    EXPECT_FALSE(m2->LatchToGraphic->isChecked());
    EXPECT_EQ(m2->GBROL->currentIndex(), 3);
    auto* g2 = qobject_cast<TChldGraph*>(kinds[ChildKind::graph][0]);
    EXPECT_EQ(g2->CBMode->currentIndex(), kModePositionError);
    EXPECT_EQ(g2->x_end->GetDvalue(), 0.25);
    EXPECT_EQ(qobject_cast<TChldDigIn*>(kinds[ChildKind::digital_inputs][0])
                  ->PGCInputStatus->currentIndex(),
              1);
    Shot(frame_.get(), "online-desktop-restored");
}

}  // namespace
}  // namespace zmu::ide
