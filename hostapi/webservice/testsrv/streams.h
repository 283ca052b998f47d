// The files of the controller under the service's root: names resolved beneath the root only
// (openat2 with RESOLVE_BENEATH, no magic links), the C standard's fopen modes only, and open
// streams known by random 64-bit ids from the kernel's random source (random_id.h), never pointers,
// each its user's (another user's stream is unknown to a caller, as a wrong id is), bounded per
// connection, per client process and per user (peers.h) and in all. A client whose connection ended
// (the library connects anew after a fault) finds its streams again from its next connection; until
// then they are spare, and a new stream that finds the table full closes a spare one: the oldest of
// the peer that has the most streams in the table, so one client's streams give way before
// another's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "peers.h"
#include "zmu/files/files.h"

namespace zmu::zmut5x::testsrv {

// openat2 beneath `root_fd`; -1 with errno set when the name is empty, absolute, escapes the
// root (by "..", or a symbolic link leading out) or cannot be opened.
int OpenBeneath(int root_fd, const char* name, int flags, unsigned mode = 0);

// The open flags of one of the C standard's fopen modes ("r", "w", "a", each with "+" and/or
// "b"); false for any other text.
bool ModeFlags(const char* mode, int& flags);

class StreamTable {
  public:
    // Streams one connection may hold open at once, and all connections together: a client that
    // never closes its streams runs out of its own, not of the service's file descriptors.
    static constexpr std::uintptr_t kSpare = 0;  // the owner of a stream whose connection ended
    static constexpr std::size_t kPerConnection = 32;
    // Streams in use by all connections of one process and of one user (all its processes).
    static constexpr std::size_t kPerProcess = 96;
    static constexpr std::size_t kPerUser = 128;
    static constexpr std::size_t kInAll = 256;

    // A file written under a temporary name beside its target, which takes the target's name when
    // the stream is closed after every write succeeded (dropped otherwise).
    struct Replacing {
        zmu::files::ReplacingFile file;  // not open for a stream that writes in place
    };
    // One open stream; `file` is null once the stream is closed.
    struct Stream {
        std::mutex lock;
        std::FILE* file = nullptr;
        std::uintptr_t owner = kSpare;  // the connection that used it last
        Peer peer;                      // the peer of that connection
        std::uint64_t spare_since = 0;  // the order in which streams became spare
        Replacing replacing;
        bool failed = false;  // a write came back short
    };
    // A new id (never 0) for `file` of connection `owner` of `peer`; 0 (nothing taken: the caller
    // still owns the file) when the connection or its peer holds as many streams as it may, or
    // the service does and none of them is spare.
    std::int64_t Add(std::FILE* file, std::uintptr_t owner, Peer peer, Replacing replacing);
    // The stream of an id with its lock held for the call, now owned by connection `user` of
    // `peer` when it was spare and both have room for it (else it stays spare); `file` null for
    // an unknown id and for another user's stream.
    struct Held {
        std::shared_ptr<Stream> stream;
        std::unique_lock<std::mutex> lock;
        std::FILE* file = nullptr;
    };
    Held Find(std::int64_t id, std::uintptr_t user, Peer peer);
    // Takes the id out of the table and closes its stream into `result` (fclose's; EOF when a
    // replacing file could not take its target's name); false for an unknown id and for a stream
    // of another user than `peer`'s.
    bool Close(std::int64_t id, Peer peer, int& result);
    // The streams of connection `owner` become spare (its connection ended).
    void Release(std::uintptr_t owner);
    ~StreamTable();

  private:
    static int Finish(Stream& stream, bool commit);
    // Closes the spare stream that became spare first among those of the peer with the most
    // streams in the table; false when none is spare (lock_ held).
    bool DropSpare();
    // Whether connection `owner` of `peer` may take one more stream in use (lock_ held): within
    // the connection's, the process's and the user's shares, and the user holding no more than
    // it leaves free for the others (LeavesRoom).
    bool Room(std::uintptr_t owner, Peer peer);
    // Streams in use by all users (lock_ held).
    std::size_t InUseByAll() const;
    // Counts a stream of `peer` in use (+1) or no longer (-1) (lock_ held).
    void InUse(Peer peer, int change);

    std::mutex lock_;
    std::map<std::int64_t, std::shared_ptr<Stream>> streams_;
    std::map<std::uintptr_t, std::size_t> owned_;  // streams per connection (spare ones too)
    std::map<int, std::size_t> in_use_;            // streams per process, spare ones not
    std::map<int, std::size_t> user_in_use_;       // streams per user, spare ones not
    std::uint64_t spare_count_ = 0;
};

}  // namespace zmu::zmut5x::testsrv
