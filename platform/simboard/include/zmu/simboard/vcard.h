// The virtual card: the shared memory through which host programs and the
// simulated controller board meet.
//
// A card N of user <uid> has two POSIX shared-memory objects:
//   "/zmu-<uid>-card<N>-ram"   the RAM window (16 MiB by default) that the host
//                              reaches as its PCI memory window; the mailbox
//                              lies at offset 0.
//   "/zmu-<uid>-card<N>-regs"  one 4096-byte register page (VcardRegs below):
//                              the PCI configuration header, the board state,
//                              the bank and boot values of the reset ports, the
//                              board timer's epoch and rate, the doorbell and
//                              interrupt words, and the board flash's chip type.
//   "/zmu-<uid>-card<N>-flash" the contents of the board's NOR flash (two chips
//                              side by side), made on first use (map_flash).
// The board program creates the first two (create), host programs open them
// (open), and unlink removes the ram, regs and flash objects.
// Another object, "/zmu-<uid>-card<N>-owner", marks the one board program that
// owns the card (CardOwner below).
//
// The doorbell and interrupt words are futexes: the writer changes the word
// with an atomic read-modify-write and wakes the waiters; the other side
// sleeps in futex_wait until the word changes. The doorbell's bits go back to
// the value a sleeper saw when the controller takes one command and the host
// rings for the next between two looks, so the board sleeps on a ring counter
// instead, which every ring changes. All words are little-endian and accessed
// with std::atomic_ref.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "zmu/wire/doorbell.h"

