// A byte-link library loaded the way the development environment loads it: by file name, each
// export resolved by name. Both libraries can be loaded into one test process side by side. A
// library stays mapped after its last close: its named mutex keeps its mapping for the life of
// the process, as the libraries' mutex handles do.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zmu::testing {

class LinkLibrary {
  public:
    explicit LinkLibrary(const char* path)
        : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
        if (handle_ == nullptr) throw std::runtime_error(dlerror());
    }
    ~LinkLibrary() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    LinkLibrary(const LinkLibrary&) = delete;
    LinkLibrary& operator=(const LinkLibrary&) = delete;

    void* Symbol(const char* name) const { return dlsym(handle_, name); }

    // Calls the export `name` with the signature R(Args...).
    template <typename R, typename... Args>
    R Call(const char* name, Args... args) const {
        void* f = Symbol(name);
        if (f == nullptr) throw std::runtime_error(std::string("no export ") + name);
        return reinterpret_cast<R (*)(Args...)>(f)(args...);
    }
    template <typename... Args>
    std::int32_t operator()(const char* name, Args... args) const {
        return Call<std::int32_t>(name, args...);
    }

  private:
    void* handle_;
};

}  // namespace zmu::testing
