// The interpreter's path moves, spooler functions, axis commands, recordings, cut-velocity check
// and spline pool calls on the axis controllers (motion_calls.h).
#include "interp/motion_calls.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "services_internal.h"
#include "zmu/motion/axislists.h"
#include "zmu/motion/contour.h"
#include "zmu/motion/cutdir.h"
#include "zmu/motion/path.h"
#include "zmu/motion/spline.h"
#include "zmu/motion/spooler.h"

namespace zmu::tasks::moves {

namespace motion = ::zmu::motion;

namespace {

// The circle record: the path profile, the angle and the centre.
std::array<double, 6> CircleRecord(const wire::gcncp& cp) {
    // The order is the layout the axis controllers read by position. The first three match the
    // profile built in PathLine and must stay in front.
    return {cp.TRAC, cp.TRVL, cp.TRTVL, cp.PHI, cp.DTCA1, cp.DTCA2};
}

// The recording request: the axis and the recording words of gcncp (LST, LET, the path unit,
// the time unit), 4 bytes more readable.
using Request = std::array<std::byte, sizeof(motion::MfRecordingRequest) + 4>;
Request RecordingRequest(const wire::gcncp& cp, std::int32_t axis) {
    // Zeroed first, so the 4 extra bytes at the end and any field not copied below read as 0.
    Request r{};
    const auto* words = reinterpret_cast<const std::byte*>(&cp);
    std::memcpy(r.data() + offsetof(motion::MfRecordingRequest, axis), &axis, 4);
    // One copy of 16 bytes takes LST and LET together, so the two must stay adjacent in gcncp and
    // in the request from delay on.
    std::memcpy(r.data() + offsetof(motion::MfRecordingRequest, delay),
                words + offsetof(wire::gcncp, LST), 16);
    std::memcpy(r.data() + offsetof(motion::MfRecordingRequest, posunit),
                words + offsetof(wire::gcncp, pathunit), 4);
    std::memcpy(r.data() + offsetof(motion::MfRecordingRequest, timeunit),
                words + offsetof(wire::gcncp, TU), 4);
    return r;
}

}  // namespace

void PathLine(std::int32_t n, const std::int32_t* entries, const wire::gcncp& cp,
              const double* values, motion::Mode& element, std::int32_t code) {
    const double profile[3] = {cp.TRAC, cp.TRVL, cp.TRTVL};
    motion::MFml(n, entries, profile, values, element, code);
}

void PathCircle(std::int32_t n, const std::int32_t* entries, const wire::gcncp& cp,
                const double* values, motion::Mode& element, std::int32_t code) {
    const auto circle = CircleRecord(cp);
    motion::MFmh(n, entries, circle.data(), values, element, code);
}

void PathChained(std::int32_t n, const std::int32_t* entries, const wire::gcncp& cp,
                 const double* values, motion::Mode& element, std::int32_t code) {
    // All six values go along for every chained code, so for a line the last three are whatever
    // gcncp holds at the time.
    const auto circle = CircleRecord(cp);
    motion::MFmlk(n, entries, circle.data(), values, element, code);
}

void PathCircle3d(std::int32_t n, const std::int32_t* entries, const wire::gcncp& cp,
                  motion::Mode& element) {
    // The third centre coordinate sits at index 6, ahead of the normal at 7 to 9, so the first six
    // agree with CircleRecord.
    const double circle[10] = {cp.TRAC,  cp.TRVL,  cp.TRTVL, cp.PHI, cp.DTCA1,
                               cp.DTCA2, cp.DTCA3, cp.PN1,   cp.PN2, cp.PN3};
    motion::MFmc3d(n, entries, circle, element);
}

std::int32_t CutVelocity(std::int32_t* list, motion::Mode& element) {
    return motion::CheckCutVelAxis(list, element);
}

void SpoolerFunction(std::int32_t task, std::int32_t n, const std::int32_t* axes, std::int32_t mode,
                     const double* values, std::uint32_t samples) {
    // The bits are kept, not the number: a counter of 4294967295 goes out as -1.
    const auto word = static_cast<std::int32_t>(samples);
    if (mode == motion::kSsfEndSequence) {
        // With three axes this is one call with count 3 and values[0]. The guard keeps an empty
        // list from reading values[0].
        if (n > 0) motion::MFssf(n, axes, mode, values[0], word, task);
        return;
    }
    // Three axes make three calls here, each with a list of one entry and that entry's own value;
    // an empty list makes none.
    for (std::int32_t i = 0; i < n; ++i) motion::MFssf(1, axes + i, mode, values[i], word, task);
}

void AxisCommand(std::int32_t code, std::int32_t n, const std::int32_t* axes) {
    motion::MFCmdCtrlr(code, n, axes);
}

void OverrideRamp(std::int32_t n, const std::int32_t* axes) {
    motion::MFutrovr(n, axes);
}

void ZeroOffset(std::int32_t v) {
    motion::MFazo(v);
}

void Record(const wire::gcncp& cp, std::int32_t axis) {
    // The request is a temporary that lives until this statement ends, so its address must not be
    // kept beyond the call.
    motion::MFlpr_as(RecordingRequest(cp, axis).data());
}

void RecordList(const wire::gcncp& cp, std::int32_t n, const std::int32_t* axes) {
    // An empty list has no first entry to read, so axis 0 fills the field; the call is still made
    // with n at 0.
    const std::int32_t first = n > 0 ? axes[0] : 0;
    motion::MFlprs(n, axes, RecordingRequest(cp, first).data());
}

std::int32_t SplinePoolWord(std::int32_t index) {
    const motion::SplinePool& p = motion::Spl();
    // Any index other than 0 yields the block size; there is no range check.
    return index == 0 ? p.count : p.blocksize;
}

bool NewestSplinePointOfRun(std::int32_t task) {
    return motion::NewestSplinePointOfRun(task);
}

std::int32_t SplineStartListAdd(std::int32_t axis, std::int32_t mode, double value) {
    // The sense is turned round: the motion function's true for success becomes 0, and its false
    // becomes 1.
    return motion::SplineRecordSsf(axis, mode, value) ? 0 : 1;
}

}  // namespace zmu::tasks::moves
