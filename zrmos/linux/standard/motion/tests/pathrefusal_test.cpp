// Path moves that are refused or reported: the texts, the ERRORREG bits and what is spooled.
#include <gtest/gtest.h>

#include <functional>

#include "path_world.h"
#include "zmu/board/log.h"

namespace zmu::motion::test {
namespace {

// Each case runs in its own PathWorld, so no queue contents or ERRORREG bits carry over from the
// case before it. The lambda makes the calls, and the loop at the end compares the log, the error
// register and axis 0's spooler count. A refused move must leave the count unchanged, so cases
// that first queue a valid segment expect 1 and the others 0.
TEST(PathRefusals, TextsBitsAndSpooledElements) {
    struct Case {
        const char* name;
        std::function<void(PathWorld&)> act;
        const char* text;  // "" = no message
        // For profile data errors the second number in the text, read as hexadecimal, is the bit
        // set here, and a refusal adds 0x200: "2 / 1000" gives 0x1200 and "4 / 8" gives 0x208.
        std::uint32_t errorreg;
        std::int32_t spooled;  // elements in axis 0's spooler afterwards
    };
    // Acceleration, velocity limit and end velocity. It is static so that the lambdas can use it
    // without capturing it.
    static const double kProfile[3] = {500, 50, 0};
    const Case cases[] = {
        {"axis index not valid",
         [](PathWorld&) {
             // The message counts list elements from 0, so index 30 in the second place is
             // reported as element 1.
             const std::int32_t axes[2] = {0, 30};
             const double pos[2] = {1, 1};
             Mode m;
             MFml(2, axes, kProfile, pos, m, 41);
         },
         "Error in Spooler Axis definition: axis index (Element 1 / Index 30) not valid!", 0x201,
         0},
        {"axis twice, other bits above bit 23",
         [](PathWorld&) {
             // 0x1000000 sets bit 24 only. The bits below it are 0, so this entry names axis 0
             // again and the message gives index 0.
             const std::int32_t axes[2] = {0, 0x1000000};
             const double pos[2] = {1, 1};
             Mode m;
             MFml(2, axes, kProfile, pos, m, 41);
         },
         "Error in Spooler Axis definition: axis referenced twice! (Element 1 / Index 0)", 0x201,
         0},
        {"no distance, nothing queued: silent",
         [](PathWorld&) {
             const std::int32_t axes[1] = {0};
             // A zero distance with an empty queue is dropped without text or error bit. The next
             // case shows that the same distance is an error once a segment is queued.
             const double pos[1] = {0};
             Mode m;
             m.flags = 0x11;
             MFml(1, axes, kProfile, pos, m, 42);
         },
         "", 0, 0},
        {"no distance inside a chain",
         [](PathWorld&) {
             const std::int32_t axes[1] = {0};
             const double a[1] = {5}, b[1] = {0};
             Mode m;
             m.flags = 0x41;
             // With task -1 the profile info names the PcapIndex; the case with task 2 gets the
             // task and line instead.
             m.task = -1;
             m.pcapindex = 17;
             MFml(1, axes, kProfile, a, m, 47);
             MFml(1, axes, kProfile, b, m, 47);
         },
         "Error in Profile Data (1 / 8000): distance ist to small!\nProfile has been refused\n"
         "Profile Info: PcapIndex = 17",
         0x8200, 1},
        {"no velocity",
         [](PathWorld&) {
             const std::int32_t axes[1] = {0};
             const double p[3] = {500, 0, 0}, pos[1] = {5};
             Mode m;
             m.task = 2;
             m.line = 40;
             MFml(1, axes, p, pos, m, 41);
         },
         "Error in Profile Data (2 / 1000): vl or ac is Zero!\nProfile has been refused\n"
         "Profile Info: QPL Task 2 Line 40",
         0x1200, 0},
        {"no velocity, spooled anyway with MODEREG 0x20000000",
         [](PathWorld& w) {
             // This must be set before the move is issued. The bit for the zero velocity, 0x1000,
             // is still raised, but the refusal bit 0x200 and the text are absent and the element
             // is queued.
             w.cp.MODEREG = 0x20000000;
             const std::int32_t axes[1] = {0};
             const double p[3] = {500, 0, 0}, pos[1] = {5};
             Mode m;
             m.flags = 0x41;
             MFml(1, axes, p, pos, m, 47);
         },
         "", 0x1000, 1},
        {"circle with one axis",
         [](PathWorld&) {
             const std::int32_t axes[1] = {0};
             const double c[6] = {500, 50, 0, 90, 1, 0};
             Mode m;
             MFmh(1, axes, c, nullptr, m, 43);
         },
         "Parameters in Circular Command not valid!", 0x200, 0},
        {"circle without radius",
         [](PathWorld&) {
             const std::int32_t axes[2] = {0, 1};
             // The fourth value is the angle and the fifth the radius, so only the radius is wrong
             // here.
             const double c[6] = {500, 50, 0, 90, 0, 0};
             Mode m;
             MFmh(2, axes, c, nullptr, m, 43);
         },
         "Error in Profile Data (4 / 8): circle radius is Zero!", 0x208, 0},
        {"circle command unknown",
         [](PathWorld&) {
             const std::int32_t axes[2] = {0, 1};
             const double c[6] = {500, 50, 0, 90, 1, 0};
             Mode m;
             // MFml takes 47 for straight segments in other cases, but MFmh does not know it.
             MFmh(2, axes, c, nullptr, m, 47);
         },
         "unknown opcode in MFsmh", 0x200, 0},
        {"circle of angle 0, nothing queued: silent",
         [](PathWorld&) {
             const std::int32_t axes[2] = {0, 1};
             const double c[6] = {500, 50, 0, 0, 1, 0};
             Mode m;
             MFmh(2, axes, c, nullptr, m, 43);
         },
         "", 0, 0},
        {"circle of angle 0 inside a chain",
         [](PathWorld&) {
             const std::int32_t axes[2] = {0, 1};
             const double d[2] = {1, 1};
             Mode m;
             m.flags = 0x41;
             // This straight segment is accepted and accounts for the one element expected; the
             // circle after it adds none.
             MFml(2, axes, kProfile, d, m, 47);
             const double c[6] = {500, 50, 0, 0, 1, 0};
             m.flags = 0x42;
             MFmh(2, axes, c, nullptr, m, 49);
         },
         "Error in Profile Data (5 / 8000): moving distance ist to small!", 0x8200, 1},
        {"helix of angle 0",
         [](PathWorld&) {
             const std::int32_t axes[3] = {0, 1, 2};
             // The third axis still has to travel 5 although the circle does not turn, so this is
             // refused even with an empty queue, unlike the plane circle of angle 0.
             const double c[6] = {500, 50, 0, 0, 1, 0}, pos[3] = {0, 0, 5};
             Mode m;
             m.flags = 0x3;
             MFmh(3, axes, c, pos, m, 45);
         },
         "Error in Profile Data (6 / 8000): vl or ac is Zero or radius isn't constant!", 0x8200, 0},
        {"3-D circle with two axes",
         [](PathWorld&) {
             const std::int32_t axes[2] = {0, 1};
             const double c[10] = {500, 50, 0, 90, 1, 0, 0, 0, 0, 1};
             Mode m;
             // This refusal is only logged: ERRORREG stays 0, whereas MFmh sets 0x200 for its
             // invalid parameters.
             MFmc3d(2, axes, c, m);
         },
         "Parameters in Circular-3D Command not valid!", 0, 0},
        {"3-D circle of angle 0",
         [](PathWorld&) {
             const std::int32_t axes[3] = {0, 1, 2};
             const double c[10] = {500, 50, 0, 0, 1, 0, 0, 0, 0, 1};
             Mode m;
             MFmc3d(3, axes, c, m);
         },
         "Error in Profile Data (3 / 8000): vl or ac is Zero!", 0x8200, 0},
        {"start tables of an unknown source",
         [](PathWorld&) {
             const std::int32_t axes[1] = {0};
             GetDplVdnl(151, 1, axes);
         },
         "Error GetDplVdnl() = 151", 0, 0},
        {"straight element of an unknown opcode",
         [](PathWorld&) {
             ElementTable e{};
             Mode m;
             // Calls the straight-line spooling step directly with 43, an opcode that MFmh accepts
             // for circles.
             mlspoolSeq(43, 0, Segment{1e-6, 1e-5, 0, 0, 0.001, 0.001, 0.001, 2}, m, e);
         },
         "unknown opcode 43 in mlspool", 0x200, 0},
    };
    for (const Case& c : cases) {
        PathWorld w;
        // Declared after the world, so that anything logged during set-up stays out of the cases
        // that expect an empty log.
        board::LogCapture log;
        c.act(w);
        // Every log contains the empty string, so silence has to be tested by equality.
        if (*c.text)
            EXPECT_TRUE(log.contains(c.text)) << c.name << ": " << log.text();
        else
            EXPECT_EQ(log.text(), "") << c.name;
        EXPECT_EQ(w.cp.ERRORREG, c.errorreg) << c.name;
        EXPECT_EQ(w.g(0).nspooled, c.spooled) << c.name;
    }
}

// The start pass of a chained sequence: the newest segment ends at rest, and the velocities run
// back until a junction is at its limit.
TEST(LookAhead, StartPassEndsTheChainAtRest) {
    PathWorld w;
    w.cp.MODEREG = 0x1;
    const std::int32_t axes[1] = {0};
    Mode m;
    m.flags = 0x41;
    m.task = -1;
    std::vector<std::uint32_t> at;
    for (int i = 0; i < 6; ++i) {
        const double p[3] = {500, 50, 50}, d[1] = {2};
        // The write position is read before the move because that is where its element will start;
        // afterwards it already points past it.
        at.push_back(w.g(0).spwr.offset());
        MFml(1, axes, p, d, m, wire::kOpLineSeq);
    }
    // Raise the newest segment's end as a sequence that runs on would.
    auto header = [&](std::uint32_t e) {
        wire::PathHeader h;
        std::memcpy(&h, board::board_window()->ptr(e), sizeof h);
        return h;
    };
    auto put = [&](std::uint32_t e, const wire::PathHeader& h) {
        std::memcpy(board::board_window()->ptr(e), &h, sizeof h);
    };
    wire::PathHeader last = header(at.back());
    // The end is made nonzero so that the zeros expected below must come from the pass. 50e-6 is
    // the profile's velocity of 50 converted to the header's units.
    last.vend = last.vjmax = 50e-6;
    put(at.back(), last);
    LookAheadSeqSSF(1, axes);
    EXPECT_EQ(header(at.back()).vend, 0.0);
    EXPECT_EQ(header(at.back()).vjmax, 0.0);
    // braking over the last 2 mm at 0.5 increments per sample squared
    const double reach = std::sqrt(2 * 500e-9 * 2e-3);
    // The root of 2 * 500e-9 * 2e-3 is about 44.7e-6, less than the 50e-6 of the velocity limit,
    // so braking distance decides this junction. Both segments that meet there must hold the same
    // value.
    EXPECT_NEAR(header(at[at.size() - 2]).vend, reach, 1e-15);
    EXPECT_NEAR(header(at.back()).vstart, reach, 1e-15);
    EXPECT_EQ(ZrmosProgAddInform[1], 0);
}

// The boosted pass: while the previous full pass converged and the queue is more than 20
// segments deeper than it went, seven of eight calls stop after one junction and save 2 steps
// per listed axis; every eighth call runs a full pass, whose convergence hits first use up the
// saved steps.
TEST(LookAhead, BoostedPassSkipsAndSavesDepth) {
    PathWorld w;
    w.cp.MODEREG = 0x1 | 0x40000000;
    const std::int32_t axes[1] = {0};
    Mode m;
    m.flags = 0x41;
    m.task = -1;
    struct State {
        std::int32_t calls, saved, deep, converged, lahdepth, queued;
    };
    // The zero entry in front makes after[i] the state after call i and gives the first call a
    // predecessor.
    std::vector<State> after{{0, 0, 0, 0, 0, 0}};
    for (int i = 0; i < 100; ++i) {
        const double p[3] = {500, 50, 50}, d[1] = {5};
        MFml(1, axes, p, d, m, wire::kOpLineSeq);
        const LookAheadState& l = g_lookahead;
        after.push_back({l.lasbwBOOSTcnt, l.additionalDeep, l.LahDeep_Last, l.LoopEnd_Last,
                         w.cp.lahdepth, w.g(0).npathseg});
    }
    EXPECT_EQ(g_lookahead.lasbwBOOSTcnt, 100);
    int skips = 0, full_after_skips = 0;
    for (std::size_t i = 1; i < after.size(); ++i) {
        const State& was = after[i - 1];
        const State& now = after[i];
        SCOPED_TRACE("call " + std::to_string(now.calls));
        // The depth and convergence come from before the call, but the queue count includes the
        // segment just added. With a previous depth of 3, 23 queued segments are too few and 24
        // are enough.
        const bool skip = now.calls % 8 != 0 && was.converged && was.deep + 20 < now.queued;
        if (skip) {
            ++skips;
            EXPECT_EQ(now.saved, was.saved + 2) << "2 steps per listed axis saved";
            // A skipped call leaves depth and convergence untouched, so the following calls still
            // decide by the last full pass.
            EXPECT_EQ(now.deep, was.deep);
            EXPECT_EQ(now.converged, was.converged);
            EXPECT_EQ(now.lahdepth, was.deep);
            continue;
        }
        EXPECT_LE(now.saved, was.saved) << "a full pass only uses saved steps up";
        EXPECT_EQ(now.lahdepth, now.deep);
        // Without saved steps there is nothing to use up, so the strict decrease is required only
        // here.
        if (was.saved > 0) {
            ++full_after_skips;
            EXPECT_LT(now.saved, was.saved) << "its convergence hit used a saved step";
        }
    }
    // At least 21 segments must be queued before a call can skip. Of calls 21 to 100, ten are
    // multiples of eight, which leaves at most 70 skips.
    EXPECT_GT(skips, 50);
    EXPECT_GT(full_after_skips, 5);
    EXPECT_EQ(w.sg->lahoverrun, 0u);
}

}  // namespace
}  // namespace zmu::motion::test
