// AXDE.DAT: the settings file of the older controllers' development environment (ZMU-7T and
// ZMU-9). The system-data tools write a default copy beside SYSTEM.DAT for those models: the
// generator the whole 1232-byte record, the converter its first 460 bytes. Only the jog defaults
// and the colour names have a known meaning; the other values are written as that environment
// expects them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "zmu/sysdata/files.h"

namespace zmu::sysdata {

inline constexpr std::string_view kAxdeFileName = "AXDE.DAT";
inline constexpr std::size_t kAxdeGeneratorSize = 1232;
inline constexpr std::size_t kAxdeConverterSize = 460;

#pragma pack(push, 1)
struct AxdeColourEntry {
    char name[16];
    std::int32_t shown;
};

// Every byte not named here is zero.
struct AXDE {
    std::uint8_t zero0[4];
    double jogAcceleration;  // 4
    std::uint8_t zero12[16];
    double jogVelocity;  // 28
    std::uint8_t zero36[40];
    double value76;  // 1000.0
    std::uint8_t zero84[48];
    double value132;  // 1.0
    std::uint8_t zero140[32];
    double value172;  // 1000.0
    std::uint8_t zero180[32];
    double value212;                // 100.0
    char colour220[16];             // "BLACK"
    char colour236[16];             // "LBLUE"
    AxdeColourEntry colours252[4];  // "WHITE", "LGREEN", "WHITE", "LBLUE", each shown
    char colour332[16];             // "LRED"; its shown flag is the low word of value348
    double value348;                // 10.0
    double value356;                // 1.0
    std::uint8_t zero364[28];
    double value392;  // 1.0
    std::uint8_t zero400[16];
    double value416;  // 1.0
    std::uint8_t zero424[20];
    std::int32_t value444;  // 1
    std::uint8_t zero448[12];
    std::uint8_t generatorTail[772];  // zero; the converter does not write it
};
#pragma pack(pop)

static_assert(sizeof(AxdeColourEntry) == 20);
static_assert(sizeof(AXDE) == kAxdeGeneratorSize);
static_assert(offsetof(AXDE, jogAcceleration) == 4);
static_assert(offsetof(AXDE, jogVelocity) == 28);
static_assert(offsetof(AXDE, value76) == 76);
static_assert(offsetof(AXDE, value132) == 132);
static_assert(offsetof(AXDE, value172) == 172);
static_assert(offsetof(AXDE, value212) == 212);
static_assert(offsetof(AXDE, colour220) == 220);
static_assert(offsetof(AXDE, colour236) == 236);
static_assert(offsetof(AXDE, colours252) == 252);
static_assert(offsetof(AXDE, colours252) + 3 * sizeof(AxdeColourEntry) == 312);
static_assert(offsetof(AXDE, colour332) == 332);
static_assert(offsetof(AXDE, value348) == 348);
static_assert(offsetof(AXDE, value356) == 356);
static_assert(offsetof(AXDE, zero364) == 364);
static_assert(offsetof(AXDE, value392) == 392);
static_assert(offsetof(AXDE, value416) == 416);
static_assert(offsetof(AXDE, value444) == 444);
static_assert(offsetof(AXDE, zero448) == 448);
static_assert(offsetof(AXDE, generatorTail) == kAxdeConverterSize);

// The default record with the given jog acceleration and velocity (1.0 each unless the
// generator's motor set gives its own).
AXDE MakeAxde(double jogAcceleration = 1.0, double jogVelocity = 1.0);

using AxdeBytes = std::array<std::uint8_t, kAxdeGeneratorSize>;
AxdeBytes EncodeAxde(const AXDE& record);

// Writes the first `size` bytes of the record (kAxdeGeneratorSize or kAxdeConverterSize) to
// `path`, completely or not at all.
WriteStatus SaveAxde(const std::filesystem::path& path, const AXDE& record, std::size_t size);
// The same with the errno of a failure in `error`.
WriteStatus SaveAxde(const std::filesystem::path& path, const AXDE& record, std::size_t size,
                     int& error);

}  // namespace zmu::sysdata
