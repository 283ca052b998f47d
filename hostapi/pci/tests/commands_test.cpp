// The task, variable, recording, status, option, value and object exports of libzmut5.so on the
// wire of a controller card made in the test process: the bytes each sends and where, the bounds
// on every length and offset the controller answers, what a failed command leaves in the
// caller's outputs, and the paths through the card's window (common buffers, analog-output
// tables, cam tables, scanner ring).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_board.h"
#include "test_support.h"
#include "zmu/wire/mxidev.h"
#include "zmut5.h"

namespace {

using namespace zmut5_test;
namespace wire = zmu::wire;
using Bytes = std::vector<std::uint8_t>;

// Reads a value at a byte offset through memcpy, because command data is a plain byte vector in
// which an int or a double need not be aligned. There is no bounds check: the caller must know
// that offset + sizeof(T) bytes are there.
template <class T>
T At(const void* base, std::size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(base) + offset, sizeof v);
    return v;
}

// The object representation of a value, so that results and outputs of different types can be
// compared as one byte vector. Meant for plain types, since the bytes are copied with memcpy.
template <class T>
Bytes B(const T& v) {
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// Copies n bytes out of an output buffer, which lets the lambdas below return what their local
// buffers held. All n bytes must be readable at p.
Bytes Raw(const void* p, std::size_t n) {
    const auto* u = static_cast<const std::uint8_t*>(p);
    return Bytes(u, u + n);
}

// Takes `a` by value and appends to that copy, so the caller's first vector stays as it was.
Bytes Cat2(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Window offsets the fake controller hands out for its buffers.
constexpr std::uint32_t kBufferAt = 0x300000;
// 16 MiB of window. The tests take kRamSize - 64 as the end of the usable part: 3000 bytes from
// kRamSize - 64 - 3000 are accepted, and the same count one byte higher is refused.
constexpr std::uint32_t kRamSize = 16u << 20;

// One session on one fake card per test. The constructor makes the card, sets the environment,
// starts the fake controller and then opens the session. Tests install handlers with On, call an
// export and look at what arrived, counted from start_.
class Commands : public testing::Test {
  protected:
    Commands() : cards_(1) {
        // The environment has to name the test bus before zmuinit2 opens the session. setenv
        // copies the text, so it does not matter how long the string returned by bus() lives.
        setenv("ZMU_VCARDS", cards_.bus().c_str(), 1);
        MsgToScreen(0);
        board_ = std::make_unique<FakeBoard>(cards_[0]);
        ZmuOsInfo info;
        EXPECT_EQ(zmuinit2(&info), 0);
        // Whatever the initialisation itself sent lies before this mark, so the tests can expect
        // their own first command at index 0.
        start_ = board_->received().size();
    }
    // The session is closed in the destructor's body, which runs before the members are destroyed.
    // The fake controller and its card are therefore still there while ZmuClose works.
    ~Commands() override {
        ZmuClose();
        MsgToScreen(1);
    }

    // The commands that arrived since the session start, once `n` of them are there.
    std::vector<Received> Arrived(std::size_t n) {
        // The wait is bounded at five seconds, so a command that never comes makes the test fail
        // instead of hanging it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            auto all = board_->received();
            // After the deadline the list may be shorter than n, which is why tests assert the
            // size before they index it. It may also be longer than n: nothing is cut off, so a
            // surplus command shows up in a comparison of the whole list.
            if (all.size() >= start_ + n || std::chrono::steady_clock::now() > give_up)
                return std::vector<Received>(all.begin() + static_cast<std::ptrdiff_t>(start_),
                                             all.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The command numbers in order of arrival. As with Arrived, n is the least count to wait for
    // and not a limit, so comparing with an exact list also proves that nothing else was sent.
    std::vector<std::int32_t> Numbers(std::size_t n) {
        std::vector<std::int32_t> v;
        for (const Received& r : Arrived(n)) v.push_back(r.number);
        return v;
    }
    // A pointer straight into the fake card's window memory at a byte offset. Tests use it to
    // place the data an export should read and to see what an export wrote without the mailbox.
    std::uint8_t* Ram(std::uint32_t offset) const { return board_->ram() + offset; }
    // The commands that arrived so far (without waiting).
    std::size_t Count() const { return board_->received().size() - start_; }

    // Declared before board_ because members are destroyed in reverse order: the fake controller,
    // which was built on cards_[0], goes first and the card after it.
    ClaimedCards cards_;
    std::unique_ptr<FakeBoard> board_;
    std::size_t start_ = 0;
};

// ---- Tasks and texts ----------------------------------------------------------------------------

TEST_F(Commands, TaskNumbersOutside0To3AreSentAs0WhereThePartSaysSo) {
    std::vector<std::int32_t> sent;
    // One handler serves three commands. It captures n by value, since the loop variable is gone
    // when the command arrives, and `sent` by reference, to collect the arguments of the calls
    // below in order.
    for (std::int32_t n : {138, 139, 140}) {
        board_->On(n, [&sent, n](Command& c) {
            sent.push_back(c.Int());
            if (n == 138) c.ReplyBlock(std::string(588, 'h').data(), 588, 1);
            if (n == 139) c.ReplyInt(42);
            if (n == 140) {
                // The length counts the NUL: "ok" is announced as 3 and sent as 3 bytes, and
                // getmsgstr returns that same 3.
                c.ReplyInt(3);
                c.ReplyBlock("ok", 3, 1);
            }
        });
    }
    char header[ZMUT5_TASK_FILE_HEADER];
    std::int32_t line = 0;
    static char text[ZMUT5_MSGSTR_SIZE];
    // Tasks 7, -1 and 4 lie outside 0 to 3 and go out as 0, while task 2 goes out unchanged. For
    // the message text the limit is different: 25 is still sent as it is, and 26 becomes 0.
    EXPECT_EQ(getcnctfh(7, header), 1);
    EXPECT_EQ(getcnctfh(-1, header), 1);
    EXPECT_EQ(getcnctsrclinenr(4, &line), 1);
    EXPECT_EQ(line, 42);
    EXPECT_EQ(getcnctsrclinenr(2, &line), 1);
    EXPECT_EQ(getmsgstr(26, text), 3);
    EXPECT_STREQ(text, "ok");
    EXPECT_EQ(getmsgstr(25, text), 3);
    EXPECT_EQ(sent, (std::vector<std::int32_t>{0, 0, 0, 2, 0, 25}));
    EXPECT_EQ(header[587], 'h');
}

// The controller's text length drives no copy beyond the caller's buffer, and the text copied
// always ends with its NUL.
TEST_F(Commands, TextsCopyAtMostTheCallersBuffer) {
    // Twenty letters and their NUL make 21. The handler holds a reference to this variable, so
    // assigning another length further down changes the controller's answer without installing a
    // new handler.
    std::int32_t length = 21;
    board_->On(2058, [&length](Command& c) {
        c.Int();
        c.Int();
        c.ReplyInt(length);
        c.ReplyBlock("abcdefghijklmnopqrst", 21, 1);
    });
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    // With room for 10 bytes the call keeps nine letters, ends them with the NUL and returns 10,
    // the count including the NUL. The '#' at index 10 shows that the byte after the stated size
    // was not touched.
    EXPECT_EQ(gettskstr(1, buf, 10), 10);
    EXPECT_STREQ(buf, "abcdefghi");
    EXPECT_EQ(buf[10], '#');
    for (std::int32_t size : {0, -5}) {
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(gettskstr(1, buf, size), 0) << size;
        EXPECT_EQ(buf[0], '#') << "nothing copied into a buffer of no bytes";
    }
    // Lengths the controller must not get away with: none, negative, and one above the message
    // buffer. Here the caller's buffer does have room, so it receives an empty text together with
    // the result 0, unlike the case of size 0 above.
    for (std::int32_t bad : {0, -1, ZMUT5_MSGSTR_SIZE + 1}) {
        length = bad;
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(gettskstr(1, buf, 16), 0) << bad;
        EXPECT_EQ(buf[0], 0) << bad;
    }
    // The message text: a length beyond the message buffer is not taken.
    board_->On(140, [](Command& c) {
        // The handler sends the length without any text after it. The 'x' put into the buffer
        // below must have become a NUL, which shows that the caller is left with an empty text and
        // not with its old contents.
        c.Int();
        c.ReplyInt(ZMUT5_MSGSTR_SIZE + 100);
    });
    static char message[ZMUT5_MSGSTR_SIZE];
    message[0] = 'x';
    EXPECT_EQ(getmsgstr(0, message), 0);
    EXPECT_EQ(message[0], 0);
}

TEST_F(Commands, CommonBufferThroughTheMailboxAndThroughTheWindow) {
    Bytes controller(4000);
    for (std::size_t i = 0; i < controller.size(); ++i)
        controller[i] = static_cast<std::uint8_t>(i * 3);
    std::memcpy(Ram(kBufferAt), controller.data(), controller.size());
    // The address comes with its top bit set, 0x80300000, and the export has to mask that bit off
    // to get the window offset 0x300000.
    std::int32_t address = static_cast<std::int32_t>(kBufferAt | 0x80000000u);
    board_->On(62, [&](Command& c) {
        const std::int32_t task = c.Int();
        const std::int32_t count = c.Int();
        // The fake controller's status: bit 0 for a task outside 0 to 3, bit 1 for a count above
        // 2000. Data follows only when the status is 0.
        const std::int32_t status = (task < 0 || task > 3 ? 1 : 0) | (count > 2000 ? 2 : 0);
        c.ReplyInt(status);
        if (status == 0) c.ReplyBlock(controller.data(), static_cast<std::size_t>(count), 8);
    });
    board_->On(2097, [&](Command& c) {
        c.Int();
        c.Int();
        c.ReplyInt(0);
        c.ReplyInt(address);
    });
    Bytes got(3000, 0xEE);
    ZmuCommonBufferRequest r{1, 1000, got.data()};
    EXPECT_EQ(rdcbcnct(&r), 0);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 1000, controller.begin()));
    // The switch between the two paths lies here. 1000 bytes come back in the reply of command 62;
    // with 1001 the export asks for the address by command 2097 and copies from the window itself.
    // The list of numbers below proves which path was taken.
    r.count = 1001;
    EXPECT_EQ(rdcbcnct(&r), 0);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 1001, controller.begin()));
    EXPECT_EQ(got[1001], 0xEE);
    EXPECT_EQ(Numbers(2), (std::vector<std::int32_t>{62, 2097}));

    // Task 5: status with bit 0, the bytes stay.
    std::fill(got.begin(), got.end(), 0xEE);
    // 16 bytes are few enough for the mailbox path, so the refusal comes from the handler of
    // command 62, whose status for task 5 is 1.
    r = {5, 16, got.data()};
    EXPECT_EQ(rdcbcnct(&r) & 1, 1);
    EXPECT_EQ(got[0], 0xEE);

    // The write through the window lands at the masked offset.
    Bytes mine(3000, 0x42);
    // 3000 bytes of 0x42 go in by the window path. Byte 2999 must have changed, and byte 3000 must
    // still hold its pattern value, 3000 * 3 mod 256 = 0x28, so a copy that is one byte too long
    // would be noticed.
    r = {1, 3000, mine.data()};
    EXPECT_EQ(wrcbcnct(&r), 0);
    EXPECT_EQ(Ram(kBufferAt)[2999], 0x42);
    EXPECT_EQ(Ram(kBufferAt)[3000], controller[3000]);

    // Offsets the window does not hold: status 4, nothing copied.
    for (std::uint32_t bad : {0u, kRamSize - 64, kRamSize - 64 - 2999, 0x80000000u}) {
        // Address 0 means no buffer, and 0x80000000 becomes 0 once the top bit is masked off.
        // kRamSize - 64 leaves no room at all, and kRamSize - 64 - 2999 leaves 2999 bytes for the
        // 3000 wanted, one too few.
        SCOPED_TRACE(bad);
        address = static_cast<std::int32_t>(bad);
        std::fill(got.begin(), got.end(), 0xEE);
        r = {1, 3000, got.data()};
        EXPECT_EQ(rdcbcnct(&r), 4);
        EXPECT_EQ(got[0], 0xEE);
    }
    // The request still asks for 3000 bytes, which now end exactly at kRamSize - 64. Together with
    // the third bad offset above this pins the limit to the byte.
    address = static_cast<std::int32_t>(kRamSize - 64 - 3000);
    EXPECT_EQ(rdcbcnct(&r), 0) << "the last room below the window's end";
}

