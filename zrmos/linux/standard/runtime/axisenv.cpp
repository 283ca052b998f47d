/*
 * Derives the motor type of each axis from the system data and the boot keys, and reads the other
 * per-axis boot settings. UpdateMotorType takes the run-time mutex unless told it is held, then
 * DeriveMotorType picks a base type, lets the "MT" key change it and fills the fields that depend
 * on the result. The getters at the end share small helpers that supply the value for a missing
 * key and log numeric settings in verbose mode. The "MTDEFAULT" value is cached, so AxisEnvReset
 * has to run before a changed configuration is seen.
 */
#include "axisenv.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "bootkeys.h"
#include "module.h"
#include "zmu/board/log.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/motortype.h"

using zmu::board::printk;

// Option bits per axis index, rewritten each time DeriveMotorType runs for a valid axis.
std::uint8_t MotorTypeOptions[kMaxAxes];

namespace {

std::optional<std::int32_t> mtdefault;  // cached at the first use after a load

// The axis index of a record: its `an`, trusted only inside 0..25.
int AxisIndexOf(const zmu::wire::GdC* axis) {
    const int a = axis->an;
    return (a >= 0 && a < kMaxAxes) ? a : -1;
}

// The motor type of an "MT" key value m on an axis of type t (rules of the boot configuration);
// may set option bits.
std::int32_t ApplyMotorTypeKey(std::int32_t m, std::int32_t t, std::uint8_t& opt, int a) {
    // Keys 13, 14 and 29 win over any type, and 20 and 21 replace only types 0 and 13. They are
    // handled before the virtual-axis test below because they must also work on a virtual axis.
    const bool virtual_axis = t == 13;
    switch (m) {
        case 13:
            return 13;
        case 14:
            return 14;
        case 29:
            return 29;
        case 20:
        case 21:
            return (t == 0 || t == 13) ? m : t;
        default:
            break;
    }
    if (virtual_axis) return t;  // a virtual axis keeps its type against every other rule
    // Most keys refine only a matching base type and otherwise leave t alone. Key 2, for example,
    // turns type 0 into 2 and type 1 into 4, while type 16 stays 16.
    switch (m) {
        case 2:
            return t == 0 ? 2 : (t == 1 ? 4 : t);
        case 3:
            return t == 0 ? 3 : t;
        case 4:
            return t == 1 ? 4 : t;
        case 5:
            return t == 0 ? 5 : t;
        case 6:
            return t == 1 ? 6 : t;
        case 7:
            return t == 0 ? 7 : t;
        case 8:
            // Keys 8, 9 and 10 select no type; each sets one option bit and keeps t.
            opt |= 0x02;
            return t;
        case 9:
            opt |= 0x01;
            return t;
        case 10:
            opt |= 0x04;
            return t;
        case 11:
            return t == 0 ? 11 : t;
        case 12:
            return 12;
        case 15:
            return 15;
        case 16:
            return t == 0 ? 16 : (t == 1 ? 22 : t);
        // Keys 19, 24 and 25 force types 0, 2 and 16 whatever t was, and request the sign outputs
        // that DeriveMotorType reads afterwards.
        case 19:
            opt |= kMtOptSignOutputs;
            return 0;
        case 22:
            return t == 1 ? 22 : t;
        case 23:
            printk(KERN_WARNING "Warning: MotorType ETM ignored at Axis-Index %i!\n", a);
            return t;
        case 24:
            opt |= kMtOptSignOutputs;
            return 2;
        case 25:
            opt |= kMtOptSignOutputs;
            return 16;
        case 26:
        case 28:
        case 34:
        case 35:
            return m;
        case 31:
            return t == 0 ? 31 : (t == 1 ? 32 : t);
        case 32:
            return t == 1 ? 32 : t;
        default:
            // A number without a rule of its own counts only when the motor-type table puts it in
            // the EtherCAT group; otherwise the key has no effect.
            return zmu::motion::InGroup(m, zmu::motion::kEtherCatAxis) ? m : t;
    }
}

// Works out the type in rising priority: "MTDEFAULT", then a positive type from the system data,
// then the "MT" key. The caller must hold zrmos_rt_mutex, since the record is changed in several
// steps.
void DeriveMotorType(zmu::wire::GdC& g) {
    const int a = AxisIndexOf(&g);
    // Cleared first, so that a record with an index out of range ends with type -1 and an earlier
    // EtherCAT mark does not survive a change of type.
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
    // With neither a default nor a positive system type, bit 0 of the configuration word chooses
    // between type 0 and type 1. This applies to the first eight axes only; higher ones keep -1
    // unless the "MT" key changes it.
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
            // Bit 0x100 is a flag added to the type number. A key value of 258 (0x102) sets
            // kMtOptFlag and goes on as key 2.
            if (m & 0x100) {
                opt |= kMtOptFlag;
                m &= ~0x100;
            }
            t = ApplyMotorTypeKey(m, t, opt, a);
        }
    }
    // Stored even when 0, so options from an earlier configuration are dropped once the key is
    // gone.
    MotorTypeOptions[a] = opt;
    // The output numbers are read only with this option; without it both fields keep their former
    // contents.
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
    // A missing key is cached as -1 too, so the configuration is searched only once until
    // AxisEnvReset.
    if (!mtdefault) mtdefault = BootKeyInt("MTDEFAULT", -1);
    return *mtdefault;
}

void AxisEnvReset() {
    mtdefault.reset();
}

void UpdateMotorType(zmu::wire::GdC* axis, int locked) {
    // A null record is ignored, before any lock is taken.
    if (axis == nullptr) return;
    if (locked) {
        DeriveMotorType(*axis);
    } else {
        // Held until the end of this block, so the whole derivation happens under the mutex. A
        // caller that already holds it must pass `locked` nonzero.
        zmu::board::MutexGuard guard(zrmos_rt_mutex);
        DeriveMotorType(*axis);
    }
}

int RdAxisEnvVars(zmu::wire::GdC* axis) {
    const int a = AxisIndexOf(axis);
    // The result is 1 on both paths; a record with an invalid index merely skips the read.
    if (a < 0) return 1;
    zmu::motion::ReadDefaultMSM(a);
    return 1;
}

namespace {

// `absent` is returned, and logged, when the key is missing. `fmt` must take two integers, the
// axis counted from 1 and the value.
std::int32_t VerboseInt(const char* key, int axis, std::int32_t absent, const char* fmt) {
    const std::int32_t v = BootKeyAxisInt(key, axis, absent);
    if (ZRMOSVerbose) printk(fmt, axis + 1, v);
    return v;
}

// Here a missing key gives 0.0, and the second value in `fmt` must be a floating-point one.
double VerboseDouble(const char* key, int axis, const char* fmt) {
    const double v = BootKeyAxisDouble(key, axis, 0.0);
    if (ZRMOSVerbose) printk(fmt, axis + 1, v);
    return v;
}

struct TerminalName {
    std::string_view name;
    std::int32_t code;
};

// Compares the whole key text with each name, case included. A missing key and an unknown name
// both give 0, a code that neither table below uses.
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

// -1 marks a missing key, because 0 is a valid setting that makes BootKeysOf read the terminal
// type as well.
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

// Names that also occur in the output table carry the same code there, such as "EL2008" with 4 in
// both; keep the two in step.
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
