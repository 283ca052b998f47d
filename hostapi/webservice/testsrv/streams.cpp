/*
 * Opens files beneath a root descriptor and keeps the resulting streams in a table shared by all
 * connections. Add enters a stream, Find hands it out locked for one call, Close ends it, and
 * Release turns a finished connection's streams spare, to be adopted by a later Find or dropped by
 * a later Add. The table's lock guards the maps, the counts and each stream's owner and peer,
 * while a stream's own lock guards its file. A caller still holding a found stream must let it go
 * before closing it, or it waits on itself.
 */
#include "streams.h"

#include "random_id.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zmu::zmut5x::testsrv {

int OpenBeneath(int root_fd, const char* name, int flags, unsigned mode) {
    if (name == nullptr || name[0] == '\0') {
        // With ENOENT, MissingBeneath counts an empty name as a missing file.
        errno = ENOENT;
        return -1;
    }
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // openat2 fails with EINVAL when a mode comes without a creating flag, so the mode is passed
    // only with O_CREAT.
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(syscall(SYS_openat2, root_fd, name, &how, sizeof how));
}

namespace {

constexpr struct {
    char first;
    int flags;
    int plus_flags;
} kModes[] = {
    {'r', O_RDONLY, O_RDWR},
    {'w', O_WRONLY | O_CREAT | O_TRUNC, O_RDWR | O_CREAT | O_TRUNC},
    {'a', O_WRONLY | O_CREAT | O_APPEND, O_RDWR | O_CREAT | O_APPEND},
};

}  // namespace

bool ModeFlags(const char* mode, int& flags) {
    if (mode == nullptr) return false;
    for (const auto& m : kModes) {
        if (mode[0] != m.first) continue;
        // The rest: at most one "+" and one "b", in either order.
        bool plus = false, binary = false;
        // "rb+" and "r+b" both give O_RDWR; "r++" and "rw" are refused, and flags then stays
        // untouched.
        for (const char* c = mode + 1; *c != '\0'; ++c) {
            if (*c == '+' && !plus)
                plus = true;
            else if (*c == 'b' && !binary)
                binary = true;
            else
                return false;
        }
        flags = plus ? m.plus_flags : m.flags;
        return true;
    }
    return false;
}

// Looks up with find, since indexing would leave zero entries behind; a missing entry counts as
// none in use.
bool StreamTable::Room(std::uintptr_t owner, Peer peer) {
    auto connection = owned_.find(owner);
    auto used = in_use_.find(peer.process);
    auto by_user = user_in_use_.find(peer.user);
    return (connection == owned_.end() || connection->second < kPerConnection) &&
           (used == in_use_.end() || used->second < kPerProcess) &&
           (by_user == user_in_use_.end() || by_user->second < kPerUser) &&
           LeavesRoom(by_user != user_in_use_.end() ? by_user->second : 0, InUseByAll(), kInAll);
}

std::size_t StreamTable::InUseByAll() const {
    std::size_t n = 0;
    for (const auto& [user, used] : user_in_use_) n += used;
    return n;
}

void StreamTable::InUse(Peer peer, int change) {
    for (auto [table, key] :
         {std::pair{&in_use_, peer.process}, std::pair{&user_in_use_, peer.user}}) {
        std::size_t& n = (*table)[key];
        // A change of -1 becomes the largest size_t and the sum wraps: 3 gives 2. It must only
        // follow an earlier +1 for the same peer, or the count wraps to a huge value and Room
        // refuses.
        n += static_cast<std::size_t>(change);
        if (n == 0) table->erase(key);
    }
}

std::int64_t StreamTable::Add(std::FILE* file, std::uintptr_t owner, Peer peer,
                              Replacing replacing) {
    auto stream = std::make_shared<Stream>();
    stream->file = file;
    stream->owner = owner;
    stream->peer = peer;
    std::lock_guard<std::mutex> g(lock_);
    // Room comes first, so a connection beyond its own share does not cost anyone a spare stream.
    if (!Room(owner, peer) || (streams_.size() >= kInAll && !DropSpare())) return 0;
    std::int64_t id = 0;
    // Draws again on 0, which means refusal to the caller, and on an id already in the table.
    for (int tries = 0; tries < 8 && (id == 0 || streams_.count(id) != 0); ++tries) id = RandomId();
    if (id == 0 || streams_.count(id) != 0) return 0;
    stream->replacing = std::move(replacing);
    streams_.emplace(id, std::move(stream));
    ++owned_[owner];
    InUse(peer, 1);
    return id;
}

