// What the board pages of one main window share: the console (poll, terminal screen, memo,
// card soft reset, debugger) and the flash worker. Made on first use, a child of the window.
#pragma once

#include <QAction>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "zmu/diag/console.h"
#include "zmu/diag/flashworker.h"
#include "zmu/diag/host_calls.h"
#include "zmu/diag/main_form.h"
#include "zmu/diag/reset.h"
#include "zmu/diag/screen.h"

namespace zmu::diag {

constexpr std::int32_t kStopKernelCommand = 1000;

class ConsoleShared : public QObject {
  public:
    explicit ConsoleShared(PageContext& c) : QObject(&c.frame), ctx(c), calls(c.api), reset(calls) {
        setObjectName("ConsoleShared");
        connect(c.frame.Timer("TTYTimer"), &QTimer::timeout, this, [this] { Tick(); });
        if (QAction* a = c.frame.action("MipsSoftReset"))
            connect(a, &QAction::triggered, this, [this] { SoftResetCommand(); });
        ethercat.tab_visible = [this] { return ctx.frame.TabVisible("TSEtherCAT"); };
        ethercat.stop_master = [this] { calls.StopEthercatMaster(); };
    }
    static ConsoleShared& Of(PageContext& c) {
        if (auto* s =
                c.frame.findChild<ConsoleShared*>("ConsoleShared", Qt::FindDirectChildrenOnly))
            return *s;
        return *new ConsoleShared(c);
    }

    bool Receiving() const { return ctx.frame.Timer("TTYTimer")->isActive(); }
    void Tick() {
        if (poll.Tick([this](char* b) { return calls.MonitorRead(ctx.state.card, b); }, &screen,
                      &memo, ctx.state.message_log.get()))
            for (auto& f : shown) f();
    }
    void Send(std::string_view bytes) {
        if (Receiving()) calls.MonitorWrite(ctx.state.card, bytes);
    }
    void StartProgram() {
        if (Receiving())
            calls.MonitorWrite(ctx.state.card,
                               StartCommandText(calls.EntryPoint(), ctx.state.bridge_type));
    }
    void StopProgram() {
        if (!calls.ControllerRunning(ctx.state.card)) return;
        if (auto f = Export<void (*)(std::int32_t, std::int32_t)>(ctx.api, "zrMXI_OpCodeToLinkMTX"))
            f(ctx.state.card, kStopKernelCommand);
    }
    void SoftResetCommand() {
        const auto lines = zmu::diag::SoftResetCommand(reset, calls, ctx.state.card, ethercat);
        if (auto* status = ctx.frame.findChild<QPlainTextEdit*>("Status"))
            for (const std::string& line : lines)
                status->appendPlainText(QString::fromStdString(line));
    }
    void Debug() {
        if (!Receiving()) return;
        StartDebugger(reset, calls, ctx.state.card, debugger, ctx.state.settings.ZrmosFile);
    }

    PageContext& ctx;
    HostBoardCalls calls;
    CardReset reset;
    ConsolePoll poll;
    ScreenModel screen;
    MemoModel memo;
    DebuggerProcess debugger;
    EthercatResetSteps ethercat;               // the EtherCAT pages add their views' steps
    std::vector<std::function<void()>> shown;  // views to refresh after a chunk
};

// The flash worker of the window; what it posts runs on the GUI thread.
class WorkerShared : public QObject {
  public:
    explicit WorkerShared(PageContext& c)
        : QObject(&c.frame), calls(c.api), worker([this](std::function<void()> f) {
              QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
          }) {
        setObjectName("WorkerShared");
    }
    static WorkerShared& Of(PageContext& c) {
        if (auto* s = c.frame.findChild<WorkerShared*>("WorkerShared", Qt::FindDirectChildrenOnly))
            return *s;
        return *new WorkerShared(c);
    }
    HostBoardCalls calls;
    FlashWorker worker;  // last member: destroyed first, waiting for a running job
};

}  // namespace zmu::diag
