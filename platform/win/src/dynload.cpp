// Library name map and loading.
#include "zmu/win/dynload.h"

#include <dlfcn.h>
#include <link.h>
#include <system_error>

namespace zmu::win {

namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length check must come first, as the index arithmetic below would wrap for a suffix longer
// than the text.
bool ends_with_nocase(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (lower(s[s.size() - suffix.size() + i]) != lower(suffix[i])) return false;
    return true;
}

}  // namespace

// Only the file part is mapped and lowercased; a directory part keeps its case. "Foo.DLL" and
// "Foo" both give "libfoo.so", and "Sub/Foo.dll" gives "Sub/libfoo.so".
std::string library_file_name(std::string_view name) {
    size_t slash = name.rfind('/');
    std::string_view dir =
        slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
    std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
    // A shared object name, plain or versioned like "libx.so.6", passes unchanged, so mapping a
    // name twice gives the same result as mapping it once.
    if (file.empty() || file.ends_with(".so") || file.find(".so.") != std::string_view::npos)
        return std::string(name);

    std::string_view stem = file;
    if (ends_with_nocase(file, ".dll")) {
        stem = file.substr(0, file.size() - 4);
    } else if (file.find('.') != std::string_view::npos) {
        return std::string(name);  // another extension: not a library name we map
    }
    std::string out(dir);
    out += "lib";
    for (char c : stem) out += lower(c);
    out += ".so";
    return out;
}

// An unreadable link gives an empty path, which load takes as the sign to skip the directories
// near the program.
std::filesystem::path executable_dir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

// Under the address sanitizer a library stays mapped after its last close: the leak check at
// exit then still sees what the library's globals hold, and its reports name the library's
// frames. The plain build unloads as the system loader always does.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
#else
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;
#endif

std::unique_ptr<Library> Library::load(std::string_view name, std::string* error) {
    std::string file = library_file_name(name);
    void* handle = nullptr;
    const std::filesystem::path dir = executable_dir();
    if (file.find('/') == std::string::npos && !dir.empty()) {
        const std::filesystem::path candidates[] = {dir / file, dir.parent_path() / "lib" / file};
        // The first candidate that exists ends the loop even when dlopen rejects it; the handle is
        // then still null and the plain dlopen below has its turn.
        for (const std::filesystem::path& candidate : candidates) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec)) {
                handle = dlopen(candidate.c_str(), kOpenFlags);
                break;
            }
        }
    }
    // With a slash in the name dlopen takes it as a path; a bare name goes through the loader's
    // own search.
    if (!handle) handle = dlopen(file.c_str(), kOpenFlags);
    if (!handle) {
        if (error) {
            const char* msg = dlerror();
            *error = msg ? msg : "cannot load " + file;
        }
        return nullptr;
    }
    // The link map holds the path the loader settled on; the mapped name stays as the fallback
    // when that is missing or empty.
    std::filesystem::path path = file;
    struct link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && map->l_name[0])
        path = map->l_name;
    return std::unique_ptr<Library>(new Library(handle, std::move(path)));
}

// Gives back one loader reference. Once the last is gone the library may be unmapped, so addresses
// from symbol must not be used beyond that.
Library::~Library() {
    dlclose(handle_);
}

void* Library::symbol(const char* name) const {
    return dlsym(handle_, name);
}

}  // namespace zmu::win
