// "Actual Values", "Digital Outputs" and "Digital Inputs": one axis each, polled every 50 ms.
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "zmu/ide/online_forms.h"

namespace zmu::ide {
namespace {

QHBoxLayout* AxisRow(AxisChild* w) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Axis:", w));
    row->addWidget(w->AxisNrSel);
    row->addWidget(w->sn, 1);
    return row;
}

// Bit 17 of 0x20000 gives "Yes", bit 16 gives "No". Masking with 1 after the shift keeps the
// result right for negative words too.
QString YesNo(std::int32_t word, int bit) {
    return (word >> bit) & 1 ? "Yes" : "No";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
TChldActualVals::TChldActualVals(FrameServices& frame)
    : AxisChild(frame, ChildKind::actual_values, "TChldActualVals", "Actual Values") {
    auto* top = new QVBoxLayout(this);
    top->addLayout(AxisRow(this));
    GBRealTimeDatas = new QGroupBox("Real Time Datas", this);
    GBRealTimeDatas->setObjectName("GBRealTimeDatas");
    // Without this the group box would not paint its background, and the colour that Timer1Timer()
    // sets for an offline axis would not show.
    GBRealTimeDatas->setAutoFillBackground(true);
    auto* grid = new QGridLayout(GBRealTimeDatas);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The order is tied to the assignments from values[0] to values[3] below the loop; the first
    // text of each row becomes the label's object name.
    const char* rows[][2] = {{"dp", "{DP}...........:"},
                             {"rp", "{RP}...........:"},
                             {"axst", "Status {AXST}..:"},
                             {"lsm", "Mem. free {LSM}:"}};
    std::array<QLabel*, 4> values{};
    for (int i = 0; i < 4; ++i) {
        auto* caption = new QLabel(rows[i][1], GBRealTimeDatas);
        caption->setFont(fixed);
        values[static_cast<std::size_t>(i)] = new QLabel(GBRealTimeDatas);
        values[static_cast<std::size_t>(i)]->setObjectName(rows[i][0]);
        values[static_cast<std::size_t>(i)]->setFont(fixed);
        values[static_cast<std::size_t>(i)]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(caption, i, 0);
        grid->addWidget(values[static_cast<std::size_t>(i)], i, 1);
    }
    dp = values[0], rp = values[1], axst = values[2], lsm = values[3];
    top->addWidget(GBRealTimeDatas);
    setMinimumWidth(420);
    connect(&Timer1, &QTimer::timeout, this, &TChldActualVals::Timer1Timer);
    Timer1.start();
}

void TChldActualVals::ConnectionChanged(QObject* sender) {
    AxisChild::ConnectionChanged(sender);
    // The timer recolours and retitles the box for family 9 alone. After a change to family 7
    // nothing else would remove what it left behind, so title and palette are put back here.
    if (io_layout().family7()) {
        GBRealTimeDatas->setTitle("Realtime Datas");
        GBRealTimeDatas->setPalette(palette());
    }
}

// A hidden window is not polled at all. While online, a window whose axis is beyond the connected
// controller's axes closes itself before anything is read for that axis. Otherwise the record is
// refreshed, or zeroed when offline, and then formatted.
void TChldActualVals::Timer1Timer() {
    if (!isVisible()) return;
    if (online() && axis_ >= session_.connection.NumberOfAxes) return close_window();
    wire::AxisRecord& r = record();
    if (online()) {
        for (const char* name : {"rddpd", "rdrpd", "rdaxst", "rdlsm"})
            calls_->record(name, handle(), &r);
    } else {
        r.dp = r.rp = 0;
        r.axst = r.lsm = 0;
    }
    if (io_layout().family9()) {
        // Each tick starts from the window's own palette, so the offline colour disappears by
        // itself as soon as bit 0 of the status is clear or the connection ends.
        QPalette p = palette();
        if (!online()) {
            GBRealTimeDatas->setTitle("Realtime Datas");
        } else if (r.axst & 1) {
            GBRealTimeDatas->setTitle("Realtime Datas [Axis is Offline!]");
            p.setColor(QPalette::Window, QColor(0, 128, 128));
        } else {
            GBRealTimeDatas->setTitle("Realtime Datas [Axis is Online.]");
        }
        GBRealTimeDatas->setPalette(p);
    }
    // The precision comes from the system data and is limited to a usable range: 12 would become 9
    // and -1 would become 0.
    const int prec = std::clamp(axis_data().dispprec, 0, 9);
    dp->setText(QString::fromStdString(FormatPosition(r.dp, prec)));
    rp->setText(QString::fromStdString(FormatPosition(r.rp, prec)));
    axst->setText(QString::fromStdString(FormatAxst(r.axst)));
    lsm->setText(QString::fromStdString(FormatLsm(r.lsm)));
}

// ---------------------------------------------------------------------------------------------
TChldDigOut::TChldDigOut(FrameServices& frame)
    : AxisChild(frame, ChildKind::digital_outputs, "TChldDigOut", "Digital Outputs") {
    auto* top = new QVBoxLayout(this);
    top->addLayout(AxisRow(this));
    auto* grid = new QGridLayout;
    // Tags run from 1 to 12 in two blocks of six rows, each block a lamp column and a button
    // column. Tag 8 lands in row 1 with its lamp in column 2 and its button in column 3.
    for (int tag = 1; tag <= 12; ++tag) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString("BitBtn%1").arg(tag - 1));
        b->setProperty("tag", tag);
        // The click handler sends nothing; it notes the request for the next timer tick.
        connect(b, &QPushButton::clicked, this, [this, tag] { BtnCklick(tag); });
        auto* lamp = new LampPanel(QString("OutputPanel%1").arg(tag), tag, this);
        lamp->show_bit(LampKind::output, false);
        const int col = (tag - 1) / 6 * 2, row = (tag - 1) % 6;
        grid->addWidget(lamp, row, col);
        grid->addWidget(b, row, col + 1);
        buttons[static_cast<std::size_t>(tag - 1)] = b;
        panels[static_cast<std::size_t>(tag - 1)] = lamp;
    }
    top->addLayout(grid);
    top->addStretch();
    connect(&Timer1, &QTimer::timeout, this, &TChldDigOut::Timer1Timer);
    Timer1.start();
}

