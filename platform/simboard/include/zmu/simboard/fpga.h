// The FPGA register file of the simulated board (Cyclone III EP3C5 design
// "8 incremental encoders, 8 steppers, 8 SSI").
//
// The block covers 4 KiB from the FPGA base (0xBBF00000 on the board). Its
// registers are 16 bits wide unless stated; offsets from the FPGA base:
//
//   0x000  basic I/O: word +2 fast-sync outputs, byte +4 bit 0 "initialised"
//   0x020  serial I/O bus sequencer: +0 bus control (1 then 0 resets the
//          sequencer), +4 FIFO status (bit 8: a command is accepted)
//   0x060  serial port (not modelled: reads 0)
//   0x0A0, 0x1A0, 0x1C0  timers 0, 1, 2: +2 count in µs (writing n > 0 starts
//          a one-shot run of n µs, 0 stops; reads the µs left), byte +6 bit 0
//          pending (set at expiry, cleared by writing the byte with bit 0
//          clear). Timer 0 raises interrupt line 50 at expiry.
//   0x0C0  AD7606 interface: +2 interface version, byte +4 bit 0 "configuring",
//          byte +8 bit 0 trigger mode / bit 1 chip type (the byte reads back as
//          written), +0x10 + 2k result k
//   0x1E0  identification: +0 minor, +2 major function version
//   0x200 + 32 n  incremental encoder channel n (n = 0..7):
//          +0 status (bit 0 event, bit 1 index latched, bit 3 latch input
//             latched, bit 4 encoder error); writing clears bits 0 and 4
//          +2 read: 16-bit counter; write: control bits 0-1 (low byte)
//          +4 read: counter latched at the index; writing re-arms the index latch
//          +6 read: counter latched by the latch input; writing re-arms it
//   0x300 + 32 n  stepper channel n: +0 step counter / control bit 0,
//          +2 period high part (write) / pulse timing (read), +4 writing
//          restarts the running period, +6 period low part, bit 14 negative,
//          bit 15 active (write) / phase bit 15 and time left in the
//          half-period (read). Periods count at half the system clock.
//   0x400 + 32 n  absolute-encoder (SSI / BiSS-C) channel n: +0, +2, +0xA,
//          +0xC frame bits 0-15, 16-31, 32-47, 48-63; writing 1 to +2 starts a
//          frame; +4 clock divider; +6 twice the frame length in bits; +8 bit 0
//          Gray-to-binary conversion (write), bit 1 frame complete (read)
//   0x500 + 32 n  PWM channel n: +0 bits 0-11 period, +2 duty (bit 15 negative)
//   0x800 + 16 s  command descriptor of sequencer slot s (s = 0..63, 8 words)
//   0xC00 + 2 w   two-port RAM word w of the sequencer (w = 0..511); writes go
//          to the sequencer's input side (command data c + 32 b, D/A values
//          256-259), reads come from its output side (result c + 64 b, toggle
//          bit c + 32 + 64 b), so the same word index means different
//          things for reading and writing
//
// Until the FPGA has been configured through the CPLD's configuration port
// every register reads 0 and writes are ignored; configuration (and every
// reset by nCONFIG) brings all registers to their power-on values.
//
// Plant side: the *_set/_get methods below stand for the wires of the board
// (encoder signals, step outputs, I/O modules, analog inputs).
#pragma once

#include "zmu/board/regblock.h"
#include "zmu/simboard/bitstream.h"
#include "zmu/simboard/busclock.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>
#include <functional>
#include <optional>

