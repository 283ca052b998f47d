#include "zmu/zmuboard/simcard.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "ostrace.h"
#include "ramp.h"
#include "zmu/board/chrdev.h"
#include "zmu/board/devlock.h"
#include "zmu/board/iomap.h"
#include "zmu/board/irq.h"
#include "zmu/rtkit/physmem.h"
#include "zmu/board/log.h"
#include "zmu/runtime/boardexports.h"
#include "zmu/simboard/pcibus.h"

namespace zmuboard {

using namespace zmu;

namespace {

constexpr std::uint32_t kCpldAddress = 0xBC000000;
constexpr std::uint32_t kFpgaAddress = 0xBBF00000;
constexpr std::uint32_t kPioAddress = 0xFF1FF500;
constexpr std::uint32_t kDmaAddress = 0xFF1FB000;
constexpr std::uint32_t kFlashSize = 1u << 20;
constexpr std::uint32_t kFlashEraseSize = 0x10000;
// The board's partitions of the flash: boot monitor, kernel, file system, and the controller's
// parameter data (two erase blocks, so that a new parameter block never overwrites the last one).
const std::vector<board::FlashPartition> kFlashPartitions = {
    {"monitor", 0x00000, 0x40000},
    {"kernel", 0x40000, 0x80000},
    {"rootfs", 0xC0000, 0x20000},
    {"params", 0xE0000, 0x20000},
};
// The plant moves once per step of at least this much board time (a sample reads its devices
// many times within a few microseconds).
constexpr std::uint64_t kPlantStepNs = 10000;
// Every bus access costs device time; the processor waits for the bus, so a context whose
// accesses have run this far ahead of board time spends the difference.
constexpr std::int64_t kBusCatchUpNs = 20000;
// How long the real-time doorbell watcher looks for the host's next ring before it sleeps.
constexpr std::int64_t kDoorbellSpinNs = 50000;
// The chips of the board flash that the host programs in flash mode, unless the card names others.
constexpr const char* kDefaultFlashChip = "29LV650";

// Real time: the contexts of card N share one core, the N-th from the last that this process may
// use, so that the boards of several cards, or of tests running side by side, do not all compete
// for the same core. The first core takes most of the system's device interrupts: it serves a
// board only when it is the only one.
int BoardCore(unsigned card) {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return board::KernelConfig::kDefaultCpu;
    std::vector<int> cores;
    for (int i = CPU_SETSIZE - 1; i >= 0; --i)
        if (CPU_ISSET(i, &allowed)) cores.push_back(i);
    if (cores.size() > 1) cores.pop_back();
    if (cores.empty()) return board::KernelConfig::kDefaultCpu;
    return cores[card % cores.size()];
}

// The other PCI cards of the process's simulated bus, as the host's bus scan finds them beside
// the card (a page of an earlier run loses the cards it listed).
void PublishPciPeers(board::vcard::VcardRegs& regs) {
    simboard::SimPciBus& bus = simboard::SimPciBus::Instance();
    const std::size_t n = std::min(bus.CardCount(), board::vcard::kMaxPciPeers);
    board::vcard::word(regs.pci_peer_count).store(0, std::memory_order_release);
    std::memset(regs.pci_peers, 0, sizeof regs.pci_peers);
    for (std::size_t k = 0; k < n; ++k) {
        const auto header = bus.ConfigHeader(k);
        std::memcpy(regs.pci_peers[k], header.data(), header.size());
    }
    board::vcard::word(regs.pci_peer_count)
        .store(static_cast<std::uint32_t>(n), std::memory_order_release);
}

// The board's exports while a card exists.
ZmuBoardExports g_exports{};
bool g_exports_valid = false;

}  // namespace

// A device's timed events: its next event (board time, none when nothing is pending) and what runs
// when one falls due, both plain functions of the device; `changes` (optional) is the device's
// count of changes of what its next event follows from.
struct DeviceEvents {
    std::optional<std::uint64_t> (*next)(void* device) = nullptr;
    void (*poll)(void* device) = nullptr;
    void* device = nullptr;
    const std::uint64_t* changes = nullptr;
};

// A device whose timed events (timer expiries, watchdog deadlines) the board core schedules: every
// write may bring its next event forward. Ahead of every access the accessing context waits for
// the bus (board time catches up with the device time its accesses have used) and, ahead of an
// FPGA access, the plant catches up with board time once a plant step has passed (before the
// program looks at the encoders). Accesses and the device's events hold the card's device lock:
// in real time the events run on a thread of their own, beside the contexts that access the
// device.
//
// One access reads board time once and pins it on the bus clock for the device. A device without
// events is never rescheduled; one with them is rescheduled after a write only when its count of
// changes has moved since its event was last brought up to date (or, without a count, after
// every write). What an access reads lies on the block's first cache line: the board's kernel, bus
// clock and device lock, the device, where the plant's next step time lies and the count of
// changes with the count last seen.
class alignas(64) SimCard::Polled : public board::RegBlock {
  public:
    using Events = DeviceEvents;

