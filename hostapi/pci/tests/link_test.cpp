// The link layer of libzmut5.so against controller cards made in the test process: the card
// search in bus order, the mailbox location and directory, packing by the alignment rule, the
// axis list, the waits with their limits and the fatal-access state, the console exchange, the
// running check, card selection and the windows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "fake_board.h"
#include "test_support.h"
#include "zmut5.h"

namespace {

using namespace zmut5_test;
namespace vc = zmu::board::vcard;
namespace wire = zmu::wire;

const uint32_t kIds[] = {0x461111AB, 0x0180102F};

// Virtual card N sits at bus N / 32, slot N % 32.
struct Location {
    unsigned bus, slot;
};
Location LocationOf(unsigned card) {
    return {card / 32, card % 32};
}

template <class T>
T At(const void* base, std::size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(base) + offset, sizeof v);
    return v;
}

class Link : public testing::Test {
  protected:
    explicit Link(unsigned cards = 1) : cards_(cards) {
        setenv("ZMU_VCARDS", cards_.bus().c_str(), 1);
    }
    ~Link() override {
        ZmuClose();
        MsgToScreen(1);
        CardSelect(-1);
    }

    // Search, select and open card 0 on board 0.
    void Open() {
        Board();
        int32_t found = 0;
        ASSERT_EQ(zr_FindPciCards(kIds, 2, &found), 0);
        ASSERT_EQ(zr_SelectPciCard(0), 0);
        ASSERT_EQ(zrMXI_Open(0), 0);
    }
    FakeBoard& Board() {
        if (!board_) board_ = std::make_unique<FakeBoard>(cards_[0]);
        return *board_;
    }
    wire::MxiDev& Mxi() { return Board().mxi(); }

    ClaimedCards cards_;
    std::unique_ptr<FakeBoard> board_;
};

class LinkThreeCards : public Link {
  protected:
    LinkThreeCards() : Link(3) {}
};

