// The console window: the controller's console output in a memo, key strokes to the console,
// the kernel's running state, stop, soft reset and break.
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolBar>
#include <QVBoxLayout>

#include "zmu/ide/editor_forms.h"

namespace zmu::ide {

// Shows a controller's console in a memo and sends it the user's keys, driven by two timers.
// TTYTimer fetches one chunk per tick, from the device file or the host library, and merges it
// into the end of the memo; ZrMosRunningTimer polls whether the kernel runs and repaints the
// status label on a change. The constructor chooses the source once, from the connection's web
// mode at that moment, and usable() is checked before the console is read or written. Stop and
// reset act only in web mode and then have the frame connect again.
bool TChldMonitor::FirstTickPassed = false;

namespace {
constexpr int kLocalReadBuffer = 10240;         // the host library's console read area
constexpr std::size_t kPendingLimit = 1 << 20;  // bytes kept from a fast console between ticks
}  // namespace

TChldMonitor::TChldMonitor(EditorWorkspace& ws, QWidget* parent)
    : ChildWindow(ChildKind::other, parent), ws_(ws) {
    setObjectName("TChldMonitor");
    IdeSession& s = ws.session();
    setWindowTitle(
        QString::fromStdString("Remote Device: " + s.project.DevFileNameX + " @ " + s.project.Url));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    bar->setObjectName("TBMonitor");
    const auto button = [&](const char* name, const char* text, const char* hint) {
        QAction* a = bar->addAction(text);
        a->setObjectName(name);
        a->setToolTip(hint);
        return a;
    };
    connect(button("TBEraseMonitor", "Clear", "Clear Monitor"), &QAction::triggered, this,
            &TChldMonitor::TBEraseMonitorClick);
    connect(button("TBCopyClipboard", "Copy", "Copy to Clipboard"), &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(MemoMonitor->toPlainText()); });
    connect(button("TBMonitorStopProgram", "Stop", "Stop Program"), &QAction::triggered, this,
            &TChldMonitor::TBMonitorStopProgramClick);
    connect(button("TBMonitorSoftReset", "Reset", "Abort Program (Soft Reset)"),
            &QAction::triggered, this, &TChldMonitor::TBMonitorSoftResetClick);
    connect(button("TBMonitorCtrlC", "Ctrl+C", "Send Break Command"), &QAction::triggered, this,
            &TChldMonitor::TBMonitorCtrlCClick);
    QAction* receive = button("TBReceiveDataEnable", "Receive", "Receive Data Enable / Disable");
    receive->setCheckable(true);
    receive->setChecked(true);
    // Switching Receive off also blocks input: SendKey, the event filter and the Ctrl+C button all
    // test whether TTYTimer is active.
    connect(receive, &QAction::toggled, this, [this](bool down) {
        if (down)
            TTYTimer.start();
        else
            TTYTimer.stop();
    });
    layout->addWidget(bar);
    MemoMonitor = new QPlainTextEdit(this);
    MemoMonitor->setObjectName("MemoMonitor");
    QFont font("Courier");
    font.setStyleHint(QFont::Monospace);
    MemoMonitor->setFont(font);
    MemoMonitor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The filter sees a key before the memo does, so a typed character can go to the controller
    // instead of editing the text.
    MemoMonitor->installEventFilter(this);
    layout->addWidget(MemoMonitor, 1);
    auto* bottom = new QHBoxLayout;
    Results = new QLabel(this);
    Results->setObjectName("Results");
    LZrMosStatus = new QLabel(this);
    LZrMosStatus->setObjectName("LZrMosStatus");
    QFont bold("Arial");
    bold.setBold(true);
    LZrMosStatus->setFont(bold);
    LZrMosStatus->setAutoFillBackground(true);
    auto* progress = new QProgressBar(this);
    progress->setObjectName("ProgressBar");
    progress->hide();
    DeviceHint = new QLabel(this);
    DeviceHint->setObjectName("DeviceHint");
    DeviceHint->setWordWrap(true);
    DeviceHint->hide();
    layout->addWidget(DeviceHint);
    bottom->addWidget(Results);
    bottom->addWidget(LZrMosStatus, 1);
    bottom->addWidget(progress);
    layout->addLayout(bottom);

