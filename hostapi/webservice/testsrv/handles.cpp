/*
 * Keeps two maps in step under one mutex: each handle's user and time of last use, and each user's
 * number of handles. Open sweeps out the expired handles before it counts, so that they take up no
 * share. Use tests the age of its own handle again, because no timer sweeps between calls to Open.
 */
#include "handles.h"

#include <iterator>

#include "peers.h"
#include "random_id.h"

namespace zmu::zmut5x::testsrv {

void HandleTable::Erase(std::map<std::int64_t, Entry>::iterator it) {
    const auto user = by_user_.find(it->second.user);
    // The count goes with the user's last handle, so by_user_ holds no zero entries.
    if (user != by_user_.end() && --user->second == 0) by_user_.erase(user);
    handles_.erase(it);
}

void HandleTable::DropIdle(Clock::time_point now) {
    for (auto it = handles_.begin(); it != handles_.end();) {
        // Taken before Erase, which invalidates only the erased entry's iterator.
        const auto next = std::next(it);
        if (now - it->second.used >= idle_limit_) Erase(it);
        it = next;
    }
}

std::int64_t HandleTable::Open(int user) {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> g(lock_);
    DropIdle(now);
    const auto held = by_user_.find(user);
    const std::size_t holds = held != by_user_.end() ? held->second : 0;
    if (holds >= kPerUser || !LeavesRoom(holds, handles_.size(), kInAll)) return 0;
    std::int64_t id = 0;
    // Draws again on 0, the failure value, or an id in use.
    for (int tries = 0; tries < 8 && (id == 0 || handles_.count(id) != 0); ++tries) id = RandomId();
    if (id == 0 || handles_.count(id) != 0) return 0;
    handles_.emplace(id, Entry{user, now});
    ++by_user_[user];
    return id;
}

bool HandleTable::Use(std::int64_t id, int user) {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> g(lock_);
    const auto it = handles_.find(id);
    if (it == handles_.end() || it->second.user != user) return false;
    if (now - it->second.used >= idle_limit_) {
        Erase(it);
        return false;
    }
    it->second.used = now;
    return true;
}

bool HandleTable::Close(std::int64_t id, int user) {
    std::lock_guard<std::mutex> g(lock_);
    const auto it = handles_.find(id);
    if (it == handles_.end() || it->second.user != user) return false;
    Erase(it);
    return true;
}

}  // namespace zmu::zmut5x::testsrv
