// The console pages over the fake library: keys typed into the memo and the terminal go to the
// board only while the poll runs (the receive button down), Ctrl+V sends the clipboard's text,
// the break sends its two bytes, and Ctrl+Page Up enlarges the terminal.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>

#include "diag_test_frame.h"
#include "zmu/diag/printing.h"

namespace zmu::diag::testing {
namespace {

TEST_F(DiagFrameTest, TypedKeysReachTheBoardOnlyWhileReceiving) {
    TDiagtoolMainForm& f = StartFrame(true);
    f.ShowPage("Monitor");
    auto* memo = Find<QPlainTextEdit>("MemoMonitor");
    auto* receive = Find<QToolButton>("TBReceiveDataEnable");
    ASSERT_TRUE(memo && receive);
    ASSERT_TRUE(receive->isChecked());
    ASSERT_TRUE(f.Timer("TTYTimer")->isActive());
    QTest::keyClicks(memo, "ab");
    EXPECT_EQ(api_.console_written, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(memo->toPlainText().isEmpty());  // only what the board echoes is shown

    QApplication::clipboard()->clear();
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(api_.console_written.size(), 2u);  // nothing on the clipboard: nothing sent
    QApplication::clipboard()->setText("g\r");
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(api_.console_written.back(), "g\r");

    Find<QToolButton>("TBMonitorCtrlC")->click();
    EXPECT_EQ(api_.console_written.back(), std::string("\x03\0", 2));

    receive->click();  // up: the poll stops and keys go into the memo
    EXPECT_FALSE(f.Timer("TTYTimer")->isActive());
    const std::size_t sent = api_.console_written.size();
    QTest::keyClicks(memo, "xy");
    EXPECT_EQ(api_.console_written.size(), sent);
    EXPECT_EQ(memo->toPlainText(), "xy");
    receive->click();
    EXPECT_TRUE(f.Timer("TTYTimer")->isActive());

    // "Print" on this page prints the memo as it stands, without header lines; on a page
    // without anything to print it prints nothing.
    QString printed = "none";
    SetPrinterChooser([&](QPrinter&, const QString& text) {
        printed = text;
        return false;
    });
    f.action("Print")->trigger();
    EXPECT_EQ(printed, "\nxy");
    printed = "none";
    f.ShowPage("Memory");
    f.action("Print")->trigger();
    EXPECT_EQ(printed, "none");
    SetPrinterChooser({});
}

// A board selection clears the monitor memo: the first board's console output is not taken
// for the second board's.
TEST_F(DiagFrameTest, ChangingBoardsClearsTheMonitorMemo) {
    api_.cards = 2;
    TDiagtoolMainForm& f = StartFrame(true);
    f.ShowPage("Monitor");
    auto* memo = Find<QPlainTextEdit>("MemoMonitor");
    ASSERT_TRUE(memo && f.Timer("TTYTimer")->isActive());
    api_.console_out = "board one says hello\r\n";
    ASSERT_TRUE(WaitFor([&] { return memo->toPlainText().contains("board one says hello"); }));
    Find<QComboBox>("BoardNrSel")->setCurrentIndex(1);
    EXPECT_EQ(f.state.card, 1);
    EXPECT_EQ(memo->toPlainText(), "");
    api_.console_out = "board two\r\n";
    ASSERT_TRUE(WaitFor([&] { return memo->toPlainText().contains("board two"); }));
    EXPECT_FALSE(memo->toPlainText().contains("board one")) << memo->toPlainText().toStdString();
    Shot(&f, "monitor-board-change");
}

TEST_F(DiagFrameTest, TheTerminalSendsVt100KeysAndCtrlPageUpEnlargesIt) {
    TDiagtoolMainForm& f = StartFrame();
    ASSERT_EQ(f.ActivePage(), "HVC0");
    QWidget* terminal = Find<QWidget>("TerminalVC0");
    ASSERT_NE(terminal, nullptr);
    const QSize normal = terminal->sizeHint();
    QTest::keyClicks(terminal, "h");
    QTest::keyClick(terminal, Qt::Key_Return);
    QTest::keyClick(terminal, Qt::Key_Up);
    EXPECT_EQ(api_.console_written, (std::vector<std::string>{"h", "\r", "\x1b[A"}));
    QTest::keyClick(terminal, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(api_.console_written.size(), 3u);
    EXPECT_GT(terminal->sizeHint().width(), normal.width() * 19 / 10);
    EXPECT_GT(terminal->sizeHint().height(), normal.height() * 24 / 10);
    Shot(&f, "hvc0-fake");
}

}  // namespace
}  // namespace zmu::diag::testing