TEST_F(LinkThreeCards, SearchFindsTheBoardsInBusOrderAndSearchesOnlyOnce) {
    // The lowest number answers with another vendor's word and does not count.
    vc::Card foreign = vc::Card::create(cards_[0], 1u << 20);
    foreign.regs().pci_config[0] = 0x86;
    foreign.regs().pci_config[1] = 0x80;
    FakeBoard first(cards_[1]);

    // The kit may be opened before the first search; the search still creates the cards.
    EXPECT_EQ(zr_OpenMiniPortDriver(), 1);
    int32_t found = -1;
    ASSERT_EQ(zr_FindPciCards(kIds, 2, &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(PciCardsFound, 1);

    // A board that appears later is not seen while the kit stays open.
    FakeBoard second(cards_[2]);
    ASSERT_EQ(zr_FindPciCards(kIds, 2, &found), 0);
    EXPECT_EQ(found, 1);

    ZmuClose();
    ASSERT_EQ(zr_FindPciCards(kIds, 2, &found), 0);
    EXPECT_EQ(found, 2);
    const struct {
        int32_t card;
        unsigned number;
    } expected[] = {{0, cards_[1]}, {1, cards_[2]}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.card);
        PCIBUSDATA data;
        zr_GetBusDataSelectedCard(e.card, &data);
        const auto at = LocationOf(e.number);
        EXPECT_EQ(data.bus, static_cast<int32_t>(at.bus));
        EXPECT_EQ(data.slot, static_cast<int32_t>(at.slot));
        EXPECT_EQ(data.function, 0);
        EXPECT_EQ(At<uint32_t>(data.config, 0), 0x0180102Fu);
        EXPECT_EQ(zr_GetPciBridgeType(e.card), 2);
        EXPECT_EQ(zr_GetHwBoardType(e.card), 32);
        EXPECT_EQ(zr_GetBoardSubSysDev(e.card), 0x04015A52);
        EXPECT_EQ(zr_GetDevSizeRAM(e.card), 16 << 20);
        EXPECT_EQ(zr_GetOffsetDpramMask(e.card), 0xFFFFFF);
    }
    // Slots without a board hold an object that found nothing; indexes above 7 hold none.
    EXPECT_EQ(zr_GetPciBridgeType(2), 0);
    EXPECT_EQ(zr_SelectPciCard(2), 38);
    PCIBUSDATA none;
    std::memset(&none, 0xA5, sizeof none);
    zr_GetBusDataSelectedCard(9, &none);
    EXPECT_EQ(none.bus, 0);
    EXPECT_EQ(none.config[0], 0);
}

TEST_F(Link, NoCardGivesStatus31AndABeepOnlyWhileMessagesAreOn) {
    {
        StderrCapture err;
        int32_t found = -1;
        EXPECT_EQ(zr_FindPciCards(kIds, 2, &found), 31);
        EXPECT_EQ(found, 0);
        EXPECT_NE(err.text().find('\a'), std::string::npos);
    }
    ZmuClose();
    MsgToScreen(0);
    StderrCapture err;
    int32_t found = -1;
    EXPECT_EQ(zr_FindPciCards(kIds, 2, &found), 31);
    EXPECT_EQ(err.text(), "");
}

TEST_F(Link, TheBankRegisterPlacesTheMailbox) {
    const struct {
        uint32_t bank;
        int32_t status;
        std::ptrdiff_t offset;  // of the mailbox in the RAM window
    } cases[] = {{2, 0, 0}, {0, 0, 0xC0000}, {1, 39, -1}, {3, 39, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bank);
        vc::word(Board().regs().bank).store(c.bank);
        int32_t found = 0;
        ASSERT_EQ(zr_FindPciCards(kIds, 2, &found), 0);
        ASSERT_EQ(zr_SelectPciCard(0), 0);
        EXPECT_EQ(zrMXI_Open(0), c.status);
        EXPECT_EQ(zr_GetRegBank16m(0), static_cast<int32_t>(c.bank));
        void* mailbox = reinterpret_cast<void*>(1);
        void* got = zrMXI_GetpMxiDev(0, &mailbox);
        EXPECT_EQ(got, mailbox);
        auto* ram = static_cast<std::uint8_t*>(zr_GetAppPointerSCS0(0));
        ASSERT_NE(ram, nullptr);
        EXPECT_EQ(mailbox, c.offset < 0 ? nullptr : ram + c.offset);
        ZmuClose();
    }
}

TEST_F(Link, TheDirectoryGivesTheAreasAndALyingOneGivesNone) {
    Open();
    auto* ram = static_cast<std::uint8_t*>(zr_GetAppPointerSCS0(0));
    auto* mxi = static_cast<std::uint8_t*>(zrMXI_GetpMxiDev(0, nullptr));
    ASSERT_EQ(mxi, ram);
    void* p = nullptr;
    EXPECT_EQ(zrMXI_GetpGDC(0, 3, &p), ram + kGdcAt + 3 * kGdcStride);
    EXPECT_EQ(p, ram + kGdcAt + 3 * kGdcStride);
    EXPECT_EQ(zrMXI_GetpGDC(0, 25, nullptr), ram + kGdcAt + 25 * kGdcStride);
    EXPECT_EQ(zrMXI_GetpGDC(0, 26, &p), nullptr);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(zrMXI_GetpGDC(0, -1, nullptr), nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(zrMXI_GetpCI(0, nullptr)), mxi + 141152);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(zrMXI_GetpCD(0, nullptr)), mxi + 145152);
    EXPECT_EQ(zrMXI_GetpSysGlobal(0, nullptr), ram + kSysGlobalAt);
    EXPECT_EQ(zrMXI_GetpOSTRACE(&p), 204);
    EXPECT_EQ(p, ram + kOstraceAt);
    EXPECT_EQ(zrMXI_GetpHANDSHAKE(&p), 8);
    EXPECT_EQ(p, ram + kHandshakeAt);
    // The controller's PCI-configuration table holds the headers of the bus: here our card's.
    EXPECT_EQ(At<uint32_t>(ram + kPciConfigAt, 0), 0x0180102Fu);
    EXPECT_EQ(At<uint32_t>(ram + kPciConfigAt, 64), 0u);

    // Areas that leave the window, or a stride too short for the words the host reads.
    const struct {
        const char* what;
        void (*spoil)(wire::MxiDev&);
    } lies[] = {
        {"GDC beyond the window", [](wire::MxiDev& m) { m.gdcpos = 0xFFFF00; }},
        {"GDC stride too short", [](wire::MxiDev& m) { m.gdcsize = 8; }},
        {"OSTRACE larger than the window", [](wire::MxiDev& m) { m.ostracesize = 0x7FFFFFFF; }},
        {"SysGlobal at the mailbox", [](wire::MxiDev& m) { m.sysglobalpos = 0; }},
    };
    for (const auto& lie : lies) {
        SCOPED_TRACE(lie.what);
        const wire::MxiDev saved = Mxi();
        lie.spoil(Mxi());
        ASSERT_EQ(zrMXI_Open(0), 0);
        const bool gdc = zrMXI_GetpGDC(0, 0, nullptr) != nullptr;
        const bool sysglobal = zrMXI_GetpSysGlobal(0, nullptr) != nullptr;
        const int32_t ostrace = zrMXI_GetpOSTRACE(&p);
        std::memcpy(&Mxi(), &saved, sizeof saved);
        EXPECT_EQ(gdc, std::string(lie.what).find("GDC") == std::string::npos);
        EXPECT_EQ(sysglobal, std::string(lie.what).find("SysGlobal") == std::string::npos);
        EXPECT_EQ(ostrace == 0, std::string(lie.what).find("OSTRACE") != std::string::npos);
    }
}