TEST_F(Commands, CommonVariablesOnTheMappedAreas) {
    wire::MxiDev& m = board_->mxi();
    // Each element gets a value that gives away its index, CI[999] = 9991 and CD[999] = 499.5, so
    // a copy from the wrong place cannot pass.
    for (int i = 0; i < 1000; ++i) {
        m.CI[i] = 10 * i + 1;
        m.CD[i] = 0.5 * i;
    }
    std::vector<std::int32_t> a(1000, -1);
    // The first argument has two meanings. 1000 and 100 are counts from element 0; another value
    // in range is an index, and that one element goes to the same index of the caller's array. The
    // array therefore needs room up to that index even when one value is read.
    EXPECT_EQ(rdci(1000, a.data()), 1);
    EXPECT_EQ(a[999], 9991);
    std::fill(a.begin(), a.end(), -1);
    // Index 999 fills a[999] and leaves its neighbour at -1, so the value was not placed at a[0]
    // and the rest was not copied along.
    EXPECT_EQ(rdci(999, a.data()), 1);
    EXPECT_EQ(a[999], 9991);
    EXPECT_EQ(a[998], -1);
    std::fill(a.begin(), a.end(), -1);
    EXPECT_EQ(rdci(100, a.data()), 1);
    EXPECT_EQ(a[99], 991);
    EXPECT_EQ(a[100], -1) << "100 is a count: variable 100 cannot be read alone";
    std::vector<double> d(1000, -1);
    EXPECT_EQ(rdcd(1000, d.data()), 1);
    EXPECT_EQ(d[999], 499.5);
    EXPECT_EQ(rdcd(7, d.data()), 1);

    // Direct writes: the caller's element of the same index, no command.
    d[3] = 12.25;
    EXPECT_EQ(wrcd(3, d.data()), 1);
    EXPECT_EQ(m.CD[3], 12.25);
    a[5] = -77;
    EXPECT_EQ(wrci(5, a.data()), 1);
    EXPECT_EQ(m.CI[5], -77);
    // wrci_ always sends; ClearCI and ClearCI99 send their index and 0.
    board_->On(66, [](Command& c) { c.NoResult(); });
    EXPECT_EQ(wrci_(5, a.data()), 1);
    EXPECT_EQ(ClearCI(8), 1);
    EXPECT_EQ(ClearCI99(), 1);
    // Three is the full count although five writes were made: wrcd and the first wrci went
    // straight to the mapped memory. The commands left are those of wrci_, ClearCI and ClearCI99,
    // in that order.
    const auto sent = Arrived(3);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(At<std::int32_t>(sent[0].data.data(), 0), 5);
    EXPECT_EQ(At<std::int32_t>(sent[0].data.data(), 4), -77);
    EXPECT_EQ(At<std::int32_t>(sent[1].data.data(), 0), 8);
    EXPECT_EQ(At<std::int32_t>(sent[1].data.data(), 4), 0);
    EXPECT_EQ(At<std::int32_t>(sent[2].data.data(), 0), 99);

    // Indices outside 0..999 (and counts other than 100 and 1000) are refused; nothing moves.
    std::fill(a.begin(), a.end(), -1);
    // 1000 is missing from this list because the two reads accept it as a count. For the writes it
    // is neither an index nor a count, so it is checked separately after the loop.
    for (std::int32_t bad : {-1, -1000, 1001, 1 << 30}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(rdci(bad, a.data()), -1);
        EXPECT_EQ(rdcd(bad, d.data()), -1);
        EXPECT_EQ(wrci(bad, a.data()), -1);
        EXPECT_EQ(wrcd(bad, d.data()), -1);
        EXPECT_EQ(wrci_(bad, a.data()), -1);
    }
    EXPECT_EQ(wrci(1000, a.data()), -1);
    EXPECT_EQ(wrcd(1000, d.data()), -1);
    // Still the three commands from before, so none of the refused calls, wrci_ included, reached
    // the controller.
    EXPECT_EQ(Count(), 3u);
}

TEST_F(Commands, BurnaplparTakesAValue) {
    board_->On(136, [](Command&) {});
    EXPECT_EQ(burnaplpar(1), 1);
    EXPECT_EQ(burnaplpar(-1), 1);
    EXPECT_EQ(burnaplpar(0), 1);
    // Three calls returned 1, yet the expected list holds a single 136. The result 1 therefore
    // does not tell a caller that a command was sent.
    EXPECT_EQ(Numbers(1), std::vector<std::int32_t>{136});
}

// ---- Recording, timers, blocks ------------------------------------------------------------------

