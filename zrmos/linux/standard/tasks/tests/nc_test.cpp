// Task records and task control: memory sizes from the boot keys, the state after NCInit and
// CNCTskInit, the task commands, and the profile wait.
#include "task_fixture.h"

using namespace zmu::tasks;

namespace tasks_test {
namespace {

// The status word of an axis as the profile wait reads it (system variable 186).
void AxisStatus(int axis, std::uint32_t status) {
    // The map key is the variable number first and the axis second. A later call for the same axis
    // replaces the word, which is how the Weop test ends a profile in the middle of a run.
    sysvars[{186, axis}] = status;
}

TEST(NcInit, MemorySizesFromTheBootKeys) {
    // The values cover the number formats and the limits: "0x20000" is read as hexadecimal 131072,
    // "017" as octal 15 and "1001" as decimal. SZTSK1, SZCBUF0 and SZCBUF2 are left out, so those
    // sizes must come from the defaults.
    Rig rig({{"SZTSK0", "0x20000"},
             {"SZCBUF1", "1001"},
             {"SZTSK2", "100"},
             {"SZCBUF3", "017"},
             {"SZTSK3", "0"}});
    // A size of 0 (task 3) counts as not set and yields the default, while a size that is given
    // but too small (task 2, 100 bytes) is raised to the minimum instead.
    const std::uint32_t code[kNcTasks] = {131072, kDefaultTaskCodeSize, kMinTaskCodeSize,
                                          kDefaultTaskCodeSize};
    const std::uint32_t cbuf[kNcTasks] = {kDefaultCommonBufferSize, 1001, kDefaultCommonBufferSize,
                                          15};
    std::int64_t total = 0;
    for (int t = 0; t < kNcTasks; ++t) {
        const NcArea& a = NcAreas[t];
        const GdNcRecord& r = GdNcs[t];
        EXPECT_EQ(a.code_size, code[t]) << t;
        EXPECT_EQ(a.cbuf_size, cbuf[t]) << t;
        EXPECT_EQ(r.task, t);
        EXPECT_EQ(r.codesize, static_cast<std::int32_t>(code[t]));
        EXPECT_EQ(r.cbufsize, static_cast<std::int32_t>(cbuf[t]));
        EXPECT_EQ(r.code.offset(), a.code_off);
        EXPECT_EQ(r.eventvector.offset(), a.code_off + kNcEventVectorOffset);
        // Each task has two entries in taskmem, both with the top bit set: the start of its code,
        // then the end of its common buffer, one past the last byte. Task 2 uses entries 4 and 5.
        EXPECT_EQ(static_cast<std::uint32_t>(ZmuStatus->taskmem[2 * t]), 0x80000000u | a.code_off);
        EXPECT_EQ(static_cast<std::uint32_t>(ZmuStatus->taskmem[2 * t + 1]),
                  0x80000000u | (a.cbuf_off + a.cbuf_size));
        total += code[t] + cbuf[t];
    }
    // Only a lower bound is checked, since the sum holds just the code and common buffer sizes;
    // anything else counted in memtotal may make it larger.
    EXPECT_GE(ZmuStatus->memtotal, total);
    EXPECT_TRUE(rig.Logged("SZTSK2: 100 bytes hold no task code file, 1540 bytes taken"));
}

TEST(NcInit, RecordsStartStoppedAndAStartBeforeADownloadStopsAtOnce) {
    Rig rig;
    rig.Locked([] {
        constexpr int kTask = 3;
        GdNcRecord& r = GdNcs[kTask];
        const NcArea& a = NcAreas[kTask];
        EXPECT_EQ(r.tskstate, kNcStopped);
        EXPECT_EQ(r.tskinfo, kNcInfoLineComplete);
        EXPECT_EQ(r.textwrite.offset(), a.rec_off + offsetof(GdNcRecord, tskstr));
        EXPECT_EQ(r.tskstr[0], '\0');
        // The start command by itself sets the state to running, as the table in TaskCommands
        // shows. It is the one NextNcOpcode call after it that brings the task back to stopped,
        // with no error and the pointer still at the first instruction.
        NCCommand(57, kTask);
        NextNcOpcode(kTask);
        EXPECT_EQ(r.tskstate, kNcStopped);
        EXPECT_EQ(r.tskerr, 0);
        EXPECT_EQ(r.ip.offset(), a.code_off + kNcCodeOffset);
    });
}

TEST(CNCTskInit, PreparesAFreshStart) {
    Rig rig;
    rig.Locked([] {
        constexpr int kTask = 2;
        GdNcRecord& r = GdNcs[kTask];
        const NcArea& a = NcAreas[kTask];
        // The globals begin at the stack base, where gp is set below. The pattern makes sure the
        // axis map read at the end was written by CNCTskInit and is not left over from NCInit.
        std::memset(r.stack, 0xA5, sizeof r.stack);
        r.lasttype = 4;
        r.loopdepth = 3;
        r.eventlevel = 2;
        r.activeevents = 6;
        r.eventenable[5] = 1;
        r.eventsenabled = 1;
        r.singlestep = 1;
        r.tskerr = 8;
        r.tskstate = kNcStepped;
        CNCTskInit(kTask);
        EXPECT_EQ(r.ip.offset(), a.code_off + kNcCodeOffset);
        EXPECT_EQ(r.sp.offset(), a.StackOff());
        EXPECT_EQ(r.fp.offset(), a.StackOff());
        EXPECT_EQ(r.gp.offset(), a.StackOff());
        EXPECT_EQ(r.valuelist.offset(), a.ValueListOff(0));
        // The whole stack counts as free even though the axis map has just been written at its
        // base: those words are not booked as used.
        EXPECT_EQ(r.tskstackfree, kNcStackSize);
        EXPECT_EQ(r.lasttype, kNcTypeNone);
        EXPECT_EQ(r.loopdepth, 0);
        EXPECT_EQ(r.eventlevel, 0);
        EXPECT_EQ(r.activeevents, 0);
        EXPECT_EQ(r.eventenable[5], 0);
        EXPECT_EQ(r.eventsenabled, 1);  // recomputed by the next enable or disable
        EXPECT_EQ(r.singlestep, 0);
        EXPECT_EQ(r.tskerr, 8);             // left to the caller
        EXPECT_EQ(r.tskstate, kNcStepped);  // likewise
        // The map starts as the identity: the word at byte 12, for example, holds axis 3.
        for (int i = 0; i < kNcAxisMapWords; ++i)
            EXPECT_EQ(Rig::Global<std::int32_t>(kTask, 4 * i), i);
    });
}

TEST(NCCommand, TaskCommands) {
    Rig rig;
    rig.Locked([] {
        constexpr int kTask = 2;
        GdNcRecord& r = GdNcs[kTask];
        const std::uint32_t first = NcAreas[kTask].code_off + kNcCodeOffset;
        struct Row {
            const char* name;
            std::int32_t command;
            std::int32_t state_before, err_before;  // -1: leave
            std::int32_t state, err, info;          // expected; info from 0xFF
            bool reset;                             // instruction pointer back at 1536
        };
        // With tskinfo at 0xFF beforehand, 0xF0 means a start clears the low four flags, and 0xF8
        // means a continue or single step clears only the low three. An error blocks a continue,
        // but a single step clears the error and runs. An unknown command sets an error and leaves
        // the state alone.
        const Row rows[] = {
            {"start", 57, kNcStopped, 8, kNcRunning, 0, 0xF0, true},
            {"start (210)", 210, kNcStopped, 0, kNcRunning, 0, 0xF0, true},
            {"stop", 58, kNcRunning, 0, kNcStopped, 0, 0xFF, false},
            {"stop (212)", 212, kNcRunning, 0, kNcStopped, 0, 0xFF, false},
            {"continue", 59, kNcStopped, 0, kNcRunning, 0, 0xF8, false},
            {"continue (209)", 209, kNcStepped, 0, kNcRunning, 0, 0xF8, false},
            {"continue refused after an error", 59, kNcStopped, 4, kNcStopped, 4, 0xFF, false},
            {"single step", 60, kNcStopped, 4, kNcRunning, 0, 0xF8, false},
            {"single step (211)", 211, kNcStopped, 0, kNcRunning, 0, 0xF8, false},
            {"reset", 34, kNcRunning, 4, kNcStopped, 0, 0xFF, true},
            {"reset (213)", 213, kNcRunning, 0, kNcStopped, 0, 0xFF, true},
            {"spoolers of a stopped task", 2052, kNcStopped, 0, kNcStepped, 0, 0xFF, false},
            {"spoolers of a running task", 2052, kNcRunning, 0, kNcRunning, 0, 0xFF, false},
            {"spoolers after an error", 2052, kNcStopped, 16, kNcStopped, 16, 0xFF, false},
            {"unknown", 99, kNcStopped, 0, kNcStopped, kNcErrCommand, 0xFF, false},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // The init has to come first: it moves the instruction pointer and clears singlestep,
            // so it would undo the values set below. It leaves tskstate and tskerr alone, so each
            // row sets them itself.
            CNCTskInit(kTask);
            // Ten words past the first instruction, so that a pointer put back by the command
            // differs from one left untouched.
            r.ip = NcRef(first + 40);
            r.tskstate = row.state_before;
            r.tskerr = row.err_before;
            r.tskerrline = 77;
            r.tskinfo = 0xFF;
            r.singlestep = 0;
            EXPECT_EQ(NCCommand(row.command, kTask), row.command);
            EXPECT_EQ(r.tskstate, row.state);
            EXPECT_EQ(r.tskerr, row.err);
            EXPECT_EQ(r.tskinfo, row.info);
            EXPECT_EQ(r.ip.offset(), row.reset ? first : first + 40);
            if (row.command == 60 || row.command == 211) {
                EXPECT_EQ(r.singlestep, 1);
                EXPECT_EQ(r.singlestepline, -1);
            }
            // A continue is not in this list: even when it is accepted, the line of the last error
            // stays in the record, as it does after a stop or 2052.
            const bool clears = row.command == 57 || row.command == 210 || row.command == 60 ||
                                row.command == 211 || row.command == 34 || row.command == 213;
            EXPECT_EQ(r.tskerrline, clears ? 0 : 77);
        }
        // Only a task number outside 0 to 3 returns -1. An unknown command for a valid task still
        // returns its own number and reports through tskerr.
        EXPECT_EQ(NCCommand(57, 4), -1);
        EXPECT_EQ(NCCommand(57, -1), -1);

        // 2052 hands the axes selected in AXSEL to the spooler start, once per accepted command.
        EXPECT_EQ(spooler_calls, (std::vector<std::string>{"ssms 0"}));
        spooler_calls.clear();
        CNCTskInit(kTask);
        r.tskstate = kNcStopped;
        // The last table row left kNcErrCommand here, and CNCTskInit does not clear it; with an
        // error set, 2052 would be refused and no spooler call recorded.
        r.tskerr = 0;
        gcncp.AXSEL = 0x2000005;  // axes 0, 2 and 25
        NCCommand(2052, kTask);
        // The record gives the number of axes and then the axes in rising order, so bits 0, 2 and
        // 25 become "3 0 2 25".
        EXPECT_EQ(spooler_calls, (std::vector<std::string>{"ssms 3 0 2 25"}));
    });
}

// A continue goes on from the instruction pointer and changes nothing but the state and the low
// three text flags (bit 3, the task option, stays): after END. and ABORT the halt executes again
// and no run begins or ends; where the program end (M30) left the pointer at the first
// instruction, the program runs again as a new run.
TEST(NCCommand, AContinueGoesOnFromTheInstructionPointer) {
    struct Case {
        std::uint16_t last;
        std::int32_t runs;  // of the program after its start and two continues
    };
    for (const Case c : {Case{op::End, 1}, Case{op::Abort, 1}, Case{op::ProgramEnd, 3}}) {
        SCOPED_TRACE(c.last);
        Rig rig;
        rig.Locked([&c] {
            constexpr int kTask = 1;
            constexpr std::int32_t kRuns = 104;
            GdNcRecord& r = GdNcs[kTask];
            Asm s;
            s.Op(op::Start).Op(op::Reserve, 112).Op(op::Begin);
            // The program counts its own runs in a global. The integer at 104 ends at byte 108,
            // inside the 112 reserved bytes, and a new run must keep its value for the count to
            // reach 3.
            s.Op(op::LoadIntegerGlobal, kRuns).PushI(1).Ari(4).Op(op::StoreIntegerGlobal, kRuns);
            s.Op(c.last);
            Rig::Start(kTask, s.File());
            Rig::Run(kTask);
            for (int i = 0; i < 2; ++i) {
                // Read anew in each pass, because where the pointer rests depends on the halt.
                // Comparing it before Run shows that the command itself does not move it.
                const std::uint32_t ip = r.ip.offset();
                r.tskinfo = 0xFF;
                EXPECT_EQ(NCCommand(59, kTask), 59);
                EXPECT_EQ(r.tskstate, kNcRunning);
                EXPECT_EQ(r.tskinfo, 0xF8);
                EXPECT_EQ(r.ip.offset(), ip);
                Rig::Run(kTask);
                EXPECT_EQ(r.tskstate, kNcStopped);
            }
            EXPECT_EQ(Rig::Global<std::int32_t>(kTask, kRuns), c.runs);
            EXPECT_EQ(fake_motion::run_ends.size(), static_cast<std::size_t>(c.runs))
                << "one end per run";
            EXPECT_FALSE(NCTaskRunLive(kTask));
        });
    }
}

TEST(NCCommand, ResetAndStopAllTasks) {
    Rig rig;
    rig.Locked([] {
        for (int t = 0; t < kNcTasks; ++t) NCCommand(57, t);
        // Set after the starts, since a start clears the error. Stopping must keep it and
        // resetting must clear it.
        GdNcs[2].tskerr = 4;
        NCStopCncAllTasks();
        for (int t = 0; t < kNcTasks; ++t) EXPECT_EQ(GdNcs[t].tskstate, kNcStopped) << t;
        EXPECT_EQ(GdNcs[2].tskerr, 4);
        NCResetAllTasks();
        EXPECT_EQ(GdNcs[2].tskerr, 0);
        for (int t = 0; t < kNcTasks; ++t)
            EXPECT_EQ(GdNcs[t].ip.offset(), NcAreas[t].code_off + kNcCodeOffset) << t;
    });
}

TEST(Weop, WaitsOnTheTrampolineUntilTheProfilesEnd) {
    Rig rig;
    rig.Locked([] {
        constexpr int kTask = 1;
        GdNcRecord& r = GdNcs[kTask];
        Asm s;
        s.Op(op::Start).Op(op::Reserve, 112).Line(4).Op(op::Stop).Line(5);
        s.PushI(2).Op(op::StoreIntegerGlobal, 104).Op(op::End);
        Rig::Start(kTask, s.File());
        Rig::Run(kTask);
        // The first run halts at the Stop opcode. The continue only marks the task as running and
        // executes nothing yet, which weop needs, because a task that is not running does not
        // wait.
        NCCommand(59, kTask);
        // weop takes no task argument and works on the record GdNc points to, so this must be set
        // before the first call.
        GdNc = &r;
        const std::uint32_t resume = r.ip.offset();
        // The number of axes comes first, then the axes: two of them, 0 and 1.
        const std::int32_t list[] = {2, 0, 1};

        // Ended profiles: nothing to wait for.
        AxisStatus(0, 0);
        AxisStatus(1, 0);
        weop(list);
        EXPECT_EQ(r.ip.offset(), resume);

        // Axis 1 runs a profile (bits 13 and 12 of its status read binary 10).
        AxisStatus(1, 0x2000);
        weop(list);
        const NcArea& a = NcAreas[kTask];
        EXPECT_EQ(r.ip.offset(), a.WaitTrampolineOff(0));
        // The trampoline is one instruction of five words: the opcode word with its count of 4,
        // the three list words, and the address to go on from once the wait is over.
        EXPECT_EQ(r.waittrampoline[0][0],
                  static_cast<std::int32_t>(zmu::wire::OpcodeWord(zmu::wire::op::WaitProfiles, 4)));
        EXPECT_EQ(r.waittrampoline[0][1], 2);
        EXPECT_EQ(r.waittrampoline[0][2], 0);
        EXPECT_EQ(r.waittrampoline[0][3], 1);
        EXPECT_EQ(r.waittrampoline[0][4], static_cast<std::int32_t>(resume));
        int ticks = 0;
        Rig::Run(kTask, 1000, [&ticks] {
            if (++ticks == 3) AxisStatus(1, 0);
        });
        // Exactly three ticks: once axis 1 reads 0, the wait ends and the program reaches End
        // before the callback is called again.
        EXPECT_EQ(ticks, 3);
        EXPECT_EQ(r.tskerr, 0);
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, 104), 2);
        // Only the 112 bytes of Reserve remain, so the detour over the trampoline leaves nothing
        // on the stack.
        EXPECT_EQ(Rig::StackDepth(kTask), 112);

        // A task that is not running never waits.
        r.tskstate = kNcStopped;
        AxisStatus(1, 0x2000);
        // 1 means nothing to wait for, even though axis 1 reads as running a profile: the task
        // state decides before the axes do.
        EXPECT_EQ(CheckProfilStatus(list), 1);
        AxisStatus(1, 0);
    });
}

}  // namespace
}  // namespace tasks_test
