// Board identification: the board-type words of both bridges, the window title, the status
// label's texts, the power-stage axis mask and the board report of `--report board`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zmu/diag/host_api.h"

namespace zmu::diag {

inline constexpr char kUnknownBoardType[] = "Unknown Board Type!";
inline constexpr char kUnknownBridgeType[] = "Unknown Bridge Type!";

// Model codes.
enum ModelCode : int {
    kModelUnknown = 0,
    kModel7000 = 4,
    kModel9000 = 8,
    kModel7400 = 16,
    kModel7100 = 32
};

// A board type of the GT64xxx bridge, by the low four bits of the board-control byte.
struct Gt64BoardType {
    int value;
    int model;
    const char* type_text;
    const char* default_id;
    const char* setup_tab;  // objectName of the set-up page shown in the expert view
};
std::span<const Gt64BoardType> Gt64BoardTypes();

// A board type of the TX49 bridge, by the low four bits of the revision word; `default_id`
// is followed by the revision letter.
struct Tx49BoardType {
    int value;
    const char* type_text;
    const char* default_id;
};
std::span<const Tx49BoardType> Tx49BoardTypes();

struct BoardIdentity {
    int model = kModelUnknown;
    std::string type_text = kUnknownBoardType;
    std::optional<std::string> default_id;  // unchanged when empty
    const char* setup_tab = nullptr;        // shown in the expert view; none when null
    PciBusData bus{};
};

// Byte offsets of the identification registers.
inline constexpr std::uint32_t kBoardControlOffset = 40;  // board-control window
inline constexpr std::uint32_t kRevisionOffset = 10;      // register window, 16 bits

BoardIdentity IdentifyGt64(std::uint8_t board_control);
BoardIdentity IdentifyTx49(std::uint16_t revision);
// Reads the card's bus data and identification registers; card -1: no card.
BoardIdentity IdentifyBoard(HostApi& api, int card);

// "ZMU-T5 TOOLSET [1 board present, current selected #: 1, (Bus) PCI Slot / Function: (0) 3/0,
// IRQ: 0, Board Type = ZMU-7100 / QLX-5108]"
std::string WindowTitle(int card_count, int card, const PciBusData& bus,
                        const std::string& type_text);

// The status label: text and colour (0x00BBGGRR).
struct StatusLabel {
    const char* text;
    std::uint32_t color;
};
StatusLabel RunningLabel(bool running);

// The windows' running check: the short wait (0.06 s). A controller busy for a moment misses it,
// so when the last check found it running a miss is asked once more with the long wait before it
// counts as "not running". A controller found not running is given a new session start
// (`zmuinit2`), which reaches a board program started again on the card and a controller that
// answers again after a command of the library timed out; it counts as running when that start
// succeeds.
inline constexpr double kRunningCheckSeconds = 0.06;
inline constexpr double kRunningLongWaitSeconds = 2.0;
bool ControllerRunning(HostApi& api, int card, bool was_running);

// The EtherCAT option of a running controller. The library's probe has a wait of a few
// milliseconds; a 0 is asked once more after the long running check has seen the controller
// free, so a busy controller is not taken for one without the option.
bool EthercatOption(HostApi& api, int card);

// The text a click shows when the controller did not answer the running check.
inline constexpr const char* kNoAnswerText = "The controller did not answer: nothing was read";

// Bit n set when axis n has a power-stage module (interface status bit 2).
int KvuAxisMask(HostApi& api);

// The lines of `--report board`, "Name=Value" each.
std::vector<std::string> BoardReport(HostApi& api, int card_count, int card);

}  // namespace zmu::diag
