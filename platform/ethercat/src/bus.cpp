// The simulated slaves and the bus that executes the master's frames.
#include <algorithm>
#include <cstring>
#include <utility>

#include "bytes.h"
#include "zmu/ethercat/catalogue.h"
#include "zmu/ethercat/drive402.h"
#include "zmu/ethercat/sim.h"

namespace zmu::ethercat {

namespace {

constexpr std::size_t kSlaveMemory = 0x1400;
constexpr std::uint16_t kSystemTime = 0x0910;
constexpr std::uint16_t kTimeDifference = 0x092C;
constexpr std::uint32_t kWatchdogFrames = 3;  // missed frames until the SM watchdog trips
constexpr std::uint16_t kAlStatus = 0x0130;
constexpr std::uint16_t kAlStatusCode = 0x0134;

// Wire timing of a cycle: the master's frames leave one after the other from this long after the
// cycle's start; every byte takes 80 ns at 100 Mbit/s, a frame adds its preamble, start
// delimiter, checksum and gap and is at least 60 bytes; every slave passes a frame on after its
// forwarding delay.
constexpr std::int64_t kSendLatencyNs = 12'000;
constexpr std::int64_t kByteNs = 80;
constexpr std::size_t kFrameOverhead = 24;
constexpr std::size_t kFrameMinimum = 60;
constexpr std::int64_t kForwardNs = 500;

// Time a frame of `size` bytes (without checksum) takes on the wire.
std::int64_t FrameNs(std::size_t size) {
    return static_cast<std::int64_t>(std::max(size, kFrameMinimum) + kFrameOverhead) * kByteNs;
}

// SYNC0 of a slave's DC unit: the assign/activate word's bit that switches SYNC0 on; the sync
// error counter goes up by 3 for an event whose outputs came late and down by 1 for a good one,
// and past its limit the slave leaves OP with "synchronisation error".
constexpr std::uint16_t kAssignSync0 = 0x0200;
constexpr std::uint32_t kSyncErrorStep = 3;
constexpr std::uint32_t kSyncErrorLimit = 8;
constexpr std::uint16_t kAlCodeSyncError = 0x001A;

// CoE abort codes.
constexpr std::uint32_t kAbortNoObject = 0x06020000;
constexpr std::uint32_t kAbortNoSubindex = 0x06090011;
constexpr std::uint32_t kAbortReadOnly = 0x06010002;
constexpr std::uint32_t kAbortLength = 0x06070010;
constexpr std::uint32_t kAbortNotMappable = 0x06040041;
constexpr std::uint32_t kAbortState = 0x08000022;

// Datagram commands.
enum : std::uint8_t { FPRD = 4, FPWR = 5, BRD = 7, LRD = 10, LWR = 11, LRW = 12, FRMW = 14 };

std::uint64_t Key(std::uint16_t index, std::uint8_t sub) {
    return (static_cast<std::uint64_t>(index) << 8) | sub;
}

}  // namespace

std::size_t PdoBytes(const std::vector<Pdo>& pdos) {
    std::size_t bits = 0;
    for (const Pdo& p : pdos)
        for (const PdoEntry& e : p.entries) bits += e.bits;
    return (bits + 7) / 8;
}

// ---- Slave ---------------------------------------------------------------------------------

// The slave controller chip of each kind of device: ESC type, revision and build, as registers
// 0x0000 to 0x0003 show them.
struct EscChip {
    DeviceKind kind;
    std::uint8_t type, revision;
    std::uint16_t build;
};
constexpr EscChip kEscChips[] = {
    {DeviceKind::Coupler, 0x11, 0x00, 0x0002},   // ET1100
    {DeviceKind::Terminal, 0x12, 0x01, 0x0003},  // ET1200
    {DeviceKind::Drive, 0x04, 0x00, 0x0001},     // an FPGA slave controller
};

void Slave::WriteEscInformation() {
    for (const EscChip& c : kEscChips) {
        if (c.kind != device_->kind) continue;
        mem_[0] = c.type;
        mem_[1] = c.revision;
        mem_[2] = static_cast<std::uint8_t>(c.build);
        mem_[3] = static_cast<std::uint8_t>(c.build >> 8);
    }
}

namespace {

struct GroupText {
    DeviceKind kind;
    const char* text;
};
constexpr GroupText kGroupTexts[] = {{DeviceKind::Coupler, "SystemBk"},
                                     {DeviceKind::Terminal, "Terminals"},
                                     {DeviceKind::Drive, "Drives"}};

SlaveIdentity IdentityOf(const Device& d, const SlaveSettings& s) {
    SlaveIdentity id;
    id.vendor = d.vendor;
    id.product = d.product;
    id.revision = s.revision != 0 ? s.revision : d.revision;
    id.serial = s.serial;
    id.alias = s.alias;
    id.kind = d.kind;
    id.coe = d.coe;
    id.dc = d.dc;
    id.ebus_current = d.ebus_current;
    id.order = d.name;
    id.name = d.long_name;
    for (const GroupText& g : kGroupTexts)
        if (g.kind == d.kind) id.group = g.text;
    return id;
}

}  // namespace

Slave::Slave(const Device& device, const SlaveSettings& settings, std::uint16_t position)
    : device_(&device),
      settings_(settings),
      position_(position),
      identity_(IdentityOf(device, settings)),
      sii_pdo_config_(device.pdo_config),
      mem_(kSlaveMemory, 0),
      syncs_(device.syncs) {
    auto add = [&](std::uint16_t i, std::uint8_t s, std::uint8_t bits, bool w, std::uint64_t v) {
        if (i == 0 || Find(i, s) != nullptr) return;
        objects_.push_back({i, s, bits, w, v});
        std::sort(objects_.begin(), objects_.end(), [](const Object& a, const Object& b) {
            return Key(a.index, a.subindex) < Key(b.index, b.subindex);
        });
    };
    add(0x1000, 0, 32, false, device.kind == DeviceKind::Drive ? 0x00020192u : 0x00001389u);
    add(0x1018, 1, 32, false, device.vendor);
    add(0x1018, 2, 32, false, device.product);
    add(0x1018, 3, 32, false, identity_.revision);
    add(0x1018, 4, 32, false, settings.serial);
    for (const SyncManager& sm : device.syncs)
        for (const Pdo& p : sm.pdos)
            for (const PdoEntry& e : p.entries) add(e.index, e.subindex, e.bits, sm.dir == 1, 0);
    for (const Object& o : device.objects) add(o.index, o.subindex, o.bits, o.writable, o.value);
    objects_.shrink_to_fit();  // pointers into the dictionary stay valid from here on
    WriteEscInformation();
    if (device.kind == DeviceKind::Drive) {
        drive_ = std::make_unique<Drive402>(*this);
        drive_->SetInputs(settings.inputs);
    } else if (settings.inputs != 0) {
        std::uint32_t bit = 0;
        for (const SyncManager& sm : syncs_) {
            if (sm.dir != 2) continue;
            for (const Pdo& p : sm.pdos)
                for (const PdoEntry& e : p.entries) {
                    if (Object* o = Find(e.index, e.subindex); o != nullptr && bit < 32)
                        o->value = (settings.inputs >> bit) & ((std::uint64_t{1} << e.bits) - 1);
                    bit += e.bits;
                }
        }
    }
}

Slave::~Slave() = default;

SlavePort Slave::port(int p) const {
    SlavePort port;
    if (p < 0 || p >= kSlavePorts || p >= device_->ports) return port;
    port.present = true;
    port.neighbour = neighbours_[p];
    port.to_master = p == 0 && position_ == 0;
    return port;
}

std::string Slave::PdoName(std::size_t sync, std::size_t pdo) const {
    return PdoNameOf(*device_, syncs_, sync, pdo);
}

std::string Slave::EntryName(std::size_t sync, std::size_t pdo, std::size_t entry) const {
    if (sync >= syncs_.size() || pdo >= syncs_[sync].pdos.size()) return {};
    return EntryNameOf(syncs_[sync].pdos[pdo], entry, syncs_[sync].dir);
}

bool Slave::ReadRegisters(std::uint16_t address, void* to, std::size_t n) const {
    if (address + n > mem_.size()) return false;
    std::memcpy(to, mem_.data() + address, n);
    return true;
}

bool Slave::WriteRegisters(std::uint16_t address, const void* from, std::size_t n) {
    if (address + n > mem_.size()) return false;
    std::memcpy(mem_.data() + address, from, n);
    return true;
}

std::size_t Slave::sdo_count() const {
    return device_->coe ? objects_.size() : 0;
}

std::int64_t Slave::system_time() const {
    return clock_;
}

Object* Slave::Find(std::uint16_t index, std::uint8_t subindex) {
    const std::uint64_t k = Key(index, subindex);
    auto it = std::lower_bound(objects_.begin(), objects_.end(), k, [](const Object& o, auto key) {
        return Key(o.index, o.subindex) < key;
    });
    return it != objects_.end() && Key(it->index, it->subindex) == k ? &*it : nullptr;
}

std::uint32_t Slave::Upload(std::uint16_t index, std::uint8_t subindex, std::uint64_t* value,
                            std::size_t* bytes) {
    if (!device_->coe || al_state_ < 2) return kAbortState;
    if (std::uint32_t a = std::exchange(sdo_abort_, 0); a != 0) return a;
    const Object* o = Find(index, subindex);
    if (o == nullptr) return Find(index, 1) != nullptr ? kAbortNoSubindex : kAbortNoObject;
    *value = o->value;
    *bytes = (o->bits + 7u) / 8u;
    return 0;
}

std::uint32_t Slave::Download(std::uint16_t index, std::uint8_t subindex, std::uint64_t value,
                              std::size_t bytes) {
    if (!device_->coe || al_state_ < 2) return kAbortState;
    if (std::uint32_t a = std::exchange(sdo_abort_, 0); a != 0) return a;
    Object* o = Find(index, subindex);
    if (o == nullptr) return Find(index, 1) != nullptr ? kAbortNoSubindex : kAbortNoObject;
    if (!o->writable) return kAbortReadOnly;
    if (bytes != (o->bits + 7u) / 8u) return kAbortLength;
    o->value = o->bits >= 64 ? value : value & ((std::uint64_t{1} << o->bits) - 1);
    return 0;
}

void Slave::ConfigurePdos(std::uint8_t sm, const std::vector<Pdo>& pdos) {
    if (!device_->pdo_config || sm >= syncs_.size()) return;
    for (const Pdo& p : pdos)
        for (const PdoEntry& e : p.entries)
            if (e.index != 0 && Find(e.index, e.subindex) == nullptr) {
                error_ = true;
                al_code_ = 0x001D;  // invalid output/input mapping
                (void)kAbortNotMappable;
                return;
            }
    syncs_[sm].pdos = pdos;
}

bool Slave::Transition(std::uint8_t to) {
    if (to == 4 && al_state_ == 2) {
        // The master's FMMUs must cover each sync manager's process data exactly.
        for (const Fmmu& f : fmmus_) {
            for (const SyncManager& sm : syncs_)
                if (sm.start == f.physical && PdoBytes(sm.pdos) != f.size) {
                    error_ = true;
                    al_code_ = f.dir == 1 ? 0x001D : 0x001E;
                    return false;
                }
        }
        BuildMapping();
    }
    if (to == 8 && sync_late_) {  // SYNC0 comes before the outputs: OP is refused
        error_ = true;
        al_code_ = kAlCodeSyncError;
        return false;
    }
    al_state_ = to;
    al_code_ = 0;
    if (to < 4) mapped_.clear();
    return true;
}

void Slave::RequestState(std::uint8_t state) {
    if (error_ || state == al_state_) return;
    if (state < al_state_) {
        Transition(state);
        return;
    }
    const std::uint8_t next = al_state_ == 1 ? 2 : al_state_ == 2 ? 4 : 8;
    Transition(std::min(next, state));
}

// The status code stays until the next state change succeeds.
void Slave::AcknowledgeError() {
    error_ = false;
}

void Slave::SetDc(std::uint16_t assign, std::uint32_t sync0, std::int32_t shift0) {
    if (!device_->dc) return;
    dc_assign_ = assign;
    sync0_cycle_ = sync0;
    sync0_shift_ = shift0;
    dc_cycles_ = 0;
    sync_late_ = false;
    sync_error_level_ = 0;
    PutLe(mem_.data() + 0x0980, assign, 2);
    PutLe(mem_.data() + 0x09A0, sync0, 4);
}

void Slave::LeaveOp(std::uint16_t al_code) {
    if (al_state_ == 8) al_state_ = 4;
    error_ = true;
    al_code_ = al_code;
}

void Slave::BuildMapping() {
    mapped_.clear();
    for (const SyncManager& sm : syncs_) {
        if (sm.dir == 0) continue;
        std::uint32_t bit = sm.start * 8u;
        for (const Pdo& p : sm.pdos)
            for (const PdoEntry& e : p.entries) {
                if (Object* o = Find(e.index, e.subindex); o != nullptr && e.index != 0)
                    mapped_.push_back({o, bit, e.bits, sm.dir == 1});
                bit += e.bits;
            }
    }
}

void Slave::OutputsToObjects() {
    for (const Mapped& m : mapped_)
        if (m.output) m.object->value = GetBits(mem_.data(), m.bit, m.bits);
}

void Slave::ObjectsToInputs() {
    for (const Mapped& m : mapped_)
        if (!m.output) PutBits(mem_.data(), m.bit, m.bits, m.object->value);
}

bool Slave::Reads(std::uint8_t dir) const {
    return dir == 2 ? al_state_ >= 4 : al_state_ == 8;
}

void Slave::AdvanceClock(std::int64_t dt_ns) {
    drift_rest_ += dt_ns * settings_.drift_ppm;
    clock_ += dt_ns + drift_rest_ / 1'000'000;
    drift_rest_ %= 1'000'000;
    PutLe(mem_.data() + kSystemTime, static_cast<std::uint64_t>(clock_), 8);
}

void Slave::SyncClock(std::int64_t reference) {
    // The slave's control loop takes half of the difference per synchronisation; the register
    // shows the difference before the correction (bit 31: the local clock is behind).
    const std::int64_t e = clock_ - reference;
    const std::uint64_t mag = static_cast<std::uint64_t>(e < 0 ? -e : e);
    const std::uint32_t reg = static_cast<std::uint32_t>(std::min<std::uint64_t>(mag, 0x7FFFFFFF)) |
                              (e < 0 ? 0x80000000u : 0u);
    PutLe(mem_.data() + kTimeDifference, reg, 4);
    // A difference beyond 1 ms is the initial offset: the master's offset write removes it at
    // once, as at the first synchronisation of a real bus.
    clock_ -= (mag > 1'000'000) ? e : e / 2 + (e % 2);
    PutLe(mem_.data() + kSystemTime, static_cast<std::uint64_t>(clock_), 8);
}

void Slave::SetClockLow(std::uint32_t low) {
    clock_ = static_cast<std::int64_t>((static_cast<std::uint64_t>(clock_) & ~0xFFFFFFFFull) | low);
}

void Slave::PublishAlStatus() {
    PutLe(mem_.data() + kAlStatus, static_cast<std::uint16_t>(al_state_ | (error_ ? 0x10 : 0)), 2);
    PutLe(mem_.data() + kAlStatusCode, al_code_, 2);
}

// The SYNC0 event that falls into this cycle, as time after the cycle's start in (0, cycle]
// (an event right at a cycle's start ends the cycle before); -1 when SYNC0 is off or has no
// event in this cycle (SYNC0 every few cycles). Events lie at shift + n × SYNC0 cycle from the
// start of the first cycle after the DC set-up.
std::int64_t Slave::Sync0InCycle(std::int64_t cycle) {
    if ((dc_assign_ & kAssignSync0) == 0 || sync0_cycle_ == 0 || cycle <= 0) return -1;
    const std::int64_t period = sync0_cycle_;
    const std::int64_t start = (dc_cycles_++ * cycle) % period;
    const std::int64_t phase = ((sync0_shift_ % period) + period) % period;
    const std::int64_t event = phase > start ? phase : phase + period;
    return event - start <= cycle ? event - start : -1;
}

// Whether the slave takes the outputs of this cycle's frame. A DC slave takes them at its SYNC0
// event; a frame that comes after the event leaves the previous outputs in force and counts a
// sync error, and past the counter's limit the slave leaves OP. Without SYNC0, in a cycle
// without an event, and in a cycle without a frame (the watchdog's case) the outputs are taken
// with the frame.
bool Slave::OutputsInTime(std::int64_t cycle) {
    const std::int64_t event = Sync0InCycle(cycle);
    const std::int64_t arrived = std::exchange(outputs_at_, -1);
    if (event < 0 || arrived < 0) return true;
    sync_late_ = arrived > event;
    if (!sync_late_) {
        if (sync_error_level_ > 0) --sync_error_level_;
        return true;
    }
    ++sync_errors_;
    sync_error_level_ += kSyncErrorStep;
    if (sync_error_level_ > kSyncErrorLimit && al_state_ == 8) {
        LeaveOp(kAlCodeSyncError);
        sync_error_level_ = 0;
    }
    return false;
}

void Slave::RunApplication(std::int64_t dt_ns, bool frame_seen) {
    missed_frames_ = frame_seen ? 0 : missed_frames_ + 1;
    if (missed_frames_ > kWatchdogFrames && al_state_ == 8) {
        const bool watchdog = std::any_of(syncs_.begin(), syncs_.end(),
                                          [](const SyncManager& s) { return s.watchdog; });
        if (watchdog || drive_) LeaveOp(0x001B);  // sync manager watchdog
    }
    const bool in_time = OutputsInTime(dt_ns);
    PublishAlStatus();
    if (al_state_ < 4) return;
    if (al_state_ == 8 && in_time) OutputsToObjects();
    if (drive_) drive_->Step(dt_ns);
    ObjectsToInputs();
}

// ---- Bus -----------------------------------------------------------------------------------

// Port ranks in the order the frame leaves a slave: D, B, C.
constexpr int kPortRank[kSlavePorts] = {-1, 1, 2, 0};

Slave& Bus::Add(const Device& device, const SlaveSettings& settings) {
    const std::size_t previous = slaves_.size() - 1;
    slaves_.push_back(
        std::make_unique<Slave>(device, settings, static_cast<std::uint16_t>(slaves_.size())));
    if (slaves_.size() > 1) {
        slaves_[previous]->Connect(1, static_cast<int>(slaves_.size() - 1));
        slaves_.back()->Connect(0, static_cast<int>(previous));
    }
    return *slaves_.back();
}

bool Bus::Placeable(std::size_t upstream, int port, std::string* why) const {
    if (upstream >= slaves_.size() || port < 1 || port >= kSlavePorts) {
        *why = "no such slave or port";
        return false;
    }
    const Slave& u = *slaves_[upstream];
    if (!u.port(port).present) {
        *why = "slave " + std::to_string(upstream) + " has no port " + char('A' + port);
        return false;
    }
    // The new slave ends the ring: its upstream lies on the way from the last slave back to the
    // master, and the port comes after every port of it in use.
    int on_path = static_cast<int>(slaves_.size() - 1);
    while (on_path != kNoNeighbour && on_path != static_cast<int>(upstream))
        on_path = slaves_[static_cast<std::size_t>(on_path)]->port(0).neighbour;
    bool after = on_path != kNoNeighbour;
    for (int q = 1; after && q < kSlavePorts; ++q)
        if (u.port(q).neighbour != kNoNeighbour && kPortRank[q] >= kPortRank[port]) after = false;
    if (!after)
        *why = "port " + std::string(1, char('A' + port)) + " of slave " +
               std::to_string(upstream) + " is taken or lies before the ring's end";
    return after;
}

Slave* Bus::AddOn(const Device& device, const SlaveSettings& settings, std::size_t upstream,
                  int port, std::string* why) {
    if (!Placeable(upstream, port, why)) return nullptr;
    slaves_.push_back(
        std::make_unique<Slave>(device, settings, static_cast<std::uint16_t>(slaves_.size())));
    slaves_[upstream]->Connect(port, static_cast<int>(slaves_.size() - 1));
    slaves_.back()->Connect(0, static_cast<int>(upstream));
    return slaves_.back().get();
}

std::int64_t Bus::Arrival(std::int64_t departure, std::size_t frame_bytes,
                          std::size_t position) const {
    const std::int64_t path = position < path_ns_.size() ? path_ns_[position] : 0;
    return departure + FrameNs(frame_bytes) + path;
}

bool Bus::Execute(std::uint8_t* frame, std::size_t size, std::int64_t dt_ns) {
    for (auto& s : slaves_) s->AdvanceClock(dt_ns);
    if (dt_ns != 0) wire_free_ns_ = kSendLatencyNs;  // the cycle's first frame
    const std::int64_t departure = wire_free_ns_;
    if (size != 0) wire_free_ns_ += FrameNs(size);
    if (!link_) return false;
    if (drop_ > 0) {
        --drop_;
        return false;
    }
    path_ns_.resize(slaves_.size());
    std::int64_t path = 0;
    for (std::size_t i = 0; i < slaves_.size(); ++i) {
        path += kForwardNs + slaves_[i]->settings().wire_delay_ns;
        path_ns_[i] = path;
    }
    std::size_t at = 16;
    while (at + 12 <= size) {
        std::uint8_t* d = frame + at;
        const std::uint16_t flags = Le16(d + 6);
        const std::uint16_t len = flags & 0x7FF;
        if (at + 12 + len > size) break;
        Datagram(d, len, departure, size);
        at += 12u + len;
        if ((flags & 0x8000) == 0) break;
    }
    return true;
}

void Bus::Datagram(std::uint8_t* d, std::uint16_t len, std::int64_t departure,
                   std::size_t frame_bytes) {
    const std::uint8_t cmd = d[0];
    const std::uint16_t adp = Le16(d + 2);
    const std::uint16_t ado = Le16(d + 4);
    const std::uint32_t logical = Le32(d + 2);
    std::uint8_t* data = d + 10;
    std::uint16_t wkc = Le16(data + len);
    const bool in_memory = static_cast<std::size_t>(ado) + len <= kSlaveMemory;
    auto station = [&](const Slave& s) {
        return static_cast<std::uint16_t>(0x1001 + s.position());
    };
    if (cmd == FRMW) {
        Slave* ref = nullptr;
        for (auto& s : slaves_)
            if (station(*s) == adp) ref = s.get();
        if (ref == nullptr || !in_memory) return;
        std::memcpy(data, ref->memory() + ado, len);
        ++wkc;
        bool after = false;
        for (auto& s : slaves_) {
            if (after && s->device().dc) {
                s->SyncClock(static_cast<std::int64_t>(Le64(data)));
                ++wkc;
            }
            after = after || s.get() == ref;
        }
    } else {
        for (auto& s : slaves_) {
            std::uint8_t* mem = s->memory();
            switch (cmd) {
                case FPRD:
                    if (station(*s) != adp || !in_memory) break;
                    if (silent_systime_ && ado == 0x0910) break;
                    std::memcpy(data, mem + ado, len);
                    ++wkc;
                    break;
                case FPWR:
                    if (station(*s) != adp || !in_memory) break;
                    std::memcpy(mem + ado, data, len);
                    if (ado == 0x0910 && len >= 4) s->SetClockLow(Le32(data));
                    ++wkc;
                    break;
                case BRD:
                    if (!in_memory) break;
                    for (std::uint16_t i = 0; i < len; ++i) data[i] |= mem[ado + i];
                    ++wkc;
                    break;
                case LRD:
                case LWR:
                case LRW: {
                    unsigned served = 0;
                    for (const Slave::Fmmu& f : s->fmmus()) {
                        const std::uint32_t lo = std::max(logical, f.logical);
                        const std::uint32_t hi = std::min(logical + len, f.logical + f.size);
                        if (lo >= hi || f.physical + f.size > kSlaveMemory) continue;
                        std::uint8_t* p = mem + f.physical + (lo - f.logical);
                        if (f.dir == 2 && cmd != LWR && s->Reads(2)) {
                            std::memcpy(data + (lo - logical), p, hi - lo);
                            served |= 1;
                        } else if (f.dir == 1 && cmd != LRD) {
                            s->OutputsArrived(Arrival(departure, frame_bytes, s->position()));
                            if (!s->Reads(1)) continue;
                            std::memcpy(p, data + (lo - logical), hi - lo);
                            served |= 2;
                        }
                    }
                    // A single-direction datagram counts 1 per slave; LRW 1 read + 2 write.
                    if (cmd != LRW)
                        wkc = static_cast<std::uint16_t>(wkc + (served != 0 ? 1 : 0));
                    else
                        wkc = static_cast<std::uint16_t>(wkc + (served & 1) + (served & 2));
                    break;
                }
                default:
                    break;
            }
        }
    }
    PutLe(data + len, wkc, 2);
}

void Bus::RunApplications(std::int64_t dt_ns, bool frame_seen) {
    for (auto& s : slaves_) s->RunApplication(dt_ns, frame_seen);
}

}  // namespace zmu::ethercat
