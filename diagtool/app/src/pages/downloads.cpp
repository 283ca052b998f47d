// The download pages ("PMON Download", "ZRMOS Download", "CNC DownLoad"), the flash erase of the
// Tools page and the File menu, and the "Update" sub-page of the Ethercat page. Long jobs run on
// the window's flash worker; the GUI steps the progress bar on a timer and never sleeps.
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "console_shared.h"
#include "zmu/diag/bridgetools.h"
#include "zmu/diag/update.h"
#include "zmu/gui/dialogs.h"

namespace zmu::diag {
namespace {

constexpr char kGreen[] = "color: #008000";
constexpr char kRed[] = "color: #FF0000";
constexpr char kNeutral[] = "";
constexpr int kProgressRounds = 100;

QPushButton* Button(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

QPlainTextEdit* Memo(QWidget* parent, const char* name) {
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(name);
    m->setReadOnly(true);
    QFont mono("Courier New");
    mono.setStyleHint(QFont::Monospace);
    m->setFont(mono);
    return m;
}

// Steps the window's progress bar every `ms` for at most 100 rounds while `busy` holds.
void StepProgress(TDiagtoolMainForm& frame, QObject* owner, int ms, std::function<bool()> busy) {
    // The bar measures time, not the progress of the job. With 30 ms a step it runs for about 3
    // seconds, with 20 ms about 2, and it disappears then even if the job is still busy. A job
    // that ends sooner hides it at the next tick.
    QProgressBar* bar = frame.Progress();
    bar->setValue(bar->minimum());
    bar->show();
    auto* timer = new QTimer(owner);
    // Held by a shared pointer because the count must outlive this function and be common to all
    // ticks.
    auto rounds = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, owner, [bar, timer, rounds, busy] {
        // The count goes up before the test, so rounds 1 to 100 move the bar and round 101 hides
        // it.
        if (++*rounds > kProgressRounds || !busy()) {
            bar->hide();
            // The timer is just emitting its signal here, so it is deleted later from the event
            // loop and not at once.
            timer->deleteLater();
            return;
        }
        // A bar with a smaller range stays at its maximum for the remaining rounds.
        bar->setValue(std::min(bar->maximum(), bar->value() + 1));
    });
    timer->start(ms);
}

// Flash erase (Tools and the File menu): on the worker, the bar stepped every 30 ms.
void FlashErase(PageContext& c, QObject* owner) {
    WorkerShared& w = WorkerShared::Of(c);
    // Start refuses the job if the worker cannot take it; then there is only a beep and no
    // progress bar.
    if (!w.worker.Start(EraseJob(w.calls, c.state.card, [](int, const std::string&) {})))
        return c.dialogs.beep();
    // Capturing the worker by reference works because WorkerShared is a child of the window, not a
    // local of this function.
    StepProgress(c.frame, owner, 30, [&w] { return w.worker.busy(); });
}

// Loads or verifies PMON on the flash worker. Download prepares the card, starts the job and
// returns; the job's callback later undoes the preparation and shows the result. A step added to
// one side therefore needs its counterpart in the callback, and also in the branch for a job that
// could not start.
class PmonPage : public DiagPage {
  public:
    PmonPage(PageContext& c, QWidget* parent) : DiagPage(c, parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* l = new QVBoxLayout(this);
        auto* row = new QHBoxLayout;
        OpenPmonBtn = Button(this, "OpenPmonBtn", "Download PMON");
        QPushButton* verify = Button(this, "SBVerifyPMON", "Verify PMON");
        CBWarmReset = new QCheckBox("Warm Reset before and after download", this);
        CBWarmReset->setObjectName("CBWarmReset");
        CBDisableBootDevice = new QCheckBox("Disable Boot Device", this);
        CBDisableBootDevice->setObjectName("CBDisableBootDevice");
        for (QWidget* w :
             std::initializer_list<QWidget*>{OpenPmonBtn, verify, CBWarmReset, CBDisableBootDevice})
            row->addWidget(w);
        row->addStretch(1);
        l->addLayout(row);
        LPmonFileName = new QLabel(this);
        LPmonFileName->setObjectName("LPmonFileName");
        l->addWidget(LPmonFileName);
        PmonDownloadStatus = Memo(this, "PmonDownloadStatus");
        l->addWidget(PmonDownloadStatus, 1);
        connect(OpenPmonBtn, &QPushButton::clicked, this, [this] { Download(false); });
        connect(verify, &QPushButton::clicked, this, [this] { Download(true); });
        // Toggled also fires when code changes the box, so the setChecked calls in Download and
        // Closing are what write the bridge registers. Setting the state the box already has emits
        // nothing and writes nothing.
        connect(CBDisableBootDevice, &QCheckBox::toggled, this,
                [this](bool on) { BootDevice(on); });
    }
    // A boot device disabled by hand is enabled again when the window closes.
    void Closing() override { CBDisableBootDevice->setChecked(false); }