    Polled(SimCard& card, board::RegBlock& inner, Events events = {},
           simboard::Plant* plant = nullptr)
        : kernel_(card.kernel_.get()),
          bus_(card.bus_.get()),
          lock_(card.device_lock_),
          inner_(&inner),
          plant_due_(plant != nullptr ? &plant->due_at() : &kNeverDue),
          changes_(events.next != nullptr ? events.changes : nullptr),
          plant_(plant),
          events_(events),
          card_(card) {}

    std::uint32_t size() const override { return inner_->size(); }
    std::uint8_t read8(std::uint32_t off) override {
        return Access(false, [&] { return inner_->read8(off); });
    }
    std::uint16_t read16(std::uint32_t off) override {
        return Access(false, [&] { return inner_->read16(off); });
    }
    std::uint32_t read32(std::uint32_t off) override {
        return Access(false, [&] { return inner_->read32(off); });
    }
    void write8(std::uint32_t off, std::uint8_t v) override {
        Access(true, [&] { return inner_->write8(off, v), 0; });
    }
    void write16(std::uint32_t off, std::uint16_t v) override {
        Access(true, [&] { return inner_->write16(off, v), 0; });
    }
    void write32(std::uint32_t off, std::uint32_t v) override {
        Access(true, [&] { return inner_->write32(off, v), 0; });
    }

    // The device's next event. With a count of changes the answer is kept while the count stays
    // the same: a sample writes the FPGA dozens of times, and most writes leave its timers alone
    // (as the FPGA's configuration leaves the CPLD's watchdogs).
    const std::optional<std::uint64_t>& next() {
        if (changes_ == nullptr) {
            next_cached_ = events_.next != nullptr ? events_.next(events_.device) : std::nullopt;
        } else if (*changes_ != changes_seen_) {
            changes_seen_ = *changes_;
            next_cached_ = events_.next(events_.device);
        }
        return next_cached_;
    }
    void poll() {
        if (events_.poll != nullptr) events_.poll(events_.device);
    }
    SimCard& card() const { return card_; }

  private:
    // No count of changes ever reaches it: the next event is not known yet.
    static constexpr std::uint64_t kNotSeen = ~std::uint64_t{0};
    // Board time never reaches it (it counts from 0 in a signed 64-bit number).
    static constexpr std::uint64_t kNeverDue = ~std::uint64_t{0};

    // One access: board time read once (pinned on the bus clock of the devices), the wait for the
    // bus outside the device lock, the access and its rescheduling inside.
    template <class F>
    auto Access(bool write, F f) -> decltype(f()) {
        const auto now = static_cast<std::uint64_t>(WaitForBus());
        const board::OptionalLock l(lock_);
        bus_->pin(now);
        if (now >= *plant_due_ && plant_->axis_count() > 0) {
            if (card_.commissioned_ != 0) card_.CommissionDrives();
            plant_->advance(now);
            card_.ApplyOutsideInputs();
        }
        auto r = f();
        if (write && NeedsReschedule()) card_.Reschedule(*this);
        bus_->unpin();
        return r;
    }
    // Reschedule() is the one caller of next(): once it has taken the device's next event at the
    // count of changes that still holds, the event is right (an event that fires reschedules
    // itself).
    bool NeedsReschedule() const {
        if (changes_ != nullptr) return *changes_ != changes_seen_;
        return events_.next != nullptr;
    }
    // Board time, after a context whose accesses have run ahead of it has waited for the bus.
    // (Only a context waits; whose access it is matters only when the bus is that far ahead.)
    std::int64_t WaitForBus() {
        std::int64_t board = kernel_->now_ns();
        const std::int64_t lead = static_cast<std::int64_t>(bus_->last()) - board;
        if (lead > kBusCatchUpNs && board::current_context() != nullptr) {
            board::ndelay(static_cast<std::uint32_t>(lead));
            board = kernel_->now_ns();
        }
        return board;
    }

