// The Interbus master's blocks and requests: the 2056-byte configuration and diagnostic blocks
// that the option commands deliver (and that a configuration file holds unchanged), and the
// integer requests of object type 500. The host's panel and the board's simulated bus both use
// this header, so the layout and the request numbers are written down once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zmu::wire::interbus {

inline constexpr std::size_t kBlockSize = 2056;
inline constexpr std::size_t kMaxDevices = 512;
inline constexpr std::size_t kIdentSize = 40;
inline constexpr std::size_t kDateSize = 32;
// The identification text of a valid block.
inline constexpr char kIdent[] = "IBS-UART T5 CFG V2.60";

// Little-endian; the device count and the entries are read by byte offset.
struct Block {
    std::uint8_t header[516];              // 0: the common file header area (not read)
    char ident[kIdentSize];                // 516: identification text, NUL-terminated
    char date[kDateSize];                  // 556: date text, NUL-terminated
    std::uint8_t rsv588[436];              // 588
    std::uint8_t count[4];                 // 1024: int32 device count
    std::uint8_t rsv1028[4];               // 1028
    std::uint8_t devices[kMaxDevices][2];  // 1032: byte 0 length code (bits 0-4) or error flags,
                                           //       byte 1 ID code
};
static_assert(sizeof(Block) == kBlockSize);
static_assert(std::is_standard_layout_v<Block>);
static_assert(offsetof(Block, ident) == 516);
static_assert(offsetof(Block, date) == 556);
static_assert(offsetof(Block, count) == 1024);
static_assert(offsetof(Block, devices) == 1032);

inline constexpr std::size_t kIdentOffset = offsetof(Block, ident);
inline constexpr std::size_t kDateOffset = offsetof(Block, date);
inline constexpr std::size_t kCountOffset = offsetof(Block, count);
inline constexpr std::size_t kDevicesOffset = offsetof(Block, devices);

// Error flags of a diagnostic entry's byte 0.
inline constexpr std::uint8_t kFlagPf = 0x80;
inline constexpr std::uint8_t kFlagCrc = 0x40;
inline constexpr std::uint8_t kFlagRec = 0x20;

// The integer requests: object type 500, data type 2, sub-index 0.
inline constexpr std::int32_t kDataType = 2;
inline constexpr std::int32_t kMasterDevice = 768;
inline constexpr std::int32_t kErrorDevice = 1024;
enum Index : std::int32_t {
    kRunFlag = 769,
    kRecovery = 770,
    kInitialise = 771,
    kRunning = 772,
    kDiagnostics = 774,
    kErrorRegister = 1280,
};

}  // namespace zmu::wire::interbus
