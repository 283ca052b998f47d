// KT4715's transport over the card driver (the operations the command layer reaches as open,
// read, write and reset).
#pragma once

#include <cstdint>

#include "zmu/portio/carddriver.h"

namespace zmu::link::kt {

std::int32_t Open(std::int32_t base);
std::int32_t Close(std::int32_t handle);
std::int32_t Read(std::int32_t handle, void* buffer, std::int32_t length);
std::int32_t Write(std::int32_t handle, const void* data, std::int32_t length);
std::int32_t Reset(std::int32_t handle);
// ZmuClose: closes the card driver (the link handle stays); the close result, 0 when not open.
std::int32_t EndSession();
// Stores the failure counter and the open base; returns the open base.
std::int32_t Status(std::int32_t* failures, std::int32_t* base);
std::int32_t SetFast(std::int32_t flag);
std::int32_t SelectIrq(std::int32_t line);
std::int32_t SelectWindow(std::int32_t address);
void PresetFailures(std::int32_t count);
std::int32_t Failures();
portio::DriverHandle Driver();

}  // namespace zmu::link::kt
