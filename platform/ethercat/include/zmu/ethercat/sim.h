// The simulated EtherCAT bus behind our master: slaves in ring order, each with its registers
// and process memory, sync managers, FMMUs, application-layer state, CoE object dictionary and
// distributed clock; drives run a CiA 402 model. The master serialises its datagrams into a
// byte frame, the bus executes the frame against every slave and the master reads the reply
// at its next receive (one cycle of latency). Faults a test or the board program can inject:
// link loss, frame loss, a slave leaving OP, a DC jump, an SDO abort, a drive fault, a silent
// system-time monitor.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zmu/ethercat/plant.h"

namespace zmu::ethercat {

struct Device;
class Drive402;

// One object of a slave's dictionary: up to 64 bits of value.
struct Object {
    std::uint16_t index;
    std::uint8_t subindex;
    std::uint8_t bits;
    bool writable;
    std::uint64_t value;
};

// Settings of a slave from the bus description (every one optional).
struct SlaveSettings {
    std::uint32_t revision = 0;  // 0: the device's
    std::uint32_t serial = 0;
    std::uint16_t alias = 0;
    std::uint32_t inputs = 0;           // initial digital inputs (0x60FD or the input image)
    std::uint32_t transport_delay = 1;  // drive: set-point delay in cycles (0..15)
    std::int32_t drift_ppm = 0;         // DC clock drift
    std::uint32_t sdo_latency = 2;      // CoE answer after this many cycles
    // Extra time the frame takes on its way to this slave (a long line, a media converter): it
    // reaches this slave and every later one in ring order that much later.
    std::uint32_t wire_delay_ns = 0;
};

// A simulated slave: the plant's side of everything a master may ask of a slave.
class Slave : public PlantSlave {
  public:
    Slave(const Device& device, const SlaveSettings& settings, std::uint16_t position);
    ~Slave() override;
    Slave(const Slave&) = delete;
    Slave& operator=(const Slave&) = delete;

    const Device& device() const { return *device_; }
    std::uint16_t position() const { return position_; }
    std::uint32_t revision() const { return identity_.revision; }
    const SlaveSettings& settings() const { return settings_; }
    const SlaveIdentity& identity() const override { return identity_; }
    SlavePort port(int p) const override;
    std::uint8_t al_state() const override { return al_state_; }
    bool error_flag() const override { return error_; }
    std::uint16_t al_status_code() const { return al_code_; }
    const std::vector<SyncManager>& syncs() const override { return syncs_; }
    std::string PdoName(std::size_t sync, std::size_t pdo) const override;
    std::string EntryName(std::size_t sync, std::size_t pdo, std::size_t entry) const override;
    std::uint8_t* memory() { return mem_.data(); }
    bool ReadRegisters(std::uint16_t address, void* to, std::size_t n) const override;
    bool WriteRegisters(std::uint16_t address, const void* from, std::size_t n) override;
    std::int64_t system_time() const;
    Drive402* drive() { return drive_.get(); }

    // Object dictionary: null when absent.
    Object* Find(std::uint16_t index, std::uint8_t subindex);
    std::size_t object_count() const { return objects_.size(); }
    std::size_t sdo_count() const override;
    std::uint32_t mailbox_latency() const override { return settings_.sdo_latency; }
    // CoE transfer; 0 or the abort code.
    std::uint32_t Upload(std::uint16_t index, std::uint8_t subindex, std::uint64_t* value,
                         std::size_t* bytes) override;
    std::uint32_t Download(std::uint16_t index, std::uint8_t subindex, std::uint64_t value,
                           std::size_t bytes) override;

    // The master's side of the AL state machine. Requests are taken one step at a time; a
    // refused transition sets the error flag with a status code.
    void RequestState(std::uint8_t state) override;
    void AcknowledgeError() override;
    // The SII's CoE detail "PDO configuration allowed" as the master keeps it: the master writes
    // a configured PDO mapping only while it is set (initially: the device accepts one).
    bool sii_pdo_config() const override { return sii_pdo_config_; }
    void set_sii_pdo_config(bool allowed) override { sii_pdo_config_ = allowed; }
    // Applies a PDO configuration (ignored for a slave with a fixed mapping).
    void ConfigurePdos(std::uint8_t sm, const std::vector<Pdo>& pdos) override;
    // FMMUs set by the master.
    using Fmmu = zmu::ethercat::Fmmu;
    void ClearFmmus() override { fmmus_.clear(); }
    void AddFmmu(const Fmmu& f) override { fmmus_.push_back(f); }
    const std::vector<Fmmu>& fmmus() const { return fmmus_; }
    // DC activation as the master writes it: assign/activate word (0x0980), SYNC0 cycle
    // (0x09A0) and shift (kept for the start time).
    void SetDc(std::uint16_t assign, std::uint32_t sync0, std::int32_t shift0) override;
    std::uint16_t dc_assign() const { return dc_assign_; }
    std::uint32_t sync0_cycle() const { return sync0_cycle_; }
    // SYNC0 events whose cycle's outputs arrived after them (counted since the slave was made).
    std::uint32_t sync_errors() const { return sync_errors_; }

