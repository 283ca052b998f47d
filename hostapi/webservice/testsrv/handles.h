// The remote handles of the test service: random ids (random_id.h), each its user's (PeerTable's
// user number): another user's handle is unknown to a caller, as a wrong one is. A user holds a
// bounded number of handles, and no more than it leaves free for the others (LeavesRoom); a
// handle unused for the idle limit is closed, so a client that never closes its handles loses
// them rather than holding the service's memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

namespace zmu::zmut5x::testsrv {

class HandleTable {
  public:
    static constexpr std::size_t kPerUser = 256;
    static constexpr std::size_t kInAll = 4096;
    static constexpr std::chrono::milliseconds kDefaultIdleLimit{24LL * 3600 * 1000};

    void SetIdleLimit(std::chrono::milliseconds limit) { idle_limit_ = limit; }
    // A new handle of `user`; 0 when the user holds as many as it may (or no id could be had).
    std::int64_t Open(int user);
    // Whether `id` is an open handle of `user`; its idle time starts anew.
    bool Use(std::int64_t id, int user);
    // Closes `user`'s handle `id`; false when it is none of the user's.
    bool Close(std::int64_t id, int user);

  private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        int user;
        Clock::time_point used;
    };
    // Closes the handles unused for the idle limit (lock_ held).
    void DropIdle(Clock::time_point now);
    void Erase(std::map<std::int64_t, Entry>::iterator it);

    std::chrono::milliseconds idle_limit_ = kDefaultIdleLimit;
    std::mutex lock_;
    std::map<std::int64_t, Entry> handles_;
    std::map<int, std::size_t> by_user_;
};

}  // namespace zmu::zmut5x::testsrv