TEST_F(Commands, RecordingRecordAndTable) {
    // The reply is in the order of the record after the axis: two doubles, two ints, then 1000
    // doubles from an 8-byte boundary. The axis is the one value the command carries, and it is
    // not part of the answer.
    board_->On(133, [](Command& c) {
        EXPECT_EQ(c.Int(), 3);
        c.ReplyDouble(0.25);
        c.ReplyDouble(4.5);
        c.ReplyInt(2);
        c.ReplyInt(1);
        double table[1000];
        for (int i = 0; i < 1000; ++i) table[i] = i * 0.001;
        c.ReplyBlock(table, sizeof table, 8);
    });
    // The nines stand in the fields the reply has to overwrite; one that was not filled would
    // still read 9. The table has one element more than the reply, as a guard against a copy that
    // is too long.
    LatchParams r{3, 9.0, 9.0, 9, 9};
    std::vector<double> t(1001, -1.0);
    EXPECT_EQ(rdlrpr(&r, t.data()), 1);
    EXPECT_EQ(r.axis, 3);
    EXPECT_EQ(double{r.start}, 0.25);
    EXPECT_EQ(double{r.end}, 4.5);
    EXPECT_EQ(r.position_unit, 2);
    EXPECT_EQ(r.time_unit, 1);
    EXPECT_EQ(t[999], 0.999);
    EXPECT_EQ(t[1000], -1.0);

    board_->On(132, [](Command& c) { c.NoResult(); });
    EXPECT_EQ(lpr(&r), 1);
    // Command 133 came first, so the last entry is the 132 just sent. The record still holds what
    // the read returned, and the command must carry it byte for byte, axis included.
    const auto sent = Arrived(2).back();
    EXPECT_EQ(sent.number, 132);
    EXPECT_EQ(std::memcmp(sent.data.data(), &r, sizeof r), 0);
}

TEST_F(Commands, TimersGoIntoTheScratchWords) {
    board_->On(137, [](Command& c) {
        EXPECT_EQ(c.Int(), 0);  // 30 is sent as 0
        c.ReplyInt(300);
        c.ReplyInt(100);
        c.ReplyInt(200);
    });
    ZmuAxisRecord r{};
    // The 9 here and the 55 in scratch[3] mark parts of the record that the three reply words must
    // leave alone.
    r.an = 9;
    r.scratch[3] = 55;
    EXPECT_EQ(gettimers(&r, 30), 1);
    EXPECT_EQ(r.scratch[0], 300);
    EXPECT_EQ(r.scratch[1], 100);
    EXPECT_EQ(r.scratch[2], 200);
    EXPECT_EQ(r.scratch[3], 55);
    EXPECT_EQ(r.an, 9);
}

TEST_F(Commands, BlockPiecesAndTheAnalogInputBlock) {
    Bytes arrived;
    board_->On(113, [&arrived](Command& c) {
        // Takes 2600 bytes as they lie in the command area, more than the 2500 of the block,
        // without parsing them. A gap between the pieces would shift the later bytes and break the
        // comparison.
        arrived.assign(c.Here(), c.Here() + 2600);
        c.NoResult();
    });
    Bytes block(2500);
    // The pattern repeats after 251 bytes, a prime number, so a piece placed wrongly by a power of
    // two does not happen to match.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i % 251);
    // wrBlk gets no length argument: the first 16-bit word of the block, here 2500, tells how much
    // to send. The head replaces the first four pattern bytes, so it has to be copied in after the
    // pattern.
    const std::uint16_t head[2] = {2500, 1};
    std::memcpy(block.data(), head, sizeof head);
    EXPECT_EQ(wrBlk(block.data()), 1);
    ASSERT_EQ(Numbers(1), std::vector<std::int32_t>{113});
    EXPECT_TRUE(std::equal(block.begin(), block.end(), arrived.begin()))
        << "three pieces without a gap";

    // Longer than the controller takes: refused, nothing sent.
    const std::uint16_t too_long = ZMUT5_BLOCK_MAX + 1;
    // The buffer really has the length its first word claims, so the refusal is due to the limit
    // and nothing else.
    std::vector<std::uint8_t> big(too_long);
    std::memcpy(big.data(), &too_long, 2);
    EXPECT_EQ(wrBlk(big.data()), -1);

    board_->On(113, [&arrived](Command& c) {
        arrived.assign(c.Here(), c.Here() + 12);
        c.ReplyInt(-1234);
    });
    EXPECT_EQ(rdAin(2, 1), -1234);
    // The request rdAin builds for the arguments 2 and 1: the 16-bit words 12 (its own length in
    // bytes) and 3, then each argument with its low byte first, at offsets 4 and 8.
    EXPECT_EQ(arrived, (Bytes{0x0C, 0, 0x03, 0, 0x02, 0, 0, 0, 0x01, 0, 0, 0}));
    // Two commands for three calls: the block that was too long left no trace.
    EXPECT_EQ(Numbers(2).size(), 2u);
}

TEST_F(Commands, RdBlkCopiesNoMoreThanABlockReplyHolds) {
    std::int32_t length = 64;
    board_->On(114, [&length](Command& c) {
        c.ReplyInt(length);
        // The data is held between 0 and 10000 bytes, so that a claimed length of -1 or 1 << 30
        // does not make the fake controller itself build or send that many. The claim in the first
        // word stays as it was set.
        const Bytes data(
            std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), 10000), 0xAB);
        if (!data.empty()) c.ReplyBlock(data.data(), data.size(), 8);
    });
    // Sixteen bytes more than the largest reply, so there is still memory of the test behind the
    // limit.
    std::vector<std::uint8_t> buf(ZMUT5_BLOCK_REPLY_MAX + 16, 0);
    EXPECT_EQ(rdBlk(buf.data()), 64);
    EXPECT_EQ(buf[63], 0xAB);
    EXPECT_EQ(buf[64], 0);
    // A length the reply cannot have gives 0 and leaves the buffer as it was; it is not cut down
    // to the limit.
    for (std::int32_t bad : {-1, ZMUT5_BLOCK_REPLY_MAX + 1, 1 << 30}) {
        length = bad;
        std::fill(buf.begin(), buf.end(), 0);
        EXPECT_EQ(rdBlk(buf.data()), 0) << bad;
        EXPECT_EQ(buf[0], 0) << bad;
    }
}

TEST_F(Commands, CorrectionTableAndPassedRecords) {
    Bytes arrived;
    board_->On(254, [&arrived, this](Command& c) {
        EXPECT_EQ(c.Int(), 4);
        arrived.resize(1800);
        c.Block(arrived.data(), 1800, 8);
        // Here() stands behind the data read so far. The axis takes bytes 0 to 3, bytes 4 to 7 are
        // padding and the table fills 8 to 1807, so the distance from the start of the command
        // data must be 1808.
        EXPECT_EQ(c.Here() - reinterpret_cast<const std::uint8_t*>(&board_->mxi()),
                  static_cast<std::ptrdiff_t>(wire::kMxiCommandDataOffset + 8 + 1800))
            << "the table starts at the next 8-byte boundary after the axis";
        c.NoResult();
    });
    Bytes table(1800);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(scp(4, table.data()), 1);
    ASSERT_EQ(Numbers(1).size(), 1u);
    EXPECT_EQ(arrived, table);
}

