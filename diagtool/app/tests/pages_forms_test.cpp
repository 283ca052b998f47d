// Pages over the fake library: the CNC page's download of several files (also through the
// program's own file dialog), and the power-stage
// page's recovery link, its editors on captions that are not numbers and its communication
// status brought forward when the controller starts or stops.
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diag_test_frame.h"
#include "zmu/gui/qt_dialogs.h"
#include "zmu/wire/objdesc.h"

namespace zmu::diag::testing {
namespace {

// What the exports the pages call saw (the fake library hands out plain functions).
struct Controller {
    std::vector<std::string> sent;  // txbf2's files
    std::vector<std::string> log;   // option requests: "rd|wr BN DN I SI"
    bool busy = false;              // option requests answer "busy, repeat"
};
Controller controller;

std::int32_t Txbf2(const char* file) {
    controller.sent.emplace_back(file);
    return std::string(file).find("bad") == std::string::npos ? 0 : 22;
}
std::string Request(const char* kind, const wire::ATDescriptor* d) {
    return std::string(kind) + " " + std::to_string(d->BN) + " " + std::to_string(d->DN) + " " +
           std::to_string(d->I) + " " + std::to_string(d->SI);
}
std::int32_t RdOptionInt(wire::ATDescriptor* d, std::int32_t* value) {
    controller.log.push_back(Request("rd", d));
    *value = 0;
    return controller.busy ? 2 : 4;
}
std::int32_t WrOptionInt(wire::ATDescriptor* d, std::int32_t*) {
    controller.log.push_back(Request("wr", d));
    return controller.busy ? 2 : 4;
}

class PagesForms : public DiagFrameTest {
  protected:
    PagesForms() {
        controller = Controller{};
        api_.symbols["txbf2"] = reinterpret_cast<void*>(&Txbf2);
        api_.symbols["rdOptionInt"] = reinterpret_cast<void*>(&RdOptionInt);
        api_.symbols["wrOptionInt"] = reinterpret_cast<void*>(&WrOptionInt);
        api_.axes = 2;
        api_.ifs = {{0, 4}};  // a power-stage module on axis 0: node 1
    }
    QString SubPage() { return Find<QTabWidget>("PCKvu")->currentWidget()->objectName(); }
    void ShowSubPage(const char* name) {
        auto* pc = Find<QTabWidget>("PCKvu");
        pc->setCurrentWidget(pc->findChild<QWidget*>(name));
    }
    // Closes whatever modal dialog is open a moment from now: an editor that should not have been
    // opened does not hold the test.
    void CloseAModalDialogSoon() {
        QTimer::singleShot(300, [] {
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
        });
    }
};

TEST_F(PagesForms, TheCncDownloadSendsEverySelectedFileInOrderWithABeepPerFailure) {
    TDiagtoolMainForm& f = StartFrame();
    f.ShowPage("CncDownLoad");
    dialogs_.file_lists = {{"/work/a.cnc", "/work/bad.dat", "/work/c.cfg", "/work/bad.cnc"}};
    Find<QPushButton>("BtnCncDownLoad")->click();
    EXPECT_EQ(controller.sent, (std::vector<std::string>{"/work/a.cnc", "/work/bad.dat",
                                                         "/work/c.cfg", "/work/bad.cnc"}));
    EXPECT_EQ(dialogs_.beeps, 2);
    EXPECT_EQ(f.state.settings.CncFile, "/work/a.cnc");
    ASSERT_EQ(dialogs_.file_requests.size(), 1u);
    EXPECT_EQ(
        dialogs_.file_requests[0].filter,
        "CNC-, DAT- and CFG- files (*.cnc;*.dat;*.cfg)|*.cnc;*.dat;*.cfg|All Files (*.*)|*.*");
    EXPECT_TRUE(f.Timer("ZrMosRunningTimer")->isActive());

    // Cancel: nothing sent, no beep, the last file name kept.
    dialogs_.file_lists = {{}};
    Find<QPushButton>("BtnCncDownLoad")->click();
    EXPECT_EQ(controller.sent.size(), 4u);
    EXPECT_EQ(dialogs_.beeps, 2);
    EXPECT_EQ(f.state.settings.CncFile, "/work/a.cnc");
}

// The program's own file dialog takes several files at once, and the page sends them all.
TEST_F(PagesForms, TheCncPagesFileDialogTakesSeveralFiles) {
    const std::filesystem::path dir = xdg_.dir() / "programs";
    std::filesystem::create_directories(dir);
    for (const char* name : {"a.cnc", "b.dat", "c.cfg"}) std::ofstream(dir / name) << "x";
    gui::QtDialogs qt;
    StartFrame(false, {}, &qt);
    frame_->ShowPage("CncDownLoad");
    frame_->state.settings.CncFile = (dir / "a.cnc").string();
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (d == nullptr) return;
        seen = d->fileMode() == QFileDialog::ExistingFiles;
        d->setDirectory(QString::fromStdString(dir.string()));
        d->selectFile("\"c.cfg\" \"a.cnc\"");
        Shot(d, "cnc-download-several-files");
        QMetaObject::invokeMethod(d, "accept");
    });
    Find<QPushButton>("BtnCncDownLoad")->click();
    EXPECT_TRUE(seen);
    // Both files, in the order the dialog gives them; the first is the file name kept.
    std::vector<std::string> sent = controller.sent;
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{(dir / "a.cnc").string(), (dir / "c.cfg").string()}));
    ASSERT_FALSE(controller.sent.empty());
    EXPECT_EQ(frame_->state.settings.CncFile, controller.sent.front());
    frame_.reset();  // before the dialogs it uses
}

