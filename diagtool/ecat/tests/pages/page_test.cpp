// The Ethercat page driven by object name over the fake library and a master of recorded
// records with a real tree (a coupler, a junction with a second coupler on a branch, an unknown
// device), the generated description files as the device database; the master grid of a deep
// chain; a description folder of the test's own, empty at first and read again after the
// controller's start.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "diag_test_frame.h"
#include "zmu/diag/ec/host_report.h"
#include "zmu/diag/ec/recorded_master.h"
#include "zmu/diag/printing.h"
#include "zmu/gui/inifile.h"

namespace zmu::diag {
namespace {

using namespace ec::testing;
using testing::Shot;
using testing::WaitFor;

constexpr std::uint32_t kBeckhoff = 2;
constexpr std::uint32_t kEk1100 = 0x044c2c52, kEk1122 = 0x04622c52, kEl1014 = 0x03f63052,
                        kEl2004 = 0x07d43052;

// The page's master: the test's recorded master, shared so the test can change it meanwhile.
class SharedMaster : public ec::MasterSource {
  public:
    explicit SharedMaster(RecordedMaster& m) : m_(m) {}
    int Master(wire::ec_ioctl_master_t& r) override { return m_.Master(r); }
    int Slave(std::uint16_t p, wire::ec_ioctl_slave_t& r) override { return m_.Slave(p, r); }
    int Sync(std::uint16_t p, std::uint32_t s, wire::ec_ioctl_slave_sync_t& r) override {
        return m_.Sync(p, s, r);
    }
    int Pdo(std::uint16_t p, std::uint32_t s, std::uint32_t i,
            wire::ec_ioctl_slave_sync_pdo_t& r) override {
        return m_.Pdo(p, s, i, r);
    }
    int Entry(std::uint16_t p, std::uint32_t s, std::uint32_t i, std::uint32_t e,
              wire::ec_ioctl_slave_sync_pdo_entry_t& r) override {
        return m_.Entry(p, s, i, e, r);
    }
    int Domain(std::uint32_t i, wire::ec_ioctl_domain_t& r) override { return m_.Domain(i, r); }
    int DomainFmmu(std::uint32_t d, std::uint32_t f, wire::ec_ioctl_domain_fmmu_t& r) override {
        return m_.DomainFmmu(d, f, r);
    }
    int SlaveState(std::uint16_t p, std::uint8_t s) override { return m_.SlaveState(p, s); }

  private:
    RecordedMaster& m_;
};

TSlave Terminal(const char* name, std::uint32_t product, std::uint8_t control, std::uint16_t pdo,
                std::uint16_t entry) {
    TSlave s{name, product, {{control, {}}}, kBeckhoff};
    for (int ch = 0; ch < 4; ++ch)
        s.syncs[0].pdos.push_back({static_cast<std::uint16_t>(pdo + ch),
                                   "Channel " + std::to_string(ch + 1),
                                   {{static_cast<std::uint16_t>(entry + 0x10 * ch), 1, 1,
                                     control == kIn ? "Input" : "Output"}}});
    s.revision = 0x00100000;
    return s;
}

class EthercatPageTest : public testing::DiagFrameTest {
  protected:
    void SetUp() override {
        BuildMaster();
        StartWith(ESI_CATALOGUE);
    }
    void BuildMaster() {
        master_.slaves = {{"", kEk1100, {}, kBeckhoff},
                          Terminal("", kEl1014, kIn, 0x1a00, 0x6000),
                          Terminal("", kEl2004, kOut, 0x1600, 0x7000),
                          {"", kEk1122, {}, kBeckhoff},
                          {"", kEk1100, {}, kBeckhoff},
                          Terminal("", kEl1014, kIn, 0x1a00, 0x6000),
                          {"Mystery 3000", 0x3000, {}, 0x999}};
        master_.slaves[0].revision = 0x00110000;
        master_.slaves[4].revision = 0x00110000;
        master_.slaves[3].revision = 0x00100000;
        master_.Link(0, 1, 1);
        master_.Link(1, 1, 2);
        master_.Link(2, 1, 3);
        master_.Link(3, 3, 4);  // the junction's port D: a branch
        master_.Link(4, 1, 5);
        master_.Link(0, 2, 6);  // the coupler's port C: back on the master's level
        master_.Fmmu(1, 0, 0, 0, 1, 2);
        master_.Fmmu(2, 0, 1, 0, 1, 1);
        master_.Fmmu(5, 0, 0, 1, 1, 2);
        ec::SetMasterSourceFactory(
            [this](const HostApi&) { return std::make_unique<SharedMaster>(master_); });
    }
    // The window with its description files in `xml_dir`, the Ethercat page shown.
    void StartWith(const std::filesystem::path& xml_dir) {
        const auto dir = xdg_.dir() / "config" / "Veltrona";
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "DIAGTOOL.INI")
            << "[EtherCAT]\nXML directory=" << xml_dir.string() << "\n";
        api_.ec_option = 1;
        StartFrame();
        frame_->resize(1200, 800);
        frame_->SetTabVisible("TSEtherCAT", true);
        frame_->ShowPage("TSEtherCAT");
    }
    void TearDown() override {
        frame_.reset();
        ec::SetMasterSourceFactory({});
    }
    void Click(const char* name) {
        auto* b = Find<QAbstractButton>(name);
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }
    QTreeWidget* Tree() { return Find<QTreeWidget>("TVECConfig"); }
    QTreeWidgetItem* Node(const QString& text) {
        auto items = Tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return items.isEmpty() ? nullptr : items.front();
    }
    void Update() {
        Click("TBECUpdateCfg");
        ASSERT_EQ(Find<QLabel>("LECConfigRevCfg")->text(), "(Online / Realtime Data)");
    }
    void Select(const QString& text) {
        QTreeWidgetItem* item = Node(text);
        ASSERT_NE(item, nullptr) << text.toStdString();
        Tree()->setCurrentItem(item);
    }
    void ShowDetail(const char* tab) {
        auto* pc = Find<QTabWidget>("PCECCFG");
        pc->setCurrentWidget(pc->findChild<QWidget*>(tab));
    }
    bool DetailTabVisible(const char* tab) {
        auto* pc = Find<QTabWidget>("PCECCFG");
        return pc->isTabVisible(pc->indexOf(pc->findChild<QWidget*>(tab)));
    }
    static QString Cell(QTableWidget* t, int row, int column) {
        auto* item = t->item(row, column);
        return item ? item->text() : QString();
    }

