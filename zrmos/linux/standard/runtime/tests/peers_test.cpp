// The board's field-bus peers as the run-time serves them: object types 500 and 1400 and the
// Interbus option commands reach the peers through the board's exports, the power-stage axes
// carry their interface-status bit after every start, and a board without peers answers as
// before (-1 without a log line, option commands 0).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/mf.h"
#include "mxi_test_host.h"
#include "zmu/simboard/fieldpeers.h"
#include "zmu/tasks/objects.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/interbus.h"
#include "zmu/wire/objdesc.h"
#include "zmu/wire/powerstage.h"

using namespace zmu::runtime;
using namespace zmu::tasks;

namespace runtime_test {
namespace {

namespace wire = zmu::wire;
namespace cmd = zmu::wire::cmd;

// Four axes with none on the plant. The peers struct holds pointers to objects of the caller, so
// those objects have to outlive the board built from these options.
zmuboard::SimCardOptions Options(const zmu::board::OptionPeers& peers) {
    zmuboard::SimCardOptions o;
    o.env = Env({{"NumberAxis", "4"}});
    o.plant_axes = 0;
    o.peers = peers;
    return o;
}

// Builds the descriptor by hand with data type 2 and room for one 32-bit value, and returns the
// handler's result unchanged: -1 for a type nobody serves, 4 in the initialise call below. Both
// tests call it inside Board::Run.
std::int32_t TaskAccess(std::int32_t bn, std::int32_t at, std::int32_t dn, std::int32_t i,
                        std::int32_t si, std::int32_t* value) {
    wire::ATDescriptor d{0, at, 2, bn, dn, i, si};
    return HandleATDescriptor(&d, value, sizeof *value, 0);
}

TEST(OptionPeers, WithoutPeersTheTypesAnswerAsUnknownAndTheLogStaysQuiet) {
    Board b(Options({}));
    ASSERT_EQ(b.Load(), 0);
    TestHost host(b);
    // Drops what the start itself logged, so that the check for an empty log at the end covers
    // only the accesses below.
    b.log->clear();
    for (std::int32_t bn : {std::int32_t{wire::kBnInterbus}, std::int32_t{wire::kBnPowerStage}}) {
        std::int32_t v = 0;
        b.Run([&] { EXPECT_EQ(TaskAccess(bn, 1, 1, 2, 3, &v), -1) << bn; });
    }
    // Run gives back the command's own number when it was answered; the 0 is the reply word that
    // follows.
    for (std::int32_t n : {cmd::chkIbsOption, cmd::rdIbsActCfg, cmd::rdIbsActDiag}) {
        ASSERT_EQ(host.Begin().Run(n), n);
        EXPECT_EQ(host.ReplyInt(), 0) << n;
    }
    EXPECT_EQ(b.log->text(), "");
    for (int a = 0; a < 4; ++a) EXPECT_EQ(MFUpdateAsmsIfs(a) & 4u, 0u) << a;
}

TEST(OptionPeers, PeersAnswerThroughTheObjectInterfaceAndTheOptionCommands) {
    std::vector<std::string> said;
    const auto log = [&](const std::string& s) { said.push_back(s); };
    zmu::simboard::SimInterbus bus(
        *zmu::simboard::ParseInterbus("device 12 0\ndevice 3 1\n", nullptr), log);
    // Mask 0b101 has bits 0 and 2 set, so axes 0 and 2 carry status bit 4 below and axis 1 does
    // not.
    zmu::simboard::SimPowerStage stages(0b101, log);
    // Declared after the peers and the log they write to, so it is destroyed before them.
    Board b(Options({&bus, &stages, stages.axes()}));
    // The second round starts again after an Unload, so the bit has to be set anew by each Load.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        ASSERT_EQ(b.Load(), 0);
        EXPECT_EQ(MFUpdateAsmsIfs(0) & 4u, 4u);
        EXPECT_EQ(MFUpdateAsmsIfs(1) & 4u, 0u);
        EXPECT_EQ(MFUpdateAsmsIfs(2) & 4u, 4u);
        b.Unload();
    }
    ASSERT_EQ(b.Load(), 0);
    TestHost host(b);
    ASSERT_EQ(host.Begin().Run(cmd::chkIbsOption), cmd::chkIbsOption);
    EXPECT_EQ(host.ReplyInt(), 1);
    ASSERT_EQ(host.Begin().Run(cmd::rdIbsActCfg), cmd::rdIbsActCfg);
    // The reply gives the block's size first, then its bytes, so the size must be read before the
    // block.
    ASSERT_EQ(host.ReplyInt(), static_cast<std::int32_t>(wire::interbus::kBlockSize));
    const std::string block = host.ReplyBytes(wire::interbus::kBlockSize);
    EXPECT_STREQ(block.c_str() + wire::interbus::kIdentOffset, wire::interbus::kIdent);
    EXPECT_EQ(block[wire::interbus::kDevicesOffset + 3], 3);

    wire::ATDescriptor d{0,
                         wire::kAtRead,
                         wire::powerstage::kDataType,
                         wire::kBnPowerStage,
                         3,
                         wire::powerstage::kConfigRead,
                         56};
    ASSERT_EQ(host.Begin().Bytes(&d, sizeof d, 4).Run(cmd::rdOptionInt), cmd::rdOptionInt);
    // Replies are read in order: this word is skipped to reach the value and the 4 behind it.
    host.ReplyInt();
    EXPECT_EQ(host.ReplyInt(), 11596);
    EXPECT_EQ(host.ReplyInt(), 4);
    std::int32_t v = 0;
    b.Run([&] {
        EXPECT_EQ(TaskAccess(wire::kBnInterbus, 2, wire::interbus::kMasterDevice,
                             wire::interbus::kInitialise, 0, &v),
                  4);
    });
    // Asked of the peer itself, which shows that the task's access reached it; the 2 devices in
    // the message are the two configuration lines above.
    EXPECT_TRUE(bus.running());
    EXPECT_EQ(said.back(), "interbus: initialised, 2 devices");
}

}  // namespace
}  // namespace runtime_test
