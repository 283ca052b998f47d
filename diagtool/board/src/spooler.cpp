/*
 * Sends a fixed series of short moves and one closing move to the motion calls, beeping before the
 * series and after the end. It does nothing unless the controller is running.
 */
#include "zmu/diag/spooler.h"

#include <array>

namespace zmu::diag {

namespace {

constexpr int kHead = 3;  // path velocity, acceleration, end velocity
constexpr double kVelocity = 50.0, kAcceleration = 100.0, kEndVelocity = 100.0;
constexpr double kStep = 0.1, kLastTarget = 100.0;

using Path = std::array<double, kHead + kSpoolerAxes>;

Path Line(double target, double end_velocity) {
    Path p{kVelocity, kAcceleration, end_velocity};
    for (int a = 0; a < kSpoolerAxes; ++a) p[kHead + a] = target;
    return p;
}

}  // namespace

bool SpoolerTest(MotionCalls& calls, bool running, const std::function<void()>& beep) {
    if (!running) return false;
    // The list starts with the axis count, followed by the axis numbers from 0.
    std::array<std::int32_t, 1 + kSpoolerAxes> axes{kSpoolerAxes};
    for (int a = 0; a < kSpoolerAxes; ++a) axes[1 + a] = a;
    calls.Ra(axes.data());
    calls.Cl(axes.data());
    const std::array<std::uint8_t, 8> units{};
    calls.Ctru(units.data());
    Path step = Line(kStep, kEndVelocity);
    if (beep) beep();
    for (int i = 0; i < kSpoolerLines; ++i) calls.Smlr(axes.data(), step.data());
    // The last move has end velocity 0, whereas the short ones carry a non-zero end velocity.
    Path last = Line(kLastTarget, 0.0);
    calls.Smlr(axes.data(), last.data());
    calls.Ssms(axes.data());
    if (beep) beep();
    return true;
}

}  // namespace zmu::diag
