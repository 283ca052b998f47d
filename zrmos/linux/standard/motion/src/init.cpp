// Bringing the axis controllers into a defined state: the full reset at start-up and at the
// reset states of the sample cycle, and the re-initialisation of one or all axes.
#include <cstddef>

#include "ctrlr_internal.h"
#include "zmu/motion/couplings.h"
#include "zmu/motion/path.h"
#include "zmu/motion/transformation.h"
#include "zmu/board/log.h"

namespace zmu::motion {

namespace detail {
bool g_first_time = true;
}  // namespace detail

using namespace detail;

namespace {

// Where the alarm nibble of axes 0..7 goes: mask word and bit, up to two places per axis.
struct AlarmPlace {
    int word;
    int shift;
};
constexpr AlarmPlace kAlarmPlaces[8][2] = {
    {{0, 0}, {-1, 0}}, {{0, 4}, {-1, 0}}, {{0, 8}, {-1, 0}}, {{3, 0}, {1, 0}},
    {{3, 4}, {1, 4}},  {{1, 8}, {4, 0}},  {{4, 4}, {2, 0}},  {{4, 8}, {2, 4}},
};

// The plane of the contour segments turns back to no rotation.
void ResetPlaneRotation() {
    TransformationPlane& plane = TransformationPlaneOf();
    plane.rotangle = plane.rotcx = plane.rotcy = 0.0;
}

void SetAlarmMask(int axis, const MotorType& mt) {
    if (axis >= 8) return;
    const std::int32_t nibble = mt.alarmnibble;
    if (nibble == 0) return;
    for (const AlarmPlace& p : kAlarmPlaces[axis])
        if (p.word >= 0) SG().alarmmask[p.word] |= nibble << p.shift;
}

void CopyBootKeys(GdC& g, CtrlrAxis& x, int axis) {
    const AxisBootKeys k = Svc().AxisBootKeysOf(axis);
    g.recsrc1 = k.recsrc1;
    g.recsrc2 = k.recsrc2;
    x.tverz = k.tverz;
    x.tverzf = k.tverzf;
    g.ecinp = k.ecinp;
    g.ecinptype = k.ecinp >= 0 ? k.ecinptype : 0;
    g.ecout = k.ecout;
    g.ecouttype = k.ecout >= 0 ? k.ecouttype : 0;
    g.ecioadd = k.ecioadd;
    g.ecdrivempe = k.ecdrivempe;
    g.mpedelay = k.mpedelay;
    if (k.ecout >= 0 && *Svc().verbose != 0)
        board::printk(KERN_INFO "A%i: ECOUTTYPE = %i\n", axis + 1, g.ecouttype);
}

// The eight supervision words of the output stage: the stall monitor's threshold, reference
// position, movement threshold, sample limit and counter.
void ClearStallMonitor(GdC& g) {
    static_assert(offsetof(GdC, stallcount) + sizeof g.stallcount - offsetof(GdC, stallout) ==
                  8 * sizeof(std::uint32_t));
    g.stallout = g.stallref = g.stallmove = 0.0;
    g.stallsamples = g.stallcount = 0;
}

// The body of CTRLRInit_as.
void InitAxis(int axis) {
    DPL[static_cast<std::size_t>(axis)] = 0.0;  // the path start tables of the look-ahead
    VDNL[static_cast<std::size_t>(axis)] = 0.0;
    GdC& g = Axis(axis);
    AXISCOM& ac = SysData(axis);
    CtrlrAxis& x = Ext(g);

    // 1. Loop open, output 0 (an EtherCAT csp drive keeps its output word), filter cleared.
    OpenLoop(g, ac, 1);
    if (MotorTypeOf(g).loop != Loop::Csp) g.mcp = 0;  // a csp drive keeps its output word
    ClearStdFilter(g, ac);

    // 2. Positions, profile, offsets and supervision state.
    g.rp = g.dp = g.tp = g.dv = g.tv = g.lp = 0.0;
    for (int k = 1; k < 12; ++k) g.dphist[k] = 0.0;
    g.dpdelay = g.dpdelay1 = g.dpdelay2 = 0.0;
    g.ecposoffs += g.encoffs;
    g.encoffs = 0.0;
    g.ppos = g.pvel = g.vmax = g.vpeak = g.acc = g.dec = g.vstart = g.pstart = g.ptime = 0.0;
    g.psegstart = g.pend = 0.0;
    g.spadd = 0.0;
    g.gearon = 0;
    g.gearoffs = 0.0;
    g.aux = g.auxset = g.auxdelta = 0.0;
    g.posoffs = g.posoffsact = g.posoffsdelta = 0.0;
    g.axcmd = 0;
    g.ovrramping = 0;
    g.emergev = 0;
    g.refmask = 0;
    g.mpecount = g.mpetrip = 0;
    g.pcapout = 0;
    g.mcpmode = 0;
    g.olsrdelay = g.olsrval = g.olsrcnt = 0;
    g.syncflags = 0;
    g.aocount = g.aokind = 0;
    ClearStallMonitor(g);

    // 3. Overrides, scales and limits.
    g.jovr = g.povr = g.jerkrel = 1.0;
    const std::span<std::byte> window = Window();
    g.tsptr = window.empty()
                  ? wire::Ref32<double>{}
                  : wire::Ref32<double>::To(window, &g.jovr).value_or(wire::Ref32<double>{});
    g.gfaux = 1.0;
    g.posscalef = -1.0;
    x.deadband = 1e-10;
    g.zoindex = -1;
    g.sllincr = ac.sll.incr;
    g.slrincr = ac.slr.incr;
    g.spop = g.spmop = 167;

    // 4. Status and controller flags.
    ClearBits(g.axst, wire::kAxstPiins | wire::kAxstPions | wire::kAxstLpsf | wire::kAxstDhef);
    ClearBits(g.ctrlrflags,
              0x1 | 0x2 | 0x4 | 0x80 | 0x100 | 0x200 | 0x800 | 0x1000 | 0x4000 | 0x10000);
    g.aoflags &= ~0x1u;

    // 5. Cam and spooler.
    if (AxisCoupling* c = CouplingOf(g.an)) c->AxisReset(g);
    ClearSpooler(g, 1);

    // 6. Boot keys.
    CopyBootKeys(g, x, axis);

    // 7. The message words.
    x.msgstr[0] = x.msgstr[1] = SG().msgstr;

    // 8. First initialisation of the record.
    if (g.ctrlrflags & kCfFirstInit) {
        ClearBits(g.ctrlrflags, kCfFirstInit);
        ac.mcpmin = -10.0;
        ac.mcpmax = 10.0;
        ac.mcpcp = ac.mcpcn = 0.0;
        ac.prdu = wire::kUnitCounts;
        g.mcpcpo = g.mcpcno = 0.0f;
        g.outscale = 65536.0;
        if (!window.empty()) {
            // The high half of dp; the NaN check itself uses std::isfinite.
            const auto* dp_high = reinterpret_cast<const std::uint32_t*>(&g.dp) + 1;
            g.dphigh = wire::Ref32<std::uint32_t>::To(window, dp_high)
                           .value_or(wire::Ref32<std::uint32_t>{});
        }
        g.recperiod = 1;
        g.recdelay = 0;
        g.syncbit = 1u << axis;
        SG().samplecount = 0;
        if (axis < AxisCount()) SetBits(SG().axmask, 1u << axis);
        Svc().UpdateMotorType(g, 1);
    }

    // 9. Serial-bus alarm masks.
    SetAlarmMask(axis, MotorTypeOf(g));

    // 10. Output limits and the host's copies.
    UpDateDAPORT(g, ac);
    UpdateCacheRtDatas(g);
}

}  // namespace

bool CtrlrFirstReset() {
    return g_first_time;
}

bool CTRLRReset(void (*allocated)()) {
    ClearEventErrs();
    for (std::int32_t& m : SG().alarmmask) m = 0;

    for (int axis = 0; axis < kAxisRecords; ++axis) {
        GdC& g = Axis(axis);
        AXISCOM& ac = SysData(axis);
        if (g_first_time) {
            if (!AllocateSpooler(g)) {
                Svc().ZRMOSTerminate(1);
                return false;
            }
            if (allocated != nullptr) allocated();
            ac.gf = ac.slsp = unitval{1.0, 1.0, wire::kUnitM, wire::kTimeSec};
            UpdateStdFilter(g, ac);
            SetUpAxisFromSystemData(g, ac);
        }
        InitAxis(axis);
    }
    ResetPlaneRotation();
    g_first_time = false;
    return true;
}

void CTRLRInit_as(int axis) {
    if (axis < 0 || axis >= kAxisRecords) return;
    InitAxis(axis);
}

void CTRLRInit() {
    const int n = AxisCount();
    for (int axis = 0; axis < n; ++axis) InitAxis(axis);
    std::atomic_ref<std::uint32_t>(SG().syncbits).store(0, std::memory_order_release);
}

}  // namespace zmu::motion
