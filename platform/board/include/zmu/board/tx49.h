// The TX49 processor's timers 0 to 2 and the interrupt-controller word that
// routes timer 1, as register blocks on board time.
//
// Timer n occupies 0x100 bytes at kTx49TimerBase + n * 0x100 (32-bit words;
// narrower accesses are parts of a word):
//   +0x00 control: bit 7 count enable, bit 6 clock-divide enable, bit 5
//         counter-reset enable, bits 0-2 mode (0 interval, 1 pulse generator,
//         2 watchdog)
//   +0x04 interrupt status: bit 0 interval, bit 1 compare A, bit 2 compare B;
//         a write clears the bits written as 0 (writing 0 clears all)
//   +0x08 compare A, +0x0c compare B
//   +0x10 interval mode: bit 15 interrupt enable, bit 0 zero-clear enable
//   +0x20 clock divider (stored; the count clock is fixed, see below)
//   +0x30 pulse-generator mode: bit 15 compare-A interrupt enable, bit 14
//         compare-B interrupt enable, bit 0 flip-flop initial level
//   +0x40 watchdog mode (stored)
//
// The counters count at half the internal-bus clock on a grid of board time
// (tick k at k / f seconds). Counting stops when count enable is cleared;
// the counter is then zero when counter-reset enable is set. A counter matches
// a compare value when it counts up to it; a compare value of 0 matches after
// 2^32 counts.
//  - Interval mode matches compare A, sets status bit 0, and with zero-clear
//    starts again from 0 (periodic); without it the counter holds (one shot).
//  - Pulse-generator mode sets status bit 1 at compare A and bit 2 at compare
//    B, where the counter restarts from 0: the period is compare B, and
//    compare A marks a point inside it (A above B never matches).
//  - Watchdog mode counts but signals nothing.
// A timer's interrupt is asserted while a status bit is set whose enable bit
// is set; timer 1 raises interrupt line 26 when its interrupt rises and the
// interrupt controller routes it (bits 16-18 of the word at +0x14 of the
// controller, 0xFF1FF614, non-zero). Timers 0 and 2 only set status bits.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include "zmu/board/devlock.h"
#include "zmu/board/kernel.h"
#include "zmu/board/regblock.h"

namespace zmu::board {

inline constexpr uint32_t kTx49TimerBase = 0xFF1FF000;
inline constexpr uint32_t kTx49TimerStride = 0x100;
inline constexpr uint32_t kTx49IrcBase = 0xFF1FF600;

namespace tx49 {
inline constexpr uint32_t TCR = 0x00, TISR = 0x04, CPRA = 0x08, CPRB = 0x0C, ITMR = 0x10,
                          CCDR = 0x20, PGMR = 0x30, WTMR = 0x40;
inline constexpr uint32_t TCR_TCE = 1u << 7, TCR_CCDE = 1u << 6, TCR_CRE = 1u << 5, TCR_MODE = 7u;
inline constexpr uint32_t MODE_INTERVAL = 0, MODE_PULSE = 1, MODE_WATCHDOG = 2;
inline constexpr uint32_t TISR_TIIS = 1u << 0, TISR_TPIAS = 1u << 1, TISR_TPIBS = 1u << 2;
inline constexpr uint32_t ITMR_TIIE = 1u << 15, ITMR_TZCE = 1u << 0;
inline constexpr uint32_t PGMR_TPIAE = 1u << 15, PGMR_TPIBE = 1u << 14, PGMR_FFI = 1u << 0;
inline constexpr uint32_t IRC_TIMER1_WORD = 0x14, IRC_TIMER1_LEVEL = 7u << 16;
}  // namespace tx49

class Tx49Irc : public Reg32Block {
  public:
    uint32_t size() const override { return 0x100; }
    uint32_t read32(uint32_t off) override;
    bool timer1_routed() const;

  protected:
    uint32_t written(uint32_t off) override { return read32(off); }
    void store(uint32_t off, uint32_t v, uint32_t mask) override;