    // The console: the project's device file over web services; a local card's console
    // through the host library.
    if (s.connection.WebMode) {
        // "r+" opens for reading and writing but does not create a missing file, so a wrong name
        // ends in the hint below.
        device_ = std::fopen(s.project.DevFileNameX.c_str(), "r+");
        // Adds O_NONBLOCK to the flags already set. Without it, a read with no console output
        // waiting could block the timer's handler and freeze the window.
        if (device_)
            fcntl(fileno(device_), F_SETFL, fcntl(fileno(device_), F_GETFL) | O_NONBLOCK);
        else
            show_device_hint(s.project.DevFileNameX, errno);
    } else {
        local_ = true;
    }
    TTYTimer.setObjectName("TTYTimer");
    TTYTimer.setInterval(50);
    connect(&TTYTimer, &QTimer::timeout, this, &TChldMonitor::TTYTimerTimer);
    TTYTimer.start();
    ZrMosRunningTimer.setObjectName("ZrMosRunningTimer");
    ZrMosRunningTimer.setInterval(500);
    connect(&ZrMosRunningTimer, &QTimer::timeout, this, &TChldMonitor::ZrMosRunningTimerTimer);
    ZrMosRunningTimer.start();
    // Sets the kernel label now instead of after the first 500 ms.
    FormActivate();
    resize(560, 360);
}

TChldMonitor::~TChldMonitor() {
    // device_ is null for a local card or after a failed open, and fclose must not be given a null
    // pointer.
    if (device_) std::fclose(device_);
}

// A device file that cannot be opened leaves the window passive; the line under the memo says
// why, so the user knows to correct the device file on the project window's Web Services page.
void TChldMonitor::show_device_hint(const std::string& device, int error) {
    const std::string name = device.empty() ? "(no device file)" : device;
    DeviceHint->setText(
        QString::fromStdString("Cannot open " + name + ": " + std::strerror(error) +
                               " - set the device file on the project's Web Services page"));
    QPalette p = DeviceHint->palette();
    p.setColor(QPalette::WindowText, QColor(255, 0, 0));
    DeviceHint->setPalette(p);
    DeviceHint->show();
}

bool TChldMonitor::usable() const {
    const auto& c = ws_.session().connection;
    if (!IsLinkUsable(c.ConnectionStatus, c.WebMode, c.handle != nullptr)) return false;
    // The local console needs the full online state; the device file needs only a usable link and
    // a successful open.
    return local_ ? c.ConnectionStatus == kOnline : device_ != nullptr;
}

std::string TChldMonitor::read_chunk() {
    if (local_) {
        // The library is asked again only when less than one chunk is left over. A large read is
        // thus handed out in pieces of kConsoleChunk bytes over the following ticks, which keeps
        // each memo update small.
        if (pending_.size() < kConsoleChunk) {
            std::vector<char> buffer(kLocalReadBuffer);
            const std::int32_t n = ws_.session().host->MonitorReadData(
                ws_.session().extras.SelectedCard, buffer.data());
            // A zero or negative count adds nothing, and a count above the buffer size is cut to
            // it.
            if (n > 0 && pending_.size() < kPendingLimit)
                pending_.append(buffer.data(),
                                static_cast<std::size_t>(std::min(n, kLocalReadBuffer)));
        }
        const std::string chunk = pending_.substr(0, kConsoleChunk);
        pending_.erase(0, chunk.size());
        return chunk;
    }
    char buffer[kConsoleChunk];
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, device_);
    // A read that finds no data leaves the stream's end-of-file or error flag set. Clearing it
    // lets the next tick read again.
    clearerr(device_);
    return std::string(buffer, n);
}

void TChldMonitor::TTYTimerTimer() {
    if (!usable()) return;
    // The flag is static: the first usable tick in the process is skipped once, not once for each
    // window.
    if (!FirstTickPassed) {
        FirstTickPassed = true;
        return;
    }
    const std::string chunk = read_chunk();
    if (chunk.empty()) return;
    Results->setText(QString::number(chunk.size()));
    std::vector<std::string> lines;
    const QTextDocument* doc = MemoMonitor->document();
    const bool empty = MemoMonitor->toPlainText().isEmpty();
    // The memo's last line goes in as the first element, so that a chunk arriving in the middle of
    // a line can carry on from it.
    if (!empty) lines.push_back(doc->lastBlock().text().toStdString());
    ApplyConsoleChunk(lines, chunk);
    // Holds back painting so that the removal of the last line and its replacement appear as one
    // change.
    MemoMonitor->setUpdatesEnabled(false);
    QTextCursor c(MemoMonitor->document());
    c.movePosition(QTextCursor::End);
    if (!empty) {
        // Selects the last line from its end back to its start; lines[0] takes its place below.
        c.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A new block goes only between lines, so lines[0] stays in the current block and three
        // lines add two blocks.
        if (i > 0) c.insertBlock();
        c.insertText(QString::fromLatin1(lines[i].data(), static_cast<qsizetype>(lines[i].size())));
    }
    MemoMonitor->setUpdatesEnabled(true);
    MemoMonitor->setTextCursor(c);
    MemoMonitor->ensureCursorVisible();
}

