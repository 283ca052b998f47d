// Seam: the machine functions start-up and the controller reset use (LEDs, the interrupt line to
// the host, task control). The machine-function issue replaces this file with the whole set.
#pragma once

#include <cstdint>

// Switches the red, yellow and green LED dark (one read-modify-write each), then drops the line
// to the host.
void LedsOff();
// v = 1 drops the interrupt line to the host; any other value raises it.
void MFWrIrqPc(std::int32_t v);
// Task control codes 57 to 60, 209 to 213 and 2052; any other code is reported and ignored.
std::int32_t MFCncTaskControl(std::int32_t code, std::int32_t task);