    board::Kernel* const kernel_;
    simboard::BusClock* const bus_;
    board::DeviceLock* const lock_;
    board::RegBlock* const inner_;
    // When the plant next moves (its own due time, read in place), or never without a plant.
    const std::uint64_t* const plant_due_;
    const std::uint64_t* const changes_;
    std::uint64_t changes_seen_ = kNotSeen;
    simboard::Plant* const plant_;
    Events events_;
    std::optional<std::uint64_t> next_cached_;
    SimCard& card_;

  public:
    // The device's event in the board kernel (after the members an access reads).
    board::Kernel::EventId event = 0;
    std::uint64_t at = 0;
    std::uint64_t generation = 0;  // of the event scheduled last
};

// The FPGA with the reads of the incremental-encoder counters traced: the first read of a
// channel's counter in a sample hands the sample number (the controller's sample counter) and the
// channel's position to the card's encoder trace. Runs under the device lock.
class SimCard::EncoderReads : public board::RegBlock {
  public:
    explicit EncoderReads(SimCard& card) : card_(card), fpga_(*card.fpga_) {}

    std::uint32_t size() const override { return fpga_.size(); }
    std::uint8_t read8(std::uint32_t off) override { return fpga_.read8(off); }
    std::uint16_t read16(std::uint32_t off) override {
        const std::uint16_t v = fpga_.read16(off);
        if (off >= simboard::kFpgaIncEnc && off < simboard::kFpgaStepper &&
            (off - simboard::kFpgaIncEnc) % simboard::kFpgaChannelStride == kCounterRegister)
            Trace(static_cast<int>((off - simboard::kFpgaIncEnc) / simboard::kFpgaChannelStride));
        return v;
    }
    std::uint32_t read32(std::uint32_t off) override { return fpga_.read32(off); }
    void write8(std::uint32_t off, std::uint8_t v) override { fpga_.write8(off, v); }
    void write16(std::uint32_t off, std::uint16_t v) override { fpga_.write16(off, v); }
    void write32(std::uint32_t off, std::uint32_t v) override { fpga_.write32(off, v); }

  private:
    static constexpr std::uint32_t kCounterRegister = 2;

    void Trace(int ch) {
        if (card_.sysglobal_ == 0) return;  // no controller records yet
        const std::uint32_t sample = std::atomic_ref<std::uint32_t>(card_.sysglobal().samplecount)
                                         .load(std::memory_order_relaxed);
        if (traced_[ch] && sample == last_sample_[ch]) return;
        traced_[ch] = true;
        last_sample_[ch] = sample;
        card_.options_.encoder_trace(sample, ch, fpga_.enc_position(ch));
    }

    SimCard& card_;
    simboard::Fpga& fpga_;
    bool traced_[simboard::kFpgaChannels] = {};
    std::uint32_t last_sample_[simboard::kFpgaChannels] = {};
};

// Host memory as the board's memory window reaches it: the host-memory slots of the virtual bus,
// each attached once it is first reached while its owner holds it.
class SimCard::HostSlots : public simboard::HostMemory {
  public:
    std::uint8_t* at(std::uint32_t bus_address, std::uint32_t length) override {
        using rtkit::PhysBlock;
        if (bus_address < rtkit::kPhysBase || length == 0) return nullptr;
        const std::uint32_t rel = bus_address - rtkit::kPhysBase;
        const std::uint32_t slot = rel / rtkit::kPhysSlotSize, off = rel % rtkit::kPhysSlotSize;
        if (slot >= rtkit::kPhysSlots || length > rtkit::kPhysSlotSize - off) return nullptr;
        std::lock_guard<std::mutex> g(lock_);
        if (!slots_[slot])
            slots_[slot] = PhysBlock::attach(PhysBlock::slot_address(slot), rtkit::kPhysSlotSize);
        return slots_[slot] ? slots_[slot]->data() + off : nullptr;
    }