    RecordedMaster master_;
    QStringList lists_;
};

TEST_F(EthercatPageTest, TreeWithBranchesNamesAndTheUnknownDeviceOnce) {
    EXPECT_EQ(Find<QLabel>("LECHeaderCfg")->text(), "ZMU-T5 EtherCAT bus structure");
    ASSERT_NO_FATAL_FAILURE(Update());
    QTreeWidget* tree = Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* master = tree->topLevelItem(0);
    EXPECT_EQ(master->text(0), "Device 1 (EtherCAT)");
    EXPECT_EQ(master->child(0)->text(0), "Device 1-Image");
    QTreeWidgetItem* coupler = Node("Term 1 (EK1100)");
    ASSERT_NE(coupler, nullptr);
    EXPECT_EQ(coupler->parent(), master);
    EXPECT_EQ(Node("Term 2 (EL1014)")->parent(), coupler);
    EXPECT_EQ(Node("Term 3 (EL2004)")->parent(), coupler);
    QTreeWidgetItem* junction = Node("Box 1 (EK1122)");
    ASSERT_NE(junction, nullptr);
    EXPECT_EQ(junction->parent(), coupler);
    EXPECT_EQ(Node("Term 4 (EK1100)")->parent(), junction);
    EXPECT_EQ(Node("Term 5 (EL1014)")->parent(), Node("Term 4 (EK1100)"));
    EXPECT_EQ(Node("?8 0 (Mystery)")->parent(), master);
    // The description files' 16x14 pictures on the known devices; the unknown one keeps the
    // list's own image.
    for (const char* known : {"Term 1 (EK1100)", "Term 2 (EL1014)", "Box 1 (EK1122)"}) {
        const QIcon icon = Node(known)->icon(0);
        ASSERT_FALSE(icon.availableSizes().isEmpty()) << known;
        EXPECT_EQ(icon.availableSizes().front(), QSize(16, 14)) << known;
    }
    EXPECT_NE(Node("Term 1 (EK1100)")->icon(0).pixmap(16, 14).toImage(),
              Node("Term 2 (EL1014)")->icon(0).pixmap(16, 14).toImage());
    EXPECT_EQ(Node("?8 0 (Mystery)")->icon(0).availableSizes().value(0), QSize(14, 14));
    // PDOs and entries under the terminals.
    EXPECT_EQ(Node("Term 2 (EL1014)")->childCount(), 4);
    int boxes = 0;
    for (const auto& b : dialogs_.boxes) boxes += b.caption == "Device not found in XML Database";
    EXPECT_EQ(boxes, 1);
    // A second read tells it again, once.
    ASSERT_NO_FATAL_FAILURE(Update());
    boxes = 0;
    for (const auto& b : dialogs_.boxes) boxes += b.caption == "Device not found in XML Database";
    EXPECT_EQ(boxes, 2);
    Tree()->collapseAll();
    Click("TBECExpandViewCfg");
    EXPECT_TRUE(Node("Term 4 (EK1100)")->isExpanded());
    Shot(frame_.get(), "ecat-tree");
}

TEST_F(EthercatPageTest, SlaveDetailPagesAndTheSummary) {
    ASSERT_NO_FATAL_FAILURE(Update());
    ASSERT_NO_FATAL_FAILURE(Select("Term 5 (EL1014)"));
    EXPECT_TRUE(Find<QWidget>("PanelParentECCFG")->isVisible());
    EXPECT_TRUE(DetailTabVisible("TSECCfgEthercat"));
    EXPECT_TRUE(DetailTabVisible("TSECCfgProcessData"));
    EXPECT_FALSE(DetailTabVisible("TSECCfgMasterOnline"));
    EXPECT_EQ(Find<QLineEdit>("TMEEcCfgGeneralName")->text(), "Term 5 (EL1014)");
    EXPECT_EQ(Find<QLineEdit>("TMEEcCfgGeneralId")->text(), "7");
    ShowDetail("TSECCfgEthercat");
    EXPECT_EQ(Find<QLineEdit>("TMEEcCfgEthercatProductRevision")->text(), "03F63052 / 00100000");
    EXPECT_EQ(Find<QComboBox>("CBEcCfgEthercatPreviousPort")->currentText(), "Term 4 (EK1100) - B");
    EXPECT_FALSE(Find<QComboBox>("CBEcCfgEthercatPreviousPort")->isEnabled());
    auto* summary = Find<QTableWidget>("SGECPdoSummary");
    ASSERT_TRUE(summary->isVisible());
    ASSERT_EQ(summary->rowCount(), 4);
    // The second input terminal's byte follows the first one's in domain 0.
    EXPECT_EQ(Cell(summary, 0, 3), "1.0");
    EXPECT_EQ(Cell(summary, 3, 3), "1.3");
    EXPECT_EQ(Cell(summary, 0, 5), "0");
    Shot(frame_.get(), "ecat-slave-general");
    ShowDetail("TSECCfgProcessData");
    auto* pdos = Find<QTableWidget>("SGECPdoList");
    ASSERT_EQ(pdos->rowCount(), 4);
    EXPECT_EQ(Cell(pdos, 1, 0), "0x1A01");
    pdos->setCurrentCell(1, 0);
    EXPECT_EQ(Find<QLabel>("LPDOContent")->text(), "PDO Content: (0x1A01)");
    EXPECT_EQ(Cell(Find<QTableWidget>("SGECPdoContent"), 0, 0), "0x6010:01");
    EXPECT_EQ(Find<QListWidget>("CLBECPdoAssignment")->count(), 4);
    Shot(frame_.get(), "ecat-process-data");
    // The image node: every slave's entries.
    ASSERT_NO_FATAL_FAILURE(Select("Device 1-Image"));
    EXPECT_FALSE(DetailTabVisible("TSECCfgEthercat"));
    EXPECT_EQ(summary->rowCount(), 12);
    EXPECT_EQ(Cell(summary, 0, 4), "Inputs");
    EXPECT_EQ(Cell(summary, 11, 4), "Outputs");
}

TEST_F(EthercatPageTest, SummaryHeaderClickSorts) {
    ASSERT_NO_FATAL_FAILURE(Update());
    ASSERT_NO_FATAL_FAILURE(Select("Device 1-Image"));
    auto* summary = Find<QTableWidget>("SGECPdoSummary");
    QHeaderView* header = summary->horizontalHeader();
    auto click = [&](int column) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                   header->height() / 2));
    };
    click(3);  // the address, as numbers; the In/Out column keeps inputs first
    const QString first = summary->horizontalHeaderItem(3)->text();
    EXPECT_TRUE(first.startsWith('<') || first.startsWith('>')) << first.toStdString();
    const bool ascending = first.startsWith('>');
    for (int r = 0; r + 1 < 8; ++r) {
        const double a = Cell(summary, r, 3).toDouble(), b = Cell(summary, r + 1, 3).toDouble();
        EXPECT_TRUE(ascending ? a <= b : a >= b) << r;
    }
    click(3);
    EXPECT_NE(summary->horizontalHeaderItem(3)->text(), first);
    click(2);
    EXPECT_FALSE(summary->horizontalHeaderItem(3)->text().startsWith('<') ||
                 summary->horizontalHeaderItem(3)->text().startsWith('>'));
}

