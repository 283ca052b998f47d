/*
 * Opens, checks and ends the link to the controller, either through the local library or through
 * the web service. ConnectController does the opening once, then runs the caller's callback and
 * the error check; further calls reopen nothing until ConnectDone is 0 again. Locally the system
 * file is read first, because its model code selects the library. Over the web the library and the
 * device come first, because the file is read through the handle. In both paths a status is
 * carried along, and a step that needs the earlier ones runs only while it is kOnline.
 */
#include "zmu/ide/connection.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "zmu/ide/log.h"
#include "zmu/ide/project.h"
#include "zmu/sysdata/fileheader.h"

namespace zmu::ide {
namespace {

ControllerConnection* g_connection = nullptr;  // the one connection the error routine reports to

// The callback gets no context argument, so it finds its object through the global pointer.
// Reports that arrive when no connection exists are dropped.
extern "C" void dll_error_routine(std::int32_t error, const char* function) {
    if (g_connection) g_connection->DllErrorHandler(error, function);
}

struct ExpectedRow {
    std::uint8_t model;
    const char* text;
};
// check_start() compares the whole text, so a different version digit already refuses the start.
// The model codes are not consecutive, hence a search and not an index.
constexpr ExpectedRow kExpectedOs[] = {
    {1, "OS ZMU-7T V2.60"},    {2, "OS ZMU-9 V2.60"},     {4, "OS ZMU-7000 V2.60"},
    {32, "OS ZMU-7100 V2.60"}, {16, "OS ZMU-7400 V2.60"}, {8, "OS ZMU-9000 V2.53"},
};

// "data/SYSTEM.DAT" gives "SYSTEM.DAT"; a name without a slash is returned whole.
std::string file_name_part(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

// An empty view means an unknown model, which GetBoardType turns into kUnknownModel.
std::string_view ExpectedOsText(std::uint8_t model_code) {
    for (const auto& row : kExpectedOs)
        if (row.model == model_code) return row.text;
    return {};
}

ControllerConnection::ControllerConnection(HostApi& api, IdeLog& log, ProjectData& project,
                                           ProjectExtras& extras, std::function<void(int)> wait)
    : api_(api), log_(log), project_(project), extras_(extras), wait_(std::move(wait)) {
    if (!wait_) wait_ = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    g_connection = this;
}

ControllerConnection::~ControllerConnection() {
    // Only the registered object clears the pointer, so destroying an older connection does not
    // cut off the reports to a newer one.
    if (g_connection == this) g_connection = nullptr;
}

void ControllerConnection::ConnectController(bool sender_is_set,
                                             const std::function<void()>& after) {
    WebMode = project_.UseWebServices;
    // Remembered before the callback runs, so the error check below depends on how this call
    // began. ConnectDone is set last, so the callback still sees 0 on a fresh connect. It is set
    // after a failed open too, so a failure is not retried by the next call.
    const bool fresh = ConnectDone == 0;
    if (fresh) {
        ConnectionStatus = kNotConnected;
        if (WebMode)
            web_connect();
        else
            ConnectionStatus = ZmuOpenLocal(project_.SystemFileName);
    }
    if (after) after();
    if (fresh) CheckControllerErrors(sender_is_set);
    ConnectDone = 1;
}

void ControllerConnection::web_connect() {
    // Without the local file system the system file already lies on the controller and is opened
    // by its name there. Otherwise the local file is copied over under a name ending in ".x",
    // opened from there and then removed.
    if (!project_.LocalFileSystem) {
        ConnectionStatus = ZmuOpenX(project_.Url, project_.SysFileNameX, project_.DevFileNameX,
                                    project_.ConnectTimeout);
        return;
    }
    // With the path "/cnc" and the file "data/SYSTEM.DAT" the remote name becomes
    // "/cnc/SYSTEM.DAT.x". The slash is added to the project's own path, so it stays there.
    if (project_.CncPathX.empty() || project_.CncPathX.back() != '/') project_.CncPathX += '/';
    const std::string remote = project_.CncPathX + file_name_part(project_.SystemFileName) + ".x";
    // The transfer needs a handle before ZmuOpenX has made one, so a handle is opened here just
    // for that.
    if (!handle && api_.LoadZmuLibrary(4, true) == 1) {
        if (handle) api_.ZmuT5Close(handle);
        handle = nullptr;
        wait_(10);
        api_.ZmuT5XOpen(project_.Url.c_str(), "/", 2, &handle);
        if (handle) {
            wait_(20);
            api_.ZmuT5Close(handle);
            handle = nullptr;
            wait_(20);
        }
        const std::int32_t result = api_.ZmuT5XOpen(
            project_.Url.c_str(), project_.DevFileNameX.c_str(), project_.ConnectTimeout, &handle);
        wait_(10);
        // A failed open can still leave a handle. It is closed and nulled, because the code below
        // takes a handle that is not null as an open link.
        if (result != 0) {
            if (handle) api_.ZmuT5Close(handle);
            handle = nullptr;
            NumberOfAxes = kMaxAxes;
            log_.Log("ZmuT5XOpen", 2);
            log_.Log("Error: " + std::to_string(result), 3);
        }
    }
    // ConnectionStatus is still kNotConnected from ConnectController at this point.
    if (!handle) return;
    if (api_.TransferFileToRemoteSystem(handle, project_.SystemFileName.c_str(), remote.c_str()) !=
        0) {
        ConnectionStatus = kTransferFailed;
        return;
    }
    // ZmuOpenX closes the transfer handle and opens its own. The copy is removed only afterwards,
    // since the open reads it, and this happens whether or not the open got as far as kOnline.
    ConnectionStatus =
        ZmuOpenX(project_.Url, remote, project_.DevFileNameX, project_.ConnectTimeout);
    if (handle) api_.fremoveX(handle, remote.c_str());
}

// Returns the status so that a caller can log and leave in one statement. With no usable count
// from the controller, the axis count falls back to kMaxAxes.
int ControllerConnection::start_failed(const char* name, const std::string& line,
                                       const std::string& file) {
    NumberOfAxes = kMaxAxes;
    log_.Log(name, 2);
    log_.Log(line, 3);
    log_.Log("File : " + file, 3);
    return kStartFailed;
}

int ControllerConnection::check_start(std::int32_t result, const std::string& expected,
                                      const std::string& file) {
    if (result != 0)
        return start_failed("InitZmuSystem3()", "Error: " + std::to_string(result), file);
    // The length is bounded because the text may fill the array without a terminating zero.
    const std::string os(OsInfo.text, strnlen(OsInfo.text, sizeof OsInfo.text));
    if (os != expected)
        return start_failed("InitZmuSystem3()",
                            "Error Incompatible Versions! ZRMOS = " + os + ", AXDE = " + expected,
                            file);
    // The axis count indexes the 26 axis records everywhere: a count from the controller beyond
    // them is cut.
    NumberOfAxes = std::clamp<std::int32_t>(OsInfo.NumberOfAxes, 0, kMaxAxes);
    return kOnline;
}

// Each step is skipped once the status has left kOnline, so the first failure is the one returned.
int ControllerConnection::ZmuOpenLocal(const std::string& system_file) {
    int status = kOnline;
    for (int i = 0; i < kMaxAxes; ++i) Records[static_cast<std::size_t>(i)].an = i;
    if (!api_.LoadSystemData(nullptr, system_file, SystemData)) {
        status = kNoSystemFile;
        log_.Log("load_system_data()", 2);
        log_.Log("File not found or not a system file!", 3);
        log_.Log("File: " + system_file, 3);
    }
    std::string expected;
    if (status == kOnline) status = GetBoardType(system_file, expected);
    if (status == kOnline) status = api_.LoadZmuLibrary(ModelCode, false);
    if (status == kNoLibrary)
        api_.ReportLibraryLoadError(ModelCode);
    else
        api_.CheckDllVersion();
    if (status == kOnline) {
        api_.CardSelect(extras_.SelectedCard);
        std::int32_t result = api_.InitZmuSystem3(Records.data(), &OsInfo, system_file.c_str());
        // Counts the cards by selecting 0, 1, 2 and so on until one is refused: with three cards,
        // 3 is refused and the count is 3. The limit of 256 ends the loop if none is.
        int n = 0;
        while (api_.CardSelect(n) >= 0 && n < 256) ++n;
        CardCount = n;
        // The probe changed the selection, so the wanted card is selected again, or card 0 when it
        // is refused. The start is then repeated for that card and its result replaces the first
        // one.
        if (extras_.SelectedCard != 0) {
            if (api_.CardSelect(extras_.SelectedCard) < 0) {
                extras_.SelectedCard = 0;
                api_.CardSelect(0);
            }
            result = api_.InitZmuSystem3(Records.data(), &OsInfo, system_file.c_str());
        } else {
            api_.CardSelect(0);  // the probe left the last card selected
        }
        status = check_start(result, expected, system_file);
    }
    if (status != kOnline) NumberOfAxes = kMaxAxes;
    return status;
}

int ControllerConnection::ZmuOpenX(const std::string& url, const std::string& system_file,
                                   const std::string& device, int timeout) {
    int status = kOnline;
    for (int i = 0; i < kMaxAxes; ++i) Records[static_cast<std::size_t>(i)].an = i;
    // A handle means that web_connect() has already loaded the web library, so the status stays
    // kOnline and loading is skipped.
    if (!handle) status = api_.LoadZmuLibrary(4, true);
    if (status == kNoLibrary)
        api_.ReportLibraryLoadError(4);
    else
        api_.CheckDllVersion();
    if (status == kOnline) {
        // The old handle is closed before the new open overwrites the variable, or it could no
        // longer be closed.
        if (handle) api_.ZmuT5Close(handle);
        handle = nullptr;
        wait_(10);
        const std::int32_t result = api_.ZmuT5XOpen(url.c_str(), device.c_str(), timeout, &handle);
        wait_(10);
        if (result != 0) {
            if (handle) api_.ZmuT5Close(handle);  // the record of a failed open is closed too
            handle = nullptr;
            NumberOfAxes = kMaxAxes;
            const std::string head = "ZmuOpenX(), error = " + std::to_string(result);
            if (result == 504) {
                status = kServiceNotAnswering;
                log_.Log(head, 2);
                log_.Log("Webservice URL correct? (" + url + ")", 3);
                log_.Log("Webservice Running?", 3);
            } else if (result == 500) {
                status = kDeviceNotOpened;
                log_.Log(head, 2);
                log_.Log("Device could not be opened: " + device, 3);
                log_.Log("Invalid Device Filename?", 3);
                log_.Log("Kernel module (zmut5, zrmoslkm) loaded?", 3);
            } else {
                status = kNotConnected;
                log_.Log(head, 2);
                log_.Log("Device could not be opened: " + device, 3);
            }
        }
    }
    // The routine is set per handle, so each new open needs it again. It comes before the file is
    // read, so errors from that point on reach DllErrorHandler.
    if (status == kOnline) api_.SetDllErrorRoutine(handle, &dll_error_routine);
    if (status == kOnline && !api_.LoadSystemData(handle, system_file, SystemData)) {
        status = kStartFailed;
        log_.Log("load_system_data()", 2);
        log_.Log("File not found or not a system file!", 3);
        log_.Log("File: " + system_file, 3);
    }
    std::string expected;
    if (status == kOnline) status = GetBoardType(system_file, expected);
    if (status == kOnline)
        status =
            check_start(api_.InitZmuSystem(handle, Records.data(), &OsInfo, system_file.c_str()),
                        expected, system_file);
    if (status != kOnline) NumberOfAxes = kMaxAxes;
    return status;
}

// Reads the header of SystemData, so the system file must have been loaded before. ModelCode is
// changed even when the model turns out to be unknown.
int ControllerConnection::GetBoardType(const std::string& file_name, std::string& expected) {
    ModelCode = sysdata::ModelFromSysfileHeader(SystemData.header);
    expected = std::string(ExpectedOsText(ModelCode));
    if (!expected.empty()) return kOnline;
    log_.Log("GetBoardType()", 2);
    log_.Log("No valid Board Type found in system file!", 3);
    log_.Log("File: " + file_name, 3);
    return kUnknownModel;
}

// Reads the status of each axis anew and counts those with bit 0x200: 0x201 counts, 0x1FF does
// not.
int ControllerConnection::CountConfigErrorAxes() {
    int count = 0;
    for (int a = 0; a < NumberOfAxes && a < kMaxAxes; ++a) {
        auto& r = Records[static_cast<std::size_t>(a)];
        api_.rdaxst(call_handle(), &r);
        if (r.axst & 0x200) ++count;
    }
    return count;
}

// `axis` indexes the records directly and must be from 0 to kMaxAxes - 1.
std::int32_t ControllerConnection::ReadInterfaceStatus(int axis) {
    auto& r = Records[static_cast<std::size_t>(axis)];
    api_.rdifs(call_handle(), &r);
    return r.ifs;
}

// The two findings are separate bits that are added to what is already pending, so both together
// give 3. Nothing is cleared here.
void ControllerConnection::CheckControllerErrors(bool sender_is_set) {
    if (!sender_is_set || ConnectionStatus != kOnline) return;
    if (CountConfigErrorAxes() != 0) PendingErrors |= 1;
    // Only the upper 16 bits count: 0x00010000 sets the bit, 0x0000FFFF does not.
    if (static_cast<std::uint32_t>(ReadInterfaceStatus(0)) & 0xFFFF0000u) PendingErrors |= 2;
}

// The close calls live in the library, so they must come before the unload. Setting ConnectDone to
// 0 lets the next ConnectController open again.
void ControllerConnection::EndSession() {
    if (WebMode) {
        if (handle) api_.ZmuT5Close(handle);
        handle = nullptr;
    } else {
        api_.ZmuClose();
    }
    api_.UnloadZmuLibrary();
    ConnectDone = 0;
}

// Changes only the status and tells the listener. The handle and ConnectDone stay as they are, so
// a new open needs EndSession or a reset of ConnectDone first.
void ControllerConnection::DllErrorHandler(std::int32_t error, const char* function) {
    log_.Log("DLL Error Handler", 4);
    log_.Log(
        "Received error: " + std::to_string(error) + ", in function: " + (function ? function : ""),
        4);
    ConnectionStatus = kNotConnected;
    if (on_status_change) on_status_change();
}

}  // namespace zmu::ide
