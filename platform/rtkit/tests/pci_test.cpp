// Card discovery on the virtual bus, the card's windows, port I/O and
// configuration space, each checked against the board side of the card.
#include "zmu/rtkit/pci.h"

#include "testcards.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace zmu::rtkit;
using zmu::rtkit::test::Boards;
using zmu::rtkit::test::first_test_card;
using zmu::rtkit::test::kTestCards;
namespace vc = zmu::board::vcard;

namespace {

PciBus test_bus() {
    return PciBus(first_test_card(), kTestCards);
}

std::vector<unsigned> card_numbers(const std::vector<PciFunction>& fs) {
    std::vector<unsigned> out;
    for (const PciFunction& f : fs)
        out.push_back(f.location.bus * 32 + f.location.slot - first_test_card());
    return out;
}

}  // namespace

TEST(Discovery, NoCardNoneFound) {
    EXPECT_TRUE(test_bus().scan().empty());
    EXPECT_TRUE(test_bus().find().empty());
}

TEST(Discovery, CardsByVendorDeviceInBusSlotOrder) {
    Boards boards;
    boards.create(3);
    boards.create(1);
    vc::Card& foreign = boards.create(2);
    const uint8_t other_ids[4] = {0x78, 0x56, 0x34, 0x12};
    std::memcpy(foreign.regs().pci_config, other_ids, 4);
    vc::Card& half = boards.create(4);  // a page the board has not finished setting up
    vc::word(half.regs().magic).store(0);
    vc::Card& absent = boards.create(5);  // a function that does not answer
    std::memset(absent.regs().pci_config, 0xFF, 4);

    PciBus bus = test_bus();
    EXPECT_EQ(card_numbers(bus.scan()), (std::vector<unsigned>{1, 2, 3}));
    std::vector<PciFunction> cards = bus.find();  // the two card families
    ASSERT_EQ(card_numbers(cards), (std::vector<unsigned>{1, 3}));
    EXPECT_EQ(cards[0].location, PciBus::location_of(first_test_card() + 1));
    EXPECT_EQ(cards[0].vendor_device(), kVendorDeviceTx49);
    EXPECT_EQ(cards[0].subsystem(), 0x04015A52u);
    EXPECT_NE(cards[0].bar(2), 0u);

    const uint32_t only_other[] = {0, 0x12345678};
    EXPECT_EQ(card_numbers(bus.find(only_other)), (std::vector<unsigned>{2}));
    const uint32_t only_gt[] = {kVendorDeviceGt64115};
    EXPECT_TRUE(bus.find(only_gt).empty());
    // A bus over fewer card numbers sees only its own.
    EXPECT_EQ(PciBus(first_test_card(), 2).find().size(), 1u);
}

// The PCI cards that a board program simulates beside its card are functions 1 to 7 of the
// card's slot, after the card; they are never taken for a card of the family, and none opens.
TEST(Discovery, SimulatedCardsBesideABoardAreFurtherFunctionsOfItsSlot) {
    Boards boards;
    vc::Card& card = boards.create(1);
    const uint8_t first[8] = {0xB5, 0x10, 0x50, 0x90, 0, 0, 0, 0};
    const uint8_t silent[4] = {0xFF, 0xFF, 0xFF, 0xFF};  // an entry that does not answer
    const uint8_t second[4] = {0x86, 0x80, 0x34, 0x12};
    std::memcpy(card.regs().pci_peers[0], first, sizeof first);
    card.regs().pci_peers[0][16] = 0x01;  // BAR0: I/O at 0
    std::memcpy(card.regs().pci_peers[1], silent, sizeof silent);
    std::memcpy(card.regs().pci_peers[2], second, sizeof second);
    for (std::size_t k = 3; k < vc::kMaxPciPeers; ++k)  // beyond the count
        std::memcpy(card.regs().pci_peers[k], second, sizeof second);
    card.regs().pci_peer_count = 3;
    boards.create(2);

    PciBus bus = test_bus();
    const std::vector<PciFunction> all = bus.scan();
    ASSERT_EQ(all.size(), 4u);
    const PciLocation at = PciBus::location_of(first_test_card() + 1);
    EXPECT_EQ(all[0].location, at);
    EXPECT_EQ(all[1].vendor_device(), 0x905010B5u);
    EXPECT_EQ(all[1].bar(0), 1u);
    EXPECT_EQ(all[1].location, (PciLocation{at.bus, at.slot, 1}));
    EXPECT_EQ(all[2].vendor_device(), 0x12348086u);
    EXPECT_EQ(all[2].location, (PciLocation{at.bus, at.slot, 3}));
    EXPECT_EQ(all[3].location, PciBus::location_of(first_test_card() + 2));
    EXPECT_EQ(card_numbers(bus.find()), (std::vector<unsigned>{1, 2}));
    std::error_code ec;
    EXPECT_EQ(bus.open(all[1].location, &ec), nullptr);
    // A count beyond the table is held to it.
    card.regs().pci_peer_count = 1000;
    EXPECT_EQ(bus.scan().size(), 2u + vc::kMaxPciPeers - 1);
}

