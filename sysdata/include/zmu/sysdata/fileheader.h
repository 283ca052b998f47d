// The common file header: the first 1024 bytes of SYSTEM.DAT and of every task code file.
//
// The area names the file, identifies its kind, controller model and format version, and carries
// the time of writing as text. Readers recognise a file by its identification text; the host
// tools derive a one-byte model code from the same text.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace zmu::sysdata {

static_assert(std::endian::native == std::endian::little,
              "file layouts are little-endian and read by plain copies");

// ---------------------------------------------------------------------------------------------
// Layout

inline constexpr std::size_t kFileHeaderSize = 588;   // bytes used at the start of the area
inline constexpr std::size_t kFileHeaderArea = 1024;  // the body of the file begins here

#pragma pack(push, 1)
struct FileHeader {
    std::int32_t taskNumber;  // task code file: task 0..3; SYSTEM.DAT: 0
    char firstName[256];      // bare source name, or "system.dat" from the generator
    char secondName[256];     // bare output name; empty in SYSTEM.DAT
    char identification[40];  // e.g. "SYSFILE ZMU-7000 V2.60"
    char dateText[32];        // time of writing, form A or form B
};
#pragma pack(pop)

static_assert(sizeof(FileHeader) == kFileHeaderSize);
static_assert(offsetof(FileHeader, taskNumber) == 0);
static_assert(offsetof(FileHeader, firstName) == 4);
static_assert(offsetof(FileHeader, secondName) == 260);
static_assert(offsetof(FileHeader, identification) == 516);
static_assert(offsetof(FileHeader, dateText) == 556);

using HeaderArea = std::array<std::uint8_t, kFileHeaderArea>;

// ---------------------------------------------------------------------------------------------
// Models and identification texts

// The model code is a bit value so that tools can test groups of models with a mask.
using ModelCode = std::uint8_t;
inline constexpr ModelCode kModelUnknown = 0;
inline constexpr ModelCode kModelZmu7T = 1;
inline constexpr ModelCode kModelZmu9 = 2;
inline constexpr ModelCode kModelZmu7000 = 4;
inline constexpr ModelCode kModelZmu9000 = 8;
inline constexpr ModelCode kModelZmu7400 = 16;
inline constexpr ModelCode kModelZmu7100 = 32;

inline constexpr ModelCode kModelsZmu7Family = 0x35;       // ZMU-7T, -7000, -7400, -7100
inline constexpr ModelCode kModelsZmu9Family = 0x0A;       // ZMU-9, -9000
inline constexpr ModelCode kModelsOlderGeneration = 0x03;  // ZMU-7T, ZMU-9

// Every model code in table order.
inline constexpr std::array<ModelCode, 6> kAllModels = {
    kModelZmu7T, kModelZmu9, kModelZmu7000, kModelZmu9000, kModelZmu7400, kModelZmu7100};

inline constexpr bool IsOlderGeneration(ModelCode m) {
    return m != kModelUnknown && (m & kModelsOlderGeneration) == m;
}

enum class FileKind {
    SystemData,  // "SYSFILE"
    TaskCode,    // "CNC"
    OsInfo,      // "OS" (the controller's own text, as the development environment expects it)
};

inline constexpr std::string_view kFormatVersion = "V2.60";

// "ZMU-7T", "ZMU-9", ...; empty for a code outside the table.
std::string_view ModelName(ModelCode model);

// The identification text of a model and kind; empty when the model has none (code 0 or any
// value outside the table). The generator falls back to the ZMU-9 text itself.
std::string_view IdentificationText(FileKind kind, ModelCode model);

// Model code from an identification text by prefix, first match winning; the version after the
// model name is not examined.
ModelCode ModelFromIdentification(std::string_view identification);

// Model code from the identification text at offset 516 of a header.
ModelCode ModelFromSysfileHeader(const FileHeader& header);

// The system-file test of every SYSTEM.DAT reader: the identification begins "SYSFILE ZMU".
bool IsSystemFile(const FileHeader& header);

// ---------------------------------------------------------------------------------------------
// Building, encoding and decoding

// A header with every text copied bounded: at most the field size minus one characters and a
// NUL, all later bytes zero.
FileHeader MakeFileHeader(std::int32_t taskNumber, std::string_view firstName,
                          std::string_view secondName, std::string_view identification,
                          std::string_view dateText);

// Copies `text` into `field` bounded by its size, NUL-terminated, zero-filled.
void SetTextField(std::span<char> field, std::string_view text);

// The text of a NUL-terminated field, never reading past its end.
std::string_view TextField(std::span<const char> field);

// The 1024-byte area: the header followed by zeros.
HeaderArea EncodeHeaderArea(const FileHeader& header);

// The header from the first 1024 bytes of a file. False when fewer than 1024 bytes are given
// (a header that cannot be read whole is not used at all).
bool DecodeHeaderArea(std::span<const std::uint8_t> bytes, FileHeader& header);

// ---------------------------------------------------------------------------------------------
// Date texts

// Source of the current local time. Programs use the local time; tests install a fixed one.
using DateClock = std::function<std::tm()>;

std::tm LocalTimeNow();

// Replaces the clock used by GetDateText and CurrentDateTextB; an empty function restores the
// local time. Not thread-safe: meant for tests that set it once before writing files.
void SetDateClock(DateClock clock);

// Form A: "Fri Jun 05 08:04:09: 2015" (month names with "Mai" for the fifth month).
std::string FormatDateTextA(const std::tm& time);

// Form B, the C library's ctime text: "Fri Jun  5 08:04:09 2015\n".
std::string FormatDateTextB(const std::tm& time);

// Form A of the clock's current time in a static buffer, overwritten by the next call.
const char* GetDateText();

// Form B of the clock's current time.
std::string CurrentDateTextB();

}  // namespace zmu::sysdata