void TChldDigOut::ConnectionChanged(QObject* sender) {
    AxisChild::ConnectionChanged(sender);
    const IoLayout l = io_layout();
    // lamps_ ends up with the visible lamps alone: hidden tags leave a null that is erased below.
    // The timer walks this list, whereas `panels` keeps all twelve so that a later layout can show
    // them again.
    lamps_.assign(12, nullptr);
    for (int tag = 1; tag <= 12; ++tag) {
        const bool shown = OutputShown(l, tag);
        LampPanel* lamp = panels[static_cast<std::size_t>(tag - 1)];
        QPushButton* b = buttons[static_cast<std::size_t>(tag - 1)];
        lamp->setVisible(shown);
        if (shown) lamps_[static_cast<std::size_t>(tag - 1)] = lamp;
        b->setEnabled(online());
        b->setVisible(shown);
        if (shown)
            b->setText(QString::fromStdString(
                OutputButtonText(l, session_.io_names, axis_, ethercat(), tag)));
    }
    std::erase(lamps_, nullptr);
    // Tells the timer to drop a click made under the old layout, where the same button may have
    // meant another output.
    layout_changed_ = true;
}

// pending_ holds a bit number counted from 1, with 0 for no request. There is room for one
// request, so a second click before the next tick replaces the first.
void TChldDigOut::BtnCklick(int tag) {
    pending_ = OutputToggle(io_layout(), tag);
}

