// Configuration bitstream of the simulated FPGA.
//
// The real board's FPGA design is a build input delivered with the board.
// The simulated FPGA accepts a bitstream of its own, self-checking format,
// received bit by bit on the passive-serial configuration port:
//
//   any number of 0xFF bytes      preamble, ignored
//   "ZMUSFPGA"                    8 bytes, sync
//   uint16 major, uint16 minor    function version reported in the
//                                 identification registers after configuration
//   uint32 n                      length of the design body (at most 1 MiB)
//   n bytes                       design body (opaque)
//   uint32 crc                    CRC-32 (zlib) over sync, versions, length, body
//
// All numbers little-endian. A wrong sync byte or length, or a wrong CRC,
// makes the FPGA drop its status-good line (nSTATUS); a correct CRC raises
// configuration done (CONF_DONE).
#pragma once

#include <cstdint>
#include <vector>

namespace zmu::simboard {

// CRC-32 as in zlib (reflected polynomial 0x04C11DB7, initial and final inversion).
uint32_t crc32(const uint8_t* data, std::size_t n, uint32_t crc = 0);

// A bitstream with `preamble` 0xFF bytes, the given versions and a
// deterministic pseudo-random design body of `body` bytes.
std::vector<uint8_t> make_bitstream(uint16_t major, uint16_t minor, uint32_t body,
                                    uint32_t preamble = 16);

// Receives a bitstream byte by byte.
class BitstreamReceiver {
  public:
    enum class State { Sync, Receiving, Done, Error };

    void reset() { *this = BitstreamReceiver(); }
    State feed(uint8_t byte);
    State state() const { return state_; }
    uint16_t major() const { return major_; }
    uint16_t minor() const { return minor_; }

  private:
    State state_ = State::Sync;
    uint32_t pos_ = 0;      // bytes of the stream after the preamble
    uint32_t body_ = 0;     // design body length
    uint32_t crc_ = 0;      // running CRC
    uint32_t got_crc_ = 0;  // received CRC
    uint8_t head_[16] = {};
    uint16_t major_ = 0, minor_ = 0;
};

}  // namespace zmu::simboard
