// The bus description file of the board program (`zmuboard --ecbus FILE`):
//
//   ECSIM V1.0
//   # comment to the end of the line
//   EK1100                          one slave per line, in ring order: a catalogue short name
//   0x2:0x03F63052 inputs=0x5       or VENDOR:PRODUCT[:REVISION] in hexadecimal,
//   AKD serial=17 delay=2           then optional settings key=value
//
// Placement: a slave hangs on port B of the slave of the line before (a line, a chain);
// "on=POSITION:PORT" hangs it on port B, C or D of the slave at ring position POSITION (counted
// from 0 in file order) instead, which makes junctions and branches:
//
//   EK1100                          0
//   EL1014                          1  on port B of 0 (its E-Bus)
//   EK1122 on=0:C                   2  on the coupler's X2 OUT
//   EK1100 on=2:D                   3  branch on the junction's port D
//   EL2004                          4
//   AKD on=2:C                      5  the junction's port C after the branch of port D
//
// The frame leaves a slave through port D, then B, then C, so ring positions (file order) must
// be the depth-first order of that tree: a port may be used only after every port of its slave
// that the frame passes before, and only on the way from the previous line's slave back to the
// master. Couplers EK1100 and EK1814 have ports A to C, the junction EK1122 A to D, every other
// device A and B.
//
// Settings: rev (revision), serial, alias, inputs (initial digital inputs), delay (drive
// set-point transport delay in cycles, 0..15), drift (DC clock drift in ppm, -1000..1000),
// sdo_latency (cycles until a CoE answer, 0..1000), wire_delay (ns the frame takes on its way to
// this slave beyond the usual, 0..10000000: a long line or a media converter; it delays every
// later slave too). Numbers are decimal or 0x-hexadecimal.
// At most 512 slaves, lines of at most 1023 characters, files of at most 1 MiB.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "zmu/ethercat/sim.h"

namespace zmu::ethercat {

inline constexpr std::size_t kMaxBusSlaves = 512;

// The syntax above in a few lines, for a program's --help.
inline constexpr const char* kBusFileHelp =
    "bus description (--ecbus FILE): first line 'ECSIM V1.0', then one slave per line in ring "
    "order:\n"
    "  NAME|VENDOR:PRODUCT[:REV] [on=POSITION:PORT] [rev=N] [serial=N] [alias=N] [inputs=N]\n"
    "                            [delay=0..15] [drift=-1000..1000] [sdo_latency=0..1000]\n"
    "                            [wire_delay=0..10000000 (ns)]\n"
    "  A slave hangs on port B of the previous line's slave; on=POSITION:PORT hangs it on port\n"
    "  B, C or D of the slave at that ring position (from 0). The frame passes ports D, B, C in\n"
    "  this order, so the file's order must be the tree's depth-first order. '#' starts a "
    "comment.\n";

// The bus, or null with `error` = "NAME:LINE: what" (LINE 0 for the file as a whole).
std::unique_ptr<Bus> ParseBusDescription(std::string_view text, const std::string& name,
                                         std::string* error);
std::unique_ptr<Bus> LoadBusFile(const std::string& path, std::string* error);

}  // namespace zmu::ethercat