TEST_F(Link, ParametersAndRepliesFollowTheAlignmentRule) {
    Open();
    Board().Silent(true);
    zrMXI_RstMxiPtrs(0);
    const int32_t three = 3, seven = 7;
    const double one_and_half = 1.5;
    const char x = 'x';
    zrMXI_LongToLink(0, &three);
    zrMXI_DoubleToLink(0, &one_and_half);  // 4 bytes of gap
    zrMXI_WriteLink(0, "abc", 3, 1);
    zrMXI_ByteToLink(0, &x);
    zrMXI_LongToLink(0, &seven);
    const uint8_t* data = Mxi().cmddata;
    EXPECT_EQ(At<int32_t>(data, 0), 3);
    EXPECT_EQ(At<double>(data, 8), 1.5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data + 16), 4), "abcx");
    EXPECT_EQ(At<int32_t>(data, 20), 7);

    // The reply area starts 4 bytes past an 8-byte boundary: a first double lies 4 bytes in.
    uint8_t* reply = Mxi().replydata;
    const double d = -2.25;
    const int32_t i = 41;
    std::memcpy(reply + 4, &d, 8);
    std::memcpy(reply + 12, &i, 4);
    std::memcpy(reply + 20, "zz", 2);  // an 8-aligned block after the int32 ending at 16
    double got_d = 0;
    int32_t got_i = 0;
    char got_block[2] = {};
    EXPECT_EQ(zrMXI_DoubleFromLink(0, &got_d), 8);
    EXPECT_EQ(zrMXI_LongFromLink(0, &got_i), 4);
    EXPECT_EQ(zrMXI_ReadLink(0, got_block, 2, 8), 2);
    EXPECT_EQ(got_d, -2.25);
    EXPECT_EQ(got_i, 41);
    EXPECT_EQ(std::string(got_block, 2), "zz");
}

TEST_F(Link, ItemsThatLeaveTheirAreaAreRefusedWhole) {
    Open();
    Board().Silent(true);
    zrMXI_RstMxiPtrs(0);
    std::vector<uint8_t> big(102401, 0xEE);
    std::memset(Mxi().cmddata, 0, 16);
    zrMXI_WriteLink(0, big.data(), static_cast<int32_t>(big.size()), 1);  // one byte too many
    zrMXI_WriteLink(0, big.data(), -1, 1);
    zrMXI_WriteLink(0, big.data(), 4, 3);  // not a power of two
    const int32_t five = 5;
    zrMXI_LongToLink(0, &five);
    EXPECT_EQ(At<int32_t>(Mxi().cmddata, 0), 5);  // nothing before it moved the pointer
    EXPECT_EQ(Mxi().cmddata[4], 0);

    zrMXI_RstMxiPtrs(0);
    zrMXI_WriteLink(0, big.data(), 102400, 1);  // exactly the command data
    EXPECT_EQ(Mxi().cmddata[102399], 0xEE);
    zrMXI_ByteToLink(0, "q");  // full: refused, the result word behind the data stays
    EXPECT_EQ(Mxi().result, 0);

    std::vector<uint8_t> out(wire::kMxiDevSize);
    EXPECT_EQ(
        zrMXI_ReadLink(0, out.data(),
                       static_cast<int32_t>(wire::kMxiDevSize - wire::kMxiReplyDataOffset + 1), 1),
        0);
    EXPECT_EQ(
        zrMXI_ReadLink(0, out.data(),
                       static_cast<int32_t>(wire::kMxiDevSize - wire::kMxiReplyDataOffset), 1),
        static_cast<int32_t>(wire::kMxiDevSize - wire::kMxiReplyDataOffset));
    EXPECT_EQ(zrMXI_ByteFromLinkVoid(0), 0);  // at the end
}

