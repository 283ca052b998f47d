// The simulated link adapter from both ends, the kit's port access and the card driver's port
// request and refusals.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "zmu/portio/adapter.h"
#include "zmu/portio/carddriver.h"
#include "zmu/portio/kit.h"
#include "zmu/testing/t4bases.h"

namespace zmu::portio {
namespace {

using namespace std::chrono_literals;

// Drives a simulated adapter from both ends: the kit or the card driver plays the host through
// port numbers, while adapter_ plays the controller behind the link. The fixture takes a base no
// other test process holds, creates the adapter there with queues of depth one and claims it
// through the kit, so tests start with a working port range. Some tests then destroy the adapter
// to see how both host paths answer when it is gone.
class AdapterTest : public ::testing::Test {
  protected:
    // The adapter must exist before the claim, which would otherwise find nothing to attach.
    void SetUp() override {
        adapter_ = Adapter::Create(claim_.base(), 1);
        ASSERT_NE(adapter_, nullptr);
        ASSERT_EQ(Kit().open(), 0);
        ASSERT_EQ(Kit().claim(claim_.base(), 32, 0x10000), 0);
    }
    std::uint32_t port(std::uint32_t offset) const { return claim_.base() + offset; }
    // A deadline for Take and Give, so that a byte that does not come fails the test instead of
    // hanging it.
    Adapter::Clock::time_point Soon() const { return Adapter::Clock::now() + 2s; }

