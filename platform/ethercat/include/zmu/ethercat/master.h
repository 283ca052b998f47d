// Installing the plant behind master 0: the board program installs the simulated bus of its
// bus description, tests install their own. Not while the master is requested.
#pragma once

#include <memory>

#include "zmu/ethercat/plant.h"

namespace zmu::ethercat {

// The plant of master 0; null: no master 0 exists.
void InstallPlant(std::unique_ptr<Plant> plant);
Plant* InstalledPlant();

}  // namespace zmu::ethercat
