// Named mutexes shared between processes, with the semantics the host
// libraries rely on:
//   - any process that opens the same name gets the same mutex;
//   - the owner thread may take it again (recursion), and must release it as
//     often as it took it; only the owner can release;
//   - a wait is bounded (5000 ms for the host libraries' transactions);
//   - when the owner thread or process dies while holding it, the next waiter
//     gets the mutex and is told that it was abandoned.
//
// Each name is one POSIX shared-memory object "/zmu-<uid>-mutex-<name>" of
// one page holding a robust, recursive, process-shared pthread mutex. Bytes
// of the name outside [A-Za-z0-9.-] are written as "_XX" (hexadecimal), so
// that names such as "ZmuT5XMutex/dev/zmut5/c/0" stay one object name and two
// different names never meet.
//
// A process maps each name once and keeps the mapping until it ends (a
// robust mutex must stay mapped while its owner may still hold it), like the
// host libraries keep their mutex handles. The shared object is never
// removed automatically: a process that removed it while another one still
// used it would split the name into two mutexes. `remove` is for tests and
// tools.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace zmu::win {

// Outcome of a wait.
enum class WaitResult {
    acquired,   // the caller owns the mutex
    abandoned,  // the caller owns it; the previous owner died while holding it
    timeout,    // not acquired within the time
    failed,     // not acquired: the mutex is unusable or the recursion count is exhausted
};

// Wait time of the host libraries' transactions.
inline constexpr uint32_t kMutexWaitMs = 5000;
// A wait without limit.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

class NamedMutex {
  public:
    // Opens the mutex of that name, creating it when it does not exist yet
    // (not owned). Returns null and sets `ec` when the name is empty or too
    // long, or the shared object cannot be created or mapped.
    static std::unique_ptr<NamedMutex> open(std::string_view name, std::error_code* ec = nullptr);

    // Removes the shared object of the name (processes that have it mapped keep
    // using their mapping). Returns false when there was none.
    static bool remove(std::string_view name);

    // The shared-memory object name used for a mutex name, or an empty string
    // when the name cannot be used (empty, or too long once escaped).
    static std::string object_name(std::string_view name);

    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;
    ~NamedMutex() = default;  // the shared mapping stays (see above)

    const std::string& name() const { return name_; }

    // Takes the mutex, waiting at most timeout_ms (kInfinite: no limit; 0:
    // only try).
    WaitResult wait(uint32_t timeout_ms = kMutexWaitMs);

    // Gives up one level of ownership. False when the calling thread does not
    // own the mutex (nothing changes then).
    bool release();

    // What any process can see of the mutex, for tests and diagnostics: the
    // owner's thread id (0 while free; an owner that died holding the mutex
    // stays until the next one takes it) and whether a thread sleeps in the
    // kernel waiting for it.
    struct Observed {
        int32_t owner_tid;
        bool waiters;
    };
    Observed observe() const;

    // The shared page of a name (defined in the implementation).
    struct Shared;

  private:
    NamedMutex(std::string name, Shared* shared) : name_(std::move(name)), shared_(shared) {}
    // Records the calling thread as owner after a successful wait (`fresh`:
    // the previous owner died, its depth does not count).
    void note_owner(bool fresh);

    std::string name_;
    Shared* shared_;  // the process's mapping of the name; lives until the process ends
};

}  // namespace zmu::win
