/*
 * Looks up keys in the board's environment store and turns their text into numbers. The typed
 * readers fetch the text with BootKey or BootKeyAxis, then convert it, and fall back to the
 * caller's default when the key is missing.
 */
#include "config/bootkeys.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zmu/board/bootenv.h"

namespace zmu::runtime {

const char* BootKey(const char* name) {
    return zmu::board::zmu_prom_getenv(name);
}

const char* BootKeyAxis(const char* name, int axis) {
    char key[96];
    const int n = std::snprintf(key, sizeof key, "%s%i", name, axis);
    // A key cut off to fit the buffer could match a different key, so it counts as missing.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof key) return nullptr;
    return BootKey(key);
}

std::uint32_t BootKeyNumber(const char* text) {
    return text == nullptr ? 0 : zmu::board::simple_strtoul(text, nullptr, 0);
}

std::optional<double> BootKeyDecimal(const char* text) {
    if (text == nullptr) return 0.0;
    const char* p = text;
    const char* end = text + std::strlen(text);
    bool negative = false;
    // The sign is taken off here because from_chars accepts no leading plus. A second sign, as in
    // "+-5", fails the next check and gives 0.0.
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // Only a digit or a decimal point may start the number: no "inf", "nan" or hexadecimal.
    if (p == end || !(std::isdigit(static_cast<unsigned char>(*p)) || *p == '.')) return 0.0;
    double value = 0.0;
    const auto r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) return 0.0;
    if (r.ec == std::errc::result_out_of_range || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

std::int32_t BootKeyInt(const char* name, std::int32_t absent) {
    const char* v = BootKey(name);
    return v ? static_cast<std::int32_t>(BootKeyNumber(v)) : absent;
}

std::int32_t BootKeyAxisInt(const char* name, int axis, std::int32_t absent) {
    const char* v = BootKeyAxis(name, axis);
    return v ? static_cast<std::int32_t>(BootKeyNumber(v)) : absent;
}

double BootKeyAxisDouble(const char* name, int axis, double absent) {
    const char* v = BootKeyAxis(name, axis);
    if (v == nullptr) return absent;
    // Text such as "1e400" gives the default, but text without a number, such as "abc", gives 0.0.
    return BootKeyDecimal(v).value_or(absent);
}

}  // namespace zmu::runtime
