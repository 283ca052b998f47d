/*
 * Simulates the registers of the board's CPLD: the port that configures the FPGA, LEDs, resets,
 * status bits and two watchdogs. The watchdogs have no thread of their own: their deadlines are
 * compared with the board time at a register access or a poll, before the register itself is
 * served. first_deadline_ caches the earlier deadline, so that a pinned access needs one
 * comparison. Code that changes a watchdog's flags or deadline must therefore call
 * watchdogs_changed() afterwards.
 */
#include "zmu/simboard/cpld.h"

#include <algorithm>

namespace zmu::simboard {

Cpld::Cpld(BusClock& clock, Fpga& fpga, Config cfg) : clock_(clock), fpga_(fpga), cfg_(cfg) {}

// Each watchdog fires once: tripped_ holds until the control register is written with bit 0 clear,
// and mic_running_ until the reset register's bit 0x04 changes again. Flags, status bit and cached
// deadline are updated before on_watchdog runs, so the callback sees the finished state.
void Cpld::expire(uint64_t t) {
    if (wdog_enabled_ && !tripped_ && t >= wdog_deadline_) {
        tripped_ = true;
        watchdogs_changed();
        status_b_ |= 0x01;
        if (on_watchdog) on_watchdog(Watchdog::Cpld);
    }
    if (mic_running_ && t >= mic_deadline_) {
        mic_running_ = false;
        watchdogs_changed();
        status_a_ |= 0x01;
        if (on_watchdog) on_watchdog(Watchdog::Mic706);
    }
}

void Cpld::watchdogs_changed() {
    ++watchdog_changes_;
    // With no watchdog counting, the largest time stands for "no deadline" and keeps accesses on
    // the short path.
    uint64_t first = UINT64_MAX;
    if (wdog_enabled_ && !tripped_) first = wdog_deadline_;
    if (mic_running_) first = std::min(first, mic_deadline_);
    first_deadline_ = first;
}

std::optional<uint64_t> Cpld::next_event_ns() const {
    std::optional<uint64_t> next;
    if (wdog_enabled_ && !tripped_) next = wdog_deadline_;
    if (mic_running_) next = next ? std::min(*next, mic_deadline_) : mic_deadline_;
    return next;
}

void Cpld::poll() {
    check(clock_.now());
}

// Only the bits in `allowed` can be driven from outside; bit 0 of status A and B belongs to the
// watchdogs. Setting 0xFF in status A raises just 0x0E, and other registers ignore the call.
void Cpld::set_input(uint32_t reg, uint8_t bits, bool on) {
    uint8_t* r = nullptr;
    uint8_t allowed = 0;
    if (reg == kCpldStatusA) {
        r = &status_a_;
        allowed = 0x0E;
    }
    if (reg == kCpldStatusB) {
        r = &status_b_;
        allowed = 0x02;
    }
    if (reg == kCpldStatusC) {
        r = &status_c_;
        allowed = 0x01;
    }
    if (!r) return;
    bits &= allowed;
    *r = static_cast<uint8_t>(on ? (*r | bits) : (*r & ~bits));
}

// Bits 0x87 read back as last written; 0x08 and 0x10 are asked from the FPGA at each read.
uint8_t Cpld::read_config_port() const {
    return static_cast<uint8_t>((config_port_ & 0x87) | (fpga_.nstatus() ? 0x08 : 0) |
                                (fpga_.conf_done() ? 0x10 : 0));
}

// The configuration port first: its read is out of line (it asks the FPGA).
inline uint8_t Cpld::read_register(uint32_t off) const {
    if (off == kCpldConfigPort) return read_config_port();
    switch (off) {
        case 0:
            return 0x03;  // board type 3 (ZMU-7100) in bits 0-3, board revision 0 in bits 4-7
        case kCpldLedPort:
            return led_port_;
        case kCpldVariant:
            // The variant sits in bits 1-2: variant 2 reads as 0x04.
            return static_cast<uint8_t>((cfg_.fpga_variant & 3) << 1);
        case kCpldReset:
            return reset_reg_;
        case kCpldWdogCtrl:
            return static_cast<uint8_t>((wdog_enabled_ ? 1 : 0) | (tripped_ ? 2 : 0));
        case kCpldStatusA:
            return status_a_;
        case kCpldStatusB:
            return status_b_;
        case kCpldDevParam:
            return dev_param_;
        case kCpldStatusC:
            return status_c_;
        case kCpldPldVersion:
            return static_cast<uint8_t>(cfg_.pld_version);
        case kCpldPldVersion + 1:
            return static_cast<uint8_t>(cfg_.pld_version >> 8);
        default:
            return 0;
    }
}

// An access at a pinned board time before the first watchdog deadline (most) calls nothing but
// the register's own code, in tail position; the others go through read8_at() and write8_at().
uint8_t Cpld::read8(uint32_t off) {
    if (!clock_.pinned_plain()) return read8_unpinned(off);
    const uint64_t t = clock_.access_pinned();
    if (t >= first_deadline_) return read8_at(off, t);
    return read_register(off);
}

uint8_t Cpld::read8_at(uint32_t off, uint64_t t) {
    check(t);
    return read_register(off);
}

// The configuration port first: an FPGA image is clocked in through it, six accesses a bit.
inline void Cpld::write_register(uint32_t off, uint8_t v, uint64_t t) {
    if (off == kCpldConfigPort) return write_config_port(v);
    write_other(off, v, t);
}

void Cpld::write8(uint32_t off, uint8_t v) {
    if (!clock_.pinned_plain()) return write8_unpinned(off, v);
    const uint64_t t = clock_.access_pinned();
    if (t >= first_deadline_) return write8_at(off, v, t);
    write_register(off, v, t);
}

// The check runs before the write, so a kick that arrives at or after the deadline finds the
// watchdog tripped and no longer counts.
void Cpld::write8_at(uint32_t off, uint8_t v, uint64_t t) {
    check(t);
    write_register(off, v, t);
}

// Bit 0x04 drives the FPGA's nconfig line on a change. A rising edge of bit 0x02 while 0x80 is set
// clocks in bit 0x01 of the same write: 0x85 then 0x87 shifts in a 1, 0x84 then 0x86 a 0.
void Cpld::write_config_port(uint8_t v) {
    ++config_writes_;
    uint8_t old = config_port_;
    config_port_ = static_cast<uint8_t>(v & 0x87);
    if ((old ^ config_port_) & 0x04) fpga_.set_nconfig((config_port_ & 0x04) != 0);
    if ((config_port_ & 0x80) && !(old & 0x02) && (config_port_ & 0x02))
        fpga_.clock_bit((config_port_ & 0x01) != 0);
}

void Cpld::write_other(uint32_t off, uint8_t v, uint64_t t) {
    switch (off) {
        case kCpldLedPort:
            led_port_ = static_cast<uint8_t>(v & 0x0F);
            leds_.push_back({t, led_port_});
            break;
        case kCpldReset: {
            uint8_t old = reset_reg_;
            reset_reg_ = static_cast<uint8_t>(v & 0x06);
            if ((old ^ reset_reg_) & 0x02) fpga_.set_io_reset((reset_reg_ & 0x02) != 0);
            // Either edge restarts this watchdog's period; writing the same level again does not.
            if ((old ^ reset_reg_) & 0x04) {
                mic_running_ = true;
                mic_deadline_ = t + cfg_.mic706_period_ns;
                watchdogs_changed();
            }
            break;
        }
        case kCpldWdogCtrl:
            if (v & 0x01) {
                // Enabling a watchdog that is already enabled leaves its deadline alone, so only a
                // kick extends it.
                if (!wdog_enabled_) wdog_deadline_ = t + cfg_.wdog_period_ns;
                wdog_enabled_ = true;
            } else {
                wdog_enabled_ = false;
                tripped_ = false;
            }
            watchdogs_changed();
            break;
        case kCpldWdogKick:
            if ((v & 0x01) && wdog_enabled_ && !tripped_) {
                wdog_deadline_ = t + cfg_.wdog_period_ns;
                watchdogs_changed();
            }
            break;
        case kCpldStatusA:
            // Writing bit 0 as 0 clears the flag, and writing 1 keeps it. The other bits are
            // inputs and ignore writes.
            if (!(v & 0x01)) status_a_ &= static_cast<uint8_t>(~0x01);
            break;
        case kCpldStatusB:
            if (!(v & 0x01)) status_b_ &= static_cast<uint8_t>(~0x01);
            break;
        case kCpldDevParam:
            dev_param_ = v;
            break;
        default:
            break;
    }
}

}  // namespace zmu::simboard