TEST(Discovery, OpenRefusesMissingAndForeignLocations) {
    Boards boards;
    boards.create(0);
    PciBus bus = test_bus();
    std::error_code ec;
    EXPECT_NE(bus.open(PciBus::location_of(first_test_card()), &ec), nullptr);
    EXPECT_FALSE(ec);
    EXPECT_EQ(bus.open(PciBus::location_of(first_test_card() + 1), &ec), nullptr);  // nothing there
    EXPECT_TRUE(ec);
    EXPECT_EQ(PciBus(first_test_card() + 1, 2).open(PciBus::location_of(first_test_card()), &ec),
              nullptr);
    EXPECT_EQ(bus.open({0, 0, 1}, &ec), nullptr);  // function 1 does not exist
}

class CardTest : public testing::Test {
  protected:
    void SetUp() override {
        board_ = &boards_.create(0);
        card_ = test_bus().open(PciBus::location_of(first_test_card()));
        ASSERT_NE(card_, nullptr);
    }
    vc::VcardRegs& regs() { return board_->regs(); }

    Boards boards_;
    vc::Card* board_ = nullptr;
    std::unique_ptr<Card> card_;
};

TEST_F(CardTest, RamWindowIsTheBoardsRam) {
    std::span<uint8_t> ram = card_->ram();
    ASSERT_EQ(ram.size(), 1u << 20);
    board_->ram()[28500] = 57;
    EXPECT_EQ(ram[28500], 57);
    ram[130904] = 0xAB;
    EXPECT_EQ(board_->ram()[130904], 0xAB);
}

TEST_F(CardTest, RegisterWindowRingsDoorbellsAndHandlesTheInterruptRegisters) {
    zmu::board::RegBlock& r = card_->registers();
    r.write32(kRegDoorbell, 1);
    EXPECT_EQ(vc::take_doorbell(regs(), vc::kDoorbellCommand), vc::kDoorbellCommand);
    r.write32(kRegDoorbell, 2048);
    EXPECT_EQ(vc::take_doorbell(regs(), vc::kDoorbellConsole | vc::kDoorbellCommand),
              vc::kDoorbellConsole);

    r.write32(kRegIrqEnable, kIrqCauseBit);
    EXPECT_EQ(regs().host_irq_enable, kIrqCauseBit);
    EXPECT_EQ(r.read32(kRegDoorbell) & kIrqCauseBit, 0u);
    vc::raise_host_irq(regs());
    EXPECT_EQ(r.read32(kRegDoorbell) & kIrqCauseBit, kIrqCauseBit);
    r.write32(kRegDoorbell, kIrqCauseBit);  // acknowledge
    EXPECT_EQ(regs().host_irq & kIrqCauseBit, 0u);

    // The board timer as the host reads it lies between two board-side readings.
    uint32_t before = vc::board_timer(regs(), vc::monotonic_ns());
    uint32_t t = r.read32(kRegBoardTimer);
    uint32_t after = vc::board_timer(regs(), vc::monotonic_ns());
    EXPECT_LE(t - before, after - before);
}

