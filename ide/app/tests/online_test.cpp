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
#include <QSlider>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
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
#include "zmu/ide/controls.h"
#include "zmu/ide/online_forms.h"
#include "zmu/ide/plot.h"
#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"

namespace zmu::ide {
namespace {

namespace fs = std::filesystem;

bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        QTest::qWait(20);
    }
    return done();
}

void Shot(QWidget* w, const char* name) {
    QTest::qWait(60);
    w->grab().save(QString(IDE_SHOTS_DIR) + "/" + name + ".png");
}

class OnlineTest : public IdeOnCard {
protected:
    void SetUp() override {
        MakeFolder("ide-online");
        std::filesystem::create_directories(IDE_SHOTS_DIR);
        Parmake("ZMU7100");
        StartBoard();
        start();
        ASSERT_EQ(session_->connection.ConnectionStatus, kOnline) << session_->log.Text();
    }
    void start() { StartFrame(1100, 800); }

    template <class Window>
    Window* open(const char* item) {
        frame_->action(item)->trigger();
        return qobject_cast<Window*>(frame_->ActiveChild());
    }
    TChldMotion* closed_loop_motion_tools() {
        auto* m = open<TChldMotion>("MotionTools");
        EXPECT_NE(m, nullptr);
        m->CloseLoop->click();
        EXPECT_TRUE(WaitFor([m] { return m->JogStart->isEnabled(); })) << "loop not closed";
        return m;
    }
    // Calls one export of the bound library beside the windows (the library keeps its state
    // per process, so the extra reference is dropped at once).
    template <class Fn, class... Args>
    std::int32_t library_call(const char* name, Args... args) {
        void* h = dlopen(session_->binding.loaded_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!h) return -1000;
        auto f = reinterpret_cast<Fn>(dlsym(h, name));
        const std::int32_t rc = f ? f(args...) : -1000;
        dlclose(h);
        return rc;
    }

};

TEST_F(OnlineTest, OnlineAxisStatusShowsDpAndRpChangingWhileAJogRuns) {
    TChldMotion* m = closed_loop_motion_tools();
    auto* a = open<TChldActualVals>("ShowAxisStatus");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->item(), 0);
    EXPECT_EQ(a->sn->text(), "A1");
    ASSERT_TRUE(WaitFor([a] { return !a->axst->text().isEmpty(); }));
    EXPECT_EQ(a->dp->text().size(), 25);
    EXPECT_TRUE(a->axst->text().toUInt(nullptr, 16) & kAxstClosedLoop) << a->axst->text().toStdString();
    m->jvl->SetDvalue(20);
    m->jtvl->SetDvalue(0);  // the jog stops at its target
    m->tp->SetDvalue(100);
    m->JogStart->click();
    std::set<QString> dps, rps;
    ASSERT_TRUE(WaitFor([&] {
        dps.insert(a->dp->text());
        rps.insert(a->rp->text());
        return dps.size() >= 4 && rps.size() >= 4;
    })) << dps.size() << " " << rps.size();
    EXPECT_GT(a->dp->text().toDouble(), 0.0);
    Shot(frame_.get(), "online-axis-status-jog");
    a->grab().save(QString(IDE_SHOTS_DIR) + "/online-actual-values.png");
    // Jog Back: absolutely to the position read at the jog start.
    ASSERT_TRUE(m->JogBack->isEnabled());
    m->JogBack->click();
    EXPECT_FALSE(m->JogBack->isEnabled());
    const QString start = QString::fromStdString(FormatPosition(m->start_position, 3));
    ASSERT_TRUE(WaitFor([&] { return a->dp->text() == start; })) << a->dp->text().toStdString() << " " << start.toStdString();
    // A connection with fewer axes: the window of an axis beyond them closes at its next poll.
    QPointer<TChldActualVals> beyond = open<TChldActualVals>("ShowAxisStatus");
    ASSERT_EQ(beyond->item(), 1);
    session_->connection.NumberOfAxes = 1;
    EXPECT_TRUE(WaitFor([&] { return beyond.isNull(); }));
    session_->connection.NumberOfAxes = 3;
    // With the loop open the jog buttons go within a tick.
    m->OpenLoop->click();
    ASSERT_TRUE(WaitFor([m] { return !m->JogStart->isEnabled() && !m->JogStop->isEnabled(); }));
}

