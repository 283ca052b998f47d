/*
 * Makes a simulated FPGA configuration image and checks one that arrives byte by byte. Both sides
 * share one layout: a 0xFF preamble, eight sync bytes, major, minor and body length, the body,
 * then a CRC-32 over everything from the first sync byte on, with numbers stored low byte first.
 * make_bitstream builds it in one go, while the receiver's feed keeps a running CRC and its
 * position between calls and ends in Done or Error.
 */
#include "zmu/simboard/bitstream.h"

#include <array>
#include <cstring>

namespace zmu::simboard {

namespace {

constexpr char kSync[8] = {'Z', 'M', 'U', 'S', 'F', 'P', 'G', 'A'};
constexpr uint32_t kMaxBody = 1u << 20;

constexpr std::array<uint32_t, 256> make_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr auto kTable = make_table();

uint32_t crc_update(uint32_t crc, uint8_t b) {
    return kTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

}  // namespace

// The inversions at both ends cancel between calls, so data can be summed in pieces by passing the
// previous result as crc; 0 starts a new sum.
uint32_t crc32(const uint8_t* data, std::size_t n, uint32_t crc) {
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = crc_update(crc, data[i]);
    return ~crc;
}

std::vector<uint8_t> make_bitstream(uint16_t major, uint16_t minor, uint32_t body,
                                    uint32_t preamble) {
    std::vector<uint8_t> s(preamble, 0xFF);
    std::size_t start = s.size();
    s.insert(s.end(), kSync, kSync + 8);
    auto put = [&s](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(major, 2);
    put(minor, 2);
    put(body, 4);
    uint32_t x = 0x12345678u ^ (uint32_t{major} << 16 | minor);
    for (uint32_t i = 0; i < body; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s.push_back(static_cast<uint8_t>(x));
    }
    put(crc32(s.data() + start, s.size() - start), 4);
    return s;
}

BitstreamReceiver::State BitstreamReceiver::feed(uint8_t b) {
    if (state_ == State::Done || state_ == State::Error) return state_;
    if (state_ == State::Sync) {
        if (b == 0xFF) return state_;
        state_ = State::Receiving;
        crc_ = ~0u;
    }
    if (pos_ < 16) {
        if (pos_ < 8 && b != static_cast<uint8_t>(kSync[pos_])) return state_ = State::Error;
        head_[pos_] = b;
        crc_ = crc_update(crc_, b);
        ++pos_;
        if (pos_ == 16) {
            major_ = static_cast<uint16_t>(head_[8] | head_[9] << 8);
            minor_ = static_cast<uint16_t>(head_[10] | head_[11] << 8);
            std::memcpy(&body_, head_ + 12, 4);  // little-endian host
            // The limit also keeps body_end + 3 far from a 32-bit overflow.
            if (body_ > kMaxBody) return state_ = State::Error;
        }
        return state_;
    }
    uint32_t body_end = 16 + body_;
    if (pos_ < body_end) {
        crc_ = crc_update(crc_, b);
    } else {
        // With a body of 100 bytes, body_end is 116 and the CRC lies at positions 116 to 119; the
        // byte at 119 decides the outcome.
        got_crc_ |= uint32_t{b} << (8 * (pos_ - body_end));
        if (pos_ == body_end + 3) {
            ++pos_;
            return state_ = (got_crc_ == ~crc_) ? State::Done : State::Error;
        }
    }
    ++pos_;
    return state_;
}

}  // namespace zmu::simboard