TEST_F(CardTest, PortIoReadsTheBankAndResetsTheBoard) {
    zmu::board::RegBlock& io = card_->io_ports();
    EXPECT_EQ(io.read32(kPortBank), 2u);  // set up by the board
    EXPECT_EQ(io.read8(kPortBank), 2u);
    vc::word(regs().bank).store(0);
    EXPECT_EQ(io.read32(kPortBank), 0u);

    io.write32(kPortBank, 0x11);
    EXPECT_EQ(regs().boot_value, 0x11u);
    io.write8(kPortBank, 3);
    EXPECT_EQ(regs().boot_value, 3u);

    // The soft-reset sequence: boot mode, hold, reset; the board sees one
    // reset request and is woken by it.
    uint32_t seen = 99;
    std::thread board([&] {
        while (vc::word(regs().reset_request).load() == 0)
            vc::futex_wait(regs().reset_request, 0, 5'000'000'000);
        seen = vc::word(regs().reset_request).load();
    });
    io.write8(kPortBank, 0);
    io.write8(kPortResetHold, 1);
    EXPECT_EQ(regs().reset_request, 0u);  // the hold alone resets nothing
    io.write8(kPortReset, 1);
    board.join();
    EXPECT_EQ(seen, 1u);
    EXPECT_EQ(regs().boot_value, 0u);
    io.write8(kPortResetHold, 1);  // rewriting the hold does not repeat the reset
    EXPECT_EQ(regs().reset_request, 1u);
    io.write32(kPortReset, 0x00010001);
    EXPECT_EQ(regs().reset_request, 2u);
}

TEST_F(CardTest, ConfigSpaceIdentificationIsReadOnly) {
    EXPECT_EQ(card_->read_config(0x00), kVendorDeviceTx49);
    card_->write_config(0x40, 0);
    card_->write_config(0x41,
                        0x12345678);  // dword access: the low bits of the register are ignored
    EXPECT_EQ(card_->read_config(0x40), 0x12345678u);
    EXPECT_EQ(regs().pci_config[0x40], 0x78);
    for (uint32_t reg : {0x00u, 0x08u, 0x2Cu}) {
        uint32_t was = card_->read_config(reg);
        card_->write_config(reg, 0);
        EXPECT_EQ(card_->read_config(reg), was) << reg;
    }
    // Writing the saved header back (as after a reset) restores the writable part.
    PciFunction saved = card_->function();
    card_->write_config(0x04, 0);
    for (uint32_t reg = 0; reg < 256; reg += 4) card_->write_config(reg, saved.config_dword(reg));
    EXPECT_EQ(card_->function().config, saved.config);
}

TEST_F(CardTest, FlashModeShowsTheBoardFlashInTheRamWindow) {
    vc::Card& board = *board_;
    board.set_flash_chip("29LV400B");
    zmu::board::RegBlock& io = card_->io_ports();
    zmu::board::RegBlock& ram = card_->ram_bus();
    card_->ram()[0] = 0x12;
    EXPECT_EQ(ram.read8(0), 0x12) << "RAM until a reset into flash mode";

    io.write8(kPortBank, vc::kBootFlashMode);
    io.write8(kPortReset, 1);
    EXPECT_EQ(regs().window_mode, vc::kWindowFlash);
    EXPECT_EQ(ram.read32(0), 0xFFFFFFFFu) << "the erased flash";
    ram.write32(0x5555 * 4, 0x00AA00AA);
    ram.write32(0x2AAA * 4, 0x00550055);
    ram.write32(0x5555 * 4, 0x00A000A0);
    ram.write32(0x40, 0x01020304);
    std::span<uint8_t> flash = board.map_flash(0x100000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the program time of the chips
    EXPECT_EQ(ram.read32(0x40), 0x01020304u);
    EXPECT_EQ(flash[0x40], 0x04) << "the card's flash object holds the programmed word";
    EXPECT_EQ(card_->ram()[0x40], 0) << "not the RAM";

    io.write8(kPortBank, vc::kBootNormal);
    io.write8(kPortReset, 1);
    EXPECT_EQ(regs().window_mode, vc::kWindowRam);
    EXPECT_EQ(ram.read8(0), 0x12);
    // A card without flash chips shows nothing in flash mode.
    board.set_flash_chip("");
    io.write8(kPortBank, vc::kBootFlashMode);
    io.write8(kPortReset, 1);
    EXPECT_EQ(card_->ram_bus().read32(0x40), 0u);
}
