// KT4715's transport over the card driver (the operations the command layer reaches as open,
// read, write and reset); what it does as ZMUT4's transport does is in porttransport.h.
#pragma once

#include <cstdint>

#include "porttransport.h"
#include "zmu/portio/carddriver.h"

namespace zmu::link::kt {

std::int32_t Open(std::int32_t base);
std::int32_t Close(std::int32_t handle);
// ZmuClose: closes the card driver (the link handle stays); the close result, 0 when not open.
std::int32_t EndSession();
// Stores the failure counter and the open base; returns the open base.
std::int32_t Status(std::int32_t* failures, std::int32_t* base);
portio::DriverHandle Driver();

// What it does as the other transport does (porttransport.h).
using ports::Read, ports::Write, ports::Reset, ports::SetFast, ports::SelectIrq;
using ports::SelectWindow, ports::PresetFailures, ports::Failures;

}  // namespace zmu::link::kt
