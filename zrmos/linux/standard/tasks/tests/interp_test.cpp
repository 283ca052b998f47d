// The instruction cycle and the core instructions, on hand-assembled programs: calls and frames,
// loops, halt, stop and end, single step, CI and CD, gcncp by offset, timers, task control,
// LEDs, undefined instructions and operands that would leave the task's areas.
#include <cmath>
#include <limits>

#include "task_fixture.h"

using namespace zmu::tasks;

namespace tasks_test {
namespace {

// Programs here run as task 1, which leaves tasks 0 and 2 on either side to show effects outside
// the task.
constexpr int kTask = 1;
constexpr std::int32_t kGlobals = 112;  // 26 axis words and two ints at 104 and 108
// A double stored at this offset takes bytes 104 to 111 and so covers kG2 as well.
constexpr std::int32_t kG1 = 104;
constexpr std::int32_t kG2 = 108;

// A program with `body` between the frame of a main program and its end.
std::vector<std::uint8_t> Main(const std::function<void(Asm&)>& body) {
    Asm s;
    // The reserved bytes are the globals at offsets 0 to 111. A body that pops what it pushes
    // therefore ends with a stack depth of kGlobals, which many tests check.
    s.Op(op::Start).Op(op::Reserve, kGlobals).Op(op::Begin);
    body(s);
    s.Op(op::End);
    return s.File();
}

// Loads the file into the task and steps it until it stops or the limit is reached. The task's
// record, globals and stack stay as the run left them, and the tests read them afterwards.
void RunProgram(const std::vector<std::uint8_t>& file, int limit = 100000) {
    Rig::Start(kTask, file);
    Rig::Run(kTask, limit);
}

TEST(Calls, ProceduresAndFunctionsWithArgumentsLeaveTheStackBalanced) {
    Rig rig;
    rig.Locked([] {
        Asm s;
        s.Op(op::Start).Op(op::Reserve, kGlobals);
        // The main program jumps over the bodies of the procedures; the target is filled in by
        // Resolve once they have been written.
        const int over = s.Forward(op::Jump);
        // PROCEDURE p(a: INTEGER; d: DOUBLE; b: INTEGER): g1 := a + b * INTEGER(d)
        const std::uint32_t p = s.Here();
        // The 16 bytes are the parameters in order: a at 0, d at 4 and b at 12. They are not
        // loaded here, because the caller has already written the values to the stack words that
        // this Reserve takes.
        s.Op(op::Enter).Op(op::Reserve, 16);
        // After this line the stack holds a, b and the integer part of d. The multiplication takes
        // the upper two and the addition takes a, so the call below gives 3 + 4 * 2 = 11.
        s.Op(op::LoadInteger, 0).Op(op::LoadInteger, 12).Op(op::LoadDouble, 4).Op(66);
        s.Ari(0).Ari(4).Op(op::StoreIntegerGlobal, kG1).Op(op::Return);
        // FUNCTION f(x: DOUBLE): DOUBLE; f := x * 2.0
        const std::uint32_t f = s.Here();
        // x lies at 0 and the function's result at 8, from where ReturnValue takes its eight
        // bytes.
        s.Op(op::Enter).Op(op::Reserve, 16);
        s.Op(op::LoadDouble, 0).PushD(2.0).Ari(0).Op(op::StoreDouble, 8);
        s.Op(op::ReturnValue, 8, 8);
        // FUNCTION fact(n: INTEGER): INTEGER (recursive)
        const std::uint32_t fact = s.Here();
        // n lies at 0 and the result at 4. Each level of the recursion has its own pair.
        s.Op(op::Enter).Op(op::Reserve, 8);
        // The comparison's result is released before the jump because JumpIfFalse tests the word
        // at the stack pointer, that is the one just released, and does not pop it.
        s.Op(op::LoadInteger, 0).PushI(1).Ari(9).Op(op::Release, 4);
        const int otherwise = s.Forward(op::JumpIfFalse);
        s.PushI(1).Op(op::StoreInteger, 4);
        const int done = s.Forward(op::Jump);
        s.Resolve(otherwise);
        // The first n stays on the stack as the left factor for the multiplication after the call.
        // The 8 reserved bytes are the room that Call and Enter use, so that n - 1 lands at offset
        // 0 of the new frame.
        s.Op(op::LoadInteger, 0).Op(op::Reserve, 8).Op(op::LoadInteger, 0).PushI(1).Ari(5);
        // Releases the 8 bytes of room and the 4 of the argument. The value remains in memory
        // above the stack pointer, and the called function's own Reserve covers it again.
        s.Op(op::Release, 12).Op(op::Call, static_cast<std::int32_t>(fact));
        s.Ari(0).Op(op::StoreInteger, 4);
        s.Resolve(done);
        s.Op(op::ReturnValue, 4, 4);
        s.Resolve(over);
        s.Op(op::Begin);
        // p(3, 2.5, 4)
        s.Op(op::Reserve, 8).PushI(3).PushD(2.5).PushI(4).Op(op::Release, 24);
        // The release before this call is 24 bytes: 8 of room plus arguments of 4, 8 and 4.
        s.Op(op::Call, static_cast<std::int32_t>(p));
        // g2 := INTEGER(f(1.25) + 1.0) + fact(10)
        s.Op(op::Reserve, 8)
            .PushD(1.25)
            .Op(op::Release, 16)
            .Op(op::Call, static_cast<std::int32_t>(f));
        // f(1.25) is 2.5, and 2.5 + 1.0 = 3.5 becomes 3. The conversion thus cuts the fraction
        // off; rounding would give 4.
        s.PushD(1.0).Ari(4).Op(66);
        s.Op(op::Reserve, 8)
            .PushI(10)
            .Op(op::Release, 12)
            .Op(op::Call, static_cast<std::int32_t>(fact));
        // Adds the 3 kept on the stack during the recursion to 10! = 3628800.
        s.Ari(4).Op(op::StoreIntegerGlobal, kG2);
        s.Op(op::End);
        RunProgram(s.File());
        const GdNcRecord& r = Rig::Task(kTask);
        EXPECT_EQ(r.tskerr, 0);
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, kG1), 3 + 4 * 2);
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, kG2), 3 + 3628800);
        // An argument, result or frame left behind by any of the calls, including the ten levels
        // of fact, would show up here as extra depth.
        EXPECT_EQ(Rig::StackDepth(kTask), kGlobals);
    });
}