TEST_F(EthercatPageTest, MasterOnlineCountersRiseAndSlaveStateRequests) {
    ASSERT_NO_FATAL_FAILURE(Update());
    master_.master.tx_count = 1001;
    master_.master.rx_count = 1000;
    ASSERT_NO_FATAL_FAILURE(Select("Device 1 (EtherCAT)"));
    ShowDetail("TSECCfgMasterOnline");
    EXPECT_EQ(Find<QLineEdit>("TMEEcCfgMasterOnlineActualState")->text(), "Operation");
    auto* slaves = Find<QTableWidget>("SGECCfgMasterSlaves");
    ASSERT_EQ(slaves->rowCount(), 7);
    EXPECT_EQ(Cell(slaves, 0, 3), "OP");
    EXPECT_EQ(Cell(slaves, 5, 0), QString(24, ' ') + "6");  // four levels deep
    auto* counters = Find<QTableWidget>("SGECCfgMasterCounter");
    frame_->Timer("ECTimer")->start();
    ASSERT_TRUE(WaitFor([&] { return Cell(counters, 0, 1) == "1001"; }));
    EXPECT_EQ(Cell(counters, 4, 1), "0");
    master_.master.tx_count = 1500;
    master_.master.rx_count = 1498;
    ASSERT_TRUE(WaitFor([&] { return Cell(counters, 0, 1) == "1500"; }));
    EXPECT_EQ(Cell(counters, 4, 1), "2");
    ASSERT_TRUE(WaitFor(
        [&] { return Find<QLabel>("LECRunningCfg")->text().startsWith("EtherCAT Running"); }));
    Shot(frame_.get(), "ecat-master-online");
    // INIT requested on a terminal, then OP again.
    ASSERT_NO_FATAL_FAILURE(Select("Term 2 (EL1014)"));
    ShowDetail("TSECCfgSlaveOnline");
    auto* current = Find<QLineEdit>("MEBECCfgSlaveOnlineCurrentState");
    auto* requested = Find<QLineEdit>("MEBECCfgSlaveOnlineRequestedState");
    ASSERT_TRUE(WaitFor([&] { return current->text() == "OP"; }));
    EXPECT_EQ(Find<QLineEdit>("MEBECCfgSlaveOnlineDllStatusPortB")->text(),
              "Carrier / Open (Link detected)");
    Click("BECCfgSlaveOnlineInit");
    EXPECT_EQ(requested->text(), "INIT");
    EXPECT_EQ(master_.slaves[1].al_state, 1);
    ASSERT_TRUE(WaitFor([&] { return current->text() == "INIT"; }));
    Click("BECCfgSlaveOnlineOp");
    ASSERT_TRUE(WaitFor([&] { return current->text() == "OP" && requested->text() == "OP"; }));
    Shot(frame_.get(), "ecat-slave-online");
}