// Callers check usable() first, because device_ is not tested here.
void TChldMonitor::write_bytes(const char* data, int count) {
    if (local_) {
        ws_.session().host->MonitorWriteData(ws_.session().extras.SelectedCard, data, count);
        return;
    }
    std::fwrite(data, 1, static_cast<std::size_t>(count), device_);
    // Without the flush a single key would wait in the stream's buffer.
    std::fflush(device_);
}

void TChldMonitor::SendKey(char c) {
    if (TTYTimer.isActive() && usable()) write_bytes(&c, 1);
}

bool TChldMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == MemoMonitor && event->type() == QEvent::KeyPress && TTYTimer.isActive() &&
        usable()) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Keys without text, such as the arrows or Shift alone, fall through to the memo.
        // Otherwise the first character is sent as one byte: Enter has the text "\r" and sends 13.
        if (!text.isEmpty()) {
            SendKey(text[0].toLatin1());
            return true;  // the controller's echo shows it
        }
    }
    return ChildWindow::eventFilter(watched, event);
}

void TChldMonitor::TBMonitorCtrlCClick() {
    if (!TTYTimer.isActive() || !usable()) return;
    // 3 is the ASCII code of Ctrl+C. Both bytes, the zero included, go out in one write.
    const char bytes[2] = {3, 0};
    write_bytes(bytes, 2);
}

void TChldMonitor::TBEraseMonitorClick() {
    MemoMonitor->clear();
}

void TChldMonitor::TBMonitorStopProgramClick() {
    IdeSession& s = ws_.session();
    // Cleared ahead of the checks, so it is reset even when the click goes no further.
    s.connection.ConnectDone = 0;
    if (!usable() || !s.connection.WebMode) return;
    // Only a running kernel is stopped, and the frame reconnects only in that case. The soft reset
    // below does not ask first.
    if (s.host->CheckOSRunning(s.connection.handle, s.extras.SelectedCard, 0.1) != 0) {
        s.host->StopOS(s.connection.handle);
        ws_.frame().ConnectController();
    }
}

void TChldMonitor::TBMonitorSoftResetClick() {
    IdeSession& s = ws_.session();
    s.connection.ConnectDone = 0;
    if (!usable() || !s.connection.WebMode) return;
    s.host->CpuSoftReset(s.connection.handle);
    ws_.frame().ConnectController();
}

void TChldMonitor::ZrMosRunningTimerTimer() {
    IdeSession& s = ws_.session();
    const auto& c = s.connection;
    // Tests the link alone rather than usable(), so the kernel's state is shown even when the
    // device file could not be opened.
    if (!IsLinkUsable(c.ConnectionStatus, c.WebMode, c.handle != nullptr)) return;
    const int running =
        s.host->CheckOSRunning(c.call_handle(), s.extras.SelectedCard, 0.1) != 0 ? 1 : 0;
    // Repaints only on a change between 0 and 1. The -1 set by FormActivate equals neither, so it
    // forces an update.
    if (running == last_state_) return;
    LZrMosStatus->setText(running ? " ZrMos running ... " : " ZrMos not running! ");
    QPalette p = LZrMosStatus->palette();
    p.setColor(QPalette::WindowText, running ? QColor(0, 255, 0) : QColor(255, 0, 0));
    p.setColor(QPalette::Window, palette().color(QPalette::Highlight));
    LZrMosStatus->setPalette(p);
    last_state_ = running;
}

void TChldMonitor::FormActivate() {
    last_state_ = -1;
    ZrMosRunningTimerTimer();
}

}  // namespace zmu::ide
