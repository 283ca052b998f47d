// The scanner buffer service of libzmut5.so: the controller (a card of the test process) writes
// the unread records of its scanner ring into the host block through the board's host-memory
// window, splitting at the ring's wrap mark, and the host reads them back in order across the
// wraps; the block is the card's own host-memory slot, whether the physical-memory service
// publishes it or the library allocates it; a service header that names another slot, or is
// wrong in another way, or a block in use, is not used.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "fake_board.h"
#include "test_support.h"
#include "zmu/rtkit/physmem.h"
#include "zmu/simboard/hostwindows.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/objdesc.h"
#include "zmu/wire/physmeminfo.h"
#include "zmut5.h"

namespace {

using namespace zmut5_test;
using zmu::rtkit::PhysBlock;
namespace wire = zmu::wire;

constexpr std::uint32_t kBlock = 16u << 20;

// Host memory as the board reaches it: the host-memory slots, attached on first use.
class Slots : public zmu::simboard::HostMemory {
  public:
    std::uint8_t* at(std::uint32_t bus, std::uint32_t length) override {
        if (bus < zmu::rtkit::kPhysBase) return nullptr;
        const std::uint32_t slot = (bus - zmu::rtkit::kPhysBase) / zmu::rtkit::kPhysSlotSize;
        const std::uint32_t off = (bus - zmu::rtkit::kPhysBase) % zmu::rtkit::kPhysSlotSize;
        if (slot >= zmu::rtkit::kPhysSlots || length > zmu::rtkit::kPhysSlotSize - off)
            return nullptr;
        auto& b = blocks_[slot];
        if (!b) b = PhysBlock::attach(PhysBlock::slot_address(slot), zmu::rtkit::kPhysSlotSize);
        return b ? b->data() + off : nullptr;
    }

  private:
    std::unique_ptr<PhysBlock> blocks_[zmu::rtkit::kPhysSlots];
};

// The controller's scanner ring: 16-byte records (sequence number and three values) in a buffer
// whose size is no multiple of a record, so the writer leaves a wrap mark at the end.
class ScanRing {
  public:
    void Record(std::uint32_t n) {
        std::uint32_t rec[4] = {n, n * 3, n ^ 0xA5A5A5A5u, ~n};
        if (write_ + sizeof rec > sizeof buf_) {
            wrap_ = write_;
            write_ = 0;
        }
        std::memcpy(buf_ + write_, rec, sizeof rec);
        write_ += sizeof rec;
        used_ += sizeof rec;
    }
    // Resource 82: the unread data (at most `limit` bytes) to `put`, first up to the wrap mark.
    template <class Put>
    std::uint32_t Take(std::uint32_t limit, Put put) {
        const std::uint32_t n = std::min(used_, limit);
        std::uint32_t left = n;
        if (wrap_ && read_ + left > *wrap_) {
            const std::uint32_t first = *wrap_ - read_;
            put(buf_ + read_, first);
            left -= first;
            used_ -= first;
            read_ = 0;
            wrap_.reset();
        }
        put(buf_ + read_, left);
        read_ += left;
        used_ -= left;
        return n;
    }
    int wraps_seen = 0;

  private:
    std::uint8_t buf_[1000];
    std::uint32_t read_ = 0, write_ = 0, used_ = 0;
    std::optional<std::uint32_t> wrap_;
};

class Scanner : public testing::Test {
  protected:
    Scanner() : cards_(1) {
        setenv("ZMU_VCARDS", cards_.bus().c_str(), 1);
        shm_unlink(ServiceName().c_str());
        board_ = std::make_unique<FakeBoard>(cards_[0]);
        ZmuOsInfo info;
        EXPECT_EQ(zmuinit2(&info), 0);
        CleanServiceUsers();  // forgets the block and the state of earlier tests
        board_->On(wire::cmd::rdOptionInt, [this](Command& c) { Answer(c); });
    }
    ~Scanner() override {
        CleanServiceUsers();
        shm_unlink(ServiceName().c_str());
        ZmuClose();
    }

    static std::string ServiceName() {
        return "/zmu-" + std::to_string(getuid()) + "-ZrPhysMemInfo";
    }
    std::uint32_t OwnSlot() const {
        return PhysBlock::slot_address(PhysBlock::card_slot(cards_[0]));
    }