TEST_F(PagesForms, TheRecoveryLinkReactsToOneClick) {
    TDiagtoolMainForm& f = StartFrame();
    ASSERT_TRUE(f.TabVisible("TSKvu"));
    controller.busy = true;  // every read uses up its repetitions: the link shows
    f.ShowPage("TSKvu");
    ShowSubPage("TSKvuRT");
    auto* link = Find<QLabel>("KvuComRecover");
    ASSERT_TRUE(WaitFor([&] { return link->isVisible(); }));
    controller.busy = false;
    f.Timer("CommonVarTimer")->stop();
    controller.log.clear();
    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_FALSE(controller.log.empty());
    EXPECT_EQ(controller.log.front(), "wr 1400 16 1 0") << "the recovery request";
}

TEST_F(PagesForms, AnEditorOnACaptionThatIsNotANumberGivesTheConversionError) {
    TDiagtoolMainForm& f = StartFrame();
    controller.busy = true;  // nothing read: the captions stay empty
    f.ShowPage("TSKvu");
    ShowSubPage("TSKvuCFG");
    f.Timer("CommonVarTimer")->stop();
    struct Case {
        const char* label;
        const char* error;
    };
    for (const Case& c : {Case{"CSResistor", "'' is not a valid floating point value"},
                          Case{"PwmMin", "'' is not a valid integer value"}}) {
        SCOPED_TRACE(c.label);
        auto* label = Find<QLabel>(c.label);
        ASSERT_EQ(label->text(), "");
        dialogs_.boxes.clear();
        CloseAModalDialogSoon();
        const std::size_t requests = controller.log.size();
        QTest::mouseDClick(label, Qt::LeftButton);
        ASSERT_EQ(dialogs_.boxes.size(), 1u) << "the editor was opened";
        EXPECT_EQ(dialogs_.boxes[0].text, c.error);
        EXPECT_FALSE(f.IntValDlg()->isVisible());
        EXPECT_FALSE(f.DblValDlg()->isVisible());
        EXPECT_EQ(controller.log.size(), requests) << "nothing written";
        QTest::qWait(400);  // the closer armed above finds nothing to close
    }
}

TEST_F(PagesForms, TheCommunicationStatusComesForwardWhenTheControllerStartsOrStops) {
    TDiagtoolMainForm& f = StartFrame();
    ShowSubPage("TSKvuRT");
    api_.running = false;
    ASSERT_TRUE(WaitFor([&] { return f.state.running == 0; }));
    EXPECT_EQ(SubPage(), "TSKvuCom");
    ShowSubPage("TSKvuCFG");
    api_.running = true;
    ASSERT_TRUE(WaitFor([&] { return f.state.running == 1; }));
    EXPECT_EQ(SubPage(), "TSKvuCom");
}

}  // namespace
}  // namespace zmu::diag::testing
