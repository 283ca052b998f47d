/*
 * Loads the library that fits a controller model and resolves its entry points into slots that
 * callers look up by name. LoadZmuLibrary tries the candidate files in order through
 * BindZmuLibrary, which keeps a module only when the entries required for the chosen mode, local
 * or web, were found. The slots run parallel to EntryTable(): slot i holds the addresses for row
 * i. Unloading or rebinding clears them, so a function pointer taken from a slot must not be kept
 * across either. Two free functions report version differences and a failed load.
 */
#include "zmu/ide/binding.h"

#include <cstdlib>
#include <cstring>

#include "zmu/gui/fileversion.h"
#include "zmu/ide/log.h"

// Gives the slots a real address to hold where a role has no name in the current mode. It takes no
// arguments, so a caller with another signature has to compare against this address before
// calling, as BoundHostApi::ReadLinkStatus does.
extern "C" void ZmuLibNoOp() {}

namespace zmu::ide {
namespace {

void* noop() {
    return reinterpret_cast<void*>(&ZmuLibNoOp);
}

}  // namespace

ZmuLibraryBinding::ZmuLibraryBinding(gui::ModuleLoader& loader, IdeLog* log)
    : loader_(loader), log_(log), slots_(EntryTable().size()) {}

ZmuLibraryBinding::~ZmuLibraryBinding() = default;

// Returns 1 for the first file that binds and 9 when none does or the model is unknown. Model 2
// tries KT4715.DLL and falls back to ZMUT4.DLL; model 1 goes the other way round.
// ControllerConnection stores the result directly as its status and compares it with kOnline and
// kNoLibrary, so the two numberings must agree.
int ZmuLibraryBinding::LoadZmuLibrary(int model_code, bool web) {
    std::vector<const char*> names;
    switch (model_code) {
        case 1:
            names = {"ZMUT4.DLL", "KT4715.DLL"};
            break;
        case 2:
            names = {"KT4715.DLL", "ZMUT4.DLL"};
            break;
        case 4:
        case 8:
        case 16:
        case 32:
            names = {"ZMUT5.DLL"};
            break;
        default:
            return 9;
    }
    for (const char* n : names)
        if (BindZmuLibrary(n, web) == 1) return 1;
    return 9;
}

// Asking again for the file already bound keeps the module and its running session. For another
// file the old module goes first, so a failed load leaves nothing bound, not the former library.
int ZmuLibraryBinding::BindZmuLibrary(std::string_view file_name, bool web) {
    const std::string name = gui::BoundFileName(file_name, web);
    if (module_ && loaded_ == 1) {
        if (name == recorded_name_) return loaded_;
        // The local session has to be closed while its module is still loaded, because the address
        // of ZmuClose is void afterwards. A web session cannot be ended here: its close call needs
        // the connection handle, which this class does not hold.
        if (!web_) {
            if (auto close = local<void (*)()>("ZmuClose")) {
                close();
                ++session_ends_;
            }
        }
    }
    UnloadZmuLibrary();
    std::string error;
    module_ = loader_.load(name, &error);
    if (module_) ++load_count_;
    loaded_ = module_ ? 1 : 0;
    web_ = web;
    fill_slots(web);
    if (loaded_ && !success_test(web)) loaded_ = 0;
    if (loaded_ == 1) {
        recorded_name_ = name;
        if (log_) log_->Log("LoadZmuLibrary(): " + module_->path(), 4);
    } else {
        recorded_name_.clear();
        module_.reset();  // a module that failed the test is freed at once
        slots_.assign(slots_.size(), {});
    }
    return loaded_;
}

// The slots are emptied first so that no address of a former module survives. A symbol that is not
// found leaves null, which success_test() then judges.
void ZmuLibraryBinding::fill_slots(bool web) {
    slots_.assign(slots_.size(), {});
    if (!module_) return;
    const auto table = EntryTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const EntryRow& row = table[i];
        Slots& s = slots_[i];
        switch (row.kind) {
            // Only the side of the current mode is filled. A role without a name on that side gets
            // the no-op instead of null, since success_test() demands every role slot and would
            // otherwise reject the library.
            case EntryKind::role:
                if (web)
                    s.web = row.web ? module_->symbol(row.web) : noop();
                else
                    s.local = row.local ? module_->symbol(row.local) : noop();
                break;
            case EntryKind::web_only:
                if (web) s.web = module_->symbol(row.web);
                break;
            case EntryKind::local_only:
                if (!web) s.local = module_->symbol(row.local);
                break;
            default:
                // The other kinds have one symbol for both modes, so the local and the web slot
                // hold the same address.
                s.local = s.web = module_->symbol(row.local);
                break;
        }
    }
}

