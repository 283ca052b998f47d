// The whole IDE as a user takes it, in one process through one main window: the demo project
// against a virtual controller (zmuboard on a card of its own, paced time), online; jvl of axis
// 1 sent from the system data; a jog program pasted into a new editor, compiled, started and
// traced; the axis status, a lamp of the digital outputs, the motion tools with a recorded jog
// plotted by the graphic analysis, a filter designed from an open-loop step and sent; the
// project saved, the main window closed and a new one opened on the desktop it left. Once
// through libzmut5.so, once through libzmut5x.so and the test service in front of the card.
// A screenshot of the main window after each step lands in the screenshot folder as
// road-NN-STEP.png (road-web-NN-STEP.png in web mode).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <tuple>

#include "ide_on_card.h"
#include "zmu/gui/inifile.h"

namespace zmu::ide {
namespace {

namespace fs = std::filesystem;

// The jog program with the loop of axis 1 closed first, so that the axis follows its jogs.
std::vector<std::string> ClosedLoopJogProgram() {
    std::vector<std::string> lines = kJogProgram;
    lines.insert(lines.begin() + 3, "  CL(A1);");
    return lines;
}
// The lines of the program's two jogs (1-based).
constexpr int kJogForth = 9, kJogBack = 10;

// One window of the desktop as the user sees it: its kind, its axis or task, its place.
using PlacedWindow = std::tuple<ChildKind, int, int, int, int, int>;

class RoadTest : public IdeOnCard {
  protected:
    void SetUp() override {
        MakeFolder("ide-road");
        Parmake("ZMU7100");
        StartBoard();
    }

    // The main window's picture after a step.
    void Step(const std::string& name) { Shot(frame_.get(), NextShot(name)); }
    std::string NextShot(const std::string& name) {
        char number[16];
        std::snprintf(number, sizeof number, "%02d", ++step_);
        shots_.push_back(prefix_ + number + "-" + name + ".png");
        return prefix_ + number + "-" + name;
    }

    // The windows that a desktop restore brings back (the project window is not among them).
    std::multiset<PlacedWindow> Desktop() const {
        std::multiset<PlacedWindow> windows;
        for (ChildWindow* c : frame_->ChildrenTopFirst()) {
            if (c->kind() == ChildKind::project) continue;
            const QRect r = c->parentWidget()->geometry();
            windows.insert({c->kind(), c->item(), r.x(), r.y(), r.width(), r.height()});
        }
        return windows;
    }
    // Moves the window of `child` to a place of its own on the desktop (and gives it a size).
    static void Place(QWidget* child, int x, int y, int w = 0, int h = 0) {
        child->parentWidget()->move(x, y);
        if (w > 0) child->parentWidget()->resize(w, h);
    }

    void Road();