  private:
    // Verifying uses the same path but skips the resets and the boot device step; only the flash
    // mode switch is common to both.
    void Download(bool verify) {
        const auto file = ctx.dialogs.choose_file(
            gui::FileRequest::open("PMON ELF files (pmon*.elf)|pmon*.elf|UPMON ELF "
                                   "files(upmon*.elf)|upmon*.elf|All Files (*.*)|*.*",
                                   ctx.state.settings.PmonFile, ""));
        // Cancelling leaves the settings, the labels and the card untouched.
        if (!file) return;
        const auto argv =
            LoaderArguments(verify ? LoadKind::pmon_verify : LoadKind::pmon_download, *file, false);
        // Leaves before the file name is stored, so a name the loader cannot take is not offered
        // again next time.
        if (!argv) return Finish(*file + " not downloaded!", false, "file name too long");
        ctx.state.settings.PmonFile = *file;
        LPmonFileName->setStyleSheet(kNeutral);
        // The ZRMOS page's status memo, and this page's.
        if (auto* zrmos = ctx.frame.findChild<QPlainTextEdit*>("DownloadStatus")) zrmos->clear();
        PmonDownloadStatus->clear();
        LPmonFileName->setText(
            QString::fromStdString((verify ? "Verifying: " : "Downloading: ") + *file + " ..."));
        WorkerShared& w = WorkerShared::Of(ctx);
        ConsoleShared& console = ConsoleShared::Of(ctx);
        // With the box checked and expert at 0, the card is reset twice here, once by each
        // condition.
        if (!verify && CBWarmReset->isChecked()) console.SoftResetCommand();
        if (!verify && ctx.state.expert == 0) {
            // The reset comes before the boot device is disabled; the callback reverses this,
            // enabling the device first and resetting afterwards.
            console.SoftResetCommand();
            CBDisableBootDevice->setChecked(true);
        }
        // Switched before Start because the job may begin to run at once.
        FlashMode(true);
        const std::string name = *file;
        // The callback outlives this function, so it holds the file name and the verify flag by
        // value. It touches widgets and therefore has to run on the GUI thread, which is where
        // WorkerShared posts it.
        const bool started = w.worker.Start(LoadJob(
            w.calls, ctx.state.card, *argv, [this, verify, name](int r, const std::string& m) {
                // Flash mode is left first, so that the resets below act on a card back in its
                // monitor mode.
                FlashMode(false);
                // The check box is read again here, so a change made during the download decides
                // whether this second reset takes place.
                if (!verify && CBWarmReset->isChecked()) ConsoleShared::Of(ctx).SoftResetCommand();
                if (!verify && ctx.state.expert == 0) {
                    // Checking it off writes the enabling values to the bridge through the toggled
                    // handler. This also clears a check mark that the user had set before the
                    // download.
                    CBDisableBootDevice->setChecked(false);
                    ConsoleShared::Of(ctx).SoftResetCommand();
                }
                // Result 0 means success. For a file x.elf the label reads "x.elf successfully
                // verified." or "x.elf not downloaded!", and the loader's message goes into the
                // memo.
                Finish(name + (r == 0 ? (verify ? " successfully verified."
                                                : " successfully downloaded.")
                                      : (verify ? " verify failed!" : " not downloaded!")),
                       r == 0, m);
            }));
        // No callback will come for a refused job, so the flash mode and the boot device are put
        // back here. A soft reset already made cannot be taken back.
        if (!started) {
            FlashMode(false);
            if (!verify && ctx.state.expert == 0) CBDisableBootDevice->setChecked(false);
            return ctx.dialogs.beep();
        }
        StepProgress(ctx.frame, this, 20, [&w] { return w.worker.busy(); });
    }
    // The bridge's boot-device registers (GT64xxx board): disabled while PMON is loaded.
    void BootDevice(bool disable) {
        // Works on bridge type 1 only, while FlashMode works on type 2 only. A given board is thus
        // affected by at most one of the two, and callers can use both without asking for the
        // type.
        if (ctx.state.bridge_type != 1) return;
        ApplyWrites(WorkerShared::Of(ctx).calls.Window(ctx.state.card, kBridgeWindow),
                    BootDeviceWrites(disable));
    }
    void FlashMode(bool on) {
        if (ctx.state.bridge_type != 2) return;
        // The reset object is needed only for this one run, but it uses the worker's own board
        // calls, which live as long as the window.
        CardReset reset(WorkerShared::Of(ctx).calls);
        reset.Run(ctx.state.card, on ? kBootFlashMode : kBootMonitor);
    }
    void Finish(const std::string& label, bool ok, const std::string& message) {
        LPmonFileName->setText(QString::fromStdString(label));
        LPmonFileName->setStyleSheet(ok ? kGreen : kRed);
        PmonDownloadStatus->setPlainText(QString::fromStdString(message));
    }

