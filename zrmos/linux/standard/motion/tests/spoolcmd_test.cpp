// The spooler block commands: the position-block writers' counts and targets, the end velocity
// of a queued sequence, the end of a chained sequence, and the replay of the sequence marked at
// the last start (and its refusal once later elements have overwritten it, or when the listed
// axes were marked by different starts).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "path_world.h"
#include "profile_internal.h"

namespace zmu::motion::test {
namespace {

wire::PathHeader HeaderAt(std::uint32_t at) {
    wire::PathHeader h;
    std::memcpy(&h, board::board_window()->ptr(at), sizeof h);
    return h;
}

TEST(SpoolerBlocks, CountsAndTargetsOfTheBlockWriters) {
    struct Case {
        const char* name;
        std::function<void(ProfileWorld&)> setup;
        std::function<SpoolStatus()> write;
        const char* text;  // the log line; "" for none
        std::uint32_t errorreg;
        std::int32_t charged;  // bytes taken from lsm
        double tp, tv;         // afterwards (increments)
    };
    static std::vector<double> many(1001, 1.0);
    const double rev = 3600.0;
    auto rotary = [rev](ProfileWorld& w) {
        w.RotaryAxis(0, rev);
        w.g(0).tp = -0.25 * rev;
    };
    auto scaled = [](ProfileWorld& w) {
        w.g(0).posunit.incr = 2.0;
        w.g(0).tp = 100.0;
    };
    const Case cases[] = {
        {"spd 0 items", nullptr, [] { return MFspd(0, 0, many.data()); },
         "Error: Command SPD called with wrong Number of Items 0\n", 0x200, 0, 0, 0},
        {"spd 1001 items", nullptr, [] { return MFspd(0, 1001, many.data()); },
         "Error: Command SPD called with wrong Number of Items 1001\n", 0x200, 0, 0, 0},
        {"spd 1000 items", nullptr, [] { return MFspd(0, 1000, many.data()); }, "", 0,
         8 * 1000 + 16, 1.0, 0.0},
        {"spda 0 items", nullptr, [] { return MFspda(0, 0, 1, many.data()); },
         "Error: Command SPDA called with wrong Number of Items 0\n", 0x200, 0, 0, 0},
        {"spdr 1001 items", nullptr, [] { return MFspdr(0, 1001, 1, many.data()); },
         "Error: Command SPDR called with wrong Number of Items 1001\n", 0x200, 0, 0, 0},
        {"spvtd 333 triples", nullptr, [] { return MFspvtd(0, 333, many.data()); }, "", 0, 0, 0, 0},
        {"spd one value, rotary tp -0.25 rev", rotary,
         [] {
             const double v[1] = {900.0};
             return MFspd(0, 1, v);
         },
         "", 0, 24, 900.0, 900.0 - 0.75 * rev},
        {"spd two values", nullptr,
         [] {
             const double v[2] = {4.0, 10.0};
             return MFspd(0, 2, v);
         },
         "", 0, 32, 10.0, 6.0},
        {"spdr 1, 2, 3 after scaling", scaled,
         [] {
             const double v[3] = {0.5, 1.0, 1.5};
             return MFspdr(0, 3, 1, v);
         },
         "", 0, 40, 106.0, 3.0},
        {"spdr rotary wraps into one revolution", rotary,
         [] {
             const double v[2] = {100.0, 200.0};
             return MFspdr(0, 2, 1, v);
         },
         "", 0, 32, 0.75 * rev + 300.0, 200.0},
    };
    for (const Case& c : cases) {
        ProfileWorld w;
        w.Axis(0);
        if (c.setup) c.setup(w);
        const std::int32_t lsm = w.g(0).lsm;
        const double tp = w.g(0).tp;
        board::LogCapture log;
        const SpoolStatus s = c.write();
        EXPECT_EQ(log.text(), c.text) << c.name;
        EXPECT_EQ(w.cp.ERRORREG, c.errorreg) << c.name;
        EXPECT_EQ(lsm - w.g(0).lsm, c.charged) << c.name;
        EXPECT_EQ(w.g(0).nspooled, c.charged > 0 ? 1 : 0) << c.name;
        EXPECT_EQ(s == SpoolStatus::Ok, c.charged > 0) << c.name;
        EXPECT_EQ(w.g(0).tp, c.charged > 0 ? c.tp : tp) << c.name;
        if (c.charged > 0) {
            EXPECT_EQ(w.g(0).tv, c.tv) << c.name;
        }
    }
}

// Chained collinear segments on two axes, queued and not started.
struct Chain {
    struct Seg {
        double len, vel;  // mm, mm/s
    };
    static constexpr double kAcc = 500.0;  // mm/s²
    std::vector<Seg> segs{{2, 50}, {1, 80}, {0.5, 30}, {3, 60}};
    std::vector<std::uint32_t> at;   // the elements of axis 0
    std::vector<std::uint32_t> at1;  // ... and of axis 1
    std::int32_t axes[2] = {0, 1};