// Reading and writing the output word both happen in this tick, in that order. A toggle is
// therefore applied to the word just read, and outputs changed elsewhere since the last tick are
// not set back by a stale copy.
void TChldDigOut::Timer1Timer() {
    if (axis_ >= session_.connection.NumberOfAxes) return close_window();
    wire::AxisRecord& r = record();
    if (online())
        calls_->record("rddigo", handle(), &r);
    else
        r.digo = 0;
    const IoLayout l = io_layout();
    for (LampPanel* lamp : lamps_)
        lamp->show_bit(LampKind::output,
                       (static_cast<std::uint32_t>(r.digo) >> OutputLampBit(l, lamp->tag())) & 1u);
    if (layout_changed_) {
        layout_changed_ = false;
        pending_ = 0;
    }
    if (pending_ != 0 && online()) {
        // With pending_ at 3 and a word of 1 the mask is 4 and 5 is written. The other bits stay
        // as read, and the lamp follows on the next tick because it was drawn before the write.
        r.digo ^= static_cast<std::int32_t>(1u << (pending_ - 1));
        calls_->record("wrdigo", handle(), &r);
        pending_ = 0;
    }
}

// ---------------------------------------------------------------------------------------------
TChldDigIn::TChldDigIn(FrameServices& frame)
    : AxisChild(frame, ChildKind::digital_inputs, "TChldDigIn", "Digital Inputs") {
    auto* top = new QVBoxLayout(this);
    top->addLayout(AxisRow(this));
    PGCInputStatus = new QTabWidget(this);
    PGCInputStatus->setObjectName("PGCInputStatus");
    PGCInputStatus->addTab(Inputs = make_inputs_page(), "Inputs");
    PGCInputStatus->addTab(TSaxst = make_axst_page(), "Axis Status");
    // This page and the next share a caption; ConnectionChanged() shows at most one of them, since
    // their model numbers do not overlap.
    PGCInputStatus->addTab(StatusZMU7T = make_7t_page(), "Interface Status");
    PGCInputStatus->addTab(StatusZMU7000 = make_7000_page(), "Interface Status");
    PGCInputStatus->addTab(StatusZMU9 = make_9_page(), "ASM Status");
    top->addWidget(PGCInputStatus);
    connect(&Timer1, &QTimer::timeout, this, &TChldDigIn::Timer1Timer);
    Timer1.start();
}

// The page index counts hidden tabs as well, so the number means the same page whichever model is
// connected.
std::vector<std::pair<std::string, std::string>> TChldDigIn::desktop_keys() const {
    return {{"Axis Number", std::to_string(axis_)},
            {"Page Index", std::to_string(PGCInputStatus->currentIndex())}};
}

QWidget* TChldDigIn::make_inputs_page() {
    auto* page = new QWidget;
    page->setObjectName("Inputs");
    auto* grid = new QGridLayout(page);
    grid->setVerticalSpacing(1);
    // Lamp tags are the input bit plus 1, laid out in two blocks of 16 rows: tag 20 stands for bit
    // 19 and goes to row 3, column 2. The object names count from 0 instead.
    for (int tag = 1; tag <= 32; ++tag) {
        auto* lamp = new LampPanel(QString("InputPanel%1").arg(tag - 1), tag, page);
        auto* label = new QLabel(page);
        label->setObjectName(QString("LIn%1").arg(tag - 1));
        const int col = (tag - 1) / 16 * 2, row = (tag - 1) % 16;
        grid->addWidget(lamp, row, col);
        grid->addWidget(label, row, col + 1);
        input_panels_[static_cast<std::size_t>(tag - 1)] = lamp;
        input_labels_[static_cast<std::size_t>(tag - 1)] = label;
    }
    return page;
}