  private:
    std::mutex lock_;
    std::unique_ptr<rtkit::PhysBlock> slots_[rtkit::kPhysSlots];
};

// The event follows the device's next event both ways: a watchdog that every sample restarts moves
// its deadline on each time and never fires while the samples come (an event left at the earlier
// deadline would wake the board for nothing once a period). Called with the device lock held; an
// event that was replaced while it waited for the lock does nothing.
void SimCard::Reschedule(Polled& p) {
    const std::optional<std::uint64_t>& next = p.next();
    if (!next || (p.event != 0 && *next == p.at)) return;
    const std::uint64_t at = *next;
    if (p.event != 0) kernel_->cancel_event(p.event);
    p.at = at;
    const std::uint64_t generation = ++p.generation;
    // Two words of capture: the event fits std::function's own storage and allocates nothing.
    p.event = kernel_->schedule_event(static_cast<std::int64_t>(at), [&p, generation] {
        SimCard& card = p.card();
        const board::OptionalLock l(card.device_lock_);
        if (p.generation != generation) return;
        p.event = 0;
        p.poll();
        card.Reschedule(p);
    });
}

CardInUse::CardInUse(unsigned card, pid_t owner)
    : std::runtime_error("card " + std::to_string(card) + " is owned by the running board program" +
                         (owner > 0 ? " with process id " + std::to_string(owner) : std::string())),
      owner_(owner) {}

SimCard::SimCard(SimCardOptions options, std::optional<board::vcard::CardOwner> owner)
    : options_(std::move(options)), owner_(std::move(owner)) {
    if (options_.shared_memory && !owner_) {
        pid_t holder = 0;
        owner_ = board::vcard::CardOwner::claim(options_.card, &holder);
        if (!owner_) throw CardInUse(options_.card, holder);
    }
    board::KernelConfig kc;
    kc.mode = options_.mode;
    kc.clocks = options_.clocks;
    if (kc.mode == board::TimeMode::RealTime) kc.cpu = BoardCore(options_.card);
    kernel_ = board::Kernel::create(kc);
    device_lock_ = board::device_lock_for(*kernel_, devices_);
    const std::uint32_t sys_hz = kernel_->clocks().sys_hz;

    if (options_.shared_memory) {
        try {
            card_.emplace(board::vcard::Card::open(options_.card));
            reused_ = card_->ram_size() >= board::vcard::kRamSize;
            if (!reused_) card_.reset();
        } catch (const std::exception&) {
            card_.reset();
        }
        if (!card_)
            card_.emplace(
                board::vcard::Card::create(options_.card, board::vcard::kRamSize, sys_hz));
        regs_ = &card_->regs();
        window_ =
            std::span<std::byte>(reinterpret_cast<std::byte*>(card_->ram()), card_->ram_size());
        if (reused_) {
            unclean_ = board::vcard::word(regs_->board_state).load() != board::vcard::kBoardOff;
            // The objects of an earlier run: the host's mappings stay valid, the page starts over.
            board::vcard::word(regs_->doorbell).store(0);
            board::vcard::word(regs_->host_irq).store(0);
            for (std::uint32_t& w : regs_->outside_inputs) board::vcard::word(w).store(0);
            regs_->timer_hz = sys_hz;
            regs_->timer_epoch_ns = board::vcard::monotonic_ns();
        }
    } else {
        private_regs_ = std::make_unique<board::vcard::VcardRegs>();
        std::memset(private_regs_.get(), 0, sizeof(board::vcard::VcardRegs));
        regs_ = private_regs_.get();
        regs_->magic = board::vcard::kMagic;
        regs_->version = board::vcard::kLayoutVersion;
        regs_->card = options_.card;
        regs_->ram_size = board::vcard::kRamSize;
        regs_->timer_hz = sys_hz;
        private_ram_.assign(board::vcard::kRamSize, 0);
        window_ = std::span<std::byte>(reinterpret_cast<std::byte*>(private_ram_.data()),
                                       private_ram_.size());
    }
    board::vcard::set_board_state(*regs_, board::vcard::kBoardMonitor);
    if (card_ && card_->flash_chip().empty()) card_->set_flash_chip(kDefaultFlashChip);
    PublishPciPeers(*regs_);

    board::set_boot_env(options_.env);
    allocator_ = std::make_unique<board::WindowAllocator>(
        window_.data(), static_cast<std::uint32_t>(window_.size()));
    board::set_board_window(allocator_.get());
    PlaceRecords();
    PlaceTraceAreas();
    ShareMemory();

    if (!options_.flash_file.empty()) {
        std::string error;
        flash_ = board::FlashStore::open(options_.flash_file, kFlashSize, kFlashEraseSize,
                                         kFlashPartitions, &error);
        if (!flash_) throw std::runtime_error("flash store " + options_.flash_file + ": " + error);
        board::register_flash_device("physmap-flash.0", flash_.get());
    }

    bus_ = std::make_unique<simboard::BusClock>(
        [](void* kernel) {
            return static_cast<std::uint64_t>(static_cast<board::Kernel*>(kernel)->now_ns());
        },
        kernel_.get());
    simboard::Fpga::Config fpga_config = options_.fpga;
    fpga_config.system_clock_hz = sys_hz;
    fpga_ = std::make_unique<simboard::Fpga>(
        *bus_,
        [this](int line) {
            if (line == simboard::kWatchdogIrqLine) watchdog_irqs_.fetch_add(1);
            board::raise_irq(line);
        },
        fpga_config);
    cpld_ = std::make_unique<simboard::Cpld>(*bus_, *fpga_);
    cpld_->on_watchdog = [this](simboard::Cpld::Watchdog w) {
        expired_.push_back(w);
        std::fprintf(stderr, "zmuboard: card %u: %s watchdog expired\n", options_.card,
                     w == simboard::Cpld::Watchdog::Cpld ? "CPLD" : "MIC706");
    };
    plant_ = std::make_unique<simboard::Plant>(*fpga_);
    plant_->set_min_step_ns(kPlantStepNs);
    for (int ch = 0; ch < options_.plant_axes && ch < simboard::kFpgaChannels; ++ch) {
        simboard::Plant::Axis a;
        a.channel = ch;
        // Each axis reads its position, one code per four counts (a quadrature edge's worth of
        // a slit), on the converter channel of its number, so that the analog inputs show the
        // machine moving.
        if (ch < 8) a.adc_channel = ch;  // the converter's eight channels
        a.counts_per_code = 4.0;
        for (const SimCardOptions::PlantLimits& l : options_.plant_limits) {
            if (l.channel != ch) continue;
            a.lower_limit = l.lower;
            a.upper_limit = l.upper;
        }
        const int i = plant_->add_axis(a);
        drive_gain_[ch] = plant_->axis(i).gain;
        drive_tau_[ch] = plant_->axis(i).tau;
        if (options_.commission_from != nullptr && i == ch) commissioned_ |= 1u << ch;
    }
    NoteSwitchInputs();
    irc_ = std::make_unique<board::Tx49Irc>();
    tx49_ = std::make_unique<board::Tx49Timers>(*kernel_, *irc_);
    pio_ = std::make_unique<simboard::PioFlags>(*regs_, [](int) { board::zmu_ircir_assert(1); });
    ram_block_ = std::make_unique<simboard::MemBlock>(
        std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(window_.data()), window_.size()));
    physbus_ = std::make_unique<simboard::PhysBus>();
    host_slots_ = std::make_unique<HostSlots>();
    host_window_ = std::make_unique<simboard::HostMemoryWindow>(*host_slots_);
    pcic_ = std::make_unique<simboard::PciControllerRegs>(*host_window_);
    dma_ = std::make_unique<simboard::Dma>(*bus_, *physbus_);