StreamTable::Held StreamTable::Find(std::int64_t id, std::uintptr_t user, Peer peer) {
    Held held;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = streams_.find(id);
        if (it == streams_.end() || it->second->peer.user != peer.user) return held;
        held.stream = it->second;
        // Without room the call still gets the stream, but it stays spare and can be dropped once
        // the call ends.
        if (held.stream->owner == kSpare && user != kSpare && Room(user, peer)) {
            held.stream->owner = user;
            held.stream->peer = peer;
            ++owned_[user];
            InUse(peer, 1);
            if (--owned_[kSpare] == 0) owned_.erase(kSpare);
        }
    }
    // Taken after the table's lock is released, so a long read or write on one stream does not
    // stall the others. The shared pointer keeps the stream alive if it leaves the table
    // meanwhile.
    held.lock = std::unique_lock<std::mutex>(held.stream->lock);
    held.file = held.stream->file;  // null when a close came in between
    return held;
}

// Closes the stream's file; a replacing file takes its target's name when `commit` and all went
// well, else it is removed. fclose's result, or EOF when the file could not take the name.
int StreamTable::Finish(Stream& stream, bool commit) {
    std::FILE* file = stream.file;
    stream.file = nullptr;
    // Closed before the commit because fclose writes out buffered bytes and may fail; a file cut
    // short must not take the target's name.
    int result = file != nullptr ? std::fclose(file) : EOF;
    zmu::files::ReplacingFile& r = stream.replacing.file;
    if (r.temporary().empty()) return result;  // written in place
    if (!commit || stream.failed || result != 0 || r.Commit() != zmu::files::WriteStatus::Ok) {
        r.Discard();
        result = EOF;
    }
    return result;
}

bool StreamTable::Close(std::int64_t id, Peer peer, int& result) {
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = streams_.find(id);
        if (it == streams_.end() || it->second->peer.user != peer.user) return false;
        stream = std::move(it->second);
        streams_.erase(it);
        if (--owned_[stream->owner] == 0) owned_.erase(stream->owner);
        if (stream->owner != kSpare) InUse(stream->peer, -1);
    }
    // Waits for a call still using the stream; with the id already gone, no new call can find it.
    std::lock_guard<std::mutex> g(stream->lock);
    if (stream->file == nullptr) return false;
    result = Finish(*stream, true);
    return true;
}

void StreamTable::Release(std::uintptr_t owner) {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& [id, stream] : streams_) {
        if (stream->owner != owner) continue;
        stream->owner = kSpare;
        stream->spare_since = ++spare_count_;
        ++owned_[kSpare];
        // The peer stays recorded although no longer counted: Find still checks its user, and
        // DropSpare its process.
        InUse(stream->peer, -1);
    }
    owned_.erase(owner);
}

bool StreamTable::DropSpare() {
    std::map<int, std::size_t> held;  // streams per peer, spare ones too
    for (const auto& [id, stream] : streams_) ++held[stream->peer.process];
    auto chosen = streams_.end();
    for (auto it = streams_.begin(); it != streams_.end(); ++it) {
        const Stream& s = *it->second;
        if (s.owner != kSpare) continue;
        if (chosen == streams_.end()) {
            chosen = it;
            continue;
        }
        const Stream& c = *chosen->second;
        const std::size_t mine = held[s.peer.process], theirs = held[c.peer.process];
        // If one process has 5 streams and another 3, a spare one of the first goes, even if the
        // other's is older.
        if (mine > theirs || (mine == theirs && s.spare_since < c.spare_since)) chosen = it;
    }
    if (chosen == streams_.end()) return false;
    // Declared before the lock below, so the mutex is unlocked before the stream holding it can be
    // destroyed.
    std::shared_ptr<Stream> stream = std::move(chosen->second);
    streams_.erase(chosen);
    if (--owned_[kSpare] == 0) owned_.erase(kSpare);
    // A call that holds the stream right now finishes first (it found the file before the drop).
    std::lock_guard<std::mutex> hold(stream->lock);
    Finish(*stream, false);
    return true;
}

StreamTable::~StreamTable() {
    // Takes no lock, so no call may still be running. Replacing files not closed by their client
    // are discarded, leaving their targets as they were.
    for (auto& [id, stream] : streams_) Finish(*stream, false);
}

}  // namespace zmu::zmut5x::testsrv
