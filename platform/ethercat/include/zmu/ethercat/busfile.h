// The bus description file of the board program (`zmuboard --ecbus FILE`):
//
//   ECSIM V1.0
//   # comment to the end of the line
//   EK1100                          one slave per line, in ring order: a catalogue short name
//   0x2:0x03F63052 inputs=0x5       or VENDOR:PRODUCT[:REVISION] in hexadecimal,
//   AKD serial=17 delay=2           then optional settings key=value
//
// Settings: rev (revision), serial, alias, inputs (initial digital inputs), delay (drive
// set-point transport delay in cycles, 0..15), drift (DC clock drift in ppm, -1000..1000),
// sdo_latency (cycles until a CoE answer, 0..1000). Numbers are decimal or 0x-hexadecimal.
// At most 512 slaves, lines of at most 1023 characters, files of at most 1 MiB.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "zmu/ethercat/sim.h"

namespace zmu::ethercat {

inline constexpr std::size_t kMaxBusSlaves = 512;

// The bus, or null with `error` = "NAME:LINE: what" (LINE 0 for the file as a whole).
std::unique_ptr<Bus> ParseBusDescription(std::string_view text, const std::string& name,
                                         std::string* error);
std::unique_ptr<Bus> LoadBusFile(const std::string& path, std::string* error);

}  // namespace zmu::ethercat
