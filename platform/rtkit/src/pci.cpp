// Card discovery and card windows over the virtual cards.
#include "zmu/rtkit/pci.h"

#include "zmu/simboard/vcard.h"
#include "zmu/rtkit/interrupt.h"
#include "zmu/simboard/hostwindows.h"
#include "zmu/simboard/norflash.h"
#include "zmu/simboard/pio.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <string>

namespace zmu::rtkit {

namespace vc = board::vcard;

namespace {

constexpr unsigned kMaxCard = 256 * 32 - 1;  // bus 255, slot 31

uint32_t config_read(const uint8_t* cfg, uint32_t reg) {
    const uint8_t* p = cfg + (reg & 0xFCu);
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The 256 I/O ports of a TX49 card, decoded onto its register page:
// port +8 reads the bank register and takes the boot mode for the next
// reset; a write to port +0 with bit 0 set resets the board processor: the
// board latches what its RAM window shows from the boot value (the flash in
// flash mode) and the board program is asked to reset. Other ports keep what
// was written to them.
class IoPorts : public board::Reg32Block {
  public:
    explicit IoPorts(vc::VcardRegs& regs) : regs_(regs) {}

    uint32_t size() const override { return 0x100; }
    uint32_t read32(uint32_t off) override {
        if (off >= 0x100) return 0;
        if ((off & ~3u) == kPortBank) return vc::word(regs_.bank).load(std::memory_order_acquire);
        return shadow_[off / 4];
    }

  protected:
    uint32_t written(uint32_t off) override { return off < 0x100 ? shadow_[off / 4] : 0; }
    void store(uint32_t off, uint32_t v, uint32_t mask) override {
        if (off >= 0x100) return;
        shadow_[off / 4] = v;
        if (off == kPortBank) {
            vc::word(regs_.boot_value).store(v, std::memory_order_release);
        } else if (off == kPortReset && (mask & 0xFFu) && (v & 1u)) {
            const uint32_t boot =
                vc::word(regs_.boot_value).load(std::memory_order_acquire) & 0xFFu;
            vc::word(regs_.window_mode)
                .store(boot == vc::kBootFlashMode ? vc::kWindowFlash : vc::kWindowRam,
                       std::memory_order_release);
            vc::word(regs_.reset_request).fetch_add(1, std::memory_order_acq_rel);
            vc::futex_wake(regs_.reset_request);
        }
    }

  private:
    vc::VcardRegs& regs_;
    uint32_t shadow_[0x40] = {};
};

}  // namespace

uint32_t PciFunction::config_dword(uint32_t reg) const {
    return config_read(config.data(), reg);
}

// Operation times of the simulated flash chips as the host sees them.
constexpr uint64_t kFlashProgramNs = 2'000;
constexpr uint64_t kFlashSectorEraseNs = 200'000;
constexpr uint64_t kFlashChipEraseNs = 2'000'000;

struct Card::Windows {
    explicit Windows(vc::VcardRegs& regs) : registers(regs, vc::monotonic_ns), ports(regs) {}
    simboard::HostRegisterWindow registers;
    IoPorts ports;
    // The RAM window as bus cycles, with the flash chips of the type and faults it was made for.
    simboard::BusClock flash_clock{[] { return static_cast<uint64_t>(vc::monotonic_ns()); }};
    std::unique_ptr<simboard::NorFlash> flash;
    std::unique_ptr<simboard::HostRamWindow> ram_bus;
    std::string flash_chip;
    uint32_t flash_fault = 0;
};

Card::Card(PciLocation location, std::shared_ptr<vc::Card> card)
    : location_(location),
      card_(std::move(card)),
      windows_(std::make_unique<Windows>(card_->regs())) {}

Card::~Card() = default;

bool Card::replaced() const {
    return card_->replaced();
}

PciFunction Card::function() const {
    PciFunction f;
    f.location = location_;
    std::memcpy(f.config.data(), card_->regs().pci_config, f.config.size());
    return f;
}

std::span<uint8_t> Card::ram() const {
    return {card_->ram(), card_->ram_size()};
}
board::RegBlock& Card::registers() const {
    return windows_->registers;
}
board::RegBlock& Card::io_ports() const {
    return windows_->ports;
}

board::RegBlock& Card::ram_bus() {
    Windows& w = *windows_;
    const std::string chip = card_->flash_chip();
    const uint32_t fault = vc::word(card_->regs().flash_fault).load(std::memory_order_acquire);
    if (w.ram_bus && chip == w.flash_chip && fault == w.flash_fault) return *w.ram_bus;
    w.ram_bus.reset();
    w.flash.reset();
    w.flash_chip = chip;
    w.flash_fault = fault;
    if (const simboard::FlashChipType* type = simboard::FindFlashChip(chip)) {
        simboard::NorFlash::Config cfg = simboard::NorFlash::Config::of(*type);
        cfg.program_ns = kFlashProgramNs;
        cfg.sector_erase_ns = kFlashSectorEraseNs;
        cfg.chip_erase_ns = kFlashChipEraseNs;
        cfg.never_ready = (fault & vc::kFlashNeverReady) != 0;
        try {
            w.flash = std::make_unique<simboard::NorFlash>(
                w.flash_clock, card_->map_flash(2 * type->chip_size), cfg);
        } catch (const std::exception&) {
            w.flash.reset();  // no flash object: the window shows no flash in flash mode
        }
    }
    w.ram_bus = std::make_unique<simboard::HostRamWindow>(card_->regs(), ram(), w.flash.get());
    return *w.ram_bus;
}

uint32_t Card::read_config(uint32_t reg) const {
    return config_read(card_->regs().pci_config, reg);
}

void Card::write_config(uint32_t reg, uint32_t value) {
    reg &= 0xFCu;
    if (reg == 0x00 || reg == 0x08 || reg == 0x2C) return;  // identification: read-only
    uint8_t* p = card_->regs().pci_config + reg;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

std::unique_ptr<DeviceInterrupt> Card::create_interrupt(std::function<void()> handler) {
    return std::unique_ptr<DeviceInterrupt>(new DeviceInterrupt(card_, std::move(handler)));
}

PciBus::PciBus(unsigned first_card, unsigned card_count)
    : first_(first_card > kMaxCard ? kMaxCard + 1 : first_card),
      count_(first_ > kMaxCard ? 0 : std::min(card_count, kMaxCard + 1 - first_)) {}

namespace {

// The other PCI cards that the card's board program simulates: functions 1 to 7 of its slot.
void AddPeers(const vc::VcardRegs& regs, PciLocation at, std::vector<PciFunction>& out) {
    const uint32_t count = std::min<uint32_t>(
        std::atomic_ref<const uint32_t>(regs.pci_peer_count).load(std::memory_order_acquire),
        static_cast<uint32_t>(vc::kMaxPciPeers));
    for (uint32_t k = 0; k < count; ++k) {
        PciFunction f;
        std::memcpy(f.config.data(), regs.pci_peers[k], vc::kPciPeerHeaderSize);
        const uint16_t vendor = static_cast<uint16_t>(f.vendor_device());
        if (vendor == 0xFFFF || vendor == 0) continue;
        f.location = at;
        f.location.function = k + 1;
        out.push_back(f);
    }
}

}  // namespace

std::vector<PciFunction> PciBus::scan() const {
    std::vector<PciFunction> out;
    for (unsigned n = first_; n < first_ + count_; ++n) {
        PciFunction f;
        try {
            vc::Card card = vc::Card::open(n);
            std::memcpy(f.config.data(), card.regs().pci_config, f.config.size());
            uint16_t vendor = static_cast<uint16_t>(f.vendor_device());
            if (vendor == 0xFFFF || vendor == 0) continue;  // no function answers
            f.location = location_of(n);
            out.push_back(f);
            AddPeers(card.regs(), f.location, out);
        } catch (const std::exception&) {
            continue;  // no card, or one that is not set up (yet)
        }
    }
    return out;
}

std::vector<PciFunction> PciBus::find(std::span<const uint32_t> ids) const {
    std::vector<PciFunction> out;
    for (PciFunction& f : scan()) {
        for (uint32_t id : ids) {
            if (id != 0 && id == f.vendor_device()) {
                out.push_back(f);
                break;
            }
        }
    }
    return out;
}

std::unique_ptr<Card> PciBus::open(const PciLocation& at, std::error_code* ec) const {
    unsigned n = at.bus * 32 + at.slot;
    if (at.function != 0 || at.slot >= 32 || at.bus > 255 || n < first_ || n >= first_ + count_) {
        if (ec) *ec = std::make_error_code(std::errc::no_such_device);
        return nullptr;
    }
    try {
        auto card = std::make_shared<vc::Card>(vc::Card::open(n));
        if (ec) ec->clear();
        return std::unique_ptr<Card>(new Card(at, std::move(card)));
    } catch (const std::system_error& e) {
        if (ec) *ec = e.code();
    } catch (const std::exception&) {
        if (ec) *ec = std::make_error_code(std::errc::no_such_device);
    }
    return nullptr;
}

}  // namespace zmu::rtkit
