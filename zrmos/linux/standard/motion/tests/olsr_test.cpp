// The open-loop step output and the spooler function element: what CTRLRolsr and MFssf write
// into an axis's spooler.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "profile_world.h"
#include "zmu/board/log.h"
#include "zmu/wire/motioncmds.h"

namespace zmu::motion::test {
namespace {

template <class T>
T Element(wire::GdC& g) {
    T e{};
    std::memcpy(&e, SpoolerBytes(g, g.sprd.offset(), sizeof e), sizeof e);
    return e;
}

void Olsr(std::int32_t axis, double seconds, double value) {
    const wire::OpenLoopStepRecord r{axis, seconds, value};
    std::byte bytes[sizeof r];
    std::memcpy(bytes, &r, sizeof r);
    CTRLRolsr(bytes);
}

TEST(OpenLoopStep, ElementByMotorType) {
    struct Case {
        std::int32_t motortype;
        bool closed;
        double seconds, value;
        bool queued;
        std::int32_t samples, output;
    };
    // Sample time 1 ms; outscale 65536: 1 V is (65536 - 1) * 0.05 = 3276.75 output units.
    const Case cases[] = {
        {0, false, 0.0105, 2.0, true, 10, 6553},  // servo: volts of a ±10 V output
        {0, false, 0.002, -1.0, true, 2, -3276},
        {0, true, 0.002, 1.0, false, 0, 0},         // loop closed: nothing
        {13, false, 0.002, 1.0, false, 0, 0},       // virtual axis: not a step-output type
        {1, false, 0.002, 1.0, false, 0, 0},        // stepper filter: not either
        {100, false, 0.0035, 12.34, true, 3, 123},  // csp drive: tenths
        {101, false, 0.0035, -12.7, true, 3, -12},  // other drives: the value truncated
        {0, false, -1.0, 1.0, true, 0, 3276},       // no negative duration
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.motortype << " " << c.value);
        ProfileWorld w;
        w.Axis(0);
        wire::GdC& g = w.g(0);
        g.motortype = c.motortype;
        g.outscale = 65536.0;
        g.tsample = 0.001;
        if (!c.closed) g.axst &= ~wire::kAxstCl;
        Olsr(0, c.seconds, c.value);
        EXPECT_EQ(g.nspooled, c.queued ? 1 : 0);
        EXPECT_EQ((g.ctrlrflags & 0x80) != 0, c.queued);
        if (!c.queued) continue;
        const auto e = Element<wire::OpenLoopStepElement>(g);
        EXPECT_EQ(e.opcode, wire::kOpOpenLoopStep);
        EXPECT_EQ(e.samples, c.samples);
        EXPECT_EQ(e.output, c.output);
    }
}

TEST(OpenLoopStep, PulseOutputBecomesAPeriod) {
    ProfileWorld w;
    w.Axis(0);
    wire::GdC& g = w.g(0);
    g.motortype = 12;
    g.axst &= ~wire::kAxstCl;
    g.outscale = 65536.0;
    g.tsample = 0.001;
    g.sclkhalf = 25000.0f;
    g.minperpos = 50;
    g.minperneg = -50;
    Olsr(0, 0.001, 0.0);
    EXPECT_EQ(Element<wire::OpenLoopStepElement>(g).output, 0) << "no pulses for 0";
    Olsr(0, 0.001, 1.0);
    // 65536 * 0.5 / 3276.75 * 25000 / 2000 + 0.5 = 125.5
    EXPECT_EQ(Element<wire::OpenLoopStepElement>(g).output, 125);
    Olsr(0, 0.001, -10.0);
    EXPECT_EQ(Element<wire::OpenLoopStepElement>(g).output, -50) << "the shortest period";
}

TEST(SpoolerFunction, ElementOnEveryListedAxis) {
    ProfileWorld w;
    const std::int32_t axes[] = {0, 2};
    MFssf(2, axes, 1234, 5.5, 77);
    for (int a : {0, 2}) {
        SCOPED_TRACE(a);
        ASSERT_EQ(w.g(a).nspooled, 1);
        const auto e = Element<wire::SpecialFunctionElement>(w.g(a));
        EXPECT_EQ(e.opcode, wire::kOpSpecialFunction);
        EXPECT_EQ(e.subcode, 1234);
        EXPECT_EQ(e.value, 5.5);
        EXPECT_EQ(e.word, 77);
    }
    EXPECT_EQ(w.g(1).nspooled, 0);
    EXPECT_EQ(w.cp.ERRORREG, 0u);

    // Sub-code 3000 takes a handle of the object handle table: a forged one, a board-window
    // address and a handle whose object is gone are refused on every axis with the message; a
    // valid one is queued.
    w.objects = {0x3005};
    const struct {
        std::int32_t handle;
        bool queued;
    } handles[] = {{0x1234, false},
                   {static_cast<std::int32_t>(0x80001000u), false},
                   {0x3005, true},
                   {0x2005, false},
                   {0, false}};
    std::int32_t queued = w.g(0).nspooled;
    for (const auto& h : handles) {
        SCOPED_TRACE(h.handle);
        board::LogCapture log;
        w.cp.ERRORREG = 0;
        MFssf(2, axes, kSsfHandle, 3.0, h.handle);
        queued += h.queued ? 1 : 0;
        EXPECT_EQ(w.g(0).nspooled, queued);
        EXPECT_EQ(w.g(2).nspooled, queued);
        EXPECT_EQ(w.cp.ERRORREG, h.queued ? 0u : wire::kErrorregCommand);
        char text[64];
        std::snprintf(text, sizeof text, "No valid Handle (0x%x) found at SSFI (3000)\n",
                      static_cast<unsigned>(h.handle));
        EXPECT_EQ(log.contains(text), !h.queued) << log.text();
    }
    w.objects.clear();
    MFssf(1, axes, kSsfHandle, 3.0, 0x3005);
    EXPECT_EQ(w.g(0).nspooled, queued) << "freed: the handle names nothing";
    // The end of a chained sequence writes no element.
    MFssf(1, axes, kSsfEndSequence, 0.0, 0);
    EXPECT_EQ(w.g(0).nspooled, queued);
}

}  // namespace
}  // namespace zmu::motion::test
