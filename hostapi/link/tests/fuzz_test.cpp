// A fuzzing peer against every reading export of both libraries: random replies (wrong
// acknowledge bytes, garbage lengths, endless streams), and replies that stop short. No call
// writes past the caller's buffer (the buffers are exactly the documented sizes, on the heap, so
// the sanitizer build sees every overrun; guard bytes catch them in the plain build), and every
// call ends: at once when bytes keep coming, after one time-out when they stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "library.h"
#include "peer.h"
#include "t4process.h"

namespace zmu::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A heap buffer of exactly `size` bytes between guard bytes.
class Guarded {
  public:
    // One allocation holds guard, data and guard, all filled with the mark: a size of 240 takes
    // 368 bytes, with the data at 64 to 303.
    explicit Guarded(std::size_t size) : size_(size), bytes_(new std::uint8_t[size + 2 * kGuard]) {
        std::memset(bytes_.get(), kMark, size + 2 * kGuard);
    }
    void* data() { return bytes_.get() + kGuard; }
    // Both guards are compared in one pass. For a size of 240 that covers bytes 0 to 63 and 304 to
    // 367, so a write just before or just after the data shows up.
    bool intact() const {
        for (std::size_t i = 0; i < kGuard; ++i)
            if (bytes_[i] != kMark || bytes_[kGuard + size_ + i] != kMark) return false;
        return true;
    }

  private:
    static constexpr std::size_t kGuard = 64;
    static constexpr std::uint8_t kMark = 0xC3;
    std::size_t size_;
    std::unique_ptr<std::uint8_t[]> bytes_;
};

// The request goes to the library by address, so the order and widths of these fields are part of
// the call.
struct CommonRequest {
    std::int32_t offset, count;
    void* data;
};

// One reading export with its caller's memory; `call` returns after the export returns.
struct Reader {
    const char* name;
    // Buffers are handed over to the caller's vector instead of living in the lambda, so their
    // guards can still be checked after the export has returned.
    std::function<void(const LinkLibrary&, std::vector<std::unique_ptr<Guarded>>&)> call;
};

// The vector may reallocate as it grows, but each Guarded stays where it is behind its unique_ptr,
// so the returned reference holds as long as the vector does. Only the data part is zeroed; the
// guards keep their mark.
Guarded& Buffer(std::vector<std::unique_ptr<Guarded>>& keep, std::size_t size) {
    keep.push_back(std::make_unique<Guarded>(size));
    std::memset(keep.back()->data(), 0, size);
    return *keep.back();
}

