// Named events and shared-memory blocks of a process.
#include "zmu/rtkit/named.h"

#include <map>
#include <mutex>

namespace zmu::rtkit {

namespace {

template <class T>
class Registry {
  public:
    // `make` runs under `lock_`, so racing opens of a new name share one object; it must not open
    // from this registry itself.
    template <class Make>
    std::shared_ptr<T> open(const std::string& name, Make make) {
        std::lock_guard<std::mutex> g(lock_);
        // An unknown name gets an empty entry here, which locks to null just like one whose last
        // holder is gone.
        if (auto held = objects_[name].lock()) return held;
        auto made = make();
        objects_[name] = made;
        return made;
    }

  private:
    std::mutex lock_;
    std::map<std::string, std::weak_ptr<T>> objects_;
};

// Never destroyed, so opens during static destruction still work.
Registry<Event>& Events() {
    static Registry<Event>* r = new Registry<Event>;
    return *r;
}

Registry<SharedMem>& Memories() {
    static Registry<SharedMem>* r = new Registry<SharedMem>;
    return *r;
}

}  // namespace

std::shared_ptr<Event> OpenEvent(const std::string& name) {
    return Events().open(name, [] { return std::make_shared<Event>(); });
}

// With a 16-byte block still held, asking for 64 returns the 16 bytes.
std::shared_ptr<SharedMem> OpenSharedMem(const std::string& name, std::size_t size) {
    return Memories().open(name, [size] { return std::make_shared<SharedMem>(size); });
}

}  // namespace zmu::rtkit
