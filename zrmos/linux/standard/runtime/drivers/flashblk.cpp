#include "drivers/flashblk.h"

#include <atomic>
#include <cstring>

#include "config/axisenv.h"
#include "drivers/crc32.h"
#include "ground/records.h"
#include "zmu/board/flash.h"
#include "zmu/board/log.h"
#include "zmu/board/sync.h"
#include "zmu/wire/access.h"

namespace zmu::runtime {

using zmu::board::printk;
using zmu::wire::FlashParamBlock;

namespace {

constexpr char kFlashDevice[] = "physmap-flash.0";
constexpr std::size_t kDataPartition = 3;
constexpr std::size_t kBlockBytes = sizeof(FlashParamBlock);  // 564
constexpr std::int64_t kEraseWaitNs = 2'000'000'000;

// Where the block lives: the device, the data offset and its copies (one per erase block).
struct FlashArea {
    zmu::board::FlashStore* device = nullptr;
    std::uint32_t offset = 0;
    std::uint32_t copies = 0;
    std::uint32_t erase_size = 0;
    std::uint32_t at(std::uint32_t copy) const { return offset + copy * erase_size; }
};

// The device is looked up at each use: the board that owns it may change between two loads of
// the module, and the look-up is one search by name.
FlashArea FindArea() {
    FlashArea area;
    area.device = zmu::board::find_flash_device(kFlashDevice);
    if (area.device == nullptr) return area;
    const auto& parts = area.device->partitions();
    if (parts.size() <= kDataPartition) return area;
    const zmu::board::FlashPartition& p = parts[kDataPartition];
    area.offset = p.offset;
    area.erase_size = area.device->erase_size();
    area.copies = p.size >= 2 * area.erase_size ? 2 : 1;
    return area;
}

bool Usable(const FlashArea& area) {
    return area.device != nullptr && area.offset != 0;
}

std::uint32_t BlockCrc(const FlashParamBlock& b) {
    return Get_CRC(reinterpret_cast<const std::byte*>(&b) + sizeof b.flashcrc,
                   zmu::wire::kFlashParamCrcBytes);
}

// The copies in the flash: their contents, whether their CRC is right, and which of the right
// ones is the newest (the higher write counter, in the counter's wrap).
struct Copies {
    FlashParamBlock block[2]{};
    bool valid[2]{};
    int newest = -1;
    std::size_t short_read = kBlockBytes;  // bytes of a copy that could not be read whole
};

bool ReadCopies(const FlashArea& area, Copies& c) {
    for (std::uint32_t k = 0; k < area.copies; ++k) {
        std::size_t got = 0;
        area.device->read(area.at(k), kBlockBytes, &got,
                          reinterpret_cast<std::uint8_t*>(&c.block[k]));
        if (got < kBlockBytes) {
            c.short_read = got;
            return false;
        }
        c.valid[k] = c.block[k].flashcrc == BlockCrc(c.block[k]);
        if (!c.valid[k]) continue;
        if (c.newest < 0 ||
            static_cast<std::int32_t>(static_cast<std::uint32_t>(c.block[k].flashcount) -
                                      static_cast<std::uint32_t>(c.block[c.newest].flashcount)) > 0)
            c.newest = static_cast<int>(k);
    }
    return true;
}

// The motor-type update of every axis record (the block's words feed it). The callers run in
// the sample cycle, which holds zrmos_rt_mutex.
void RefreshMotorTypes() {
    for (int a = 0; a < kMaxAxes + SysGlobal->virtualaxes && a < kMaxAxes; ++a)
        UpdateMotorType(&GdC[a], 1);
}

void SetIfsBit0(bool on) {
    std::atomic_ref<std::uint32_t> ifs(SysGlobal->ifs);
    if (on) {
        ifs.fetch_or(1u);
    } else {
        ifs.fetch_and(~1u);
    }
}

// Erases the copy's erase block and waits (bounded) for the erase to end.
bool Erase(const FlashArea& area, std::uint32_t copy) {
    zmu::board::Completion done("flash erase");
    zmu::board::FlashErase req;
    req.addr = area.at(copy);
    req.len = area.erase_size;
    req.callback = zmu_flash_erase_callback;
    req.priv = &done;
    if (area.device->erase(&req) != 0) return false;
    if (!done.wait_timeout(kEraseWaitNs)) {
        printk(KERN_ERR "WriteFLASHDATA: erase of the block at 0x%x did not end\n", req.addr);
        return false;
    }
    return req.state == zmu::board::MTD_ERASE_DONE;
}

// Writes the image into the copy and reads it back.
bool Program(const FlashArea& area, std::uint32_t copy, const FlashParamBlock& image) {
    std::size_t done = 0;
    area.device->write(area.at(copy), kBlockBytes, &done,
                       reinterpret_cast<const std::uint8_t*>(&image));
    if (done != kBlockBytes || area.device->sync() != 0) return false;
    FlashParamBlock back;
    area.device->read(area.at(copy), kBlockBytes, &done, reinterpret_cast<std::uint8_t*>(&back));
    return done == kBlockBytes && std::memcmp(&back, &image, kBlockBytes) == 0;
}

}  // namespace

int Open_Flash() {
    const FlashArea area = FindArea();
    if (!Usable(area)) return 0;
    Init_CRC32_Table();
    return 1;
}

int ReadFLASHDATA(int check) {
    zmu::wire::SysGlobal& sg = *SysGlobal;
    sg.flashcrc = 0xFFFFFFFFu;
    const FlashArea area = FindArea();
    if (!Usable(area)) return -1;
    Copies c;
    if (!ReadCopies(area, c)) {
        zmu::wire::StoreFlashParamBlock(sg, FlashParamBlock{});
        printk(KERN_ERR "ReadFLASHDATA: error reading data from flash (bytesread=%i/%i)\n",
               static_cast<int>(c.short_read), static_cast<int>(kBlockBytes));
        return -1;
    }
    if (check) {
        SetIfsBit0(c.newest >= 0);
        zmu::wire::StoreFlashParamBlock(sg, c.newest >= 0 ? c.block[c.newest] : FlashParamBlock{});
        sg.epc = sg.flashcount;
    } else if (c.newest >= 0) {
        // Without the check the block in use stays when the flash holds no good copy (an erased
        // or torn flash has nothing a new block should be built from).
        zmu::wire::StoreFlashParamBlock(sg, c.block[c.newest]);
    }
    RefreshMotorTypes();
    return 0;
}

int WriteFLASHDATA(int keep) {
    zmu::wire::SysGlobal& sg = *SysGlobal;
    const FlashArea area = FindArea();
    if (!Usable(area)) return -1;
    const FlashParamBlock previous = zmu::wire::LoadFlashParamBlock(sg);
    if (!keep) {
        ReadFLASHDATA(0);
        for (int a = 0; a < kMaxAxes; ++a) {
            sg.axcfg[a] = zmu::wire::load<std::int32_t>(&axiscom[a], 516);
            sg.defout[a] = zmu::wire::load<std::int32_t>(&axiscom[a], 524);
            sg.dinv[a] = zmu::wire::load<std::int32_t>(&axiscom[a], 520);
        }
        sg.flashcpu = sg.cpunr;
    }
    // One complete image with its CRC; the copy that does not hold the block in use takes it.
    FlashParamBlock image = zmu::wire::LoadFlashParamBlock(sg);
    image.flashcount += 1;
    image.flashcrc = BlockCrc(image);
    zmu::wire::StoreFlashParamBlock(sg, image);
    Copies c;
    const bool ok = ReadCopies(area, c);
    const std::uint32_t target = (area.copies == 2 && c.newest == 0) ? 1 : 0;
    if (ok && Erase(area, target) && Program(area, target, image)) {
        ReadFLASHDATA(1);
        return 0;
    }
    zmu::wire::StoreFlashParamBlock(sg, previous);
    RefreshMotorTypes();
    printk(KERN_ERR "WriteFLASHDATA: error writing data to flash\n");
    return -1;
}

void zmu_flash_erase_callback(zmu::board::FlashErase* request) {
    if (request != nullptr && request->priv != nullptr)
        static_cast<zmu::board::Completion*>(request->priv)->complete();
}

void CheckConfiguration() {
    const zmu::wire::SysGlobal& sg = *SysGlobal;
    for (int a = 0; a < AxisCount(); ++a) {
        bool match = true;
        if (a < kMaxAxes) {
            match = sg.axcfg[a] == zmu::wire::load<std::int32_t>(&axiscom[a], 516) &&
                    sg.defout[a] == zmu::wire::load<std::int32_t>(&axiscom[a], 524) &&
                    sg.dinv[a] == zmu::wire::load<std::int32_t>(&axiscom[a], 520) &&
                    sg.flashcpu == sg.cpunr;
        }
        std::atomic_ref<std::uint32_t> axst(GdC[a].axst);
        if (match) {
            axst.fetch_and(~zmu::wire::kAxstCef);
        } else {
            axst.fetch_or(zmu::wire::kAxstCef);
        }
    }
}

}  // namespace zmu::runtime