TEST(Calls, ReturnOfEightBytesWorksNineIsError2) {
    Rig rig;
    rig.Locked([] {
        // The same program runs with both sizes, so the size operand of ReturnValue is the sole
        // difference between success and error.
        for (const std::int32_t size : {8, 9}) {
            Asm s;
            s.Op(op::Start).Op(op::Reserve, kGlobals);
            const int over = s.Forward(op::Jump);
            const std::uint32_t f = s.Here();
            s.Op(op::Enter).Op(op::Reserve, 16).PushD(6.5).Op(op::StoreDouble, 0);
            s.Line(9).Op(op::ReturnValue, 0, size);
            s.Resolve(over);
            // The function has no parameters, so no room is prepared before the call.
            s.Line(1).Op(op::Begin).Op(op::Call, static_cast<std::int32_t>(f));
            s.Op(op::StoreDoubleGlobal, kG1).Op(op::End);
            RunProgram(s.File());
            const GdNcRecord& r = Rig::Task(kTask);
            if (size == 8) {
                EXPECT_EQ(r.tskerr, 0);
                EXPECT_EQ(Rig::Global<double>(kTask, kG1), 6.5);
                EXPECT_EQ(Rig::StackDepth(kTask), kGlobals);
            } else {
                EXPECT_EQ(r.tskerr, kNcErrType);
                EXPECT_EQ(r.tskerrline, 9);
            }
        }
    });
}

TEST(Control, JumpIfFalseTestsTheWordAtTheStackPointer) {
    Rig rig;
    rig.Locked([] {
        // The top of the stack is 0, the word just released above it is 1: no jump.
        RunProgram(Main([](Asm& s) {
            // Leaves 0 as the top of the stack and the stack pointer on the word that still holds
            // 1. A jump that tested the top would see 0 and skip the store of 5.
            s.PushI(0).PushI(1).Op(op::Release, 4);
            const int skip = s.Forward(op::JumpIfFalse);
            s.PushI(5).Op(op::StoreIntegerGlobal, kG1);
            s.Resolve(skip);
            // Removes the 0, which the jump has left on the stack.
            s.Op(op::Release, 4);
        }));
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, kG1), 5);
        EXPECT_EQ(Rig::StackDepth(kTask), kGlobals);
    });
}

TEST(Control, CountedLoopsNestThirteenDeep) {
    Rig rig;
    rig.Locked([] {
        // Five passes through a body that ends with 113.
        RunProgram(Main([](Asm& s) {
            // Loop sets the count, and SubCall enters the body once for each pass. When the passes
            // are used up, execution goes on with the Jump behind SubCall, which leads past the
            // body.
            s.PushI(0).Op(op::StoreIntegerGlobal, kG1).Op(op::Loop, 5);
            const int body = s.Forward(op::SubCall);
            const int done = s.Forward(op::Jump);
            s.Resolve(body);
            s.Op(op::LoadIntegerGlobal, kG1).PushI(1).Ari(4).Op(op::StoreIntegerGlobal, kG1);
            // The return has to lead back to SubCall for the next pass: the instruction after
            // SubCall leaves the loop.
            s.Op(op::SubReturn);
            s.Resolve(done);
        }));
        EXPECT_EQ(Rig::Task(kTask).tskerr, 0);
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, kG1), 5);
        // The loop's level is given up with its last pass; a level left behind would count towards
        // the nesting limit.
        EXPECT_EQ(Rig::Task(kTask).loopdepth, 0);
        EXPECT_EQ(Rig::StackDepth(kTask), kGlobals);

        // The loops are opened without any step, so all of them stay open at once. The 13th still
        // fits and the 14th is refused.
        for (const int depth : {13, 14}) {
            RunProgram(Main([depth](Asm& s) {
                for (int i = 0; i < depth; ++i) s.Op(op::Loop, 1);
            }));
            EXPECT_EQ(Rig::Task(kTask).tskerr, depth == 13 ? 0 : kNcErrLoop) << depth;
        }
        // A loop step without a loop.
        RunProgram(Main([](Asm& s) { s.Op(op::SubCall, 1536); }));
        EXPECT_EQ(Rig::Task(kTask).tskerr, kNcErrLoop);
        // The count from the stack (1018).
        RunProgram(Main([](Asm& s) {
            // The count is popped: three passes add 2 each and give 6. kG2 is not set beforehand,
            // so the result also relies on its being 0 at the start.
            s.PushI(3).Op(op::LoopFromStack);
            const int body = s.Forward(op::SubCall);
            const int done = s.Forward(op::Jump);
            s.Resolve(body);
            s.Op(op::LoadIntegerGlobal, kG2).PushI(2).Ari(4).Op(op::StoreIntegerGlobal, kG2);
            s.Op(op::SubReturn);
            s.Resolve(done);
        }));
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, kG2), 6);
    });
}

TEST(Control, HaltStaysStopResumesEndResets) {
    Rig rig;
    rig.Locked([] {
        // The reference stays on the task's record through all the runs below, so each check sees
        // the current state.
        GdNcRecord& r = Rig::Task(kTask);
        // 11 halts on itself: continue halts again.
        RunProgram(Main([](Asm&) {}));
        // The pointer is noted after the first halt and compared after the continue, since the
        // state alone would not show whether the task had gone on and stopped elsewhere.
        const std::uint32_t halt = r.ip.offset();
        NCCommand(59, kTask);
        Rig::Run(kTask);
        EXPECT_EQ(r.ip.offset(), halt);
        EXPECT_EQ(r.tskstate, kNcStopped);
        // 105 stops; continue goes on after it.
        RunProgram(Main([](Asm& s) {
            // Both stores go to the same word, so its value tells which side of the stop the task
            // has reached: 1 before the continue and 2 after it.
            s.PushI(1).Op(op::StoreIntegerGlobal, kG1).Op(op::Stop);
            s.PushI(2).Op(op::StoreIntegerGlobal, kG1);
        }));
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, kG1), 1);
        NCCommand(59, kTask);
        Rig::Run(kTask);
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, kG1), 2);
        // 116 resets the task, stopped at its first instruction with that line.
        Asm s;
        // The first and the last instruction have different lines, 3 and 9. Reading 3 afterwards
        // shows that the line was reset together with the pointer and not left where the program
        // ended.
        s.Line(3)
            .Op(op::Start)
            .Op(op::Reserve, kGlobals)
            .Line(4)
            .PushI(1)
            .Line(9)
            .Op(op::ProgramEnd);
        RunProgram(s.File());
        EXPECT_EQ(r.tskstate, kNcStopped);
        EXPECT_EQ(r.tskerr, 0);
        EXPECT_EQ(r.tskline, 3);
        EXPECT_EQ(r.insline, 3);
        // The program still had its globals and one pushed integer on the stack, so a full free
        // count and a depth of 0 come from the reset.
        EXPECT_EQ(r.tskstackfree, kNcStackSize);
        EXPECT_EQ(r.ip.offset(), NcAreas[kTask].code_off + kNcCodeOffset);
        EXPECT_EQ(Rig::StackDepth(kTask), 0);
    });
}