TEST_F(OnlineTest, OnlineDigitalOutputTogglesItsLamp) {
    auto* out = open<TChldDigOut>("EditDigitalOutputs");
    ASSERT_NE(out, nullptr);
    QPushButton* b = out->findChild<QPushButton*>("BitBtn0");
    auto* lamp = out->findChild<LampPanel*>("OutputPanel1");
    ASSERT_TRUE(b && lamp);
    EXPECT_TRUE(b->isEnabled());
    EXPECT_FALSE(out->findChild<QPushButton*>("BitBtn8")->isVisibleTo(out));  // ZMU-7100: eight outputs
    // The first poll after the layout drops any pending toggle.
    ASSERT_TRUE(WaitFor([out] { return !out->layout_changed(); }));
    EXPECT_FALSE(lamp->lit());
    b->click();
    ASSERT_TRUE(WaitFor([lamp] { return lamp->lit(); })) << "output 0 not set";
    EXPECT_EQ(lamp->color(), QColor(0, 255, 255));
    Shot(out, "online-digital-outputs-lamp-on");
    b->click();
    ASSERT_TRUE(WaitFor([lamp] { return !lamp->lit(); })) << "output 0 not cleared";
    EXPECT_EQ(lamp->color(), QColor(0, 85, 85));

    auto* in = open<TChldDigIn>("ShowDigitalInputs");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->findChild<QLabel*>("LIn16")->text(), QString::fromStdString(session_->io_names.IndexInputName));
    Shot(in, "online-digital-inputs");
    in->PGCInputStatus->setCurrentIndex(1);
    Shot(in, "online-digital-inputs-axis-status");

    // Reset Axis: the axis is reset and the frame connects anew.
    auto* reset = frame_->findChild<TResetDlg*>("ResetDlg");
    ASSERT_NE(reset, nullptr);
    reset->FormActivate();
    EXPECT_TRUE(reset->ResetAxis->isEnabled());
    reset->ResetAxisClick();
    EXPECT_EQ(session_->connection.ConnectionStatus, kOnline);
    EXPECT_EQ(dialogs_.beeps, 0);
}

TEST_F(OnlineTest, OnlineWindowsInDemoModeShowZerosAndKeepAToggle) {
    board_.reset();
    start();
    ASSERT_NE(session_->connection.ConnectionStatus, kOnline);
    auto* a = open<TChldActualVals>("ShowAxisStatus");
    auto* out = open<TChldDigOut>("EditDigitalOutputs");
    ASSERT_TRUE(WaitFor([a] { return a->axst->text() == "00000000"; }));
    EXPECT_EQ(a->dp->text().trimmed().toDouble(), 0.0);
    EXPECT_FALSE(out->buttons[0]->isEnabled());
    ASSERT_TRUE(WaitFor([out] { return !out->layout_changed(); }));
    out->BtnCklick(1);
    QTest::qWait(150);
    EXPECT_EQ(out->pending(), 1);  // stays pending in demo mode
    EXPECT_FALSE(out->panels[0]->lit());
    out->ConnectionChanged(nullptr);  // a connection change drops it
    QTest::qWait(150);
    EXPECT_EQ(out->pending(), 0);

    auto* g = open<TChldGraph>("GraphicAnalysis");
    g->findChild<QAction*>("LatchStart")->trigger();
    g->findChild<QAction*>("UpdateScreen")->trigger();
    EXPECT_EQ(g->plot().point_count(0), 0u);
    LatchData d{};
    d.params = {0, 0.0, 1.0, 0, 0};
    ASSERT_TRUE(WriteGraphicFile(dir_ / "demo.grb", d));
    dialogs_.files.push_back((dir_ / "demo.grb").string());
    g->findChild<QAction*>("ReadFromBin")->trigger();
    EXPECT_EQ(g->plot().point_count(0), 1000u);

    auto* m = open<TChldMotion>("MotionTools");
    EXPECT_FALSE(m->OpenLoop->isEnabled());
    EXPECT_FALSE(m->UpdateFilter->isEnabled());
    auto* reset = frame_->findChild<TResetDlg*>("ResetDlg");
    reset->FormActivate();
    EXPECT_FALSE(reset->ResetButton->isEnabled());
    reset->ResetButtonClick();
    EXPECT_EQ(dialogs_.beeps, 1);
    Shot(frame_.get(), "online-demo-mode");
}

