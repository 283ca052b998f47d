// The spooler ring and its decoder: free bytes after each element kind, the writer's refusal of a
// full spooler, the wrap after a whole element, special functions (one table of cases), waits and
// the axis-sync point, the decoder's refusals of damaged rings and PVT triples, the owners of
// the queue as the host reads them.
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "profile_world.h"
#include "zmu/board/log.h"
#include "zmu/motion/runend.h"

namespace zmu::motion::test {
namespace {

std::vector<std::uint8_t> Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return {b, b + n};
}

template <class Head>
std::vector<std::uint8_t> WithValues(const Head& h, const std::vector<double>& values) {
    std::vector<std::uint8_t> out = Bytes(&h, sizeof h);
    const auto v = Bytes(values.data(), values.size() * sizeof(double));
    out.insert(out.end(), v.begin(), v.end());
    return out;
}

wire::LineElement Line(double len, double vstart = 0, double vend = 0, double vmax = 10) {
    wire::LineElement e{};
    e.h = {wire::kOpLine, {}, 0.01, vmax, vend, vstart, len, 1.0, 1.0, 0.0, {}, 0, -1, 0};
    return e;
}

// Every element kind charges exactly its length and gives it back when it has been consumed.
TEST(Spooler, FreeBytesAfterEachElementKind) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> element;
        std::int32_t length;
    };
    wire::Arc3dElement arc3d{};
    arc3d.opcode = wire::kOpArc3dX;
    wire::ArcElement arc{};
    arc.h = Line(0).h;
    arc.h.opcode = 157;
    wire::SplineElement spline{};
    spline.opcode = wire::kOpSpline;
    spline.records = 2;
    std::vector<std::uint8_t> spline_bytes = Bytes(&spline, sizeof spline);
    spline_bytes.resize(88 + 2 * 64);
    const wire::LineAbsElement line_abs{Line(50).h, 0.0, 0.0, 50.0};
    wire::LineAbsElement abs_fixed = line_abs;
    abs_fixed.h.opcode = wire::kOpLineAbsolute;
    const wire::JogElement jog{wire::kOpJogRelative, 0, 0.01, 0.01, 10, 0, 100};
    const wire::StopElement stop{wire::kOpStop, 0, 0.01};
    const wire::SpecialFunctionElement ssf{wire::kOpSpecialFunction, 7, 1.0, 0, 0};
    const wire::StopCurrentElement stopcur{wire::kOpStopCurrent, 0};
    const wire::LineElement line = Line(50);
    const std::vector<Case> cases = {
        {"jog", Bytes(&jog, sizeof jog), 48},
        {"stop", Bytes(&stop, sizeof stop), 16},
        {"special function", Bytes(&ssf, sizeof ssf), 24},
        {"stop current motion", Bytes(&stopcur, sizeof stopcur), 8},
        {"linear segment", Bytes(&line, sizeof line), 104},
        {"linear segment to a position", Bytes(&abs_fixed, sizeof abs_fixed), 112},
        {"position block of 3", WithValues(wire::BlockHeader{96, 3, 0, 0}, {1, 2, 3}), 40},
        {"increment block of 2", WithValues(wire::BlockHeader{121, 2, 1, 0}, {1, 1}), 32},
        {"PVT block of 2", WithValues(wire::PvtHeader{99, 2}, {5, 0, 3, 9, 0, 4}), 56},
        {"arc component", Bytes(&arc, sizeof arc), 136},
        {"3-D arc component", Bytes(&arc3d, sizeof arc3d), 128},
        {"spline with 2 records", spline_bytes, 216},
    };
    for (const Case& c : cases) {
        ProfileWorld w;
        w.Axis(0);
        ASSERT_EQ(static_cast<std::int32_t>(c.element.size()), c.length) << c.name;
        ASSERT_EQ(w.PutBytes(0, c.element), SpoolStatus::Ok) << c.name;
        EXPECT_EQ(w.g(0).lsm, DefaultMSM[0] - c.length) << c.name;
        EXPECT_EQ(w.g(0).nspooled, 1) << c.name;
        EXPECT_EQ(SpoolerElementLength(w.g(0), w.g(0).spbase.offset()), c.length) << c.name;
        board::LogCapture log;  // elements without usable data are refused with a log line
        for (int k = 0; k < 200 && w.g(0).lsm != DefaultMSM[0]; ++k) w.Sample();
        EXPECT_EQ(w.g(0).lsm, DefaultMSM[0]) << c.name;
        EXPECT_EQ(w.g(0).nspooled, 0) << c.name;
    }
}