TEST(SingleStep, ALineOfThreeInstructionsRunsWholeAndStopsBeforeTheNext) {
    Rig rig;
    rig.Locked([] {
        Asm s;
        // There is no Reserve in this program, so stack depths are counted from 0 and not from
        // kGlobals.
        s.Line(1).Op(op::Start);
        s.Line(2).PushI(1).PushI(2).Ari(4);
        // The address is kept to check the exact instruction before which the second step stops.
        const std::uint32_t line3 = s.Here();
        s.Line(3).Op(op::StoreIntegerGlobal, kG1).Line(4).Op(op::End);
        Rig::Start(kTask, s.File());
        GdNcRecord& r = Rig::Task(kTask);
        NCCommand(34, kTask);
        // Command 60 steps one line and is given again for every line.
        NCCommand(60, kTask);
        EXPECT_EQ(Rig::Run(kTask), 2);  // line 1, then the stop before line 2
        EXPECT_EQ(r.tskstate, kNcStepped);
        EXPECT_EQ(r.tskline, 1);
        NCCommand(60, kTask);
        EXPECT_EQ(Rig::Run(kTask), 4);  // three instructions, then the stop before line 3
        EXPECT_EQ(r.tskstate, kNcStepped);
        EXPECT_EQ(r.tskline, 2);
        // The step request is used up by the stop, so the continue below is not held at the next
        // line.
        EXPECT_EQ(r.singlestep, 0);
        EXPECT_EQ(r.ip.offset(), NcAreas[kTask].code_off + line3);
        EXPECT_EQ(Rig::StackDepth(kTask), 4);
        NCCommand(59, kTask);  // continue runs to the end
        Rig::Run(kTask);
        EXPECT_EQ(r.tskstate, kNcStopped);
    });
}

TEST(Variables, CiCdDirectAndIndexed) {
    Rig rig;
    rig.Locked([&rig] {
        // CI[999] is the last element. Its value is a marker: it shows what a read with a bad
        // index takes, and later that no bad write was bent onto this element.
        MxiDev->CI[999] = 777;
        MxiDev->CD[3] = 0.25;
        RunProgram(Main([](Asm& s) {
            // Here the operand is the variable's number itself; in the indexed forms below the
            // operand is -1 and the index comes from the stack.
            s.PushI(42).Op(op::StoreCI, 5).PushD(2.5).Op(op::StoreCD, 7);
            // CI[3] := CI[5] + 1 with the index on the stack.
            s.PushI(3).Op(op::LoadCI, 5).PushI(1).Ari(4).Op(op::StoreCIIndexed, -1);
            // CD[8] := CD[3] * 2.0
            s.PushI(8).PushI(3).Op(op::LoadCDIndexed, -1).PushD(2.0).Ari(0);
            // The index 8 was pushed first and lies under the value 0.25 * 2.0 = 0.5; the store
            // takes both.
            s.Op(op::StoreCDIndexed, -1);
            s.PushI(999).Op(op::LoadCIIndexed, -1).Op(op::StoreIntegerGlobal, kG1);
        }));
        EXPECT_EQ(Rig::Task(kTask).tskerr, 0);
        EXPECT_EQ(MxiDev->CI[5], 42);
        EXPECT_EQ(MxiDev->CD[7], 2.5);
        EXPECT_EQ(MxiDev->CI[3], 43);
        EXPECT_EQ(MxiDev->CD[8], 0.5);
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, kG1), 777);
        EXPECT_EQ(Rig::StackDepth(kTask), kGlobals);

        // Index 1000: the read stops the task with error 1024 after reading CI[999].
        rig.log.clear();
        RunProgram(Main([](Asm& s) { s.Line(6).PushI(1000).Op(op::LoadCIIndexed, -1); }));
        EXPECT_EQ(Rig::Task(kTask).tskerr, kNcErrIndex);
        EXPECT_EQ(Rig::Task(kTask).tskerrline, 6);
        // Offset kGlobals is the first word above the globals, where the read has pushed its
        // value. It is 777, so index 1000 was limited to 999 for the read.
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, kGlobals), 777);  // pushed
        EXPECT_TRUE(rig.Logged("Task 1, Line 6: CI index 1000 of instruction 2004 out of range"))
            << rig.log.text();
        // A write with a bad index or number changes nothing.
        for (const auto& body : std::vector<std::function<void(Asm&)>>{
                 [](Asm& s) { s.PushI(-1).PushI(5).Op(op::StoreCIIndexed, -1); },
                 [](Asm& s) { s.PushI(1000).PushD(5).Op(op::StoreCDIndexed, -1); },
                 [](Asm& s) { s.PushI(5).Op(op::StoreCI, 1000); },
                 [](Asm& s) { s.PushD(5).Op(op::StoreCD, -7); }}) {
            // Each body has one fault: index -1, index 1000, number 1000 or number -7. Unlike the
            // read, a write is dropped and not redirected to the nearest element, so both last
            // elements keep their values.
            RunProgram(Main(body));
            EXPECT_EQ(Rig::Task(kTask).tskerr, kNcErrIndex);
            EXPECT_EQ(MxiDev->CI[999], 777);
            EXPECT_EQ(MxiDev->CD[999], 0.0);
        }
    });
}