TEST_F(OnlineTest, MotionToolsJogWithLatchThenGraphUpdateScreenShowsTheJog) {
    auto* g = open<TChldGraph>("GraphicAnalysis");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->CB_x->currentText(), "sec");
    EXPECT_EQ(g->CB_y->currentText(), "mm");
    g->x_end->SetDvalue(1.0);
    TChldMotion* m = closed_loop_motion_tools();
    ASSERT_TRUE(m->LatchToGraphic->isChecked());
    // Up to jvl, and from the target on at jtvl.
    const double jtvl = 20.0;
    m->jac->SetDvalue(250);
    m->jvl->SetDvalue(30);
    m->jtvl->SetDvalue(jtvl);
    m->tp->SetDvalue(5);
    m->JogStart->click();
    EXPECT_EQ(g->State, 1);
    EXPECT_TRUE(m->JogBack->isEnabled());
    QTest::qWait(1600);  // the recording spans one second
    g->findChild<QAction*>("UpdateScreen")->trigger();
    EXPECT_EQ(g->State, 3);
    PlotView& p = g->plot();
    EXPECT_EQ(p.point_count(0), 1000u);
    EXPECT_EQ(p.point_count(1), 1000u);
    EXPECT_EQ(p.point_count(2), 999u);
    EXPECT_EQ(p.point_count(3), 999u);
    EXPECT_EQ(p.mark_count(), 4);
    // The desired velocity's plateau is the target velocity.
    int plateau = 0;
    double top = 0;
    for (std::size_t k = 0; k < p.point_count(3); ++k) {
        top = std::max(top, p.point(3, k).y());
        if (std::abs(p.point(3, k).y() - jtvl) < 1e-6) ++plateau;
    }
    EXPECT_GT(plateau, 300) << "top " << top;
    EXPECT_NEAR(top, 30.0, 1e-6);  // jvl on the way to the target
    EXPECT_NEAR(p.point(3, 998).y(), jtvl, 1e-6);
    EXPECT_NEAR(p.point(2, 998).y(), jtvl, 1.0);  // the real velocity follows
    EXPECT_GT(p.point(1, 999).y(), 5.0);
    m->JogStopClick();
    Shot(frame_.get(), "graph-update-screen-jog");
    EXPECT_TRUE(g->SavePicture(QString(IDE_SHOTS_DIR) + "/graph-jog-plot.png"));
    EXPECT_GT(fs::file_size(fs::path(IDE_SHOTS_DIR) / "graph-jog-plot.png"), 1000u);
}

void SendMouse(QWidget* w, QEvent::Type type, QPointF at) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::AltModifier);
    QApplication::sendEvent(w, &e);
}

