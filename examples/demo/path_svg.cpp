/*
 * Draws a sampled three-axis path as an SVG picture: the first two axes against each other on top,
 * the third over time below. WritePathSvg opens the file, writes the header and lets the two plot
 * functions add their parts before the title and closing tag. Each plot first works out its data
 * range and fixes it in a Frame, which then maps data to picture coordinates for the axes, ticks
 * and curve alike, so these stay aligned. The plots read the first point unconditionally and rely
 * on WritePathSvg to refuse an empty path.
 */
#include "path_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace demo {

namespace {

// A rectangle of the picture and the data range it shows.
struct Frame {
    double left, top, width, height;
    // Neither range may be empty, since X and Y divide by its span; the plot functions ensure this
    // before they build a Frame.
    double x0, x1, y0, y1;

    double X(double x) const { return left + (x - x0) * width / (x1 - x0); }
    // SVG's y grows downwards, so the value is subtracted from the bottom edge: with top 510 and
    // height 100, y0 lands on 610 and y1 on 510.
    double Y(double y) const { return top + height - (y - y0) * height / (y1 - y0); }
};

std::string Number(double v) {
    char text[32];
    // Rounding leftovers near zero, and a negative zero, are printed as a plain 0.
    std::snprintf(text, sizeof text, "%g", std::abs(v) < 1e-9 ? 0.0 : v);
    return text;
}

// A range that is never empty, widened by `margin` of its span on both sides.
void Widen(double& low, double& high, double margin) {
    // A constant value of 5 becomes 4 to 6 here; a margin of 0.1 then widens it to 3.8 to 6.2.
    if (high - low < 1e-9) low -= 1.0, high += 1.0;
    const double m = (high - low) * margin;
    low -= m, high += m;
}

void Axes(std::FILE* f, const Frame& fr, const std::string& xlabel, const std::string& ylabel) {
    std::fprintf(f, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
                    "stroke=\"#444\"/>\n", fr.left, fr.top, fr.width, fr.height);
    for (double t : NiceTicks(fr.x0, fr.x1, 6)) {
        const double x = fr.X(t), y = fr.top + fr.height;
        std::fprintf(f, "<line class=\"xtick\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#444\"/>"
                        "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n",
                     x, y, x, y + 5, x, y + 18, Number(t).c_str());
    }
    for (double t : NiceTicks(fr.y0, fr.y1, 5)) {
        const double y = fr.Y(t);
        std::fprintf(f, "<line class=\"ytick\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#444\"/>"
                        "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n",
                     fr.left - 5, y, fr.left, y, fr.left - 8, y + 4, Number(t).c_str());
    }
    std::fprintf(f, "<text class=\"xlabel\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n",
                 fr.left + fr.width / 2, fr.top + fr.height + 36, xlabel.c_str());
    const double ly = fr.top + fr.height / 2;
    // The rotation is about the label's own anchor point, so the text turns upright without moving
    // away.
    std::fprintf(f, "<text class=\"ylabel\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" "
                    "transform=\"rotate(-90 %.1f %.1f)\">%s</text>\n",
                 fr.left - 50, ly, fr.left - 50, ly, ylabel.c_str());
}

void Polyline(std::FILE* f, const Frame& fr, const std::vector<std::array<double, 2>>& xy) {
    std::fprintf(f, "<polyline fill=\"none\" stroke=\"steelblue\" stroke-width=\"2\" points=\"");
    for (const auto& p : xy) std::fprintf(f, "%.2f,%.2f ", fr.X(p[0]), fr.Y(p[1]));
    std::fprintf(f, "\"/>\n");
}

// The XY path at equal scale in a square frame.
void XyPlot(std::FILE* f, const PathPicture& p) {
    double x0 = p.points[0][0], x1 = x0, y0 = p.points[0][1], y1 = y0;
    for (const auto& q : p.points) {
        x0 = std::min(x0, q[0]), x1 = std::max(x1, q[0]);
        y0 = std::min(y0, q[1]), y1 = std::max(y1, q[1]);
    }
    // The larger extent serves both axes, which keeps shapes undistorted: a path of 100 by 40 gets
    // a span of 110 each way, centred. The factor leaves 5 % of the span or a little less free at
    // each end of the longer side, and the floor of 1e-6 covers a path that never moves.
    const double span = std::max({x1 - x0, y1 - y0, 1e-6}) * 1.1;
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const Frame fr{90, 20, 420, 420, cx - span / 2, cx + span / 2, cy - span / 2, cy + span / 2};
    Axes(f, fr, p.names[0] + " [" + p.units[0] + "]", p.names[1] + " [" + p.units[1] + "]");
    std::vector<std::array<double, 2>> xy;
    for (const auto& q : p.points) xy.push_back({q[0], q[1]});
    Polyline(f, fr, xy);
    // The start as a ring around the end's dot: both stay visible where the path closes.
    const auto& a = p.points.front();
    const auto& b = p.points.back();
    // The dot is written after the ring because later SVG elements are painted on top.
    std::fprintf(f, "<circle class=\"start\" cx=\"%.2f\" cy=\"%.2f\" r=\"8\" fill=\"none\" stroke=\"green\" "
                    "stroke-width=\"3\"/>\n<circle class=\"end\" cx=\"%.2f\" cy=\"%.2f\" r=\"4\" fill=\"red\"/>\n",
                 fr.X(a[0]), fr.Y(a[1]), fr.X(b[0]), fr.Y(b[1]));
}

// The third axis over time.
void TimePlot(std::FILE* f, const PathPicture& p) {
    double z0 = p.points[0][2], z1 = z0;
    for (const auto& q : p.points) z0 = std::min(z0, q[2]), z1 = std::max(z1, q[2]);
    Widen(z0, z1, 0.1);
    // n samples enclose n - 1 intervals: 1001 samples of 0.001 s end at 1 s.
    const double end = p.sample_seconds * static_cast<double>(p.points.size() - 1);
    // A single sample gives an end time of 0, so a tiny positive width keeps the time range from
    // being empty.
    const Frame fr{90, 510, 420, 100, 0.0, std::max(end, 1e-6), z0, z1};
    Axes(f, fr, "time [s]", p.names[2] + " [" + p.units[2] + "]");
    std::vector<std::array<double, 2>> tz;
    for (std::size_t i = 0; i < p.points.size(); ++i)
        tz.push_back({p.sample_seconds * static_cast<double>(i), p.points[i][2]});
    Polyline(f, fr, tz);
}

}  // namespace

