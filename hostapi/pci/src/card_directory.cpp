/*
 * Finds the mailbox in the RAM window and turns the position and size words in it into pointers
 * that the rest of the library uses. InitMxiDevice drives this: GetpMxiDev locates and attaches
 * the mailbox, LocateDirectory resolves the areas, and then the bus frequency, the PCI table and
 * the console semaphore are set up. The pointers refer directly to the mapped window, so they must
 * be cleared before or together with the mapping.
 */
#include "card_directory.h"

#include <cstring>
#include <span>

#include "card_console.h"
#include "card_control.h"
#include "card_link.h"
#include "card_windows.h"
#include "kit.h"
#include "zmu/board/regblock.h"
#include "zmu/wire/access.h"
#include "zmu/wire/axes.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/mxidev.h"

namespace zmu::zmut5 {

namespace wire = zmu::wire;

namespace {

// Where MXIDEV lies in the RAM window.
constexpr std::size_t kMxiAtBank0 = 0xC0000;  // TX49, bank register 0
constexpr std::size_t kMxiOnGt64115 = 0x20000;

// Directory words of MXIDEV (byte offsets from its start).
constexpr std::size_t kDirBusFrequency = offsetof(wire::MxiDev, busclock);
constexpr std::size_t kDirGdc = offsetof(wire::MxiDev, gdcpos);
constexpr std::size_t kDirGdcStride = offsetof(wire::MxiDev, gdcsize);
constexpr std::size_t kDirSysGlobal = offsetof(wire::MxiDev, sysglobalpos);
constexpr std::size_t kDirSysGlobalSize = offsetof(wire::MxiDev, sysglobalsize);
constexpr std::size_t kDirOstrace = offsetof(wire::MxiDev, ostracepos);
constexpr std::size_t kDirHandshake = offsetof(wire::MxiDev, handshakepos);
constexpr std::size_t kDirPciConfig = offsetof(wire::MxiDev, pcicfgpos);
constexpr std::size_t kCiOffset = offsetof(wire::MxiDev, CI);
constexpr std::size_t kCdOffset = offsetof(wire::MxiDev, CD);
// Each area of the directory is a position word followed by its size word.
static_assert(offsetof(wire::MxiDev, ostracesize) == kDirOstrace + 4);
static_assert(offsetof(wire::MxiDev, handshakesize) == kDirHandshake + 4);
static_assert(offsetof(wire::MxiDev, pcicfgsize) == kDirPciConfig + 4);

// The host reads GDC words up to the end of the last one it takes directly (stppos).
constexpr std::int32_t kGdcBytesRead = offsetof(wire::GdC, stppos) + sizeof(wire::GdC::stppos);
constexpr std::size_t kPciConfigHeaderSize = 64;
constexpr std::int32_t kPciConfigTableSize = wire::kPciCfgAreaSize;
// The number of 64-byte headers the table holds, which is where GetConfigs stops.
constexpr std::int32_t kPciConfigHeaders = wire::kPciCfgAreaSize / kPciConfigHeaderSize;

// TX49 reset and bank ports (device 3).
constexpr std::uint32_t kPortBank = rtkit::kPortBank;

}  // namespace

// Resets the pointers and their sizes together, so that no size outlives its area. The last bank
// register value is kept.
void CardDirectory::Clear() {
    gdc_ = nullptr;
    gdc_stride_ = 0;
    ci_ = nullptr;
    cd_ = nullptr;
    sysglobal_ = nullptr;
    ostrace_ = nullptr;
    ostrace_size_ = 0;
    handshake_ = nullptr;
    handshake_size_ = 0;
    pcicfg_ = nullptr;
    pcicfg_size_ = 0;
}

// On a TX49 the bank register decides the place: bank 2 puts the mailbox at offset 0, bank 0 at
// 0xC0000, and other values mean there is none. The register is read on each call because a soft
// reset writes its boot value to that same port.
std::byte* CardDirectory::GetpMxiDev() {
    std::size_t at = 0;
    bool present = false;
    const std::span<std::byte> ram = windows_.RamWindow();
    const std::int32_t bridge = windows_.GetPciBridgeType();
    if (bridge == kBridgeTx49 && ram.data() != nullptr && windows_.Ports() != nullptr) {
        register_bank_ = static_cast<std::int32_t>(windows_.Ports()->read32(kPortBank));
        if (register_bank_ == 2) {
            present = true;
        } else if (register_bank_ == 0) {
            at = kMxiAtBank0;
            present = true;
        }
    } else if (bridge == kBridgeGt64115 && ram.data() != nullptr) {
        at = kMxiOnGt64115;
        present = true;
    }
    // The whole mailbox must lie inside the window, not just its start. Detaching on failure keeps
    // the link from using an earlier address.
    if (!present || !wire::fits(ram.size(), at, wire::kMxiDevSize)) {
        link_.mailbox().detach();
        return nullptr;
    }
    std::byte* const mailbox = ram.data() + at;
    // A mailbox already attached at this address is not attached again, so repeated calls only
    // confirm the location.
    if (mailbox != link_.mxidev() && !link_.mailbox().attach(mailbox, windows_.Doorbell()))
        return nullptr;
    return mailbox;
}

void CardDirectory::LocateDirectory() {
    std::byte* const ram = windows_.RamWindow().data();
    const std::size_t ram_size = windows_.RamWindow().size();
    // The mask reduces the position word to an offset within the RAM window. With a mask of
    // 0xFFFFF, for example, 0xA0012340 would become 0x12340.
    const auto position = [&](std::size_t word) {
        return wire::load<std::uint32_t>(link_.mxidev(), word) &
               static_cast<std::uint32_t>(windows_.GetOffsetDpramMask());
    };
    // An area of the directory: its place in the window, or null when it does not lie wholly
    // inside the window (position 0 is the mailbox itself and names no area).
    const auto area = [&](std::uint32_t pos, std::int64_t size) -> std::byte* {
        if (pos == 0 || size <= 0 || !wire::fits(ram_size, pos, static_cast<std::size_t>(size)))
            return nullptr;
        return ram + pos;
    };

    const std::uint32_t gdc = position(kDirGdc);
    // The stride comes from the board and is checked before any record address is built from it.
    const std::int32_t stride = wire::load<std::int32_t>(link_.mxidev(), kDirGdcStride);
    gdc_ = nullptr;
    gdc_stride_ = 0;
    // A record must reach at least to the last field read directly, and stride and start must be
    // multiples of 8 so that every axis's record starts on an 8-byte boundary. The area check
    // covers the records of all axes at once; its product is formed in 64 bits because a large
    // stride times the axis count would overflow 32.
    if (stride >= kGdcBytesRead && stride % 8 == 0 && gdc % 8 == 0 &&
        area(gdc, static_cast<std::int64_t>(stride) * wire::kMaxAxes) != nullptr) {
        gdc_ = ram + gdc;
        gdc_stride_ = stride;
    }
    // Its size serves only for the check and is not kept.
    sysglobal_ =
        area(position(kDirSysGlobal), wire::load<std::int32_t>(link_.mxidev(), kDirSysGlobalSize));
    // Relies on the size word directly following the position word. A rejected area gets size 0,
    // so a null pointer never comes with a nonzero size.
    const auto sized_area = [&](std::size_t word, std::byte*& p, std::int32_t& size) {
        size = wire::load<std::int32_t>(link_.mxidev(), word + 4);
        p = area(position(word), size);
        if (p == nullptr) size = 0;
    };
    sized_area(kDirOstrace, ostrace_, ostrace_size_);
    sized_area(kDirHandshake, handshake_, handshake_size_);
    sized_area(kDirPciConfig, pcicfg_, pcicfg_size_);
}

// The order matters: the directory can be read only once the mailbox is attached, and GetConfigs
// needs the table pointer that LocateDirectory sets.
std::int32_t CardDirectory::InitMxiDevice() {
    link_.mailbox().reset_steps();
    const std::int32_t default_frequency = windows_.GetPciBridgeType() == kBridgeGt64115
                                               ? kDefaultFrequencyGt64115
                                               : kDefaultFrequencyTx49;
    if (GetpMxiDev() == nullptr) {
        gdc_ = nullptr;
        gdc_stride_ = 0;
        ci_ = nullptr;
        cd_ = nullptr;
        // Delays still need a frequency when there is no mailbox to supply one.
        control_.SetCpuBusFrequency(default_frequency);
        return 39;
    }
    ci_ = reinterpret_cast<std::int32_t*>(link_.mxidev() + kCiOffset);
    cd_ = reinterpret_cast<double*>(link_.mxidev() + kCdOffset);
    LocateDirectory();
    const std::int32_t frequency = wire::load<std::int32_t>(link_.mxidev(), kDirBusFrequency);
    // A zero or negative value from the board is replaced by the default of the bridge type.
    control_.SetCpuBusFrequency(frequency > 0 ? frequency : default_frequency);
    // The result is not used, so a board without a PCI table still initializes with 0.
    if (windows_.GetPciBridgeType() == kBridgeTx49) GetConfigs();
    console_.ResetTermIOSema();
    return 0;
}

std::int32_t CardDirectory::GetConfigs() {
    // The size must match exactly, since the number of headers written is derived from the
    // constant and not from the board's word.
    if (pcicfg_ == nullptr || pcicfg_size_ != kPciConfigTableSize) return -1;
    std::int32_t written = 0;
    for (const rtkit::PciFunction& f : ScanBus()) {
        if (written == kPciConfigHeaders) break;
        // Headers are packed without gaps: the third function found, with written = 2, goes to
        // offset 128. Only the first 64 bytes of each function's configuration are copied.
        std::memcpy(pcicfg_ + kPciConfigHeaderSize * written, f.config.data(),
                    kPciConfigHeaderSize);
        ++written;
    }
    return written;
}

// Axis 3 lies three strides after the first record. The axis limit is the one LocateDirectory used
// for its area check, so an accepted axis stays inside the window.
std::byte* CardDirectory::GetpGDC(std::int32_t axis) const {
    if (gdc_ == nullptr || axis < 0 || axis >= wire::kMaxAxes) return nullptr;
    return gdc_ + static_cast<std::ptrdiff_t>(axis) * gdc_stride_;
}

}  // namespace zmu::zmut5
