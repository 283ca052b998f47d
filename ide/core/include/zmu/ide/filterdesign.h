// Filter design from an open-loop step, without a display: the acceleration measured along a
// line drawn on the velocity ramp, the plant gain K, the cut-off frequency of the track bar and
// the six filter parameters derived from K, f and the sample interval.
#pragma once

#include <cstdint>
#include <string>

namespace zmu::ide {

inline constexpr int kCutoffTrackMin = -1000;
inline constexpr int kCutoffTrackMax = 2500;
inline constexpr int kCutoffTrackStart = 1477;
inline constexpr char kFilterMask[] = "0.00000000E+00";

// What the graphic analysis window hands to the dialog.
struct FilterMeasurement {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // line on the velocity axis (time units, user units)
    double position_factor = 1;             // increments per user unit
    double time_factor = 1;                 // time units per second
    int state = 0;                          // analysis state
    double effective_output = 0;            // output value minus the offset of its sign
    double remembered_mcpcp = 0, remembered_mcpcn = 0;
};

struct FilterDesignResult {
    bool ok_enabled = false;
    int state_after = 0;
    double accel = 0;             // increments per second²
    double accel_user = 0;        // user units per second²
    double gain = 0;              // K
    bool out_of_phase = false;    // K not positive (only when OK was enabled)
    std::string accel_text;       // "N dig/s**2"
    std::string accel_user_text;  // "N UNIT/s**2"
};

// 3276.8 for a 16-bit D/A, 204.8 for 12 bits, 1 for an EtherCAT cyclic-torque axis.
double DaFactor(bool da16bit, std::int32_t motor_type);

// The dialog's show step. `current_mcpcp`/`current_mcpcn`: the axis's offsets now; the
// remembered ones in `m` are brought up to date when they differ.
FilterDesignResult DesignFromStep(FilterMeasurement& m, bool da16bit, std::int32_t motor_type,
                                  double current_mcpcp, double current_mcpcn,
                                  const std::string& position_unit);

// f = 10^(position/1000) Hz, and the text the frequency edit shows (1 decimal above 1 Hz, else 2).
double CutoffFrequency(int track_position);
std::string CutoffText(double f);

struct FilterValues {
    double kp, ki, kd, kpl, kfca, kfcv;
};
// kfca = 1/(K dt²), kp = (2πf)²/(2.24 K), kd = 4πf/(2.24 K), ki = kp' π f 0.2 with kp' the
// value as the edit's mask shows it; kpl = kfcv = 0.
FilterValues DesignFilter(double gain, double f, double dt);

// A number "with precision 20 and 0 digits" (no decimals, no exponent).
std::string FormatWhole(double value);

}  // namespace zmu::ide
