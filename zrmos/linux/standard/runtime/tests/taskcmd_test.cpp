// The task commands on a loaded simulated board: control through the task records, the status
// words, the file header of the loaded program, the task text, the common buffer with its
// status bits, and task numbers outside 0 to 3.
#include "machine/taskcmd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/sysvar.h"
#include "sysvar_fixture.h"
#include "cycle/tasktimer.h"
#include "zmu/tasks/nc.h"
#include "zmu/wire/commands.h"

using namespace zmu::runtime;
using namespace zmu::tasks;

namespace runtime_test {
namespace {

namespace cmd = zmu::wire::cmd;

class TaskCommands : public LoadedController {
  protected:
    TaskCommands()
        : LoadedController({{"NumberAxis", "4"}, {"SZCBUF2", "64"}, {"SZCBUF3", "20000"}}) {}
};

// Start, stop, continue and single step reach the task records; the status follows them.
TEST_F(TaskCommands, ControlAndStatus) {
    GdNcRecord& r = GdNcs[2];
    ASSERT_EQ(host.Begin().Int(2).Run(cmd::startcnct), cmd::startcnct);
    EXPECT_EQ(r.tskstate, kNcRunning);
    ASSERT_EQ(host.Begin().Int(2).Run(cmd::rdcncts), cmd::rdcncts);
    TaskStatusReply s;
    std::memcpy(&s, host.ReplyBytes(sizeof s).data(), sizeof s);
    EXPECT_EQ(s.tskstate, 1) << "running reads 1";
    EXPECT_EQ(s.tskstackfree, 4000);

    // No program loaded: the first instruction ends it.
    b.RunForMs(5);
    ASSERT_EQ(host.Begin().Int(2).Run(cmd::rdcncts), cmd::rdcncts);
    std::memcpy(&s, host.ReplyBytes(sizeof s).data(), sizeof s);
    EXPECT_EQ(s.tskstate, 0);

    r.tskerr = 4;
    r.tskerrline = 12;
    r.tskline = 13;
    r.tskstackfree = 3990;
    ASSERT_EQ(host.Begin().Int(2).Run(cmd::contcnct), cmd::contcnct);
    EXPECT_EQ(r.tskstate, kNcStopped) << "continue is refused while an error is set";
    ASSERT_EQ(host.Begin().Int(2).Run(cmd::rdcncts), cmd::rdcncts);
    std::memcpy(&s, host.ReplyBytes(sizeof s).data(), sizeof s);
    EXPECT_EQ(s.tskerr, 4);
    EXPECT_EQ(s.tskerrline, 12);
    EXPECT_EQ(s.tskstackfree, 3990);
    EXPECT_EQ(s.tskline, 13);
    ASSERT_EQ(host.Begin().Int(2).Run(cmd::getcnctsrclinenr), cmd::getcnctsrclinenr);
    EXPECT_EQ(host.ReplyInt(), 13);

    ASSERT_EQ(host.Begin().Int(2).Run(cmd::stepcnct), cmd::stepcnct);
    EXPECT_EQ(r.singlestep, 1);
    EXPECT_EQ(r.tskerr, 0);
    EXPECT_EQ(r.tskstate, kNcRunning);
    ASSERT_EQ(host.Begin().Int(2).Run(cmd::stopcnct), cmd::stopcnct);
    EXPECT_EQ(r.tskstate, kNcStopped);
}

// Task numbers outside 0 to 3 are refused: -1 for control and status, status bit 0 for the
// common buffer.
TEST_F(TaskCommands, TaskNumbersOutsideZeroToThree) {
    for (std::int32_t task : {4, 5, -1, 0x7FFFFFFF}) {
        SCOPED_TRACE(task);
        for (std::int32_t n :
             {cmd::startcnct, cmd::stopcnct, cmd::contcnct, cmd::stepcnct, cmd::rdcncts,
              cmd::getcnctsrclinenr, cmd::getcnctfh, cmd::gettskinfo}) {
            b.log->clear();
            EXPECT_EQ(host.Begin().Int(task).Run(n), -1) << n;
            EXPECT_TRUE(b.Logged("mxi: command " + std::to_string(n) + " refused: task " +
                                 std::to_string(task)));
        }
        EXPECT_EQ(host.Begin().Int(task).Int(8).Run(cmd::gettskstr), -1);
        for (std::int32_t n : {cmd::rdcbcnct, cmd::wrcbcnct, cmd::cbcnctaddr}) {
            ASSERT_EQ(host.Begin().Int(task).Int(8).Run(n), n);
            EXPECT_EQ(host.ReplyInt(), kCbufBadTask) << n;
        }
    }
}

// With no task to step the task timer parks itself; a task start re-arms it, and the tick that
// steps the task falls on the time it would have had if the timer had never stopped: the first
// whole number of periods after the ticks before that lies after the start. Task 2 has no
// program, so its first step ends it; the board runs in steps of 1 ns around the expected tick.
class TaskTimerTicks : public TaskCommands {
  protected:
    static constexpr std::int64_t kPeriodNs = std::int64_t{kTaskTimerPeriodUs} * 1000;

