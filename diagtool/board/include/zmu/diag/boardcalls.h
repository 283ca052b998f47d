// The host-library calls the board tools need, as one narrow interface: the program binds it to
// the loaded library, tests to fakes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zmu::diag {

class BoardCalls {
  public:
    virtual ~BoardCalls() = default;
    virtual void SoftReset(int card, int boot_value) = 0;  // zr_LocalCpuSoftReset2
    virtual int BridgeType(int card) = 0;                  // zr_GetPciBridgeType
    virtual std::span<std::uint8_t> Window(int card,
                                           int window) = 0;  // zr_MapPhysMem; empty: not mapped
    virtual std::int64_t BusPosition(int card) = 0;          // bus × 32 + slot
    virtual void MonitorWrite(int card, std::string_view bytes) = 0;
    virtual std::size_t MonitorRead(int card, char* buffer) = 0;  // 10,240 bytes of room
    virtual bool ControllerRunning(int card) = 0;  // zrMXI_CheckZrMosRunning(card, 0.06)
    virtual void Sleep(std::chrono::milliseconds ms) = 0;
};

// The loader and flash calls of the worker's jobs.
class LoaderCalls {
  public:
    virtual ~LoaderCalls() = default;
    // zr_ElfFileLoad(card, argc, argv, message text, 0); the text is the job's own.
    virtual int ElfFileLoad(int card, const std::vector<std::string>& argv,
                            std::string& message) = 0;
    virtual int FlashErase(int card, std::string& message) = 0;  // zr_FlashEraseDevice
};

// The update's calls: wrFile and wrCmdLine (0 or the library's error code) and a wait.
class UpdateCalls {
  public:
    virtual ~UpdateCalls() = default;
    virtual int WriteFile(const std::string& local_path) = 0;
    virtual int CommandLine(const std::string& line) = 0;
    virtual void Sleep(std::chrono::milliseconds ms) = 0;
};

}  // namespace zmu::diag
