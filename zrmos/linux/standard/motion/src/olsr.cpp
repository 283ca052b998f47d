// Open-loop step output: while the loop of an axis is open, one element in its spooler makes the
// profile generator put a fixed output value on the axis for a number of samples.
#include <cstring>

#include "ctrlr_internal.h"
#include "profile_internal.h"
#include "zmu/motion/drive.h"
#include "zmu/motion/spooler.h"
#include "zmu/wire/motioncmds.h"

namespace zmu::motion {

using namespace detail;

namespace {

// The output value in the axis's output units: a pulse period for pulse outputs, the drive's
// output word for EtherCAT drives (a csp drive takes tenths), otherwise the D/A amplitude of a
// ±10 V output.
std::int32_t OutputValue(const GdC& g, double value) {
    const MotorType& mt = MotorTypeOf(g);
    const double amplitude = value * (g.outscale - 1) * 0.5 / 10;
    if (InGroup(mt, kPulseOutput)) return PulsePeriodOf(g, static_cast<float>(amplitude));
    if (InGroup(mt, kEtherCatDrive))
        return TruncateToInt32(mt.loop == Loop::Csp ? value * 10 : value);
    return TruncateToInt32(amplitude);
}

// Samples of `seconds`, 0 to the largest int32.
std::int32_t StepSamples(const GdC& g, double seconds) {
    const std::int32_t n = TruncateToInt32(seconds / g.tsample);
    return n < 0 ? 0 : n;
}

}  // namespace

void CTRLRolsr(const std::byte* record) {
    if (record == nullptr) return;
    wire::OpenLoopStepRecord r;
    std::memcpy(&r, record, sizeof r);
    if (r.axis < 0 || r.axis >= kAxisRecords) return;
    GdC& g = Axis(r.axis);
    const MotorType& mt = MotorTypeOf(g);
    if (!InGroup(mt, kOpenLoopStep) || (g.axst & wire::kAxstCl)) return;
    {
        RtLock lock;
        switch_to_direct_mode(g);
        const wire::OpenLoopStepElement e{wire::kOpOpenLoopStep, StepSamples(g, r.seconds),
                                          OutputValue(g, r.value), 0};
        if (SpoolerPut(g, &e, sizeof e) != SpoolStatus::Ok) return;
        SetBits(g.ctrlrflags, kCfOlStep);
    }
    // A drive follows the output word only in its operation-enabled state.
    Drive* const d = InGroup(mt, kEtherCatDrive) ? DriveOn(AxisOf(g)) : nullptr;
    if (d != nullptr) d->CloseLoop(g);
}

}  // namespace zmu::motion
