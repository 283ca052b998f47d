// Saving the edited system data and sending it to the controller, and booting the controller's
// operating-system image: the sequences of the system-data editor's save and of the boot dialog,
// without their windows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "zmu/sysdata/records.h"

namespace zmu::gui {
class Dialogs;
}  // namespace zmu::gui

namespace zmu::ide {

class ControllerConnection;
class HostApi;
class IdeLog;
struct ProjectData;

namespace sysdat {

class SystemDataEditor;

inline constexpr char kResetWarning[] = "System will be reset!";
inline constexpr char kResetWarningCaption[] = "!!! Warning !!!";
inline constexpr char kNonameSystemFile[] = "NONAME SYSTEMFILE";

// Writes a SYSTEM.DAT: the header gets empty names, `identification` and the date of now; then
// the header area and the five blocks, 26428 bytes. A local file is written beside the target
// and renamed over it only after every byte is in place, so a failed write leaves the old file;
// a remote file (`host` given) goes through the web-service file functions. True when written.
bool save_system_data(HostApi* host, void* handle, const std::string& name,
                      std::string_view identification, sysdata::SystemData& data);

// The backup name: the file name with the extension ".BAK".
std::string BackupName(const std::string& file_name);

struct SaveContext {
    SystemDataEditor& editor;
    ControllerConnection& connection;
    ProjectData& project;
    gui::Dialogs& dialogs;
    IdeLog& log;
    std::string project_system_file;           // the project's system file as chosen at creation
    std::function<void()> connect_controller;  // the frame's connect (fresh, ConnectDone is 0)
    std::function<void(bool)> busy;            // hourglass on and off
};

enum class SaveResult { cancelled, write_failed, saved, sent, send_failed };

// The save of the editor's file: asks before a send, keeps a backup of a local file, packs the
// I/O words, writes, and for the project's system file online resets the controller, sends the
// file, burns the parameter blocks, resets again and reconnects. A write failure sends nothing
// and leaves the editor modified.
SaveResult SaveSystemData(SaveContext& context);

// True when the editor's file is the project's system file.
bool IsProjectSystemFile(const SystemDataEditor& editor, const std::string& project_system_file);

// The boot dialog's state and sequence.
struct BootContext {
    ControllerConnection& connection;
    ProjectData& project;
    IdeLog& log;
    gui::Dialogs& dialogs;
    std::function<void(int)> wait;             // default: sleep
    std::function<void()> connect_controller;  // the frame's connect
    std::function<void()> stop_trace_all;      // every editor leaves trace mode
    std::function<void(bool)> busy;
    std::function<void()> repaint;  // shows the message at once
    int card = 0;                   // the selected card (local connection)
};

class BootDialogModel {
  public:
    explicit BootDialogModel(BootContext context);

    void FormActivate();
    void set_card(int card) { c_.card = card; }
    // The boot result (0 booted), or -1 when the link is not usable (a beep only).
    int BootButtonClick();

    bool BootStatus = false;
    std::string BootMessage;
    std::string ZrtosFileName;
    std::string SystemFileName;
    std::string LinkStatus;

  private:
    std::int32_t boot();
    void wait_for_controller();
    std::string os_file() const;
    BootContext c_;
};

}  // namespace sysdat
}  // namespace zmu::ide
