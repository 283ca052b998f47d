// Host memory objects: values and scanner data copied into host memory at physical addresses
// that the host publishes, through the board processor's memory window onto the PCI bus (128 MiB
// at the uncached CPU address 0xB0000000; register 0x150 of the processor's PCI controller
// selects which 128 MiB of the bus it shows). The resource object type gives access to them:
// resource 300 is the address table, 301 to 308 single values, 81 and 82 the scanner's buffer and
// its unread data.
//
// Every copy stays inside one 128 MiB window position (a piece that would cross it is split and
// the window re-selected) and inside the scanner's buffer; without the window nothing is copied.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zmu::tasks {

inline constexpr int kHostMemTableEntries = 64;
// Physical addresses of host buffers by index (resource 300, word SI); 0 none.
extern std::uint32_t HostMemPhysAdr[kHostMemTableEntries];

// Copies between controller bytes and host memory at a physical address: false when the board
// has no host-memory window (nothing copied).
bool HostMemWrite(std::uint32_t physical, const std::uint8_t* from, std::uint32_t bytes);
bool HostMemRead(std::uint32_t physical, std::uint8_t* to, std::uint32_t bytes);

// Resources 301, 302, 304, 305 and 308: `bytes` at table word `index` + `offset`. 4, or 1 when
// the table word is 0 or there is no window.
std::int32_t HostMemValueRead(std::int32_t offset, std::int32_t index, std::uint32_t bytes,
                              void* data);
std::int32_t HostMemValueWrite(std::int32_t offset, std::int32_t index, std::uint32_t bytes,
                               const void* data);
// Resources 81 and 82: the scanner's buffer from its start, or its unread data (released as it
// is copied), to host address `physical`, at most `length` bytes: the bytes copied; -1 refused.
std::int32_t HostMemWriteBlock(std::uint32_t physical, std::int32_t length);
std::int32_t HostMemWriteScanData(std::uint32_t physical, std::int32_t length);

}  // namespace zmu::tasks
