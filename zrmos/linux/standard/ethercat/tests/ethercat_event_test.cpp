// The EtherCAT state word is the raise word of task event 7: a cable pulled with the bus running
// raises it, a task program's handler runs; plugged in again the word clears.
#include <gtest/gtest.h>

#include "task_fixture.h"
#include "zmu/board/kernel.h"
#include "zmu/ethercat/busfile.h"
#include "zmu/ethercat/simbus.h"
#include "zmu/ethercat/sim.h"
#include "zmu/ecmaster/ethercat.h"

using namespace zmu::tasks;

using namespace zmu::ecmaster;

namespace tasks_test {
namespace {

namespace ze = zmu::ethercat;

constexpr int kTask = 1;
constexpr std::int32_t kGlobals = 120;
constexpr std::int32_t kCount = 112;

// The handler counts its entries and disables itself (the word stays raised while the cable is
// out); the main program enables event 7 and idles.
std::vector<std::uint8_t> Program() {
    Asm s;
    s.Op(op::Start).Op(op::Reserve, kGlobals);
    const int over = s.Forward(op::Jump);
    const std::uint32_t handler = s.Here();
    s.Op(op::Enter);
    s.Op(op::LoadIntegerGlobal, kCount).PushI(1).Ari(4).Op(op::StoreIntegerGlobal, kCount);
    s.Op(op::DisableEvent, 7);
    s.Op(op::ReturnEvent);
    s.Handler(7, handler);
    s.Resolve(over);
    s.Op(op::Begin).PushI(0).Op(op::StoreIntegerGlobal, kCount);
    s.Op(op::EnableEvent, 7);
    const std::uint32_t loop = s.Here();
    s.PushI(0).Op(op::Release, 4);
    s.Op(op::Jump, static_cast<std::int32_t>(loop));
    return s.File();
}

TEST(EcEvent, ACablePullReachesTheTaskAsEvent7) {
    Rig rig;
    std::string error;
    // Terminals only (a drive would need an axis): inputs, outputs and a distributed clock.
    auto bus =
        ze::ParseBusDescription("ECSIM V1.0\nEK1100\nEL1014\nEL2008\nEL5032\n", "bus", &error);
    ASSERT_NE(bus, nullptr) << error;
    ze::InstallBus(std::move(bus));
    zmu::wire::SysGlobal sg{};
    sg.sampletime = 1000;
    // The rig's common parameters (event 7's raise word) are the axis controllers' record, which
    // the master reads too; so is the global record.
    fake_motion::ctrlr_records.sysglobal = &sg;
    EcRecords r;
    EcServices s;
    s.ControllerReset = [] { return true; };
    EcAttach(r, s);
    zmu::board::KernelConfig kc;
    kc.mode = zmu::board::TimeMode::Simulated;
    auto kernel = zmu::board::Kernel::create(kc);
    auto samples = [](int n) {
        for (int i = 0; i < n; ++i) {
            ec_process_inputs();
            ec_process_outputs();
        }
    };
    Rig::Start(kTask, Program());
    zmu::board::Context& c = kernel->spawn("ec", zmu::board::ContextKind::Main, [&] {
        ASSERT_EQ(ec_master_start(), 0);
        ec_set_wc_dc_stable_time(0.005);
        samples(40);
        ASSERT_EQ(gcncp.ecstate, 0);
        Rig::Run(kTask, 200);
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, kCount), 0) << "nothing raised";
        ze::InstalledBus()->SetLink(false);
        samples(5);
        EXPECT_EQ(gcncp.ecstate, 3);
        Rig::Run(kTask, 200);
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, kCount), 1) << "the handler ran once";
        EXPECT_EQ(Rig::Task(kTask).tskerr, 0);
        ze::InstalledBus()->SetLink(true);
        samples(40);
        EXPECT_EQ(gcncp.ecstate, 0);
        ec_master_stop();
    });
    EXPECT_TRUE(kernel->run_until_done(c));
    kernel.reset();
    ze::InstallBus(nullptr);
}

}  // namespace
}  // namespace tasks_test
