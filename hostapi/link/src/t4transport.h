// ZMUT4's transport over the kit's port access (the operations behind OpenLink, ReadLink and the
// other link exports).
#pragma once

#include <cstdint>

namespace zmu::link::t4 {

std::int32_t Open(std::int32_t base);
std::int32_t Close(std::int32_t handle);
std::int32_t Read(std::int32_t handle, void* buffer, std::int32_t length);
std::int32_t Write(std::int32_t handle, const void* data, std::int32_t length);
std::int32_t Reset(std::int32_t handle);
std::int32_t Analyse(std::int32_t handle);
// 1 when bit 0 of the port at `offset` is clear, else 0; -1 for a wrong handle.
std::int32_t TestBitClear(std::int32_t handle, std::uint32_t offset);
// Stores the failure counter and the base port; returns the base port.
std::int32_t Status(std::int32_t* failures, std::int32_t* info);
std::int32_t SetFast(std::int32_t flag);
std::int64_t Microseconds();
std::int32_t SelectIrq(std::int32_t line);
std::int32_t SelectWindow(std::int32_t address);
// The failure counter, and its preset (the handshake of zmuinit2, and tests).
void PresetFailures(std::int32_t count);
std::int32_t Failures();

}  // namespace zmu::link::t4
