// The bytes every command family of libzmut4.so sends and reads, against a simulated adapter whose
// controller end the test plays: golden byte sequences, one row per case.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "library.h"
#include "peer.h"

namespace zmu::testing {
namespace {

// Plays the controller for one library call at a time: TestPeer::Exchange takes the reply bytes
// and the call, and gives back the bytes the call sent, which are compared with the expected
// sequence. Return values are checked inside the call, the caller's memory after it. All tests
// share one adapter, peer and opened library, so a byte left unread would be taken for the start
// of the next reply; cases that leave some on purpose read them off themselves. Replies open with
// kAck except where the first byte itself is under test, as for rdSampleTime and rs.
constexpr std::uint8_t kAck = 0xAA;

#pragma pack(push, 4)
// The library reads and writes this record by byte offset, so field order and packing must stay.
// Packing to 4 puts kp at byte 4, directly after an; natural alignment would move it to 8 and
// shift everything behind it.
struct AxisRecord {
    std::int32_t an;
    double kp, ki, kd, kpl, kfca, kfcv, jac, jvl, jtvl, jovr, hac, hvl, rp, dp, tp, dv, lp, aux;
    double sll, slr, ipw, mpe, sdec, gf;
    std::int32_t mcp, axst, lsm, epc, digi, digo, ifs, scratch[4];
};
#pragma pack(pop)
// 4 bytes for an, 24 doubles (192) and 11 int32 (44) make 240.
static_assert(sizeof(AxisRecord) == 240);

// Passed by address to rdcbcnct and wrcbcnct. Offset and count go out as two int32; data stays on
// the host side as the target or source of the bytes.
struct CommonRequest {
    std::int32_t offset, count;
    void* data;
};

class LinkCommands : public ::testing::Test {
  protected:
    // Runs once for the suite. The base is claimed before the peer is set up on it, and the peer
    // has to exist before zmuinit2, which waits for its answer.
    static void SetUpTestSuite() {
        claim_ = new ClaimedBase;
        peer_ = new TestPeer(claim_->base());
        lib_ = new LinkLibrary(ZMUT4_LIBRARY);
        // Keeps a value from the shell that runs the tests from reaching the library.
        unsetenv("TRANSPUTER");
        std::array<std::uint8_t, 48> block{};
        Bytes reply{kAck};
        const char text[] = "OS ZMU-7T V2.53";
        Append(reply, text, sizeof text);
        // The acknowledge byte plus the 48-byte block zmuinit2 fills: the text takes 16 bytes with
        // its zero byte, so 17 are set and the rest is padded with zeros.
        reply.resize(49, 0);
        const Bytes sent = peer_->Exchange(reply, [&] {
            EXPECT_EQ((*lib_)("zmuinit2", block.data(), static_cast<std::int32_t>(claim_->base())),
                      0);
        });
        EXPECT_EQ(sent, Bytes{255});
    }
    // Undoes the set-up in reverse: the library closes while the peer still exists, and the base
    // is given up last.
    static void TearDownTestSuite() {
        (*lib_)("ZmuClose");
        delete lib_;
        delete peer_;
        delete claim_;
    }
    const LinkLibrary& lib() { return *lib_; }
    TestPeer& peer() { return *peer_; }

