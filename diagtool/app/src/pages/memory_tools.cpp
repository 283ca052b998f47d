// The "Memory" page (hex views of the board's memory windows) and the Tools page's board tests:
// LEDs, RAM test, benchmark, resets and the diverse tools.
#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <charconv>

#include "console_shared.h"
#include "zmu/diag/bridgetools.h"
#include "zmu/diag/interrupts.h"
#include "zmu/diag/memview.h"
#include "zmu/diag/ramtest.h"
#include "zmu/diag/spooler.h"
#include "zmu/gui/dialogs.h"

namespace zmu::diag {
namespace {

// Window numbers for HostBoardCalls::Window. The Memory page maps them for display, the Tools page
// for the RAM test and the DRAM setup.
constexpr int kRamWindow = 0, kScs2Window = 2, kBridgeWindow = 9, kFlashWindow = 10,
              kEpromWindow = 11;

QPushButton* Button(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

// A number of a field: hexadecimal or decimal digits only, 0 for anything else.
std::uint64_t FieldNumber(const QLineEdit* e, int base) {
    // from_chars skips no blanks and stops at the first odd character, so the text is trimmed and
    // the end pointer is compared with the end of the text. "1F" in base 16 gives 31; "0x10" stops
    // at the x and gives 0, as do an empty field, a minus sign and a number beyond 64 bits.
    const std::string t = e->text().trimmed().toStdString();
    std::uint64_t v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v, base);
    return r.ec == std::errc() && r.ptr == t.data() + t.size() ? v : 0;
}

// Each button sends its object name to View, which maps a window of the selected card, picks a
// heading and hands both to Dump, or formats the bridge registers itself. Offset and Length are
// read at the click, so a change to them shows with the next button press. A window that can't be
// mapped comes as an empty span and leaves the view blank.
class MemoryPage : public DiagPage {
  public:
    MemoryPage(PageContext& c, QWidget* parent) : DiagPage(c, parent), calls_(c.api) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* layout = new QVBoxLayout(this);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel("Offset (hex):", this));
        Offset = new QLineEdit("0", this);
        Offset->setObjectName("Offset");
        Offset->setMaxLength(8);
        Offset->setInputMask("HHHHHHHH");
        Offset->setText("0");
        row->addWidget(Offset);
        row->addWidget(new QLabel("Length:", this));
        Length = new QLineEdit("100", this);
        Length->setObjectName("Length");
        Length->setMaxLength(6);
        // Length is decimal while Offset is hex, so FieldNumber needs base 10 for this field and
        // base 16 for the other.
        Length->setValidator(new QIntValidator(0, 999999, Length));
        row->addWidget(Length);
        // The first text is both the object name and the key that View compares, so a rename here
        // needs the same change there. View shows nothing for a key it does not know.
        for (const auto& [name, text] : {std::pair{"RAM", "RAM"},
                                         {"FLASH", "FLASH"},
                                         {"EPROM", "EPROM"},
                                         {"GTInternal", "GT Internal"},
                                         {"RAM_SCS2", "RAM SCS2"},
                                         {"GTDecoder", "GT Decoder"}}) {
            QPushButton* b = Button(this, name, text);
            row->addWidget(b);
            connect(b, &QPushButton::clicked, this, [this, n = std::string(name)] { View(n); });
        }
        row->addStretch(1);
        layout->addLayout(row);
        Status = new QPlainTextEdit(this);
        // ToolsTests::Memo searches the frame for a QPlainTextEdit of this name; a rename here
        // would hide this view from it.
        Status->setObjectName("Status");
        QFont mono("Courier New");
        mono.setStyleHint(QFont::Monospace);
        Status->setFont(mono);
        Status->setLineWrapMode(QPlainTextEdit::NoWrap);
        layout->addWidget(Status, 1);
    }

