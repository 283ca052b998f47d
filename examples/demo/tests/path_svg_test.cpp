// The demo's path picture, read back as a user's viewer would place its elements.
#include <gtest/gtest.h>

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
std::vector<double> Attributes(const std::string& svg, const std::string& element, const std::string& name) {
    std::vector<double> values;
    const std::regex e("<" + element + "[^>]*>");
    const std::regex a(" " + name + "=\"([-0-9.]+)\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), e); it != std::sregex_iterator(); ++it) {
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

TEST(PathPicture, HasAxesTicksUnitsAndATitleBelowThePlots) {
    const std::string file = testing::TempDir() + "square.svg";
    ASSERT_TRUE(demo::WritePathSvg(file, ClosedSquare()));
    const std::string svg = ReadAll(file);
    EXPECT_NE(svg.find(">X [mm]</text>"), std::string::npos) << svg.substr(0, 400);
    EXPECT_NE(svg.find(">Y [mm]</text>"), std::string::npos);
    EXPECT_NE(svg.find(">Z [mm]</text>"), std::string::npos);
    EXPECT_NE(svg.find(">time [s]</text>"), std::string::npos);
    // Two plots with ticks on both of their axes.
    EXPECT_GE(Attributes(svg, "line class=\"xtick\"", "x1").size(), 8u);
    EXPECT_GE(Attributes(svg, "line class=\"ytick\"", "y1").size(), 6u);
    // The title lies below every tick label and marker.
    const std::vector<double> title = Attributes(svg, "text class=\"title\"", "y");
    ASSERT_EQ(title.size(), 1u);
    for (double y : Attributes(svg, "line class=\"xtick\"", "y2")) EXPECT_LT(y + 20, title[0]);
    for (double y : Attributes(svg, "circle", "cy")) EXPECT_LT(y + 10, title[0]);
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