TEST_F(OnlineTest, FilterDesignFromAnOpenLoopStepGoesToMotionToolsAndTheController) {
    auto* g = open<TChldGraph>("GraphicAnalysis");
    ASSERT_NE(g, nullptr);
    g->x_end->SetDvalue(0.5);
    auto* m = open<TChldMotion>("MotionTools");
    ASSERT_NE(m, nullptr);
    m->GBROL->setCurrentWidget(m->GBROL->findChild<QWidget*>("OLR"));
    const double u = 0.5;
    m->mcp->SetDvalue(u);
    m->delay->SetDvalue(0.3);  // the step lasts 0.3 s
    m->OLStart->click();
    EXPECT_EQ(g->State, 2);
    QTest::qWait(800);
    g->findChild<QAction*>("UpdateScreen")->trigger();
    ASSERT_EQ(g->State, 5);
    Shot(frame_.get(), "filter-open-loop-step");

    // The line along the rising real velocity, drawn with Alt held on a view rescaled to the ramp.
    PlotView& p = g->plot();
    ASSERT_EQ(p.point_count(2), 999u);
    double top = 0;
    for (std::size_t k = 0; k < p.point_count(2); ++k) top = std::max(top, p.point(2, k).y());
    ASSERT_GT(top, 0.0) << "no ramp";
    std::size_t k1 = 0;
    while (p.point(2, k1).y() < 0.99 * top) ++k1;
    std::size_t k0 = k1;
    while (k0 > 0 && p.point(2, k0).y() > 0.0) --k0;
    const QPointF v1 = p.point(2, k0), v2 = p.point(2, k1);
    const double h = p.point(2, 1).x() - p.point(2, 0).x();
    g->x_start->SetDvalue(v1.x() - 2 * h);
    g->x_end->SetDvalue(v2.x() + 2 * h);
    g->yv_start->SetDvalue(-0.1 * top);
    g->yv_end->SetDvalue(1.1 * top);
    g->findChild<QAction*>("Rescale")->trigger();
    QTest::qWait(50);
    QWidget* surface = p.mouse_surface();
    TfoFilterDesign* dialog = FilterDesignDialog(*frame_);
    dialog->tbGrenzfrequenz->setValue(1000);
    QTimer::singleShot(300, dialog, [dialog] {
        dialog->grab().save(QString(IDE_SHOTS_DIR) + "/filter-design-dialog.png");
        if (dialog->bbOk->isEnabled()) dialog->bbOk->click();
        else dialog->bbCancel->click();
    });
    SendMouse(surface, QEvent::MouseButtonPress, p.to_pixel(v1, PlotAxis::y2));
    SendMouse(surface, QEvent::MouseMove, p.to_pixel(v2, PlotAxis::y2));
    EXPECT_EQ(g->State, 11);
    SendMouse(surface, QEvent::MouseButtonRelease, p.to_pixel(v2, PlotAxis::y2));
    EXPECT_EQ(g->State, 5);
    ASSERT_EQ(dialog->motion(), m) << dialog->laAccel->text().toStdString();
    for (const auto& box : dialogs_.boxes) EXPECT_NE(box.text, "System is out of phase!");

    // The gain and the filter from the Part's formulas on the drawn line.
    const FilterMeasurement& line = g->measurement;
    const double pf = 1000.0 * 4 * 1000.0 / 1.0 * 0.001;  // slsp 1000 slits, gf 1 mm
    EXPECT_DOUBLE_EQ(line.position_factor, pf);
    const double a = (line.y2 - line.y1) * pf / (line.x2 - line.x1);
    const double K = a / (u * 3276.8);
    EXPECT_NEAR(g->gain, K, std::abs(K) * 1e-9);
    EXPECT_GT(K, 0);
    EXPECT_EQ(g->cutoff, 10.0);
    const double pi = 3.14159265358979323846;
    const double kp = std::pow(2 * pi * 10, 2) / (2.24 * K);
    EXPECT_EQ(m->kp->text().toStdString(), FormatFloat(kFilterMask, kp));
    EXPECT_EQ(m->kd->text().toStdString(), FormatFloat(kFilterMask, 4 * pi * 10 / (2.24 * K)));
    EXPECT_EQ(m->kfca->text().toStdString(), FormatFloat(kFilterMask, 1 / (K * g->dt * g->dt)));
    EXPECT_EQ(m->ki->text().toStdString(), FormatFloat(kFilterMask, std::stod(FormatFloat(kFilterMask, kp)) * pi * 10 * 0.2));
    EXPECT_EQ(m->kpl->GetDvalue(), 0.0);
    EXPECT_EQ(m->GBROL->currentWidget()->objectName(), "DigFilter");
    Shot(frame_.get(), "filter-design-values-in-motion-tools");

    // Update Filter sends them; the controller's filter reads back the same.
    m->UpdateFilter->click();
    wire::AxisRecord r{};
    r.an = 0;
    QTest::qWait(50);
    ASSERT_NE(library_call<std::int32_t (*)(wire::AxisRecord*)>("rdf", &r), -1000);
    EXPECT_DOUBLE_EQ(r.kp, m->kp->GetDvalue());
    EXPECT_DOUBLE_EQ(r.kd, m->kd->GetDvalue());
    EXPECT_DOUBLE_EQ(r.kfca, m->kfca->GetDvalue());
}

