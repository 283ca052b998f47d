// The machine behind the simulated board: one drive and motor per axis,
// wired to the FPGA channels and to the I/O modules.
//
// Per axis:
//  - Drive: a velocity-mode servo amplifier whose commanded velocity is
//    gain × command voltage and whose actual velocity follows with a
//    first-order lag (time constant tau). The command comes from the D/A
//    converter of the axis (DacVelocity) or from its PWM channel
//    (PwmVelocity); a stepper axis (Stepper) moves by the steps its FPGA
//    stepper channel puts out.
//  - Integration is exact for a command that is constant between two calls
//    of advance(): v(t+h) = vc + (v - vc) e^(-h/tau),
//    x(t+h) = x + vc h + (v - vc) tau (1 - e^(-h/tau)). The board core calls
//    advance() at every sample (the D/A values change once per sample).
//  - Incremental encoder on the FPGA channel: the counter follows the
//    position (rounded down to whole counts); an index pulse every
//    counts_per_rev counts (at index_offset + k counts_per_rev) reaches the
//    index latch when the motion passes it; probe() fires the latch input.
//  - Limit switches (position at or beyond a limit) and a home switch
//    (position within the home window) on the axis's digital-input bits.
//
// D/A converter of an axis channel ch (the wiring of the serial I/O bus):
// ch 0-2 bus 1 converter 1 channels A-C; ch 3-6 bus 2 converter 1 channels
// A-D; ch 7 bus 2 converter 2 channel A. A D/A code is taken as a signed
// 16-bit value, full scale ±10 V. PWM: duty / (period + 1) of ±10 V.
//
// Default input bits: channels 0-2 use bus 1 input word 0, channels 3-5
// bus 2 word 0, channels 6-7 bus 2 word 1, four bits per channel from bit
// 4 × (position in its group): limit+, limit-, home.
//
// Optional measuring devices of an axis besides its incremental encoder:
//  - an absolute encoder on the axis's SSI / BiSS-C channel, whose frames
//    carry the position (whole counts plus an offset, two's complement in
//    `position_bits` bits). SSI: the position in the low bits, `status` bits
//    above it, the whole frame of `frame_bits` bits in binary or Gray code.
//    BiSS-C: from the top of a `frame_bits`-bit frame the position, the
//    active-low error and warning bits and the inverted 6-bit CRC (polynomial
//    x^6 + x + 1 by default) over position, error and warning.
//  - an analog input (AD7606 channel) that reads the position as a
//    two's-complement code of `counts_per_code` counts, clamped to 16 bits.
#pragma once

#include "zmu/simboard/fpga.h"

#include <cstdint>
#include <vector>

namespace zmu::simboard {

class Plant {
  public:
    enum class Drive { DacVelocity, PwmVelocity, Stepper };

    enum class Absolute { None, Ssi, Biss };
    struct AbsoluteEncoder {
        Absolute kind = Absolute::None;
        int position_bits = 24;
        int frame_bits = 26;
        bool gray = false;     // SSI: frame sent in Gray code
        int64_t offset = 0;    // encoder value at position 0
        uint64_t status = 0;   // SSI: bits above the position (error lines)
        bool error = false;    // BiSS-C: nE low
        bool warning = false;  // BiSS-C: nW low
        bool bad_crc = false;  // BiSS-C: CRC sent wrong
        uint32_t crc_polynomial = 0x43;
    };

    struct Axis {
        int channel = 0;  // FPGA channel 0..7
        Drive drive = Drive::DacVelocity;
        double gain = 10000.0;          // counts/s per volt
        double tau = 0.01;              // s; 0 = no lag
        double counts_per_step = 1.0;   // stepper drive
        int64_t counts_per_rev = 4000;  // index period; 0 = no index
        int64_t index_offset = 0;
        double lower_limit = -1e12, upper_limit = 1e12;  // counts
        double home_position = 0.0, home_width = 0.0;    // width 0 = no home switch
        // Input bits (-1 = the default wiring above).
        int input_bus = -1, input_word = -1;
        int limit_pos_bit = -1, limit_neg_bit = -1, home_bit = -1;
        AbsoluteEncoder absolute;
        int adc_channel = -1;  // AD7606 channel 0..7; -1 = none
        double counts_per_code = 1.0;
        // State.
        double position = 0.0;  // counts
        double velocity = 0.0;  // counts/s
    };

    explicit Plant(Fpga& fpga) : fpga_(fpga) {}

    // Adds an axis (defaults of the wiring filled in); returns its index.
    int add_axis(Axis a);
    Axis& axis(int i) { return axes_.at(i); }
    int axis_count() const { return static_cast<int>(axes_.size()); }

    // Moves every axis to board time t (ns), which must be the current board
    // time (the stepper channels count up to it), and updates encoder
    // counters, index latches and switch inputs.
    void advance(uint64_t t_ns);
    // Whether advance(t_ns) would move the machine: the first call, or a step of at least the
    // minimum since the last one (a caller that asks at every register access skips the call).
    bool due(uint64_t t_ns) const { return t_ns >= due_at_; }
    // The board time from which due() holds (it stays where it is: a caller may keep a reference
    // and compare with it directly).
    const uint64_t& due_at() const { return due_at_; }
    // Command voltage of an axis as the drive sees it now.
    double volts(int i) const;
    // A touch-probe edge on the axis's latch input.
    void probe(int i);
    // The frame the axis's absolute encoder sends now.
    uint64_t absolute_frame(int i) const;
    // Board time steps shorter than this are left for a later advance() (0:
    // every call integrates). A device that is read many times per sample
    // then moves the machine once per sample, not at every read.
    void set_min_step_ns(uint64_t ns) {
        min_step_ns_ = ns;
        note_step();
    }

    // Frames of an absolute encoder reading `value` (two's complement, the
    // low `e.position_bits` bits are sent).
    static uint64_t ssi_frame(const AbsoluteEncoder& e, int64_t value);
    static uint64_t biss_frame(const AbsoluteEncoder& e, int64_t value);
    // The BiSS-C CRC of the low `bits` bits of `data` (remainder of data × x^d
    // divided by `polynomial` of degree d), not inverted.
    static uint32_t biss_crc(uint64_t data, int bits, uint32_t polynomial);

  private:
    [[gnu::always_inline]] void update_outputs(Axis& a, double previous);
    [[gnu::always_inline]] double volts_of(const Axis& a) const;
    // Keeps the first board time at which advance() moves the machine: any time before the first
    // call, then a step of at least the minimum (and at least 1 ns) after the last one.
    void note_step() { due_at_ = !started_ ? 0 : t_ + (min_step_ns_ > 0 ? min_step_ns_ : 1); }

    Fpga& fpga_;
    std::vector<Axis> axes_;
    std::vector<int64_t> step_base_;
    uint64_t t_ = 0;
    uint64_t min_step_ns_ = 0;
    bool started_ = false;
    uint64_t due_at_ = 0;
};

}  // namespace zmu::simboard