TEST(Variables, GcncpByOffset) {
    Rig rig;
    rig.Locked([] {
        // With this word 0 the mode checks are off. Both words are global and are set here so that
        // the result does not depend on earlier tests.
        gcncp.MODEREG = 0;
        gcncp.IPOLMODE = 0x5;
        RunProgram(Main([](Asm& s) {
            // The offsets are tied to fields by the checks below: 308 is NOA, 340 splineblocksize,
            // 24 PHI and 404 IPOLMODE.
            s.Op(op::LoadSysInteger, 308).Op(op::StoreIntegerGlobal, kG1);
            s.PushI(17).Op(op::StoreSysInteger, 340);
            s.PushD(1.5).Op(op::StoreSysDouble, 0);
            // Reads back the 1.5 stored at offset 0 and doubles it, so that 3.0 in PHI proves the
            // read as well as both writes.
            s.Op(op::LoadSysDouble, 0).PushD(2.0).Ari(0).Op(op::StoreSysDouble, 24);
            s.PushI(0x3).Op(op::StoreSysInteger, 404);  // checks off: taken
        }));
        EXPECT_EQ(Rig::Task(kTask).tskerr, 0);
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, kG1), gcncp.NOA);
        EXPECT_EQ(gcncp.splineblocksize, 17);
        EXPECT_EQ(gcncp.PHI, 3.0);
        EXPECT_EQ(gcncp.IPOLMODE, 0x3);

        // With the checks on (MODEREG bit 17) another mode is refused unless bit 24 forces it.
        gcncp.MODEREG = 1 << 17;
        RunProgram(Main([](Asm& s) { s.PushI(0x7).Op(op::StoreSysInteger, 404); }));
        // The refused write is an error of the task, and the mode set before, 0x3, stays in force.
        EXPECT_EQ(Rig::Task(kTask).tskerr, kNcErrIpolMode);
        EXPECT_EQ(gcncp.IPOLMODE, 0x3);
        RunProgram(Main([](Asm& s) { s.PushI(0x1000007).Op(op::StoreSysInteger, 404); }));
        EXPECT_EQ(Rig::Task(kTask).tskerr, 0);
        // The value is stored whole, with the forcing bit 24 still in it.
        EXPECT_EQ(gcncp.IPOLMODE, 0x1000007);
        // The word is global, so the checks are switched off again before the next program.
        gcncp.MODEREG = 0;

        // While the task option flag is set the path velocities stay.
        gcncp.TRVL = 10.0;
        // Start and Run are called separately because the flag has to be set in the loaded task
        // before its first instruction.
        Rig::Start(
            kTask, Main([](Asm& s) {
                // Offset 8 is TRVL and offset 0 is TRAC. The first store is passed over without
                // stopping the task, and the second is carried out, so the flag does not hold back
                // all system doubles.
                s.PushD(99.0).Op(op::StoreSysDouble, 8).PushD(98.0).Op(op::StoreSysDouble, 0);
            }));
        Rig::Task(kTask).tskinfo |= kNcInfoTaskOption;
        Rig::Run(kTask);
        EXPECT_EQ(gcncp.TRVL, 10.0);
        EXPECT_EQ(gcncp.TRAC, 98.0);
    });
}

TEST(Timers, WaitEndsAfterItsDurationAcrossTheWrap) {
    Rig rig;
    rig.Locked([] {
        // One wait instruction with the number of ticks it should last and the stack depth it
        // should leave.
        struct Wait {
            const char* name;
            std::function<void(Asm&)> code;
            int ticks;           // task-timer ticks of 64 µs each until the wait ends
            std::int64_t depth;  // stack afterwards
        };
        // A duration of zero or less ends at once. Each wait runs in a program of its own with the
        // timer set anew.
        const Wait waits[] = {
            {"WT 10", [](Asm& s) { s.PushI(10).Op(op::Wait); }, 10, kGlobals},
            {"WT 0", [](Asm& s) { s.PushI(0).Op(op::Wait); }, 0, kGlobals},
            {"WT -3", [](Asm& s) { s.PushI(-3).Op(op::Wait); }, 0, kGlobals},
            // G04: 0.002 s are 31.25 units, truncated; the duration stays on the stack.
            {"G04", [](Asm& s) { s.PushD(0.002).Op(op::Dwell); }, 31, kGlobals + 8},
        };
        for (const Wait& w : waits) {
            SCOPED_TRACE(w.name);
            // Five units before the wrap of the 31-bit timer value.
            TimerLowSpeed = ModuloTimerLowSpeed - 5 * 64.0;
            // The value is 2^31 - 5. A wait of 10 units therefore ends at timer value 5, after the
            // wrap, where a plain comparison of the current value with an end value would go
            // wrong.
            EXPECT_EQ(NcTimerValue(), 0x7FFFFFFBu);
            Rig::Start(kTask, Main(w.code));
            int ticks = 0;
            // The callback advances the timer by one unit. It is called while the task waits and
            // not for every instruction, since the waits of 0 and -3 are expected to give no ticks
            // at all.
            Rig::Run(kTask, 100000, [&ticks] {
                TimerLowSpeed += 64.0;
                ++ticks;
            });
            EXPECT_EQ(Rig::Task(kTask).tskerr, 0);
            EXPECT_EQ(ticks, w.ticks);
            EXPECT_EQ(Rig::StackDepth(kTask), w.depth);
        }
        // CLOCK: the timer value.
        TimerLowSpeed = 64.0 * 1234 + 63.0;
        // The timer stands at 1234 units and 63 µs; the started unit is not counted.
        RunProgram(Main([](Asm& s) { s.Op(op::Clock).Op(op::StoreIntegerGlobal, kG1); }));
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, kG1), 1234);
    });
}

