// Values a careless or hostile caller hands to the motion exports of libzmut5.so, end to end on
// the board program: not a number, infinities and 1e300 as targets, distances, points, profile
// values, angles and centres. The controller refuses each where it enters: the axes' set-points
// stay where they were (and finite), the command-error bit 0x200 of ERRORREG is set, and the
// controller logs one line naming the value.
#include <gtest/gtest.h>

#include <cmath>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "board_session.h"
#include "zmut5.h"

namespace {

using zmut5_test::BoardSession;

constexpr int kAxes = 3;

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The refusals in the controller's kernel log so far, read without clearing it (the command
// line's "/bin/dmesg" form, then the file fetched). The option probe of the file exports waits
// only a few milliseconds, so a step that timed out is repeated.
std::size_t Refusals(const std::filesystem::path& local) {
    const auto patiently = [](auto call) {
        auto r = call();
        for (int i = 0; i < 50 && (r == -4 || r == (-4 | INT32_MIN)); ++i) r = call();
        return r;
    };
    EXPECT_EQ(patiently([] { return wrCmdLine("/bin/ash /bin/ash -c /bin/dmesg>/tmp/log.txt"); }),
              0);
    EXPECT_GE(patiently([] { return ecFileToRead("log.txt"); }), 0);
    EXPECT_GE(ReqSendFileBlock(local.c_str()), 0);
    std::ifstream in(local, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Count(log, "usable motion value") + Count(log, "not a finite number");
}

struct SetPoints {
    double dp[kAxes], tp[kAxes];
};

SetPoints Read(ZmuAxisRecord* records) {
    SetPoints s{};
    for (int a = 0; a < kAxes; ++a) {
        EXPECT_EQ(rddp(&records[a]), 1);
        EXPECT_EQ(rdtp(&records[a]), 1);
        s.dp[a] = records[a].dp;
        s.tp[a] = records[a].tp;
    }
    return s;
}

TEST(MotionValuesOnTheBoard, EveryMotionExportRefusesValuesThatAreNotUsable) {
    BoardSession board("NumberAxis=3\n");
    ASSERT_TRUE(board.ok()) << "session " << board.status() << "\n" << board.log();
    ZmuAxisRecord* records = board.records();
    std::int32_t two[] = {2, 0, 1};
    std::int32_t one[] = {1, 2};
    using Call = std::function<void(double)>;
    // A path array (head, then one double per axis number) of ones with `v` at `at`.
    const auto path = [](std::size_t at, double v) {
        std::vector<double> p(40, 1.0);
        p[at] = v;
        return p;
    };
    const struct {
        const char* what;
        Call call;
    } entries[] = {
        {"ja",
         [&](double v) {
             records[2].tp = v;
             ja(one, records);
         }},
        {"jr",
         [&](double v) {
             records[0].tp = 1.0;
             records[1].tp = v;
             jr(two, records);
         }},
        {"jhi",
         [&](double v) {
             records[2].tp = v;
             jhi(one, records);
         }},
        {"mla target",
         [&](double v) {
             auto p = path(3 + 1, v);
             mla(two, p.data());
         }},
        {"mlr profile",
         [&](double v) {
             auto p = path(1, v);
             mlr(two, p.data());
         }},
        {"mca centre",
         [&](double v) {
             auto p = path(4, v);
             mca(two, p.data());
         }},
        {"mcr angle",
         [&](double v) {
             auto p = path(3, v);
             mcr(two, p.data());
         }},
        {"mha target",
         [&](double v) {
             auto p = path(6 + 1, v);
             mha(two, p.data());
         }},
        {"smla target",
         [&](double v) {
             auto p = path(3 + 0, v);
             smla(two, p.data());
         }},
        {"smha angle",
         [&](double v) {
             auto p = path(3, v);
             smha(two, p.data());
         }},
        {"mca3d normal",
         [&](double v) {
             auto p = path(7, v);
             mca3d(two, p.data());
         }},
        {"spd point",
         [&](double v) {
             double pts[] = {1.0, v};
             spd(0, 2, pts);
         }},
        {"spda point",
         [&](double v) {
             double pts[] = {v};
             spda(1, 1, pts, 3);
         }},
        {"spvtd triple",
         [&](double v) {
             double t[] = {1.0, v, 0.1};
             spvtd(2, 1, t);
         }},
        {"ssf value", [&](double v) { ssf(0, 7, v); }},
        {"sstvl", [&](double v) { sstvl(two, v); }},
        {"wrjac",
         [&](double v) {
             records[1].jac = v;
             wrjac(&records[1]);
         }},
        {"wrjvl",
         [&](double v) {
             records[1].jvl = v;
             wrjvl(&records[1]);
         }},
        {"wrtrvl", [&](double v) { wrtrvl(&v); }},
    };
    const double inf = std::numeric_limits<double>::infinity();
    const SetPoints before = Read(records);
    for (const auto& e : entries) {
        for (const double v : {std::nan(""), inf, -inf, 1e300}) {
            if (v == 1e300 && std::string(e.what).rfind("wr", 0) == 0) continue;  // finite limits
            SCOPED_TRACE(std::string(e.what) + " " + std::to_string(v));
            const std::size_t refusals = Refusals(board.work() / "log.txt");
            ASSERT_EQ(wrErrorReg(0), 1);
            e.call(v);
            std::int32_t errors = 0;
            ASSERT_EQ(rdErrorReg(&errors), 1);  // after the command above has run
            EXPECT_EQ(errors & 0x200, 0x200);
            const SetPoints after = Read(records);
            for (int a = 0; a < kAxes; ++a) {
                EXPECT_EQ(after.dp[a], before.dp[a]) << "axis " << a;
                EXPECT_EQ(after.tp[a], before.tp[a]) << "axis " << a;
                EXPECT_TRUE(std::isfinite(after.dp[a]) && std::isfinite(after.tp[a]));
            }
            EXPECT_EQ(Refusals(board.work() / "log.txt"), refusals + 1) << "one log line";
        }
    }
    // The limits kept their values: a jog with them still runs.
    records[1].jac = -1.0;
    ASSERT_EQ(rdjac(&records[1]), 1);
    EXPECT_TRUE(std::isfinite(records[1].jac));
}

}  // namespace
