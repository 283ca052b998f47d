// The normal and the expert view as a snapshot of every named control: objectName, shown,
// enabled and text (tabs with their caption, menu items with theirs). A changed window fails
// until the snapshot files in tests/snapshots are written anew with DIAGTOOL_UPDATE_SNAPSHOTS=1
// and the difference is reviewed. Beside it the bank rule on named controls of the pages.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <fstream>
#include <sstream>

#include "diag_test_frame.h"
#include "zmu/diag/pages.h"

namespace zmu::diag::testing {
namespace {

QString TextOf(QObject* o) {
    if (auto* l = qobject_cast<QLabel*>(o)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(o)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(o)) return e->text();
    if (auto* g = qobject_cast<QGroupBox*>(o)) return g->title();
    if (auto* c = qobject_cast<QComboBox*>(o)) return c->currentText();
    if (auto* m = qobject_cast<QMenu*>(o)) return m->title();
    return {};
}

// The caption of the tab whose page `w` is; empty for any other widget.
std::string TabCaption(QTabWidget* tabs, QWidget* w) {
    const int i = tabs->indexOf(w);
    return i < 0 ? std::string() : tabs->tabText(i).toStdString();
}

std::string Snapshot(TDiagtoolMainForm& f) {
    std::ostringstream out;
    QTabWidget* tabs = f.PageControl();
    for (int i = 0; i < tabs->count(); ++i)
        out << "tab " << tabs->widget(i)->objectName().toStdString()
            << " visible=" << tabs->isTabVisible(i) << " enabled=" << tabs->isTabEnabled(i)
            << " text=\"" << tabs->tabText(i).toStdString() << "\"\n";
    for (QAction* a : f.findChildren<QAction*>()) {
        if (a->objectName().isEmpty() || a->objectName().startsWith("qt_")) continue;
        out << "action " << a->objectName().toStdString() << " visible=" << a->isVisible()
            << " enabled=" << a->isEnabled() << " text=\"" << a->text().toStdString() << "\"\n";
    }
    for (QWidget* w : f.findChildren<QWidget*>()) {
        const QString name = w->objectName();
        // Pages are in the tab lines; the tab bar's own buttons are Qt's.
        if (name.isEmpty() || name.startsWith("qt_") ||
            !PageNameOfCaption(TabCaption(tabs, w)).empty() ||
            qobject_cast<QTabBar*>(w->parentWidget()))
            continue;
        out << "widget " << name.toStdString() << " visible=" << !w->isHidden()
            << " enabled=" << w->isEnabled() << " text=\"" << TextOf(w).toStdString() << "\"\n";
    }
    return out.str();
}

void Compare(const std::string& actual, const std::string& file) {
    const std::string path = std::string(DIAG_SNAPSHOTS) + "/" + file;
    if (std::getenv("DIAGTOOL_UPDATE_SNAPSHOTS")) std::ofstream(path) << actual;
    std::ifstream in(path);
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str())
        << "snapshot " << path << " differs; write it anew with DIAGTOOL_UPDATE_SNAPSHOTS=1";
}

TEST_F(DiagFrameTest, NormalViewSnapshot) {
    TDiagtoolMainForm& f = StartFrame(false);
    Compare(Snapshot(f), "normal_view.txt");
    Shot(&f, "start-normal");
}

TEST_F(DiagFrameTest, ExpertViewSnapshot) {
    TDiagtoolMainForm& f = StartFrame(true);
    Compare(Snapshot(f), "expert_view.txt");
    f.ShowPage("Tools");
    Shot(&f, "start-expert");
}

// Controls of the bank rule, wherever a page puts them, follow the board's register bank.
TEST_F(DiagFrameTest, BankRuleOnNamedControlsForBanksZeroAndTwo) {
    TDiagtoolMainForm& f = StartFrame(true);
    QWidget* tools = f.page("Tools");
    QWidget* hvc0 = f.page("HVC0");
    std::vector<QWidget*> others;
    for (const char* name : {"FLASH", "GBReset", "GBBenchMark", "GBZmuFuncs"}) {
        others.push_back(new QGroupBox(name, tools));
        others.back()->setObjectName(name);
    }
    for (const char* name : {"TBDebugHVC0", "TBMonitorCtrlCHVC0"}) {
        others.push_back(new QPushButton(name, hvc0));
        others.back()->setObjectName(name);
    }
    for (const int bank : {0, 2, 0}) {
        api_.bank = bank;
        ASSERT_TRUE(WaitFor([&] { return f.TabVisible("HVC0") == (bank == 2); })) << bank;
        for (QWidget* w : others)
            EXPECT_EQ(w->isHidden(), bank == 2) << w->objectName().toStdString() << bank;
        EXPECT_EQ(f.TabVisible("Monitor"), bank != 2);
        EXPECT_EQ(f.ActivePage(), bank == 2 ? "HVC0" : "Monitor");
    }
}

// The online controls follow the running state wherever a page puts them.
TEST_F(DiagFrameTest, OnlineControlsFollowTheRunningState) {
    TDiagtoolMainForm& f = StartFrame(true);
    auto* cnc = new QPushButton("Download", f.page("CncDownLoad"));
    cnc->setObjectName("BtnCncDownLoad");
    api_.running = false;
    ASSERT_TRUE(WaitFor([&] { return f.state.running == 0; }));
    EXPECT_FALSE(cnc->isEnabled());
    api_.running = true;
    ASSERT_TRUE(WaitFor([&] { return f.state.running == 1; }));
    EXPECT_TRUE(cnc->isEnabled());
}

}  // namespace
}  // namespace zmu::diag::testing
