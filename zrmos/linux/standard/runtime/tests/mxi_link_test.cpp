// The link primitives on a mailbox and a device buffer in memory: the alignment rule on
// absolute addresses, axis lists with their extra words, the ends of the data areas, and the
// command and result words.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "link/mxi.h"
#include "ground/records.h"
#include "zmu/wire/mxidev.h"

using namespace zmu::runtime;

namespace runtime_test {
namespace {

namespace wire = zmu::wire;

class Link : public testing::Test {
  protected:
    Link() : mailbox_(std::make_unique<wire::MxiDev>()), device_(new Device) {
        std::memset(mailbox_.get(), 0, sizeof(wire::MxiDev));
        std::memset(device_.get(), 0, sizeof(Device));
        MxiDev = mailbox_.get();
        pMxiDevAxrt = device_->bytes;
    }
    ~Link() override {
        MxiDev = nullptr;
        pMxiDevAxrt = nullptr;
    }

    // The start of the command data and of the reply data of a path.
    std::byte* CommandData(int path) {
        return path == kMxiPathDevice ? device_->bytes + 4
                                      : reinterpret_cast<std::byte*>(mailbox_->cmddata);
    }
    std::byte* ReplyData(int path) {
        return path == kMxiPathDevice ? device_->bytes + 102408
                                      : reinterpret_cast<std::byte*>(mailbox_->replydata);
    }
    template <class T>
    void Put(std::byte* at, T v) {
        std::memcpy(at, &v, sizeof v);
    }
    template <class T>
    T Get(const std::byte* at) {
        T v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }

    struct alignas(8) Device {
        std::byte bytes[kMxiAxrtBufferSize];
    };
    std::unique_ptr<wire::MxiDev> mailbox_;
    std::unique_ptr<Device> device_;
};

// An int32 first parameter followed by a double: the double starts at the next multiple of 8
// of its absolute address, which is 8 bytes into the mailbox's command data (it starts on a
// multiple of 8) and 4 bytes into the device buffer's (it starts 4 bytes after one).
TEST_F(Link, IntThenDoubleFollowsTheAbsoluteAlignment) {
    struct Case {
        int path;
        std::size_t double_at;
    };
    for (const Case c : {Case{kMxiPathMailbox, 8}, Case{kMxiPathDevice, 4}}) {
        SCOPED_TRACE(c.path);
        Put<std::int32_t>(CommandData(c.path), 17);
        Put<double>(CommandData(c.path) + c.double_at, -0.75);
        ASSERT_TRUE(MxiSelectSections(c.path));
        EXPECT_EQ(MXI_IntFromLink(), 17);
        EXPECT_EQ(MXI_DoubleFromLink(), -0.75);
        EXPECT_EQ(MXIRxPtr, CommandData(c.path) + c.double_at + 8);
    }
}

TEST_F(Link, RepliesFollowTheSameRule) {
    struct Case {
        int path;
        std::size_t double_at;  // after one int32 reply
    };
    // Reply data: 130908 in the mailbox (4 modulo 8), 102408 in the device buffer (0 modulo 8).
    for (const Case c : {Case{kMxiPathMailbox, 4}, Case{kMxiPathDevice, 8}}) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(MxiSelectSections(c.path));
        MXI_IntToLink(5);
        MXI_DoubleToLink(1.5);
        const char text[] = "abc";
        EXPECT_EQ(MXI_WriteLink(text, 3, 1), ReplyData(c.path) + c.double_at + 8);
        MXI_IntToLink(9);
        EXPECT_EQ(Get<std::int32_t>(ReplyData(c.path)), 5);
        EXPECT_EQ(Get<double>(ReplyData(c.path) + c.double_at), 1.5);
        EXPECT_EQ(std::memcmp(ReplyData(c.path) + c.double_at + 8, "abc", 3), 0);
        EXPECT_EQ(Get<std::int32_t>(ReplyData(c.path) + c.double_at + 12), 9);
    }
}

TEST_F(Link, BlocksAndTheItemsAfterThem) {
    struct Case {
        const char* name;
        std::size_t block_length, block_alignment;
        std::size_t int_at;  // where an int32 after the block is read (from the data start)
    };
    const Case cases[] = {
        {"3 bytes, alignment 1", 3, 1, 4}, {"4 bytes, alignment 1", 4, 1, 4},
        {"5 bytes, alignment 1", 5, 1, 8}, {"2 bytes, alignment 2", 2, 2, 4},
        {"8 bytes, alignment 8", 8, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(mailbox_->cmddata, 0x5A, 16);
        Put<std::int32_t>(CommandData(0) + c.int_at, 1234);
        ASSERT_TRUE(MxiSelectSections(kMxiPathMailbox));
        std::vector<std::byte> block(c.block_length);
        EXPECT_EQ(MXI_ReadLink(block.data(), block.size(), c.block_alignment), CommandData(0));
        EXPECT_EQ(MXI_IntFromLink(), 1234);
    }
    // A block with alignment 1 starts right after the previous item.
    ASSERT_TRUE(MxiSelectSections(kMxiPathMailbox));
    std::byte one;
    MXI_ReadLink(&one, 1, 1);
    EXPECT_EQ(MXI_ReadLink(&one, 1, 1), CommandData(0) + 1);
    EXPECT_EQ(MXI_ReadLink(nullptr, 2, 2), CommandData(0) + 2) << "null destination: pass over";
}

// Axis lists: the count word's bit 31 announces one extra word, bit 29 two more (after the
// bit-31 word); the record that follows starts at the next multiple of 8.
TEST_F(Link, AxisListsWithTheirExtraWords) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> words;  // from the start of the command data
        bool valid;
        int count;
        std::optional<std::int32_t> extra_one;
        std::optional<std::array<std::int32_t, 2>> extra_two;
        std::size_t double_at;  // where a double after the list is read
    };
    const Case cases[] = {
        {"two axes", {2, 0, 5}, true, 2, {}, {}, 16},
        {"bit 31: PcapIndex word", {0x80000002u, 0, 5, 777}, true, 2, 777, {}, 16},
        {"bit 29: two radius axes", {0x20000001u, 3, 1, 2}, true, 1, {}, {{1, 2}}, 16},
        {"both bits", {0xA0000001u, 4, 99, 6, 7}, true, 1, 99, {{6, 7}}, 24},
        {"flags in the entries stay", {1, 0x50000003u}, true, 1, {}, {}, 8},
        {"empty list", {0}, true, 0, {}, {}, 8},
        {"26 axes", std::vector<std::uint32_t>(27, 0), true, 26, {}, {}, 112},
        {"27 axes refused", std::vector<std::uint32_t>(28, 0), false, 0, {}, {}, 0},
        {"axis 26 refused", {1, 26}, false, 0, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(mailbox_->cmddata, 0, 256);
        std::vector<std::uint32_t> words = c.words;
        if (words.size() == 27) words[0] = 26;
        if (words.size() == 28) words[0] = 27;
        std::memcpy(mailbox_->cmddata, words.data(), words.size() * 4);
        if (c.valid) Put<double>(CommandData(0) + c.double_at, 8.25);
        ASSERT_TRUE(MxiSelectSections(kMxiPathMailbox));
        const auto list = MXI_AxisListFromLink();
        ASSERT_EQ(list.has_value(), c.valid);
        if (!c.valid) {
            EXPECT_EQ(MXIRxPtr, CommandData(0)) << "a refused list leaves the pointer";
            continue;
        }
        EXPECT_EQ(list->header.count, c.count);
        EXPECT_EQ(list->extra_one, c.extra_one);
        EXPECT_EQ(list->extra_two, c.extra_two);
        if (c.count >= 1) {
            EXPECT_EQ(list->entries[0].flags, words[1] & 0xF0000000u);
        }
        EXPECT_EQ(MXI_DoubleFromLink(), 8.25);
    }
}

TEST_F(Link, NothingIsReadOrWrittenBeyondTheDataAreas) {
    for (int path : {kMxiPathMailbox, kMxiPathDevice}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(MxiSelectSections(path));
        EXPECT_TRUE(MxiReadable(wire::kMxiCommandDataSize, 4));
        EXPECT_FALSE(MxiReadable(wire::kMxiCommandDataSize + 1, 1));
        EXPECT_NE(MXI_ReadLink(nullptr, wire::kMxiCommandDataSize - 4, 4), nullptr);
        EXPECT_FALSE(MxiLinkOverrun());
        EXPECT_EQ(MxiBytesLeftToRead(), 4u);
        // The result word follows the command data: it must not be read as a parameter.
        MXI_ResultToLink(0x7777);
        EXPECT_EQ(MXI_DoubleFromLink(), 0.0);
        EXPECT_TRUE(MxiLinkOverrun());
        EXPECT_EQ(MXI_IntFromLink(), 0);
        std::byte block[16];
        std::memset(block, 0xFF, sizeof block);
        EXPECT_EQ(MXI_ReadLink(block, sizeof block, 1), nullptr);
        EXPECT_EQ(block[15], std::byte{0}) << "a failed block read gives zeros";

        MxiRewindLink();
        EXPECT_FALSE(MxiLinkOverrun());
        const std::size_t reply_size = path == kMxiPathDevice ? 10240 : wire::kMxiReplyDataSize;
        std::vector<std::byte> reply(reply_size, std::byte{1});
        EXPECT_TRUE(MxiWritable(reply_size, 4));
        EXPECT_FALSE(MxiWritable(reply_size + 1, 1));
        EXPECT_NE(MXI_WriteLink(reply.data(), reply.size(), 4), nullptr);
        MXI_IntToLink(-1);
        EXPECT_TRUE(MxiLinkOverrun());
    }
    // The mailbox's reply data ends where the CI area begins; the device buffer ends there too.
    EXPECT_EQ(mailbox_->CI[0], 0);
    EXPECT_EQ(mailbox_->result, 0x7777);
}

TEST_F(Link, CommandAndResultWordsOfTheSelectedPath) {
    mailbox_->command = 33;
    Put<std::int32_t>(device_->bytes, 251);
    ASSERT_TRUE(MxiSelectSections(kMxiPathDevice));
    EXPECT_EQ(CheckMxiCommand(), 251);
    MXI_ResultToLink(251);
    EXPECT_EQ(ClearMxiCommand(), 0);
    EXPECT_EQ(Get<std::int32_t>(device_->bytes), 0);
    EXPECT_EQ(Get<std::int32_t>(device_->bytes + 102404), 251);
    EXPECT_EQ(mailbox_->command, 33) << "the other path is not touched";

    ASSERT_TRUE(MxiSelectSections(kMxiPathMailbox));
    EXPECT_EQ(CheckMxiCommand(), 33);
    MXI_ResultToLink(-1);
    ClearMxiCommand();
    EXPECT_EQ(mailbox_->command, 0);
    EXPECT_EQ(mailbox_->result, -1);

    pMxiDevAxrt = nullptr;
    EXPECT_FALSE(MxiSelectSections(kMxiPathDevice));
    EXPECT_EQ(MxiCurrentPath(), kMxiPathMailbox) << "a failed selection keeps the last one";
}

}  // namespace
}  // namespace runtime_test
