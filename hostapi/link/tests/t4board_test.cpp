// The simulated older controller consumes exactly the operand bytes of every command of the
// table, answers with the reply the host reads, and logs each command with its bytes. Every row
// is sent raw through the adapter and followed by the identification command 255: a controller
// that read one byte too many or too few would answer it wrongly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "t4process.h"
#include "zmu/wire/linkcmds.h"

namespace zmu::link {
namespace {

using namespace std::chrono_literals;
namespace wl = wire::link;
using wl::Shape;
using Bytes = std::vector<std::uint8_t>;

// The host's end of the adapter, moving raw bytes with no command logic. The constructor may leave
// the adapter null, and every method except ok() dereferences it, so test ok() first. Both
// transfer loops give up after 10 s, which turns a silent controller into a test failure instead
// of a hang.
class RawHost {
  public:
    explicit RawHost(std::uint32_t base) : adapter_(portio::Adapter::Attach(base)) {}
    bool ok() const { return adapter_ != nullptr; }

    void Send(const Bytes& bytes) {
        std::size_t sent = 0;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (sent < bytes.size() && std::chrono::steady_clock::now() < end) {
            // The bell is read before the transfer is tried and then handed to the wait, so a ring
            // that falls between the two leaves a value different from the one waited on. Swapping
            // the two lines would lose that; the loop would then depend on the 10 ms bound to try
            // again.
            const std::uint32_t bell = adapter_->HostBell();
            const std::size_t k = adapter_->OutMany(bytes.data() + sent, bytes.size() - sent);
            sent += k;
            if (k == 0) adapter_->WaitHost(bell, 10ms);
        }
        // A fatal assertion returns from this function alone, so the caller runs on after a short
        // send unless it checks for fatal failures itself.
        ASSERT_EQ(sent, bytes.size());
    }
    // On time-out the result is cut to the bytes that did arrive, so callers compare its size with
    // n.
    Bytes Receive(std::size_t n) {
        Bytes got(n);
        std::size_t have = 0;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (have < n && std::chrono::steady_clock::now() < end) {
            const std::uint32_t bell = adapter_->HostBell();
            const std::size_t k = adapter_->InMany(got.data() + have, n - have);
            have += k;
            if (k == 0) adapter_->WaitHost(bell, 10ms);
        }
        got.resize(have);
        return got;
    }
    // The four bytes are taken in the machine's own order, as Int writes them. A short read gives
    // 0, the same as a received 0.
    std::int32_t ReceiveInt() {
        const Bytes b = Receive(4);
        std::int32_t v = 0;
        if (b.size() == 4) std::memcpy(&v, b.data(), 4);
        return v;
    }
    std::size_t Waiting() const { return adapter_->PendingToHost(); }

