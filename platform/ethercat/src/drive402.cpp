// The CiA 402 drive model: power state machine, modes 8/9/10 and the objects a master sees.
#include "zmu/ethercat/drive402.h"

#include <cstdlib>

#include "zmu/ethercat/sim.h"

namespace zmu::ethercat {

namespace {

// Plays one simulated drive against the object dictionary of its slave. Each Step takes the mode
// and controlword from the objects, moves the power state machine by at most one state, lets the
// motion follow the set-point and writes the statusword and actual values back. The order matters:
// the state machine judges the velocity the previous Step left, and the motion obeys the state
// just reached. Faults and probe edges come in between Steps, and their status bits reach the
// master with the next one.
constexpr std::int64_t kTorqueAccel = 2000;  // counts/s² per per-mille of rated torque

// Controlword commands (mask, value), checked in this order.
enum class Command { None, Shutdown, SwitchOn, EnableOperation, DisableVoltage, QuickStop };
// With bit 7 clear exactly one pattern matches; with bit 7 set none does, so a fault reset word
// decodes to None. 0x0F fails the first four tests and gives EnableOperation.
Command Decode(std::uint16_t cw) {
    if ((cw & 0x82) == 0x00) return Command::DisableVoltage;
    if ((cw & 0x86) == 0x02) return Command::QuickStop;
    if ((cw & 0x87) == 0x06) return Command::Shutdown;
    if ((cw & 0x8F) == 0x07) return Command::SwitchOn;
    if ((cw & 0x8F) == 0x0F) return Command::EnableOperation;
    return Command::None;
}

// Objects keep their value in 64 bits. Cutting to 32 bits before the signed cast restores the
// sign: 0xFFFFFFFF becomes -1, not 4294967295.
std::int32_t Signed32(std::uint64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}
std::int16_t Signed16(std::uint64_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
}

}  // namespace

// The objects are looked up once and kept as pointers, so the slave and its objects must outlive
// the drive and stay in place.
Drive402::Drive402(Slave& slave)
    : cw_(slave.Find(0x6040, 0)),
      sw_(slave.Find(0x6041, 0)),
      mode_(slave.Find(0x6060, 0)),
      mode_display_(slave.Find(0x6061, 0)),
      target_position_(slave.Find(0x607A, 0)),
      target_velocity_(slave.Find(0x60FF, 0)),
      target_torque_(slave.Find(0x6071, 0)),
      actual_position_(slave.Find(0x6064, 0)),
      actual_velocity_(slave.Find(0x606C, 0)),
      actual_torque_(slave.Find(0x6077, 0)),
      error_code_(slave.Find(0x603F, 0)),
      fe_window_(slave.Find(0x6065, 0)),
      fe_actual_(slave.Find(0x60F4, 0)),
      inputs_(slave.Find(0x60FD, 0)),
      outputs_(slave.Find(0x60FE, 1)),
      probe_function_(slave.Find(0x60B8, 0)),
      probe_status_obj_(slave.Find(0x60B9, 0)),
      probe_values_{slave.Find(0x60BA, 0), slave.Find(0x60BB, 0), slave.Find(0x60BC, 0),
                    slave.Find(0x60BD, 0)},
      slave_(slave) {}

// The mask drops bit 4 and the bits above 6, leaving the state pattern: 0x0637 gives 0x27. It
// reads the last statusword, so a state change shows only after the next Step.
std::uint16_t Drive402::state() const {
    return sw_ != nullptr ? static_cast<std::uint16_t>(sw_->value & 0x6F) : 0;
}

void Drive402::SetInputs(std::uint32_t inputs) {
    if (inputs_ != nullptr) inputs_->value = inputs;
}

// The error code is stored in any state, but a drive still starting or already in Fault keeps its
// state.
void Drive402::InjectFault(std::uint16_t error_code) {
    if (error_code_ != nullptr) error_code_->value = error_code;
    if (state_ != State::NotReady && state_ != State::Fault) state_ = State::FaultReactionActive;
}

void Drive402::TouchProbeEdge(int probe, bool rising) {
    if (probe_function_ == nullptr || probe < 1 || probe > 2) return;
    const unsigned shift = probe == 1 ? 0 : 8;
    // Probe 2 uses the same bit layout one byte higher, so after the shift both are tested alike:
    // bit 0 enables, 0x10 takes rising and 0x20 falling edges.
    const auto fn = static_cast<std::uint16_t>(probe_function_->value >> shift);
    if ((fn & 1) == 0 || (fn & (rising ? 0x10 : 0x20)) == 0) return;
    // Two slots per probe, rising first: the falling edge of probe 2 goes to slot 1 * 2 + 1 = 3,
    // object 0x60BD.
    probe_values_[(probe - 1) * 2 + (rising ? 0 : 1)]->value =
        static_cast<std::uint32_t>(position_);
    probe_status_ |= static_cast<std::uint16_t>((rising ? 2 : 4) << shift);
}

void Drive402::PowerStateMachine(std::uint16_t cw) {
    const Command c = Decode(cw);
    // Only a rise of bit 7 resets a fault. last_cw_ is updated in every state, so a bit already
    // high when the fault came must drop and rise again.
    const bool reset_edge = (cw & 0x80) != 0 && (last_cw_ & 0x80) == 0;
    last_cw_ = cw;
    switch (state_) {
        case State::NotReady:
            // A start value of 3 leaves NotReady on the third Step.
            if (--start_cycles_ <= 0) state_ = State::SwitchOnDisabled;
            break;
        case State::SwitchOnDisabled:
            if (c == Command::Shutdown) state_ = State::ReadyToSwitchOn;
            break;
        case State::ReadyToSwitchOn:
            // EnableOperation also stops at SwitchedOn first and reaches OperationEnabled one Step
            // later.
            if (c == Command::SwitchOn || c == Command::EnableOperation)
                state_ = State::SwitchedOn;
            else if (c == Command::DisableVoltage || c == Command::QuickStop)
                state_ = State::SwitchOnDisabled;
            break;
        case State::SwitchedOn:
            if (c == Command::EnableOperation)
                state_ = State::OperationEnabled;
            else if (c == Command::Shutdown)
                state_ = State::ReadyToSwitchOn;
            else if (c == Command::DisableVoltage || c == Command::QuickStop)
                state_ = State::SwitchOnDisabled;
            break;
        case State::OperationEnabled:
            if (c == Command::SwitchOn)
                state_ = State::SwitchedOn;
            else if (c == Command::Shutdown)
                state_ = State::ReadyToSwitchOn;
            else if (c == Command::DisableVoltage)
                state_ = State::SwitchOnDisabled;
            else if (c == Command::QuickStop)
                state_ = State::QuickStopActive;
            break;
        case State::QuickStopActive:
            // The velocity is the one Kinematics left in the previous Step, so the drive leaves
            // this state one Step after the ramp reached zero.
            if (c == Command::DisableVoltage || velocity_ == 0) state_ = State::SwitchOnDisabled;
            break;
        case State::FaultReactionActive:
            velocity_ = 0;
            state_ = State::Fault;
            break;
        case State::Fault:
            if (reset_edge) {
                state_ = State::SwitchOnDisabled;
                if (error_code_ != nullptr) error_code_->value = 0;
            }
            break;
    }
}

void Drive402::Kinematics(std::int64_t dt_ns) {
    const unsigned delay = slave_.settings().transport_delay & 15u;
    const auto mode = static_cast<std::int8_t>(mode_display_->value);
    std::int32_t command = 0;
    if (mode == 8) command = Signed32(target_position_->value);
    if (mode == 9) command = Signed32(target_velocity_->value);
    if (mode == 10) command = Signed16(target_torque_->value);
    // The set-point is stored before the delayed one is read, so delay 0 gives this cycle's value.
    // The index wraps in the 16 entries: position 2 with delay 3 reads entry 15.
    delay_[delay_pos_ & 15u] = command;
    const std::int32_t delayed = delay_[(delay_pos_ - delay) & 15u];
    ++delay_pos_;
    const std::int64_t dt = dt_ns > 0 ? dt_ns : 1'000'000;
    if (state_ == State::QuickStopActive) {
        const std::int64_t step = 10'000 * dt / 1'000'000;  // counts/s per ms
        // The last step snaps to zero instead of overshooting. With 1 ms cycles 25000 runs down as
        // 15000, 5000, 0.
        velocity_ = std::llabs(velocity_) <= step ? 0 : velocity_ - (velocity_ > 0 ? step : -step);
        position_ += velocity_ * dt / 1'000'000'000;
        return;
    }
    if (state_ != State::OperationEnabled) {
        velocity_ = 0;
        return;
    }
    if (mode == 8) {
        // This needs the old position, so it comes before the assignment below. A move of 10
        // counts in 1 ms gives 10000 counts/s.
        velocity_ = (static_cast<std::int64_t>(delayed) - position_) * 1'000'000'000 / dt;
        position_ = delayed;
    } else if (mode == 9) {
        velocity_ = delayed;
        position_ += velocity_ * dt / 1'000'000'000;
    } else if (mode == 10) {
        // 100 per mille for 1 ms adds 200 counts/s. Nothing brakes the axis here, so zero torque
        // keeps the speed.
        velocity_ += delayed * kTorqueAccel * dt / 1'000'000'000;
        position_ += velocity_ * dt / 1'000'000'000;
    }
}

void Drive402::TouchProbes() {
    if (probe_function_ == nullptr) return;
    const auto fn = static_cast<std::uint16_t>(probe_function_->value);
    if ((fn & 0x0001) == 0) probe_status_ &= 0xFF00;
    if ((fn & 0x0100) == 0) probe_status_ &= 0x00FF;
    // A stored edge is reset when sampling on that edge is switched off.
    if ((fn & 0x0010) == 0) probe_status_ &= ~0x0002u;
    if ((fn & 0x0020) == 0) probe_status_ &= ~0x0004u;
    if ((fn & 0x1000) == 0) probe_status_ &= ~0x0200u;
    if ((fn & 0x2000) == 0) probe_status_ &= ~0x0400u;
    // Bits 0 and 8 mirror the enable bits of the two probes: function 0x0011 with a stored rising
    // edge reads 0x0003.
    probe_status_ = static_cast<std::uint16_t>((probe_status_ & ~0x0101u) | (fn & 0x0101u));
    probe_status_obj_->value = probe_status_;
}

void Drive402::Step(std::int64_t dt_ns) {
    if (cw_ == nullptr || sw_ == nullptr) return;
    const auto mode = static_cast<std::int8_t>(mode_->value);
    // An unsupported mode is not taken over; the drive goes on in the mode last displayed, which
    // is the one Kinematics reads.
    if (mode == 8 || mode == 9 || mode == 10) mode_display_->value = mode_->value;
    PowerStateMachine(static_cast<std::uint16_t>(cw_->value));
    Kinematics(dt_ns);
    std::uint16_t sw = 0;
    switch (state_) {
        case State::NotReady:
            sw = 0x0000;
            break;
        case State::SwitchOnDisabled:
            sw = 0x0040;
            break;
        case State::ReadyToSwitchOn:
            sw = 0x0021;
            break;
        case State::SwitchedOn:
            sw = 0x0033;
            break;
        case State::OperationEnabled:
            sw = 0x0037;
            break;
        case State::QuickStopActive:
            sw = 0x0017;
            break;
        case State::FaultReactionActive:
            sw = 0x001F;
            break;
        case State::Fault:
            sw = 0x0008;
            break;
    }
    sw |= 0x0200;  // remote
    // The newest target is compared with a position that followed the delayed one, so 100 counts
    // per cycle and a delay of 3 show an error of 300.
    const std::int64_t fe =
        static_cast<std::int64_t>(Signed32(target_position_->value)) - position_;
    // 0xFFFFFFFF switches the window check off, and a drive without the object behaves the same
    // way.
    const std::uint32_t window =
        fe_window_ != nullptr ? static_cast<std::uint32_t>(fe_window_->value) : 0xFFFFFFFFu;
    if (state_ == State::OperationEnabled && static_cast<std::int8_t>(mode_display_->value) == 8) {
        sw |= 0x1000;  // the drive follows the set-point
        if (window != 0xFFFFFFFFu && std::llabs(fe) > window) sw |= 0x2000;
    }
    if (velocity_ == 0) sw |= 0x0400;
    sw_->value = sw;
    // The position is counted in 64 bits but shown in 32, so the object wraps where the internal
    // count goes on.
    actual_position_->value = static_cast<std::uint32_t>(static_cast<std::int32_t>(position_));
    actual_velocity_->value = static_cast<std::uint32_t>(static_cast<std::int32_t>(velocity_));
    actual_torque_->value =
        state_ == State::OperationEnabled && static_cast<std::int8_t>(mode_display_->value) == 10
            ? target_torque_->value
            : 0;
    if (fe_actual_ != nullptr)
        fe_actual_->value = static_cast<std::uint32_t>(static_cast<std::int32_t>(fe));
    TouchProbes();
    (void)outputs_;
}

}  // namespace zmu::ethercat