TEST_F(Commands, PointerFunctionsKeepAll64Bits) {
    EXPECT_EQ(IntToPointer(5), 5);
    static double d;
    static char c;
    EXPECT_EQ(DblToPointer(&d), reinterpret_cast<intptr_t>(&d));
    EXPECT_EQ(CharToPointer(&c), reinterpret_cast<intptr_t>(&c));
    // A value that needs 47 bits. If a function passed it through a 32-bit int, 0x12345678 would
    // come back.
    const intptr_t high = static_cast<intptr_t>(0x7ffe12345678LL);
    EXPECT_EQ(IntToPointer(high), high);
    // Both start with a value other than 0, so the zeros below must have been written by the call.
    std::int32_t a = 5, b = 6;
    ReadLinkStatus(&a, &b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(SelectIrq(3), 0);
    EXPECT_EQ(SelectQpramAddress(3), 0);
    EXPECT_EQ(Arrived(0).size(), 0u);
}

// The soft reset of the selected card's processor in boot mode 0, then the 0.1 s wait; the
// card mutex is held for both.
TEST_F(Commands, CpuSoftResetResetsTheSelectedCardInBootMode0) {
    zmu::board::vcard::VcardRegs& regs = board_->regs();
    // The counter is compared with its value before the call, since it need not be 0 after the
    // session has been opened.
    const std::uint32_t resets = zmu::board::vcard::word(regs.reset_request).load();
    // Puts something other than 0 into the low byte first; otherwise the check for boot mode 0
    // would pass without the call writing anything.
    zmu::board::vcard::word(regs.boot_value).store(0x77);
    CpuSoftReset();
    EXPECT_EQ(zmu::board::vcard::word(regs.reset_request).load(), resets + 1);
    EXPECT_EQ(zmu::board::vcard::word(regs.boot_value).load() & 0xFF, 0u);
    EXPECT_EQ(Count(), 0u) << "no mailbox command";
}

TEST_F(Commands, TheMicrosecondTimerIsTheBoardTimerOfTheSelectedCard) {
    // The export is read before and after the board timer. Equal values are allowed for the first
    // pair, because both reads can fall into one tick; after the delay the count must have gone
    // up.
    const std::int32_t a = rdUsTimer24b();
    const std::int32_t b = zr_ReadTimer(SelectedCard());
    zr_Delay(SelectedCard(), 0.01);
    const std::int32_t c = rdUsTimer24b();
    EXPECT_LE(a, b);
    EXPECT_GT(c, b);
    EXPECT_EQ(Count(), 0u);
}

TEST_F(Commands, SampleTimeAfterATimeOutPollsAgain) {
    board_->On(251, [](Command& c) { c.ReplyInt(500); });
    std::int32_t us = 0;
    EXPECT_EQ(rdSampleTime(&us), 1);
    EXPECT_EQ(us, 500);
    // A silent controller answers nothing, so the call runs into its time-out. It returns 0 and
    // also sets the output to 0, so the 500 of the earlier call cannot be taken for a fresh value.
    board_->Silent(true);
    EXPECT_EQ(rdSampleTime(&us), 0);
    EXPECT_EQ(us, 0);
    board_->Silent(false);
    // The card's fatal-access state is cleared: the next command waits and gets its answer.
    EXPECT_EQ(rdSampleTime(&us), 1);
    EXPECT_EQ(us, 500);
}

// rdslsp after a time-out gives 0.0 and 0 and clears the card's fatal-access state: the next
// command waits for its answer again instead of failing at once.
TEST_F(Commands, SlitsReadAfterATimeOutPollsAgain) {
    board_->On(2054, [](Command& c) { c.ReplyDouble(2048.0); });
    // Starts at -1.0, a value neither the answer nor the time-out case produces, so that a call
    // which wrote nothing would be noticed.
    double slits = -1.0;
    EXPECT_EQ(rdslsp(3, &slits), 1);
    EXPECT_EQ(slits, 2048.0);
    board_->Silent(true);
    EXPECT_EQ(rdslsp(3, &slits), 0);
    EXPECT_EQ(slits, 0.0);
    board_->Silent(false);
    EXPECT_EQ(rdslsp(3, &slits), 1);
    EXPECT_EQ(slits, 2048.0);
}

// The task-control exports wait for the echo of their own command (kind W): a controller that
// answers -1 instead makes them return -1, the echo 1.
TEST_F(Commands, TaskControlWaitsForTheEcho) {
    // The four exports have the same signature, so each can be kept as a function pointer next to
    // the number of the command it sends.
    const std::pair<std::int32_t, std::int32_t (*)(std::int32_t)> exports[] = {
        {57, startcnct}, {58, stopcnct}, {59, contcnct}, {60, stepcnct}};
    for (const auto& [number, call] : exports) {
        for (const bool refuse : {false, true}) {
            board_->On(number, [refuse](Command& c) {
                c.Int();
                // Without a call to Result the command's own number stands as the answer, which
                // the export turns into 1. With -1 it has to hand on the refusal.
                if (refuse) c.Result(-1);
            });
            EXPECT_EQ(call(2), refuse ? -1 : 1) << number << (refuse ? " answered -1" : " echoed");
        }
    }
}

// ---- Status, option and value commands ----------------------------------------------------------

TEST_F(Commands, ZmuStatusIsReadInTheLengthAskedForAtMostTheRecord) {
    board_->On(1001, [](Command& c) {
        std::uint8_t record[240];
        // Byte i holds i + 1, so the last byte read tells the length: 100 at index 99 for the
        // short read, 240 at index 239 for the whole record. The 64 'X' sent behind the record
        // would show up at index 240 if the requested 400 were taken literally.
        for (int i = 0; i < 240; ++i) record[i] = static_cast<std::uint8_t>(i + 1);
        c.ReplyBlock(record, 240, 4);
        c.ReplyBlock(std::string(64, 'X').data(), 64, 4);
    });
    Bytes buf(400, 0);
    EXPECT_EQ(rdZmuStatus(buf.data(), 100), 1);
    EXPECT_EQ(buf[99], 100);
    EXPECT_EQ(buf[100], 0);
    EXPECT_EQ(rdZmuStatus(buf.data(), 400), 1);
    EXPECT_EQ(buf[239], 240);
    EXPECT_EQ(buf[240], 0) << "nothing beyond the status record";
    EXPECT_EQ(rdZmuStatus(buf.data(), -1), -1);
}

TEST_F(Commands, SplineSegmentsSendTheValuesOfTheListedAxes) {
    board_->On(2001, [](Command& c) { c.NoResult(); });
    // The first element is the number of axes and the axes follow, here 2, 0 and 5. Four ints fill
    // 16 bytes, so the values can start right there without padding.
    std::int32_t list[4] = {3, 2, 0, 5};
    double values[29];
    for (int i = 0; i < 29; ++i) values[i] = i + 0.5;
    EXPECT_EQ(LdSSplineA(list, values), 1);
    const auto sent = Arrived(1);
    ASSERT_EQ(sent.size(), 1u);
    const std::uint8_t* d = sent[0].data.data();
    EXPECT_EQ(At<std::int32_t>(d, 0), 3);
    // The list ends at 16; the values from the next 8-byte boundary.
    const double expected[] = {0.5, 1.5, 2.5, 5.5, 3.5, 8.5};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(At<double>(d, 16 + 8 * i), expected[i]) << i;

    // Lists of more than 26 axes or with an axis above 25: refused, nothing read or sent.
    std::int32_t too_many[1] = {27};
    std::int32_t bad_axis[2] = {1, 26};
    EXPECT_EQ(LdSSplineR(too_many, values), -1);
    EXPECT_EQ(ExeSSpline(bad_axis, values), -1);
    EXPECT_EQ(accstop(too_many), -1);
    EXPECT_EQ(lprs(bad_axis, nullptr), -1);
    EXPECT_EQ(Count(), 1u);
}

TEST_F(Commands, EnvironmentNamesAndValuesAreBounded) {
    std::string value = "4";
    // While this equals the command number the handler replies normally; another value is given
    // back as the command's result without any reply data. Both variables are captured by
    // reference and are changed between the calls.
    std::int32_t answer = 2057;
    board_->On(2057, [&](Command& c) {
        const std::int32_t n = c.Int();
        std::string name(static_cast<std::size_t>(n), 0);
        c.Block(name.data(), name.size(), 1);
        if (answer != 2057) return c.Result(answer);
        // The length leaves the NUL out, but the NUL is sent as well. getmsgstr above is different
        // in this: there the length includes it.
        c.ReplyInt(static_cast<std::int32_t>(value.size()));
        c.ReplyBlock(value.c_str(), value.size() + 1, 1);
    });
    // One buffer serves for both directions: it brings the name and takes the value. That is why a
    // refused call must leave the name readable, and why the tests copy a new name in before each
    // call.
    char name[ZMUT5_ENVSTR_SIZE] = "NumberAxis";
    EXPECT_EQ(getEnvStr(name), 1);
    EXPECT_STREQ(name, "4");
    // An unknown name: the controller sends what it sends for a variable it does not have, the
    // length 0 and one NUL; the caller gets 0 and an empty value.
    value.clear();
    std::strcpy(name, "Missing");
    EXPECT_EQ(getEnvStr(name), 0);
    EXPECT_STREQ(name, "");
    // A refused command (-1, as the controller answers a name it cannot take): -1, the name
    // stays.
    answer = -1;
    std::strcpy(name, "Refused");
    EXPECT_EQ(getEnvStr(name), -1);
    EXPECT_STREQ(name, "Refused");
    answer = 2057;
    // A value longer than the buffer is refused.
    value.assign(ZMUT5_ENVSTR_SIZE, 'v');
    std::strcpy(name, "Long");
    EXPECT_EQ(getEnvStr(name), -1);
    EXPECT_STREQ(name, "Long");
    // A name above 511 bytes is refused before anything is sent.
    const std::size_t before = Arrived(0).size();
    std::string long_name(ZMUT5_ENVSTR_SIZE, 'n');
    EXPECT_EQ(getEnvStr(long_name.data()), -1);
    // One letter less is the longest name allowed. The count below shows that of the last two
    // calls this one alone sent a command.
    long_name.resize(ZMUT5_ENVSTR_SIZE - 1);
    value = "x";
    EXPECT_EQ(getEnvStr(long_name.data()), 1) << "511 bytes are a name";
    EXPECT_EQ(Arrived(before + 1).size(), before + 1);
}

TEST_F(Commands, AnalogOutputTables) {
    std::int32_t address = static_cast<std::int32_t>(kBufferAt | 0x80000000u);
    board_->On(3003, [&](Command& c) {
        // The handler has to read the command in the order it was written, two ints, the number of
        // points and that many doubles, before it can reply with status and address.
        c.Int();
        c.Int();
        const std::int32_t points = c.Int();
        for (std::int32_t i = 0; i < points; ++i) c.Double();
        c.ReplyInt(0);
        c.ReplyInt(address);
    });
    const double v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::int32_t data[3 * 8];
    for (int i = 0; i < 24; ++i) data[i] = 100 + i;
    // 3 times 8 ints make 96 bytes. They do not travel in the command: the export gets the address
    // in the reply and copies the table into the window.
    EXPECT_EQ(VelToAOut(1, 3, 8, v, data), 0);
    EXPECT_EQ(std::memcmp(Ram(kBufferAt), data, sizeof data), 0);
    // 9 points: the controller would answer nothing; refused without a command.
    EXPECT_EQ(VelToAOut(1, 3, 9, v, data), -1);
    EXPECT_EQ(VelToAOut(1, -1, 2, v, data), -1);
    // An offset beyond the window, or none: 4, nothing copied.
    for (std::uint32_t bad : {0u, kRamSize - 64 - 4}) {
        // 3 times 2 ints need 24 bytes, and the second address leaves 4 before the end of the
        // usable window. The command has already been sent when the address turns out bad, so
        // these two calls count below while the refused ones do not.
        address = static_cast<std::int32_t>(bad);
        EXPECT_EQ(VelToAOut(1, 3, 2, v, data), 4) << bad;
    }
    EXPECT_EQ(Numbers(3).size(), 3u);

    // Headers: a size that is not 72 per header is refused without a transfer.
    std::uint8_t headers[144] = {};
    // Two headers of 72 bytes are 144, so 143 contradicts the count. The result -11 comes without
    // a command: the accepted call after it is the fourth one to arrive.
    EXPECT_EQ(HeaderToAOut(1, 2, 143, headers), -11);
    board_->On(3017, [](Command&) {});
    EXPECT_EQ(HeaderToAOut(1, 2, 144, headers), 0);
    EXPECT_EQ(Numbers(4).back(), 3017);
    board_->On(3004, [](Command& c) { c.Result(-1); });
    // The controller's -1 is not passed on as it is; this export reports it as -2.
    EXPECT_EQ(SelectTable(1, 7), -2);
}

TEST_F(Commands, IndexedAxisVariablesSendTheIndexFirst) {
    for (std::int32_t n : {3006, 3007, 3008, 3009})
        board_->On(n, [](Command& c) { c.ReplyInt(0); });
    std::int32_t i = 0;
    double d = 0;
    rdAxVarInt(4, 602, &i);
    wrAxVarInt(4, 602, 9);
    rdAxVarDbl(4, 1, &d);
    wrAxVarDbl(4, 1, 2.5);
    const auto sent = Arrived(4);
    ASSERT_EQ(sent.size(), 4u);
    // The calls name the axis first, but the command has the index at offset 0 and the axis at
    // offset 4. The value to write follows at offset 8, which suits an int and a double alike, so
    // the double needs no padding.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(At<std::int32_t>(sent[k].data.data(), 0), k < 2 ? 602 : 1) << k;
        EXPECT_EQ(At<std::int32_t>(sent[k].data.data(), 4), 4) << k;
    }
    EXPECT_EQ(At<std::int32_t>(sent[1].data.data(), 8), 9);
    EXPECT_EQ(At<double>(sent[3].data.data(), 8), 2.5);
}

