// The Ethercat page on a virtual card whose simulated master runs the bus of every device row:
// the tree read from the master with names and pictures, the couplers and terminals in OP on
// the master's page, the frame counters rising, INIT and back to OP requested on a terminal, and no
// summary address that differs from the master's own FMMU records.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <fstream>

#include "diag_on_card.h"

namespace zmu::diag {
namespace {

using testing::Shot;
using testing::WaitFor;

// The device lines of the bus file.
std::vector<std::string> BusDevices() {
    std::ifstream in(EVERY_ROW_BUS);
    std::vector<std::string> devices;
    std::string line;
    std::getline(in, line);  // the format line
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') devices.push_back(line.substr(0, line.find(' ')));
    return devices;
}

class EthercatPageOnCard : public testing::DiagOnCard {
  protected:
    void SetUp() override {
        const auto dir = xdg_.dir() / "config" / "Veltrona";
        std::filesystem::create_directories(dir);
        ArrangeDescriptions(dir);
        ASSERT_NO_FATAL_FAILURE(StartBoard({"--ecbus", EVERY_ROW_BUS}));
        StartFrame();
        frame_->resize(1200, 800);
        ASSERT_TRUE(WaitFor(
            [&] { return frame_->state.running == 1 && frame_->TabVisible("TSEtherCAT"); }, 60000));
        frame_->ShowPage("TSEtherCAT");
    }
    // The description folder: the catalogue, named in the settings.
    virtual void ArrangeDescriptions(const std::filesystem::path& settings) {
        std::ofstream(settings / "DIAGTOOL.INI")
            << "[EtherCAT]\nXML directory=" << ESI_CATALOGUE << "\n";
    }
    template <class W>
    W* Find(const char* name) const {
        return frame_->findChild<W*>(name);
    }
    // The handlers ask whether the controller runs with a 60 ms limit, which a loaded machine
    // can miss: the click is repeated until its outcome shows.
    bool Until(const char* button, const std::function<bool()>& done) {
        return WaitFor(
            [&] {
                if (done()) return true;
                Find<QAbstractButton>(button)->click();
                return done();
            },
            60000);
    }
    QTreeWidgetItem* Node(const QString& text) {
        auto items = Find<QTreeWidget>("TVECConfig")
                         ->findItems(text, Qt::MatchStartsWith | Qt::MatchRecursive);
        return items.isEmpty() ? nullptr : items.front();
    }
    void ShowDetail(const char* tab) {
        auto* pc = Find<QTabWidget>("PCECCFG");
        pc->setCurrentWidget(pc->findChild<QWidget*>(tab));
    }
    static QString Cell(QTableWidget* t, int row, int column) {
        auto* item = t->item(row, column);
        return item ? item->text() : QString();
    }
};

TEST_F(EthercatPageOnCard, TreeOnlinePagesAndAddresses) {
    auto* rev = Find<QLabel>("LECConfigRevCfg");
    ASSERT_TRUE(Until("TBECUpdateCfg", [&] { return rev->text() == "(Online / Realtime Data)"; }));
    auto* tree = Find<QTreeWidget>("TVECConfig");
    ASSERT_EQ(tree->topLevelItem(0)->text(0), "Device 1 (EtherCAT)");
    // Every device of the bus file as a slave node, named from the description files, with a
    // picture.
    const auto devices = BusDevices();
    std::vector<QTreeWidgetItem*> slaves;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (((*it)->data(0, Qt::UserRole).toUInt() & 0xFFFF) == 2) slaves.push_back(*it);
    ASSERT_EQ(slaves.size(), devices.size());
    // The devices of the description files show their 16x14 bitmaps; a revision the files do not
    // list ("?" names) keeps the list's own image.
    for (QTreeWidgetItem* s : slaves)
        EXPECT_EQ(s->icon(0).availableSizes().value(0),
                  s->text(0).startsWith("?") ? QSize(14, 14) : QSize(16, 14))
            << s->text(0).toStdString();
    EXPECT_EQ(slaves[0]->text(0), "Term 1 (EK1100)");
    EXPECT_EQ(slaves[1]->text(0), "Box 1 (EK1122)");
    EXPECT_NE(Node("Term 3 (EL1014)"), nullptr);
    EXPECT_NE(Node("Drive 1 ("), nullptr);
    Shot(frame_.get(), "ecat-card-tree");

    // The process image: every address as the master's FMMU records place it.
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    auto* summary = Find<QTableWidget>("SGECPdoSummary");
    ASSERT_GT(summary->rowCount(), 0);
    for (int r = 0; r < summary->rowCount(); ++r)
        EXPECT_FALSE(Cell(summary, r, 3).startsWith("Error"))
            << Cell(summary, r, 0).toStdString() << " " << Cell(summary, r, 3).toStdString();

    // The master's page: couplers and terminals in OP, the frame counter rising between ticks.
    tree->setCurrentItem(tree->topLevelItem(0));
    ShowDetail("TSECCfgMasterOnline");
    frame_->Timer("ECTimer")->start();
    auto* grid = Find<QTableWidget>("SGECCfgMasterSlaves");
    auto states = [&] {
        std::string all;
        for (int r = 0; r < grid->rowCount(); ++r) all += Cell(grid, r, 3).toStdString() + ",";
        return all;
    };
    ASSERT_TRUE(WaitFor(
        [&] {
            if (grid->rowCount() != static_cast<int>(devices.size())) return false;
            // The couplers and terminals reach OP; the drives' states are the drives' own.
            for (int r = 0; r < grid->rowCount(); ++r) {
                const QString state = Cell(grid, r, 3);
                if (state.isEmpty() || state == "???") return false;
                if (!Cell(grid, r, 2).startsWith("Drive") && state != "OP") return false;
            }
            return true;
        },
        60000))
        << grid->rowCount() << " " << states();
    EXPECT_FALSE(Find<QLineEdit>("TMEEcCfgMasterOnlineActualState")->text().isEmpty());
    auto* counters = Find<QTableWidget>("SGECCfgMasterCounter");
    ASSERT_TRUE(WaitFor([&] { return !Cell(counters, 0, 1).isEmpty(); }, 60000));
    const qulonglong first = Cell(counters, 0, 1).toULongLong();
    ASSERT_TRUE(WaitFor([&] { return Cell(counters, 0, 1).toULongLong() > first; }, 60000));
    Shot(frame_.get(), "ecat-card-master-online");

    // INIT requested on the digital input terminal, then OP again.
    tree->setCurrentItem(Node("Term 3 (EL1014)"));
    ASSERT_NE(tree->currentItem(), nullptr);
    ShowDetail("TSECCfgSlaveOnline");
    auto* current = Find<QLineEdit>("MEBECCfgSlaveOnlineCurrentState");
    ASSERT_TRUE(WaitFor([&] { return current->text() == "OP"; }, 60000));
    Find<QAbstractButton>("BECCfgSlaveOnlineInit")->click();
    EXPECT_EQ(Find<QLineEdit>("MEBECCfgSlaveOnlineRequestedState")->text(), "INIT");
    ASSERT_TRUE(WaitFor([&] { return current->text() == "INIT"; }, 60000));
    Find<QAbstractButton>("BECCfgSlaveOnlineOp")->click();
    ASSERT_TRUE(WaitFor([&] { return current->text() == "OP"; }, 60000));
    Shot(frame_.get(), "ecat-card-slave-online");
}

// The card's soft reset from the menu: the configuration sub-page comes forward, and the tree and
// the QPL text of the bus before the restart are gone.
TEST_F(EthercatPageOnCard, ASoftResetShowsTheConfigurationAndClearsTheViews) {
    auto* tree = Find<QTreeWidget>("TVECConfig");
    auto* memo = Find<QPlainTextEdit>("MECCfg");
    ASSERT_TRUE(Until("TBECUpdateCfg", [&] { return tree->topLevelItemCount() > 0; }));
    auto* sub = Find<QTabWidget>("PCEtherCAT");
    sub->setCurrentWidget(sub->findChild<QWidget*>("TSQPLEC"));
    ASSERT_TRUE(Until("TBECUpdateQPL", [&] { return !memo->toPlainText().isEmpty(); }));
    frame_->action("MipsSoftReset")->trigger();
    EXPECT_EQ(sub->currentWidget()->objectName(), "TSECConfiguration");
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    Shot(frame_.get(), "ecat-after-soft-reset");
}

// The page as `make diagtool` opens it: settings of their own without a folder named, whose default
// description folder (EtherCAT beside the settings) is the generated catalogue. "Update EtherCAT
// Configuration" names every device of the bus from it: no "Device not found in XML Database" box
// and no "?" name.
class EthercatPageOfTheDemo : public EthercatPageOnCard {
  protected:
    void ArrangeDescriptions(const std::filesystem::path& settings) override {
        std::filesystem::create_directory_symlink(ESI_CATALOGUE, settings / "EtherCAT");
    }
};

TEST_F(EthercatPageOfTheDemo, UpdateNamesEveryDeviceOfTheBus) {
    auto* rev = Find<QLabel>("LECConfigRevCfg");
    ASSERT_TRUE(Until("TBECUpdateCfg", [&] { return rev->text() == "(Online / Realtime Data)"; }));
    for (const auto& box : dialogs_.boxes)
        EXPECT_NE(box.caption, "Device not found in XML Database") << box.text;
    std::size_t slaves = 0;
    for (QTreeWidgetItemIterator it(Find<QTreeWidget>("TVECConfig")); *it; ++it) {
        if (((*it)->data(0, Qt::UserRole).toUInt() & 0xFFFF) != 2) continue;
        ++slaves;
        EXPECT_FALSE((*it)->text(0).startsWith("?")) << (*it)->text(0).toStdString();
    }
    EXPECT_EQ(slaves, BusDevices().size());
    Shot(frame_.get(), "demo-ethercat-updated");
}

}  // namespace
}  // namespace zmu::diag