  private:
    void Show(const std::string& heading, const std::vector<std::string>& lines) {
        QStringList all{QString::fromStdString(heading)};
        // Latin-1 turns each byte into one character. Read as UTF-8, bytes from 0x80 up could
        // merge or be replaced and shift the columns.
        for (const std::string& l : lines)
            all << QString::fromLatin1(l.data(), static_cast<qsizetype>(l.size()));
        Status->setPlainText(all.join('\n'));
    }
    // Clears first, so that a failed mapping leaves an empty view and not the dump of another
    // window under a wrong idea of its source.
    void Dump(const std::string& heading, std::span<std::uint8_t> w) {
        Status->clear();
        if (w.empty()) return;
        Show(heading, HexDump(w, FieldNumber(Offset, 16), FieldNumber(Length, 10)));
    }
    void View(const std::string& name) {
        const int card = ctx.state.card;
        const int type = ctx.state.bridge_type;
        if (name == "RAM") return Dump(kRamHeading, calls_.Window(card, kRamWindow));
        // On bridge type 2 the Flash is read through the RAM window, after a reset into Flash boot
        // mode. Dump has turned the bytes into text before the second reset puts the card back to
        // the monitor, so the order of these steps matters. Other types go on to the Flash window
        // below.
        if (name == "FLASH" && type == 2) {
            CardReset reset(calls_);
            reset.Run(card, kBootFlashMode);
            Dump(FlashHeading(false), calls_.Window(card, kRamWindow));
            reset.Run(card, kBootMonitor);
            return;
        }
        const std::span<std::uint8_t> bridge = calls_.Window(card, kBridgeWindow);
        if (name == "FLASH" || name == "EPROM") {
            const bool flash = name == "FLASH";
            const auto w = calls_.Window(card, flash ? kFlashWindow : kEpromWindow);
            // The heading depends on the remap state, which is read from the bridge registers.
            // Without them nothing is shown, even if the Flash or EPROM window itself was mapped.
            if (bridge.empty()) return Status->clear();
            const bool remapped = BootRemapped(bridge);
            return Dump(flash ? FlashHeading(remapped) : EpromHeading(remapped), w);
        }
        if (name == "GTInternal") {
            Status->clear();
            if (!bridge.empty())
                Show(kInternalHeading,
                     RegisterLines(bridge, FieldNumber(Offset, 16), FieldNumber(Length, 10)));
            return;
        }
        if (name == "RAM_SCS2") return Dump(kScs2Heading, calls_.Window(card, kScs2Window));
        if (name == "GTDecoder") {
            Status->clear();
            // This case beeps when the bridge is not mapped; the register view above just stays
            // empty. Offset and Length play no part here.
            if (bridge.empty()) return ctx.dialogs.beep();
            const auto lines = DecoderLines(bridge);
            Status->setPlainText(QString::fromStdString([&] {
                std::string t;
                for (const auto& l : lines) t += l + "\n";
                return t;
            }()));
        }
    }

    HostBoardCalls calls_;
    QLineEdit *Offset, *Length;
    QPlainTextEdit* Status;
};

// The Tools page's test groups.
class ToolsTests : public DiagPage {
  public:
    ToolsTests(PageContext& c, QWidget* parent) : DiagPage(c, parent), calls_(c.api) {
        auto* layout = new QGridLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(Leds(), 0, 0);
        layout->addWidget(TestRam(), 0, 1);
        layout->addWidget(BenchMark(), 1, 0);
        layout->addWidget(Reset(), 1, 1);
        layout->addWidget(Diverse(), 2, 0, 1, 2);
        connect(c.frame.Timer("CommonVarTimer"), &QTimer::timeout, this, [this] { FollowLeds(); });
    }
    // The callback stored by InstallRoutine captures this page, so it must not outlive it.
    ~ToolsTests() override { BoardInterrupts::Detach(); }

