// ZMUT4's transport over the kit's port access (the operations behind OpenLink, ReadLink and the
// other link exports); what it does as KT4715's transport does is in porttransport.h.
#pragma once

#include <cstdint>

#include "porttransport.h"

namespace zmu::link::t4 {

std::int32_t Open(std::int32_t base);
std::int32_t Close(std::int32_t handle);
std::int32_t Analyse(std::int32_t handle);
// 1 when bit 0 of the port at `offset` is clear, else 0; -1 for a wrong handle.
std::int32_t TestBitClear(std::int32_t handle, std::uint32_t offset);
// Stores the failure counter and the base port; returns the base port.
std::int32_t Status(std::int32_t* failures, std::int32_t* info);
std::int64_t Microseconds();

// What it does as the other transport does (porttransport.h).
using ports::Read, ports::Write, ports::Reset, ports::SetFast, ports::SelectIrq;
using ports::SelectWindow, ports::PresetFailures, ports::Failures;

}  // namespace zmu::link::t4