TEST(Spooler, AFullSpoolerRefusesTheElement) {
    board::BootEnv env;
    env.set("MSM", "100");
    board::set_boot_env(env);
    ProfileWorld w;
    ReadDefaultMSM(0);
    ASSERT_TRUE(ControllerReset());
    w.Axis(0);
    ASSERT_EQ(w.g(0).lsm, 100);
    const wire::JogElement jog{wire::kOpJogRelative, 0, 0.01, 0.01, 10, 0, 100};
    EXPECT_EQ(SpoolerPut(w.g(0), &jog, sizeof jog), SpoolStatus::Ok);
    EXPECT_EQ(SpoolerPut(w.g(0), &jog, sizeof jog), SpoolStatus::Ok);
    const auto spwr = w.g(0).spwr;
    EXPECT_EQ(SpoolerPut(w.g(0), &jog, sizeof jog), SpoolStatus::Full);
    EXPECT_EQ(w.g(0).spwr, spwr);
    EXPECT_EQ(w.g(0).lsm, 4);
    EXPECT_EQ(w.g(0).nspooled, 2);
    EXPECT_TRUE(w.cp.ERRORREG & 0x10);
    const double values[1] = {1.0};
    EXPECT_EQ(MFspd(0, 1, values), SpoolStatus::Full);
    EXPECT_EQ(w.g(0).nspooled, 2);
}

// Every element is taken with the owner its writer noted, however often the owner changes (40
// stops of the host and of tasks 0 to 3 in turn): an element placed without a note is the
// host's.
TEST(Spooler, EveryElementIsTakenWithItsOwner) {
    ProfileWorld w;
    w.Axis(0);
    wire::GdC& g = w.g(0);
    std::vector<std::int32_t> noted;
    for (int k = 0; k < 40; ++k) {
        const std::int32_t task = k % 5 - 1;
        if (task >= 0) NoteQueuedBy(g, task);
        const wire::StopElement stop{wire::kOpStop, 0, 0.01};
        ASSERT_EQ(w.PutBytes(0, Bytes(&stop, sizeof stop)), SpoolStatus::Ok) << k;
        noted.push_back(task);
    }
    std::vector<std::int32_t> taken;
    auto read = g.sprd;
    for (int k = 0; k < 400 && g.nspooled > 0; ++k) {
        w.Sample();
        if (g.sprd == read) continue;
        read = g.sprd;
        taken.push_back(ProfileAxisOf(0).readowner.task);
    }
    EXPECT_EQ(taken, noted);
}

// An element placed unnoted is the host's, or the run that a QueueFor of the writer's thread
// names; a note left at the write pointer by a writer that placed its element itself (a path
// element) is no note of the element placed there after the spooler was emptied.
TEST(Spooler, AnUnnotedElementIsTheHostsOrTheRunAQueueForNames) {
    struct Row {
        const char* name;
        std::int32_t queue_for;  // -1: no QueueFor
        bool stale_note;         // task 2 noted at the base, then the spooler was emptied
        std::int32_t owner;
    };
    const Row rows[] = {
        {"unnoted", -1, false, -1},
        {"under a QueueFor of task 1", 1, false, 1},
        {"after an emptied spooler", -1, true, -1},
        {"after an emptied spooler, under a QueueFor of task 3", 3, true, 3},
    };
    for (const Row& r : rows) {
        ProfileWorld w;
        w.Axis(0);
        wire::GdC& g = w.g(0);
        if (r.stale_note) {
            NoteQueuedBy(g, 2);
            ClearSpooler(g, 2);
        }
        const wire::StopElement stop{wire::kOpStop, 0, 0.01};
        {
            const std::optional<QueueFor> owner =
                r.queue_for >= 0 ? std::optional<QueueFor>(std::in_place, r.queue_for)
                                 : std::nullopt;
            ASSERT_EQ(w.PutBytes(0, Bytes(&stop, sizeof stop)), SpoolStatus::Ok) << r.name;
        }
        for (int k = 0; k < 10 && g.nspooled > 0; ++k) w.Sample();
        EXPECT_EQ(g.nspooled, 0) << r.name;
        EXPECT_EQ(ProfileAxisOf(0).readowner.task, r.owner) << r.name;
    }
}

