// The motion instructions built so far against a recording fake of the motion functions: the
// table opcode -> (function called, values, wait, mode-selected form), the axis list translated
// through the axis map, the value list consumed and reset, and the refusals.
#include "task_fixture.h"

namespace tasks_test {
namespace {

constexpr int kTask = 1;

// Every call of a motion function: "name n axes... | values...".
std::vector<std::string> calls;

std::string Record(const char* name, std::int32_t n, const std::int32_t* axes, const double* v) {
    std::string s = std::string(name) + " " + std::to_string(n);
    for (std::int32_t i = 0; i < n; ++i) s += " " + std::to_string(axes[i]);
    if (v != nullptr) {
        s += " |";
        for (std::int32_t i = 0; i < n; ++i) {
            char text[32];
            std::snprintf(text, sizeof text, " %g", v[i]);
            s += text;
        }
    }
    return s;
}

// Binds the recording fakes into the rig's services.
void BindMotion() {
    zmu::tasks::TaskServices s = zmu::tasks::TaskServicesOf();
    calls.clear();
    s.MFjr = [](std::int32_t n, const std::int32_t* a, const double* v) {
        calls.push_back(Record("jr", n, a, v));
        return std::int32_t{0};
    };
    s.MFja = [](std::int32_t n, const std::int32_t* a, const double* v) {
        calls.push_back(Record("ja", n, a, v));
        return std::int32_t{0};
    };
    s.MFjhi = [](std::int32_t n, const std::int32_t* a, const double* v) {
        calls.push_back(Record("jhi", n, a, v));
        return std::int32_t{0};
    };
    s.MFjhl = [](std::int32_t n, const std::int32_t* a) {
        calls.push_back(Record("jhl", n, a, nullptr));
        return std::int32_t{0};
    };
    s.MFjhr = [](std::int32_t n, const std::int32_t* a) {
        calls.push_back(Record("jhr", n, a, nullptr));
        return std::int32_t{0};
    };
    s.MFjs = [](std::int32_t n, const std::int32_t* a) {
        calls.push_back(Record("js", n, a, nullptr));
        return std::int32_t{0};
    };
    s.MFssms = [](std::int32_t n, const std::int32_t* a) {
        calls.push_back(Record("ssms", n, a, nullptr));
    };
    s.MFaccstop = [](std::int32_t n, const std::int32_t* a) {
        calls.push_back(Record("accstop", n, a, nullptr));
        return static_cast<std::uint32_t>(sysvars[{9999, 0}]);
    };
    zmu::tasks::TaskAttach(zmu::tasks::TaskRecordsOf(), s);
}

// Profile of the axis running (profile status bits 12, 13 = 2) or ended.
void Running(std::int32_t axis, bool running) {
    sysvars[{186, axis}] = running ? 0x2000 : 0x1000;
}

// A program: axis variable 0 := 2 (the axis map), the values 1.5 and -2 into the value list,
// the instruction with the list (axis variables 0 and 1), then a push of 9 and a stop.
std::vector<std::uint8_t> Program(std::uint16_t opcode) {
    Asm a;
    a.Op(op::Reserve, 4 * kNcAxisMapWords);  // the axis map as globals
    a.PushI(2).Op(op::StoreIntegerGlobal, 0);
    a.PushD(1.5).Op(op::ValueDouble).PushD(-2.0).Op(op::ValueDouble);
    a.Op(opcode, 2, 0, 4);
    a.PushI(9).Op(op::Stop);
    return a.File();
}

struct Case {
    std::uint16_t opcode;
    std::int32_t ipolmode;  // interpolation mode word
    const char* call;
    bool waits;
    bool consumes;  // the value list is reset afterwards
};

TEST(MotionInstructions, OpcodeToFunctionValuesWaitAndModeSelectedForm) {
    constexpr std::int32_t kAbsoluteForm = 0x40000000;
    const Case cases[] = {
        {op::Jr, 0, "jr 2 2 1 | 1.5 -2", false, true},
        {op::Jrw, 0, "jr 2 2 1 | 1.5 -2", true, true},
        {op::Ja, 0, "ja 2 2 1 | 1.5 -2", false, true},
        {op::Jaw, 0, "ja 2 2 1 | 1.5 -2", true, true},
        {op::Jhi, 0, "jhi 2 2 1 | 1.5 -2", false, true},
        {op::Jhiw, 0, "jhi 2 2 1 | 1.5 -2", true, true},
        {op::Jhl, 0, "jhl 2 2 1", false, false},
        {op::Jhlw, 0, "jhl 2 2 1", true, false},
        {op::Jhr, 0, "jhr 2 2 1", false, false},
        {op::Jhrw, 0, "jhr 2 2 1", true, false},
        {op::Ssms, 0, "ssms 2 2 1", false, false},
        {op::Ssmsw, 0, "ssms 2 2 1", true, false},
        {op::Js, 0, "js 2 2 1", false, false},
        {op::Jsw, 0, "js 2 2 1", true, false},
        {op::AccStop, 0, "accstop 2 2 1", false, false},
        {op::AccStopW, 0, "accstop 2 2 1", true, false},
        // The rapid move of DIN programs: 71 (absolute, waits) with mode bit 30, else 70.
        {op::DinRapid, kAbsoluteForm, "ja 2 2 1 | 1.5 -2", true, true},
        {op::DinRapid, 0, "jr 2 2 1 | 1.5 -2", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.opcode) + " mode " + std::to_string(c.ipolmode));
        Rig rig;
        BindMotion();
        gcncp.IPOLMODE = c.ipolmode;
        Running(2, true);
        Running(1, true);
        Rig::Start(kTask, Program(c.opcode));
        GdNcRecord& r = Rig::Task(kTask);
        for (int i = 0; i < 9 && r.tskstate == kNcRunning; ++i) NextNcOpcode(kTask);  // to the call
        ASSERT_EQ(r.tskerr, 0) << rig.log.text();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], c.call);
        const NcArea& area = NcAreas[kTask];
        EXPECT_EQ(r.ip.offset() == area.WaitTrampolineOff(0), c.waits) << "on the trampoline";
        const std::uint32_t values_left = r.valuelist.offset() - area.ValueListOff(0);
        EXPECT_EQ(values_left, c.consumes ? 0u : 16u);
        // The wait ends with the profiles; the program goes on after the instruction.
        Rig::Run(kTask, 50, [] {
            Running(2, false);
            Running(1, false);
        });
        EXPECT_EQ(r.tskerr, 0);
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, Rig::StackDepth(kTask) - 4), 9);
        EXPECT_EQ(calls.size(), 1u) << "called once";
    }
}