    std::int64_t Now() { return b.kernel().now_ns(); }
    bool TaskRuns() { return GdNcs[2].tskstate == kNcRunning; }
    void StartTask() { ASSERT_EQ(host.Begin().Int(2).Run(cmd::startcnct), cmd::startcnct); }
    // Runs the board in steps of `step` ns until task 2 has stopped; the board time then.
    std::int64_t RunUntilStopped(std::int64_t step) {
        for (int i = 0; i < 5000 && TaskRuns(); ++i) b.kernel().run_until(Now() + step);
        return Now();
    }
    // The time of one tick, to the nanosecond.
    std::int64_t FindTick() {
        StartTask();
        const std::int64_t coarse = RunUntilStopped(1000);  // the tick lies in the µs before
        b.RunForMs(3);
        const std::int64_t from = coarse - 1000;
        b.kernel().run_until(from + ((Now() - from) / kPeriodNs + 1) * kPeriodNs);
        StartTask();
        return RunUntilStopped(1);
    }
    // Starts task 2 now and checks that it steps at `expected` and not before.
    void ExpectStepAt(std::int64_t expected) {
        StartTask();
        EXPECT_FALSE(TaskTimerParked());
        b.kernel().run_until(expected - 1);
        EXPECT_TRUE(TaskRuns()) << "stepped before " << expected;
        b.kernel().run_until(expected);
        EXPECT_FALSE(TaskRuns()) << "not stepped at " << expected;
    }
};

TEST_F(TaskTimerTicks, ParkWhileIdleAndKeepTheirTimes) {
    ASSERT_EQ(host.Begin().Int(0).Run(cmd::stopcnct), cmd::stopcnct);  // the start-up program
    b.RunForMs(3);
    EXPECT_TRUE(TaskTimerParked());
    const std::int64_t tick = FindTick();
    for (const std::int64_t idle_ns : {4'337'123, 2'021'000, 999'999, 1'000'000, 7'654'321}) {
        SCOPED_TRACE(idle_ns);
        b.RunForMs(2);
        EXPECT_TRUE(TaskTimerParked());
        b.kernel().run_for(idle_ns);
        const std::int64_t start = Now();
        ExpectStepAt(tick + ((start - tick) / kPeriodNs + 1) * kPeriodNs);
    }
    // A start at the very time of a tick: that tick has run before the command (the timer's
    // priority is above the mailbox's), so the task steps one period later.
    b.RunForMs(2);
    const std::int64_t on_tick = tick + ((Now() - tick) / kPeriodNs + 2) * kPeriodNs;
    b.kernel().run_until(on_tick);
    ExpectStepAt(on_tick + kPeriodNs);
    b.RunForMs(2);
    EXPECT_TRUE(TaskTimerParked());
}

// The file header of the loaded program: the first 588 bytes of the code memory.
TEST_F(TaskCommands, FileHeader) {
    std::int32_t size = 0;
    std::uint8_t* code = NCTaskCode(3, &size);
    ASSERT_NE(code, nullptr);
    for (int i = 0; i < 600; ++i) code[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(host.Begin().Int(3).Run(cmd::getcnctfh), cmd::getcnctfh);
    const std::string header = host.ReplyBytes(kTaskFileHeaderBytes);
    EXPECT_EQ(std::memcmp(header.data(), code, kTaskFileHeaderBytes), 0);
}

// The task text: cut to the size asked for (its NUL included), the text flags cleared; a size
// of 0 or less is logged and taken as 1.
TEST_F(TaskCommands, TaskText) {
    GdNcRecord& r = GdNcs[1];
    struct Case {
        std::int32_t size;
        std::int32_t n;
        std::string reply;
    };
    for (const Case& c :
         {Case{100, 6, std::string("Hello\0", 6)}, Case{3, 3, std::string("He\0", 3)},
          Case{0, 1, std::string(1, '\0')}, Case{-4, 1, std::string(1, '\0')}}) {
        SCOPED_TRACE(c.size);
        std::strcpy(r.tskstr, "Hello");
        r.tskinfo = 0xF;
        b.log->clear();
        ASSERT_EQ(host.Begin().Int(1).Int(c.size).Run(cmd::gettskstr), cmd::gettskstr);
        EXPECT_EQ(host.ReplyInt(), c.n);
        EXPECT_EQ(host.ReplyBytes(static_cast<std::size_t>(c.n)), c.reply);
        EXPECT_EQ(r.tskinfo, 0x8) << "the text flags are cleared, the task option kept";
        EXPECT_EQ(std::string(r.tskstr), c.reply.substr(0, c.n - 1)) << "cut in place";
        EXPECT_EQ(b.Logged("GETTSKSTR: Stringsize not valid!"), c.size <= 0);
    }
    // A text without its NUL is cut at the end of the buffer.
    std::memset(r.tskstr, 'x', sizeof r.tskstr);
    ASSERT_EQ(host.Begin().Int(1).Int(1000).Run(cmd::gettskstr), cmd::gettskstr);
    EXPECT_EQ(host.ReplyInt(), kNcTextSize);
    EXPECT_EQ(r.tskstr[kNcTextSize - 1], 0);

    r.tskinfo = 0x5;
    ASSERT_EQ(host.Begin().Int(1).Run(cmd::gettskinfo), cmd::gettskinfo);
    EXPECT_EQ(host.ReplyInt(), 0x5);
}

// The task option bit of the task information word, through the system variables 3014/3015.
TEST_F(TaskCommands, TaskOptionBit) {
    GdNcs[2].tskinfo = 0x3;
    std::int32_t before = -1, after = -1;
    InMailboxContext([&] {
        before = MFaqrBool(3014, 2, 0);
        MFaqwBool(3015, 2, 0, 1);
        after = MFaqrBool(3014, 2, 0);
    });
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(GdNcs[2].tskinfo, 0xB);
    InMailboxContext([&] { MFaqwBool(3015, 2, 0, 2); });
    EXPECT_EQ(GdNcs[2].tskinfo, 0x3) << "only bit 0 of the value counts";
}

// The common buffer: status bit 1 when the count exceeds the buffer or the mailbox, the data
// only with status 0, the bus address for the host's own transfers.
TEST_F(TaskCommands, CommonBuffer) {
    const std::uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(host.Begin().Int(2).Int(16).Bytes(data, 16, 8).Run(cmd::wrcbcnct), cmd::wrcbcnct);
    EXPECT_EQ(host.ReplyInt(), 0);
    ASSERT_EQ(host.Begin().Int(2).Int(16).Run(cmd::rdcbcnct), cmd::rdcbcnct);
    EXPECT_EQ(host.ReplyInt(), 0);
    // The data is 8-aligned, which puts it right after the status word (130912).
    EXPECT_EQ(host.ReplyBytes(16), std::string(reinterpret_cast<const char*>(data), 16));

    struct Case {
        std::int32_t task, count;
    };
    for (const Case c : {Case{2, 65}, Case{2, -1}, Case{3, 15000}}) {
        SCOPED_TRACE(c.count);
        ASSERT_EQ(host.Begin().Int(c.task).Int(c.count).Run(cmd::rdcbcnct), cmd::rdcbcnct);
        EXPECT_EQ(host.ReplyInt(), kCbufTooLarge);
    }
    EXPECT_TRUE(b.Logged("mxi: command 62: 15000 bytes do not fit into the mailbox"));
    ASSERT_EQ(host.Begin().Int(2).Int(65).Bytes(data, 16, 8).Run(cmd::wrcbcnct), cmd::wrcbcnct);
    EXPECT_EQ(host.ReplyInt(), kCbufTooLarge);
    // 15000 bytes fit into the command data.
    std::string big(15000, 'q');
    ASSERT_EQ(host.Begin().Int(3).Int(15000).Bytes(big.data(), big.size(), 8).Run(cmd::wrcbcnct),
              cmd::wrcbcnct);
    EXPECT_EQ(host.ReplyInt(), 0);
    const auto* cbuf3 = GdNcs[3].cbuf.resolve(BoardWindow(), 20000);
    ASSERT_NE(cbuf3, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cbuf3), 15000), big);

    ASSERT_EQ(host.Begin().Int(3).Int(20000).Run(cmd::cbcnctaddr), cmd::cbcnctaddr);
    EXPECT_EQ(host.ReplyInt(), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(host.ReplyInt()), GdNcs[3].cbuf.offset());
    ASSERT_EQ(host.Begin().Int(3).Int(20001).Run(cmd::cbcnctaddr), cmd::cbcnctaddr);
    EXPECT_EQ(host.ReplyInt(), kCbufTooLarge);
}

}  // namespace
}  // namespace runtime_test