// ---- Failed commands: what the outputs hold -----------------------------------------------------

struct Failure {
    const char* name;
    std::int32_t number;
    std::function<Bytes()> call;  // runs the export on outputs filled with 0x5A; the result and
                                  // the outputs afterwards
    Bytes expected;
};

template <class T>
Bytes Pre() {
    Bytes b(sizeof(T), 0x5A);
    return b;
}

// Puts the result in front of the outputs, the layout that `call` and `expected` share. For
// exports without an output the second part is empty.
Bytes R(std::int32_t result, const Bytes& outputs) {
    Bytes b = B(result);
    b.insert(b.end(), outputs.begin(), outputs.end());
    return b;
}

// Outputs the export clears when the command fails.
Bytes Zero(std::size_t n) {
    return Bytes(n, 0);
}
// Outputs the export leaves alone: they still hold the 0x5A they were filled with before the call.
Bytes Kept(std::size_t n) {
    return Bytes(n, 0x5A);
}

// Wraps an export with a single output. The output is filled with 0x5A first, so the row can tell
// a cleared value from one that was never written.
template <class T>
std::function<Bytes()> ValueCall(std::int32_t (*fn)(T*)) {
    return [fn] {
        T v;
        std::memset(&v, 0x5A, sizeof v);
        const std::int32_t r = fn(&v);
        return R(r, B(v));
    };
}
// The same for exports that take a number before the output; 1 is passed for it.
template <class T>
std::function<Bytes()> AxisValueCall(std::int32_t (*fn)(std::int32_t, T*)) {
    return [fn] {
        T v;
        std::memset(&v, 0x5A, sizeof v);
        const std::int32_t r = fn(1, &v);
        return R(r, B(v));
    };
}

