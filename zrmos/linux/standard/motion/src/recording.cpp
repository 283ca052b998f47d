// Position recording of the axis controllers: the request (CTRLRlpr_as), one sample of it in the
// profile generator (RecordSample) and the read-back of a table with its header (CTRLRrdl_as).
//
// A recording stores 1000 entries in each of three tables of the axis's record: the real side,
// the desired side and the output. The request converts its delay and end into samples with its
// time unit; the entries are taken one every `recperiod` samples after `recdelay` samples.
#include <algorithm>
#include <cstring>

#include "ctrlr_internal.h"
#include "profile_internal.h"
#include "zmu/board/log.h"

namespace zmu::motion {

using namespace detail;

namespace {

// The recording record from its delay field on (4-byte aligned doubles).
struct RecordingRecord {
    double delay;
    double end;
    std::int32_t unit;
    std::int32_t timeunit;
};

RecordingRecord LoadRecord(const std::byte* record) {
    RecordingRecord r;
    std::memcpy(&r.delay, record, 8);
    std::memcpy(&r.end, record + 8, 8);
    std::memcpy(&r.unit, record + 16, 4);
    std::memcpy(&r.timeunit, record + 20, 4);
    return r;
}

bool IsLengthUnit(std::int32_t u) {
    return u >= wire::kUnitMm && u <= wire::kUnitM;
}
bool IsAngleUnit(std::int32_t u) {
    return u >= wire::kUnitRev && u <= wire::kUnitRad;
}

// A length unit on a rotary axis, or an angle unit on a translatoric one, gives way to the
// axis's own unit.
std::int32_t RecordingUnit(const AXISCOM& ac, std::int32_t unit) {
    const std::int32_t own = ac.gf.uden;
    if ((IsLengthUnit(unit) && IsAngleUnit(own)) || (IsAngleUnit(unit) && IsLengthUnit(own)))
        return own;
    return unit;
}

// Seconds (or minutes, or samples) of one sample in time unit `tu`; 1 for a unit outside 0..2.
double SampleTime(std::int32_t tu) {
    return tu >= 0 && tu <= 2 && SG().timefactor[tu] > 0.0 ? SG().timefactor[tu] : 1.0;
}

std::int32_t Samples(double time, std::int32_t tu) {
    return wire::TruncateToInt32(time / SampleTime(tu));
}

double Over(double value, double divisor) {
    return divisor != 0.0 ? value / divisor : 0.0;
}

// Source codes of the real side (recsrc1) and of the desired side (recsrc2).
enum : std::int32_t {
    kSourceExternal = 1,  // real side: the external real value (not available: the real position)
    kSourceOutput = 2,
    kSourceSetPoint = 3,
    kSourceVelocityFeed = 4,
    kSourceAccelerationFeed = 5,
    kSourceVelocity = 1,  // desired side
};

double RealSide(const GdC& g, const CtrlrAxis& x) {
    const std::int32_t axis = AxisOf(g);
    if (g.recsrc1 == kSourceOutput) return g.mcp;
    const bool feedback = (SG().axcfg[axis] & 0x10) != 0;
    // The types that latch the auxiliary position record it as their real side too.
    if (feedback && InGroup(MotorTypeOf(g), kLatchesAuxiliary)) return Over(g.aux, x.recpos.incr);
    return Over(g.rp, x.recpos.incr);
}

double DesiredSide(GdC& g, const CtrlrAxis& x) {
    switch (g.recsrc2) {
        case kSourceVelocity: {
            // Increments per second: dv per sample over the sample time in seconds.
            const double seconds = SG().sampletime / 1'000'000.0;
            return seconds > 0.0 ? g.dv / seconds : 0.0;
        }
        case kSourceOutput:
            return g.mcp;
        case kSourceSetPoint:
            return Over(g.dpdelay1 + g.spoffs, x.recpos.incr);
        case kSourceVelocityFeed:
            return Over(g.vff, x.recvel.incr);
        case kSourceAccelerationFeed:
            return Over(x.affnow, x.recacc.incr);
        default:
            break;
    }
    if (IsRealCspDrive(MotorTypeOf(g))) return Over(GetStpSollPosVerz(g) + g.spoffs, x.recpos.incr);
    return Over((g.dpdelay1 + g.dpdelay2) / 2 + g.spoffs, x.recpos.incr);
}

double OutputSide(const GdC& g) {
    if (InGroup(MotorTypeOf(g), kRecordsOutputWord)) return g.mcp;
    return Over(g.mcp, g.outscale) * 20.0;  // volts of a ±10 V output
}

}  // namespace

void CTRLRlpr_as(std::int32_t code, std::int32_t axis, const std::byte* record) {
    if (axis < 0 || axis >= kAxisRecords || record == nullptr) return;
    GdC& g = Axis(axis);
    AXISCOM& ac = SysData(axis);
    CtrlrAxis& x = Ext(g);
    const RecordingRecord r = LoadRecord(record);
    ClearBits(g.ctrlrflags, kCfRecording);
    std::memset(g.rectab, 0, sizeof g.rectab);
    g.reccount = 0;

    const std::int32_t unit = RecordingUnit(ac, r.unit);
    for (unitval* u : {&x.recpos, &x.recvel, &x.recacc}) {
        u->val = 1.0;
        u->uden = unit;
        u->unum = r.timeunit;
    }
    CalcPosFactor(g, ac, x.recpos);
    CalcVelFactor(g, ac, x.recvel);
    CalcAccFactor(g, ac, x.recacc);

    g.recstart = std::max(r.delay, 0.0);
    g.recdelay = Samples(g.recstart, r.timeunit);
    const std::int64_t end = r.end > 0.0 ? Samples(r.end, r.timeunit) : 0;
    const std::int64_t period = (end - g.recdelay + 999) / 1000;
    g.recperiod = static_cast<std::int32_t>(std::clamp<std::int64_t>(period, 0, INT32_MAX));
    SetBits(g.ctrlrflags, kCfRecordPending);
    if (code == 132) {
        SetBits(g.ctrlrflags, kCfRecording);
    } else {
        g.axcmd = 142;  // started by the profile generator with the other axes of the list
    }
}

void RecordSample(GdC& g) {
    if ((g.ctrlrflags & kCfRecording) == 0) return;
    if ((g.axst & wire::kAxstCl) == 0)
        for (int i = 1; i <= 10; ++i) g.dphist[i] = g.dp;
    if ((g.ctrlrflags & kCfRecordPending) && g.reccount == 0) {
        ClearBits(g.ctrlrflags, kCfRecordPending);
        g.reccountdown = g.recdelay > 0 ? g.recdelay - 1 : 0;
    }
    if (g.reccountdown != 0) {
        // A period of 0 leaves -1 here after the one entry: nothing more is recorded.
        if (g.reccountdown > 0) g.reccountdown -= 1;
        return;
    }
    if (g.reccount >= kRecordingEntries) {
        ClearBits(g.ctrlrflags, kCfRecording);
        return;
    }
    const CtrlrAxis& x = Ext(g);
    g.rectab[0][g.reccount] = RealSide(g, x);
    g.rectab[1][g.reccount] = DesiredSide(g, x);
    g.rectab[2][g.reccount] = OutputSide(g);
    g.reccount += 1;
    g.reccountdown = g.recperiod - 1;
}

const double* CTRLRrdl_as(std::int32_t code, std::int32_t axis, RecordingHeader* header) {
    if (axis < 0 || axis >= kAxisRecords || header == nullptr) return nullptr;
    GdC& g = Axis(axis);
    const CtrlrAxis& x = Ext(g);
    if (g.recperiod == 0) g.recperiod = 1;
    const double t = SampleTime(x.recvel.unum);
    header->start = g.recdelay * t;
    header->end = (1000.0 * g.recperiod + g.recdelay) * t;
    header->unit = x.recvel.uden;
    header->timeunit = x.recvel.unum;
    switch (code) {
        case 133:
            return g.rectab[0];
        case 134:
            return g.rectab[1];
        case 2048:
            return g.rectab[2];
        default:
            return nullptr;
    }
}

}  // namespace zmu::motion
