// The board kernel's trace ring as its writer fills it: records of 4-byte multiples in order,
// online recording that gives way by whole records, offline recording that never passes the
// reader, and the hold flag.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "ostrace.h"

namespace {

namespace wire = zmu::wire;
using zmuboard::OsTrace;

constexpr std::uint32_t kOffset = 4096;

class Ring : public testing::Test {
  protected:
    Ring()
        : window_(kOffset + zmuboard::kOsTraceDataOffset + zmuboard::kOsTraceRingBytes + 64),
          trace_(Window(), kOffset) {}

    std::span<std::byte> Window() { return {window_.data(), window_.size()}; }
    wire::OsTraceArea& Area() {
        return *reinterpret_cast<wire::OsTraceArea*>(window_.data() + kOffset);
    }
    std::byte* RingBytes() { return window_.data() + kOffset + zmuboard::kOsTraceDataOffset; }

    // Reads every record from the read position to the write position as a host would, and
    // moves the read position there.
    std::vector<std::string> ReadAll() {
        wire::OsTraceArea& a = Area();
        std::string bytes;
        for (std::uint32_t p = a.readpos; p != a.writepos;) {
            bytes.push_back(static_cast<char>(RingBytes()[p - a.ringstart]));
            if (++p == a.ringend) p = a.ringstart;
        }
        a.readpos = a.writepos;
        std::vector<std::string> texts;
        while (bytes.size() >= sizeof(wire::OsTraceRecord)) {
            wire::OsTraceRecord h;
            std::memcpy(&h, bytes.data(), sizeof h);
            EXPECT_EQ(h.marker, wire::kOsTraceMarker);
            texts.push_back(bytes.substr(sizeof h, h.length));
            bytes.erase(0, wire::OsTraceRecordBytes(h.length));
        }
        EXPECT_TRUE(bytes.empty());
        return texts;
    }
    static std::string Text(int i) {
        return "record " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 7), '.') +
               "\n";
    }

    std::vector<std::byte> window_;
    OsTrace trace_;
};

TEST_F(Ring, TheAreaDescribesItsRing) {
    const wire::OsTraceArea& a = Area();
    EXPECT_EQ(std::string(a.tag), "OSTRACE");
    EXPECT_EQ(a.dataoffset, 208);
    EXPECT_EQ(a.ringstart, 0x80000000u | (kOffset + 208));
    EXPECT_EQ(a.ringend - a.ringstart, zmuboard::kOsTraceRingBytes);
    EXPECT_EQ(a.writepos, a.ringstart);
    EXPECT_EQ(a.readpos, a.ringstart);
    EXPECT_EQ(a.flags, wire::kTraceOnline);
}

TEST_F(Ring, OfflineRecordsComeInOrderAcrossTheWrapAndNeverPassTheReader) {
    Area().flags = wire::kTraceOffline;
    std::vector<std::string> want, got;
    for (int i = 0; i < 2000; ++i) {
        trace_.Record(6, Text(i), i * 1000);
        want.push_back(Text(i));
        if (i % 50 == 49) {
            const auto part = ReadAll();
            got.insert(got.end(), part.begin(), part.end());
        }
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(Area().lost, 0u);
    // Unread, the ring fills and later records are lost, never written over the unread ones.
    for (int i = 0; i < 2000; ++i) trace_.Record(6, Text(i), 0);
    const auto kept = ReadAll();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.front(), Text(0));
    EXPECT_EQ(Area().lost, 2000u - kept.size());
}

TEST_F(Ring, OnlineRecordingGivesWayByWholeRecordsAndHoldStopsIt) {
    for (int i = 0; i < 3000; ++i) trace_.Record(6, Text(i), 0);
    const auto kept = ReadAll();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), Text(2999));
    for (std::size_t k = 1; k < kept.size(); ++k)
        EXPECT_EQ(kept[k], Text(3000 - static_cast<int>(kept.size() - k))) << k;

    Area().flags = wire::kTraceOnline | wire::kTraceHold;
    trace_.Record(6, "held", 0);
    EXPECT_TRUE(ReadAll().empty());
    EXPECT_EQ(Area().lost, 1u);
    // A text longer than the ring is cut to what one record may hold.
    Area().flags = wire::kTraceOnline;
    trace_.Record(3, std::string(3 * zmuboard::kOsTraceRingBytes, 'x'), 0);
    const auto big = ReadAll();
    ASSERT_EQ(big.size(), 1u);
    EXPECT_LT(big[0].size(), zmuboard::kOsTraceRingBytes);
}

}  // namespace