  private:
    QGroupBox* Group(const char* name, const char* title) {
        auto* g = new QGroupBox(title, this);
        g->setObjectName(name);
        return g;
    }
    QGroupBox* Leds() {
        QGroupBox* g = Group("GBLeds", "Leds");
        auto* l = new QVBoxLayout(g);
        const struct {
            const char* name;
            const char* text;
            const char* write;
        } rows[] = {{"CBLedGreen", "Led Green", "wrledgn"},
                    {"CBLedYellow", "Led Yellow", "wrledyl"},
                    {"CBLedRed", "Led Red", "wrledrd"}};
        for (const auto& r : rows) {
            auto* box = new QCheckBox(r.text, g);
            box->setObjectName(r.name);
            l->addWidget(box);
            // Green, yellow, red: FollowLeds pairs this order by index with its list of read
            // functions.
            leds_.push_back(box);
            // The clicked signal comes from the user and not from setChecked, so the polling in
            // FollowLeds does not write the LED back. The captured pointer refers to a string
            // literal and stays valid after the table is gone.
            connect(box, &QCheckBox::clicked, this, [this, w = r.write](bool on) {
                if (!calls_.ControllerRunning(ctx.state.card)) return;
                if (auto f = Export<std::int32_t (*)(std::int32_t)>(ctx.api, w)) f(on ? 1 : 0);
            });
        }
        return g;
    }
    // The boxes follow the LEDs while the Tools page is active.
    void FollowLeds() {
        if (ctx.frame.ActivePage() != "Tools" || ctx.state.running != 1) return;
        const char* reads[] = {"rdledgn", "rdledyl", "rdledrd"};
        for (std::size_t i = 0; i < leds_.size(); ++i)
            if (auto f = Export<std::int32_t (*)()>(ctx.api, reads[i]))
                leds_[i]->setChecked(f() != 0);
    }
    QGroupBox* TestRam() {
        QGroupBox* g = Group("GBTestRam", "Test Ram");
        auto* l = new QGridLayout(g);
        QPushButton* init = Button(g, "InitRam", "Init Ram");
        QPushButton* test = Button(g, "TestRam", "Test Ram");
        QPushButton* both = Button(g, "InitAndTestRam", "Init and Test Ram");
        QPushButton* spooler = Button(g, "SpoolerTest", "Spooler Test");
        NrTests = new QSpinBox(g);
        NrTests->setObjectName("NrTests");
        // At least one run. Init and Test Ram uses the value; the two single buttons ignore it.
        NrTests->setRange(1, 100000);
        NrTests->setValue(1);
        DebugLabel = new QLabel(g);
        DebugLabel->setObjectName("DebugLabel");
        l->addWidget(init, 0, 0);
        l->addWidget(test, 0, 1);
        l->addWidget(both, 1, 0);
        l->addWidget(NrTests, 1, 1);
        l->addWidget(spooler, 2, 0);
        l->addWidget(DebugLabel, 3, 0, 1, 2);
        connect(spooler, &QPushButton::clicked, this, [this] {
            SpoolerTest(calls_, calls_.ControllerRunning(ctx.state.card),
                        [this] { ctx.dialogs.beep(); });
        });
        connect(init, &QPushButton::clicked, this, [this] { RunRam(0); });
        connect(test, &QPushButton::clicked, this, [this] { RunRam(1); });
        connect(both, &QPushButton::clicked, this, [this] { RunRam(2); });
        return g;
    }
    // 0 Init, 1 Test, 2 Init and Test; refused while the controller runs.
    void RunRam(int what) {
        RamTestView view;
        const bool running = calls_.ControllerRunning(ctx.state.card);
        // A RAM window that can't be mapped gives an empty span. The tests then get a null
        // pointer, not a window over no bytes, so they have to handle null.
        const std::span<std::uint8_t> bytes = calls_.Window(ctx.state.card, kRamWindow);
        MappedWords words(bytes);
        WordWindow* w = bytes.empty() ? nullptr : &words;
        if (running)
            view.memo.push_back(kRamTestRefused);
        else if (what == 0)
            InitRam(w, view);
        else if (what == 1)
            ram_.Test(w, ctx.state.bridge_type, view);
        else
            ram_.InitAndTest(w, ctx.state.bridge_type, NrTests->value(), false, view);
        Memo(view.memo, view.clear_memo);
        // An empty text leaves the old label standing after Init or Test alone, but clears it
        // after Init and Test.
        if (!view.debug_label.empty() || what == 2)
            DebugLabel->setText(QString::fromStdString(view.debug_label));
        for (int i = 0; i < view.beeps; ++i) ctx.dialogs.beep();
    }
    // Init Ram sets the DRAM parameters for 16 MB first (GT64xxx board).
    void InitRam(WordWindow* w, RamTestView& view) {
        if (ctx.state.bridge_type == 1)
            ApplyWrites(calls_.Window(ctx.state.card, kBridgeWindow), DramSetting(16));
        ram_.Init(w, ctx.state.bridge_type, view);
    }
    // Finds the text view below the frame by object name and drops the lines when there is none.
    // Without clear the lines are appended, so the results of several tests pile up.
    void Memo(const std::vector<std::string>& lines, bool clear = false) {
        auto* status = ctx.frame.findChild<QPlainTextEdit*>("Status");
        if (status == nullptr) return;
        if (clear) status->clear();
        for (const std::string& l : lines) status->appendPlainText(QString::fromStdString(l));
    }
    QGroupBox* BenchMark() {
        QGroupBox* g = Group("GBBenchMark", "Bench Mark");
        auto* l = new QGridLayout(g);
        QPushButton* start = Button(g, "BMStart", "Start");
        QPushButton* ci20 = Button(g, "BMCI20Test", "CI20 Test");
        BMStartTime = new QLabel(g);
        BMStartTime->setObjectName("BMStartTime");
        BMEndTime = new QLabel(g);
        BMEndTime->setObjectName("BMEndTime");
        l->addWidget(start, 0, 0);
        l->addWidget(ci20, 0, 1);
        l->addWidget(BMStartTime, 1, 0);
        l->addWidget(BMEndTime, 1, 1);
        connect(start, &QPushButton::clicked, this, [this] { Mailbox(0); });
        connect(ci20, &QPushButton::clicked, this, [this] { Mailbox(1); });
        return g;
    }
    // 0 benchmark, 1 CI test, 2 W-test: under the card mutex.
    void Mailbox(int what) {
        auto* base = static_cast<std::uint8_t*>(ctx.api.MailboxBase(ctx.state.card));
        if (base == nullptr) return;
        // The window reaches from the mailbox base to 4000 bytes past the CI offset, room for 1000
        // words of four bytes.
        MappedWords box({base, kMailboxCiOffset + 4 * 1000});
        // The mutex is opened by bus position, not by card number. The handle lives to the end of
        // this function, so the tests may use the raw one but not keep it.
        auto mutex = OpenCardMutex(calls_.BusPosition(ctx.state.card));
        const QString now = QTime::currentTime().toString("hh:mm:ss.zzz");
        if (what != 2) BMStartTime->setText(now);
        if (what == 0) Memo(Benchmark(box, mutex.get()).lines);
        if (what == 1) Ci20Test(box, mutex.get());
        // The W-test takes its own way out: it ends with a beep and touches neither time label.
        // Without zr_Delay the pause callback does nothing and the test still runs.
        if (what == 2) {
            auto delay = Export<void (*)(std::int32_t, double)>(ctx.api, "zr_Delay");
            WTest(box, mutex.get(), [&] {
                if (delay) delay(ctx.state.card, 1e-6);
            });
            ctx.dialogs.beep();
            return;
        }
        BMEndTime->setText(QTime::currentTime().toString("hh:mm:ss.zzz"));
    }
    QGroupBox* Reset() {
        QGroupBox* g = Group("GBReset", "Reset");
        auto* l = new QVBoxLayout(g);
        QPushButton* w = Button(g, "Wstart", "Wstart!");
        l->addWidget(w);
        l->addWidget(Button(g, "SoftReset", "Soft Reset"));  // no action
        l->addWidget(new QLabel("Using Wstart may result in a hanging system!", g));
        l->addWidget(new QLabel("Please close all applications before using it!", g));
        connect(w, &QPushButton::clicked, this, [this] {
            // Uses the library's own export, not CardReset as the NMI button does. Without the
            // export the button has no effect.
            if (auto f = Export<void (*)(std::int32_t)>(ctx.api, "zr_LocalCpuWarmReset"))
                f(ctx.state.card);
        });
        return g;
    }
    QGroupBox* Diverse() {
        QGroupBox* g = Group("GBDiverse", "Diverse");
        auto* l = new QHBoxLayout(g);
        QPushButton* wtest = Button(g, "WTest", "WTest");
        QPushButton* nmis = Button(g, "NMIs100", "100 NMIs");
        QPushButton* erase = Button(g, "FlashEraseBtn", "FlashErase");
        for (QPushButton* b : {wtest, nmis, erase}) l->addWidget(b);
        l->addWidget(Button(g, "FlashTest", "Flash Test"));  // no action
        Interrupts(g, l);
        l->addStretch(1);
        connect(wtest, &QPushButton::clicked, this, [this] { Mailbox(2); });
        connect(nmis, &QPushButton::clicked, this, [this] {
            // One CardReset serves all rounds. Each round resets the card into the monitor and
            // calls the delay ten times with 0.1, so 100 rounds make 1000 delay calls. The loop
            // runs in the click handler and handles no events itself. Without zr_Delay the resets
            // follow each other with no pause.
            CardReset reset(calls_);
            auto delay = Export<void (*)(std::int32_t, double)>(ctx.api, "zr_Delay");
            for (int i = 0; i < 100; ++i) {
                reset.Run(ctx.state.card, kBootMonitor);
                for (int k = 0; k < 10 && delay; ++k) delay(ctx.state.card, 0.1);
            }
        });
        connect(erase, &QPushButton::clicked, this, [this] {
            // The frame's FlashErase action does the work, so the button and the action share one
            // path.
            if (QAction* a = ctx.frame.action("FlashErase")) a->trigger();
        });
        return g;
    }

