// Task events: priorities, re-entry, disabling inside a handler, handlers that are missing, and
// an event entered at every position of a program with calls, which must not change its result.
#include "task_fixture.h"

using namespace zmu::tasks;

namespace tasks_test {
namespace {

constexpr int kTask = 1;
constexpr std::int32_t kGlobals = 120;  // axis words, a double at 104, an int at 112
constexpr std::int32_t kValue = 104;
constexpr std::int32_t kTrace = 112;

// Raise word of event n in gcncp (byte 440 + 4n).
std::int32_t& Raise(int n) {
    return n < 7 ? gcncp.eventerr[n] : gcncp.ecstate;
}

// trace := trace * 10 + digit
void Append(Asm& s, std::int32_t digit) {
    s.Op(op::LoadIntegerGlobal, kTrace).PushI(10).Ari(0).PushI(digit).Ari(4);
    s.Op(op::StoreIntegerGlobal, kTrace);
}

// A handler that appends its event number to the trace and, when `clear`, clears its raise word.
std::uint32_t Handler(Asm& s, int event, bool clear, const std::function<void(Asm&)>& more = {}) {
    const std::uint32_t at = s.Here();
    s.Op(op::Enter);
    Append(s, event);
    if (more) more(s);
    if (clear) s.PushI(0).Op(op::StoreSysInteger, 440 + 4 * event);
    s.Op(op::ReturnEvent);
    s.Handler(event, at);
    return at;
}

struct EventProgram {
    std::vector<std::uint8_t> file;
    std::uint32_t enabled;  // code address after the enable instructions
};

// Handlers first, then the main program: trace := 0, the enables, then `body`, then end.
EventProgram Program(const std::function<void(Asm&)>& handlers, std::initializer_list<int> enable,
                     const std::function<void(Asm&)>& body = {}) {
    Asm s;
    s.Op(op::Start).Op(op::Reserve, kGlobals);
    const int over = s.Forward(op::Jump);
    handlers(s);
    s.Resolve(over);
    s.Op(op::Begin).PushI(0).Op(op::StoreIntegerGlobal, kTrace);
    for (const int e : enable) s.Op(op::EnableEvent, e);
    const std::uint32_t enabled = s.Here();
    if (body) body(s);
    s.PushI(0).Op(op::Release, 4);  // a few instructions for the handlers to interrupt
    s.PushI(0).Op(op::Release, 4);
    s.Op(op::End);
    return {s.File(), enabled};
}

// Runs the program, raising the events once all are enabled; the trace it leaves.
std::int32_t TraceOf(const EventProgram& program, std::initializer_list<int> raised) {
    Rig::Start(kTask, program.file);
    GdNcRecord& r = Rig::Task(kTask);
    while (r.tskstate == kNcRunning && r.ip.offset() != NcAreas[kTask].code_off + program.enabled)
        NextNcOpcode(kTask);
    for (const int e : raised) Raise(e) = 1;
    Rig::Run(kTask);
    EXPECT_EQ(r.tskerr, 0);
    EXPECT_EQ(Rig::StackDepth(kTask), kGlobals);
    EXPECT_EQ(r.eventlevel, 0);
    EXPECT_EQ(r.activeevents, 0);
    for (int e = 0; e < kNcEvents; ++e) Raise(e) = 0;
    return Rig::Global<std::int32_t>(kTask, kTrace);
}

TEST(Events, HigherPriorityInterruptsALowerHandler) {
    Rig rig;
    rig.Locked([] {
        // 5 (bit 2) is tested first and entered; 7 (bit 4) interrupts it at once.
        EXPECT_EQ(TraceOf(Program(
                              [](Asm& s) {
                                  Handler(s, 5, true);
                                  Handler(s, 7, true);
                              },
                              {5, 7}),
                          {5, 7}),
                  75);
        // 1 (bit 64) before 6 (bit 1): 6 waits until no handler is active.
        EXPECT_EQ(TraceOf(Program(
                              [](Asm& s) {
                                  Handler(s, 1, true);
                                  Handler(s, 6, true);
                              },
                              {1, 6}),
                          {1, 6}),
                  16);
        // 0 (bit 128) while 3 runs: 3's handler raises 0 itself and is interrupted by it.
        EXPECT_EQ(TraceOf(Program(
                              [](Asm& s) {
                                  Handler(s, 0, true);
                                  Handler(s, 3, true,
                                          [](Asm& h) { h.PushI(1).Op(op::StoreSysInteger, 440); });
                              },
                              {0, 3}),
                          {3}),
                  30);
    });
}

TEST(Events, AHandlerLeavingItsConditionIsEnteredAgainAtOnce) {
    Rig rig;
    rig.Locked([] {
        // The handler clears its word on its third entry only; the main program appends 9.
        const auto program = Program(
            [](Asm& s) {
                Handler(s, 2, false, [](Asm& h) {
                    h.Op(op::LoadIntegerGlobal, kTrace).PushI(222).Ari(6).Op(op::Release, 4);
                    const int keep = h.Forward(op::JumpIfFalse);
                    h.PushI(0).Op(op::StoreSysInteger, 448);
                    h.Resolve(keep);
                });
            },
            {2}, [](Asm& s) { Append(s, 9); });
        EXPECT_EQ(TraceOf(program, {2}), 2229);
    });
}

TEST(Events, DisabledInsideItsHandlerItReturnsAndStaysOut) {
    Rig rig;
    rig.Locked([] {
        const auto program =
            Program([](Asm& s) { Handler(s, 4, false, [](Asm& h) { h.Op(op::DisableEvent, 4); }); },
                    {4}, [](Asm& s) { Append(s, 9); });
        EXPECT_EQ(TraceOf(program, {4}), 49);
        EXPECT_EQ(Rig::Task(kTask).eventsenabled, 0);
    });
}

TEST(Events, EnablingAnEventWithoutHandlerLeavesItOff) {
    Rig rig;
    rig.Locked([] {
        const auto program = Program([](Asm& s) { Handler(s, 1, true); }, {3, 1},
                                     [](Asm& s) { s.Op(op::DisableEvent, 1); });
        EXPECT_EQ(TraceOf(program, {3}), 0);
        EXPECT_EQ(Rig::Task(kTask).eventenable[3], 0);
        EXPECT_EQ(Rig::Task(kTask).eventsenabled, 0);
        // Event numbers of 8 and above: error 32.
        for (const std::uint16_t code : {op::EnableEvent, op::DisableEvent}) {
            Rig::Start(kTask, Program([](Asm&) {}, {}, [code](Asm& s) { s.Op(code, 8); }).file);
            Rig::Run(kTask);
            EXPECT_EQ(Rig::Task(kTask).tskerr, kNcErrEvent);
        }
    });
}

// After the program's END. a continue halts again, but an enabled event raised meanwhile is
// entered before the halt: its handler runs as a run of its own, which ends at the halt.
TEST(Events, AContinueAfterTheEndEntersARaisedEventBeforeTheHalt) {
    Rig rig;
    rig.Locked([] {
        const auto program =
            Program([](Asm& s) { Handler(s, 1, true); }, {1}, [](Asm& s) { Append(s, 9); });
        EXPECT_EQ(TraceOf(program, {}), 9);
        GdNcRecord& r = Rig::Task(kTask);
        const std::uint32_t halt = r.ip.offset();
        ASSERT_EQ(fake_motion::run_ends.size(), 1u);
        EXPECT_FALSE(NCTaskRunLive(kTask));
        Raise(1) = 1;
        NCCommand(59, kTask);
        Rig::Run(kTask);
        Raise(1) = 0;
        EXPECT_EQ(r.tskerr, 0);
        EXPECT_EQ(r.tskstate, kNcStopped);
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, kTrace), 91) << "the handler, not the program";
        EXPECT_EQ(r.ip.offset(), halt) << "on the halt again";
        EXPECT_EQ(fake_motion::run_ends.size(), 2u) << "the handler's run ended at the halt";
        EXPECT_FALSE(NCTaskRunLive(kTask));
        // Nothing raised: the next continue only halts again.
        NCCommand(59, kTask);
        Rig::Run(kTask);
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, kTrace), 91);
        EXPECT_EQ(fake_motion::run_ends.size(), 2u);
    });
}