namespace zmu::simboard {

inline constexpr int kFpgaChannels = 8;
inline constexpr int kWatchdogIrqLine = 50;

// Offsets from the FPGA base.
inline constexpr uint32_t kFpgaSdi = 0x20;
inline constexpr uint32_t kFpgaUart = 0x60;
inline constexpr uint32_t kFpgaTimer0 = 0xA0;
inline constexpr uint32_t kFpgaAd7606 = 0xC0;
inline constexpr uint32_t kFpgaTimer1 = 0x1A0;
inline constexpr uint32_t kFpgaTimer2 = 0x1C0;
inline constexpr uint32_t kFpgaIdent = 0x1E0;
inline constexpr uint32_t kFpgaIncEnc = 0x200;
inline constexpr uint32_t kFpgaStepper = 0x300;
inline constexpr uint32_t kFpgaAbsEnc = 0x400;
inline constexpr uint32_t kFpgaPwm = 0x500;
inline constexpr uint32_t kFpgaChannelStride = 32;
inline constexpr uint32_t kFpgaSdiDesc = 0x800;
inline constexpr uint32_t kFpgaSdiRam = 0xC00;
inline constexpr uint32_t kFpgaSize = 0x1000;

// One I/O module on a serial I/O bus, as the sequencer's commands see it.
struct IoModule {
    bool present = true;
    uint16_t pld_revision = 0x0102;
    std::array<uint16_t, 2> inputs{};       // digital inputs words 0, 1 (plant)
    std::array<uint16_t, 2> fast_inputs{};  // fast inputs words 0, 1 (plant)
    std::array<uint16_t, 2>
        alarms{};  // alarm inputs words 0, 1 (plant; bit 15 of word 0 is "alive")
    uint16_t diag_outputs = 0, diag = 0;  // diagnosis words (plant)
    // Written by the controller:
    uint16_t outputs = 0;
    std::array<std::array<uint16_t, 4>, 2> dac{};  // D/A converter device 1, 2; channels A-D
    std::array<uint16_t, 2> transceiver{};
    std::array<uint16_t, 2> fast_input_cfg{};
    uint16_t fast_output_cfg = 0, fast_sync_cfg = 0, adc_cfg = 0, test_port = 0;
    // An I/O bus reset clears what the controller wrote, except the analog
    // converter's configuration (the converter is not on the reset line).
    // Configured since its last reset: alarm word 0 bit 15 reads 1 once the
    // transceiver configuration word 0 has been written after a reset.
    bool alive = false;
    uint32_t resets = 0;
    // A stalled module answers no command: reads deliver no result (the toggle
    // bit stays), writes and D/A values do not arrive (plant side, a fault).
    bool stalled = false;
    // D/A values the module took from all-channel commands (per device).
    std::array<uint32_t, 2> dac_all_writes{};

    void reset();
};

class Fpga : public board::Reg16Block {
  public:
    struct Config {
        uint32_t system_clock_hz = 50000000;  // steppers count at half of it
        uint32_t sdi_command_ns = 2000;       // one serial-bus command
        uint32_t sdi_fifo_depth = 16;
        uint16_t ad7606_version = 4;
        bool bus2_present = true;  // I/O module on serial bus 2
    };

    Fpga(BusClock& clock, IrqRaiser raise_irq, Config cfg);
    Fpga(BusClock& clock, IrqRaiser raise_irq) : Fpga(clock, std::move(raise_irq), Config{}) {}

    uint32_t size() const override { return kFpgaSize; }
    uint16_t read16(uint32_t off) override;
    // Writes go to the register's code without the general block's virtual calls.
    void write16(uint32_t off, uint16_t v) override { Fpga::store(off & ~1u, v, 0xFFFF); }
    void write8(uint32_t off, uint8_t v) override {
        Fpga::store(off & ~1u, merged_byte(Fpga::written(off & ~1u), off, v), byte_mask(off));
    }

    // Earliest device time at which something happens on its own (a timer
    // expiry); the board core calls poll() then.
    std::optional<uint64_t> next_event_ns() const;
    // The same for the timers alone (the serial-bus sequencer then finishes its commands at the
    // next register access, which is all the program and the plant can see of them).
    std::optional<uint64_t> next_timer_event_ns() const;
    // Counts the changes of what next_timer_event_ns() answers from (the timers, the design
    // loaded or not): while it stays the same, so does the answer.
    const uint64_t& timer_changes() const { return timer_changes_; }
    void poll();

