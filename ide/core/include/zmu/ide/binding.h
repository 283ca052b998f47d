// The one host library the development environment binds at run time, and its entry-point
// table: for every entry a local slot (argument list of the PCI and byte-link libraries) and a
// web slot (the web-service library, connection handle first), filled by name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zmu/gui/module.h"

namespace zmu::gui {
class Dialogs;
class CFileVersion;
}  // namespace zmu::gui

namespace zmu::ide {

class IdeLog;

// What an entry is required for. A role has different names per variant; the variant that lacks
// it gets `ZmuLibNoOp` in its slot.
enum class EntryKind {
    role,            // local name / web name, both required of their variant
    web_only,        // required of the web variant
    local_only,      // required of the local variant, local slot only
    both_required,   // one name, required of both
    local_required,  // one name, both slots, required of the local variant only
    either,          // one name, both slots, required of the bound variant (`rdAsmSecureParams`)
    optional,        // one name, both slots, never required
};

struct EntryRow {
    const char* local;  // null: no local name (the local slot gets ZmuLibNoOp for roles)
    const char* web;    // null: no web name
    EntryKind kind;
};

// Every entry of the table, in table order.
std::span<const EntryRow> EntryTable();

extern "C" void ZmuLibNoOp();

class ZmuLibraryBinding {
  public:
    // `log` receives the path actually loaded (information line).
    ZmuLibraryBinding(gui::ModuleLoader& loader, IdeLog* log = nullptr);
    ~ZmuLibraryBinding();

    // 1 bound, 9 not loadable.
    int LoadZmuLibrary(int model_code, bool web);
    // The loaded flag.
    int BindZmuLibrary(std::string_view file_name, bool web);
    int UnloadZmuLibrary();
    // The recorded name while a module is bound and the flag is set; returns the flag.
    int GetZmuLibraryName(std::string& out) const;

    bool bound() const { return module_ != nullptr && loaded_ == 1; }
    bool web_variant() const { return web_; }
    // The file that was loaded (empty when none).
    std::string loaded_path() const;

    // The slots of the entry of that name (local or web name); null when not filled.
    void* local_slot(std::string_view name) const;
    void* web_slot(std::string_view name) const;
    template <class Fn>
    Fn local(std::string_view name) const {
        return reinterpret_cast<Fn>(local_slot(name));
    }
    template <class Fn>
    Fn web(std::string_view name) const {
        return reinterpret_cast<Fn>(web_slot(name));
    }

    int load_count() const { return load_count_; }      // modules loaded so far
    int session_ends() const { return session_ends_; }  // ZmuClose calls at a rebind

  private:
    struct Slots {
        void* local = nullptr;
        void* web = nullptr;
    };
    void fill_slots(bool web);
    bool success_test(bool web) const;

    gui::ModuleLoader& loader_;
    IdeLog* log_;
    std::unique_ptr<gui::Module> module_;
    int loaded_ = 0;
    bool web_ = false;
    std::string recorded_name_;
    std::vector<Slots> slots_;
    int load_count_ = 0;
    int session_ends_ = 0;
};

// Version check between the program's own file and the bound library: log lines only.
void CheckDllVersion(IdeLog& log, const gui::CFileVersion& program,
                     const gui::CFileVersion& library);

// The load-failure report of status 9: log lines and the box (whatever the log level).
void ReportLibraryLoadError(IdeLog& log, gui::Dialogs& dialogs, int model_code);

}  // namespace zmu::ide
