// The TX49 timers and the interrupt-controller word that routes timer 1.
//
// A counting timer is described by the tick at which its counter was 0
// (`origin`); the next compare match is scheduled as a device event at the
// board time of that tick. Every register write recomputes the event from
// the counter's value at that moment.
#include "zmu/board/tx49.h"

#include <algorithm>

#include "zmu/board/irq.h"

namespace zmu::board {

using namespace tx49;

namespace {

constexpr uint64_t kWrap = uint64_t{1} << 32;

// A compare value as a count: 0 matches after a full wrap.
uint64_t compare_count(uint32_t v) { return v ? v : kWrap; }

}  // namespace

// ---- Interrupt controller ----

uint32_t Tx49Irc::read32(uint32_t off) {
    if (off >= size()) return 0;
    std::lock_guard<std::mutex> l(lock_);
    return words_[off / 4];
}

void Tx49Irc::store(uint32_t off, uint32_t v, uint32_t) {
    if (off >= size()) return;
    std::lock_guard<std::mutex> l(lock_);
    words_[off / 4] = v;
}

bool Tx49Irc::timer1_routed() const {
    std::lock_guard<std::mutex> l(lock_);
    return (words_[IRC_TIMER1_WORD / 4] & IRC_TIMER1_LEVEL) != 0;
}

// ---- Timers ----

Tx49Timers::Tx49Timers(Kernel& kernel, Tx49Irc& irc)
    : kernel_(kernel), irc_(irc), tick_hz_(kernel.clocks().imbus_hz / 2 ? kernel.clocks().imbus_hz / 2 : 1) {}

Tx49Timers::~Tx49Timers() {
    std::lock_guard<std::mutex> l(lock_);
    for (auto& tm : timers_) {
        if (tm.event) kernel_.cancel_event(tm.event);
    }
}

uint64_t Tx49Timers::tick_of(int64_t ns) const {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * tick_hz_ / 1000000000u);
}

int64_t Tx49Timers::ns_of_tick(uint64_t tick) const {
    auto ns = (static_cast<unsigned __int128>(tick) * 1000000000u + tick_hz_ - 1) / tick_hz_;
    return static_cast<int64_t>(ns);
}

uint64_t Tx49Timers::tick_now() const { return tick_of(kernel_.clock_ns()); }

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

void Tx49Timers::reschedule(int t, uint64_t tick) {
    Timer& tm = timers_[t];
    if (tm.event) {
        kernel_.cancel_event(tm.event);
        tm.event = 0;
    }
    ++tm.generation;
    if (!tm.counting) return;
    uint64_t c = counter_at(tm, tick);
    tm.origin = tick - c;  // keeps the origin inside the current wrap of the counter
    auto next_match = [&](uint64_t x) { return tm.origin + (x > c ? x : x + kWrap); };
    uint64_t match;
    switch (tm.tcr & TCR_MODE) {
        case MODE_INTERVAL: match = next_match(compare_count(tm.cpra)); break;
        case MODE_PULSE: {
            uint64_t period = compare_count(tm.cprb);
            match = next_match(period);
            if (tm.cpra != 0 && tm.cpra <= period) match = std::min(match, next_match(tm.cpra));
            break;
        }
        default: return;  // watchdog mode: counts, signals nothing
    }
    uint64_t generation = tm.generation;
    tm.event = kernel_.schedule_event(ns_of_tick(match), [this, t, match, generation] {
        bool rise;
        {
            std::lock_guard<std::mutex> l(lock_);
            if (timers_[t].generation != generation) return;  // reprogrammed meanwhile
            timers_[t].event = 0;
            fire(t, match);
            rise = update_irq(t);
        }
        if (rise) raise_irq(kIrqSample);
    });
}

void Tx49Timers::fire(int t, uint64_t tick) {
    Timer& tm = timers_[t];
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
        default: break;
    }
    reschedule(t, tick);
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
    std::lock_guard<std::mutex> l(lock_);
    const Timer& tm = timers_[off / kTx49TimerStride];
    switch (off % kTx49TimerStride) {
        case TCR: return tm.tcr;
        case TISR: return tm.tisr;
        case CPRA: return tm.cpra;
        case CPRB: return tm.cprb;
        case ITMR: return tm.itmr;
        case CCDR: return tm.ccdr;
        case PGMR: return tm.pgmr;
        case WTMR: return tm.wtmr;
        default: return 0;
    }
}

void Tx49Timers::store(uint32_t off, uint32_t v, uint32_t mask) {
    if (off >= size()) return;
    int t = static_cast<int>(off / kTx49TimerStride);
    uint32_t reg = off % kTx49TimerStride;
    bool rise;
    {
        std::lock_guard<std::mutex> l(lock_);
        Timer& tm = timers_[t];
        switch (reg) {
            case TCR: {
                uint64_t now = tick_now();
                freeze(tm, now);
                tm.tcr = v & (TCR_TCE | TCR_CCDE | TCR_CRE | TCR_MODE);
                if (v & TCR_TCE) {
                    thaw(tm, now);
                } else if (v & TCR_CRE) {
                    tm.held = 0;
                }
                break;
            }
            case TISR: tm.tisr &= v | ~mask; break;
            case CPRA: tm.cpra = v; break;
            case CPRB: tm.cprb = v; break;
            case ITMR: tm.itmr = v & (ITMR_TIIE | ITMR_TZCE); break;
            case CCDR: tm.ccdr = v & 7u; break;
            case PGMR: tm.pgmr = v & (PGMR_TPIAE | PGMR_TPIBE | PGMR_FFI); break;
            case WTMR: tm.wtmr = v; break;
            default: return;
        }
        if (reg != TISR) reschedule(t, tick_now());
        rise = update_irq(t);
    }
    if (rise) raise_irq(kIrqSample);
}

uint32_t Tx49Timers::counter(int t) {
    if (t < 0 || t > 2) return 0;
    std::lock_guard<std::mutex> l(lock_);
    return counter_at(timers_[t], tick_now());
}

}  // namespace zmu::board
