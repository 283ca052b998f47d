/*
 * Holds the display rules of the online windows as functions without state: which lamps and
 * buttons a controller shows, what they are called, and how values are formatted. For inputs and
 * outputs, a base function turns the axis into the first slot of its group in the IoNames tables,
 * and the label functions add the tag, which counts from 1. The layout passed in decides between
 * the families and options, so the order of the tests in the base functions matters. The rest
 * covers flag legends, motion units and the fields of the motion window.
 */
#include "zmu/ide/onlinerules.h"

#include <cstdio>
#include <cstring>

#include "zmu/sysdata/records.h"

namespace zmu::ide {
namespace {

std::string Printf(const char* pattern, auto... args) {
    char text[64];
    // A longer result is cut at 63 characters.
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

template <std::size_t N>
std::string Entry(const std::array<std::string, N>& table, int index) {
    return index >= 0 && index < static_cast<int>(N) ? table[static_cast<std::size_t>(index)]
                                                     : std::string();
}

template <std::size_t N>
const char* Name(const std::array<const char*, N>& table, int index) {
    return index >= 0 && index < static_cast<int>(N) ? table[static_cast<std::size_t>(index)] : "";
}

// Axes 0 to 2 start at 0, axes 3 and 4 at the small offset, and axes from 5 on at the large one.
// The uneven split follows the gap in the extended name tables, so dividing by a fixed group size
// would not do.
int Extended(int axis, int small, int large) {
    return axis < 3 ? 0 : axis <= 4 ? small : large;
}

constexpr const char* kAlarmTexts[] = {"AEA (Alarm Error Channel A)", "AEB (Alarm Error Channel B)",
                                       "AEN (Alarm Error Channel N)",
                                       "AES (Alarm Error Sum (A..N))"};

std::optional<std::string> Family9InputLabel(const IoLayout& l, const IoNames& names, int c,
                                             int tag) {
    if (tag <= 8) return Entry(names.InputNames, c + tag - 1);
    if (tag == 9) return names.IndexInputName;
    if (tag == 10 && l.model == 8) return "NDXL (CH0/NDX latched pos.)";
    return std::nullopt;
}

}  // namespace

bool IsEtherCatAxis(std::int32_t mt) {
    return mt == 100 || mt == 101 || mt == 102 || mt == 110 || mt == 111 || mt == 112;
}

Rgb LampColor(LampKind kind, bool set) {
    struct Row {
        Rgb on, off;
    };
    static constexpr Row kRows[] = {
        {{0, 255, 0}, {0, 66, 0}},     // input
        {{0, 255, 255}, {0, 85, 85}},  // output
        {{0, 255, 0}, {0, 66, 0}},     // status flag
        {{255, 0, 0}, {66, 0, 0}},     // error flag
    };
    // The kind is used as row index, so the order of LampKind and of the rows must agree.
    const Row& r = kRows[static_cast<int>(kind)];
    return set ? r.on : r.off;
}

// First slot of the output group an axis belongs to. The option tests stand before the plain model
// tests, because the option changes the group size: on model 4, axis 5 starts at (5 / 4) * 12 = 12
// with KVU, but at (5 / 3) * 8 = 8 without it.
int OutputNameBase(const IoLayout& l, int a, bool ethercat) {
    const int m = l.model;
    if (m == 4 && l.kvu_option) return (a / 4) * 12;
    if ((m == 4 || m == 32) && l.extended) return Extended(a, 8, 16);
    if (m == 4) return (a / 3) * 8;
    if (m == 32) return ethercat ? 0 : (a / 3) * 8;
    if (m == 1 && l.print_option) return (a / 4) * 12;
    if (m == 1) return (a / 3) * 8;
    if (m == 16) return (a / 4) * 12;
    if (l.family9()) return 9 * a;
    return 0;
}

bool OutputShown(const IoLayout& l, int tag) {
    if (l.family7()) return l.print_option || l.kvu_option || l.model == 16 || tag <= 8;
    if (l.family9()) return tag <= 9;
    return false;
}

std::string OutputButtonText(const IoLayout& l, const IoNames& names, int a, bool ethercat,
                             int tag) {
    // An EtherCAT axis has its own outputs, so the name is built from axis and tag and not looked
    // up: axis 0, tag 3 gives "O01_03".
    if (l.family7() && ethercat) return Printf("O%02i_%02i", a + 1, tag);
    return Entry(names.OutputNames, OutputNameBase(l, a, ethercat) + tag - 1);
}

// In the 9 family the numbers skip two places after tag 6, so tags 7, 8 and 9 toggle 9, 10 and 11.
// OutputLampBit must skip the same places: its bit is one less than the toggle number, since bits
// count from 0.
int OutputToggle(const IoLayout& l, int tag) {
    return l.family9() && tag >= 7 ? tag + 2 : tag;
}

int OutputLampBit(const IoLayout& l, int tag) {
    return l.family9() && tag >= 7 ? tag + 1 : tag - 1;
}

// First slot of the input group of an axis. KVU groups take 23 slots (16 inputs and 7 signals), so
// axes 0 to 3 start at 0 and axes 4 to 7 at 23. Groups with the print option take 20, which leaves
// room for tags 21 to 24 behind the 16 inputs.
int InputNameBase(const IoLayout& l, int a, bool ethercat) {
    const int m = l.model;
    if (l.kvu_option) return (a / 4) * 23;
    if ((m == 4 || m == 32) && l.extended) return Extended(a, 16, 32);
    if (m == 4) return (a / 3) * 16;
    if (m == 32) return ethercat ? 100 * a : (a / 3) * 16;
    if (l.print_option) return (a / 4) * 20;
    if (m == 1) return (a / 3) * 16;
    if (m == 16) return (a / 4) * 24;
    if (l.family9()) return 8 * a;
    return 0;
}

bool InputPanelShown(const IoLayout& l, int tag, bool ethercat) {
    if (l.family7()) {
        if (l.model == 16) return true;
        // Tags 21 to 24 carry either extra inputs of an option or the alarm texts of model 32,
        // which an EtherCAT axis does not have.
        const bool alarm_hidden = tag >= 21 && tag <= 24 && !l.print_option && !l.kvu_option &&
                                  (l.model != 32 || ethercat);
        // With KVU, tags 25 to 27 stay visible as the last three of its seven signals; without it
        // the whole range up to 32 is hidden.
        const bool upper_hidden = tag >= 25 && tag <= 32 && (!l.kvu_option || tag > 27);
        return !alarm_hidden && !upper_hidden;
    }
    if (l.family9()) return tag <= (l.model == 8 ? 10 : 9);
    return true;
}

// Must agree with InputPanelShown on what a tag stands for. A nullopt means there is no text for
// the tag, while an empty string comes from a slot outside the name table.
std::optional<std::string> InputLabelText(const IoLayout& l, const IoNames& names, int a,
                                          bool ethercat, int tag) {
    const int c = InputNameBase(l, a, ethercat);
    if (l.family9()) return Family9InputLabel(l, names, c, tag);
    if (!l.family7()) return std::nullopt;
    if (tag <= 16)
        return ethercat ? Printf("I%02i_%02i", a + 1, tag) : Entry(names.InputNames, c + tag - 1);
    switch (tag) {
        case 17:
            return names.IndexInputName;
        case 18:
            return "EE (Encoder Error) ";
        case 19:
            return "NDXL (CH0/NDX latched pos.)";
        case 20:
            return "STRBL (STROBE latched pos.)";
        default:
            break;
    }
    if (tag <= 24) {
        // Tags 17 to 20 have fixed labels and use no slot, so tag 21 continues at offset 16: 21 -
        // 5. With KVU, tags 21 to 27 reach offsets 16 to 22, the slots SetKvuIoNames fills.
        if (l.print_option || l.kvu_option) return Entry(names.InputNames, c + tag - 5);
        if ((l.model == 32 || l.model == 16) && !ethercat)
            return std::string(kAlarmTexts[tag - 21]);
        return std::nullopt;
    }
    if (l.kvu_option)
        return tag <= 27 ? std::optional(Entry(names.InputNames, c + tag - 5)) : std::nullopt;
    // On model 16 the alarm texts take four more tags, so tag 25 is offset 16 and tag 32 is offset
    // 23, the last slot of its group of 24.
    if (l.model == 16) return Entry(names.InputNames, c + tag - 9);
    return std::nullopt;
}

std::string FormatPosition(double value, int dispprec) {
    // The sign is shown for positive values too, and the text is padded on the left to 25
    // characters: 1.5 with precision 3 ends in "+1.500".
    return Printf("%+25.*f", dispprec, value);
}
std::string FormatAxst(std::int32_t axst) {
    // The cast prints a negative value as its bit pattern: -1 becomes FFFFFFFF.
    return Printf("%08X", static_cast<unsigned>(axst));
}
std::string FormatLsm(std::int32_t lsm) {
    return Printf("%8i", lsm);
}

std::string BoardIdText(const char* text, std::size_t size) {
    // The count stops at size, so the text needs no terminator. Eleven characters are accepted,
    // twelve are not.
    const std::size_t n = strnlen(text, size);
    return n > 11 ? std::string("not valid") : std::string(text, n);
}

// The number in a row is the bit, not the position in the table: bits 10 and 11 have no row, so
// "home" is bit 17 at index 15.
const std::array<BitLegend, 20> kAxstLegend = {{
    {0, "toasm", "Timeout ASM"},
    {1, "eo", "Emergency Out"},
    {2, "dnr", "Drive not ready"},
    {3, "lslh", "Limit switch left hardware"},
    {4, "lsrh", "Limit switch right hardware"},
    {5, "lsls", "Limit switch left software"},
    {6, "lsrs", "Limit switch right software"},
    {7, "mpe", "Maximum position error"},
    {8, "dhef", "Data handling error flag"},
    {9, "cef", "Configuration error flag"},
    {12, "pe", "Profil end"},
    {13, "cl", "Close loop"},
    {14, "ip", "In position"},
    {15, "ui", "User input"},
    {16, "lpsf", "Latched position sync. flag"},
    {17, "home", "Axis referenced"},
    {18, "refh", "Reference switch hardware"},
    {19, "saf", "Spooler asyncronous flag"},
    {20, "piins", "PcapIndex In not Sequential"},
    {21, "pions", "PcapIndex Out not Sequential"},
}};

// Here the rows jump from bit 2 to bit 16.
const std::array<BitLegend, 11> kIfsLegend = {{
    {0, "edv", "EEPROM Data valid"},
    {1, "cncrdy", "CNC Ready relay"},
    {2, "kvu", "KVU option configured"},
    {16, "pfe", "Power Fail Error +3.3 Volt"},
    {17, "wdog", "Watchdog Failure 1"},
    {18, "iae", "Invalid Access Error"},
    {19, "scwdog", "Watchdog Failure 2"},
    {20, "scpfe", "Power Fail Error +5 Volt"},
    {21, "bef", "Bus Error Flag: Interbus/Canbus/Endat/EtherCAT"},
    {22, "iorb", "Unexpected IO Reset Base"},
    {23, "ioro", "Unexpected IO Reset XOBR"},
}};

// The uden field picks the position unit and unum the time unit. An unknown index leaves its side
// of the slash empty. Target and distance have no unit of their own here and take the position
// unit of jac.
MotionUnits MotionUnitLabels(const wire::AXISCOM& a) {
    MotionUnits u;
    const std::string jac_pos = Name(kMotionPositionUnits, a.jac.uden);
    u.jac = jac_pos + " / " + Name(kMotionSquaredTimeUnits, a.jac.unum);
    u.jvl = std::string(Name(kMotionPositionUnits, a.jvl.uden)) + " / " +
            Name(kMotionTimeUnits, a.jvl.unum);
    u.jtvl = std::string(Name(kMotionPositionUnits, a.jtvl.uden)) + " / " +
             Name(kMotionTimeUnits, a.jtvl.unum);
    u.tp = jac_pos;
    u.dist = u.tp;
    return u;
}

MotionLayout MotionLayoutFor(std::int32_t mt) {
    const bool torque = mt == sysdata::kMotorTypeEcCst;
    // The empty braces set each flag to false, so the branches below only name the fields to show.
    MotionLayout l{};
    l.mcp_caption = torque ? "Output Value {mcp}:" : "Output Voltage {mcp}:";
    l.mcp_unit = torque ? "dig" : "V";
    if (mt == 0 || mt == 101 || mt == 102) {
        l.ol_tab = l.kp = l.ki = l.kd = l.kpl = l.kfca = l.kfcv = true;
    } else if (mt == 100) {
        l.ol_tab = l.kpl = l.kfcv = true;
    } else {
        l.kp = true;
    }
    return l;
}

// Takes the offset of the matching direction out of the output: 5 with mcpcp 2 gives 3, and -5
// with mcpcn -2 gives -3. Zero stays zero, since it has no direction.
double EffectiveOutput(double value, double mcpcp, double mcpcn) {
    if (value > 0) return value - mcpcp;
    if (value < 0) return value - mcpcn;
    return value;
}

// A relative move goes back when its distance is not zero, an absolute one when its target differs
// from the start. The comparison is exact, without a tolerance.
bool JogBackAfterStart(bool absolute, double tp, double start_position) {
    return absolute ? tp != start_position : tp != 0.0;
}

}  // namespace zmu::ide