    QPushButton* OpenPmonBtn;
    QCheckBox *CBWarmReset, *CBDisableBootDevice;
    QLabel* LPmonFileName;
    QPlainTextEdit* PmonDownloadStatus;
};

// Loads ZRMOS with a direct call instead of the flash worker, so the load is finished when
// Download returns and no callback or progress bar is involved. The tool bar uses the same
// ConsoleShared as the console pages, and its start and break commands need the running poll just
// as they do there.
class ZrmosPage : public DiagPage {
  public:
    ZrmosPage(PageContext& c, QWidget* parent) : DiagPage(c, parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* l = new QVBoxLayout(this);
        auto* bar = new QWidget(this);
        bar->setObjectName("TBZrmosDownload");
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(0, 0, 0, 0);
        // The handlers keep this reference; it stays valid because the object belongs to the
        // window.
        ConsoleShared& s = ConsoleShared::Of(c);
        const auto tool = [&](const char* name, const char* text, const char* hint,
                              std::function<void()> f) {
            auto* b = new QToolButton(bar);
            b->setObjectName(name);
            b->setText(text);
            b->setToolTip(hint);
            row->addWidget(b);
            connect(b, &QToolButton::clicked, this, f);
        };
        tool("TBZrmosStartProgram", "Start", "Start downloaded (elf-file) program",
             [&s] { s.StartProgram(); });
        tool("TBZrmosStopProgram", "Stop", "Stop (downloaded) program", [&s] { s.StopProgram(); });
        tool("TBZrmosSoftReset", "Reset", "Abort Program (Soft Reset)",
             [&s] { s.SoftResetCommand(); });
        tool("TBZrmosCtrlC", "Break", "Send Break Command",
             [&s] { s.Send(std::string_view(kBreakBytes, sizeof kBreakBytes)); });
        row->addStretch(1);
        l->addWidget(bar);
        QPushButton* open = Button(this, "OpenDownloadBtn", "Download ZRMOS");
        l->addWidget(open, 0, Qt::AlignLeft);
        LDownloadFileName = new QLabel(this);
        LDownloadFileName->setObjectName("LDownloadFileName");
        l->addWidget(LDownloadFileName);
        DownloadStatus = Memo(this, "DownloadStatus");
        l->addWidget(DownloadStatus, 1);
        connect(open, &QPushButton::clicked, this, [this] { Download(); });
    }

