// The "Monitor" and "HVC0" pages: the board console as a memo and as a VT100 terminal, fed by
// one 50 ms poll (TTYTimer), with their tool bars (start, stop, soft reset, break, receive on/off,
// copy, clear, debug), the keyboard path to the board and the soft reset of the File menu.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "console_shared.h"
#include "terminal_view.h"
#include "zmu/diag/console.h"
#include "zmu/diag/host_calls.h"
#include "zmu/diag/main_form.h"
#include "zmu/diag/printing.h"
#include "zmu/diag/reset.h"
#include "zmu/diag/screen.h"
#include "zmu/gui/dialogs.h"

namespace zmu::diag {
namespace {

// The tool bar of a console page; `suffix` "" (Monitor) or "HVC0".
QWidget* ConsoleToolBar(QWidget* parent, ConsoleShared& s, const QString& suffix,
                        QPlainTextEdit* memo) {
    auto* bar = new QWidget(parent);
    bar->setObjectName("TBMonitor" + suffix);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    // The bar is the context object of each connection, so the handlers are disconnected when the
    // bar is destroyed.
    const auto button = [&](const char* name, const char* text, const char* hint, auto handler) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QString(name) + suffix);
        b->setText(text);
        b->setToolTip(hint);
        row->addWidget(b);
        QObject::connect(b, &QToolButton::clicked, bar, handler);
        return b;
    };
    // Taking the change mark right after clearing discards it, so the next refresh does not treat
    // the clearing as new output. The HVC0 bar passes a null memo because its page has no memo
    // widget.
    button("TBEraseMonitor", "Clear", "Clear Monitor", [&s, memo] {
        s.memo.Clear();
        s.memo.TakeChangedFrom();
        if (memo) memo->clear();
    });
    // Copies the whole shared memo, not a selection; the HVC0 bar copies the same memo text.
    button("TBCopyClipboard", "Copy", "Copy to Clipboard",
           [&s] { QApplication::clipboard()->setText(QString::fromStdString(s.memo.Text())); });
    button("TBMonitorStartProgram", "Start", "Start downlowded (elf-file) program",
           [&s] { s.StartProgram(); });
    button("TBMonitorStopProgram", "Stop", "Stop Program", [&s] { s.StopProgram(); });
    button("TBMonitorSoftReset", "Reset", "Abort Program (Soft Reset)",
           [&s] { s.SoftResetCommand(); });
    // The length comes from the size of the array, so the bytes are sent without looking for a
    // terminator.
    button("TBMonitorCtrlC", "Break", "Send Break Command",
           [&s] { s.Send(std::string_view(kBreakBytes, sizeof kBreakBytes)); });
    QToolButton* receive =
        button("TBReceiveDataEnable", "Receive", "Receive Data Enable / Disable", [] {});
    // Checked before the handler is connected, so building the bar does not start the timer.
    receive->setCheckable(true);
    receive->setChecked(true);
    // The timer is more than the receive poll: ConsoleShared treats it as the on/off state of the
    // console. While it is stopped, Send, StartProgram and Debug do nothing either. Both tool bars
    // act on this one timer.
    QObject::connect(receive, &QToolButton::toggled, bar, [&s](bool down) {
        QTimer* t = s.ctx.frame.Timer("TTYTimer");
        if (down)
            t->start();
        else
            t->stop();
    });
    button("TBDebug", "Debug", "Enter Debug Mode", [&s] { s.Debug(); });
    row->addStretch(1);
    return bar;
}

// The memo of the Monitor page: typed keys go to the board while the poll runs.
class MonitorMemo : public QPlainTextEdit {
  public:
    MonitorMemo(ConsoleShared& s, QWidget* parent) : QPlainTextEdit(parent), s_(s) {}

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        // With the poll off, the memo behaves as a normal editor and the keys change only its
        // text, not the board.
        if (!s_.Receiving()) return QPlainTextEdit::keyPressEvent(e);
        QString text = e->text();
        // Ctrl with a letter is its control character (Ctrl+V is 22), whatever text the
        // platform gives.
        if ((e->modifiers() & Qt::ControlModifier) && e->key() >= Qt::Key_A &&
            e->key() <= Qt::Key_Z)
            text = QChar(static_cast<char16_t>(e->key() - Qt::Key_A + 1));
        // Keys without text, such as the arrows or Shift alone, are dropped: they are not sent and
        // do not move the cursor either.
        if (text.isEmpty()) return;
        for (const QChar c : text) {
            std::optional<std::string> clip;
            const QMimeData* clipboard = QApplication::clipboard()->mimeData();
            // Only Ctrl+V looks at the clipboard text. If there is none, clip stays unset and
            // KeyBytes gets the plain control character.
            if (c.unicode() == kCtrlV && clipboard != nullptr && clipboard->hasText())
                clip = QApplication::clipboard()->text().toStdString();
            s_.Send(KeyBytes(c.unicode(), clip));
        }
    }

  private:
    ConsoleShared& s_;
};

