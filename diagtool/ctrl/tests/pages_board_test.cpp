// diagtool's controller pages on a virtual card with the simulated Interbus and power stages:
// the Interbus tab and menu and the power-stage tab appear, the pages show the controller's
// values, "Program !" reads back, the Interbus configuration is saved and opened again offline,
// the peer's peripheral fault shows, the status buttons reach the controller's command trace;
// without the peers both tabs stay hidden; with two running cards, one with the peers and one
// without, each board selection shows the selected card's tabs and menu. Screenshots go to
// BUILD/diagtool-shots.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <fstream>
#include <sstream>

#include "diag_on_card.h"
#include "zmu/diag/printing.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zmu::diag;
using zmu::diag::testing::Shot;
using zmu::diag::testing::WaitFor;

class PagesOnBoard : public zmu::diag::testing::DiagOnCard {
  protected:
    // Each test starts the board program with its own options.
    void SetUp() override {}
    void TearDown() override {
        frame_.reset();
        if (api_) api_->ZmuClose();
        second_.reset();
        DiagOnCard::TearDown();
    }
    // The set-up pages are part of the expert view.
    void Start(const std::vector<std::string>& options, bool expert = false) {
        std::vector<std::string> extra{"--mxi-trace", (xdg_.dir() / "mxi.txt").string()};
        extra.insert(extra.end(), options.begin(), options.end());
        ASSERT_NO_FATAL_FAILURE(StartBoard(extra));
        StartFrame(expert);
        frame_->resize(1010, 665);
        ASSERT_TRUE(WaitFor([&] { return frame_->state.running == 1; }, 30000));
    }
    template <class W>
    W* Find(const char* name) const {
        return frame_->findChild<W*>(name);
    }
    void Click(const char* name) {
        auto* b = Find<QAbstractButton>(name);
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }
    std::string Trace() {
        std::ifstream in(xdg_.dir() / "mxi.txt");
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // An action taken once, and its outcome, which the board program and the page's polls may
    // take a moment to show (30 s at most). The action is not repeated: a handler whose running
    // check misses once asks again with the long wait, so a first click that does nothing is a
    // fault of the window, not of the machine's load.
    static bool Until(const std::function<void()>& act, const std::function<bool()>& done) {
        act();
        return WaitFor(done, 30000);
    }
    static bool TreeHas(QTreeWidget* t, const QString& text) {
        return !t->findItems(text, Qt::MatchExactly | Qt::MatchRecursive).isEmpty();
    }

    std::unique_ptr<zmu::testcards::BoardProgram> second_;  // a second card, where a test runs one
};

TEST_F(PagesOnBoard, WithTheSimulatedPeers) {
    ASSERT_NO_FATAL_FAILURE(Start({"--interbus", INTERBUS_DEMO, "--kvu", "0,1"}, true));
    ASSERT_TRUE(
        WaitFor([&] { return frame_->TabVisible("TSInterbus") && frame_->TabVisible("TSKvu"); }));
    EXPECT_TRUE(frame_->menu("InterbusMenu")->menuAction()->isVisible());

    frame_->ShowPage("CIVars");
    auto* ci = Find<QTableWidget>("SGCI");
    ASSERT_TRUE(WaitFor([&] { return ci->item(1, 1) != nullptr; }));
    Shot(frame_.get(), "ci_variables");

    frame_->ShowPage("Stati");
    auto* status = Find<QTableWidget>("SGStatiZmu");
    ASSERT_TRUE(WaitFor(
        [&] { return status->item(3, 1) != nullptr && status->item(3, 1)->text() != "0"; }));
    ASSERT_TRUE(Until([&] { Click("BRecalcTimer"); },
                      [&] { return Trace().find("mxi 1002 ") != std::string::npos; }));
    ASSERT_TRUE(Until([&] { Click("BResetErrors"); },
                      [&] { return Trace().find("mxi 1003 ") != std::string::npos; }));
    Shot(frame_.get(), "status");
    EXPECT_NE(Trace().find("mxi 1001 "), std::string::npos);

    ASSERT_TRUE(frame_->TabVisible("FlashSetup"));
    frame_->ShowPage("FlashSetup");
    ASSERT_TRUE(Until([&] { frame_->ShowPage("Stati"), frame_->ShowPage("FlashSetup"); },
                      [&] { return Find<QComboBox>("FlashAxisNrSel")->count() > 0; }));
    ASSERT_TRUE(Until(
        [&] {
            Find<QLineEdit>("FlashBoardId")->setText("ZMU7100-TST");
            Find<QSpinBox>("FlashOffset")->setValue(-17);
            Click("Button1");
        },
        [&] {
            return Find<QLineEdit>("FlashBoardId")->text() == "ZMU7100-TST" &&
                   Find<QSpinBox>("FlashOffset")->value() == -17;
        }));
    Find<QLineEdit>("FlashBoardId")->setText("");
    Find<QSpinBox>("FlashOffset")->setValue(0);
    // Read again on entry.
    ASSERT_TRUE(Until([&] { frame_->ShowPage("Stati"), frame_->ShowPage("FlashSetup"); },
                      [&] { return Find<QLineEdit>("FlashBoardId")->text() == "ZMU7100-TST"; }));
    EXPECT_EQ(Find<QSpinBox>("FlashOffset")->value(), -17);
    Shot(frame_.get(), "flash_setup");

    frame_->ShowPage("TSInterbus");
    // The demo's bus runs from the board's start: the page greets it running, before any
    // initialisation of its own.
    ASSERT_TRUE(WaitFor([&] {
        return Find<QLabel>("LIBSRunningCfg")->text().startsWith("IBS Running");
    })) << Find<QLabel>("LIBSRunningCfg")->text().toStdString();
    auto* cfg = Find<QTreeWidget>("TVIbsConfig");
    ASSERT_TRUE(
        Until([&] { Click("TBIbsReinitCfg"); }, [&] { return cfg->topLevelItemCount() == 4; }));
    ASSERT_TRUE(Until([&] { Click("TBIbsUpdateQPL"); },
                      [&] { return !Find<QPlainTextEdit>("MIbsCfg")->toPlainText().isEmpty(); }));
    EXPECT_TRUE(TreeHas(cfg, "4.1 DI-IBS Loop ID=178 (0xb2)"));
    EXPECT_TRUE(Find<QLabel>("LIbsConfigRevCfg")->text().endsWith("(Online / Realtime Data)"));
    ASSERT_TRUE(
        WaitFor([&] { return Find<QLabel>("LIBSRunningCfg")->text().startsWith("IBS Running"); }));
    ASSERT_TRUE(WaitFor([&] {
        return Find<QLabel>("LIbsErrorCfg")->text() == "Interbus Error Register (hex): 00000002";
    }));
    Shot(frame_.get(), "interbus_configuration");
    auto* pages = Find<QTabWidget>("PCIbs");
    pages->setCurrentWidget(Find<QWidget>("TSQPL"));
    EXPECT_TRUE(
        Find<QPlainTextEdit>("MIbsCfg")->toPlainText().contains("  const DevicePD = $200;"));
    Shot(frame_.get(), "interbus_qpl");

    // Saved, then opened again offline.
    const std::string file = (xdg_.dir() / "demo.cfg").string();
    dialogs_.files = {file};
    Click("TBSaveCfg");
    EXPECT_EQ(fs::file_size(file), 2056u);
    pages->setCurrentWidget(Find<QWidget>("TSIbsConfig"));
    ASSERT_TRUE(Until(
        [&] {
            dialogs_.files = {file};
            Click("TBIbsOpenCfg");
        },
        [&] {
            return Find<QLabel>("LIbsConfigRevCfg")->text().endsWith("(Offline / File Data)");
        }));
    EXPECT_EQ(cfg->topLevelItemCount(), 4);
    // Printed from its own button: the title, the header line of the file's data, the tree.
    QString printed;
    SetPrinterChooser([&](QPrinter&, const QString& text) {
        printed = text;
        return false;  // seen, not sent to a printer
    });
    Click("TBIbsPrintCfg");
    const QStringList lines = printed.split('\n');
    ASSERT_GE(lines.size(), 4) << printed.toStdString();
    EXPECT_EQ(lines[0], "ZMU-T5 INTERBUS BUS-STRUCTURE");
    EXPECT_TRUE(lines[1].startsWith("IBS-UART T5 CFG V2.60. Date: ")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines.size() - 3, TreeLines(*cfg).size());
    EXPECT_TRUE(printed.contains("4.1 DI-IBS Loop ID=178 (0xb2)"));
    SetPrinterChooser({});

    pages->setCurrentWidget(Find<QWidget>("TSIbsDiag"));
    auto* diag = Find<QTreeWidget>("TVIbsDiag");
    EXPECT_TRUE(Until([&] { Click("TBIbsStartDiag"); }, [&] { return TreeHas(diag, "PF Error"); }))
        << "the peer's peripheral fault";
    Shot(frame_.get(), "interbus_diagnostics");
    EXPECT_TRUE(dialogs_.boxes.empty());

    frame_->ShowPage("TSKvu");
    ASSERT_TRUE(Until([&] { frame_->ShowPage("Stati"), frame_->ShowPage("TSKvu"); },
                      [&] { return Find<QComboBox>("KvuNodeIdSel")->count() == 2; }));
    // The controller's start brought the communication status forward.
    EXPECT_EQ(Find<QTabWidget>("PCKvu")->currentWidget()->objectName(), "TSKvuCom");
    Find<QTabWidget>("PCKvu")->setCurrentWidget(Find<QWidget>("TSKvuRT"));
    ASSERT_TRUE(WaitFor([&] { return Find<QLabel>("Temp")->text() == "35.035"; }));
    EXPECT_EQ(Find<QLabel>("KvuStatus")->text(), "0x11");
    Shot(frame_.get(), "kvu_realtime");
    Find<QTabWidget>("PCKvu")->setCurrentWidget(Find<QWidget>("TSKvuCFG"));
    ASSERT_TRUE(WaitFor([&] { return Find<QLabel>("Firmware")->text() == "2.3"; }));
    EXPECT_EQ(Find<QLabel>("TLowEE")->text(), "45");
    Shot(frame_.get(), "kvu_setup");
    Find<QTabWidget>("PCKvu")->setCurrentWidget(Find<QWidget>("TSKvuCFGM"));
    ASSERT_TRUE(WaitFor([&] { return Find<QLabel>("CASMAX")->text() == "1.5"; }));
    EXPECT_EQ(Find<QLabel>("TSTI")->text(), "0.25");
    Shot(frame_.get(), "kvu_motor");
}

// Two running cards: board 0 with the Interbus peer and power-stage modules, board 1 with
// neither. Every board selection shows the options of the card it selects, though both run.
TEST_F(PagesOnBoard, ABoardChangeBetweenTwoRunningCardsShowsEachCardsOptions) {
    second_ = std::make_unique<zmu::testcards::BoardProgram>(
        ZMUBOARD, cards_[1], xdg_.dir() / "state", std::vector<std::string>{"--time", "paced"});
    ASSERT_TRUE(second_->WaitFor("card " + std::to_string(cards_[1]) + " running", 60s))
        << second_->output();
    ASSERT_NO_FATAL_FAILURE(StartBoard({"--interbus", INTERBUS_DEMO, "--kvu", "0,1"}));
    setenv("ZMU_VCARDS", cards_.bus().c_str(),
           1);  // both cards, read when the window looks for them
    StartFrame();
    frame_->resize(1010, 665);
    const auto options = [&] {
        return std::string(frame_->TabVisible("TSInterbus") ? "Interbus tab, " : "") +
               (frame_->menu("InterbusMenu")->menuAction()->isVisible() ? "Interbus menu, " : "") +
               (frame_->TabVisible("TSKvu") ? "KVU-2260 tab, " : "") +
               (frame_->TabVisible("TSEtherCAT") ? "Ethercat tab" : "");
    };
    const std::string all = "Interbus tab, Interbus menu, KVU-2260 tab, Ethercat tab";
    ASSERT_TRUE(WaitFor([&] { return frame_->state.running == 1 && options() == all; }, 30000))
        << options();
    auto* selector = Find<QComboBox>("BoardNrSel");
    ASSERT_EQ(selector->count(), 2);
    frame_->ShowPage("Tools");

    selector->setCurrentIndex(1);
    EXPECT_EQ(frame_->state.card, 1);
    EXPECT_TRUE(
        WaitFor([&] { return frame_->state.running == 1 && options() == "Ethercat tab"; }, 30000))
        << options();
    EXPECT_TRUE(frame_->windowTitle().contains("current selected #: 2"))
        << frame_->windowTitle().toStdString();
    frame_->ShowPage("Tools");  // the selector shows the board
    Shot(frame_.get(), "board-change-to-plain-card");

    selector->setCurrentIndex(0);
    EXPECT_EQ(frame_->state.card, 0);
    EXPECT_TRUE(WaitFor([&] { return frame_->state.running == 1 && options() == all; }, 30000))
        << options();
    frame_->ShowPage("Tools");  // the selector shows the board
    Shot(frame_.get(), "board-change-to-card-with-peers");
}

TEST_F(PagesOnBoard, WithoutThePeersBothTabsStayHidden) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    QTest::qWait(1200);  // two running checks of the frame
    EXPECT_FALSE(frame_->TabVisible("TSInterbus"));
    EXPECT_FALSE(frame_->TabVisible("TSKvu"));
    EXPECT_FALSE(frame_->menu("InterbusMenu")->menuAction()->isVisible());
}

}  // namespace
