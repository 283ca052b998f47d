// Names of the digital inputs and outputs ("I17", "O5", "n.a.", power-stage-module signals) and
// the file filter for controller OS images, rebuilt after every connect and desktop restore.
//
// The tables hold the larger of the two layouts: the newer models use positions 0-143 (inputs)
// and 0-161 (outputs); the ZMU-9 family keeps 8 inputs and 9 outputs for each of 26 axes
// (positions axis * 8 + k and axis * 9 + k), 208 and 234 entries.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zmu::ide {

inline constexpr int kInputNames = 208;
inline constexpr int kOutputNames = 234;
inline constexpr int kNewerInputs = 144;
inline constexpr int kNewerOutputs = 162;
inline constexpr int kIoNameLength = 32;  // with the NUL of the original fixed fields

inline constexpr char kBootableFilter[] = "Bootable files (*.btl)|*.BTL|All Files (*.*)|*.*";
inline constexpr char kElfFilter[] = "ELF files (*.elf)|*.ELF|All Files (*.*)|*.*";

struct IoNames {
    std::array<std::string, kInputNames> InputNames;
    std::string IndexInputName;
    std::array<std::string, kOutputNames> OutputNames;
    bool ExtendedIoLayout = false;
    std::string OsImageFilter;
};

// What the names depend on.
struct IoContext {
    std::uint8_t model_code = 0;
    int number_of_axes = 26;
    bool option_kvu = false;
    bool option_qrix5200 = false;
    // The count word of `rdNumDigIO` when the IDE is online and the call succeeded; nothing when
    // offline or when the call failed.
    std::optional<std::uint32_t> io_counts;
};

void BuildIoNames(IoNames& names, const IoContext& ctx);
void SetKvuIoNames(IoNames& names, const IoContext& ctx, bool on);
// Kinds 1 and 2 (kind 3, the interface-status probe, needs the controller and is the caller's).
int TestOption(IoNames& names, const IoContext& ctx, int kind);

}  // namespace zmu::ide