TEST(MotionInstructions, AccStopWaitsOnlyWhenEveryAxisWasCut) {
    Rig rig;
    BindMotion();
    sysvars[{9999, 0}] = 4;  // an axis it could not cut
    Running(2, true);
    Rig::Start(kTask, Program(op::AccStopW));
    Rig::Run(kTask);
    EXPECT_EQ(Rig::Task(kTask).tskerr, 0) << rig.log.text();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(Rig::Task(kTask).tskstate, kNcStopped) << "no wait";
}

TEST(MotionInstructions, RefusalsCallNothing) {
    const struct {
        const char* what;
        std::int32_t axis;  // axis variable 0
        std::int32_t ipolmode;
        std::int32_t moderegister;
        std::int32_t error;
        const char* message;
    } cases[] = {
        {"axis beyond the configured", 3, 0, 0, kNcErrInstruction, "axis 3 of instruction"},
        {"negative axis", -1, 0, 0, kNcErrInstruction, "axis -1 of instruction"},
        {"outside the mode mask, checked", 2, static_cast<std::int32_t>(0x80000002u), 0x20000,
         kNcErrIpolMode, ""},
        {"outside the mode mask, check off", 2, static_cast<std::int32_t>(0x80000002u), 0, 0, ""},
        {"inside the mode mask", 2, static_cast<std::int32_t>(0x80000006u), 0x20000, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        BindMotion();
        gcncp.IPOLMODE = c.ipolmode;
        gcncp.MODEREG = c.moderegister;
        Asm a;
        a.Op(op::Reserve, 4 * kNcAxisMapWords);
        a.PushI(c.axis).Op(op::StoreIntegerGlobal, 0);
        a.PushD(1.0).Op(op::ValueDouble).PushD(1.0).Op(op::ValueDouble);
        a.Op(op::DinRapid, 2, 0, 4).Op(op::Stop);
        Rig::Start(kTask, a.File());
        Rig::Run(kTask);
        EXPECT_EQ(Rig::Task(kTask).tskerr, c.error) << rig.log.text();
        EXPECT_EQ(calls.size(), c.error == 0 ? 1u : 0u);
        EXPECT_TRUE(rig.Logged(c.message));
    }
    // Too few values, and a motion function the run-time did not bind.
    Rig rig;
    BindMotion();
    Asm a;
    a.Op(op::Reserve, 4 * kNcAxisMapWords);
    a.PushD(1.0).Op(op::ValueDouble).Op(op::Jr, 2, 0, 4).Op(op::Stop);
    Rig::Start(kTask, a.File());
    Rig::Run(kTask);
    EXPECT_EQ(Rig::Task(kTask).tskerr, kNcErrInstruction);
    EXPECT_TRUE(rig.Logged("value count 1"));
    zmu::tasks::TaskServices s = zmu::tasks::TaskServicesOf();
    s.MFjr = nullptr;
    zmu::tasks::TaskAttach(zmu::tasks::TaskRecordsOf(), s);
    Asm b;
    b.Op(op::Reserve, 4 * kNcAxisMapWords)
        .PushD(1.0)
        .Op(op::ValueDouble)
        .Op(op::Jr, 1, 0)
        .Op(op::Stop);
    Rig::Start(kTask, b.File());
    Rig::Run(kTask);
    EXPECT_EQ(Rig::Task(kTask).tskerr, kNcErrInstruction);
    EXPECT_TRUE(rig.Logged("its motion function is not bound"));
}

TEST(MotionInstructions, TheValueListIsBoundedByItsLevel) {
    Rig rig;
    BindMotion();
    Asm a;
    for (int i = 0; i < kNcValuesPerLevel + 1; ++i) a.PushD(i).Op(op::ValueDouble);
    a.Op(op::Stop);
    Rig::Start(kTask, a.File());
    const std::vector<std::byte> before(Rig::Window().begin(), Rig::Window().end());
    Rig::Run(kTask);
    EXPECT_EQ(Rig::Task(kTask).tskerr, kNcErrStackOverflow);
    const std::size_t end = NcAreas[kTask].ValueListOff(0) + kNcValuesPerLevel * 8;
    EXPECT_TRUE(std::equal(before.begin() + static_cast<std::ptrdiff_t>(end),
                           before.begin() + static_cast<std::ptrdiff_t>(end + 64),
                           Rig::Window().begin() + static_cast<std::ptrdiff_t>(end)));
}

}  // namespace
}  // namespace tasks_test
