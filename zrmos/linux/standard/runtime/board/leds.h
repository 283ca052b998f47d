// The board's three LEDs on the CPLD and the processor's interrupt line to the host: what the
// machine functions, the dispatcher and the controller reset switch.
#pragma once

#include <cstdint>

namespace zmu::runtime {

// ---- LEDs and the interrupt line to the host ---------------------------------------------

// v = 1 switches the LED dark, any other value lights it.
void MFWrLedGn(std::int32_t v);
void MFWrLedYl(std::int32_t v);
void MFWrLedRd(std::int32_t v);
// 1 while the LED is dark.
std::int32_t MFRdLedGn();
std::int32_t MFRdLedYl();
std::int32_t MFRdLedRd();
// v = 1 drops the interrupt line to the host; any other value raises it.
void MFWrIrqPc(std::int32_t v);
// 1 while the line is dropped, 0 while it is raised.
std::int32_t MFRdIrqPc();
// Red, yellow and green dark (one read-modify-write each), then the line dropped. Called by the
// controller reset, also outside mxi_mutex.
void LedsOff();

}  // namespace zmu::runtime
