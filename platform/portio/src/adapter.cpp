// The simulated link adapter in shared memory.
#include "zmu/portio/adapter.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

namespace zmu::portio {

namespace {

// Carries bytes between a host and a controller process through one mapped shared-memory object
// per user and base port. Create lays the object out and keeps an exclusive file lock, and Attach
// takes a held lock as the sign of a live owner. Out and OutMany push into the queue to the
// controller, which Take and TakeMany empty; Give fills the other queue for In and InMany. Whoever
// moves a queue position publishes it first and rings a bell after, and a sleeper reads the bell
// before it tests the queue, so a change in between cuts the sleep short.
constexpr std::uint32_t kMagic = 0x4B4E4C54u;  // "TLNK"
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kLineLog = 256;
constexpr int kSpins = 2000;  // polls of the controller end before it sleeps
static_assert((kMaxDepth & (kMaxDepth - 1)) == 0, "queue positions wrap by masking");

// One direction: the producer owns `tail`, the consumer `head`; both run freely and wrap.
struct Queue {
    // Positions are masked only when they index `data`, so tail minus head is the fill and a full
    // queue differs from an empty one.
    std::atomic<std::uint32_t> head;
    std::atomic<std::uint32_t> tail;
    // The array has the maximum size whatever the adapter's depth; depth just limits the fill.
    // Position 65537 lands in element 1.
    std::uint8_t data[kMaxDepth];
};

}  // namespace

// Both processes map this layout and no constructor runs on it: the fields start as the zeros of a
// fresh object. A change of layout needs a new kVersion, which Attach compares.
struct AdapterShared {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t base;
    std::uint32_t depth;
    std::atomic<std::uint32_t> host_bell;   // futex: the controller end moved
    std::atomic<std::uint32_t> peer_bell;   // futex: the host end moved or a line changed
    std::atomic<std::uint32_t> space_bell;  // futex: the host took bytes (room for the controller)
    std::atomic<std::uint32_t> host_sleepers;  // threads asleep on each bell: a ring without
    std::atomic<std::uint32_t> peer_sleepers;  // sleepers costs no system call
    std::atomic<std::uint32_t> space_sleepers;
    std::atomic<std::uint32_t> resets;      // releases of the reset line
    // Needed because the PC may not move the head of `to_peer`, which belongs to the controller;
    // Head applies the mark in its place.
    std::atomic<std::uint32_t> reset_mark;  // the PC queue's tail at the last reset
    std::atomic<std::uint8_t> latch[kAdapterPorts];
    std::atomic<std::uint8_t> error;
    std::atomic<std::uint32_t> line_count;
    std::atomic<std::uint16_t> lines[kLineLog];
    Queue to_peer;
    Queue to_host;
};

namespace {

// A bell: the futex word and the count of its sleepers right after it.
struct Bell {
    std::atomic<std::uint32_t>& word;
    std::atomic<std::uint32_t>& sleepers;
};

// A sleeper announces itself before it sleeps; the first ring after that wakes every sleeper once
// and clears the announcement, so a stream of rings costs one system call per sleep, not one per
// ring. (A sleeper whose time ran out leaves its announcement; the next ring wakes nobody.)
void FutexWait(Bell bell, std::uint32_t seen, std::chrono::nanoseconds limit) {
    // A deadline already past gives a negative limit, which the kernel would refuse as a timespec.
    if (limit.count() <= 0) return;
    timespec ts{static_cast<time_t>(limit.count() / 1000000000),
                static_cast<long>(limit.count() % 1000000000)};
    // The announcement comes before the last look at the word, while Ring changes the word before
    // it looks for sleepers. With this order, either the sleeper sees the new word or the ringer
    // sees the sleeper.
    bell.sleepers.fetch_add(1, std::memory_order_seq_cst);
    if (bell.word.load(std::memory_order_seq_cst) == seen)
        syscall(SYS_futex, &bell.word, FUTEX_WAIT, seen, &ts, nullptr, 0);
}

// Call it after the new head, tail or line value is stored, or a woken thread may find nothing
// changed and sleep again. The futex calls are not the private kind, because the two ends are
// usually different processes.
void Ring(Bell bell) {
    bell.word.fetch_add(1, std::memory_order_seq_cst);
    if (bell.sleepers.load(std::memory_order_seq_cst) != 0 && bell.sleepers.exchange(0) != 0)
        syscall(SYS_futex, &bell.word, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

// The consumer's position; bytes before `floor` (a reset's mark) count as taken.
std::uint32_t Head(const Queue& q, const std::atomic<std::uint32_t>* floor) {
    const std::uint32_t head = q.head.load(std::memory_order_acquire);
    if (floor == nullptr) return head;
    const std::uint32_t mark = floor->load(std::memory_order_acquire);
    // The signed difference keeps the order right when positions wrap: head 0xFFFFFFF0 and mark
    // 0x10 differ by +32, so the mark wins; head 8 and mark 5 give -3, so the head stands.
    return static_cast<std::int32_t>(mark - head) > 0 ? mark : head;
}

// The subtraction is done in 32 bits, so it survives a wrap: tail 3 and head 0xFFFFFFFE give 5.
std::size_t Pending(const Queue& q, const std::atomic<std::uint32_t>* floor = nullptr) {
    return q.tail.load(std::memory_order_acquire) - Head(q, floor);
}

// For the producer alone, which is why its own tail can be read relaxed. It takes what fits and
// returns that count: with depth 4, 3 bytes used and n = 10 it stores 1.
std::size_t Push(Queue& q, std::uint32_t depth, const std::uint8_t* from, std::size_t n,
                 const std::atomic<std::uint32_t>* floor = nullptr) {
    const std::uint32_t tail = q.tail.load(std::memory_order_relaxed);
    const std::uint32_t used = tail - Head(q, floor);
    const std::size_t k = std::min<std::size_t>(n, depth - std::min(used, depth));
    for (std::size_t i = 0; i < k; ++i) q.data[(tail + i) & (kMaxDepth - 1)] = from[i];
    // The release store comes after the copy, so a consumer that sees the new tail also sees the
    // bytes.
    q.tail.store(tail + static_cast<std::uint32_t>(k), std::memory_order_release);
    return k;
}

// For the consumer alone. With head 5, mark 9, tail 11 and n = 8 it skips the four void bytes,
// copies the two at 9 and 10 and leaves the head at 11.
std::size_t Pop(Queue& q, std::uint8_t* to, std::size_t n,
                const std::atomic<std::uint32_t>* floor = nullptr) {
    const std::uint32_t head = Head(q, floor);
    const std::size_t k = std::min<std::size_t>(n, q.tail.load(std::memory_order_acquire) - head);
    for (std::size_t i = 0; i < k; ++i) to[i] = q.data[(head + i) & (kMaxDepth - 1)];
    // Frees the room, so it must follow the copy; otherwise the producer could overwrite bytes
    // still being read.
    q.head.store(head + static_cast<std::uint32_t>(k), std::memory_order_release);
    return k;
}

Bell HostBellOf(AdapterShared& s) {
    return {s.host_bell, s.host_sleepers};
}
Bell PeerBellOf(AdapterShared& s) {
    return {s.peer_bell, s.peer_sleepers};
}
Bell SpaceBellOf(AdapterShared& s) {
    return {s.space_bell, s.space_sleepers};
}

// Negative once `until` has passed; FutexWait then returns at once.
std::chrono::nanoseconds Left(Adapter::Clock::time_point until) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(until - Adapter::Clock::now());
}

}  // namespace

std::string Adapter::ObjectName(std::uint32_t base) {
    char name[64];
    std::snprintf(name, sizeof name, "/zmu-%u-t4link-%X", static_cast<unsigned>(getuid()), base);
    return name;
}

std::unique_ptr<Adapter> Adapter::Create(std::uint32_t base, std::uint32_t depth,
                                         std::error_code* ec) {
    // Tolerates a null `ec`. On success `ec` is left as it was, so callers should test the
    // returned pointer.
    auto fail = [ec](int e) -> std::unique_ptr<Adapter> {
        if (ec) *ec = std::error_code(e, std::generic_category());
        return nullptr;
    };
    if (!ValidBase(base) || depth == 0 || depth > kMaxDepth) return fail(EINVAL);
    const std::string name = ObjectName(base);
    // Opens an object left by a dead owner as readily as a new one; the lock below decides who
    // owns it.
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errno);
    // Must come before the truncation, which would otherwise wipe the queues of a live owner.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return fail(EBUSY);
    }
    // Cutting to zero first discards what an earlier owner left; growing again then yields zeros.
    // A single call on an object of the right size would keep the old contents.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, sizeof(AdapterShared)) != 0) {
        // Saved first because close may change errno.
        const int e = errno;
        close(fd);
        return fail(e);
    }
    void* p = mmap(nullptr, sizeof(AdapterShared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        const int e = errno;
        close(fd);
        return fail(e);
    }
    auto* s = static_cast<AdapterShared*>(p);  // zero-filled by the truncation
    s->base = base;
    s->depth = depth;
    s->version = kVersion;
    // Stored last with release: a host that reads the magic with acquire also sees the base, depth
    // and version written above.
    std::atomic_ref<std::uint32_t>(s->magic).store(kMagic, std::memory_order_release);
    // The descriptor stays open for the adapter's life, since closing it would give up the lock.
    return std::unique_ptr<Adapter>(new Adapter(base, s, fd, true));
}