TEST(TaskControl, InstructionsReachTheOtherTasks) {
    Rig rig;
    rig.Locked([&rig] {
        // The program runs in task 1 and commands task 2, so the state checked is that of a task
        // other than the one executing the instruction.
        constexpr int kOther = 2;
        GdNcRecord& other = Rig::Task(kOther);
        struct Step {
            std::uint16_t opcode;
            std::int32_t state;
        };
        // The steps build on one another: each finds task 2 in the state left by the one before.
        // The stops between them make a following change to running visible.
        for (const Step& step : {Step{op::StartTask, kNcRunning}, Step{op::StopTask, kNcStopped},
                                 Step{op::ContinueTask, kNcRunning},
                                 Step{op::ResetTask, kNcStopped}, Step{op::StepTask, kNcRunning},
                                 Step{op::StopTask, kNcStopped}, Step{op::StopToss, kNcStepped}}) {
            RunProgram(Main([&](Asm& s) { s.Op(step.opcode, kOther); }));
            EXPECT_EQ(Rig::Task(kTask).tskerr, 0) << step.opcode;
            EXPECT_EQ(other.tskstate, step.state) << step.opcode;
        }
        NCCommand(34, kOther);
        // The message below must come from the start of task 7 alone.
        rig.log.clear();
        RunProgram(Main([](Asm& s) { s.Line(5).Op(op::StartTask, 7); }));
        EXPECT_EQ(Rig::Task(kTask).tskerr, kNcErrInstruction);
        EXPECT_TRUE(rig.Logged("Task 1, Line 5: task number 7 of instruction 118 out of range"));
        // A task that starts itself begins again at its first instruction.
        RunProgram(Main([](Asm& s) {
            // Each pass adds 1 to kG1 and starts the task again while the count is below 3: 1 and
            // 2 restart, 3 jumps to the end. This works because the restart leaves the globals as
            // they are; a cleared word would give 1 in every pass.
            s.Op(op::LoadIntegerGlobal, kG1).PushI(1).Ari(4).Op(op::StoreIntegerGlobal, kG1);
            s.Op(op::LoadIntegerGlobal, kG1).PushI(3).Ari(8).Op(op::Release, 4);
            const int done = s.Forward(op::JumpIfFalse);
            s.Op(op::StartTask, kTask);
            s.Resolve(done);
        }));
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, kG1), 3);
    });
}

TEST(Leds, ReadAndWriteThroughTheMachineFunctions) {
    Rig rig;
    rig.Locked([] {
        RunProgram(Main([](Asm& s) {
            // Writes 1 to the red LED and 0 to the yellow one, through numbers that differ from
            // those used for reading.
            s.PushI(1).Op(op::StoreLed, 70).PushI(0).Op(op::StoreLed, 71);
            s.Op(op::LoadLed, 203).Op(op::StoreIntegerGlobal, kG1);
            s.Op(op::LoadLed, 204).Op(op::StoreIntegerGlobal, kG2);
            // The 7 is pushed for the store to LED 999, which does not take it.
            s.Op(op::LoadLed, 999).PushI(7).Op(op::StoreLed, 999);  // neither pushes nor pops
        }));
        EXPECT_EQ(Rig::Task(kTask).tskerr, 0);
        // The machine function's sense is inverted: it returns 0 for the LED that the program set
        // to 1, while the program itself reads that LED back as 1.
        EXPECT_EQ(MFRdLedRd(), 0);  // lit
        EXPECT_EQ(MFRdLedYl(), 1);  // dark
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, kG1), 1);
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, kG2), 0);
        // The extra four bytes are the 7 left over from the store to LED 999.
        EXPECT_EQ(Rig::StackDepth(kTask), kGlobals + 4);
        EXPECT_EQ(Rig::Task(kTask).lasttype, kNcTypeInteger);
    });
}

TEST(SystemVariables, QualifiersAndIndexedVariablesReachTheServicesWithTheirNumbers) {
    Rig rig;
    rig.Locked([] {
        // The service call is compared as text: a short name for the kind of access, the
        // variable's number, the axis or index, and the value for writes.
        struct Case {
            const char* name;
            std::function<void(Asm&)> code;  // runs with the axis number 2 in global kG1
            const char* call;                // the service call it must make
            std::int64_t depth;              // stack afterwards
        };
        // The two system cases carry the operand 0, yet the service sees 3010 and 3013, so these
        // numbers belong to the instructions. In the axis cases the number is an operand, such as
        // 182 or 3006.
        const Case cases[] = {
            {"int read", [](Asm& s) { s.Op(op::LoadQualIntegerGlobal, 182, kG1); }, "ri 182 2",
             kGlobals + 4},
            {"int write", [](Asm& s) { s.PushI(9).Op(op::StoreQualIntegerGlobal, 17, kG1); },
             "wi 17 2 9.000000", kGlobals},
            {"double read", [](Asm& s) { s.Op(op::LoadQualDoubleGlobal, 12, kG1); }, "rd 12 2",
             kGlobals + 8},
            {"double write", [](Asm& s) { s.PushD(2.5).Op(op::StoreQualDoubleGlobal, 7, kG1); },
             "wd 7 2 2.500000", kGlobals},
            {"bit read", [](Asm& s) { s.Op(op::LoadQualBooleanGlobal, 30, kG1, 5); }, "rb 30 2",
             kGlobals + 4},
            {"system int by index", [](Asm& s) { s.PushI(4).Op(op::LoadSysIntIndexed, 0); },
             "rin 3010 4", kGlobals + 4},
            {"system double by index",
             [](Asm& s) { s.PushI(6).PushD(1.5).Op(op::StoreSysDblIndexed, 0); },
             "wdn 3013 6 1.500000", kGlobals},
            {"axis int by index",
             [](Asm& s) { s.PushI(3).Op(op::LoadQualIntIndexedGlobal, 3006, kG1); }, "rin 3006 3",
             kGlobals + 4},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The list is global; emptied here, it can be compared as a whole, which also catches
            // a second, unwanted call.
            sysvar_calls.clear();
            RunProgram(Main([&](Asm& s) {
                // The axis number is stored and popped before the case's code runs, so it does not
                // count in the expected depth.
                s.PushI(2).Op(op::StoreIntegerGlobal, kG1);
                c.code(s);
            }));
            EXPECT_EQ(Rig::Task(kTask).tskerr, 0);
            EXPECT_EQ(sysvar_calls, std::vector<std::string>{c.call});
            // Reads leave their value, 4 or 8 bytes. Writes take the value and, where there is
            // one, the index, and so return to kGlobals.
            EXPECT_EQ(Rig::StackDepth(kTask), c.depth);
        }
        // The values come back from the services: a read of what a write stored.
        sysvars[{182, 2}] = 77;
        // Bits are numbered from 1 in this instruction: bit 5 is the mask 1 << 4 = 0x10.
        sysvars[{30, 2}] = 0x10;  // bit 5
        RunProgram(Main([](Asm& s) {
            s.PushI(2).Op(op::StoreIntegerGlobal, kG1);
            s.Op(op::LoadQualIntegerGlobal, 182, kG1).Op(op::StoreIntegerGlobal, kG2);
            // The bit arrives as 0 or 1 and not as the masked 0x10. It goes to the axis word at 4
            // because kG1 holds the axis number and kG2 the other result.
            s.Op(op::LoadQualBooleanGlobal, 30, kG1, 5).Op(op::StoreIntegerGlobal, 4);
        }));
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, kG2), 77);
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, 4), 1);
    });
}

