// The axis-record commands of libzmut5.so on the wire of a controller card made in the test
// process: what each command sends, where each answer lands in the record, what a failed command
// leaves, the refusal of axis numbers outside 0..25, and the direct readers of the controller's
// per-axis record.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "fake_board.h"
#include "test_support.h"
#include "zmut5.h"

namespace {

using namespace zmut5_test;

// Copies the bytes out instead of casting the pointer, so the offset need not be aligned for T.
// Nothing checks the range: offset + sizeof(T) must lie inside the buffer.
template <class T>
T At(const void* base, std::size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(base) + offset, sizeof v);
    return v;
}

// T, and with it the number of bytes written, follows from the value unless spelled out: a literal
// such as 4.0 writes 8 bytes, Put<int32_t> writes 4.
template <class T>
void Put(void* base, std::size_t offset, T v) {
    std::memcpy(static_cast<std::uint8_t*>(base) + offset, &v, sizeof v);
}

using RecordCommand = int32_t (*)(ZmuAxisRecord*);

// Gives each test one claimed card with a FakeBoard behind it and an open session. Commands are
// counted from the end of the session start, so a test sees only its own.
class Axis : public testing::Test {
  protected:
    // The order matters: the bus must be in the environment and the board must be there to answer
    // before zmuinit2 runs. ASSERT macros cannot be used in a constructor, so a failed start is
    // recorded and the test body still runs.
    Axis() : cards_(1) {
        setenv("ZMU_VCARDS", cards_.bus().c_str(), 1);
        board_ = std::make_unique<FakeBoard>(cards_[0]);
        ZmuOsInfo info;
        EXPECT_EQ(zmuinit2(&info), 0);
        start_ = board_->received().size();
    }
    // Runs before the members are destroyed, so the session closes while the board and its card
    // still exist.
    ~Axis() override { ZmuClose(); }

