/*
 * Carries out the board calls through the host library, partly by fixed members of api_ and partly
 * by entry points looked up by name. A looked-up function may be absent, so each such method tests
 * the pointer first and falls back to -1, 0 or doing nothing. The two loader calls share Text to
 * bring the library's character buffer back as a string.
 */
#include "zmu/diag/host_calls.h"

#include <cstring>
#include <thread>

#include "zmu/diag/memview.h"
#include "zmu/diag/reset.h"

namespace zmu::diag {

namespace {

// The loader's message texts: the library writes at most this many characters.
constexpr std::size_t kLoaderTextSize = 16384;

// The loader call is an argument of this function, so it has filled the buffer before the body
// reads it. The length is bounded in case no terminator is found.
int Text(std::vector<char>& text, std::string& message, int result) {
    message.assign(text.data(), strnlen(text.data(), kLoaderTextSize));
    return result;
}

}  // namespace

void HostBoardCalls::SoftReset(int card, int boot_value) {
    // Without the entry point no reset happens and the caller is not told.
    if (auto f = Export<void (*)(std::int32_t, std::int32_t)>(api_, "zr_LocalCpuSoftReset2"))
        f(card, boot_value);
}

int HostBoardCalls::BridgeType(int card) {
    return api_.GetPciBridgeType(card);
}

std::span<std::uint8_t> HostBoardCalls::Window(int card, int window) {
    auto* at = static_cast<std::uint8_t*>(api_.MapWindow(card, window));
    if (at == nullptr) return {};
    auto ram = Export<std::int32_t (*)(std::int32_t)>(api_, "zr_GetDevSizeRAM");
    // A missing entry point or a size of zero or less counts as 0, which makes a RAM-sized window
    // empty. Windows unknown to WindowBytes also come back with length 0, although the mapping
    // exists.
    const std::uint64_t ram_size =
        ram != nullptr && ram(card) > 0 ? static_cast<std::uint64_t>(ram(card)) : 0;
    return {at, static_cast<std::size_t>(WindowBytes(BridgeType(card), window, ram_size))};
}

std::int64_t HostBoardCalls::BusPosition(int card) {
    PciBusData d{};
    api_.GetBusData(card, &d);
    // Bus and slot fold into one number, as a PCI bus has 32 slots: bus 2, slot 5 gives 69. Card
    // mutexes are keyed by this value.
    return static_cast<std::int64_t>(d.bus) * 32 + d.slot;
}

void HostBoardCalls::MonitorWrite(int card, std::string_view bytes) {
    // The length goes along explicitly, so zero bytes inside the data are part of what is handed
    // over.
    if (!bytes.empty())
        api_.MonitorWriteData(card, bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

std::size_t HostBoardCalls::MonitorRead(int card, char* buffer) {
    const std::int32_t n = api_.MonitorReadData(card, buffer);
    // Negative results are turned into 0, so an error looks the same as no data. No buffer size is
    // passed; the caller must provide enough room.
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool HostBoardCalls::ControllerRunning(int card) {
    return api_.CheckZrMosRunning(card, 0.06) != 0;
}

void HostBoardCalls::Sleep(std::chrono::milliseconds ms) {
    std::this_thread::sleep_for(ms);
}

int HostBoardCalls::WriteFile(const std::string& path) {
    auto f = Export<std::int32_t (*)(const char*)>(api_, "wrFile");
    return f != nullptr ? f(path.c_str()) : -1;
}

int HostBoardCalls::CommandLine(const std::string& line) {
    auto f = Export<std::int32_t (*)(const char*)>(api_, "wrCmdLine");
    return f != nullptr ? f(line.c_str()) : -1;
}

int HostBoardCalls::ElfFileLoad(int card, const std::vector<std::string>& argv,
                                std::string& message) {
    auto f = Export<std::int32_t (*)(std::int32_t, std::int32_t, char**, char*, std::int32_t)>(
        api_, "zr_ElfFileLoad");
    if (f == nullptr) return -1;
    // The entry point wants writable char pointers, so they point into a private copy. That copy
    // must stay unchanged until the call returns.
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (std::string& a : copy) args.push_back(a.data());
    // One zeroed byte beyond the writable limit keeps even a full text terminated.
    std::vector<char> text(kLoaderTextSize + 1, '\0');
    return Text(text, message,
                f(card, static_cast<std::int32_t>(args.size()), args.data(), text.data(), 0));
}

int HostBoardCalls::FlashErase(int card, std::string& message) {
    auto f = Export<std::int32_t (*)(std::int32_t, char*)>(api_, "zr_FlashEraseDevice");
    if (f == nullptr) return -1;
    std::vector<char> text(kLoaderTextSize + 1, '\0');
    return Text(text, message, f(card, text.data()));
}

int HostBoardCalls::List(const char* name, std::int32_t* axes) {
    // The name alone selects the function, so it must be one that takes a single axis list.
    auto f = Export<std::int32_t (*)(std::int32_t*)>(api_, name);
    return f != nullptr ? f(axes) : -1;
}

int HostBoardCalls::Ctru(const void* pair) {
    auto f = Export<std::int32_t (*)(const void*)>(api_, "ctru");
    return f != nullptr ? f(pair) : -1;
}

int HostBoardCalls::Smlr(std::int32_t* axes, double* path) {
    auto f = Export<std::int32_t (*)(std::int32_t*, double*)>(api_, "smlr");
    return f != nullptr ? f(axes, path) : -1;
}

int HostBoardCalls::StopEthercatMaster() {
    auto f = Export<std::int32_t (*)(zmu::wire::ATDescriptor*, std::int32_t*)>(api_, "wrOptionInt");
    if (f == nullptr) return -1;
    zmu::wire::ATDescriptor d = kEthercatStopDescriptor;
    std::int32_t value = kEthercatStopState;
    return f(&d, &value);
}

std::uint32_t HostBoardCalls::EntryPoint() {
    auto f = Export<std::uint32_t (*)()>(api_, "zrMXI_GetElfEp");
    return f != nullptr ? f() : 0;
}

int HostBoardCalls::OsVersion() {
    auto f = Export<std::int32_t (*)(std::int32_t*)>(api_, "rdOsVersion");
    std::int32_t v = 0;
    // The call's own result is dropped; v stays 0 if the library does not set it, which reads as a
    // very old version.
    return f != nullptr ? (f(&v), v) : 0;
}

}  // namespace zmu::diag
