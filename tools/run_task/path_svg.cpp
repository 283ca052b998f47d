/*
 * Draws a recorded path as one SVG page: a square XY plot on top and three plots over time below
 * it. WritePathSvg prints every element into one collected text and puts it in place of the file
 * only after the closing tag. Each plot first finds the range of its data and builds a Frame from
 * it; the axes and the curve go through that same Frame, so ticks and data line up. SVG paints
 * later elements over earlier ones, so the order of the print calls is also the stacking order:
 * grid, border, ticks, curve, then marks.
 */
#include "path_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zmu/files/files.h"

namespace demo {

namespace {

// Page units. The XY frame ends at 60 + 420 = 480 and its x label sits at 514, above the first
// time plot at 545. The third time plot starts at 545 + 2 * 135 = 815, ends at 905 and has its x
// label at 939, still inside 960. A change to one value has to keep these gaps.
constexpr double kWidth = 560, kHeight = 960;
constexpr double kPlotLeft = 90, kPlotWidth = 420;
constexpr double kXyTop = 60, kXySize = 420;
constexpr double kTimeTop = 545, kTimeHeight = 90, kTimeStep = 135;
constexpr int kDirectionMarks = 8;

// A rectangle of the picture and the data range it shows.
struct Frame {
    double left, top, width, height;
    // Both ranges must have a length above zero, since X and Y divide by it; XyPlot and TimePlot
    // force a minimum before they build a frame.
    double x0, x1, y0, y1;

