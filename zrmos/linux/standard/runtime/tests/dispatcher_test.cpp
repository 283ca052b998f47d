// The host command dispatcher on a loaded simulated board: the frame of every command, the
// unknown-command path, the command families it serves itself, the checks of host-supplied
// numbers, the machine-function commands and the device path.
#include "mailbox/dispatcher.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "link/mxi.h"
#include "mailbox/mxi_motion.h"
#include "mxi_test_host.h"
#include "seam.h"
#include "zmu/simboard/vcard.h"
#include "zmu/wire/commands.h"

using namespace zmu::runtime;

namespace runtime_test {
namespace {

namespace wire = zmu::wire;
namespace cmd = zmu::wire::cmd;

std::vector<std::string> calls;

// Every test gets a freshly loaded board and a host that talks to its mailbox. The machine
// functions behind the seam are replaced by recorders, so a test sees which calls the dispatcher
// makes without an axis being reset or moved.
class Dispatcher : public testing::Test {
  protected:
    // The board is loaded before the seam is filled. The trace and the log are cleared last, so
    // whatever loading left there cannot satisfy or break a later check.
    void SetUp() override {
        ASSERT_EQ(b.Load(), 0);
        Seam s{};
        s.CTRLRCmd_as = [](std::int32_t code, std::int32_t axis) {
            calls.push_back("cmd " + std::to_string(code) + " " + std::to_string(axis));
        };
        s.NDXRra = [](std::int32_t axis) {
            calls.push_back("ra " + std::to_string(axis));
            return 0;
        };
        s.NDXRrs = [] {
            calls.push_back("rs");
            return 0;
        };
        seam = s;
        calls.clear();
        b.log->clear();
    }
    // The seam is global and outlives the fixture. Without this, the recorders would stay
    // installed for whatever test runs next in the same process.
    void TearDown() override { seam = {}; }

    // A refusal needs all three signs. An unknown command also answers -1 and sets bit 0x200, and
    // an unknown variable index answers -1 as well, so only the log text tells them apart. The log
    // and ERRORREG keep their content between commands: a test that checks several cases must
    // clear at least one of them before each case, or an earlier refusal hides a missing one.
    bool Refused(std::int32_t result) {
        return result == -1 && b.Logged("refused") && (gcncp.ERRORREG & 0x200) != 0;
    }

