// Random command numbers with random command data into the dispatcher of a loaded simulated
// board. Every command must end with the command word 0 and leave the parts of the mailbox that
// no command writes (directory, console area, unused ranges) as they were; the sanitizer build
// (`make sanitize`) runs the same test for reads and writes outside any object.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "mailbox/dispatcher.h"
#include "cycle/interrupts.h"
#include "module.h"
#include "link/mxi.h"
#include "zmu/wire/commands.h"

using namespace zmu::runtime;

namespace runtime_test {
namespace {

namespace wire = zmu::wire;

constexpr int kCommands = 3000;
constexpr std::uint32_t kSeed = 20261213;
constexpr std::uint8_t kGuard = 0xA5;

// Byte ranges of the mailbox that no command writes.
struct Range {
    std::size_t offset, size;
};
constexpr Range kUntouched[] = {
    {0, 20500},       // console area (the board kernel's and the host's)
    {20500, 12},      // size, valid word, bus clock
    {20512, 3988},    // not used
    {24500, 56},      // directory
    {24556, 3944},    // not used
    {153152, 48768},  // not used, to the end of the mailbox
};

TEST(MxiFuzz, RandomCommandsStayInsideTheirRecords) {
    Board b{{{"NumberAxis", "6"}}};
    ASSERT_EQ(b.Load(), 0);
    auto* base = reinterpret_cast<std::uint8_t*>(MxiDev);
    for (const Range& r : {kUntouched[2], kUntouched[4], kUntouched[5]})
        std::memset(base + r.offset, kGuard, r.size);
    std::vector<std::uint8_t> before(base, base + sizeof(wire::MxiDev));

    std::vector<std::string> failures;
    int done = 0, echoed = 0;
    std::mt19937 rng(kSeed);
    b.Run(
        [&] {
            for (int k = 0; k < kCommands; ++k) {
                // Mostly known numbers (to reach their handlers), some arbitrary ones.
                std::int32_t number;
                do {
                    number = rng() % 4 != 0
                                 ? wire::kCommandIndex[rng() % wire::kCommandIndex.size()].number
                                 : static_cast<std::int32_t>(rng());
                } while (number == 0 || number == wire::cmd::haltforreset);
                // Command data: small words (axes, counts, indexes that pass the checks) mixed
                // with arbitrary bytes.
                for (std::size_t i = 0; i < 1024; i += 4) {
                    std::uint32_t w = rng();
                    if (rng() % 2 == 0) w %= 32;
                    std::memcpy(&MxiDev->cmddata[i], &w, 4);
                }
                MxiDev->command = number;
                zmu::board::MutexGuard g(mxi_mutex);
                PCAPCommand = number;
                PerformMxiCommand(number, kMxiPathMailbox);
                ++done;
                if (MxiDev->result == number) ++echoed;
                if (MxiDev->command != 0)
                    failures.push_back("command word left at " + std::to_string(number));
                for (const Range& r : kUntouched) {
                    if (std::memcmp(base + r.offset, before.data() + r.offset, r.size) != 0) {
                        failures.push_back("command " + std::to_string(number) +
                                           " wrote into mailbox bytes " + std::to_string(r.offset) +
                                           "+" + std::to_string(r.size));
                        std::memcpy(base + r.offset, before.data() + r.offset, r.size);
                    }
                }
            }
        },
        zmu::board::ContextKind::Mailbox, zmu::board::kDefaultPriority, 600000);
    EXPECT_EQ(done, kCommands);
    EXPECT_GT(echoed, kCommands / 10) << "the random commands reach their handlers";
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures.front();
    EXPECT_FALSE(ZRMOSTerminated());
}

}  // namespace
}  // namespace runtime_test
