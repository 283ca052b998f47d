// Replies of a controller that answers at random: every reading export of the task, variable,
// recording, status, option, value, object and motion commands runs against a test controller
// whose reply area holds random words (lengths, counts, statuses, window addresses near and beyond
// every bound) and whose result word is the echo, an error or another answer. Each output of the
// caller lies between guard bytes in memory of exactly the size the export documents; no call
// may write outside them. Built with ZMU_SANITIZE=address,undefined the sanitizers watch every
// other access as well.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fake_board.h"
#include "test_support.h"
#include "zmu/wire/mxidev.h"
#include "zmut5.h"

namespace {

using namespace zmut5_test;
namespace wire = zmu::wire;

// A multiple of 8, so the caller's area keeps the alignment of the allocation for doubles. A stray
// write more than 64 bytes away passes over the guards and is left to the sanitizers.
constexpr std::size_t kGuard = 64;
// Not zero, so a stray zero is noticed. A stray write of exactly this value is not.
constexpr std::uint8_t kGuardByte = 0xC5;
// 16 MiB, or 0x1000000: the first controller offset beyond the RAM that the random addresses are
// built around.
constexpr std::uint32_t kRamSize = 16u << 20;

// Caller memory of `size` bytes with guard bytes on both sides.
class Guarded {
  public:
    // The fill covers the caller's area too, so an export finds 0xC5 bytes there and not zeros;
    // input fields and strings have to be set before the call. With size 0 the two guards touch
    // and any write near the pointer is caught.
    explicit Guarded(std::size_t size)
        : size_(size), mem_(std::make_unique<std::uint8_t[]>(size + 2 * kGuard)) {
        std::memset(mem_.get(), kGuardByte, size + 2 * kGuard);
    }
    template <class T = std::uint8_t>
    T* get() {
        // Gives the start of the caller's area as any type. Nothing compares sizeof(T) with the
        // size, so the two have to be matched by whoever creates the object.
        return reinterpret_cast<T*>(mem_.get() + kGuard);
    }
    // Checks both guards in one pass, so writes before the buffer count as well as writes behind
    // it.
    bool intact() const {
        for (std::size_t i = 0; i < kGuard; ++i)
            if (mem_[i] != kGuardByte || mem_[kGuard + size_ + i] != kGuardByte) return false;
        return true;
    }

  private:
    std::size_t size_;
    std::unique_ptr<std::uint8_t[]> mem_;
};

// Words that make lengths, counts and offsets fall on, beside and beyond every bound.
class Words {
  public:
    // The generator yields a fixed sequence for a seed, which is what makes a failing run
    // repeatable.
    explicit Words(std::uint32_t seed) : rng_(seed) {}
    std::int32_t Next() {
        // The case that uses this table adds -1, 0 or 1, so the entry 240 gives 239, 240 or 241.
        // The 8000 is also the size in bytes of the latch tables in Calls().
        static const std::int32_t kEdges[] = {
            0,     1,     2,     3,     4,     8,      16,    19,    20,    21,
            96,    97,    239,   240,   241,   511,    512,   513,   587,   588,
            589,   1000,  1001,  8000,  8192,  10000,  10001, 10002, 10140, 10141,
            10240, 10241, 10244, 65535, 65536, 101400, 101401};
        // Nine equally likely kinds of word. Zero has a case of its own, the default, besides
        // turning up among the small numbers.
        switch (rng_() % 9) {
            case 0:
                return static_cast<std::int32_t>(rng_() % 17);
            case 1:
                return kEdges[rng_() % std::size(kEdges)] + static_cast<std::int32_t>(rng_() % 3) -
                       1;
            case 2:
                // From -1 down to -70000: lengths that pass a check for the upper bound alone and
                // become huge when converted to an unsigned size.
                return -static_cast<std::int32_t>(rng_() % 70000) - 1;
            case 3: {
                // Values that overflow in simple arithmetic: 1 << 30 words times 4 bytes is 2^32,
                // which is 0 in 32 bits, and INT32_MAX has no successor.
                static const std::int32_t kHuge[] = {INT32_MAX, INT32_MIN, 1 << 30, -(1 << 30),
                                                     0x7FFFFF00};
                return kHuge[rng_() % std::size(kHuge)];
            }
            case 4:
                // Offsets from 0x40000 to just below 0x1100000. About one in seventeen lies in the
                // megabyte beyond the RAM, the rest inside it.
                return Address(0x40000 + rng_() % (kRamSize + 0x100000 - 0x40000));
            case 5:
                // Starts between 20063 bytes before the end of the RAM and 63 bytes after it, so
                // that a window with a valid start can still run over the end.
                return Address(kRamSize - 64 - rng_() % 20000 + rng_() % 128);
            case 6:
                return rng_() % 2 ? 4 : 2;  // object answers
            case 7:
                return static_cast<std::int32_t>(rng_());
            default:
                return 0;
        }
    }
    // Raw bits for choices and sizes; the callers reduce them with a modulo to the range they
    // need.
    std::uint32_t Bits() { return static_cast<std::uint32_t>(rng_()); }

