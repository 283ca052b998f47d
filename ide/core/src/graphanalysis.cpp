/*
 * Prepares latched motion samples for plotting. BuildGraphSeries picks up to four series for the
 * chosen mode, deriving velocities from neighbouring samples, and then adds text marks to the
 * series that hold data. Unit factors, axis titles and tick formats are computed separately from
 * the same unit and mode codes, so a new mode must be handled in the series, marks and titles
 * alike. The graph_state functions are pure transitions on a state number that the caller keeps.
 */
#include "zmu/ide/graphanalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace zmu::ide {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Gear-factor unit to metres (or revolutions), and metres to the display unit.
constexpr std::array<double, 6> kGearUnit = {1000.0, 39.37007874015748, 1.0, 1.0, 360.0, kTwoPi};
constexpr std::array<double, 6> kDisplayUnit = {0.001, 0.0254, 1.0, 1.0, 1.0 / 360.0, 1.0 / kTwoPi};

// An index outside the table yields `otherwise`, so an unknown unit code cannot read past the end.
template <std::size_t N>
double Row(const std::array<double, N>& table, int index, double otherwise) {
    return index >= 0 && index < static_cast<int>(N) ? table[static_cast<std::size_t>(index)]
                                                     : otherwise;
}

std::string Format(const char* pattern, const char* a, const char* b = "") {
    char text[128];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// Mark rows per mode: series, sample, text, and whether it needs the marks flag.
struct MarkRow {
    int mode, series, sample;
    const char* text;
    bool needs_flag;
};
// A mark's text is tied to its mode and series, so these rows must follow any change to the series
// assignment in BuildGraphSeries.
constexpr MarkRow kMarks[] = {
    {0, 0, 50, "Real Position", true},     {0, 1, 250, "Desired Position", true},
    {0, 2, 450, "Real Velocity", true},    {0, 3, 650, "Desired Velocity", true},
    {1, 0, 50, "Position Error", false},   {1, 2, 250, "Velocity Error", false},
    {2, 0, 50, "Real Position", true},     {2, 1, 250, "Desired Position", true},
    {2, 3, 650, "MotorCommand", true},     {3, 0, 650, "I-Sense", false},
    {4, 1, 250, "MotorCommand", true},     {4, 2, 450, "Real Velocity", true},
    {4, 3, 650, "Desired Velocity", true},
};

struct Sampler {
    const LatchData& d;
    double h, rate, period;
    double x(int k) const { return d.params.x_start + k * h; }
    // Reads the sample before k, so k must be at least 1; velocity series therefore start at index
    // 1.
    double rate_of(const double* a, int k) const {
        return UnwrapDifference(a[k] - a[k - 1], period) / rate;
    }
};

void Fill(std::vector<GraphPoint>& s, const Sampler& p, int from, auto value) {
    s.reserve(kGraphPoints);
    for (int k = from; k < kGraphPoints; ++k) s.push_back({p.x(k), value(k)});
}

}  // namespace

// Corrects a jump across the modulo border by one period at most. With period 360, going from 359
// to 1 gives -358, which becomes 2. A period of zero or less switches the correction off.
double UnwrapDifference(double d, double period) {
    if (period <= 0.0) return d;
    if (d > period / 2) return d - period;
    if (d < -period / 2) return d + period;
    return d;
}

double ModuloPeriod(int position_unit, std::uint8_t norangelimit) {
    // A set norangelimit means positions do not wrap, and 0 tells UnwrapDifference to leave
    // differences alone.
    if (norangelimit != 0) return 0.0;
    switch (position_unit) {
        case wire::kUnitRev:
            return 1.0;
        case wire::kUnitDeg:
            return 360.0;
        case wire::kUnitRad:
            return kTwoPi;
        default:
            return 0.0;
    }
}

double PositionFactor(const wire::AXISCOM& axis, int display_unit) {
    if (display_unit < 0 || display_unit >= static_cast<int>(kDisplayUnit.size())) return 1.0;
    double f = axis.slsp.val;
    // Slits count four times. 1000 slits with gear unit 4, gear value 360 and display unit 4 give
    // 4000 * 360 / 360 / 360, about 11.11.
    if (axis.slsp.uden == wire::kSlspSlits) f *= 4.0;
    f *= Row(kGearUnit, axis.gf.uden, 1.0) / axis.gf.val;
    return f * Row(kDisplayUnit, display_unit, 1.0);
}