// What the host reads of the owners (GdC::ownerspub): each owner of a queued element once, oldest
// first, with every task's current run beside them; the copy changes (and its sequence word with
// it) only when they do; an owner whose elements were all taken is no longer shown; a queue of
// more stretches than are looked at in a sample is flagged, never shown as fewer owners.
TEST(Spooler, TheOwnersOfTheQueueArePublishedForTheHost) {
    ProfileWorld w;
    w.Axis(0);
    wire::GdC& g = w.g(0);
    const wire::StopElement stop{wire::kOpStop, 0, 0.01};
    const auto put = [&](std::int32_t task) {
        if (task >= 0) NoteQueuedBy(g, task);
        ASSERT_EQ(SpoolerPut(g, &stop, sizeof stop), SpoolStatus::Ok);
    };
    const auto owners = [&] {
        std::vector<std::int32_t> tasks;
        for (std::int32_t i = 0; i < g.ownerspub.count; ++i) {
            const wire::QueuedOwner o = g.ownerspub.owners[i];
            tasks.push_back(o.task);
            if (o.task >= 0) {
                EXPECT_EQ(o.run, g.ownerspub.taskruns[o.task]) << o.task;
            }
        }
        return tasks;
    };
    for (const std::int32_t task : {-1, 2, -1, 2, 1}) put(task);
    w.Sample();
    EXPECT_EQ(owners(), (std::vector<std::int32_t>{-1, 2, 1}));
    EXPECT_EQ(g.ownerspub.more, 0);
    const std::uint32_t seq = g.ownerspub.seq;
    EXPECT_TRUE(seq != 0 && seq % 2 == 0) << seq;
    w.Sample();
    EXPECT_EQ(g.ownerspub.seq, seq) << "rewritten without a change";
    // Started: the host's and task 2's elements are taken, task 1's stays last.
    g.ctrlrflags |= 0x20;
    for (int k = 0; k < 100 && g.nspooled > 1; ++k) w.Sample();
    ASSERT_EQ(g.nspooled, 1);
    EXPECT_EQ(owners(), (std::vector<std::int32_t>{1}));
    for (int k = 0; k < 100 && g.nspooled > 0; ++k) w.Sample();
    EXPECT_EQ(g.ownerspub.count, 0);
    // 70 stretches of two owners: more than a sample looks at.
    g.ctrlrflags &= ~0x20u;
    for (int k = 0; k < 70; ++k) put(k % 2 == 0 ? -1 : 0);
    w.Sample();
    EXPECT_EQ(owners(), (std::vector<std::int32_t>{-1, 0}));
    EXPECT_EQ(g.ownerspub.more, 1);
}

// An element that starts below the ring's end runs into the tail and is read whole; both
// pointers wrap only after it.
TEST(Spooler, AnElementInTheTailIsReadWhole) {
    ProfileWorld w;
    w.Axis(0);
    wire::GdC& g = w.g(0);
    g.spwr = g.sprd = wire::Ref32<std::uint8_t>(g.spbase.offset() + DefaultMSM[0] - 8);
    ASSERT_EQ(w.Jog(0, wire::kOpJogRelative, 4), SpoolStatus::Ok);
    EXPECT_EQ(g.spwr, g.spbase);
    w.Sample();
    EXPECT_EQ(g.sprd, g.spbase);
    EXPECT_EQ(g.spop, wire::kOpJogRelative);
    EXPECT_EQ(g.tp, 4.0);
    EXPECT_EQ(w.RunToEnd(0), 40 - 1);
    EXPECT_EQ(g.dp, 4.0);
}

