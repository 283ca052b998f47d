// Exports of the boot loader and the board flash: booting a card with an operating-system image
// (zrMXI_BootFile, BootFile, BootFileNPC), the loader itself (zr_ElfFileLoad, zrMXI_GetElfEp),
// and erasing the board flash (zr_FlashEraseDevice, zr_FlashEraseSector).
//
// Message texts go into the caller's buffer, which holds ZR_LOADER_TEXT_SIZE characters; the
// loader never writes beyond them.
#include <cctype>
#include <mutex>
#include <optional>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "elfload.h"
#include "flash.h"
#include "library.h"
#include "zmu/simboard/vcard.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/status.h"
#include "zmut5.h"

using namespace zmu::zmut5;
namespace wire = zmu::wire;

namespace {

constexpr const char* kTxPlatformSymbol = "InitTXDeviceParameters";
constexpr std::int32_t kOptionProbe = wire::cmd::ec_chk_option;
constexpr std::int32_t kBeforeReset = 1011;
// The kernel counts as started once it answered the running check this often. It is given
// kKernelStartLimit of the host's time: a count of checks is no time limit, since a check ends at
// once while the card cannot be asked (its timer stands still, its link failed), and the started
// run-time of a loaded machine needs longer than a fixed number of 0.1 s checks.
constexpr int kRunningAnswers = 3;
constexpr double kRunningCheckSeconds = 0.1;
constexpr auto kKernelStartLimit = std::chrono::seconds(30);
constexpr auto kCheckPause = std::chrono::milliseconds(10);

TextBuffer Text(char* text, bool clear) {
    return TextBuffer(text, ZR_LOADER_TEXT_SIZE, clear);
}

bool NamesPmonImage(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
        std::string lower(argv[i]);
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (lower.find("pmon.elf") != std::string::npos) return true;
    }
    return false;
}

// The card's memory for the loader: TX49 boards reach RAM and flash through device 0.
std::int32_t LoaderMemory(PciCard& card, boot::Memory& memory, const char*& symbol) {
    if (card.windows().GetPciBridgeType() == kBridgeTx49) {
        if (card.windows().MapPhysMem(0) != 0) return boot::kNoWindow;
        const std::span<std::byte> ram = card.windows().RamWindow();
        memory.ram = {reinterpret_cast<std::uint8_t*>(ram.data()), ram.size()};
        memory.flash = card.windows().RamBus();
        memory.flash_size = static_cast<std::uint32_t>(memory.ram.size());
        symbol = kTxPlatformSymbol;
        return memory.ram.empty() || memory.flash == nullptr ? boot::kNoWindow : 0;
    }
    // GT-64115 boards (flash at device 10, platform symbol InitGTDeviceParameters): their windows
    // cannot be mapped on this bus; other bridge types have none.
    return boot::kNoWindow;
}

// The flash window of a card: device 0 on TX49 boards (device 10 on GT-64115 boards cannot be
// mapped here); null when there is none.
zmu::board::RegBlock* FlashWindow(std::int32_t card) {
    const auto c = CardAt(card);
    if (!c || c->windows().GetPciBridgeType() != kBridgeTx49 || c->windows().MapPhysMem(0) != 0)
        return nullptr;
    return c->windows().RamBus();
}

// Probes the running software with the option query: its answer, 0 when nothing answered.
std::int32_t ProbeOptions(PciCard& card) {
    std::int32_t answer = 0;
    if (card.link().mxidev() == nullptr) return 0;
    card.link().RstMxiPtrsShort();
    if (card.link().OpCodeToLinkW(kOptionProbe) == 0) card.link().LongFromLink(&answer);
    return answer;
}

// Waits until the started kernel answers the running check; true when it did.
bool KernelAnswers(std::int32_t card) {
    const auto end = std::chrono::steady_clock::now() + kKernelStartLimit;
    int answers = 0;
    while (answers < kRunningAnswers && std::chrono::steady_clock::now() < end) {
        if (zrMXI_CheckZrMosRunning(card, kRunningCheckSeconds))
            ++answers;
        else
            std::this_thread::sleep_for(kCheckPause);
    }
    return answers >= kRunningAnswers;
}

}  // namespace

