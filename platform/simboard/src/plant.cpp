#include "zmu/simboard/plant.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace zmu::simboard {

namespace {

constexpr double kFullScaleVolts = 10.0;

// std::floor for the values the plant turns into whole counts and codes, without a library call:
// below 2^52 in magnitude truncation is exact and one less for a negative fraction (-0.0 comes
// out +0.0, the same whole number); anything else goes to std::floor.
double floor_of(double x) {
    if (!(std::fabs(x) < 4503599627370496.0)) return std::floor(x);
    const double t = static_cast<double>(static_cast<int64_t>(x));
    return t > x ? t - 1.0 : t;
}

uint64_t bits_of(double x) {
    return std::bit_cast<uint64_t>(x);
}

// Velocity and command +0.0 (and the position not -0.0, which adding +0.0 turns into +0.0): a
// step of the drive changes nothing, whatever its length, for a time constant that is not +inf
// or NaN (those make the lag term 0 x inf, NaN).
bool at_rest(const Plant::Axis& a, double vc) {
    return bits_of(vc) == 0 && bits_of(a.velocity) == 0 && bits_of(a.position) != bits_of(-0.0) &&
           a.tau <= std::numeric_limits<double>::max();
}

int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

inline void Plant::update_outputs(Axis& a, double previous) {
    const int64_t from = static_cast<int64_t>(floor_of(previous));
    const int64_t to = previous == a.position ? from : static_cast<int64_t>(floor_of(a.position));
    // Index pulses passed on the way, in the direction of motion.
    if (a.counts_per_rev > 0 && from != to) {
        int64_t lo = std::min(from, to), hi = std::max(from, to);
        int64_t k = floor_div(hi - a.index_offset, a.counts_per_rev);
        int64_t p = a.index_offset + k * a.counts_per_rev;
        if (p > lo) {
            // The latch holds the first pulse until re-armed: report the one
            // the motion reached first (the lowest when moving up).
            if (to > from)
                p = a.index_offset +
                    (floor_div(lo - a.index_offset, a.counts_per_rev) + 1) * a.counts_per_rev;
            fpga_.enc_set_position(a.channel, p);
            fpga_.enc_index(a.channel);
        }
    }
    fpga_.enc_set_position(a.channel, to);

    IoModule& m = fpga_.io_module(a.input_bus);
    uint16_t& w = m.inputs[a.input_word & 1];
    // The switch bits one after the other (a later one wins where two share a bit), on a copy.
    uint16_t bits = w;
    auto set = [&bits](int bit, bool on) {
        if (static_cast<unsigned>(bit) > 15) return;
        const unsigned mask = 1u << bit;
        bits = static_cast<uint16_t>((bits & ~mask) | (on ? mask : 0u));
    };
    if (a.adc_channel >= 0 && a.adc_channel < 8 && a.counts_per_code > 0.0) {
        const double code = std::clamp(floor_of(a.position / a.counts_per_code), -32768.0, 32767.0);
        fpga_.adc_set(a.adc_channel, static_cast<int16_t>(code));
    }
    set(a.limit_pos_bit, a.position >= a.upper_limit);
    set(a.limit_neg_bit, a.position <= a.lower_limit);
    set(a.home_bit,
        a.home_width > 0.0 && std::fabs(a.position - a.home_position) <= a.home_width / 2);
    w = bits;
}

int Plant::add_axis(Axis a) {
    if (a.channel < 0 || a.channel >= kFpgaChannels)
        throw std::invalid_argument("plant axis channel out of range");
    int ch = a.channel;
    int group = ch < 3 ? 0 : ch < 6 ? 1 : 2;
    int pos_in_group = ch < 3 ? ch : ch < 6 ? ch - 3 : ch - 6;
    if (a.input_bus < 0) a.input_bus = group == 0 ? 0 : 1;
    if (a.input_word < 0) a.input_word = group == 2 ? 1 : 0;
    int base = 4 * pos_in_group;
    if (a.limit_pos_bit < 0) a.limit_pos_bit = base;
    if (a.limit_neg_bit < 0) a.limit_neg_bit = base + 1;
    if (a.home_bit < 0) a.home_bit = base + 2;
    axes_.push_back(a);
    step_base_.push_back(fpga_.stepper_steps(ch));
    if (a.absolute.kind != Absolute::None) {
        const int i = static_cast<int>(axes_.size()) - 1;
        fpga_.abs_set_source(ch, [this, i] { return absolute_frame(i); });
    }
    update_outputs(axes_.back(), a.position);
    return static_cast<int>(axes_.size()) - 1;
}

inline double Plant::volts_of(const Axis& a) const {
    int ch = a.channel;
    if (a.drive == Drive::PwmVelocity) {
        double period = fpga_.pwm_period(ch) & 0x0FFF;
        return period > 0 ? kFullScaleVolts * fpga_.pwm_duty(ch) / (period + 1) : 0.0;
    }
    const Fpga& f = fpga_;
    uint16_t code = ch < 3   ? f.io_module(0).dac[0][ch]
                    : ch < 7 ? f.io_module(1).dac[0][ch - 3]
                             : f.io_module(1).dac[1][0];
    return kFullScaleVolts * static_cast<int16_t>(code) / 32768.0;
}

double Plant::volts(int i) const {
    return volts_of(axes_.at(i));
}

void Plant::advance(uint64_t t_ns) {
    if (started_ && (t_ns <= t_ || t_ns - t_ < min_step_ns_)) return;
    fpga_.poll();  // let pending bus commands reach the converters
    if (!started_) {
        started_ = true;
        t_ = t_ns;
        note_step();
    }
    if (t_ns <= t_) return;
    double h = static_cast<double>(t_ns - t_) * 1e-9;
    t_ = t_ns;
    note_step();
    // The lag's factor over the step, the same for the axes of one time constant (exp of the
    // same argument, so worked out once per constant and step).
    double lag_tau = 0.0, lag_e = 0.0;
    // (The axes stay where they are while they move: the step adds none.)
    Axis* const axes = axes_.data();
    const std::size_t n = axes_.size();
    for (std::size_t i = 0; i < n; ++i) {
        Axis& a = axes[i];
        double before = a.position;
        if (a.drive == Drive::Stepper) {
            int64_t steps = fpga_.stepper_steps(a.channel) - step_base_[i];
            a.position = static_cast<double>(steps) * a.counts_per_step;
            a.velocity = (a.position - before) / h;
        } else {
            double vc = a.gain * volts_of(a);
            if (at_rest(a, vc)) {
                // Standing still with no command: the step leaves position and velocity as they
                // are (the formulas below would add +0.0), so the lag factor is not needed.
            } else if (a.tau <= 0.0) {
                a.position += vc * h;
                a.velocity = vc;
            } else {
                if (a.tau != lag_tau) {
                    lag_tau = a.tau;
                    lag_e = std::exp(-h / a.tau);
                }
                const double e = lag_e;
                a.position += vc * h + (a.velocity - vc) * a.tau * (1.0 - e);
                a.velocity = vc + (a.velocity - vc) * e;
            }
        }
        update_outputs(a, before);
    }
}

void Plant::probe(int i) {
    fpga_.enc_latch_input(axes_.at(i).channel);
}

uint64_t Plant::absolute_frame(int i) const {
    const Axis& a = axes_.at(i);
    const int64_t value = static_cast<int64_t>(floor_of(a.position)) + a.absolute.offset;
    switch (a.absolute.kind) {
        case Absolute::Ssi:
            return ssi_frame(a.absolute, value);
        case Absolute::Biss:
            return biss_frame(a.absolute, value);
        default:
            return 0;
    }
}

namespace {

uint64_t low_bits(int n) {
    return n >= 64 ? ~0ull : (n <= 0 ? 0 : (1ull << n) - 1);
}

}  // namespace

uint64_t Plant::ssi_frame(const AbsoluteEncoder& e, int64_t value) {
    uint64_t f = ((static_cast<uint64_t>(value) & low_bits(e.position_bits)) | e.status) &
                 low_bits(e.frame_bits);
    return e.gray ? f ^ (f >> 1) : f;
}

namespace {

// The remainder of data × x^d divided by `polynomial` of degree d, one bit at a time.
uint32_t crc_bitwise(uint64_t data, int bits, uint32_t polynomial, int d) {
    unsigned __int128 w = static_cast<unsigned __int128>(data & low_bits(bits)) << d;
    for (int p = bits + d - 1; p >= d; --p)
        if ((w >> p) & 1) w ^= static_cast<unsigned __int128>(polynomial) << (p - d);
    return static_cast<uint32_t>(w & low_bits(d));
}

// The usual BiSS-C polynomial x^6 + x + 1 a byte at a time: the remainder of each byte value
// times x^6. With the remainder r of the bits so far, the next byte b leaves the remainder of
// ((r x^2) + b) x^6, so a frame of 26 bits takes four look-ups.
constexpr uint32_t kBissPolynomial = 0x43;
constexpr int kBissDegree = 6;
constexpr std::array<uint8_t, 256> MakeBissTable() {
    std::array<uint8_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t w = i << kBissDegree;
        for (int p = 8 + kBissDegree - 1; p >= kBissDegree; --p)
            if ((w >> p) & 1) w ^= kBissPolynomial << (p - kBissDegree);
        t[i] = static_cast<uint8_t>(w);
    }
    return t;
}
constexpr std::array<uint8_t, 256> kBissTable = MakeBissTable();

// The leading bits - fewer than a byte - first (the remainder of a value below 2^k is its entry),
// then whole bytes, highest first.
uint32_t biss_crc_by_table(uint64_t data, int bits) {
    data &= low_bits(bits);
    const int lead = bits % 8;
    int rest = bits - lead;
    uint32_t r = lead > 0 ? kBissTable[data >> rest] : 0;
    while (rest > 0) {
        rest -= 8;
        r = kBissTable[((r << (8 - kBissDegree)) ^ (data >> rest)) & 0xFF];
    }
    return r;
}

}  // namespace

uint32_t Plant::biss_crc(uint64_t data, int bits, uint32_t polynomial) {
    int d = 0;
    while ((polynomial >> (d + 1)) != 0) ++d;
    if (d == 0) return 0;
    if (polynomial == kBissPolynomial && bits > 0 && bits <= 64)
        return biss_crc_by_table(data, bits);
    return crc_bitwise(data, bits, polynomial, d);
}

uint64_t Plant::biss_frame(const AbsoluteEncoder& e, int64_t value) {
    const int n = e.position_bits;
    const int s = e.frame_bits - n;
    if (s < 8 || e.frame_bits > 64) return 0;  // no room for error, warning and CRC bits
    const uint64_t data = (static_cast<uint64_t>(value) & low_bits(n)) << 2 | (e.error ? 0u : 2u) |
                          (e.warning ? 0u : 1u);
    uint32_t crc = biss_crc(data, n + 2, e.crc_polynomial) ^ 0x3F;
    if (e.bad_crc) crc ^= 1;
    return ((data << 6) | crc) << (s - 8);
}

}  // namespace zmu::simboard