    // The controller's side of the request: the descriptor checked, the window selected, the data
    // written through it.
    void Answer(Command& c) {
        wire::ATDescriptor d{};
        c.Block(&d, sizeof d, 4);
        std::lock_guard<std::mutex> g(lock_);
        requests_.push_back(d);
        if (refuse_ || d.BN != wire::kBnResource || d.DN != 82 || d.AT != wire::kAtRead) {
            c.ReplyInt(d.handle);
            c.ReplyInt(0);
            c.ReplyInt(refuse_ ? 16 : -1);
            return;
        }
        pcic_.write32(zmu::simboard::kPciMemoryBaseReg, static_cast<std::uint32_t>(d.I));
        std::uint32_t off = static_cast<std::uint32_t>(d.I) & (zmu::simboard::kHostWindowSize - 1);
        const std::uint32_t n = ring_.Take(static_cast<std::uint32_t>(d.SI),
                                           [&](const std::uint8_t* p, std::uint32_t k) {
                                               window_.write_block(off, {p, k});
                                               off += k;
                                           });
        c.ReplyInt(d.handle);
        c.ReplyInt(static_cast<std::int32_t>(n));
        c.ReplyInt(wire::kObjDone);
    }
    void Record(std::uint32_t from, std::uint32_t count) {
        std::lock_guard<std::mutex> g(lock_);
        for (std::uint32_t i = 0; i < count; ++i) ring_.Record(from + i);
    }
    // The records the host copied, checked to follow on from `next`.
    void ExpectRecords(const std::vector<std::uint8_t>& bytes, std::int32_t n,
                       std::uint32_t& next) {
        ASSERT_EQ(n % 16, 0);
        for (std::int32_t at = 0; at < n; at += 16) {
            std::uint32_t rec[4];
            std::memcpy(rec, bytes.data() + at, sizeof rec);
            ASSERT_EQ(rec[0], next) << "record at " << at;
            ASSERT_EQ(rec[3], ~next);
            ++next;
        }
    }
    void WriteService(std::uint32_t physical, std::int32_t users, std::uint32_t ident = 0xAA550003u,
                      std::int32_t size = 56,
                      std::int32_t block = static_cast<std::int32_t>(kBlock)) {
        const int fd = shm_open(ServiceName().c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 64), 0);
        void* p = mmap(nullptr, 64, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        ASSERT_NE(p, MAP_FAILED);
        service_ = static_cast<wire::PhysMemInfo*>(p);
        *service_ = wire::PhysMemInfo{size, ident, block, {}, physical, {}, users, {}};
    }