TEST_F(EthercatPageTest, QplViewAndClipboard) {
    ASSERT_NO_FATAL_FAILURE(Update());
    auto* sub = Find<QTabWidget>("PCEtherCAT");
    sub->setCurrentWidget(Find<QWidget>("TSQPLEC"));
    Click("TBECATClipBuf");  // down: the update runs and fills the clipboard
    const QString memo = Find<QPlainTextEdit>("MECCfg")->toPlainText();
    EXPECT_TRUE(memo.contains("ZMU-T5 EtherCAT BUS-STRUCTURE (physical order):"));
    EXPECT_TRUE(memo.contains("var Term2_1_Input"));
    EXPECT_TRUE(memo.contains("AT %IXECBus.PD_DOMAIN_0.1.3;")) << memo.toStdString();
    EXPECT_TRUE(Find<QLabel>("LECConfigRevQpl")->text().endsWith("(Online / Realtime Data)"));
    const QString clip = QApplication::clipboard()->text();
    EXPECT_TRUE(clip.startsWith("// EtherCAT declarations\n"));
    EXPECT_FALSE(clip.contains("BUS-STRUCTURE"));
    Shot(frame_.get(), "ecat-qpl");
    api_.running = false;
    Click("TBECUpdateQPL");
    EXPECT_TRUE(Find<QPlainTextEdit>("MECCfg")->toPlainText().isEmpty());
}

// "Print" by the active sub-page: the tree under the two header lines, indented by level, or the
// QPL text; the print itself lands in the chosen file.
TEST_F(EthercatPageTest, PrintTakesTheTreeOrTheQplTextOfTheActiveSubPage) {
    ASSERT_NO_FATAL_FAILURE(Update());
    const std::string pdf = (xdg_.dir() / "print.pdf").string();
    QString printed;
    SetPrinterChooser([&](QPrinter& printer, const QString& text) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        printed = text;
        return true;
    });
    frame_->action("Print")->trigger();
    QStringList lines = printed.split('\n');
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[0], "ZMU-T5 EtherCAT bus structure");
    EXPECT_TRUE(lines[1].contains("Date:")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "Device 1 (EtherCAT)");
    EXPECT_TRUE(lines.contains("  Term 1 (EK1100)"));
    EXPECT_TRUE(lines.contains("    Term 2 (EL1014)"));
    EXPECT_TRUE(lines.contains("    Box 1 (EK1122)"));
    EXPECT_TRUE(lines.contains("      Term 4 (EK1100)"));  // on the junction's branch
    EXPECT_GT(std::filesystem::file_size(pdf), 0u);
    // The QPL sub-page prints its text, through its own button as well.
    Find<QTabWidget>("PCEtherCAT")->setCurrentWidget(Find<QWidget>("TSQPLEC"));
    Click("TBECUpdateQPL");
    printed.clear();
    Click("TBECPrintQpl");
    EXPECT_EQ(printed, "\n" + Find<QPlainTextEdit>("MECCfg")->toPlainText());
    // A cancelled choice prints nothing.
    std::filesystem::remove(pdf);
    SetPrinterChooser([](QPrinter&, const QString&) { return false; });
    frame_->action("Print")->trigger();
    EXPECT_FALSE(std::filesystem::exists(pdf));
    SetPrinterChooser({});
}

TEST_F(EthercatPageTest, InsertDialogOffersTheCouplersPortsAndAppends) {
    ASSERT_NO_FATAL_FAILURE(Update());
    ASSERT_NO_FATAL_FAILURE(Select("Term 1 (EK1100)"));
    bool seen = false;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), "TFInsertEcDevice");
        EXPECT_EQ(dialog->windowTitle(), "Insert EtherCAT device");
        auto* b = dialog->findChild<QRadioButton*>("RBInsertEcDevicePortB");
        auto* c = dialog->findChild<QRadioButton*>("RBInsertEcDevicePortC");
        EXPECT_EQ(b->text(), "B (E-Bus)");
        EXPECT_TRUE(b->isChecked());
        EXPECT_EQ(c->text(), "C (Ethernet)");
        EXPECT_FALSE(dialog->findChild<QRadioButton*>("RBInsertEcDevicePortA")->isEnabled());
        EXPECT_EQ(dialog->findChild<QLabel*>("LInsertEcDevicePortB")->text(), "'E-Bus'");
        auto* tree = dialog->findChild<QTreeWidget*>("TVInsertEcDevice");
        // Only E-Bus devices; the hidden revision of the EL5001 is not offered.
        EXPECT_TRUE(tree->findItems("EK1100", Qt::MatchStartsWith | Qt::MatchRecursive).isEmpty());
        auto terminals = tree->findItems("EL1014", Qt::MatchStartsWith | Qt::MatchRecursive);
        ASSERT_FALSE(terminals.isEmpty());
        // Vendors, groups and devices with the description files' pictures.
        EXPECT_EQ(terminals.front()->icon(0).availableSizes().value(0), QSize(16, 14));
        EXPECT_EQ(terminals.front()->parent()->icon(0).availableSizes().value(0), QSize(16, 14));
        EXPECT_EQ(tree->topLevelItem(0)->icon(0).availableSizes().value(0), QSize(16, 14));
        EXPECT_EQ(tree->findItems("EL5001", Qt::MatchStartsWith | Qt::MatchRecursive).size(), 3);
        // A vendor node does nothing on OK.
        tree->setCurrentItem(tree->topLevelItem(0));
        dialog->findChild<QAbstractButton*>("BInsertEcDeviceOk")->click();
        EXPECT_TRUE(dialog->isVisible());
        tree->setCurrentItem(terminals.front());
        Shot(dialog, "ecat-insert-dialog");
        seen = true;
        dialog->findChild<QAbstractButton*>("BInsertEcDeviceOk")->click();
    });
    frame_->findChild<QAction*>("PMInsertEcDeviceAppendBox")->trigger();
    ASSERT_TRUE(seen);
    // The coupler's E-Bus port is a branch: the new terminal becomes the coupler's last child,
    // after every slave under the coupler, behind the junction on a port that keeps it on the
    // coupler's level.
    QTreeWidgetItem* added = Node("Term 6 (EL1014)");
    ASSERT_NE(added, nullptr);
    QTreeWidgetItem* coupler = Node("Term 1 (EK1100)");
    EXPECT_EQ(added->parent(), coupler);
    EXPECT_EQ(coupler->indexOfChild(added), coupler->childCount() - 1);
    ASSERT_NO_FATAL_FAILURE(Select("Term 6 (EL1014)"));
    ShowDetail("TSECCfgEthercat");
    EXPECT_EQ(Find<QComboBox>("CBEcCfgEthercatPreviousPort")->currentText(), "Box 1 (EK1122) - C");
    EXPECT_EQ(Find<QLineEdit>("TMEEcCfgGeneralId")->text(), "8");
}

