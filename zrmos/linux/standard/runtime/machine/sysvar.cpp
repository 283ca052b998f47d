#include "machine/sysvar.h"

#include <atomic>
#include <array>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "board/boarddev.h"
#include "machine/mf.h"
#include "module.h"
#include "ground/records.h"
#include "mailbox/routes.h"
#include "cycle/specialcmd.h"
#include "machine/taskcmd.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/motion/motortype.h"
#include "zmu/ecmaster/ethercat.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/truncate.h"

namespace zmu::runtime {

using zmu::tasks::ec::getECErrorCode;
using zmu::tasks::ec::getSlaveAL;
using zmu::tasks::ec::setDebugLevel;

using zmu::board::printk;
using zmu::wire::AXISCOM;
using GdCRecord = zmu::wire::GdC;

std::int32_t SysTagInt = 0;
double SysTagDbl = 0.0;

namespace {

namespace motion = zmu::motion;
namespace cmd = zmu::wire::cmd;
using mxiroute::ValueKind;

// ---- Motor-type groups and axis properties ---------------------------------------------------

using motion::InGroup;
using motion::MotorTypeOf;
using zmu::wire::TruncateToInt32;

// Bit 4 of the axis configuration word: the drive reports position and velocity itself.
bool DirectBit(int axis) {
    return (SysGlobal->axcfg[axis] & 0x10) != 0;
}
// A stepper axis that takes position and velocity straight from its drive.
bool DirectAxis(const GdCRecord& g, int axis) {
    return motion::IsStepper(MotorTypeOf(g)) && DirectBit(axis);
}
// An axis whose latched position is read as counted.
bool DirectLatch(const GdCRecord& g, int axis) {
    return InGroup(g.motortype, motion::kDirectLatch) && DirectBit(axis);
}

bool LoopClosed(const GdCRecord& g) {
    return (g.axst & zmu::wire::kAxstCl) != 0;
}

std::atomic_ref<std::uint32_t> Atomic(std::uint32_t& word) {
    return std::atomic_ref<std::uint32_t>(word);
}

// The mask of a Bool function's bit number (1 to 32; 0 selects none).
std::uint32_t BitMask(std::int32_t bit) {
    return bit >= 1 && bit <= 32 ? 1u << (bit - 1) : 0u;
}
bool IsBitNumber(std::int32_t bit) {
    return bit >= 0 && bit <= 32;
}

// ---- Units ------------------------------------------------------------------------------------

// Output-stage units of a +-10 V output and volts.
double ToVolt(const GdCRecord& g, double out) {
    return out * 10.0 / (g.outscale * 0.5);
}
double FromVolt(const GdCRecord& g, double volt) {
    return volt * g.outscale * 0.5 / 10.0;
}

// The length factor L(u) of a unit index 0 to 7, or nothing (unit error raised) for another.
bool LengthFactor(std::int32_t unit, double& factor) {
    if (unit < 0 || unit > 7) {
        gcncp.ERRORREG |= zmu::wire::kErrorregUnit;
        return false;
    }
    factor = SysGlobal->unitfactor[2 + unit];
    return true;
}
// The time factor T1(u) of a time-unit index 0 to 2, or nothing (unit error raised).
bool TimeFactor(std::int32_t unit, double& factor) {
    if (unit < 0 || unit > 2) {
        gcncp.ERRORREG |= zmu::wire::kErrorregUnit;
        return false;
    }
    factor = SysGlobal->timefactor[unit];
    return true;
}

void AxisCommand(std::int32_t code, std::int32_t axis) {
    zmu::motion::CTRLRCmd_as(code, axis);
}

// ---- Reads ------------------------------------------------------------------------------------

// Encoder increments per revolution: slits (or pulses) per revolution times the slit multiplier,
// for the motor types whose position comes from an encoder counting in `slsp`.
double PulsesPerRevolution(const GdCRecord& g, const AXISCOM& a) {
    constexpr std::int32_t kRevolution = 3;
    if (a.slsp.unum != kRevolution) return 0.0;
    if (!InGroup(g.motortype, motion::kCountsRevolutions)) return 0.0;
    if (a.slsp.uden < 0 || a.slsp.uden > 1) return 0.0;
    // The revolution's own entry of the unit table (1.0).
    return a.slsp.val * SysGlobal->unitfactor[a.slsp.uden] / SysGlobal->unitfactor[5];
}

// The maximum velocity of the axis's segment in work, in the path's velocity unit.
double SegmentVelocity(const GdCRecord& g) {
    double t = 0.0;
    double l = 0.0;
    if (!TimeFactor(gcncp.TU, t) || !LengthFactor(gcncp.PU, l)) return 0.0;
    return g.vmax / (t * l);
}

double EffectiveRadius(int axis) {
    double l = 0.0;
    if (!LengthFactor(gcncp.pathunit, l)) return 0.0;
    return motion::CtrlrAxisOf(axis).effradius / l;
}

// The stall monitor's duration in seconds.
double StallSeconds(const GdCRecord& g) {
    return g.stallsamples * static_cast<double>(SysGlobal->sampletime) / 1000000.0;
}

// ---- Doubles by number ------------------------------------------------------------------------

// The axis a system variable is read or written for.
struct AxisVar {
    GdCRecord& g;
    AXISCOM& a;
    std::int32_t axis;
};

// A double the host or a task reads: its numbers (further numbers read the same value) and the
// value in the host's unit.
struct DoubleRead {
    std::array<std::int32_t, 3> numbers;
    double (*read)(AxisVar& x);
};

// A double the host or a task writes: its numbers, the value stored in the record's unit, and
// whether the axis controller then takes it with the axis command of the same number.
struct DoubleWrite {
    std::array<std::int32_t, 3> numbers;
    void (*write)(AxisVar& x, double v);
    bool axisCommand;
};

// The row that names `n`; null when none does.
template <class Row, std::size_t N>
constexpr const Row* FindRow(const Row (&rows)[N], std::int32_t n) {
    for (const Row& row : rows)
        for (std::int32_t number : row.numbers)
            if (number == n && number != 0) return &row;
    return nullptr;
}

// The numbers of a row table sorted, each with the first row that names it: a task reads and
// writes system variables once per instruction, and a look through every row and number of the
// table took hundreds of comparisons.
template <std::size_t Numbers>
struct RowIndex {
    struct Entry {
        std::int32_t number = 0;
        std::int32_t row = 0;
    };
    std::array<Entry, Numbers> entries{};
    std::size_t count = 0;
};

template <class Row, std::size_t N>
constexpr auto MakeRowIndex(const Row (&rows)[N]) {
    RowIndex<N * std::tuple_size_v<decltype(Row::numbers)>> index;
    for (std::size_t r = 0; r < N; ++r)
        for (std::int32_t number : rows[r].numbers)
            if (number != 0 && FindRow(rows, number) == &rows[r])
                index.entries[index.count++] = {number, static_cast<std::int32_t>(r)};
    // Insertion sort by number (the tables have a few hundred numbers at most).
    for (std::size_t i = 1; i < index.count; ++i)
        for (std::size_t j = i; j > 0 && index.entries[j].number < index.entries[j - 1].number; --j)
            std::swap(index.entries[j], index.entries[j - 1]);
    return index;
}

template <const auto& Rows>
inline constexpr auto kRowIndex = MakeRowIndex(Rows);

// The same row as FindRow, by a binary search of the table's sorted numbers.
template <const auto& Rows>
constexpr auto LookUpRow(std::int32_t n) -> decltype(&Rows[0]) {
    const auto& index = kRowIndex<Rows>;
    std::size_t low = 0, high = index.count;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (index.entries[mid].number < n) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    if (low == index.count || index.entries[low].number != n || n == 0) return nullptr;
    return &Rows[index.entries[low].row];
}

// Every number of a table, and the numbers next to them, find the same row both ways.
template <const auto& Rows>
constexpr bool IndexAgrees() {
    for (const auto& row : Rows)
        for (std::int32_t number : row.numbers)
            for (std::int32_t n = number - 1; n <= number + 1; ++n)
                if (LookUpRow<Rows>(n) != FindRow(Rows, n)) return false;
    return true;
}

// clang-format off
constexpr DoubleRead kDoubleReads[] = {
    {{cmd::rdrp, 182}, [](AxisVar& x) { return x.g.rp / x.g.rpfactor; }},
    {{cmd::rddp, 183}, [](AxisVar& x) { return x.g.dp / x.g.dpfactor; }},
    {{cmd::rdtp, 184}, [](AxisVar& x) { return x.g.tp / x.g.tpfactor; }},
    {{cmd::rddv, 185}, [](AxisVar& x) { return x.g.dv / x.g.dvfactor; }},
    {{cmd::rdrpd}, [](AxisVar& x) { return x.g.rp / x.g.rpfactor2; }},
    {{cmd::rddpd}, [](AxisVar& x) { return x.g.dp / x.g.dpdfactor; }},
    {{cmd::rdtpd}, [](AxisVar& x) { return x.g.tp / x.g.tpdfactor; }},
    {{cmd::rdjac, 198}, [](AxisVar& x) { return x.a.jac.val; }},
    {{cmd::rdjvl, 199}, [](AxisVar& x) { return x.a.jvl.val; }},
    {{cmd::rdjtvl, 200}, [](AxisVar& x) { return x.a.jtvl.val; }},
    {{cmd::rdhac, 201}, [](AxisVar& x) { return x.a.hac.val; }},
    {{cmd::rdhvl, 202}, [](AxisVar& x) { return x.a.hvl.val; }},
    {{cmd::rdsll, 219}, [](AxisVar& x) { return x.a.sll.val; }},
    {{cmd::rdslr, 220}, [](AxisVar& x) { return x.a.slr.val; }},
    {{cmd::rdipw, 221}, [](AxisVar& x) { return x.a.ipw.val; }},
    {{cmd::rdmpe, 222}, [](AxisVar& x) { return x.a.mpe.val; }},
    {{cmd::rdsdec, 223}, [](AxisVar& x) { return x.a.sdec.val; }},
    {{cmd::rdgf, 224}, [](AxisVar& x) { return x.a.gf.val; }},
    {{170}, [](AxisVar& x) { return x.a.kp; }},
    {{171}, [](AxisVar& x) { return x.a.ki; }},
    {{172}, [](AxisVar& x) { return x.a.kd; }},
    {{173}, [](AxisVar& x) { return x.a.kpl; }},
    {{174}, [](AxisVar& x) { return x.a.kfca; }},
    {{175}, [](AxisVar& x) { return x.a.kfcv; }},
    {{cmd::rdjovr, 218}, [](AxisVar& x) { return x.g.jovr; }},
    {{cmd::rdlp, 225}, [](AxisVar& x) {
        AxisCommand(251, x.axis);  // fetch the latched position first
        return DirectLatch(x.g, x.axis) ? x.g.lp : x.g.lp / x.g.lpfactor;
    }},
    {{cmd::rdaux, 230}, [](AxisVar& x) { return x.g.aux; }},
    {{cmd::rdlpndx, 231}, [](AxisVar& x) {
        return InGroup(x.g.motortype, motion::kCountedIndexLatch) ? x.g.lpndx : x.g.lpndx / x.g.rpfactor;
    }},
    {{cmd::rdJerkRel, 236}, [](AxisVar& x) { return x.g.jerkrel; }},
    {{cmd::rdJerk, 237}, [](AxisVar& x) { return motion::LoadUnitRecord(x.g, motion::gdcrec::kJerk).val; }},
    {{cmd::rdrv, 2000}, [](AxisVar& x) {
        return DirectAxis(x.g, x.axis) ? x.g.auxinc : x.g.rv / x.g.rvfactor;
    }},
    {{cmd::rdPE, 2001}, [](AxisVar& x) { return x.g.perr / x.g.rpfactor; }},
    {{cmd::rdMDVel, 2024}, [](AxisVar& x) { return x.g.vjump.val; }},
    {{cmd::rdMaxVel, 2029}, [](AxisVar& x) { return x.g.pathvmax.val; }},
    {{cmd::rdMaxAcc, 2035}, [](AxisVar& x) { return x.g.pathamax.val; }},
    {{cmd::rddpoffset, 2032}, [](AxisVar& x) { return x.g.spoffs / x.g.dpfactor; }},
    {{cmd::rdEffRadius, 2036}, [](AxisVar& x) { return EffectiveRadius(x.axis); }},
    {{cmd::rdZeroOffset, 2050}, [](AxisVar& x) { return x.g.posoffs / x.g.dpfactor; }},
    {{cmd::rdslsp, 2055}, [](AxisVar& x) { return x.a.slsp.val; }},
    {{cmd::rdptp, 2064}, [](AxisVar& x) { return x.g.pend / x.g.tpfactor; }},
    {{cmd::rdgfaux, 2068}, [](AxisVar& x) { return x.g.gfaux; }},
    {{cmd::rdrpsync}, [](AxisVar& x) {
        zmu::board::MutexGuard lock(zrmos_rt_mutex);
        x.g.auxsync = x.g.aux;
        return x.g.rp / x.g.rpfactor;
    }},
    {{cmd::rdauxsync}, [](AxisVar& x) { return x.g.auxsync; }},
    {{cmd::rddvoffset, 2089}, [](AxisVar& x) { return x.g.spoffsrate / x.g.dvfactor; }},
    {{2079, 2080}, [](AxisVar& x) { return x.g.backlash / x.g.dpfactor; }},
    {{cmd::rdVBError, 2122}, [](AxisVar& x) { return x.g.cornerdist; }},
    {{2041}, [](AxisVar& x) { return PulsesPerRevolution(x.g, x.a); }},
    {{2011}, [](AxisVar& x) { return SegmentVelocity(x.g); }},
    {{2066}, [](AxisVar&) { return gcncp.dtv0; }},
    {{2076}, [](AxisVar& x) { return x.g.filtpos / x.g.dpfactor; }},
    {{2081}, [](AxisVar& x) { return x.g.homeoffset / x.g.dpfactor; }},
    {{2083}, [](AxisVar& x) { return x.g.stppos / x.g.dpfactor; }},
    {{2091}, [](AxisVar& x) { return x.g.rpcompoffs / x.g.dpfactor; }},
    {{2096, 2097}, [](AxisVar& x) { return x.g.initpos / x.g.dpfactor; }},
    {{3000}, [](AxisVar& x) { return x.g.dphist[0] / x.g.dpfactor; }},
    {{3016}, [](AxisVar& x) { return x.g.dpdelay / x.g.dpfactor; }},
    {{2093}, [](AxisVar& x) { return x.a.mcpmax; }},
    {{2094}, [](AxisVar& x) { return x.a.mcpmin; }},
    {{2099}, [](AxisVar& x) { return ToVolt(x.g, x.g.mcpcpo); }},
    {{2602}, [](AxisVar& x) { return ToVolt(x.g, x.g.mcpcno); }},
    {{2610}, [](AxisVar& x) { return ToVolt(x.g, x.g.stallout); }},
    {{2612}, [](AxisVar& x) { return StallSeconds(x.g); }},
    {{2614}, [](AxisVar& x) { return x.g.stallmove / x.g.dpfactor; }},
};
// clang-format on

bool ReadDouble(std::int32_t n, std::int32_t axis, double& v) {
    const DoubleRead* row = LookUpRow<kDoubleReads>(n);
    if (row == nullptr) return false;
    AxisVar x{GdC[axis], axiscom[axis], axis};
    v = row->read(x);
    return true;
}

// The PLD version: the byte at register 0x8003 times 256 plus the byte at 0x8002.
std::int32_t PldVersion() {
    if (!EpmChip) return 0;
    return EpmChip.read8(0x8003) * 256 + EpmChip.read8(0x8002);
}

// The numbers of digital inputs (low half) and outputs (high half).
std::int32_t NumDigIO() {
    const auto inputs = static_cast<std::uint16_t>(SysGlobal->numdiginp);
    const auto outputs = static_cast<std::uint16_t>(SysGlobal->numdigoutp);
    return static_cast<std::int32_t>(inputs | static_cast<std::uint32_t>(outputs) << 16);
}

// An integer the host or a task reads: its numbers and the value.
struct IntRead {
    std::array<std::int32_t, 3> numbers;
    std::int32_t (*read)(AxisVar& x);
};

// clang-format off
constexpr IntRead kIntReads[] = {
    {{cmd::rddigi, 190}, [](AxisVar& x) { return static_cast<std::int32_t>(x.g.digi); }},
    {{cmd::rdifs, 192}, [](AxisVar& x) { return static_cast<std::int32_t>(MFUpdateAsmsIfs(x.axis)); }},
    {{cmd::rdepc, 194}, [](AxisVar&) { return SysGlobal->epc; }},
    {{cmd::rddigo, 195}, [](AxisVar& x) { return static_cast<std::int32_t>(AxisDigoWord(x.g)); }},
    {{cmd::rdlsm, 189}, [](AxisVar& x) { return x.g.lsm; }},
    {{cmd::rdaxst, 186}, [](AxisVar& x) { return static_cast<std::int32_t>(x.g.axst); }},
    {{cmd::rdmcp, 197}, [](AxisVar& x) { return x.g.mcp; }},
    {{cmd::rdasmecs, 207}, [](AxisVar&) { return 0; }},
    {{226}, [](AxisVar& x) { return x.g.ain[0]; }},
    {{227}, [](AxisVar& x) { return x.g.ain[1]; }},
    {{228}, [](AxisVar& x) { return x.g.ain[2]; }},
    {{229}, [](AxisVar& x) { return x.g.ain[3]; }},
    {{248, 249}, [](AxisVar& x) { return x.g.sf; }},
    {{cmd::rdGCR, 2002}, [](AxisVar& x) { return x.g.gearon; }},
    {{cmd::rdSpecFunc, 2003}, [](AxisVar& x) { return x.g.specfunc; }},
    {{cmd::rdMCiS, 2025}, [](AxisVar& x) { return x.g.npathseg; }},
    {{cmd::rdControllerFlags, 2047}, [](AxisVar& x) { return static_cast<std::int32_t>(x.g.cflags); }},
    {{cmd::rdPcapIndex}, [](AxisVar& x) { return x.g.pcapndx; }},
    {{cmd::rdModeReg}, [](AxisVar&) { return gcncp.MODEREG; }},
    {{cmd::rdnfrax}, [](AxisVar&) { return gcncp.NFRAX; }},
    {{cmd::rdErrorReg}, [](AxisVar&) { return static_cast<std::int32_t>(gcncp.ERRORREG); }},
    {{cmd::rdOsVersion}, [](AxisVar&) { return gcncp.OSVERSION; }},
    {{cmd::rdpir}, [](AxisVar&) { return gcncp.pir(); }},
    {{cmd::rdSplineBlockSize}, [](AxisVar&) { return gcncp.splineblocksize; }},
    {{cmd::rdSampleTimeExpansion}, [](AxisVar&) { return gcncp.EXPANDSAMPLETIME; }},
    {{cmd::rdNumDigIO}, [](AxisVar&) { return NumDigIO(); }},
    {{cmd::rdPldVersion}, [](AxisVar&) { return PldVersion(); }},
};
// clang-format on

bool ReadInt(std::int32_t n, std::int32_t axis, std::int32_t& v) {
    const IntRead* row = LookUpRow<kIntReads>(n);
    if (row == nullptr) return false;
    AxisVar x{GdC[axis], axiscom[axis], axis};
    v = row->read(x);
    return true;
}

// ---- Writes -----------------------------------------------------------------------------------

// The range a pulse output can produce: with T system-clock ticks per 50 µs period and the axis's
// output offset c, the upper limit stays at most T - 1 - c and the lower limit at least
// c - T + 1 (an offset below half the period) or -c.
void PulseClamp(GdCRecord& g, int axis, bool upper, bool lower) {
    const std::int64_t t = zmu::board::txx9_sys_clock() / 20000;
    const std::int64_t c = SysGlobal->hostparams.outoffs[axis];
    if (upper && g.mcphi > static_cast<double>(t - 1 - c)) g.mcphi = static_cast<float>(t - 1 - c);
    if (lower) {
        const std::int64_t floor = c < (t - 1) / 2 ? c - t + 1 : -c;
        if (g.mcplo < static_cast<double>(floor)) g.mcplo = static_cast<float>(floor);
    }
}

// A limit beyond +-2^31 is set to the bound and raises the output-limit error.
void BoundLimit(float& limit) {
    constexpr double kBound = 2147483648.0;
    if (limit > kBound || limit < -kBound) {
        limit = static_cast<float>(limit > 0 ? kBound : -kBound);
        gcncp.ERRORREG |= zmu::wire::kErrorregOutputLimit;
    }
}

// Maximum (2093) and minimum (2094) output in volts.
void WriteOutputLimit(GdCRecord& g, AXISCOM& a, int axis, bool upper, double v) {
    const double out = FromVolt(g, v);
    const double clock_per_period = g.sclkhalf / (g.tsample * 2000000.0);
    if (upper) {
        a.mcpmax = v;
        g.mcphi = static_cast<float>(out - 1.0);
        const std::int32_t p = TruncateToInt32(g.outscale * 0.5 / g.mcphi * clock_per_period + 0.5);
        g.minperpos = p < 1 ? 1 : p;
    } else {
        a.mcpmin = v;
        g.mcplo = static_cast<float>(out + 1.0);
        const std::int32_t p = TruncateToInt32(g.outscale * 0.5 / g.mcplo * clock_per_period - 0.5);
        g.minperneg = p > -1 ? -1 : p;
    }
    if (MotorTypeOf(g).output == motion::Output::Pwm) PulseClamp(g, axis, upper, !upper);
    BoundLimit(upper ? g.mcphi : g.mcplo);
}

void WriteAux(GdCRecord& g, int axis, double v) {
    const motion::MotorType& t = MotorTypeOf(g);
    if (InGroup(t, motion::kAuxThroughEncoder)) {
        NDXRwraux(axis, v);  // the sample cycle sets the encoder and `aux`
    } else if (t.output == motion::Output::Pwm) {
        // The PWM servo: the value sets the output limits.
        if (v > 0) {
            g.mcphi = static_cast<float>(v);
            g.mcplo = static_cast<float>(-v);
        } else {
            g.mcplo = static_cast<float>(v);
        }
        g.aux = v;
        PulseClamp(g, axis, true, true);
    } else {
        g.aux = v;
    }
}

// Backlash in increments, rounded half away from zero to an even number.
double EvenIncrements(double x) {
    return x >= 0 ? 2.0 * std::trunc(x / 2.0 + 0.5) : 2.0 * std::trunc(x / 2.0 - 0.5);
}

// Desired positions := real position (the set-point offset and velocity kept).
void RealToDesired(GdCRecord& g) {
    zmu::board::MutexGuard lock(zrmos_rt_mutex);
    shiftDP(g, (g.rp - g.spoffs + g.dv) - g.dphist[1]);
}

void ResetStall(GdCRecord& g) {
    Atomic(g.axst).fetch_and(~zmu::wire::kAxstStall);
    g.stallcount = 0;
}

// A unit record's value, with its increments recomputed by `convert`.
void SetUnitValue(GdCRecord& g, AXISCOM& a, zmu::wire::unitval& r, double v,
                  void (*convert)(GdCRecord&, AXISCOM&, zmu::wire::unitval&)) {
    r.val = v;
    convert(g, a, r);
}

// clang-format off
constexpr DoubleWrite kDoubleWrites[] = {
    {{cmd::wrjac}, [](AxisVar& x, double v) {
        if (v >= 0) x.a.jac.val = v;
        x.g.jdec.val = std::fabs(v);
    }, true},
    {{cmd::wrjvl}, [](AxisVar& x, double v) { x.a.jvl.val = v; }, true},
    {{cmd::wrjtvl}, [](AxisVar& x, double v) { x.a.jtvl.val = v; }, true},
    {{cmd::wrhac}, [](AxisVar& x, double v) { x.a.hac.val = v; }, true},
    {{cmd::wrhvl}, [](AxisVar& x, double v) { x.a.hvl.val = v; }, true},
    {{cmd::wrsll}, [](AxisVar& x, double v) { x.a.sll.val = v; }, true},
    {{cmd::wrslr}, [](AxisVar& x, double v) { x.a.slr.val = v; }, true},
    {{cmd::wripw}, [](AxisVar& x, double v) { x.a.ipw.val = v; }, true},
    {{cmd::wrmpe}, [](AxisVar& x, double v) { x.a.mpe.val = v; }, true},
    {{cmd::wrsdec}, [](AxisVar& x, double v) { x.a.sdec.val = v; }, true},
    {{cmd::wrgf}, [](AxisVar& x, double v) { x.a.gf.val = v; }, true},
    {{176}, [](AxisVar& x, double v) { x.a.kp = v; }, false},
    {{177}, [](AxisVar& x, double v) { x.a.ki = v; }, false},
    {{178}, [](AxisVar& x, double v) { x.a.kd = v; }, false},
    {{179}, [](AxisVar& x, double v) { x.a.kpl = v; }, false},
    {{180}, [](AxisVar& x, double v) { x.a.kfca = v; }, false},
    {{181}, [](AxisVar& x, double v) { x.a.kfcv = v; }, false},
    {{cmd::wrrp}, [](AxisVar& x, double v) {
        Atomic(x.g.ctrlrflags).fetch_and(~0x2u);
        NDXRwrrp(x.axis, v * x.g.rpfactor);
    }, false},
    {{cmd::wrdp}, [](AxisVar& x, double v) {
        zmu::board::MutexGuard lock(zrmos_rt_mutex);
        shiftDP(x.g, v * x.g.dpfactor - x.g.dp);
    }, false},
    {{cmd::wrtp}, [](AxisVar& x, double v) { x.g.tp = v * x.g.tpfactor; }, false},
    {{cmd::wrlp}, [](AxisVar& x, double v) { NDXRwrlp(x.axis, v * x.g.rpfactor); }, false},
    {{cmd::wrlpndx}, [](AxisVar& x, double v) { NDXRwrlpndx(x.axis, v * x.g.rpfactor); }, false},
    {{cmd::wraux}, [](AxisVar& x, double v) { WriteAux(x.g, x.axis, v); }, false},
    {{cmd::wrjovr}, [](AxisVar& x, double v) {
        x.g.jovr = std::fabs(v) >= 1e-100 ? v : (v >= 0 ? 1e-100 : -1e-100);
    }, false},
    {{cmd::wrtrovr}, [](AxisVar&, double v) { gcncp.TROVR = v; }, false},
    {{cmd::wrtrovrst}, [](AxisVar&, double v) { gcncp.TROVRST = v; }, false},
    {{cmd::wrShortProfile}, [](AxisVar&, double v) { gcncp.SHORTPROFILE = v; }, false},
    {{cmd::wrtrac}, [](AxisVar&, double v) { gcncp.TRAC = v; }, false},
    {{cmd::wrtrvl}, [](AxisVar&, double v) { gcncp.TRVL = v; }, false},
    {{cmd::wrtrtvl}, [](AxisVar&, double v) { gcncp.TRTVL = v; }, false},
    {{cmd::wrJerkRel}, [](AxisVar& x, double v) {
        x.g.jerkrel = v >= 0 ? std::fmin(v, 1.0) : std::fmin(x.g.jerkrel, 1.0);
    }, false},
    {{cmd::wrJerk}, [](AxisVar& x, double v) {
        if (v >= 0) {
            zmu::wire::unitval r = motion::LoadUnitRecord(x.g, motion::gdcrec::kJerk);
            r.val = v;
            motion::StoreUnitRecord(x.g, motion::gdcrec::kJerk, r);
        }
    }, true},
    {{cmd::szp, cmd::szpa, 2051}, [](AxisVar& x, double v) { x.g.posoffs = v * x.g.dpfactor; }, false},
    {{cmd::szpr}, [](AxisVar& x, double v) {
        zmu::board::MutexGuard lock(zrmos_rt_mutex);
        x.g.posoffs += v * x.g.dpfactor;
    }, false},
    {{cmd::wrMDVel}, [](AxisVar& x, double v) {
        SetUnitValue(x.g, x.a, x.g.vjump, v, motion::CalcVelFactor);
    }, false},
    {{cmd::wrMaxVel}, [](AxisVar& x, double v) {
        SetUnitValue(x.g, x.a, x.g.pathvmax, v, motion::CalcVelFactor);
    }, false},
    {{cmd::wrMaxAcc}, [](AxisVar& x, double v) {
        SetUnitValue(x.g, x.a, x.g.pathamax, v, motion::CalcAccFactor);
    }, false},
    {{cmd::wrEffRadius}, [](AxisVar& x, double v) {
        double l = 0.0;
        if (LengthFactor(gcncp.pathunit, l)) motion::CtrlrAxisOf(x.axis).effradius = v * l;
    }, false},
    {{cmd::wrdpoffset}, [](AxisVar& x, double v) {
        x.g.spoffstgt = v * x.g.dpfactor;
        if (x.g.spoffsrate == 0.0 || !LoopClosed(x.g)) x.g.spoffs = x.g.spoffstgt;
    }, false},
    {{cmd::wrdvoffset}, [](AxisVar& x, double v) { x.g.spoffsrate = v * x.g.dvfactor; }, false},
    {{cmd::wrslsp}, [](AxisVar& x, double v) {
        if (v > 0) {
            x.a.slsp.val = v;
            AxisCommand(cmd::wrslsp, x.axis);
        } else {
            printk(KERN_ERR "WRSLSP: Value not allowed!\n");
        }
    }, false},
    {{cmd::wrgfaux}, [](AxisVar& x, double v) { x.g.gfaux = v; }, false},
    {{cmd::wrVBError}, [](AxisVar& x, double v) { x.g.cornerdist = v; }, false},
    {{2078}, [](AxisVar& x, double v) { x.g.backlash = EvenIncrements(v * x.g.dpfactor); }, false},
    {{cmd::RPtoDP}, [](AxisVar& x, double) { RealToDesired(x.g); }, false},
    {{2092}, [](AxisVar& x, double v) { x.g.rpcompoffs = v * x.g.dpfactor; }, false},
    {{2095}, [](AxisVar& x, double v) { x.g.initpos = v * x.g.dpfactor; }, false},
    {{2098}, [](AxisVar& x, double v) {
        x.g.mcpcpo = static_cast<float>(FromVolt(x.g, v));
    }, false},
    {{2601}, [](AxisVar& x, double v) {
        x.g.mcpcno = static_cast<float>(FromVolt(x.g, v));
    }, false},
    {{2093}, [](AxisVar& x, double v) { WriteOutputLimit(x.g, x.a, x.axis, true, v); }, false},
    {{2094}, [](AxisVar& x, double v) { WriteOutputLimit(x.g, x.a, x.axis, false, v); }, false},
    {{2609}, [](AxisVar& x, double v) { x.g.stallout = FromVolt(x.g, v); ResetStall(x.g); }, false},
    {{2611}, [](AxisVar& x, double v) {
        x.g.stallsamples = TruncateToInt32(v * 1000000.0 / SysGlobal->sampletime);
        ResetStall(x.g);
    }, false},
    {{2613}, [](AxisVar& x, double v) {
        x.g.stallmove = v * x.g.dpfactor; ResetStall(x.g);
    }, false},
};
// clang-format on

bool WriteDouble(std::int32_t n, std::int32_t axis, double v) {
    const DoubleWrite* row = LookUpRow<kDoubleWrites>(n);
    if (row == nullptr) return false;
    AxisVar x{GdC[axis], axiscom[axis], axis};
    row->write(x, v);
    if (row->axisCommand) AxisCommand(n, axis);
    return true;
}

// Shifts the desired positions of every axis geared to `master` by its share of the collected
// coupling offset and takes that share off its gear set-point component; the master's offset
// and component then start from zero. Called with zrmos_rt_mutex held.
void Distribute(int master) {
    GdCRecord& m = GdC[master];
    for (int i = 0; i < AxisCount(); ++i) {
        if (i == master || master >= zmu::wire::kGearMasters) continue;
        GdCRecord& s = GdC[i];
        const double k = s.gearratio[master].ratio;
        if (k == 0.0) continue;
        const double share = (s.dpfactor / m.dpfactor) * k * m.gearoffs;
        shiftDP(s, share);
        s.spadd -= share;
    }
    m.gearoffs = 0.0;
    m.spadd = 0.0;
}

// The coupling register: switching between no coupling (0), coupling on the desired side (1)
// and on the encoder side (2) carries the offset collected so far over to the new side, so the
// coupled axes do not jump.
void WriteCouplingRegister(GdCRecord& g, int axis, std::int32_t n) {
    zmu::board::MutexGuard lock(zrmos_rt_mutex);
    const double p = DirectAxis(g, axis) ? g.aux * g.gfaux : g.rp + g.encoffs;
    const double h = g.dphist[1];
    const double o = g.spoffs;
    const bool closed = LoopClosed(g);
    switch (g.gearon) {
        case 1:
            if (n == 1) break;
            if (n == 2) {
                g.gearoffs += p - h - o;
                g.gearon = 2;
            } else {
                g.gearoffs = h + o - g.gearoffs;
                g.gearon = 0;
            }
            break;
        case 2:
            if (n == 1) {
                if (closed) {
                    g.gearoffs += h - p + o;
                    g.gearon = 1;
                }
            } else if (n != 2) {
                g.gearoffs = p - g.gearoffs;
                g.gearon = 0;
            }
            break;
        default:
            if (n == 1) {
                if (closed) {
                    g.gearoffs = h + o - g.gearoffs;
                    g.gearon = 1;
                } else {
                    g.gearon = 0;
                }
            } else if (n == 2) {
                g.gearoffs = p - g.gearoffs;
                g.gearon = 2;
            } else if (n == -1) {
                Distribute(axis);
                g.gearon = 0;
            } else {
                g.gearon = n;
            }
            break;
    }
}

// `mcp` as the host sets it; an axis that drives its output as two digital outputs (outmode bit
// 0x40) gets the sign on the outputs and the magnitude in `mcp`.
void WriteMotorCommand(GdCRecord& g, std::int32_t value) {
    g.mcp = value;
    if ((g.outmode & 0x40) == 0) return;
    zmu::board::MutexGuard lock(zrmos_rt_mutex);
    std::uint32_t& digo = AxisDigoWord(g);
    const auto pos = static_cast<std::uint32_t>(g.signoutpos);
    const auto neg = static_cast<std::uint32_t>(g.signoutneg);
    digo = value >= 0 ? (digo & ~neg) | pos : (digo & ~pos) | neg;
    const std::int64_t magnitude = std::llabs(static_cast<long long>(value));
    g.mcp = static_cast<std::int32_t>(magnitude > INT32_MAX ? INT32_MAX : magnitude);
}

// An integer the host or a task writes: its numbers and how the value is stored.
struct IntWrite {
    std::array<std::int32_t, 3> numbers;
    void (*write)(AxisVar& x, std::int32_t v);
};

// clang-format off
constexpr IntWrite kIntWrites[] = {
    {{cmd::wrdigo}, [](AxisVar& x, std::int32_t v) { AxisDigoWord(x.g) = static_cast<std::uint32_t>(v); }},
    {{cmd::wrmcp}, [](AxisVar& x, std::int32_t v) { WriteMotorCommand(x.g, v); }},
    {{cmd::rifs}, [](AxisVar& x, std::int32_t) { NDXRrasms(x.axis); }},
    {{cmd::rdigi}, [](AxisVar& x, std::int32_t) { NDXRrdigi(x.axis); }},
    {{247}, [](AxisVar& x, std::int32_t v) { x.g.sf = v; }},
    {{cmd::wrGCR}, [](AxisVar& x, std::int32_t v) { WriteCouplingRegister(x.g, x.axis, v); }},
    {{cmd::wrSpecFunc}, [](AxisVar& x, std::int32_t v) { x.g.specfunc = v; }},
    {{cmd::wrControllerFlags}, [](AxisVar& x, std::int32_t v) { x.g.cflags = static_cast<std::uint32_t>(v); }},
    {{cmd::wrModeReg}, [](AxisVar&, std::int32_t v) { gcncp.MODEREG = v; }},
    {{cmd::wrnfrax}, [](AxisVar&, std::int32_t v) { gcncp.NFRAX = v; }},
    {{cmd::wrErrorReg}, [](AxisVar&, std::int32_t v) { gcncp.ERRORREG = static_cast<std::uint32_t>(v); }},
    {{cmd::wrSplineBlockSize}, [](AxisVar&, std::int32_t v) { gcncp.splineblocksize = v; }},
    {{cmd::wrSampleTimeExpansion}, [](AxisVar&, std::int32_t v) { gcncp.EXPANDSAMPLETIME = v; }},
};
// clang-format on

bool WriteInt(std::int32_t n, std::int32_t axis, std::int32_t v) {
    const IntWrite* row = LookUpRow<kIntWrites>(n);
    if (row == nullptr) return false;
    AxisVar x{GdC[axis], axiscom[axis], axis};
    row->write(x, v);
    return true;
}

// A bit the host or a task reads: its numbers and the word whose masked bit is read (some
// numbers read a fixed bit whatever the mask).
struct BoolRead {
    std::array<std::int32_t, 3> numbers;
    std::uint32_t (*read)(AxisVar& x, std::uint32_t mask);
};

// clang-format off
constexpr BoolRead kBoolReads[] = {
    {{cmd::rddigib, 191}, [](AxisVar& x, std::uint32_t mask) { return x.g.digi & mask; }},
    {{cmd::rdifsb, 193}, [](AxisVar& x, std::uint32_t mask) { return MFUpdateAsmsIfs(x.axis) & mask; }},
    {{cmd::rddigob, 196}, [](AxisVar& x, std::uint32_t mask) { return AxisDigoWord(x.g) & mask; }},
    {{cmd::rdaxstb, 187}, [](AxisVar& x, std::uint32_t mask) { return x.g.axst & mask; }},
    {{3002}, [](AxisVar& x, std::uint32_t) { return x.g.ctrlrflags & 0x2u; }},
    {{3018}, [](AxisVar& x, std::uint32_t) { return x.g.mcpmode & 0x2u; }},
};
// clang-format on

// A bit the host or a task writes.
struct BoolWrite {
    std::array<std::int32_t, 3> numbers;
    void (*write)(AxisVar& x, std::int32_t bit, std::int32_t value);
};

// clang-format off
constexpr BoolWrite kBoolWrites[] = {
    {{cmd::wrdigob}, [](AxisVar& x, std::int32_t bit, std::int32_t value) {
        zmu::board::MutexGuard lock(zrmos_rt_mutex);
        std::uint32_t& digo = AxisDigoWord(x.g);
        digo = value != 0 ? digo | BitMask(bit) : digo & ~BitMask(bit);
    }},
    {{3001}, [](AxisVar& x, std::int32_t, std::int32_t value) {
        if ((value & 1) != 0)
            Atomic(x.g.ctrlrflags).fetch_or(0x2u);
        else
            Atomic(x.g.ctrlrflags).fetch_and(~0x2u);
    }},
};
// clang-format on

// Every value command of the dispatcher's routes has its row among the variables of its kind.
constexpr bool HasRow(ValueKind kind, std::int32_t n) {
    switch (kind) {
        case ValueKind::ReadDouble: return FindRow(kDoubleReads, n) != nullptr;
        case ValueKind::WriteDouble:
        case ValueKind::WriteSystemDouble: return FindRow(kDoubleWrites, n) != nullptr;
        case ValueKind::ReadInt: return FindRow(kIntReads, n) != nullptr;
        case ValueKind::WriteInt: return FindRow(kIntWrites, n) != nullptr;
        case ValueKind::ReadBool: return FindRow(kBoolReads, n) != nullptr;
        case ValueKind::WriteBool: return FindRow(kBoolWrites, n) != nullptr;
        case ValueKind::None: return true;
    }
    return false;
}
constexpr bool EveryValueRouteHasItsRow() {
    for (const mxiroute::Route& route : mxiroute::kRoutes)
        if (!HasRow(route.kind, route.number)) return false;
    return true;
}
static_assert(EveryValueRouteHasItsRow(), "a value command without its system-variable row");
static_assert(IndexAgrees<kDoubleReads>() && IndexAgrees<kDoubleWrites>() &&
                  IndexAgrees<kIntReads>() && IndexAgrees<kIntWrites>() &&
                  IndexAgrees<kBoolReads>() && IndexAgrees<kBoolWrites>(),
              "the sorted numbers of a row table find another row than the table itself");

// ---- Arguments --------------------------------------------------------------------------------

bool AxisInRange(const char* function, std::int32_t number, std::int32_t axis) {
    if (axis >= 0 && axis < kMaxAxes) return true;
    printk(KERN_ERR "%s: axis %i out of range (number %i)\n", function, axis, number);
    return false;
}

// The task information word of the task named in the axis argument (numbers 3014, 3015).
std::int32_t* TaskInfoOf(const char* function, std::int32_t number, std::int32_t task) {
    std::int32_t* info = TaskInfoWord(task);
    if (info == nullptr)
        printk(KERN_ERR "%s: task %i out of range (number %i)\n", function, task, number);
    return info;
}

constexpr std::int32_t kTaskOptionBit = 0x8;  // bit 3 of the task information word

// ---- Indexed variables ------------------------------------------------------------------------

// SysVarInt index 1: waits until the sample counter has moved on by the delay set with write
// index 1 and returns the counter. The wait holds mxi_mutex, so it ends after
// kSampleDelayLimitNs whatever the delay (and also when the sample cycle stands still).
std::int32_t WaitSampleDelay() {
    const auto count = [] {
        return std::atomic_ref<std::uint32_t>(SysGlobal->samplecount)
            .load(std::memory_order_acquire);
    };
    const std::uint32_t start = count();
    const std::uint32_t delay = SysGlobal->sampledelay > 0 ? SysGlobal->sampledelay : 0;
    const std::int64_t give_up = zmu::board::now_ns() + kSampleDelayLimitNs;
    while (count() - start < delay) {
        if (zmu::board::now_ns() > give_up) {
            printk(KERN_ERR "SYSVARINT[1]: %u samples not reached within the wait limit\n", delay);
            break;
        }
        zmu::board::cpu_relax();
    }
    return static_cast<std::int32_t>(count());
}

}  // namespace

std::uint32_t& AxisDigoWord(GdCRecord& g) {
    std::uint32_t* word = WindowPtr(g.digoptr);
    return word != nullptr ? *word : g.digo;
}

bool IsDirectAxis(int axis) {
    return DirectAxis(GdC[axis], axis);
}

// ---- The ten functions ------------------------------------------------------------------------

double MFaqrDouble(std::int32_t number, std::int32_t axis) {
    double v = 0.0;
    if (AxisInRange("MFaqrDouble", number, axis) && ReadDouble(number, axis, v)) return v;
    printk(KERN_ERR "Error MFaqrDouble() = %i\n", number);
    return 0.0;
}

std::int32_t MFaqrInt(std::int32_t number, std::int32_t axis) {
    std::int32_t v = 0;
    if (AxisInRange("MFaqrInt", number, axis) && ReadInt(number, axis, v)) return v;
    printk(KERN_ERR "Error MFaqrInt() = %i\n", number);
    return 0;
}

std::int32_t MFaqrBool(std::int32_t number, std::int32_t axis, std::int32_t bit) {
    if (number == 3014) {
        const std::int32_t* info = TaskInfoOf("MFaqrBool", number, axis);
        return info != nullptr && (*info & kTaskOptionBit) != 0 ? 1 : 0;
    }
    if (!AxisInRange("MFaqrBool", number, axis) || !IsBitNumber(bit)) {
        printk(KERN_ERR "Error MFaqrBool() = %i\n", number);
        return 0;
    }
    const BoolRead* row = LookUpRow<kBoolReads>(number);
    if (row == nullptr) {
        printk(KERN_ERR "Error MFaqrBool() = %i\n", number);
        return 0;
    }
    AxisVar x{GdC[axis], axiscom[axis], axis};
    return row->read(x, BitMask(bit)) != 0 ? 1 : 0;
}

void MFaqwDouble(std::int32_t number, std::int32_t axis, double value) {
    // Not a number or infinite: no variable keeps it (limits, targets and offsets would turn
    // into set-points that run away).
    if (!std::isfinite(value)) {
        printk(KERN_ERR "System variable %i of axis %i: %g refused, not a finite number\n", number,
               axis + 1, value);
        gcncp.ERRORREG |= zmu::wire::kErrorregCommand;
        return;
    }
    if (AxisInRange("MFaqwDouble", number, axis) && WriteDouble(number, axis, value)) return;
    printk(KERN_ERR "Error MFaqwDouble() = %i\n", number);
}

void MFaqwInt(std::int32_t number, std::int32_t axis, std::int32_t value) {
    if (AxisInRange("MFaqwInt", number, axis) && WriteInt(number, axis, value)) return;
    printk(KERN_ERR "opcode in MFaqwInt: %i\n", number);
}

void MFaqwBool(std::int32_t number, std::int32_t axis, std::int32_t bit, std::int32_t value) {
    if (number == 3015) {
        if (std::int32_t* info = TaskInfoOf("MFaqwBool", number, axis))
            *info = (value & 1) != 0 ? *info | kTaskOptionBit : *info & ~kTaskOptionBit;
        return;
    }
    if (!AxisInRange("MFaqwBool", number, axis) || !IsBitNumber(bit)) {
        printk(KERN_ERR "Error MFaqwBool() = %i\n", number);
        return;
    }
    const BoolWrite* row = LookUpRow<kBoolWrites>(number);
    if (row == nullptr) {
        printk(KERN_ERR "Error MFaqwBool() = %i\n", number);
        return;
    }
    AxisVar x{GdC[axis], axiscom[axis], axis};
    row->write(x, bit, value);
}

std::int32_t MFaqrIntNdx(std::int32_t number, std::int32_t index, std::int32_t axis,
                         std::int32_t* result) {
    *result = 0;
    switch (number) {
        case 3010:
            switch (index) {
                case 0:
                    *result = gcncp.OSVERSION;
                    return kNdxOk;
                case 1:
                    *result = WaitSampleDelay();
                    return kNdxOk;
                case 2:
                    *result = static_cast<std::int32_t>(ZmuStatus->sampleperiodmax);
                    return kNdxOk;
                case 601:
                    *result = gcncp.ecstate & 3;
                    return kNdxOk;
                default:
                    printk(KERN_ERR "Unknown Index in SYSVARINT[%i] read\n", index);
                    return kNdxUnknownIndex;
            }
        case 3006:
            if (!AxisInRange("MFaqrIntNdx", number, axis)) return kNdxUnknownNumber;
            switch (index) {
                case 0:
                    *result = GdC[axis].varint;
                    return kNdxOk;
                case 1:
                    *result = (GdC[axis].mcpmode & 0x2u) != 0 ? 1 : 0;
                    return kNdxOk;
                case 602:
                    // The axis's drive is the slave of the same number.
                    *result = getSlaveAL(axis) == 8 ? getECErrorCode(axis) : -1;
                    return kNdxOk;
                default:
                    printk(KERN_ERR "Unknown Index in AXIS.VARINT[%i] read\n", index);
                    return kNdxUnknownIndex;
            }
        default:
            printk(KERN_ERR "Error MFaqrIntNdx() = %i / [%i]\n", number, index);
            return kNdxUnknownNumber;
    }
}

std::int32_t MFaqwIntNdx(std::int32_t number, std::int32_t index, std::int32_t axis,
                         std::int32_t value) {
    switch (number) {
        case 3011:
            switch (index) {
                case 0:
                    SysTagInt = value;
                    return kNdxOk;
                case 1:
                    SysGlobal->sampledelay = value;
                    return kNdxOk;
                case 2:
                case 3:
                    setDebugLevel(value);
                    return kNdxOk;
                default:
                    printk(KERN_ERR "Unknown Index in SYSVARINT[%i] write\n", index);
                    return kNdxUnknownIndex;
            }
        case 3007:
            if (!AxisInRange("MFaqwIntNdx", number, axis)) return kNdxUnknownNumber;
            switch (index) {
                case 0:
                    GdC[axis].varint = value;
                    return kNdxOk;
                case 1:
                    if (value != 0)
                        Atomic(GdC[axis].mcpmode).fetch_or(0x2u);
                    else
                        Atomic(GdC[axis].mcpmode).fetch_and(~0x2u);
                    return kNdxOk;
                default:
                    printk(KERN_ERR "Unknown Index in AXIS.VARINT[%i] write\n", index);
                    return kNdxUnknownIndex;
            }
        default:
            printk(KERN_ERR "Unknown opcode in MFaqwIntNdx: %i / [%i]\n", number, index);
            return kNdxUnknownNumber;
    }
}

std::int32_t MFaqrDoubleNdx(std::int32_t number, std::int32_t index, std::int32_t axis,
                            double* result) {
    *result = 0.0;
    switch (number) {
        case 3012:
            if (index == 0) {
                *result = SysTagDbl;
                return kNdxOk;
            }
            printk(KERN_ERR "Unknown Index in SYSVARDBL[%i] read\n", index);
            return kNdxUnknownIndex;
        case 3008:
            if (!AxisInRange("MFaqrDoubleNdx", number, axis)) return kNdxUnknownNumber;
            if (index == 0) {
                *result = GdC[axis].vardbl;
                return kNdxOk;
            }
            printk(KERN_ERR "Unknown Index in AXIS.VARDBL[%i] read\n", index);
            return kNdxUnknownIndex;
        default:
            printk(KERN_ERR "Error MFaqrDoubleNdx() = %i / [%i]\n", number, index);
            return kNdxUnknownNumber;
    }
}

std::int32_t MFaqwDoubleNdx(std::int32_t number, std::int32_t index, std::int32_t axis,
                            double value) {
    switch (number) {
        case 3013:
            if (index == 0) {
                SysTagDbl = value;
                return kNdxOk;
            }
            printk(KERN_ERR "Unknown Index in SYSVARDBL[%i] write\n", index);
            return kNdxUnknownIndex;
        case 3009:
            if (!AxisInRange("MFaqwDoubleNdx", number, axis)) return kNdxUnknownNumber;
            if (index == 0) {
                GdC[axis].vardbl = value;
                return kNdxOk;
            }
            printk(KERN_ERR "Unknown Index in AXIS.VARDBL[%i] write\n", index);
            return kNdxUnknownIndex;
        default:
            printk(KERN_ERR "Error MFaqwDoubleNdx() = %i / [%i]\n", number, index);
            return kNdxUnknownNumber;
    }
}

}  // namespace zmu::runtime
