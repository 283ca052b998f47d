#include "config/axisenv.h"

#include <climits>
#include <cstring>
#include <optional>
#include <string_view>

#include "config/bootkeys.h"
#include "module.h"
#include "zmu/board/log.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/motortype.h"

namespace zmu::runtime {

using zmu::board::printk;

namespace {

std::optional<std::int32_t> mtdefault;  // cached at the first use after a load

// The axis index of a record: its `an`, trusted only inside 0..25.
int AxisIndexOf(const zmu::wire::GdC* axis) {
    const int a = axis->an;
    return (a >= 0 && a < kMaxAxes) ? a : -1;
}

// What an "MT" key value does to the type t an axis has so far: the new type for t = 0 (servo),
// t = 1 (stepper), any other t and t = 13 (a virtual axis, which keeps its type against every
// rule that does not name it), and the option bits it sets (not on a virtual axis). The EtherCAT
// types of the motor-type table replace any type but 13; every other value changes nothing.
constexpr std::int32_t kKeep = INT32_MIN;  // t stays
struct MtKeyRule {
    std::int32_t key;
    std::int32_t servo, stepper, other, virtual_axis;
    std::uint8_t options;
    bool ignored_with_warning;
};
constexpr std::int32_t K = kKeep;
constexpr std::uint8_t kSign = kMtOptSignOutputs;
// clang-format off
constexpr MtKeyRule kMtKeyRules[] = {
    {2, 2, 4, K, K, 0, false},        {3, 3, K, K, K, 0, false},
    {4, K, 4, K, K, 0, false},        {5, 5, K, K, K, 0, false},
    {6, K, 6, K, K, 0, false},        {7, 7, K, K, K, 0, false},
    {8, K, K, K, K, 0x02, false},     {9, K, K, K, K, 0x01, false},
    {10, K, K, K, K, 0x04, false},    {11, 11, K, K, K, 0, false},
    {12, 12, 12, 12, K, 0, false},    {13, 13, 13, 13, 13, 0, false},
    {14, 14, 14, 14, 14, 0, false},   {15, 15, 15, 15, K, 0, false},
    {16, 16, 22, K, K, 0, false},     {19, 0, 0, 0, K, kSign, false},
    {20, 20, K, K, 20, 0, false},     {21, 21, K, K, 21, 0, false},
    {22, K, 22, K, K, 0, false},      {23, K, K, K, K, 0, true},
    {24, 2, 2, 2, K, kSign, false},   {25, 16, 16, 16, K, kSign, false},
    {26, 26, 26, 26, K, 0, false},    {28, 28, 28, 28, K, 0, false},
    {29, 29, 29, 29, 29, 0, false},   {31, 31, 32, K, K, 0, false},
    {32, K, 32, K, K, 0, false},      {34, 34, 34, 34, K, 0, false},
    {35, 35, 35, 35, K, 0, false},
};
// clang-format on

// The motor type of an "MT" key value m on axis a of type t; may set option bits.
std::int32_t ApplyMotorTypeKey(std::int32_t m, std::int32_t t, std::uint8_t& opt, int a) {
    const bool virtual_axis = t == 13;
    const MtKeyRule* rule = nullptr;
    for (const MtKeyRule& r : kMtKeyRules)
        if (r.key == m) rule = &r;
    if (rule == nullptr) {
        const bool ethercat = zmu::motion::InGroup(m, zmu::motion::kEtherCatAxis);
        return ethercat && !virtual_axis ? m : t;
    }
    if (virtual_axis) return rule->virtual_axis == kKeep ? t : rule->virtual_axis;
    opt |= rule->options;
    if (rule->ignored_with_warning)
        printk(KERN_WARNING "Warning: MotorType ETM ignored at Axis-Index %i!\n", a);
    const std::int32_t to = t == 0 ? rule->servo : (t == 1 ? rule->stepper : rule->other);
    return to == kKeep ? t : to;
}

void DeriveMotorType(zmu::wire::GdC& g) {
    const int a = AxisIndexOf(&g);
    g.ecaxis = 0;
    g.enctab = 0;
    g.motortype = -1;
    if (a < 0) return;  // no axis of that index: no type, no position source

    std::int32_t t = RdMTDefault();  // -1 when "MTDEFAULT" is missing

    // The type the system data give: the downloaded record when loaded, else the flash block's
    // axis configuration word (its upper half).
    std::int16_t sysmt;
    if (tosinfos.sysdataloaded) {
        sysmt = zmu::wire::load<std::int16_t>(&axiscom[a], 518);
    } else {
        sysmt = zmu::wire::load<std::int16_t>(SysGlobal, 190 + 4 * a);
    }
    if (sysmt > 0) t = sysmt;
    if (t == -1 && a < 8) {
        const std::int32_t cfg = tosinfos.sysdataloaded
                                     ? zmu::wire::load<std::int32_t>(&axiscom[a], 516)
                                     : SysGlobal->axcfg[a];
        t = cfg & 1;
    }

    std::uint8_t opt = 0;
    if (const char* v = BootKeyAxis("MT", a)) {
        std::int32_t m = static_cast<std::int32_t>(BootKeyNumber(v));
        if (m > 0) {
            if (m & 0x100) {
                opt |= kMtOptFlag;
                m &= ~0x100;
            }
            t = ApplyMotorTypeKey(m, t, opt, a);
        }
    }
    MotorTypeOptions[a] = opt;
    if (opt & kMtOptSignOutputs) {
        g.signoutpos = BootKeyAxisInt("SIGNOUTPOS", a, 0);
        g.signoutneg = BootKeyAxisInt("SIGNOUTNEG", a, 0);
    }

    g.motortype = t;
    const zmu::motion::MotorType& row = zmu::motion::MotorTypeOf(t);
    g.enctab = row.rpsource;
    if (zmu::motion::InGroup(row, zmu::motion::kEtherCatAxis)) {
        g.ecaxis = 1;
        // The drive link names the axis's own record. `digoptr` keeps the output word that the
        // record initialisation chose, which may be another axis's (shared output channels).
        g.drivelink = WindowRef(&g);
    }
}

}  // namespace

std::int32_t RdMTDefault() {
    if (!mtdefault) mtdefault = BootKeyInt("MTDEFAULT", -1);
    return *mtdefault;
}

void AxisEnvReset() {
    mtdefault.reset();
}

void UpdateMotorType(zmu::wire::GdC* axis, int locked) {
    if (axis == nullptr) return;
    if (locked) {
        DeriveMotorType(*axis);
    } else {
        zmu::board::MutexGuard guard(zrmos_rt_mutex);
        DeriveMotorType(*axis);
    }
}

int RdAxisEnvVars(zmu::wire::GdC* axis) {
    const int a = AxisIndexOf(axis);
    if (a < 0) return 1;
    RdAxisSpoolerSize(a);
    return 1;
}

void RdAxisSpoolerSize(int axis) {
    if (axis >= 0 && axis < kMaxAxes) zmu::motion::ReadDefaultMSM(axis);
}

namespace {

std::int32_t VerboseInt(const char* key, int axis, std::int32_t absent, const char* fmt) {
    const std::int32_t v = BootKeyAxisInt(key, axis, absent);
    if (ZRMOSVerbose) printk(fmt, axis + 1, v);
    return v;
}

double VerboseDouble(const char* key, int axis, const char* fmt) {
    const double v = BootKeyAxisDouble(key, axis, 0.0);
    if (ZRMOSVerbose) printk(fmt, axis + 1, v);
    return v;
}

struct TerminalName {
    std::string_view name;
    std::int32_t code;
};

std::int32_t TerminalCode(const char* key, int axis, std::initializer_list<TerminalName> table) {
    const char* v = BootKeyAxis(key, axis);
    if (v == nullptr) return 0;
    for (const TerminalName& t : table)
        if (t.name == v) return t.code;
    return 0;
}

}  // namespace

std::uint32_t GetDefaultGraphDispReal(int axis) {
    return static_cast<std::uint32_t>(
        VerboseInt("GraphDispRealDefault", axis, 0, KERN_INFO "A%i: AnzeigeIst = %i\n"));
}

std::uint32_t GetDefaultGraphDispDesired(int axis) {
    return static_cast<std::uint32_t>(
        VerboseInt("GraphDispDesiredDefault", axis, 0, KERN_INFO "A%i: AnzeigeSoll = %i\n"));
}

double GetDefaultTverz(int axis) {
    return VerboseDouble("Tverz", axis, KERN_INFO "A%i: Tverz = %f\n");
}

double GetDefaultTverzf(int axis) {
    return VerboseDouble("Tverzf", axis, KERN_INFO "A%i: Tverzf = %f\n");
}

std::int32_t GetEcInp(int axis) {
    return VerboseInt("ECINP", axis, -1, KERN_INFO "A%i: ECINP = %i\n");
}

std::int32_t GetEcOut(int axis) {
    return VerboseInt("ECOUT", axis, -1, KERN_INFO "A%i: ECOUT = %i\n");
}

std::int32_t GetEcIOAdd(int axis) {
    return VerboseInt("ECIOADD", axis, 0, KERN_INFO "A%i: ECIOADD = %i\n");
}

std::int32_t GetEcDriveMpe(int axis) {
    return VerboseInt("ECDRIVEMPE", axis, 0, KERN_INFO "A%i: ECDRIVEMPE = %i\n");
}

std::int32_t GetEcMpeDelay(int axis) {
    return VerboseInt("MPEDELAY", axis, -1, KERN_INFO "A%i: MPEDELAY = %i\n");
}

std::int32_t GetEcInpType(int axis) {
    return TerminalCode("ECINPTYPE", axis,
                        {{"EL1014", 1},
                         {"EL18X9", 3},
                         {"EL2008", 4},
                         {"EL28X8", 5},
                         {"EL2809LOW", 6},
                         {"EL2809HIGH", 7},
                         {"EL2819LOW", 8},
                         {"EL2819HIGH", 9},
                         {"EL1804A", 10},
                         {"EL1804B", 11},
                         {"EL1804C", 12},
                         {"EL1804D", 13}});
}

std::int32_t GetEcOutType(int axis) {
    return TerminalCode("ECOUTTYPE", axis,
                        {{"EL2004", 2},
                         {"EL2008", 4},
                         {"EL28X8", 5},
                         {"EL2809LOW", 6},
                         {"EL2809HIGH", 7},
                         {"EL2819LOW", 8},
                         {"EL2819HIGH", 9}});
}

}  // namespace zmu::runtime