    // The FPGA's timers are its events; the serial-bus sequencer's commands end at the next
    // access, which is all the program and the plant (which polls the FPGA) can see of them.
    board::RegBlock* fpga_block = fpga_.get();
    if (options_.encoder_trace) {
        encoder_reads_ = std::make_unique<EncoderReads>(*this);
        fpga_block = encoder_reads_.get();
    }
    fpga_polled_ = std::make_unique<Polled>(
        *this, *fpga_block,
        Polled::Events{
            [](void* f) { return static_cast<simboard::Fpga*>(f)->next_timer_event_ns(); },
            [](void* f) { static_cast<simboard::Fpga*>(f)->poll(); }, fpga_.get(),
            &fpga_->timer_changes()},
        plant_.get());
    cpld_polled_ = std::make_unique<Polled>(
        *this, *cpld_,
        Polled::Events{[](void* c) { return static_cast<simboard::Cpld*>(c)->next_event_ns(); },
                       [](void* c) { static_cast<simboard::Cpld*>(c)->poll(); }, cpld_.get(),
                       &cpld_->watchdog_changes()});
    dpram_ = std::make_unique<DualPortRam>(*bus_, sys_hz / 2);
    dpram_base_ = std::make_unique<DualPortRamBase>();
    dpram_polled_ = std::make_unique<Polled>(*this, *dpram_);
    MapMemory();

    watcher_ = std::thread([this] { WatchDoorbell(); });
    g_exports = ZmuBoardExports{window_,
                                allocator_.get(),
                                sysglobal_,
                                gdc_,
                                zmustatus_,
                                options_.files_dir.c_str(),
                                options_.root_dir.c_str(),
                                &options_.peers,
                                &simboard::SimPciBus::Instance()};
    g_exports_valid = true;
}

