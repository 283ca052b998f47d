// An AXDE frame against a virtual card of the test pool: a folder of the test's own with the
// demo project and a SYSTEM.DAT made by parmake, zmuboard on a claimed card in paced time, and
// the frame opened on the project with scripted dialogs; beside it the steps a user takes in the
// windows, shared by the board tests. The targets that use it define IDE_DEMO_PROJECT,
// IDE_AXDE_PROGRAM, IDE_SHOTS_BUILT_IN, PARMAKE and ZMUBOARD.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ide_shots.h"
#include "zmu/gui/controls.h"
#include "zmu/gui/inifile.h"
#include "zmu/gui/testing/widgets.h"
#include "zmu/ide/editor_forms.h"
#include "zmu/ide/forms.h"
#include "zmu/ide/online_forms.h"
#include "zmu/ide/plot.h"
#include "zmu/ide/sysdata_window.h"
#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"

namespace zmu::ide {

// A task program that jogs axis 1 forth and back in a loop, counting the rounds in CI 1.
inline const std::vector<std::string> kJogProgram = {
    "{ jogs axis 1 forth and back in a loop, counting the rounds in CI 1 }",
    "VAR i : INTEGER;",
    "BEGIN",
    "  i := 0;",
    "  CI[2] := 4711;",
    "  WHILE i >= 0 DO",
    "  BEGIN",
    "    JRW(A1 := 1);",
    "    JRW(A1 := -1);",
    "    i := i + 1;",
    "    CI[1] := i;",
    "  END;",
    "END.",
};

// Processes events until `done` holds; false after `ms` milliseconds.
inline bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
    return gui::testing::WaitForCondition(done, ms);
}

// A PNG of the widget as it is painted now, in the screenshot folder.
inline void Shot(QWidget* w, const std::string& name) {
    gui::testing::SaveShot(w, IdeShots(), name);
}

// A mouse event with Alt held (the graph's measuring line).
inline void SendMouse(QWidget* w, QEvent::Type type, QPointF at) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::AltModifier);
    QApplication::sendEvent(w, &e);
}

// The line the trace marks (1-based), 0 when nothing is selected.
inline int MarkedLine(TChldEditor* e) {
    const QTextCursor c = e->editor()->textCursor();
    return c.hasSelection() ? c.block().blockNumber() + 1 : 0;
}