  private:
    void Download() {
        ConsoleShared& s = ConsoleShared::Of(ctx);
        const int type = ctx.state.bridge_type;
        // Without a known bridge type or a mapped window 0 the click has no effect, and the file
        // dialog does not open.
        if ((type != 1 && type != 2) || s.calls.Window(ctx.state.card, 0).empty()) return;
        const auto file = ctx.dialogs.choose_file(gui::FileRequest::open(
            "ZRMOS ELF files (zrmos*.elf)|zrmos*.elf|(*.elf)|*.elf|All Files (*.*)|*.*",
            ctx.state.settings.ZrmosFile, ""));
        if (!file) return;
        // An empty result means that the name cannot be passed to the loader. It is tested only
        // after the old status has been cleared, so the red text below does not stand beside an
        // earlier message.
        const auto argv = LoaderArguments(LoadKind::zrmos_download, *file, ctx.state.txsym);
        LDownloadFileName->setStyleSheet(kNeutral);
        DownloadStatus->clear();
        if (!argv) {
            LDownloadFileName->setText(QString::fromStdString(*file + " not downloaded!"));
            LDownloadFileName->setStyleSheet(kRed);
            return;
        }
        // Also the file that the console's Debug command hands to the debugger, so choosing
        // another one here changes what is debugged.
        ctx.state.settings.ZrmosFile = *file;
        // A running controller is stopped by a soft reset before its program is overwritten.
        if (s.calls.ControllerRunning(ctx.state.card)) s.SoftResetCommand();
        LDownloadFileName->setText(QString::fromStdString("Downloading: " + *file + " ..."));
        std::string message;
        const int r = s.calls.ElfFileLoad(ctx.state.card, *argv, message);
        LDownloadFileName->setText(QString::fromStdString(
            *file + (r == 0 ? " successfully downloaded." : " not downloaded!")));
        LDownloadFileName->setStyleSheet(r == 0 ? kGreen : kRed);
        DownloadStatus->setPlainText(QString::fromStdString(message));
        // Here the beep reports success, unlike on the other pages, where it marks a refused or
        // failed action.
        if (r == 0) ctx.dialogs.beep();
    }

    QLabel* LDownloadFileName;
    QPlainTextEdit* DownloadStatus;
};

// Sends CNC files and calls single functions of the library. The functions are looked up by name
// at each click, so a library without one of them just makes that button do nothing.
class CncPage : public DiagPage {
  public:
    CncPage(PageContext& c, QWidget* parent) : DiagPage(c, parent), calls_(c.api) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* l = new QVBoxLayout(this);
        QPushButton* download = Button(this, "BtnCncDownLoad", "File Download");
        l->addWidget(download, 0, Qt::AlignLeft);
        auto* tasks = new QHBoxLayout;
        tasks->addWidget(
            TaskGroup("GBTaskStart", "SBTaskStart", "Start Tasks", "CBStart", "startcnct"));
        tasks->addWidget(TaskGroup("GBTaskStop", "SBTaskStop", "Stop Tasks", "CBStop", "stopcnct"));
        auto* funcs = new QGroupBox("ZMU Functions", this);
        funcs->setObjectName("GBZmuFuncs");
        auto* fl = new QVBoxLayout(funcs);
        // The call column is the name of the library function, and online tells whether the
        // controller must be running for it. ZmuFunction picks the signature by this name, so a
        // new row with parameters needs a branch there too.
        const struct {
            const char* name;
            const char* text;
            const char* call;
            bool online;
        } rows[] = {{"BtnResetSystem", "Reset System", "rs", true},
                    {"BtnSaveSystemDatas", "Save System Datas", "burnaplpar", true},
                    {"BtnZmuinit2", "zmuinit2", "zmuinit2", false}};
        for (const auto& r : rows) {
            QPushButton* b = Button(funcs, r.name, r.text);
            fl->addWidget(b);
            // The row is captured by value because the table is a local of the constructor; its
            // pointers refer to string literals and stay valid.
            connect(b, &QPushButton::clicked, this, [this, r] { ZmuFunction(r.call, r.online); });
        }
        tasks->addWidget(funcs);
        tasks->addStretch(1);
        l->addLayout(tasks);
        l->addStretch(1);
        connect(download, &QPushButton::clicked, this, [this] { Download(); });
    }

