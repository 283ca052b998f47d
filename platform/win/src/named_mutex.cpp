// Named mutexes: robust, recursive, process-shared pthread mutexes, one
// shared-memory page per name.
#include "zmu/win/named_mutex.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zmu::win {

namespace {

constexpr uint32_t kMagic = 0x584D5A4Du;  // "MZMX"
constexpr uint32_t kVersion = 2;
constexpr size_t kPageSize = 4096;

bool plain_name_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
}

void set_error(std::error_code* ec, int e) {
    if (ec) *ec = std::error_code(e, std::generic_category());
}

// The calling thread's id, asked of the kernel once per thread and again in
// a child after fork (whose thread inherits the parent thread's cache).
std::atomic<unsigned> fork_generation{0};

void count_fork() {
    fork_generation.fetch_add(1, std::memory_order_relaxed);
}

pid_t my_tid() {
    static const int registered = pthread_atfork(nullptr, nullptr, count_fork);
    (void)registered;
    thread_local unsigned generation = ~0u;
    thread_local pid_t tid = 0;
    unsigned now = fork_generation.load(std::memory_order_relaxed);
    if (generation != now) {
        tid = gettid();
        generation = now;
    }
    return tid;
}

int flock_retry(int fd, int op) {
    int rc;
    do rc = flock(fd, op);
    while (rc != 0 && errno == EINTR);
    return rc;
}

}  // namespace

// The shared page. Every process maps it; the header tells a page that a
// process has set up from a fresh (zero) one. Beside the mutex the owner
// keeps its thread id and its recursion depth, so that a release by another
// thread is refused before it reaches the mutex.
struct NamedMutex::Shared {
    uint32_t magic;
    uint32_t version;
    int32_t owner_tid;  // 0 while free; written by the owner only
    uint32_t depth;     // the owner's recursion depth
    pthread_mutex_t mutex;
};
static_assert(offsetof(NamedMutex::Shared, magic) == 0);
static_assert(offsetof(NamedMutex::Shared, version) == 4);
static_assert(offsetof(NamedMutex::Shared, owner_tid) == 8);
static_assert(offsetof(NamedMutex::Shared, depth) == 12);
static_assert(offsetof(NamedMutex::Shared, mutex) == 16);
static_assert(sizeof(NamedMutex::Shared) <= kPageSize);

namespace {

// The process's mappings by object name. Never destroyed: mappings stay until
// the process ends.
struct Registry {
    std::mutex lock;
    std::map<std::string, NamedMutex::Shared*> pages;
};
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

bool init_mutex(pthread_mutex_t* m) {
    pthread_mutexattr_t a;
    if (pthread_mutexattr_init(&a) != 0) return false;
    bool ok = pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED) == 0 &&
              pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE) == 0 &&
              pthread_mutex_init(m, &a) == 0;
    pthread_mutexattr_destroy(&a);
    return ok;
}

// Maps the object, setting it up when it is fresh. The set-up runs under an
// exclusive flock on the object, so two processes opening a new name at once
// agree on one set-up, and one that dies half-way leaves the page to the next.
NamedMutex::Shared* map_page(const std::string& object, std::error_code* ec) {
    int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        set_error(ec, errno);
        return nullptr;
    }
    NamedMutex::Shared* page = nullptr;
    int err = 0;
    struct stat st {};
    if (flock_retry(fd, LOCK_EX) != 0 || fstat(fd, &st) != 0) {
        err = errno;
    } else if (static_cast<size_t>(st.st_size) < kPageSize && ftruncate(fd, kPageSize) != 0) {
        err = errno;
    } else {
        void* p = mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            err = errno;
        } else {
            page = static_cast<NamedMutex::Shared*>(p);
            std::atomic_ref<uint32_t> magic(page->magic);
            if (magic.load(std::memory_order_acquire) != kMagic) {
                if (init_mutex(&page->mutex)) {
                    page->version = kVersion;
                    magic.store(kMagic, std::memory_order_release);
                } else {
                    err = ENOTRECOVERABLE;
                }
            } else if (page->version != kVersion) {
                err = EPROTO;  // a page of another layout
            }
            if (err != 0) {
                munmap(p, kPageSize);
                page = nullptr;
            }
        }
    }
    flock_retry(fd, LOCK_UN);
    close(fd);
    if (!page) set_error(ec, err);
    return page;
}

}  // namespace