// Special functions: one row per sub-code range, with the axis at rest.
TEST(Spooler, SpecialFunctionTable) {
    struct Case {
        const char* name;
        std::int32_t code;
        double value;
        std::function<bool(ProfileWorld&)> check;
    };
    int irq = -1;
    static int* irq_seen;
    irq_seen = &irq;
    ProfileServices s = ProfileDefaultServices();
    s.MFWrIrqPc = [](std::int32_t v) { *irq_seen = v; };
    const std::vector<Case> cases = {
        {"CI set", 17, 42.9, [](ProfileWorld& w) { return w.ci[17] == 42; }},
        {"CI set saturates", 18, 1e20,
         [](ProfileWorld& w) { return w.ci[18] == std::numeric_limits<std::int32_t>::max(); }},
        {"CI or", 10005, 6, [](ProfileWorld& w) { return w.ci[5] == (0x11 | 6); }},
        {"CI and not", 11005, 1, [](ProfileWorld& w) { return w.ci[5] == 0x10; }},
        {"CD set", 20999, 2.5, [](ProfileWorld& w) { return w.cd[999] == 2.5; }},
        {"outputs on", 1001, 0x30, [](ProfileWorld& w) { return w.g(0).digo == 0x31u; }},
        {"outputs off", 1002, 0x1, [](ProfileWorld& w) { return w.g(0).digo == 0u; }},
        {"output of axis 3 clamped", 1043, 1e6,
         [](ProfileWorld& w) { return w.g(3).mcp == 32767; }},
        {"output of axis 2", 1202, -70000, [](ProfileWorld& w) { return w.g(2).mcp == -70000; }},
        {"analog table entry", 1031, 1,
         [](ProfileWorld& w) { return w.g(1).aoindex == 1 && (w.g(1).aoflags & 1); }},
        {"analog table entry too large", 1031, 5,
         [](ProfileWorld& w) {
             return w.g(1).aoindex == -1 && !(w.g(1).aoflags & 1) && (w.g(1).aoflags & 0x20000);
         }},
        {"analog table entry of velocity 0", 1031, 0,
         [](ProfileWorld& w) { return w.g(1).aoindex == 0 && (w.g(1).aoflags & 0x40000); }},
        {"interrupt to the host", 1101, 0, [&](ProfileWorld&) { return irq == 0; }},
        {"resource write", 3000, 77,
         [](ProfileWorld& w) {
             return w.written == std::vector<std::pair<std::int32_t, std::int32_t>>{{0x1234, 77}};
         }},
        {"unknown", 5000, 0, [](ProfileWorld& w) { return (w.cp.ERRORREG & 0x200) != 0; }},
    };
    for (const Case& c : cases) {
        ProfileWorld w(s);
        w.Axis(0);
        w.ci[5] = 0x11;
        w.g(0).digo = 0x1;
        w.g(1).aocount = 2;
        w.g(1).aovel[1] = 0.5;
        board::LogCapture log;
        w.Ssf(0, c.code, c.value, 0x1234);
        w.Sample();
        EXPECT_TRUE(c.check(w)) << c.name;
        EXPECT_EQ(w.g(0).nspooled, 0) << c.name;
        EXPECT_EQ(w.g(0).lsm, DefaultMSM[0]) << c.name;
        EXPECT_TRUE(w.g(0).axst & wire::kAxstPe) << c.name;
        EXPECT_EQ(w.g(0).pcapndx, 0x1234) << c.name;
        if (c.code == 5000) {
            EXPECT_TRUE(log.contains("unknown SSF Command detected: 5000"));
        }
    }
}

// A spooler of special functions only runs in one sample, ends with pe, and the axis moves on
// by one sample of its velocity.
TEST(Spooler, SpecialFunctionsOnlyRunInOneSample) {
    ProfileWorld w;
    w.Axis(0);
    w.g(0).dv = 0.5;
    w.g(0).dp = 10.0;
    w.Ssf(0, 1, 1);
    w.Ssf(0, 2, 2);
    w.Ssf(0, 20003, 3.5);
    w.Sample();
    EXPECT_EQ(w.ci[1], 1);
    EXPECT_EQ(w.ci[2], 2);
    EXPECT_EQ(w.cd[3], 3.5);
    EXPECT_EQ(w.g(0).nspooled, 0);
    EXPECT_TRUE(w.g(0).axst & wire::kAxstPe);
    EXPECT_EQ(w.g(0).dp, 10.5);
}