    double X(double x) const { return left + (x - x0) * width / (x1 - x0); }
    // SVG's y grows downwards, so the range is flipped: with top 60 and height 420, y0 lands on
    // 480 and y1 on 60.
    double Y(double y) const { return top + height - (y - y0) * height / (y1 - y0); }
};

std::string Number(double v) {
    char text[32];
    // Values next to zero print as plain 0, which also keeps %g from writing a negative zero as
    // -0.
    std::snprintf(text, sizeof text, "%g", std::abs(v) < 1e-9 ? 0.0 : v);
    return text;
}

// A range that is never empty, widened by `margin` of its span on both sides.
void Widen(double& low, double& high, double margin) {
    // A flat curve gets a range of 2 around its value: 5 to 5 becomes 4 to 6, and a margin of 0.1
    // then gives 3.8 to 6.2.
    if (high - low < 1e-9) low -= 1.0, high += 1.0;
    const double m = (high - low) * margin;
    low -= m, high += m;
}

// Grid lines at the ticks, under the data.
void Grid(std::FILE* f, const Frame& fr, const std::vector<double>& xs,
          const std::vector<double>& ys) {
    for (double t : xs)
        std::fprintf(f,
                     "<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
                     "stroke=\"#ddd\"/>\n",
                     fr.X(t), fr.top, fr.X(t), fr.top + fr.height);
    for (double t : ys)
        std::fprintf(f,
                     "<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
                     "stroke=\"#ddd\"/>\n",
                     fr.left, fr.Y(t), fr.left + fr.width, fr.Y(t));
}

void Axes(std::FILE* f, const Frame& fr, const std::string& xlabel, const std::string& ylabel) {
    // The same tick values serve the grid, the tick marks and the numbers.
    const std::vector<double> xs = NiceTicks(fr.x0, fr.x1, 6), ys = NiceTicks(fr.y0, fr.y1, 4);
    Grid(f, fr, xs, ys);
    std::fprintf(f,
                 "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
                 "stroke=\"#444\"/>\n",
                 fr.left, fr.top, fr.width, fr.height);
    for (double t : xs) {
        const double x = fr.X(t), y = fr.top + fr.height;
        std::fprintf(f,
                     "<line class=\"xtick\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
                     "stroke=\"#444\"/>"
                     "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n",
                     x, y, x, y + 5, x, y + 18, Number(t).c_str());
    }
    for (double t : ys) {
        const double y = fr.Y(t);
        std::fprintf(f,
                     "<line class=\"ytick\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
                     "stroke=\"#444\"/>"
                     "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n",
                     fr.left - 5, y, fr.left, y, fr.left - 8, y + 4, Number(t).c_str());
    }
    if (!xlabel.empty())
        std::fprintf(
            f, "<text class=\"xlabel\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n",
            fr.left + fr.width / 2, fr.top + fr.height + 34, xlabel.c_str());
    const double ly = fr.top + fr.height / 2;
    // The rotation centre is the text's own anchor point, so the label turns in place.
    std::fprintf(f,
                 "<text class=\"ylabel\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" "
                 "transform=\"rotate(-90 %.1f %.1f)\">%s</text>\n",
                 fr.left - 50, ly, fr.left - 50, ly, ylabel.c_str());
}

void Polyline(std::FILE* f, const Frame& fr, const std::vector<std::array<double, 2>>& xy) {
    std::fprintf(f, "<polyline fill=\"none\" stroke=\"steelblue\" stroke-width=\"2\" points=\"");
    for (const auto& p : xy) std::fprintf(f, "%.2f,%.2f ", fr.X(p[0]), fr.Y(p[1]));
    std::fprintf(f, "\"/>\n");
}

// Arrow heads at even distances along the drawn path, pointing the way it was moved.
void DirectionMarks(std::FILE* f, const std::vector<std::array<double, 2>>& screen) {
    // Path length from the start to each point, in page units. It never decreases, which the
    // search below relies on.
    std::vector<double> along(screen.size(), 0.0);
    for (std::size_t i = 1; i < screen.size(); ++i)
        along[i] = along[i - 1] +
                   std::hypot(screen[i][0] - screen[i - 1][0], screen[i][1] - screen[i - 1][1]);
    const double length = along.back();
    if (length < 40.0) return;  // too short to tell a direction from marks
    // Segment i runs from point i - 1 to point i, so the search starts at 1. It isn't reset
    // between marks because the wanted distance only grows.
    std::size_t i = 1;
    for (int k = 0; k < kDirectionMarks; ++k) {
        // The middle of the k-th of eight equal parts: a length of 800 gives 50, 150 and so on up
        // to 750.
        const double at = length * (k + 0.5) / kDirectionMarks;
        while (i + 1 < screen.size() && along[i] < at) ++i;
        const double dx = screen[i][0] - screen[i - 1][0], dy = screen[i][1] - screen[i - 1][1];
        const double d = std::hypot(dx, dy);
        // A segment without length has no direction and would divide by zero.
        if (d <= 0.0) continue;
        const double ux = dx / d, uy = dy / d, s = 7.0;
        // The mark sits on the segment's end point, not exactly at the wanted distance. For a move
        // to the right through (100, 100) the tip is (107, 100) and the back corners are (93,
        // 104.9) and (93, 95.1).
        const double tx = screen[i][0], ty = screen[i][1];
        std::fprintf(f,
                     "<polygon class=\"direction\" fill=\"steelblue\" points=\"%.2f,%.2f %.2f,%.2f "
                     "%.2f,%.2f\"/>\n",
                     tx + ux * s, ty + uy * s, tx - ux * s - uy * s * 0.7,
                     ty - uy * s + ux * s * 0.7, tx - ux * s + uy * s * 0.7,
                     ty - uy * s - ux * s * 0.7);
    }
}

// The XY path at equal scale in a square frame.
void XyPlot(std::FILE* f, const PathPicture& p) {
    double x0 = p.points[0][0], x1 = x0, y0 = p.points[0][1], y1 = y0;
    for (const auto& q : p.points) {
        x0 = std::min(x0, q[0]), x1 = std::max(x1, q[0]);
        y0 = std::min(y0, q[1]), y1 = std::max(y1, q[1]);
    }
    // The larger extent counts for both directions, plus 5% on each side; 1e-6 keeps the range
    // usable when the path never moves. X from 0 to 100 and Y from 0 to 40 give a span of 110,
    // shown as -5 to 105 and -35 to 75.
    const double span = std::max({x1 - x0, y1 - y0, 1e-6}) * 1.1;
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const Frame fr{kPlotLeft,     kXyTop,        kXySize,       kXySize,
                   cx - span / 2, cx + span / 2, cy - span / 2, cy + span / 2};
    Axes(f, fr, p.names[0] + " [" + p.units[0] + "]", p.names[1] + " [" + p.units[1] + "]");
    std::vector<std::array<double, 2>> xy, screen;
    // Polyline takes data units and maps them itself, while DirectionMarks needs page units for
    // its minimum length and arrow size.
    for (const auto& q : p.points) {
        xy.push_back({q[0], q[1]});
        screen.push_back({fr.X(q[0]), fr.Y(q[1])});
    }
    Polyline(f, fr, xy);
    DirectionMarks(f, screen);
    // The start as a ring around the end's dot: both stay visible where the path closes.
    const auto& a = p.points.front();
    const auto& b = p.points.back();
    std::fprintf(
        f,
        "<circle class=\"start\" cx=\"%.2f\" cy=\"%.2f\" r=\"8\" fill=\"none\" stroke=\"green\" "
        "stroke-width=\"3\"/>\n<circle class=\"end\" cx=\"%.2f\" cy=\"%.2f\" r=\"4\" "
        "fill=\"red\"/>\n",
        fr.X(a[0]), fr.Y(a[1]), fr.X(b[0]), fr.Y(b[1]));
}

// Points beyond the end of the time list fall back to index times sample time: at 0.001 s, point
// 250 lies at 0.25 s.
double TimeOf(const PathPicture& p, std::size_t i) {
    return i < p.times.size() ? p.times[i] : p.sample_seconds * static_cast<double>(i);
}

// Axis `axis` over time, the `row`-th plot below the path.
void TimePlot(std::FILE* f, const PathPicture& p, std::size_t axis, int row) {
    double v0 = p.points[0][axis], v1 = v0;
    for (const auto& q : p.points) v0 = std::min(v0, q[axis]), v1 = std::max(v1, q[axis]);
    Widen(v0, v1, 0.1);
    // The time range runs from 0 to the last point's time, so times have to ascend. The minimum
    // keeps a single point at time 0 from giving an empty range.
    const double end = std::max(TimeOf(p, p.points.size() - 1), 1e-6);
    const Frame fr{kPlotLeft, kTimeTop + kTimeStep * row, kPlotWidth, kTimeHeight, 0.0, end, v0,
                   v1};
    // Only the lowest plot names the time axis, as all three share one range.
    Axes(f, fr, row == 2 ? "time [s]" : "", p.names[axis] + " [" + p.units[axis] + "]");
    std::vector<std::array<double, 2>> tv;
    for (std::size_t i = 0; i < p.points.size(); ++i)
        tv.push_back({TimeOf(p, i), p.points[i][axis]});
    Polyline(f, fr, tv);
}

}  // namespace

// The range divided by `count` is rounded up to 1, 2, 5 or 10 times a power of ten. For -5 to 105
// and a count of 6 the raw step is 18.3, the power 10 and the step 20, which gives 0, 20, 40, 60,
// 80 and 100.
std::vector<double> NiceTicks(double low, double high, int count) {
    std::vector<double> ticks;
    // Written as a negation so that a NaN bound also ends here with no ticks.
    if (!(high > low) || count < 1) return ticks;
    const double raw = (high - low) / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw) {
            step = m * power;
            break;
        }
    // The small tolerance keeps a tick that lies on the edge of the range when the division is off
    // by a rounding error.
    const auto first = static_cast<long long>(std::ceil(low / step - 1e-9));
    const auto last = static_cast<long long>(std::floor(high / step + 1e-9));
    // Each tick is a whole multiple of the step, so no error adds up as it would with repeated
    // addition.
    for (long long k = first; k <= last; ++k) ticks.push_back(static_cast<double>(k) * step);
    return ticks;
}

