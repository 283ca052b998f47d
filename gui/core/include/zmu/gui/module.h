// A host library loaded by name at run time, as both GUI programs bind theirs: "NAME.DLL" is
// loaded as libname.so beside the program. Tests supply their own loader.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zmu::gui {

// A loaded module: its entries by name, and the file it came from.
class Module {
  public:
    virtual ~Module() = default;
    virtual void* symbol(const char* name) const = 0;
    virtual std::string path() const = 0;

    // The entry `name` as a function of type F, or null when the module lacks it.
    template <class F>
    F entry(const char* name) const {
        return reinterpret_cast<F>(symbol(name));
    }
};

class ModuleLoader {
  public:
    virtual ~ModuleLoader() = default;
    // Null with `error` when the file cannot be loaded.
    virtual std::unique_ptr<Module> load(const std::string& file_name, std::string* error) = 0;
};

// Loads "NAME.DLL" as libname.so beside the program (zmu::win::Library).
class DlopenLoader : public ModuleLoader {
  public:
    std::unique_ptr<Module> load(const std::string& file_name, std::string* error) override;
};

// The library file name that a bind tries: `ZMUDLLNAME` when set (as it stands), else the name,
// for the web variant with "X.DLL" after the part before its first '.'.
std::string BoundFileName(std::string_view file_name, bool web);

}  // namespace zmu::gui