QWidget* TChldDigIn::make_axst_page() {
    auto* page = new QWidget;
    page->setObjectName("TSaxst");
    auto* row = new QHBoxLayout(page);
    auto* error = new QGroupBox(page);
    error->setObjectName("GBBitError");
    auto* status = new QGroupBox(page);
    status->setObjectName("GBBitStatus");
    auto* eg = new QGridLayout(error);
    auto* sg = new QGridLayout(status);
    eg->setVerticalSpacing(1), sg->setVerticalSpacing(1);
    // Each box has its own row counter, so its rows stay without gaps however the legend mixes the
    // two groups.
    int er = 0, sr = 0;
    for (const BitLegend& b : kAxstLegend) {
        const bool is_error = b.bit <= 9;
        QWidget* box = is_error ? error : status;
        QGridLayout* g = is_error ? eg : sg;
        const int r = is_error ? er++ : sr++;
        const QString name = b.bit == 21 ? "Shape21" : QString("Shaxst%1").arg(b.bit);
        // The tag is the bit plus 1; the timer subtracts the 1 again to find the bit to show.
        auto* lamp = new LampPanel(name, b.bit + 1, box);
        auto* nm = new QLabel(b.name, box);
        auto* desc = new QLabel(b.description, box);
        g->addWidget(lamp, r, 0);
        auto* number = new QLabel(QString::number(b.bit), box);
        g->addWidget(number, r, 1);
        g->addWidget(nm, r, 2);
        g->addWidget(desc, r, 3);
        axst_lamps_.push_back(lamp);
        // The meaning of bit 0 depends on the hardware, so its widgets are remembered for
        // ConnectionChanged() to relabel or hide.
        if (b.bit == 0) {
            nm->setObjectName("LName0");
            desc->setObjectName("LDescription0");
            LName0 = nm, LDescription0 = desc;
            bit0_row_ = {lamp, number, nm, desc};
        }
    }
    row->addWidget(error);
    row->addWidget(status);
    return page;
}

// serve_status_pages() finds these labels by object name and skips a name it cannot find. A name
// changed on one side alone raises no error; the label just stays at "0".
QLabel* TChldDigIn::value_label(QWidget* parent, const char* name) {
    auto* l = new QLabel("0", parent);
    l->setObjectName(name);
    return l;
}

QWidget* TChldDigIn::make_7t_page() {
    auto* page = new QWidget;
    page->setObjectName("StatusZMU7T");
    auto* g = new QGridLayout(page);
    const char* rows[][2] = {{"LBepcZMU7T", "Error Program Counter:"},
                             {"LBedvZMU7T", "EEPROM Data valid:"},
                             {"LBpfeZMU7T", "Power Fail Error:"},
                             {"LBwdogZMU7T", "Watchdog Failure:"},
                             {"LBiaeZMU7T", "Invalid Access Error:"}};
    for (int i = 0; i < 5; ++i) {
        g->addWidget(new QLabel(rows[i][1], page), i, 0);
        g->addWidget(value_label(page, rows[i][0]), i, 1);
    }
    // The empty row below the values takes the spare height and keeps the five rows together at
    // the top.
    g->setRowStretch(5, 1);
    return page;
}

QWidget* TChldDigIn::make_7000_page() {
    auto* page = new QWidget;
    page->setObjectName("StatusZMU7000");
    auto* row = new QHBoxLayout(page);
    auto* err = new QGroupBox(page);
    err->setObjectName("GBIfsError");
    auto* st = new QGroupBox(page);
    st->setObjectName("GBIfsStatus");
    auto* eg = new QGridLayout(err);
    auto* sg = new QGridLayout(st);
    eg->setVerticalSpacing(1), sg->setVerticalSpacing(1);
    int er = 0, sr = 0;
    for (const BitLegend& b : kIfsLegend) {
        // Bits from 16 up are errors. With the tag at bit plus 1 this is the same border as the
        // `tag() >= 17` test in serve_status_pages(), so the two must change together.
        const bool is_error = b.bit >= 16;
        QWidget* box = is_error ? err : st;
        const int tag = b.bit == 2 ? 3 : b.bit + 1;
        auto* lamp = new LampPanel(QString("Shifs%1").arg(b.bit == 2 ? 3 : b.bit), tag, box);
        QGridLayout* g = is_error ? eg : sg;
        const int r = is_error ? er++ : sr++;
        g->addWidget(lamp, r, 0);
        g->addWidget(new QLabel(b.name, box), r, 1);
        g->addWidget(new QLabel(b.description, box), r, 2);
        ifs_lamps_.push_back(lamp);
    }
    // The counter sr goes on from the legend rows, which places these two values directly below
    // them.
    sg->addWidget(new QLabel("Error Program Counter:", st), sr, 1);
    sg->addWidget(value_label(st, "LBepcZMU7000"), sr++, 2);
    sg->addWidget(new QLabel("Board ID:", st), sr, 1);
    sg->addWidget(value_label(st, "laBoardID"), sr, 2);
    row->addWidget(err);
    row->addWidget(st);
    return page;
}