TEST(Events, EnteredAnywhereInACallSequenceTheResultStays) {
    // FUNCTION f(a: INTEGER; b, c: DOUBLE): DOUBLE; f := a * b - c
    // value := f(3, 2.5, 0.5) + f(2, 1.0, 4.0) * 2.0    (= 7 - 4 = 3)
    // The handler of event 0 calls f itself with other arguments and uses the stack above.
    Asm s;
    s.Op(op::Start).Op(op::Reserve, kGlobals);
    const int over = s.Forward(op::Jump);
    const std::uint32_t f = s.Here();
    s.Op(op::Enter).Op(op::Reserve, 28);
    s.Op(op::LoadInteger, 0).Op(61).Op(op::LoadDouble, 4).Ari(0).Op(op::LoadDouble, 12).Ari(5);
    s.Op(op::StoreDouble, 20).Op(op::ReturnValue, 20, 8);
    auto call = [&s, f](std::int32_t a, double b, double c) {
        s.Op(op::Reserve, 8).PushI(a).PushD(b).PushD(c).Op(op::Release, 28);
        s.Op(op::Call, static_cast<std::int32_t>(f));
    };
    Handler(s, 0, true, [&](Asm&) {
        s.Op(op::Reserve, 16).PushD(-1.0).PushD(-2.0).Op(op::Release, 16);
        call(9, 9.0, 9.0);
        s.PushD(0.5).Ari(8).Op(op::Release, 4);
    });
    s.Resolve(over);
    s.Op(op::Begin).Op(op::EnableEvent, 0);
    call(3, 2.5, 0.5);
    call(2, 1.0, 4.0);
    s.PushD(2.0).Ari(0).Ari(4).Op(op::StoreDoubleGlobal, kValue);
    s.Op(op::End);
    const std::vector<std::uint8_t> program = s.File();

    Rig rig;
    rig.Locked([&] {
        Rig::Start(kTask, program);
        const int steps = Rig::Run(kTask);
        ASSERT_EQ(Rig::Task(kTask).tskerr, 0);
        ASSERT_EQ(Rig::Global<double>(kTask, kValue), 3.0);
        for (int k = 0; k < steps; ++k) {
            SCOPED_TRACE(k);
            Rig::Start(kTask, program);
            Rig::Run(kTask, k);
            Raise(0) = 1;
            Rig::Run(kTask);
            const GdNcRecord& r = Rig::Task(kTask);
            EXPECT_EQ(r.tskerr, 0);
            EXPECT_EQ(r.tskstate, kNcStopped);
            EXPECT_EQ(Rig::Global<double>(kTask, kValue), 3.0);
            EXPECT_EQ(Rig::Global<std::int32_t>(kTask, kTrace), 0);  // handler 0 appends 0
            EXPECT_EQ(Raise(0), 0);                                  // the handler ran
            EXPECT_EQ(Rig::StackDepth(kTask), kGlobals);
            Raise(0) = 0;
        }
    });
}

}  // namespace
}  // namespace tasks_test
