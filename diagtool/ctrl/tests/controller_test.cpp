// Both option panels against the run-time in this process (the simulated card, the module loaded
// as the board program loads it) with the board's simulated peers: the exact bytes of every
// request the panels post to the mailbox, and what the peers took.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mxi_test_host.h"
#include "zmu/diagctrl/interbus.h"
#include "zmu/diagctrl/kvu.h"
#include "zmu/simboard/fieldpeers.h"
#include "zmu/wire/commands.h"

namespace {

namespace cmd = zmu::wire::cmd;
using namespace zmu::diagctrl;

// The panels' port over the in-process mailbox, posting what the host library posts: the
// descriptor, then the value of a write; replies handle, (value,) answer.
class MailboxPort : public OptionPort {
  public:
    // Keeps a reference, so the host must outlive the port.
    explicit MailboxPort(runtime_test::TestHost& host) : host_(host) {}
    std::int32_t rdOptionInt(ATDescriptor* d, std::int32_t* value) override {
        host_.Begin().Bytes(d, sizeof *d, 4);
        // Recorded before the command runs, so a request that gets no proper reply is listed too.
        Record(sizeof *d);
        // Run gives back the command number on success. With anything else the descriptor and the
        // value stay as they were and the caller gets -100.
        if (host_.Run(cmd::rdOptionInt) != cmd::rdOptionInt) return -100;
        // The handle goes back into the caller's descriptor. The replies are read in sequence, so
        // it has to be taken before the value and the answer.
        d->handle = host_.ReplyInt();
        *value = host_.ReplyInt();
        return host_.ReplyInt();
    }
    std::int32_t wrOptionInt(ATDescriptor* d, std::int32_t* value) override {
        host_.Begin().Bytes(d, sizeof *d, 4).Int(*value);
        // The four extra bytes are the value, which makes a write one word longer than a read in
        // the expected lists.
        Record(sizeof *d + 4);
        if (host_.Run(cmd::wrOptionInt) != cmd::wrOptionInt) return -100;
        d->handle = host_.ReplyInt();
        return host_.ReplyInt();
    }
    // Repeated requests follow at once; the simulated bus counts its busy answers in requests, so
    // no real time has to pass.
    void WaitMs(int) override {}

    std::vector<std::string> requests;  // the command data as hex words

  private:
    void Record(std::size_t bytes) {
        std::string s;
        // The bytes are shown in memory order with a blank after every fourth. A 32-bit 500, which
        // is 0x1F4, therefore appears as f4010000.
        for (std::size_t i = 0; i < bytes; ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", host_.mxi().cmddata[i]);
            if (i > 0 && i % 4 == 0) s += ' ';
            s += hex;
        }
        requests.push_back(s);
    }
    runtime_test::TestHost& host_;
};

// Passes on the pointers to the simulated peers, so the peers must outlive the board made from
// these options.
zmuboard::SimCardOptions Options(const zmu::board::OptionPeers& peers) {
    zmuboard::SimCardOptions o;
    o.env = runtime_test::Env({{"NumberAxis", "4"}});
    o.plant_axes = 0;
    o.peers = peers;
    return o;
}

TEST(PanelsOnTheController, InterbusRequestBytesAndBlocks) {
    std::vector<std::string> said;
    // Two devices, a fault on the second and one busy answer per request: the request lists and
    // the tree below follow from these lines.
    auto bus =
        zmu::simboard::ParseInterbus("device 12 0\ndevice 190 1\nfault 2\nbusy 1\n", nullptr);
    zmu::simboard::SimInterbus sim(*bus, [&](const std::string& s) { said.push_back(s); });
    runtime_test::Board b(Options({&sim, nullptr, 0}));
    ASSERT_EQ(b.Load(), 0);
    runtime_test::TestHost host(b);
    MailboxPort port(host);
    ibs::Master master(port);
    master.Initialise();
    // Each request once busy, once served: run flag read, run flag write, initialise.
    const std::string read_flag = "00000000 01000000 02000000 f4010000 00030000 01030000 00000000";
    // Differs from the read in its second word, 2 instead of 1, and in the value 1 added at the
    // end.
    const std::string write_flag =
        "00000000 02000000 02000000 f4010000 00030000 01030000 00000000 01000000";
    const std::string initialise =
        "00000000 02000000 02000000 f4010000 00030000 03030000 00000000 01000000";
    // Each request appears twice because the first try is answered as busy and Initialise posts
    // the same bytes again.
    EXPECT_EQ(port.requests, (std::vector<std::string>{read_flag, read_flag, write_flag, write_flag,
                                                       initialise, initialise}));
    EXPECT_TRUE(sim.running());
    EXPECT_EQ(said.back(), "interbus: initialised, 2 devices");

    // These two commands bypass the port and fetch the diagnosis and configuration blocks
    // directly; each reply is a length followed by that many bytes.
    ASSERT_EQ(host.Begin().Run(cmd::rdIbsActDiag), cmd::rdIbsActDiag);
    ASSERT_EQ(host.ReplyInt(), 2056);
    const std::string diag = host.ReplyBytes(2056);
    ibs::Block cfg{}, d{};
    std::memcpy(d.data(), diag.data(), d.size());
    ASSERT_EQ(host.Begin().Run(cmd::rdIbsActCfg), cmd::rdIbsActCfg);
    ASSERT_EQ(host.ReplyInt(), 2056);
    const std::string c = host.ReplyBytes(2056);
    std::memcpy(cfg.data(), c.data(), cfg.size());
    // The configuration gives the shape of the tree and the diagnosis block its states, so the
    // fault must appear at the nested device.
    const auto tree = ibs::DiagTree(ibs::Decode(cfg), d);
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0].children[0].children[0].children[0].children[0].text, "PF Error");
    // Drops the requests of Initialise, so the list compared below is that of the poll alone.
    port.requests.clear();
    const ibs::Master::Status s = master.Poll();
    EXPECT_EQ(s.error_register, 0u) << "the poll takes the busy answer as it is";
    EXPECT_EQ(s.running, 1);
    // One entry per request: unlike Initialise, the poll does not repeat a request that was
    // answered as busy.
    EXPECT_EQ(port.requests,
              (std::vector<std::string>{
                  "00000000 01000000 02000000 f4010000 00040000 00050000 00000000",
                  "00000000 01000000 02000000 f4010000 00030000 04030000 00000000"}));
    std::int32_t error = 0;
    // The same register that the poll showed as 0 now delivers the fault number given to the
    // simulation.
    EXPECT_EQ(master.Send(ibs::Request::ErrorRead, error), 4);
    EXPECT_EQ(error, 2) << "the peripheral fault";
}

