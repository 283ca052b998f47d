/*
 * Loads shared libraries behind the Module interface and works out which library name to load.
 */
#include "zmu/gui/module.h"

#include <cstdlib>

#include "zmu/win/dynload.h"

namespace zmu::gui {
namespace {

class DlopenModule : public Module {
  public:
    explicit DlopenModule(std::unique_ptr<zmu::win::Library> lib) : lib_(std::move(lib)) {}
    void* symbol(const char* name) const override { return lib_->symbol(name); }
    std::string path() const override { return lib_->path().string(); }

  private:
    std::unique_ptr<zmu::win::Library> lib_;
};

}  // namespace

std::unique_ptr<Module> DlopenLoader::load(const std::string& file_name, std::string* error) {
    auto lib = zmu::win::Library::load(file_name, error);
    if (!lib) return nullptr;
    // The returned module takes over ownership of the library.
    return std::make_unique<DlopenModule>(std::move(lib));
}

std::string BoundFileName(std::string_view file_name, bool web) {
    // A non-empty ZMUDLLNAME overrides everything, even the web form.
    if (const char* env = std::getenv("ZMUDLLNAME"); env && *env) return env;
    if (!web) return std::string(file_name);
    // Cuts at the first point, so "ABC.DLL" becomes "ABCX.DLL".
    return std::string(file_name.substr(0, file_name.find('.'))) + "X.DLL";
}

}  // namespace zmu::gui