    // Four axes make 0 to 3 the valid axis numbers, and 4 the first refused one, throughout these
    // tests. Theta is the key that the boot environment test looks up. The host holds on to this
    // board, so the board must be declared first.
    Board b{{{"NumberAxis", "4"}, {"Theta", "0x1F"}}};
    TestHost host{b};
};

// Only the numbers of the command index are served: every other number, among them those that
// some host libraries send (114, 2061, 2062), is an unknown command.
TEST_F(Dispatcher, UnknownNumbersAnswerMinusOneAndClearTheCommandWord) {
    std::vector<std::int32_t> numbers{4711, -5, 0x7FFFFFFF, 20000};
    for (std::int32_t n = 0; n < 3100; ++n) numbers.push_back(n);
    for (std::int32_t n = 10000; n < 10100; ++n) numbers.push_back(n);
    for (std::int32_t n : numbers) {
        // Known numbers are skipped by asking the index itself, so a command added there leaves
        // this test without an edit.
        if (wire::FindCommand(n)) continue;
        SCOPED_TRACE(n);
        // Cleared in each pass, so that the bit and the messages found below come from this number
        // and not from the one before.
        gcncp.ERRORREG = 0;
        b.log->clear();
        EXPECT_EQ(host.Begin().Run(n), -1);
        EXPECT_EQ(host.mxi().command, 0);
        EXPECT_TRUE(b.Logged("unknown command #" + std::to_string(n) + " in mxi!\n"));
        EXPECT_TRUE(b.Logged("Error: ProcStop_(100) called!"));
        EXPECT_EQ(gcncp.ERRORREG & 0x200, 0x200u);
    }
}

// Every number of the index whose family the dispatcher serves itself is answered (with axis 0
// and zeroed data); the motion, spooler, transfer and file commands are tested where they are
// served.
TEST_F(Dispatcher, EveryNumberOfItsOwnFamiliesIsServed) {
    using F = wire::CommandFamily;
    // A family missing from this list is silently skipped by the loop below, so a family that the
    // dispatcher starts to serve itself has to be added here.
    const auto own = [](F f) {
        switch (f) {
            case F::TaskParameters:
            case F::Values:
            case F::UserVariables:
            case F::LedsInterrupt:
            case F::NoOperation:
            case F::StatusInformation:
            case F::FilterParameters:
            case F::ExtendedValues:
            case F::IndexedVariables:
                return true;
            default:
                return false;
        }
    };
    for (const wire::CommandIndexEntry& e : wire::kCommandIndex) {
        // haltforreset waits for a board reset until its time limit runs out, so it has its own
        // test below.
        if (!own(e.family) || e.number == cmd::haltforreset) continue;
        SCOPED_TRACE(e.number);
        // Zero is a valid axis, index and count. Words left over from the previous command could
        // be refused and fail the wrong entry.
        std::memset(host.mxi().cmddata, 0, 64);
        b.log->clear();
        // The result is ignored because it differs by command: reads answer their number, writes
        // leave 0 and an unknown variable index gives -1. The log decides instead.
        host.Begin().Run(e.number);
        EXPECT_FALSE(b.Logged("unknown command")) << e.number;
        EXPECT_FALSE(b.Logged("refused")) << e.number;
        EXPECT_EQ(host.mxi().command, 0);
    }
}

TEST_F(Dispatcher, OsInformationBlock) {
    ASSERT_EQ(host.Begin().Run(cmd::zmuinit2), 255);
    // c_str() ends the comparison at the first zero byte, so the rest of the 40-byte field is not
    // checked.
    EXPECT_EQ(host.ReplyBytes(40).c_str(), std::string("OS ZMU-7100 V2.60"));
    EXPECT_EQ(host.ReplyInt(), 4);
    EXPECT_EQ(host.ReplyInt(), 0);
    EXPECT_EQ(host.mxi().command, 0);
}

TEST_F(Dispatcher, UserVariables) {
    // Different factors for the two arrays make each element recognisable, and show whether the
    // integer or the double array was read.
    for (int i = 0; i < 1000; ++i) {
        host.mxi().CI[i] = i * 3;
        host.mxi().CD[i] = i * 0.5;
    }
    // The argument is an element index or a block size: 50 answers the single element 50 (50 * 3 =
    // 150), while 100 and 1000 answer that many elements from the start.
    ASSERT_EQ(host.Begin().Int(50).Run(cmd::rdci), 64);
    EXPECT_EQ(host.ReplyInt(), 150);
    // Clears 4 bytes of alignment gap plus 1000 doubles, 8004 bytes, so that the zero expected
    // after the 100 integers proves that the copy stopped there.
    std::memset(host.mxi().replydata, 0, 8004);
    ASSERT_EQ(host.Begin().Int(100).Run(cmd::rdci), 64);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(host.ReplyInt(), i * 3);
    EXPECT_EQ(host.ReplyInt(), 0) << "exactly 400 bytes";
    ASSERT_EQ(host.Begin().Int(1000).Run(cmd::rdci), 64);
    // Skips 999 integers of 4 bytes, to look at the last one only.
    host.ReplyBytes(3996);
    EXPECT_EQ(host.ReplyInt(), 999 * 3);
    ASSERT_EQ(host.Begin().Int(1000).Run(cmd::rdcd), 65);
    host.ReplyBytes(4);  // the first double lands on the next multiple of 8
    EXPECT_EQ(host.ReplyDouble(), 0.0);
    EXPECT_EQ(host.ReplyDouble(), 0.5);
    ASSERT_EQ(host.Begin().Int(7).Run(cmd::rdcd), 65);
    EXPECT_EQ(host.ReplyDouble(), 3.5);

    EXPECT_EQ(host.Begin().Int(17).Int(-4).Run(cmd::wrci), 0) << "no result word";
    EXPECT_EQ(host.mxi().CI[17], -4);
    EXPECT_EQ(host.Begin().Int(999).Double(2.25).Run(cmd::wrcd), 0);
    EXPECT_EQ(host.mxi().CD[999], 2.25);

    // 1000 is one past the last element for a write but a valid block size for a read, hence the
    // exception below. 0x40000000 times 4 bytes is 2^32, which wraps to offset 0 in 32-bit
    // arithmetic, so a check made after scaling would let it through.
    for (std::int32_t bad : {-1, 1000, 1001, 0x40000000}) {
        SCOPED_TRACE(bad);
        b.log->clear();
        EXPECT_TRUE(Refused(host.Begin().Int(bad).Int(1).Run(cmd::wrci)));
        if (bad != 1000) {
            EXPECT_TRUE(Refused(host.Begin().Int(bad).Run(cmd::rdcd)));
        }
    }
    // Element 0 was filled with 0 and the refused writes carried a 1, so a wrapped index would
    // show here.
    EXPECT_EQ(host.mxi().CI[0], 0) << "nothing written for a refused index";
}

TEST_F(Dispatcher, LedAndLineValuesAreInvertedOnTheWay) {
    // Both directions invert, so the host reads back what it wrote. The port bit is checked as
    // well, because a pair of commands that both failed to invert would also agree with each
    // other.
    EXPECT_EQ(host.Begin().Int(0).Run(cmd::wrledrd), 0);
    EXPECT_EQ(b.card->cpld().led_port() & 4, 4) << "host 0: the function gets 1 (dark)";
    ASSERT_EQ(host.Begin().Run(cmd::rdledrd), 73);
    EXPECT_EQ(host.ReplyInt(), 0);
    host.Begin().Int(1).Run(cmd::wrledgn);
    ASSERT_EQ(host.Begin().Run(cmd::rdledgn), 75);
    EXPECT_EQ(host.ReplyInt(), 1) << "host 1 means lit";

    host.Begin().Int(1).Run(cmd::wrirqpc);
    EXPECT_NE(b.card->regs().host_irq & zmu::board::vcard::kHostIrqBit, 0u) << "raised";
    ASSERT_EQ(host.Begin().Run(cmd::rdirqpc), 76);
    EXPECT_EQ(host.ReplyInt(), 1);
    host.Begin().Int(0).Run(cmd::wrirqpc);
    EXPECT_EQ(b.card->regs().host_irq & zmu::board::vcard::kHostIrqBit, 0u) << "dropped";
}

TEST_F(Dispatcher, StatusAndInformation) {
    ASSERT_EQ(host.Begin().Run(cmd::rdSampleTime), 251);
    EXPECT_EQ(host.ReplyInt(), SysGlobal->sampletime);

    // Set to a non-zero value so that the zero read at offset 204 can only come from the command.
    ZmuStatus->clearedby1001 = 99;
    ZmuStatus->cycletime = 12;
    ASSERT_EQ(host.Begin().Run(cmd::rdZmuStatus), 1001);
    host.ReplyBytes(48);
    EXPECT_EQ(host.ReplyInt(), 12);
    // 52 bytes are consumed by now, 48 skipped and 4 read, so this moves on to offset 204.
    host.ReplyBytes(204 - 52);
    EXPECT_EQ(host.ReplyInt(), 0) << "the word at 204 is cleared before the copy";

    ZmuStatus->cycletimemax = 30;
    ZmuStatus->cycletimemin = 10;
    // The reply order is maximum, minimum, current; the current value is the 12 set above.
    ASSERT_EQ(host.Begin().Int(0).Run(cmd::gettimers), 137);
    EXPECT_EQ(host.ReplyInt(), 30);
    EXPECT_EQ(host.ReplyInt(), 10);
    EXPECT_EQ(host.ReplyInt(), 12);

    std::strcpy(MsgStr, "hello");
    ASSERT_EQ(host.Begin().Int(0).Run(cmd::getmsgstr), 140);
    // The length counts the terminating zero: five letters plus one. The environment string below
    // is counted without it.
    EXPECT_EQ(host.ReplyInt(), 6);
    EXPECT_EQ(host.ReplyBytes(6), std::string("hello\0", 6));

    EXPECT_EQ(host.Begin().Run(cmd::TerminateZrmos), 0);
    EXPECT_TRUE(b.Logged("Ignored: would like to terminate cause command <<TERMINATEZRMOS>>\n"));
}

TEST_F(Dispatcher, BootEnvironmentByName) {
    // sizeof includes the terminating zero, so the name is sent as 6 bytes.
    const char name[] = "Theta";
    ASSERT_EQ(host.Begin().Int(sizeof name).Bytes(name, sizeof name, 1).Run(cmd::getEnvStr), 2057);
    EXPECT_EQ(host.ReplyInt(), 4);
    EXPECT_EQ(host.ReplyBytes(5), std::string("0x1F\0", 5));

    const char missing[] = "NoSuchKey";
    ASSERT_EQ(
        host.Begin().Int(sizeof missing).Bytes(missing, sizeof missing, 1).Run(cmd::getEnvStr),
        2057);
    // A missing key is no error: the command still answers its number, with length 0 and an empty
    // string.
    EXPECT_EQ(host.ReplyInt(), 0);
    EXPECT_EQ(host.ReplyBytes(1), std::string(1, '\0'));

    EXPECT_TRUE(Refused(host.Begin().Int(513).Run(cmd::getEnvStr)));
    EXPECT_TRUE(Refused(host.Begin().Int(-1).Run(cmd::getEnvStr)));
}

// Axis words are checked before any handler sees them: only accepted axes reach the
// system-variable function, which answers the axis's own value.
TEST_F(Dispatcher, AxisNumbersAreCheckedFirst) {
    struct Case {
        std::int32_t axis;
        bool accepted;
    };
    // A different value per axis, so that the reply shows which axis was read: axis 3 must answer
    // 13.0.
    for (int a = 0; a < 4; ++a) axiscom[a].jac.val = 10.0 + a;
    for (const Case c : {Case{0, true}, Case{3, true}, Case{4, false}, Case{25, false},
                         Case{26, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.axis);
        b.log->clear();
        const std::int32_t r = host.Begin().Int(c.axis).Run(cmd::rdjac);
        if (c.accepted) {
            EXPECT_EQ(r, 26);
            EXPECT_EQ(host.ReplyDouble(), 10.0 + c.axis);
        } else {
            EXPECT_TRUE(Refused(r));
        }
    }
    // An axis word that the command does not use is not checked.
    EXPECT_EQ(host.Begin().Int(12345).Run(cmd::rdErrorReg), 2043);
    // Bit numbers of the Bool commands: 0 to 32.
    EXPECT_EQ(host.Begin().Int(1).Int(32).Run(cmd::rddigib), 17);
    EXPECT_TRUE(Refused(host.Begin().Int(1).Int(33).Run(cmd::rddigib)));
}

// The indexed variables read the index before the axis.
TEST_F(Dispatcher, IndexedVariablesIndexBeforeAxis) {
    b.log->clear();
    // The words are index 0, axis 99: the axis check refuses it. Swapped, in the next call, the
    // axis is valid and only the index is unknown. Both answer -1, so the log has to tell which
    // word was taken as the axis.
    EXPECT_TRUE(Refused(host.Begin().Int(0).Int(99).Run(cmd::rdAxVarInt)));
    b.log->clear();
    EXPECT_EQ(host.Begin().Int(99).Int(0).Run(cmd::rdAxVarInt), -1) << "index 99 is unknown";
    EXPECT_FALSE(b.Logged("refused"));
    EXPECT_EQ(host.Begin().Int(5).Run(cmd::rdSysVarDbl), -1);
    EXPECT_FALSE(b.Logged("refused")) << "system variables carry no axis";
}

TEST_F(Dispatcher, DirectValuesAndTaskUnits) {
    gcncp.TROVR = 0.75;
    ASSERT_EQ(host.Begin().Run(cmd::rdtrovr), 82);
    EXPECT_EQ(host.ReplyDouble(), 0.75);
    gcncp.dtv0 = 1.5;
    gcncp.dtv1 = 2.5;
    ASSERT_EQ(host.Begin().Run(cmd::rddtv), 2066);
    EXPECT_EQ(host.ReplyDouble(), 1.5);
    EXPECT_EQ(host.ReplyDouble(), 2.5);

    // The first word is the path unit and the second the time unit. Each goes to several fields: 3
    // to pathunit, PU and accunit, 1 to TU and acctime.
    const std::int32_t units[2] = {3, 1};
    EXPECT_EQ(host.Begin().Bytes(units, 8, 4).Run(cmd::ctru), 0);
    EXPECT_EQ(gcncp.pathunit, 3);
    EXPECT_EQ(gcncp.PU, 3);
    EXPECT_EQ(gcncp.accunit, 3);
    EXPECT_EQ(gcncp.TU, 1);
    EXPECT_EQ(gcncp.acctime, 1);
    // Each pair has one bad word beside a valid one: path unit 8, time unit 3, path unit -1.
    for (const auto& bad : {std::array<std::int32_t, 2>{8, 0}, std::array<std::int32_t, 2>{0, 3},
                            std::array<std::int32_t, 2>{-1, 0}}) {
        b.log->clear();
        EXPECT_TRUE(Refused(host.Begin().Bytes(bad.data(), 8, 4).Run(cmd::ctru)));
    }
    EXPECT_EQ(gcncp.pathunit, 3) << "a refused command changes nothing";

    host.Begin().Int(2);
    for (double f : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}) host.Double(f);
    EXPECT_EQ(host.Run(cmd::uf), 0);
    EXPECT_EQ(axiscom[2].kp, 1.0);
    EXPECT_EQ(axiscom[2].kfcv, 6.0);
    // Storing the six factors is followed by exactly one controller command, code 0 for axis 2.
    EXPECT_EQ(calls, std::vector<std::string>{"cmd 0 2"});
    ASSERT_EQ(host.Begin().Int(2).Run(cmd::rdf), 84);
    for (double f : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}) EXPECT_EQ(host.ReplyDouble(), f);
}

TEST_F(Dispatcher, AxisListCommandsReachTheMachineFunctions) {
    // The first word is the count, then come the axes, which are served in the order given and not
    // sorted.
    EXPECT_EQ(host.Begin().Int(2).Int(3).Int(1).Run(cmd::ra), 33);
    EXPECT_EQ(calls, (std::vector<std::string>{"ra 3", "ra 1"}));

    calls.clear();
    // cl accepts flag bits in an axis word and strips them: 0x10000002 reaches the function as
    // axis 2. ra refuses the same flag, as the last bad case below shows.
    EXPECT_EQ(host.Begin().Int(2).Int(static_cast<std::int32_t>(0x10000002u)).Int(0).Run(cmd::cl),
              0);
    EXPECT_EQ(calls, (std::vector<std::string>{"cmd 31 2", "cmd 31 0"}));

    calls.clear();
    EXPECT_EQ(host.Begin().Run(cmd::rs), 34);
    EXPECT_EQ(calls, std::vector<std::string>{"rs"});

    struct Bad {
        const char* name;
        std::vector<std::int32_t> words;
    };
    const Bad bad[] = {
        {"count 27", {27}},
        {"negative count", {-1}},
        {"bit 31 is no count for ra", {static_cast<std::int32_t>(0x80000001u), 0, 0}},
        {"axis beyond the configured ones", {1, 4}},
        {"flags are no axis for ra", {1, static_cast<std::int32_t>(0x10000001u)}},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.name);
        calls.clear();
        b.log->clear();
        host.Begin();
        for (std::int32_t w : c.words) host.Int(w);
        EXPECT_TRUE(Refused(host.Run(cmd::ra)));
        // The refusal comes before any axis is served, so no part of the list is carried out.
        EXPECT_TRUE(calls.empty());
    }
}

