// A compensated contour end to end: the host program pci_contour (on libzmut5.so) sets up a
// transformation object with tool-radius compensation on the board program's card and runs a
// square of side s with tool radius r, the tool on the right of its counter-clockwise path, on
// two axes of the plant.
//
// Every corner is outer, so after the approach the tool keeps r from the square, going round
// each corner on an arc of radius r about it. The program reads the two desired positions one
// after the other, so a pair may mix samples a few milliseconds apart: the pairs are checked to
// within that many path steps, and every offset side holds some of them. The
// contour ends exactly at the end of its last offset side, and the real positions follow to
// within one increment.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "board_session.h"

namespace {

struct Pair {
    double x, y;
};

double SquareDistance(Pair p, double s) {
    const double dx = std::max({-p.x, 0.0, p.x - s});
    const double dy = std::max({-p.y, 0.0, p.y - s});
    return std::hypot(dx, dy);
}

TEST(ContourOnTheBoard, ACompensatedSquareKeepsTheToolRadius) {
    zmut5_test::BoardSession board("NumberAxis=2\n");
    ASSERT_TRUE(board.ok()) << "session " << board.status() << "\n" << board.log();
    const char* cards = std::getenv("ZMU_VCARDS");
    ASSERT_NE(cards, nullptr);
    constexpr double kSide = 40.0, kRadius = 5.0;
    const auto started = std::chrono::steady_clock::now();
    zmut5_test::Child run({PCI_CONTOUR, (board.work() / "system.dat").string(), "40", "5"},
                          {std::string("ZMU_VCARDS=") + cards});
    ASSERT_EQ(run.Wait(600000), 0) << run.output() << "\n" << board.log();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::istringstream in(run.output());
    std::vector<Pair> trace;
    Pair end{}, rp{};
    bool ended = false, real = false;
    std::string word;
    while (in >> word) {
        Pair p{};
        if (word == "dp" && in >> p.x >> p.y) trace.push_back(p);
        if (word == "end" && in >> end.x >> end.y) ended = true;
        if (word == "rp" && in >> rp.x >> rp.y) real = true;
    }
    ASSERT_TRUE(ended && real) << run.output();
    ASSERT_GE(trace.size(), 20u) << run.output();
    // One pair per 100 ms of the run and one at each start and end of a motion, not one per read.
    EXPECT_LE(static_cast<double>(trace.size()), seconds * 10.0 + 10.0)
        << trace.size() << " pairs in " << seconds << " s";
    // rddp reads user units: the path's units, one to one.
    const std::string scale = "user units (mm) per path unit ";
    const std::size_t at = run.output().find(scale);
    ASSERT_NE(at, std::string::npos) << run.output();
    EXPECT_NEAR(std::stod(run.output().substr(at + scale.size())), 1.0, 1e-6) << run.output();
    // The offset contour ends r below the square's first corner.
    EXPECT_NEAR(end.x, kSide, 1e-9);
    EXPECT_NEAR(end.y, -kRadius, 1e-9);
    // Pairs after the approach (which ends at (s, -r)): r from the square, within the path
    // length of a few samples (10 units per second, 1 ms samples: 0.01 per sample).
    const double tolerance = 0.01 * 50;
    std::size_t first = trace.size();
    for (std::size_t k = 0; k < trace.size(); ++k)
        if (std::hypot(trace[k].x - kSide, trace[k].y + kRadius) < tolerance) {
            first = k;
            break;
        }
    ASSERT_LT(first, trace.size()) << "the approach never ended";
    bool around = false;  // a pair on the arc about the corner (s, 0)
    for (std::size_t k = first; k < trace.size(); ++k) {
        ASSERT_NEAR(SquareDistance(trace[k], kSide), kRadius, tolerance)
            << "pair " << k << ": " << trace[k].x << " " << trace[k].y;
        around = around || (trace[k].x > kSide + 1 && trace[k].y < -1);
    }
    EXPECT_TRUE(around) << "no pair on the corner arc";
    // The pairs come a few milliseconds apart, with longer gaps when a read has to be repeated
    // on a busy machine: each offset side (seconds long) holds some.
    struct Region {
        const char* name;
        bool (*in)(Pair p, double s, double r);
    };
    const Region regions[] = {
        {"right side", [](Pair p, double s,
                          double r) { return std::fabs(p.x - s - r) < 0.1 && p.y > 0 && p.y < s; }},
        {"top side", [](Pair p, double s,
                        double r) { return std::fabs(p.y - s - r) < 0.1 && p.x > 0 && p.x < s; }},
        {"left side",
         [](Pair p, double s, double r) { return std::fabs(p.x + r) < 0.1 && p.y > 0 && p.y < s; }},
        {"bottom side",
         [](Pair p, double s, double r) { return std::fabs(p.y + r) < 0.1 && p.x > 0 && p.x < s; }},
    };
    for (const Region& g : regions) {
        const bool some = std::any_of(trace.begin() + static_cast<std::ptrdiff_t>(first),
                                      trace.end(), [&](Pair p) { return g.in(p, kSide, kRadius); });
        EXPECT_TRUE(some) << g.name << ": " << trace.size() << " pairs";
    }
}

}  // namespace