// Looks only at the slots of the current mode. A web-only row is null after a local load and
// passes, while the same null after a web load rejects the library.
bool ZmuLibraryBinding::success_test(bool web) const {
    const auto table = EntryTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const void* slot = web ? slots_[i].web : slots_[i].local;
        bool required = false;
        switch (table[i].kind) {
            case EntryKind::role:
            case EntryKind::both_required:
            case EntryKind::either:
                required = true;
                break;
            case EntryKind::web_only:
                required = web;
                break;
            case EntryKind::local_only:
            case EntryKind::local_required:
                required = !web;
                break;
            // A missing optional entry stays null in an accepted library, so callers must test the
            // pointer they get.
            case EntryKind::optional:
                required = false;
                break;
        }
        if (required && !slot) return false;
    }
    return true;
}

// Ends no session, unlike the rebinding in BindZmuLibrary; the session has to be closed before
// this call, as ControllerConnection::EndSession does.
int ZmuLibraryBinding::UnloadZmuLibrary() {
    module_.reset();
    recorded_name_.clear();
    slots_.assign(slots_.size(), {});
    return 1;
}

int ZmuLibraryBinding::GetZmuLibraryName(std::string& out) const {
    out = (module_ && loaded_ == 1) ? recorded_name_ : std::string();
    return loaded_;
}

std::string ZmuLibraryBinding::loaded_path() const {
    return module_ ? module_->path() : std::string();
}

namespace {
// Matches either column of the table, so a row can be found by its local or its web name whichever
// slot is wanted. The first matching row wins; -1 means no row has the name.
int slot_index(std::string_view name) {
    const auto table = EntryTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if ((table[i].local && name == table[i].local) || (table[i].web && name == table[i].web))
            return static_cast<int>(i);
    }
    return -1;
}
}  // namespace

void* ZmuLibraryBinding::local_slot(std::string_view name) const {
    const int i = slot_index(name);
    return i < 0 ? nullptr : slots_[static_cast<std::size_t>(i)].local;
}

void* ZmuLibraryBinding::web_slot(std::string_view name) const {
    const int i = slot_index(name);
    return i < 0 ? nullptr : slots_[static_cast<std::size_t>(i)].web;
}

// ---------------------------------------------------------------------------------------------

namespace {
std::string three_numbers(const gui::CFileVersion& v) {
    return std::to_string(v.GetMajor()) + "." + std::to_string(v.GetMinor()) + "." +
           std::to_string(v.GetRelease());
}
}  // namespace

// A different major or minor number is logged as an error, a different release alone as a warning,
// and equal numbers log nothing: 2.60.1 against 2.61.1 is an error, against 2.60.3 a warning.
// Neither stops the connection.
void CheckDllVersion(IdeLog& log, const gui::CFileVersion& program,
                     const gui::CFileVersion& library) {
    const std::string texts = "AXDE Version: " + three_numbers(program) + " / " + "DLL Version" +
                              " (" + library.GetOriginalFileName() + "): " + three_numbers(library);
    if (program.GetMajor() != library.GetMajor() || program.GetMinor() != library.GetMinor()) {
        log.Log("DLL Version Error", 2);
        log.Log("AXDE and dynamic loaded DLL are not compatible!", 3);
        log.Log(texts, 3);
    } else if (program.GetRelease() != library.GetRelease()) {
        log.Log("DLL Version Warning", 1);
        log.Log("AXDE and dynamic loaded DLL have different build numbers!", 3);
        log.Log(texts, 3);
    }
}

// The file names repeat the order in which LoadZmuLibrary tries them, so both switches must change
// together. An unknown model logs no file name but still shows the box.
void ReportLibraryLoadError(IdeLog& log, gui::Dialogs& dialogs, int model_code) {
    log.Log("LoadZmuLibrary()", 2);
    log.Log("DLL Load Error!", 3);
    switch (model_code) {
        case 4:
        case 8:
        case 16:
        case 32:
            log.Log("DLL: ZMUT5.DLL", 3);
            break;
        case 1:
            log.Log("DLL: ZMUT4.DLL / KT4715.DLL", 3);
            break;
        case 2:
            log.Log("DLL: KT4715.DLL / ZMUT4.DLL", 3);
            break;
        default:
            break;
    }
    dialogs.message_box(kLogWarningBoxCaption, kLogWarningBoxText, gui::MsgIcon::warning);
}

}  // namespace zmu::ide