    // --- configuration port (driven by the CPLD) ---
    void set_nconfig(bool high);
    void clock_bit(bool data);
    // Status good (read at every byte of a configuration).
    bool nstatus() const {
        return nconfig_high_ && !config_error_ && clock_.now() >= nconfig_rise_ + kStatusDelayNs;
    }
    bool conf_done() const { return configured_; }
    bool configured() const { return configured_; }

    // --- plant side ---
    // Incremental encoder n: the physical count, index and latch-input edges,
    // the error line.
    void enc_set_position(int ch, int64_t counts) { enc_[ch].position = counts; }
    int64_t enc_position(int ch) const { return enc_[ch].position; }
    void enc_index(int ch);
    void enc_latch_input(int ch);
    void enc_set_error(int ch, bool on);
    uint8_t enc_control(int ch) const { return enc_[ch].control; }
    // Stepper n: steps output so far (signed).
    int64_t stepper_steps(int ch);
    // PWM n: period and signed duty as written.
    uint16_t pwm_period(int ch) const { return pwm_[ch].period; }
    int32_t pwm_duty(int ch) const;
    // Absolute encoder n: where a frame's bits come from (called at frame start).
    void abs_set_source(int ch, std::function<uint64_t()> frame);
    // A stalled channel never completes a frame (the frame-complete bit stays
    // clear) until the stall ends and a new frame is started.
    void abs_set_stalled(int ch, bool on) { abs_[ch].stalled = on; }
    uint16_t abs_divider(int ch) const { return abs_[ch].divider; }
    uint16_t abs_frame_setting(int ch) const { return abs_[ch].frame2; }
    bool abs_gray(int ch) const { return abs_[ch].gray; }
    // Analog inputs.
    void adc_set(int k, int16_t code) { adc_result_[k] = code; }
    // I/O modules of serial bus 1 and 2 (index 0, 1).
    IoModule& io_module(int bus) { return io_[bus]; }
    const IoModule& io_module(int bus) const { return io_[bus]; }
    // The CPLD's I/O bus reset line: held modules lose their configuration.
    void set_io_reset(bool held);
    // Fast-sync output word and the "initialised" byte as the program left them.
    uint16_t fast_sync() const { return fast_sync_; }
    uint8_t init_byte() const { return init_byte_; }
    uint16_t timer_count_written(int t) const { return timers_[t].written; }
    // The last word the program wrote to the 16-bit register at `off`, the bits the design does
    // not use included (0 after configuration).
    uint16_t last_written(uint32_t off) const { return off < kFpgaSize ? shadow_[off / 2] : 0; }

  protected:
    uint16_t written(uint32_t off) override { return last_written(off); }
    void store(uint32_t off, uint16_t v, uint16_t mask) override;

  private:
    struct Timer {
        uint16_t written = 0;
        bool running = false;
        bool pending = false;
        uint64_t deadline = 0;
    };
    struct IncEnc {
        int64_t position = 0;  // physical counts
        int64_t base = 0;      // position at which the counter read 0
        uint16_t status = 0;
        uint16_t index_latch = 0, input_latch = 0;
        uint8_t control = 0;
        bool error_line = false;
    };
    struct Stepper {
        uint16_t high = 0x3F, low = 0x3FFF;  // period parts as written (low incl. bits 14, 15)
        uint32_t period = 0;                 // active period in ticks, 0 = idle
        bool negative = false;
        uint64_t start_tick = 0;  // tick at which the running period started
        uint64_t edges_done = 0;  // step edges counted since start_tick
        int64_t steps = 0;
        uint8_t control = 0;
    };
    struct AbsEnc {
        std::function<uint64_t()> source;
        uint64_t frame = 0;    // last complete frame (after conversion)
        uint64_t pending = 0;  // frame being clocked
        uint64_t done_at = 0;  // device time of completion of the running frame
        bool running = false;
        uint16_t divider = 0, frame2 = 0;
        bool gray = false;
        bool stalled = false;  // plant side: survives a reconfiguration
    };
    struct Pwm {
        uint16_t period = 0, duty = 0;
    };
    struct SdiCommand {
        uint64_t done_at;
        int bus;      // 0, 1
        int command;  // 0..31
        uint16_t data;
        std::array<uint16_t, 4> dac;  // words 256-259 when the command was given
    };