SimCard::~SimCard() {
    g_exports_valid = false;
    board::set_log_tap({});
    board::clear_physical_memory();
    if (ram_fd_ >= 0) close(ram_fd_);
    watcher_stop_ = true;
    // The watcher sleeps without a time-out while no doorbell is pending.
    if (watcher_.joinable()) {
        board::vcard::futex_wake_until(regs_->doorbell_rings, watcher_done_);
        watcher_.join();
    }
    {
        const board::OptionalLock l(device_lock_);
        for (Polled* p : {fpga_polled_.get(), cpld_polled_.get()}) {
            if (p->event != 0) kernel_->cancel_event(p->event);
            p->event = 0;
            ++p->generation;
        }
    }
    board::unmap_registers(*tx49_);
    tx49_.reset();  // cancels its timer events while the kernel still runs
    kernel_.reset();
    board::unmap_registers(*cpld_polled_);
    board::unmap_registers(*fpga_polled_);
    board::unmap_registers(*irc_);
    board::unmap_registers(*pio_);
    board::unmap_registers(*dma_);
    board::unmap_registers(*host_window_);
    board::unmap_registers(*pcic_);
    board::unmap_registers(*dpram_polled_);
    board::unmap_registers(*dpram_base_);
    if (flash_) board::register_flash_device("physmap-flash.0", nullptr);
    board::set_board_window(nullptr);
    board::vcard::set_board_state(*regs_, board::vcard::kBoardOff);
}

void SimCard::PlaceRecords() {
    if (!allocator_->reserve(0, sizeof(wire::MxiDev)))
        throw std::runtime_error("window too small for the mailbox");
    const auto sg = allocator_->alloc(sizeof(wire::SysGlobal), 8);
    const auto gdc = allocator_->alloc(wire::kMaxAxes * sizeof(wire::GdC), 8);
    const auto zs = allocator_->alloc(sizeof(wire::ZmuStatus), 8);
    if (!sg || !gdc || !zs) throw std::runtime_error("window too small for the shared records");
    sysglobal_ = *sg;
    gdc_ = *gdc;
    zmustatus_ = *zs;
}

// The board kernel's trace and handshake areas, published in the mailbox directory; every kernel
// log message becomes a trace record.
void SimCard::PlaceTraceAreas() {
    const auto trace = allocator_->alloc(kOsTraceDataOffset + kOsTraceRingBytes, 8);
    const auto handshake = allocator_->alloc(wire::kHandshakeAreaSize, 8);
    if (!trace || !handshake) throw std::runtime_error("window too small for the trace areas");
    ostrace_offset_ = *trace;
    handshake_offset_ = *handshake;
    ostrace_ = std::make_unique<OsTrace>(window_, ostrace_offset_);
    std::memset(window_.data() + handshake_offset_, 0, wire::kHandshakeAreaSize);
    wire::MxiDev& m = mxidev();
    m.ostracepos = wire::MxiPosition(ostrace_offset_);
    m.ostracesize = wire::kOsTraceAreaSize;
    m.handshakepos = wire::MxiPosition(handshake_offset_);
    m.handshakesize = wire::kHandshakeAreaSize;
    board::set_log_tap([trace = ostrace_.get()](int level, std::string_view text, std::int64_t t) {
        trace->Record(level, text, t);
    });
}

// The RAM window is the board's physical memory from address 0; in shared memory other processes
// of the controller can map it (the character device hands them its descriptor).
void SimCard::ShareMemory() {
    if (options_.shared_memory)
        ram_fd_ = shm_open(board::vcard::ram_name(options_.card).c_str(), O_RDWR | O_CLOEXEC, 0);
    board::set_physical_memory(0, window_.size(), ram_fd_, 0);
}

void SimCard::MapMemory() {
    physbus_->map(0, *ram_block_);
    physbus_->map(simboard::PhysBus::physical(kFpgaAddress), *fpga_);
    bool ok = board::map_registers(kCpldAddress, *cpld_polled_);
    ok = board::map_registers(kFpgaAddress, *fpga_polled_) && ok;
    ok = board::map_registers(board::kTx49TimerBase, *tx49_) && ok;
    ok = board::map_registers(board::kTx49IrcBase, *irc_) && ok;
    ok = board::map_registers(kPioAddress, *pio_) && ok;
    ok = board::map_registers(kDmaAddress, *dma_) && ok;
    ok = board::map_registers(simboard::kHostWindowAddress, *host_window_) && ok;
    ok = board::map_registers(simboard::kPciControllerAddress, *pcic_) && ok;
    ok = board::map_registers(kDualPortRamAddress, *dpram_polled_) && ok;
    ok = board::map_registers(kDualPortRamBaseRegister, *dpram_base_) && ok;
    if (!ok) throw std::runtime_error("the board's register blocks overlap an earlier mapping");
}