    ClaimedCards cards_;
    std::unique_ptr<FakeBoard> board_;
    std::mutex lock_;
    Slots slots_;
    zmu::simboard::HostMemoryWindow window_{slots_};
    zmu::simboard::PciControllerRegs pcic_{window_};
    ScanRing ring_;
    bool refuse_ = false;
    std::vector<wire::ATDescriptor> requests_;
    wire::PhysMemInfo* service_ = nullptr;
    std::vector<std::uint8_t> dest_ = std::vector<std::uint8_t>(kBlock);
};

TEST_F(Scanner, RecordsComeBackInOrderAcrossTheRingsWraps) {
    std::uint32_t written = 0, next = 0;
    for (int round = 0; round < 40; ++round) {
        const std::uint32_t count = 1 + static_cast<std::uint32_t>(round * 7 % 50);
        Record(written, count);
        written += count;
        const std::int32_t n = SendReqScannerBuffer(dest_.data(), 4096);
        ASSERT_EQ(n, static_cast<std::int32_t>(count * 16)) << "round " << round;
        ExpectRecords(dest_, n, next);
    }
    EXPECT_EQ(next, written);
    EXPECT_GT(written * 16, 10 * 1000u) << "the ring wrapped many times";
    // The controller was given the card's own slot, and the descriptor of the scanner resource.
    ASSERT_FALSE(requests_.empty());
    EXPECT_EQ(static_cast<std::uint32_t>(requests_[0].I), OwnSlot());
    EXPECT_EQ(requests_[0].DT, 3);
    EXPECT_EQ(requests_[0].SI, 4096);
    // Nothing unread and scanner 0: the service's state (no service) is reported.
    EXPECT_EQ(static_cast<std::uint32_t>(SendReqScannerBuffer(dest_.data(), 0)), 0x80010000u);
    EXPECT_EQ(SendReqScannerBuffer(dest_.data(), 4096), 0);
}

TEST_F(Scanner, TheServicesBlockIsUsedAndItsUsersCounted) {
    auto block = PhysBlock::allocate_at(PhysBlock::card_slot(cards_[0]), kBlock);
    ASSERT_NE(block, nullptr);
    WriteService(block->address(), 2);
    EXPECT_EQ(CleanServiceUsers(), 2) << "the previous count";
    EXPECT_EQ(service_->users, 0) << "set to 1 and given back (version 3)";
    Record(0, 10);
    ASSERT_EQ(SendReqScannerBuffer(dest_.data(), 4096), 160);
    EXPECT_EQ(service_->users, 1);
    std::uint32_t next = 0;
    ExpectRecords(dest_, 160, next);
    std::uint32_t first;
    std::memcpy(&first, block->data() + 16, 4);
    EXPECT_EQ(first, 1u) << "the controller wrote into the service's block";
    CleanServiceData();
    EXPECT_EQ(service_->users, 0);
    // Version 2 or lower: used without counting.
    CleanServiceUsers();
    WriteService(block->address(), 0, 0xAA550002u);
    Record(10, 1);
    ASSERT_EQ(SendReqScannerBuffer(dest_.data(), 4096), 16);
    EXPECT_EQ(service_->users, 0);
}

TEST_F(Scanner, AServiceHeaderThatDoesNotHoldIsNotUsed) {
    // Another slot, held by someone else: a header naming it must not lead the controller there.
    const unsigned other_slot = (PhysBlock::card_slot(cards_[0]) + 1) % zmu::rtkit::kPhysSlots;
    auto other = PhysBlock::allocate_at(other_slot, kBlock);
    ASSERT_NE(other, nullptr);
    std::memset(other->data(), 0x5A, 4096);
    const struct {
        const char* what;
        std::uint32_t physical;
        std::int32_t users;
        std::uint32_t ident;
        std::int32_t size;
        std::int32_t block;
        std::uint32_t bits;
    } cases[] = {
        {"another slot", PhysBlock::slot_address(other_slot), 0, 0xAA550003u, 56,
         static_cast<std::int32_t>(kBlock), 0x80200000u},
        {"no address", 0, 0, 0xAA550003u, 56, static_cast<std::int32_t>(kBlock), 0x80200000u},
        {"header size", OwnSlot(), 0, 0xAA550003u, 48, static_cast<std::int32_t>(kBlock),
         0x80080000u},
        {"block size", OwnSlot(), 0, 0xAA550003u, 56, 0x100000, 0x80100000u},
        {"identification", OwnSlot(), 0, 0x55AA0003u, 56, static_cast<std::int32_t>(kBlock),
         0x80400000u},
        {"in use", OwnSlot(), 1, 0xAA550003u, 56, static_cast<std::int32_t>(kBlock), 0x80800000u},
    };
    for (const auto& c : cases) {
        CleanServiceUsers();
        WriteService(c.physical, c.users, c.ident, c.size, c.block);
        requests_.clear();
        EXPECT_EQ(static_cast<std::uint32_t>(SendReqScannerBuffer(dest_.data(), 0)), c.bits)
            << c.what;
        // The library's own block in the card's slot is used instead.
        Record(0, 3);
        ASSERT_EQ(SendReqScannerBuffer(dest_.data(), 4096), 48) << c.what;
        std::uint32_t next = 0;
        ExpectRecords(dest_, 48, next);
        ASSERT_FALSE(requests_.empty());
        EXPECT_EQ(static_cast<std::uint32_t>(requests_.back().I), OwnSlot()) << c.what;
        EXPECT_EQ(service_->users, c.users) << c.what;
    }
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(other->data()[i], 0x5A) << "the other slot was written at " << i;
}

TEST_F(Scanner, AControllerThatRefusesGivesTheResultBits) {
    refuse_ = true;
    EXPECT_EQ(static_cast<std::uint32_t>(SendReqScannerBuffer(dest_.data(), 4096)), 0x80010001u)
        << "no service, and the controller refused";
    EXPECT_EQ(static_cast<std::uint32_t>(SendReqScannerBuffer(dest_.data(), 4096)), 0x80000001u);
    // Without any card slot free for the library's own block: the allocation bits.
    CleanServiceUsers();
    auto taken = PhysBlock::allocate_at(PhysBlock::card_slot(cards_[0]), kBlock);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(static_cast<std::uint32_t>(SendReqScannerBuffer(dest_.data(), 4096)),
              0x80010000u | 0xB0000000u);
}

}  // namespace
