// Board interrupts of libzmut5.so on cards made in the test process: the controller raises its
// line to the host through its PIO flag register, and the application's routine runs once per
// raise; simulated interrupts, the mask, the removal, and two cards of one process kept apart.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "fake_board.h"
#include "test_support.h"
#include "zmu/simboard/pio.h"
#include "zmut5.h"

namespace {

using namespace zmut5_test;
namespace vc = zmu::board::vcard;

// The routines ignore their argument, so a counter tells which routine ran, not which card raised
// its line. The counts are atomic because the tests poll them while a routine may be running.
std::atomic<int> g_calls[2];
void RoutineOfCard0(int) {
    g_calls[0].fetch_add(1);
}
void RoutineOfCard1(int) {
    g_calls[1].fetch_add(1);
}

class Interrupts : public testing::Test {
  protected:
    // Both boards exist and ZMU_VCARDS names their bus before zmuinit2 looks for cards. Each test
    // starts with card 0 selected and both counts at zero.
    Interrupts() : cards_(2) {
        setenv("ZMU_VCARDS", cards_.bus().c_str(), 1);
        for (int i = 0; i < 2; ++i) {
            boards_[i] = std::make_unique<FakeBoard>(cards_[i]);
            g_calls[i] = 0;
        }
        ZmuOsInfo info;
        EXPECT_EQ(zmuinit2(&info), 0);
        EXPECT_EQ(zr_SelectPciCard(1), 0);
        EXPECT_EQ(CardSelect(0), 0);
    }
    // The removal acts on the selected card, so each card is selected in turn, before the kit
    // closes. The boards are members and go only after this body, so they are still there during
    // the close.
    ~Interrupts() override {
        for (int i = 0; i < 2; ++i) {
            CardSelect(i);
            ZMUT5_ResetBoardIntRoutine();
        }
        ZmuClose();
        CardSelect(-1);
    }

    // The controller raises its line to the host (PIO flag register, bit 2).
    void Raise(int board) {
        zmu::simboard::PioFlags pio(boards_[board]->regs(), {});
        pio.write32(zmu::simboard::kPioLineReg, vc::kHostIrqBit);
    }
    // Nonzero while a raise has not been acknowledged at the board.
    std::uint32_t Cause(int board) {
        return vc::word(boards_[board]->regs().host_irq).load() & vc::kHostIrqBit;
    }
    std::uint32_t Enabled(int board) {
        return vc::word(boards_[board]->regs().host_irq_enable).load() & vc::kHostIrqBit;
    }

    ClaimedCards cards_;
    // Declared after cards_, so the boards are destroyed before the claim on their card numbers
    // ends.
    std::unique_ptr<FakeBoard> boards_[2];
};

TEST_F(Interrupts, TheRoutineRunsOncePerRaise) {
    ASSERT_EQ(ZMUT5_SetBoardIntRoutine(RoutineOfCard0), 0);
    EXPECT_EQ(Enabled(0), vc::kHostIrqBit) << "the board's source is enabled";
    for (int i = 1; i <= 5; ++i) {
        Raise(0);
        ASSERT_TRUE(Eventually([&] { return g_calls[0] == i; })) << i;
        // A raise only sets a bit. Waiting until it is clear keeps the next raise from merging
        // with this one, which would leave the count short.
        ASSERT_TRUE(Eventually([&] { return Cause(0) == 0; })) << "acknowledged at the board";
    }
    // Gives a surplus call time to show up before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(g_calls[0], 5);
    // A second installation only replaces the routine.
    ASSERT_EQ(ZMUT5_SetBoardIntRoutine(RoutineOfCard1), 0);
    // Card 0 raises, yet the second counter moves, because its routine now serves this card.
    Raise(0);
    ASSERT_TRUE(Eventually([&] { return g_calls[1] == 1; }));
    EXPECT_EQ(g_calls[0], 5);
}

TEST_F(Interrupts, SimulatedInterruptsRunTheRoutine) {
    EXPECT_EQ(ZMUT5_SimulateInterrupt(), 0);  // nothing installed: nothing happens
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Cause(0), 0u);
    ASSERT_EQ(ZMUT5_SetBoardIntRoutine(RoutineOfCard0), 0);
    EXPECT_EQ(ZMUT5_SimulateInterrupt(), 0);
    ASSERT_TRUE(Eventually([&] { return g_calls[0] == 1; })) << "the callback found its cause bit";
    ASSERT_TRUE(Eventually([&] { return Cause(0) == 0; }));
    EXPECT_EQ(ZMUT5_SimulateInterrupt(), 0);
    ASSERT_TRUE(Eventually([&] { return g_calls[0] == 2; }));
}

TEST_F(Interrupts, TheMaskHoldsInterruptsBackAndTheRemovalEndsThem) {
    ASSERT_EQ(ZMUT5_SetBoardIntRoutine(RoutineOfCard0), 0);
    EXPECT_EQ(ZMUT5_SetIntMask(0), 0);
    Raise(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The raise stays pending in the cause bit while masked, so opening the mask below brings the
    // count to 1 without a second raise.
    EXPECT_EQ(g_calls[0], 0);
    EXPECT_EQ(ZMUT5_SetIntMask(1), 0);
    ASSERT_TRUE(Eventually([&] { return g_calls[0] == 1; })) << "the line still up is delivered";

    ZMUT5_ResetBoardIntRoutine();
    EXPECT_EQ(Enabled(0), 0u) << "the board's source is disabled";
    Raise(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(g_calls[0], 1);
    EXPECT_EQ(Cause(0), vc::kHostIrqBit) << "nobody took it";
    // Installed again, it works as before.
    vc::drop_host_irq(boards_[0]->regs());
    // The unserved cause was dropped first, so the count of 2 comes from the new raise alone.
    ASSERT_EQ(ZMUT5_SetBoardIntRoutine(RoutineOfCard0), 0);
    Raise(0);
    ASSERT_TRUE(Eventually([&] { return g_calls[0] == 2; }));
}

TEST_F(Interrupts, TwoCardsKeepTheirEventsApart) {
    ASSERT_EQ(ZMUT5_SetBoardIntRoutine(RoutineOfCard0), 0);
    // Installation applies to the selected card; CardSelect returns the index it selected, hence
    // 1.
    ASSERT_EQ(CardSelect(1), 1);
    ASSERT_EQ(ZMUT5_SetBoardIntRoutine(RoutineOfCard1), 0);
    for (int i = 1; i <= 20; ++i) {
        Raise(1);
        ASSERT_TRUE(Eventually([&] { return g_calls[1] == i; })) << i;
    }
    // Card 1 is still selected here, so delivery to card 0 does not depend on the selection.
    Raise(0);
    ASSERT_TRUE(Eventually([&] { return g_calls[0] == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g_calls[0], 1);
    EXPECT_EQ(g_calls[1], 20);
}

}  // namespace