    std::string prefix_ = "road-";
    int step_ = 0;
    std::vector<std::string> shots_;
};

void RoadTest::Road() {
    const auto begin = std::chrono::steady_clock::now();
    StartFrame(1600, 1000);
    ASSERT_EQ(session_->connection.ConnectionStatus, kOnline) << session_->log.Text();
    EXPECT_EQ(frame_->windowTitle(), "AXDE - demo.ini [Online Mode]");
    EXPECT_EQ(session_->connection.WebMode, server_ != nullptr);
    EXPECT_EQ(fs::path(session_->binding.loaded_path()).filename(),
              server_ ? "libzmut5x.so" : "libzmut5.so");
    Step("online");

    // System data: jvl of axis 1 edited, saved and sent; the controller reports it.
    TChldSystemData* sysdata = SendJvlFromSystemData(60.0);
    ASSERT_NE(sysdata, nullptr);
    Place(sysdata, 0, 0, 760, 620);
    Step("system-data-jvl-sent");

    // A new editor: the jog program pasted in and compiled.
    TChldEditor* e = EditorWithJogProgram(project_dir() / "jog.src", ClosedLoopJogProgram());
    ASSERT_NE(e, nullptr);
    Place(e, 60, 90, 640, 420);
    e->menuItem("CompileFile")->trigger();
    EXPECT_EQ(e->panel(1)->text(), "Successfully compiled!");
    EXPECT_TRUE(fs::exists(project_dir() / "jog.CNC"));
    Step("editor-compiled");

    // Started on task 1 and traced: the marked line follows the task through its loop.
    e->SelectTask(2);
    e->menuItem("Currentselected3")->trigger();
    EXPECT_EQ(e->panel(1)->text(), "Trace Mode!") << session_->log.Text();
    std::set<int> seen;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (MarkedLine(e) > 0) seen.insert(MarkedLine(e));
            return seen.count(kJogForth) && seen.count(kJogBack);
        },
        30000))
        << "lines seen: " << seen.size();
    Step("editor-traced-line");

    ASSERT_TRUE(
        e->editor()->document()->findBlockByNumber(kJogForth - 1).text().contains("JRW(A1 := 1)"));
    // The axis status follows the axis that the program jogs.
    auto* a = Open<TChldActualVals>("ShowAxisStatus");
    ASSERT_NE(a, nullptr);
    Place(a, 770, 0);
    std::set<QString> dps, rps;
    EXPECT_TRUE(WaitFor([&] {
        dps.insert(a->dp->text());
        rps.insert(a->rp->text());
        return dps.size() >= 4 && rps.size() >= 4;
    })) << dps.size()
        << " " << rps.size();
    Step("axis-status-dp-rp-changing");
    // The task stopped and the trace left before the motion tools take the axis.
    e->menuItem("CurrentSelected2")->trigger();
    e->menuItem("StopTraceCNCTask")->trigger();
    EXPECT_FALSE(e->trace_mode());

    // A digital output toggles its lamp.
    auto* out = Open<TChldDigOut>("EditDigitalOutputs");
    ASSERT_NE(out, nullptr);
    auto* lamp = out->findChild<LampPanel*>("OutputPanel1");
    Place(out, 1200, 0);
    ASSERT_TRUE(WaitFor([out] { return !out->layout_changed(); }));
    out->findChild<QPushButton*>("BitBtn0")->click();
    EXPECT_TRUE(WaitFor([lamp] { return lamp->lit(); })) << "output 0 not set";
    Step("digital-output-lamp-on");
    out->findChild<QPushButton*>("BitBtn0")->click();
    EXPECT_TRUE(WaitFor([lamp] { return !lamp->lit(); })) << "output 0 not cleared";

    // Motion tools: the loop closed, a jog recorded and plotted by "Update Screen".
    auto* g = Open<TChldGraph>("GraphicAnalysis");
    ASSERT_NE(g, nullptr);
    Place(g, 0, 330);
    g->x_end->SetDvalue(1.0);
    TChldMotion* m = ClosedLoopMotionTools();
    ASSERT_NE(m, nullptr);
    Place(m, 860, 300);
    Step("motion-tools-loop-closed");
    JogRecordedAndPlotted(g, m, 20.0);
    m->JogStopClick();
    Step("graph-update-screen-jog");
    if (HasFatalFailure()) return;

    // An open-loop step, the line along its ramp, the filter design into the motion tools, sent.
    QTest::qWait(500);
    g->x_end->SetDvalue(0.5);
    const std::string dialog_shot = NextShot("filter-design-dialog");
    OpenLoopStepToFilterDesign(g, m, 0.5, dialog_shot, [this] { Step("open-loop-step"); });
    if (HasFatalFailure()) return;
    EXPECT_NE(m->kp->GetDvalue(), 0.0);
    Step("filter-values-in-motion-tools");
    UpdateFilterReadBack(m);
    Step("update-filter");

    // The editor's text and the project saved with its desktop.
    e->parentWidget()->setFocus();
    frame_->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(e->parentWidget()));
    frame_->action("FileSaveItem")->trigger();
    EXPECT_FALSE(e->modified);
    frame_->ShowProjectWindow();
    TChldProject* project = frame_->ProjectWindow();
    ASSERT_NE(project, nullptr);
    Place(project, 300, 200);
    EXPECT_EQ(project->findChild<QCheckBox*>("cbLocalFileSystem")->isChecked(), server_ != nullptr);
    auto* autosave = project->findChild<QCheckBox*>("DesktopAutoSave");
    if (!autosave->isChecked()) autosave->click();
    frame_->action("FileSaveItem")->trigger();
    EXPECT_EQ(session_->connection.ConnectionStatus, kOnline) << session_->log.Text();
    Step("project-saved");
    EXPECT_EQ(g->FileCaption.toStdString(), (fs::current_path() / "TEMP0.GRF").string());
    const QPointF plotted = g->plot().point(2, 500);
    const double g_x_end = g->x_end->GetDvalue();
    const std::multiset<PlacedWindow> desktop = Desktop();
    EXPECT_EQ(desktop.size(), 6u);

    // Closed and started anew on the same project: the desktop comes back.
    frame_->close();
    StartFrame(1600, 1000);
    QTest::qWait(100);
    EXPECT_EQ(session_->connection.ConnectionStatus, kOnline) << session_->log.Text();
    EXPECT_EQ(Desktop(), desktop);
    // The graph shows its curves again, from the file the save kept them in.
    auto* graph = frame_->findChild<TChldGraph*>();
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->plot().point_count(2), 999u);
    EXPECT_EQ(graph->plot().point(2, 500), plotted);
    EXPECT_EQ(graph->x_end->GetDvalue(), g_x_end);
    Step("desktop-restored");

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    RecordProperty("road_seconds", std::to_string(seconds));
    std::printf("road: %.1f s, %zu screenshots:\n", seconds, shots_.size());
    for (const std::string& s : shots_) std::printf("  %s\n", s.c_str());
}

TEST_F(RoadTest, RoadThroughTheWholeIdeOnTheCard) {
    Road();
}

TEST_F(RoadTest, RoadThroughTheWholeIdeOverWebServices) {
    prefix_ = "road-web-";
    UseWebServices();
    if (HasFatalFailure()) return;
    Road();
    // The IDE copied the system data and the task object to the controller, had them taken by
    // name and removed them: the folder holds none of the copies.
    std::ifstream log(dir_ / "requests.log");
    std::set<std::string> requests;
    for (std::string line; std::getline(log, line);) requests.insert(line);
    std::string all;
    for (const std::string& r : requests) all += r + " ";
    for (const char* op :
         {"fopenX", "fwriteX", "fcloseX", "InitZmuSystem", "fremoveX", "uf", "rdf"})
        EXPECT_TRUE(requests.count(std::string("zmut5api:") + op)) << op << " not among " << all;
    std::vector<std::string> copies;
    for (const auto& f : fs::recursive_directory_iterator(root()))
        if (f.path().extension() == ".x") copies.push_back(f.path().string());
    EXPECT_TRUE(copies.empty()) << copies.front();
}

}  // namespace
}  // namespace zmu::ide