// A special function that needs the axis at rest is skipped while the segment ends moving.
TEST(Spooler, PreconditionOfASpecialFunction) {
    ProfileWorld w;
    w.Axis(0);
    w.g(0).vend = 1.0;
    w.Ssf(0, 1000, 0);
    w.Sample();
    EXPECT_TRUE(w.cp.ERRORREG & 0x400);
    EXPECT_EQ(w.g(0).nspooled, 0);
}

// Waits: the element after the wait starts only when the wait is over.
TEST(Spooler, Waits) {
    struct Case {
        const char* name;
        std::int32_t code;
        double value;
        std::function<void(ProfileWorld&, int)> world;  // changes at sample k
        int start;  // the sample in which the jog after the wait moves
    };
    const std::vector<Case> cases = {
        {"samples: trunc(v) * 64 / 1000", 1003, 100.7, nullptr, 7},
        {"inputs", 1004, 0x6, [](ProfileWorld& w, int k) { w.g(0).digi = k >= 5 ? 0x7u : 0x2u; },
         5},
        {"CI[99] becomes 0", 1005, 3,
         [](ProfileWorld& w, int k) {
             if (k == 9) w.ci[99] = 0;
         },
         9},
        {"CI[99] raised, becomes 0", 1015, 2,
         [](ProfileWorld& w, int k) {
             if (k == 4) w.ci[99] = 0;
         },
         4},
        {"own bit of CI[99] cleared", 1025, 0,
         [](ProfileWorld& w, int k) {
             if (k == 6) w.ci[99] &= ~1;
         },
         6},
        {"own bit of CI[12] cleared", 1026, 12,
         [](ProfileWorld& w, int k) {
             if (k == 3) w.ci[12] = 0;
         },
         3},
    };
    for (const Case& c : cases) {
        ProfileWorld w;
        w.Axis(0);
        w.Ssf(0, c.code, c.value);
        w.Jog(0, wire::kOpJogRelative, 100);
        int moved = -1;
        for (int k = 1; k <= 20 && moved < 0; ++k) {
            if (c.world) c.world(w, k);
            w.Sample();
            if (w.g(0).dp != 0.0) moved = k;
        }
        EXPECT_EQ(moved, c.start) << c.name;
        if (c.code == 1005) {
            EXPECT_EQ(w.ci[99], 0);
        }
    }
}

// A wait of every kind, and what is released while it holds the queue. A stop of the spooler is
// no wait: the spooler stands, and what it holds never started.
struct WaitKind {
    const char* name;
    std::int32_t code;
    double value;
    std::function<void(ProfileWorld&)> release;
    const char* given_up = "waited behind a spooler wait";
};
const std::vector<WaitKind>& WaitKinds() {
    static const std::vector<WaitKind> kinds = {
        {"samples", 1003, 1000, [](ProfileWorld&) {}},
        {"inputs", 1004, 0x8, [](ProfileWorld& w) { w.g(0).digi |= 0x8u; }},
        {"CI[99] becomes 0", 1005, 3, [](ProfileWorld& w) { w.ci[99] = 0; }},
        {"CI[99] raised, becomes 0", 1015, 2, [](ProfileWorld& w) { w.ci[99] = 0; }},
        {"own bit of CI[99] cleared", 1025, 0, [](ProfileWorld& w) { w.ci[99] = 0; }},
        {"own bit of CI[12] cleared", 1026, 12, [](ProfileWorld& w) { w.ci[12] = 0; }},
        {"a stop of the spooler, then a start", 1000, 0,
         [](ProfileWorld& w) { w.g(0).ctrlrflags |= 0x20; }, "were never started"},
    };
    return kinds;
}

bool WaitWordsClear(const wire::GdC& g) {
    return g.spwait == 0 && g.spwaitin == 0 && !g.spwaitz && !g.spwaitb && g.syncmask == 0;
}

// Task 1's run queues `before` (a jog, when not 0), a wait and a jog of 100 increments, and
// starts the spooler.
void QueueWaitingChain(ProfileWorld& w, const WaitKind& k, double before) {
    wire::GdC& g = w.g(0);
    if (before != 0) {
        NoteQueuedBy(g, 1);
        w.Jog(0, wire::kOpJogRelative, before);
    }
    NoteQueuedWait(g, 1);
    w.Ssf(0, k.code, k.value);
    NoteQueuedBy(g, 1);
    w.Jog(0, wire::kOpJogRelative, 100);
}

