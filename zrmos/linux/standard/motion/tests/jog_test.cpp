// Jog commands, the axis commands of the profile generator, rotary axes and the end of a motion.
#include <gtest/gtest.h>

#include <cmath>

#include "profile_world.h"
#include "test_transformation.h"
#include "zmu/board/log.h"

namespace zmu::motion::test {
namespace {

// Runs the profile generator one sample at a time and watches the set-point dp. A jog command
// checks the limits of the axis and writes an element into the spooler; Sample then advances the
// motion by one step, and RunToEnd repeats that until the motion ends and returns the number of
// samples. Axis commands take another path: the code goes into axcmd and is acted on once the sync
// bit of the axis is posted. The commands take a count and a pointer to a list of axes, so the
// axis number needs an address.
constexpr std::int32_t kAxis0 = 0;

TEST(Jog, TransformationCorrectionThatCancelsTheDistanceWritesNothing) {
    ProfileWorld w;
    w.Axis(0);
    // A transformation of axis 0 whose follow-up of 25 increments is left out of every jog.
    wire::TcData record{};
    // Bit 0 stands for axis 0, so the correction applies to the axis being jogged.
    record.axismask = 0x1;
    TestTransformation t(record);
    t.jog_change = 25.0;
    // Kept to show that a distance of 25 - 25 = 0 leaves the status untouched, whereas a refused
    // jog sets the profile-end bit.
    const std::uint32_t axst = w.g(0).axst;
    const double d = 25.0;
    MFjr(1, &kAxis0, &d);
    EXPECT_EQ(w.g(0).nspooled, 0);
    EXPECT_EQ(w.g(0).lsm, DefaultMSM[0]);
    EXPECT_EQ(w.g(0).axst, axst);
    EXPECT_EQ(w.g(0).tp, 0.0);
    const double d2 = 35.0;  // 10 increments are left to jog
    MFjr(1, &kAxis0, &d2);
    EXPECT_EQ(w.g(0).tp, 10.0);
    w.RunToEnd(0);
    EXPECT_EQ(w.g(0).dp, 10.0);
}

// Unlike a relative jog that cancels out, this one does spool an element and clears the
// profile-end bit. The next sample finds no distance left, ends the element and sets the bit
// again.
TEST(Jog, AbsoluteJogToThePresentPositionEndsAtOnce) {
    ProfileWorld w;
    w.Axis(0);
    w.g(0).dp = w.g(0).tp = 50.0;
    const double t = 50.0;
    MFja(1, &kAxis0, &t);
    EXPECT_EQ(w.g(0).nspooled, 1);
    EXPECT_FALSE(w.g(0).axst & wire::kAxstPe);
    w.Sample();
    EXPECT_TRUE(w.g(0).axst & wire::kAxstPe);
    EXPECT_EQ(w.g(0).dp, 50.0);
    EXPECT_EQ(w.g(0).nspooled, 0);
}

// A jog the axis cannot run writes nothing and reports the motion as finished.
TEST(Jog, RefusedWithoutAccelerationOrVelocity) {
    struct Case {
        const char* name;
        std::function<void(ProfileWorld&)> setup;
        std::function<void()> command;
    };
    // Static, so the lambdas can take its address without capturing it.
    static const double kD = 100.0;
    // The limits cover zero, a negative value, NaN and infinity. NaN makes every ordered
    // comparison false, so a mere test for a value not above zero would let it through.
    const std::vector<Case> cases = {
        {"jr without jac", [](ProfileWorld& w) { w.ac[0].jac.incr = 0; },
         [] { MFjr(1, &kAxis0, &kD); }},
        {"jr without jvl", [](ProfileWorld& w) { w.ac[0].jvl.incr = 0; },
         [] { MFjr(1, &kAxis0, &kD); }},
        {"ja without jac", [](ProfileWorld& w) { w.ac[0].jac.incr = -1; },
         [] { MFja(1, &kAxis0, &kD); }},
        {"jhi without hac", [](ProfileWorld& w) { w.ac[0].hac.incr = 0; },
         [] { MFjhi(1, &kAxis0, &kD); }},
        {"jhl without hac", [](ProfileWorld& w) { w.ac[0].hac.incr = 0; },
         [] { MFjhl(1, &kAxis0); }},
        {"jhr without hvl", [](ProfileWorld& w) { w.ac[0].hvl.incr = 0; },
         [] { MFjhr(1, &kAxis0); }},
        // Limits that are not a number or infinite (system data loaded from a file, say) are
        // refused as a zero limit is.
        {"ja with jvl NaN", [](ProfileWorld& w) { w.ac[0].jvl.incr = std::nan(""); },
         [] { MFja(1, &kAxis0, &kD); }},
        {"jr with jac NaN", [](ProfileWorld& w) { w.ac[0].jac.incr = std::nan(""); },
         [] { MFjr(1, &kAxis0, &kD); }},
        {"ja with jvl infinite", [](ProfileWorld& w) { w.ac[0].jvl.incr = HUGE_VAL; },
         [] { MFja(1, &kAxis0, &kD); }},
        {"jhi with hac NaN", [](ProfileWorld& w) { w.ac[0].hac.incr = std::nan(""); },
         [] { MFjhi(1, &kAxis0, &kD); }},
    };
    for (const Case& c : cases) {
        ProfileWorld w;
        w.Axis(0);
        // Cleared first, so that finding the bit set afterwards proves the refusal set it.
        w.g(0).axst &= ~wire::kAxstPe;
        // Comes after Axis, which fills in usable limits that would otherwise replace the bad one.
        c.setup(w);
        board::LogCapture log;
        c.command();
        EXPECT_EQ(w.g(0).nspooled, 0) << c.name;
        EXPECT_TRUE(w.g(0).axst & wire::kAxstPe) << c.name;
        EXPECT_TRUE(log.contains("refused")) << c.name;
        // Had an element been spooled in spite of the refusal, these samples would move the
        // set-point away from zero.
        for (int k = 0; k < 10; ++k) w.Sample();
        EXPECT_EQ(w.g(0).dp, 0.0) << c.name;
    }
}

TEST(Jog, HomeSearchRunsAtTheHomeVelocity) {
    ProfileWorld w;
    w.Axis(0, 0.01, 2.0);
    MFjhl(1, &kAxis0);
    // A home search has no real end point, so the target is merely very far away on the left and
    // the axis runs until something stops it.
    EXPECT_EQ(w.g(0).tp, -1e12);
    EXPECT_EQ(w.g(0).tv, -2.0);
    // At 0.01 per sample squared the velocity of 2 is reached after 200 samples, so the step
    // measured next belongs to constant travel.
    for (int k = 0; k < 1000; ++k) w.Sample();
    const double p = w.g(0).dp;
    w.Sample();
    EXPECT_DOUBLE_EQ(w.g(0).dp - p, -2.0);
    EXPECT_EQ(w.g(0).refmask, w.g(0).homemask);
    EXPECT_FALSE(w.g(0).axst & wire::kAxstPe);
}

TEST(Jog, JogDiscardsASpooledSequenceAndStartsFromTheSetPoint) {
    ProfileWorld w;
    w.Axis(0);
    for (int i = 0; i < 3; ++i) w.Jog(0, wire::kOpJogRelative, 1000);
    // Short enough that the first of the three jogs is still accelerating, which makes the new jog
    // start from a moving axis.
    for (int k = 0; k < 150; ++k) w.Sample();
    const double here = w.g(0).dp;
    const double v = w.g(0).dv;
    ASSERT_GT(v, 0);
    const double d = 500.0;
    MFjr(1, &kAxis0, &d);
    EXPECT_EQ(w.g(0).nspooled, 1);
    // The distance counts from the present set-point, not from the end of the discarded sequence.
    EXPECT_EQ(w.g(0).tp, here + 500);
    w.Sample();
    // One sample of acceleration changes the step by 0.01, so 0.02 leaves room for that but not
    // for a restart from standstill.
    EXPECT_NEAR(w.g(0).dp - here, v, 0.02);  // no velocity step
    w.RunToEnd(0);
    // The start was a fractional position, and a motion comes to rest on a whole increment.
    EXPECT_EQ(w.g(0).dp, std::floor(here + 500 + 0.5));
}

TEST(Jog, StopBrakesAtTheStopDeceleration) {
    ProfileWorld w;
    w.Axis(0);
    w.Jog(0, wire::kOpJogRelative, 100000);
    // Reaching velocity 10 takes 1000 samples and 5000 increments. After 2000 samples the axis is
    // at about 15000 of 100000, so it is well clear of the jog's own braking.
    for (int k = 0; k < 2000; ++k) w.Sample();
    ASSERT_DOUBLE_EQ(w.g(0).dv, 10.0);
    MFjs(1, &kAxis0);
    const int n = w.RunToEnd(0);
    EXPECT_EQ(n, 1000);  // 10 increments per sample at 0.01 per sample squared
    EXPECT_EQ(w.g(0).dv, 0.0);
    // The target is moved to where the axis stopped; the old end of the jog is given up.
    EXPECT_EQ(w.g(0).tp, w.g(0).dp);
}

TEST(Jog, AccelerationStop) {
    // A path element cannot be cut: its bit is returned and it runs on.
    {
        ProfileWorld w;
        w.Axis(0);
        w.cp.MODEREG = 0x2;
        wire::LineElement e{};
        e.h = {wire::kOpLine, {}, 0.01, 10, 0, 0, 100000, 1, 1, 0, {}, 0, -1, 0};
        w.Put(0, e);
        for (int k = 0; k < 100; ++k) w.Sample();
        // Bit 0 is set because axis 0 could not be stopped. An axis that accepts the command
        // returns no bit, as in the second block.
        EXPECT_EQ(MFaccstop(1, &kAxis0), 1u);
        // The undisturbed element takes 1000 samples to accelerate over 5000 increments, 9000
        // samples for the 90000 in the middle and 1000 to brake: 11000 in all, of which 100 have
        // run.
        EXPECT_EQ(w.RunToEnd(0), 11000 - 100);
    }
    // A jog that accelerates stops accelerating and keeps the velocity it reaches.
    {
        ProfileWorld w;
        w.Axis(0);
        w.cp.MODEREG = 0x2;
        w.g(0).jerkrel = 0.5;
        const double d = 100000;
        MFjr(1, &kAxis0, &d);
        for (int k = 0; k < 500; ++k) w.Sample();
        // The command has to meet the jog while it accelerates, so the state is confirmed before
        // it is sent.
        ASSERT_EQ(w.g(0).profstate, kProfAccel);
        const double v = w.g(0).dv;
        EXPECT_EQ(MFaccstop(1, &kAxis0), 0u);
        for (int k = 0; k < 400; ++k) w.Sample();
        const double reached = w.g(0).dv;
        // The velocity still rises a little after the command, because the acceleration runs out
        // gradually, but it stays below the commanded 10.
        EXPECT_GT(reached, v);
        EXPECT_LT(reached, 10.0);
        EXPECT_TRUE(w.g(0).axst & wire::kAxstPe);  // the element ended at its new end velocity
        const double p = w.g(0).dp;
        // The profile has ended, yet the axis goes on: one more sample still moves it by the
        // velocity it reached.
        w.Sample();
        EXPECT_DOUBLE_EQ(w.g(0).dp - p, reached);
    }
}

TEST(Jog, ShortestWayOnARotaryAxisTravelsAtMostHalfARevolution) {
    for (const bool shortest : {true, false}) {
        ProfileWorld w;
        w.RotaryAxis(0, 3600);
        w.g(0).dp = w.g(0).tp = 100;
        w.cp.MODEREG = shortest ? 0x200 : 0;
        const double target = 3500;
        MFja(1, &kAxis0, &target);
        double lowest = 1e9, highest = -1e9;
        w.RunToEnd(0, 100000, [&](int) {
            // dp wraps at the revolution and encoffs takes up the difference, so their sum is the
            // unwrapped position. Both ways end at dp = 3500, and the sum alone tells them apart:
            // 3500 - 3600 = -100 for the short way and 3500 for the long one.
            lowest = std::min(lowest, w.g(0).dp + w.g(0).encoffs);
            highest = std::max(highest, w.g(0).dp + w.g(0).encoffs);
        });
        EXPECT_EQ(w.g(0).dp, 3500.0) << shortest;
        if (shortest)
            EXPECT_GE(lowest, -100.0);  // travelled -200
        else
            EXPECT_LE(highest, 3500.0);  // travelled +3400
    }
}

// A rotary axis at 359.9° moving +0.2° ends at 0.1°; the encoder offset moves by one revolution
// so that the real position wraps with it and the following error has no jump.
TEST(Jog, RotaryWrapKeepsTheFollowingError) {
    ProfileWorld w;
    constexpr double kRev = 36000;  // 100 increments per degree
    w.RotaryAxis(0, kRev);
    w.g(0).dp = w.g(0).tp = 35990;
    double raw = 35990;  // the encoder: it follows the set-point one sample late
    w.g(0).rp = raw;
    const double d = 20;
    MFjr(1, &kAxis0, &d);
    double prev_error = 0, worst_jump = 0;
    w.RunToEnd(0, 1000, [&](int) {
        wire::GdC& g = w.g(0);
        // Uses the encoder value of the sample before with the offset of this one. At the wrap dp
        // falls by 36000 and encoffs grows by 36000, so both positions shift together; if one
        // moved alone, the error would jump by a whole revolution.
        g.rp = raw - g.encoffs;
        const double error = g.dp - g.rp;
        worst_jump = std::max(worst_jump, std::fabs(error - prev_error));
        prev_error = error;
        raw = g.dp + g.encoffs;
    });
    EXPECT_EQ(w.g(0).dp, 10.0);
    // 35990 + 20 = 36010 passes the end of the revolution once, leaving 10 and one full revolution
    // in the offset.
    EXPECT_EQ(w.g(0).encoffs, kRev);
    EXPECT_EQ(w.g(0).tp, 10.0);
    EXPECT_LT(worst_jump, 1.0);
}

TEST(Jog, EndOfAMotion) {
    struct Case {
        const char* name;
        std::int32_t modereg;
        double target;
        double rest;
    };
    const Case cases[] = {
        {"rests on a whole increment", 0, 1000.4, 1000.0},
        {"keeps the fraction with MODEREG 0x100", 0x100, 1000.4, 1000.4},
        {"rounds to the nearer increment", 0, 1000.6, 1001.0},
    };
    for (const Case& c : cases) {
        ProfileWorld w;
        w.Axis(0);
        w.cp.MODEREG = c.modereg;
        MFja(1, &kAxis0, &c.target);
        w.RunToEnd(0);
        // A tolerance is needed for the case that keeps its fraction. The comparisons below are
        // exact, because the target and the end position are set to the value where the axis came
        // to rest.
        EXPECT_NEAR(w.g(0).dp, c.rest, 1e-9) << c.name;
        EXPECT_EQ(w.g(0).tp, w.g(0).dp) << c.name;
        EXPECT_EQ(w.g(0).pend, w.g(0).dp) << c.name;
        EXPECT_EQ(w.g(0).tv, 0.0) << c.name;
        EXPECT_EQ(w.g(0).axstpub & wire::kAxstPe, wire::kAxstPe) << c.name;
        EXPECT_FALSE(w.g(0).ctrlrflags & 0x20) << c.name;
    }
}

TEST(Jog, StraightSegmentBackwards) {
    ProfileWorld w;
    w.Axis(0);
    w.g(0).dp = 200;
    wire::LineElement e{};
    // The length of 1000 stays positive and the -1.0 gives the direction, so the axis goes from
    // 200 to -800.
    e.h = {wire::kOpLine, {}, 0.01, 10, 0, 0, 1000, -1.0, 1.0, 0, {}, 0, -1, 0};
    w.Put(0, e);
    double lowest = 200;
    w.RunToEnd(0, 100000, [&](int) { lowest = std::min(lowest, w.g(0).dp); });
    EXPECT_EQ(w.g(0).dp, -800.0);
    // The lowest point equals the end point, so the set-point never ran past it.
    EXPECT_EQ(lowest, -800.0);
}

// Axis commands posted with the axis's sync bit run in the next sample.
TEST(Jog, AxisCommands) {
    struct Case {
        const char* name;
        std::int32_t code;
        std::function<void(ProfileWorld&)> setup;
        std::function<bool(ProfileWorld&)> check;
    };
    const std::vector<Case> cases = {
        {"zero offset 2", 35, [](ProfileWorld& w) { w.g(0).zoindex = 2; },
         [](ProfileWorld& w) { return w.g(0).posoffs == 123.0; }},
        {"zero offset 5 clears", 35, [](ProfileWorld& w) { w.g(0).zoindex = 5; },
         [](ProfileWorld& w) { return w.g(0).posoffs == 0.0; }},
        {"zero offset -1 clears", 35, [](ProfileWorld& w) { w.g(0).zoindex = -1; },
         [](ProfileWorld& w) { return w.g(0).posoffs == 0.0; }},
        {"start on an empty spooler does nothing", 53, [](ProfileWorld&) {},
         [](ProfileWorld& w) { return !(w.g(0).ctrlrflags & 0x20) && w.g(0).marknspooled == 0; }},
        {"start marks the spooler", 53,
         [](ProfileWorld& w) {
             w.Jog(0, wire::kOpJogRelative, 10);
             // Takes back the run flag left by spooling the jog, so that the motion seen
             // afterwards comes from the start command.
             w.g(0).ctrlrflags &= ~0x20u;
         },
         [](ProfileWorld& w) { return w.g(0).marknspooled == 1 && w.g(0).dp != 0.0; }},
        {"stop", 54, [](ProfileWorld& w) { w.Jog(0, wire::kOpJogRelative, 10); },
         [](ProfileWorld& w) { return w.g(0).nspooled == 1 && w.g(0).dp == 0.0; }},
        {"delete", 55, [](ProfileWorld& w) { w.Jog(0, wire::kOpJogRelative, 10); },
         [](ProfileWorld& w) { return w.g(0).nspooled == 0 && w.g(0).lsm == DefaultMSM[0]; }},
        {"recording", 142, [](ProfileWorld&) {},
         [](ProfileWorld& w) { return (w.g(0).ctrlrflags & 0x800) != 0; }},  // runs
    };
    for (const Case& c : cases) {
        ProfileWorld w;
        w.Axis(0);
        w.g(0).posoffs = 7;
        w.ac[0].zo2.incr = 123.0;
        c.setup(w);
        w.g(0).axcmd = c.code;
        // Posted after axcmd is written, since the bit is what makes the next sample act on the
        // code. Both are back at zero once the command has been taken.
        CTRLRSetSyncSema(1, &kAxis0);
        board::LogCapture log;
        w.Sample();
        // The second sample lets a started jog show its motion and confirms that a stopped one
        // stays where it is with its element still spooled.
        w.Sample();
        EXPECT_TRUE(c.check(w)) << c.name;
        EXPECT_EQ(w.g(0).axcmd, 0) << c.name;
        EXPECT_EQ(w.sg->syncbits, 0u) << c.name;
    }
}

// The override ramp: axis command 83 takes the new override as its target; the override moves
// by the sample time over the ramp time per sample, and the jog override follows.
TEST(Jog, OverrideRamp) {
    ProfileWorld w;
    w.Axis(0);
    // With this ramp time each sample moves the override by 0.1, so it goes from 1.0 to 0.5 in
    // five samples and then holds.
    w.cp.TROVRST = 0.01;
    w.g(0).ovrnew = 0.5;
    w.g(0).ovrramping = 1;
    w.g(0).axcmd = 83;
    CTRLRSetSyncSema(1, &kAxis0);
    std::vector<double> seen;
    for (int k = 0; k < 7; ++k) {
        w.Sample();
        seen.push_back(w.g(0).jovr);
    }
    const std::vector<double> expected = {0.9, 0.8, 0.7, 0.6, 0.5, 0.5, 0.5};
    // Repeated steps of 0.1 are not exact in binary, hence the tolerance.
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(seen[k], expected[k], 1e-12);
    EXPECT_EQ(w.g(0).ovrramping, 0);
    // Compared exactly, so the ramp has to finish on the target itself and not on a sum of rounded
    // steps.
    EXPECT_EQ(w.g(0).povr, 0.5);
}

}  // namespace
}  // namespace zmu::motion::test