    // The serial-bus command FIFO: at most the configured depth, in slots allocated once, so that
    // the commands of every sample allocate nothing.
    class SdiFifo {
      public:
        explicit SdiFifo(std::size_t depth)
            : slots_(depth > 0 ? depth : 1), depth_(slots_.size()) {}
        bool empty() const { return count_ == 0; }
        std::size_t size() const { return count_; }
        const SdiCommand& front() const { return slots_[head_]; }
        const SdiCommand& back() const { return slots_[wrap(head_ + count_ - 1)]; }
        // The slot behind the last command, counted in; the caller fills it. Only below the depth
        // (the caller drops a command that does not fit).
        SdiCommand& push_slot() { return slots_[wrap(head_ + count_++)]; }
        void pop_front() {
            head_ = wrap(head_ + 1);
            --count_;
        }
        void clear() { head_ = count_ = 0; }

      private:
        // An index below twice the depth, brought into the ring.
        std::size_t wrap(std::size_t i) const { return i >= depth_ ? i - depth_ : i; }
        std::vector<SdiCommand> slots_;
        std::size_t depth_;  // the slots' count, kept whole (the vector's size is a division away)
        std::size_t head_ = 0, count_ = 0;
    };

    void power_on();
    // Brings the timers, the serial bus queue and the absolute-encoder frames to board time `t`
    // (nothing to do before `quiet_until_`).
    void advance(uint64_t t) {
        if (t >= quiet_until_) catch_up(t);
    }
    void catch_up(uint64_t t);
    // The earliest time at which advance() has anything to do (0: not known).
    uint64_t next_change() const;
    void update_timer(int i, uint64_t t);
    [[gnu::noinline]] void expire_timer(int i);
    uint64_t ticks(uint64_t t) const;
    void stepper_advance(Stepper& s, uint64_t tick);
    void stepper_commit(Stepper& s, uint64_t tick);
    void abs_finish(AbsEnc& a, uint64_t t);
    // An access at device time `t`: advance() first, then the register (both as read16() and
    // store() do when something may be due or no board time is pinned).
    // (Kept out of read16() and store(), which then need no stack frame of their own.)
    [[gnu::noinline]] uint16_t read16_at(uint32_t off, uint64_t t);
    [[gnu::noinline]] void store_at(uint32_t off, uint16_t v, uint16_t mask, uint64_t t);
    // The same with device time from the bus clock's own access() (no board time pinned).
    [[gnu::noinline]] uint16_t read16_unpinned(uint32_t off) {
        return read16_at(off, clock_.access());
    }
    [[gnu::noinline]] void store_unpinned(uint32_t off, uint16_t v, uint16_t mask) {
        store_at(off, v, mask, clock_.access());
    }
    // The register's own code, after the access's checks and catch-up.
    [[gnu::always_inline]] uint16_t read_register(uint32_t off, uint64_t t);
    [[gnu::always_inline]] void store_register(uint32_t off, uint16_t v, uint16_t mask, uint64_t t);
    // Register reads and writes of one block (`r`: the offset in the channel's or timer's unit).
    uint16_t read_enc(const IncEnc& e, uint32_t r) const;
    uint16_t read_stepper(Stepper& s, uint32_t r, uint64_t t);
    uint16_t read_abs(AbsEnc& a, uint32_t r, uint64_t t);
    void store_timer(int i, uint32_t r, uint16_t v, uint16_t mask, uint64_t t);
    void store_enc(IncEnc& e, uint32_t r, uint16_t v, uint16_t mask);
    void store_stepper(Stepper& s, uint32_t r, uint16_t v, uint16_t mask, uint64_t t);
    void store_abs(AbsEnc& a, uint32_t r, uint16_t v, uint16_t mask, uint64_t t);
    void store_sdi_ram(uint32_t w, uint16_t v, uint64_t t);
    void sdi_start(int bus, int command, uint16_t data, uint64_t t);
    // What a slot's descriptor makes its commands do: the I/O read or write, or the D/A values.
    enum class SdiAction : uint8_t {
        Unknown,
        None,
        Read8,
        Read16,
        DacAll,
        DacOne,
        Write8,
        Write16
    };
    struct SdiDecoded {
        SdiAction action = SdiAction::Unknown;  // Unknown: decode the descriptor again
        uint8_t device = 0;                     // D/A converter 0, 1
        uint8_t channel = 0;                    // its channel (one value)
    };
    SdiDecoded sdi_decode(int bus, int command) const;
    // A command whose slot is decoded runs without a stack frame (its I/O read or write inline);
    // the first of a slot decodes it first.
    void sdi_execute(const SdiCommand& c);
    [[gnu::noinline]] void sdi_execute_undecoded(const SdiCommand& c);
    [[gnu::always_inline]] uint16_t io_read(int bus, int command) const;
    [[gnu::always_inline]] void io_write(int bus, int command, uint16_t v);

