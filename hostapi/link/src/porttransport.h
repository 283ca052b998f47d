// What the two transports of the link adapter do alike (ZMUT4's over the kit's port access,
// KT4715's over the card driver): the link of the process, the checks of a transfer, and the
// port writes of a reset, an interrupt line and the memory window. Each transport gives its own
// way to move bytes and to write a port, and binds it once when the library loads; a library
// holds one transport.
#pragma once

#include <cstdint>

namespace zmu::link::ports {

// How a transport reaches the adapter.
struct Transport {
    // Moves `count` bytes (1 to 65535) in one direction on the open link: the bytes moved.
    std::int32_t (*move)(std::uint8_t* bytes, std::int32_t count, bool reading);
    // Writes `value` to the adapter's port at `offset` from the base.
    void (*out)(std::uint32_t offset, std::uint8_t value);
    // The same for the error and analyse lines, which ZMUT4 lets settle after each write.
    void (*line)(std::uint32_t offset, std::uint8_t value);
};

// The link of the process: open (handle 1) or not (-1), the adapter's base port, the failure
// counter of the transfers and the fast-access flag.
struct LinkState {
    std::int32_t handle = -1;
    std::int32_t base = 0;
    std::int32_t failures = 0;
    std::int32_t fast = 0;
};
LinkState& Link();

// The start of an open: the link closed, its failure counter cleared; the base port (0 stands
// for 0x300), or -1 where the adapter cannot sit.
std::int32_t BeginOpen(std::int32_t base);
// The end of an open that reached the adapter at `base`: the link open; 1.
std::int32_t EndOpen(std::int32_t base);

// Binds the transport of the process; true (for a binding at load).
bool Bind(const Transport& transport);
// Whether `handle` names the open link.
bool Holds(std::int32_t handle);

// A transfer on the open link: the bytes moved; -1 for a wrong handle, -2 for nothing to move
// (the count's low 16 bits are 0), -3 once the link failed more than 600 times.
std::int32_t Read(std::int32_t handle, void* buffer, std::int32_t length);
std::int32_t Write(std::int32_t handle, const void* data, std::int32_t length);
// The analyse line low, then the error line pulsed: 1, or -1 for a wrong handle.
std::int32_t Reset(std::int32_t handle);
std::int32_t SetFast(std::int32_t flag);
// Interrupt line 3, 5, 11 or 15 selected and enabled (the line returned); any other disables
// the interrupt (0).
std::int32_t SelectIrq(std::int32_t line);
// The memory window at the page of `address`, the page returned; above 0xFF00 page 0.
std::int32_t SelectWindow(std::int32_t address);
// The failure counter, and its preset (the handshake of zmuinit2, and tests).
void PresetFailures(std::int32_t count);
std::int32_t Failures();

}  // namespace zmu::link::ports