// Elements behind a wait of any kind have not begun to move: at their run's error they are given
// up at once with the wait (its words cleared), and its release moves nothing.
TEST(Spooler, ARunsErrorGivesUpWhatWaitsBehindItsWait) {
    for (const WaitKind& k : WaitKinds()) {
        SCOPED_TRACE(k.name);
        ProfileWorld w;
        w.Axis(0);
        board::LogCapture log;
        QueueWaitingChain(w, k, 0);
        for (int i = 0; i < 3; ++i) w.Sample();
        ASSERT_EQ(w.g(0).nspooled, 1);
        TaskMotionFails(1);
        EXPECT_EQ(w.g(0).nspooled, 0);
        EXPECT_TRUE(WaitWordsClear(w.g(0)));
        EXPECT_TRUE(log.contains(std::string("A1: 1 queued elements of task 1 ") + k.given_up +
                                 "; given up with the task's run\n"))
            << log.text();
        k.release(w);
        for (int i = 0; i < 300; ++i) w.Sample();
        EXPECT_EQ(w.g(0).dp, 0.0);
    }
}

// The same run's chain: at its normal end the wait still releases it; before another run takes
// the axis it is given up; a wait still queued behind the jog in work goes with what follows it
// at the run's error (the jog in work ends); what the host queued behind a wait stays queued,
// unstarted, when the run's part goes.
TEST(Spooler, AChainBehindAWaitIsItsRunsPendingMotion) {
    const WaitKind& inputs = WaitKinds()[1];
    struct Case {
        const char* name;
        double before;  // a jog of the run before the wait
        bool host;      // the host queues a jog of 7 behind
        std::function<void()> end;
        double at;          // where the axis ends, increments
        std::int32_t left;  // elements left queued
        const char* logged;
    };
    const std::int32_t a1[1] = {0};
    const std::vector<Case> cases = {
        {"a normal end: the wait releases the chain", 0, false, [] { TaskMotionEnds(1, 0); }, 100,
         0, nullptr},
        {"a normal end, then another run takes the axis", 0, false,
         [&] {
             TaskMotionEnds(1, 0);
             RunTakesAxes(2, 1, a1);
         },
         0, 0,
         "A1: 1 queued elements of task 1 waited behind a spooler wait; given up before task 2's "
         "run takes the axis\n"},
        {"an error with the wait queued behind the jog in work", 50, false,
         [] { TaskMotionFails(1); }, 50, 0,
         "A1: 2 queued elements of task 1 waited behind a spooler wait; given up with the task's "
         "run\n"},
        {"an error with the host's jog behind", 0, true, [] { TaskMotionFails(1); }, 0, 1,
         "A1: 1 queued elements of task 1 waited behind a spooler wait; given up with the task's "
         "run\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileWorld w;
        w.Axis(0);
        board::LogCapture log;
        QueueWaitingChain(w, inputs, c.before);
        if (c.host) w.Jog(0, wire::kOpJogRelative, 7);
        for (int i = 0; i < 3; ++i) w.Sample();
        c.end();
        inputs.release(w);
        for (int i = 0; i < 600; ++i) w.Sample();
        EXPECT_NEAR(w.g(0).dp, c.at, 1e-9);
        EXPECT_EQ(w.g(0).nspooled, c.left);
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.contains(c.logged)) << log.text();
        } else {
            EXPECT_FALSE(log.contains("given up")) << log.text();
        }
    }
}

// 1006 on three axes: nothing moves until all three have reached their sync element; the
// lowest-numbered axis then releases all three in the same sample.
TEST(Spooler, AxisSyncReleasesThreeAxesInOneSample) {
    ProfileWorld w;
    const int axes[3] = {1, 4, 7};
    const double mask = (1 << 1) | (1 << 4) | (1 << 7);
    w.sg->axmask = 0xFFu;
    for (int a : axes) w.Axis(a);
    w.Jog(4, wire::kOpJogRelative, 4);  // axis 4 moves first: 39 samples
    for (int a : axes) {
        w.Ssf(a, 1006, mask);
        w.Jog(a, wire::kOpJogRelative, 100);
    }
    int start[3] = {-1, -1, -1};
    for (int k = 1; k <= 100; ++k) {
        w.Sample();
        for (int i = 0; i < 3; ++i) {
            const double before = axes[i] == 4 ? 4.0 : 0.0;  // axis 4 ends its first jog at 4
            if (start[i] < 0 && w.g(axes[i]).dp > before + 1e-9) start[i] = k;
        }
    }
    EXPECT_GT(start[0], 39);
    EXPECT_EQ(start[0], start[1]);
    EXPECT_EQ(start[0], start[2]);
}