const std::vector<Reader>& Readers() {
    using Keep = std::vector<std::unique_ptr<Guarded>>;
    // Return values are dropped, since random replies make them meaningless; only the guards and
    // the elapsed time are judged. Each size must fit its arguments: gettskstr is told 16 and gets
    // 16 bytes.
    static const std::vector<Reader> readers = {
        {"rdap", [](const LinkLibrary& l, Keep& k) { l("rdap", Buffer(k, 240).data()); }},
        {"rdf", [](const LinkLibrary& l, Keep& k) { l("rdf", Buffer(k, 240).data()); }},
        {"rddigi", [](const LinkLibrary& l, Keep& k) { l("rddigi", Buffer(k, 240).data()); }},
        {"getmsgstr",
         [](const LinkLibrary& l, Keep& k) { l("getmsgstr", 3, Buffer(k, 512).data()); }},
        {"GetScan",
         [](const LinkLibrary& l, Keep& k) {
             std::int32_t i = 2;
             l("GetScan", &i, Buffer(k, 512).data());
         }},
        {"gettskstr",
         [](const LinkLibrary& l, Keep& k) { l("gettskstr", 0, Buffer(k, 16).data(), 16); }},
        {"getcnctfh",
         [](const LinkLibrary& l, Keep& k) { l("getcnctfh", 1, Buffer(k, 1024).data()); }},
        {"rdBlk", [](const LinkLibrary& l, Keep& k) { l("rdBlk", Buffer(k, 1024).data()); }},
        {"rdcncts", [](const LinkLibrary& l, Keep& k) { l("rdcncts", 1, Buffer(k, 20).data()); }},
        {"rdci", [](const LinkLibrary& l, Keep& k) { l("rdci", 100, Buffer(k, 400).data()); }},
        {"rdcd", [](const LinkLibrary& l, Keep& k) { l("rdcd", 99, Buffer(k, 800).data()); }},
        {"rdcbcnct",
         [](const LinkLibrary& l, Keep& k) {
             // The count equals the buffer size, so storing even one byte beyond the 300 requested
             // lands in a guard.
             CommonRequest r{0, 300, Buffer(k, 300).data()};
             l("rdcbcnct", &r);
         }},
        {"wrcbcnct",
         [](const LinkLibrary& l, Keep& k) {
             CommonRequest r{0, 200, Buffer(k, 200).data()};
             l("wrcbcnct", &r);
         }},
        {"rdlrpr", [](const LinkLibrary& l,
                      Keep& k) { l("rdlrpr", Buffer(k, 28).data(), Buffer(k, 8000).data()); }},
        {"rdlmcpr", [](const LinkLibrary& l,
                       Keep& k) { l("rdlmcpr", Buffer(k, 28).data(), Buffer(k, 8000).data()); }},
        {"rdSampleTime",
         [](const LinkLibrary& l, Keep& k) { l("rdSampleTime", Buffer(k, 4).data()); }},
        {"rs", [](const LinkLibrary& l, Keep&) { l("rs"); }},
        {"gettimers",
         [](const LinkLibrary& l, Keep& k) { l("gettimers", Buffer(k, 240).data(), 1); }},
        {"rdcv",
         [](const LinkLibrary& l, Keep& k) {
             std::int32_t a = 1;
             l("rdcv", &a, Buffer(k, 8).data());
         }},
        {"rdtrovr", [](const LinkLibrary& l, Keep& k) { l("rdtrovr", Buffer(k, 8).data()); }},
        {"rdAin", [](const LinkLibrary& l, Keep&) { l("rdAin", 1, 2); }},
        {"rdaxstb", [](const LinkLibrary& l, Keep&) { l("rdaxstb", 1, 2); }},
        {"rdledrd", [](const LinkLibrary& l, Keep&) { l("rdledrd"); }},
        {"spd2d", [](const LinkLibrary& l, Keep& k) { l("spd2d", Buffer(k, 172).data()); }},
        {"startcnct", [](const LinkLibrary& l, Keep&) { l("startcnct", 1); }},
    };
    return readers;
}

// Streams random bytes to the host until stopped, and swallows what the host sends.
class Feeder {
  public:
    Feeder(portio::Adapter& adapter, std::uint32_t seed) : adapter_(adapter), random_(seed) {
        // The thread starts in the constructor body, when the generator and the stop flag that Run
        // uses are already initialised.
        thread_ = std::thread([this] { Run(); });
    }
    // The join must come before the members go away, because Run still uses them and destroying a
    // joinable std::thread ends the process.
    ~Feeder() {
        stop_.store(true);
        thread_.join();
    }