// A task's own write of a value that is not a finite number to a system variable stops the task
// with error 4 at its line and one log line; no service is called. Finite values still pass.
TEST(SystemVariables, ANonFiniteWriteStopsTheTaskAndWritesNothing) {
    Rig rig;
    rig.Locked([&rig] {
        // The number is the one the message must name. For the system double by index it is 3013,
        // although the operand in the code is 0.
        struct Case {
            const char* name;
            std::function<void(Asm&, double)> code;  // the axis number 2 in global kG1
            std::int32_t number;
        };
        const Case cases[] = {
            {"axis double",
             [](Asm& s, double v) { s.PushD(v).Op(op::StoreQualDoubleGlobal, 7, kG1); }, 7},
            {"system double by index",
             [](Asm& s, double v) { s.PushI(6).PushD(v).Op(op::StoreSysDblIndexed, 0); }, 3013},
            {"axis double by index",
             [](Asm& s, double v) {
                 s.PushI(3).PushD(v).Op(op::StoreQualDblIndexedGlobal, 3007, kG1);
             },
             3007},
        };
        const double kInf = std::numeric_limits<double>::infinity();
        for (const Case& c : cases) {
            // NaN and both infinities are tried, because a check by comparison with a range could
            // let NaN through.
            for (const double v : {std::nan(""), kInf, -kInf}) {
                SCOPED_TRACE(std::string(c.name) + " " + std::to_string(v));
                rig.log.clear();
                sysvar_calls.clear();
                RunProgram(Main([&](Asm& s) {
                    s.PushI(2).Op(op::StoreIntegerGlobal, kG1);
                    s.Line(31);
                    c.code(s, v);
                    s.PushI(5).Op(op::StoreIntegerGlobal, kG2);  // never reached
                }));
                const GdNcRecord& r = Rig::Task(kTask);
                EXPECT_EQ(r.tskerr, kNcErrInstruction);
                EXPECT_EQ(r.tskerrline, 31);
                // The check comes before the service call: a value refused afterwards would
                // already have been written.
                EXPECT_TRUE(sysvar_calls.empty());
                EXPECT_NE(Rig::Global<std::int32_t>(kTask, kG2), 5);
                EXPECT_TRUE(rig.Logged("for system variable " + std::to_string(c.number) +
                                       " is not a finite number"))
                    << rig.log.text();
            }
            // 1e300 is a finite number: written.
            sysvar_calls.clear();
            // 1e300 is far above the largest float, about 3.4e38, so it also shows that the value
            // is not narrowed before it is tested.
            RunProgram(Main([&](Asm& s) {
                s.PushI(2).Op(op::StoreIntegerGlobal, kG1);
                c.code(s, 1e300);
            }));
            EXPECT_EQ(Rig::Task(kTask).tskerr, 0) << c.name;
            EXPECT_EQ(sysvar_calls.size(), 1u) << c.name;
        }
    });
}

TEST(Undefined, OpcodesOutsideTheSetStopTheTaskWithTheMessage) {
    Rig rig;
    rig.Locked([&rig] {
        for (const std::uint16_t code :
             {5, 168, 1012, 1013, 2018, 2019, 2024, 2050, 2089, 10030, 65535}) {
            rig.log.clear();
            // The error bit is cleared for each code; a bit left from the code before would hide
            // one that does not set it.
            gcncp.ERRORREG = 0;
            RunProgram(Main([code](Asm& s) { s.Line(12).Op(code); }));
            const GdNcRecord& r = Rig::Task(kTask);
            EXPECT_EQ(r.tskerr, kNcErrInstruction) << code;
            EXPECT_EQ(r.tskerrline, 12);
            char text[80];
            // The code appears in decimal and in hex, for example 168 as "168 (a8 h)".
            std::snprintf(text, sizeof text, "undefined Opcode in nc-Interpreter: %u (%x h)", code,
                          code);
            EXPECT_TRUE(rig.Logged(text)) << code;
            // The mask limits the check to the command bit, whatever other bits the error sets.
            EXPECT_EQ(gcncp.ERRORREG & zmu::wire::kErrorregCommand, zmu::wire::kErrorregCommand);
        }
    });
}

// Writes `info` with harmless operands of its operand kinds: int32 2, the global int at kG1,
// gcncp offset 0, the code address after the instruction, operator '+', an empty axis list, an
// empty string, 1.0 for floats and doubles.
void WriteInstruction(Asm& s, const zmu::wire::OpcodeInfo& info) {
    using K = zmu::wire::OperandKind;
    // The end of the instruction is computed before anything is written, since an address operand
    // must already hold it. An instruction word with one address, for example, takes 4 + 4 = 8
    // bytes.
    std::uint32_t next = s.Here() + 4;
    for (std::uint8_t k = 0; k < info.operandCount; ++k)
        next += info.operands[k] == K::Double ? 8 : 4;
    s.Op(info.code);
    for (std::uint8_t k = 0; k < info.operandCount; ++k) {
        switch (info.operands[k]) {
            case K::Float:
                s.e().Float(1.0f);
                break;
            case K::Double:
                s.e().Double(1.0);
                break;
            case K::String:
                s.e().String("");
                break;
            case K::Address:
                // A jump or call with this address goes to the instruction that follows anyway, so
                // the program stays on its path.
                s.Word(next);
                break;
            case K::Slot:
                s.Word(kG1);
                break;
            case K::Offset:
                s.Word(0);
                break;
            case K::Operator:
                s.Word(zmu::wire::oper::Add);
                break;
            case K::AxisList:
                // An axis count of 0 with no axes after it, one word in all, as the sum above
                // assumes.
                s.Word(0);
                break;
            default:
                s.Word(2);
                break;
        }
    }
    // Checks the computed end against what was really written. A wrong operand size would make the
    // address operands point into the middle of an instruction.
    ASSERT_EQ(s.Here(), next);
}

