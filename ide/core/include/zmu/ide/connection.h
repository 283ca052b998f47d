// The controller connection: loads the project's system data, derives the controller model,
// binds the matching host library, opens the connection locally or over web services, compares
// the controller's OS identification, and leaves the result in `ConnectionStatus`.
//
// Every call of the host library goes through `HostApi`: the program's implementation calls the
// bound library's slots (BoundHostApi), tests supply a fake.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zmu/sysdata/records.h"
#include "zmu/wire/axisrecord.h"

namespace zmu::gui {
class Dialogs;
}  // namespace zmu::gui

namespace zmu::ide {

class IdeLog;
struct ProjectData;
struct ProjectExtras;
class ZmuLibraryBinding;
class RemoteFileSystem;

// The OS information block that the session start fills.
struct OsInfoBlock {
    char text[40];
    std::int32_t NumberOfAxes;
    std::int32_t SystemDataLoaded;
};
static_assert(sizeof(OsInfoBlock) == 48);
static_assert(offsetof(OsInfoBlock, NumberOfAxes) == 40);
static_assert(offsetof(OsInfoBlock, SystemDataLoaded) == 44);

inline constexpr int kMaxAxes = 26;

// The frame's box for axes whose configuration check failed (axis status bit 9), and the cause
// and remedy said beside it in the box and in the configuration-error dialog.
inline constexpr char kConfigErrorBoxText[] =
    "Configuration errors detected! -> [Tools][Show Configuration Errors]";
inline constexpr char kConfigErrorCause[] =
    "Cause: the controller's flash parameter block (each axis's count direction, input inversions "
    "and default outputs) differs from the system data sent to it; a new card's flash holds none.";
inline constexpr char kConfigErrorRemedy[] =
    "Remedy: store the system data in the flash: File > System Data, then File > Save (the "
    "controller is reset, the system data sent and its parameters burnt).";
using AxisRecords = std::array<wire::AxisRecord, kMaxAxes>;

// Connection status codes.
enum : int {
    kNotConnected = 0,
    kOnline = 1,
    kNoSystemFile = 2,
    kUnknownModel = 5,
    kStartFailed = 6,
    kNoLibrary = 9,
    kDeviceNotOpened = 10,
    kServiceNotAnswering = 11,
    kTransferFailed = 12,
};

using DllErrorRoutine = void (*)(std::int32_t error, const char* function);

// The host-library calls of the connection and of the frame's commands. `handle`: the web
// connection handle, null in local mode.
class HostApi {
  public:
    virtual ~HostApi() = default;
    virtual int LoadZmuLibrary(int model_code, bool web) = 0;
    virtual void UnloadZmuLibrary() = 0;
    virtual void ReportLibraryLoadError(int model_code) = 0;
    virtual void CheckDllVersion() = 0;
    // Reads SYSTEM.DAT from the PC (`handle` null) or through the web-service file functions.
    virtual bool LoadSystemData(void* handle, const std::string& name,
                                sysdata::SystemData& data) = 0;

    virtual std::int32_t CardSelect(std::int32_t index) = 0;
    virtual std::int32_t InitZmuSystem3(wire::AxisRecord* records, OsInfoBlock* info,
                                        const char* system_file) = 0;
    virtual bool ZmuClose() = 0;  // false when not bound

    virtual std::int32_t ZmuT5XOpen(const char* url, const char* device, std::int32_t timeout,
                                    void** handle) = 0;
    virtual bool ZmuT5Close(void* handle) = 0;
    virtual std::int32_t InitZmuSystem(void* handle, wire::AxisRecord* records, OsInfoBlock* info,
                                       const char* system_file) = 0;
    virtual std::int32_t TransferFileToRemoteSystem(void* handle, const char* local,
                                                    const char* remote) = 0;
    virtual std::int32_t fremoveX(void* handle, const char* remote) = 0;
    virtual void SetDllErrorRoutine(void* handle, DllErrorRoutine routine) = 0;

    virtual std::int32_t rdaxst(void* handle, wire::AxisRecord* record) = 0;
    virtual std::int32_t rdifs(void* handle, wire::AxisRecord* record) = 0;
    virtual std::int32_t rdNumDigIO(void* handle, std::int32_t* value) = 0;
    virtual std::int32_t wrci(void* handle, std::int32_t index, std::int32_t* values) = 0;
    virtual std::int32_t wrcd(void* handle, std::int32_t index, double* values) = 0;
    virtual std::int32_t startcnct(void* handle, std::int32_t task) = 0;
    virtual std::int32_t stopcnct(void* handle, std::int32_t task) = 0;

