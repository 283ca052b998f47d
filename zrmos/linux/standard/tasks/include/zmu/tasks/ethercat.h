// The EtherCAT use of the controller lives in zmu/tasks/ethercat/; this name stays for code that
// still includes it.
#pragma once

#include "zmu/tasks/ethercat/ethercat.h"