TEST_F(Link, TheAxisListSendsItsExtraWordsAndLosesTheirFlags) {
    Open();
    Board().Silent(true);
    const struct {
        const char* what;
        std::vector<uint32_t> list;
        std::vector<uint32_t> wire;  // empty: refused, nothing written
        uint32_t count_after;
    } cases[] = {
        {"plain", {2, 4, 5, 99}, {2, 4, 5}, 2},
        {"bit 31", {0x80000002, 0, 1, 7}, {0x80000002, 0, 1, 7}, 2},
        {"bit 29", {0x20000001, 3, 8, 9}, {0x20000001, 3, 8, 9}, 1},
        {"bits 31 and 29", {0xA0000001, 6, 7, 8, 9}, {0xA0000001, 6, 7, 8, 9}, 1},
        {"more axes than the command data holds", {0x80FFFFFF, 1}, {}, 0x80FFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(Mxi().cmddata, 0xCC, 64);
        std::vector<int32_t> list(c.list.begin(), c.list.end());
        zrMXI_RstMxiPtrs(0);
        zrMXI_SendAchsTab(0, list.data());
        EXPECT_EQ(static_cast<uint32_t>(list[0]), c.count_after);
        if (c.wire.empty()) {
            EXPECT_EQ(Mxi().cmddata[0], 0xCC);
            continue;
        }
        for (std::size_t k = 0; k < c.wire.size(); ++k)
            EXPECT_EQ(At<uint32_t>(Mxi().cmddata, 4 * k), c.wire[k]);
        EXPECT_EQ(Mxi().cmddata[4 * c.wire.size()], 0xCC);
        // A second send of the same list carries no extra words any more.
        zrMXI_RstMxiPtrs(0);
        zrMXI_SendAchsTab(0, list.data());
        EXPECT_EQ(At<uint32_t>(Mxi().cmddata, 0), c.count_after);
    }
}

TEST_F(Link, SendKindsWaitForTheirWord) {
    // 4000 is an ordinary command with the long wait (the 3 ms probe limit of 2500 is too short
    // for a fake controller thread on a busy machine).
    Open();
    Board().On(3021, [](Command& c) { c.Result(7); });  // another answer than the echo
    Board().On(4000, [](Command& c) { c.ReplyInt(1); });
    Board().On(57, [](Command& c) { c.NoResult(); });
    EXPECT_EQ(zrMXI_OpCodeToLinkW(0, 4000), 0);
    EXPECT_EQ(zrMXI_OpCodeToLinkW(0, 114), -1);  // unknown to the controller
    EXPECT_EQ(zrMXI_OpCodeToLinkZ(0, 3021), 7);
    EXPECT_EQ(zrMXI_OpCodeToLinkZ(0, 4000), 0);
    EXPECT_EQ(zrMXI_OpCodeToLinkC(0, 57), 0);
    EXPECT_EQ(zrMXI_TxWaitCommand(0), 0);
    EXPECT_EQ(zrMXI_CheckZrmosBusy(0), 0);
    zrMXI_OpCodeToLinkMTX(0, 4000);
    ASSERT_TRUE(Eventually([&] { return Board().received().size() == 6; }));
    EXPECT_EQ(Board().received().back().number, 4000);
}

TEST_F(Link, AShortTimeOutFailsLaterShortWaitsAtOnceWithoutWriting) {
    Open();
    Board().Silent(true);
    EXPECT_EQ(zrMXI_OpCodeToLinkW(0, 2500), -4);  // about 3 ms
    EXPECT_EQ(Mxi().command, 2500);
    Mxi().command = 0;
    EXPECT_EQ(zrMXI_OpCodeToLinkW(0, 2500), -4);
    EXPECT_EQ(Mxi().command, 0);  // not written again
    EXPECT_EQ(zrMXI_TxWaitCommandShort(0), -3);

    // Once the errors are cleared, commands are written again. The recovery is checked with
    // waits of the long limit: a busy machine may not schedule the fake controller within the
    // 3 ms of a short wait.
    EXPECT_EQ(zr_ClearFatalAccessErrors(0), 0);
    Board().Silent(false);
    EXPECT_EQ(zrMXI_OpCodeToLinkW(0, 4711), -1);  // written; the fake controller does not know it
    EXPECT_EQ(zrMXI_TxWaitCommand(0), 0);
}

TEST_F(Link, ALongTimeOutFailsTheCardUntilItsSessionStartsAgain) {
    Open();
    Board().Silent(true);
    EXPECT_EQ(zrMXI_OpCodeToLinkW(0, 56), -4);  // about 5 s
    Mxi().command = 0;
    std::memset(Mxi().cmddata, 0, 16);
    Board().Silent(false);

    // Every command now fails at once and writes nothing.
    ZmuAxisRecord r{};
    r.an = 1;
    r.jac = 9.5;
    EXPECT_EQ(wrjac(&r), -4);
    EXPECT_EQ(rdjac(&r), -4);
    EXPECT_EQ(zrMXI_OpCodeToLinkC(0, 57), -4);
    zrMXI_OpCodeToLink(0, 57);
    EXPECT_EQ(Mxi().command, 0);
    EXPECT_EQ(At<int32_t>(Mxi().cmddata, 0), 0);
    EXPECT_TRUE(Board().received().empty());

    ASSERT_EQ(zrMXI_Open(0), 0);
    Board().On(26, [](Command& c) {
        c.Int();
        c.ReplyDouble(4.0);
    });
    EXPECT_EQ(rdjac(&r), 1);
    EXPECT_EQ(double{r.jac}, 4.0);
}

TEST_F(Link, ConsoleInputThatDoesNotFitIsDroppedButTheDoorbellRings) {
    Open();
    zrMXI_MonitorWriteData(0, "help\r", 5);
    EXPECT_EQ(Mxi().console.incount, 5);
    EXPECT_EQ(std::string(Mxi().console.inbuf, 5), "help\r");
    ASSERT_TRUE(Eventually([&] { return Board().console_doorbells() == 1; }));

    std::vector<char> much(10234, 'm');  // 5 + 10234 > 10238
    zrMXI_MonitorWriteData(0, much.data(), static_cast<int32_t>(much.size()));
    EXPECT_EQ(Mxi().console.incount, 5);
    EXPECT_EQ(Mxi().console.inbuf[5], 0);
    ASSERT_TRUE(Eventually([&] { return Board().console_doorbells() == 2; }));
    EXPECT_EQ(Mxi().console.termsema, 0);

    zrMXI_MonitorWriteData(0, nullptr, 3);
    zrMXI_MonitorWriteData(0, "x", 0);
    EXPECT_EQ(Mxi().console.incount, 5);
}

TEST_F(Link, ConsoleOutputIsReadOnceAndImplausibleIndexesGiveNothing) {
    Open();
    std::vector<char> buffer(10240);
    std::memcpy(Mxi().console.outbuf, "PMON> ready", 11);
    Mxi().console.outwritten = 11;
    Mxi().console.outtaken = 6;
    EXPECT_EQ(zrMXI_MonitorReadData(0, buffer.data()), 5);
    EXPECT_EQ(std::string(buffer.data(), 5), "ready");
    EXPECT_EQ(Mxi().console.outtaken, 11);
    EXPECT_EQ(zrMXI_MonitorReadData(0, buffer.data()), 0);

    const struct { int32_t written, taken; } bad[] = {{20000, 0}, {5, -1}, {0, 0}, {4, 9}};
    for (const auto& b : bad) {
        Mxi().console.outwritten = b.written;
        Mxi().console.outtaken = b.taken;
        EXPECT_EQ(zrMXI_MonitorReadData(0, buffer.data()), 0) << b.written << " " << b.taken;
    }
}

TEST_F(Link, TheRunningCheckPostsCommand78AndNeverOverwritesAPendingCommand) {
    Open();
    EXPECT_EQ(zrMXI_CheckZrMosRunning(0, 0.1), 1);
    EXPECT_EQ(Board().received().back().number, 78);

    Board().Silent(true);
    EXPECT_EQ(zrMXI_CheckZrMosRunning(0, 0.1), 0);
    EXPECT_EQ(Mxi().command, 78);

    Mxi().command = 57;  // a command the controller has not taken
    EXPECT_EQ(zrMXI_CheckZrMosRunning(0, 0.1), 0);
    EXPECT_EQ(Mxi().command, 57);
    Mxi().command = 0;

    ZmuClose();
    EXPECT_EQ(zrMXI_CheckZrMosRunning(0, 0.1), 0);  // no kit, no card
}

TEST_F(Link, CardSelectionAndWindows) {
    Board();
    ZmuOsInfo info;
    ASSERT_EQ(zmuinit2(&info), 0);  // the start counts the cards that CardSelect knows
    EXPECT_EQ(CardSelect(1), -1);   // only one card
    EXPECT_EQ(SelectedCard(), 0);
    EXPECT_EQ(CardSelect(0), 0);

    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(zr_MapPhysMem(8, 0, &p), 50);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(zr_MapPhysMem(0, 0, &p), 0);
    EXPECT_EQ(p, zr_GetAppPointerSCS0(0));
    EXPECT_EQ(p, GetAppPointerSCS0(0));
    EXPECT_EQ(zr_MapPhysMem(0, 1, &p), 36);  // decoded register by register: no host address
    EXPECT_EQ(p, nullptr);
    {
        MsgToScreen(0);
        EXPECT_EQ(zr_MapPhysMem(0, 2, &p), 35);  // not a window of a TX49 board
        EXPECT_EQ(zr_MapPhysMem(0, 15, &p), 35);
        EXPECT_EQ(zr_MapPhysMem(0, -1, &p), 35);
    }
    // The board timer runs at the directory's bus clock.
    const int32_t t0 = zr_ReadTimer(0);
    zr_Delay(0, 0.01);
    EXPECT_NE(zr_ReadTimer(0), t0);
}

TEST_F(Link, TheSoftResetWritesTheBootModeAndRestoresTheHeader) {
    Open();
    vc::VcardRegs& regs = Board().regs();
    uint8_t before[256];
    std::memcpy(before, regs.pci_config, sizeof before);
    const uint32_t resets = vc::word(regs.reset_request).load();
    regs.pci_config[0x40] = 0x77;
    zr_LocalCpuSoftReset2(0, 3);
    EXPECT_EQ(vc::word(regs.boot_value).load() & 0xFF, 3u);
    EXPECT_EQ(vc::word(regs.reset_request).load(), resets + 1);
    EXPECT_EQ(regs.pci_config[0x40], 0);
    EXPECT_EQ(std::memcmp(regs.pci_config, before, sizeof before), 0);
    EXPECT_EQ(zrMXI_GetpMxiDev(0, nullptr), zr_GetAppPointerSCS0(0));  // located again
    // Warm and FPGA resets belong to the other board family: nothing happens here.
    zr_LocalCpuWarmReset(0);
    zr_FlexReset(0);
    EXPECT_EQ(vc::word(regs.reset_request).load(), resets + 1);
}

TEST_F(Link, HostMemoryBlocksHaveABusAddressAndAreFreedOnce) {
    void* block = nullptr;
    uint32_t bus_address = 0;
    ASSERT_EQ(allocPhysMem(&block, &bus_address, 4096), 0);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(bus_address, 0x40000000u);
    std::memset(block, 0x5A, 4096);
    EXPECT_EQ(freePhysMem(block), 0);
    EXPECT_NE(freePhysMem(block), 0);
    EXPECT_NE(allocPhysMem(nullptr, &bus_address, 4096), 0);
}

TEST_F(Link, TheBusDataTextDescribesTheHeader) {
    Open();
    const auto at = LocationOf(cards_[0]);
    std::string text(ZR_BUS_DATA_TEXT_SIZE, '\0');
    zr_GetBusDataSelectedCardText(0, text.data());
    text.resize(std::strlen(text.c_str()));
    const std::string expected_lines[] = {
        "PCI BUS DATA: bus = " + std::to_string(at.bus) + " / device = " + std::to_string(at.slot) +
            " / function = 0\n",
        "  vendorID = 0x102f\n",
        "  deviceID = 0x180\n",
        "  headerType = PCI_DEVICE_TYPE\n",
        "  subVendorID = 0x5a52\n",
        "  subSystemID = 0x401\n",
        "  pDeviceSpecific:   \n",
    };
    for (const std::string& line : expected_lines)
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_NE(text.find("  baseAddresses[ 2 ] = ["), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");  // not multifunction

    std::strcpy(text.data(), "stale");
    zr_GetBusDataSelectedCardText(8, text.data());
    EXPECT_STREQ(text.c_str(), "");
}

}  // namespace
