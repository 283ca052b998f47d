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

enum class DeviceKind { Coupler, Terminal, Drive };

struct Device {
    std::string name;        // short name of the bus description ("EL1014")
    std::string long_name;   // the slave's name text
    std::uint32_t vendor;
    std::uint32_t product;
    std::uint32_t revision;  // the device's default revision
    DeviceKind kind;
    bool coe;         // has a CoE mailbox (SDOs)
    bool pdo_config;  // accepts a PDO configuration; otherwise the mapping is fixed
    bool dc;          // has a distributed clock
    std::vector<SyncManager> syncs;  // default mapping
    std::vector<Object> objects;     // besides the PDO entries and the identity objects
};

const std::vector<Device>& Catalogue();
// By identity: the device with this vendor and product code (the revision is the slave's).
const Device* FindDevice(std::uint32_t vendor, std::uint32_t product);
// By short name, case-sensitive.
const Device* FindDevice(std::string_view name);

}  // namespace zmu::ethercat
