// The Tools page's spooler test: axes 0 to 7 reset and closed, the task units cleared, 3000
// spooled relative lines of 0.1 per axis and one of 100.0, then the spooled motion started.
#pragma once

#include <cstdint>
#include <functional>

namespace zmu::diag {

// The motion calls of the host library the test uses (axis lists and path arrays as the library
// takes them: count word, then the axes; the path head of three values, then one per axis number).
class MotionCalls {
  public:
    virtual ~MotionCalls() = default;
    virtual int Ra(std::int32_t* axes) = 0;
    virtual int Cl(std::int32_t* axes) = 0;
    virtual int Ctru(const void* pair) = 0;  // 8 bytes
    virtual int Smlr(std::int32_t* axes, double* path) = 0;
    virtual int Ssms(std::int32_t* axes) = 0;
};

inline constexpr int kSpoolerAxes = 8;
inline constexpr int kSpoolerLines = 3000;

// Runs the test; `beep` is called once before the spooled lines and once at the end. False (and
// nothing sent) while the controller does not run.
bool SpoolerTest(MotionCalls& calls, bool running, const std::function<void()>& beep);

}  // namespace zmu::diag