TEST_F(Commands, AFailedCommandPresentsNoReplyAsData) {
    // What a failure leaves differs from export to export, and callers may depend on it. Most
    // outputs are cleared, some are kept (rdOsVersion, gettskinfo), and rdPcapIndex, rdAxVarInt
    // and rdSysVarInt give -1 as the value. Exports that return their value directly, such as
    // rdAin, give 0, which a caller cannot tell from a real 0.
    const std::vector<Failure> table = {
        {"getcnctsrclinenr", 139, AxisValueCall<std::int32_t>(getcnctsrclinenr), R(-1, Zero(4))},
        {"rdcncts", 61, [] { std::uint8_t s[20]; std::memset(s, 0x5A, 20); const std::int32_t r = rdcncts(1, s); return R(r, Raw(s, 20)); }, R(-1, Zero(20))},
        {"getcnctfh", 138, [] { char h[588]; std::memset(h, 0x5A, 588); const std::int32_t r = getcnctfh(1, h); return R(r, Raw(h, 588)); }, R(-1, Zero(588))},
        {"gettskstr", 2058, [] { char t[8]; std::memset(t, 0x5A, 8); const std::int32_t r = gettskstr(1, t, 8); return R(r, Raw(t, 2)); }, R(0, Bytes{0, 0x5A})},
        {"getmsgstr", 140, [] { static char t[ZMUT5_MSGSTR_SIZE]; std::memset(t, 0x5A, 8); const std::int32_t r = getmsgstr(1, t); return R(r, Raw(t, 2)); }, R(0, Bytes{0, 0x5A})},
        {"rdcbcnct", 62, [] { std::uint8_t d[8]; std::memset(d, 0x5A, 8); ZmuCommonBufferRequest q{1, 8, d}; const std::int32_t r = rdcbcnct(&q); return R(r, Raw(d, 8)); }, R(-1, Kept(8))},
        {"rdlrpr", 133, [] { LatchParams p; std::memset(&p, 0x5A, sizeof p); p.axis = 1; static double t[1000]; std::memset(t, 0x5A, 8000);
                             // The comparison skips the first four bytes, the axis, which the test
                             // set itself, and covers the two doubles and two ints after it.
                             const std::int32_t r = rdlrpr(&p, t); return R(r, Raw(reinterpret_cast<std::uint8_t*>(&p) + 4, 24)); }, R(-1, Zero(24))},
        {"gettimers", 137, [] { ZmuAxisRecord a; std::memset(&a, 0x5A, sizeof a); const std::int32_t r = gettimers(&a, 0); return R(r, Raw(a.scratch, 16)); }, R(-1, Bytes{0,0,0,0, 0,0,0,0, 0,0,0,0, 0x5A,0x5A,0x5A,0x5A})},
        {"rdSampleTime", 251, ValueCall<std::int32_t>(rdSampleTime), R(0, Zero(4))},
        {"rdrv", 2005, AxisValueCall<double>(rdrv), R(-1, Zero(8))},
        {"rdledrd", 73, [] { const std::int32_t r = rdledrd(); return R(r, {}); }, R(0, {})},
        {"rdirqpc", 76, [] { const std::int32_t r = rdirqpc(); return R(r, {}); }, R(0, {})},
        {"rdAin", 113, [] { const std::int32_t r = rdAin(1, 1); return R(r, {}); }, R(0, {})},
        {"rdBlk", 114, [] { std::uint8_t b[ZMUT5_BLOCK_REPLY_MAX]; b[0] = 0x5A; const std::int32_t r = rdBlk(b); return R(r, Raw(b, 1)); }, R(0, Kept(1))},
        {"rdZmuStatus", 1001, [] { std::uint8_t s[240]; std::memset(s, 0x5A, 240); const std::int32_t r = rdZmuStatus(s, 240); return R(r, Raw(s, 240)); }, R(-1, Zero(240))},
        {"rdAsmSecureParams", 1006, [] { std::uint8_t s[96]; std::memset(s, 0x5A, 96); const std::int32_t r = rdAsmSecureParams(0, s); return R(r, Raw(s, 96)); }, R(-1, Zero(96))},
        {"chkIbsOption", 2200, [] { const std::int32_t r = chkIbsOption(); return R(r, {}); }, R(0, {})},
        {"rdIbsActCfg", 2201, [] { std::uint8_t b[ZMUT5_BLOCK_REPLY_MAX]; b[0] = 0x5A; const std::int32_t r = rdIbsActCfg(b); return R(r, Raw(b, 1)); }, R(0, Kept(1))},
        {"rdModeReg", 2021, ValueCall<std::int32_t>(rdModeReg), R(-1, Zero(4))},
        {"rdMaxVel", 2026, AxisValueCall<double>(rdMaxVel), R(-1, Zero(8))},
        {"rdPldVersion", 2027, ValueCall<std::int32_t>(rdPldVersion), R(-1, Zero(4))},
        {"rdOsVersion", 2044, ValueCall<std::int32_t>(rdOsVersion), R(-1, Kept(4))},
        {"rdZeroOffset", 2049, AxisValueCall<double>(rdZeroOffset), R(-1, Zero(8))},
        {"rdslsp", 2054, AxisValueCall<double>(rdslsp), R(0, Zero(8))},
        {"gettskinfo", 2059, AxisValueCall<std::int32_t>(gettskinfo), R(-1, Kept(4))},
        {"rdNumDigIO", 2060, ValueCall<std::int32_t>(rdNumDigIO), R(-1, Kept(4))},
        {"rdptp", 2063, AxisValueCall<double>(rdptp), R(-1, Zero(8))},
        {"rdpir", 2065, ValueCall<std::int32_t>(rdpir), R(-1, Zero(4))},
        {"rddtv", 2066, [] { double v[2]; std::memset(v, 0x5A, 16); const std::int32_t r = rddtv(v); return R(r, Raw(v, 16)); }, R(-1, [] { Bytes b = Zero(8); Bytes k = Kept(8); b.insert(b.end(), k.begin(), k.end()); return b; }())},
        {"rdSplineBlockSize", 2071, ValueCall<std::int32_t>(rdSplineBlockSize), R(-1, Zero(4))},
        {"rdVBError", 2121, AxisValueCall<double>(rdVBError), R(-1, Zero(8))},
        {"rdPcapIndex", 3005, AxisValueCall<std::int32_t>(rdPcapIndex), R(-1, B(std::int32_t{-1}))},
        {"rdAxVarInt", 3006, [] { std::int32_t v = 0x5A5A5A5A; const std::int32_t r = rdAxVarInt(1, 0, &v); return R(r, B(v)); }, R(-1, B(std::int32_t{-1}))},
        {"rdAxVarDbl", 3008, [] { double v; std::memset(&v, 0x5A, 8); const std::int32_t r = rdAxVarDbl(1, 0, &v); return R(r, B(v)); }, R(-1, Zero(8))},
        {"rdSysVarInt", 3010, AxisValueCall<std::int32_t>(rdSysVarInt), R(-1, B(std::int32_t{-1}))},
        {"rdSysVarDbl", 3012, AxisValueCall<double>(rdSysVarDbl), R(-1, Zero(8))},
        {"SelectTable", 3004, [] { const std::int32_t r = SelectTable(1, 1); return R(r, {}); }, R(-2, {})},
        {"getEnvStr", 2057, [] { char n[ZMUT5_ENVSTR_SIZE] = "ZZ"; const std::int32_t r = getEnvStr(n); return R(r, Raw(n, 3)); }, R(-1, Raw("ZZ", 3))},
        {"freeOptionHandle", 2100, ValueCall<std::int32_t>(freeOptionHandle), R(-1, Kept(4))},
        {"rdOptionInt", 2102, [] { ATDescriptor d{7, 1, 9, 1000, 0, 0, 0}; std::int64_t v; std::memset(&v, 0x5A, 8);
                                   // Handle and value are joined in one result: the descriptor
                                   // keeps its handle 7, and with type 9 all eight bytes of the
                                   // value are cleared, not just the first four.
                                   const std::int32_t r = rdOptionInt(&d, reinterpret_cast<std::int32_t*>(&v)); return R(r, Cat2(B(d.handle), B(v))); },
         R(-1, Cat2(B(std::int32_t{7}), Zero(8)))},
        {"rdOptionDbl", 2104, [] { ATDescriptor d{7, 1, 4, 1000, 0, 0, 0}; double v; std::memset(&v, 0x5A, 8); const std::int32_t r = rdOptionDbl(&d, &v); return R(r, B(v)); }, R(-1, Zero(8))},
        {"rdOptionBuf", 2106, [] { ATDescriptor d{7, 1, 8, 1000, 0, 0, 4}; std::uint8_t b[4]; std::memset(b, 0x5A, 4); const std::int32_t r = rdOptionBuf(&d, b); return R(r, Raw(b, 4)); }, R(1, Kept(4))},
    };
    for (const Failure& f : table) {
        SCOPED_TRACE(f.name);
        // The controller writes a reply and then answers with an error: none of it may be taken.
        board_->On(f.number, [](Command& c) {
            // 256 bytes of 0x11 are in the reply area before the error is given. They match
            // neither 0x00, 0x5A nor 0xFF, so a byte taken from the reply shows up in the
            // comparison.
            for (int i = 0; i < 64; ++i) c.ReplyInt(0x11111111);
            c.Result(-1);
        });
        EXPECT_EQ(f.call(), f.expected);
    }
}

// ---- Object interface, cam tables, scanner reads -----------------------------------------------

TEST_F(Commands, ObjectAccessesThatContradictTheCallAreRefusedWithoutAWord) {
    // The two descriptors differ in their second field, 1 for the reads and 2 for the writes. An
    // export handed the wrong one returns 16 on its own.
    ATDescriptor read{0, 1, 3, 1000, 0, 1, 0};
    ATDescriptor write{0, 2, 3, 1000, 0, 1, 0};
    std::int32_t v = 0;
    double d = 0;
    std::vector<std::uint8_t> buf(ZMUT5_OPTION_WRITE_MAX + 1);
    EXPECT_EQ(wrOptionInt(&read, &v), 16);
    EXPECT_EQ(rdOptionInt(&write, &v), 16);
    EXPECT_EQ(wrOptionDbl(&read, &d), 16);
    EXPECT_EQ(rdOptionDbl(&write, &d), 16);
    // From here on the second field suits the call and SI is what is wrong: one above the limit,
    // then negative. The read limit and the write limit are separate constants.
    write.SI = ZMUT5_OPTION_WRITE_MAX + 1;
    EXPECT_EQ(wrOptionBuf(&write, buf.data()), 16);
    write.SI = -1;
    EXPECT_EQ(wrOptionBuf(&write, buf.data()), 16);
    read.SI = ZMUT5_OPTION_READ_MAX + 1;
    EXPECT_EQ(rdOptionBuf(&read, buf.data()), 16);
    read.SI = -1;
    EXPECT_EQ(rdOptionBuf(&read, buf.data()), 16);
    // Back to a size in range, so that the 16 of the next call can come from the second field
    // alone.
    write.SI = 0;
    EXPECT_EQ(rdOptionBuf(&write, buf.data()), 16);
    EXPECT_EQ(Count(), 0u);
}

