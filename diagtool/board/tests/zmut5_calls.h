// The board tools' calls bound straight to libzmut5.so, for the tests on a virtual card.
#pragma once

#include <cstring>
#include <thread>

#include "zmu/diag/boardcalls.h"
#include "zmu/diag/memview.h"
#include "zmut5.h"

namespace diag_test {

// The class keeps no state of its own, so one object can be passed wherever any of the three
// interfaces is wanted.
class Zmut5Calls : public zmu::diag::BoardCalls, public zmu::diag::UpdateCalls, public zmu::diag::LoaderCalls {
public:
    void SoftReset(int card, int boot) override { zr_LocalCpuSoftReset2(card, boot); }
    int BridgeType(int card) override { return zr_GetPciBridgeType(card); }
    std::span<std::uint8_t> Window(int card, int window) override {
        void* at = nullptr;
        // A failed mapping becomes an empty span, so callers must check the size before they index
        // into it.
        if (zr_MapPhysMem(card, window, &at) != 0 || at == nullptr) return {};
        // The library returns only an address. The length is worked out from the bridge type, the
        // window number and the RAM size, and it limits what callers may touch.
        const auto bytes = zmu::diag::WindowBytes(BridgeType(card), window, static_cast<std::uint64_t>(zr_GetDevSizeRAM(card)));
        return {static_cast<std::uint8_t*>(at), static_cast<std::size_t>(bytes)};
    }
    std::int64_t BusPosition(int card) override {
        PCIBUSDATA d{};
        zr_GetBusDataSelectedCard(card, &d);
        // Bus and slot share one number with 32 slots to a bus: bus 2, slot 5 gives 69.
        return static_cast<std::int64_t>(d.bus) * 32 + d.slot;
    }
    void MonitorWrite(int card, std::string_view b) override {
        // The length goes along with the data, so a NUL inside the text is sent like any other
        // byte.
        zrMXI_MonitorWriteData(card, b.data(), static_cast<std::int32_t>(b.size()));
    }
    std::size_t MonitorRead(int card, char* buffer) override {
        const std::int32_t n = zrMXI_MonitorReadData(card, buffer);
        // A negative result must not reach the cast, where it would turn into a huge size.
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    bool ControllerRunning(int card) override { return zrMXI_CheckZrMosRunning(card, 0.06) != 0; }
    void Sleep(std::chrono::milliseconds ms) override { std::this_thread::sleep_for(ms); }

    int WriteFile(const std::string& path) override { return wrFile(path.c_str()); }
    int CommandLine(const std::string& line) override { return wrCmdLine(line.c_str()); }

    int ElfFileLoad(int card, const std::vector<std::string>& argv, std::string& message) override {
        // The library wants writable char pointers. They point into this copy, which must stay
        // unchanged until the call returns.
        std::vector<std::string> copy = argv;
        std::vector<char*> args;
        for (std::string& a : copy) args.push_back(a.data());
        // The spare zero byte and the bounded strnlen keep the message within the buffer even if
        // the text fills it completely.
        std::vector<char> text(ZR_LOADER_TEXT_SIZE + 1, '\0');
        const int r = zr_ElfFileLoad(card, static_cast<std::int32_t>(args.size()), args.data(), text.data(), 0);
        message.assign(text.data(), strnlen(text.data(), ZR_LOADER_TEXT_SIZE));
        return r;
    }
    int FlashErase(int card, std::string& message) override {
        std::vector<char> text(ZR_LOADER_TEXT_SIZE + 1, '\0');
        const int r = zr_FlashEraseDevice(card, text.data());
        message.assign(text.data(), strnlen(text.data(), ZR_LOADER_TEXT_SIZE));
        return r;
    }
};

}  // namespace diag_test
