// Rules of the online windows (actual values, digital outputs and inputs) and of the motion
// tools, without a display: which lamps and buttons a controller model shows, their names, the
// bit each one shows or toggles, lamp colours, value texts, unit labels and the open-loop record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "zmu/ide/ionames.h"
#include "zmu/wire/axiscom.h"

namespace zmu::ide {

// The controller model and the options that shape the I/O windows.
struct IoLayout {
    std::uint8_t model = 0;       // ModelCode
    bool print_option = false;    // TestOption 1
    bool kvu_option = false;      // TestOption 2
    bool kvu_configured = false;  // TestOption 3
    bool extended = false;        // ExtendedIoLayout
    bool family7() const { return (model & 0x35) != 0; }
    bool family9() const { return (model & 0x0A) != 0; }
};

bool IsEtherCatAxis(std::int32_t motor_type);

enum class LampKind { input, output, status, error };
struct Rgb {
    std::uint8_t r, g, b;
};
Rgb LampColor(LampKind kind, bool set);

// Digital outputs.
int OutputNameBase(const IoLayout& l, int axis, bool ethercat);
bool OutputShown(const IoLayout& l, int tag);  // panel and button, tags 1-12
std::string OutputButtonText(const IoLayout& l, const IoNames& names, int axis, bool ethercat,
                             int tag);
int OutputToggle(const IoLayout& l, int tag);   // the pending toggle: output bit + 1
int OutputLampBit(const IoLayout& l, int tag);  // the bit of digo a lamp shows

// Digital inputs.
int InputNameBase(const IoLayout& l, int axis, bool ethercat);
bool InputPanelShown(const IoLayout& l, int tag, bool ethercat);
// The label of tag 1-32 on the inputs page; nothing when hidden.
std::optional<std::string> InputLabelText(const IoLayout& l, const IoNames& names, int axis,
                                          bool ethercat, int tag);

// Texts of the actual-values window.
std::string FormatPosition(double value, int dispprec);       // "%+25.*f"
std::string FormatAxst(std::int32_t axst);                    // "%08X"
std::string FormatLsm(std::int32_t lsm);                      // "%8i"
std::string BoardIdText(const char* text, std::size_t size);  // "not valid" above 11 characters

// The legends of the axis-status and interface-status pages: bit, name, description.
struct BitLegend {
    int bit;
    const char* name;
    const char* description;
};
extern const std::array<BitLegend, 20> kAxstLegend;
extern const std::array<BitLegend, 11> kIfsLegend;

// Motion tools.
inline constexpr std::array<const char*, 6> kMotionPositionUnits = {"mm",  "inch", "m",
                                                                    "rev", "deg",  "rad"};
inline constexpr std::array<const char*, 3> kMotionTimeUnits = {"sec", "min", "tsample"};
inline constexpr std::array<const char*, 3> kMotionSquaredTimeUnits = {"sec²", "min²", "tsample²"};
struct MotionUnits {
    std::string jac, jvl, jtvl, tp, dist;
};
MotionUnits MotionUnitLabels(const wire::AXISCOM& a);

struct MotionLayout {
    bool ol_tab;
    bool kp, ki, kd, kpl, kfca, kfcv;
    const char* mcp_caption;
    const char* mcp_unit;
};
MotionLayout MotionLayoutFor(std::int32_t motor_type);

// The output value less the offset of its sign (the value itself for 0).
double EffectiveOutput(double value, double mcpcp, double mcpcn);

#pragma pack(push, 1)
struct OpenLoopStepRecord {
    std::int32_t axis;
    double delay;   // seconds
    double output;  // volts, or digits for a cyclic-torque axis
};
#pragma pack(pop)
static_assert(sizeof(OpenLoopStepRecord) == 20);
static_assert(offsetof(OpenLoopStepRecord, delay) == 4);
static_assert(offsetof(OpenLoopStepRecord, output) == 12);

// Whether "Jog Back" is offered after a jog start.
bool JogBackAfterStart(bool absolute, double tp, double start_position);

inline constexpr std::int32_t kAxstClosedLoop = 1 << 13;

}  // namespace zmu::ide
