// The board flash of two cards of this process erased at the same time through libzmut5mc.so,
// from two threads: the flash functions' working state (the chip found and its commands) is the
// process's, so the erases of the two cards take turns and each finds its own chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>
#include <memory>
#include <string>
#include <thread>

#include "../fake_board.h"
#include "../test_support.h"
#include "zmut5mc.h"

namespace {

namespace vc = zmu::board::vcard;
using zmut5_test::ClaimedCards;
using zmut5_test::FakeBoard;

constexpr uint32_t kIds[] = {0x461111AB, 0x0180102F};

TEST(TwoCardsFlash, ErasesOnTwoCardsAtOnceEachUseTheirOwnChip) {
    ClaimedCards cards(2);
    setenv("ZMU_VCARDS", cards.bus().c_str(), 1);
    MsgToScreen(0, 0);
    const char* chips[2] = {"29LV650", "28F016SA"};
    std::unique_ptr<FakeBoard> boards[2];
    for (int c = 0; c < 2; ++c) {
        boards[c] = std::make_unique<FakeBoard>(cards[c]);
        boards[c]->Silent(true);
        std::memset(boards[c]->regs().flash_chip, 0, sizeof boards[c]->regs().flash_chip);
        std::strncpy(boards[c]->regs().flash_chip, chips[c],
                     sizeof boards[c]->regs().flash_chip - 1);
    }
    int32_t found = 0;
    ASSERT_EQ(zr_FindPciCards(kIds, 2, &found), 0);
    ASSERT_EQ(found, 2);
    for (int c = 0; c < 2; ++c) {
        ASSERT_EQ(zr_SelectPciCard(c), 0);
        zr_LocalCpuSoftReset2(c, 31);  // the RAM window shows the flash
        ASSERT_EQ(vc::word(boards[c]->regs().window_mode).load(), vc::kWindowFlash);
    }
    const uint32_t sizes[2] = {16u << 20, 4u << 20};  // two chips side by side on each board
    std::vector<vc::Card> views;                      // keep the flash mapped
    std::span<uint8_t> flash[2];
    for (int c = 0; c < 2; ++c)
        flash[c] = views.emplace_back(vc::Card::open(cards[c])).map_flash(sizes[c]);
    int failures[2] = {0, 0};
    std::string last[2];
    // Sectors 1 to 4 of card c's chip erased `rounds` times.
    auto erase = [&](int c, int rounds) {
        static thread_local char text[ZR_LOADER_TEXT_SIZE];
        for (int i = 0; i < 4 * rounds; ++i) {
            const int32_t r = zr_FlashEraseSector(c, 1 + i % 4, text);
            if (r != 0) {
                ++failures[c];
                last[c] = std::to_string(r) + ": " + text;
            }
        }
    };
    // What each card's flash holds after its erases alone, one card after the other.
    std::vector<uint8_t> alone[2];
    for (int c = 0; c < 2; ++c) {
        std::fill(flash[c].begin(), flash[c].end(), 0x00);
        erase(c, 1);
        alone[c].assign(flash[c].begin(), flash[c].end());
        ASSERT_GT(std::count(alone[c].begin(), alone[c].end(), 0xFF), 0) << chips[c];
    }
    for (int c = 0; c < 2; ++c) std::fill(flash[c].begin(), flash[c].end(), 0x00);
    std::thread other(erase, 1, 10);
    erase(0, 10);
    other.join();
    EXPECT_EQ(failures[0], 0) << last[0];
    EXPECT_EQ(failures[1], 0) << last[1];
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE(std::equal(flash[c].begin(), flash[c].end(), alone[c].begin(), alone[c].end()))
            << chips[c];
    zr_CloseMiniPortDriver(-1);
}

}  // namespace
