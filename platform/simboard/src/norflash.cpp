#include "zmu/simboard/norflash.h"

#include <cstring>
#include <stdexcept>

namespace zmu::simboard {

NorFlash::NorFlash(BusClock& clock, std::span<uint8_t> storage, Config cfg)
    : clock_(clock), storage_(storage), cfg_(std::move(cfg)), protected_(cfg_.sectors.size(), false) {
    uint64_t total = 0;
    for (uint32_t s : cfg_.sectors) total += s;
    if (total != cfg_.chip_size || storage_.size() != 2ull * cfg_.chip_size)
        throw std::invalid_argument("flash geometry does not match its storage");
}

uint16_t NorFlash::cell(int chip, uint32_t word) const {
    const uint8_t* p = storage_.data() + 4ull * word + 2 * chip;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void NorFlash::set_cell(int chip, uint32_t word, uint16_t v) {
    uint8_t* p = storage_.data() + 4ull * word + 2 * chip;
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint32_t NorFlash::sector_start(int sector) const {
    uint32_t a = 0;
    for (int i = 0; i < sector; ++i) a += cfg_.sectors[i];
    return a;
}

int NorFlash::sector_of(uint32_t chip_byte) const {
    uint32_t a = 0;
    for (std::size_t i = 0; i < cfg_.sectors.size(); ++i) {
        if (chip_byte < a + cfg_.sectors[i]) return static_cast<int>(i);
        a += cfg_.sectors[i];
    }
    return -1;
}

void NorFlash::erase_sector(int chip, int sector) {
    if (sector < 0 || protected_[sector]) return;
    uint32_t first = sector_start(sector) / 2, words = cfg_.sectors[sector] / 2;
    for (uint32_t w = first; w < first + words; ++w) set_cell(chip, w, 0xFFFF);
}

uint16_t NorFlash::chip_read(int chip, uint32_t word, uint64_t t) {
    Chip& c = chips_[chip];
    if (c.mode == Mode::Busy) {
        if (t < c.busy_until) {
            c.toggle = !c.toggle;
            return static_cast<uint16_t>(c.busy_status | (c.toggle ? 0x40 : 0));
        }
        c.mode = Mode::Read;
    }
    if (c.mode == Mode::Autoselect) {
        switch (word & 0xFF) {
        case 0: return cfg_.manufacturer;
        case 1: return cfg_.device;
        case 2: {
            int s = sector_of(word * 2);
            return (s >= 0 && protected_[s]) ? 1 : 0;
        }
        case 3: return cfg_.extended_id;
        default: return 0;
        }
    }
    return cell(chip, word);
}

void NorFlash::chip_write(int chip, uint32_t word, uint16_t v, uint64_t t) {
    Chip& c = chips_[chip];
    if (c.mode == Mode::Busy) {
        if (t < c.busy_until) return;  // commands are ignored while busy
        c.mode = Mode::Read;
    }
    uint32_t a = word & 0x7FFF;  // the chip decodes the unlock addresses on A0-A14
    uint8_t cmd = static_cast<uint8_t>(v);
    auto busy = [&](uint64_t ns, uint16_t dq7) {
        if (ns == 0) return;
        c.mode = Mode::Busy;
        c.busy_until = t + ns;
        c.busy_status = dq7;
    };
    if (c.seq == Seq::Program) {
        c.seq = Seq::Idle;
        int s = sector_of(word * 2);
        if (s >= 0 && !protected_[s]) {
            set_cell(chip, word, static_cast<uint16_t>(cell(chip, word) & v));
            busy(cfg_.program_ns, static_cast<uint16_t>(~v & 0x80));
        }
        return;
    }
    if (cmd == 0xF0) {
        c.mode = Mode::Read;
        c.seq = Seq::Idle;
        return;
    }
    switch (c.seq) {
    case Seq::Idle:
        c.seq = (a == 0x5555 && cmd == 0xAA) ? Seq::Unlock1 : Seq::Idle;
        return;
    case Seq::Unlock1:
        c.seq = (a == 0x2AAA && cmd == 0x55) ? Seq::Unlock2 : Seq::Idle;
        return;
    case Seq::Unlock2:
        c.seq = Seq::Idle;
        if (a != 0x5555) return;
        if (cmd == 0x90) c.mode = Mode::Autoselect;
        if (cmd == 0xA0) c.seq = Seq::Program;
        if (cmd == 0x80) c.seq = Seq::EraseSetup;
        return;
    case Seq::EraseSetup:
        c.seq = (a == 0x5555 && cmd == 0xAA) ? Seq::EraseUnlock1 : Seq::Idle;
        return;
    case Seq::EraseUnlock1:
        c.seq = (a == 0x2AAA && cmd == 0x55) ? Seq::EraseUnlock2 : Seq::Idle;
        return;
    case Seq::EraseUnlock2:
        c.seq = Seq::Idle;
        c.mode = Mode::Read;
        if (cmd == 0x10 && a == 0x5555) {
            for (std::size_t s = 0; s < cfg_.sectors.size(); ++s) erase_sector(chip, static_cast<int>(s));
            busy(cfg_.chip_erase_ns, 0);
        } else if (cmd == 0x30) {
            erase_sector(chip, sector_of(word * 2));
            busy(cfg_.sector_erase_ns, 0);
        }
        return;
    case Seq::Program:
        return;
    }
}

uint16_t NorFlash::read16(uint32_t off) {
    uint64_t t = clock_.access();
    if (off >= storage_.size() || (off & 1)) return 0;
    return chip_read(static_cast<int>((off >> 1) & 1), off / 4, t);
}

uint8_t NorFlash::read8(uint32_t off) { return static_cast<uint8_t>(read16(off & ~1u) >> (8 * (off & 1))); }

uint32_t NorFlash::read32(uint32_t off) {
    uint64_t t = clock_.access();
    if (off >= storage_.size() || (off & 3)) return 0;
    return chip_read(0, off / 4, t) | static_cast<uint32_t>(chip_read(1, off / 4, t)) << 16;
}

void NorFlash::write16(uint32_t off, uint16_t v) {
    uint64_t t = clock_.access();
    if (off >= storage_.size() || (off & 1)) return;
    chip_write(static_cast<int>((off >> 1) & 1), off / 4, v, t);
}

void NorFlash::write32(uint32_t off, uint32_t v) {
    uint64_t t = clock_.access();
    if (off >= storage_.size() || (off & 3)) return;
    chip_write(0, off / 4, static_cast<uint16_t>(v), t);
    chip_write(1, off / 4, static_cast<uint16_t>(v >> 16), t);
}

}  // namespace zmu::simboard