    // System-data transfer and boot; a library without them answers -1.
    virtual std::int32_t rs(void* /*handle*/) { return -1; }
    virtual std::int32_t burnaplpar(void* /*handle*/, std::int32_t /*axis*/) { return -1; }
    virtual std::int32_t BootFile(void* /*handle*/, const char* /*file*/) { return -1; }
    // Local libraries only; both values stay 0 without it.
    virtual void ReadLinkStatus(std::int32_t* number, std::int32_t* status) {
        *number = *status = 0;
    }
    // Writes a whole file on the controller through the web-service file functions; false when
    // it was not written completely.
    virtual bool WriteRemoteFile(void* /*handle*/, const std::string& /*name*/,
                                 const std::vector<std::uint8_t>& /*bytes*/) {
        return false;
    }
    // Task run, trace, task status and console (the program editor and its windows). Unbound
    // entries answer -1 and leave the caller's buffers as they were.
    // Sends a file (task object or system data) to the controller: `txbf2` of the local
    // libraries (handle null), `txbf` of the web-service library.
    virtual std::int32_t txbf(void* /*handle*/, const char* /*file*/) { return -1; }
    virtual std::int32_t contcnct(void* /*handle*/, std::int32_t /*task*/) { return -1; }
    virtual std::int32_t stepcnct(void* /*handle*/, std::int32_t /*task*/) { return -1; }
    virtual std::int32_t rdcncts(void* /*handle*/, std::int32_t /*task*/, void* /*status20*/) {
        return -1;
    }
    virtual std::int32_t getcnctsrclinenr(void* /*handle*/, std::int32_t /*task*/,
                                          std::int32_t* /*line*/) {
        return -1;
    }
    virtual std::int32_t getcnctfh(void* /*handle*/, std::int32_t /*task*/, char* /*header588*/) {
        return -1;
    }
    virtual std::int32_t rdci(void* /*handle*/, std::int32_t /*index*/, std::int32_t* /*values*/) {
        return -1;
    }
    virtual std::int32_t rdcd(void* /*handle*/, std::int32_t /*index*/, double* /*values*/) {
        return -1;
    }
    virtual std::int32_t gettskinfo(void* /*handle*/, std::int32_t /*task*/,
                                    std::int32_t* /*info*/) {
        return -1;
    }
    virtual std::int32_t gettskstr(void* /*handle*/, std::int32_t /*task*/, char* /*text*/,
                                   std::int32_t /*size*/) {
        return -1;
    }
    // The controller's console: bytes written by it (`buffer` of 10240 bytes), and key strokes.
    virtual std::int32_t MonitorReadData(std::int32_t /*card*/, void* /*buffer10240*/) { return 0; }
    virtual void MonitorWriteData(std::int32_t /*card*/, const void* /*data*/,
                                  std::int32_t /*count*/) {}
    // Kernel running check, stop and soft reset (web: ZmuT5CheckOSRunning, ...). The running
    // check answers non-zero when the controller's run-time answers within `seconds`; a local
    // library checks `card` with its own running check, and one without such a check answers 1
    // (taken as running).
    virtual std::int32_t CheckOSRunning(void* /*handle*/, std::int32_t /*card*/,
                                        double /*seconds*/) {
        return 1;
    }
    virtual std::int32_t StopOS(void* /*handle*/) { return -1; }
    virtual std::int32_t CpuSoftReset(void* /*handle*/) { return -1; }
};

// HostApi over the bound library's entry-point table.
std::unique_ptr<HostApi> MakeBoundHostApi(ZmuLibraryBinding& binding, IdeLog& log,
                                          gui::Dialogs& dialogs, std::string program_file);

// The web library's remote file functions on the connection whose handle `*handle` holds.
std::unique_ptr<RemoteFileSystem> MakeBoundRemoteFiles(ZmuLibraryBinding& binding,
                                                       void* const* handle);

// The expected OS text of a model ("OS ZMU-7100 V2.60"); empty for unknown codes.
std::string_view ExpectedOsText(std::uint8_t model_code);

class ControllerConnection {
  public:
    ControllerConnection(HostApi& api, IdeLog& log, ProjectData& project, ProjectExtras& extras,
                         std::function<void(int ms)> wait = {});
    ~ControllerConnection();

    // The connect operation. `sender_is_set`: the caller passed a sender (the error check runs
    // only then). `after`: caption, I/O names and window refresh (always run).
    void ConnectController(bool sender_is_set, const std::function<void()>& after = {});

    int ZmuOpenLocal(const std::string& system_file);
    int ZmuOpenX(const std::string& url, const std::string& system_file, const std::string& device,
                 int timeout);
    int GetBoardType(const std::string& file_name, std::string& expected);
    void CheckControllerErrors(bool sender_is_set);
    int CountConfigErrorAxes();
    std::int32_t ReadInterfaceStatus(int axis);

    // Ends the session and unbinds (project switch, web-service switch, exit).
    void EndSession();

    // The web library's error routine: demo mode until the next fresh connect.
    void DllErrorHandler(std::int32_t error, const char* function);
    std::function<void()> on_status_change;  // caption update after the error routine

    int ConnectionStatus = kNotConnected;
    bool WebMode = false;
    int ConnectDone = 0;
    void* handle = nullptr;
    std::uint8_t ModelCode = 0;
    int CardCount = 1;
    int NumberOfAxes = kMaxAxes;
    int PendingErrors = 0;
    AxisRecords Records{};
    OsInfoBlock OsInfo{};
    sysdata::SystemData SystemData{};

    HostApi& api() { return api_; }
    void* call_handle() const { return WebMode ? handle : nullptr; }

  private:
    void web_connect();
    int start_failed(const char* name, const std::string& line, const std::string& file);
    int check_start(std::int32_t result, const std::string& expected, const std::string& file);

    HostApi& api_;
    IdeLog& log_;
    ProjectData& project_;
    ProjectExtras& extras_;
    std::function<void(int)> wait_;
};

}  // namespace zmu::ide
