// RAM test edge cases over a fake window, and the mailbox tools holding the card mutex.
#include <gtest/gtest.h>

#include <set>

#include "zmu/diag/cardmutex.h"
#include "zmu/diag/ramtest.h"

namespace {

using zmu::diag::RamTest;
using zmu::diag::RamTestView;

// Board memory whose chosen words read back wrong.
class FakeWords : public zmu::diag::WordWindow {
  public:
    explicit FakeWords(std::uint64_t n) : mem(n) {}
    std::uint64_t words() const override { return mem.size(); }
    std::uint32_t read(std::uint64_t w) override {
        // A null locked pointer turns this check off, so the RAM tests can use the window without
        // a mutex.
        if (locked != nullptr && !*locked) ++unlocked_accesses;
        // Only the value returned is changed: the top bit is flipped while mem keeps what was
        // written, so a stored 3 reads back as 80000003.
        return bad.count(w) != 0 || all_bad ? mem[w] ^ 0x80000000u : mem[w];
    }
    void write(std::uint64_t w, std::uint32_t v) override {
        if (locked != nullptr && !*locked) ++unlocked_accesses;
        mem[w] = v;
    }
    // Four bytes per word above a base of 0x10000000: word 0x80803 gives 0x1020200C, the address
    // expected in the mismatch test.
    std::uint64_t address(std::uint64_t w) const override { return 0x10000000 + w * 4; }
    std::vector<std::uint32_t> mem;
    std::set<std::uint64_t> bad;
    bool all_bad = false;
    const bool* locked = nullptr;
    int unlocked_accesses = 0;
};

constexpr int kTx49 = 2;
constexpr std::uint64_t kFirst = 0x80800;

TEST(RamTest, GoodMemoryEndsWithNoErrorsAndABeep) {
    FakeWords w(0x81000);
    RamTest t;
    RamTestView v;
    t.Init(&w, kTx49, v);
    EXPECT_EQ(v.memo.front(), "RAM Start Adr: 00080800");
    // Init fills the range with bytes that count up from 0, which read as 0x03020100 and then
    // 0x07060504 in little-endian words.
    EXPECT_EQ(w.mem[kFirst], 0x03020100u);
    EXPECT_EQ(w.mem[kFirst + 1], 0x07060504u);
    EXPECT_EQ(t.Test(&w, kTx49, v), 0);
    EXPECT_EQ(v.memo.back(), "Errors: 0");
    EXPECT_EQ(v.beeps, 1);
    // Test writes its own pattern over the one from Init, each word holding its distance from
    // kFirst.
    EXPECT_EQ(w.mem[kFirst + 5], 5u);  // the running index
}

TEST(RamTest, AnInjectedMismatchIsShownWithAddressExpectedAndFound) {
    FakeWords w(0x81000);
    w.bad = {kFirst + 3};
    RamTest t;
    RamTestView v;
    EXPECT_EQ(t.Test(&w, kTx49, v), 1);
    EXPECT_EQ(v.debug_label, "Mem: 1020200C Soll: 00000003 Ist: 80000003");
    EXPECT_EQ(v.memo, (std::vector<std::string>{v.debug_label, "Errors: 1"}));
    EXPECT_EQ(v.beeps, 0);
}

TEST(RamTest, StopsAfterMoreThan100Errors) {
    FakeWords w(0x81000);
    w.all_bad = true;
    RamTest t;
    RamTestView v;
    // The limit is passed, not met: 100 errors still go on, and the 101st is counted and shown
    // before the run stops.
    EXPECT_EQ(t.Test(&w, kTx49, v), 101);
    // 101 mismatch lines, the abort line and the total make 103.
    ASSERT_EQ(v.memo.size(), 103u);
    EXPECT_EQ(v.memo[101], "Check aborted (max. error reched)!");
    EXPECT_EQ(v.memo[102], "Errors: 101");
}

TEST(RamTest, RefusedWhileTheControllerRunsAndWithoutAWindow) {
    FakeWords w(0x81000);
    w.mem[kFirst] = 0xCAFE;  // the running controller's records
    RamTest t;
    RamTestView v;
    t.InitAndTest(&w, kTx49, 3, true, v);
    EXPECT_EQ(v.memo, std::vector<std::string>{zmu::diag::kRamTestRefused});
    EXPECT_EQ(w.mem[kFirst], 0xCAFEu);

    RamTestView none;
    t.Init(nullptr, kTx49, none);
    EXPECT_EQ(none.memo, std::vector<std::string>{"Ram could not be mapped!\n"});
    // This window still has 0x100 words from kFirst on, so checking the start alone would let it
    // through.
    FakeWords small(0x80900);  // the range does not fit
    RamTestView short_view;
    t.Init(&small, kTx49, short_view);
    EXPECT_EQ(short_view.memo, std::vector<std::string>{"Ram could not be mapped!\n"});
}

TEST(RamTest, InitAndTestCountsItsRuns) {
    FakeWords w(0x81000);
    RamTest t;
    RamTestView v;
    t.InitAndTest(&w, kTx49, 6, false, v);
    EXPECT_EQ(t.counter(), 6);
    EXPECT_EQ(v.debug_label, "Cntr: 6");
    // One beep for each of the six runs without errors.
    EXPECT_EQ(v.beeps, 6);
    EXPECT_TRUE(v.clear_memo);
}

// Records whether it is held; the window counts accesses made without it.
class FlagMutex : public zmu::diag::CardMutex {
  public:
    // The assignment is also the result, so the lock succeeds at once and the timeout is ignored.
    bool lock(std::uint32_t) override { return held = true; }
    void unlock() override { held = false; }
    bool held = false;
};

TEST(MailboxTools, HoldTheCardMutexAroundEveryAccess) {
    FakeWords box(0x30000 / 4 + 2000);
    FlagMutex m;
    box.locked = &m.held;
    box.mem[zmu::diag::kMailboxCommandData / 4 + 1] = 0x1234;
    const auto r = zmu::diag::Benchmark(box, &m, 2);
    EXPECT_EQ(r.lines.size(), 11u);
    // The line shows the byte offset within the window; FakeWords::address would have given a
    // number starting at 0x10000000.
    EXPECT_EQ(r.lines[2], "00006F5C: 00001234");
    zmu::diag::Ci20Test(box, &m, 1000);
    EXPECT_EQ(box.mem[zmu::diag::kMailboxCiOffset / 4 + 20], 1000u);
    int delays = 0;
    zmu::diag::WTest(
        box, &m, [&] { ++delays; }, 50);
    EXPECT_EQ(delays, 50);
    // The counter runs across all three tools, so a single access outside the lock in one of them
    // fails here.
    EXPECT_EQ(box.unlocked_accesses, 0);
    EXPECT_FALSE(m.held);
}

}  // namespace
