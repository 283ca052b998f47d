/*
 * Derives controller gains from a velocity step marked in a graph. DesignFromStep turns the two
 * marked points into an acceleration and divides it by the scaled output to get the gain, which
 * DesignFilter combines with a cutoff frequency and a sample time. The measurement passed in is
 * updated on the way.
 */
#include "zmu/ide/filterdesign.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "zmu/gui/editmodels.h"
#include "zmu/ide/graphanalysis.h"
#include "zmu/sysdata/records.h"

namespace zmu::ide {

double DaFactor(bool da16bit, std::int32_t motor_type) {
    if (motor_type == sysdata::kMotorTypeEcCst) return 1.0;
    return da16bit ? 3276.8 : 204.8;
}

std::string FormatWhole(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

FilterDesignResult DesignFromStep(FilterMeasurement& m, bool da16bit, std::int32_t motor_type,
                                  double current_mcpcp, double current_mcpcn,
                                  const std::string& position_unit) {
    FilterDesignResult r;
    // Must be evaluated before m.state is overwritten below, since it depends on the state at
    // entry.
    r.ok_enabled = (m.state == 11 || m.state == 10) && m.effective_output != 0.0;
    r.state_after = graph_state::AfterFilterDialog(m.state);
    m.state = r.state_after;
    // With factors 1000 and 1, a rise of 0.5 over 0.1 gives 500 / 0.1 = 5000 dig/s**2.
    const double dv = (m.y2 - m.y1) * m.position_factor * m.time_factor;
    const double dt = (m.x2 - m.x1) / m.time_factor;
    r.accel = dv / dt;
    r.accel_user = r.accel / m.position_factor;
    r.accel_text = FormatWhole(r.accel) + " dig/s**2";
    r.accel_user_text = FormatWhole(r.accel_user) + " " + position_unit + "/s**2";
    if (!r.ok_enabled) return r;
    double u = m.effective_output;
    if (u > 0 && current_mcpcp != m.remembered_mcpcp) {
        u -= current_mcpcp - m.remembered_mcpcp;
        m.remembered_mcpcp = current_mcpcp;
    }
    if (u < 0 && current_mcpcn != m.remembered_mcpcn) {
        u -= current_mcpcn - m.remembered_mcpcn;
        m.remembered_mcpcn = current_mcpcn;
    }
    r.gain = r.accel / (u * DaFactor(da16bit, motor_type));
    // The negated test also catches NaN, as from two identical points.
    if (!(r.gain > 0)) {
        r.out_of_phase = true;
        r.ok_enabled = false;
    }
    return r;
}

double CutoffFrequency(int track_position) {
    // The slider is logarithmic: position 2000 gives 100.
    return std::pow(10.0, track_position * 0.001);
}

std::string CutoffText(double f) {
    char text[64];
    std::snprintf(text, sizeof text, f > 1.0 ? "%.1f" : "%.2f", f);
    return text;
}

FilterValues DesignFilter(double gain, double f, double dt) {
    constexpr double pi = std::numbers::pi;
    FilterValues v{};
    v.kfca = 1.0 / (gain * dt * dt);
    v.kp = (2 * pi * f) * (2 * pi * f) / (2.24 * gain);
    v.kd = 4 * pi * f / (2.24 * gain);
    const std::string shown = gui::FormatFloat(kFilterMask, v.kp);
    // ki is based on kp as displayed, rounding included; if parsing fails, the unrounded kp stays
    // in use.
    double kp_shown = v.kp;
    std::from_chars(shown.data(), shown.data() + shown.size(), kp_shown);
    v.ki = kp_shown * pi * f * 0.2;
    return v;
}

}  // namespace zmu::ide
