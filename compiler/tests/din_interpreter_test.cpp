// DIN 66025 code on the task interpreter: the hand-over to the handler program in task 0.
//
// The interpreter does not execute the path and motion instructions yet (1019, 1007, the path
// end that starts every part program, the moves), so the hand-over is run from a DIN section
// of a QPL program in task 1, with delegated G codes, S and parameter variables, which need
// none of them. The handler in task 0 copies what it receives and lets task 1 continue.
#include <unistd.h>

#include "compile_support.h"
#include "task_fixture.h"

using namespace zmu::tasks;

namespace zmu::compiler {
namespace {

using tasks_test::gcncp;
using tasks_test::MxiDev;
using tasks_test::Rig;

std::vector<std::uint8_t> CompileFor(const testing::TempDir& dir, const std::string& name,
                                     const std::string& source, std::int32_t task) {
    Session session;
    CompileOptions options;
    options.source = dir.Write(name + ".src", source);
    options.output = dir.Path(name + ".cnc");
    options.sourceName = name + ".src";
    options.outputName = name + ".cnc";
    options.axisCount = 2;
    options.axisNames[0] = "X";
    options.axisNames[1] = "Y";
    options.model = sysdata::kModelZmu7100;
    options.taskNumber = task;
    EXPECT_TRUE(CompileSource(session, CompileMode::Compile, options))
        << session.errors().FirstCode() << " line "
        << (session.errors().Count() > 0 ? session.errors().At(0).line : 0);
    const std::vector<std::uint8_t> bytes = testing::ReadBytes(options.output);
    TaskCodeFile file;
    EXPECT_TRUE(DecodeTaskCode(bytes, file));
    EXPECT_TRUE(VerifyTaskCode(file).empty());
    return bytes;
}

// The handler: records each hand-over in CI[40 + 6k ...] and CD[40 + 6k] (k = 1, 2, ...),
// then lets task 1 continue.
constexpr const char* kHandler =
    "VAR n: INTEGER;\n"
    "BEGIN\n"
    "  CI40 := CI40 + 1;\n"
    "  n := 40 + 6 * CI40;\n"
    "  CI[n] := CI0; CI[n + 1] := CI2; CI[n + 2] := NUMPARAM; CI[n + 3] := AXSEL;\n"
    "  CI[n + 4] := CI30; CD[n] := CD0;\n"
    "  CONTCNCT(1);\n"
    "END.\n";

constexpr const char* kProgram =
    "BEGIN\n"
    "  CI30 := 1;\n"
    "{$DINSTART}\n"
    "N10 CI5 7\n"
    "N20 CD6 -2.5\n"
    "N30 G200\n"     // delegated G code: CI0, AXSEL and NUMPARAM 0
    "N40 S1500\n"    // S: CI2 1, CD0 the value, AXSEL from IPOLMODE
    "N50 TRVL 12\n"  // F's variable, also the path end velocity
    "N60 G91\n"      // relative dimensions: IPOLMODE bit 30 cleared
    "N70 G41\n"
    "#DINEND\n"
    "  CI30 := 2;\n"
    "END.\n";

TEST(DinInterpreter, HandOverToTaskZeroAndBack) {
    testing::TempDir dir;
    const std::vector<std::uint8_t> handler = CompileFor(dir, "handler", kHandler, 0);
    const std::vector<std::uint8_t> program = CompileFor(dir, "program", kProgram, 1);
    ASSERT_FALSE(handler.empty());
    ASSERT_FALSE(program.empty());

    Rig rig;
    rig.Locked([&] {
        for (int i : {0, 2, 5, 30, 40}) MxiDev->CI[i] = 0;
        for (int i : {0, 6}) MxiDev->CD[i] = 0.0;
        gcncp.MODEREG = 0;
        gcncp.IPOLMODE = 0x41000003;
        gcncp.AXSEL = -1;
        gcncp.NUMPARAM = -1;

        // The handler waits in task 0 until the program starts it.
        std::int32_t size = 0;
        std::uint8_t* code = NCTaskCode(0, &size);
        ASSERT_NE(code, nullptr);
        ASSERT_LE(handler.size(), static_cast<std::size_t>(size));
        NCCommand(58, 0);
        CNCTskInit(0);
        std::memcpy(code, handler.data(), handler.size());

        Rig::Start(1, program);
        int handovers = 0;
        for (int round = 0; round < 10; ++round) {
            Rig::Run(1);
            ASSERT_EQ(Rig::Task(1).tskerr, 0);
            if (Rig::Task(0).tskstate != kNcRunning) break;
            // Task 1 stopped itself after starting the handler.
            EXPECT_EQ(Rig::Task(1).tskstate, kNcStopped);
            Rig::Run(0);
            ASSERT_EQ(Rig::Task(0).tskerr, 0);
            ++handovers;
        }
        EXPECT_EQ(handovers, 3);
        EXPECT_EQ(MxiDev->CI[40], 3);

        struct Handover {
            std::int32_t ci0, ci2, numparam, axsel, ci30;
            double cd0;
        };
        const Handover expected[] = {
            {200, 0, 0, 0, 1, 0.0},   // G200
            {200, 1, 0, 3, 1, 1500},  // S1500: AXSEL = IPOLMODE AND 0xFFFF
            {41, 1, 0, 0, 1, 1500},   // G41
        };
        for (int k = 0; k < 3; ++k) {
            const int n = 40 + 6 * (k + 1);
            const Handover& e = expected[k];
            EXPECT_EQ(MxiDev->CI[n], e.ci0) << k;
            EXPECT_EQ(MxiDev->CI[n + 1], e.ci2) << k;
            EXPECT_EQ(MxiDev->CI[n + 2], e.numparam) << k;
            EXPECT_EQ(MxiDev->CI[n + 3], e.axsel) << k;
            EXPECT_EQ(MxiDev->CI[n + 4], e.ci30) << k;
            EXPECT_EQ(MxiDev->CD[n], e.cd0) << k;
        }
        // The program ran to its end after the last hand-over.
        EXPECT_EQ(MxiDev->CI[30], 2);
        EXPECT_EQ(MxiDev->CI[5], 7);
        EXPECT_EQ(MxiDev->CD[6], -2.5);
        EXPECT_EQ(gcncp.TRVL, 12.0);
        EXPECT_EQ(gcncp.TRTVL, 0.0) << "the end of the run gives back the end velocity it wrote";
        EXPECT_EQ(gcncp.IPOLMODE, 0x01000003);
        EXPECT_EQ(Rig::StackDepth(1), 8);  // the axis map of the two axes
    });
}

}  // namespace
}  // namespace zmu::compiler
