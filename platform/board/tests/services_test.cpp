// Board services: boot environment, number conversion, flash store, board
// window, kernel log, address map and the floating-point bracket.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "zmu/board/bootenv.h"
#include "zmu/board/flash.h"
#include "zmu/board/fpu.h"
#include "zmu/board/iomap.h"
#include "zmu/board/log.h"
#include "zmu/board/window.h"

using namespace zmu::board;

namespace {

// A file name in the test's temporary folder, removed afterwards.
class TempFile {
  public:
    // Only the name is made here; the test creates the file, directory or FIFO itself. The process
    // id keeps test programs running side by side apart, but two objects alive at once in one
    // process need different stems. A leftover under the same name is removed first, so each test
    // starts without a file.
    explicit TempFile(const char* stem)
        : path_((std::filesystem::temp_directory_path() /
                 (std::string(stem) + "-" + std::to_string(getpid()) + ".tmp"))
                    .string()) {
        std::filesystem::remove(path_);
    }
    // This removal takes a file, a FIFO or an empty directory; a directory with something in it
    // would make std::filesystem::remove throw.
    ~TempFile() { std::filesystem::remove(path_); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace

// ---- Boot environment ----

TEST(BootEnv, ParsesKeyValueLinesAsTheBootMonitorWritesThem) {
    // The capture has to be in place before parse() runs, since the refused lines are reported
    // while parsing and are checked at the end.
    LogCapture log;
    BootEnv env;
    // The limits are tried from both sides: kMaxValue characters are accepted, one more is
    // refused, and a key one character over kMaxKey is refused too.
    std::string overlong_value(BootEnv::kMaxValue + 1, '7');
    std::string longest_value(BootEnv::kMaxValue, '7');
    std::string overlong_key(BootEnv::kMaxKey + 1, 'K');
    env.parse(
        "NumberAxis=4\n"
        "# a comment=ignored\n"
        "\n"
        "FullSDI=yes \r\n"
        "SampleTime=0x3E8\r\n"
        "Theta=1.5\n"
        "Empty=\n"
        "Eq=a=b\n"
        "no equals sign\n"
        "=nokey\n"
        "NumberAxis=5\n"
        "TooLong=" +
        overlong_value + "\n" + "Longest=" + longest_value + "\n" + overlong_key + "=1\n" +
        "Last=end");

    struct Case {
        const char* key;
        const char* value;  // null: missing
    } cases[] = {
        {"NumberAxis", "5"},      // a later line replaces an earlier one
        {"FullSDI", "yes "},      // kept byte for byte: "yes " is not "yes"
        {"SampleTime", "0x3E8"},  // CR of a CRLF line end removed
        {"Theta", "1.5"},         {"Empty", ""}, {"Eq", "a=b"},  // the first '=' ends the key
        {"Last", "end"},                                         // no final line feed
        {"TooLong", nullptr},                                    // refused, not cut
        {"# a comment", nullptr}, {"", nullptr}, {"Missing", nullptr},
        {"numberaxis", nullptr},  // keys are case-sensitive
    };
    for (const auto& c : cases) {
        const char* got = env.get(c.key);
        if (!c.value) {
            EXPECT_EQ(got, nullptr) << c.key;
        } else {
            ASSERT_NE(got, nullptr) << c.key;
            EXPECT_STREQ(got, c.value) << c.key;
        }
    }
    ASSERT_NE(env.get("Longest"), nullptr);
    EXPECT_EQ(std::strlen(env.get("Longest")), BootEnv::kMaxValue);
    EXPECT_EQ(env.get(overlong_key), nullptr);
    // Eight distinct keys remain: NumberAxis (counted once despite its two lines), FullSDI,
    // SampleTime, Theta, Empty, Eq, Longest and Last.
    EXPECT_EQ(env.size(), 8u);
    // Every refused line is reported: no '=', empty key, overlong value, overlong key.
    EXPECT_NE(log.text().find("bootenv: line 9 "), std::string::npos);
    EXPECT_NE(log.text().find("bootenv: line 10 "), std::string::npos);
    EXPECT_NE(log.text().find("bootenv: line 12 "), std::string::npos);
    EXPECT_NE(log.text().find("bootenv: line 14 "), std::string::npos);
    // Exactly four entries also means that the comment and the blank line were skipped without a
    // report.
    EXPECT_EQ(log.entries().size(), 4u);
}

TEST(BootEnv, FileStoreFeedsZmuPromGetenv) {
    TempFile file("bootenv");
    {
        // The stream lives in its own block so that its destructor has flushed and closed the file
        // before load_file() reads it.
        std::ofstream out(file.path(), std::ios::binary);
        out << "NumberAxis=3\nSampleTime=500\n";
    }
    BootEnv env;
    EXPECT_FALSE(env.load_file(file.path() + ".absent"));
    ASSERT_TRUE(env.load_file(file.path()));
    // The environment is moved into the process-wide store that zmu_prom_getenv() reads, so the
    // local object is not used again.
    set_boot_env(std::move(env));
    ASSERT_NE(zmu_prom_getenv("SampleTime"), nullptr);
    EXPECT_STREQ(zmu_prom_getenv("SampleTime"), "500");
    EXPECT_EQ(zmu_prom_getenv("VirtualAxis"), nullptr);
    EXPECT_EQ(zmu_prom_getenv(nullptr), nullptr);
    // The store outlives the test, so an empty environment replaces it; otherwise later tests in
    // this process would still find SampleTime.
    set_boot_env(BootEnv{});
    EXPECT_EQ(zmu_prom_getenv("SampleTime"), nullptr);
}

// A boot environment is a regular file: anything else is refused before it is read, so that a
// directory does not pass for an empty environment and a FIFO without a writer does not block.
TEST(BootEnv, OnlyARegularFileIsABootEnvironment) {
    TempFile dir("bootenv-dir"), fifo("bootenv-fifo");
    std::filesystem::create_directory(dir.path());
    ASSERT_EQ(mkfifo(fifo.path().c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* error;
    } cases[] = {
        {dir.path(), "not a regular file"},
        {fifo.path(), "not a regular file"},
        {"/dev/null", "not a regular file"},
        {dir.path() + "/absent", "No such file or directory"},
    };
    // Each case gets a fresh environment and error text, so neither a message nor an entry can
    // carry over from the case before.
    for (const Case& c : cases) {
        BootEnv env;
        std::string error;
        EXPECT_FALSE(env.load_file(c.path, &error)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
        EXPECT_EQ(env.size(), 0u) << c.path;
    }
}

// A boot environment file is bounded: a larger one is refused before it is read, and a file of
// many bad lines names the first few and counts the rest in one line (not a line each).
TEST(BootEnv, FilesAreBoundedAndBadLinesSummed) {
    TempFile large("bootenv-large"), bad("bootenv-bad");
    {
        std::ofstream out(large.path(), std::ios::binary);
        // The entry takes 13 bytes and the line feeds fill kMaxFile, so the file is 13 bytes over
        // the limit.
        out << "NumberAxis=3\n" << std::string(BootEnv::kMaxFile, '\n');
    }
    BootEnv refused;
    std::string error;
    EXPECT_FALSE(refused.load_file(large.path(), &error));
    EXPECT_EQ(error, "larger than 1048576 bytes");
    // The valid first line was not taken in either: a refused file leaves the environment empty.
    EXPECT_EQ(refused.size(), 0u);

    {
        std::ofstream out(bad.path(), std::ios::binary);
        for (int i = 0; i < 1000; ++i) out << "no entry\n";
        // The one good entry stands after all the bad lines, which shows that parsing goes on once
        // the reports are cut short.
        out << "SampleTime=500\n";
    }
    LogCapture log;
    BootEnv env;
    ASSERT_TRUE(env.load_file(bad.path()));
    ASSERT_NE(env.get("SampleTime"), nullptr);
    ASSERT_EQ(log.entries().size(), static_cast<std::size_t>(BootEnv::kNamedBadLines) + 1)
        << log.text().substr(0, 2000);
    EXPECT_NE(log.text().find("bootenv: line 8 "), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("bootenv: line 9 "), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("bootenv: 992 more lines are not key=value entries"),
              std::string::npos)
        << log.text();
}

TEST(BootEnv, SimpleStrtoulFollowsTheKernelsRules) {
    struct Case {
        const char* text;
        unsigned base;
        uint32_t value;
        size_t consumed;
    } cases[] = {
        {"1000", 0, 1000, 4},
        {"0x3E8", 0, 1000, 5},
        {"0X3e8", 0, 1000, 5},
        {"010", 0, 8, 3},  // leading 0: octal
        {"08", 0, 0, 1},   // 8 is no octal digit
        {"0", 0, 0, 1},
        {"0x", 0, 0, 1},  // no hex digit after 0x: octal 0, stops at x
        {"0xg", 0, 0, 1},
        {"123abc", 0, 123, 3},  // stops at the first bad character
        {" 5", 0, 0, 0},        // no blanks
        {"-1", 0, 0, 0},        // no sign
        {"+1", 0, 0, 0},
        {"", 0, 0, 0},
        {"4294967295", 0, 0xFFFFFFFFu, 10},
        {"4294967296", 0, 0, 10},  // wraps at 32 bits
        {"4294967301", 0, 5, 10},
        {"0x100000001", 0, 1, 11},
        {"ff", 16, 255, 2},
        {"0xff", 16, 255, 4},  // base 16 skips 0x
        {"0xg", 16, 0, 2},
        {"777", 8, 511, 3},
        {"19", 8, 1, 1},
        {"12", 10, 12, 2},
        {"z", 36, 35, 1},
    };
    for (const auto& c : cases) {
        // The end pointer tells a parsed zero from no number at all: "0" and "-1" both give 0, but
        // the first consumes one character and the second none.
        const char* end = nullptr;
        EXPECT_EQ(simple_strtoul(c.text, &end, c.base), c.value)
            << '"' << c.text << "\" base " << c.base;
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed)
            << '"' << c.text << "\" base " << c.base;
    }
    // A caller that does not need the end position may pass null.
    EXPECT_EQ(simple_strtoul("42", nullptr, 0), 42u);
}

// ---- Flash store ----

TEST(FlashStore, ErasesToOnesAndWritesOnlyClearBits) {
    TempFile file("flash");
    // Four blocks of 4096 bytes, with one partition over the last block. Addresses in read, write
    // and erase count from the start of the device, not of a partition.
    auto flash = FlashStore::open(file.path(), 4 * 4096, 4096, {{"data", 3 * 4096, 4096}});
    ASSERT_NE(flash, nullptr);
    uint8_t buf[8];
    size_t n = 0;
    ASSERT_EQ(flash->read(0, sizeof buf, &n, buf), 0);
    EXPECT_EQ(n, sizeof buf);
    for (uint8_t b : buf) EXPECT_EQ(b, 0xFF);  // a new flash reads erased

    // Writing can only turn ones into zeros, so the second write leaves the AND of both: 0x0F &
    // 0xF0 = 0x00, 0xF0 & 0xFF = 0xF0, 0x55 & 0xAA = 0x00, 0xFF & 0x7E = 0x7E.
    const uint8_t first[] = {0x0F, 0xF0, 0x55, 0xFF};
    const uint8_t second[] = {0xF0, 0xFF, 0xAA, 0x7E};
    ASSERT_EQ(flash->write(4096 + 10, sizeof first, &n, first), 0);
    ASSERT_EQ(flash->write(4096 + 10, sizeof second, &n, second), 0);
    ASSERT_EQ(flash->read(4096 + 10, 4, &n, buf), 0);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{0x00, 0xF0, 0x00, 0x7E}));

    // Erase requests must cover whole blocks inside the device.
    struct EraseCase {
        uint32_t addr, len;
        int result;
    } erases[] = {{4096 + 1, 4096, -EINVAL},
                  {4096, 100, -EINVAL},
                  {3 * 4096, 2 * 4096, -EINVAL},
                  {0, 0, -EINVAL},
                  {4096, 4096, 0}};
    // The refused requests come first and the valid one last, because the read after the loop
    // expects the second block to be erased.
    for (const auto& e : erases) {
        // Being static, the counter can be reached from the lambda without a capture; it also
        // keeps its value between rounds, hence the reset on the next line.
        static int callbacks;
        callbacks = 0;
        FlashErase req;
        req.addr = e.addr;
        req.len = e.len;
        req.callback = [](FlashErase*) { ++callbacks; };
        EXPECT_EQ(flash->erase(&req), e.result) << e.addr << "+" << e.len;
        // The callback has already run when erase() returns, once on success and not at all for a
        // refused request.
        EXPECT_EQ(callbacks, e.result == 0 ? 1 : 0);
        if (e.result == 0) {
            EXPECT_EQ(req.state, MTD_ERASE_DONE);
        }
    }
    ASSERT_EQ(flash->read(4096 + 10, 4, &n, buf), 0);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));