TEST_F(Commands, ObjectValuesAndBuffers) {
    board_->On(2102, [](Command& c) {
        ::ATDescriptor d;
        c.Block(&d, sizeof d, 4);
        c.ReplyInt(33);  // the handle
        if (d.DT == 9) {
            // Eight bytes are sent with an alignment of 4, so they follow the handle directly at
            // offset 4 and the answer follows them at offset 12.
            const std::int64_t v = 0x1122334455667788LL;
            c.ReplyBlock(&v, 8, 4);
        } else {
            c.ReplyInt(-5);
        }
        c.ReplyInt(4);
    });
    ATDescriptor d{0, 1, 9, 1000, 0, 1, 0};
    std::int64_t wide = 0;
    // The output is declared as a pointer to 32-bit ints, but for type 9 eight bytes are written
    // through it. The caller has to provide that room, here with an int64.
    EXPECT_EQ(rdOptionInt(&d, reinterpret_cast<std::int32_t*>(&wide)), 4);
    EXPECT_EQ(wide, 0x1122334455667788LL);
    EXPECT_EQ(d.handle, 33);
    d.DT = 3;
    wide = 0;
    EXPECT_EQ(rdOptionInt(&d, reinterpret_cast<std::int32_t*>(&wide)), 4);
    // -5 is FB FF FF FF in memory, low byte first. The upper four bytes keep the 0 set before the
    // call, so the number reads as 0xFFFFFFFB and not as -5.
    EXPECT_EQ(wide, 0xFFFFFFFBLL) << "four bytes only";

    // A buffer is taken only when the access is done.
    std::int32_t answer = 4;
    board_->On(2106, [&answer](Command& c) {
        ::ATDescriptor r;
        c.Block(&r, sizeof r, 4);
        c.ReplyInt(9);
        // The handler sends the ten characters with either answer. With 4 they are copied; with
        // 0x40 the export returns that answer and must ignore them.
        c.ReplyInt(answer);
        c.ReplyBlock("0123456789", 10, 1);
    });
    ATDescriptor b{0, 1, 8, 1000, 0, 1, 10};
    // Ten dots and a NUL. The ten bytes copied bring no NUL of their own, so the string ends at
    // the one already there.
    char text[11] = "..........";
    EXPECT_EQ(rdOptionBuf(&b, text), 4);
    EXPECT_STREQ(text, "0123456789");
    answer = 0x40;
    std::strcpy(text, "..........");
    EXPECT_EQ(rdOptionBuf(&b, text), 0x40);
    EXPECT_STREQ(text, "..........");
}

TEST_F(Commands, AnObjectWriteThatTimesOutReports256AndTheCardPollsAgain) {
    board_->Silent(true);
    ATDescriptor d{0, 2, 3, 1000, 0, 1, 0};
    std::int32_t v = 1;
    // Without an answer the write reports 256, a value apart from the 16 of a contradictory call.
    // The later 4 shows that the time-out did not stay behind on the card.
    EXPECT_EQ(wrOptionInt(&d, &v), 256);
    board_->Silent(false);
    board_->On(2101, [](Command& c) {
        c.ReplyInt(0);
        c.ReplyInt(4);
    });
    EXPECT_EQ(wrOptionInt(&d, &v), 4);
}

// A cam object of the fake controller: state flags, capacity, table address, the committed count.
struct FakeCam {
    // The default suits a 32-bit table: bit 0x10 is set and bit 0x01 is clear. The 64-bit cases
    // have to clear the flags first.
    std::int32_t flags = 0x10;
    std::int32_t capacity = 100;
    std::int32_t address = static_cast<std::int32_t>(kBufferAt | 0x80000000u);
    bool address_read_fails = false;
    std::int32_t commit_answer = 4;
    // -1 means that no commit has arrived; otherwise it is the number of points the export
    // reported.
    std::int32_t committed = -1;
};

// The handlers keep a reference to `cam`, so it must live as long as they can be called. In return
// a test can assign a fresh FakeCam to start over without installing them again.
void ServeCam(FakeBoard& board, FakeCam& cam) {
    board.On(2102, [&cam](Command& c) {
        ::ATDescriptor d;
        c.Block(&d, sizeof d, 4);
        std::int32_t value = 0, answer = 4;
        // An access that is not addressed exactly as the cam exports should do it gets 0x40, so a
        // wrong descriptor makes the table call fail instead of being answered by chance.
        if (d.BN != 1200 || d.DN != 1 || d.I != 3 || d.AT != 1 || d.DT != 3) answer = 0x40;
        if (d.SI == 10) value = cam.flags;
        if (d.SI == 3) value = cam.capacity;
        if (d.SI == 20) {
            value = cam.address;
            if (cam.address_read_fails) answer = 0x40;
        }
        c.ReplyInt(0);
        c.ReplyInt(value);
        c.ReplyInt(answer);
    });
    board.On(2101, [&cam](Command& c) {
        ::ATDescriptor d;
        c.Block(&d, sizeof d, 4);
        const std::int32_t v = c.Int();
        // The count is stored before the answer is given, so it is recorded even when
        // commit_answer is a refusal.
        if (d.BN == 1200 && d.SI == 21 && d.AT == 2) cam.committed = v;
        c.ReplyInt(0);
        c.ReplyInt(cam.commit_answer);
    });
}

