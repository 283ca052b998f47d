// The bus read through the host library's EtherCAT pass-through exports, the device database as
// the naming lookup, and `diagtool --report ethercat`.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "zmu/diag/ec/bus.h"

namespace zmu::diag {
class HostApi;
}
namespace zmu::diagtool::esi {
class EcXmlDatabase;
}

namespace zmu::diag::ec {

// Master 0 of the selected card through the exports; Attached() is false without a master.
std::unique_ptr<MasterSource> HostMasterSource(const HostApi& api);
inline bool Attached(const MasterSource& src) {
    return src.Attached();
}

// Where the EtherCAT page takes its master from: the host library's, unless a test has put
// another source in its place (an empty function restores the library's).
using MasterSourceFactory = std::function<std::unique_ptr<MasterSource>(const HostApi&)>;
void SetMasterSourceFactory(MasterSourceFactory factory);
std::unique_ptr<MasterSource> OpenMasterSource(const HostApi& api);

// Names, groups, physics, profile, E-Bus current, port labels and picture (the device's, else its
// group's) from the database's device of an identity, and the names of its PDOs and entries
// (loading the device's details when asked to).
DeviceLookup DatabaseLookup(diagtool::esi::EcXmlDatabase& db);

struct EthercatReportOptions {
    std::string esi_dir;  // description files; empty: names only from the master
    bool exclude_unconfigured = false;
};

// The line after the unknown devices of a report that read no description files.
inline constexpr const char* kNoEsiDirHint =
    "diagtool: no device description was read: --esi-dir FOLDER names the folder of the EtherCAT "
    "description files (.xml) that describe these devices";

// Reads the running master (through OpenMasterSource) and prints the bus report and the
// declarations to `out`; the "Device not found in XML Database" texts go to `err`, once per
// identity. Returns the exit code.
int RunEthercatReport(HostApi& api, const EthercatReportOptions& o, std::FILE* out, std::FILE* err);

}  // namespace zmu::diag::ec