  private:
    // Builds the start and the stop group alike; they differ only in their names and in the
    // library function called. That function must take one 32-bit task number and return a 32-bit
    // integer.
    QGroupBox* TaskGroup(const char* group, const char* button, const char* text, const char* box,
                         const char* call) {
        auto* g = new QGroupBox(text, this);
        g->setObjectName(group);
        auto* gl = new QVBoxLayout(g);
        std::vector<QCheckBox*> boxes;
        // The loop value is the label, the end of the object name and later the argument of the
        // call. With tasks 0 and 2 checked, the button calls the function with 0 and then with 2.
        for (int t = 0; t < 4; ++t) {
            auto* b = new QCheckBox(QString("Task %1").arg(t), g);
            b->setObjectName(QString("%1%2").arg(box).arg(t));
            gl->addWidget(b);
            boxes.push_back(b);
        }
        QPushButton* go = Button(g, button, text);
        gl->addWidget(go);
        connect(go, &QPushButton::clicked, this, [this, boxes, call] {
            if (!calls_.ControllerRunning(ctx.state.card)) return;
            auto f = Export<std::int32_t (*)(std::int32_t)>(ctx.api, call);
            for (int t = 0; t < 4; ++t)
                if (f != nullptr && boxes[static_cast<std::size_t>(t)]->isChecked()) f(t);
        });
        return g;
    }
    // The cast of an export has to match its real signature, so the names are told apart here:
    // burnaplpar takes one integer, the remaining exports take none, and zmuinit2 is called
    // through the API object.
    void ZmuFunction(const char* call, bool online) {
        if (online && !calls_.ControllerRunning(ctx.state.card)) return;
        // Compared as a string_view so that the characters count and not the addresses of the two
        // literals.
        if (std::string_view(call) == "zmuinit2") {
            // Starts zeroed and serves only as the output argument; the result is not used
            // afterwards.
            OsInfo info{};
            ctx.api.zmuinit2(&info);
        } else if (std::string_view(call) == "burnaplpar") {
            if (auto f = Export<std::int32_t (*)(std::int32_t)>(ctx.api, call)) f(0);
        } else if (auto f = Export<std::int32_t (*)()>(ctx.api, call)) {
            f();
        }
    }
    void Download() {
        // Both the mailbox and a running controller are required, and this is tested before the
        // timer is touched, so the early return needs no restart.
        if (ctx.api.MailboxBase(ctx.state.card) == nullptr ||
            !calls_.ControllerRunning(ctx.state.card))
            return;
        QTimer* running = ctx.frame.Timer("ZrMosRunningTimer");
        // The file dialog runs its own event loop, in which the timer would go on ticking; it
        // stays off until the last file has been sent.
        running->stop();
        // Several files at once, sent one by one in the order of the selection; a beep for each
        // one the controller does not take.
        const std::vector<std::string> files = ctx.dialogs.choose_files(gui::FileRequest::open(
            "CNC-, DAT- and CFG- files (*.cnc;*.dat;*.cfg)|*.cnc;*.dat;*.cfg|All Files (*.*)|*.*",
            ctx.state.settings.CncFile, ""));
        // A cancelled dialog gives an empty list: the remembered file is kept, nothing is sent,
        // and control still reaches the restart of the timer below. An early return here would
        // leave the timer stopped.
        if (!files.empty()) ctx.state.settings.CncFile = files.front();
        auto txbf2 = Export<std::int32_t (*)(const char*)>(ctx.api, "txbf2");
        // Without the export every file counts as not taken, so three chosen files give three
        // beeps. One failure does not stop the files after it.
        for (const std::string& file : files)
            if (txbf2 == nullptr || txbf2(file.c_str()) != 0) ctx.dialogs.beep();
        // Restarted only if the settings enable this timer, not because it was running before.
        if (ctx.state.settings.timer_enabled(kZrMosRunningTimerBit)) running->start();
    }

