// Shared memory of the virtual card: creation, opening, futex helpers.
#include "zmu/simboard/vcard.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace zmu::board::vcard {

namespace {

ObjectIdentity identity_of(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return {};
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// The user id in the name keeps the cards of different users apart: user 1000, card 3 and "regs"
// give "/zmu-1000-card3-regs".
std::string card_name(unsigned card, const char* what) {
    return "/zmu-" + std::to_string(getuid()) + "-card" + std::to_string(card) + "-" + what;
}

// Reads errno at the throw, so a caller that cleans up first has to save errno and put it back,
// since close may overwrite it.
[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Maps the object; `identity` (when given) receives the device and inode it was mapped from.
void* map_object(const std::string& name, int flags, uint32_t size, bool set_size,
                 ObjectIdentity* identity = nullptr) {
    int fd = shm_open(name.c_str(), flags, 0600);
    if (fd < 0) fail("shm_open " + name);
    if (identity != nullptr) *identity = identity_of(fd);
    // Sizing a new object fills it with zero bytes, which Card::create relies on: the magic reads
    // 0 until it is stored.
    if (set_size && ftruncate(fd, size) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        fail("ftruncate " + name);
    }
    // An existing object must hold at least the bytes to be mapped; touching pages past its end
    // would raise SIGBUS instead of an error that can be caught.
    if (!set_size) {
        struct stat st {};
        if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < size) {
            close(fd);
            errno = EINVAL;
            fail("size of " + name);
        }
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    int e = errno;
    // The mapping outlives the descriptor, so nothing but the address has to be kept.
    close(fd);
    errno = e;
    if (p == MAP_FAILED) fail("mmap " + name);
    return p;
}

// Low byte first, whatever the host's byte order: 0x1234 is stored as 34 12.
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, static_cast<uint16_t>(v));
    put16(p + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace

std::string ram_name(unsigned card) {
    return card_name(card, "ram");
}
std::string regs_name(unsigned card) {
    return card_name(card, "regs");
}
std::string flash_name(unsigned card) {
    return card_name(card, "flash");
}
std::string owner_name(unsigned card) {
    return card_name(card, "owner");
}

namespace {

// The process id an owner object records, or 0.
pid_t recorded_owner(int fd) {
    char text[24] = {};
    // Reading stops at the first character that is not a digit, so "4321\n" gives 4321. An empty
    // object or a failed read (n is -1) skips the loop and gives 0.
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    pid_t pid = 0;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        pid = pid * 10 + (text[i] - '0');
    return pid;
}

// Whether the name still leads to the object open as fd (a leaving owner removes the name before
// it gives the lock up; a lock taken on the removed object owns nothing).
bool still_named(int fd, const std::string& name) {
    const int named = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (named < 0) return false;
    struct stat a {
    }, b{};
    // Device and inode together identify the object, so a new object under the same name compares
    // as different.
    const bool same =
        fstat(fd, &a) == 0 && fstat(named, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    close(named);
    return same;
}

void record_owner(int fd) {
    const std::string pid = std::to_string(getpid()) + "\n";
    // Emptying the object first removes what a former owner wrote; a reader that comes in between
    // finds no digits and gets 0.
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        fail("recording the card's owner");
}

}  // namespace

// Tries to become the one owner of the card without waiting. The lock belongs to the open
// descriptor, which the returned CardOwner keeps for its lifetime. When another holder has the
// lock the result is empty and `owner`, if given, receives the recorded process id, or 0 while the
// holder has not written it yet. Other failures throw.
std::optional<CardOwner> CardOwner::claim(unsigned card, pid_t* owner) {
    const std::string name = owner_name(card);
    for (;;) {
        // Close-on-exec matters here: a program started later would otherwise inherit the
        // descriptor and keep the lock held after the owner has gone.
        const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) fail("shm_open " + name);
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            if (e != EWOULDBLOCK) {
                close(fd);
                errno = e;
                fail("flock " + name);
            }
            if (owner) *owner = recorded_owner(fd);
            close(fd);
            return std::nullopt;
        }
        // Between the open and the lock a leaving owner may have removed the name. The lock then
        // sits on an object nobody else can find, so the claim counts only if the name still leads
        // to it.
        if (still_named(fd, name)) {
            try {
                record_owner(fd);
            } catch (...) {
                close(fd);
                throw;
            }
            return CardOwner(card, fd);
        }
        close(fd);  // taken from an owner that was leaving: try the name's new object
    }
}

// The source is left with descriptor -1, which release takes as owning nothing, so the lock is
// given up once.
CardOwner::CardOwner(CardOwner&& o) noexcept : card_(o.card_), fd_(std::exchange(o.fd_, -1)) {}

CardOwner& CardOwner::operator=(CardOwner&& o) noexcept {
    if (this != &o) {
        // The claim held so far is given up before the other one is taken over.
        release();
        card_ = o.card_;
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

CardOwner::~CardOwner() {
    release();
}

// The name goes before the lock. In the reverse order another process could lock the same object
// in between, and the unlink would then remove the name of its valid claim.
void CardOwner::release() {
    if (fd_ < 0) return;
    shm_unlink(owner_name(card_).c_str());
    close(fd_);
    fd_ = -1;
}

std::optional<pid_t> board_program_of(unsigned card) {
    const int fd = shm_open(owner_name(card).c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    const pid_t pid = recorded_owner(fd);
    close(fd);
    // Signal 0 delivers nothing and just tests whether the process exists; EPERM means that it
    // does but belongs to someone else. Ids of 0 or less are ruled out first because kill would
    // take them as process groups.
    if (pid <= 0 || (kill(pid, 0) != 0 && errno != EPERM)) return std::nullopt;
    return pid;
}

// An empty string means that the board is running; any other text says why it is not. A state
// outside the table, such as kBoardOff, gives the same text as no program at all.
std::string not_running_reason(unsigned card) {
    const std::string none = "no board program runs card " + std::to_string(card) +
                             " (start one with zmuboard --card " + std::to_string(card) + ")";
    if (!board_program_of(card)) return none;
    BoardState state = kBoardOff;
    try {
        // The temporary Card stays mapped until the end of this statement, long enough for the
        // load. Opening throws when the memory is absent or has another layout, which is reported
        // as not running.
        state =
            static_cast<BoardState>(std::atomic_ref<uint32_t>(Card::open(card).regs().board_state)
                                        .load(std::memory_order_acquire));
    } catch (const std::exception&) {
        return none;
    }
    static constexpr std::pair<BoardState, const char*> kReasons[] = {
        {kBoardRunning, ""},
        {kBoardMonitor, "the board waits in its boot monitor"},
        {kBoardHalted, "the run-time has stopped"},
        {kBoardFlash, "the board is held in flash mode"},
    };
    for (const auto& [s, text] : kReasons)
        if (s == state) return text;
    return none;
}

// Builds the path without creating it. Relative values are passed over, as the XDG rules ask: with
// HOME=/home/u alone, card 3 gets /home/u/.local/state/zmu/card3.
std::string state_dir(unsigned card) {
    std::string base;
    if (const char* x = std::getenv("XDG_STATE_HOME"); x != nullptr && x[0] == '/') {
        base = x;
    } else if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
        base = std::string(h) + "/.local/state";
    } else {
        base = "/tmp";
    }
    return base + "/zmu/card" + std::to_string(card);
}

Card Card::create(unsigned card, uint32_t ram_size, uint32_t timer_hz) {
    // Names left by an earlier run would make the O_EXCL opens below fail. Processes that still
    // map the old objects keep them and can notice the change through replaced().
    unlink(card);
    Card c;
    c.card_ = card;
    c.regs_ = static_cast<VcardRegs*>(
        map_object(regs_name(card), O_CREAT | O_EXCL | O_RDWR, kRegsSize, true, &c.regs_identity_));
    try {
        c.ram_ = static_cast<uint8_t*>(
            map_object(ram_name(card), O_CREAT | O_EXCL | O_RDWR, ram_size, true));
    } catch (...) {
        // Without its RAM the register page is of no use, so its mapping and its name go before
        // the error is passed on.
        c.release();
        shm_unlink(regs_name(card).c_str());
        throw;
    }
    c.ram_size_ = ram_size;
    VcardRegs& r = *c.regs_;
    fill_pci_config(r.pci_config, card, ram_size);
    r.card = card;
    r.ram_size = ram_size;
    r.bank = 2;
    r.timer_hz = timer_hz;
    r.timer_epoch_ns = monotonic_ns();
    r.version = kLayoutVersion;
    // The magic is stored last, with release order: whoever loads it with acquire in Card::open
    // also sees the fields written above.
    word(r.magic).store(kMagic, std::memory_order_release);
    return c;
}

Card Card::open(unsigned card) {
    Card c;
    c.card_ = card;
    c.regs_ = static_cast<VcardRegs*>(
        map_object(regs_name(card), O_RDWR, kRegsSize, false, &c.regs_identity_));
    // The magic is checked before any other field is trusted to be filled in; the version then
    // tells whether this program knows the layout.
    if (word(c.regs_->magic).load(std::memory_order_acquire) != kMagic ||
        c.regs_->version != kLayoutVersion) {
        c.release();
        throw std::runtime_error("register page of card " + std::to_string(card) +
                                 " has another layout");
    }
    // The RAM size comes from the register page, so an opener need not know it, and map_object
    // refuses a RAM object smaller than that.
    c.ram_size_ = c.regs_->ram_size;
    try {
        c.ram_ = static_cast<uint8_t*>(map_object(ram_name(card), O_RDWR, c.ram_size_, false));
    } catch (...) {
        c.release();
        throw;
    }
    return c;
}

// Removes names, not memory: existing mappings stay usable until they are unmapped. Missing names
// are ignored, and the owner object is left to CardOwner.
void Card::unlink(unsigned card) {
    shm_unlink(regs_name(card).c_str());
    shm_unlink(ram_name(card).c_str());
    shm_unlink(flash_name(card).c_str());
}

bool Card::replaced() const {
    const int fd = shm_open(regs_name(card_).c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    const ObjectIdentity now = identity_of(fd);
    close(fd);
    // A name that is gone does not count as replaced, nor does an identity that could not be read
    // (inode 0). It takes a different object under the same name.
    return now.inode != 0 && !(now == regs_identity_);
}

// The pointers are taken out of the source so that one Card unmaps each region; the card number
// and identity are plain copies.
Card::Card(Card&& o) noexcept
    : card_(o.card_),
      regs_identity_(o.regs_identity_),
      regs_(std::exchange(o.regs_, nullptr)),
      ram_(std::exchange(o.ram_, nullptr)),
      ram_size_(std::exchange(o.ram_size_, 0)),
      flash_(std::exchange(o.flash_, nullptr)),
      flash_size_(std::exchange(o.flash_size_, 0)) {}

Card& Card::operator=(Card&& o) noexcept {
    if (this != &o) {
        release();
        card_ = o.card_;
        regs_identity_ = o.regs_identity_;
        regs_ = std::exchange(o.regs_, nullptr);
        ram_ = std::exchange(o.ram_, nullptr);
        ram_size_ = std::exchange(o.ram_size_, 0);
        flash_ = std::exchange(o.flash_, nullptr);
        flash_size_ = std::exchange(o.flash_size_, 0);
    }
    return *this;
}

Card::~Card() {
    release();
}

// May run twice on one Card, as when create or open fails and the destructor follows; the cleared
// pointers make the second call do nothing.
void Card::release() {
    if (regs_) munmap(regs_, kRegsSize);
    if (ram_) munmap(ram_, ram_size_);
    if (flash_) munmap(flash_, flash_size_);
    regs_ = nullptr;
    ram_ = nullptr;
    flash_ = nullptr;
}

std::span<uint8_t> Card::map_flash(uint32_t size) {
    if (flash_ && flash_size_ == size) return {flash_, flash_size_};
    // A change of size invalidates spans handed out earlier. The pointer is cleared at once so
    // that a throw below does not lead to a second munmap.
    if (flash_) munmap(flash_, flash_size_);
    flash_ = nullptr;
    const std::string name = flash_name(card_);
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) fail("shm_open " + name);
    struct stat st {};
    // A newly created object has size 0 and so counts as fresh, but so does an existing one of
    // another size: asking for 8 MiB where 4 MiB exist erases the contents. With an equal size
    // they are kept.
    const bool fresh = fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) != size;
    if (fresh && ftruncate(fd, size) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        fail("ftruncate " + name);
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    int e = errno;
    close(fd);
    errno = e;
    if (p == MAP_FAILED) fail("mmap " + name);
    flash_ = static_cast<uint8_t*>(p);
    flash_size_ = size;
    if (fresh) std::memset(flash_, 0xFF, size);  // erased chips
    return {flash_, flash_size_};
}

void Card::set_flash_chip(std::string_view name) {
    char* dst = regs_->flash_chip;
    // One byte is held back for the closing zero, so longer names are cut. Clearing the whole
    // field first removes the tail of a longer former name.
    const std::size_t n = std::min(name.size(), kFlashChipNameSize - 1);
    std::memset(dst, 0, kFlashChipNameSize);
    std::memcpy(dst, name.data(), n);
}

std::string Card::flash_chip() const {
    const char* src = regs_->flash_chip;
    // The bounded length keeps the read inside the field even if it holds no zero byte.
    return std::string(src, strnlen(src, kFlashChipNameSize));
}

void fill_pci_config(uint8_t (&cfg)[256], unsigned card, uint32_t ram_size) {
    std::memset(cfg, 0, sizeof cfg);
    put16(cfg + 0x00, kPciVendor);
    put16(cfg + 0x02, kPciDevice);
    put16(cfg + 0x04, 0x0007);  // I/O, memory and bus-master enable
    put16(cfg + 0x06, 0x0280);  // status: medium DEVSEL, fast back-to-back
    cfg[0x0A] = 0x80;           // sub-class: other co-processor
    cfg[0x0B] = 0x0B;           // base class: processor
    cfg[0x0D] = 0x40;           // latency timer
    // Nominal bus addresses: the host reaches the windows by name, the BARs
    // only have to be non-zero (a host refuses a window at bus address 0) and
    // distinct among the cards of a bus: 32 MiB steps from 2 GiB, repeating
    // every 64 card numbers so that no number wraps the 32-bit address to 0.
    uint32_t mem = 0x80000000u + (card % 64u) * 0x02000000u;
    put32(cfg + 0x18, mem);                             // BAR2: RAM window
    // The register window follows the RAM window: card 3 with 16 MiB of RAM has it at 0x87000000.
    put32(cfg + 0x20, mem + (ram_size & ~0xFFFFFu));    // BAR4: register window (1 MiB)
    // Bit 0 marks the BAR as I/O space, so card 3 reads 0xE301.
    put32(cfg + 0x24, (0xE000u + card * 0x100u) | 1u);  // BAR5: I/O ports
    put16(cfg + 0x2C, kPciSubVendor);
    put16(cfg + 0x2E, kPciSubDevice);
    cfg[0x3C] = static_cast<uint8_t>(10 + card);  // interrupt line
    cfg[0x3D] = 1;                                // interrupt pin A
}

// A negative timeout waits without limit. False means that the time ran out; true can also mean
// that the word already differed from `expected` or that a signal came in, so a caller has to look
// at the word again.
bool futex_wait(uint32_t& w, uint32_t expected, int64_t timeout_ns) {
    struct timespec ts {};
    struct timespec* tp = nullptr;
    if (timeout_ns >= 0) {
        // The timeout is relative: 1500000000 ns become 1 s and 500000000 ns.
        ts.tv_sec = static_cast<time_t>(timeout_ns / 1000000000);
        ts.tv_nsec = static_cast<long>(timeout_ns % 1000000000);
        tp = &ts;
    }
    // The private futex flag is left out because the waiter and the waker may be different
    // processes sharing the page.
    long rc = syscall(SYS_futex, &w, FUTEX_WAIT, expected, tp, nullptr, 0);
    return !(rc != 0 && errno == ETIMEDOUT);
}

void futex_wake(uint32_t& w) {
    syscall(SYS_futex, &w, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// One wake is not enough when the word itself does not change: a thread that has checked its
// condition but not yet gone to sleep would miss it. The wake is therefore repeated about once a
// millisecond until `done` is set.
void futex_wake_until(uint32_t& w, const std::atomic<bool>& done) {
    while (!done.load()) {
        futex_wake(w);
        const struct timespec pause { 0, 1000000 };
        nanosleep(&pause, nullptr);
    }
}

// The bits are set before the count moves, so a waiter that sees the new count finds them. The
// count changes even when the bits were already set, which keeps a waiter holding the old count
// from sleeping through a repeated ring.
void ring_doorbell(VcardRegs& r, uint32_t bits) {
    word(r.doorbell).fetch_or(bits, std::memory_order_release);
    word(r.doorbell_rings).fetch_add(1, std::memory_order_release);
    futex_wake(r.doorbell_rings);
}

// Fetches and clears in one atomic step, so a bit rung meanwhile is not lost. With 0110 pending
// and 0011 asked for, it returns 0010 and leaves 0100 pending.
uint32_t take_doorbell(VcardRegs& r, uint32_t bits) {
    return word(r.doorbell).fetch_and(~bits, std::memory_order_acq_rel) & bits;
}

// The bit holds the level and the count records each raise, so a raise while the bit is still set
// can be noticed too. Both words are woken because a waiter may sleep on either.
void raise_host_irq(VcardRegs& r) {
    word(r.host_irq).fetch_or(kHostIrqBit, std::memory_order_release);
    word(r.host_irq_count).fetch_add(1, std::memory_order_release);
    futex_wake(r.host_irq);
    futex_wake(r.host_irq_count);
}

// Waiters on the level are woken here as well, so that they can see it fall; the count stays as it
// is.
void drop_host_irq(VcardRegs& r) {
    word(r.host_irq).fetch_and(~kHostIrqBit, std::memory_order_release);
    futex_wake(r.host_irq);
}

void ack_host_irq(VcardRegs& r) {
    drop_host_irq(r);
}

void set_board_state(VcardRegs& r, BoardState s) {
    // Pairs with the acquire load in not_running_reason.
    word(r.board_state).store(s, std::memory_order_release);
    futex_wake(r.board_state);
}

// The monotonic clock is common to the processes of a system and is not moved by setting the time
// of day, so an epoch stored by one process can be used by another.
int64_t monotonic_ns() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

uint32_t board_timer(const VcardRegs& r, int64_t now_ns) {
    // The product needs more than 64 bits: at 1 MHz it would overflow after about two and a half
    // hours. At that rate 1.5 s give 1500000 ticks.
    __int128 d = static_cast<__int128>(now_ns - r.timer_epoch_ns) * r.timer_hz / 1000000000;
    // Keeps the low 32 bits, so the counter wraps to 0 like a hardware timer, at 1 MHz after about
    // 71 minutes.
    return static_cast<uint32_t>(static_cast<uint64_t>(d));
}

}  // namespace zmu::board::vcard
