// The board tools' calls over the bound host library (`HostApi`): the interface exports by
// their names, the others through `Export`. An export the library lacks answers as a board that
// is not there (-1, nothing mapped, nothing read).
#pragma once

#include "zmu/diag/boardcalls.h"
#include "zmu/diag/host_api.h"
#include "zmu/diag/spooler.h"

namespace zmu::diag {

class HostBoardCalls : public BoardCalls,
                       public UpdateCalls,
                       public LoaderCalls,
                       public MotionCalls {
  public:
    explicit HostBoardCalls(HostApi& api) : api_(api) {}

    void SoftReset(int card, int boot_value) override;
    int BridgeType(int card) override;
    std::span<std::uint8_t> Window(int card, int window) override;
    std::int64_t BusPosition(int card) override;
    void MonitorWrite(int card, std::string_view bytes) override;
    std::size_t MonitorRead(int card, char* buffer) override;
    bool ControllerRunning(int card) override;
    void Sleep(std::chrono::milliseconds ms) override;

    int WriteFile(const std::string& local_path) override;
    int CommandLine(const std::string& line) override;

    int ElfFileLoad(int card, const std::vector<std::string>& argv, std::string& message) override;
    int FlashErase(int card, std::string& message) override;

    int Ra(std::int32_t* axes) override { return List("ra", axes); }
    int Cl(std::int32_t* axes) override { return List("cl", axes); }
    int Ctru(const void* pair) override;
    int Smlr(std::int32_t* axes, double* path) override;
    int Ssms(std::int32_t* axes) override { return List("ssms", axes); }

    // The EtherCAT master's stop before a reset (wrOptionInt of kEthercatStopDescriptor); the
    // library's result, -1 without the export.
    int StopEthercatMaster();
    // The entry point of the last image loaded (zrMXI_GetElfEp), 0 without one.
    std::uint32_t EntryPoint();
    // The kernel version (rdOsVersion), 0 when unanswered.
    int OsVersion();
    // Whether the library exports a name.
    bool Has(const char* name) const { return api_.symbol(name) != nullptr; }
    HostApi& api() { return api_; }

  private:
    int List(const char* name, std::int32_t* axes);
    HostApi& api_;
};

}  // namespace zmu::diag
