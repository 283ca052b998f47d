// The scanner (object type 1100): channels on resource objects, records in the ring of the board
// window read back the way the host reads them (read address, wrap mark, release), across wraps,
// with channel dividers, in both overflow modes, and the refusals of bad control values.
#include "zmu/tasks/scanner.h"

#include <cstring>
#include <vector>

#include "task_fixture.h"
#include "zmu/tasks/objects.h"
#include "zmu/tasks/resource.h"

using namespace zmu::tasks;

namespace tasks_test {
namespace {

using zmu::wire::ATDescriptor;

struct ScanRig : Rig {
    explicit ScanRig(std::uint32_t bytes) : records(3) {
        base = records.data();
        for (int i = 0; i < 3; ++i) records[i].an = i;
        ResourceObjListInit();
        zmu::tasks::ListScanObjects = new zmu::tasks::ListScanObj(bytes);
        zmu::tasks::ScannerAttach({[] { return inputs; }, nullptr, nullptr});
    }
    ~ScanRig() {
        ScannerObjListExit();
        ResourceObjListExit();
        zmu::tasks::ScannerAttach({});
    }
    std::int32_t Control(std::int32_t i, std::int32_t v) {
        ATDescriptor d{0, 2, 3, zmu::wire::kBnScanner, 0, i, 0};
        return HandleATDescriptor(&d, &v, sizeof v, 1);
    }
    std::int32_t Value(std::int32_t i) {
        ATDescriptor d{0, 1, 3, zmu::wire::kBnScanner, 0, i, 0};
        std::int32_t v = -1;
        EXPECT_EQ(HandleATDescriptor(&d, &v, sizeof v, 1), 4) << "I " << i;
        return v;
    }
    // A channel recording resource `dn` (index i, data type dt) at every `divider`-th scan.
    std::int32_t Channel(std::int32_t dn, std::int32_t i, std::int32_t dt, std::int32_t divider) {
        ATDescriptor r{0, 1, dt, zmu::wire::kBnResource, dn, i, 0};
        std::uint8_t v[8];
        EXPECT_EQ(HandleATDescriptor(&r, v, sizeof v, 1), 4);
        ATDescriptor c{0, 3, 3, zmu::wire::kBnScanner, 1, divider, r.handle};
        return HandleATDescriptor(&c, v, sizeof v, 1);
    }
    // What the host's scanner read copies: the used bytes from the read address, up to the wrap
    // mark and then from the start, each piece released after it is copied.
    std::vector<std::uint8_t> Drain(std::int32_t maximum = 1 << 30) {
        std::vector<std::uint8_t> out;
        const std::int32_t n = std::min(Value(5) - Value(10), maximum);
        if (n <= 0) return out;
        auto window = Window();
        auto copy = [&](std::uint32_t address, std::int32_t bytes) {
            const std::uint32_t at = address & 0xFFFFFF;
            EXPECT_LE(at + bytes, window.size());
            const auto* p = reinterpret_cast<const std::uint8_t*>(window.data()) + at;
            out.insert(out.end(), p, p + bytes);
            EXPECT_EQ(Control(22, bytes), 4);
        };
        const std::uint32_t read = static_cast<std::uint32_t>(Value(20));
        const std::uint32_t end = static_cast<std::uint32_t>(Value(21));
        if (end == 0) {
            copy(read, n);
            return out;
        }
        const std::int32_t first = std::min<std::int64_t>(n, (end & 0xFFFFFF) - (read & 0xFFFFFF));
        copy(read, first);
        if (n - first > 0) copy(static_cast<std::uint32_t>(Value(20)), n - first);
        return out;
    }
    void Sample() { PerformScanCycle(); }

