// The bus as the controller's EtherCAT master reports it, read without a display: the master,
// each slave with its sync managers, PDOs and entries, the process-data domains and their FMMUs,
// and the slaves' names by kind. Every count taken from the master is bounded before it is
// looped over; every fixed-length text is read without assuming a terminating NUL.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zmu/wire/ethercat.h"

namespace zmu::diag::ec {

// Where the records come from: the host library's pass-through exports, or recorded records.
// Each call returns 0 on success, like the exports.
class MasterSource {
  public:
    virtual ~MasterSource() = default;
    virtual int Master(wire::ec_ioctl_master_t& m) = 0;
    virtual int Slave(std::uint16_t pos, wire::ec_ioctl_slave_t& s) = 0;
    virtual int Sync(std::uint16_t pos, std::uint32_t sm, wire::ec_ioctl_slave_sync_t& y) = 0;
    virtual int Pdo(std::uint16_t pos, std::uint32_t sm, std::uint32_t pdo,
                    wire::ec_ioctl_slave_sync_pdo_t& p) = 0;
    virtual int Entry(std::uint16_t pos, std::uint32_t sm, std::uint32_t pdo, std::uint32_t entry,
                      wire::ec_ioctl_slave_sync_pdo_entry_t& e) = 0;
    virtual int Domain(std::uint32_t index, wire::ec_ioctl_domain_t& d) = 0;
    virtual int DomainFmmu(std::uint32_t domain, std::uint32_t fmmu,
                           wire::ec_ioctl_domain_fmmu_t& f) = 0;
    // Asks the slave at `pos` for an AL state.
    virtual int SlaveState(std::uint16_t /*pos*/, std::uint8_t /*state*/) { return -1; }
    // False when there is no master to ask.
    virtual bool Attached() const { return true; }
};

// Upper bounds on the master's counts; a larger count is cut to these.
inline constexpr std::uint32_t kMaxSlaves = 4096;
inline constexpr std::uint32_t kMaxDomains = 64;
inline constexpr std::uint32_t kMaxDomainFmmus = 4096;

// What the device database says about one entry of a device's PDO.
struct EntryFacts {
    std::string name;
    std::string data_type;
};

// What the device database says about one identity (vendor, product code, revision).
struct DeviceFacts {
    std::string name;
    std::string group;    // group text, for example "Drive"
    std::string physics;  // for example "YY", "KK", "YK"
    std::string profile;  // "402" for drives
    int ebus_current = 0;
    // Port labels of the description (Info/Port/Label), empty when none.
    std::array<std::string, 4> port_labels{};
    // The device's picture (a Windows bitmap file), else its group's; empty when neither has one.
    std::vector<std::uint8_t> icon{};
    // The name of the device's PDO with this sync index and PDO index (its details loaded first).
    std::function<std::optional<std::string>(std::uint32_t sync_index, std::uint16_t pdo_index)>
        pdo_name{};
    // The device's entry with this index and subindex in the PDO `pdo_index`; `load` loads the
    // device's details first, else only details loaded before are searched.
    std::function<std::optional<EntryFacts>(std::uint16_t index, std::uint8_t subindex,
                                            std::uint16_t pdo_index, bool load)>
        entry{};
};
using DeviceLookup = std::function<std::optional<DeviceFacts>(
    std::uint32_t vendor, std::uint32_t product, std::uint32_t revision)>;

struct NamePrefixes {
    std::string drive = "Drive";
    std::string box = "Box";
    std::string terminal = "Term";
};

struct Slave {
    wire::ec_ioctl_slave_t rec{};
    std::string name;  // master's name, else the database's
    std::string group;
    std::string physics;
    std::string short_name;  // first blank-separated word of the name
    std::string prefix;
    int number = 0;
    std::string display_name;  // "prefix number (short name)"
    int ebus_current = 0;
    bool known = false;                        // found in the device database
    int id = 0;                                // list index + 2
    int image = 168;                           // tree image: drive 38, box or coupler 85, other 168
    int port = 0;                              // upstream port through which its branch started
    std::array<std::string, 4> port_labels{};  // the description's port labels
};
struct Sync {
    int owner = 0;  // slave list index
    wire::ec_ioctl_slave_sync_t rec{};
};
struct Pdo {
    int sync = 0;      // sync list index
    int position = 0;  // position within its sync manager
    wire::ec_ioctl_slave_sync_pdo_t rec{};
    std::string name;
    bool assigned = true;
    bool fixed = false;
};
struct Entry {
    int pdo = 0;  // PDO list index
    wire::ec_ioctl_slave_sync_pdo_entry_t rec{};
    std::string name;
    std::string data_type;
};

// The running numbers of the slave names; restart at 1 with each read, insertion continues them.
struct NameCounters {
    int drive = 1, box = 1, terminal = 1;
};

// Images of the tree's image list below this index are the list's own; the pictures of the
// description files follow them.
inline constexpr int kFirstIconImage = 169;

struct Bus {
    bool master_ok = false;
    NameCounters counters;
    wire::ec_ioctl_master_t master{};
    std::vector<wire::ec_ioctl_domain_t> domains;
    std::vector<wire::ec_ioctl_domain_fmmu_t> fmmus;
    std::vector<Slave> slaves;
    std::vector<Sync> syncs;
    std::vector<Pdo> pdos;
    std::vector<Entry> entries;
    // The description files' pictures in the tree's image list: image kFirstIconImage + i.
    std::vector<std::vector<std::uint8_t>> icons;
    // Identities (vendor, product, revision) not found in the database, once each, in read order.
    std::vector<std::array<std::uint32_t, 3>> unknown_devices;
};

// A fixed-length text up to its first NUL or its full length.
template <std::size_t N>
std::string FixedText(const char (&text)[N]) {
    std::size_t n = 0;
    while (n < N && text[n] != '\0') ++n;
    return std::string(text, n);
}

// Reads the whole bus; returns 0 or the first failing status (what was read so far stays).
int ReadBus(MasterSource& src, const DeviceLookup& lookup, const NamePrefixes& prefixes, Bus& bus);

// Names a slave by kind (drive, box, terminal or coupler, else "?id") from its record and the
// database's facts, and sets its id and tree image.
void NameSlave(Slave& s, int index, const std::optional<DeviceFacts>& d, const NamePrefixes& p,
               NameCounters& n);
// Gives a named slave the picture of its description, when it has one: the picture joins the
// bus's image list (once per distinct picture) and its index replaces the slave's image.
void SetSlaveIcon(Bus& bus, Slave& s, const std::optional<DeviceFacts>& d);

// The data type a device gives an entry of this bit length when the database has none.
std::string TypeByBitLength(unsigned bits);

// "Device not found in XML Database" box text of one unknown identity.
std::string UnknownDeviceText(const std::string& name, const std::array<std::uint32_t, 3>& id);

}  // namespace zmu::diag::ec