    // Static because the suite-wide set-up and tear-down run without a fixture object.
    static ClaimedBase* claim_;
    static TestPeer* peer_;
    static LinkLibrary* lib_;
};
ClaimedBase* LinkCommands::claim_ = nullptr;
TestPeer* LinkCommands::peer_ = nullptr;
LinkLibrary* LinkCommands::lib_ = nullptr;

// Gives a braced list the type Bytes, so that it can stand beside Int and Double inside Cat.
Bytes B(std::initializer_list<std::uint8_t> b) {
    return Bytes(b);
}

// Cases whose whole effect is the bytes sent (commands without an answer, and fixed operands).
TEST_F(LinkCommands, GoldenBytesOfCommandsWithoutAnAnswer) {
    // An axis list starts with its count: two axes, 0 and 3.
    std::int32_t list[] = {2, 0, 3};
    std::int32_t ci[100] = {};
    double cd[100] = {};
    cd[3] = 1.5;
    std::array<AxisRecord, 4> records{};
    records[3].tp = 7.0;
    records[1].tp = -2.0;
    // Axis 2 stands before axis 0 so that list order and axis order give different bytes: mlr has
    // to send 12 and then 10, and the 11 of axis 1 stays behind.
    std::int32_t path_list[] = {2, 2, 0};
    double path[6] = {1, 2, 3, 10, 11, 12};  // three doubles, then axis 0 at 24, 1 at 32, 2 at 40
    double circle[9] = {1, 2, 3, 4, 5, 6, 20, 21, 22};  // 48 bytes, then axis 0 at 48, ...
    std::array<std::uint8_t, 2500> block{};
    block[0] = 0xC4, block[1] = 0x09, block[2] = 9;  // 2500 bytes, sub-code 9
    // Starts behind the four head bytes. The running pattern makes a lost or repeated piece of the
    // long block show up in the comparison.
    for (std::size_t i = 4; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
    double points[2] = {0.25, 0.5};
    // The calls are only stored here and run in the loop below, in table order. They capture the
    // arrays by reference, so what one row sets in records or ci is still there for later rows.
    const struct {
        const char* label;
        std::function<void()> call;
        Bytes expected;
    } cases[] = {
        {"ra {2, 0, 3}", [&] { lib()("ra", list); }, Cat({B({33}), Int(2), Int(0), Int(3)})},
        {"cl with count 0",
         [&] {
             std::int32_t none[] = {0};
             lib()("cl", none);
         },
         Cat({B({31}), Int(0)})},
        {"wrcd(3)", [&] { lib()("wrcd", 3, cd); }, Cat({B({67}), Int(3), Double(1.5)})},
        {"wrci(7)",
         [&] {
             // The caller passes the whole array and an index; only element 7 goes out, behind its
             // index.
             ci[7] = -9;
             lib()("wrci", 7, ci);
         },
         Cat({B({66}), Int(7), Int(-9)})},
        {"burnaplpar(-1) sends 0", [&] { lib()("burnaplpar", -1); }, Cat({B({136}), Int(0)})},
        {"stepcnct2(1)", [&] { lib()("stepcnct2", 1); }, B({59, 1, 0, 0, 0x80})},
        {"SetScanMode(2)", [&] { lib()("SetScanMode", 2); },
         B({113, 0x14, 0, 1, 0, 2, 0, 0, 0, 0xED, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
        {"szp(4, 0.5)", [&] { lib()("szp", 4, 0.5); },
         Cat({B({113, 16, 0, 11, 0}), Int(4), Double(0.5)})},
        {"wropout(1, 2)", [&] { lib()("wropout", 1, 2); },
         Cat({B({113, 12, 0, 6, 0}), Int(1), Int(2)})},
        {"jr: tp of each listed axis in list order",
         [&] {
             // Records are found by axis number, not by place in the list: records[3].tp (7.0)
             // goes first, then records[1].tp (-2.0).
             std::int32_t l[] = {2, 3, 1};
             lib()("jr", l, records.data());
         },
         Cat({B({36}), Int(2), Int(3), Int(1), Double(7.0), Double(-2.0)})},
        {"mlr: three doubles, then the targets at 24 + 8k", [&] { lib()("mlr", path_list, path); },
         Cat({B({41}), Int(2), Int(2), Int(0), Double(1), Double(2), Double(3), Double(12),
              Double(10)})},
        {"mhr: the circle record, then the values at 48 + 8k",
         [&] { lib()("mhr", path_list, circle); },
         Cat({B({45}), Int(2), Int(2), Int(0), Double(1), Double(2), Double(3), Double(4),
              Double(5), Double(6), Double(22), Double(20)})},
        {"uf: an and six doubles from kp",
         [&] {
             // Only the first and the last of the six doubles are set, so both ends of the range
             // sent, kp and kfcv, are pinned down.
             records[2].an = 2;
             records[2].kp = 1;
             records[2].kfcv = 6;
             lib()("uf", &records[2]);
         },
         Cat({B({0}), Int(2), Double(1), Double(0), Double(0), Double(0), Double(0), Double(6)})},
        {"wrdigo: an and the int32 digo",
         [&] {
             // digo lies at byte 216 of the record (4 + 24 * 8 + 5 * 4), far from an, so the two
             // are picked out separately.
             records[1].an = 1;
             records[1].digo = 0x55;
             lib()("wrdigo", &records[1]);
         },
         Cat({B({10}), Int(1), Int(0x55)})},
        {"wrdigob(1, 2, 1)", [&] { lib()("wrdigob", 1, 2, 1); },
         Cat({B({11}), Int(1), Int(2), Int(1)})},
        {"spd(1, 2 points)", [&] { lib()("spd", 1, 2, points); },
         Cat({B({96}), Int(1), Int(2), Double(0.25), Double(0.5)})},
        {"wrBlk of 2500 bytes: the command byte and the whole block",
         [&] { lib()("wrBlk", block.data()); },
         Cat({B({113}), Bytes(block.data(), block.data() + block.size())})},
        {"wrBlk whose head says 0 bytes: the length word all the same",
         [&] {
             // The sub-code 9 must not go out: with a stated length of 0 nothing follows the
             // length word.
             std::uint8_t head[4] = {0, 0, 9, 0};
             lib()("wrBlk", head);
         },
         B({113, 0, 0})},
        {"wrBlk whose head says 1 byte: the length word all the same",
         [&] {
             // Taken literally, a length of 1 would cut the length word in half and leave the
             // receiver waiting for its second byte.
             std::uint8_t head[4] = {1, 0, 9, 0};
             lib()("wrBlk", head);
         },
         B({113, 1, 0})},
        {"jr with axis 18: refused before the records are read",
         [&] {
             // 19 records, so that index 18 is still inside the array and a library that lacked
             // the check would fail on the bytes compared, not on a stray read. The empty
             // expectation means that not even the command byte goes out.
             std::array<AxisRecord, 19> more{};
             std::int32_t l[] = {2, 1, 18};
             EXPECT_EQ(lib()("jr", l, more.data()), -2);
         },
         {}},
        {"ja with axis -1: refused",
         [&] {
             std::int32_t l[] = {1, -1};
             EXPECT_EQ(lib()("ja", l, records.data()), -2);
         },
         {}},
        {"mla with axis 18: refused",
         [&] {
             double wide[3 + 19] = {};
             std::int32_t l[] = {1, 18};
             EXPECT_EQ(lib()("mla", l, wide), -2);
         },
         {}},
        {"smhr with axis 18: refused",
         [&] {
             // The valid axis 0 comes first: the whole list has to be checked before the first
             // byte is sent, or half a command would be on the link.
             double wide[6 + 19] = {};
             std::int32_t l[] = {2, 0, 18};
             EXPECT_EQ(lib()("smhr", l, wide), -2);
         },
         {}},
        {"mlr with axis 17, the last: sent",
         [&] {
             // The array ends exactly with the value of axis 17, at byte 24 + 8 * 17 = 160, so
             // this row holds the upper limit from the accepted side.
             double wide[3 + 18] = {};
             wide[3 + 17] = 4.0;
             std::int32_t l[] = {1, 17};
             lib()("mlr", l, wide);
         },
         Cat({B({41}), Int(1), Int(17), Double(0), Double(0), Double(0), Double(4.0)})},
        {"azo(5)", [&] { lib()("azo", 5); }, Cat({B({35}), Int(5)})},
        {"wrledgn(1)", [&] { lib()("wrledgn", 1); }, Cat({B({72}), Int(1)})},
        {"cm(3, 9)",
         [&] {
             std::int32_t v = 9;
             lib()("cm", 3, &v);
         },
         Cat({B({250}), Int(3), Int(9)})},
    };
    // No reply is queued for these calls. The label names the failed row, as all rows share this
    // one check.
    for (const auto& c : cases) {
        EXPECT_EQ(peer().Exchange({}, c.call), c.expected) << c.label;
    }
}

// Cases with an answer: the bytes sent, then what the reply leaves in the caller's memory.
TEST_F(LinkCommands, GoldenBytesAndRepliesOfReadingCommands) {
    // The record is both input and output: rdrp takes the axis from an and stores the answer in
    // rp.
    AxisRecord rec{};
    rec.an = 5;
    EXPECT_EQ(peer().Exchange(Cat({B({kAck}), Double(3.25)}), [&] { lib()("rdrp", &rec); }),
              Cat({B({12}), Int(5)}));
    const double rp = rec.rp;  // by value: the record's doubles are not 8-aligned
    EXPECT_EQ(rp, 3.25);

    std::int32_t ci[100] = {};
    EXPECT_EQ(peer().Exchange(Cat({B({kAck}), Int(42)}), [&] { lib()("rdci", 7, ci); }),
              Cat({B({64}), Int(7)}));
    EXPECT_EQ(ci[7], 42);
    // A single read stores at the element's own index; an untouched ci[0] shows that the value was
    // not put at the start of the array.
    EXPECT_EQ(ci[0], 0);
    // Index 100, one past the last element, asks for all values: 100 int32 follow the acknowledge
    // byte.
    Bytes all{kAck};
    for (int i = 0; i < 100; ++i) PutInt(all, 1000 + i);
    EXPECT_EQ(peer().Exchange(all, [&] { lib()("rdci", 100, ci); }), Cat({B({64}), Int(100)}));
    EXPECT_EQ(ci[0], 1000);
    EXPECT_EQ(ci[99], 1099);

    char text[512];
    EXPECT_EQ(peer().Exchange(Cat({B({kAck}), Int(2), B({'h', 'i'})}),
                              [&] { EXPECT_EQ(lib()("getmsgstr", 18, text), 2); }),
              Cat({B({140}), Int(0)}))
        << "index 18 asks for message 0";
    // The reply carries a length and no zero byte, and text was not initialised, so the terminator
    // must come from the library.
    EXPECT_STREQ(text, "hi");

    // Starts at a value other than the expected ones, so that a call which stores nothing is
    // noticed. This command wants its own byte 251 as the first byte of the reply.
    std::int32_t sample = 77;
    EXPECT_EQ(peer().Exchange(Cat({B({251}), Int(2000)}),
                              [&] { EXPECT_EQ(lib()("rdSampleTime", &sample), 1); }),
              B({251}));
    EXPECT_EQ(sample, 2000);
    EXPECT_EQ(peer().Exchange(Cat({B({0}), Int(2000)}),
                              [&] { EXPECT_EQ(lib()("rdSampleTime", &sample), 0); }),
              B({251}));
    EXPECT_EQ(sample, 0);
    EXPECT_EQ(peer().Unread(), 4u) << "nothing is read after a first byte other than 251";
    // The bytes of 2000 (D0 07 00 00) would otherwise be read as the start of the reply to rs.
    for (int i = 0; i < 4; ++i) peer().adapter().In(portio::kInputData);  // drop them

    // rs sends 34 and discards what comes in until it meets that byte again: 5 and 6 are skipped,
    // and 99 behind the echo stays on the link.
    EXPECT_EQ(peer().Exchange(B({5, 6, 34, 99}), [&] { lib()("rs"); }), B({34}));
    EXPECT_EQ(peer().Unread(), 1u) << "rs stops at the echo 34";
    peer().adapter().In(portio::kInputData);

    EXPECT_EQ(
        peer().Exchange(Cat({B({kAck}), Int(1)}), [&] { EXPECT_EQ(lib()("rdaxstb", 1, 2), 1); }),
        Cat({B({25}), Int(1), Int(2)}));
    // wrBlk of a block whose sub-code the controller answers reads the answer, so that nothing is
    // left for the next command.
    const std::uint8_t answered[12] = {12, 0, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(peer().Exchange(Cat({B({kAck}), Int(1002)}), [&] { lib()("wrBlk", answered); }),
              Cat({B({113}), Bytes(answered, answered + 12)}));
    EXPECT_EQ(peer().Unread(), 0u);
    // The same bytes as the wrBlk case above, this time built by the library: length 12 is the
    // 4-byte head plus two int32.
    EXPECT_EQ(peer().Exchange(Cat({B({kAck}), Int(1002)}),
                              [&] { EXPECT_EQ(lib()("rdAin", 1, 2), 1002); }),
              Cat({B({113, 12, 0, 3, 0}), Int(1), Int(2)}));

    std::int32_t axis = 3;
    double v = 0;
    EXPECT_EQ(peer().Exchange(Cat({B({kAck}), Double(-1.5)}), [&] { lib()("rdcv", &axis, &v); }),
              Cat({B({248}), Int(3)}));
    EXPECT_EQ(v, -1.5);

    // The argument 20 goes out as 0. The three values land in scratch, which starts at byte 224 of
    // the record.
    EXPECT_EQ(peer().Exchange(Cat({B({kAck}), Int(1), Int(2), Int(3)}),
                              [&] { lib()("gettimers", &rec, 20); }),
              Cat({B({137}), Int(0)}));
    EXPECT_EQ(rec.scratch[0], 1);
    EXPECT_EQ(rec.scratch[2], 3);

    std::uint8_t header[1024];
    EXPECT_EQ(peer().Exchange(Cat({B({kAck}), Int(3), B({1, 2, 3})}),
                              [&] { lib()("getcnctfh", 5, header); }),
              Cat({B({138}), Int(0)}))
        << "task 5 is sent as 0";
    // The third data byte. Had the length been copied along, a zero byte of that int32 would stand
    // here.
    EXPECT_EQ(header[2], 3);
}

TEST_F(LinkCommands, CommonBufferAndRecordingReads) {
    std::uint8_t data[16] = {};
    // 0x10004 & 0xFFFF is 4, so four data bytes are read, while the count is sent with all its
    // bits.
    CommonRequest read{8, 0x10004, data};  // the low 16 bits count: 4 bytes
    // The reply is the acknowledge byte, a status byte and then the data; status 0 makes the call
    // return 0.
    EXPECT_EQ(
        peer().Exchange(B({kAck, 0, 9, 8, 7, 6}), [&] { EXPECT_EQ(lib()("rdcbcnct", &read), 0); }),
        Cat({B({62}), Int(8), Int(0x10004)}));
    EXPECT_EQ(data[3], 6);
    EXPECT_EQ(peer().Exchange(B({kAck, 0xFF}), [&] { EXPECT_EQ(lib()("rdcbcnct", &read), -1); }),
              Cat({B({62}), Int(8), Int(0x10004)}))
        << "a status other than 0: no data";
    // Sends the first three bytes the read above stored, 9 8 7, so it also shows that the failed
    // read left data alone.
    CommonRequest write{0, 3, data};
    EXPECT_EQ(peer().Exchange(B({kAck, 0}), [&] { EXPECT_EQ(lib()("wrcbcnct", &write), 0); }),
              Cat({B({63}), Int(0), Int(3), B({9, 8, 7})}));

    // Packed because the reply's fields are stored without gaps: 4 + 2 * 8 + 2 * 4 = 28 bytes,
    // where natural alignment would give 32.
    struct {
        std::int32_t axis;
        double a, b;
        std::int32_t c, d;
    } __attribute__((packed)) record{4, 0, 0, 0, 0};
    static_assert(sizeof record == 28);
    // The reply carries no count, so the caller must provide room for all 1000 doubles; they
    // follow the 24 bytes that go into the record.
    std::vector<double> values(1000);
    Bytes reply = Cat({B({kAck}), Double(0.5), Double(1.5), Int(7), Int(8)});
    for (int i = 0; i < 1000; ++i) PutDouble(reply, i);
    EXPECT_EQ(peer().Exchange(reply, [&] { lib()("rdlrpr", &record, values.data()); }),
              Cat({B({133}), Int(4)}));
    EXPECT_EQ(record.b, 1.5);
    EXPECT_EQ(record.d, 8);
    EXPECT_EQ(values[999], 999.0);
}

// Lengths from the controller never go past the caller's buffer; the rest of the reply is read
// and dropped, so the next command finds the link in step.
TEST_F(LinkCommands, RepliesLongerThanTheBufferAreCutAndDropped) {
    char text[8];
    // The filler shows where writing stopped. With a limit of 4 the call stores three characters
    // and the zero byte, returns 3 and leaves text[4] alone; the other eight characters are read
    // and dropped.
    std::memset(text, 'x', sizeof text);
    Bytes reply =
        Cat({B({kAck}), Int(11), B({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K'})});
    EXPECT_EQ(peer().Exchange(reply, [&] { EXPECT_EQ(lib()("gettskstr", 0, text, 4), 3); }),
              Cat({B({140}), Int(0)}));
    EXPECT_STREQ(text, "ABC");
    EXPECT_EQ(text[4], 'x');
    EXPECT_EQ(peer().Unread(), 0u);

    // Larger than the reply, so that an overrun would land in the 0xEE filler and be seen. Of the
    // 2000 bytes announced 1024 are stored and 976 dropped.
    std::vector<std::uint8_t> block(2048, 0xEE);
    Bytes big = Cat({B({kAck}), Int(2000)});
    big.resize(big.size() + 2000, 0x11);
    EXPECT_EQ(peer().Exchange(big, [&] { EXPECT_EQ(lib()("rdBlk", block.data()), 1024); }),
              B({114}));
    EXPECT_EQ(block[1023], 0x11);
    EXPECT_EQ(block[1024], 0xEE) << "the answer block stops at 1024 bytes";
    EXPECT_EQ(peer().Unread(), 0u);

    // A negative length counts as 0: no data is read, and the text left from the first case
    // becomes empty.
    EXPECT_EQ(peer().Exchange(Cat({B({kAck}), Int(-5)}),
                              [&] { EXPECT_EQ(lib()("getmsgstr", 0, text), 0); }),
              Cat({B({140}), Int(0)}));
    EXPECT_STREQ(text, "");
}

TEST_F(LinkCommands, ExportsThatSendNothing) {
    const Bytes none;
    // Not zero, so that the zero a refused read stores in its output can be told from an output
    // left untouched.
    std::int32_t i = 9;
    double d = 9;
    char text[4] = "abc";
    EXPECT_EQ(peer().Exchange(none, [&] { EXPECT_EQ(lib()("CardSelect", 1), -1); }), none);
    EXPECT_EQ(lib()("CardSelect", 0), 0);
    EXPECT_EQ(lib()("gettskinfo", 0, &i), 0);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(lib()("rdMCiS", 0, &i), -2);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(lib()("rdslsp", 0, &d), -2);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(lib()("wrOptionInt", nullptr, nullptr), 4);
    EXPECT_EQ(lib()("getEnvStr", text), 0);
    EXPECT_STREQ(text, "");
    // What the development environment binds but the older controllers do not offer.
    i = 9, d = 9;
    EXPECT_EQ(lib()("rdSysVarInt", 1, &i), -2);
    EXPECT_EQ(lib()("rdAxVarDbl", 1, 2, &d), -2);
    EXPECT_EQ(lib()("wrAxVarInt", 1, 2, 3), -2);
    EXPECT_EQ(lib()("rdPosErr", 1, &d), -2);
    EXPECT_EQ(lib()("ssfn", &i, 1, 1.0), -2);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(d, 0.0);
    // Most calls above run outside Exchange, so this checks at the end that none of them put a
    // byte on the link.
    EXPECT_EQ(peer().Sent(), none);
}

TEST_F(LinkCommands, AdapterSettings) {
    // These settings go to the adapter's own latches, so the test reads them there and no reply is
    // played. An accepted number is returned; 7 is refused with 0 and switches the enable latch
    // off.
    EXPECT_EQ(lib()("SelectIrq", 11), 11);
    EXPECT_EQ(peer().adapter().Latched(portio::kInterruptSelect), 2);
    EXPECT_EQ(peer().adapter().Latched(portio::kInterruptEnable), 16);
    EXPECT_EQ(lib()("SelectIrq", 7), 0);
    EXPECT_EQ(peer().adapter().Latched(portio::kInterruptEnable), 0);
    // The latch takes the address divided by 256: 0xD000 gives 0xD0. The refused address comes
    // second, so that the 0 read afterwards shows that the old window was cleared.
    EXPECT_EQ(lib()("SelectQpramAddress", 0xD000), 0xD0);
    EXPECT_EQ(peer().adapter().Latched(portio::kWindow), 0xD0);
    EXPECT_EQ(lib()("SelectQpramAddress", 0xFF01), 0);
    EXPECT_EQ(peer().adapter().Latched(portio::kWindow), 0);
}

}  // namespace
}  // namespace zmu::testing
