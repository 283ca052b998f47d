// The TX49 timers and the interrupt-controller word that routes timer 1.
//
// A counting timer is described by the tick at which its counter was 0
// (`origin`); the next compare match is scheduled as a device event at the
// board time of that tick. The counter runs whether or not the event comes in
// time: every event and every register access first applies the matches up to
// that moment in order (`catch_up`), so a late event or a write just after a
// match never loses or misplaces one; then the event is recomputed.
#include "zmu/board/tx49.h"

#include "zmu/board/devlock.h"

#include <algorithm>

#include "zmu/board/irq.h"

namespace zmu::board {

using namespace tx49;

namespace {

constexpr uint64_t kWrap = uint64_t{1} << 32;

// A compare value as a count: 0 matches after a full wrap.
uint64_t compare_count(uint32_t v) {
    return v ? v : kWrap;
}

}  // namespace

// ---- Interrupt controller ----

uint32_t Tx49Irc::read32(uint32_t off) {
    if (off >= size()) return 0;
    return words_[off / 4].load(std::memory_order_relaxed);
}

void Tx49Irc::store(uint32_t off, uint32_t v, uint32_t) {
    if (off >= size()) return;
    words_[off / 4].store(v, std::memory_order_relaxed);
}

bool Tx49Irc::timer1_routed() const {
    return (words_[IRC_TIMER1_WORD / 4].load(std::memory_order_relaxed) & IRC_TIMER1_LEVEL) != 0;
}

// ---- Timers ----

Tx49Timers::Tx49Timers(Kernel& kernel, Tx49Irc& irc)
    : kernel_(kernel),
      irc_(irc),
      tick_hz_(kernel.clocks().imbus_hz / 2 ? kernel.clocks().imbus_hz / 2 : 1),
      ns_per_tick_(1000000000u % tick_hz_ == 0 ? 1000000000u / tick_hz_ : 0),
      device_lock_(device_lock_for(kernel, lock_)) {}

Tx49Timers::~Tx49Timers() {
    const OptionalLock l(device_lock_);
    for (auto& tm : timers_) {
        if (tm.event) kernel_.cancel_event(tm.event);
    }
}

uint64_t Tx49Timers::tick_of(int64_t ns) const {
    if (ns_per_tick_ != 0) return static_cast<uint64_t>(ns) / ns_per_tick_;
    return static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * tick_hz_ / 1000000000u);
}

int64_t Tx49Timers::ns_of_tick(uint64_t tick) const {
    if (ns_per_tick_ != 0 && tick <= static_cast<uint64_t>(INT64_MAX) / ns_per_tick_) {
        return static_cast<int64_t>(tick * ns_per_tick_);
    }
    auto ns = (static_cast<unsigned __int128>(tick) * 1000000000u + tick_hz_ - 1) / tick_hz_;
    return static_cast<int64_t>(ns);
}

uint64_t Tx49Timers::tick_now() const {
    return tick_of(kernel_.clock_ns());
}

uint32_t Tx49Timers::counter_at(const Timer& tm, uint64_t tick) const {
    return tm.counting ? static_cast<uint32_t>(tick - tm.origin) : tm.held;
}

void Tx49Timers::freeze(Timer& tm, uint64_t tick) {
    if (!tm.counting) return;
    tm.held = counter_at(tm, tick);
    tm.counting = false;
}

void Tx49Timers::thaw(Timer& tm, uint64_t tick) {
    tm.origin = tick - tm.held;
    tm.counting = true;
}

uint64_t Tx49Timers::next_match(const Timer& tm, uint64_t tick) const {
    if (!tm.counting) return 0;
    const uint64_t c = counter_at(tm, tick);
    const uint64_t origin = tick - c;  // the start of the counter's current wrap
    auto after = [&](uint64_t x) { return origin + (x > c ? x : x + kWrap); };
    switch (tm.tcr & TCR_MODE) {
        case MODE_INTERVAL:
            return after(compare_count(tm.cpra));
        case MODE_PULSE: {
            const uint64_t period = compare_count(tm.cprb);
            uint64_t match = after(period);
            if (tm.cpra != 0 && tm.cpra <= period) match = std::min(match, after(tm.cpra));
            return match;
        }
        default:
            return 0;  // watchdog mode: counts, signals nothing
    }
}

