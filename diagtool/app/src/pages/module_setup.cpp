// The "ASM-Setup" and "Flash-Setup" pages: the protected parameter block of the selected axis
// module, read and written with the page's own axis selector, and read back after "Program !".
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstdio>

#include "zmu/diag/host_api.h"
#include "zmu/diag/identify.h"
#include "zmu/diag/main_form.h"
#include "zmu/diag/state.h"
#include "zmu/diagctrl/host_ports.h"
#include "zmu/diagctrl/setupblock.h"

namespace zmu::diag {
namespace {

namespace dc = zmu::diagctrl;

// The range also limits what can be shown: setValue clamps, so 250 put into a box of -200 to 200
// appears as 200.
QSpinBox* Spin(QWidget* parent, const char* name, int low, int high) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(low, high);
    return s;
}

QLineEdit* BoardIdEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(static_cast<int>(dc::kBoardIdMax));
    return e;
}

// The shared part of both pages: the group, the axis selector and the session.
class SetupPage : public DiagPage {
  public:
    SetupPage(PageContext& c, QWidget* parent, const char* group_name, const char* caption,
              const char* selector)
        : DiagPage(c, parent), port_(c.api), session_(port_) {
        auto* layout = new QVBoxLayout(this);
        group_ = new QGroupBox(caption, this);
        group_->setObjectName(group_name);
        form_ = new QFormLayout(group_);
        axis_ = new QComboBox(group_);
        axis_->setObjectName(selector);
        form_->addRow("Axis:", axis_);
        layout->addWidget(group_);
        layout->addStretch();
        // Nothing fires yet, as the box is still empty. The derived constructor has to create its
        // fields before Show can fill them.
        connect(axis_, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
    }
    void PageEntered() override {
        const bool running = ControllerRunning(ctx.api, ctx.state.card, ctx.state.running == 1);
        // Both clear() and the first addItem() can move the current index. Unblocked, they would
        // run Refresh while the list is half filled; this way it runs once, at the end.
        const QSignalBlocker block(axis_);
        axis_->clear();
        if (running) {
            OsInfo info{};
            ctx.api.zmuinit2(&info);
            // The entries count from 1, the index from 0: with four axes the user picks 1 to 4 and
            // the session gets 0 to 3.
            for (int a = 1; a <= info.count; ++a) axis_->addItem(QString::number(a));
        }
        group_->setEnabled(running);
        // With a stopped controller the list is empty, the index stays -1 and Refresh returns
        // without reading.
        axis_->setCurrentIndex(0);
        Refresh();
    }
    // Asks again whether the controller runs, since it may have stopped after the page was
    // entered. In that case the fields keep their old values.
    void Refresh() {
        if (axis_->currentIndex() < 0 ||
            !ControllerRunning(ctx.api, ctx.state.card, ctx.state.running == 1))
            return;
        session_.Refresh(axis_->currentIndex());
        Show();
    }

  protected:
    // Fills the fields from session_.block() for the current axis. Refresh and Program call it
    // after checking that the index is not negative.
    virtual void Show() = 0;
    // Guards a write the way Refresh guards a read, hands over the zero-based axis and then calls
    // Show, so the fields end up with what the session holds and not with the typed input.
    void Program(const std::function<void(int)>& write) {
        if (axis_->currentIndex() < 0 ||
            !ControllerRunning(ctx.api, ctx.state.card, ctx.state.running == 1))
            return;
        write(axis_->currentIndex());
        Show();
    }
    // Appends the button below the rows added so far, so the derived constructors call it after
    // their fields.
    QPushButton* ProgramButton(const char* name) {
        auto* b = new QPushButton("Program !", group_);
        b->setObjectName(name);
        form_->addRow(b);
        return b;
    }
    // Keep this order: members are initialised as declared, and session_ takes port_ in its
    // constructor.
    dc::HostSetupPort port_;
    dc::SetupSession session_;
    QGroupBox* group_;
    QFormLayout* form_;
    QComboBox* axis_;
};

// Inside this namespace the plain name means the page, so the data struct of the same name has to
// be written dc::AsmSetup.
class AsmSetup : public SetupPage {
  public:
    AsmSetup(PageContext& c, QWidget* parent)
        : SetupPage(c, parent, "GBFirmWareData", "ASM Firmware Data", "ASMAxisNrSel") {
        ASMBoardId = BoardIdEdit(group_, "ASMBoardId");
        AsmChecksum = new QLineEdit(group_);
        AsmChecksum->setObjectName("AsmChecksum");
        AsmChecksum->setReadOnly(true);
        form_->addRow("Board ID:", ASMBoardId);
        form_->addRow("Checksum:", AsmChecksum);
        for (int k = 0; k < 4; ++k) {
            adc_[k] = new QCheckBox(QString("A/D Channel %1").arg(k), group_);
            adc_[k]->setObjectName(QString("CBADCH%1").arg(k));
            form_->addRow(adc_[k]);
        }
        CBNMIenabled = new QCheckBox("NMI Latch enabled", group_);
        CBNMIenabled->setObjectName("CBNMIenabled");
        form_->addRow(CBNMIenabled);
        ASMOffset = Spin(group_, "ASMOffset", -200, 200);
        SSIPulses = Spin(group_, "SSIPulses", -2, 40);
        SSIClockDiv = Spin(group_, "SSIClockDiv", 0, 300);
        form_->addRow("DAC Offset:", ASMOffset);
        form_->addRow("SSI Pulses:", SSIPulses);
        form_->addRow("SSI Clock Divider:", SSIClockDiv);
        connect(ProgramButton("SECProg"), &QPushButton::clicked, this, [this] {
            // The struct is built from the fields as they stand at the click. The checksum is left
            // out; it is for display.
            Program([this](int axis) {
                dc::AsmSetup s;
                s.board_id = ASMBoardId->text().toStdString();
                s.clock_divider = SSIClockDiv->value();
                s.ssi_pulses = SSIPulses->value();
                for (int k = 0; k < 4; ++k) s.adc[k] = adc_[k]->isChecked();
                s.nmi_latch = CBNMIenabled->isChecked();
                // The box allows -200 to 200, so the cast to 16 bits loses nothing.
                s.dac_offset = static_cast<std::int16_t>(ASMOffset->value());
                session_.ProgramAsm(axis, s);
            });
        });
    }