// Command 113: sub-code 3 answers an analog input of the axis (its axis and channel checked);
// sub-code 1 (the spooler function, mxi_motion_test) is refused when its block cannot hold the
// axis, the code and the value; any other sub-code does nothing and writes no result word.
TEST_F(Dispatcher, BlockCommandAnalogInputs) {
    GdC[2].ain[1] = -12345;
    // Builds the block: 2 bytes length, 2 bytes sub-code, 4 bytes axis, 4 bytes channel, 12 in
    // all. Inside the lambda, b is this byte array and hides the board of the fixture.
    const auto block = [this](std::uint16_t length, std::uint16_t subcode, std::int32_t axis,
                              std::int32_t channel) {
        std::uint8_t b[12];
        std::memcpy(b, &length, 2);
        std::memcpy(b + 2, &subcode, 2);
        std::memcpy(b + 4, &axis, 4);
        std::memcpy(b + 8, &channel, 4);
        return host.Begin().Bytes(b, sizeof b, 2).Run(cmd::wrBlk);
    };
    EXPECT_EQ(block(12, 3, 2, 1), 113);
    EXPECT_EQ(host.ReplyInt(), -12345);
    struct Bad {
        std::int32_t axis, channel;
    };
    // One bad word at a time: axes 4 and -1 with a valid channel, then channels 4 and -1 on a
    // valid axis.
    for (const Bad& c : {Bad{4, 0}, Bad{-1, 0}, Bad{2, 4}, Bad{2, -1}}) {
        SCOPED_TRACE(std::to_string(c.axis) + " " + std::to_string(c.channel));
        gcncp.ERRORREG = 0;
        EXPECT_TRUE(Refused(block(12, 3, c.axis, c.channel)));
    }
    gcncp.ERRORREG = 0;
    EXPECT_TRUE(Refused(block(12, 1, 0, 0)));
    b.log->clear();
    // The host's Run gives 0 when no result word is written, which a written 0 would match too. So
    // the command is placed by hand with 77 as the result, and the dispatcher is called directly
    // under mxi_mutex.
    host.mxi().result = 77;
    std::atomic_ref<std::int32_t>(host.mxi().command).store(cmd::wrBlk);
    const std::uint16_t head[2] = {12, 2};
    std::memcpy(host.mxi().cmddata, head, sizeof head);
    b.Run([] {
        zmu::board::MutexGuard g(mxi_mutex);
        PerformMxiCommand(cmd::wrBlk, 0);
    });
    EXPECT_EQ(host.mxi().result, 77) << "no result word";
    EXPECT_EQ(host.mxi().command, 0);
    EXPECT_FALSE(b.Logged("refused"));
}