uint64_t Tx49Timers::period_of(const Timer& tm) const {
    switch (tm.tcr & TCR_MODE) {
        case MODE_INTERVAL:
            return (tm.itmr & ITMR_TZCE) ? compare_count(tm.cpra) : 0;
        case MODE_PULSE:
            return compare_count(tm.cprb);
        default:
            return 0;
    }
}

inline bool Tx49Timers::catch_up(int t, uint64_t tick) {
    Timer& tm = timers_[t];
    if (tm.due_known && (tm.due == 0 || tm.due > tick)) {
        // Nothing due yet; the first match after a later tick is still the same one.
        tm.seen = std::max(tm.seen, tick);
        return false;
    }
    return apply_due(t, tick);
}

bool Tx49Timers::apply_due(int t, uint64_t tick) {
    Timer& tm = timers_[t];
    bool applied = false;
    uint64_t due = 0;
    for (int n = 0; tm.counting; ++n) {
        const uint64_t match = next_match(tm, tm.seen);
        if (match == 0 || match > tick) {
            due = match;
            break;
        }
        applied = true;
        const uint64_t period = period_of(tm);
        if (n >= 4 && period != 0 && match + period <= tick) {
            // Long overdue: every status bit of a period is set by now, so whole periods more
            // change nothing but where the counter stands.
            const uint64_t skip = (tick - match) / period * period;
            tm.origin += skip;
            tm.seen = match + skip - 1;  // the same match, whole periods later, is next
            continue;
        }
        fire(t, match);
        tm.seen = match;
    }
    tm.seen = std::max(tm.seen, tick);
    tm.due = due;
    tm.due_ns = due != 0 ? ns_of_tick(due) : 0;
    tm.due_known = true;
    return applied;
}

uint64_t Tx49Timers::next_signal(int t) const {
    if (t != 1) return 0;  // only timer 1 drives a line
    Timer tm = timers_[t];
    const uint32_t enabled = ((tm.itmr & ITMR_TIIE) ? TISR_TIIS : 0) |
                             ((tm.pgmr & PGMR_TPIAE) ? TISR_TPIAS : 0) |
                             ((tm.pgmr & PGMR_TPIBE) ? TISR_TPIBS : 0);
    if (enabled == 0) return 0;
    uint64_t tick = tm.seen;
    // A timer sets at most two status bits per period (pulse mode: A and B), so the match that sets
    // an enabled one is among the next two, or none is.
    for (int n = 0; n < 2; ++n) {
        const uint64_t match = next_match(tm, tick);
        if (match == 0) return 0;
        tm.tisr = 0;
        apply_match(tm, match);
        if (tm.tisr & enabled) return match;
        tick = match;
    }
    return 0;
}

void Tx49Timers::reschedule(int t) {
    Timer& tm = timers_[t];
    if (tm.event) {
        kernel_.cancel_event(tm.event);
        tm.event = 0;
    }
    ++tm.generation;
    // Only a match that can raise the line needs an event: every access applies the others first.
    const uint64_t match = next_signal(t);
    if (match == 0) return;
    // The event's function keeps to std::function's own storage (two words): no allocation.
    tm.event_match = match;
    const auto generation = static_cast<uint32_t>(tm.generation);
    const auto timer = static_cast<uint32_t>(t);
    tm.event = kernel_.schedule_event(ns_of_tick(match), [this, timer, generation] {
        const int t = static_cast<int>(timer);
        bool rise;
        {
            const OptionalLock l(device_lock_);
            if (static_cast<uint32_t>(timers_[t].generation) != generation)
                return;  // reprogrammed meanwhile
            timers_[t].event = 0;
            // The match, and any that came while the event waited for its turn.
            catch_up(t, std::max(timers_[t].event_match, tick_now()));
            reschedule(t);
            rise = update_irq(t);
        }
        if (rise) raise_irq(kIrqSample);
    });
}

void Tx49Timers::fire(int t, uint64_t tick) {
    apply_match(timers_[t], tick);
}