TEST(InstructionTable, EveryInstructionIsExecutedOrRefusedByName) {
    // The dispatch table has one row per instruction of the set, and nothing else.
    const auto rows = NcInstructionTable();
    // The sizes alone could agree with one code missing and another one doubled; the lookups below
    // in both directions rule that out.
    EXPECT_EQ(rows.size(), zmu::wire::kOpcodes.size());
    for (const NcInstruction& row : rows) {
        EXPECT_NE(zmu::wire::FindOpcode(row.code), nullptr) << row.code;
        // A row has a function exactly when it is marked as executed, so the dispatch cannot meet
        // a null function there.
        EXPECT_EQ(row.run != nullptr, row.support == NcSupport::Executed) << row.code;
    }
    // The counter is wider than a code because a 16-bit one would wrap from 0xFFFF to 0 and the
    // loop would not end.
    for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
        const bool listed = zmu::wire::FindOpcode(code) != nullptr;
        ASSERT_EQ(NcInstructionSupport(static_cast<std::uint16_t>(code)) != NcSupport::Unknown,
                  listed)
            << code;
    }

    // Each instruction in a program of its own: an executed one never gives the message of an
    // undefined instruction (it may stop for its harmless operands); a refused one stops with
    // error 4 and the message, its operands not taken.
    Rig rig;
    int executed = 0, refused = 0;
    rig.Locked([&] {
        for (const zmu::wire::OpcodeInfo& info : zmu::wire::kOpcodes) {
            SCOPED_TRACE(std::string(info.mnemonic) + " " + std::to_string(info.code));
            const NcSupport support = NcInstructionSupport(info.code);
            rig.log.clear();
            gcncp.ERRORREG = 0;
            Asm s;
            s.Op(op::Start).Op(op::Reserve, kGlobals).Op(op::Begin).Line(31);
            // This is the address just behind the instruction word, where the pointer of a refused
            // instruction has to remain.
            const std::uint32_t after_word = s.Here() + 4;
            WriteInstruction(s, info);
            s.Line(32).Op(op::End);
            Rig::Start(kTask, s.File());
            // The small limit is enough for these few instructions and ends the run of one that
            // keeps waiting with its operands.
            Rig::Run(kTask, 100);
            const GdNcRecord& r = Rig::Task(kTask);
            char message[80];
            std::snprintf(message, sizeof message, "undefined Opcode in nc-Interpreter: %u (%x h)",
                          info.code, info.code);
            if (support == NcSupport::Executed) {
                ++executed;
                EXPECT_FALSE(rig.Logged("undefined Opcode")) << rig.log.text();
                continue;
            }
            ++refused;
            EXPECT_TRUE(support == NcSupport::NotBuilt || support == NcSupport::Undefined);
            EXPECT_EQ(r.tskerr, kNcErrInstruction);
            EXPECT_EQ(r.tskerrline, 31);
            EXPECT_TRUE(rig.Logged(message)) << rig.log.text();
            EXPECT_EQ(gcncp.ERRORREG & zmu::wire::kErrorregCommand, zmu::wire::kErrorregCommand);
            // With the pointer still on the first operand, the refusal is shown to come before any
            // operand is read.
            EXPECT_EQ(r.ip.offset(), NcAreas[kTask].code_off + after_word);
        }
    });
    EXPECT_EQ(executed + refused, static_cast<int>(zmu::wire::kOpcodes.size()));
    // Guards against a table that refuses nearly everything, which would pass the checks above.
    EXPECT_GT(executed, 100);
}

struct OperandCase {
    const char* name;
    std::vector<std::uint32_t> words;  // the instruction word and what follows, to the end
    std::int32_t error;
    const char* log;
    std::uint32_t ip_from_end;  // the instruction pointer afterwards, bytes before the end
    std::int32_t line;          // error line: the profile wait keeps the line of the jump
};

TEST(Operands, LaidOutFromTheInstructionSetUpToTheEndOfTheCode) {
    // Instructions placed at the very end of the code memory: an operand that does not fit stops
    // the task with error 128 and the pointer on the first word that does not fit; an axis list
    // longer than 26 axes is refused with error 4.
    using zmu::wire::OpcodeWord;
    // In the first three cases a word is missing: half of the double, the third operand, or the
    // address after two axes. In the last two the count itself is refused before the axes are
    // read. The pointer is then just behind the count: for 27 two words remain, which is 8 bytes
    // from the end, and for the negative count one word, which is 4.
    const OperandCase cases[] = {
        {"double half inside",
         {OpcodeWord(op::PushDouble, 41), 0},
         kNcErrPointer,
         "EXTENDED_DIAG",
         0,
         41},
        {"third operand outside",
         {OpcodeWord(op::LoadQualBoolean, 41), 186, 0},
         kNcErrPointer,
         "EXTENDED_DIAG",
         0,
         41},
        {"address after a long axis list",
         {OpcodeWord(op::WaitProfiles, 41), 2, 0, 4},
         kNcErrPointer,
         "EXTENDED_DIAG",
         0,
         1},
        {"axis list of 27",
         {OpcodeWord(op::WaitProfiles, 41), 27, 0, 0},
         kNcErrInstruction,
         "axis count 27 of instruction 10000",
         8,
         1},
        {"negative axis count",
         {OpcodeWord(op::WaitProfiles, 41), 0x80000001u, 0},
         kNcErrInstruction,
         "axis count -2147483647 of instruction 10000",
         4,
         1},
    };
    Rig rig;
    rig.Locked([&] {
        for (const OperandCase& c : cases) {
            SCOPED_TRACE(c.name);
            rig.log.clear();
            std::int32_t size = 0;
            std::uint8_t* code = NCTaskCode(kTask, &size);
            // Places the last word on the last four bytes of the code memory: three words start at
            // size - 12.
            const std::uint32_t at = static_cast<std::uint32_t>(size) - 4 * c.words.size();
            const auto jump = static_cast<std::int32_t>(at);
            // The loaded program consists of little more than a jump to the words, since they lie
            // far behind its own code.
            Rig::Start(kTask, Main([jump](Asm& s) { s.Op(op::Jump, jump); }));
            // The words are written after Start, so loading the file cannot overwrite them, and
            // before Run, which jumps to them.
            std::memcpy(code + at, c.words.data(), 4 * c.words.size());
            Rig::Run(kTask);
            const GdNcRecord& r = Rig::Task(kTask);
            EXPECT_EQ(r.tskerr, c.error);
            EXPECT_EQ(r.tskerrline, c.line);
            EXPECT_TRUE(rig.Logged(c.log)) << rig.log.text();
            EXPECT_EQ(r.ip.offset(),
                      NcAreas[kTask].code_off + static_cast<std::uint32_t>(size) - c.ip_from_end);
        }
    });
}

