// The demo's path picture, read back as a user's viewer would place its elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "path_svg.h"

namespace {

using demo::NiceTicks;
using demo::PathPicture;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every number of attribute `name` in the elements whose text matches `element`.
std::vector<double> Attributes(const std::string& svg, const std::string& element,
                               const std::string& name) {
    std::vector<double> values;
    const std::regex e("<" + element + "[^>]*>");
    const std::regex a(" " + name + "=\"([-0-9.]+)\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), e); it != std::sregex_iterator();
         ++it) {
        std::smatch m;
        const std::string text = it->str();
        if (std::regex_search(text, m, a)) values.push_back(std::stod(m[1]));
    }
    return values;
}

// A closed path: a square of 20 mm with the third axis lifting and lowering on the way.
PathPicture ClosedSquare() {
    PathPicture p;
    p.names = {"X", "Y", "Z"};
    p.units = {"mm", "mm", "mm"};
    p.sample_seconds = 0.001;
    const double corners[5][2] = {{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}};
    for (int side = 0; side < 4; ++side)
        for (int k = 0; k < 100; ++k) {
            const double f = k / 100.0;
            p.points.push_back({corners[side][0] + f * (corners[side + 1][0] - corners[side][0]),
                                corners[side][1] + f * (corners[side + 1][1] - corners[side][1]),
                                std::sin(M_PI * (side * 100 + k) / 400.0) * 5.0});
        }
    p.points.push_back({0, 0, 0});
    return p;
}

TEST(PathPicture, TicksAreRoundNumbersCoveringTheRange) {
    struct Case {
        double low, high;
        std::vector<double> ticks;
    };
    const Case cases[] = {
        {0, 20, {0, 5, 10, 15, 20}},
        {-1.1, 21.1, {0, 5, 10, 15, 20}},
        {0.0, 1.0, {0, 0.2, 0.4, 0.6, 0.8, 1.0}},
        {-7, 7, {-5, 0, 5}},
        {-7, 7.5, {-5, 0, 5}},
    };
    for (const Case& c : cases) {
        const std::vector<double> t = NiceTicks(c.low, c.high, 5);
        ASSERT_EQ(t.size(), c.ticks.size()) << c.low << ".." << c.high;
        for (std::size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], c.ticks[i], 1e-12);
    }
    EXPECT_TRUE(NiceTicks(1, 1, 5).empty());
}

TEST(PathPicture, HasAxesTicksGridUnitsAndATitleAboveThePlots) {
    const std::string file = testing::TempDir() + "square.svg";
    ASSERT_TRUE(demo::WritePathSvg(file, ClosedSquare()));
    const std::string svg = ReadAll(file);
    EXPECT_NE(svg.find(">X [mm]</text>"), std::string::npos) << svg.substr(0, 400);
    EXPECT_NE(svg.find(">Y [mm]</text>"), std::string::npos);
    EXPECT_NE(svg.find(">Z [mm]</text>"), std::string::npos);
    EXPECT_NE(svg.find(">time [s]</text>"), std::string::npos);
    // The path and each of the three axes over time: four plots with ticks on both axes.
    EXPECT_EQ(Attributes(svg, "rect x=", "height").size(), 4u);
    EXPECT_GE(Attributes(svg, "line class=\"xtick\"", "x1").size(), 16u);
    EXPECT_GE(Attributes(svg, "line class=\"ytick\"", "y1").size(), 12u);
    EXPECT_GE(Attributes(svg, "line class=\"grid\"", "x1").size(), 20u);
    // Each axis has its own plot over time: X, Y and Z are y labels.
    // Each axis has its own plot over time: X and Y name the path's axes and one time plot each.
    auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = svg.find(text); at != std::string::npos; at = svg.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(">X [mm]</text>"), 2u);
    EXPECT_EQ(count(">Y [mm]</text>"), 2u);
    EXPECT_EQ(count(">Z [mm]</text>"), 1u);
    // The title lies above every plot, tick and marker.
    const std::vector<double> title = Attributes(svg, "text class=\"title\"", "y");
    ASSERT_EQ(title.size(), 1u);
    for (double y : Attributes(svg, "rect x=", "y")) EXPECT_GT(y, title[0] + 10);
    for (double y : Attributes(svg, "circle", "cy")) EXPECT_GT(y - 10, title[0]);
}

// The corners of every arrow head: its tip first.
std::vector<std::vector<double>> Arrows(const std::string& svg) {
    std::vector<std::vector<double>> arrows;
    const std::regex e("<polygon class=\"direction\"[^>]* points=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), e); it != std::sregex_iterator();
         ++it) {
        std::vector<double> v;
        std::string text = (*it)[1];
        for (char& c : text)
            if (c == ',') c = ' ';
        std::istringstream in(text);
        for (double d; in >> d;) v.push_back(d);
        arrows.push_back(v);
    }
    return arrows;
}