  private:
    void Run() {
        std::vector<std::uint8_t> chunk(256), sink(4096);
        while (!stop_.load()) {
            for (auto& b : chunk) {
                // The two lowest bits choose the kind of byte. One value in four gives a small
                // number from 0 to 39: 0x00001204 gives 0x12, which is 18. The others give bits 16
                // to 23: 0x00AB0001 gives 0xAB.
                const std::uint32_t r = random_();
                // Mostly noise, with the values replies are made of: small lengths, echoes, zero.
                b = (r & 3) == 0 ? static_cast<std::uint8_t>((r >> 8) % 40)
                                 : static_cast<std::uint8_t>(r >> 16);
            }
            // Sends 1 to 256 bytes, never an empty chunk. The 5 ms deadline brings the loop back
            // to the stop flag even when the host is not reading.
            adapter_.Give(chunk.data(), 1 + random_() % chunk.size(), adapter_.Resets(),
                          Clock::now() + 5ms);
            // Taking the host's bytes keeps its commands from backing up, which would otherwise
            // look like a slow call.
            adapter_.TakeMany(sink.data(), sink.size());
        }
    }
    portio::Adapter& adapter_;
    std::mt19937 random_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Empties both directions of the link. Run it only once the Feeder has been joined, or new bytes
// could keep the loops going.
void Drain(portio::Adapter& a) {
    std::vector<std::uint8_t> sink(65536);
    while (a.InMany(sink.data(), sink.size()) > 0) {
    }
    while (a.TakeMany(sink.data(), sink.size()) > 0) {
    }
}

class Fuzz : public ::testing::TestWithParam<const char*> {};

TEST_P(Fuzz, RandomRepliesNeverOverrunTheCallersMemory) {
    ClaimedBase claim;
    TestPeer peer(claim.base(), 4096);
    ASSERT_TRUE(peer.ok());
    LinkLibrary lib(GetParam());
    unsetenv("TRANSPUTER");
    Bytes os(49, 0);
    std::uint8_t block[48];
    // The start-up exchange has to come before the readers; its 49-byte reply is queued by the
    // peer around the call.
    peer.Exchange(os, [&] { lib("zmuinit2", block, static_cast<std::int32_t>(claim.base())); });
    const std::uint32_t seed = 12345;
    for (int round = 0; round < 6; ++round) {
        for (std::size_t k = 0; k < Readers().size(); ++k) {
            const Reader& r = Readers()[k];
            std::vector<std::unique_ptr<Guarded>> buffers;
            const auto start = Clock::now();
            {
                // The seed differs for each call as long as there are fewer than 100 readers:
                // round 2, reader 3 gives 12345 + 203 = 12548. The inner scope joins the thread
                // before the clock is read and the link drained.
                Feeder feeder(peer.adapter(), seed + static_cast<std::uint32_t>(round * 100 + k));
                r.call(lib, buffers);
            }
            const double took = std::chrono::duration<double>(Clock::now() - start).count();
            // The limit lies below the link's 5 s time-out, so a call that waited for one cannot
            // pass.
            EXPECT_LT(took, 4.0) << r.name
                                 << ": bytes kept coming, yet the call waited for a time-out";
            for (const auto& b : buffers) EXPECT_TRUE(b->intact()) << r.name << " round " << round;
            // Leftover noise would otherwise be read as the start of the next call's reply.
            Drain(peer.adapter());
        }
    }
    // Starting at -1 makes the check fail if the export leaves the variable unwritten.
    std::int32_t failures = -1, info = 0;
    lib("ReadLinkStatus", &failures, &info);
    EXPECT_EQ(failures, 0);
}

// Replies that stop short: the call ends after one time-out of the link (5 s), not one for each
// reply field still to come, and the caller's memory keeps its contents.
TEST(FuzzShort, RepliesThatStopShortEndAfterOneTimeOut) {
    ClaimedBase claim;
    TestPeer peer(claim.base());
    LinkLibrary lib(ZMUT4_LIBRARY);
    unsetenv("TRANSPUTER");
    std::uint8_t block[48];
    peer.Exchange(Bytes(49, 0), [&] {
        EXPECT_EQ(lib("zmuinit2", block, static_cast<std::int32_t>(claim.base())), 0);
    });
    // The first reply announces 0x7FFFFFFF characters but delivers 10, and the call must return
    // those 10. The second delivers 4024 bytes after its acknowledge, against buffers of 28 and
    // 8000.
    const struct {
        const char* name;
        Bytes reply;
        std::function<void()> call;
    } cases[] = {
        {"getmsgstr", Cat({Bytes{0xAA}, Int(0x7FFFFFFF), Bytes(10, 'x')}),
         [&] {
             Guarded text(512);
             EXPECT_EQ(lib("getmsgstr", 1, text.data()), 10);
             EXPECT_TRUE(text.intact());
         }},
        {"rdlrpr", Cat({Bytes{0xAA}, Bytes(24 + 4000, 1)}),
         [&] {
             Guarded rec(28), values(8000);
             lib("rdlrpr", rec.data(), values.data());
             EXPECT_TRUE(rec.intact() && values.intact());
         }},
    };
    for (const auto& c : cases) {
        // The reply is queued before the call, so the wait measured is for the bytes that never
        // follow.
        peer.Queue(c.reply);
        const auto start = Clock::now();
        c.call();
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        // The lower bound shows that the call really waited, with 0.1 s of slack; the upper one
        // stays below two time-outs, 10 s.
        EXPECT_GE(took, 4.9) << c.name;
        EXPECT_LT(took, 9.9) << c.name << ": one time-out, not one per reply field";
        Drain(peer.adapter());
    }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, Fuzz, ::testing::Values(ZMUT4_LIBRARY, KT4715_LIBRARY),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so a path
                             // cannot serve. The index follows the order of the Values list above.
                             return info.index == 0 ? std::string("zmut4") : std::string("kt4715");
                         });

}  // namespace
}  // namespace zmu::testing