TEST_F(EthercatPageTest, ChangingThePortKindShowsTheDialogAgainForThatKind) {
    ASSERT_NO_FATAL_FAILURE(Update());
    ASSERT_NO_FATAL_FAILURE(Select("Term 1 (EK1100)"));
    int shows = 0;
    std::function<void()> act = [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        auto* tree = dialog->findChild<QTreeWidget*>("TVInsertEcDevice");
        if (++shows == 1) {
            QTimer::singleShot(0, act);
            dialog->findChild<QRadioButton*>("RBInsertEcDevicePortC")
                ->click();  // Ethernet: shown again
            return;
        }
        EXPECT_FALSE(tree->findItems("EK1100", Qt::MatchStartsWith | Qt::MatchRecursive).isEmpty());
        EXPECT_TRUE(tree->findItems("EL1014", Qt::MatchStartsWith | Qt::MatchRecursive).isEmpty());
        dialog->findChild<QAbstractButton*>("BInsertEcDeviceCancel")->click();
    };
    QTimer::singleShot(0, act);
    frame_->findChild<QAction*>("PMInsertEcDeviceAppendBox")->trigger();
    EXPECT_EQ(shows, 2);
    EXPECT_EQ(Node("Term 6 (EK1100)"), nullptr);
}

TEST_F(EthercatPageTest, XmlDirPreferencesAndSettingsAtClose) {
    ASSERT_NO_FATAL_FAILURE(Update());
    ASSERT_NO_FATAL_FAILURE(Select("Device 1 (EtherCAT)"));
    ShowDetail("TSXmlDir");
    EXPECT_GT(Find<QListWidget>("LBXmlDir")->count(), 0);
    Shot(frame_.get(), "ecat-xml-dir");
    Find<QLineEdit>("TEEcTerminalNamePrefix")->setText("K");
    Find<QCheckBox>("CBECExDomains")->setChecked(true);
    ASSERT_NO_FATAL_FAILURE(Update());
    EXPECT_NE(Node("K 1 (EK1100)"), nullptr);
    frame_->close();
    gui::IniFile ini;
    ASSERT_TRUE(ini.load(xdg_.dir() / "config" / "Veltrona" / "DIAGTOOL.INI"));
    EXPECT_TRUE(ini.read_bool("EtherCAT section", "Exclude unconfigured domains", false));
    EXPECT_FALSE(ini.read_bool("EtherCAT section", "Suppress boolean declarations", true));
    EXPECT_EQ(ini.read_string("EtherCAT section", "Terminal name prefix", ""), "K");
}

TEST_F(EthercatPageTest, OnlySlaveNodesAreEditedAndTheNameFieldFollows) {
    ASSERT_NO_FATAL_FAILURE(Update());
    QTreeWidgetItem* pdo = Node("Term 2 (EL1014)")->child(0);
    EXPECT_FALSE(pdo->flags() & Qt::ItemIsEditable);
    QTreeWidgetItem* slave = Node("Term 2 (EL1014)");
    ASSERT_TRUE(slave->flags() & Qt::ItemIsEditable);
    slave->setText(0, "Left inputs");
    ASSERT_NO_FATAL_FAILURE(Select("Left inputs"));
    EXPECT_EQ(Find<QLineEdit>("TMEEcCfgGeneralName")->text(), "Left inputs");
    QTest::keyClicks(Find<QLineEdit>("TMEEcCfgGeneralName"), "!");
    EXPECT_NE(Node("Left inputs!"), nullptr);
}

// Drag events as the view receives them from a drag of an item that starts on its own row, at a
// point on an item's text (or `at` as given). Each drop is the end of a drag of its own.
class TreeDragger {
  public:
    TreeDragger(QTreeWidget* tree, QTreeWidgetItem* dragged)
        : tree_(tree), start_(On(tree, dragged)) {
        mime_.setData("application/x-zmu-ec-node",
                      QByteArray::number(dragged->data(0, Qt::UserRole + 1).toInt()));
    }
    static QPoint On(QTreeWidget* tree, QTreeWidgetItem* item) {
        const QRect r = tree->visualItemRect(item);
        return {r.left() + 24, r.center().y()};
    }
    bool Enter(QTreeWidgetItem* over) { return EnterAt(On(tree_, over)); }
    bool EnterAt(QPoint at) {
        QDragEnterEvent e(at, Qt::MoveAction, &mime_, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree_->viewport(), &e);
        return e.isAccepted() && e.dropAction() != Qt::IgnoreAction;
    }
    bool Move(QTreeWidgetItem* over) { return MoveAt(On(tree_, over)); }
    bool MoveAt(QPoint at) {
        QDragMoveEvent e(at, Qt::MoveAction, &mime_, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree_->viewport(), &e);
        return e.isAccepted();
    }
    bool Drop(QTreeWidgetItem* over) { return DropAt(On(tree_, over)); }
    bool DropAt(QPoint at) {
        EnterAt(start_);
        MoveAt(at);
        QDropEvent e(at, Qt::MoveAction, &mime_, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree_->viewport(), &e);
        return e.isAccepted();
    }