    BusClock& clock_;
    IrqRaiser raise_irq_;
    Config cfg_;

    // configuration
    static constexpr uint64_t kStatusDelayNs = 50000;  // nCONFIG high to nSTATUS high
    bool nconfig_high_ = false;
    uint64_t nconfig_rise_ = 0, nconfig_fall_ = 0;
    bool config_error_ = false;
    bool configured_ = false;
    BitstreamReceiver rx_;
    uint8_t rx_byte_ = 0;
    int rx_bits_ = 0;
    uint16_t ident_major_ = 0, ident_minor_ = 0;

    // registers
    std::array<uint16_t, kFpgaSize / 2> shadow_{};  // last written value per register
    uint16_t fast_sync_ = 0;
    uint8_t init_byte_ = 0;
    std::array<Timer, 3> timers_{};
    uint64_t timer_changes_ = 0;
    std::array<IncEnc, kFpgaChannels> enc_{};
    std::array<Stepper, kFpgaChannels> stp_{};
    std::array<AbsEnc, kFpgaChannels> abs_{};
    int abs_running_ = 0;  // channels clocking a frame (their loops are skipped while none does)
    std::array<Pwm, kFpgaChannels> pwm_{};
    uint8_t adc_ctrl_ = 0, adc_mode_ = 0;
    std::array<int16_t, 8> adc_result_{};
    std::array<std::array<uint16_t, 8>, 64> sdi_desc_{};
    std::array<SdiDecoded, 64> sdi_decoded_{};
    // The two-port RAM: what the processor writes (command data, D/A values)
    // and what it reads (results, toggle bits) are separate memories.
    std::array<uint16_t, 512> sdi_in_{};
    std::array<uint16_t, 512> sdi_out_{};
    SdiFifo sdi_queue_{cfg_.sdi_fifo_depth};
    bool sdi_hold_ = false;
    bool io_reset_held_ = false;
    std::array<IoModule, 2> io_{};
    // Before this board time advance() finds nothing due (a sample reads the FPGA dozens of times
    // between two changes): never later than the earliest running timer, bus command or frame.
    // Power-on sets it to 0, to be worked out again; a write that starts one of them brings it
    // forward to that one's time.
    uint64_t quiet_until_ = 0;
    void something_due_at(uint64_t t) { quiet_until_ = std::min(quiet_until_, t); }
};

}  // namespace zmu::simboard
