// The simulated byte-link adapter of the older controllers.
//
// A real adapter card occupies 32 I/O ports from a base port (0x200..0x3FF, a multiple of 32) and
// moves single bytes between the PC and the controller: the PC writes a byte to the output data
// port when the output status says there is room and reads one from the input data port when the
// input status says one waits. Here an adapter is one shared-memory object per user and base port
// ("/zmu-<uid>-t4link-<BASE>", base in upper-case hexadecimal) holding the two byte queues (PC to
// controller and back), the reset, analyse and error lines, and the last value written to every
// port (interrupt enable and select, dual-port RAM window), latched for tests.
//
// The owner is the controller end: the simulated controller (t4board) or a test that plays it. It
// creates the object, holds an exclusive lock on it while it lives and removes it when it ends; a
// host end attaches only to an adapter whose owner is alive, so a dead owner's object counts as no
// adapter at all. Each queue is single-producer single-consumer; the host side is serialised by the
// libraries' named mutex.
//
// The queue depth is 1 byte by default, like the adapter's data latch; a larger depth (up to
// kMaxDepth) is offered for speed. Both ends can sleep on a futex word instead of polling: the host
// bell rings whenever the controller end moves (a byte given or taken), the peer bell whenever the
// host sends a byte or a line changes, the space bell whenever the host takes a byte (a controller
// waiting to give sleeps on it).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace zmu::portio {

inline constexpr std::uint32_t kAdapterPorts = 32;
inline constexpr std::uint32_t kFirstBase = 0x200;
inline constexpr std::uint32_t kLastBase = 0x3FF;
inline constexpr std::uint32_t kMaxDepth = 65536;

// Offsets of the adapter's ports from its base.
enum PortOffset : std::uint32_t {
    kInputData = 0,     // read: the next byte from the controller
    kOutputData = 1,    // write: the next byte to the controller
    kInputStatus = 2,   // read: bit 0 set when a byte waits at the input data port
    kOutputStatus = 3,  // read: bit 0 set when the output data port takes a byte
    kResetError = 16,   // write: reset line; read: bit 0 clear when the adapter reports an error
    kAnalyse = 17,      // write: analyse line
    kInterruptEnable = 19,  // write: 16 enables the interrupt, 0 disables it
    kInterruptSelect = 20,  // write: 0..3 for line 3, 5, 11, 15
    kWindow = 22,           // write: dual-port RAM window address / 256 (0: off)
};

// True for a base the adapter can be set to: 0x200..0x3FF and a multiple of 32.
constexpr bool ValidBase(std::uint32_t base) {
    return base >= kFirstBase && base <= kLastBase && base % kAdapterPorts == 0;
}

// The shared page of one adapter (defined in the implementation).
struct AdapterShared;

class Adapter {
  public:
    using Clock = std::chrono::steady_clock;

    // The owner's end: creates the adapter at `base` with queues of `depth` bytes (1..kMaxDepth),
    // empty, lines released. Null with `ec` set when the base is not valid, the depth is out of
    // range, another live owner holds the base (EBUSY), or the object cannot be made.
    static std::unique_ptr<Adapter> Create(std::uint32_t base, std::uint32_t depth = 1,
                                           std::error_code* ec = nullptr);
    // A host end on the adapter at `base`; null when there is none with a live owner.
    static std::unique_ptr<Adapter> Attach(std::uint32_t base);
    // "/zmu-<uid>-t4link-<BASE>".
    static std::string ObjectName(std::uint32_t base);

    ~Adapter();  // the owner removes the object
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    std::uint32_t base() const { return base_; }
    std::uint32_t depth() const;
    bool owner() const { return owner_; }

    // ---- The PC's view: one port of the 32, by offset ----------------------------------------
    // A read of the input data port takes the waiting byte (0xFF when none waits); the status
    // ports report bit 0 as above; the reset/error port reads 1 unless an error is set; other
    // ports read their latched value.
    std::uint8_t In(std::uint32_t offset);
    // A write to the output data port queues the byte (dropped when the queue is full, like a
    // byte written over a full latch); a write to the reset or analyse line sets the line, and a
    // release of the reset line counts one reset and empties both queues. Every write is latched.
    void Out(std::uint32_t offset, std::uint8_t value);
    // Moves up to `n` bytes at once (a port access per byte costs too much for a benchmark).
    std::size_t InMany(std::uint8_t* to, std::size_t n);
    std::size_t OutMany(const std::uint8_t* from, std::size_t n);
    // The host bell's current value, and a sleep until it differs from `seen` or the time passes.
    std::uint32_t HostBell() const;
    void WaitHost(std::uint32_t seen, std::chrono::microseconds limit) const;

    // ---- The controller's end ---------------------------------------------------------------
    // Number of reset-line releases so far; a controller notes it and stops what it is doing when
    // it changes.
    std::uint32_t Resets() const;
    bool ResetAsserted() const;
    bool AnalyseAsserted() const;
    // Called by the controller when it sees a new reset: drops the bytes the PC sent before the
    // reset (those sent after it stay) and returns the reset count to note.
    std::uint32_t NoteReset();
    // Takes one byte from the PC, sleeping until one arrives, a reset happens after `resets`, or
    // `until` passes (then nothing).
    std::optional<std::uint8_t> Take(std::uint32_t resets, Clock::time_point until);
    // Takes what waits, up to `n` bytes, without sleeping.
    std::size_t TakeMany(std::uint8_t* to, std::size_t n);
    // Gives bytes to the PC, sleeping while the queue is full; stops early when a reset happens
    // after `resets` or `until` passes. Returns the bytes given.
    std::size_t Give(const std::uint8_t* from, std::size_t n, std::uint32_t resets,
                     Clock::time_point until);
    // Sleeps until the host moves, a reset happens after `resets`, or `until` passes.
    void WaitPeer(std::uint32_t resets, Clock::time_point until) const;
    // Sets or clears the adapter's error flag (read through the reset/error port).
    void SetError(bool error);

    // ---- For tests -------------------------------------------------------------------------
    // The value last written to a port (0 before any write).
    std::uint8_t Latched(std::uint32_t offset) const;
    // The writes to the line ports (16, 17, 19, 20, 22) in order, as offset * 256 + value; the
    // most recent 256 are kept.
    std::size_t LineWrites(std::uint16_t* to, std::size_t n) const;
    void ClearLineWrites();
    // Bytes waiting in each queue.
    std::size_t PendingToPeer() const;
    std::size_t PendingToHost() const;

  private:
    Adapter(std::uint32_t base, AdapterShared* shared, int fd, bool owner)
        : base_(base), shared_(shared), fd_(fd), owner_(owner) {}

    std::uint32_t base_;
    AdapterShared* shared_;
    int fd_;
    bool owner_;
};

}  // namespace zmu::portio