    // The interrupt tools: the installed routine steps the progress bar once per board interrupt;
    // the library calls it on its own thread, so each step is posted to this one.
    void Interrupts(QGroupBox* g, QHBoxLayout* l) {
        const struct {
            const char* name;
            const char* text;
            void (ToolsTests::*action)();
        } rows[] = {{"InstIrqHndl", "InstIrqHndl", &ToolsTests::InstallRoutine},
                    {"DeinstlIrqHndl", "DeinstlIrqHndl", &ToolsTests::RemoveRoutine},
                    {"IntEna", "IntEna", &ToolsTests::EnableInterrupts},
                    {"IntDis", "IntDis", &ToolsTests::DisableInterrupts},
                    {"SimuInt", "SimuInt", &ToolsTests::SimulateInterrupt}};
        for (const auto& r : rows) {
            QPushButton* b = Button(g, r.name, r.text);
            l->addWidget(b);
            connect(b, &QPushButton::clicked, this, r.action);
        }
    }
    // Attach comes before the library learns of the routine, so an interrupt that arrives at once
    // already finds its callback. The library takes a plain function pointer, which can't carry
    // this page; BoardInterrupts keeps the callback for it.
    void InstallRoutine() {
        QProgressBar* bar = ctx.frame.Progress();
        bar->setValue(bar->minimum());
        bar->show();
        BoardInterrupts::Attach([this] {
            // With the page as context, Qt drops a step that is still queued when the page is
            // destroyed.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    QProgressBar* p = ctx.frame.Progress();
                    // At the maximum the bar starts again: with a range of 0 to 100, 99 goes to
                    // 100 and 100 to 0.
                    p->setValue(p->value() >= p->maximum() ? p->minimum() : p->value() + 1);
                },
                Qt::QueuedConnection);
        });
        // Set whether or not the export is found, so that Closing takes the callback away in both
        // cases.
        installed_ = true;
        if (auto f = Export<std::int32_t (*)(void (*)(int))>(ctx.api, "ZMUT5_SetBoardIntRoutine"))
            f(&BoardInterrupts::Routine);
    }
    // Reverse order of InstallRoutine: the library lets go of the routine first, then the callback
    // goes. The button may also call this with nothing installed.
    void RemoveRoutine() {
        if (auto f = Export<void (*)()>(ctx.api, "ZMUT5_ResetBoardIntRoutine")) f();
        BoardInterrupts::Detach();
        installed_ = false;
    }
    void SetMask(std::int32_t on) {
        if (auto f = Export<std::int32_t (*)(std::int32_t)>(ctx.api, "ZMUT5_SetIntMask")) f(on);
    }
    void EnableInterrupts() { SetMask(1); }
    void DisableInterrupts() { SetMask(0); }
    void SimulateInterrupt() {
        if (auto f = Export<std::int32_t (*)()>(ctx.api, "ZMUT5_SimulateInterrupt")) f();
    }
    // Takes the routine out of the library as well; the destructor just detaches the callback.
    void Closing() override {
        if (installed_) RemoveRoutine();
    }

    HostBoardCalls calls_;
    RamTest ram_;
    std::vector<QCheckBox*> leds_;
    bool installed_ = false;
    QSpinBox* NrTests;
    QLabel *DebugLabel, *BMStartTime, *BMEndTime;
};

}  // namespace
}  // namespace zmu::diag

// Placed outside the namespaces, hence the full class names, and in this source because both
// classes sit in an unnamed namespace that no other source can reach.
ZMU_DIAG_PAGE(MemoryPage, "Memory", 0, zmu::diag::MemoryPage)
ZMU_DIAG_PAGE(ToolsTests, "Tools", 10, zmu::diag::ToolsTests)