  private:
    std::unique_ptr<portio::Adapter> adapter_;
};

// Appends the value in the machine's own byte order: on a little-endian host 3 becomes 03 00 00
// 00.
void Int(Bytes& b, std::int32_t v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    b.insert(b.end(), p, p + 4);
}
// The bytes run from 0x40 to 0x64 and start over after 37. Neighbours differ, so a lost byte shows
// in the log comparison, and none of them equals the identification command 255.
void Fill(Bytes& b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(0x40 + i % 37));
}

// The operands a row is sent with: axes {0, 3}, index 7, three table points.
Bytes Operands(const wl::Command& c) {
    Bytes b;
    // A count word and two axis numbers, 12 bytes. The count of 2 is why the per-axis data below
    // is 16 bytes, 8 for each axis.
    auto list = [&b] { Int(b, 2), Int(b, 0), Int(b, 3); };
    switch (c.shape) {
        case Shape::AxisWrite:
            Int(b, 1);
            Fill(b, c.size);
            break;
        case Shape::AxisRead:
        case Shape::Task:
        case Shape::TaskStatus:
        case Shape::TaskHeader:
        case Shape::TaskLine:
        case Shape::Message:
        case Shape::Recording:
            Int(b, 1);
            break;
        case Shape::BitWrite:
            Int(b, 1), Int(b, 2), Int(b, 1);
            break;
        case Shape::BitRead:
            Int(b, 1), Int(b, 2);
            break;
        case Shape::AxisList:
            list();
            break;
        case Shape::ListPerAxis:
            list();
            Fill(b, 16);
            break;
        case Shape::ListFixedPerAxis:
            list();
            // The row's size covers the fixed part alone; a size of 8 gives 24 bytes here.
            Fill(b, c.size + 16u);
            break;
        case Shape::ListFixed:
            list();
            Fill(b, c.size);
            break;
        case Shape::CommonRead:
            // The 16 is the byte count: ReadReply expects that many back, and CommonWrite sends
            // that many after the same two words.
            Int(b, 0), Int(b, 16);
            break;
        case Shape::CommonWrite:
            Int(b, 0), Int(b, 16);
            Fill(b, 16);
            break;
        case Shape::VarRead:
            Int(b, 7);
            break;
        case Shape::VarWrite:
            Int(b, 7);
            Fill(b, c.size);
            break;
        case Shape::Store:
        case Shape::StoreAck:
        case Shape::Fetch:
            Fill(b, c.size);
            break;
        case Shape::PointTable:
            Int(b, 1), Int(b, 3);
            // The size is per point, so it is multiplied by the 3 sent as the count just before.
            Fill(b, 3u * c.size);
            break;
        case Shape::CamTable:
            Int(b, 1);
            Fill(b, c.size);
            break;
        case Shape::Block: {
            // A row with size 0 leaves the length open, so 10 and sub-code 77 are used. The length
            // includes its own two bytes and the two of the sub-code: 10 goes out as 0A 00 4D 00
            // and six bytes of data. A row's non-zero size must be at least 4, or the unsigned
            // subtraction below wraps.
            const std::uint16_t length = c.size != 0 ? c.size : 10,
                                sub = c.size != 0 ? c.field : 77;
            b.push_back(length & 0xFF), b.push_back(length >> 8), b.push_back(sub & 0xFF),
                b.push_back(sub >> 8);
            Fill(b, length - 4u);
            break;
        }
        case Shape::Download:
            Int(b, 100);
            // The data block is 1024 bytes even though the word before it says 100.
            Fill(b, 1024);
            break;
        default:
            break;
    }
    return b;
}

// Reads the reply the host reads for the row; false when it is not there or not as expected.
bool ReadReply(RawHost& host, const wl::Command& c) {
    // Each case joins its reads with &&, which fixes the order in which the reply is consumed and
    // stops at the first mismatch.
    auto ack = [&] { return host.Receive(1) == Bytes{c.byte}; };
    auto counted = [&] {
        // A negative length is refused before the cast, which would turn it into a huge size.
        const std::int32_t n = host.ReceiveInt();
        return n >= 0 &&
               host.Receive(static_cast<std::size_t>(n)).size() == static_cast<std::size_t>(n);
    };
    switch (c.shape) {
        case Shape::AxisRead:
            return ack() && host.Receive(c.size).size() == c.size;
        case Shape::BitRead:
        case Shape::TaskLine:
        case Shape::SampleTime:
            return ack() && host.Receive(4).size() == 4;
        case Shape::Task:
        case Shape::StoreAck:
        case Shape::ResetMotion:
            return ack();
        case Shape::TaskStatus:
        case Shape::Fetch:
        case Shape::OsInfo:
            return ack() && host.Receive(c.reply).size() == c.reply;
        case Shape::CommonRead:
            return ack() && host.Receive(1) == Bytes{0} && host.Receive(16).size() == 16;
        case Shape::CommonWrite:
            return ack() && host.Receive(1) == Bytes{0};
        case Shape::TaskHeader:
        case Shape::Message:
        case Shape::BlockAnswer:
            return ack() && counted();
        case Shape::VarRead:
            return ack() && host.Receive(c.size).size() == c.size;
        case Shape::Recording:
            return ack() && host.Receive(24 + c.reply).size() == 24u + c.reply;
        case Shape::Block:
            // A non-zero reply field marks a block command that answers; the answer read is four
            // bytes whatever the field's value.
            return c.reply == 0 || (ack() && host.Receive(4).size() == 4);
        case Shape::Download:
            return ack() && host.Receive(1) == Bytes{21};  // not a file it takes
        // Nothing is read for the remaining shapes. If the controller did answer one, its byte
        // would turn up where ExpectIdentification looks for 255.
        default:
            return true;
    }
}

// Each byte gets a leading space, so {1, 255} gives " 01 FF" and no operands give an empty string;
// the log line can be built by plain joining. The buffer holds the space, two digits and the
// terminator.
std::string Hex(const Bytes& bytes) {
    std::string s;
    char b[4];
    for (std::uint8_t v : bytes) std::snprintf(b, sizeof b, " %02X", v), s += b;
    return s;
}

// The identification command 255 answered right and nothing left over: the controller read the
// command before it exactly.
void ExpectIdentification(RawHost& host) {
    host.Send({255});
    ASSERT_EQ(host.Receive(1), Bytes{255});
    const Bytes block = host.Receive(48);
    ASSERT_EQ(block.size(), 48u);
    EXPECT_STREQ(reinterpret_cast<const char*>(block.data()), "OS ZMU-9 V2.53");
    // Checked after the whole block is read, so any byte still pending is surplus.
    EXPECT_EQ(host.Waiting(), 0u);
}

TEST(T4Board, ConsumesExactlyTheOperandsOfEveryCommandAndLogsThem) {
    testing::ClaimedBase claim;
    testing::TempDir dir;
    // Declared after the claim and the directory, so it is destroyed before them: the controller
    // stops before its log directory is removed and its base given up.
    testing::T4Board board(claim.base(), dir.path(), {"--model", "ZMU-9"});
    RawHost host(claim.base());
    // The board's constructor returns even when its wait for the adapter runs out; this is where a
    // controller that did not start is noticed.
    ASSERT_TRUE(host.ok());
    std::size_t lines = 0;
    for (const wl::Command& c : wl::kCommands) {
        SCOPED_TRACE(std::string(c.name));
        const Bytes operands = Operands(c);
        // The operands are kept apart from the command byte because the log line is compared with
        // them alone.
        Bytes frame(operands);
        frame.insert(frame.begin(), c.byte);
        host.Send(frame);
        ASSERT_TRUE(ReadReply(host, c));
        ASSERT_NO_FATAL_FAILURE(ExpectIdentification(host));
        // One line for the row and one for the identification command after it.
        lines += 2;
        std::vector<std::string> log = board.Log();
        for (int i = 0; i < 500 && log.size() < lines; ++i) {  // the line follows the reply
            std::this_thread::sleep_for(10ms);
            log = board.Log();
        }
        ASSERT_EQ(log.size(), lines);
        // Several rows can share a byte, and the log is expected to carry the name of the row
        // RowOfByte finds, which need not be this row's own.
        const std::string name(wl::RowOfByte(c.byte)->name);
        EXPECT_EQ(log[lines - 2], std::to_string(c.byte) + " " + name + Hex(operands));
        EXPECT_EQ(log[lines - 1], "255 zmuinit");
    }
}

// Frames written out byte by byte as the command set gives them, independently of the command
// table the library and the controller share: the controller takes exactly these operands and
// answers with exactly this many bytes (acknowledge byte included), so the identification command
// after each one is answered right.
TEST(T4Board, TakesTheCommandSetsOwnFrames) {
    const auto le = [](std::int32_t v) {
        Bytes b;
        Int(b, v);
        return b;
    };
    const auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // 1.5 as a little-endian IEEE double, 0x3FF8000000000000.
    const Bytes one_and_a_half = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
    // Block frames start with 113, which their length does not count: 16 covers four header bytes,
    // an int32 and a double, so 17 bytes are sent.
    const struct {
        const char* what;
        Bytes frame;
        std::size_t reply;
    } cases[] = {
        {"ra {2, 0, 3}", {33, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}, 0},
        {"rdrp of axis 5: acknowledge and rp", {12, 5, 0, 0, 0}, 1 + 8},
        {"wrjac of axis 2", cat({{2}, le(2), one_and_a_half}), 0},
        {"wrcd(3)", cat({{67}, le(3), one_and_a_half}), 0},
        {"rdci(7): acknowledge and one int32", cat({{64}, le(7)}), 1 + 4},
        {"rdci(100): acknowledge and 100 int32", cat({{64}, le(100)}), 1 + 400},
        {"wrdigob(1, 2, 1)", cat({{11}, le(1), le(2), le(1)}), 0},
        {"rddigib(1, 2)", cat({{17}, le(1), le(2)}), 1 + 4},
        {"jr {2, 4, 1}: the tp of each listed axis",
         cat({{36}, le(2), le(4), le(1), one_and_a_half, one_and_a_half}), 0},
        {"ctru: 8 bytes", {1, 1, 2, 3, 4, 5, 6, 7, 8}, 0},
        {"rdledrd", {73}, 1 + 4},
        {"rdSampleTime: 251 and an int32", {251}, 1 + 4},
        {"SetScanMode(2)",
         {113, 0x14, 0, 1, 0, 2, 0, 0, 0, 0xED, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F},
         0},
        {"szp(4, 0.5): sub-code 11",
         cat({{113, 16, 0, 11, 0}, le(4), {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}}), 0},
        {"wropout(1, 2): sub-code 6", cat({{113, 12, 0, 6, 0}, le(1), le(2)}), 0},
        {"rdAin(1, 2): sub-code 3, answered", cat({{113, 12, 0, 3, 0}, le(1), le(2)}), 1 + 4},
        {"rdopout(1): sub-code 5, answered", cat({{113, 8, 0, 5, 0}, le(1)}), 1 + 4},
    };
    testing::ClaimedBase claim;
    testing::TempDir dir;
    testing::T4Board board(claim.base(), dir.path(), {"--model", "ZMU-9"});
    RawHost host(claim.base());
    ASSERT_TRUE(host.ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.Send(c.frame);
        if (c.reply > 0) {
            const Bytes reply = host.Receive(c.reply);
            // Guards the access to reply[0] below. Beyond the acknowledge byte just the length is
            // checked, not the values.
            ASSERT_EQ(reply.size(), c.reply);
            EXPECT_EQ(reply[0], c.frame[0]) << "the acknowledge byte";
        }
        ASSERT_NO_FATAL_FAILURE(ExpectIdentification(host));
    }
}

// A command is recognised by its first byte, so rows that share one must agree on how many operand
// bytes follow. Block rows may differ in size because their frames carry their own length.
TEST(T4Board, EveryByteOfARowHasOneShape) {
    for (const wl::Command& c : wl::kCommands) {
        const wl::Command* first = wl::RowOfByte(c.byte);
        EXPECT_EQ(first->shape, c.shape) << c.name;
        if (c.shape != Shape::Block) {
            EXPECT_EQ(first->size, c.size) << c.name;
        }
    }
}

}  // namespace
}  // namespace zmu::link