bool WritePathSvg(const std::string& path, const PathPicture& picture, std::string* why) {
    // The plots read the first and last point without checking; *why stays as it was here.
    if (picture.points.empty()) return false;
    // Collected whole, then put in place of the file (never written into a FIFO or a device).
    zmu::files::CollectedText text;
    std::FILE* f = text.stream();
    if (f == nullptr) return false;
    std::fprintf(f,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" height=\"%g\" "
                 "viewBox=\"0 0 %g %g\" font-family=\"sans-serif\" font-size=\"12\">\n"
                 "<rect width=\"%g\" height=\"%g\" fill=\"white\"/>\n",
                 kWidth, kHeight, kWidth, kHeight, kWidth, kHeight);
    const auto& n = picture.names;
    std::fprintf(f,
                 "<text class=\"title\" x=\"%g\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">"
                 "Path of %s and %s; %s, %s and %s over time</text>\n"
                 "<text x=\"%g\" y=\"42\" text-anchor=\"middle\">%zu samples of %g ms. "
                 "Green ring: start, red dot: end, arrows: direction of the move</text>\n",
                 kWidth / 2, n[0].c_str(), n[1].c_str(), n[0].c_str(), n[1].c_str(), n[2].c_str(),
                 kWidth / 2, picture.points.size(), picture.sample_seconds * 1000.0);
    XyPlot(f, picture);
    // The row is both the axis index and the plot's place from the top.
    for (int row = 0; row < 3; ++row) TimePlot(f, picture, static_cast<std::size_t>(row), row);
    std::fprintf(f, "</svg>\n");
    int error = 0;
    const zmu::files::WriteStatus status = text.WriteTo(path, &error);
    if (status == zmu::files::WriteStatus::Ok) return true;
    if (why != nullptr) *why = path + " " + zmu::files::WriteFailureText(path, status, error);
    return false;
}

}  // namespace demo
