// diagtool's settings: the keys of its INI file with their defaults, and the program's own
// settings file that names the INI file.
//
// The program's settings file is $XDG_CONFIG_HOME/Veltrona/diagtool-registry.ini (default
// ~/.config); its section "ENVIRONMENT" holds "Last Ini File Name", whose default is
// DIAGTOOL.INI in the same folder. Both files are written into a new file that is renamed over
// the old one.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace zmu::gui {
class Dialogs;
class IniFile;
}  // namespace zmu::gui

namespace zmu::diag {

inline constexpr char kSessionSection[] = "Diagtool session data";
inline constexpr char kSuSection[] = "SU section";
inline constexpr char kLastIniKey[] = "Last Ini File Name";

// RunningTimers bits.
enum TimerBit : int {
    kZrMosRunningTimerBit = 0,
    kCommonVarTimerBit = 1,
    kTTYTimerBit = 2,
    kIBSTimerBit = 3,
    kECTimerBit = 4,
};

struct DiagSettings {
    std::string ZrmosFile = "zrmos.elf";
    std::string PmonFile = "pmon.elf";
    std::string CncFile = "noname.cnc";
    std::string CfgFile = "interbus.cfg";
    std::string MessageFile;
    bool diagtoolmode = false;
    bool txsym = false;
    int RunningTimers = 255;
    int RamSize = 0;
    int DefaultSelectBoard = 0;

    bool timer_enabled(TimerBit bit) const { return (RunningTimers >> bit) & 1; }
};

// One key of the INI file: where it lives, the field it fills and whether the close writes it.
struct TextKey {
    const char* section;
    const char* key;
    std::string DiagSettings::*field;
    bool written_at_close;
};
struct BoolKey {
    const char* section;
    const char* key;
    bool DiagSettings::*field;
};
struct IntKey {
    const char* section;
    const char* key;
    int DiagSettings::*field;
};
std::span<const TextKey> TextKeys();
std::span<const BoolKey> BoolKeys();
std::span<const IntKey> IntKeys();

// The boxes of a settings file that cannot be read or written: text and caption.
struct PermissionBox {
    const char* text;
    const char* caption;
};
inline constexpr PermissionBox kReadIniBox{"(2) No sufficient permission ...", "Error at save:"};
inline constexpr PermissionBox kWriteIniBox{"(3) No sufficient permission ...",
                                            "Error at save to Ini-File:"};
inline constexpr PermissionBox kWriteRegistryBox{"(3) No sufficient permission ...",
                                                 "Error at save to Registry:"};

// Every key of the tables read from `ini` (defaults for the missing ones).
DiagSettings ReadSettings(const gui::IniFile& ini);
// The keys that the close writes.
void WriteSessionKeys(const DiagSettings& settings, gui::IniFile& ini);

class SettingsStore {
  public:
    // `registry`: the program's settings file; `ini_override`: an INI path for this run
    // (command line), empty for the one the settings file names.
    SettingsStore(std::filesystem::path registry, std::filesystem::path ini_override = {});
    // $XDG_CONFIG_HOME/Veltrona/diagtool-registry.ini
    static std::filesystem::path default_registry();

    // Reads the INI file; on a file that exists and cannot be read the box `kReadIniBox` and
    // the defaults. The expert flag: "diagtoolmode", or the environment's DIAGTOOL as a decimal
    // number when that is 0.
    void Load(gui::Dialogs& dialogs);
    // Writes the session keys into the INI file and the INI path into the settings file, each
    // with its box on failure; an empty INI path beeps and writes nothing. False on any failure.
    bool Save(gui::Dialogs& dialogs);

    // Keys of other sections read after the table's and written after the session keys (the
    // EtherCAT section); unset: none.
    std::function<void(const gui::IniFile&)> read_more;
    std::function<void(gui::IniFile&)> write_more;

    DiagSettings settings;
    int expert = 0;
    std::filesystem::path ini_path;
    const std::filesystem::path& registry() const { return registry_; }

  private:
    std::filesystem::path registry_;
};

// The expert flag from the environment variable DIAGTOOL (decimal, no locale); 0 when unset or
// not a number.
int ExpertFromEnvironment();

// Opens the message log named by the settings for writing (truncating it); only a regular file
// (or a name that does not exist yet) is opened, so a FIFO or device never blocks the start.
// Null when no log is kept.
std::FILE* OpenMessageLog(const std::string& name);

}  // namespace zmu::diag