// Commands 133, 134, 2048: the recording's header and the table of the code.
TEST_F(Dispatcher, RecordingReadBack) {
    // One marked entry per table, at a different position each, so that a command reading the
    // wrong table or offset fails.
    GdC[1].rectab[0][0] = 1.5;
    GdC[1].rectab[1][999] = -2.5;
    GdC[1].rectab[2][500] = 7.0;
    const struct {
        std::int32_t number;
        int table, entry;
    } reads[] = {{cmd::rdlrpr, 0, 0}, {cmd::rdldpr, 1, 999}, {cmd::rdlmcpr, 2, 500}};
    for (const auto& r : reads) {
        SCOPED_TRACE(r.number);
        ASSERT_EQ(host.Begin().Int(1).Run(r.number), r.number);
        host.ReplyDouble();  // start
        host.ReplyDouble();  // end
        host.ReplyInt();
        host.ReplyInt();
        // The table from the next 8-byte boundary: reply byte 28.
        double table[1000];
        // The reply data starts 4 bytes after an 8-byte boundary: the first double is at byte 4,
        // the second at 12, the two integers at 20 and 24, and byte 28 is again on a boundary.
        std::memcpy(table, host.mxi().replydata + 28, sizeof table);
        EXPECT_EQ(table[r.entry], GdC[1].rectab[r.table][r.entry]);
    }
    gcncp.ERRORREG = 0;
    EXPECT_TRUE(Refused(host.Begin().Int(4).Run(cmd::rdlrpr)));
}