TEST(PathPicture, DirectionMarksPointTheWayThePathWasMoved) {
    // The square is moved counter-clockwise from its lower left corner: right along the bottom,
    // up the right side (screen y falls), left along the top, down the left side.
    const std::string file = testing::TempDir() + "arrows.svg";
    ASSERT_TRUE(demo::WritePathSvg(file, ClosedSquare()));
    const auto arrows = Arrows(ReadAll(file));
    ASSERT_GE(arrows.size(), 4u);
    int right = 0, up = 0, left = 0, down = 0;
    for (const auto& a : arrows) {
        ASSERT_EQ(a.size(), 6u);
        const double dx = a[0] - (a[2] + a[4]) / 2, dy = a[1] - (a[3] + a[5]) / 2;
        if (dx > 3 && std::abs(dy) < 1) ++right;
        if (dy < -3 && std::abs(dx) < 1) ++up;
        if (dx < -3 && std::abs(dy) < 1) ++left;
        if (dy > 3 && std::abs(dx) < 1) ++down;
    }
    EXPECT_GE(right, 1);
    EXPECT_GE(up, 1);
    EXPECT_GE(left, 1);
    EXPECT_GE(down, 1);
    // Reversed, every arrow turns round.
    PathPicture back = ClosedSquare();
    std::reverse(back.points.begin(), back.points.end());
    ASSERT_TRUE(demo::WritePathSvg(file, back));
    const auto reversed = Arrows(ReadAll(file));
    ASSERT_EQ(reversed.size(), arrows.size());
    for (std::size_t i = 0; i < arrows.size(); ++i) {
        const auto& a = arrows[i];
        const auto& b = reversed[arrows.size() - 1 - i];
        const double adx = a[0] - (a[2] + a[4]) / 2, bdx = b[0] - (b[2] + b[4]) / 2;
        const double ady = a[1] - (a[3] + a[5]) / 2, bdy = b[1] - (b[3] + b[5]) / 2;
        EXPECT_LT(adx * bdx + ady * bdy, 0.0) << i;
    }
}

TEST(PathPicture, PointsStandAtTheirTimesAcrossAGap) {
    // Two runs of 100 points with 30 samples missing between them: the time plots end at the
    // last point's time, not at the point count.
    PathPicture p = ClosedSquare();
    p.points.resize(200);
    p.times.clear();
    for (int i = 0; i < 200; ++i) p.times.push_back(0.001 * (i < 100 ? i : i + 30));
    const std::string file = testing::TempDir() + "gap.svg";
    ASSERT_TRUE(demo::WritePathSvg(file, p));
    const std::string svg = ReadAll(file);
    // The bottom time axis has a tick at 0.2 s (the last point lies at 0.229 s); without the gap's
    // 30 samples it would end at 0.199 s, short of that tick.
    EXPECT_NE(svg.find(">0.2</text>"), std::string::npos);
    PathPicture dense = p;
    dense.times.clear();
    ASSERT_TRUE(demo::WritePathSvg(file, dense));
    EXPECT_EQ(ReadAll(file).find(">0.2</text>"), std::string::npos);
}

TEST(PathPicture, StartAndEndStayVisibleOnAClosedPath) {
    const std::string file = testing::TempDir() + "closed.svg";
    ASSERT_TRUE(demo::WritePathSvg(file, ClosedSquare()));
    const std::string svg = ReadAll(file);
    const auto start_x = Attributes(svg, "circle class=\"start\"", "cx");
    const auto end_x = Attributes(svg, "circle class=\"end\"", "cx");
    const auto start_r = Attributes(svg, "circle class=\"start\"", "r");
    const auto end_r = Attributes(svg, "circle class=\"end\"", "r");
    ASSERT_EQ(start_x.size(), 1u);
    ASSERT_EQ(end_x.size(), 1u);
    EXPECT_DOUBLE_EQ(start_x[0], end_x[0]);  // the path closes
    // The start is an unfilled ring wider than the end's dot, so neither hides the other.
    EXPECT_GT(start_r[0], end_r[0] + 2);
    EXPECT_NE(svg.find("fill=\"none\" stroke=\"green\""), std::string::npos);
}

TEST(PathPicture, NothingToDrawWritesNothing) {
    PathPicture empty;
    EXPECT_FALSE(demo::WritePathSvg(testing::TempDir() + "empty.svg", empty));
}

}  // namespace