    // Declared before adapter_ and so destroyed after it: the adapter is gone before another
    // process can take the base.
    zmu::testing::ClaimedBase claim_;
    std::unique_ptr<Adapter> adapter_;
};

// Needs no claimed base, since each Create here is refused for its base or its depth.
TEST(AdapterBases, OnlyMultiplesOf32From0x200To0x3FF) {
    for (std::uint32_t b : {0x200u, 0x220u, 0x300u, 0x3E0u}) EXPECT_TRUE(ValidBase(b)) << b;
    for (std::uint32_t b : {0x0u, 0x1E0u, 0x210u, 0x400u, 0x3FFu}) EXPECT_FALSE(ValidBase(b)) << b;
    std::error_code ec;
    EXPECT_EQ(Adapter::Create(0x210, 1, &ec), nullptr);
    EXPECT_EQ(Adapter::Create(0x200, 0, &ec), nullptr);
    EXPECT_EQ(Adapter::Create(0x200, kMaxDepth + 1, &ec), nullptr);
}

TEST_F(AdapterTest, DepthOneQueuesMoveBytesBothWaysWithTheStatusBits) {
    const KitServices& kit = Kit();
    // At rest there is nothing to read and room to write, hence 0 and 1 in the lowest status bits.
    EXPECT_EQ(kit.in(port(kInputStatus)) & 1, 0);
    EXPECT_EQ(kit.in(port(kOutputStatus)) & 1, 1);
    kit.out(port(kOutputData), 0x5A);
    EXPECT_EQ(kit.in(port(kOutputStatus)) & 1, 0) << "the one-byte latch is full";
    kit.out(port(kOutputData), 0x77);  // written over a full latch: lost
    EXPECT_EQ(adapter_->Take(adapter_->Resets(), Soon()), std::optional<std::uint8_t>(0x5A));
    // Nothing is left after 0x5A, which shows that 0x77 was dropped and not queued behind it.
    EXPECT_EQ(adapter_->PendingToPeer(), 0u);
    EXPECT_EQ(kit.in(port(kOutputStatus)) & 1, 1);

    const std::uint8_t reply[] = {1, 2, 3};
    // Three bytes do not fit a queue of one, so Give must wait for the host to read; on this
    // thread it would block the loop below.
    std::thread peer([&] { EXPECT_EQ(adapter_->Give(reply, 3, adapter_->Resets(), Soon()), 3u); });
    std::vector<std::uint8_t> got;
    while (got.size() < 3) {
        if (kit.in(port(kInputStatus)) & 1)
            got.push_back(kit.in(port(kInputData)));
        else
            kit.idle(port(0), 1ms);
    }
    peer.join();
    EXPECT_EQ(got, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(kit.in(port(kInputData)), 0xFF) << "nothing waits";
}

TEST_F(AdapterTest, AResetReleaseEmptiesTheQueuesAndIsCountedInOrderOfTheLines) {
    const KitServices& kit = Kit();
    // One byte is put in each direction first, so that the reset has something to empty both ways.
    kit.out(port(kOutputData), 9);
    const std::uint8_t b = 4;
    ASSERT_EQ(adapter_->Give(&b, 1, adapter_->Resets(), Soon()), 1u);
    const std::uint32_t before = adapter_->Resets();
    kit.out(port(kAnalyse), 0);
    kit.out(port(kResetError), 0);
    // The count rises by one for the whole sequence: writing 0 while the line is already 0 is no
    // release, going from 1 back to 0 is.
    kit.out(port(kResetError), 1);
    EXPECT_TRUE(adapter_->ResetAsserted());
    kit.out(port(kResetError), 0);
    EXPECT_EQ(adapter_->Resets(), before + 1);
    EXPECT_EQ(kit.in(port(kInputStatus)) & 1, 0) << "the controller's byte went with the reset";
    kit.out(port(kOutputData), 10);  // sent after the reset: kept
    // Byte 10 is already waiting, yet Take returns nothing, because the count passed in is older
    // than the reset. With the current count the same byte is delivered below.
    EXPECT_EQ(adapter_->Take(before, Soon()), std::nullopt)
        << "a controller waiting sees the reset";
    adapter_->NoteReset();
    EXPECT_EQ(adapter_->Take(adapter_->Resets(), Soon()), std::optional<std::uint8_t>(10));

    // Room for eight, so surplus entries would show in the count instead of being cut off.
    std::uint16_t lines[8];
    ASSERT_EQ(adapter_->LineWrites(lines, 8), 4u);
    // Each entry is register offset * 256 + value: 16 * 256 + 1 = 4097 is a 1 written at offset
    // 16. Data bytes are not among them.
    const std::uint16_t expected[] = {17 * 256 + 0, 16 * 256 + 0, 16 * 256 + 1, 16 * 256 + 0};
    EXPECT_EQ(0, std::memcmp(lines, expected, sizeof expected));
}

TEST_F(AdapterTest, SettingsAreLatchedAndTheErrorFlagReadsThroughTheResetPort) {
    const KitServices& kit = Kit();
    kit.out(port(kInterruptSelect), 2);
    kit.out(port(kInterruptEnable), 16);
    kit.out(port(kWindow), 0xD0);
    EXPECT_EQ(adapter_->Latched(kInterruptSelect), 2);
    EXPECT_EQ(adapter_->Latched(kInterruptEnable), 16);
    EXPECT_EQ(adapter_->Latched(kWindow), 0xD0);
    // The flag is inverted: the bit reads 1 without an error and 0 with one.
    EXPECT_EQ(kit.in(port(kResetError)) & 1, 1);
    adapter_->SetError(true);
    EXPECT_EQ(kit.in(port(kResetError)) & 1, 0);
}

TEST_F(AdapterTest, OneOwnerPerBaseAndADeadOwnersAdapterIsNone) {
    std::error_code ec;
    EXPECT_EQ(Adapter::Create(claim_.base(), 1, &ec), nullptr);
    EXPECT_EQ(ec, std::errc::device_or_resource_busy);
    adapter_.reset();
    // This claim also empties the slot, which is why the read after it gives 0xFF; reads look at
    // the slot and do not check the owner themselves.
    EXPECT_NE(Kit().claim(claim_.base(), 32, 0x10000), 0) << "no adapter any more";
    EXPECT_EQ(Kit().in(port(kInputStatus)), 0xFF);

    // An owner killed without cleaning up leaves its object; it is not an adapter.
    const pid_t child = fork();
    // The child inherits the base's file lock, but its exit does not release it, as the parent
    // still holds the same open file.
    if (child == 0) {
        auto a = Adapter::Create(claim_.base(), 1);
        _exit(a != nullptr ? 0 : 1);  // no destructor runs: the object stays
    }
    int status = 0;
    // Reaping the child first makes sure the owner is dead when Attach looks.
    waitpid(child, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Adapter::Attach(claim_.base()), nullptr);
    adapter_ = Adapter::Create(claim_.base(), 1);  // taken over
    ASSERT_NE(adapter_, nullptr);
    // The slot was emptied above, so this attaches to the new adapter.
    EXPECT_EQ(Kit().claim(claim_.base(), 32, 0x10000), 0);
}

TEST_F(AdapterTest, TheKitRefusesRangesThatAreNoAdapter) {
    // The first range has the right length but starts off a multiple of 32; the second starts
    // right but is too short.
    EXPECT_EQ(Kit().claim(claim_.base() + 0x10, 32, 0x10000), kKitBadRange);
    EXPECT_EQ(Kit().claim(claim_.base(), 16, 0x10000), kKitBadRange);
    EXPECT_FALSE(Kit().error_text(kKitNoAdapter).empty());
}

TEST_F(AdapterTest, TheCardDriverWritesPortsOfItsRangeOnly) {
    std::uint8_t card = 0;
    const DriverHandle h = QldaOpen(claim_.base(), 32, &card);
    ASSERT_NE(h, 0);
    PortRequest p{kPortWrite, static_cast<std::int32_t>(port(kWindow)), 0xC8};
    std::uint32_t returned = 0;
    EXPECT_TRUE(DeviceIoControl(h, kIoctlPortAccess, &p, 12, &p, 12, &returned, nullptr));
    EXPECT_EQ(returned, 12u);
    EXPECT_EQ(adapter_->Latched(kWindow), 0xC8);
    // The first port past the range. It would belong to the next base, but the handle covers its
    // own 32 ports.
    p.port = static_cast<std::int32_t>(port(32));
    EXPECT_FALSE(DeviceIoControl(h, kIoctlPortAccess, &p, 12, &p, 12, &returned, nullptr));
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
    EXPECT_EQ(QldaClose(card, h), 1);
    EXPECT_EQ(QldaClose(card, h), 0);
    // The port is still out of range, but the handle is checked first, so the error is now the
    // invalid handle.
    EXPECT_FALSE(DeviceIoControl(h, kIoctlPortAccess, &p, 12, &p, 12, &returned, nullptr));
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    adapter_.reset();
    // Opening claims anew, so an adapter attached earlier does not hide that its owner is gone.
    EXPECT_EQ(QldaOpen(claim_.base(), 32, &card), 0) << "no card at the range";
}

// Programs that would reach outside their request are refused before they do.
TEST_F(AdapterTest, TransferProgramsStayInsideTheirRequest) {
    std::uint8_t card = 0;
    const DriverHandle h = QldaOpen(claim_.base(), 32, &card);
    ASSERT_NE(h, 0);
    auto put = [](std::vector<std::uint8_t>& r, std::size_t at, std::uint32_t w) {
        std::memcpy(&r[at], &w, 4);
    };
    // A declaration is one 12-byte slot of three words: tag, type, value.
    auto declare = [&](std::vector<std::uint8_t>& r, std::size_t slot, std::uint32_t type,
                       std::uint32_t v) {
        put(r, slot * 12, kDeclare);
        put(r, slot * 12 + 4, type);
        put(r, slot * 12 + 8, v);
    };
    auto run = [&](std::vector<std::uint8_t>& r) {
        std::uint32_t n = 0;
        return DeviceIoControl(h, kIoctlPortAccess, r.data(), kTransferSize, r.data(),
                               kTransferSize, &n, nullptr);
    };
    // Builds a request whose first instruction is the element copy under test, with op1 the target
    // and op2 the source.
    auto program = [&](std::uint32_t index, std::uint32_t op1, std::uint32_t op2) {
        std::vector<std::uint8_t> r(kTransferSize, 0);
        declare(r, 0, TypeWord(0, 4, 1), index);       // an index variable
        declare(r, 1, TypeWord(0, 1, 1), 0x42);        // a byte
        declare(r, 2, TypeWord(kTypeArray, 1, 4), 0);  // four bytes
        declare(r, 3, TypeWord(kTypeConstant, 4, 1), 7);
        put(r, kProgramOffset, 0x00010005u);
        put(r, kProgramOffset + 4, op1);
        put(r, kProgramOffset + 8, op2);
        // The other slots jump one ahead. Left at zero they would be refused as an unknown opcode,
        // and the valid program could not reach its end.
        for (std::size_t i = 1; i < kProgramLength; ++i)
            put(r, kProgramOffset + 12 * i, 0x00010002u), put(r, kProgramOffset + 12 * i + 4, 1);
        return r;
    };
    auto ok = program(3, 0x80000002u, 1);  // array[value 0] := value 1, index 3
    EXPECT_TRUE(run(ok));
    // Slot 2 starts at byte 24, its data at 32, so element 3 is byte 35.
    EXPECT_EQ(ok[2 * 12 + 8 + 3], 0x42);
    const struct {
        std::uint32_t index, op1, op2;
        const char* why;
    } refused[] = {
        {4, 0x80000002u, 1, "index past the element count"},
        {0xFFFFFFFFu, 0x80000002u, 1, "negative index"},
        {0, 3, 1, "write to a constant"},
        {0, 1, 200, "a value number past the declarations"},
        {0, 1, 50, "an undeclared slot"},
        {0, 2, 1, "an array used as a scalar"},
    };
    for (const auto& c : refused) {
        auto r = program(c.index, c.op1, c.op2);
        // Kept to show that a refused first instruction has changed no byte of the request.
        const auto copy = r;
        EXPECT_FALSE(run(r)) << c.why;
        EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
        EXPECT_EQ(r, copy) << c.why;
    }
    // Both programs from here on start with a valid copy of value 1 onto itself, so the refusal
    // comes from the jump in slot 1.
    auto loop = program(0, 1, 1);
    put(loop, kProgramOffset + 12, 0x00010002u);
    put(loop, kProgramOffset + 16, 0);  // jumps to itself for ever
    EXPECT_FALSE(run(loop)) << "a program that never ends is stopped";
    auto away = program(0, 1, 1);
    // As a signed distance this is -256, which leads from slot 1 to -255, before the program's
    // start.
    put(away, kProgramOffset + 16, 0xFFFFFF00u);
    EXPECT_FALSE(run(away)) << "a jump out of the program";
    QldaClose(card, h);
}

}  // namespace
}  // namespace zmu::portio