TEST_F(Dispatcher, ModeIsResetByEveryCommand) {
    // Every field starts with a value that differs from its reset value, and the command that
    // follows has nothing to do with motion. The path velocity is the exception: it must survive.
    HostMoveMode = zmu::motion::Mode{7, 8, 9, 10, 1.5, 11, 12};
    host.Begin().Run(cmd::rdSampleTime);
    EXPECT_EQ(HostMoveMode.flags, 0);
    EXPECT_EQ(HostMoveMode.line, 0);
    EXPECT_EQ(HostMoveMode.task, 0);
    EXPECT_EQ(HostMoveMode.pcapindex, 0);
    EXPECT_EQ(HostMoveMode.pathvel, 1.5);
    EXPECT_EQ(HostMoveMode.cutvelsrc1, -1);
    EXPECT_EQ(HostMoveMode.cutvelsrc2, -1);
}

TEST_F(Dispatcher, HaltForResetGivesUpAfterItsLimit) {
    // Time of the simulated kernel, so the wait is measured on the board's clock and not on the
    // test machine's.
    const std::int64_t t0 = b.kernel().now_ns();
    EXPECT_EQ(host.Begin().Run(cmd::haltforreset), 0);
    EXPECT_GE(b.kernel().now_ns() - t0, kHaltForResetLimitNs);
    EXPECT_TRUE(b.Logged("no board reset followed command 1011"));
    EXPECT_EQ(host.mxi().command, 0);
    const std::uint32_t samples = SysGlobal->samplecount;
    b.RunForMs(50);
    EXPECT_GT(SysGlobal->samplecount, samples) << "the sample cycle runs again";
}