    HostBoardCalls calls_;
};

// The Tools page's and the File menu's flash erase.
class FlashEraseHook : public DiagPage {
  public:
    FlashEraseHook(PageContext& c, QWidget* parent) : DiagPage(c, parent) {
        // Has no visible content; it exists to connect the menu action and to own the progress
        // timer, so it takes no room on the page.
        setFixedHeight(0);
        if (QAction* a = c.frame.action("FlashErase"))
            connect(a, &QAction::triggered, this, [this] { FlashErase(ctx, this); });
    }
};

// The "Update" sub-page of the Ethercat page.
class UpdatePage : public DiagPage {
  public:
    // Two tabs with four buttons that all lead to Run: Module serves the two update buttons,
    // Transfer the other two. Each first tests its button, asks for a file and then hands a
    // sequence to the flash worker.
    UpdatePage(PageContext& c, QWidget* parent) : DiagPage(c, parent) {
        setObjectName("tsUpdate");
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* l = new QVBoxLayout(this);
        auto* pc = new QTabWidget(this);
        pc->setObjectName("pcUpdate");
        auto* zrmos = new QWidget(pc);
        zrmos->setObjectName("tsZRMOS");
        auto* zl = new QVBoxLayout(zrmos);
        buUpdateZrmos = Button(zrmos, "buUpdateZrmos", "Update Zrmos");
        buUpdateEthercat = Button(zrmos, "buUpdateEthercat", "Update EtherCAT");
        edUpdateMessage = new QLineEdit(zrmos);
        edUpdateMessage->setObjectName("edUpdateMessage");
        edUpdateMessage->setReadOnly(true);
        zl->addWidget(buUpdateZrmos, 0, Qt::AlignLeft);
        zl->addWidget(buUpdateEthercat, 0, Qt::AlignLeft);
        zl->addWidget(edUpdateMessage);
        zl->addStretch(1);
        auto* transfer = new QWidget(pc);
        transfer->setObjectName("tsFileTransfer");
        auto* tl = new QVBoxLayout(transfer);
        buTransferFileToBoard = Button(transfer, "buTransferFileToBoard", "File to Board");
        buSdosInstall = Button(transfer, "buSdosInstall", "sdos.conf Installation");
        edTransferMessage = new QLineEdit(transfer);
        edTransferMessage->setObjectName("edTransferMessage");
        edTransferMessage->setReadOnly(true);
        tl->addWidget(buTransferFileToBoard, 0, Qt::AlignLeft);
        tl->addWidget(buSdosInstall, 0, Qt::AlignLeft);
        tl->addWidget(edTransferMessage);
        tl->addStretch(1);
        pc->addTab(zrmos, "ZRMOS Update");
        pc->addTab(transfer, "File Transfer");
        l->addWidget(pc);
        // The state is checked again whenever the first tab comes to the front; PageEntered does
        // the same when the whole page is opened.
        connect(pc, &QTabWidget::currentChanged, this, [this, pc] {
            if (pc->currentWidget()->objectName() == "tsZRMOS") Check();
        });
        connect(buUpdateZrmos, &QPushButton::clicked, this, [this] { Module(UpdateKind::zrmos); });
        connect(buUpdateEthercat, &QPushButton::clicked, this,
                [this] { Module(UpdateKind::ethercat); });
        connect(buTransferFileToBoard, &QPushButton::clicked, this, [this] { Transfer(false); });
        connect(buSdosInstall, &QPushButton::clicked, this, [this] { Transfer(true); });
    }
    void PageEntered() override { Check(); }

