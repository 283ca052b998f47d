// Jog commands: single-axis moves outside any path. Each takes a list of n axis indices (used as
// given); for each axis it switches to direct mode (which empties the spooler), writes one jog
// or stop element and starts the spooler at once, under zrmos_rt_mutex (one lock per axis).
//
// A jog the axis cannot run (no acceleration, deceleration or velocity in its system data)
// writes no element and sets the profile end bit `pe`, so a waiting caller sees the motion as
// finished; it logs the refusal.
#pragma once

#include <cstdint>

namespace zmu::motion {

// Relative jog by a distance per axis (user units).
std::int32_t MFjr(std::int32_t n, const std::int32_t* axes, const double* values);
// Jog to an absolute target per axis (user units).
std::int32_t MFja(std::int32_t n, const std::int32_t* axes, const double* values);
// Index search over a distance per axis (user units); the index input ends it.
std::int32_t MFjhi(std::int32_t n, const std::int32_t* axes, const double* values);
// Home search to the left / right; the home switch ends it.
std::int32_t MFjhl(std::int32_t n, const std::int32_t* axes);
std::int32_t MFjhr(std::int32_t n, const std::int32_t* axes);
// Jog stop at the stop deceleration.
std::int32_t MFjs(std::int32_t n, const std::int32_t* axes);
// While a JogsOf lives, the jogs and jog stops this thread writes are task `task`'s current run's
// (its motion, as the owners published for the host say); without one they are the host's.
class JogsOf {
  public:
    explicit JogsOf(std::int32_t task);
    ~JogsOf();
    JogsOf(const JogsOf&) = delete;
    JogsOf& operator=(const JogsOf&) = delete;

  private:
    std::int32_t was_;
};

// Ends the acceleration of running jogs (jerk limitation on); returns the sync bits of the
// axes it could not cut.
std::uint32_t MFaccstop(std::int32_t n, const std::int32_t* axes);

}  // namespace zmu::motion