// The device path: the same commands through the controller's own buffer, with its own
// alignment (its command data starts 4 bytes after an 8-byte boundary).
TEST_F(Dispatcher, DevicePath) {
    struct alignas(8) Buffer {
        std::byte bytes[kMxiAxrtBufferSize];
    };
    auto buffer = std::make_unique<Buffer>();
    // The first word is the command and the second returns the result. The -7 shows that a command
    // without a result word still sets it to 0.
    std::int32_t request[2] = {cmd::wrcd, -7};
    int r = 0;
    // Without the character device's buffer there is no device path.
    std::byte* const device_buffer = pMxiDevAxrt;
    // The global pointer is replaced for the test and put back at the end. Keep the checks in
    // between non-fatal (EXPECT), since an ASSERT would return early and leave the pointer on a
    // freed buffer.
    pMxiDevAxrt = nullptr;
    b.Run([&] { r = zrmos_mxi_command(request); }, zmu::board::ContextKind::DevicePath);
    EXPECT_EQ(r, -ENODEV);

    pMxiDevAxrt = buffer->bytes;
    const std::int32_t index = 12;
    const double value = 6.5;
    std::memcpy(buffer->bytes + 4, &index, 4);
    std::memcpy(buffer->bytes + 8, &value, 8);  // 4 bytes after the start of the data
    std::memcpy(buffer->bytes, &request[0], 4);
    b.Run([&] { r = zrmos_mxi_command(request); }, zmu::board::ContextKind::DevicePath);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(request[1], 0);
    // The value arrives in the same variable array that the host commands use; only the command
    // buffer differs.
    EXPECT_EQ(host.mxi().CD[12], 6.5);
    std::int32_t word;
    std::memcpy(&word, buffer->bytes, 4);
    EXPECT_EQ(word, 0);

    request[0] = cmd::zmuinit2;
    b.Run([&] { r = zrmos_mxi_command(request); }, zmu::board::ContextKind::DevicePath);
    // The result word is at byte 102404 and the reply follows at 102408, a multiple of 8, whereas
    // the reply data of the host's mailbox starts 4 bytes off one.
    std::memcpy(&word, buffer->bytes + 102404, 4);
    EXPECT_EQ(word, 255);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->bytes + 102408)),
              "OS ZMU-7100 V2.60");
    pMxiDevAxrt = device_buffer;
}

}  // namespace
}  // namespace runtime_test
