// Reading boot keys: the board's environment store with the conversions the run-time uses.
// Integers are read like the kernel's unsigned conversion with base detection ("0x" hexadecimal,
// a leading 0 octal, else decimal; conversion stops at the first non-digit; 32-bit wrap).
// Decimal numbers are read without the locale: an optional sign, digits with an optional
// fraction and exponent; conversion stops at the first character that does not fit.
#pragma once

#include <cstdint>
#include <optional>

namespace zmu::runtime {

// The value of a key, or null.
const char* BootKey(const char* name);
// The key name followed by the axis index ("%s%i"), or null.
const char* BootKeyAxis(const char* name, int axis);

// The integer value of a text (0 when nothing converts).
std::uint32_t BootKeyNumber(const char* text);
// The decimal value of a text: 0.0 when nothing converts, nothing when the value is not finite
// (out of the range of a double).
std::optional<double> BootKeyDecimal(const char* text);

// Integer keys with a default for a missing key.
std::int32_t BootKeyInt(const char* name, std::int32_t absent);
std::int32_t BootKeyAxisInt(const char* name, int axis, std::int32_t absent);
// A decimal per-axis key; a missing key or a value that is not finite gives `absent`.
double BootKeyAxisDouble(const char* name, int axis, double absent);

}  // namespace zmu::runtime