QWidget* TChldDigIn::make_9_page() {
    auto* page = new QWidget;
    page->setObjectName("StatusZMU9");
    auto* g = new QGridLayout(page);
    // The last eight rows show bits 0 to 7 of the interface status, in the order of the `names`
    // array in serve_status_pages().
    const char* rows[][2] = {{"LBepcZMU9", "Error Program Counter:"},
                             {"LBasmecsZMU9", "Checksum:"},
                             {"LBlerrtotxZMU9", "Link error timeout tx:"},
                             {"LBlerrtorxZMU9", "Link error timeout rx:"},
                             {"LBlerrdZMU9", "Link error data:"},
                             {"LBreserrZMU9", "Reset error:"},
                             {"LBedvZMU9", "EEPROM Data valid:"},
                             {"LBopeZMU9", "Option error:"},
                             {"LBoptionsZMU9", "Options:"},
                             {"LBdcZMU9", "DC:"}};
    for (int i = 0; i < 10; ++i) {
        g->addWidget(new QLabel(rows[i][1], page), i, 0);
        g->addWidget(value_label(page, rows[i][0]), i, 1);
    }
    return page;
}

// Adapts the pages to the connected model. The bit 0 texts are settled before the input labels are
// built, because KvuConfigured() also switches the module names in io_names that InputLabelText()
// is given afterwards.
void TChldDigIn::ConnectionChanged(QObject* sender) {
    AxisChild::ConnectionChanged(sender);
    const IoLayout l = io_layout();
    const int m = l.model;
    PGCInputStatus->setTabVisible(PGCInputStatus->indexOf(StatusZMU7T), l.family7() && m == 1);
    PGCInputStatus->setTabVisible(PGCInputStatus->indexOf(StatusZMU7000),
                                  l.family7() && (m == 4 || m == 16 || m == 32));
    PGCInputStatus->setTabVisible(PGCInputStatus->indexOf(StatusZMU9), l.family9());
    bool bit0 = true;
    // The first match wins: family 9 does not ask for a power-stage module, and the EtherCAT text
    // is used when no module answers. If none applies, the whole row for bit 0 is hidden.
    if (l.family9()) {
        LName0->setText("toasm"), LDescription0->setText("Timeout ASM");
    } else if (KvuConfigured()) {
        LName0->setText("tokvu"), LDescription0->setText("Timeout Kvu-Module");
    } else if (ethercat()) {
        LName0->setText("ecdf"), LDescription0->setText("EtherCAT drive fault");
    } else {
        bit0 = false;
    }
    for (QWidget* w : bit0_row_) w->setVisible(bit0);
    inputs_.clear();
    for (int tag = 1; tag <= 32; ++tag) {
        LampPanel* lamp = input_panels_[static_cast<std::size_t>(tag - 1)];
        const bool shown = InputPanelShown(l, tag, ethercat());
        lamp->setVisible(shown);
        if (shown) inputs_.push_back(lamp);
        const auto text = InputLabelText(l, session_.io_names, axis_, ethercat(), tag);
        QLabel* label = input_labels_[static_cast<std::size_t>(tag - 1)];
        // The label follows the returned text and not the lamp, so either can be visible without
        // the other.
        label->setVisible(text.has_value());
        if (text) label->setText(QString::fromStdString(*text));
    }
}

// Whether a power-stage module answers on the axis (bit 2 of its interface status, online only);
// the input and output names of those modules are switched on or off to match.
bool TChldDigIn::KvuConfigured() {
    // The online test comes first so that the interface status is not requested without a
    // connection.
    const bool on = online() && (session_.connection.ReadInterfaceStatus(axis_) & 4) != 0;
    IoContext ctx;
    ctx.model_code = session_.connection.ModelCode;
    // Called with false as well, which takes the module names out again once no module answers.
    SetKvuIoNames(session_.io_names, ctx, on);
    return on;
}