TEST(Spooler, DamagedRingIsClearedInOneCall) {
    ProfileWorld w;
    w.Axis(0);
    const wire::StopCurrentElement junk{77, 0};
    w.Put(0, junk);
    w.Jog(0, wire::kOpJogRelative, 100);
    w.g(0).lastvep = wire::Ref32<double>(64);
    board::LogCapture log;
    w.Sample();
    EXPECT_TRUE(log.contains("unknown Opcode <<77>> in GetSpoolerData at Axis 1"));
    EXPECT_TRUE(w.cp.ERRORREG & 0x200);
    EXPECT_EQ(w.g(0).nspooled, 0);
    EXPECT_EQ(w.g(0).lsm, DefaultMSM[0]);
    EXPECT_TRUE(w.g(0).lastvep.is_null());
    EXPECT_EQ(w.g(0).dp, 0.0);
}

// PVT: a triple of 2.3 samples runs 3; triples with no positive time are refused, by the
// writer and by the decoder.
TEST(Spooler, PvtTimes) {
    ProfileWorld w;
    w.Axis(0);
    w.PutBytes(0, WithValues(wire::PvtHeader{99, 3}, {7, 0, 2.3, 9, 0, 0, 11, 0, -1}));
    board::LogCapture log;
    w.Sample();
    w.Sample();
    EXPECT_NE(w.g(0).dp, 7.0);
    w.Sample();
    EXPECT_EQ(w.g(0).dp, 7.0);
    EXPECT_EQ(w.g(0).dv, 0.0);
    w.Sample();
    EXPECT_TRUE(log.contains("PVT triple with time 0 refused"));
    EXPECT_TRUE(log.contains("PVT triple with time -1 refused"));
    EXPECT_EQ(w.g(0).dp, 7.0);
    EXPECT_TRUE(w.g(0).axst & wire::kAxstPe);
    EXPECT_EQ(w.g(0).lsm, DefaultMSM[0]);

    w.sg->timefactor[0] = 0.001;
    const double bad[6] = {1, 0, 0.01, 2, 0, 0.0};
    EXPECT_EQ(MFspvtd(0, 2, bad), SpoolStatus::Invalid);
    const double huge[3] = {1, 0, 1e7};
    EXPECT_EQ(MFspvtd(0, 1, huge), SpoolStatus::Invalid);
    EXPECT_EQ(w.g(0).nspooled, 0);
    // Velocities in user units per second become increments per sample.
    const double good[3] = {4, 1000, 0.002};
    EXPECT_EQ(MFspvtd(0, 1, good), SpoolStatus::Ok);
    EXPECT_EQ(w.g(0).tv, 1.0);
    EXPECT_EQ(w.g(0).tp, 4.0);
}

// A segment whose start velocity exceeds its maximum brakes at least as hard as it must to
// reach its end velocity within its length.
TEST(Spooler, StartAboveMaximumBrakesHardEnough) {
    ProfileWorld w;
    w.Axis(0);
    w.Put(0, Line(10, 5, 0, 2));
    w.Sample();
    EXPECT_LE(w.g(0).acc, (0 - 25) / 20.0);
    EXPECT_EQ(w.g(0).profstate, kProfAccel);
}

TEST(Spooler, StopAtRestEndsAtOnce) {
    ProfileWorld w;
    w.Axis(0);
    w.g(0).dp = 5;
    w.Put(0, wire::StopElement{wire::kOpStop, 0, 0.01});
    w.Sample();
    EXPECT_EQ(w.g(0).profstate, kProfIdle);
    EXPECT_TRUE(w.g(0).axst & wire::kAxstPe);
    EXPECT_EQ(w.g(0).dp, 5.0);
}

}  // namespace
}  // namespace zmu::motion::test