  private:
    QTreeWidget* tree_;
    QPoint start_;
    QMimeData mime_;
};

TEST_F(EthercatPageTest, DraggingASlaveOnItsLevelReordersTheTreeOnly) {
    ASSERT_NO_FATAL_FAILURE(Update());
    QTreeWidget* tree = Tree();
    // Only slave nodes are dragged.
    EXPECT_TRUE(Node("Term 3 (EL2004)")->flags() & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(tree->topLevelItem(0)->flags() & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(Node("Term 3 (EL2004)")->child(0)->flags() & Qt::ItemIsDragEnabled);
    // What the configuration lists say, before and after.
    auto model = [&] {
        QStringList facts;
        ASSERT_NO_FATAL_FAILURE(Select("Device 1-Image"));
        auto* summary = Find<QTableWidget>("SGECPdoSummary");
        for (int r = 0; r < summary->rowCount(); ++r)
            facts << Cell(summary, r, 0) + Cell(summary, r, 3);
        for (const char* slave : {"Term 3 (EL2004)", "Box 1 (EK1122)", "Term 4 (EK1100)"}) {
            ASSERT_NO_FATAL_FAILURE(Select(slave));
            facts << Find<QLineEdit>("TMEEcCfgGeneralId")->text()
                  << Find<QComboBox>("CBEcCfgEthercatPreviousPort")->currentText();
        }
        lists_ = facts;
    };
    ASSERT_NO_FATAL_FAILURE(model());
    const QStringList before = lists_;
    // The items are made anew after a drop: the coupler is looked up each time.
    auto order = [&] {
        QTreeWidgetItem* coupler = Node("Term 1 (EK1100)");
        QStringList texts;
        for (int i = 0; i < coupler->childCount(); ++i) texts << coupler->child(i)->text(0);
        return texts;
    };
    ASSERT_EQ(order(), (QStringList{"Term 2 (EL1014)", "Term 3 (EL2004)", "Box 1 (EK1122)"}));

    // A drag of the EL2004 starts on its own row: the entry refuses, then its level accepts.
    tree->setCurrentItem(Node("Term 3 (EL2004)"));
    TreeDragger drag(tree, Node("Term 3 (EL2004)"));
    EXPECT_FALSE(drag.Enter(Node("Term 3 (EL2004)")));
    EXPECT_FALSE(drag.Move(tree->topLevelItem(0)));                  // the master
    EXPECT_FALSE(drag.Move(Node("Term 4 (EK1100)")));                // a slave one level down
    EXPECT_FALSE(drag.Move(Node("Term 2 (EL1014)")->child(0)));      // a PDO
    EXPECT_FALSE(drag.MoveAt({5, tree->viewport()->height() - 5}));  // below the nodes
    EXPECT_TRUE(drag.Move(Node("Term 2 (EL1014)")));
    Shot(frame_.get(), "ecat-drag-in-progress");
    // Refused drops change nothing.
    const QStringList lines = TreeLines(*tree);
    EXPECT_FALSE(drag.Drop(Node("Term 4 (EK1100)")));
    EXPECT_FALSE(drag.Drop(tree->topLevelItem(0)));
    const QRect row = tree->visualItemRect(Node("Term 2 (EL1014)"));
    EXPECT_FALSE(drag.DropAt({row.right() - 4, row.center().y()}));  // right of the text
    EXPECT_EQ(TreeLines(*tree), lines);

    // Dropped on the EL1014: the EL2004 moves before it; the junction's branch stays under it.
    EXPECT_TRUE(drag.Drop(Node("Term 2 (EL1014)")));
    EXPECT_EQ(order(), (QStringList{"Term 3 (EL2004)", "Term 2 (EL1014)", "Box 1 (EK1122)"}));
    EXPECT_EQ(tree->currentItem()->text(0), "Term 3 (EL2004)");
    EXPECT_EQ(Node("Term 3 (EL2004)")->childCount(), 4);
    // The junction with its branch moves as a whole.
    TreeDragger junction(tree, Node("Box 1 (EK1122)"));
    EXPECT_TRUE(junction.Drop(Node("Term 3 (EL2004)")));
    EXPECT_EQ(order(), (QStringList{"Box 1 (EK1122)", "Term 3 (EL2004)", "Term 2 (EL1014)"}));
    EXPECT_EQ(Node("Term 5 (EL1014)")->parent(), Node("Term 4 (EK1100)"));
    EXPECT_EQ(Node("Term 4 (EK1100)")->parent(), Node("Box 1 (EK1122)"));
    Tree()->setCurrentItem(Node("Box 1 (EK1122)"));
    Shot(frame_.get(), "ecat-drag-after");
    // The configuration lists are as before; the next update shows the bus's own order again.
    ASSERT_NO_FATAL_FAILURE(model());
    EXPECT_EQ(lists_, before);
    ASSERT_NO_FATAL_FAILURE(Update());
    EXPECT_EQ(order(), (QStringList{"Term 2 (EL1014)", "Term 3 (EL2004)", "Box 1 (EK1122)"}));
}

// A master that knows no PDO or entry names: the tree shows the description's PDO names; an
// entry the description does not have keeps the master's numbers.
TEST_F(EthercatPageTest, NamesTheMasterLeavesEmptyComeFromTheDescriptionFiles) {
    for (auto& pdo : master_.slaves[1].syncs[0].pdos) {
        pdo.name.clear();
        for (auto& e : pdo.entries) e.name.clear();
    }
    master_.slaves[1].syncs[0].pdos[0].entries[0] = {0x3101, 1, 1, ""};
    ASSERT_NO_FATAL_FAILURE(Update());
    QTreeWidgetItem* terminal = Node("Term 2 (EL1014)");
    ASSERT_NE(terminal, nullptr);
    ASSERT_EQ(terminal->childCount(), 4);
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(terminal->child(ch)->text(0), QString("TxPDO-Map 1A0%1").arg(ch));
    EXPECT_EQ(terminal->child(0)->child(0)->text(0), "Input 3101:01");
    EXPECT_EQ(terminal->child(1)->child(0)->text(0), "? 0x6010-1 (24592)");
    // The other terminal keeps the master's own names.
    EXPECT_EQ(Node("Term 3 (EL2004)")->child(0)->text(0), "Channel 1");
}

TEST_F(EthercatPageTest, AnEmptyBusOffersOnlyTheMastersPort) {
    master_.slaves.clear();
    master_.fmmus.clear();
    master_.domains.clear();
    ASSERT_NO_FATAL_FAILURE(Update());
    ASSERT_NO_FATAL_FAILURE(Select("Device 1 (EtherCAT)"));
    bool seen = false;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        const char* others[] = {"RBInsertEcDevicePortB", "RBInsertEcDevicePortC",
                                "RBInsertEcDevicePortD"};
        for (const char* name : others)
            EXPECT_FALSE(dialog->findChild<QRadioButton*>(name)->isEnabled()) << name;
        auto* a = dialog->findChild<QRadioButton*>("RBInsertEcDevicePortA");
        EXPECT_TRUE(a->isEnabled());
        EXPECT_EQ(a->text(), "A (Ethernet)");
        auto* tree = dialog->findChild<QTreeWidget*>("TVInsertEcDevice");
        auto couplers = tree->findItems("EK1100", Qt::MatchStartsWith | Qt::MatchRecursive);
        ASSERT_FALSE(couplers.isEmpty());
        EXPECT_TRUE(tree->findItems("EL1014", Qt::MatchStartsWith | Qt::MatchRecursive).isEmpty());
        tree->setCurrentItem(couplers.front());
        seen = true;
        dialog->findChild<QAbstractButton*>("BInsertEcDeviceOk")->click();
    });
    frame_->findChild<QAction*>("PMInsertEcDeviceAppendBox")->trigger();
    ASSERT_TRUE(seen);
    QTreeWidgetItem* added = Node("Term 1 (EK1100)");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->parent(), Tree()->topLevelItem(0));
    EXPECT_EQ(added->childCount(), 0);  // a coupler without process data
}

