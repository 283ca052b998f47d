// SYSTEM.DAT in the current format V2.60: loading, saving, the packed I/O words and the names
// of the coded values.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "zmu/sysdata/fileheader.h"
#include "zmu/sysdata/files.h"
#include "zmu/sysdata/records.h"

namespace zmu::sysdata {

inline constexpr std::string_view kSystemFileName = "SYSTEM.DAT";

enum class LoadStatus {
    Ok,
    NotFound,        // no regular file of that name, in any case, in its directory
    NotASystemFile,  // shorter than 26428 bytes or without "SYSFILE ZMU" at offset 516
};

// A V2.60 system-data file from its bytes. Bytes beyond 26428 are ignored. Nothing is stored in
// `data` unless the whole file is accepted.
LoadStatus DecodeSystemData(std::span<const std::uint8_t> bytes, SystemData& data);

// The 26428 bytes of a V2.60 file.
std::vector<std::uint8_t> EncodeSystemData(const SystemData& data);

// Loads a system-data file; when `path` does not exist, a file whose name differs only in case
// in the same directory is taken.
LoadStatus LoadSystemData(const std::filesystem::path& path, SystemData& data);

// A system-data file cut short (a copy that a full disk ended, say): its header names a system
// file ("SYSFILE ZMU-9 V2.60": the kind, the model and the format) whose format holds more bytes
// than the file has.
struct CutShortFile {
    std::uintmax_t size = 0;  // the bytes the file holds
    std::size_t stated = 0;   // the bytes a file of its header's format holds
    std::string model;        // as the header names it ("ZMU-9")
    std::string version;      // "V2.60"
};

// The file at `path` when it is a system file cut short; nothing when it is whole, names no
// system file of a known format (too short to hold a header, another kind) or cannot be read.
std::optional<CutShortFile> FindCutShortSystemFile(const std::filesystem::path& path);

// "truncated: it holds 8000 of the 26428 bytes of a V2.60 system file of a ZMU-9, as its header
// states".
std::string CutShortWords(const CutShortFile& file);

// Writes a system-data file completely or not at all (see WriteFileReplacing). An existing file
// whose name differs only in case is replaced instead of adding a second one.
WriteStatus SaveSystemData(const std::filesystem::path& path, const SystemData& data);

// Model code of the identification text.
inline ModelCode Model(const SystemData& data) {
    return ModelFromSysfileHeader(data.header);
}

// The axis name, never read past its 12 bytes.
std::string_view AxisName(const AXIS& axis);
// Sets the axis name, cut to 11 characters.
void SetAxisName(AXIS& axis, std::string_view name);

// Number of digital inputs and outputs per axis in the packed words: 9 for ZMU-9 and ZMU-9000,
// else the wide set (inputs 0..31 of the entry table, outputs 0..15).
inline bool HasNarrowIo(ModelCode model) {
    return (model & kModelsZmu9Family) != 0;
}

// Packs the axis's type and I/O configuration into the words of its AXISCOM (bytes 516..539 and
// 676..679), as the development environment does for every axis before it writes a file:
// `axflags` and `mtcopy` from the AXIS record, the input inversion mask from DIGINPUTS, the
// reset-state and function masks of the outputs from DIGOUTPUTS. ZMU-9 and ZMU-9000 pack inputs
// 0..8 and outputs 0..8, with outputs 6..8 on bits 8..10; the other models inputs 0..31 and
// outputs 0..15 on their own bits.
void PackIoWords(ModelCode model, const AXIS& axis, const DIGINPUTS& inputs,
                 const DIGOUTPUTS& outputs, AXISCOM& axiscom);

// PackIoWords for all 26 axes with the file's own model.
void PackIoWords(SystemData& data);

// Bit of output k in the packed output words of the narrow I/O set (outputs 6..8 on bits 8..10).
constexpr int NarrowOutputBit(int k) {
    return k < 6 ? k : k + 2;
}

// Names of the coded values as the tools show them; empty for a code outside the list.
std::string_view DistanceUnitName(std::int32_t code);    // "mm" ... "rad"
std::string_view TimeUnitName(std::int32_t code);        // "sec", "min", "tsample"
std::string_view SlspUnitName(std::int32_t code);        // "Slits", "Pulses"
std::string_view InputFunctionName(std::int32_t code);   // "NOFUNC", "REF", "LSL TOM", ...
std::string_view OutputFunctionName(std::int32_t code);  // "NOFUNC", "PAE", ..., "SIGN SPEC"
std::string_view StopModeName(std::int32_t code);        // "NOFUNC", "TOM", "SMA", "SMD"

}  // namespace zmu::sysdata