int32_t zr_ElfFileLoad(int32_t card, int32_t argc, char** argv, char* text, int32_t skipCheck) {
    const auto c = CardAt(card);
    if (!c || argc < 0 || (argc > 0 && argv == nullptr)) return boot::kNoWindow;
    boot::Memory memory;
    const char* symbol = nullptr;
    if (const std::int32_t r = LoaderMemory(*c, memory, symbol)) return r;
    if (skipCheck != 0 || NamesPmonImage(argc, argv)) symbol = nullptr;
    TextBuffer messages = Text(text, true);
    return boot::PCIBoot(argc, argv, messages, memory, symbol);
}

uint32_t zrMXI_GetElfEp(void) {
    return boot::PCIBootGetEP();
}

int32_t zrMXI_BootFile(int32_t card, const char* file, char* text, int32_t skipCheck) {
    const auto c = CardAt(card);
    if (!c) return boot::kNoWindow;
    std::string name = file != nullptr ? file : "";
    char program[] = "PCIBOOT";
    char option[] = "-vn";
    char* argv[] = {program, option, name.data()};

    std::optional<CardLock> lock(std::in_place, card);
    const std::int32_t answer = ProbeOptions(*c);
    if (answer == 0) {
        {
            CardLock again(card);
            c->link().OpCodeToLink(kBeforeReset);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    c->LocalCpuSoftReset(zmu::board::vcard::kBootNormal);
    if (answer != 0) {
        // Software that offers the option functions boots itself after the reset: it only needs
        // the reset, no image is loaded, and the boot has done what it should.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return boot::kBootOk;
    }
    const char* format = nullptr;
    if (c->windows().GetPciBridgeType() == kBridgeTx49) format = "g %lx\r";
    if (c->windows().GetPciBridgeType() == kBridgeGt64115) format = "g -e %lx\r";
    if (format == nullptr) return boot::kInvalidPlatform;
    if (const std::int32_t r = zr_ElfFileLoad(card, 3, argv, text, skipCheck)) return r;
    const std::uint32_t entry = boot::PCIBootGetEP();
    if (entry == 0) return boot::kNoEntry;
    char command[32];
    const int n = std::snprintf(command, sizeof command, format, static_cast<unsigned long>(entry));
    c->console().MonitorWriteData(command, static_cast<std::size_t>(n));
    lock.reset();
    const bool running = KernelAnswers(card);
    {
        CardLock last(card);
        c->control().Delay(0.1);
    }
    return running ? std::int32_t{boot::kBootOk} : std::int32_t{wire::kInitOsNotRunning};
}

int32_t api::BootFile(CardRef card, const char* file) {
    return zrMXI_BootFile(card.index, file, nullptr, 0);
}

int32_t api::BootFileNPC(CardRef card, const char* file) {
    return zrMXI_BootFile(card.index, file, nullptr, 1);
}

int32_t zr_FlashEraseDevice(int32_t card, char* text) {
    std::lock_guard<std::mutex> loader(boot::LoaderLock());  // the flash state of every card
    zmu::board::RegBlock* window = FlashWindow(card);
    if (window == nullptr) return boot::kNoWindow;
    TextBuffer messages = Text(text, false);
    return flash::FlashEraseDevice(*window, messages);
}

int32_t zr_FlashEraseSector(int32_t card, int32_t sector, char* text) {
    std::lock_guard<std::mutex> loader(boot::LoaderLock());  // the flash state of every card
    zmu::board::RegBlock* window = FlashWindow(card);
    if (window == nullptr) return boot::kNoWindow;
    TextBuffer messages = Text(text, true);
    return flash::FlashEraseSector(*window, sector, messages);
}