// A controller busy for a moment misses one short running check: the window asks again with the
// long wait and keeps the page, its tree and the tab; a click finds the controller too. A click
// while the controller really does not answer says so and leaves the tree as it was.
TEST_F(EthercatPageTest, OneMissedRunningCheckIsAskedAgainBeforeThePageIsDropped) {
    for (const char* timer : {"ZrMosRunningTimer", "ECTimer"}) frame_->Timer(timer)->stop();
    ASSERT_NO_FATAL_FAILURE(Update());
    ASSERT_NE(Node("Term 1 (EK1100)"), nullptr);
    api_.running_misses = 1;
    api_.running_waits.clear();
    EXPECT_TRUE(frame_->CheckControllerRunning());
    EXPECT_EQ(api_.running_waits, (std::vector<double>{0.06, 2.0}));
    EXPECT_EQ(frame_->state.running, 1);
    EXPECT_EQ(frame_->ActivePage(), "TSEtherCAT");
    EXPECT_TRUE(frame_->TabVisible("TSEtherCAT"));
    EXPECT_NE(Node("Term 1 (EK1100)"), nullptr);

    api_.running_misses = 1;
    ASSERT_NO_FATAL_FAILURE(Update());
    EXPECT_NE(Node("Term 1 (EK1100)"), nullptr);
    EXPECT_EQ(api_.running_misses, 0);

    api_.running = false;
    Click("TBECUpdateCfg");
    EXPECT_EQ(Find<QLabel>("LECErrorCfg")->text(),
              "The controller did not answer: nothing was read");
    EXPECT_EQ(frame_->Results()->text(), "The controller did not answer: nothing was read");
    EXPECT_NE(Node("Term 1 (EK1100)"), nullptr);
    Shot(frame_.get(), "ecat-no-answer");
}

// The option probe of a controller that has just started misses once: it is asked again once the
// controller answers the long running check, and the Ethercat tab and menu are shown.
TEST_F(EthercatPageTest, AMissedOptionProbeAtTheControllersStartIsAskedAgain) {
    for (const char* timer : {"ZrMosRunningTimer", "ECTimer"}) frame_->Timer(timer)->stop();
    api_.running = false;
    EXPECT_FALSE(frame_->CheckControllerRunning());
    EXPECT_FALSE(frame_->TabVisible("TSEtherCAT"));
    api_.running = true;
    api_.ec_option_misses = 1;
    EXPECT_TRUE(frame_->CheckControllerRunning());
    EXPECT_EQ(api_.ec_option_misses, 0);
    EXPECT_TRUE(frame_->TabVisible("TSEtherCAT"));
    EXPECT_TRUE(frame_->menu("EtherCATMenu")->menuAction()->isVisible());
}