namespace zmu::board::vcard {

inline constexpr uint32_t kRamSize = 16u * 1024u * 1024u;
inline constexpr uint32_t kRegsSize = 4096;
inline constexpr uint32_t kMagic = 0x56554D5A;  // "ZMUV"
inline constexpr uint32_t kLayoutVersion = 4;

// PCI identity of the TX49 card as the host's card search sees it.
inline constexpr uint16_t kPciVendor = 0x102F;
inline constexpr uint16_t kPciDevice = 0x0180;
inline constexpr uint16_t kPciSubVendor = 0x5A52;
inline constexpr uint16_t kPciSubDevice = 0x0401;

// Doorbell bits (host to controller), written by the host, and the interrupt bit (controller to
// host): the wire's doorbell words.
inline constexpr uint32_t kDoorbellCommand =
    zmu::wire::kDoorbellCommand;  // a mailbox command was posted
inline constexpr uint32_t kDoorbellConsole =
    zmu::wire::kDoorbellConsole;  // console input was placed
inline constexpr uint32_t kHostIrqBit = zmu::wire::kDoorbellHostIrq;

// Values of VcardRegs::board_state.
enum BoardState : uint32_t {
    kBoardOff = 0,      // no board program attached
    kBoardMonitor = 1,  // boot monitor waits for a command on the console
    kBoardRunning = 2,  // the controller run-time is loaded and started
    kBoardHalted = 3,   // the run-time stopped (terminate or watchdog); reset needed
    kBoardFlash =
        4,  // held in reset with the boot value of flash mode: the RAM window shows the flash
};

// Boot values (I/O port +8 before a soft reset).
inline constexpr uint32_t kBootNormal = 0;  // the boot monitor, which starts the run-time
inline constexpr uint32_t kBootFlashMode =
    31;  // the processor stays in reset; the RAM window shows the flash

// Values of VcardRegs::window_mode: what the host's RAM window (BAR2) shows.
inline constexpr uint32_t kWindowRam = 0;
inline constexpr uint32_t kWindowFlash = 1;

// Bits of VcardRegs::flash_fault.
inline constexpr uint32_t kFlashNeverReady = 0x1;  // the chips never end a program or erase

inline constexpr std::size_t kFlashChipNameSize = 16;
// Other PCI cards that the board program simulates on the host's bus (the cards its controller
// reaches through its initiator windows): at most seven, which the host's bus scan finds as the
// functions 1 to 7 of the card's slot.
inline constexpr std::size_t kMaxPciPeers = 7;
inline constexpr std::size_t kPciPeerHeaderSize = 64;
// Input words of the I/O modules that a host program may set from outside (2 modules × 2 words).
inline constexpr std::size_t kOutsideInputWords = 4;

// The register page. Offsets are fixed: both processes map it.
struct VcardRegs {
    uint8_t pci_config[256];   // PCI configuration header of the card
    uint32_t magic;            // kMagic once the board program has set the page up
    uint32_t version;          // kLayoutVersion
    uint32_t card;             // card index N
    uint32_t ram_size;         // size of the RAM window in bytes
    uint32_t board_state;      // BoardState; futex, woken on every change
    uint32_t bank;             // bank register (I/O port +8 read): 2 = mailbox at RAM offset 0
    uint32_t boot_value;       // mode the host wrote to I/O port +8 before its last reset
    uint32_t reset_request;    // counts host soft resets (I/O ports +2, +0); futex
    int64_t timer_epoch_ns;    // CLOCK_MONOTONIC time at which the board timer read 0
    uint32_t timer_hz;         // board timer rate (the bus clock of the mailbox directory)
    uint32_t doorbell_rings;   // counts the host's doorbell rings; futex of the board's watcher
    uint32_t doorbell;         // pending doorbell bits set by the host
    uint32_t host_irq;         // interrupt-to-host cause bits (kHostIrqBit); futex
    uint32_t host_irq_enable;  // interrupt-to-host enable bits, written by the host
    uint32_t host_irq_count;   // incremented at every raise; futex for host waiters
    uint32_t
        window_mode;  // kWindowRam or kWindowFlash, latched at every soft reset from the boot value
    uint32_t flash_fault;                 // kFlashNeverReady: faults of the simulated flash chips
    char flash_chip[kFlashChipNameSize];  // chip type of the board flash (simulated chip name), ""
                                          // none
    uint32_t pci_peer_count;              // entries of pci_peers in use (0 .. kMaxPciPeers)
    uint8_t pci_peers[kMaxPciPeers][kPciPeerHeaderSize];  // their configuration headers
    // Digital inputs set from outside the board (tools/zmuinput), one word per input word of the
    // I/O modules, [2 × module + word] (module 0 on bus 1, 1 on bus 2; bits 0-15): the board
    // ORs them into the plant's inputs at every plant step. Written by host programs only.
    uint32_t outside_inputs[kOutsideInputWords];
    uint8_t reserved[kRegsSize - 0x32C];
};

static_assert(sizeof(VcardRegs) == kRegsSize);
static_assert(offsetof(VcardRegs, pci_config) == 0x000);
static_assert(offsetof(VcardRegs, magic) == 0x100);
static_assert(offsetof(VcardRegs, version) == 0x104);
static_assert(offsetof(VcardRegs, card) == 0x108);
static_assert(offsetof(VcardRegs, ram_size) == 0x10C);
static_assert(offsetof(VcardRegs, board_state) == 0x110);
static_assert(offsetof(VcardRegs, bank) == 0x114);
static_assert(offsetof(VcardRegs, boot_value) == 0x118);
static_assert(offsetof(VcardRegs, reset_request) == 0x11C);
static_assert(offsetof(VcardRegs, timer_epoch_ns) == 0x120);
static_assert(offsetof(VcardRegs, timer_hz) == 0x128);
static_assert(offsetof(VcardRegs, doorbell_rings) == 0x12C);
static_assert(offsetof(VcardRegs, doorbell) == 0x130);
static_assert(offsetof(VcardRegs, host_irq) == 0x134);
static_assert(offsetof(VcardRegs, host_irq_enable) == 0x138);
static_assert(offsetof(VcardRegs, host_irq_count) == 0x13C);
static_assert(offsetof(VcardRegs, window_mode) == 0x140);
static_assert(offsetof(VcardRegs, flash_fault) == 0x144);
static_assert(offsetof(VcardRegs, flash_chip) == 0x148);
static_assert(offsetof(VcardRegs, pci_peer_count) == 0x158);
static_assert(offsetof(VcardRegs, pci_peers) == 0x15C);
static_assert(offsetof(VcardRegs, outside_inputs) == 0x31C);
static_assert(offsetof(VcardRegs, reserved) == 0x32C);

// Atomic access to a word of the page.
inline std::atomic_ref<uint32_t> word(uint32_t& w) {
    return std::atomic_ref<uint32_t>(w);
}

// Shared-memory names of card N for the calling user.
std::string ram_name(unsigned card);
std::string regs_name(unsigned card);
std::string flash_name(unsigned card);
// The card's state directory, $XDG_STATE_HOME/zmu/card<N> (~/.local/state when the variable is
// not an absolute path, /tmp without a home): the flash store, the controller's file folder
// "files", and the sockets of the device and the status tree ("dev/").
std::string state_dir(unsigned card);
std::string owner_name(unsigned card);

// Ownership of card N: one board program at a time drives a card's memory and
// its flash file. The owner holds an exclusive lock (flock) on the card's owner
// object, which records its process id. The lock belongs to the process: when
// the owner ends in any way, even killed, the card is free for the next claim.
// Move-only; destruction removes the object's name and gives the card up.
class CardOwner {
  public:
    // Takes card N for this process. Empty when another process owns it; its
    // process id then goes to *owner (0 when it cannot be read). Throws
    // std::system_error when the owner object cannot be made or locked.
    static std::optional<CardOwner> claim(unsigned card, pid_t* owner = nullptr);

    CardOwner(CardOwner&& other) noexcept;
    CardOwner& operator=(CardOwner&& other) noexcept;
    CardOwner(const CardOwner&) = delete;
    CardOwner& operator=(const CardOwner&) = delete;
    ~CardOwner();

    unsigned index() const { return card_; }

  private:
    CardOwner(unsigned card, int fd) : card_(card), fd_(fd) {}
    void release();