    // The commands that arrived since the session start, once `n` of them are there.
    std::vector<Received> Arrived(std::size_t n) {
        // A command that never comes ends the wait after 5 seconds with whatever has arrived, so
        // the caller's size check fails instead of the test hanging. Arrived(0) returns at once.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            auto all = board_->received();
            if (all.size() >= start_ + n || std::chrono::steady_clock::now() > give_up)
                return std::vector<Received>(all.begin() + static_cast<std::ptrdiff_t>(start_),
                                             all.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    ClaimedCards cards_;
    std::unique_ptr<FakeBoard> board_;
    // How many commands the board had received when the session start was done; Arrived skips that
    // many.
    std::size_t start_ = 0;
};

// One export that moves a single field: the command number expected on the wire, the field's byte
// offset in ZmuAxisRecord, and whether the field is a double or an int32.
struct FieldCommand {
    const char* name;
    RecordCommand fn;
    int32_t number;
    std::size_t field;
    bool is_double;
};

// The stringized name labels a failing row through SCOPED_TRACE or the << c.name of a check.
#define F(name, number, field, dbl) \
    { #name, name, number, offsetof(ZmuAxisRecord, field), dbl }

// Exports that send a field, whatever their prefix. Some rows share a number and a field, as
// wrdigo and wrasmo do with 10 and digo, so both names must produce the same message.
const FieldCommand kWrites[] = {
    F(wrjac, 2, jac, true),    F(wrjvl, 3, jvl, true),     F(wrjtvl, 4, jtvl, true),
    F(wrhac, 5, hac, true),    F(wrhvl, 6, hvl, true),     F(wrrp, 7, rp, true),
    F(wrdp, 8, dp, true),      F(wrdigo, 10, digo, false), F(wrmcp, 69, mcp, false),
    F(wrjovr, 79, jovr, true), F(wrsll, 87, sll, true),    F(wrslr, 89, slr, true),
    F(wripw, 91, ipw, true),   F(wrmpe, 93, mpe, true),    F(wrsdec, 95, sdec, true),
    F(wrgf, 97, gf, true),     F(wrlp, 101, lp, true),     F(wraux, 106, aux, true),
    F(rifs, 107, ifs, false),  F(rdigi, 108, digi, false), F(wrlpndx, 110, lp, true),
    F(wrtp, 128, tp, true),    F(wrasmo, 10, digo, false), F(rasms, 107, ifs, false),
};

// Exports that fetch a field by command. Here too two names can stand for one command: rdepc and
// rdasmepc both use 20.
const FieldCommand kReads[] = {
    F(rdepc, 20, epc, false),      F(rddigo, 21, digo, false),  F(rdaxst, 24, axst, false),
    F(rdjac, 26, jac, true),       F(rdjvl, 27, jvl, true),     F(rdjtvl, 28, jtvl, true),
    F(rdhac, 29, hac, true),       F(rdhvl, 30, hvl, true),     F(rdmcp, 68, mcp, false),
    F(rdjovr, 80, jovr, true),     F(rdsll, 86, sll, true),     F(rdslr, 88, slr, true),
    F(rdipw, 90, ipw, true),       F(rdmpe, 92, mpe, true),     F(rdsdec, 94, sdec, true),
    F(rdgf, 98, gf, true),         F(rdlp, 100, lp, true),      F(rdaux, 105, aux, true),
    F(rdlpndx, 109, lp, true),     F(rdtpd, 131, tp, true),     F(rdrpsync, 2085, rp, true),
    F(rdauxsync, 2086, aux, true), F(rdasmepc, 20, epc, false), F(rdasmo, 21, digo, false),
};

#undef F

// The axis number at data offset 0, the field after it by the alignment rule: a double at 8
// (4 bytes of gap), an int32 at 4.
TEST_F(Axis, WritesSendTheAxisAndTheField) {
    // Empty handlers are enough, because the checks look at the bytes the board received and not
    // at an answer.
    for (const FieldCommand& c : kWrites) board_->On(c.number, [](Command&) {});
    std::size_t n = 0;
    for (const FieldCommand& c : kWrites) {
        SCOPED_TRACE(c.name);
        ZmuAxisRecord r{};
        r.an = 3;
        if (c.is_double)
            Put(&r, c.field, 1.5 + c.number);
        else
            Put<int32_t>(&r, c.field, -7 * c.number);
        EXPECT_EQ(c.fn(&r), 1);
        // The count is cumulative: waiting for one command more than in the previous row makes
        // got.back() the command of this row.
        const auto got = Arrived(++n);
        ASSERT_EQ(got.size(), n);
        const Received& sent = got.back();
        EXPECT_EQ(sent.number, c.number);
        EXPECT_EQ(At<int32_t>(sent.data.data(), 0), 3);
        if (c.is_double)
            EXPECT_EQ(At<double>(sent.data.data(), 8), 1.5 + c.number);
        else
            EXPECT_EQ(At<int32_t>(sent.data.data(), 4), -7 * c.number);
    }
}

TEST_F(Axis, ReadsStoreTheAnswerInTheirFieldOnly) {
    for (const FieldCommand& c : kReads) {
        // A handler replies only when axis 4 arrives, so a wrong axis number shows as a failed
        // call. The value depends on the command number: 26 replies 6.5, 20 replies 60.
        board_->On(c.number, [c](Command& cmd) {
            if (cmd.Int() != 4) return cmd.Result(-1);
            if (c.is_double)
                cmd.ReplyDouble(0.25 * c.number);
            else
                cmd.ReplyInt(3 * c.number);
        });
    }
    for (const FieldCommand& c : kReads) {
        SCOPED_TRACE(c.name);
        ZmuAxisRecord r;
        // The fill pattern makes a stray write visible: expected is the same record with one field
        // changed, and memcmp compares all the bytes.
        std::memset(&r, 0x11, sizeof r);
        r.an = 4;
        ZmuAxisRecord expected = r;
        if (c.is_double)
            Put(&expected, c.field, 0.25 * c.number);
        else
            Put<int32_t>(&expected, c.field, 3 * c.number);
        EXPECT_EQ(c.fn(&r), 1);
        EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);
    }
}

TEST_F(Axis, AFailedReadLeavesTheRecordAsItWas) {
    // The reply is written before the error result, so jac keeping its 3.0 proves that the result
    // decides whether the answer is stored.
    board_->On(26, [](Command& c) {
        c.Int();
        c.ReplyDouble(99.0);  // written, but the answer is an error
        c.Result(-1);
    });
    ZmuAxisRecord r{};
    r.an = 2;
    r.jac = 3.0;
    EXPECT_EQ(rdjac(&r), -1);
    EXPECT_EQ(double{r.jac}, 3.0);

    board_->On(85, [](Command& c) { c.Result(-1); });
    EXPECT_EQ(rdap(&r), -1);
    EXPECT_EQ(r.an, 2);
    EXPECT_EQ(double{r.jac}, 3.0);
}

TEST_F(Axis, AxisNumbersOutside0To25AreRefusedBeforeAnythingIsSent) {
    // -1 and 26 are the direct neighbours of the valid range.
    for (int32_t an : {-1, 26, 1000}) {
        SCOPED_TRACE(an);
        ZmuAxisRecord r{};
        r.an = an;
        r.ifs = 5;
        for (const FieldCommand& c : kWrites) EXPECT_EQ(c.fn(&r), -1) << c.name;
        for (const FieldCommand& c : kReads) EXPECT_EQ(c.fn(&r), -1) << c.name;
        EXPECT_EQ(rdap(&r), -1);
        EXPECT_EQ(rdf(&r), -1);
        EXPECT_EQ(uf(&r), -1);
        EXPECT_EQ(rdifs(&r), -1);
        // Even a refused rdifs overwrites ifs: the 5 set above becomes 0.
        EXPECT_EQ(r.ifs, 0);
        EXPECT_EQ(wrdigob(an, 1, 1), -1);
        // rddigib returns the bit itself, so its refusal reads as 0, whereas wrdigob reports -1.
        EXPECT_EQ(rddigib(an, 1), 0);
    }
    EXPECT_EQ(rdjac(nullptr), -1);
    EXPECT_EQ(Arrived(0).size(), 0u);
}

TEST_F(Axis, RdifsChecksItsWait) {
    // Only axis 1 gets 0x44, so the value also proves that the right axis was sent.
    board_->On(18, [](Command& c) { c.ReplyInt(c.Int() == 1 ? 0x44 : 0); });
    ZmuAxisRecord r{};
    r.an = 1;
    // Success is 0 here, not the 1 of the other record readers.
    EXPECT_EQ(rdifs(&r), 0);
    EXPECT_EQ(r.ifs, 0x44);
    EXPECT_EQ(rdasms(&r), 0);
    board_->On(18, [](Command& c) { c.Result(-1); });
    EXPECT_EQ(rdifs(&r), -1);
    // After a failure ifs is 0 and not the earlier 0x44, unlike rdjac, which leaves its field
    // alone.
    EXPECT_EQ(r.ifs, 0);
}

TEST_F(Axis, FilterParametersAndTheWholeRecord) {
    // For axis 6 the six replies are 6.0, 6.5, 7.0, 7.5, 8.0 and 8.5; kp takes the first, ki the
    // second and kfcv the last.
    board_->On(84, [](Command& c) {
        const int32_t axis = c.Int();
        for (int i = 0; i < 6; ++i) c.ReplyDouble(axis + 0.5 * i);
    });
    board_->On(1008, [](Command& c) { c.NoResult(); });
    ZmuAxisRecord r{};
    r.an = 6;
    EXPECT_EQ(rdf(&r), 1);
    EXPECT_EQ(double{r.kp}, 6.0);
    EXPECT_EQ(double{r.ki}, 6.5);
    EXPECT_EQ(double{r.kfcv}, 8.5);
    EXPECT_EQ(double{r.jac}, 0.0);

    r.kd = -4.0;
    EXPECT_EQ(uf(&r), 1);
    const auto sent = Arrived(2).back();
    EXPECT_EQ(sent.number, 1008);
    EXPECT_EQ(At<int32_t>(sent.data.data(), 0), 6);
    // The values rdf stored, with the third replaced by the new kd. They follow the axis number
    // from offset 8 on, 8 bytes apart.
    const double expected[6] = {6.0, 6.5, -4.0, 7.5, 8.0, 8.5};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(At<double>(sent.data.data(), 8 + 8 * i), expected[i]) << i;

    // The controller's packed record replaces the whole record, the axis number included.
    ZmuAxisRecord answer;
    std::memset(&answer, 0x5A, sizeof answer);
    // The request goes out for axis 6, yet the record that comes back says 7, so a reader that
    // kept the caller's axis number would fail the comparison.
    answer.an = 7;
    answer.gf = 0.125;
    std::memcpy(board_->records[6], &answer, sizeof answer);
    EXPECT_EQ(rdap(&r), 1);
    EXPECT_EQ(std::memcmp(&r, &answer, sizeof r), 0);
}

TEST_F(Axis, BitCommands) {
    board_->On(11, [](Command& c) { c.NoResult(); });
    for (int32_t number : {17, 19, 22, 25}) {
        board_->On(number, [number](Command& c) {
            const int32_t axis = c.Int();
            const int32_t bit = c.Int();
            // Packs all three inputs into one number, so swapped arguments show: command 17 with
            // axis 2 and bit 9 gives 17209, swapped it would give 17902.
            c.ReplyInt(number * 1000 + axis * 100 + bit);
        });
    }
    EXPECT_EQ(wrdigob(5, 3, 1), 1);
    EXPECT_EQ(wrasmob(5, 4, 0), 1);
    const auto sent = Arrived(2);
    EXPECT_EQ(sent[0].number, 11);
    EXPECT_EQ(At<int32_t>(sent[0].data.data(), 0), 5);
    EXPECT_EQ(At<int32_t>(sent[0].data.data(), 4), 3);
    EXPECT_EQ(At<int32_t>(sent[0].data.data(), 8), 1);

    const struct {
        const char* name;
        int32_t (*fn)(int32_t, int32_t);
        int32_t number;
    } reads[] = {
        {"rddigib", rddigib, 17}, {"rdasmib", rdasmib, 17}, {"rdifsb", rdifsb, 19},
        {"rdasmsb", rdasmsb, 19}, {"rddigob", rddigob, 22}, {"rdasmob", rdasmob, 22},
        {"rdaxstb", rdaxstb, 25},
    };
    for (const auto& r : reads) EXPECT_EQ(r.fn(2, 9), r.number * 1000 + 209) << r.name;
    board_->On(19, [](Command& c) { c.Result(-1); });
    // A failed bit read returns 0, not -1.
    EXPECT_EQ(rdifsb(2, 9), 0);
}

// Adds nothing to the fixture; it gives the direct readers a suite name of their own.
class DirectReaders : public Axis {};

TEST_F(DirectReaders, TakeTheValuesFromTheControllersAxisRecord) {
    const int axis = 5;
    std::uint8_t* g = board_->gdc(axis);
    // The inputs are chosen so that each quotient is exact and tells which divisor was used:
    // 1000.0 gives 250 with the 4.0 at 880 and 125 with the 8.0 at 904. Likewise 300.0 gives 100
    // or 50, 50.0 gives 25, and 9.0 over 0.5 gives 18.
    Put(g, 40, 1000.0);  // real position
    Put(g, 880, 4.0);    // its divisor
    Put(g, 904, 8.0);    // its second divisor
    Put(g, 48, 300.0);   // desired position
    Put(g, 928, 3.0);
    Put(g, 952, 6.0);
    Put(g, 56, 50.0);  // target position
    Put(g, 976, 2.0);
    Put(g, 64, 9.0);  // desired velocity
    Put(g, 1144, 0.5);
    // Read without a divisor: rdauxf must return exactly this value.
    Put(g, 1512, -2.5);  // auxiliary position copy
    Put<int32_t>(g, 1520, 0x2001);
    Put<int32_t>(g, 8, 4096);
    Put<int32_t>(g, 12, 0x0F0F);
    Put<int32_t>(g, 4, 0x00A0);
    Put(g, 1544, 12.0);  // auxiliary position error

    const struct {
        const char* name;
        RecordCommand fn;
        std::size_t field;
        double value;  // the double or the int32 read
        bool is_double;
    } cases[] = {
        {"rdrp", rdrp, offsetof(ZmuAxisRecord, rp), 250.0, true},
        {"rdrpd", rdrpd, offsetof(ZmuAxisRecord, rp), 125.0, true},
        {"rddp", rddp, offsetof(ZmuAxisRecord, dp), 100.0, true},
        {"rddpd", rddpd, offsetof(ZmuAxisRecord, dp), 50.0, true},
        {"rdtp", rdtp, offsetof(ZmuAxisRecord, tp), 25.0, true},
        {"rddv", rddv, offsetof(ZmuAxisRecord, dv), 18.0, true},
        {"rdauxf", rdauxf, offsetof(ZmuAxisRecord, aux), -2.5, true},
        {"rdaxstf", rdaxstf, offsetof(ZmuAxisRecord, axst), 0x2001, false},
        {"rdlsm", rdlsm, offsetof(ZmuAxisRecord, lsm), 4096, false},
        {"rddigi", rddigi, offsetof(ZmuAxisRecord, digi), 0x0F0F, false},
        {"rdasmi", rdasmi, offsetof(ZmuAxisRecord, digi), 0x0F0F, false},
        {"rddigof", rddigof, offsetof(ZmuAxisRecord, digo), 0x00A0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZmuAxisRecord r;
        // A reader that stored nothing would leave 0x33 bytes in its field and fail the
        // comparison.
        std::memset(&r, 0x33, sizeof r);
        r.an = axis;
        EXPECT_EQ(c.fn(&r), 1);
        if (c.is_double)
            EXPECT_EQ(At<double>(&r, c.field), c.value);
        else
            EXPECT_EQ(At<int32_t>(&r, c.field), static_cast<int32_t>(c.value));
        // An axis outside 0..25 names no record: the field becomes 0.
        r.an = 26;
        c.fn(&r);
        EXPECT_EQ(At<int64_t>(&r, c.field) & (c.is_double ? -1 : 0xFFFFFFFF), 0);
    }
    double error = 0;
    EXPECT_EQ(rdpeaux(axis, &error), 0);
    // The expected 3.0 is 12.0 / 4.0, with the divisor set at 880.
    EXPECT_EQ(error, 3.0);
    // No mailbox command is involved.
    EXPECT_EQ(Arrived(0).size(), 0u);

    // A divisor of 0 gives an infinite value, no error.
    Put(g, 880, 0.0);
    ZmuAxisRecord r{};
    r.an = axis;
    EXPECT_EQ(rdrp(&r), 1);
    EXPECT_TRUE(std::isinf(r.rp));

    // Without a session there is no record to read.
    ZmuClose();
    // Preset to a nonzero value, so the 0.0 below must have been stored by rdrp itself. Its result
    // 39 is the code that InitErrorText words as "no mailbox interface!". The fixture's destructor
    // calls ZmuClose a second time after this test.
    r.rp = 7.0;
    EXPECT_EQ(rdrp(&r), 39);
    EXPECT_EQ(double{r.rp}, 0.0);
}

}  // namespace
