/*
 * Turns register words read through HostApi into a board's model, texts, default id and setup tab,
 * and builds the title, running state and report. IdentifyBoard asks for the bridge type first,
 * because that decides which window holds the identifying word, then hands the word to
 * IdentifyGt64 or IdentifyTx49. Those two work on plain numbers and need no card. BoardReport
 * joins the steps.
 */
#include "zmu/diag/identify.h"

#include <cstdio>
#include <cstring>

namespace zmu::diag {
namespace {

constexpr Gt64BoardType kGt64Types[] = {
    {12, kModel7000, "ZMU-7000LC / QLX-5101LC", "ZMU-7000 RB", "FlashSetup"},
    {13, kModel7400, "ZMU-7400(C) / QLC-5101", "ZMU-7400 RA", "FlashSetup"},
    {14, kModel7000, "ZMU-7000 / QLX-5101", "ZMU-7000 RB", "FlashSetup"},
    {15, kModel9000, "ZMU-9000 / QLX-5401", "ZMU-9000 RB", "ASMSetup"},
};

// default_id stops before the revision letter, which IdentifyTx49 appends.
constexpr Tx49BoardType kTx49Types[] = {
    {3, "ZMU-7100 / QLX-5108", "ZMU-7100 R"},
    {4, "ZMU-7106 / QLX-5108-STP-EVAI", "ZMU-7106 R"},
};

enum BridgeType : int { kBridgeGt64 = 1, kBridgeTx49 = 2 };

}  // namespace

std::span<const Gt64BoardType> Gt64BoardTypes() {
    return kGt64Types;
}
std::span<const Tx49BoardType> Tx49BoardTypes() {
    return kTx49Types;
}

// The low four bits pick the row and the rest is ignored: 0xFD gives 13, the ZMU-7400 row. Without
// a match, as for 0x0B, default_id stays unset.
BoardIdentity IdentifyGt64(std::uint8_t board_control) {
    BoardIdentity id;
    for (const Gt64BoardType& t : kGt64Types) {
        if (t.value != (board_control & 0x0F)) continue;
        id.model = t.model;
        id.type_text = t.type_text;
        id.default_id = t.default_id;
        id.setup_tab = t.setup_tab;
    }
    return id;
}

BoardIdentity IdentifyTx49(std::uint16_t revision) {
    BoardIdentity id;
    id.model = kModel7100;
    id.setup_tab = "FlashSetup";
    // Bits 4 to 7 count from A: 0x0023 gives 2, so C, and its low bits 3 pick the row for
    // "ZMU-7100 RC". A low nibble outside the table keeps the fixed texts below.
    const char letter = static_cast<char>('A' + ((revision >> 4) & 0x0F));
    id.type_text = "ZMU-7100 / QLX-5108";
    id.default_id = "ZMU-7100 RB";
    for (const Tx49BoardType& t : kTx49Types) {
        if (t.value != (revision & 0x0F)) continue;
        id.type_text = t.type_text;
        id.default_id = std::string(t.default_id) + letter;
    }
    return id;
}

BoardIdentity IdentifyBoard(HostApi& api, int card) {
    BoardIdentity id;
    if (card < 0) return id;
    PciBusData bus{};
    api.GetBusData(card, &bus);
    switch (api.GetPciBridgeType(card)) {
        case kBridgeGt64: {
            // The read is 16 bits wide at an even offset; for an odd byte offset such as 41 it
            // would read at 40 and shift the upper byte down.
            const std::uint16_t word =
                api.KitRead16(card, kBoardControlWindow, kBoardControlOffset & ~1u);
            id = IdentifyGt64(static_cast<std::uint8_t>(word >> (8 * (kBoardControlOffset & 1u))));
            break;
        }
        case kBridgeTx49: {
            id = IdentifyTx49(api.KitRead16(card, kRegisterWindow, kRevisionOffset));
            break;
        }
        default:
            id.type_text = kUnknownBridgeType;
            break;
    }
    // The cases replace id as a whole, so bus data stored before the switch would be lost.
    id.bus = bus;
    return id;
}

// card counts from 0 but is shown from 1, so -1 for no card appears as 0.
std::string WindowTitle(int card_count, int card, const PciBusData& bus,
                        const std::string& type_text) {
    char boards[64];
    if (card_count == 0)
        std::snprintf(boards, sizeof boards, "no dev. present!");
    else
        std::snprintf(boards, sizeof boards, "%i board%s present", card_count,
                      card_count >= 2 ? "s" : "");
    char selected[160];
    std::snprintf(selected, sizeof selected,
                  "current selected #: %i, (Bus) PCI Slot / Function: (%i) %i/%i, IRQ: %i",
                  card + 1, bus.bus, bus.slot, bus.function, bus.interrupt_line);
    return std::string("ZMU-T5 TOOLSET [") + boards + ", " + selected +
           ", Board Type = " + type_text + "]";
}

StatusLabel RunningLabel(bool running) {
    return running ? StatusLabel{" ZrMos running ... ", 0x00FF00u}
                   : StatusLabel{" ZrMos not running! ", 0x0000FFu};
}

int KvuAxisMask(HostApi& api) {
    OsInfo info{};
    api.zmuinit2(&info);
    int mask = 0;
    // The limit of 26 keeps the shift below within a 32-bit int, and a negative count means no
    // axes.
    const int axes = info.count < 0 ? 0 : (info.count > 26 ? 26 : info.count);
    for (int axis = 0; axis < axes; ++axis) {
        std::int32_t ifs = 0;
        api.rdifs(axis, &ifs);
        if (ifs & 4) mask |= 1 << axis;
    }
    return mask;
}

// The long wait is spent only on a controller that was running before, so one already stopped does
// not cost it on each call.
bool ControllerRunning(HostApi& api, int card, bool was_running) {
    if (card < 0) return false;
    if (api.CheckZrMosRunning(card, kRunningCheckSeconds) != 0) return true;
    if (was_running && api.CheckZrMosRunning(card, kRunningLongWaitSeconds) != 0) return true;
    // The library keeps no link to a board program started again on the card, nor to a controller
    // whose command timed out: a new session start reaches it once it answers.
    OsInfo info{};
    return api.zmuinit2(&info) == 0;
}

// A busy controller may answer 0, so the option is asked again once the long running check
// succeeds. Without a card the first answer stands.
bool EthercatOption(HostApi& api, int card) {
    if (api.ec_chk_option() != 0) return true;
    return card >= 0 && api.CheckZrMosRunning(card, kRunningLongWaitSeconds) != 0 &&
           api.ec_chk_option() != 0;
}

std::vector<std::string> BoardReport(HostApi& api, int card_count, int card) {
    const BoardIdentity id = IdentifyBoard(api, card);
    const bool running = card >= 0 && api.CheckZrMosRunning(card, 0.06) != 0;
    std::vector<std::string> lines;
    lines.push_back("Title=" + WindowTitle(card_count, card, id.bus, id.type_text));
    lines.push_back(std::string("Running=") + (running ? "1" : "0"));
    lines.push_back("ModelCode=" + std::to_string(id.model));
    // The option and axis calls are made only for a running controller; otherwise these lines read
    // 0.
    lines.push_back("EtherCAT=" + std::to_string(running ? api.ec_chk_option() : 0));
    lines.push_back("Interbus=" + std::to_string(running ? api.chkIbsOption() : 0));
    lines.push_back("AxisMask=" + std::to_string(running ? KvuAxisMask(api) : 0));
    return lines;
}

}  // namespace zmu::diag