TEST_F(Commands, CamTables) {
    FakeCam cam;
    ServeCam(*board_, cam);
    // Forty floats 0 .. 39: as a 32-bit table twenty points, read as doubles small numbers too.
    std::vector<std::uint8_t> table(160);
    for (std::size_t i = 0; i < table.size() / 4; ++i) {
        const float v = static_cast<float>(i);
        std::memcpy(table.data() + 4 * i, &v, 4);
    }

    EXPECT_EQ(wrElCamTable32(table.data(), 160, 3), 0);
    EXPECT_EQ(std::memcmp(Ram(kBufferAt), table.data(), 160), 0);
    // A point is two floats, 8 bytes, so 160 bytes are 20 points. It is the number of points that
    // is committed, not the number of bytes.
    EXPECT_EQ(cam.committed, 20);

    struct Case {
        const char* name;
        std::function<void(FakeCam&)> set;
        bool wide;
        std::int32_t length;
        std::int32_t result;
    };
    // Each row changes one thing against the default cam. A 32-bit point has 8 bytes and a 64-bit
    // point 16, so 32 bytes are four points or two. Four exceed a capacity of 3, which gives 2;
    // and an address with 31 bytes left before the window's end is one byte short, which gives 5.
    const Case cases[] = {
        {"length not a multiple of 8", [](FakeCam&) {}, false, 12, 7},
        {"length not a multiple of 16", [](FakeCam&) {}, true, 24, 7},
        {"64-bit table on a cam with bit 0x10", [](FakeCam&) {}, true, 32, 1},
        {"32-bit table without bit 0x10", [](FakeCam& c) { c.flags = 0; }, false, 32, 1},
        {"bit 0x01 set", [](FakeCam& c) { c.flags = 0x11; }, false, 32, 1},
        {"capacity too small", [](FakeCam& c) { c.capacity = 3; }, false, 32, 2},
        {"no address", [](FakeCam& c) { c.address = 0; }, false, 32, 4},
        {"address read fails", [](FakeCam& c) { c.address_read_fails = true; }, false, 32, 4},
        {"address at the window's end",
         [](FakeCam& c) { c.address = static_cast<std::int32_t>(kRamSize - 64); }, false, 32, 5},
        {"table beyond the window's end",
         [](FakeCam& c) { c.address = static_cast<std::int32_t>(kRamSize - 64 - 31); }, false, 32,
         5},
        {"commit refused", [](FakeCam& c) { c.commit_answer = 0x40; }, false, 32, 6},
        {"64-bit table", [](FakeCam& c) { c.flags = 0; }, true, 32, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        cam = FakeCam{};
        k.set(cam);
        std::memset(Ram(kBufferAt), 0, 64);
        const std::int32_t r = k.wide ? wrElCamTable64(table.data(), k.length, 3)
                                      : wrElCamTable32(table.data(), k.length, 3);
        EXPECT_EQ(r, k.result);
        if (k.result == 1 || k.result == 2 || k.result == 7) {
            EXPECT_EQ(Ram(kBufferAt)[0], 0) << "nothing copied";
        }
        // 6 is left out because in the refused commit the count did reach the fake cam. With the
        // other failures the export must have stopped before the commit.
        if (k.result != 0 && k.result != 6) {
            EXPECT_EQ(cam.committed, -1) << "nothing committed";
        }
    }
    // A table with a value that is not a motion value (not a number, infinite, 2^63 or more) is
    // neither copied nor committed: 6, and the table the cam had stays in its room.
    const struct {
        const char* name;
        bool wide;
        // Counted in values, not points: an even index is a master and an odd one a slave. Index 5
        // is the slave of the third point.
        std::size_t value;  // the value of the table that is spoilt
        double bad;
    } spoilt[] = {
        {"64-bit master NaN", true, 0, std::nan("")},
        {"64-bit slave infinite", true, 3, HUGE_VAL},
        {"64-bit slave 1e300", true, 5, 1e300},
        {"64-bit master -2^63", true, 2, -9223372036854775808.0},
        {"32-bit slave NaN", false, 1, std::nan("")},
        {"32-bit master -infinite", false, 6, -HUGE_VAL},
        {"32-bit slave 1e30", false, 7, 1e30},
    };
    for (const auto& k : spoilt) {
        SCOPED_TRACE(k.name);
        cam = FakeCam{};
        // Without this the 64-bit table would be turned down with 1 because of bit 0x10, and its
        // values would not be what is tested.
        if (k.wide) cam.flags = 0;
        // The first byte of every table here is 0, so 0x5A at the start of the room can remain
        // only if no copy was made.
        std::memset(Ram(kBufferAt), 0x5A, 64);
        std::vector<std::uint8_t> points(64);
        for (std::size_t i = 0; i < 8; ++i) {
            if (k.wide) {
                const double v = i == k.value ? k.bad : static_cast<double>(i);
                std::memcpy(points.data() + 8 * i, &v, 8);
            } else {
                // 1e30 still fits a float, so it arrives as a finite number and is refused for its
                // size, being far above 2^63 (about 9.2e18).
                const float v = i == k.value ? static_cast<float>(k.bad) : static_cast<float>(i);
                std::memcpy(points.data() + 4 * i, &v, 4);
            }
        }
        const std::int32_t length = k.wide ? 64 : 32;
        EXPECT_EQ(k.wide ? wrElCamTable64(points.data(), length, 3)
                         : wrElCamTable32(points.data(), length, 3),
                  6);
        EXPECT_EQ(Ram(kBufferAt)[0], 0x5A) << "nothing copied";
        EXPECT_EQ(cam.committed, -1) << "nothing committed";
    }
}

// A scanner ring of the fake controller: [start, end) in the window, the read address, the bytes
// recorded; every report of bytes taken moves the read address (to the start at the end).
struct FakeScanner {
    std::uint32_t start = kBufferAt;
    // One past the last byte of the ring. With the read address at 900 there are 100 bytes up to
    // here, so the 300 recorded bytes run across the end.
    std::uint32_t end = kBufferAt + 1000;
    std::uint32_t read = kBufferAt + 900;
    std::int32_t recorded = 300;
    bool ring = true;
    bool busy = false;  // every scanner read answers 2 (repeat later), with its value
    // The counts reported back, one entry per report, which shows into how many pieces a read was
    // split.
    std::vector<std::int32_t> taken;
};

void ServeScanner(FakeBoard& board, FakeScanner& s) {
    board.On(2102, [&s](Command& c) {
        ::ATDescriptor d;
        c.Block(&d, sizeof d, 4);
        std::int32_t value = 0;
        switch (d.I) {
            case 4:
                value = 0x55;
                break;
            case 5:
                value = 1000;
                break;
            case 10:
                // The answer is the free room, not the amount recorded: 1000 - 300 = 700. The
                // buffer read has to work out the recorded bytes from this and the size.
                value = 1000 - s.recorded;
                break;
            case 20:
                value = static_cast<std::int32_t>(s.read | 0x80000000u);
                break;
            case 21:
                // Without a ring the end is given as 0, and the export then has no wrap to look
                // for.
                value = s.ring ? static_cast<std::int32_t>(s.end) : 0;
                break;
        }
        c.ReplyInt(0);
        c.ReplyInt(value);
        // A foreign BN gets 0x40; otherwise 2 while busy and 4 when done. The value is sent in all
        // three cases, so an export that did not look at the answer would return it.
        c.ReplyInt(d.BN != 1100 ? 0x40 : s.busy ? 2 : 4);
    });
    board.On(2101, [&s](Command& c) {
        ::ATDescriptor d;
        c.Block(&d, sizeof d, 4);
        const std::int32_t n = c.Int();
        if (d.BN == 1100 && d.I == 22) {
            s.taken.push_back(n);
            // Taking 100 bytes moves the address from 900 to the end and so back to the start,
            // where the remaining 200 are read next.
            s.read += static_cast<std::uint32_t>(n);
            if (s.read >= s.end) s.read = s.start;
            s.recorded -= n;
        }
        c.ReplyInt(0);
        c.ReplyInt(4);
    });
}

TEST_F(Commands, ScannerRingReadsAcrossTheWrapInOneCall) {
    FakeScanner scanner;
    ServeScanner(*board_, scanner);
    for (std::uint32_t i = 0; i < 1000; ++i) Ram(kBufferAt)[i] = static_cast<std::uint8_t>(i % 256);
    EXPECT_EQ(rdScannerStatus(), 0x55);
    EXPECT_EQ(rdScannerBufferSize(), 1000);
    EXPECT_EQ(rdScannerLsm(), 700);

    std::vector<std::uint8_t> out(400, 0xEE);
    // The caller offers 400 and 300 are recorded. The export copies 100 up to the ring's end,
    // reports them, copies 200 from the start and reports those, and returns the sum.
    EXPECT_EQ(rdScannerBuffer(out.data(), 400), 300);
    EXPECT_EQ(scanner.taken, (std::vector<std::int32_t>{100, 200}));
    // The output must continue the ring's pattern: its first byte is 900 mod 256 = 132, and after
    // 100 bytes the values start again from 0.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(out[i], (900 + i) % 256) << i;
    for (int i = 0; i < 200; ++i) ASSERT_EQ(out[100 + i], i % 256) << i;
    EXPECT_EQ(out[300], 0xEE);

    // The caller's maximum bounds the copy.
    scanner = FakeScanner{};
    scanner.read = kBufferAt + 100;
    std::fill(out.begin(), out.end(), 0xEE);
    // 300 bytes are recorded, but just the 50 that were copied are reported as taken, so the rest
    // stays in the ring for a later call.
    EXPECT_EQ(rdScannerBuffer(out.data(), 50), 50);
    EXPECT_EQ(out[50], 0xEE);
    EXPECT_EQ(scanner.taken, std::vector<std::int32_t>{50});

    // No ring end: one copy; bad addresses: -2 none, -1 beyond the window.
    scanner = FakeScanner{};
    scanner.ring = false;
    scanner.read = kBufferAt;
    EXPECT_EQ(rdScannerBuffer(out.data(), 400), 300);
    EXPECT_EQ(scanner.taken, std::vector<std::int32_t>{300});
    // 300 bytes are to be read, and the last address leaves 299 before the window's end. Nothing
    // may be reported as taken in these cases, since the data would otherwise be lost to the
    // caller.
    for (std::uint32_t bad : {0u, kRamSize - 64, kRamSize - 64 - 299}) {
        scanner = FakeScanner{};
        scanner.ring = false;
        scanner.read = bad;
        EXPECT_EQ(rdScannerBuffer(out.data(), 400), bad == 0 ? -2 : -1) << bad;
        EXPECT_TRUE(scanner.taken.empty());
    }
    scanner = FakeScanner{};
    // The read address is good and its 300 bytes would fit the window, so the refusal comes from
    // the ring end alone.
    scanner.end = kRamSize - 64;
    EXPECT_EQ(rdScannerBuffer(out.data(), 400), -1) << "a ring end beyond the window";
    scanner = FakeScanner{};
    scanner.recorded = 0;
    EXPECT_EQ(rdScannerBuffer(out.data(), 400), 0);
    // A busy scanner (answer 2) gave nothing: every read is 0, and no data is taken.
    scanner = FakeScanner{};
    // The handler still sends its values with the answer 2, for example 0x55 for the status, so
    // the zeros below show that the exports looked at the answer first.
    scanner.busy = true;
    EXPECT_EQ(rdScannerStatus(), 0);
    EXPECT_EQ(rdScannerBufferSize(), 0);
    EXPECT_EQ(rdScannerLsm(), 0);
    EXPECT_EQ(rdScannerBuffer(out.data(), 400), 0);
    EXPECT_TRUE(scanner.taken.empty());
}

}  // namespace