  private:
    // A controller address with a random high part (the host masks it).
    std::int32_t Address(std::uint32_t offset) {
        // Half of the addresses get the top bit and a quarter get 0x1F000000, independently:
        // offset 0x50000 may come as 0x80050000, 0x1F050000 or 0x9F050000. A bound check has to
        // work on the masked value.
        const std::uint32_t high =
            (rng_() % 2 ? 0x80000000u : 0u) | (rng_() % 4 == 0 ? 0x1F000000u : 0u);
        return static_cast<std::int32_t>(offset | high);
    }
    std::mt19937 rng_;
};

// Commands waited for with kind Z: any non-zero answer ends their wait.
const std::set<std::int32_t> kZCommands = {2027, 2044, 2049, 2056, 2057, 2059, 2060, 2063,
                                           2065, 2066, 2067, 2069, 2070, 2071, 2072, 2073,
                                           2120, 2121, 3007, 3009, 3011, 3013};

// The command numbers that get a random answer. An export added to Calls() needs its number here
// too, otherwise its reply is not random. kZCommands matters only for numbers that are also in
// this list.
const std::int32_t kNumbers[] = {61,   62,   63,   73,   74,   75,   76,   113,  114,  133,  134,
                                 137,  138,  139,  140,  141,  251,  1001, 1006, 2005, 2006, 2007,
                                 2015, 2021, 2023, 2024, 2026, 2027, 2034, 2037, 2039, 2043, 2044,
                                 2045, 2048, 2049, 2054, 2057, 2058, 2059, 2060, 2063, 2065, 2066,
                                 2067, 2071, 2072, 2097, 2100, 2101, 2102, 2103, 2104, 2105, 2106,
                                 2121, 2200, 2201, 2202, 3003, 3004, 3005, 3006, 3008, 3010, 3012};

// A call of one export on guarded outputs; false when a guard was hit.
struct Call {
    // Printed when the call fails, to name the export that wrote outside its buffer.
    const char* name;
    // Receives the generator for the caller's sizes, which is separate from the one that fills the
    // replies.
    std::function<bool(Words&)> run;
};

template <class T, class Fn>
Call Value(const char* name, Fn fn) {
    // For exports with a single output. The area is exactly sizeof(T), so an export that stores 8
    // bytes through an int32_t pointer hits the rear guard. `fn` is captured by value because the
    // Call outlives this function.
    return {name, [fn](Words&) {
                Guarded g(sizeof(T));
                fn(g.get<T>());
                return g.intact();
            }};
}

// Return codes are ignored throughout, since a random reply may rightly make an export fail. Each
// entry allocates new memory on every run, so no damage is carried from one call to the next.
std::vector<Call> Calls() {
    return {
        {"rdcncts",
         [](Words&) {
             Guarded g(20);
             rdcncts(1, g.get());
             return g.intact();
         }},
        Value<std::int32_t>("getcnctsrclinenr", [](std::int32_t* v) { getcnctsrclinenr(1, v); }),
        {"getcnctfh",
         [](Words&) {
             Guarded g(ZMUT5_TASK_FILE_HEADER);
             getcnctfh(1, g.get<char>());
             return g.intact();
         }},
        {"gettskstr",
         [](Words& w) {
             // From -4 to 35. A negative size is passed on as it is while the memory has size 0,
             // so the export may not write anything then.
             const std::int32_t size = static_cast<std::int32_t>(w.Bits() % 40) - 4;
             Guarded g(static_cast<std::size_t>(std::max(size, 0)));
             gettskstr(1, g.get<char>(), size);
             return g.intact();
         }},
        {"getmsgstr",
         [](Words&) {
             Guarded g(ZMUT5_MSGSTR_SIZE);
             getmsgstr(0, g.get<char>());
             return g.intact();
         }},
        {"rdcbcnct",
         [](Words& w) {
             // From 0 to 2999 bytes. The request carries the same count as the memory, so the
             // reply's own length must not decide how much is copied.
             const std::int32_t count = static_cast<std::int32_t>(w.Bits() % 3000);
             Guarded g(static_cast<std::size_t>(count));
             ZmuCommonBufferRequest r{1, count, g.get()};
             rdcbcnct(&r);
             return g.intact();
         }},
        {"wrcbcnct",
         [](Words& w) {
             const std::int32_t count = static_cast<std::int32_t>(w.Bits() % 3000);
             // The source has exactly `count` bytes, which lets a sanitizer see a read beyond it.
             // The request record itself lies between guards, because it is the caller's memory
             // that this writing export is handed.
             std::vector<std::uint8_t> data(static_cast<std::size_t>(count), 1);
             ZmuCommonBufferRequest r{1, count, data.data()};
             Guarded g(sizeof r);
             std::memcpy(g.get(), &r, sizeof r);
             wrcbcnct(g.get<ZmuCommonBufferRequest>());
             return g.intact();
         }},
        {"rdlrpr",
         [](Words&) {
             // Two separate outputs, each with its own guards: the record and a table of 8000
             // bytes, room for 1000 doubles. A random count in the reply must not carry the copy
             // past the table.
             Guarded rec(sizeof(LatchParams)), table(8000);
             rdlrpr(rec.get<LatchParams>(), table.get<double>());
             return rec.intact() && table.intact();
         }},
        {"rdldpr",
         [](Words&) {
             Guarded rec(sizeof(LatchParams)), table(8000);
             rdldpr(rec.get<LatchParams>(), table.get<double>());
             return rec.intact() && table.intact();
         }},
        {"rdlmcpr",
         [](Words&) {
             Guarded rec(sizeof(LatchParams)), table(8000);
             rdlmcpr(rec.get<LatchParams>(), table.get<double>());
             return rec.intact() && table.intact();
         }},
        {"gettimers",
         [](Words&) {
             Guarded g(sizeof(ZmuAxisRecord));
             gettimers(g.get<ZmuAxisRecord>(), 1);
             return g.intact();
         }},
        {"rdasmecs",
         [](Words&) {
             Guarded g(sizeof(ZmuAxisRecord));
             // The constructor's fill would otherwise leave 0xC5C5C5C5 in the first four bytes of
             // the record handed to the export.
             std::memset(g.get(), 0, 4);
             rdasmecs(g.get<ZmuAxisRecord>());
             return g.intact();
         }},
        Value<std::int32_t>("rdSampleTime", [](std::int32_t* v) { rdSampleTime(v); }),
        Value<double>("rdrv", [](double* v) { rdrv(1, v); }),
        {"leds",
         [](Words&) {
             // None of these takes an output pointer, so there is no guard to check. They run for
             // their handling of the reply, where a crash or a sanitizer report is what fails the
             // test.
             rdledrd();
             rdledyl();
             rdledgn();
             rdirqpc();
             rdAin(1, 1);
             chkIbsOption();
             return true;
         }},
        {"rdBlk",
         [](Words&) {
             Guarded g(ZMUT5_BLOCK_REPLY_MAX);
             rdBlk(g.get());
             return g.intact();
         }},
        {"rdIbsActCfg",
         [](Words&) {
             Guarded g(ZMUT5_BLOCK_REPLY_MAX);
             rdIbsActCfg(g.get());
             return g.intact();
         }},
        {"rdIbsActDiag",
         [](Words&) {
             Guarded g(ZMUT5_BLOCK_REPLY_MAX);
             rdIbsActDiag(g.get());
             return g.intact();
         }},
        {"rdZmuStatus",
         [](Words& w) {
             // From 0 to 299 bytes; the export is told the exact size of the memory, zero
             // included.
             const std::int32_t length = static_cast<std::int32_t>(w.Bits() % 300);
             Guarded g(static_cast<std::size_t>(length));
             rdZmuStatus(g.get(), length);
             return g.intact();
         }},
        {"rdAsmSecureParams",
         [](Words&) {
             Guarded g(ZMUT5_SECURE_PARAMS);
             rdAsmSecureParams(0, g.get());
             return g.intact();
         }},
        Value<std::int32_t>("rdModeReg", [](std::int32_t* v) { rdModeReg(v); }),
        Value<std::int32_t>("rdnfrax", [](std::int32_t* v) { rdnfrax(v); }),
        Value<std::int32_t>("rdErrorReg", [](std::int32_t* v) { rdErrorReg(v); }),
        Value<double>("rdPosErr", [](double* v) { rdPosErr(1, v); }),
        Value<std::int32_t>("rdGCR", [](std::int32_t* v) { rdGCR(1, v); }),
        Value<std::int32_t>("rdSpecFunc", [](std::int32_t* v) { rdSpecFunc(1, v); }),
        Value<double>("rdMDVel", [](double* v) { rdMDVel(1, v); }),
        Value<std::int32_t>("rdMCiS", [](std::int32_t* v) { rdMCiS(1, v); }),
        Value<double>("rdMaxVel", [](double* v) { rdMaxVel(1, v); }),
        Value<std::int32_t>("rdPldVersion", [](std::int32_t* v) { rdPldVersion(v); }),
        Value<double>("rdMaxAcc", [](double* v) { rdMaxAcc(1, v); }),
        Value<double>("rdEffRadius", [](double* v) { rdEffRadius(1, v); }),
        Value<std::int32_t>("rdOsVersion", [](std::int32_t* v) { rdOsVersion(v); }),
        Value<std::int32_t>("rdControllerFlags", [](std::int32_t* v) { rdControllerFlags(1, v); }),
        Value<double>("rdZeroOffset", [](double* v) { rdZeroOffset(1, v); }),
        Value<double>("rdslsp", [](double* v) { rdslsp(1, v); }),
        Value<std::int32_t>("gettskinfo", [](std::int32_t* v) { gettskinfo(1, v); }),
        Value<std::int32_t>("rdNumDigIO", [](std::int32_t* v) { rdNumDigIO(v); }),
        Value<double>("rdptp", [](double* v) { rdptp(1, v); }),
        Value<std::int32_t>("rdpir", [](std::int32_t* v) { rdpir(v); }),
        {"rddtv",
         [](Words&) {
             // Room for two doubles, which is why the single-value helper does not fit here.
             Guarded g(16);
             rddtv(g.get<double>());
             return g.intact();
         }},
        Value<double>("rdgfaux", [](double* v) { rdgfaux(1, v); }),
        Value<std::int32_t>("rdSplineBlockSize", [](std::int32_t* v) { rdSplineBlockSize(v); }),
        Value<std::int32_t>("rdSampleTimeExpansion",
                            [](std::int32_t* v) { rdSampleTimeExpansion(v); }),
        Value<double>("rdVBError", [](double* v) { rdVBError(1, v); }),
        {"getEnvStr",
         [](Words&) {
             Guarded g(ZMUT5_ENVSTR_SIZE);
             // The same buffer carries the name in and the text out. The copy has to come first,
             // since the 0xC5 fill contains no terminator.
             std::strcpy(g.get<char>(), "NumberAxis");
             getEnvStr(g.get<char>());
             return g.intact();
         }},
        {"VelToAOut",
         [](Words& w) {
             // At most 8 points, the length of `v`.
             const std::int32_t points = static_cast<std::int32_t>(w.Bits() % 9);
             const std::int32_t channels = static_cast<std::int32_t>(w.Bits() % 64);
             const double v[8] = {};
             // One element more than the product, so that the pointer is valid even with no points
             // or no channels; the largest case is 8 * 63 + 1 = 505 elements.
             std::vector<std::int32_t> data(static_cast<std::size_t>(points * channels) + 1);
             VelToAOut(1, channels, points, v, data.data());
             return true;
         }},
        {"SelectTable",
         [](Words&) {
             SelectTable(1, 1);
             return true;
         }},
        Value<std::int32_t>("rdPcapIndex", [](std::int32_t* v) { rdPcapIndex(1, v); }),
        // Motion values of an axis and of the path.
        Value<double>("rdJerkRel", [](double* v) { rdJerkRel(1, v); }),
        Value<double>("rdJerk", [](double* v) { rdJerk(1, v); }),
        Value<double>("rddpoffset", [](double* v) { rddpoffset(1, v); }),
        Value<double>("rddvoffset", [](double* v) { rddvoffset(1, v); }),
        Value<double>("rdtrovr", [](double* v) { rdtrovr(v); }),
        Value<double>("rdtrovrst", [](double* v) { rdtrovrst(v); }),
        Value<double>("rdtrjerk", [](double* v) { rdtrjerk(v); }),
        Value<double>("rdtrac", [](double* v) { rdtrac(v); }),
        Value<double>("rdtrvl", [](double* v) { rdtrvl(v); }),
        Value<double>("rdtrtvl", [](double* v) { rdtrtvl(v); }),
        Value<double>("rdShortProfile", [](double* v) { rdShortProfile(v); }),
        Value<std::int32_t>("rdAxVarInt", [](std::int32_t* v) { rdAxVarInt(1, 0, v); }),
        Value<double>("rdAxVarDbl", [](double* v) { rdAxVarDbl(1, 0, v); }),
        Value<std::int32_t>("rdSysVarInt", [](std::int32_t* v) { rdSysVarInt(0, v); }),
        Value<double>("rdSysVarDbl", [](double* v) { rdSysVarDbl(0, v); }),
        Value<std::int32_t>("freeOptionHandle", [](std::int32_t* v) { freeOptionHandle(v); }),
        {"objects",
         [](Words& w) {
             Guarded d(sizeof(ATDescriptor)), v(8);
             ATDescriptor* a = d.get<ATDescriptor>();
             *a = ATDescriptor{0, 1, w.Bits() % 2 ? 9 : 3, 1000, 0, 0, 0};
             // The third field is 9 or 3 at random, so both forms of the integer calls are reached
             // over the iterations.
             rdOptionInt(a, v.get<std::int32_t>());
             a->AT = 2;
             // Writes whatever the read left in `v`, or the 0xC5 fill if it stored nothing. The
             // value is irrelevant, as only the guards are judged.
             wrOptionInt(a, v.get<std::int32_t>());
             *a = ATDescriptor{0, 1, 4, 1000, 0, 0, 0};
             // The descriptor is set up anew before this call, so nothing the integer calls did to
             // it carries over.
             rdOptionDbl(a, v.get<double>());
             a->AT = 2;
             wrOptionDbl(a, v.get<double>());
             return d.intact() && v.intact();
         }},
        {"rdOptionBuf",
         [](Words& w) {
             // The + 1 makes the documented maximum itself a possible length. The descriptor's
             // last field repeats the size of the buffer, so the two agree at the start of the
             // call.
             const std::int32_t length =
                 static_cast<std::int32_t>(w.Bits() % (ZMUT5_OPTION_READ_MAX + 1));
             Guarded d(sizeof(ATDescriptor)), b(static_cast<std::size_t>(length));
             *d.get<ATDescriptor>() = ATDescriptor{0, 1, 8, 1000, 0, 0, length};
             rdOptionBuf(d.get<ATDescriptor>(), b.get());
             return d.intact() && b.intact();
         }},
        {"cams",
         [](Words& w) {
             // Multiples of 16 from 0 to 1008 bytes. Both exports receive the same table, which is
             // only read, hence a plain vector without guards.
             const std::int32_t length = static_cast<std::int32_t>(w.Bits() % 64) * 16;
             std::vector<std::uint8_t> table(static_cast<std::size_t>(length), 3);
             wrElCamTable32(table.data(), length, 1);
             wrElCamTable64(table.data(), length, 1);
             return true;
         }},
        {"rdScannerBuffer",
         [](Words& w) {
             // The limit handed to the export equals the size of the memory; the buffer length
             // announced by the random reply can be far larger.
             const std::int32_t maximum = static_cast<std::int32_t>(w.Bits() % 5000);
             Guarded g(static_cast<std::size_t>(maximum));
             rdScannerBuffer(g.get(), maximum);
             rdScannerStatus();
             rdScannerBufferSize();
             rdScannerLsm();
             return g.intact();
         }},
    };
}

TEST(FuzzedReplies, NoExportWritesOutsideTheCallersBuffers) {
    ClaimedCards cards(1);
    // The bus name goes into the environment and the test controller is started before zmuinit2(),
    // which needs a board that answers.
    setenv("ZMU_VCARDS", cards.bus().c_str(), 1);
    MsgToScreen(0);
    FakeBoard board(cards[0]);
    ZmuOsInfo info;
    ASSERT_EQ(zmuinit2(&info), 0);

    const char* seed_text = std::getenv("ZMUT5_FUZZ_SEED");
    // Base 0 accepts decimal and 0x notation. Without the variable the seed is fixed, so ordinary
    // runs use the same numbers each time.
    const std::uint32_t seed = seed_text != nullptr
                                   ? static_cast<std::uint32_t>(std::strtoul(seed_text, nullptr, 0))
                                   : 20240611u;
    // Two generators, so that the number of words drawn for replies does not shift the sizes
    // chosen for the caller. The XOR keeps their sequences different.
    Words controller(seed);
    Words caller(seed ^ 0x5A5A5A5Au);
    // The handlers are installed only after zmuinit2() has succeeded, so the start-up runs against
    // regular answers.
    for (std::int32_t n : kNumbers) {
        board.On(n, [&controller, n](Command& c) {
            // The whole reply area is filled, so fields an export reads at any offset hold random
            // words and not remains of an earlier reply.
            std::vector<std::int32_t> words(wire::kMxiReplyDataSize / 4);
            for (std::int32_t& v : words) v = controller.Next();
            c.ReplyBlock(words.data(), words.size() * 4, 4);
            // One reply in ten carries the error -1. For a command in kZCommands another one in
            // ten carries a random result, with | 1 to keep it from being zero: 0 becomes 1, 8
            // becomes 9. Otherwise the result word stays the echo. For other commands a foreign
            // value would not end the wait, so they never get one.
            const std::uint32_t pick = controller.Bits() % 10;
            if (pick == 0)
                c.Result(-1);
            else if (pick == 1 && kZCommands.count(n) != 0)
                c.Result(controller.Next() | 1);
        });
    }
    const std::vector<Call> calls = Calls();
    int iterations = 150;
    if (const char* it = std::getenv("ZMUT5_FUZZ_ITERATIONS")) iterations = std::atoi(it);
    for (int i = 0; i < iterations; ++i) {
        // The calls run in the same order in every iteration, with new sizes and new replies each
        // time.
        for (const Call& call : calls) {
            // Stops at the first damaged guard. To repeat a failure, start again with the printed
            // seed and run up to the printed iteration; both generators have to pass through all
            // earlier draws to reach the same state.
            ASSERT_TRUE(call.run(caller))
                << call.name << " wrote outside the caller's memory, iteration " << i << ", seed "
                << seed;
        }
    }
    // Closes the library while the test controller and the claimed card still exist; both are
    // destroyed only when the function returns.
    ZmuClose();
}

}  // namespace
