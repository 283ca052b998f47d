// The EtherCAT master cycle: start and stop of the controller's one connection to master 0, the
// input and output steps of every running sample (which run the drive layer's steps), the
// supervision of the two domains' working counters and of the distributed clocks, the send hook.
// What the drive layer, the objects and the queries read of the connection is kept below them,
// in ecprocess.cpp, so that none of them calls back into the cycle.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

#include "zmu/board/fpu.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/board/sync.h"
#include "zmu/ecmaster/ethercat.h"
#include "ecprocess_internal.h"
#include "zmu/motion/ctrlr.h"

namespace zmu::ecmaster {

namespace wire = zmu::wire;
using zmu::board::printk;

namespace {

namespace ec = zmu::ecmaster;

// The connection the drive layer, the objects and the queries read (ecprocess.cpp).
ec::Connection& link = ec::Link();
// References into the shared connection rather than copies, so the pointer and the ready flag
// assigned by start and stop are what the drive layer, the objects and the queries see.
ec_master_t*& master = link.master;
ec_domain_t** const domain = link.domain;
int& ec_process_ready = link.ready;
std::uint32_t domain_memory[2] = {};  // window offsets of the two process images
std::optional<zmu::board::Semaphore> master_sem;
std::uint32_t cycleNS = 0;
// Application time in ns since 2000. It starts at a whole multiple of cycleNS and moves on by one
// cycle in each running output step; a resync replaces it with a value that is again a multiple.
std::uint64_t dcTime = 0;
int first_cycle = 1;
std::int32_t ec_dc_resync_request = 0;
// Resync progress: 0 is idle, 1 has the next ClockStep queue a read of the clock, 2 has the one
// after it evaluate the answer. While it is not 0, both domains count as incomplete and the send
// hook leaves the frame alone.
int ec_dc_resync_sm = 0;
std::uint32_t dc_deviation = 0;
int dc_deviation_treshold_low_ns = 0;
int dc_deviation_treshold_high_ns = 0;
// Holds either the low or the high threshold: the low one until the bus has been stable for the
// whole wait, the high one from then on. This hysteresis makes synchrony harder to gain than to
// keep.
int dc_deviation_tollerance_ns = 0;
int wc_min_good_cycles = 0;
// Good checks still to come before errors are cleared. Both domains share it, so a bad check of
// one also prolongs the wait of the other.
int wc_wait_cycles = 0;
std::uint32_t max_domain_wcerrs = 2;
std::uint32_t domain_wcerrs[kEcDomains] = {};
std::uint32_t domain_wcerr_be_mask[kEcDomains] = {};
int TimeOut = 0;
ec_master_state_t master_state{};
int counter = 0;
std::int64_t sample_start_ns = 0;
// Incremented when the master starts or stops.
std::atomic<std::uint32_t> master_epoch{1};

// 2000-01-01 00:00:00 in Unix time, ns: the EtherCAT time base.
constexpr std::uint64_t kEpoch2000Ns = 946'684'800'000'000'000ull;
// The board's wall clock is its board time counted from 2026-01-01 00:00:00 UTC.
constexpr std::uint64_t kBoardEpochUnixNs = 1'767'225'600'000'000'000ull;
// Ceiling of the error counts. Without it a long outage could wrap a count round to 0, and the
// domain's error bit would be cleared while the fault lasts.
constexpr std::uint32_t kWcErrMax = 0x7FFFFFFF;

const EcRecords& Rec() {
    return EcRecordsOf();
}
// The sample cycle's global record (sample time and counter, the process images): the axis
// controllers'.
wire::SysGlobal& SampleGlobals() {
    return *zmu::motion::CtrlrRecordsOf().sysglobal;
}
using ec::kStateStopped;
using ec::StateWord;
int SampleUs() {
    return SampleGlobals().sampletime;
}
// The semaphore has a count of 1, so a context that already holds it would wait for itself here.
// It exists from ec_master_start on, which creates it before registering the callbacks that use
// it.
void Take() {
    master_sem->down();
}
void Give() {
    master_sem->up();
}

// An offset of 0 means that no memory is held, so a second call, or one after a partial placement,
// frees nothing twice.
void FreeImages() {
    for (std::uint32_t& off : domain_memory) {
        if (off != 0 && Rec().window != nullptr) Rec().window->free(off);
        off = 0;
    }
}

// Places the domains' process data in the board window, so that SysGlobal can name them.
void PlaceImages() {
    // Runs after the slave configuration, which determines the domain sizes, and before
    // activation, since a domain takes external memory only until then. An empty domain or a
    // failed allocation leaves the offset at 0.
    for (int i = 0; i < 2; ++i) {
        const auto size = static_cast<std::uint32_t>(ecrt_domain_size(domain[i]));
        if (Rec().window == nullptr || size == 0) continue;
        if (const auto at = Rec().window->alloc(size, 8)) {
            domain_memory[i] = *at;
            ecrt_domain_external_memory(domain[i],
                                        static_cast<std::uint8_t*>(Rec().window->ptr(*at)));
        }
    }
}

void PublishImages() {
    SampleGlobals().ecdomain = wire::Ref32<std::uint8_t>(domain_memory[0]);
    SampleGlobals().ecdomainout = wire::Ref32<std::uint8_t>(domain_memory[1]);
}

// Common exit for failures after the master was obtained. The caller has already set the state
// word. The master goes before the images because its domains may still point into that memory.
int ReleasePath() {
    printk(KERN_ERR "ec_process: Releasing master...\n");
    ecrt_release_master(master);
    master = nullptr;
    FreeImages();
    printk(KERN_ERR "ec_process: Failed to load. Aborting.\n");
    return -1;
}

bool CreateDomain(int i, const char* name) {
    printk(KERN_INFO "ec_process: Registering domain[%s] ...\n", name);
    domain[i] = ecrt_master_create_domain(master);
    if (domain[i] != nullptr) return true;
    printk(KERN_ERR "ec_process: Domain[%s] creation failed!\n", name);
    StateWord() = 0x10003;
    return false;
}

// The DC start time: the wall clock in ns since 2000, a multiple of the cycle.
std::uint64_t StartCycles() {
    // The wall time is cut to whole microseconds, moved to the 2000 base and divided by the cycle,
    // dropping the remainder. With a cycle of 1,000,000 ns, 5,300,000 ns gives 5 cycles, and the
    // caller's dcTime becomes 5,000,000. cycleNS must be set before the call.
    const std::uint64_t wall = kBoardEpochUnixNs + static_cast<std::uint64_t>(zmu::board::now_ns());
    const std::uint64_t sec = wall / 1'000'000'000ull;
    const std::uint64_t usec = wall % 1'000'000'000ull / 1000;
    const std::uint64_t ns = sec * 1'000'000'000ull + usec * 1000 - kEpoch2000Ns;
    return ns / cycleNS;
}

}  // namespace

// ---- Start and stop ---------------------------------------------------------------------------

bool ec_option_present() {
    return ec_master_attach(0) != nullptr;
}

int ec_master_start() {
    printk(KERN_INFO "ec_process: Starting...\n");
    // Must come first: the two deviation thresholds below are percentages of this cycle. A sample
    // time of 1000 us gives 1,000,000 ns, hence 2000 ns for the low threshold and 50,000 ns for
    // the high one.
    cycleNS = static_cast<std::uint32_t>(SampleUs()) * 1000u;
    ec_set_dc_deviation_low_percent(0.2);
    ec_set_dc_deviation_high_percent(5.0);
    ec_set_wc_dc_stable_time(1.0);
    domain_wcerr_be_mask[EC_ZRMOS_DOMAIN_INPUT] = kEcStateInputWc;
    domain_wcerr_be_mask[EC_ZRMOS_DOMAIN_OUTPUT] = kEcStateOutputWc;
    max_domain_wcerrs = 2;
    // Starting at the limit means that the first incomplete check already sets the domain's error
    // bit, instead of being tolerated as it would be on a stable bus.
    domain_wcerrs[0] = domain_wcerrs[1] = 2;
    SampleGlobals().ecfaultresetlimit = 10;
    StateWord() = 3;
    tc35815_send_now = nullptr;
    first_cycle = 1;
    TimeOut = 0;
    counter = 0;
    master_state = {};
    master_epoch.fetch_add(1, std::memory_order_acq_rel);
    ec_ds402_bus_starting();

    master = ecrt_request_master(0);
    if (master == nullptr) {
        printk(KERN_ERR "ec_process: Requesting master 0 failed.\n");
        StateWord() = 0x10003;
        printk(KERN_ERR "ec_process: Failed to load. Aborting.\n");
        return -16;
    }
    master_sem.emplace(1, "master_sem");
    ecrt_master_callbacks(master, request_lock_callback, release_lock_callback, master);
    if (!CreateDomain(EC_ZRMOS_DOMAIN_INPUT, "EC_ZRMOS_DOMAIN_INPUT") ||
        !CreateDomain(EC_ZRMOS_DOMAIN_OUTPUT, "EC_ZRMOS_DOMAIN_OUTPUT"))
        return ReleasePath();
    (Rec().SlavesConfigure != nullptr ? Rec().SlavesConfigure : ec_slaves_configure)(master,
                                                                                     domain);

    const std::uint64_t cycles = StartCycles();
    dcTime = cycles * cycleNS;
    if (ecrt_master_setup_distributed_clock(master, dcTime, 0, cycles) != 0) {
        printk(KERN_ERR "ec_process: Failed to setup dc.\n");
        StateWord() = 0x10007;
        return ReleasePath();
    }
    PlaceImages();
    printk(KERN_INFO "ec_process: Activating master... (tac: %i)\n",
           static_cast<int>(SampleGlobals().samplecount));
    if (ecrt_master_activate(master) != 0) {
        printk(KERN_ERR "ec_process: Failed to activate master!\n");
        StateWord() = 0x10003;
        return ReleasePath();
    }
    // Published after activation has succeeded, so a failed start never leaves references to
    // images that ReleasePath has freed.
    PublishImages();
    ec_ds402_setup_simulation();
    tc35815_send_now = tc35815_send_now_callback;
    // Set last: the input and output steps return at once until the images, the simulation and the
    // send hook are in place.
    ec_process_ready = 1;
    printk(KERN_INFO "ec_process: EC-Master Build Rev. %i - Started.\n",
           ec_master_build_revision(master));
    return 0;
}

int ec_master_stop() {
    printk(KERN_INFO "ec_process: Releasing master...\n");
    // The controller reset runs between saving and restoring the floating-point state. The ready
    // flag is still 1 here, so running samples go on sending and carry the reset outputs to the
    // drives.
    zmu::board::fpu_kernel_save(1);
    if (EcServicesOf().ControllerReset != nullptr) EcServicesOf().ControllerReset();
    zmu::board::fpu_kernel_restore();
    // The drives see the reset outputs for a while. At the board program's last unload its
    // simulated drives end with it: nothing is left to see them, and the stop is not held.
    if (!zmu::board::final_unload()) zmu::board::msleep(1000);
    // Cleared before the references, the hook and the master are taken away, so that samples
    // starting later return without touching them.
    ec_process_ready = 0;
    domain_wcerrs[0] = domain_wcerrs[1] = max_domain_wcerrs;
    StateWord() = kStateStopped;
    SampleGlobals().ecdomain = {};
    SampleGlobals().ecdomainout = {};
    tc35815_send_now = nullptr;
    master_epoch.fetch_add(1, std::memory_order_acq_rel);
    ecrt_release_master(master);
    master = nullptr;
    FreeImages();
    return 0;
}

// ---- Tuning -------------------------------------------------------------------------------

void ec_set_dc_deviation_low_percent(double percent) {
    dc_deviation_treshold_low_ns = static_cast<int>(cycleNS * percent / 100.0);
    dc_deviation_tollerance_ns = dc_deviation_treshold_low_ns;
}
void ec_set_dc_deviation_high_percent(double percent) {
    dc_deviation_treshold_high_ns = static_cast<int>(cycleNS * percent / 100.0);
}
void ec_set_wc_dc_stable_time(double seconds) {
    // The factor 2 is there because each sample checks two domains and each good check counts the
    // shared wait down by one. For 1.0 s at 1000 us this gives 2000 checks, which are used up in
    // 1000 samples.
    wc_min_good_cycles = static_cast<int>(2.0 * seconds * 1'000'000.0 / SampleUs());
    wc_wait_cycles = wc_min_good_cycles;
}
std::uint32_t ec_get_dc_deviation() {
    return dc_deviation;
}
void ec_set_max_domain_wcerrs(std::uint32_t n) {
    // Errors add up until a full stable wait clears them; good checks in between do not reset the
    // count. With 2, the third incomplete check sets the error bit, even if the three are not
    // consecutive.
    max_domain_wcerrs = n;
}
void ec_request_dc_resync(std::int32_t request) {
    // Picked up by the next running output step. Several requests before that step result in one
    // resync.
    ec_dc_resync_request = request;
}
std::int32_t ec_pending_dc_resync() {
    return ec_dc_resync_request;
}

// ---- Per-sample steps -----------------------------------------------------------------------

void ec_process_inputs() {
    if (!ec_process_ready) return;
    // Base for the time the send hook writes into the frame. It is taken before the semaphore, so
    // time spent waiting for it counts as elapsed.
    sample_start_ns = zmu::board::now_ns();
    Take();
    {
        zmu::board::MutexGuard images(ec_process_lock());
        // Receiving comes first, as processing a domain evaluates the datagrams that have arrived.
        // The output domain is processed too, because its working counter is supervised like that
        // of the input domain.
        ecrt_master_receive(master);
        ecrt_domain_process(domain[EC_ZRMOS_DOMAIN_INPUT]);
        ecrt_domain_process(domain[EC_ZRMOS_DOMAIN_OUTPUT]);
    }
    Give();
}

void check_domain_state(int i) {
    ec_domain_state_t ds{};
    ec_master_state_t ms{};
    Take();
    ecrt_domain_state(domain[i], &ds);
    ecrt_master_state(master, &ms);
    dc_deviation = ecrt_master_sync_monitor_process(master);
    Give();
    bool complete = ds.wc_state == EC_WC_COMPLETE;
    // A resync forces a bad check: the count is put at the limit and incremented below, so the
    // error bit is set at once and stays until a complete stable wait has passed.
    if (ec_dc_resync_sm != 0) {
        dc_deviation_tollerance_ns = dc_deviation_treshold_low_ns;
        wc_wait_cycles = wc_min_good_cycles;
        complete = false;
        domain_wcerrs[i] = max_domain_wcerrs;
    }
    if (complete) {
        // Too large a deviation restarts the wait and brings back the low tolerance, but adds no
        // error by itself.
        if (dc_deviation > static_cast<std::uint32_t>(dc_deviation_tollerance_ns)) {
            wc_wait_cycles = wc_min_good_cycles;
            // Counts checks, two per sample: at 1000 us the rescan comes after about 15 s of
            // excess deviation. Restarting from -90000 puts the next one about 60 s later, leaving
            // the bus time to settle.
            if (++TimeOut > 30000) {
                ec_master_request_rescan(master);
                TimeOut = -90000;
                printk(
                    "Bus Rescan initiated because timeout in checking domain state (Dev.: %i : "
                    "%i)\n",
                    static_cast<int>(dc_deviation), dc_deviation_tollerance_ns);
            }
        } else {
            TimeOut = 0;
        }
        if (wc_wait_cycles != 0) {
            dc_deviation_tollerance_ns = dc_deviation_treshold_low_ns;
            --wc_wait_cycles;
        } else {
            domain_wcerrs[i] = 0;
            dc_deviation_tollerance_ns = dc_deviation_treshold_high_ns;
        }
    } else {
        if (domain_wcerrs[i] < kWcErrMax) ++domain_wcerrs[i];
        wc_wait_cycles = wc_min_good_cycles;
        dc_deviation_tollerance_ns = dc_deviation_treshold_low_ns;
    }
    // Process-data accesses of other contexts read the state word meanwhile.
    std::atomic_ref<std::int32_t> state(StateWord());
    // Atomic bit operations change this domain's bit alone and keep the others, which a plain read
    // and write back could lose to a concurrent change.
    if (domain_wcerrs[i] > max_domain_wcerrs)
        state.fetch_or(static_cast<std::int32_t>(domain_wcerr_be_mask[i]),
                       std::memory_order_relaxed);
    else
        state.fetch_and(~static_cast<std::int32_t>(domain_wcerr_be_mask[i]),
                        std::memory_order_relaxed);
}

namespace {

void ReportMasterState() {
    if (counter != 0) {
        --counter;
        return;
    }
    // A countdown in samples: with a sample time of 1000, the state is read on every 1001st call.
    // Messages appear only for values that differ from the previous reading.
    counter = SampleUs();
    ec_master_state_t ms{};
    Take();
    ecrt_master_state(master, &ms);
    Give();
    if (ms.slaves_responding != master_state.slaves_responding)
        printk(KERN_INFO "ec_process: %u slave(s).\n", ms.slaves_responding);
    if (ms.al_states != master_state.al_states)
        printk(KERN_INFO "ec_process: AL states: 0x%02X.\n", static_cast<unsigned>(ms.al_states));
    if (ms.link_up != master_state.link_up)
        printk(KERN_INFO "ec_process: Link is %s.\n", ms.link_up ? "up" : "down");
    master_state = ms;
}

void ClockStep() {
    switch (ec_dc_resync_sm) {
        case 1:
            ecrt_master_systime_monitor_queue(master);
            ec_dc_resync_sm = 2;
            break;
        case 2:
            if (const std::uint64_t t = ecrt_master_systime_monitor_process(master); t != 0) {
                // Rounded down to a whole cycle, then two cycles ahead: with a cycle of 1,000,000
                // ns, a time of 5,300,000 becomes 7,000,000. Datagrams still queued are dropped
                // here, before the caller queues those of this sample.
                dcTime = t / cycleNS * cycleNS + 2ull * cycleNS;
                ecrt_master_application_time(master, dcTime);
                ec_dequeue_all_datagrams();
            } else {
                // The application time counts on from the last good value: restarting it from
                // 0 would throw every slave clock out of synchrony.
                printk(KERN_WARNING "ec_process: ec_sync_dist_clock(): no dcTime received!\n");
            }
            ec_dc_resync_sm = 0;
            break;
        default:
            ecrt_master_application_time(master, dcTime);
            ecrt_master_sync_reference_clock(master);
            break;
    }
}

}  // namespace

int ec_process_outputs() {
    if (!ec_process_ready) return 0;
    if (ec_dc_resync_request != 0) {
        ec_dc_resync_request = 0;
        ec_dc_resync_sm = 1;
    }
    check_domain_state(EC_ZRMOS_DOMAIN_INPUT);
    check_domain_state(EC_ZRMOS_DOMAIN_OUTPUT);
    ReportMasterState();
    zmu::board::MutexGuard images(ec_process_lock());
    // The drive layer runs after the domain checks, so it sees this sample's error bits, and
    // before the domains are queued, so its outputs leave with this sample's frame.
    ec_ds402_sm_cyclic();
    ec_ds402_io_cyclic();
    Take();
    dcTime += cycleNS;
    if (first_cycle) {
        first_cycle = 0;
        ec_dc_resync_sm = 0;  // a request made before the first output step is dropped
    }
    ClockStep();
    ecrt_master_sync_slave_clocks(master);
    ecrt_domain_queue(domain[EC_ZRMOS_DOMAIN_INPUT]);
    ecrt_domain_queue(domain[EC_ZRMOS_DOMAIN_OUTPUT]);
    ecrt_master_sync_monitor_queue(master);
    Give();
    return ecrt_master_send(master);
}

int ec_dequeue_all_datagrams() {
    // Without a master the result is 0. The function does not take the semaphore itself; ClockStep
    // calls it with the semaphore already held.
    const int n = master != nullptr ? ec_master_dequeue_all_datagrams(master) : 0;
    if (n > 0) printk(KERN_ERR "ec_process: %d datagrams dequeued.\n", n);
    return n;
}

void request_lock_callback(void*) {
    Take();
}
void release_lock_callback(void*) {
    Give();
}

void tc35815_send_now_callback() {
    std::uint8_t* frame = tc35815_tx_frame();
    if (ec_process_ready != 1 || ec_dc_resync_sm != 0 || frame == nullptr) return;
    // Elapsed time is counted in whole steps of 30 ns: 100 ns gives 3 steps and adds 90. The low
    // 32 bits of the sum go into bytes 26 to 29, least significant byte first.
    const auto count = static_cast<std::uint64_t>(zmu::board::now_ns() - sample_start_ns) / 30;
    const auto v = static_cast<std::uint32_t>(dcTime + 12000 + 30 * count);
    for (int i = 0; i < 4; ++i) frame[26 + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

EcProcess ec_process_snapshot() {
    return {ec_process_ready,
            cycleNS,
            dcTime,
            ec_dc_resync_sm,
            dc_deviation,
            dc_deviation_tollerance_ns,
            dc_deviation_treshold_low_ns,
            dc_deviation_treshold_high_ns,
            wc_min_good_cycles,
            wc_wait_cycles,
            max_domain_wcerrs,
            {domain_wcerrs[0], domain_wcerrs[1]},
            TimeOut,
            counter};
}

std::uint32_t EcMasterEpoch() {
    // A caller that keeps an earlier value can tell from a different one that the master was
    // started or stopped since. A start that fails counts as well.
    return master_epoch.load(std::memory_order_acquire);
}

}  // namespace zmu::ecmaster
