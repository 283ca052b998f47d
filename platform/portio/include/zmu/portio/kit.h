// Port access in place of the real-time kit's user library, for the byte-link library ZMUT4.
//
// The kit offers six operations: open and close its driver, the text of an error code, the claim
// of an I/O port range, and the read and write of one port byte. Here the ports are those of the
// simulated link adapters (adapter.h): a claim of a 32-port range attaches the adapter at that
// base (it fails when no adapter with a live owner is there), and port reads and writes reach the
// claimed adapter; ports outside every claimed range read 0xFF and take writes without effect.
// A claim made again attaches afresh, so a controller program restarted on the same base is
// found. `Idle` is the kit's sleep: it sleeps until the adapter of a port moves or the time
// passes, so a caller that waits for a byte wakes as soon as one comes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zmu::portio {

// Error codes of the kit (what its error text tells).
inline constexpr std::int32_t kKitNoAdapter = 0x20000002;  // no adapter answers at the range
inline constexpr std::int32_t kKitBadRange = 0x20000003;   // not a 32-port range at a valid base
inline constexpr std::int32_t kKitNotOpen = 0x20000004;    // the driver is not open

struct KitServices {
    std::int32_t (*open)();  // 0 on success
    void (*close)();
    std::string (*error_text)(std::int32_t code);
    // First port, count 32, flags (0x10000 as the library passes); 0 on success.
    std::int32_t (*claim)(std::uint32_t first, std::uint32_t count, std::uint32_t flags);
    std::uint8_t (*in)(std::uint32_t port);
    void (*out)(std::uint32_t port, std::uint8_t value);
    void (*idle)(std::uint32_t port, std::chrono::microseconds limit);
};

// The kit over the simulated adapters.
const KitServices& Kit();

}  // namespace zmu::portio
