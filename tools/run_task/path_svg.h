// The picture of a recorded path: the title above; the XY path of the first two axes at equal
// scale with axes, ticks, grid lines, the axis names and units, direction marks along the path,
// and start and end marked so that both stay visible on a closed path; below it each of the three
// axes over time, on one time scale.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace demo {

struct PathPicture {
    std::array<std::string, 3> names;  // "A1", "X", ...
    std::array<std::string, 3> units;  // "mm", "deg", ...
    double sample_seconds = 0.0;       // time of one controller sample
    std::vector<std::array<double, 3>> points;
    // The time of each point in seconds; empty: one point every sample_seconds.
    std::vector<double> times;
};

// Ticks at 1, 2 or 5 times a power of ten covering [low, high], about `count` of them.
std::vector<double> NiceTicks(double low, double high, int count);

// False when the file cannot be written (its name and the reason into *why, when given) or there
// is no point.
bool WritePathSvg(const std::string& path, const PathPicture& picture, std::string* why = nullptr);

}  // namespace demo