// Returns the multiples of a round step (1, 2 or 5 times a power of ten) within the range. The
// step is the first one not below range / count, so count is a target, not an exact number. For 0
// to 110 and count 6, raw is 18.3 and power 10; 10 is too small, 20 fits, and the ticks are 0, 20,
// .. 100.
std::vector<double> NiceTicks(double low, double high, int count) {
    std::vector<double> ticks;
    // Written as a negation so that a NaN bound is refused too.
    if (!(high > low) || count < 1) return ticks;
    const double raw = (high - low) / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw) {
            step = m * power;
            break;
        }
    // The tolerance keeps a tick that lies on an end of the range: 0.3 / 0.1 comes out just below
    // 3 in floating point, and floor alone would lose it. Counting in whole steps also avoids the
    // error that repeated addition would build up.
    const auto first = static_cast<long long>(std::ceil(low / step - 1e-9));
    const auto last = static_cast<long long>(std::floor(high / step + 1e-9));
    for (long long k = first; k <= last; ++k) ticks.push_back(static_cast<double>(k) * step);
    return ticks;
}

bool WritePathSvg(const std::string& path, const PathPicture& picture) {
    // Checked before the file is opened, since mode "w" would already have emptied an existing
    // picture.
    if (picture.points.empty()) return false;
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    std::fprintf(f, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"560\" height=\"730\" "
                    "viewBox=\"0 0 560 730\" font-family=\"sans-serif\" font-size=\"12\">\n"
                    "<rect width=\"560\" height=\"730\" fill=\"white\"/>\n");
    XyPlot(f, picture);
    TimePlot(f, picture);
    std::fprintf(f, "<text class=\"title\" x=\"280\" y=\"695\" text-anchor=\"middle\" font-size=\"14\">"
                    "Path of %s and %s, %s below: %zu samples of %g ms</text>\n"
                    "<text x=\"280\" y=\"715\" text-anchor=\"middle\">green ring: start, red dot: end"
                    "</text>\n</svg>\n",
                 picture.names[0].c_str(), picture.names[1].c_str(), picture.names[2].c_str(),
                 picture.points.size(), picture.sample_seconds * 1000.0);
    // Closing writes out what is still buffered, so a failure at that point, such as a full disk,
    // is reported as false.
    return std::fclose(f) == 0;
}

}  // namespace demo