class IdeOnCard : public ::testing::Test {
  protected:
    // A fresh folder `/tmp/NAME-PID` with the card's state folder, and the demo project in
    // `project_dir()` (the folder itself, or its sub-folder `sub`). The screenshot folder is made
    // too: whichever test of the build runs first finds it.
    void MakeFolder(const std::string& name, const std::string& sub = {}) {
        std::filesystem::create_directories(IdeShots());
        dir_ = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
        project_ = sub.empty() ? dir_ : dir_ / sub;
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "state");
        std::filesystem::create_directories(project_);
        std::filesystem::copy_file(IDE_DEMO_PROJECT, project_ / "demo.ini");
        // The program's files of the current directory (kept graphs) stay in the folder too.
        if (cwd_.empty()) cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    // parmake MODEL SRV (and `extra` options) in the project's folder.
    void Parmake(const std::string& model, const std::string& extra = {}) {
        const std::string cmd = "cd '" + project_.string() + "' && '" PARMAKE "' " + model +
                                " SRV" + (extra.empty() ? "" : " " + extra) + " > /dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // zmuboard on the claimed card, the host libraries pointed at it; returns once it runs.
    void StartBoard() {
        setenv("ZMU_VCARDS", std::to_string(cards_.first()).c_str(), 1);
        board_ = std::make_unique<testcards::BoardProgram>(
            ZMUBOARD, cards_.first(), dir_ / "state", std::vector<std::string>{"--time", "paced"});
        ASSERT_TRUE(board_->WaitFor("card " + std::to_string(cards_.first()) + " running",
                                    std::chrono::seconds(30)))
            << board_->output();
    }
    // A new session and frame on the demo project (the old ones closed first), shown at this
    // size (0: the frame's own).
    ParentForm& StartFrame(int width = 0, int height = 0) {
        CloseFrame();
        session_.reset();
        SessionParts parts;
        parts.dialogs = &dialogs_;
        parts.settings_file = (dir_ / "axde.ini").string();
        parts.program_file = IDE_AXDE_PROGRAM;
        session_ = std::make_unique<IdeSession>(std::move(parts));
        frame_ = std::make_unique<ParentForm>(*session_, (project_ / "demo.ini").string());
        frame_->RestoreDesktop();
        if (width > 0) frame_->resize(width, height);
        frame_->show();
        return *frame_;
    }
    // Closes the frame as the user does (which ends its controller session), then deletes it.
    void CloseFrame() {
        if (frame_ && frame_->isVisible()) frame_->close();
        frame_.reset();
    }
    // The window that the frame's menu item opens (the active child afterwards).
    template <class Window>
    Window* Open(const char* item) {
        frame_->action(item)->trigger();
        return qobject_cast<Window*>(frame_->ActiveChild());
    }

    // Reads one axis record through the bound library beside the windows, by export name
    // ("rdjvl", "rdf"): the local argument list, or the web one with the connection handle
    // first. The library keeps its state per process, so the extra reference is dropped at once.
    wire::AxisRecord ReadAxis(const char* name, int axis) {
        wire::AxisRecord r{};
        r.an = axis;
        void* lib = dlopen(session_->binding.loaded_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!lib) {
            ADD_FAILURE() << "no library bound";
            return r;
        }
        void* f = dlsym(lib, name);
        if (!f)
            ADD_FAILURE() << name << " not exported";
        else if (session_->connection.WebMode)
            reinterpret_cast<void (*)(void*, wire::AxisRecord*)>(f)(session_->connection.handle,
                                                                    &r);
        else
            EXPECT_EQ(reinterpret_cast<std::int32_t (*)(wire::AxisRecord*)>(f)(&r), 1) << name;
        dlclose(lib);
        return r;
    }

    // File > System Data, jvl of axis 1, File > Save answered with OK: the file is written,
    // sent to the controller and burnt, and the frame connects anew.
    TChldSystemData* SendJvlFromSystemData(double jvl) {
        frame_->action("SystemDatas")->trigger();
        auto* w = qobject_cast<TChldSystemData*>(frame_->ActiveChild());
        EXPECT_NE(w, nullptr);
        if (!w) return nullptr;
        auto* pages = w->findChild<QTabWidget*>("PageControl");
        pages->setCurrentWidget(w->findChild<QWidget*>("MotionParameters"));
        w->findChild<gui::TDblEdit*>("jvl")->SetDvalue(jvl);
        dialogs_.answers = {gui::Answer::ok};
        frame_->action("FileSaveItem")->trigger();
        EXPECT_EQ(session_->connection.ConnectionStatus, kOnline) << session_->log.Text();
        EXPECT_EQ(session_->connection.SystemData.axiscom[0].jvl.val, jvl);
        const double on_card = ReadAxis("rdjvl", 0).jvl;  // a packed field: compared as a copy
        EXPECT_EQ(on_card, jvl);
        EXPECT_EQ(pages->currentWidget()->objectName(),
                  "MotionParameters");  // the user's page stays
        return w;
    }

    // File > New editor with a program (the jog program by default) pasted in, named `file`.
    TChldEditor* EditorWithJogProgram(const std::filesystem::path& file,
                                      const std::vector<std::string>& program = kJogProgram) {
        frame_->action("TextEditor")->trigger();
        auto* e = qobject_cast<TChldEditor*>(frame_->ActiveChild());
        EXPECT_NE(e, nullptr);
        if (!e) return nullptr;
        e->file_name = file.string();
        e->setWindowTitle(QString::fromStdString(e->file_name));
        QString text;
        for (const std::string& line : program) text += QString::fromStdString(line) + "\n";
        QApplication::clipboard()->setText(text);
        e->editor()->setFocus();
        frame_->action("PasteItem")->trigger();
        EXPECT_EQ(e->editor()->toPlainText(), text);
        return e;
    }

    // Motion tools with the loop of its axis closed (the jog buttons come on).
    TChldMotion* ClosedLoopMotionTools() {
        auto* m = Open<TChldMotion>("MotionTools");
        EXPECT_NE(m, nullptr);
        if (!m) return nullptr;
        m->CloseLoop->click();
        EXPECT_TRUE(WaitFor([m] { return m->JogStart->isEnabled(); })) << "loop not closed";
        return m;
    }

    // A jog with "send latch command to graphic screen" up to jvl 30 and on from its target at
    // `jtvl`, recorded for the second that the graph window `g` spans, then "Update Screen":
    // four series, the desired velocity's plateau at jtvl.
    void JogRecordedAndPlotted(TChldGraph* g, TChldMotion* m, double jtvl) {
        ASSERT_TRUE(m->LatchToGraphic->isChecked());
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
        ASSERT_EQ(p.point_count(0), 1000u);
        ASSERT_EQ(p.point_count(1), 1000u);
        ASSERT_EQ(p.point_count(2), 999u);
        ASSERT_EQ(p.point_count(3), 999u);
        EXPECT_EQ(p.mark_count(), 4);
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
    }

    // An open-loop step of output `u` for 0.3 s recorded by the graph window `g`, "Update
    // Screen", the view rescaled to the ramp of the real velocity and a line drawn along it with
    // Alt held: the filter design dialog opens, its cut-off is set to 10 Hz and OK hands the
    // filter to the motion tools `m`. The dialog's picture is saved as
    // `dialog_shot`; `after_step` runs with the step plotted.
    void OpenLoopStepToFilterDesign(TChldGraph* g, TChldMotion* m, double u,
                                    const std::string& dialog_shot,
                                    const std::function<void()>& after_step = {}) {
        m->GBROL->setCurrentWidget(m->GBROL->findChild<QWidget*>("OLR"));
        m->mcp->SetDvalue(u);
        m->delay->SetDvalue(0.3);
        m->OLStart->click();
        EXPECT_EQ(g->State, 2);
        // The controller records 1000 samples at a whole number of sample periods: a second at
        // least.
        QTest::qWait(1600);
        g->findChild<QAction*>("UpdateScreen")->trigger();
        ASSERT_EQ(g->State, 5);
        if (after_step) after_step();
        PlotView& p = g->plot();
        ASSERT_EQ(p.point_count(0), 1000u);
        EXPECT_GE(p.point(0, 999).y(), p.point(0, 0).y())
            << "the recording was read before its end";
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
        QTimer::singleShot(300, dialog, [dialog, dialog_shot] {
            Shot(dialog, dialog_shot);
            if (dialog->bbOk->isEnabled())
                dialog->bbOk->click();
            else
                dialog->bbCancel->click();
        });
        SendMouse(surface, QEvent::MouseButtonPress, p.to_pixel(v1, PlotAxis::y2));
        SendMouse(surface, QEvent::MouseMove, p.to_pixel(v2, PlotAxis::y2));
        EXPECT_EQ(g->State, 11);
        SendMouse(surface, QEvent::MouseButtonRelease, p.to_pixel(v2, PlotAxis::y2));
        EXPECT_EQ(g->State, 5);
        ASSERT_EQ(dialog->motion(), m) << dialog->laAccel->text().toStdString();
        for (const auto& box : dialogs_.boxes) EXPECT_NE(box.text, "System is out of phase!");
        EXPECT_EQ(g->cutoff, 10.0);
        EXPECT_EQ(m->GBROL->currentWidget()->objectName(), "DigFilter");
    }

    // "Update Filter" sends the motion tools' filter; the controller's filter reads back the same.
    void UpdateFilterReadBack(TChldMotion* m) {
        m->UpdateFilter->click();
        QTest::qWait(50);
        const wire::AxisRecord r = ReadAxis("rdf", m->item());
        EXPECT_DOUBLE_EQ(r.kp, m->kp->GetDvalue());
        EXPECT_DOUBLE_EQ(r.ki, m->ki->GetDvalue());
        EXPECT_DOUBLE_EQ(r.kd, m->kd->GetDvalue());
        EXPECT_DOUBLE_EQ(r.kfca, m->kfca->GetDvalue());
    }

#ifdef TESTSRV
    // The test service on the card, its controller files under `root`; the project set to use
    // it ("Use Webservices", the system file taken from the PC, copies into `remote/`).
    void UseWebServices() {
        std::filesystem::create_directories(root() / "remote");
        server_ = std::make_unique<testcards::BoardProgram>(
            TESTSRV, cards_.first(), dir_ / "state",
            std::vector<std::string>{"--root", root().string(), "--port", "0", "--request-log",
                                     (dir_ / "requests.log").string()});
        ASSERT_TRUE(server_->WaitFor("\n", std::chrono::seconds(30))) << server_->output();
        const std::string out = server_->output();
        const std::string first = out.substr(0, out.find('\n'));
        ASSERT_EQ(first.rfind("listening on 127.0.0.1:", 0), 0u) << first;
        gui::IniFile ini;
        ASSERT_TRUE(ini.load(project_dir() / "demo.ini"));
        const char* s = "Project data";
        ini.write_bool(s, "Use Webservices", true);
        ini.write_string(s, "URL", "http://127.0.0.1:" + first.substr(first.rfind(':') + 1));
        ini.write_bool(s, "LocalFileSystem", true);
        ini.write_string(s, "DEV FileNameX", "/dev/zmut5/c/0");
        ini.write_string(s, "CNC PathX", "remote/");
        ASSERT_TRUE(ini.save(project_dir() / "demo.ini"));
    }
    std::filesystem::path root() const {
        return dir_ / "root";
    }
#endif

    void TearDown() override {
        CloseFrame();
        session_.reset();
        server_.reset();
        board_.reset();
        if (!cwd_.empty()) std::filesystem::current_path(cwd_);
        std::filesystem::remove_all(dir_);
    }
    const std::filesystem::path& project_dir() const {
        return project_;
    }

    testcards::ClaimedCards cards_{1};
    std::filesystem::path dir_;
    std::filesystem::path project_;
    std::filesystem::path cwd_;
    std::unique_ptr<testcards::BoardProgram> board_;
    std::unique_ptr<testcards::BoardProgram> server_;  // the web service in front of the card
    gui::ScriptedDialogs dialogs_;
    std::unique_ptr<IdeSession> session_;
    std::unique_ptr<ParentForm> frame_;
};

}  // namespace zmu::ide
