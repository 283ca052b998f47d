// Inside the EtherCAT use: the controller's connection to master 0 (ecprocess.cpp). The master
// cycle sets it up and tears it down; the drive layer, the objects and the queries only read it
// through the functions of zmu/ecmaster/ethercat.h.
#pragma once

#include <cstdint>

#include "zmu/ethercat/ecrt.h"
#include "zmu/ecmaster/ethercat.h"

namespace zmu::ecmaster {

struct Connection {
    ec_master_t* master = nullptr;
    ec_domain_t* domain[kEcDomains] = {};
    int ready = 0;  // 1 while process data flows (the cycle's ec_process_ready)
};
Connection& Link();

// The EtherCAT state word of the bound gcncp record, and its value after a stop.
std::int32_t& StateWord();
inline constexpr std::int32_t kStateStopped = 0x10007;

}  // namespace zmu::ecmaster
