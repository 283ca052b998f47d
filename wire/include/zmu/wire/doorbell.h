// The doorbell between host and controller: the words the host writes to the card's doorbell
// register (PCI offset 0xFF514; the controller reads them in its PIO doorbell flags) to ring the
// controller, and the bit of the interrupt the controller raises towards the host. Both sides take
// them from here: the host's mailbox and card access, the card and its simulation.
#pragma once

#include <cstdint>

namespace zmu::wire {

// Host to controller: a mailbox command was posted (the command word holds it).
inline constexpr std::uint32_t kDoorbellCommand = 0x1;
// Host to controller: console input was placed.
inline constexpr std::uint32_t kDoorbellConsole = 0x800;
// Controller to host: the board's interrupt; read from the doorbell register while it is pending,
// written there to acknowledge it, and the enable bit of the interrupt enable register.
inline constexpr std::uint32_t kDoorbellHostIrq = 0x4;

// The register takes several words in one write: each is a bit of its own.
constexpr bool IsOneBit(std::uint32_t w) {
    return w != 0 && (w & (w - 1)) == 0;
}
static_assert(IsOneBit(kDoorbellCommand) && IsOneBit(kDoorbellConsole) &&
              IsOneBit(kDoorbellHostIrq));
static_assert((kDoorbellCommand | kDoorbellConsole | kDoorbellHostIrq) ==
              (kDoorbellCommand ^ kDoorbellConsole ^ kDoorbellHostIrq));
// The words of the card's register: 1, 2048 and 4.
static_assert(kDoorbellCommand == 1 && kDoorbellConsole == 2048 && kDoorbellHostIrq == 4);

}  // namespace zmu::wire
