// The interpreter's path moves, spooler functions, cut-velocity check and spline pool calls on
// the axis controllers (motion_calls.h).
#include "interp/motion_calls.h"

#include <array>
#include <cstring>

#include "services_internal.h"
#include "zmu/motion/contour.h"
#include "zmu/motion/cutdir.h"
#include "zmu/motion/path.h"
#include "zmu/motion/spline.h"
#include "zmu/motion/spooler.h"

namespace zmu::tasks::moves {

namespace mc = ::zmu::motion;

namespace {

// The element source record as a move mode record, and what the move writes back (its flags
// and the scaled path velocity).
mc::Mode ModeOfElement(const std::int32_t* e) {
    mc::Mode m;
    m.flags = e[0];
    m.line = e[1];
    m.task = e[2];
    m.pcapindex = e[3];
    std::memcpy(&m.pathvel, e + 4, sizeof m.pathvel);
    m.cutvelsrc1 = e[6];
    m.cutvelsrc2 = e[7];
    return m;
}

void StoreElement(const mc::Mode& m, std::int32_t* e) {
    e[0] = m.flags;
    std::memcpy(e + 4, &m.pathvel, sizeof m.pathvel);
}

// A move on the element source record's mode, which takes back what the move writes.
template <class Move>
void OnElementMode(std::int32_t* element, Move move) {
    mc::Mode m = ModeOfElement(element);
    move(m);
    StoreElement(m, element);
}

// The circle record: the path profile, the angle and the centre.
std::array<double, 6> CircleRecord(const wire::gcncp& cp) {
    return {cp.TRAC, cp.TRVL, cp.TRTVL, cp.PHI, cp.DTCA1, cp.DTCA2};
}

}  // namespace

void PathLine(std::int32_t n, const std::int32_t* entries, const wire::gcncp& cp,
              const double* values, std::int32_t* element, std::int32_t code) {
    const double profile[3] = {cp.TRAC, cp.TRVL, cp.TRTVL};
    OnElementMode(element, [&](mc::Mode& m) { mc::MFml(n, entries, profile, values, m, code); });
}

void PathCircle(std::int32_t n, const std::int32_t* entries, const wire::gcncp& cp,
                const double* values, std::int32_t* element, std::int32_t code) {
    const auto circle = CircleRecord(cp);
    OnElementMode(element,
                  [&](mc::Mode& m) { mc::MFmh(n, entries, circle.data(), values, m, code); });
}

void PathChained(std::int32_t n, const std::int32_t* entries, const wire::gcncp& cp,
                 const double* values, std::int32_t* element, std::int32_t code) {
    const auto circle = CircleRecord(cp);
    OnElementMode(element,
                  [&](mc::Mode& m) { mc::MFmlk(n, entries, circle.data(), values, m, code); });
}

void PathCircle3d(std::int32_t n, const std::int32_t* entries, const wire::gcncp& cp,
                  std::int32_t* element) {
    const double circle[10] = {cp.TRAC,  cp.TRVL,  cp.TRTVL, cp.PHI, cp.DTCA1,
                               cp.DTCA2, cp.DTCA3, cp.PN1,   cp.PN2, cp.PN3};
    OnElementMode(element, [&](mc::Mode& m) { mc::MFmc3d(n, entries, circle, m); });
}

std::int32_t CutVelocity(std::int32_t* list, std::int32_t* element) {
    mc::Mode m = ModeOfElement(element);
    const int invalid = mc::CheckCutVelAxis(list, m);
    element[6] = m.cutvelsrc1;
    element[7] = m.cutvelsrc2;
    return invalid;
}

void SpoolerFunction(std::int32_t task, std::int32_t n, const std::int32_t* axes, std::int32_t mode,
                     const double* values, std::uint32_t samples) {
    const auto word = static_cast<std::int32_t>(samples);
    if (mode == mc::kSsfEndSequence) {
        if (n > 0) mc::MFssf(n, axes, mode, values[0], word, task);
        return;
    }
    for (std::int32_t i = 0; i < n; ++i) mc::MFssf(1, axes + i, mode, values[i], word, task);
}

std::int32_t SplinePoolWord(std::int32_t index) {
    const mc::SplinePool& p = mc::Spl();
    return index == 0 ? p.count : p.blocksize;
}

std::int32_t SplineStartListAdd(std::int32_t axis, std::int32_t mode, double value) {
    return mc::SplineRecordSsf(axis, mode, value) ? 0 : 1;
}

}  // namespace zmu::tasks::moves