  private:
    // Each word on its own: a word is written whole, and the timers read the routing word on
    // every rise of timer 1.
    std::array<std::atomic<uint32_t>, 64> words_{};
};

class Tx49Timers : public Reg32Block {
  public:
    Tx49Timers(Kernel& kernel, Tx49Irc& irc);
    ~Tx49Timers() override;

    uint32_t size() const override { return 3 * kTx49TimerStride; }
    uint32_t read32(uint32_t off) override;

    // The counter of timer t now (for tests and diagnostics).
    uint32_t counter(int t);

  protected:
    uint32_t written(uint32_t off) override { return read32(off); }
    // `mask` marks the bytes written: the status register clears only bits
    // written as 0 inside it.
    void store(uint32_t off, uint32_t v, uint32_t mask) override;

  private:
    struct Timer {
        uint32_t tcr = 0, tisr = 0, cpra = 0, cprb = 0, itmr = 0, ccdr = 0, pgmr = 0, wtmr = 0;
        bool counting = false;  // count enable set and the counter not holding
        uint64_t origin = 0;    // tick at which the counter was 0 (while counting)
        uint32_t held = 0;      // the counter while not counting
        bool asserted = false;
        Kernel::EventId event = 0;
        uint64_t generation = 0;   // counts reschedules; a stale event sees a newer one
        uint64_t event_match = 0;  // the match the pending event is for
        uint64_t seen = 0;         // the matches up to this tick have been applied
        // The first match after `seen` while the mode, the compare values and the counter's
        // origin stay as they are (0: none); every access looks at it, and few find a match due.
        uint64_t due = 0;
        int64_t due_ns = 0;  // the board time of tick `due`
        bool due_known = false;
    };

    uint64_t tick_now() const;
    uint64_t tick_of(int64_t ns) const;
    int64_t ns_of_tick(uint64_t tick) const;
    uint32_t counter_at(const Timer& tm, uint64_t tick) const;
    void freeze(Timer& tm, uint64_t tick);
    void thaw(Timer& tm, uint64_t tick);
    // The tick of the first match after `tick`; 0 when the timer signals nothing.
    uint64_t next_match(const Timer& tm, uint64_t tick) const;
    // Counts between two matches of a periodic timer; 0 for a one-shot or a watchdog.
    uint64_t period_of(const Timer& tm) const;
    // Applies the matches after the last applied one up to `tick`, in order; true if there were.
    bool catch_up(int t, uint64_t tick);
    // The same once a match may be due (catch_up() tests that inline, and most find none).
    bool apply_due(int t, uint64_t tick);
    // True when no match of `tm` is due at board time `ns`: an access then has nothing to apply
    // (and needs no tick).
    static bool quiet_at(const Timer& tm, int64_t ns) {
        return tm.due_known && (tm.due == 0 || ns < tm.due_ns);
    }
    // Replaces the pending match event by one for the next match not applied yet.
    void reschedule(int t);
    // The match at `tick`: sets status bits, restarts or holds the counter.
    void fire(int t, uint64_t tick);
    static void apply_match(Timer& tm, uint64_t tick);
    // The tick of the next match after the applied ones that sets a status bit whose interrupt
    // is enabled (timer 1 only: the others drive no line); 0 when there is none.
    uint64_t next_signal(int t) const;
    // Updates the interrupt output; true when it rose for a routed timer 1.
    bool update_irq(int t);

    Kernel& kernel_;
    Tx49Irc& irc_;
    uint64_t tick_hz_;
    uint64_t ns_per_tick_;  // 1e9 / tick_hz_ when that is whole (then ticks and ns convert
                            // exactly), else 0
    DeviceLock lock_;
    DeviceLock* const device_lock_;  // &lock_ in real time, none where one thread runs the board
    std::array<Timer, 3> timers_;
};

}  // namespace zmu::board