// One faulty instruction with the error it must give; where log is null, no message is looked for.
struct BadCase {
    const char* name;
    std::function<void(Asm&)> code;
    std::int32_t error;
    const char* log;
};

TEST(BadOperands, StopOnlyTheTaskWithAnErrorAndALogLine) {
    // The cases sit on or beyond the limits of a 4000-byte stack: offset 4000 is the first
    // outside, and a double at 3996 would reach 4003. With the 112 bytes of globals, reserving
    // 3900 more gives 4012 and overflows, while releasing 200 goes 88 bytes below the start.
    const BadCase cases[] = {
        {"global beyond the stack", [](Asm& s) { s.Op(op::LoadIntegerGlobal, 4000); },
         kNcErrInstruction, "variable address 4000 of instruction 21"},
        {"local below the stack", [](Asm& s) { s.PushI(1).Op(op::StoreInteger, -4); },
         kNcErrInstruction, "variable address -4 of instruction 24"},
        {"double across the end", [](Asm& s) { s.Op(op::LoadDoubleGlobal, 3996); },
         kNcErrInstruction, "variable address 3996 of instruction 29"},
        {"axis variable of a qualifier", [](Asm& s) { s.Op(op::LoadQualInteger, 24, 1 << 30); },
         kNcErrInstruction, "variable address 1073741824 of instruction 47"},
        {"gcncp offset", [](Asm& s) { s.Op(op::LoadSysInteger, 472); }, kNcErrInstruction,
         "gcncp offset 472 of instruction 51"},
        {"gcncp double across the end", [](Asm& s) { s.PushD(1).Op(op::StoreSysDouble, 468); },
         kNcErrInstruction, "gcncp offset 468 of instruction 54"},
        {"function result outside", [](Asm& s) { s.Op(op::Enter).Op(op::ReturnValue, 5000, 4); },
         kNcErrInstruction, "variable address 5000 of instruction 169"},
        {"return without a frame", [](Asm& s) { s.Op(op::Return); }, kNcErrStackUnderflow,
         "frame pointer"},
        {"event return outside a handler", [](Asm& s) { s.Op(op::ReturnEvent); }, kNcErrInstruction,
         "event level 0 of instruction 7"},
        {"jump to 0", [](Asm& s) { s.Op(op::Jump, 0); }, kNcErrPointer, "EXTENDED_DIAG"},
        {"jump between words", [](Asm& s) { s.Op(op::Jump, 1538); }, kNcErrPointer,
         "EXTENDED_DIAG"},
        {"jump beyond the code", [](Asm& s) { s.Op(op::Jump, 100000); }, kNcErrPointer,
         "EXTENDED_DIAG"},
        {"call of a negative address", [](Asm& s) { s.Op(op::Call, -8); }, kNcErrPointer,
         "EXTENDED_DIAG"},
        {"return to a number", [](Asm& s) { s.PushI(12345).Op(op::SubReturn); }, kNcErrPointer,
         "EXTENDED_DIAG"},
        {"push beyond the stack", [](Asm& s) { s.Op(op::Reserve, 3900).PushD(1); },
         kNcErrStackOverflow, nullptr},
        {"release below the stack", [](Asm& s) { s.Op(op::Release, 200).PushI(1); },
         kNcErrStackUnderflow, nullptr},
    };
    Rig rig;
    rig.Locked([&] {
        for (const BadCase& c : cases) {
            SCOPED_TRACE(c.name);
            rig.log.clear();
            // The variable is noted before the run so that a stray write by the faulty instruction
            // would be seen.
            const std::int32_t ci = MxiDev->CI[0];
            RunProgram(Main([&](Asm& s) {
                s.Line(21);
                c.code(s);
            }));
            const GdNcRecord& r = Rig::Task(kTask);
            EXPECT_EQ(r.tskerr, c.error);
            EXPECT_EQ(r.tskstate, kNcStopped);
            EXPECT_EQ(r.tskerrline, 21);
            if (c.log != nullptr) {
                EXPECT_TRUE(rig.Logged(c.log)) << rig.log.text();
            }
            EXPECT_EQ(MxiDev->CI[0], ci);
            // The tasks before and after task 1 are checked because a bad address just outside its
            // areas could reach theirs.
            EXPECT_EQ(Rig::Task(0).tskerr, 0);
            EXPECT_EQ(Rig::Task(2).tskstate, kNcStopped);
        }
    });
}

TEST(BadOperands, RecordWordsTheHostCouldChangeAreCheckedToo) {
    Rig rig;
    rig.Locked([&rig] {
        GdNcRecord& r = Rig::Task(kTask);
        // The program is brought to a regular stop first; then one word of its record is changed
        // and the task continued, so the change meets a task that is otherwise intact.
        RunProgram(Main([](Asm& s) { s.Op(op::Stop); }));
        // An instruction pointer outside the code: error 128 before anything is read.
        r.ip = NcRef(0x12345);
        NCCommand(59, kTask);
        Rig::Run(kTask);
        EXPECT_EQ(r.tskerr, kNcErrPointer);
        EXPECT_TRUE(
            rig.Logged("EXTENDED_DIAG: Fatal NC Task Instruction Pointer Error [0x12345]!"));
        // A stack pointer far off: the stack check stops the task.
        for (const std::uint32_t sp : {0u, 0xFFFFFFF0u, NcAreas[kTask].StackOff() + 4001}) {
            // Each value starts from a freshly loaded program, because the error of the previous
            // pass has left the record with a bad stack pointer.
            RunProgram(Main([](Asm& s) { s.Op(op::Stop); }));
            r.sp = NcRef(sp);
            NCCommand(59, kTask);
            Rig::Run(kTask);
            // Either error will do, since the values lie on both sides of the stack. The last one,
            // 4001 bytes above its start, is a single byte too far.
            EXPECT_TRUE(r.tskerr == kNcErrStackOverflow || r.tskerr == kNcErrStackUnderflow) << sp;
        }
        // A frame pointer far off: a return refuses it.
        RunProgram(Main([](Asm& s) { s.Op(op::Stop).Op(op::Return); }));
        // Offset 8 is not in this task's stack. The Return right after the stop is the first
        // instruction to use the frame pointer, so it has to notice.
        r.fp = NcRef(8);
        NCCommand(59, kTask);
        Rig::Run(kTask);
        EXPECT_EQ(r.tskerr, kNcErrStackUnderflow);
    });
}

}  // namespace
}  // namespace tasks_test
