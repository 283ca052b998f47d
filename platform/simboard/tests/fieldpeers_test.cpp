// The simulated field-bus peers: the Interbus description and its refusals, the blocks and
// requests of the bus, and the power-stage modules' unlock rule.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zmu/simboard/fieldpeers.h"
#include "zmu/wire/powerstage.h"

namespace {

using namespace zmu::simboard;
namespace ibs = zmu::wire::interbus;
namespace kvu = zmu::wire::powerstage;

TEST(InterbusDescription, RefusesMalformedLinesWithTheirNumber) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"device 12\n", "line 1: device needs an ID (0-255) and a length code (0-31)"},
        {"device 256 1\n", "line 1: device needs an ID (0-255) and a length code (0-31)"},
        {"# c\ndevice 2 32\n", "line 2: device needs an ID (0-255) and a length code (0-31)"},
        {"device 2 x1\n", "line 1: device needs an ID (0-255) and a length code (0-31)"},
        {"busy -1\n", "line 1: busy needs a count (0-1000)"},
        {"fault 0\n", "line 1: fault needs a device number (from 1) and pf, crc or rec"},
        {"fault 1 hot\n", "line 1: fault needs a device number (from 1) and pf, crc or rec"},
        {"device 2 1\nfault 2\n", "fault names device 2 of 1"},
        {"bus 1\n", "line 1: unknown keyword 'bus'"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseInterbus(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    std::string many;
    for (int i = 0; i < 513; ++i) many += "device 2 1\n";
    std::string error;
    EXPECT_FALSE(ParseInterbus(many, &error));
    EXPECT_EQ(error, "line 513: more than 512 devices");
}

// A file saved with a UTF-8 byte-order mark reads like one without; a mark anywhere else is a
// part of its word. A NUL, another control character or a byte outside ASCII in a word is shown
// in the message as \xNN, so that the message goes on after it.
TEST(InterbusDescription, AByteOrderMarkIsSkippedAndEveryByteOfAWordIsShown) {
    std::string error;
    // The mark is a literal of its own because a hex escape runs on over the hex digits after it:
    // joined to the next literal, \xBF would swallow the "de" of "device".
    auto bus = ParseInterbus(
        "\xEF\xBB\xBF"
        "device 12 0\ndevice 3 1\n",
        &error);
    ASSERT_TRUE(bus) << error;
    EXPECT_EQ(bus->devices.size(), 2u);
    struct Case {
        std::string text;
        const char* error;
    };
    // The first text is given its length, 13, since a string built from the bare literal would end
    // at the NUL and hold just "dev". The splits after \x01 and \xBF keep the b and the d that
    // follow out of the escape.
    const Case cases[] = {
        {std::string("dev\0ice 12 0\n", 13), "line 1: unknown keyword 'dev\\x00ice'"},
        {"device 1 0\n\x01"
         "bus\xFF 1\n",
         "line 2: unknown keyword '\\x01bus\\xFF'"},
        {"device 1 0\n\xEF\xBB\xBF"
         "device 2 0\n",
         "line 2: unknown keyword '\\xEF\\xBB\\xBFdevice'"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ParseInterbus(c.text, &error));
        EXPECT_EQ(error, c.error);
    }
}

// Only a regular file within the bound is read: a folder is no (empty) bus, and a larger file is
// refused unread.
TEST(InterbusDescription, OnlyARegularFileWithinTheBoundIsRead) {
    // The process number keeps test runs side by side out of each other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("fieldpeers-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "folder.ibs");
    // This file is one byte past the bound. The next one is exactly at it, as its tail "\ndevice 1
    // 0\n" is 12 bytes long. The temporary streams close at the end of their statements, so the
    // files are complete before they are loaded.
    std::ofstream(dir / "large.ibs") << std::string(kMaxInterbusFile + 1, '#');
    std::ofstream(dir / "bound.ibs") << std::string(kMaxInterbusFile - 12, '#') << "\ndevice 1 0\n";
    struct Case {
        const char* name;
        const char* error;  // null: read
    };
    const Case cases[] = {
        {"folder.ibs", ": it is a folder, not a regular file"},
        {"large.ibs", ": it is larger than 1048576 bytes"},
        {"missing.ibs", ": it does not exist"},
        {"bound.ibs", nullptr},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        std::string error;
        const auto bus = LoadInterbusFile(path, &error);
        EXPECT_EQ(bus.has_value(), c.error == nullptr) << c.name << ": " << error;
        if (c.error != nullptr) {
            EXPECT_EQ(error, "cannot read " + path + c.error);
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(SimInterbus, BlocksCarryTheDevicesAndTheirFaults) {
    std::string error;
    // One text tries several forms: an ID in hex, a comment after the values, a line that ends in
    // CR LF, and two faults on one device.
    auto bus =
        ParseInterbus("device 0x0c 0 # coupler\r\ndevice 3 1\nfault 2 pf\nfault 2 crc\n", &error);
    ASSERT_TRUE(bus) << error;
    SimInterbus sim(*bus);
    std::vector<std::byte> cfg(ibs::kBlockSize), diag(ibs::kBlockSize);
    // The flag picks the block: false the configuration, true the diagnosis.
    ASSERT_EQ(sim.ReadBlock(false, cfg), ibs::kBlockSize);
    ASSERT_EQ(sim.ReadBlock(true, diag), ibs::kBlockSize);
    EXPECT_STREQ(reinterpret_cast<const char*>(cfg.data() + ibs::kIdentOffset), ibs::kIdent);
    EXPECT_EQ(static_cast<int>(cfg[ibs::kCountOffset]), 2);
    // A device takes two bytes from kDevicesOffset on, in the configuration block its length code
    // and then its ID. Device n, from 1, starts at 2 * (n - 1), so device 2 has its length code 1
    // at +2 and its ID 3 at +3.
    EXPECT_EQ(static_cast<int>(cfg[ibs::kDevicesOffset + 1]), 0x0c);
    EXPECT_EQ(static_cast<int>(cfg[ibs::kDevicesOffset + 2]), 1);
    EXPECT_EQ(static_cast<int>(cfg[ibs::kDevicesOffset + 3]), 3);
    // In the diagnosis block the first byte of the pair holds the faults instead: pf and crc of
    // device 2 together give 0xC0, and the ID stays at +3.
    EXPECT_EQ(static_cast<int>(diag[ibs::kDevicesOffset + 2]), 0xC0);
    EXPECT_EQ(static_cast<int>(diag[ibs::kDevicesOffset + 3]), 3);
    // A buffer too small for a whole block yields 0, not a part of the block.
    std::vector<std::byte> small(100);
    EXPECT_EQ(sim.ReadBlock(false, small), 0u);
}

TEST(SimInterbus, BusyCountThenInitialiseAndFaultRegister) {
    auto bus = ParseInterbus("device 12 0\ndevice 2 1\nfault 2\nbusy 3\n", nullptr);
    ASSERT_TRUE(bus);
    SimInterbus sim(*bus);
    std::int32_t v = 0;
    // With "busy 3" three requests answer 2, and the fourth answers 4 and delivers the value,
    // which is 0 as the bus is not initialised yet.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sim.Request(1, ibs::kMasterDevice, ibs::kRunning, 0, &v), 2);
    EXPECT_EQ(sim.Request(1, ibs::kMasterDevice, ibs::kRunning, 0, &v), 4);
    EXPECT_EQ(v, 0);
    // The busy count starts again for the initialisation: three more requests are spent before the
    // one that carries 1 gets its 4.
    for (int i = 0; i < 3; ++i) sim.Request(2, ibs::kMasterDevice, ibs::kInitialise, 0, &v);
    std::int32_t one = 1;
    EXPECT_EQ(sim.Request(2, ibs::kMasterDevice, ibs::kInitialise, 0, &one), 4);
    EXPECT_TRUE(sim.running());
    EXPECT_EQ(sim.error_register(), 0x0002u) << "the peripheral fault";
    // A device number that the description lacks also answers 2, so the answer alone does not tell
    // it from a busy master.
    EXPECT_EQ(sim.Request(1, 999, 1, 0, &v), 2);
}

// "running" starts the bus with the board: it runs before any initialisation, its error register
// already shows the devices' peripheral faults.
TEST(SimInterbus, ARunningDescriptionRunsFromTheStart) {
    std::string error;
    auto bus = ParseInterbus("device 12 0\ndevice 2 1\nfault 2\nrunning\n", &error);
    ASSERT_TRUE(bus) << error;
    SimInterbus sim(*bus);
    std::int32_t v = 0;
    EXPECT_EQ(sim.Request(1, ibs::kMasterDevice, ibs::kRunning, 0, &v), 4);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(sim.error_register(), 0x0002u);
    EXPECT_FALSE(ParseInterbus("running now\n", &error));
    EXPECT_EQ(error, "line 1: running takes no value");
}

TEST(ParseAxisList, TakesAxisNumbersFrom0To25) {
    // Axis k sets bit k, so axes 0 and 1 give 1 + 2 = 3.
    EXPECT_EQ(ParseAxisList("0,1"), 3u);
    EXPECT_EQ(ParseAxisList("25"), 1u << 25);
    // Besides numbers out of range, an empty item is refused wherever it stands: as the whole
    // list, after the last comma or between two commas.
    for (const char* bad : {"", "26", "0,", "a", "-1", "1,,2"})
        EXPECT_FALSE(ParseAxisList(bad)) << bad;
}

TEST(SimPowerStage, WritesNeedBothUnlockWordsInOrder) {
    std::vector<std::string> log;
    // The mask has one bit per axis, while nodes count from 1: 0b10 fits a module to axis 1 alone,
    // which answers as node 2.
    SimPowerStage sim(0b10, [&](const std::string& s) { log.push_back(s); });
    std::int32_t v = 0;
    EXPECT_EQ(sim.Request(1, 1, kvu::kConfigRead, 56, &v), kPeerNoModule) << "no module on axis 0";
    ASSERT_EQ(sim.Request(1, 2, kvu::kConfigRead, 56, &v), 4);
    EXPECT_EQ(v, 11596);
    std::int32_t raw = 7000;
    EXPECT_EQ(sim.Request(2, 2, kvu::kConfigWrite, 56, &raw), kPeerLocked);
    std::int32_t second = kvu::kUnlockSecond, first = kvu::kUnlockFirst;
    // The right words the wrong way round: no first word precedes the second, and no second
    // follows the first, so the module stays locked.
    sim.Request(2, 2, kvu::kRealtimeWrite, kvu::kUnlockSubIndex, &second);
    sim.Request(2, 2, kvu::kRealtimeWrite, kvu::kUnlockSubIndex, &first);
    EXPECT_EQ(sim.Request(2, 2, kvu::kConfigWrite, 56, &raw), kPeerLocked) << "first word missing";
    sim.Request(2, 2, kvu::kRealtimeWrite, kvu::kUnlockSubIndex, &first);
    sim.Request(2, 2, kvu::kRealtimeWrite, kvu::kUnlockSubIndex, &second);
    EXPECT_EQ(sim.Request(2, 2, kvu::kConfigWrite, 56, &raw), 4);
    EXPECT_EQ(sim.module(2)->config[56], 7000);
    // The accepted write used up the unlock, so a further one needs both words again.
    EXPECT_EQ(sim.Request(2, 2, kvu::kConfigWrite, 56, &raw), kPeerLocked)
        << "one write per unlock";
    // The refusal just above is the newest entry. The accepted write and the unlock word lie
    // further back, hence the searches.
    EXPECT_EQ(log.back(), "kvu: node 2 write of sub-index 56 refused: locked");
    EXPECT_NE(std::find(log.begin(), log.end(), "kvu: node 2 index 5 sub-index 56 raw 7000"),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "kvu: node 2 unlock word 0x55AA"), log.end());
}

}  // namespace