    // The range starts inside the device but ends at 16386, past its 16384 bytes. It is refused as
    // a whole, with a count of 0, rather than shortened.
    EXPECT_EQ(flash->read(4 * 4096 - 2, 4, &n, buf), -EINVAL);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(flash->write(4 * 4096, 1, &n, first), -EINVAL);
    // In 32 bits UINT32_MAX + 2 wraps to 1, so a range check that simply added address and length
    // would let this through.
    EXPECT_EQ(flash->read(UINT32_MAX, 2, &n, buf), -EINVAL);
}

TEST(FlashStore, KeepsItsContentsInTheFileAndIsFoundByName) {
    TempFile file("flash");
    const uint8_t data[] = {1, 2, 3};
    size_t n = 0;
    {
        // The inner block destroys the first store before the same file is opened again, so the
        // data read back must come from the file.
        auto flash = FlashStore::open(file.path(), 8192, 4096);
        ASSERT_NE(flash, nullptr);
        ASSERT_EQ(flash->write(5000, sizeof data, &n, data), 0);
        EXPECT_EQ(flash->sync(), 0);
    }
    auto flash = FlashStore::open(file.path(), 8192, 4096, {{"a", 0, 4096}, {"b", 4096, 4096}});
    ASSERT_NE(flash, nullptr);
    uint8_t back[3];
    ASSERT_EQ(flash->read(5000, 3, &n, back), 0);
    EXPECT_EQ(std::memcmp(back, data, 3), 0);
    ASSERT_EQ(flash->partitions().size(), 2u);
    EXPECT_EQ(flash->partitions()[1].offset, 4096u);

    // The registry is given a plain pointer while the unique_ptr keeps ownership, so the name has
    // to be cleared before the store is destroyed.
    register_flash_device("physmap-flash.0", flash.get());
    EXPECT_EQ(find_flash_device("physmap-flash.0"), flash.get());
    EXPECT_EQ(find_flash_device("physmap-flash.1"), nullptr);
    // Registering null under a name removes the device of that name.
    register_flash_device("physmap-flash.0", nullptr);
    EXPECT_EQ(find_flash_device("physmap-flash.0"), nullptr);

    std::string error;
    // 8192 is not a multiple of 3000, so the device cannot be divided into whole blocks.
    EXPECT_EQ(FlashStore::open(file.path(), 8192, 3000, {}, &error), nullptr);
    EXPECT_FALSE(error.empty());
    // The partition would end at 4096 + 8192 = 12288, beyond the 8192 bytes of the device.
    EXPECT_EQ(FlashStore::open(file.path(), 8192, 4096, {{"x", 4096, 8192}}, &error), nullptr);
    EXPECT_EQ(FlashStore::open("/nonexistent-dir/flash", 8192, 4096, {}, &error), nullptr);
}