std::string NamedMutex::object_name(std::string_view name) {
    if (name.empty()) return {};
    std::string out = "/zmu-" + std::to_string(getuid()) + "-mutex-";
    for (unsigned char c : name) {
        if (plain_name_char(c)) {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "_%02X", c);
            out += hex;
        }
    }
    // The object is a file in the shared-memory file system: its name (without
    // the leading slash) must fit a directory entry.
    if (out.size() - 1 > NAME_MAX) return {};
    return out;
}

std::unique_ptr<NamedMutex> NamedMutex::open(std::string_view name, std::error_code* ec) {
    std::string object = object_name(name);
    if (object.empty()) {
        set_error(ec, name.empty() ? EINVAL : ENAMETOOLONG);
        return nullptr;
    }
    Registry& reg = registry();
    std::lock_guard<std::mutex> guard(reg.lock);
    auto it = reg.pages.find(object);
    Shared* page = it != reg.pages.end() ? it->second : nullptr;
    if (!page) {
        page = map_page(object, ec);
        if (!page) return nullptr;
        reg.pages.emplace(object, page);
    }
    if (ec) ec->clear();
    return std::unique_ptr<NamedMutex>(new NamedMutex(std::string(name), page));
}

bool NamedMutex::remove(std::string_view name) {
    std::string object = object_name(name);
    return !object.empty() && shm_unlink(object.c_str()) == 0;
}

WaitResult NamedMutex::wait(uint32_t timeout_ms) {
    pthread_mutex_t* m = &shared_->mutex;
    // A free mutex (or one the caller owns) is taken without reading the clock.
    int rc = pthread_mutex_trylock(m);
    if (rc == EBUSY && timeout_ms == kInfinite) {
        rc = pthread_mutex_lock(m);
    } else if (rc == EBUSY && timeout_ms != 0) {
        struct timespec deadline {};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeout_ms / 1000;
        deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        rc = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline);
    }
    switch (rc) {
        case 0:
            note_owner(false);
            return WaitResult::acquired;
        case EOWNERDEAD:
            // We hold it now; mark it consistent so that it stays usable, and
            // forget the dead owner's depth.
            pthread_mutex_consistent(m);
            note_owner(true);
            return WaitResult::abandoned;
        case EBUSY:
        case ETIMEDOUT:
            return WaitResult::timeout;
        default:
            return WaitResult::failed;
    }
}

void NamedMutex::note_owner(bool fresh) {
    std::atomic_ref<int32_t> owner(shared_->owner_tid);
    if (fresh || owner.load(std::memory_order_relaxed) != my_tid()) shared_->depth = 0;
    ++shared_->depth;
    owner.store(my_tid(), std::memory_order_relaxed);
}

bool NamedMutex::release() {
    std::atomic_ref<int32_t> owner(shared_->owner_tid);
    const pid_t me = my_tid();
    if (owner.load(std::memory_order_relaxed) != me || shared_->depth == 0) return false;
    const uint32_t depth = --shared_->depth;
    if (depth == 0) owner.store(0, std::memory_order_relaxed);  // before another thread can own it
    if (pthread_mutex_unlock(&shared_->mutex) == 0) return true;
    // The mutex says we do not own it after all: put the record back.
    ++shared_->depth;
    if (depth == 0) owner.store(me, std::memory_order_relaxed);
    return false;
}

NamedMutex::Observed NamedMutex::observe() const {
    // A robust mutex keeps its owner's thread id in its lock word, and a waiter
    // sets FUTEX_WAITERS there before it sleeps (the kernel's robust-futex
    // protocol, which the C library follows).
    const int lock =
        std::atomic_ref<int>(shared_->mutex.__data.__lock).load(std::memory_order_acquire);
    const int32_t owner =
        std::atomic_ref<int32_t>(shared_->owner_tid).load(std::memory_order_relaxed);
    return {owner, (static_cast<uint32_t>(lock) & FUTEX_WAITERS) != 0};
}

}  // namespace zmu::win