// In a deep linear chain (each coupler on the port B of the one before: one level deeper each)
// the master grid's "Number" column grows with its indented numbers only as far as the grid has
// room: the grid does not scroll sideways, and the deepest number shows whole (its indentation
// is cut instead).
TEST_F(EthercatPageTest, TheMasterGridsNumberColumnFitsADeepChain) {
    master_.slaves.clear();
    master_.fmmus.clear();
    master_.domains.clear();
    constexpr int kChain = 24;
    for (int i = 0; i < kChain; ++i) {
        master_.slaves.push_back({"", kEk1100, {}, kBeckhoff});
        master_.slaves.back().revision = 0x00110000;
        if (i > 0)
            master_.Link(static_cast<std::uint16_t>(i - 1), 1, static_cast<std::uint16_t>(i));
    }
    ASSERT_NO_FATAL_FAILURE(Update());
    ASSERT_NO_FATAL_FAILURE(Select("Device 1 (EtherCAT)"));
    ShowDetail("TSECCfgMasterOnline");
    auto* grid = Find<QTableWidget>("SGECCfgMasterSlaves");
    ASSERT_EQ(grid->rowCount(), kChain);
    const QString deepest = Cell(grid, kChain - 1, 0);
    EXPECT_TRUE(deepest.endsWith(QString::number(kChain)) && deepest.startsWith("      "))
        << deepest.toStdString();
    // The timer's next reading of the master fits the column to the grid as it is laid out now.
    ASSERT_TRUE(WaitFor([&] {
        int all = 0;
        for (int c = 0; c < grid->columnCount(); ++c) all += grid->columnWidth(c);
        return all <= grid->viewport()->width();
    })) << "column 0 "
        << grid->columnWidth(0) << " of a grid " << grid->viewport()->width() << " wide";
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0) << "the grid scrolls sideways";
    EXPECT_GE(grid->columnWidth(0),
              grid->fontMetrics().horizontalAdvance("... " + QString::number(kChain)));
    // A shallow number keeps its whole indentation.
    EXPECT_GE(grid->columnWidth(0), grid->fontMetrics().horizontalAdvance(Cell(grid, 3, 0)));
    Shot(frame_.get(), "ecat-master-deep-chain");
}

// The page on a description folder of its own: empty at first, then one maker's file; the
// Beckhoff file comes while the controller runs. The controller's next start brings the
// configuration forward with its views as at the program's start, and the page's next showing
// reads the folder again.
class EthercatFolderTest : public EthercatPageTest {
  protected:
    void SetUp() override {
        BuildMaster();
        std::filesystem::create_directories(Folder());
        StartWith(Folder());
    }
    std::filesystem::path Folder() const { return xdg_.dir() / "descriptions"; }
    // The catalogue's description files, by whether they describe the Beckhoff devices.
    std::vector<std::filesystem::path> CatalogueFiles(bool beckhoff) const {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(ESI_CATALOGUE)) {
            if (e.path().extension() != ".xml") continue;
            std::ifstream in(e.path());
            const std::string text((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            if ((text.find("EK1100") != std::string::npos) == beckhoff) files.push_back(e.path());
        }
        return files;
    }
    void Copy(const std::vector<std::filesystem::path>& files) {
        for (const auto& f : files) std::filesystem::copy_file(f, Folder() / f.filename());
    }
};

TEST_F(EthercatFolderTest, AControllerStartReadsTheDescriptionFolderAgain) {
    auto* rev = Find<QLabel>("LECConfigRevCfg");
    EXPECT_EQ(rev->text().toStdString(), "No xml files found in: " + Folder().string());
    Shot(frame_.get(), "ecat-no-description-files");

    const auto others = CatalogueFiles(false);
    ASSERT_FALSE(others.empty());
    Copy({others.front()});
    frame_->ShowPage("Monitor");
    frame_->ShowPage("TSEtherCAT");
    EXPECT_EQ(rev->text(), "");
    ASSERT_NO_FATAL_FAILURE(Update());
    EXPECT_EQ(Node("Term 1 (EK1100)"), nullptr) << "no description of the coupler yet";

    // While the controller runs: the Beckhoff file, a slave's EtherCAT details and the QPL view.
    Copy(CatalogueFiles(true));
    ASSERT_NO_FATAL_FAILURE(Select(Tree()->topLevelItem(0)->child(1)->text(0)));
    ShowDetail("TSECCfgEthercat");
    auto* sub = Find<QTabWidget>("PCEtherCAT");
    sub->setCurrentWidget(sub->findChild<QWidget*>("TSQPLEC"));

    api_.running = false;
    ASSERT_TRUE(WaitFor([&] { return frame_->state.running == 0; }));
    api_.running = true;
    ASSERT_TRUE(
        WaitFor([&] { return frame_->state.running == 1 && frame_->TabVisible("TSEtherCAT"); }));
    EXPECT_EQ(sub->currentWidget()->objectName(), "TSECConfiguration");
    EXPECT_EQ(Find<QTabWidget>("PCECCFG")->currentWidget()->objectName(), "TSECCfgGeneral");
    EXPECT_TRUE(Find<QWidget>("PanelParentECCFG")->isHidden());
    EXPECT_TRUE(Find<QWidget>("SGECPdoSummary")->isHidden());

    frame_->ShowPage("TSEtherCAT");
    ASSERT_NO_FATAL_FAILURE(Update());
    EXPECT_NE(Node("Term 1 (EK1100)"), nullptr) << "the description added while the controller ran";
    EXPECT_NE(Node("Box 1 (EK1122)"), nullptr);
    Shot(frame_.get(), "ecat-after-controller-start");
}

}  // namespace
}  // namespace zmu::diag
