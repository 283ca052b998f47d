// The master over the simulated bus: layout rules of registration and FMMUs, the frame, AL
// states, PDO configuration, SDOs, working counters, distributed clocks and injected faults.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "ec_fixture.h"
#include "zmu/ethercat/catalogue.h"
#include "zmu/ethercat/drive402.h"
#include "zmu/board/log.h"

namespace zmu::ethercat::testing {
namespace {

namespace wire = zmu::wire;

// Runs the master's calls against simulated slaves and checks the results from several sides:
// return codes and query records, the domain memory, and the slaves' own dictionaries and AL
// states. The bus tests load a description, configure slaves by ring position, activate and mostly
// cycle a fixed number of times before they look. In this shared bus the coupler is position 0,
// the two terminals are 1 and 2 and the drive is 3. The last test needs no bus and goes through
// the device catalogue instead.
constexpr const char* kMixedBus =
    "EK1100\n"
    "EL1014 inputs=0x5\n"
    "EL2008\n"
    "AKD serial=17\n";

// Registrations in order and what the master answers: the offset (or error) and the bit.
TEST_F(Ec, RegistrationOffsetsFollowTheLayoutRules) {
    Load(kMixedBus);
    ec_slave_config_t* di = Config(1);
    ec_slave_config_t* dout = Config(2);
    ec_slave_config_t* drive = Config(3);
    // The rows depend on their order, because the first registration of a configuration in a
    // domain appends its FMMU there. The input terminal takes byte 0, so the drive starts at byte
    // 1; its 16-bit 0x6041 sits at 1 and 0x6064 follows at 1 + 2 = 3. The output domain works the
    // same way.
    struct Case {
        ec_slave_config_t* sc;
        std::uint16_t index;
        std::uint8_t sub;
        ec_domain_t* domain;
        bool want_bit;
        int offset;
        unsigned bit;
    } cases[] = {
        {di, 0x3101, 1, in, true, 0, 0},         // first FMMU of the input domain
        {di, 0x3101, 3, in, true, 0, 2},         // same FMMU, third bit
        {di, 0x3101, 2, in, false, -EFAULT, 0},  // not byte-aligned and no bit wanted
        {drive, 0x6041, 0, in, false, 1, 0},     // the drive's FMMU follows the terminal's byte
        {drive, 0x6064, 0, in, false, 3, 0},     // FMMU offset + the entry's byte offset
        {drive, 0x6077, 0, in, false, 11, 0},
        {drive, 0x6502, 0, in, false, -ENOENT, 0},  // in the dictionary, not in a PDO
        {dout, 0x7000, 1, out, true, 0, 0},
        {dout, 0x7070, 1, out, true, 0, 7},
        {drive, 0x6040, 0, out, false, 1, 0},
        {drive, 0x607A, 0, out, false, 3, 0},
        {drive, 0x60FE, 1, out, false, 17, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value no row expects, so that an expected bit 0 passes only if the call
        // really wrote it.
        unsigned bit = 99;
        const int r = ecrt_slave_config_reg_pdo_entry(c.sc, c.index, c.sub, c.domain,
                                                      c.want_bit ? &bit : nullptr);
        EXPECT_EQ(r, c.offset) << std::hex << c.index << ":" << int(c.sub);
        if (c.want_bit && r >= 0) {
            EXPECT_EQ(bit, c.bit) << std::hex << c.index;
        }
    }
    // An FMMU spans the whole process data of its sync manager, not just the registered entries:
    // one byte for the terminal and 34 for the drive, although the last entry registered starts at
    // byte 11.
    EXPECT_EQ(ecrt_domain_size(in), 1u + 34u);
    EXPECT_EQ(ecrt_domain_size(out), 1u + 20u);
    Activate();

    // Domains: one FMMU per configuration and sync manager; +1 per slave and direction.
    const struct {
        // The domains lie one after the other in the logical address space, so the second begins
        // at 35, the size of the first.
        std::uint32_t index, size, base, fmmus, expected;
    } domains[] = {{0, 35, 0, 2, 2}, {1, 21, 35, 2, 2}};
    for (const auto& d : domains) {
        wire::ec_ioctl_domain_t r{};
        r.index = d.index;
        ASSERT_EQ(ec_master_ioctl_domain(master, &r), 0);
        EXPECT_EQ(r.data_size, d.size);
        EXPECT_EQ(r.logical_base_address, d.base);
        EXPECT_EQ(r.fmmu_count, d.fmmus);
        EXPECT_EQ(r.expected_working_counter, d.expected);
    }
    const struct {
        // Logical addresses count from the start of the whole process image, not of the domain.
        // The drive's output FMMU is at byte 1 of a domain based at 35, hence 36. Direction 2 is
        // input and 1 is output.
        std::uint32_t domain, fmmu;
        std::uint16_t position;
        std::uint8_t sync;
        std::uint32_t dir, logical, size;
    } fmmus[] = {{0, 0, 1, 0, 2, 0, 1},
                 {0, 1, 3, 3, 2, 1, 34},
                 {1, 0, 2, 0, 1, 35, 1},
                 {1, 1, 3, 2, 1, 36, 20}};
    for (const auto& f : fmmus) {
        wire::ec_ioctl_domain_fmmu_t r{};
        r.domain_index = f.domain;
        r.fmmu_index = f.fmmu;
        ASSERT_EQ(ec_master_ioctl_domain_fmmu(master, &r), 0);
        EXPECT_EQ(r.slave_config_position, f.position);
        EXPECT_EQ(r.sync_index, f.sync);
        EXPECT_EQ(r.dir, f.dir);
        EXPECT_EQ(r.logical_address, f.logical);
        EXPECT_EQ(r.data_size, f.size);
    }
    wire::ec_ioctl_domain_fmmu_t beyond{};
    // The domain index stays 0 from the initialisation. That domain has FMMUs 0 and 1, so 2 is the
    // first index past the end.
    beyond.fmmu_index = 2;
    EXPECT_EQ(ec_master_ioctl_domain_fmmu(master, &beyond), -EINVAL);
}

TEST_F(Ec, SlavesReachOpAndTheWorkingCountersComplete) {
    Load(kMixedBus);
    ASSERT_GE(ecrt_slave_config_reg_pdo_entry(Config(1), 0x3101, 1, in, nullptr), 0);
    const int cw = ecrt_slave_config_reg_pdo_entry(Config(3), 0x6040, 0, out, nullptr);
    const int sw = ecrt_slave_config_reg_pdo_entry(Config(3), 0x6041, 0, in, nullptr);
    ASSERT_GE(cw, 0);
    ASSERT_GE(sw, 0);
    Config(2);  // configured, nothing registered: goes to OP, no FMMU
    Activate();
    // Nothing has been exchanged yet, so no slave has counted.
    EXPECT_EQ(State(in).wc_state, EC_WC_ZERO);
    Cycle(6);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(At(i).al_state(), EC_AL_STATE_OP) << i;
    EXPECT_EQ(At(0).al_state(), EC_AL_STATE_PREOP) << "an unconfigured slave stays in PREOP";
    EXPECT_EQ(State(in).wc_state, EC_WC_COMPLETE);
    // The terminal and the drive each add one for the inputs they deliver.
    EXPECT_EQ(State(in).working_counter, 2u);
    EXPECT_EQ(State(out).wc_state, EC_WC_COMPLETE);
    // Inputs arrive: the terminal's initial inputs, the drive's status word.
    EXPECT_EQ(ecrt_domain_data(in)[0] & 0x0F, 0x5);
    // Process data is little-endian, so the low byte of the status word, with bit 6 in it, is the
    // one at the offset itself.
    EXPECT_EQ(ecrt_domain_data(in)[sw] & 0x40, 0x40) << "switch on disabled";
    // Outputs reach the drive's dictionary one frame later.
    ecrt_domain_data(out)[cw] = 0x06;
    // Cycle receives first and sends last: the control word leaves at the end of the first cycle,
    // and the drive's reaction can only come back with a later frame.
    Cycle(3);
    EXPECT_EQ(At(3).Find(0x6040, 0)->value, 0x06u);
    EXPECT_EQ(ecrt_domain_data(in)[sw] & 0x6F, 0x21) << "ready to switch on";

    ec_master_state_t ms{};
    ecrt_master_state(master, &ms);
    EXPECT_EQ(ms.slaves_responding, 4u);
    // The states of the slaves are ORed together: the coupler contributes PREOP and the other
    // three OP.
    EXPECT_EQ(ms.al_states, EC_AL_STATE_OP | EC_AL_STATE_PREOP);
    EXPECT_EQ(ms.link_up, 1u);
}

// The send hook sees each cycle's frame: Ethernet type 0x88A4, the reference-clock write first,
// its data at byte 26.
std::vector<std::uint8_t> g_seen;
// Copies the start of the frame before changing it, so g_seen keeps what the master wrote while
// the bus gets the replacement. Offset 26 is 14 bytes of Ethernet header, 2 of EtherCAT header and
// 10 of datagram header.
void Hook() {
    const std::uint8_t* f = tc35815_tx_frame();
    g_seen.assign(f, f + 40);
    const std::uint32_t v = 0xCAFE0000u;
    std::memcpy(tc35815_tx_frame() + 26, &v, 4);
}

TEST_F(Ec, TheSendHookWritesIntoTheFirstDatagram) {
    Load("EK1100\nAKD\nAKD\n");
    ASSERT_GE(ecrt_slave_config_reg_pdo_entry(Config(1), 0x6041, 0, in, nullptr), 0);
    Activate();
    tc35815_send_now = Hook;
    Cycle(2);
    // Removed before the first assertion after it, because a failing ASSERT leaves the test at
    // once and the global hook would then stay installed for the tests that follow.
    tc35815_send_now = nullptr;
    ASSERT_EQ(g_seen.size(), 40u);
    EXPECT_EQ(g_seen[12], 0x88);
    EXPECT_EQ(g_seen[13], 0xA4);
    EXPECT_EQ(g_seen[16], 5) << "FPWR";
    // The datagram's address fields are little-endian. The coupler at position 0 is passed over,
    // and station 0x1002 is the drive at position 1.
    EXPECT_EQ(g_seen[18] | g_seen[19] << 8, 0x1002) << "station of the first DC slave";
    EXPECT_EQ(g_seen[20] | g_seen[21] << 8, 0x0910) << "system time register";
    std::uint32_t at26;
    std::memcpy(&at26, g_seen.data() + 26, 4);
    // The hook overwrites g_seen at each send, so this is the second cycle's frame. The datagram
    // carries the low 32 bits of the application time, here 1002 * 1,000,000.
    EXPECT_EQ(at26, static_cast<std::uint32_t>(app_time));
    EXPECT_EQ(static_cast<std::uint32_t>(At(1).system_time()), 0xCAFE0000u)
        << "the reference clock took what the hook wrote";
    // The frame can be reached only while it is being sent; outside the hook there is none.
    EXPECT_EQ(tc35815_tx_frame(), nullptr);
}

TEST_F(Ec, PdoConfigurationIsTakenOrRefusedByTheSlave) {
    Load("EL1014\nAKD\n");
    static const ec_pdo_entry_info_t rx[] = {{0x6040, 0, 16}, {0x607A, 0, 32}};
    static const ec_pdo_info_t rx_pdo[] = {{0x1601, 2, rx}};
    static const ec_sync_info_t drive_syncs[] = {{2, EC_DIR_OUTPUT, 1, rx_pdo, EC_WD_ENABLE},
                                                 {0xFF, EC_DIR_INVALID, 0, nullptr, EC_WD_DEFAULT}};
    ec_slave_config_t* drive = Config(1);
    // EC_END as the count makes the call read up to the 0xFF entry. The terminal's list below has
    // no such entry and therefore passes its exact length.
    ASSERT_EQ(ecrt_slave_config_pdos(drive, EC_END, drive_syncs), 0);
    // In the new mapping 0x607A follows the 16 bits of 0x6040, and this is the first FMMU of the
    // output domain: 0 + 2 = 2.
    EXPECT_EQ(ecrt_slave_config_reg_pdo_entry(drive, 0x607A, 0, out, nullptr), 2);
    EXPECT_EQ(ecrt_slave_config_reg_pdo_entry(drive, 0x60FF, 0, out, nullptr), -ENOENT)
        << "no longer mapped";
    // The terminal's mapping is fixed: a configuration that differs leaves it as it is, and
    // the slave refuses SAFEOP because the FMMU no longer fits.
    static const ec_pdo_entry_info_t di[] = {{0x3101, 1, 8}, {0x3101, 2, 8}};
    // Two entries of 8 bits make two bytes, whereas the terminal's own four one-bit channels fill
    // a single byte.
    static const ec_pdo_info_t di_pdo[] = {{0x1A00, 2, di}};
    static const ec_sync_info_t di_syncs[] = {{0, EC_DIR_INPUT, 1, di_pdo, EC_WD_DEFAULT}};
    ec_slave_config_t* term = Config(0);
    ASSERT_EQ(ecrt_slave_config_pdos(term, 1, di_syncs), 0);
    // Registration goes by the configured mapping and succeeds; the mismatch shows only when the
    // slave is asked to change state.
    EXPECT_EQ(ecrt_slave_config_reg_pdo_entry(term, 0x3101, 1, in, nullptr), 0);
    Activate();
    Cycle(6);
    // The refusal by the terminal does not hold back the drive, which is brought up on its own.
    EXPECT_EQ(At(1).al_state(), EC_AL_STATE_OP);
    ASSERT_EQ(At(1).syncs()[2].pdos.size(), 1u);
    EXPECT_EQ(At(1).syncs()[2].pdos[0].index, 0x1601);
    EXPECT_EQ(At(0).syncs()[0].pdos.size(), 4u) << "fixed mapping kept";
    // The AL states have rising values, so "less than" covers both PREOP and INIT.
    EXPECT_LT(At(0).al_state(), EC_AL_STATE_SAFEOP);
}

TEST_F(Ec, SdosBeforeAndDuringOperation) {
    Load("AKD sdo_latency=3\n");
    std::uint8_t buf[8] = {};
    std::size_t size = 0;
    std::uint32_t abort = 0;
    int locks = 0;
    // Both callbacks raise the same counter, so one upload with one lock and one unlock gives 2.
    ecrt_master_callbacks(
        master, [](void* p) { ++*static_cast<int*>(p); }, [](void* p) { ++*static_cast<int*>(p); },
        &locks);
    ASSERT_EQ(ecrt_master_sdo_upload(master, 0, 0x1018, 2, buf, sizeof buf, &size, &abort), 0);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(buf[0] | buf[1] << 8 | buf[2] << 16 | buf[3] << 24, 0x00414B44);
    EXPECT_EQ(locks, 2) << "the device was taken and given back";
    const struct {
        std::uint16_t index;
        std::uint8_t sub;
        std::uint32_t abort;
    } aborts[] = {{0x1234, 0, 0x06020000}, {0x1018, 9, 0x06090011}};
    // Both refusals return -EIO, and only the abort code tells a missing object from a missing
    // sub-index.
    for (const auto& a : aborts) {
        EXPECT_EQ(ecrt_master_sdo_upload(master, 0, a.index, a.sub, buf, sizeof buf, &size, &abort),
                  -EIO);
        EXPECT_EQ(abort, a.abort);
    }
    const std::uint8_t v[4] = {1, 2, 3, 4};
    EXPECT_EQ(ecrt_master_sdo_download(master, 0, 0x6041, 0, v, 2, &abort), -EIO);
    EXPECT_EQ(abort, 0x06010002u) << "read only";

    // Start-up SDOs in order; the last one wins.
    ec_slave_config_t* sc = Config(0);
    ASSERT_EQ(ecrt_slave_config_sdo32(sc, 0x6065, 0, 1111), 0);
    ASSERT_EQ(ecrt_slave_config_sdo32(sc, 0x6065, 0, 2222), 0);
    ASSERT_EQ(ecrt_slave_config_sdo8(sc, 0x60C2, 2, 0xFD), 0);
    // The request is created before activation, like the rest of the configuration, and is then
    // used twice below.
    ec_sdo_request_t* req = ecrt_slave_config_create_sdo_request(sc, 0x6065, 0, 4);
    Activate();
    Cycle(4);
    EXPECT_EQ(At(0).Find(0x6065, 0)->value, 2222u);
    EXPECT_EQ(At(0).Find(0x60C2, 2)->value, 0xFDu);

    ecrt_sdo_request_read(req);
    int cycles = 0;
    while (ecrt_sdo_request_state(req) == EC_REQUEST_BUSY && cycles < 20) Cycle(), ++cycles;
    // The limit of 20 in the loop keeps a request that stays busy from hanging the test.
    EXPECT_EQ(cycles, 4) << "latency of 3 cycles, answered in the fourth";
    ASSERT_EQ(ecrt_sdo_request_state(req), EC_REQUEST_SUCCESS);
    EXPECT_EQ(ecrt_sdo_request_data(req)[0] | ecrt_sdo_request_data(req)[1] << 8, 2222);

    // Arms the failure before the request is started. The five cycles that follow are one more
    // than the four just measured, so the transfer has ended by the check.
    At(0).AbortNextSdo(0x08000020);
    ecrt_sdo_request_read(req);
    Cycle(5);
    EXPECT_EQ(ecrt_sdo_request_state(req), EC_REQUEST_ERROR);
    EXPECT_EQ(ecrt_sdo_request_abort_code(req), 0x08000020u);
}

// At debug level 1 the master logs what it asks of the slaves: state changes, finished SDO
// requests, the bus rescan; at level 0 it is silent.
TEST_F(Ec, DebugLevelOneLogsTheMastersRequests) {
    // Both rounds run the same actions and differ only in the level. An empty list means that no
    // debug line at all may appear.
    const struct {
        int level;
        std::vector<const char*> lines;
    } cases[] = {
        {1,
         {"EtherCAT DEBUG 0-3: Changing state from PREOP to OP.",
          "EtherCAT DEBUG 0-3: SDO upload 0x6041:00 done (abort code 0x00000000).",
          "EtherCAT DEBUG 0: Bus rescan requested."}},
        {0, {}},
    };
    for (const auto& c : cases) {
        // A fresh capture for each round, so the lines logged at level 1 cannot turn up in the
        // text searched at level 0.
        zmu::board::LogCapture log;
        Load(kMixedBus);
        // Set before Activate, because the change to OP that the first expected line reports
        // happens in the cycles after it.
        ASSERT_EQ(ec_master_debug_level(master, c.level), 0);
        ec_sdo_request_t* req = ecrt_slave_config_create_sdo_request(Config(3), 0x6041, 0, 2);
        Activate();
        Cycle(6);
        ecrt_sdo_request_read(req);
        for (int i = 0; i < 20 && ecrt_sdo_request_state(req) == EC_REQUEST_BUSY; ++i) Cycle();
        EXPECT_EQ(ec_master_rescan_requested(master), 0);
        ec_master_request_rescan(master);
        EXPECT_EQ(ec_master_rescan_requested(master), 1);
        const std::string t = log.text();
        for (const char* line : c.lines)
            EXPECT_NE(t.find(line), std::string::npos) << c.level << ": " << line << "\n" << t;
        if (c.lines.empty()) {
            EXPECT_EQ(t.find("EtherCAT DEBUG"), std::string::npos) << t;
        }
        // Each round loads its own bus and master, so the release that TearDown otherwise does is
        // needed here before the next Load overwrites the pointer.
        ecrt_release_master(master);
        master = nullptr;
        InstallBus(nullptr);
    }
}

// Faults against the working counters: cycles after activation until OP, then the script.
TEST_F(Ec, InjectedFaultsShowInTheWorkingCounters) {
    Load("EK1100\nEL1014\nAKD\n");
    ASSERT_GE(ecrt_slave_config_reg_pdo_entry(Config(1), 0x3101, 1, in, nullptr), 0);
    ASSERT_GE(ecrt_slave_config_reg_pdo_entry(Config(2), 0x6041, 0, in, nullptr), 0);
    Activate();
    Cycle(8);
    ASSERT_EQ(State(in).wc_state, EC_WC_COMPLETE);

    InstalledBus()->DropFrames(1);
    Cycle();  // this cycle's frame is lost ...
    Cycle();  // ... and its datagrams time out at the next receive
    EXPECT_EQ(State(in).wc_state, EC_WC_ZERO);
    // The second cycle's frame got through, so the receive of the third finds its datagrams again.
    Cycle();
    EXPECT_EQ(State(in).wc_state, EC_WC_COMPLETE);

    At(2).LeaveOp(0x001A);
    // The domain holds inputs only, so the drive's short stay in SAFEOP costs no count. Two cycles
    // are enough for the master to acknowledge the error and bring the drive back.
    Cycle(2);
    EXPECT_EQ(State(in).wc_state, EC_WC_COMPLETE) << "SAFEOP still delivers inputs";
    EXPECT_EQ(At(2).al_state(), EC_AL_STATE_OP) << "acknowledged and back in OP";

    InstalledBus()->SetLink(false);
    // With the link down no frame reaches the slaves, and six cycles without one are long enough
    // for the drive's watchdog to expire.
    Cycle(6);
    EXPECT_EQ(State(in).wc_state, EC_WC_ZERO);
    ec_master_state_t ms{};
    ecrt_master_state(master, &ms);
    EXPECT_EQ(ms.link_up, 0u);
    EXPECT_EQ(ms.slaves_responding, 0u);
    EXPECT_EQ(At(2).al_state(), EC_AL_STATE_SAFEOP) << "the watchdog took the drive out of OP";
    EXPECT_TRUE(At(2).error_flag());
    InstalledBus()->SetLink(true);
    // The drive still has its error flag set from the watchdog, so these cycles have to cover the
    // acknowledgement as well as the way back to OP.
    Cycle(5);
    EXPECT_EQ(State(in).wc_state, EC_WC_COMPLETE);
    EXPECT_EQ(At(2).al_state(), EC_AL_STATE_OP);
}

TEST_F(Ec, DistributedClocksAndTheirMonitors) {
    // The opposite drifts pull the two drives' clocks apart, so a small deviation shows that the
    // correction works and not that the clocks happen to agree.
    Load("EK1100\nAKD drift=50\nAKD drift=-50\n");
    ec_slave_config_t* sc = Config(1);
    ASSERT_GE(ecrt_slave_config_reg_pdo_entry(sc, 0x6041, 0, in, nullptr), 0);
    // SYNC0 gets a cycle of 1 ms, equal to kCycle, and a shift of 0.4 ms; SYNC1 is left unused.
    // The register reads below fetch the activation word and this cycle time back from the slave.
    ecrt_slave_config_dc(sc, 0x0300, 1'000'000, 400'000, 0, 0);
    // The size is the room reserved for data. The same request then serves a 2-byte and a 4-byte
    // read.
    ec_reg_request_t* reg = ecrt_slave_config_create_reg_request(sc, 8);
    Activate();
    Cycle(6);
    ecrt_reg_request_read(reg, 0x0980, 2);
    Cycle();
    ASSERT_EQ(ecrt_reg_request_state(reg), EC_REQUEST_SUCCESS);
    EXPECT_EQ(ecrt_reg_request_data(reg)[0] | ecrt_reg_request_data(reg)[1] << 8, 0x0300);
    ecrt_reg_request_read(reg, 0x09A0, 4);
    Cycle();
    std::uint32_t sync0;
    std::memcpy(&sync0, ecrt_reg_request_data(reg), 4);
    EXPECT_EQ(sync0, 1'000'000u) << "SYNC0 cycle activated";
    Cycle(20);
    EXPECT_LT(deviation, 1000u) << "the clocks follow the reference";
    At(2).DcJump(40000);
    // The monitor datagram queued in one cycle is evaluated in the next, so a single cycle would
    // still report the deviation from before the jump.
    Cycle(2);
    EXPECT_GT(deviation, 10000u);
    Cycle(30);
    EXPECT_LT(deviation, 1000u) << "the jump is worked off";

    // The system-time read of the reference clock, then the silent monitor.
    ecrt_master_systime_monitor_queue(master);
    ecrt_master_send(master);
    ecrt_master_receive(master);
    const std::uint64_t t = ecrt_master_systime_monitor_process(master);
    EXPECT_NEAR(static_cast<double>(t), static_cast<double>(At(1).system_time()), 1.0);
    InstalledBus()->SilenceSystemTimeMonitor(true);
    ecrt_master_systime_monitor_queue(master);
    ecrt_master_send(master);
    ecrt_master_receive(master);
    // Without an answer the result is 0, not the time read before, so a caller can tell silence
    // from a valid reading.
    EXPECT_EQ(ecrt_master_systime_monitor_process(master), 0u);
}

TEST_F(Ec, QueriesAndTheirRefusals) {
    Load(kMixedBus);
    ASSERT_GE(ecrt_slave_config_reg_pdo_entry(Config(3), 0x6041, 0, in, nullptr), 0);
    wire::ec_ioctl_master_t mr{};
    ASSERT_EQ(ec_master_ioctl_master(master, &mr), 0);
    EXPECT_EQ(mr.phase, 1u) << "idle before activation";
    Activate();
    Cycle(6);
    ASSERT_EQ(ec_master_ioctl_master(master, &mr), 0);
    EXPECT_EQ(mr.phase, 2u) << "operation";
    EXPECT_EQ(mr.slave_count, 4u);
    EXPECT_EQ(mr.domain_count, 2u);
    EXPECT_EQ(mr.app_time, app_time);
    // A ring position: the drive is the first slave on this bus that serves as a reference clock.
    EXPECT_EQ(mr.ref_clock, 3u);

    wire::ec_ioctl_slave_t sr{};
    sr.position = 3;
    ASSERT_EQ(ec_master_ioctl_slave(master, &sr), 0);
    EXPECT_EQ(sr.vendor_id, 0x6Au);
    EXPECT_EQ(sr.product_code, 0x00414B44u);
    EXPECT_EQ(sr.serial_number, 17u);
    EXPECT_EQ(sr.al_state, EC_AL_STATE_OP);
    EXPECT_STREQ(sr.name, "Kollmorgen AKD EtherCAT Drive (CoE)");
    EXPECT_EQ(sr.ports[0].link_up, 1);
    EXPECT_EQ(sr.ports[1].link_up, 0) << "last slave";
    // Positions run from 0 to 3 here, so 4 is the first one refused.
    sr.position = 4;
    EXPECT_EQ(ec_master_ioctl_slave(master, &sr), -EINVAL);

    wire::ec_ioctl_slave_sync_pdo_entry_t er{};
    // Entry 1 of the drive's first input PDO comes right after the 16-bit status word, in line
    // with the offsets that registration returns.
    er.slave_position = 3, er.sync_index = 3, er.pdo_pos = 0, er.entry_pos = 1;
    ASSERT_EQ(ec_master_ioctl_slave_sync_pdo_entry(master, &er), 0);
    EXPECT_EQ(er.index, 0x6064);
    EXPECT_EQ(er.bit_length, 32);

    std::uint8_t data[64];
    // Only the drive has registered inputs in this test, so the domain has 34 bytes. A request for
    // 35 is refused even though the buffer could hold it: the size must match exactly.
    wire::ec_ioctl_domain_data_t dr{0, 35, data};
    EXPECT_EQ(ec_master_ioctl_domain_data(master, &dr), -EOVERFLOW) << "not the domain's size";
    dr.data_size = 34;
    EXPECT_EQ(ec_master_ioctl_domain_data(master, &dr), 0);
    EXPECT_EQ(std::memcmp(data, ecrt_domain_data(in), 34), 0);

    wire::ec_ioctl_slave_state_t st{3, EC_AL_STATE_PREOP, 0};
    ASSERT_EQ(ec_master_ioctl_slave_state(master, &st), 0);
    // The state asked for by hand replaces the configured goal: the drive goes down to PREOP and
    // is not pulled back to OP in these cycles.
    Cycle(2);
    EXPECT_EQ(At(3).al_state(), EC_AL_STATE_PREOP);
    // 5 is not the value of a single AL state, so the request is refused before it reaches the
    // slave.
    st.al_state = 5;
    EXPECT_EQ(ec_master_ioctl_slave_state(master, &st), -EINVAL);
    EXPECT_EQ(ec_master_ioctl_master(nullptr, &mr), -ENODEV);
}

TEST(EcCatalogue, OneDeviceForEveryIdentityAndUniqueNames) {
    std::vector<std::string> names;
    for (const Device& d : Catalogue()) {
        names.push_back(d.name);
        // Compares addresses, not contents: if two entries had the same name, the lookup could
        // return only one of them and the other would fail here.
        EXPECT_EQ(FindDevice(d.name), &d) << d.name;
        if (d.kind == DeviceKind::Drive) {
            // A slave can be built from its catalogue entry alone, with default settings and no
            // bus, which is enough to look at its dictionary.
            Slave s(d, {}, 0);
            EXPECT_NE(s.drive(), nullptr) << d.name;
            for (std::uint16_t index :
                 {0x6040, 0x6041, 0x6060, 0x6061, 0x607A, 0x6064, 0x603F, 0x60FD, 0x60B8, 0x60BA})
                EXPECT_NE(s.Find(index, 0), nullptr) << d.name << " " << std::hex << index;
        }
    }
    // The makers' objects that the drive configurations write answer without an abort.
    const struct {
        const char* device;
        std::uint16_t index;
        std::uint8_t sub;
        // The length of the write. A download reports an abort code, so 0 means that the object
        // exists and accepts a value of this length.
        std::size_t bytes;
    } vendor[] = {{"AEP", 0x2300, 0, 2},
                  {"AEP", 0x1006, 0, 4},
                  {"MR-J5", 0x2D01, 0, 2},
                  {"EL7211", 0x1C32, 2, 4},
                  {"MINAS-A5B-51505001", 0x605E, 0, 2},
                  {"AKD", 0x1C12, 0, 1}};
    for (const auto& v : vendor) {
        Slave s(*FindDevice(v.device), {}, 0);
        // SDOs travel through the mailbox, which a slave does not serve in INIT, so it has to be
        // in PREOP before the download.
        s.RequestState(EC_AL_STATE_PREOP);
        EXPECT_EQ(s.Download(v.index, v.sub, 1, v.bytes), 0u) << v.device << std::hex << v.index;
    }
    // adjacent_find sees only neighbours, so equal names must first be sorted next to each other.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    // A lower bound, so that new devices can be added without touching the test while a lost one
    // is noticed.
    EXPECT_GE(Catalogue().size(), 66u);
}

}  // namespace
}  // namespace zmu::ethercat::testing