  private:
    void Show() override {
        const dc::AsmSetup s = dc::DecodeAsm(session_.block(), axis_->currentIndex());
        ASMBoardId->setText(QString::fromStdString(s.board_id));
        // The checksum is read through ctx.api and not taken from the block. The mask keeps the
        // low 16 bits: a value of -2 prints as FFFE, not FFFFFFFE.
        char sum[16];
        std::snprintf(
            sum, sizeof sum, "%04X",
            static_cast<unsigned>(dc::ReadAsmChecksum(ctx.api, axis_->currentIndex())) & 0xFFFFu);
        AsmChecksum->setText(sum);
        SSIClockDiv->setValue(s.clock_divider);
        SSIPulses->setValue(s.ssi_pulses);
        for (int k = 0; k < 4; ++k) adc_[k]->setChecked(s.adc[k]);
        CBNMIenabled->setChecked(s.nmi_latch);
        ASMOffset->setValue(s.dac_offset);
    }
    QLineEdit *ASMBoardId, *AsmChecksum;
    QCheckBox* adc_[4];
    QCheckBox* CBNMIenabled;
    QSpinBox *ASMOffset, *SSIPulses, *SSIClockDiv;
};

class FlashSetup : public SetupPage {
  public:
    FlashSetup(PageContext& c, QWidget* parent)
        : SetupPage(c, parent, "GBFlashData", "ZMU-7000 / ZMU-7100 Flash Firmware Data",
                    "FlashAxisNrSel") {
        FlashBoardId = BoardIdEdit(group_, "FlashBoardId");
        auto* def = new QPushButton("Set Default", group_);
        def->setObjectName("SetDefBoardId");
        FlashOffset = Spin(group_, "FlashOffset", -100, 100);
        FlashBoardRevNr = Spin(group_, "FlashBoardRevNr", -1000000, 1000000);
        // Closed to the user but still in use: Show sets it from the block and Program sends the
        // number back.
        FlashBoardRevNr->setEnabled(false);
        form_->addRow("Board ID:", FlashBoardId);
        form_->addRow(def);
        form_->addRow("DAC Offset:", FlashOffset);
        form_->addRow("Board Revision:", FlashBoardRevNr);
        // Fills in the field, cut to the allowed length; nothing is written to the module before
        // "Program !" is pressed.
        connect(def, &QPushButton::clicked, this, [this] {
            FlashBoardId->setText(QString::fromStdString(ctx.state.default_board_id)
                                      .left(static_cast<int>(dc::kBoardIdMax)));
        });
        connect(ProgramButton("Button1"), &QPushButton::clicked, this, [this] {
            Program([this](int axis) {
                // For another model nothing is written. Program still calls Show, so typed values
                // give way to those of the block.
                if (dc::SetupModelOf(ctx.state.model_code) != dc::SetupModel::Flash) return;
                // The order is board ID, revision, DAC offset, which differs from the order on the
                // form.
                session_.ProgramFlash(axis, {FlashBoardId->text().toStdString(),
                                             FlashBoardRevNr->value(), FlashOffset->value()});
            });
        });
    }

  private:
    void Show() override {
        const dc::FlashSetup s = dc::DecodeFlash(session_.block(), axis_->currentIndex());
        FlashBoardId->setText(QString::fromStdString(s.board_id));
        FlashOffset->setValue(s.dac_offset);
        FlashBoardRevNr->setValue(s.revision);
    }
    QLineEdit* FlashBoardId;
    QSpinBox *FlashOffset, *FlashBoardRevNr;
};

}  // namespace
}  // namespace zmu::diag

ZMU_DIAG_PAGE(AsmSetup, "ASMSetup", 0, zmu::diag::AsmSetup)
ZMU_DIAG_PAGE(FlashSetup, "FlashSetup", 0, zmu::diag::FlashSetup)
