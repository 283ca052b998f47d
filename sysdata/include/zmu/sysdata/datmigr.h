// datmigr: the converter that lifts a SYSTEM.DAT of an older format version to a newer one, step
// by step (V1.71 -> V2.00 -> V2.10 -> V2.50 -> V2.60), optionally moving it to another model of
// the same family and renaming axes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zmu/sysdata/records.h"

namespace zmu::sysdata {

// Version code of a format version: the version times 100, rounded (171, 200, 210, 250, 260).
// Values beyond the int32 range are clamped.
std::int32_t VersionCode(double version);

// Axis names given with /A, at most 11 characters each, for axes 1, 2, ... in order.
using AxisNameList = std::vector<std::string>;
inline constexpr std::size_t kMaxAxisNameOptions = 18;

// The conversion steps. `targetModelName` is the model name of the identification text written
// ("ZMU-7100"); each step keeps the date text of its source.

// V1.71 (ZMU-9 only) to V2.00: names in the header emptied, the parameter records widened to 32
// input functions, the input entries widened to 32.
SystemDataV200 ConvertV171ToV200(const SystemDataV171& from);

// V2.00 to V2.10: names in the header emptied, the AXIS and BOARD records and the 32 output
// entries.
SystemDataV210 ConvertV200ToV210(const SystemDataV200& from, std::string_view targetModelName);

// V2.10 to V2.50: the 1024-byte header, the parameter records remapped into AXISCOM, the given
// names on axes 1..n.
SystemDataV250 ConvertV210ToV250(const SystemDataV210& from, std::string_view targetModelName,
                                 const AxisNameList& names);

// V2.50 rewritten as V2.50: header names emptied, the identification text renewed for the target
// model, the given names on axes 1..n; task number and date text are kept.
SystemDataV250 RenewV250(const SystemDataV250& from, std::string_view targetModelName,
                         const AxisNameList& names);

// V2.50 to V2.60: 26 axes, axes 19..26 copies of axis 18 named A19..A26; `dosignbits` and the
// output entries beyond outputs 0..8 cleared.
SystemData ConvertV250ToV260(const SystemDataV250& from, std::string_view targetModelName,
                             const AxisNameList& names);

// The whole program on the SYSTEM.DAT in `dir`, messages to `out`. Returns the exit code.
// A conversion is written to a new file that replaces SYSTEM.DAT only when it is complete. With
// `notes`, a V2.60 file (which needs no conversion) is followed there by a line that says so.
int RunDatmigr(std::span<const std::string_view> args, const std::filesystem::path& dir,
               std::FILE* out, std::FILE* notes = nullptr);

// The fixed usage text "Call: DATMIGR [/V?.??] ...".
std::string_view DatmigrUsageText();

}  // namespace zmu::sysdata
