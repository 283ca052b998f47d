// The Tools page's groups of a GT64xxx board: "GT64xxx" (the bridge register buttons) and
// "Flex" (FPGA reset and boot). The DRAM setting of the "RamSize" key is applied at start.
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>

#include "zmu/diag/bridgetools.h"
#include "zmu/diag/host_calls.h"
#include "zmu/diag/main_form.h"
#include "zmu/diag/state.h"
#include "zmu/gui/dialogs.h"

namespace zmu::diag {
namespace {

constexpr int kRamWindow = 0, kBoardControlPort = 13;

class BridgeToolsSection : public DiagPage {
  public:
    BridgeToolsSection(PageContext& c, QWidget* parent) : DiagPage(c, parent), calls_(c.api) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* gt = new QGroupBox("GT64xxx", this);
        gt->setObjectName("GBGt64xxx");
        auto* gl = new QHBoxLayout(gt);
        // One button per entry of the tool table. The handler keeps its own std::string of the
        // name, since it runs long after this loop has ended.
        for (const BridgeTool& t : BridgeTools())
            AddButton(gt, gl, t.name, t.text,
                      [this, name = std::string(t.name)] { Register(name); });
        auto* flex = new QGroupBox("Flex", this);
        flex->setObjectName("GBFlex");
        auto* fl = new QHBoxLayout(flex);
        AddButton(flex, fl, "ResetFlex", "Reset Flex", [this] { FlexReset(); });
        AddButton(flex, fl, "BootFlex", "Boot Flex", [this] { Boot(); });
        layout->addWidget(gt);
        layout->addWidget(flex);
        layout->addStretch(1);
    }

    // Only a board with bridge type 1 gets the DRAM writes; on any other type the setting is
    // ignored.
    void Started() override {
        if (ctx.state.bridge_type == 1)
            ApplyWrites(calls_.Window(ctx.state.card, kBridgeWindow),
                        DramSetting(ctx.state.settings.RamSize));
    }

  private:
    void AddButton(QWidget* g, QHBoxLayout* l, const char* name, const char* text,
                   std::function<void()> f) {
        auto* b = new QPushButton(text, g);
        b->setObjectName(name);
        l->addWidget(b);
        connect(b, &QPushButton::clicked, this, std::move(f));
    }
    // The card is read at the click, so the buttons follow a change of board. The last argument
    // only tells the tool whether the RAM window is mapped; the pointer itself is not passed on.
    void Register(const std::string& name) {
        const int card = ctx.state.card;
        ApplyBridgeTool(name, calls_.Window(card, kBridgeWindow),
                        ctx.api.MapWindow(card, kRamWindow) != nullptr);
    }
    // Does nothing when the loaded library has no such export.
    void FlexReset() {
        if (auto f = Export<std::int32_t (*)(std::int32_t)>(ctx.api, "zr_FlexReset"))
            f(ctx.state.card);
    }
    void Boot() {
        if (ctx.state.bridge_type != 1) return;
        const int card = ctx.state.card;
        const std::span<std::uint8_t> control = calls_.Window(card, kBoardControlPort);
        // The port object is a local that BootFlex uses through a pointer during the call. If the
        // control window is empty, a null pointer is passed instead, so BootFlex can tell that
        // there is no port.
        MappedFlexPort port(control);
        const FlexBoot r = BootFlex(
            calls_.Window(card, kBridgeWindow), control.empty() ? nullptr : &port,
            calls_.Window(card, kFpgaWindow), ctx.state.model_code, [this] { FlexReset(); });
        // Only these two results are signalled with a beep; the others end without notice.
        if (r == FlexBoot::not_ready || r == FlexBoot::unknown_model) ctx.dialogs.beep();
    }

    HostBoardCalls calls_;
};

}  // namespace
}  // namespace zmu::diag

ZMU_DIAG_PAGE(BridgeToolsSection, "Tools", 20, zmu::diag::BridgeToolsSection)