  private:
    // tsZRMOSShow: the library, its command-line export and the kernel version.
    void Check() {
        WorkerShared& w = WorkerShared::Of(ctx);
        // Collects three facts: whether a library is loaded, whether it exports the command line
        // call, and which kernel version the board reports. UpdatePageCheck turns them into the
        // message and the enabled flag.
        const UpdatePageState s = UpdatePageCheck(!ctx.api.library_path().empty(),
                                                  w.calls.Has("wrCmdLine"), w.calls.OsVersion());
        edUpdateMessage->setText(QString::fromStdString(s.message));
        // Without a library only the message changes and the button keeps its state. The other
        // three buttons are not touched here at all.
        if (!ctx.api.library_path().empty()) buUpdateZrmos->setEnabled(s.enabled);
    }
    std::optional<std::string> Choose(bool sdos) {
        return ctx.dialogs.choose_file(
            sdos ? gui::FileRequest::open("*.conf|*.conf", "sdos.conf", "")
                 : gui::FileRequest::open("compressed file (*.tgz)|*.tgz|all files (*.*)|*.*", "",
                                          ""));
    }
    // Runs a sequence on the worker: its texts go into `field`, the buttons stay disabled
    // meanwhile.
    void Run(QLineEdit* field,
             std::function<UpdateOutcome(UpdateCalls&, const UpdateShow&)> sequence) {
        WorkerShared& w = WorkerShared::Of(ctx);
        // The callback gets its own copy of this list, since it runs after Run has returned.
        const std::vector<QPushButton*> buttons{buUpdateZrmos, buUpdateEthercat,
                                                buTransferFileToBoard, buSdosInstall};
        // The job consists of its name, the work, the receiver of progress texts and the end
        // handler. The work runs on the worker thread and must not touch widgets; it reports
        // through c.show, and the two handlers do the drawing on the GUI thread.
        const bool started = w.worker.Start(
            {"update",
             [&w, sequence](FlashWorker::Context& c) {
                 // Translates the outcome into the worker's convention, in which 0 is success.
                 return sequence(w.calls, c.show).success ? 0 : 1;
             },
             [field](const std::string& text) { field->setText(QString::fromStdString(text)); },
             [buttons](int, const std::string&) {
                 for (QPushButton* b : buttons) b->setEnabled(true);
                 QApplication::restoreOverrideCursor();
             }});
        // Nothing has been disabled yet at this point, so a refused job needs no undoing.
        if (!started) return ctx.dialogs.beep();
        // Setting this after Start is in order: the end handler is queued to this same thread and
        // cannot run before Run returns. Each override cursor is thus matched by exactly one
        // restore.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        for (QPushButton* b : buttons) b->setEnabled(false);
    }
    void Module(UpdateKind kind) {
        // Refreshes the button state first, because the next line uses the ZRMOS button as the
        // permission for both kinds of update, EtherCAT included.
        Check();
        if (!buUpdateZrmos->isEnabled()) return;
        const auto file = Choose(false);
        if (!file) return edUpdateMessage->setText("Update cancelled!");
        // Kind and file are captured by value, as the sequence runs on the worker after this
        // function has ended.
        Run(edUpdateMessage, [kind, file](UpdateCalls& c, const UpdateShow& show) {
            return ModuleUpdate(c, kind, file, show);
        });
    }
    void Transfer(bool sdos) {
        // Only the sdos.conf installation repeats the check, which updates the message on the
        // other tab. The result does not block it: the line below looks at the button belonging to
        // the action itself.
        if (sdos) Check();
        if (!(sdos ? buSdosInstall : buTransferFileToBoard)->isEnabled()) return;
        const auto file = Choose(sdos);
        if (!file) return edTransferMessage->setText("Update cancelled!");
        Run(edTransferMessage, [sdos, file](UpdateCalls& c, const UpdateShow& show) {
            return sdos ? SdosInstall(c, file, show) : FileToBoard(c, file, show);
        });
    }

    QPushButton *buUpdateZrmos, *buUpdateEthercat, *buTransferFileToBoard, *buSdosInstall;
    QLineEdit *edUpdateMessage, *edTransferMessage;
};

}  // namespace
}  // namespace zmu::diag

// The sections of one page are sorted by the number given here: the flash erase hook with 90 comes
// after the board selector (0) and the bridge groups (20) on the Tools page.
ZMU_DIAG_PAGE(PmonPage, "PMONDownload", 0, zmu::diag::PmonPage)
ZMU_DIAG_PAGE(ZrmosPage, "ZRMOSDownload", 0, zmu::diag::ZrmosPage)
ZMU_DIAG_PAGE(CncPage, "CncDownLoad", 0, zmu::diag::CncPage)
ZMU_DIAG_PAGE(FlashEraseHook, "Tools", 90, zmu::diag::FlashEraseHook)
ZMU_DIAG_PAGE(UpdatePage, "TSEtherCAT", 100, zmu::diag::UpdatePage)