namespace {

// The loop's velocity gain times the sample time that a commissioned drive gives the position
// loop when the feed-forward cannot be matched: well inside the stable range of a sampled loop
// (Kv T < 2 without delays) with the loop's set-point, output and measuring delays, and stiff
// enough that the loop's following error at constant velocity (v / Kv) is two samples' travel.
constexpr double kCommissionedLoopGain = 0.5;
// The greatest Kv T up to which the drive is matched to the velocity feed-forward instead.
constexpr double kMatchedLoopGain = 1.0;
// The D/A converter's span in volts (±10 V), which `outscale` output units cover.
constexpr double kVoltsPerSpan = 20.0;
// The commissioned drive's velocity loop: its lag times the position loop's velocity gain Kv. A
// quarter makes the position loop over the drive's lag critically damped (Kv/(s(tau s + 1))),
// so that a stop does not overshoot and the velocity does not ring past the feed; the drive
// then settles within a sample or two, as a tuned velocity loop of a few hundred hertz does.
constexpr double kDampedLagLoopGain = 0.25;

// A value the controller may be writing meanwhile, read once (a record field may lie on any
// 4-byte boundary of the window).
double ReadOnce(const double& v) {
    double copy;
    std::memcpy(&copy, &v, sizeof copy);
    return copy;
}

// The commissioned gain (counts/s per volt) of a drive for the loop gains kp (output units per
// count) and kfcv (output units per count per sample), `volts` volts per output unit, sample time
// t: the gain that makes the feed-forward exact where the loop then stays stiff but stable, else
// the one that gives the loop its velocity gain Kv = kCommissionedLoopGain / t.
double CommissionedGain(double kp, double kfcv, double volts, double t) {
    if (kfcv > 0) {
        const double matched = 1.0 / (kfcv * volts * t);
        if (kp * volts * matched * t <= kMatchedLoopGain) return matched;
    }
    return kCommissionedLoopGain / t / (kp * volts);
}

}  // namespace

void SimCard::NoteSwitchInputs() {
    for (int i = 0; i < plant_->axis_count(); ++i) {
        const simboard::Plant::Axis& a = plant_->axis(i);
        const std::size_t at =
            2 * static_cast<std::size_t>(a.input_bus) + static_cast<std::size_t>(a.input_word & 1);
        if (at >= std::size(switch_inputs_)) continue;
        for (const int bit : {a.limit_pos_bit, a.limit_neg_bit, a.home_bit})
            if (bit >= 0 && bit < 16) switch_inputs_[at] |= static_cast<std::uint16_t>(1u << bit);
    }
}

void SimCard::ApplyOutsideInputs() {
    for (std::size_t k = 0; k < std::size(outside_applied_); ++k) {
        const auto now = static_cast<std::uint16_t>(
            board::vcard::word(regs_->outside_inputs[k]).load(std::memory_order_relaxed));
        const std::uint16_t applied = outside_applied_[k];
        if (now == 0 && applied == 0) continue;
        // The plant has just written its switch bits; an outside bit let go is cleared only where
        // no switch of the plant writes it.
        std::uint16_t& inputs = fpga_->io_module(static_cast<int>(k / 2)).inputs[k % 2];
        inputs = static_cast<std::uint16_t>((inputs & ~(applied & ~switch_inputs_[k])) | now);
        outside_applied_[k] = now;
    }
}

