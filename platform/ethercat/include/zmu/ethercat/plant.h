// What a master sees of the plant behind its network device: the slaves in ring order with their
// identity, link ports, sync managers and PDO mapping, application-layer state, mailbox (CoE),
// registers, FMMUs and distributed-clock set-up, and a wire that executes byte frames. The
// simulated bus (sim.h) is one implementation; the master reaches slaves only through this
// interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zmu::ethercat {

struct PdoEntry {
    std::uint16_t index;
    std::uint8_t subindex;
    std::uint8_t bits;
};
struct Pdo {
    std::uint16_t index;
    std::vector<PdoEntry> entries;
};
// Sync manager of a slave: direction 0 mailbox/unused, 1 output (master writes), 2 input.
struct SyncManager {
    std::uint16_t start = 0;
    std::uint16_t size = 0;
    std::uint8_t control = 0;
    std::uint8_t dir = 0;
    bool watchdog = false;
    std::vector<Pdo> pdos;
};
std::size_t PdoBytes(const std::vector<Pdo>& pdos);

enum class DeviceKind { Coupler, Terminal, Drive };

// A slave's identity and the details its SII carries.
struct SlaveIdentity {
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    std::uint32_t revision = 0;
    std::uint32_t serial = 0;
    std::uint16_t alias = 0;
    DeviceKind kind = DeviceKind::Terminal;
    bool coe = false;               // has a CoE mailbox
    bool dc = false;                // has a distributed clock
    std::int16_t ebus_current = 0;  // mA taken from the E-Bus; negative: supplied to it
    std::string order;              // order number (short name)
    std::string name;               // the slave's name text
    std::string group;              // device group text
};

// Port numbering: 0 is the port towards the master; the frame leaves a slave through its ports
// in the order 3, 1, 2 (D, B, C), so ring positions are the depth-first order of the tree.
inline constexpr int kSlavePorts = 4;
inline constexpr int kNoNeighbour = -1;
struct SlavePort {
    bool present = false;          // the device has this port
    int neighbour = kNoNeighbour;  // ring position of the slave on it (port 0: upstream)
    bool to_master = false;        // port 0 of the first slave: cable to the master
};

// An FMMU set by the master: logical range mapped onto a sync manager of the slave.
struct Fmmu {
    std::uint32_t logical;
    std::uint32_t size;
    std::uint16_t physical;
    std::uint8_t dir;
};

class PlantSlave {
  public:
    virtual ~PlantSlave() = default;

    virtual const SlaveIdentity& identity() const = 0;
    virtual SlavePort port(int p) const = 0;
    virtual const std::vector<SyncManager>& syncs() const = 0;
    // Names of the mapped PDOs and entries as the device carries them.
    virtual std::string PdoName(std::size_t sync, std::size_t pdo) const = 0;
    virtual std::string EntryName(std::size_t sync, std::size_t pdo, std::size_t entry) const = 0;
    virtual std::size_t sdo_count() const = 0;

    // Application layer: requests are taken one step at a time.
    virtual std::uint8_t al_state() const = 0;
    virtual bool error_flag() const = 0;
    virtual void RequestState(std::uint8_t state) = 0;
    virtual void AcknowledgeError() = 0;

    // The SII's CoE detail "PDO configuration allowed" as the master keeps it.
    virtual bool sii_pdo_config() const = 0;
    virtual void set_sii_pdo_config(bool allowed) = 0;
    virtual void ConfigurePdos(std::uint8_t sm, const std::vector<Pdo>& pdos) = 0;
    virtual void ClearFmmus() = 0;
    virtual void AddFmmu(const Fmmu& f) = 0;
    virtual void SetDc(std::uint16_t assign, std::uint32_t sync0, std::int32_t shift0) = 0;
    // Cycles until the slave's mailbox answers a CoE request.
    virtual std::uint32_t mailbox_latency() const = 0;

    // CoE transfers; 0 or the abort code.
    virtual std::uint32_t Upload(std::uint16_t index, std::uint8_t subindex, std::uint64_t* value,
                                 std::size_t* bytes) = 0;
    virtual std::uint32_t Download(std::uint16_t index, std::uint8_t subindex, std::uint64_t value,
                                   std::size_t bytes) = 0;
    // Register access; false when the range leaves the slave's memory.
    virtual bool ReadRegisters(std::uint16_t address, void* to, std::size_t n) const = 0;
    virtual bool WriteRegisters(std::uint16_t address, const void* from, std::size_t n) = 0;
};

class Plant {
  public:
    virtual ~Plant() = default;
    virtual std::size_t size() const = 0;
    virtual PlantSlave& slave(std::size_t position) = 0;
    virtual bool link() const = 0;
    // Executes one frame in place after the slave clocks advanced by dt_ns; false when the
    // frame is lost.
    virtual bool Execute(std::uint8_t* frame, std::size_t size, std::int64_t dt_ns) = 0;
    // Runs every slave's application once per cycle (after the last frame of the cycle).
    virtual void RunApplications(std::int64_t dt_ns, bool frame_seen) = 0;
};

}  // namespace zmu::ethercat
