// The CPLD of the simulated board (the controller's `EpmChip`, 0xBC000000).
//
// Byte registers, offsets from the CPLD base:
//   0x0000  board type 3 (bits 0-3) and board revision 0 (bits 4-7), read only
//   0x1000  LED port: bit 0 green, 1 yellow, 2 red, lit when 0; bit 3 all-off
//           marker. Every write is recorded with its board time.
//   0x1002  board variant: bits 1-2 the FPGA variant field (read only)
//   0x4004  FPGA configuration port. Write: bit 0 DATA, bit 1 DCLK, bit 2
//           nCONFIG (0 holds the FPGA in configuration reset), bit 7 drive
//           DATA/DCLK. Read: the written bits plus bit 3 nSTATUS (status
//           good) and bit 4 CONF_DONE. A rising DCLK with bit 7 set clocks
//           DATA into the FPGA. 0x4005 reads 0.
//   0x5000  bit 1 serial I/O bus reset line; bit 2 MIC706 watchdog input
//           (every change of it re-triggers the MIC706)
//   0x5002  bit 0 CPLD watchdog enable; bit 1 (read only) watchdog tripped:
//           set when the CPLD watchdog expires, cleared when the enable bit
//           is written 0. While it is set the watchdog cannot be re-triggered.
//   0x5004  writing 1 re-triggers the CPLD watchdog
//   0x5006  bit 0 error latch, set when the MIC706 expires (cleared by writing
//           the bit 0); bits 1-3 status inputs
//   0x5008  bit 0 error latch, set when the CPLD watchdog expires (cleared by
//           writing the bit 0); bit 1 status input
//   0x6000  device parameter byte (read/write)
//   0x6002  bit 0 status input
//   0x8002, 0x8003  PLD version, low and high byte
// Other offsets read 0 and ignore writes.
//
// Watchdogs: the CPLD watchdog runs while enabled and expires when not
// re-triggered within its period; the MIC706 runs from the first change of
// its input and expires when the input has not changed within its period
// (1.6 s). An expiry calls on_watchdog; the board core decides what a
// watchdog reset does to the controller.
#pragma once

#include "zmu/board/regblock.h"
#include "zmu/simboard/busclock.h"
#include "zmu/simboard/fpga.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zmu::simboard {

inline constexpr uint32_t kCpldLedPort = 0x1000;
inline constexpr uint32_t kCpldVariant = 0x1002;
inline constexpr uint32_t kCpldConfigPort = 0x4004;
inline constexpr uint32_t kCpldReset = 0x5000;
inline constexpr uint32_t kCpldWdogCtrl = 0x5002;
inline constexpr uint32_t kCpldWdogKick = 0x5004;
inline constexpr uint32_t kCpldStatusA = 0x5006;
inline constexpr uint32_t kCpldStatusB = 0x5008;
inline constexpr uint32_t kCpldDevParam = 0x6000;
inline constexpr uint32_t kCpldStatusC = 0x6002;
inline constexpr uint32_t kCpldPldVersion = 0x8002;
inline constexpr uint32_t kCpldSize = 0x10000;

class Cpld : public board::Reg8Block {
  public:
    struct Config {
        uint8_t fpga_variant = 0;  // bits 1-2 of 0x1002
        uint16_t pld_version = 0x0203;
        uint64_t wdog_period_ns = 1000000000;    // CPLD watchdog
        uint64_t mic706_period_ns = 1600000000;  // MIC706 supervisor
    };
    enum class Watchdog { Cpld, Mic706 };
    struct LedWrite {
        uint64_t t_ns;
        uint8_t port;
        friend bool operator==(const LedWrite&, const LedWrite&) = default;
    };

    Cpld(BusClock& clock, Fpga& fpga, Config cfg);
    Cpld(BusClock& clock, Fpga& fpga) : Cpld(clock, fpga, Config{}) {}

    uint32_t size() const override { return kCpldSize; }
    uint8_t read8(uint32_t off) override;
    void write8(uint32_t off, uint8_t v) override;

    // Called at a watchdog expiry.
    std::function<void(Watchdog)> on_watchdog;

    // Earliest device time of a watchdog expiry, and the check for it.
    std::optional<uint64_t> next_event_ns() const;
    // Counts the changes of what next_event_ns() answers from: while it stays the same, so does
    // the answer.
    const uint64_t& watchdog_changes() const { return watchdog_changes_; }
    void poll();

    const std::vector<LedWrite>& led_trace() const { return leds_; }
    void clear_led_trace() { leds_.clear(); }
    uint8_t led_port() const { return led_port_; }

    // Status inputs (0x5006 bits 1-3, 0x5008 bit 1, 0x6002 bit 0).
    void set_input(uint32_t reg, uint8_t bits, bool on);
    bool io_reset_held() const { return (reset_reg_ & 0x02) != 0; }
    bool wdog_tripped() const { return tripped_; }
    uint8_t device_param() const { return dev_param_; }
    // Writes to the configuration port so far (a refused image must not touch it).
    uint64_t config_port_writes() const { return config_writes_; }

  private:
    // Expires the watchdogs whose deadlines `t` has reached (nothing to do before the first one).
    void check(uint64_t t) {
        if (t >= first_deadline_) expire(t);
    }
    void expire(uint64_t t);
    // After every change of the watchdogs: counts it and keeps their first deadline.
    void watchdogs_changed();
    // An access at device time `t` that checks the watchdogs first (read8() and write8() do
    // without a pinned board time or once a deadline may have passed); kept out of them, which
    // then need no stack frame of their own.
    [[gnu::noinline]] uint8_t read8_at(uint32_t off, uint64_t t);
    [[gnu::noinline]] void write8_at(uint32_t off, uint8_t v, uint64_t t);
    [[gnu::noinline]] uint8_t read8_unpinned(uint32_t off) {
        return read8_at(off, clock_.access());
    }
    [[gnu::noinline]] void write8_unpinned(uint32_t off, uint8_t v) {
        write8_at(off, v, clock_.access());
    }
    [[gnu::noinline]] uint8_t read_config_port() const;
    // The register's own code, after the access's checks.
    [[gnu::always_inline]] uint8_t read_register(uint32_t off) const;
    [[gnu::always_inline]] void write_register(uint32_t off, uint8_t v, uint64_t t);
    void write_config_port(uint8_t v);
    void write_other(uint32_t off, uint8_t v, uint64_t t);

    BusClock& clock_;
    Fpga& fpga_;
    Config cfg_;
    std::vector<LedWrite> leds_;
    uint8_t led_port_ = 0x0F;
    uint8_t config_port_ = 0;
    uint64_t config_writes_ = 0;
    uint8_t reset_reg_ = 0;
    bool wdog_enabled_ = false, tripped_ = false;
    uint64_t wdog_deadline_ = 0;
    bool mic_running_ = false;
    uint64_t mic_deadline_ = 0;
    uint64_t watchdog_changes_ = 0;
    uint64_t first_deadline_ = UINT64_MAX;  // of the running watchdogs (none: never)
    uint8_t status_a_ = 0, status_b_ = 0, status_c_ = 0;
    uint8_t dev_param_ = 0;
};

}  // namespace zmu::simboard
