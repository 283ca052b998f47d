// The flash parameter block: per-axis configuration words copied from the system data, a host
// parameter area with the output offsets, a write counter and a CRC-32, 564 bytes in the
// board's NOR flash ("physmap-flash.0", the data area at the fourth partition). The sample cycle
// loads it at start-up, the configuration check compares it with the system data, and two
// special commands write it back.
//
// The data area holds two copies in two erase blocks (one when the partition has room for one
// only). A write erases and writes the copy that does not hold the block in use, from one
// complete image whose CRC it computed, and reads it back; a read takes the copy with a correct
// CRC and the higher write counter. So a write that is cut off (a power loss, a failed erase or
// program) leaves the previous block in the flash, and the RAM block keeps the parameters in use
// until a write has succeeded.
#pragma once

namespace zmu::board {
struct FlashErase;
}

namespace zmu::runtime {

// Finds the flash device and the data offset (once); non-zero when the flash is usable.
int Open_Flash();
// 0, or -1 when the block could not be read. `check`: a flash without a good copy loads as zero
// (`ifs` bit 0 clear; `epc` the write counter). Without it, such a flash leaves the block in use.
int ReadFLASHDATA(int check);
// 0, or -1 when the block could not be written. `keep` 0 first takes the axis words from the
// system data; 1 writes the block as it stands.
int WriteFLASHDATA(int keep);
// The completion of an erase request (its `priv` is the waiting completion).
void zmu_flash_erase_callback(zmu::board::FlashErase* request);
// Compares block and system data per axis: `axst` bit 9 set on a mismatch, cleared on a match.
void CheckConfiguration();

}  // namespace zmu::runtime
