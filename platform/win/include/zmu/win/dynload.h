// Loading shared libraries by the names the programs know them by.
//
// The programs name their libraries as on Windows ("ZMUT5.DLL", "KT4715.DLL",
// or a name from the environment). `library_file_name` maps such a name to
// the file of this system: the last path component "NAME.DLL" (any case, the
// ".DLL" also implied when the name has no extension) becomes "libname.so"
// in lower case; a directory part is kept; names that already end in ".so"
// or carry a ".so." version are used as they are.
//
// `Library::load` looks for a bare file name first in the directory of the
// running program, then in the folder "lib" beside that directory (programs in
// bin/, libraries in lib/, as the build and an installation lay them out),
// then along the dynamic linker's search (LD_LIBRARY_PATH, run paths, the
// system directories); the current directory is not searched.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zmu::win {

std::string library_file_name(std::string_view name);

// Directory of the running program.
std::filesystem::path executable_dir();

class Library {
  public:
    // Loads the library (all symbols resolved now, kept local to it). Returns
    // null and sets `error` to the loader's message when it cannot be loaded.
    static std::unique_ptr<Library> load(std::string_view name, std::string* error = nullptr);

    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library();  // unloads

    // Address of an exported symbol, or null.
    void* symbol(const char* name) const;

    // The exported function of that name as the given function pointer type,
    // or null.
    template <class Fn>
    Fn function(const char* name) const {
        return reinterpret_cast<Fn>(symbol(name));
    }

    // Full path of the file that was loaded.
    const std::filesystem::path& path() const { return path_; }

  private:
    Library(void* handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}

    void* handle_;
    std::filesystem::path path_;
};

}  // namespace zmu::win