TEST(FlashStore, ACutWriteStopsWhereThePowerWentAndReportsAnError) {
    TempFile file("flash");
    auto flash = FlashStore::open(file.path(), 8192, 4096);
    ASSERT_NE(flash, nullptr);
    const uint8_t data[] = {0, 1, 2, 3, 4, 5};
    // The odd starting value shows that write() sets the count itself.
    size_t n = 99;
    // The budget of 4 bytes spans several writes: the first uses 3, the second stores its first
    // byte and fails with a count of 1, and the third finds nothing left.
    flash->cut_writes_after(4);
    EXPECT_EQ(flash->write(100, 3, &n, data), 0);  // within the budget
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(flash->write(200, 6, &n, data), -EIO);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(flash->write(300, 1, &n, data), -EIO);  // the power stays off
    EXPECT_EQ(n, 0u);
    uint8_t back[6];
    ASSERT_EQ(flash->read(200, 6, &n, back), 0);
    // The one byte that got through is 0, which stands out from the erased 0xFF after it.
    EXPECT_EQ(std::vector<uint8_t>(back, back + 6),
              (std::vector<uint8_t>{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // A negative budget lifts the limit, and writes succeed in full again.
    flash->cut_writes_after(-1);
    EXPECT_EQ(flash->write(300, 6, &n, data), 0);
    EXPECT_EQ(n, 6u);
}

// ---- Board window ----

TEST(WindowAllocator, PlacesAlignedRangesWithoutOverlapAndFailsWhenFull) {
    std::vector<uint8_t> arena(1 << 16);
    WindowAllocator w(arena.data(), static_cast<uint32_t>(arena.size()));
    // 201920 % 4096 is 1216, so the reservation covers offsets 0 to 1315 and later allocations
    // must start at 1316 or above.
    ASSERT_TRUE(w.reserve(0, 201920 % 4096 + 100));  // the mailbox at offset 0
    EXPECT_FALSE(w.reserve(50, 10));                 // overlaps it
    // 65530 + 10 = 65540 passes the end at 65536.
    EXPECT_FALSE(w.reserve(65530, 10));              // leaves the window
    EXPECT_FALSE(w.reserve(100, 0));

    auto a = w.alloc(912, 8);
    ASSERT_TRUE(a);
    EXPECT_EQ(*a % 8, 0u);
    EXPECT_GE(*a, 201920u % 4096 + 100);
    auto b = w.alloc(100, 4096);
    ASSERT_TRUE(b);
    EXPECT_EQ(*b % 4096, 0u);
    EXPECT_EQ(w.ptr(*b), arena.data() + *b);
    EXPECT_EQ(w.ptr(1 << 16), nullptr);

    // Refused in turn: an empty block, an alignment that is no power of two, an alignment of zero,
    // a block as large as the whole window while parts of it are taken, and a size that would
    // overflow 32 bits once rounded or added to an offset.
    EXPECT_FALSE(w.alloc(0));
    EXPECT_FALSE(w.alloc(8, 3));
    EXPECT_FALSE(w.alloc(8, 0));
    EXPECT_FALSE(w.alloc(1 << 16));
    EXPECT_FALSE(w.alloc(UINT32_MAX, 8));

    EXPECT_TRUE(w.free(*a));
    // An offset that is no longer allocated is refused, so freeing twice is reported and not
    // carried out.
    EXPECT_FALSE(w.free(*a));
    // 900 bytes fit the gap that the 912 bytes left, so the same offset has to come back.
    auto again = w.alloc(900, 8);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *a);  // the lowest gap that fits comes first

    // Random sizes and alignments until the window is full: no overlap, every
    // offset aligned, then half freed and the space used again.
    std::mt19937 rng(7);
    struct Block {
        uint32_t off, size;
    };
    std::vector<Block> blocks;
    for (int i = 0; i < 2000; ++i) {
        uint32_t size = 1 + rng() % 700;
        uint32_t align = 1u << (rng() % 8);
        auto off = w.alloc(size, align);
        // A failed allocation is expected once space runs short; a later, smaller block may still
        // fit. The requests average about 350 bytes, so 2000 of them ask for roughly ten times the
        // window.
        if (!off) continue;
        EXPECT_EQ(*off % align, 0u);
        blocks.push_back({*off, size});
    }
    EXPECT_GT(w.used(), arena.size() * 3 / 4);
    // Once the blocks are sorted by offset, comparing each with its predecessor is enough to rule
    // out overlap between any two.
    std::sort(blocks.begin(), blocks.end(), [](Block x, Block y) { return x.off < y.off; });
    for (size_t i = 1; i < blocks.size(); ++i)
        EXPECT_LE(blocks[i - 1].off + blocks[i - 1].size, blocks[i].off);
    EXPECT_LE(blocks.back().off + blocks.back().size, arena.size());
    // Freeing every second block leaves gaps between blocks still in use. The first one's size at
    // alignment 1 must fit at least into its own old gap.
    for (size_t i = 0; i < blocks.size(); i += 2) EXPECT_TRUE(w.free(blocks[i].off));
    EXPECT_TRUE(w.alloc(blocks[0].size, 1));

    set_board_window(&w);
    EXPECT_EQ(zmu_mempool_get_ptr(), arena.data());
    EXPECT_EQ(zmu_mempool_get_size(), arena.size());
    // The board window is a global pointer to a local object, so it is cleared before the
    // allocator goes; without a window the pool reads as null with size 0.
    set_board_window(nullptr);
    EXPECT_EQ(zmu_mempool_get_ptr(), nullptr);
    EXPECT_EQ(zmu_mempool_get_size(), 0u);
}

// ---- Kernel log ----

TEST(KernelLog, LevelsComeFromThePrefixOrTheLineTheyContinue) {
    LogCapture log;
    printk(KERN_ERR "unknown command #%i in mxi!\n", 7);
    printk(KERN_INFO "Info: running \xc2\xbb %s \xc2\xab zrMOS-code.\n", "ZMU");
    printk("plain\n");
    printk(KERN_DEBUG "ZrMos invalid sample time -%i-", 99);
    // The message before had no line feed, so this one continues its line and takes over level 7,
    // yet it is kept as an entry of its own.
    printk(" continued\n");
    // 9 is outside the level range, so the prefix stays in the text and the default level applies.
    printk("<9>not a level\n");
    auto e = log.entries();
    ASSERT_EQ(e.size(), 6u);
    EXPECT_EQ(e[0].level, 3);
    EXPECT_EQ(e[0].text, "unknown command #7 in mxi!\n");
    EXPECT_EQ(e[1].level, 6);
    EXPECT_EQ(e[2].level, kDefaultMessageLevel);
    EXPECT_EQ(e[3].level, 7);
    EXPECT_EQ(e[3].text, "ZrMos invalid sample time -99-");
    EXPECT_EQ(e[4].level, 7);
    EXPECT_EQ(e[5].level, kDefaultMessageLevel);
    EXPECT_EQ(e[5].text, "<9>not a level\n");

    std::string huge(3 * kLogLineMax, 'x');
    // Clearing drops the six entries above, so that the count and the index below refer to the
    // long message alone.
    log.clear();
    printk(KERN_ERR "%s", huge.c_str());
    ASSERT_EQ(log.entries().size(), 1u);
    // An overlong message is cut, not split or dropped. The expected length leaves out one
    // character for the terminator and three for the level prefix.
    EXPECT_EQ(log.entries()[0].text.size(), static_cast<size_t>(kLogLineMax - 1 - 3));
}

TEST(KernelLog, CapturesNestAndRestoreTheirPredecessor) {
    LogCapture outer;
    {
        // The inner capture takes the messages while it lives, and its destructor hands them back
        // to the outer one. That is why the outer text holds only the second message.
        LogCapture inner;
        printk(KERN_WARNING "inner\n");
        EXPECT_TRUE(inner.contains("inner"));
    }
    printk(KERN_WARNING "outer\n");
    EXPECT_EQ(outer.text(), "outer\n");
}

// ---- Address map ----

namespace {

// A register block of a chosen size whose 32-bit reads return the offset they were given, which
// lets a test see where in the block an access arrived.
class Words : public RegBlock {
  public:
    explicit Words(uint32_t size) : size_(size) {}
    uint32_t size() const override { return size_; }
    uint8_t read8(uint32_t) override { return 0; }
    uint16_t read16(uint32_t) override { return 0; }
    uint32_t read32(uint32_t off) override { return off; }
    void write8(uint32_t, uint8_t) override {}
    void write16(uint32_t, uint16_t) override {}
    void write32(uint32_t, uint32_t) override {}

  private:
    uint32_t size_;
};

}  // namespace

TEST(AddressMap, FindsTheBlockAnsweringAtAnAddress) {
    // Mapped below, the blocks cover 0xBC000000 to 0xBC007FFF and 0xFF1FF000 to 0xFF1FF2FF.
    Words cpld(0x8000), timers(0x300);
    ASSERT_TRUE(map_registers(0xBC000000, cpld));
    ASSERT_TRUE(map_registers(0xFF1FF000, timers));
    Words overlap(0x10);
    // Both attempts overlap by 8 bytes: this one begins 8 bytes before the end of the first block,
    // the next one runs 8 bytes into the start of the second.
    EXPECT_FALSE(map_registers(0xBC007FF8, overlap));
    EXPECT_FALSE(map_registers(0xFF1FEFF8, overlap));

    RegWindow w = ioremap(0xBC005000);
    ASSERT_TRUE(w.valid());
    EXPECT_EQ(w.block(), &cpld);
    // The window starts at offset 0x5000 of its block, so reading at 4 reaches the block as
    // 0x5004.
    EXPECT_EQ(w.read32(4), 0x5004u);
    EXPECT_EQ(ioremap(0xFF1FF100).block(), &timers);
    // This and the next address are the first ones past the end of each block.
    EXPECT_FALSE(ioremap(0xFF1FF300).valid());
    EXPECT_FALSE(ioremap(0xBC008000).valid());

    // The map is shared by the whole process and refers to local objects, so every block has to be
    // unmapped before the test returns.
    unmap_registers(cpld);
    unmap_registers(timers);
    EXPECT_FALSE(ioremap(0xBC005000).valid());
    // The range refused earlier is free now that its neighbour is gone.
    EXPECT_TRUE(map_registers(0xBC007FF8, overlap));
    unmap_registers(overlap);
}

// ---- Floating point ----

TEST(Fpu, TheBracketFlushesDenormalsAndRestoresTheMode) {
    // Volatile makes the multiplications happen at run time, under the mode then in force, instead
    // of being folded by the compiler. Half of 1e-310 is still a denormal, since normal doubles
    // end near 2.2e-308.
    volatile double tiny = 1e-310;  // a denormal
    volatile double half = 0.5;
    // The comparison needs a thread that starts without flushing; otherwise the product would be
    // zero before the bracket as well.
    ASSERT_FALSE(fpu_flush_to_zero());
    EXPECT_NE(tiny * half, 0.0);
    fpu_kernel_init();
    // Flushing is tied to the span between save and restore: the same product is nonzero before
    // it, zero inside it and nonzero again after it.
    fpu_kernel_save(0);
    EXPECT_TRUE(fpu_flush_to_zero());
    EXPECT_EQ(tiny * half, 0.0);
    fpu_kernel_restore();
    EXPECT_FALSE(fpu_flush_to_zero());
    EXPECT_NE(tiny * half, 0.0);
    fpu_kernel_exit();
}
