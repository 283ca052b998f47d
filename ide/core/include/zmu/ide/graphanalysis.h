// The rules of the graphic analysis window without a display: scale values of a recording,
// the modulo unwrap of rotary velocities, the series and marks of each display mode, the axis
// titles and the analysis state that the keys, the mouse and the motion tools move.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zmu/ide/graphfile.h"
#include "zmu/wire/axiscom.h"

namespace zmu::ide {

enum GraphMode : int {
    kModeStandard = 0,
    kModePositionError = 1,
    kModeMotorCommand = 2,
    kModeISense = 3,
    kModeMcpOverVel = 4
};
inline constexpr std::array<const char*, 5> kGraphModeNames = {
    "Standard", "Position-Error", "Motor-Command-Port", "KVU I-Sense", "MCP over Vel"};

// Which series the project shows: real and desired position, real and desired velocity, marks.
struct GraphShow {
    bool rp = true, dp = true, rv = true, dv = true, marks = true;
    bool any_position() const { return rp || dp; }
    bool any_velocity() const { return rv || dv; }
};

struct GraphPoint {
    double x, y;
};

struct GraphMark {
    int series;
    int sample;
    const char* text;
};

// The four series of a plot (series 2 and 3 on the second y axis) and its marks.
struct GraphSeries {
    std::array<std::vector<GraphPoint>, 4> series;
    std::vector<GraphMark> marks;
};

// Reduces a difference of consecutive samples into -P/2 .. P/2 (no change when P is 0).
double UnwrapDifference(double d, double period);

// The modulo period of velocities: 1 rev, 360 deg, 2π rad, applied only to an axis whose
// no-range-limit byte is 0; 0 means no modulo.
double ModuloPeriod(int position_unit, std::uint8_t norangelimit);

// Increments per display unit: slsp (times 4 for slits) times U/gf times C.
double PositionFactor(const wire::AXISCOM& axis, int display_unit);

// Time units per second: 1, 1/60, 1/dt.
double TimeFactor(int time_unit, double dt);

// The sample interval in seconds from `rdSampleTime` (ok, microseconds), or the fallback of
// 1/1000 of the recorded span.
double SampleInterval(bool ok, std::int32_t us, double start, double end);

// The series of one display mode from a recorded block.
GraphSeries BuildGraphSeries(int mode, const LatchData& data, const GraphShow& show,
                             double modulo_period);

struct AxisTitles {
    std::string x, y1, y2;  // empty: not set
};
// `output_unit`: "dig" for an EtherCAT cyclic-torque axis, else "V".
AxisTitles GraphAxisTitles(int mode, int position_unit, int time_unit, const GraphShow& show,
                           bool cyclic_torque);

// The printf format of a value axis's tick labels for `ticks` ticks from `min` to `max`: the
// fewest decimals that show every tick as it is, at most one past the first digit of the tick
// step and none from a step of 100 on ("%.2f" for ticks 0.25 apart, "%.1f" for 16.5 apart,
// "%.0f" for ticks thousands apart), and the exponent form with the digits
// that tell the ticks apart when the fixed form would need more than nine characters (counts in
// the tens of millions, fractions below 1e-5). Labels stay short enough for a narrow plot.
std::string AxisLabelFormat(double min, double max, int ticks);

// The analysis state byte and its transitions.
namespace graph_state {
int AfterLatchRead(int state);              // 2, 5, 8, 11 -> 5, others -> 3
int AfterAltKeyUp(int state);               // 11 -> 5, 9 -> 3, 10 -> 4
int AtLineStart(int state);                 // 5 -> 8, 4 -> 7, 3 -> 6, others unchanged
int WhileLineDrawn(int state);              // 8 -> 11, 7 -> 10, 6 -> 9, 9..11 unchanged
int AfterFilterDialog(int state);           // 11 -> 5, 10 -> 4, 9 -> 3, others -> 0
int AfterMotionLatch(int state, int mode);  // the motion tools' latch (mode 2: open-loop step)
}  // namespace graph_state

}  // namespace zmu::ide
