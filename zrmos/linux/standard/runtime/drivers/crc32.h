// CRC-32 of IEEE 802.3 (polynomial 0x04C11DB7 taken least significant bit first, initial value
// 0xFFFFFFFF, final complement), the checksum of the flash parameter block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zmu::runtime {

// The low `bits` bits of `value` in reverse order (bits 1 to 32).
std::uint32_t Reflect(std::uint32_t value, int bits);
// Builds the table of the 256 byte remainders. Get_CRC builds it itself when it has not been
// built yet.
void Init_CRC32_Table();
// The checksum of `length` bytes.
std::uint32_t Get_CRC(const void* bytes, std::size_t length);

}  // namespace zmu::runtime