std::unique_ptr<Adapter> Adapter::Attach(std::uint32_t base) {
    if (!ValidBase(base)) return nullptr;
    const int fd = shm_open(ObjectName(base).c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    // The size is tested before mapping, because touching pages beyond the object's end raises
    // SIGBUS. It also turns away an object whose owner is between its two truncations.
    struct stat st {};
    // A shared lock that can be had means no owner holds the adapter: it is a dead one's.
    if (fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < sizeof(AdapterShared) ||
        flock(fd, LOCK_SH | LOCK_NB) == 0) {
        // Closing also gives back the shared lock if the probe obtained it.
        close(fd);
        return nullptr;
    }
    void* p = mmap(nullptr, sizeof(AdapterShared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    auto* s = static_cast<AdapterShared*>(p);
    if (std::atomic_ref<std::uint32_t>(s->magic).load(std::memory_order_acquire) != kMagic ||
        s->version != kVersion || s->base != base) {
        munmap(p, sizeof(AdapterShared));
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<Adapter>(new Adapter(base, s, fd, false));
}

Adapter::~Adapter() {
    // The name goes while the lock is still held. If the descriptor were closed first, a new owner
    // could lock the same object and then lose its name here.
    if (owner_) shm_unlink(ObjectName(base_).c_str());
    munmap(shared_, sizeof(AdapterShared));
    close(fd_);
}

std::uint32_t Adapter::depth() const {
    return shared_->depth;
}

std::uint8_t Adapter::In(std::uint32_t offset) {
    AdapterShared& s = *shared_;
    switch (offset) {
        case kInputData: {
            // A real byte 0xFF looks the same as an empty port, so the caller must read the input
            // status first.
            std::uint8_t b = 0xFF;
            if (Pop(s.to_host, &b, 1) == 1) Ring(SpaceBellOf(s));
            return b;
        }
        case kInputStatus:
            return Pending(s.to_host) > 0 ? 1 : 0;
        case kOutputStatus:
            // Counting from the reset mark shows room as soon as the reset line is released, even
            // before the controller has noted the reset.
            return Pending(s.to_peer, &s.reset_mark) < s.depth ? 1 : 0;
        case kResetError:
            return s.error.load(std::memory_order_acquire) ? 0 : 1;
        default:
            return offset < kAdapterPorts ? s.latch[offset].load(std::memory_order_relaxed) : 0xFF;
    }
}

void Adapter::Out(std::uint32_t offset, std::uint8_t value) {
    AdapterShared& s = *shared_;
    if (offset >= kAdapterPorts) return;
    if (offset == kOutputData) {
        if (Push(s.to_peer, s.depth, &value, 1, &s.reset_mark) == 1) Ring(PeerBellOf(s));
        // Latched even when the queue was full and the byte was dropped.
        s.latch[offset].store(value, std::memory_order_relaxed);
        return;
    }
    // The exchange hands back the previous value, which the release test below needs to find the
    // edge.
    const std::uint8_t before = s.latch[offset].exchange(value, std::memory_order_acq_rel);
    if (offset == kResetError || offset == kAnalyse || offset == kInterruptEnable ||
        offset == kInterruptSelect || offset == kWindow) {
        const std::uint32_t k = s.line_count.fetch_add(1, std::memory_order_acq_rel);
        // Offset 16 with value 1 is logged as 4097. Offsets stay below 32, so the sum fits 16
        // bits.
        s.lines[k % kLineLog].store(static_cast<std::uint16_t>(offset * 256 + value),
                                    std::memory_order_release);
    }
    // Only a change of bit 0 from 1 to 0 counts; writing 0 twice gives one reset.
    if (offset == kResetError && (before & 1) && !(value & 1)) {
        // Released: what the PC had sent so far is void, and what the controller had not yet
        // handed over as well.
        s.to_host.head.store(s.to_host.tail.load(std::memory_order_acquire),
                             std::memory_order_release);
        // The PC consumes `to_host` and so may empty it by moving its head, but here it can only
        // leave a mark for the controller to skip to.
        s.reset_mark.store(s.to_peer.tail.load(std::memory_order_relaxed),
                           std::memory_order_release);
        // Counted after the mark is set, so a controller that sees the new count finds the
        // matching mark.
        s.resets.fetch_add(1, std::memory_order_acq_rel);
    }
    // Take and WaitPeer sleep on the peer bell and Give on the space bell; both must wake to
    // notice a reset.
    if (offset == kResetError || offset == kAnalyse) {
        Ring(PeerBellOf(s));
        Ring(SpaceBellOf(s));
    }
}

std::size_t Adapter::InMany(std::uint8_t* to, std::size_t n) {
    const std::size_t k = Pop(shared_->to_host, to, n);
    if (k > 0) Ring(SpaceBellOf(*shared_));
    return k;
}

// Does not wait for room: the result may be less than `n`, or 0, and the caller offers the rest
// again.
std::size_t Adapter::OutMany(const std::uint8_t* from, std::size_t n) {
    const std::size_t k = Push(shared_->to_peer, shared_->depth, from, n, &shared_->reset_mark);
    if (k > 0) Ring(PeerBellOf(*shared_));
    return k;
}

// Read this before testing the ports and pass the value to WaitHost; a byte that arrives after the
// test then ends the wait at once.
std::uint32_t Adapter::HostBell() const {
    return shared_->host_bell.load(std::memory_order_acquire);
}

// Sleeps at most once and may return early, so the caller has to test its condition again.
void Adapter::WaitHost(std::uint32_t seen, std::chrono::microseconds limit) const {
    FutexWait(HostBellOf(*shared_), seen, limit);
}

std::uint32_t Adapter::Resets() const {
    return shared_->resets.load(std::memory_order_acquire);
}
bool Adapter::ResetAsserted() const {
    return shared_->latch[kResetError].load() & 1;
}
bool Adapter::AnalyseAsserted() const {
    return shared_->latch[kAnalyse].load() & 1;
}

std::uint32_t Adapter::NoteReset() {
    // The count is read before the mark. If another release falls between the two, the older count
    // is returned and the controller sees one more reset instead of missing it.
    const std::uint32_t resets = Resets();
    Queue& q = shared_->to_peer;
    const std::uint32_t mark = shared_->reset_mark.load(std::memory_order_acquire);
    const std::uint32_t head = q.head.load(std::memory_order_relaxed);
    // Moves forward only: Pop may already have gone past the mark, and stepping back would deliver
    // bytes twice.
    if (static_cast<std::int32_t>(mark - head) > 0) q.head.store(mark, std::memory_order_release);
    Ring(HostBellOf(*shared_));
    return resets;
}

std::size_t Adapter::TakeMany(std::uint8_t* to, std::size_t n) {
    const std::size_t k = Pop(shared_->to_peer, to, n, &shared_->reset_mark);
    if (k > 0) Ring(HostBellOf(*shared_));
    return k;
}

std::optional<std::uint8_t> Adapter::Take(std::uint32_t resets, Clock::time_point until) {
    for (;;) {
        // Read before the tests, so a byte or line change after them makes FutexWait return
        // without sleeping.
        const std::uint32_t bell = shared_->peer_bell.load(std::memory_order_acquire);
        // Tested before the queue, so a command cut off by a reset does not swallow the first byte
        // sent after it.
        if (Resets() != resets) return std::nullopt;
        std::uint8_t b;
        if (TakeMany(&b, 1) == 1) return b;
        if (Clock::now() >= until) return std::nullopt;
        // Sleeps in slices of at most 50 ms, and the loop repeats the tests after each.
        FutexWait(PeerBellOf(*shared_), bell,
                  std::min<std::chrono::nanoseconds>(Left(until), std::chrono::milliseconds(50)));
    }
}

// The result counts bytes queued, not bytes the PC has read; a later reset can still void them.
std::size_t Adapter::Give(const std::uint8_t* from, std::size_t n, std::uint32_t resets,
                          Clock::time_point until) {
    std::size_t given = 0;
    while (given < n) {
        const std::uint32_t bell = shared_->space_bell.load(std::memory_order_acquire);
        if (Resets() != resets) return given;
        // No mark is passed, as a reset moves this queue's head directly. At depth 1, three bytes
        // take three successful passes.
        const std::size_t k = Push(shared_->to_host, shared_->depth, from + given, n - given);
        if (k > 0) {
            Ring(HostBellOf(*shared_));
            given += k;
            continue;
        }
        if (Clock::now() >= until) return given;
        // Polls briefly for the host to take a byte, which spares a system call when it reads
        // quickly.
        for (int spin = 0; spin < kSpins && Pending(shared_->to_host) >= shared_->depth; ++spin)
            __builtin_ia32_pause();
        if (Pending(shared_->to_host) < shared_->depth) continue;
        FutexWait(SpaceBellOf(*shared_), bell,
                  std::min<std::chrono::nanoseconds>(Left(until), std::chrono::milliseconds(50)));
    }
    return given;
}

void Adapter::WaitPeer(std::uint32_t resets, Clock::time_point until) const {
    // A short spin first: a host in the middle of a command sends its next byte within
    // microseconds, and a sleep would cost it a system call per byte.
    for (int spin = 0; spin < kSpins; ++spin) {
        if (Resets() != resets || Pending(shared_->to_peer, &shared_->reset_mark) > 0) return;
        __builtin_ia32_pause();
    }
    // The bell is read anew after the spin and the tests are repeated, so nothing that came in
    // between is slept through.
    const std::uint32_t bell = shared_->peer_bell.load(std::memory_order_acquire);
    if (Resets() != resets || Pending(shared_->to_peer, &shared_->reset_mark) > 0) return;
    // One sleep of at most 50 ms without a loop: the call can return with nothing new, and the
    // caller must check again.
    FutexWait(PeerBellOf(*shared_), bell,
              std::min<std::chrono::nanoseconds>(Left(until), std::chrono::milliseconds(50)));
}

// Rings no bell; the host finds the flag when it next reads the reset/error port.
void Adapter::SetError(bool error) {
    shared_->error.store(error ? 1 : 0, std::memory_order_release);
}

std::uint8_t Adapter::Latched(std::uint32_t offset) const {
    return offset < kAdapterPorts ? shared_->latch[offset].load(std::memory_order_acquire) : 0;
}

std::size_t Adapter::LineWrites(std::uint16_t* to, std::size_t n) const {
    const std::uint32_t count = shared_->line_count.load(std::memory_order_acquire);
    // After 300 writes this starts at 44 and copies entries 44 to 299, oldest first. If `n` is
    // smaller than what is kept, the newest ones are left out.
    const std::uint32_t first = count > kLineLog ? count - kLineLog : 0;
    std::size_t k = 0;
    for (std::uint32_t i = first; i < count && k < n; ++i, ++k)
        to[k] = shared_->lines[i % kLineLog].load(std::memory_order_acquire);
    return k;
}

void Adapter::ClearLineWrites() {
    // The old entries stay in the log but are out of reach, since LineWrites reads just up to the
    // count.
    shared_->line_count.store(0, std::memory_order_release);
}

std::size_t Adapter::PendingToPeer() const {
    // Bytes sent before the last reset are left out, even if the controller has not yet skipped
    // them.
    return Pending(shared_->to_peer, &shared_->reset_mark);
}
std::size_t Adapter::PendingToHost() const {
    return Pending(shared_->to_host);
}

}  // namespace zmu::portio
