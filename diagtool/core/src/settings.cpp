/*
 * Loads the tool's settings from an INI file and writes part of them back. Tables tie each key to
 * a DiagSettings member, so reading and writing are loops over them. SettingsStore::Load settles
 * ini_path, which Save later uses and records in the registry file for the next start.
 */
#include "zmu/diag/settings.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "zmu/files/files.h"
#include "zmu/gui/dialogs.h"
#include "zmu/gui/inifile.h"
#include "zmu/gui/program_settings.h"

namespace zmu::diag {
namespace {

constexpr TextKey kTextKeys[] = {
    {kSessionSection, "Zrmos File Name", &DiagSettings::ZrmosFile, true},
    {kSessionSection, "Pmon File Name", &DiagSettings::PmonFile, true},
    {kSessionSection, "CNC File Name", &DiagSettings::CncFile, true},
    {kSessionSection, "CFG File Name", &DiagSettings::CfgFile, true},
    {kSessionSection, "Message File Name", &DiagSettings::MessageFile, true},
};
constexpr BoolKey kBoolKeys[] = {
    {kSuSection, "diagtoolmode", &DiagSettings::diagtoolmode},
    {kSuSection, "txsym", &DiagSettings::txsym},
};
constexpr IntKey kIntKeys[] = {
    {kSuSection, "RunningTimers", &DiagSettings::RunningTimers},
    {kSuSection, "RamSize", &DiagSettings::RamSize},
    {kSuSection, "DefaultSelectBoard", &DiagSettings::DefaultSelectBoard},
};

void Box(gui::Dialogs& dialogs, const PermissionBox& box) {
    dialogs.message_box(box.caption, box.text, gui::MsgIcon::error);
}

}  // namespace

std::span<const TextKey> TextKeys() {
    return kTextKeys;
}
std::span<const BoolKey> BoolKeys() {
    return kBoolKeys;
}
std::span<const IntKey> IntKeys() {
    return kIntKeys;
}

DiagSettings ReadSettings(const gui::IniFile& ini) {
    DiagSettings s;
    // The field's initial value is passed as the fallback, so a missing key keeps its default.
    for (const TextKey& k : kTextKeys) s.*k.field = ini.read_string(k.section, k.key, s.*k.field);
    for (const BoolKey& k : kBoolKeys) s.*k.field = ini.read_bool(k.section, k.key, s.*k.field);
    for (const IntKey& k : kIntKeys) s.*k.field = ini.read_int(k.section, k.key, s.*k.field);
    return s;
}

// Bool and int keys are not written, so changes to them in memory do not reach the file.
void WriteSessionKeys(const DiagSettings& settings, gui::IniFile& ini) {
    for (const TextKey& k : kTextKeys)
        if (k.written_at_close) ini.write_string(k.section, k.key, settings.*k.field);
}

SettingsStore::SettingsStore(std::filesystem::path registry, std::filesystem::path ini_override)
    : ini_path(std::move(ini_override)), registry_(std::move(registry)) {}

std::filesystem::path SettingsStore::default_registry() {
    return gui::ProgramSettings::config_dir() / "diagtool-registry.ini";
}

void SettingsStore::Load(gui::Dialogs& dialogs) {
    // A path given to the constructor wins over the recorded one; with neither, DIAGTOOL.INI
    // beside the registry file is used.
    if (ini_path.empty()) {
        const gui::ProgramSettings registry(registry_);
        ini_path = registry.read(kLastIniKey, (registry_.parent_path() / "DIAGTOOL.INI").string());
    }
    gui::IniFile ini;
    if (!ini.load(ini_path)) {
        Box(dialogs, kReadIniBox);
        // An empty INI object makes every key below fall back to its default.
        ini = gui::IniFile();
    }
    settings = ReadSettings(ini);
    if (read_more) read_more(ini);
    expert = settings.diagtoolmode ? 1 : 0;
    // The environment is asked only if the INI file leaves expert mode off.
    if (expert == 0) expert = ExpertFromEnvironment();
}

bool SettingsStore::Save(gui::Dialogs& dialogs) {
    if (ini_path.empty()) {
        dialogs.beep();
        return false;
    }
    gui::IniFile ini;
    // The file is read again so that its other keys and comments survive. If that fails, nothing
    // is written over it.
    bool ok = ini.load(ini_path);
    if (ok) {
        WriteSessionKeys(settings, ini);
        if (write_more) write_more(ini);
        std::error_code ec;
        // ec is not examined: a folder that cannot be made shows as a failed save on the next
        // line.
        std::filesystem::create_directories(ini_path.parent_path(), ec);
        ok = ini.save_replacing(ini_path);
    }
    if (!ok) Box(dialogs, kWriteIniBox);
    gui::ProgramSettings registry(registry_);
    // The path is recorded even if the INI write failed, so one call can show both boxes.
    const bool registry_ok = registry.write(kLastIniKey, ini_path.string());
    if (!registry_ok) Box(dialogs, kWriteRegistryBox);
    return ok && registry_ok;
}

int ExpertFromEnvironment() {
    const char* env = std::getenv("DIAGTOOL");
    if (!env) return 0;
    int value = 0;
    const char* end = env + std::strlen(env);
    // Leading digits are enough: "2x" gives 2, while "x" or a number too large for int gives 0.
    const auto [p, ec] = std::from_chars(env, end, value);
    return ec == std::errc() ? value : 0;
}

std::FILE* OpenMessageLog(const std::string& name) {
    if (name.empty()) return nullptr;
    // Anything but a regular file (a FIFO, a device, a link) is left; a FIFO never blocks.
    return files::OpenLogStream(name, false);
}

}  // namespace zmu::diag
