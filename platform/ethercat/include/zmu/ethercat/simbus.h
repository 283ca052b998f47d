// The simulated bus as master 0's plant, for the board program and tests that inject its faults.
#pragma once

#include <memory>

#include "zmu/ethercat/master.h"
#include "zmu/ethercat/sim.h"

namespace zmu::ethercat {

inline void InstallBus(std::unique_ptr<Bus> bus) {
    InstallPlant(std::move(bus));
}
// Null when no bus, or a plant of another kind, is installed.
inline Bus* InstalledBus() {
    return dynamic_cast<Bus*>(InstalledPlant());
}

}  // namespace zmu::ethercat