void Tx49Timers::apply_match(Timer& tm, uint64_t tick) {
    auto c = static_cast<uint32_t>(tick - tm.origin);  // the counter at the match
    switch (tm.tcr & TCR_MODE) {
        case MODE_INTERVAL:
            if (c == tm.cpra) {
                tm.tisr |= TISR_TIIS;
                if (tm.itmr & ITMR_TZCE) {
                    tm.origin = tick;
                } else {
                    tm.held = c;
                    tm.counting = false;
                }
            }
            break;
        case MODE_PULSE:
            if (tm.cpra != 0 && c == tm.cpra && compare_count(tm.cpra) <= compare_count(tm.cprb)) {
                tm.tisr |= TISR_TPIAS;
            }
            if (c == tm.cprb) {
                tm.tisr |= TISR_TPIBS;
                tm.origin = tick;
            }
            break;
        default:
            break;
    }
}

bool Tx49Timers::update_irq(int t) {
    Timer& tm = timers_[t];
    bool asserted = ((tm.tisr & TISR_TIIS) && (tm.itmr & ITMR_TIIE)) ||
                    ((tm.tisr & TISR_TPIAS) && (tm.pgmr & PGMR_TPIAE)) ||
                    ((tm.tisr & TISR_TPIBS) && (tm.pgmr & PGMR_TPIBE));
    bool rose = asserted && !tm.asserted;
    tm.asserted = asserted;
    return rose && t == 1 && irc_.timer1_routed();
}

uint32_t Tx49Timers::read32(uint32_t off) {
    if (off >= size()) return 0;
    const int t = static_cast<int>(off / kTx49TimerStride);
    uint32_t v = 0;
    bool rise = false;
    {
        const OptionalLock l(device_lock_);
        // A match whose event has not run yet has happened all the same.
        const int64_t now = kernel_.clock_ns();
        if (!quiet_at(timers_[t], now) && catch_up(t, tick_of(now))) {
            reschedule(t);
            rise = update_irq(t);
        }
        const Timer& tm = timers_[t];
        switch (off % kTx49TimerStride) {
            case TCR:
                v = tm.tcr;
                break;
            case TISR:
                v = tm.tisr;
                break;
            case CPRA:
                v = tm.cpra;
                break;
            case CPRB:
                v = tm.cprb;
                break;
            case ITMR:
                v = tm.itmr;
                break;
            case CCDR:
                v = tm.ccdr;
                break;
            case PGMR:
                v = tm.pgmr;
                break;
            case WTMR:
                v = tm.wtmr;
                break;
            default:
                break;
        }
    }
    if (rise) raise_irq(kIrqSample);
    return v;
}

void Tx49Timers::store(uint32_t off, uint32_t v, uint32_t mask) {
    if (off >= size()) return;
    int t = static_cast<int>(off / kTx49TimerStride);
    uint32_t reg = off % kTx49TimerStride;
    bool rise;
    {
        const OptionalLock l(device_lock_);
        Timer& tm = timers_[t];
        // The matches up to now happen before the write (their events may not have run yet).
        const uint64_t now = tick_now();
        const bool applied = catch_up(t, now);
        switch (reg) {
            case TCR: {
                tm.due_known = false;
                freeze(tm, now);
                tm.tcr = v & (TCR_TCE | TCR_CCDE | TCR_CRE | TCR_MODE);
                if (v & TCR_TCE) {
                    thaw(tm, now);
                } else if (v & TCR_CRE) {
                    tm.held = 0;
                }
                break;
            }
            case TISR:
                tm.tisr &= v | ~mask;
                break;
            case CPRA:
                tm.cpra = v;
                tm.due_known = false;
                break;
            case CPRB:
                tm.cprb = v;
                tm.due_known = false;
                break;
            case ITMR:
                tm.itmr = v & (ITMR_TIIE | ITMR_TZCE);
                break;
            case CCDR:
                tm.ccdr = v & 7u;
                break;
            case PGMR:
                tm.pgmr = v & (PGMR_TPIAE | PGMR_TPIBE | PGMR_FFI);
                break;
            case WTMR:
                tm.wtmr = v;
                break;
            default:
                return;
        }
        if (reg != TISR || applied) reschedule(t);
        rise = update_irq(t);
    }
    if (rise) raise_irq(kIrqSample);
}

uint32_t Tx49Timers::counter(int t) {
    if (t < 0 || t > 2) return 0;
    const OptionalLock l(device_lock_);
    const uint64_t now = tick_now();
    if (catch_up(t, now)) reschedule(t);
    return counter_at(timers_[t], now);
}

}  // namespace zmu::board