double TimeFactor(int time_unit, double dt) {
    if (time_unit == wire::kTimeMin) return 1.0 / 60.0;
    // Factors convert per second: a sample time of 0.002 gives 500 samples, and a zero sample time
    // falls back to 1.
    if (time_unit == wire::kTimeSample) return dt != 0.0 ? 1.0 / dt : 1.0;
    return 1.0;
}

double SampleInterval(bool ok, std::int32_t us, double start, double end) {
    // 1000 us gives 0.001 s. A failed read or a value outside the range, 100 itself included,
    // falls back to a thousandth of the time span.
    if (ok && us > 100 && us <= 5000) return us * 1e-6;
    return (end - start) * 0.001;
}

GraphSeries BuildGraphSeries(int mode, const LatchData& data, const GraphShow& show,
                             double modulo_period) {
    GraphSeries out;
    const double h = (data.params.x_end - data.params.x_start) * 0.001;
    // An empty time span would make the velocity divisor zero, so 1 takes its place; the x
    // positions still use the real h.
    const Sampler p{data, h, h != 0.0 ? h : 1.0, modulo_period};
    auto& s = out.series;
    const auto zero = [](int) { return 0.0; };
    // These lambdas hold references to the arguments and the sampler, which is fine because Fill
    // calls them before this function returns.
    const auto real = [&](int k) { return data.real[k]; };
    const auto desired = [&](int k) { return data.desired[k]; };
    const auto command = [&](int k) { return data.command[k]; };
    const auto real_v = [&](int k) { return p.rate_of(data.real, k); };
    const auto desired_v = [&](int k) { return p.rate_of(data.desired, k); };
    switch (mode) {
        case kModeStandard:
            if (show.rp) Fill(s[0], p, 0, real);
            if (show.dp) Fill(s[1], p, 0, desired);
            if (show.rv) Fill(s[2], p, 1, real_v);
            if (show.dv) Fill(s[3], p, 1, desired_v);
            break;
        case kModePositionError:
            if (show.any_position()) {
                Fill(s[0], p, 0, [&](int k) {
                    // The difference is unwrapped too, so desired 1 against real 359 with period
                    // 360 shows an error of 2, not -358.
                    return UnwrapDifference(data.desired[k] - data.real[k], modulo_period);
                });
                Fill(s[1], p, 0, zero);
            }
            if (show.any_velocity()) {
                Fill(s[2], p, 1, [&](int k) { return desired_v(k) - real_v(k); });
                Fill(s[3], p, 0, zero);
            }
            break;
        case kModeMotorCommand:
            if (show.rp) Fill(s[0], p, 0, real);
            if (show.dp) Fill(s[1], p, 0, desired);
            if (show.rv) Fill(s[2], p, 0, zero);
            if (show.dv) Fill(s[3], p, 0, command);
            break;
        case kModeISense:
            // This mode ignores the show flags and draws the command samples unconditionally.
            Fill(s[0], p, 0, command);
            break;
        case kModeMcpOverVel:
            if (show.rp) Fill(s[0], p, 0, zero);
            if (show.dp) Fill(s[1], p, 0, command);
            if (show.rv) Fill(s[2], p, 1, real_v);
            if (show.dv) Fill(s[3], p, 1, desired_v);
            break;
        default:
            break;
    }
    const std::array<bool, 4> shown = {show.rp, show.dp, show.rv, show.dv};
    for (const MarkRow& m : kMarks) {
        // An empty series gets no mark, so this loop has to run after the series are filled.
        if (m.mode != mode || s[static_cast<std::size_t>(m.series)].empty()) continue;
        if (m.needs_flag && !(show.marks && shown[static_cast<std::size_t>(m.series)])) continue;
        out.marks.push_back({m.series, m.sample, m.text});
    }
    return out;
}

