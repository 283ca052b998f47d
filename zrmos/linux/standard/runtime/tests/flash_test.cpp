// The flash parameter block on the board's file-backed flash: written by the special commands,
// read at the next start of a new board on the same flash file (a power cycle), a write cut off
// in the middle that leaves the old parameters in use, a corrupt block, the configuration check,
// and a board without flash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

#include "drivers/crc32.h"
#include "drivers/flashblk.h"
#include "drivers_fixture.h"
#include "cycle/specialcmd.h"
#include "zmu/board/flash.h"
#include "zmu/wire/access.h"

using namespace zmu::runtime;

namespace runtime_test {
namespace {

namespace fs = std::filesystem;
using zmu::wire::FlashParamBlock;

class FlashFile {
  public:
    FlashFile() {
        static std::atomic<int> n{0};
        dir_ = fs::temp_directory_path() /
               ("zmu-flash-" + std::to_string(getpid()) + "-" + std::to_string(n++));
        fs::create_directories(dir_);
    }
    ~FlashFile() { fs::remove_all(dir_); }
    std::string path() const { return (dir_ / "flash.bin").string(); }

  private:
    fs::path dir_;
};

// A board on the flash file, started, with its cycle running.
struct FlashBoard : DriverBoard {
    explicit FlashBoard(const std::string& file, const char* axes = "2")
        : DriverBoard({{{"NumberAxis", axes}}, {}, {}, file}) {
        EXPECT_EQ(b.Load(), 0);
        b.RunForMs(5);
    }
    // Posts a special command and waits until the cycle runs again after the reset it causes.
    void Burn(bool secure) {
        ASSERT_TRUE(
            b.Run([secure] { EXPECT_EQ(secure ? NDXRburnsecureparams(0) : NDXRburnaplpar(), 0); }));
        b.RunForMs(10);
        ASSERT_EQ(NdxrStatus, kNdxrRunning);
    }
};

bool Ifs0() {
    return (SysGlobal->ifs & 1u) != 0;
}

void SetAxisWords(int axis, std::int32_t cfg, std::int32_t inv, std::int32_t out) {
    zmu::wire::store<std::int32_t>(&axiscom[axis], 516, cfg);
    zmu::wire::store<std::int32_t>(&axiscom[axis], 520, inv);
    zmu::wire::store<std::int32_t>(&axiscom[axis], 524, out);
}

// The copies of the block in the flash's data partition, and whether each CRC is right.
struct FlashCopies {
    FlashParamBlock block[2];
    bool valid[2];
    bool erased[2];
};
FlashCopies ReadCopies() {
    FlashCopies c{};
    zmu::board::FlashStore* f = zmu::board::find_flash_device("physmap-flash.0");
    const zmu::board::FlashPartition& p = f->partitions().at(3);
    for (int k = 0; k < 2; ++k) {
        std::size_t n = 0;
        f->read(p.offset + k * f->erase_size(), sizeof c.block[k], &n,
                reinterpret_cast<std::uint8_t*>(&c.block[k]));
        c.valid[k] = c.block[k].flashcrc ==
                     Get_CRC(reinterpret_cast<const std::byte*>(&c.block[k]) + 4, 560);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&c.block[k]);
        c.erased[k] = true;
        for (std::size_t i = 0; i < sizeof c.block[k]; ++i)
            c.erased[k] = c.erased[k] && bytes[i] == 0xFF;
    }
    return c;
}

TEST(FlashBlock, WrittenParametersAreReadAfterAPowerCycle) {
    FlashFile file;
    {
        FlashBoard t(file.path());
        // A new flash holds no block: it loads as zero, and every axis's configuration differs.
        EXPECT_FALSE(Ifs0());
        EXPECT_EQ(SysGlobal->flashcount, 0);
        EXPECT_TRUE(GdC[0].axst & zmu::wire::kAxstCef);
        // The system data's words, then the block written from them (keep 0).
        SetAxisWords(0, 0x48, 0x0F, 0x30);  // encoder control bits 3 and 6
        SetAxisWords(1, 0x02, 0x00, 0x01);
        t.Burn(false);
        EXPECT_TRUE(Ifs0());
        EXPECT_EQ(SysGlobal->flashcount, 1);
        EXPECT_EQ(SysGlobal->epc, 1);
        EXPECT_EQ(SysGlobal->flashcpu, 1);
        EXPECT_EQ(GdC[0].axst & zmu::wire::kAxstCef, 0u);  // block and system data agree
        EXPECT_EQ(GdC[1].axst & zmu::wire::kAxstCef, 0u);
        // The host parameter area as it stands (keep 1): the counter goes up by one per write.
        SysGlobal->hostparams.outoffs[1] = 321;
        SysGlobal->hostparams.head[2] = -5;
        t.Burn(true);
        EXPECT_EQ(SysGlobal->flashcount, 2);
        EXPECT_EQ(SysGlobal->epc, 2);
        const FlashCopies c = ReadCopies();
        EXPECT_TRUE(c.valid[0] && c.valid[1]);  // the two writes went to the two copies
    }
    FlashBoard t(file.path());
    EXPECT_TRUE(Ifs0());
    EXPECT_EQ(SysGlobal->flashcount, 2);
    EXPECT_EQ(SysGlobal->epc, 2);
    EXPECT_EQ(SysGlobal->axcfg[0], 0x48);
    EXPECT_EQ(SysGlobal->dinv[0], 0x0F);
    EXPECT_EQ(SysGlobal->defout[0], 0x30);
    EXPECT_EQ(SysGlobal->axcfg[1], 0x02);
    EXPECT_EQ(SysGlobal->hostparams.outoffs[1], 321);
    EXPECT_EQ(SysGlobal->hostparams.head[2], -5);
    EXPECT_EQ(t.fpga().enc_control(0), 0x3);  // the encoder channel got its control bits
}

TEST(FlashBlock, ATornWriteKeepsTheOldParameters) {
    FlashFile file;
    {
        FlashBoard t(file.path());
        SysGlobal->hostparams.outoffs[0] = 111;
        t.Burn(true);
        ASSERT_EQ(SysGlobal->flashcount, 1);
        // The power goes while the next block is written: 300 of its 564 bytes arrive.
        SysGlobal->hostparams.outoffs[0] = 222;
        zmu::board::find_flash_device("physmap-flash.0")->cut_writes_after(300);
        t.Burn(true);
        EXPECT_TRUE(t.b.Logged("WriteFLASHDATA: error writing data to flash\n")) << t.b.log->text();
        const FlashCopies c = ReadCopies();
        EXPECT_NE(c.valid[0], c.valid[1]);  // one copy good, the other torn
        EXPECT_FALSE(c.erased[0] || c.erased[1]);
        EXPECT_EQ(SysGlobal->hostparams.outoffs[0], 111);  // still in use
        EXPECT_EQ(SysGlobal->flashcount, 1);
        EXPECT_TRUE(Ifs0());
    }
    {
        FlashBoard t(file.path());  // power back
        EXPECT_TRUE(Ifs0());
        EXPECT_EQ(SysGlobal->hostparams.outoffs[0], 111);
        EXPECT_EQ(SysGlobal->flashcount, 1);
        // The next write replaces the torn copy and becomes the block in use.
        SysGlobal->hostparams.outoffs[0] = 333;
        t.Burn(true);
        EXPECT_EQ(SysGlobal->flashcount, 2);
    }
    FlashBoard t(file.path());
    EXPECT_EQ(SysGlobal->hostparams.outoffs[0], 333);
}

TEST(FlashBlock, ACorruptBlockLoadsAsZeroAndEveryAxisShowsTheMismatch) {
    FlashFile file;
    FlashBoard t(file.path(), "3");
    SetAxisWords(0, 0, 0, 0);
    SetAxisWords(1, 0, 0x1, 0);
    SetAxisWords(2, 0, 0, 0);
    SysGlobal->hostparams.outoffs[2] = 7;
    t.Burn(false);
    ASSERT_TRUE(Ifs0());
    // The stored CRC of both copies cleared (flash bits can only be cleared).
    zmu::board::FlashStore* f = zmu::board::find_flash_device("physmap-flash.0");
    const std::uint32_t at = f->partitions().at(3).offset;
    const std::uint8_t zero[4] = {};
    std::size_t n = 0;
    for (std::uint32_t k = 0; k < 2; ++k) f->write(at + k * f->erase_size(), 4, &n, zero);
    ASSERT_TRUE(t.b.Run([] { EXPECT_EQ(NDXRrs(), 0); }));
    t.b.RunForMs(5);
    EXPECT_FALSE(Ifs0());
    EXPECT_EQ(SysGlobal->flashcount, 0);
    EXPECT_EQ(SysGlobal->dinv[1], 0);
    EXPECT_EQ(SysGlobal->hostparams.outoffs[2], 0);
    for (int a = 0; a < 3; ++a) EXPECT_TRUE(GdC[a].axst & zmu::wire::kAxstCef) << a;
}

TEST(FlashBlock, WithoutAFlashDeviceReadAndWriteFail) {
    DriverBoard t({{{"NumberAxis", "1"}}, {}, {}, {}});
    ASSERT_EQ(t.b.Load(), 0);
    t.Hold();
    SysGlobal->hostparams.outoffs[0] = 55;
    ASSERT_TRUE(t.Call([] {
        EXPECT_EQ(Open_Flash(), 0);
        EXPECT_EQ(ReadFLASHDATA(1), -1);
        EXPECT_EQ(WriteFLASHDATA(1), -1);
    }));
    EXPECT_EQ(SysGlobal->flashcrc, 0xFFFFFFFFu);
    EXPECT_EQ(SysGlobal->hostparams.outoffs[0], 55);
}

}  // namespace
}  // namespace runtime_test