// Reads just the value that the page in front needs, and refreshes that page alone; another page
// is brought up to date on the first tick after it is selected. Offline the value is zeroed, so
// the lamps do not keep the last state read.
void TChldDigIn::Timer1Timer() {
    if (axis_ >= session_.connection.NumberOfAxes) return close_window();
    QWidget* page = PGCInputStatus->currentWidget();
    wire::AxisRecord& r = record();
    if (page == Inputs) {
        if (online())
            calls_->record("rddigi", handle(), &r);
        else
            r.digi = 0;
        for (LampPanel* lamp : inputs_)
            lamp->show_bit(LampKind::input,
                           (static_cast<std::uint32_t>(r.digi) >> (lamp->tag() - 1)) & 1u);
    } else if (page == TSaxst) {
        if (online())
            calls_->record("rdaxst", handle(), &r);
        else
            r.axst = 0;
        for (LampPanel* lamp : axst_lamps_)
            lamp->show_bit(lamp->tag() <= 12 ? LampKind::error : LampKind::status,
                           (static_cast<std::uint32_t>(r.axst) >> (lamp->tag() - 1)) & 1u);
    } else {
        serve_status_pages(page);
    }
}

// Serves the interface pages, whose labels are found by name within the given page. The values are
// zeroed first when offline, and each branch can then display the record without asking again.
void TChldDigIn::serve_status_pages(QWidget* page) {
    wire::AxisRecord& r = record();
    auto set = [page](const char* name, const QString& text) {
        if (auto* l = page->findChild<QLabel*>(name)) l->setText(text);
    };
    if (!online()) r.epc = r.ifs = 0, r.scratch[3] = 0;
    if (page == StatusZMU7T) {
        // The comma joins both reads into one statement, so both depend on the online test.
        if (online()) calls_->record("rdepc", handle(), &r), calls_->record("rdifs", handle(), &r);
        set("LBepcZMU7T", QString::number(r.epc));
        set("LBedvZMU7T", YesNo(r.ifs, 0));
        set("LBpfeZMU7T", YesNo(r.ifs, 16));
        set("LBwdogZMU7T", YesNo(r.ifs, 17));
        set("LBiaeZMU7T", YesNo(r.ifs, 18));
    } else if (page == StatusZMU7000) {
        // The buffer starts zeroed and stays so when offline, which gives BoardIdText() defined
        // contents in either case. The read call gets no length, so the size must remain
        // kSecureParamsSize.
        char text[kSecureParamsSize] = {};
        if (online()) {
            calls_->record("rdepc", handle(), &r);
            calls_->record("rdifs", handle(), &r);
            calls_->rdAsmSecureParams(handle(), 0, text);
        }
        for (LampPanel* lamp : ifs_lamps_)
            lamp->show_bit(lamp->tag() >= 17 ? LampKind::error : LampKind::status,
                           (static_cast<std::uint32_t>(r.ifs) >> (lamp->tag() - 1)) & 1u);
        set("LBepcZMU7000", QString::number(r.epc));
        set("laBoardID", QString::fromStdString(BoardIdText(text, sizeof text)));
    } else if (page == StatusZMU9) {
        if (online()) {
            // The checksum shown below comes from scratch[3], cut to 16 bits and padded to four
            // upper-case hex digits: 171 is displayed as 00AB.
            for (const char* name : {"rdepc", "rdasmecs", "rdifs"})
                calls_->record(name, handle(), &r);
        }
        set("LBepcZMU9", QString::number(r.epc));
        set("LBasmecsZMU9", QString("%1")
                                .arg(static_cast<std::uint16_t>(r.scratch[3]), 4, 16, QChar('0'))
                                .toUpper());
        // The position in this array is the bit number in the interface status, so the order must
        // not be changed.
        const char* names[] = {"LBlerrtotxZMU9", "LBlerrtorxZMU9", "LBlerrdZMU9",   "LBreserrZMU9",
                               "LBedvZMU9",      "LBopeZMU9",      "LBoptionsZMU9", "LBdcZMU9"};
        for (int bit = 0; bit < 8; ++bit) set(names[bit], YesNo(r.ifs, bit));
    }
}

}  // namespace zmu::ide