    unsigned card_ = 0;
    int fd_ = -1;
};

// The process id of the board program that owns card N, or empty when none does (no owner
// object, or the process it records has ended). It takes no lock, so that a look never keeps a
// board program from claiming the card.
std::optional<pid_t> board_program_of(unsigned card);

// Why the controller on card N does not answer host commands, for the tools' messages; empty
// while a board program runs it with the run-time started. The texts: "no board program runs
// card N (start one with zmuboard --card N)", "the board waits in its boot monitor", "the
// run-time has stopped", "the board is held in flash mode".
std::string not_running_reason(unsigned card);

// Which shared-memory object a mapping was made from.
struct ObjectIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    friend bool operator==(const ObjectIdentity&, const ObjectIdentity&) = default;
};

// Both mappings of one card. Move-only; unmaps on destruction (the objects
// stay until unlink).
class Card {
  public:
    // Creates fresh, zeroed objects for the card (replacing stale ones of an
    // earlier run) and initialises the register page: magic, version, card,
    // RAM size, the PCI configuration header, bank 2, timer rate and epoch.
    // Throws std::system_error.
    static Card create(unsigned card, uint32_t ram_size = kRamSize, uint32_t timer_hz = 50000000);
    // Opens the objects of a card that a board program has created. Throws
    // std::system_error when they are missing and std::runtime_error when the
    // register page does not carry the magic and version of this layout.
    static Card open(unsigned card);
    // Removes the names of the card's objects; mappings stay valid until they are unmapped.
    static void unlink(unsigned card);

    Card(Card&& other) noexcept;
    Card& operator=(Card&& other) noexcept;
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;
    ~Card();

    unsigned index() const { return card_; }
    // True when the card's name now leads to objects other than the mapped ones: a board program
    // was started on the card after these were mapped (it makes fresh objects), so the mapping
    // shows a board that is gone. False while the name leads to the mapped objects or to none.
    bool replaced() const;
    VcardRegs& regs() const { return *regs_; }
    uint8_t* ram() const { return ram_; }
    uint32_t ram_size() const { return ram_size_; }

    // The board flash's contents, `size` bytes: the card's flash object, made
    // (all bytes 0xFF) when there is none or it has another size. Throws
    // std::system_error. Mapped until the object goes.
    std::span<uint8_t> map_flash(uint32_t size);
    // Sets the chip type of the board flash (a name of at most 15 characters).
    void set_flash_chip(std::string_view name);
    std::string flash_chip() const;

  private:
    Card() = default;
    void release();

    unsigned card_ = 0;
    ObjectIdentity regs_identity_;
    VcardRegs* regs_ = nullptr;
    uint8_t* ram_ = nullptr;
    uint32_t ram_size_ = 0;
    uint8_t* flash_ = nullptr;
    uint32_t flash_size_ = 0;
};

// Fills a PCI configuration header for card N: vendor/device 0x102F:0x0180,
// subsystem 0x5A52:0x0401, memory BAR2 (RAM window) and BAR4 (register
// window), I/O BAR5 (reset and bank ports), interrupt pin A.
void fill_pci_config(uint8_t (&cfg)[256], unsigned card, uint32_t ram_size);

// Futex wait on a shared word: sleeps while the word equals `expected`, at
// most timeout_ns (negative: no limit). Returns false on time-out.
bool futex_wait(uint32_t& w, uint32_t expected, int64_t timeout_ns = -1);
// Wakes every waiter on the word.
void futex_wake(uint32_t& w);
// Wakes the word's sleepers until `done` is set: for a thread that sleeps on it without a
// time-out and ends once it sees its stop flag (a wake-up sent between its look at the flag and
// its sleep finds nobody asleep, so one wake-up is not enough).
void futex_wake_until(uint32_t& w, const std::atomic<bool>& done);

// Host side: ring the doorbell with `bits` (kDoorbellCommand, kDoorbellConsole):
// sets the bits, counts the ring and wakes the sleepers on doorbell_rings.
void ring_doorbell(VcardRegs& r, uint32_t bits);
// Controller side: take the pending doorbell bits among `bits`; returns the ones that were set.
uint32_t take_doorbell(VcardRegs& r, uint32_t bits);
// Controller side: raise or drop the interrupt to the host.
void raise_host_irq(VcardRegs& r);
void drop_host_irq(VcardRegs& r);
// Host side: acknowledge the interrupt to the host (write kHostIrqBit to the cause register).
void ack_host_irq(VcardRegs& r);

// Board state changes wake waiters on board_state.
void set_board_state(VcardRegs& r, BoardState s);

// CLOCK_MONOTONIC in ns, the time base of timer_epoch_ns.
int64_t monotonic_ns();
// The board timer as the host reads it: ticks at timer_hz since the epoch, 32-bit wrap.
uint32_t board_timer(const VcardRegs& r, int64_t now_ns);

}  // namespace zmu::board::vcard
