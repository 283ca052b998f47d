// The catalogue of simulated devices: one per row of the controller's device table (couplers,
// digital and analog I/O terminals, encoder terminals, I/O modules, CiA 402 servo drives), with
// identity, sync managers, default PDO mapping and object dictionary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zmu/ethercat/sim.h"

namespace zmu::ethercat {

struct Device {
    std::string name;       // short name of the bus description ("EL1014")
    std::string long_name;  // the slave's name text
    std::uint32_t vendor;
    std::uint32_t product;
    std::uint32_t revision;  // the device's default revision
    DeviceKind kind;
    bool coe;                        // has a CoE mailbox (SDOs)
    bool pdo_config;                 // accepts a PDO configuration; otherwise the mapping is fixed
    bool dc;                         // has a distributed clock
    std::vector<SyncManager> syncs;  // default mapping
    std::vector<Object> objects;     // besides the PDO entries and the identity objects
    int ports = 2;                   // link ports: 0 (in) and 1 (out), couplers 3, junctions 4
    std::int16_t ebus_current = 0;   // mA taken from the E-Bus; negative: supplied to it
};

// The names a device's description gives its process data: the PDO at `pdo` of sync manager
// `sync` of a mapping, and an entry of a PDO (direction 1 output, 2 input).
std::string PdoNameOf(const Device& device, const std::vector<SyncManager>& syncs, std::size_t sync,
                      std::size_t pdo);
std::string EntryNameOf(const Pdo& pdo, std::size_t entry, std::uint8_t dir);

// Name and data type of the standard objects that devices map (CiA 402 and the like).
struct ObjectText {
    std::uint16_t index;
    const char* name;
    const char* type;
};
const ObjectText* FindObjectText(std::uint16_t index);

const std::vector<Device>& Catalogue();
// By identity: the device with this vendor and product code (the revision is the slave's).
const Device* FindDevice(std::uint32_t vendor, std::uint32_t product);
// By short name, case-sensitive.
const Device* FindDevice(std::string_view name);

}  // namespace zmu::ethercat
