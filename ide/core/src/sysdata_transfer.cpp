/*
 * Saves the edited system data, sends it to a connected controller, and runs the boot dialog for
 * the operating system file. A save commits the controls, packs the I/O words, stamps the header
 * and writes the file; only the project's own file goes on to the controller, and only while
 * online. Both transfers choose between a local file, a file already on the remote system, and a
 * local file first copied there under a temporary name. The steps share the connection record,
 * whose ConnectDone is cleared before a reconnect is started through a callback.
 */
#include "zmu/ide/sysdata_transfer.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "zmu/gui/dialogs.h"
#include "zmu/ide/connection.h"
#include "zmu/ide/frame_rules.h"
#include "zmu/ide/log.h"
#include "zmu/ide/project.h"
#include "zmu/ide/sysdata_editor.h"
#include "zmu/sysdata/systemdata.h"

namespace zmu::ide::sysdat {
namespace {

namespace fs = std::filesystem;

std::string bare_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty directory becomes "/", and a path that already ends in a slash stays as it is, so
// repeated calls add nothing.
std::string with_slash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

bool local_files(const ControllerConnection& c, const ProjectData& p) {
    return !c.WebMode || p.LocalFileSystem;
}

// Keeps a copy of the old file under the backup name; the file itself stays until the new one
// replaces it, so a failed write never loses it.
void backup(SaveContext& s) {
    const std::string& name = s.editor.FileName;
    // The error code overloads keep file system failures from throwing. A file that does not exist
    // yet simply gets no backup.
    std::error_code ec;
    if (!fs::is_regular_file(name, ec)) return;
    const std::string bak = BackupName(name);
    fs::remove(bak, ec);
    // A failed copy is reported, but the save goes on without a backup.
    if (!fs::copy_file(name, bak, fs::copy_options::overwrite_existing, ec))
        s.dialogs.message_box("Error", "Backupfile " + bak + ": Permission denied!",
                              gui::MsgIcon::error);
}

// The packed I/O words of every axis the controller has.
void pack(SaveContext& s) {
    auto& d = s.editor.working();
    // The connection's count is capped at kAxes, so a larger one cannot run the index past the
    // axes held in the system data.
    const int n =
        std::min<int>(s.connection.NumberOfAxes, static_cast<int>(sysdata::SystemData::kAxes));
    for (int a = 0; a < n; ++a) {
        const auto i = static_cast<std::size_t>(a);
        sysdata::PackIoWords(s.editor.model(), d.axis[i], d.diginputs[i], d.digoutputs[i],
                             d.axiscom[i]);
    }
}

void log_error(IdeLog& log, const char* call, std::int32_t result, const std::string& file) {
    log.Log(call, 2);
    log.Log("Error: " + std::to_string(result), 3);
    log.Log("File : " + file, 3);
}

// Sends the written file; the result of the transfer (0 sent).
std::int32_t send(SaveContext& s) {
    auto& c = s.connection;
    HostApi& api = c.api();
    const std::string& name = s.editor.FileName;
    if (!c.WebMode) return api.txbf(nullptr, name.c_str());
    if (!s.project.LocalFileSystem) return api.txbf(c.handle, name.c_str());
    // The completed path is written back into the project, not just used here.
    s.project.CncPathX = with_slash(s.project.CncPathX);
    // With the path "/cnc" and the file "proj/system.dat" this gives "/cnc/system.dat.x". The
    // caller sends only when the project file and the editor's file have the same name, so using
    // either name is equivalent.
    const std::string remote = s.project.CncPathX + bare_name(s.project_system_file) + ".x";
    if (api.TransferFileToRemoteSystem(c.handle, s.project_system_file.c_str(), remote.c_str()) !=
        0)
        return 25;
    const std::int32_t result = api.txbf(c.handle, remote.c_str());
    // The temporary copy is removed whether or not txbf() succeeded, and the result of the removal
    // is ignored so that it cannot hide that of the transfer.
    api.fremoveX(c.handle, remote.c_str());
    return result;
}

}  // namespace

std::string BackupName(const std::string& file_name) {
    // Replaces the last extension, so "system.dat" becomes "system.BAK". Files that differ only in
    // their extension share one backup name.
    return fs::path(file_name).replace_extension(".BAK").string();
}

bool save_system_data(HostApi* host, void* handle, const std::string& name,
                      std::string_view identification, sysdata::SystemData& data) {
    // The header fields must be set before encoding, because the bytes are made from this record.
    // The caller's data keeps the new header even when the write then fails.
    sysdata::SetTextField(data.header.firstName, "");
    sysdata::SetTextField(data.header.secondName, "");
    sysdata::SetTextField(data.header.identification, identification);
    sysdata::SetTextField(data.header.dateText, sysdata::GetDateText());
    const std::vector<std::uint8_t> bytes = sysdata::EncodeSystemData(data);
    // A null host selects the local path, in which case the handle is not used.
    if (host) return host->WriteRemoteFile(handle, name, bytes);
    return sysdata::WriteFileReplacing(name, bytes) == sysdata::WriteStatus::Ok;
}

bool IsProjectSystemFile(const SystemDataEditor& editor, const std::string& project_system_file) {
    // Compares plain text without resolving paths: "./system.dat" and "system.dat" count as
    // different files, and the save then sends nothing.
    return editor.FileName == project_system_file;
}

SaveResult SaveSystemData(SaveContext& s) {
    auto& c = s.connection;
    const bool project_file = IsProjectSystemFile(s.editor, s.project_system_file);
    bool send_file = false;
    // The question comes before anything is changed, so a cancel leaves file, editor and
    // controller as they were.
    if (project_file && c.ConnectionStatus == kOnline) {
        if (s.dialogs.message_box(kResetWarningCaption, kResetWarning, gui::MsgIcon::warning,
                                  gui::Buttons::ok_cancel) != gui::Answer::ok)
            return SaveResult::cancelled;
        send_file = true;
    }
    // From here on, each return has to call busy(false) first.
    if (s.busy) s.busy(true);
    if (local_files(c, s.project)) backup(s);
    // The order matters: pack() works on the editor's working data, and the same data is encoded
    // below, so the controls must be committed first.
    s.editor.CommitAxisControls();
    pack(s);

    const std::uint8_t model = s.editor.model();
    const std::string_view text = sysdata::IdentificationText(sysdata::FileKind::SystemData, model);
    // Absolute local paths begin with '/' as well: a project on the local file system keeps its
    // files local.
    const bool remote = !s.editor.FileName.empty() && s.editor.FileName[0] == '/' && c.WebMode &&
                        !s.project.LocalFileSystem;
    // An empty identification text ends the save here, before the file is touched.
    const bool written =
        !text.empty() && save_system_data(remote ? &c.api() : nullptr, c.handle, s.editor.FileName,
                                          text, s.editor.working());
    if (!written) {
        // Nothing goes to the controller, and the editor keeps its changes as unsaved.
        s.dialogs.message_box("Error", "File " + s.editor.FileName + ": Permission denied!",
                              gui::MsgIcon::error);
        if (s.busy) s.busy(false);
        return SaveResult::write_failed;
    }
    if (send_file) c.api().rs(c.call_handle());
    c.ConnectDone = 0;
    // The connection takes over the data only for the project's file; saving some other file
    // leaves its copy alone.
    if (project_file) c.SystemData = s.editor.working();
    s.editor.MarkSaved();
    if (!send_file) {
        if (s.busy) s.busy(false);
        return SaveResult::saved;
    }

    const std::int32_t result = send(s);
    if (result != 0)
        log_error(s.log, c.WebMode ? "txbf2X() in module sysdat" : "txbf2() in module sysdat",
                  result, s.editor.FileName);
    // Parameters are burned only after a successful transfer and before the second rs(). Outside
    // the Zmu9 family, 4 axes mean one call for axis 0 and 8 axes mean calls for 0 and 4.
    if (result == 0)
        for (int axis : BurnAxes(model, c.NumberOfAxes)) c.api().burnaplpar(c.call_handle(), axis);
    // The reset and the reconnect also follow a failed transfer, since the controller was already
    // reset before sending.
    c.api().rs(c.call_handle());
    if (s.connect_controller) s.connect_controller();
    if (s.busy) s.busy(false);
    // The file is on disk and marked as saved in both cases; send_failed concerns the controller
    // alone.
    return result == 0 ? SaveResult::sent : SaveResult::send_failed;
}

// ---------------------------------------------------------------------------------------------
// Boot dialog

BootDialogModel::BootDialogModel(BootContext context) : c_(std::move(context)) {
    // The wait is filled in because later code calls it without a test, unlike the other
    // callbacks, which may stay empty.
    if (!c_.wait)
        c_.wait = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

static std::string hex4(std::int32_t v) {
    char t[16];
    // Keeps the low 16 bits, so -1 prints as "FFFF" and 0x12345 as "2345".
    std::snprintf(t, sizeof t, "%04X", static_cast<unsigned>(v) & 0xFFFFu);
    return t;
}

void BootDialogModel::FormActivate() {
    const auto& c = c_.connection;
    const auto& p = c_.project;
    BootStatus = c.ConnectionStatus == kOnline;
    SystemFileName = !c.WebMode || p.LocalFileSystem ? p.SystemFileName : p.SysFileNameX;
    ZrtosFileName = os_file();
    BootMessage.clear();
    // In web mode the link is not read, and the zeros set here are shown as "0 #0000".
    std::int32_t number = 0, status = 0;
    if (!c.WebMode) c_.connection.api().ReadLinkStatus(&number, &status);
    LinkStatus = std::to_string(number) + " #" + hex4(status);
}

std::string BootDialogModel::os_file() const {
    const auto& p = c_.project;
    // Must pick the same file as boot(), since this name is displayed and written to the log.
    return !c_.connection.WebMode || p.LocalFileBoot ? p.OsFileName : p.OsFileNameX;
}

std::int32_t BootDialogModel::boot() {
    auto& c = c_.connection;
    auto& p = c_.project;
    HostApi& api = c.api();
    if (!c.WebMode) return api.BootFile(nullptr, p.OsFileName.c_str());
    if (!p.LocalFileBoot) return api.BootFile(c.handle, p.OsFileNameX.c_str());
    p.CncPathX = with_slash(p.CncPathX);
    const std::string remote = p.CncPathX + bare_name(p.OsFileName) + ".x";
    if (api.TransferFileToRemoteSystem(c.handle, p.OsFileName.c_str(), remote.c_str()) != 0)
        return 25;
    const std::int32_t result = api.BootFile(c.handle, remote.c_str());
    api.fremoveX(c.handle, remote.c_str());
    return result;
}

// A controller that boots itself after the reset answers again only once its run-time is up;
// the reconnect waits for three answers of its running check (at most about half a minute).
void BootDialogModel::wait_for_controller() {
    HostApi& api = c_.connection.api();
    // Answers are added up and need not follow each other. A pause comes only after a check
    // without an answer; after 300 rounds the loop ends without reporting anything.
    int answers = 0;
    for (int i = 0; i < 300 && answers < 3; ++i) {
        if (api.CheckOSRunning(nullptr, c_.card, 0.1) != 0)
            ++answers;
        else
            c_.wait(100);
    }
}

int BootDialogModel::BootButtonClick() {
    auto& c = c_.connection;
    if (!IsLinkUsable(c.ConnectionStatus, c.WebMode, c.handle != nullptr)) {
        c_.dialogs.beep();
        // An unusable link returns -1 before any state or message changes.
        return -1;
    }
    c.ConnectDone = 0;
    if (c_.busy) c_.busy(true);
    BootStatus = false;
    BootMessage = "Booting ...";
    // The repaint has to come before boot(), which blocks, or the "Booting ..." text would not be
    // seen in time.
    if (c_.repaint) c_.repaint();
    const std::int32_t result = boot();
    c_.wait(10);
    if (result == 0 && !c.WebMode) wait_for_controller();
    std::int32_t number = 0, status = 0;
    if (!c.WebMode) c.api().ReadLinkStatus(&number, &status);
    BootStatus = result == 0;
    BootMessage = result == 0 ? std::string() : "Boot-Error: " + std::to_string(result);
    if (c_.repaint) c_.repaint();
    LinkStatus = std::to_string(number) + " " + hex4(status);
    // The reconnect is attempted after a failed boot too; the result only decides the message and
    // the log entry.
    if (c_.connect_controller) c_.connect_controller();
    if (c_.busy) c_.busy(false);
    if (c_.stop_trace_all) c_.stop_trace_all();
    if (result != 0) log_error(c_.log, "BootFile()", result, os_file());
    return result;
}

}  // namespace zmu::ide::sysdat