TEST(PanelsOnTheController, PowerStageRequestBytesAndTheWriteReachesTheModule) {
    std::vector<std::string> said;
    // Bits 0 and 1 place a module on nodes 1 and 2. The list `said` is declared first because the
    // callback refers to it until the stages are gone.
    zmu::simboard::SimPowerStage stages(0b11, [&](const std::string& s) { said.push_back(s); });
    runtime_test::Board b(Options({nullptr, &stages, stages.axes()}));
    ASSERT_EQ(b.Load(), 0);
    runtime_test::TestHost host(b);
    MailboxPort port(host);
    kvu::Panel panel(port);
    EXPECT_EQ(panel.Setup(0b11), 0);
    EXPECT_EQ(port.requests.back(),
              "00000000 02000000 03000000 78050000 10000000 01000000 00000000 01000000")
        << "the recovery request";
    port.requests.clear();
    EXPECT_EQ(panel.WriteDouble("TLowEE", 2, 45.3), "");
    // Two unlock words go to index 3, sub-index 50 of node 2, and then the value to index 5,
    // sub-index 56. 45.3 * 256 = 11596.8 is cut to 11596, or 0x2D4C, whose bytes appear lowest
    // first as 4c2d0000.
    EXPECT_EQ(port.requests,
              (std::vector<std::string>{
                  "00000000 02000000 03000000 78050000 02000000 03000000 32000000 aa550000",
                  "00000000 02000000 03000000 78050000 02000000 03000000 32000000 5aa50000",
                  "00000000 02000000 03000000 78050000 02000000 05000000 38000000 4c2d0000"}));
    // The simulated module files the value under its sub-index, 56.
    EXPECT_EQ(stages.module(2)->config[56], 11596);
    // Must be an ASSERT: with fewer entries the subtraction in the next lines would wrap around
    // and index outside the list.
    ASSERT_GE(said.size(), 3u);
    EXPECT_EQ(said[said.size() - 3], "kvu: node 2 unlock word 0x55AA");
    EXPECT_EQ(said[said.size() - 2], "kvu: node 2 unlock word 0xA55A");
    EXPECT_EQ(said.back(), "kvu: node 2 index 5 sub-index 56 raw 11596");
    // The caption comes from the module again: 11596 / 256 is about 45.3 and is shown as 45.
    panel.UpdateConfig(2);
    EXPECT_EQ(panel.label("TLowEE").caption, "45");
    EXPECT_EQ(panel.label("TLowEE").colour, kvu::Colour::Blue);
    // Node 1 was not written to, so its report shows the values the simulation starts with.
    const std::string report = panel.Report(1);
    EXPECT_NE(report.find("Firmware=2.3\n"), std::string::npos) << report;
    EXPECT_NE(report.find("CASMAX=1.5\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Temp=35.035\n"), std::string::npos) << report;
}

}  // namespace
