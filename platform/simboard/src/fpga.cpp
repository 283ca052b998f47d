/*
 * Simulates an FPGA as its register map: timers, encoders, stepper and PWM channels, converter
 * registers and a serial bus to I/O modules. Compile-time tables turn a register offset into a
 * read kind or a block, so an access needs one look-up. A bitstream clocked in after nCONFIG rises
 * makes the device configured; until then reads return 0 and stores are dropped. State moves only
 * when it is looked at: an access or poll first completes the timers, bus commands and encoder
 * frames due by its time, and quiet_until_ lets accesses before the next due moment skip that
 * work.
 */
#include "zmu/simboard/fpga.h"

#include <algorithm>

namespace zmu::simboard {

namespace {

constexpr uint64_t kNs = 1000000000ull;
constexpr uint64_t kFirstClockNs = 1506000;  // nCONFIG high to the first accepted DCLK
// The 20-bit period with all bits set (0xFFFFF) means standstill; stepper_commit treats it like a
// period of 0.
constexpr uint32_t kStepperIdlePeriod = (0x3Fu << 14) | 0x3FFFu;

// The blocks of the register map, each a whole number of 32-byte units (a channel's registers,
// a timer's); `first_unit` numbers the block's units (the timers share one kind).
enum class Block : uint8_t {
    None,
    Basic,
    Sdi,
    Timer,
    Ad7606,
    Ident,
    IncEnc,
    Stepper,
    AbsEnc,
    Pwm,
    SdiDesc,
    SdiRam
};
struct BlockRow {
    uint32_t base, length;
    Block block;
    uint8_t first_unit;
};
constexpr uint32_t kUnitBytes = kFpgaChannelStride;
// Base and length must be multiples of kUnitBytes, since MakeUnits divides by it, and a row that
// overlapped an earlier one would silently replace its units.
constexpr BlockRow kBlocks[] = {
    {0x000, 0x20, Block::Basic, 0},           {kFpgaSdi, 0x20, Block::Sdi, 0},
    {kFpgaTimer0, 0x20, Block::Timer, 0},     {kFpgaAd7606, 0x20, Block::Ad7606, 0},
    {kFpgaTimer1, 0x20, Block::Timer, 1},     {kFpgaTimer2, 0x20, Block::Timer, 2},
    {kFpgaIdent, 0x20, Block::Ident, 0},      {kFpgaIncEnc, 0x100, Block::IncEnc, 0},
    {kFpgaStepper, 0x100, Block::Stepper, 0}, {kFpgaAbsEnc, 0x100, Block::AbsEnc, 0},
    {kFpgaPwm, 0x100, Block::Pwm, 0},         {kFpgaSdiDesc, 0x400, Block::SdiDesc, 0},
    {kFpgaSdiRam, 0x400, Block::SdiRam, 0},
};

// Every 32-byte unit of the map: its block and its number there (a channel, a timer).
struct Unit {
    Block block = Block::None;
    uint8_t index = 0;
};
// Units that no row covers keep Block::None, so store_register ignores writes to them.
constexpr std::array<Unit, kFpgaSize / kUnitBytes> MakeUnits() {
    std::array<Unit, kFpgaSize / kUnitBytes> units{};
    for (const BlockRow& row : kBlocks)
        for (uint32_t u = 0; u < row.length / kUnitBytes; ++u)
            units[row.base / kUnitBytes + u] =
                Unit{row.block, static_cast<uint8_t>(row.first_unit + u)};
    return units;
}
constexpr std::array<Unit, kFpgaSize / kUnitBytes> kUnits = MakeUnits();
static_assert(kUnits[kFpgaTimer1 / kUnitBytes].index == 1 &&
              kUnits[kFpgaPwm / kUnitBytes + 7].index == 7);

// What a register read returns, per 16-bit register of the map (the blocks' registers as rows of
// a first offset, a count and a stride; the channel or timer number kept beside the kind), so that
// a read finds its register in one look-up. Registers in no row read 0.
enum class Read : uint8_t {
    Zero,
    FastSync,
    InitByte,
    SdiControl,
    SdiFifo,
    TimerLeft,
    TimerPending,
    AdcVersion,
    AdcControl,
    AdcMode,
    AdcResult,
    IdentMinor,
    IdentMajor,
    EncStatus,
    EncCounter,
    EncLatch,
    Stepper,
    AbsEnc,
    PwmPeriod,
    PwmDuty,
    SdiDesc,
    SdiRam,
};
struct ReadRow {
    uint32_t first, count, stride;
    Read read;
    uint8_t first_index;
};
constexpr uint32_t kChannel = kFpgaChannelStride;
constexpr ReadRow kReadRows[] = {
    {0x002, 1, 0, Read::FastSync, 0},
    {0x004, 1, 0, Read::InitByte, 0},
    {kFpgaSdi, 1, 0, Read::SdiControl, 0},
    {kFpgaSdi + 4, 1, 0, Read::SdiFifo, 0},
    {kFpgaTimer0 + 2, 1, 0, Read::TimerLeft, 0},
    {kFpgaTimer1 + 2, 1, 0, Read::TimerLeft, 1},
    {kFpgaTimer2 + 2, 1, 0, Read::TimerLeft, 2},
    {kFpgaTimer0 + 6, 1, 0, Read::TimerPending, 0},
    {kFpgaTimer1 + 6, 1, 0, Read::TimerPending, 1},
    {kFpgaTimer2 + 6, 1, 0, Read::TimerPending, 2},
    {kFpgaAd7606 + 2, 1, 0, Read::AdcVersion, 0},
    {kFpgaAd7606 + 4, 1, 0, Read::AdcControl, 0},
    {kFpgaAd7606 + 8, 1, 0, Read::AdcMode, 0},
    {kFpgaAd7606 + 0x10, 8, 2, Read::AdcResult, 0},
    {kFpgaIdent, 1, 0, Read::IdentMinor, 0},
    {kFpgaIdent + 2, 1, 0, Read::IdentMajor, 0},
    {kFpgaIncEnc, kFpgaChannels, kChannel, Read::EncStatus, 0},
    {kFpgaIncEnc + 2, kFpgaChannels, kChannel, Read::EncCounter, 0},
    {kFpgaIncEnc + 4, kFpgaChannels, kChannel, Read::EncLatch, 0},
    {kFpgaIncEnc + 6, kFpgaChannels, kChannel, Read::EncLatch, 0},
    {kFpgaPwm, kFpgaChannels, kChannel, Read::PwmPeriod, 0},
    {kFpgaPwm + 2, kFpgaChannels, kChannel, Read::PwmDuty, 0},
};
// One byte per register: the kind above the index (0..7) in the low three bits.
constexpr uint8_t ReadEntry(Read read, uint32_t index) {
    return static_cast<uint8_t>(static_cast<uint32_t>(read) << 3 | index);
}
constexpr std::array<uint8_t, kFpgaSize / 2> MakeReads() {
    std::array<uint8_t, kFpgaSize / 2> reads{};
    for (const BlockRow& row : kBlocks) {
        // Whole blocks read by their own code (the register's offset in its unit decides).
        const Read whole = row.block == Block::Stepper   ? Read::Stepper
                           : row.block == Block::AbsEnc  ? Read::AbsEnc
                           : row.block == Block::SdiDesc ? Read::SdiDesc
                           : row.block == Block::SdiRam  ? Read::SdiRam
                                                         : Read::Zero;
        if (whole == Read::Zero) continue;
        // Stepper and absolute encoder entries carry the channel. The two SDI blocks carry 0
        // because their arrays are indexed from the offset itself, which would not fit in three
        // bits.
        for (uint32_t off = row.base; off < row.base + row.length; off += 2)
            reads[off / 2] = ReadEntry(whole, whole == Read::Stepper || whole == Read::AbsEnc
                                                  ? (off - row.base) / kUnitBytes
                                                  : 0);
    }
    for (const ReadRow& row : kReadRows)
        for (uint32_t k = 0; k < row.count; ++k)
            reads[(row.first + k * row.stride) / 2] = ReadEntry(row.read, row.first_index + k);
    return reads;
}
constexpr std::array<uint8_t, kFpgaSize / 2> kReads = MakeReads();
static_assert(kReads[(kFpgaIncEnc + 7 * kChannel + 2) / 2] == ReadEntry(Read::EncCounter, 7));
static_assert(kReads[(kFpgaAbsEnc + 3 * kChannel + 8) / 2] == ReadEntry(Read::AbsEnc, 3));

// Each binary bit is the XOR of the Gray bits at and above it; doubling the shift from 1 to 32
// folds all 64 bits in six steps. For example 110 becomes 110 ^ 011 = 101, then 101 ^ 001 = 100,
// which is 4.
uint64_t gray_to_binary(uint64_t g) {
    for (int s = 1; s < 64; s <<= 1) g ^= g >> s;
    return g;
}

}  // namespace

// Clears what the program has written, while inputs, alarms and the present and stalled settings
// stay as they are. With alive false, bit 15 of register 7 reads 0 until register 20 is written
// again.
void IoModule::reset() {
    outputs = 0;
    dac = {};
    transceiver = {};
    fast_input_cfg = {};
    fast_output_cfg = fast_sync_cfg = test_port = 0;  // the converter keeps adc_cfg
    alive = false;
    ++resets;
}

Fpga::Fpga(BusClock& clock, IrqRaiser raise_irq, Config cfg)
    : clock_(clock), raise_irq_(std::move(raise_irq)), cfg_(cfg) {
    io_[1].present = cfg_.bus2_present;
    power_on();
}

// Returns the design's registers to their start state; runs at construction, when nCONFIG falls
// and when a bitstream completes. What belongs to the world outside the FPGA survives: encoder
// positions and error lines, absolute encoder sources and stalls, and the I/O modules.
void Fpga::power_on() {
    shadow_ = {};
    fast_sync_ = 0;
    init_byte_ = 0;
    timers_ = {};
    // This counter goes up whenever a timer starts, stops or expires and whenever the configured
    // state changes; clearing a pending flag does not count.
    ++timer_changes_;
    for (auto& e : enc_) {
        // The plant owns the position, so the counter is zeroed by moving its base: position -
        // base is then 0.
        e.base = e.position;
        e.status = e.error_line ? 0x10 : 0;
        e.index_latch = e.input_latch = 0;
        e.control = 0;
    }
    stp_ = {};
    for (auto& a : abs_) {
        // The source has to be moved out first, because assigning a fresh AbsEnc would destroy the
        // callback.
        auto src = std::move(a.source);
        const bool stalled = a.stalled;
        a = AbsEnc{};
        a.source = std::move(src);
        a.stalled = stalled;
    }
    abs_running_ = 0;
    pwm_ = {};
    adc_ctrl_ = adc_mode_ = 0;
    sdi_desc_ = {};
    sdi_decoded_ = {};
    sdi_in_ = {};
    sdi_out_ = {};
    sdi_queue_.clear();
    sdi_hold_ = false;
    // Zero sends the next access through the catch-up path, which works out the real value.
    quiet_until_ = 0;
}

// ---------------------------------------------------------------- time

// floor(t * hz / 2 / 1e9) (modulo 2^64), split at whole seconds so that no 128-bit division is
// needed: t = q s + r gives q hz/2 + floor(r hz/2 / 1e9), where r hz/2 < 2^63.
uint64_t Fpga::ticks(uint64_t t) const {
    const uint64_t half = cfg_.system_clock_hz / 2;
    return t / kNs * half + t % kNs * half / kNs;
}

inline void Fpga::update_timer(int i, uint64_t t) {
    if (timers_[i].running && t >= timers_[i].deadline) expire_timer(i);
}

// Timers are one-shot: expiry stops the timer and sets pending, which stays until the program
// clears it. Only timer 0 raises an interrupt, and its state is updated first so that the callback
// already finds it expired.
void Fpga::expire_timer(int i) {
    Timer& tm = timers_[i];
    tm.running = false;
    tm.pending = true;
    ++timer_changes_;
    if (i == 0 && raise_irq_) raise_irq_(kWatchdogIrqLine);
}

// Looking at the front of the command queue is enough, since sdi_start chains the commands and
// completion times never decrease along it. With nothing outstanding the result is UINT64_MAX.
inline uint64_t Fpga::next_change() const {
    uint64_t next = UINT64_MAX;
    for (const auto& tm : timers_)
        if (tm.running) next = std::min(next, tm.deadline);
    if (!sdi_queue_.empty()) next = std::min(next, sdi_queue_.front().done_at);
    if (abs_running_ > 0)
        for (const auto& a : abs_)
            if (a.running) next = std::min(next, a.done_at);
    return next;
}

void Fpga::catch_up(uint64_t t) {
    for (int i = 0; i < 3; ++i) update_timer(i, t);
    // A command is carried out from its slot (it starts none), then leaves the queue.
    while (!sdi_queue_.empty() && sdi_queue_.front().done_at <= t) {
        sdi_execute(sdi_queue_.front());
        sdi_queue_.pop_front();
    }
    if (abs_running_ > 0)
        for (auto& a : abs_)
            if (a.running && a.done_at <= t) abs_finish(a, t);
    // Must come last, after everything due has been retired; otherwise a completed item's past
    // time would keep later accesses on the slow path.
    quiet_until_ = next_change();
}

// Reports timers and bus commands only. Absolute encoder frames are left out and finish when an
// access or poll next catches up. Empty when unconfigured or when nothing is outstanding.
std::optional<uint64_t> Fpga::next_event_ns() const {
    if (!configured_) return std::nullopt;
    std::optional<uint64_t> next;
    auto take = [&next](uint64_t t) { next = next ? std::min(*next, t) : t; };
    for (const auto& tm : timers_)
        if (tm.running) take(tm.deadline);
    if (!sdi_queue_.empty()) take(sdi_queue_.front().done_at);
    return next;
}

std::optional<uint64_t> Fpga::next_timer_event_ns() const {
    if (!configured_) return std::nullopt;
    std::optional<uint64_t> next;
    for (const auto& tm : timers_)
        if (tm.running && (!next || tm.deadline < *next)) next = tm.deadline;
    return next;
}

void Fpga::poll() {
    if (configured_) advance(clock_.now());
}

// ---------------------------------------------------------------- configuration

void Fpga::set_nconfig(bool high) {
    uint64_t t = clock_.now();
    if (high == nconfig_high_) return;
    nconfig_high_ = high;
    if (!high) {
        // nCONFIG low: the FPGA drops its design and waits for a new one.
        configured_ = false;
        ++timer_changes_;
        config_error_ = false;
        rx_.reset();
        rx_bits_ = 0;
        rx_byte_ = 0;
        power_on();
    } else {
        nconfig_rise_ = t;
    }
}

void Fpga::clock_bit(bool data) {
    if (!nconfig_high_ || configured_ || config_error_) return;
    if (clock_.now() < nconfig_rise_ + kFirstClockNs) {
        config_error_ = true;  // clocked before the device was ready
        return;
    }
    // The first bit received becomes bit 0: the sequence 1,0,1,0,0,0,0,0 gives 0x05. The byte goes
    // to the receiver only once it has eight bits.
    rx_byte_ = static_cast<uint8_t>(rx_byte_ | (data ? 1u : 0u) << rx_bits_);
    if (++rx_bits_ < 8) return;
    auto st = rx_.feed(rx_byte_);
    rx_byte_ = 0;
    rx_bits_ = 0;
    if (st == BitstreamReceiver::State::Error) {
        config_error_ = true;
    } else if (st == BitstreamReceiver::State::Done) {
        // Registers are cleared before configured_ is set, so the new design starts from its
        // power-on state; the identity registers then take their values from the bitstream just
        // received.
        power_on();
        configured_ = true;
        ++timer_changes_;
        ident_major_ = rx_.major();
        ident_minor_ = rx_.minor();
    }
}

// ---------------------------------------------------------------- plant side

void Fpga::enc_index(int ch) {
    IncEnc& e = enc_[ch];
    if (!configured_ || (e.status & 0x02)) return;
    e.index_latch = static_cast<uint16_t>(e.position - e.base);
    e.status |= 0x03;
}

// Works like enc_index with its own bit: 0x08 holds the latch until register 6 is written.
void Fpga::enc_latch_input(int ch) {
    IncEnc& e = enc_[ch];
    if (!configured_ || (e.status & 0x08)) return;
    e.input_latch = static_cast<uint16_t>(e.position - e.base);
    e.status |= 0x09;
}

// The status bit is sticky, and status reads also OR in the live line. Clearing it through
// register 0 therefore shows only after the line has gone off.
void Fpga::enc_set_error(int ch, bool on) {
    enc_[ch].error_line = on;
    if (on && configured_) enc_[ch].status |= 0x10;
}

// Steps are counted lazily, so the channel is brought up to the present before the count is
// returned.
int64_t Fpga::stepper_steps(int ch) {
    stepper_advance(stp_[ch], ticks(clock_.now()));
    return stp_[ch].steps;
}

// The duty register is sign and magnitude, not two's complement: 0x8005 is -5, and 0x8000 is 0.
int32_t Fpga::pwm_duty(int ch) const {
    uint16_t d = pwm_[ch].duty;
    return (d & 0x8000) ? -static_cast<int32_t>(d & 0x7FFF) : static_cast<int32_t>(d);
}

// With an empty source, a started frame delivers 0 and reading the status register does not
// refresh the frame.
void Fpga::abs_set_source(int ch, std::function<uint64_t()> frame) {
    abs_[ch].source = std::move(frame);
}

// The modules are reset once, on the transition to held. While it is held, io_read returns 0 and
// io_write drops its value.
void Fpga::set_io_reset(bool held) {
    if (held && !io_reset_held_) {
        for (auto& m : io_) m.reset();
    }
    io_reset_held_ = held;
}

// ---------------------------------------------------------------- steppers

static uint64_t stepper_edges(uint64_t tau, uint32_t period) {
    uint64_t h = period / 2;
    return tau >= h ? (tau - h) / period + 1 : 0;
}

// Adds the edges since the last call, so calling it twice for one tick is harmless. It uses the
// current period, start and direction for that whole stretch, so it must run before any of those
// change.
void Fpga::stepper_advance(Stepper& s, uint64_t tick) {
    if (s.period == 0 || tick < s.start_tick) return;
    uint64_t e = stepper_edges(tick - s.start_tick, s.period);
    int64_t n = static_cast<int64_t>(e - s.edges_done);
    s.steps += s.negative ? -n : n;
    s.edges_done = e;
}

void Fpga::stepper_commit(Stepper& s, uint64_t tick) {
    stepper_advance(s, tick);
    // Example: high = 1 and low = 0xC064 give p = 16384 + 100 = 16484, enabled by bit 15 and
    // running negative by bit 14.
    uint32_t p = (uint32_t{s.high} << 14) | (s.low & 0x3FFFu);
    bool active = (s.low & 0x8000) && p != 0 && p != kStepperIdlePeriod;
    s.negative = (s.low & 0x4000) != 0;
    if (!active) {
        s.period = 0;
        return;
    }
    // A running stepper keeps its phase across a period change. At 300 ticks into a period of
    // 1000, a new period of 800 has its edge at 400, so the next step comes 100 ticks later. If
    // the new period is no longer than the elapsed part, it starts afresh.
    uint64_t keep = 0;
    if (s.period != 0) {
        keep = (tick - s.start_tick) % s.period;
        if (keep >= p) keep = 0;
    }
    s.period = p;
    s.start_tick = tick - keep;
    // Edges that already lie behind the kept phase are marked as done, so the next advance does
    // not count them as new steps.
    s.edges_done = stepper_edges(keep, p);
}

// ---------------------------------------------------------------- absolute encoders

void Fpga::abs_finish(AbsEnc& a, uint64_t) {
    uint64_t f = a.pending;
    if (a.gray) {
        // The data width is half of frame2, so 50 means 25 bits. Bits above the width pass through
        // undecoded, and 64 needs its own mask because shifting a 64-bit value by 64 is undefined.
        int bits = std::clamp<int>(a.frame2 / 2, 1, 64);
        uint64_t mask = bits >= 64 ? ~0ull : ((1ull << bits) - 1);
        f = (f & ~mask) | gray_to_binary(f & mask);
    }
    a.frame = f;
    if (a.running) --abs_running_;
    a.running = false;
}

// ---------------------------------------------------------------- serial I/O bus

void Fpga::sdi_start(int bus, int command, uint16_t data, uint64_t t) {
    if (sdi_hold_ || sdi_queue_.size() >= cfg_.sdi_fifo_depth) return;  // reset or overflow: lost
    // Both buses share one queue, and commands run one after another: two started at t on an empty
    // queue finish at t + sdi_command_ns and t + 2 * sdi_command_ns.
    const uint64_t start = sdi_queue_.empty() ? t : std::max(t, sdi_queue_.back().done_at);
    SdiCommand& c = sdi_queue_.push_slot();
    c.done_at = start + cfg_.sdi_command_ns;
    c.bus = bus;
    c.command = command;
    c.data = data;
    // The D/A values are captured when the command is queued, so rewriting words 256-259
    // afterwards does not alter a command still waiting.
    std::copy_n(sdi_in_.begin() + 256, 4, c.dac.begin());
    something_due_at(c.done_at);
}

inline uint16_t Fpga::io_read(int bus, int c) const {
    const IoModule& m = io_[bus];
    if (!m.present || io_reset_held_) return 0;
    switch (c) {
        case 0:
            return m.pld_revision;
        case 1:
            return m.inputs[0];
        case 2:
            return m.inputs[1];
        case 3:
            return m.fast_inputs[0];
        case 4:
            return m.fast_inputs[1];
        case 5:
            return m.diag_outputs;
        case 6:
            return m.diag;
        case 7:
            return static_cast<uint16_t>((m.alarms[0] & 0x7FFF) | (m.alive ? 0x8000 : 0));
        case 8:
            return m.alarms[1];
        case 30:
            return m.test_port;
        default:
            return 0;
    }
}

inline void Fpga::io_write(int bus, int c, uint16_t v) {
    IoModule& m = io_[bus];
    if (!m.present || io_reset_held_) return;
    switch (c) {
        case 17:
            m.outputs = v;
            break;
        case 20:
            m.transceiver[0] = v;
            // Writing register 20 with any value marks the module alive, which register 7 then
            // reports in bit 15 until the next reset.
            m.alive = true;
            break;
        case 21:
            m.transceiver[1] = v;
            break;
        case 22:
            m.fast_input_cfg[0] = v;
            break;
        case 23:
            m.fast_input_cfg[1] = v;
            break;
        case 24:
            m.fast_output_cfg = v;
            break;
        case 25:
            m.fast_sync_cfg = v;
            break;
        case 28:
            m.adc_cfg = v;
            break;
        case 29:
            m.test_port = v;
            break;
        default:
            break;
    }
}

// Decodes the descriptor of a slot against the templates of the command kinds. A slot with no
// valid descriptor does nothing (a read then never delivers a result).
Fpga::SdiDecoded Fpga::sdi_decode(int bus, int command) const {
    const int slot = command + 32 * bus;
    const auto& d = sdi_desc_[slot];
    const uint16_t busbits = static_cast<uint16_t>((bus + 1) << 14);
    auto word = [&](int i) -> int {
        // Past the last slot the word counts as 0, whose bus bits match neither bus, so it comes
        // out as -1.
        uint16_t w = i < 8 ? d[i] : (slot + 1 < 64 ? sdi_desc_[slot + 1][i - 8] : 0);
        return (w & 0xC000) == busbits ? (w & 0x3FFF) : -1;
    };
    const int w0 = word(0), w1 = word(1), w2 = word(2);
    if (w0 < 0) return {SdiAction::None};
    const bool cmd_ok = (w0 & 0xFF) == command;
    if ((w0 & 0x3F00) == 0x0800 && cmd_ok) {
        if (w1 == 0x321F) return {SdiAction::Read8};
        if (w1 == 0x121F && w2 == 0x301F) return {SdiAction::Read16};
        return {SdiAction::None};
    }
    // A write descriptor in slot 10 also begins with 0x000A; the second word tells the two apart,
    // being 0x01xx here and 0x2180 or 0x0581 for a write.
    if (w0 == 0x000A && w1 >= 0 && (w1 & 0x3F00) == 0x0100) {
        const int device = w1 & 0xFF;
        if (device < 1 || device > 2) return {SdiAction::None};
        // Word 14 is word 6 of the following slot, which is why a change there must also discard
        // this slot's decoding.
        if (command == 15 && word(14) == 0x2100)
            return {SdiAction::DacAll, static_cast<uint8_t>(device - 1)};
        const int nn = w2 >= 0 ? (w2 & 0xFF) : -1;
        // The even codes 0x10 to 0x16 select channels 0 to 3; 0x14, for example, is channel 2.
        if ((w2 & 0x3F00) == 0x0700 && nn >= 0x10 && nn <= 0x16 && !(nn & 1) && word(5) == 0x2100)
            return {SdiAction::DacOne, static_cast<uint8_t>(device - 1),
                    static_cast<uint8_t>((nn - 0x10) / 2)};
        return {SdiAction::None};
    }
    if ((w0 & 0x3F00) == 0 && cmd_ok) {
        if (w1 == 0x2180) return {SdiAction::Write8};
        if (w1 == 0x0581 && w2 == 0x2180) return {SdiAction::Write16};
    }
    return {SdiAction::None};
}

// Carries out a command as its slot's descriptor says (decoded at the slot's first command and
// again after a change of the descriptor words it reads).
void Fpga::sdi_execute(const SdiCommand& c) {
    const SdiDecoded& what = sdi_decoded_[c.command + 32 * c.bus];
    if (what.action == SdiAction::Unknown) return sdi_execute_undecoded(c);
    IoModule& m = io_[c.bus];
    // A stalled module delivers nothing, so the toggle word stays put. An absent one still
    // answers: io_read gives 0 and the toggle flips.
    if (what.action == SdiAction::None || m.stalled) return;
    // Each bus has 64 result words: the values in the first 32 and a toggle word for each in the
    // next 32. Command 5 of bus 1 stores its value in word 69 and flips word 101, so a new result
    // can be noticed even when the value is unchanged.
    auto deliver = [&](uint16_t value) {
        sdi_out_[c.command + 64 * c.bus] = value;
        sdi_out_[c.command + 32 + 64 * c.bus] ^= 1;
    };
    switch (what.action) {
        case SdiAction::Read8:
            return deliver(io_read(c.bus, c.command) & 0xFF);
        case SdiAction::Read16:
            return deliver(io_read(c.bus, c.command));
        case SdiAction::DacAll:
            // The D/A commands write the module directly, not through io_write, so they repeat its
            // checks.
            if (io_reset_held_ || !m.present) return;
            m.dac[what.device] = c.dac;
            ++m.dac_all_writes[what.device];
            return;
        case SdiAction::DacOne:
            if (io_reset_held_ || !m.present) return;
            m.dac[what.device][what.channel] = c.data;
            return;
        case SdiAction::Write8:
            return io_write(c.bus, c.command, c.data & 0xFF);
        case SdiAction::Write16:
            return io_write(c.bus, c.command, c.data);
        case SdiAction::Unknown:
        case SdiAction::None:
            return;
    }
}

// Decoding never answers Unknown: the command then runs as decoded.
void Fpga::sdi_execute_undecoded(const SdiCommand& c) {
    sdi_decoded_[c.command + 32 * c.bus] = sdi_decode(c.bus, c.command);
    sdi_execute(c);
}

// ---------------------------------------------------------------- registers

// A register access takes its device time from the board time the card pinned on the bus clock;
// the accesses that find nothing due (most) then call nothing but the register's own code, in
// tail position, and the other cases (no pinned time, something due) go to functions of their own.
uint16_t Fpga::read16(uint32_t off) {
    if (!clock_.pinned_plain()) return read16_unpinned(off);
    const uint64_t t = clock_.access_pinned();
    if (!configured_ || off >= kFpgaSize) return 0;
    if (t >= quiet_until_) return read16_at(off, t);
    return read_register(off, t);
}

uint16_t Fpga::read16_at(uint32_t off, uint64_t t) {
    if (!configured_ || off >= kFpgaSize) return 0;
    // Catching up comes first, so a timer that ran out by t already reads as pending.
    advance(t);
    return read_register(off, t);
}

// Callers must have checked that off lies inside the map and have carried out everything due by t;
// neither is tested here.
inline uint16_t Fpga::read_register(uint32_t off, uint64_t t) {
    const uint8_t entry = kReads[off / 2];
    const uint32_t i = entry & 7u;
    switch (static_cast<Read>(entry >> 3)) {
        case Read::Zero:
            return 0;
        case Read::FastSync:
            return fast_sync_;
        case Read::InitByte:
            return init_byte_;
        case Read::SdiControl:
            return sdi_hold_ ? 1 : 0;
        case Read::SdiFifo:
            return (!sdi_hold_ && sdi_queue_.size() < cfg_.sdi_fifo_depth) ? 0x100 : 0;
        case Read::TimerLeft: {
            const Timer& tm = timers_[i];
            // Microseconds left, rounded up: 1500 ns reads as 2. A running timer never reads 0,
            // because a deadline at or before t has already been expired.
            return tm.running ? static_cast<uint16_t>((tm.deadline - t + 999) / 1000) : 0;
        }
        case Read::TimerPending:
            return timers_[i].pending ? 1 : 0;
        case Read::AdcVersion:
            return cfg_.ad7606_version;
        case Read::AdcControl:
            return adc_ctrl_;
        case Read::AdcMode:
            return adc_mode_;
        case Read::AdcResult:
            return static_cast<uint16_t>(adc_result_[i]);
        case Read::IdentMinor:
            return ident_minor_;
        case Read::IdentMajor:
            return ident_major_;
        case Read::EncStatus:
            return static_cast<uint16_t>(enc_[i].status | (enc_[i].error_line ? 0x10 : 0));
        case Read::EncCounter:
            return static_cast<uint16_t>(enc_[i].position - enc_[i].base);
        case Read::EncLatch:
            return read_enc(enc_[i], off % kUnitBytes & ~1u);
        case Read::Stepper:
            return read_stepper(stp_[i], off % kUnitBytes & ~1u, t);
        case Read::AbsEnc:
            return read_abs(abs_[i], off % kUnitBytes & ~1u, t);
        case Read::PwmPeriod:
            return pwm_[i].period;
        case Read::PwmDuty:
            return pwm_[i].duty;
        case Read::SdiDesc: {
            const uint32_t w = (off - kFpgaSdiDesc) / 2;
            return sdi_desc_[w / 8][w % 8];
        }
        case Read::SdiRam:
            // Reads of this window return command results, while stores go to sdi_in_, so a
            // written word does not read back.
            return sdi_out_[(off - kFpgaSdiRam) / 2];
    }
    return 0;
}

uint16_t Fpga::read_enc(const IncEnc& e, uint32_t r) const {
    switch (r) {
        case 0:
            return static_cast<uint16_t>(e.status | (e.error_line ? 0x10 : 0));
        case 2:
            return static_cast<uint16_t>(e.position - e.base);
        case 4:
            return e.index_latch;
        case 6:
            return e.input_latch;
        default:
            return 0;
    }
}

uint16_t Fpga::read_stepper(Stepper& s, uint32_t r, uint64_t t) {
    uint64_t tick = ticks(t);
    stepper_advance(s, tick);
    switch (r) {
        case 0:
            return static_cast<uint16_t>(s.steps);
        case 2:
            return (s.period != 0 && s.period <= 0xFFFF) ? static_cast<uint16_t>(s.period) : 0;
        // Bit 15 tells the second half of the period, and the low bits give the ticks left in the
        // current half, capped at 0x7FFF to keep bit 15 clear. With period 1000, phase 300 reads
        // 200 and phase 700 reads 0x8000 + 300.
        case 6: {
            if (s.period == 0) return 0;
            uint64_t tau = (tick - s.start_tick) % s.period;
            uint64_t h = s.period / 2;
            bool second = tau >= h;
            uint64_t left = second ? s.period - tau : h - tau;
            return static_cast<uint16_t>((second ? 0x8000 : 0) | std::min<uint64_t>(left, 0x7FFF));
        }
        default:
            return 0;
    }
}

uint16_t Fpga::read_abs(AbsEnc& a, uint32_t r, uint64_t t) {
    switch (r) {
        case 0:
            return static_cast<uint16_t>(a.frame);
        case 2:
            return static_cast<uint16_t>(a.frame >> 16);
        case 0xA:
            return static_cast<uint16_t>(a.frame >> 32);
        case 0xC:
            return static_cast<uint16_t>(a.frame >> 48);
        case 8:
            if (a.stalled) return static_cast<uint16_t>(a.gray ? 1 : 0);
            // done_at is 0 only while no frame has been started since power-on. The sample is
            // taken when this status register is read; the data registers just show the last
            // finished frame.
            if (!a.running && a.done_at == 0 && a.source) {
                // Never started by the program: the channel clocks frames on
                // its own and shows the latest one.
                a.pending = a.source();
                abs_finish(a, t);
            }
            return static_cast<uint16_t>((a.running ? 0 : 2) | (a.gray ? 1 : 0));
        default:
            return 0;
    }
}

// The mask tells which bits the access wrote; registers one byte wide change only when it touches
// the low byte.
void Fpga::store(uint32_t off, uint16_t v, uint16_t mask) {
    if (!clock_.pinned_plain()) return store_unpinned(off, v, mask);
    const uint64_t t = clock_.access_pinned();
    if (!configured_ || off >= kFpgaSize) return;
    if (t >= quiet_until_) return store_at(off, v, mask, t);
    shadow_[off / 2] = v;
    store_register(off, v, mask, t);
}

void Fpga::store_at(uint32_t off, uint16_t v, uint16_t mask, uint64_t t) {
    if (!configured_ || off >= kFpgaSize) return;
    shadow_[off / 2] = v;
    // Due work is finished before the new value takes effect, so rewriting a timer that has just
    // run out still leaves its pending flag set.
    advance(t);
    store_register(off, v, mask, t);
}

inline void Fpga::store_register(uint32_t off, uint16_t v, uint16_t mask, uint64_t t) {
    const Unit u = kUnits[off / kUnitBytes];
    const uint32_t r = off % kUnitBytes;
    switch (u.block) {
        case Block::Basic:
            if (r == 2) fast_sync_ = v;
            if (r == 4 && (mask & 0xFF)) init_byte_ = static_cast<uint8_t>(v);
            return;
        case Block::Sdi:
            if (r != 0) return;
            sdi_hold_ = (v & 1) != 0;
            // Taking the bus into reset discards waiting commands, and sdi_start refuses new ones
            // until bit 0 is written as 0.
            if (sdi_hold_) sdi_queue_.clear();
            return;
        case Block::Timer:
            return store_timer(u.index, r, v, mask, t);
        case Block::Ad7606:
            if (r == 4 && (mask & 0xFF)) adc_ctrl_ = static_cast<uint8_t>(v);
            if (r == 8 && (mask & 0xFF)) adc_mode_ = static_cast<uint8_t>(v);
            return;
        case Block::IncEnc:
            return store_enc(enc_[u.index], r, v, mask);
        case Block::Stepper:
            return store_stepper(stp_[u.index], r, v, mask, t);
        case Block::AbsEnc:
            return store_abs(abs_[u.index], r, v, mask, t);
        case Block::Pwm:
            if (r == 0) pwm_[u.index].period = v;
            if (r == 2) pwm_[u.index].duty = v;
            return;
        case Block::SdiDesc: {
            const uint32_t w = (off - kFpgaSdiDesc) / 2;
            sdi_desc_[w / 8][w % 8] = v;
            // The slot's commands, and those of the slot before it (whose descriptor reads on into
            // this one), are decoded again.
            sdi_decoded_[w / 8] = SdiDecoded{};
            if (w / 8 > 0) sdi_decoded_[w / 8 - 1] = SdiDecoded{};
            return;
        }
        case Block::SdiRam:
            return store_sdi_ram((off - kFpgaSdiRam) / 2, v, t);
        case Block::Ident:
        case Block::None:
            return;
    }
}

// Register 2 starts the timer for v microseconds, so 250 sets the deadline to t + 250,000 ns, and
// 0 stops it. Neither touches pending, which is cleared only by writing register 6 with bit 0
// clear.
void Fpga::store_timer(int i, uint32_t r, uint16_t v, uint16_t mask, uint64_t t) {
    Timer& tm = timers_[i];
    if (r == 2) {
        tm.written = v;
        tm.running = v != 0;
        tm.deadline = t + uint64_t{v} * 1000;
        ++timer_changes_;
        if (tm.running) something_due_at(tm.deadline);
    } else if (r == 6) {
        if ((mask & 0xFF) && !(v & 1)) tm.pending = false;
    }
}

// Writes to registers 0, 4 and 6 are acknowledgements: the value is ignored and the write itself
// clears the status bits, which re-arms the matching latch for 4 and 6.
void Fpga::store_enc(IncEnc& e, uint32_t r, uint16_t v, uint16_t mask) {
    switch (r) {
        case 0:
            e.status &= static_cast<uint16_t>(~0x11u);
            break;
        case 2:
            if (mask & 0xFF) e.control = static_cast<uint8_t>(v & 0x03);
            break;
        case 4:
            e.status &= static_cast<uint16_t>(~0x02u);
            break;
        case 6:
            e.status &= static_cast<uint16_t>(~0x08u);
            break;
        default:
            break;
    }
}

void Fpga::store_stepper(Stepper& s, uint32_t r, uint16_t v, uint16_t mask, uint64_t t) {
    switch (r) {
        case 0:
            if (mask & 0xFF) s.control = static_cast<uint8_t>(v & 1);
            break;
        // The upper period bits are only stored here and take effect with the write to register 6,
        // so a program has to write this register first.
        case 2:
            s.high = v;
            break;
        // Restarts the period at this tick. Steps made so far are counted first, so the step count
        // is kept while the phase returns to 0.
        case 4: {
            const uint64_t tick = ticks(t);
            stepper_advance(s, tick);
            s.start_tick = tick;
            s.edges_done = 0;
            break;
        }
        case 6:
            s.low = v;
            stepper_commit(s, ticks(t));
            break;
        default:
            break;
    }
}

void Fpga::store_abs(AbsEnc& a, uint32_t r, uint16_t v, uint16_t mask, uint64_t t) {
    switch (r) {
        case 2:
            if (v == 1) {
                // The position is sampled when the frame starts but becomes readable only when it
                // ends, so a reader sees it one frame time old.
                a.pending = a.source ? a.source() : 0;
                uint64_t bits = a.frame2 / 2 + 1;
                uint64_t div = a.divider & 0x0FFF ? a.divider & 0x0FFF : 1;
                // Example: frame2 = 50 gives 26 clocks; with a divider of 100 and a 100 MHz system
                // clock, the frame takes 26 * 100 * 20 ns = 52,000 ns.
                a.done_at = t + bits * div * kNs / (cfg_.system_clock_hz / 2);
                // Zero is reserved for a channel that was never started, which read_abs treats
                // differently.
                if (a.done_at == 0) a.done_at = 1;
                if (a.stalled) a.done_at = UINT64_MAX;  // the frame never ends
                // abs_running_ counts channels, not starts. Restarting a running channel replaces
                // its frame, and abs_finish lowers the count once.
                if (!a.running) ++abs_running_;
                a.running = true;
                something_due_at(a.done_at);
            }
            break;
        case 4:
            a.divider = v;
            break;
        case 6:
            a.frame2 = static_cast<uint16_t>(v & 0x7FFF);
            break;
        case 8:
            if (mask & 0xFF) a.gray = (v & 1) != 0;
            break;
        default:
            break;
    }
}

// Words 0-63 start a command of bus w / 32; words 256-259 are the D/A values of the next one.
void Fpga::store_sdi_ram(uint32_t w, uint16_t v, uint64_t t) {
    if (w < 64) {
        sdi_in_[w] = v;
        // Word 37, for example, is command 5 of bus 1. The word is stored even when sdi_start
        // drops the command.
        sdi_start(static_cast<int>(w / 32), static_cast<int>(w % 32), v, t);
    } else if (w >= 256 && w < 260) {
        sdi_in_[w] = v;
    }
}

}  // namespace zmu::simboard