    // Faults.
    void LeaveOp(std::uint16_t al_code);
    void AbortNextSdo(std::uint32_t code) { sdo_abort_ = code; }
    void DcJump(std::int64_t ns) { clock_ += ns; }
    void SetWireDelay(std::uint32_t ns) { settings_.wire_delay_ns = ns; }

    // Bus side, per frame.
    void AdvanceClock(std::int64_t dt_ns);
    void SyncClock(std::int64_t reference);  // FRMW write of the reference time
    void SetClockLow(std::uint32_t low);     // reference clock write of the application time
    void RunApplication(std::int64_t dt_ns, bool frame_seen);
    // A frame wrote this slave's outputs (taken or not in this AL state) `ns` after the cycle's
    // start, as the frame's end passed the slave.
    void OutputsArrived(std::int64_t ns) { outputs_at_ = std::max(outputs_at_, ns); }
    bool Reads(std::uint8_t dir) const;  // process data of this direction is exchanged
    // Cabling, set by the bus: the slave on port p (port 0: the upstream one).
    void Connect(int p, int neighbour) { neighbours_[p] = neighbour; }

  private:
    bool Transition(std::uint8_t to);
    void BuildMapping();
    void OutputsToObjects();
    void ObjectsToInputs();
    void WriteEscInformation();
    void PublishAlStatus();
    std::int64_t Sync0InCycle(std::int64_t cycle);
    bool OutputsInTime(std::int64_t cycle);

    const Device* device_;
    SlaveSettings settings_;
    std::uint16_t position_;
    SlaveIdentity identity_;
    int neighbours_[kSlavePorts] = {kNoNeighbour, kNoNeighbour, kNoNeighbour, kNoNeighbour};
    bool sii_pdo_config_;
    std::uint8_t al_state_ = 1;
    bool error_ = false;
    std::uint16_t al_code_ = 0;
    std::uint32_t sdo_abort_ = 0;
    std::vector<std::uint8_t> mem_;
    std::vector<SyncManager> syncs_;
    std::vector<Object> objects_;
    std::vector<Fmmu> fmmus_;
    struct Mapped {
        Object* object;
        std::uint32_t bit;  // in slave memory
        std::uint8_t bits;
        bool output;
    };
    std::vector<Mapped> mapped_;
    std::int64_t clock_ = 0;
    std::int64_t drift_rest_ = 0;
    std::uint16_t dc_assign_ = 0;
    std::uint32_t sync0_cycle_ = 0;
    std::int32_t sync0_shift_ = 0;
    std::uint32_t missed_frames_ = 0;
    // SYNC0 timing: cycles since the DC set-up, arrival of this cycle's outputs (-1: none), the
    // sync error counter (up by several per late event, down by one per good one), the total of
    // late events, and whether the last event was late.
    std::int64_t dc_cycles_ = 0;
    std::int64_t outputs_at_ = -1;
    std::uint32_t sync_error_level_ = 0;
    std::uint32_t sync_errors_ = 0;
    bool sync_late_ = false;
    std::unique_ptr<Drive402> drive_;
};

// The bus: slaves in ring order, their cabling and the faults that concern the wire. A slave
// is placed on a port of a slave before it (by default port B of the previous one); ring
// positions follow the frame's way through the ports (D, B, C), so a placement that would
// change the order of the slaves before it is refused.
class Bus : public Plant {
  public:
    Slave& Add(const Device& device, const SlaveSettings& settings = {});
    // Places the slave on port `port` (1 to 3) of the slave at `upstream`; null with `why`
    // set when that port does not exist, is taken, or comes before the ring's current end.
    Slave* AddOn(const Device& device, const SlaveSettings& settings, std::size_t upstream,
                 int port, std::string* why);
    std::size_t size() const override { return slaves_.size(); }
    Slave& slave(std::size_t i) override { return *slaves_[i]; }

    // The cable may be pulled from another thread (the board program's signal thread).
    void SetLink(bool up) { link_.store(up, std::memory_order_relaxed); }
    bool link() const override { return link_.load(std::memory_order_relaxed); }
    void DropFrames(std::uint32_t n) { drop_ += n; }
    void SilenceSystemTimeMonitor(bool silent) { silent_systime_ = silent; }
    // The time after the cycle's start at which the end of a frame that left the master at
    // `departure` passes the slave at `position`: the frame's bytes on the 100 Mbit/s wire, then
    // each slave's forwarding delay and wire delay up to that one.
    std::int64_t Arrival(std::int64_t departure, std::size_t frame_bytes,
                         std::size_t position) const;

    bool Execute(std::uint8_t* frame, std::size_t size, std::int64_t dt_ns) override;
    void RunApplications(std::int64_t dt_ns, bool frame_seen) override;

  private:
    void Datagram(std::uint8_t* d, std::uint16_t len, std::int64_t departure,
                  std::size_t frame_bytes);
    bool Placeable(std::size_t upstream, int port, std::string* why) const;

    std::vector<std::unique_ptr<Slave>> slaves_;
    std::atomic<bool> link_{true};
    std::uint32_t drop_ = 0;
    bool silent_systime_ = false;
    std::int64_t wire_free_ns_ = 0;  // when the master's port is free for the cycle's next frame
    std::vector<std::int64_t> path_ns_;  // forwarding and wire delays up to each slave
};

// The bus of master 0 is installed through the master (zmu/ethercat/master.h).

}  // namespace zmu::ethercat