    explicit Chain(PathWorld& w) {
        w.cp.MODEREG = 0x1;
        Mode m;
        m.flags = 0x41;
        m.task = -1;
        for (const Seg& s : segs) {
            const double profile[3] = {kAcc, s.vel, s.vel};
            const double d[2] = {0.6 * s.len, 0.8 * s.len};
            at.push_back(w.g(0).spwr.offset());
            at1.push_back(w.g(1).spwr.offset());
            MFml(2, axes, profile, d, m, wire::kOpLineSeq);
        }
    }
    // The junction velocities of a textbook two-pass planner that ends at `vlast` (m/sample).
    std::vector<double> Planned(double vlast) const {
        const double acc = kAcc * 1e-9, vf = 1e-6;
        const std::size_t n = segs.size();
        std::vector<double> back(n, vlast), v(n, 0.0);
        for (std::size_t j = n - 1; j-- > 0;)
            back[j] =
                std::min({segs[j].vel * vf, segs[j + 1].vel * vf,
                          std::sqrt(back[j + 1] * back[j + 1] + 2 * acc * segs[j + 1].len * 1e-3)});
        for (std::size_t j = 0; j < n; ++j) {
            const double before = j == 0 ? 0.0 : v[j - 1];
            v[j] = std::min(back[j], std::sqrt(before * before + 2 * acc * segs[j].len * 1e-3));
        }
        return v;
    }
};

// The end velocity of the queued sequence: the newest element ends at it (at most its junction
// limit), and the junctions before it are raised as a planner that ends there raises them; the
// profile generator then runs exactly these junctions.
TEST(SpoolerBlocks, EndVelocityOfAQueuedSequence) {
    struct Case {
        const char* name;
        double v;      // requested, m per sample
        double vlast;  // expected end of the newest element
    };
    const Case cases[] = {
        {"below the limit", 10e-6, 10e-6},
        {"above the limit: the limit", 100e-6, 60e-6},
        {"at rest", 0.0, 0.0},
    };
    for (const Case& c : cases) {
        PathWorld w;
        Chain chain(w);
        ASSERT_EQ(HeaderAt(chain.at.back()).vend, 0.0);
        ASSERT_NEAR(HeaderAt(chain.at.back()).vjmax, 60e-6, 1e-18);
        const std::int32_t lsm = w.g(0).lsm, spooled = w.g(0).nspooled;
        MFsstvl(2, chain.axes, &c.v);
        EXPECT_EQ(w.g(0).lsm, lsm) << c.name;
        EXPECT_EQ(w.g(0).nspooled, spooled) << c.name;
        EXPECT_NEAR(HeaderAt(chain.at.back()).vend, c.vlast, 1e-18) << c.name;
        EXPECT_NEAR(HeaderAt(chain.at1.back()).vend, c.vlast, 1e-18) << c.name;
        EXPECT_EQ(w.cp.ERRORREG, 0u) << c.name;
        const std::vector<double> v = chain.Planned(c.vlast);
        StartAxes(2, chain.axes);
        std::vector<double> vend;
        std::int32_t left = w.g(0).nspooled;
        for (int k = 0; k < 100000 && !(w.g(0).nspooled == 0 && w.g(0).profstate == kProfIdle);
             ++k) {
            w.Sample();
            if (w.g(0).nspooled < left) vend.push_back(w.g(0).vend);
            left = w.g(0).nspooled;
        }
        ASSERT_EQ(vend.size(), v.size()) << c.name;
        for (std::size_t j = 0; j < v.size(); ++j)
            EXPECT_NEAR(vend[j], v[j], 1e-9 * 80e-6) << c.name << " junction " << j;
    }
}

// The axes without a queued chain are left alone (no element, no error).
TEST(SpoolerBlocks, EndVelocityWithoutAChain) {
    PathWorld w;
    const std::int32_t axes[2] = {0, 1};
    const double v = 1e-5;
    MFsstvl(2, axes, &v);
    EXPECT_EQ(w.g(0).nspooled, 0);
    EXPECT_EQ(w.cp.ERRORREG, 0u);
}

// Spooler function 2001 writes no element: the newest chained element ends at rest and the chain
// is planned back from there.
TEST(SpoolerBlocks, EndOfAChainedSequence) {
    PathWorld w;
    Chain chain(w);
    const double v = 50e-6;
    MFsstvl(2, chain.axes, &v);
    ASSERT_NEAR(HeaderAt(chain.at.back()).vend, v, 1e-18);
    const std::int32_t lsm = w.g(0).lsm, spooled = w.g(0).nspooled;
    ASSERT_EQ(w.g(0).lastvep.offset(), chain.at.back() + offsetof(wire::PathHeader, vend));
    ASSERT_NE(w.g(0).tv, 0.0);
    MFssf(2, chain.axes, kSsfEndSequence, 0.0, 0);
    EXPECT_EQ(w.g(0).lsm, lsm);
    EXPECT_EQ(w.g(0).nspooled, spooled);
    EXPECT_EQ(HeaderAt(chain.at.back()).vend, 0.0);
    EXPECT_EQ(HeaderAt(chain.at.back()).vjmax, 0.0);
    const double reach = std::sqrt(2 * Chain::kAcc * 1e-9 * 3e-3);  // braking over 3 mm
    EXPECT_NEAR(HeaderAt(chain.at[2]).vend, std::min(reach, 30e-6), 1e-15);
    EXPECT_EQ(w.cp.ERRORREG, 0u);
    for (int a : {0, 1}) {
        EXPECT_EQ(w.g(a).tv, 0.0) << a;
        EXPECT_TRUE(w.g(a).lastvep.is_null()) << a;
    }
    EXPECT_EQ(HeaderAt(chain.at1.back()).vend, 0.0);
}

// Axis 0 with a ring of 16 blocks of 15 values: two blocks are marked by the start; while they
// run, `appended` more blocks go through the ring. The replay runs the marked blocks again
// unless the writers went past the read pointer of the mark.
TEST(SpoolerBlocks, ReplayOfTheMarkedSequence) {
    constexpr int kValues = 15;
    constexpr std::int32_t kBlock = 16 + 8 * kValues;
    struct Case {
        int appended;
        bool replayed;
    };
    const Case cases[] = {{0, true}, {5, true}, {14, true}, {15, false}, {40, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appended);
        PathWorld w;
        w.LargeSpooler(16 * kBlock);
        auto block = [](double first) {
            std::vector<double> v(kValues);
            for (int i = 0; i < kValues; ++i) v[static_cast<std::size_t>(i)] = first + i;
            return v;
        };
        const std::int32_t axis[1] = {0};
        ASSERT_EQ(MFspd(0, kValues, block(10).data()), SpoolStatus::Ok);
        ASSERT_EQ(MFspd(0, kValues, block(40).data()), SpoolStatus::Ok);
        MFssms(1, axis);
        std::vector<double> first;
        w.Sample();  // takes the start and with it the marks
        first.push_back(w.g(0).dp);
        ASSERT_EQ(w.g(0).marknspooled, 2);
        for (int k = 0; k < c.appended; ++k) {
            while (MFspd(0, kValues, block(1000.0 + 100 * k).data()) != SpoolStatus::Ok) {
                w.cp.ERRORREG = 0;
                w.Sample();
                first.push_back(w.g(0).dp);
            }
        }
        while (!(w.g(0).nspooled == 0 && w.g(0).profstate == kProfIdle)) {
            w.Sample();
            first.push_back(w.g(0).dp);
        }
        first.resize(2 * kValues);
        ASSERT_EQ(first.back(), 40.0 + kValues - 1);
        w.cp.ERRORREG = 0;
        const double held = w.g(0).dp;

        board::LogCapture log;
        MFssmsr(1, axis);
        if (!c.replayed) {
            EXPECT_TRUE(log.contains("A1: marked sequence overwritten by later elements"))
                << log.text();
            EXPECT_EQ(w.cp.ERRORREG, 0x200u);
            EXPECT_EQ(w.g(0).nspooled, 0);
            EXPECT_EQ(w.g(0).tp, held);
            EXPECT_EQ(w.g(0).pend, held);
            EXPECT_TRUE(w.g(0).axst & wire::kAxstPe);
            continue;
        }
        EXPECT_EQ(log.text(), "");
        EXPECT_EQ(w.g(0).nspooled, 2);
        EXPECT_EQ(w.g(0).lsm, 16 * kBlock - 2 * kBlock);
        std::vector<double> again;
        while (!(w.g(0).nspooled == 0 && w.g(0).profstate == kProfIdle)) {
            w.Sample();
            again.push_back(w.g(0).dp);
        }
        EXPECT_EQ(again, first);
        EXPECT_EQ(w.cp.ERRORREG, 0u);
        // The next block runs after the replay, not what was appended during the first run.
        ASSERT_EQ(MFspd(0, kValues, block(5000).data()), SpoolStatus::Ok);
        MFssms(1, axis);
        std::vector<double> next;
        while (!(w.g(0).nspooled == 0 && w.g(0).profstate == kProfIdle)) {
            w.Sample();
            next.push_back(w.g(0).dp);
        }
        EXPECT_EQ(next, block(5000));
        EXPECT_EQ(w.g(0).lsm, 16 * kBlock);
    }
}

// A start of a list in which one spooler is empty starts only the others.
TEST(SpoolerBlocks, StartLeavesAnEmptySpoolerAlone) {
    PathWorld w;
    const std::int32_t axes[2] = {0, 1};
    const double v[2] = {5, 6};
    ASSERT_EQ(MFspd(1, 2, v), SpoolStatus::Ok);
    w.g(0).axst |= wire::kAxstPe;
    w.g(1).axst |= wire::kAxstPe;
    MFssms(2, axes);
    w.Sample();
    EXPECT_TRUE(w.g(0).axst & wire::kAxstPe);
    EXPECT_EQ(w.g(0).marknspooled, 0);
    EXPECT_FALSE(w.g(1).axst & wire::kAxstPe);
    EXPECT_EQ(w.g(1).marknspooled, 1);
    EXPECT_EQ(w.g(1).dp, 5.0);
}

// A mark of a single element is not replayed: the set-point becomes the target. An axis whose
// spooler still holds elements is only started.
TEST(SpoolerBlocks, ReplayOfASingleElementTakesOverTheSetPoint) {
    PathWorld w;
    const std::int32_t axes[2] = {0, 1};
    const double v[3] = {5, 6, 7};
    ASSERT_EQ(MFspd(0, 3, v), SpoolStatus::Ok);
    MFssms(1, axes);
    while (!(w.g(0).nspooled == 0 && w.g(0).profstate == kProfIdle)) w.Sample();
    ASSERT_EQ(w.g(0).marknspooled, 1);
    w.g(0).tp = 99.0;
    w.g(0).vmax = 3.0;
    ASSERT_EQ(MFspd(1, 3, v), SpoolStatus::Ok);
    MFssmsr(2, axes);
    EXPECT_EQ(w.g(0).nspooled, 0);
    EXPECT_EQ(w.g(0).tp, 7.0);
    EXPECT_EQ(w.g(0).pend, 7.0);
    EXPECT_EQ(w.g(0).vmax, 0.0);
    EXPECT_TRUE(w.g(0).axst & wire::kAxstPe);
    EXPECT_EQ(w.g(1).nspooled, 1);
    w.Sample();
    EXPECT_EQ(w.g(1).dp, 5.0);
    EXPECT_EQ(w.cp.ERRORREG, 0u);
}

// A1 and A2 each queue two position blocks (A2 one in some cases) and run them, started in one
// start or one after the other. A replay of both rewinds each axis to its own marks, whichever
// start made them: blocks are no path of several axes. An axis without marks of two elements, or
// with elements queued again, is only started.
TEST(SpoolerBlocks, AReplayOfSeveralAxesRewindsEachAxisToItsOwnMarks) {
    struct Case {
        const char* name;
        bool together;                    // one start of both axes
        int blocks2;                      // the blocks A2 runs
        bool queued2;                     // A2 holds a block again at the replay
        const char* text;                 // the log line; "" for none
        std::int32_t spooled1, spooled2;  // after the replay
        bool started;                     // the replay started the axes
    };
    const Case cases[] = {
        {"one start", true, 2, false, "", 2, 2, true},
        {"two starts", false, 2, false, "", 2, 2, true},
        {"two starts, A2 ran one block", false, 1, false, "", 2, 0, true},
        {"two starts, A2 holds a block", false, 2, true, "", 2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathWorld w;
        const std::int32_t axes[2] = {0, 1};
        const double v[3] = {5, 6, 7};
        for (int b = 0; b < 2; ++b) ASSERT_EQ(MFspd(0, 3, v), SpoolStatus::Ok);
        for (int b = 0; b < c.blocks2; ++b) ASSERT_EQ(MFspd(1, 3, v), SpoolStatus::Ok);
        if (c.together) {
            MFssms(2, axes);
        } else {
            MFssms(1, axes);
            w.Sample();
            MFssms(1, axes + 1);
        }
        auto idle = [&w] {
            for (int a : {0, 1})
                if (!(w.g(a).nspooled == 0 && w.g(a).profstate == kProfIdle)) return false;
            return true;
        };
        while (!idle()) w.Sample();
        ASSERT_EQ(w.g(0).marknspooled, 2);
        ASSERT_EQ(w.g(1).marknspooled, c.blocks2);
        if (c.queued2) {
            ASSERT_EQ(MFspd(1, 3, v), SpoolStatus::Ok);
        }
        w.cp.ERRORREG = 0;
        board::LogCapture log;
        MFssmsr(2, axes);
        EXPECT_EQ(log.text(), c.text);
        EXPECT_EQ(w.cp.ERRORREG, c.text[0] != 0 ? 0x200u : 0u);
        EXPECT_EQ(w.g(0).nspooled, c.spooled1);
        EXPECT_EQ(w.g(1).nspooled, c.spooled2);
        w.Sample();
        const auto runs = [&w](int a) { return (w.g(a).ctrlrflags & detail::kCfSpoolRun) != 0; };
        EXPECT_EQ(runs(0), c.started) << "A1 runs";
        if (c.spooled2 > 0) {
            EXPECT_EQ(runs(1), c.started) << "A2 runs";
        }
    }
}

}  // namespace
}  // namespace zmu::motion::test