TEST_F(OnlineTest, GraphReadsABinaryGraphicFileAndRejectsAForeignOne) {
    auto* g = open<TChldGraph>("GraphicAnalysis");
    LatchData d{};
    d.params = {1, 0.0, 2.0, 0, 0};
    for (int k = 0; k < kGraphPoints; ++k) d.real[k] = d.desired[k] = std::sin(k * 0.01);
    ASSERT_TRUE(WriteGraphicFile(dir_ / "axis2.grb", d));
    dialogs_.files.push_back((dir_ / "axis2.grb").string());
    g->findChild<QAction*>("ReadFromBin")->trigger();
    EXPECT_EQ(g->item(), 1);  // switched to the file's axis
    EXPECT_EQ(g->State, 1);
    EXPECT_EQ(g->plot().point_count(0), 1000u);
    ASSERT_EQ(dialogs_.file_requests.size(), 1u);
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
    EXPECT_EQ(back.real[500], d.real[500]);
    dialogs_.files.push_back((dir_ / "saved.png").string());
    frame_->action("FileSaveAsItem")->trigger();
    EXPECT_GT(fs::file_size(dir_ / "saved.png"), 1000u);
    dialogs_.file_requests.clear();
    std::ofstream(dir_ / "short.grb") << "ZMUT5-Binary-Graphic-File V2.53.2";
    dialogs_.files.push_back((dir_ / "short.grb").string());
    g->findChild<QAction*>("ReadFromBin")->trigger();
    EXPECT_EQ(dialogs_.file_requests[0].file_name, (dir_ / "axis2.grb").string());
    EXPECT_EQ(errors(), std::vector<std::string>{"No valid Data-File has been opened!"});
}

TEST_F(OnlineTest, OnlineMotionToolsAndGraphComeBackWithTheDesktop) {
    auto* a = open<TChldActualVals>("ShowAxisStatus");
    auto* a2 = open<TChldActualVals>("ShowAxisStatus");
    ASSERT_TRUE(a && a2);
    EXPECT_EQ(a2->item(), 1);  // the lowest axis without such a window
    auto* in = open<TChldDigIn>("ShowDigitalInputs");
    in->PGCInputStatus->setCurrentIndex(1);
    auto* m = open<TChldMotion>("MotionTools");
    m->jtvl->SetDvalue(12.5);
    m->LatchToGraphic->setChecked(false);
    m->GBROL->setCurrentIndex(3);
    auto* g = open<TChldGraph>("GraphicAnalysis");
    g->CBMode->setCurrentIndex(kModePositionError);
    g->x_end->SetDvalue(0.25);
    session_->project.AutoSave = true;
    ASSERT_EQ(frame_->WriteProject(), WriteResult::written);

    frame_ = std::make_unique<ParentForm>(*session_, (dir_ / "demo.ini").string());
    frame_->RestoreDesktop();
    frame_->show();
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
    EXPECT_EQ(qobject_cast<TChldDigIn*>(kinds[ChildKind::digital_inputs][0])->PGCInputStatus->currentIndex(), 1);
    Shot(frame_.get(), "online-desktop-restored");
}

}  // namespace
}  // namespace zmu::ide

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