std::string AxisLabelFormat(double min, double max, int ticks) {
    const double step = ticks > 1 ? (max - min) / (ticks - 1) : 0.0;
    // The negated comparison also catches NaN, a single tick and a reversed range.
    if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(min)) return "%g";
    const int step_digit = static_cast<int>(std::floor(std::log10(step)));
    // The fewest decimals that show every tick as it is: at most one past the step's first digit,
    // none for steps of 100 and more.
    const int most = step_digit >= 2 ? 0 : std::max(0, -step_digit) + 1;
    int decimals = 0;
    // Tests whether d decimals show all ticks without loss. From 0 to 1 with 5 ticks the step is
    // 0.25, which fails for 0 and 1 decimals and ends at 2, giving "%.2f".
    const auto exact = [&](int d) {
        const double scale = std::pow(10.0, d);
        for (int k = 0; k < ticks; ++k) {
            const double v = (min + k * step) * scale;
            // The tolerance grows with the value, so floating-point noise does not demand extra
            // decimals.
            if (std::fabs(v - std::round(v)) > 1e-6 + 1e-9 * std::fabs(v)) return false;
        }
        return true;
    };
    while (decimals < most && !exact(decimals)) ++decimals;
    const double largest = std::max(std::fabs(min), std::fabs(max));
    const int largest_digit = largest > 0.0 ? static_cast<int>(std::floor(std::log10(largest))) : 0;
    const int sign = min < 0.0 ? 1 : 0;
    const int width = sign + std::max(1, largest_digit + 1) + (decimals > 0 ? 1 + decimals : 0);
    if (width <= 9) return "%." + std::to_string(decimals) + "f";
    // Labels wider than nine characters switch to exponent form with enough digits to tell
    // neighbouring ticks apart. From 0 to 1E10 with 5 ticks the result is "%.2e".
    return "%." + std::to_string(std::clamp(largest_digit - step_digit + 1, 1, 8)) + "e";
}

AxisTitles GraphAxisTitles(int mode, int position_unit, int time_unit, const GraphShow& show,
                           bool cyclic_torque) {
    AxisTitles t;
    const char* pu = PositionUnitName(position_unit);
    const char* tu = TimeUnitName(time_unit);
    t.x = Format("Time [%s]", tu);
    const bool pos = show.any_position();
    const bool vel = show.any_velocity();
    switch (mode) {
        case kModeStandard:
            if (pos) t.y1 = Format("Position [%s]", pu);
            if (vel) t.y2 = Format("Velocity [%s/%s]", pu, tu);
            break;
        case kModePositionError:
            if (pos) t.y1 = Format("Position Error [%s]", pu);
            if (vel) t.y2 = Format("Velocity Error [%s/%s]", pu, tu);
            break;
        case kModeMotorCommand:
            if (pos) t.y1 = Format("Position [%s]", pu);
            // The second axis title follows the velocity flags here, because the command is drawn
            // in the slot that show.dv controls.
            if (vel) t.y2 = Format("MotorCommand [%s]", cyclic_torque ? "dig" : "V");
            break;
        case kModeISense:
            t.y1 = Format("I-Sense [%s]", "A");
            break;
        case kModeMcpOverVel:
            if (pos) t.y1 = Format("MotorCommand [%s]", "V");
            if (vel) t.y2 = Format("Velocity [%s/%s]", pu, tu);
            break;
        default:
            break;
    }
    return t;
}

namespace graph_state {
// States 3 to 11 form three lanes that advance by 3: AtLineStart takes 3, 4, 5 to 6, 7, 8, and
// WhileLineDrawn takes those to 9, 10, 11. A new latch read picks lane 5 or 3 and drops any line
// progress.
int AfterLatchRead(int s) {
    return s == 2 || s == 5 || s == 8 || s == 11 ? 5 : 3;
}
// Leads a drawn line back to the start of its lane, 11 to 5 for example, and leaves other states
// as they are.
int AfterAltKeyUp(int s) {
    return s == 11 ? 5 : s == 9 ? 3 : s == 10 ? 4 : s;
}
int AtLineStart(int s) {
    return s == 5 ? 8 : s == 4 ? 7 : s == 3 ? 6 : s;
}
int WhileLineDrawn(int s) {
    return s == 8 ? 11 : s == 7 ? 10 : s == 6 ? 9 : s;
}
// Unlike AfterAltKeyUp, a state without a drawn line falls to 0 here.
int AfterFilterDialog(int s) {
    return s == 11 ? 5 : s == 10 ? 4 : s == 9 ? 3 : 0;
}
int AfterMotionLatch(int s, int mode) {
    // Mode 2 overrides the previous state; otherwise the lanes of 4 and 5 both end in 4.
    if (mode == 2) return 2;
    return s == 4 || s == 5 || s == 7 || s == 8 || s == 10 || s == 11 ? 4 : 1;
}
}  // namespace graph_state

}  // namespace zmu::ide