    std::vector<zmu::wire::GdC> records;
    zmu::wire::GdC*& base =
        fake_motion::ctrlr_records.gdc;  // the axis records the axis controllers hold
    static inline std::uint8_t inputs = 0;
};

template <class T>
T Take(const std::vector<std::uint8_t>& b, std::size_t& at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    at += sizeof v;
    return v;
}

TEST(Scanner, RecordsReadBackAcrossWrapsAndReleases) {
    ScanRig rig(100);
    ASSERT_EQ(rig.Channel(12, 5, 3, 1), 4);  // CI[5], 4 bytes
    ASSERT_EQ(rig.Channel(13, 7, 4, 1), 4);  // CD[7], 8 bytes
    ASSERT_EQ(rig.Channel(3, 1, 2, 1), 4);   // axst of axis 1, 2 bytes
    ASSERT_EQ(rig.Control(7, 0), 4);         // continuous
    ASSERT_EQ(rig.Control(2, 1), 4);
    EXPECT_EQ(rig.Value(9), 14);
    ASSERT_EQ(rig.Control(3, 1), 4);
    std::vector<std::uint8_t> all;
    int scans = 0;
    for (int k = 0; k < 200; ++k) {
        MxiDev->CI[5] = 1000 + k;
        MxiDev->CD[7] = 0.5 * k;
        rig.records[1].axst = 0x10000u + static_cast<std::uint32_t>(k);
        rig.Sample();
        ++scans;
        if (k % 3 == 2) {  // the host reads now and then, sometimes only part
            const auto got = rig.Drain(k % 2 ? 1 << 30 : 20);
            all.insert(all.end(), got.begin(), got.end());
        }
    }
    const auto rest = rig.Drain();
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_EQ(rig.Value(4) & zmu::tasks::kScanOverflow, 0);
    EXPECT_EQ(rig.Value(8), scans);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(scans) * 14) << "bytes conserved";
    std::size_t at = 0;
    for (int k = 0; k < scans; ++k) {
        EXPECT_EQ(Take<std::int32_t>(all, at), 1000 + k);
        EXPECT_EQ(Take<double>(all, at), 0.5 * k);
        EXPECT_EQ(Take<std::uint16_t>(all, at), static_cast<std::uint16_t>(k)) << k;
    }
    EXPECT_NE(rig.Value(4) & zmu::tasks::kScanEmpty, 0);
}

TEST(Scanner, DividersOfScanAndChannel) {
    ScanRig rig(1000);
    ASSERT_EQ(rig.Channel(12, 0, 3, 1), 4);
    ASSERT_EQ(rig.Channel(12, 1, 3, 2), 4);  // every second scan
    ASSERT_EQ(rig.Control(6, 3), 4);         // every third sample
    ASSERT_EQ(rig.Control(7, 5), 4);
    ASSERT_EQ(rig.Control(2, 1), 4);
    ASSERT_EQ(rig.Control(3, 1), 4);
    for (int k = 0; k < 20; ++k) {
        MxiDev->CI[0] = k;
        MxiDev->CI[1] = 100 + k;
        rig.Sample();
    }
    EXPECT_EQ(rig.Value(8), 5);
    EXPECT_NE(rig.Value(4) & zmu::tasks::kScanFinished, 0);
    // Samples 0, 3, 6, 9, 12; the second channel in scans 0, 2, 4.
    const auto b = rig.Drain();
    const std::vector<std::int32_t> expect{0, 100, 3, 6, 106, 9, 12, 112};
    ASSERT_EQ(b.size(), expect.size() * 4);
    std::size_t at = 0;
    for (std::int32_t e : expect) EXPECT_EQ(Take<std::int32_t>(b, at), e);
}

TEST(Scanner, OverflowStopsOrKeepsTheNewest) {
    for (bool continuous : {false, true}) {
        SCOPED_TRACE(continuous);
        ScanRig rig(40);  // five records of 8 bytes
        ASSERT_EQ(rig.Channel(12, 0, 3, 1), 4);
        ASSERT_EQ(rig.Channel(12, 1, 3, 1), 4);
        ASSERT_EQ(rig.Control(7, continuous ? 0 : 100), 4);
        ASSERT_EQ(rig.Control(2, 1), 4);
        ASSERT_EQ(rig.Control(3, 1), 4);
        for (int k = 0; k < 8; ++k) {
            MxiDev->CI[0] = k;
            MxiDev->CI[1] = -k;
            rig.Sample();
        }
        const std::int32_t status = rig.Value(4);
        EXPECT_NE(status & zmu::tasks::kScanOverflow, 0);
        EXPECT_EQ(rig.Value(3), continuous ? 1 : 0) << "stopped without continuous mode";
        const auto b = rig.Drain();
        ASSERT_EQ(b.size(), 40u);
        std::size_t at = 0;
        for (int k = 0; k < 5; ++k) {
            // The newest record replaces the last one: 0, 1, 2, 3 and then 7.
            const std::int32_t want = continuous && k == 4 ? 7 : k;
            EXPECT_EQ(Take<std::int32_t>(b, at), want);
            EXPECT_EQ(Take<std::int32_t>(b, at), -want);
        }
    }
}

TEST(Scanner, ContinuousOverflowWithRecordsOfDifferentLengths) {
    ScanRig rig(30);
    ASSERT_EQ(rig.Channel(12, 0, 3, 1), 4);
    ASSERT_EQ(rig.Channel(13, 0, 4, 3), 4);  // 8 more bytes every third scan
    ASSERT_EQ(rig.Control(7, 0), 4);
    ASSERT_EQ(rig.Control(2, 1), 4);
    ASSERT_EQ(rig.Control(3, 1), 4);
    for (int k = 0; k < 30; ++k) {
        MxiDev->CI[0] = k;
        MxiDev->CD[0] = k + 0.5;
        rig.Sample();
    }
    // Whatever was kept decodes as whole records: 12 bytes at scans 0, 3, 6..., else 4.
    const auto b = rig.Drain();
    std::size_t at = 0;
    std::int32_t before = -1;
    while (at < b.size()) {
        ASSERT_LE(at + 4, b.size());
        const std::int32_t k = Take<std::int32_t>(b, at);
        EXPECT_GT(k, before);
        before = k;
        if (k % 3 == 0) {
            ASSERT_LE(at + 8, b.size()) << "record " << k;
            EXPECT_EQ(Take<double>(b, at), k + 0.5);
        }
    }
    EXPECT_EQ(at, b.size());
}

TEST(Scanner, RefusalsChangeNothing) {
    ScanRig rig(64);
    ASSERT_EQ(rig.Channel(12, 0, 3, 1), 4);
    EXPECT_EQ(rig.Control(1, 2), 16);
    EXPECT_EQ(rig.Control(2, 3), 16);
    ASSERT_EQ(rig.Control(7, 10), 4);
    ASSERT_EQ(rig.Control(2, 1), 4);
    ASSERT_EQ(rig.Control(3, 1), 4);
    rig.Sample();
    rig.Sample();
    EXPECT_EQ(rig.Value(10), 56);
    // More than is used, a negative count, past the data: bit 12, nothing moves.
    const std::int32_t read = rig.Value(20);
    for (std::int32_t n : {9, -1}) {
        EXPECT_EQ(rig.Control(22, n), 4);
        EXPECT_NE(rig.Value(4) & zmu::tasks::kScanBadRelease, 0);
        EXPECT_EQ(rig.Value(20), read);
        EXPECT_EQ(rig.Value(10), 56);
    }
    // A channel must name an existing object; a scan larger than the buffer is refused.
    ATDescriptor c{0, 3, 3, zmu::wire::kBnScanner, 1, 1, 0x3456};
    std::int32_t v = 0;
    EXPECT_EQ(HandleATDescriptor(&c, &v, sizeof v, 1), 1);
    EXPECT_EQ(c.handle, 0);
    ATDescriptor block{0, 1, 8, zmu::wire::kBnResource, 13000, 0, 20};
    char text[20];
    ASSERT_EQ(HandleATDescriptor(&block, text, sizeof text, 1), 4);
    for (int k = 0; k < 4; ++k) {
        ATDescriptor ch{0, 3, 8, zmu::wire::kBnScanner, 1, 1, block.handle};
        char t[20];
        ASSERT_EQ(HandleATDescriptor(&ch, t, sizeof t, 1), 4);
    }
    EXPECT_EQ(rig.Control(2, 1), 16) << "84 bytes per scan in a buffer of 64";
    EXPECT_NE(rig.Value(4) & zmu::tasks::kScanNoBytes, 0);
}

TEST(Scanner, TriggerAndMemoryCheck) {
    ScanRig rig(256);
    ASSERT_EQ(rig.Channel(12, 0, 3, 1), 4);
    ASSERT_EQ(rig.Control(7, 0), 4);
    ASSERT_EQ(rig.Control(2, 1), 4);
    ASSERT_EQ(rig.Control(11, 0x5), 4);
    ASSERT_EQ(rig.Control(3, 1), 4);
    ScanRig::inputs = 0x4;
    rig.Sample();
    EXPECT_EQ(rig.Value(8), 0) << "waits for both inputs";
    ScanRig::inputs = 0x7;
    rig.Sample();
    ScanRig::inputs = 0;
    rig.Sample();
    EXPECT_EQ(rig.Value(8), 2) << "the trigger is met once";
    EXPECT_EQ(rig.Value(11), 0);

    // The host's pattern: two passes of 1..100; a wrong byte is reported where it is.
    ASSERT_EQ(rig.Control(3, 0), 4);
    auto* buf = reinterpret_cast<std::uint8_t*>(Rig::Window().data()) + (rig.Value(23) & 0xFFFFFF);
    auto write_pattern = [&](std::int32_t last, std::int32_t passes) {
        const std::int32_t h[5] = {1, 0, last, 1, passes};
        std::memcpy(buf, h, sizeof h);
        std::size_t p = 24;
        for (std::int32_t pass = 0; pass < passes; ++pass)
            for (std::int32_t j = 1; j <= last && p < 256; ++j)
                buf[p++] = static_cast<std::uint8_t>(j % 3 ? j : ~j);
    };
    auto word = [&](int k) {
        std::int32_t v;
        std::memcpy(&v, buf + 4 * k, 4);
        return v;
    };
    write_pattern(100, 2);
    ASSERT_EQ(rig.Control(257, 0), 4);
    EXPECT_EQ(word(1), 1);
    write_pattern(100, 2);
    buf[24 + 150] ^= 0xFF;
    ASSERT_EQ(rig.Control(257, 0), 4);
    EXPECT_EQ(word(1), 2);
    EXPECT_EQ(word(2), 24 + 150);
    // A pattern longer than the buffer ends at its end.
    write_pattern(100, 50);
    ASSERT_EQ(rig.Control(257, 0), 4);
    EXPECT_EQ(word(1), 2);
    EXPECT_EQ(word(2), 256);
}

}  // namespace
}  // namespace tasks_test