// Shows the shared memo model. The widget is never fed directly by the poll: Tick updates the
// model and then calls the entry this page adds to the shown list, which copies the changed tail
// into the widget.
class MonitorPage : public DiagPage {
  public:
    MonitorPage(PageContext& c, QWidget* parent) : DiagPage(c, parent), s_(ConsoleShared::Of(c)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        memo_ = new MonitorMemo(s_, this);
        memo_->setObjectName("MemoMonitor");
        QFont mono("Courier New");
        mono.setStyleHint(QFont::Monospace);
        memo_->setFont(mono);
        memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
        memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        layout->addWidget(ConsoleToolBar(this, s_, "", memo_));
        layout->addWidget(memo_, 1);
        // Nothing takes this entry out again, so the page has to exist for as long as the poll can
        // tick.
        s_.shown.push_back([this] { ShowMemo(); });
    }
    void PageEntered() override {
        memo_->setFocus();
        memo_->moveCursor(QTextCursor::End);
    }
    // Another board's console starts on an empty memo: nothing of the board before stays.
    void BoardChanging() override {
        s_.memo.Clear();
        s_.memo.TakeChangedFrom();
        memo_->clear();
    }
    void Print() override { PrintLines(this, {}, memo_->toPlainText().split('\n')); }

  private:
    // The memo's lines from the first changed one on.
    void ShowMemo() {
        // Reading the mark also consumes it, so each change is drawn once; no mark means there is
        // nothing to redraw.
        const auto from = s_.memo.TakeChangedFrom();
        if (!from) return;
        const auto& lines = s_.memo.lines();
        QTextCursor c(memo_->document());
        const int blocks = memo_->document()->blockCount();
        const int first =
            static_cast<int>(std::min<std::size_t>(*from, static_cast<std::size_t>(blocks - 1)));
        c.setPosition(memo_->document()->findBlockByNumber(first).position());
        c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        QString text;
        for (std::size_t i = static_cast<std::size_t>(first); i < lines.size(); ++i) {
            // The line break goes between lines, not after the last one, which keeps block numbers
            // equal to line numbers for the next call.
            if (i > static_cast<std::size_t>(first)) text += '\n';
            // Latin-1 turns each byte into exactly one character, so any byte from the board can
            // be shown.
            text += QString::fromLatin1(lines[i].data(), static_cast<qsizetype>(lines[i].size()));
        }
        c.beginEditBlock();
        c.insertText(text);
        c.endEditBlock();
        // Jumps to the newest output on every refresh, even if the user has scrolled up.
        memo_->verticalScrollBar()->setValue(memo_->verticalScrollBar()->maximum());
    }

    ConsoleShared& s_;
    MonitorMemo* memo_;
};

class Hvc0Page : public DiagPage {
  public:
    Hvc0Page(PageContext& c, QWidget* parent) : DiagPage(c, parent), s_(ConsoleShared::Of(c)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        terminal_ = new TerminalView(s_.screen, this);
        terminal_->setObjectName("TerminalVC0");
        // Terminal keys take the same path as the tool bar's break, so they too are dropped while
        // the poll is stopped.
        terminal_->send = [this](const std::string& bytes) { s_.Send(bytes); };
        layout->addWidget(ConsoleToolBar(this, s_, "HVC0", nullptr));
        layout->addWidget(terminal_, 1);
        s_.shown.push_back([this] { terminal_->Refresh(); });
    }
    void PageEntered() override {
        terminal_->SetTerminalSize(kTerminalRows, kTerminalColumns);
        terminal_->setFocus();
        // Done on the first visit only: if the Monitor page is lower than 560 pixels, the window
        // grows by 85. A page of 540 triggers it, one of 560 does not.
        if (first_entry_) {
            first_entry_ = false;
            if (QWidget* monitor = ctx.frame.page("Monitor");
                monitor != nullptr && monitor->height() < 560)
                ctx.frame.resize(ctx.frame.width(), ctx.frame.height() + 85);
        }
    }

  private:
    ConsoleShared& s_;
    TerminalView* terminal_;
    bool first_entry_ = true;
};

}  // namespace
}  // namespace zmu::diag

// These lines stand outside the namespace, so the class is given with its full name.
ZMU_DIAG_PAGE(MonitorPage, "Monitor", 0, zmu::diag::MonitorPage)
ZMU_DIAG_PAGE(Hvc0Page, "HVC0", 0, zmu::diag::Hvc0Page)
