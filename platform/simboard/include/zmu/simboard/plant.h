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
#pragma once

#include "zmu/simboard/fpga.h"

#include <cstdint>
#include <vector>

namespace zmu::simboard {

class Plant {
public:
    enum class Drive { DacVelocity, PwmVelocity, Stepper };

    struct Axis {
        int channel = 0;                   // FPGA channel 0..7
        Drive drive = Drive::DacVelocity;
        double gain = 10000.0;             // counts/s per volt
        double tau = 0.01;                 // s; 0 = no lag
        double counts_per_step = 1.0;      // stepper drive
        int64_t counts_per_rev = 4000;     // index period; 0 = no index
        int64_t index_offset = 0;
        double lower_limit = -1e12, upper_limit = 1e12;  // counts
        double home_position = 0.0, home_width = 0.0;    // width 0 = no home switch
        // Input bits (-1 = the default wiring above).
        int input_bus = -1, input_word = -1;
        int limit_pos_bit = -1, limit_neg_bit = -1, home_bit = -1;
        // State.
        double position = 0.0;             // counts
        double velocity = 0.0;             // counts/s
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
    // Command voltage of an axis as the drive sees it now.
    double volts(int i) const;
    // A touch-probe edge on the axis's latch input.
    void probe(int i);

private:
    void update_outputs(Axis& a, double previous);

    Fpga& fpga_;
    std::vector<Axis> axes_;
    std::vector<int64_t> step_base_;
    uint64_t t_ = 0;
    bool started_ = false;
};

}  // namespace zmu::simboard
