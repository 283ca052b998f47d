// A CiA 402 servo drive as its bus peer sees it: the power state machine driven by the
// Controlword (0x6040) and shown in the Statusword (0x6041), the modes of operation 8 (cyclic
// synchronous position), 9 (velocity) and 10 (torque) through 0x6060/0x6061, simple kinematics
// with a set-point transport delay, the following-error window (0x6065, Statusword bit 13), the
// actual values 0x6064/0x606C/0x6077, the error code 0x603F, digital inputs 0x60FD and outputs
// 0x60FE, and the touch probes 0x60B8 to 0x60BD.
#pragma once

#include <cstdint>

namespace zmu::ethercat {

class Slave;
struct Object;

class Drive402 {
  public:
    explicit Drive402(Slave& slave);

    // One cycle of the drive after its outputs arrived; dt_ns is the cycle.
    void Step(std::int64_t dt_ns);
    // Faults and stimuli of a test.
    void InjectFault(std::uint16_t error_code);
    void SetInputs(std::uint32_t inputs);
    void TouchProbeEdge(int probe, bool rising);
    std::uint16_t state() const;  // Statusword state bits (mask 0x6F)

  private:
    void PowerStateMachine(std::uint16_t cw);
    void Kinematics(std::int64_t dt_ns);
    void TouchProbes();

    enum class State {
        NotReady,
        SwitchOnDisabled,
        ReadyToSwitchOn,
        SwitchedOn,
        OperationEnabled,
        QuickStopActive,
        FaultReactionActive,
        Fault
    };
    State state_ = State::NotReady;
    int start_cycles_ = 3;  // the start phase before "switch on disabled"
    std::uint16_t last_cw_ = 0;
    std::int64_t position_ = 0;
    std::int64_t velocity_ = 0;  // counts per second
    std::int32_t delay_[16] = {};
    unsigned delay_pos_ = 0;
    std::uint16_t probe_status_ = 0;
    Object* cw_;
    Object* sw_;
    Object* mode_;
    Object* mode_display_;
    Object* target_position_;
    Object* target_velocity_;
    Object* target_torque_;
    Object* actual_position_;
    Object* actual_velocity_;
    Object* actual_torque_;
    Object* error_code_;
    Object* fe_window_;
    Object* fe_actual_;
    Object* inputs_;
    Object* outputs_;
    Object* probe_function_;
    Object* probe_status_obj_;
    Object* probe_values_[4];
    Slave& slave_;
};

}  // namespace zmu::ethercat