bool SimCard::CommissionDrives() {
    if (gdc_ == 0) return true;  // no controller records yet
    const zmu::wire::GdC* records = gdc();
    for (int ch = 0; ch < simboard::kFpgaChannels; ++ch) {
        if ((commissioned_ & (1u << ch)) == 0) continue;
        simboard::Plant::Axis& a = plant_->axis(ch);
        if (a.gain != drive_gain_[ch] || a.tau != drive_tau_[ch]) {  // set by its user: it keeps it
            commissioned_ &= ~(1u << ch);
            continue;
        }
        const zmu::wire::AXISCOM& ac = options_.commission_from[ch];
        const double kp = ReadOnce(ac.kp), kfcv = ReadOnce(ac.kfcv);
        const double outscale = ReadOnce(records[ch].outscale), t = ReadOnce(records[ch].tsample);
        if (!(kp > 0 && outscale > 0 && t > 0) || (kp == loop_kp_[ch] && kfcv == loop_kfcv_[ch]))
            continue;
        loop_kp_[ch] = kp;
        loop_kfcv_[ch] = kfcv;
        const double volts = kVoltsPerSpan / outscale;
        a.gain = drive_gain_[ch] = CommissionedGain(kp, kfcv, volts, t);
        a.tau = drive_tau_[ch] = kDampedLagLoopGain / (kp * volts * a.gain);
    }
    return commissioned_ != 0;
}

// Real time: waits until the host rings again after the ring count `rings`, first in a short spin
// (a busy host's next ring usually comes within it, and the host's wake then finds nobody asleep),
// then in futex sleeps on the ring counter. After the spin and after every sleep, while doorbell
// bits are pending and the mailbox line is not, the line is raised again (a controller that could
// not take the doorbell at its last look sees it then; a handler that finds none returns at once).
// The spin itself stays off the kernel's lock.
void SimCard::WaitRingRealTime(std::uint32_t rings) {
    const auto rang = [&] {
        return board::vcard::word(regs_->doorbell_rings).load(std::memory_order_acquire) != rings ||
               watcher_stop_.load(std::memory_order_relaxed);
    };
    const std::int64_t spin_end = board::vcard::monotonic_ns() + kDoorbellSpinNs;
    do {
        for (int i = 0; i < 64; ++i) {
            if (rang()) return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    } while (board::vcard::monotonic_ns() < spin_end);
    while (!rang()) {
        const bool pending = DoorbellPending();
        if (pending && !board::irq_pending(board::kIrqMailbox)) pio_->poll();
        // Without a pending doorbell only the host's next ring (which wakes the ring count's
        // sleepers) or the card's end wakes the watcher.
        board::vcard::futex_wait(regs_->doorbell_rings, rings, pending ? 1'000'000 : -1);
    }
}

bool SimCard::DoorbellPending() const {
    using board::vcard::kDoorbellCommand;
    using board::vcard::kDoorbellConsole;
    return (board::vcard::word(regs_->doorbell).load(std::memory_order_acquire) &
            (kDoorbellCommand | kDoorbellConsole)) != 0;
}

// The ring counter is read before the doorbell bits: a ring between the two reads is seen twice at
// worst (its poll then finds no doorbell), never missed.
void SimCard::WatchDoorbell() {
    // In real time the watcher raises the mailbox line itself; in simulated and paced time the
    // kernel runs the poll at its next step, so board time alone decides when it happens.
    const bool real_time = options_.mode == board::TimeMode::RealTime;
    pthread_setname_np(pthread_self(), "doorbell");
    while (!watcher_stop_.load()) {
        const std::uint32_t rings =
            board::vcard::word(regs_->doorbell_rings).load(std::memory_order_acquire);
        const bool rung = DoorbellPending();
        if (real_time) {
            if (rung) pio_->poll();
            WaitRingRealTime(rings);
        } else {
            if (rung) kernel_->post([this] { pio_->poll(); });
            board::vcard::futex_wait(regs_->doorbell_rings, rings, rung ? 50'000'000 : -1);
        }
    }
    watcher_done_ = true;
}

std::int64_t SimCard::bus_lead_ns() const {
    const std::int64_t lead = static_cast<std::int64_t>(bus_->last()) - kernel_->now_ns();
    return lead > 0 ? lead : 0;
}

wire::MxiDev& SimCard::mxidev() {
    return *reinterpret_cast<wire::MxiDev*>(window_.data());
}
wire::SysGlobal& SimCard::sysglobal() {
    return *reinterpret_cast<wire::SysGlobal*>(window_.data() + sysglobal_);
}
wire::GdC* SimCard::gdc() {
    return reinterpret_cast<wire::GdC*>(window_.data() + gdc_);
}
wire::ZmuStatus& SimCard::zmustatus() {
    return *reinterpret_cast<wire::ZmuStatus*>(window_.data() + zmustatus_);
}

}  // namespace zmuboard

const ZmuBoardExports* zmu_board_exports() {
    return zmuboard::g_exports_valid ? &zmuboard::g_exports : nullptr;
}
