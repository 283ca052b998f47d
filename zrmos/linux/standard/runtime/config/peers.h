// The board's field-bus peers (zmu/board/optionpeers.h) as the run-time serves them: object types
// 500 (Interbus) and 1400 (power stage) reach them through the board's exports, the Interbus
// option commands deliver the bus's blocks, and the axes with a power-stage module carry bit 2 of
// their output mode (the interface status bit the host reads). Without peers nothing changes:
// both object types answer -1 without a word and the option commands answer 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zmu::runtime {

// At every module start, after the axis records are cleared: attaches the peers' handlers and
// marks the power-stage axes.
void OptionPeersInit();
// The board's Interbus peer answers the option probe.
bool InterbusPresent();
// The configuration or diagnostic block into `out`; the bytes copied (0 without the peer).
std::size_t InterbusBlock(bool diagnostic, std::span<std::byte> out);

}  // namespace zmu::runtime
