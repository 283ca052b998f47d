// Locale-free number texts and small string helpers of the console programs.
#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace zmu::sysdata::text {

inline char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string ToUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = AsciiUpper(c);
    return out;
}

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

inline bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The leading decimal number of a text, as the C library's atof reads it but without the
// locale: leading white space and a sign are allowed, anything after the number is ignored,
// and a text without a number gives 0.
inline double LeadingDouble(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    double value = 0.0;
    const auto result =
        std::from_chars(s.data() + i, s.data() + s.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity, or zero for a negative exponent.
        const std::string_view matched(s.data() + i,
                                       static_cast<std::size_t>(result.ptr - s.data()) - i);
        const std::size_t e = matched.find_first_of("eE");
        const bool tiny =
            e != std::string_view::npos && e + 1 < matched.size() && matched[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc{}) {
        value = 0.0;
    }
    return negative ? -value : value;
}

// "%.Nf" of a double, without the locale.
inline std::string Fixed(double value, int precision) {
    char buf[400];
    const auto result =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    return result.ec == std::errc{} ? std::string(buf, result.ptr) : std::string("?");
}

}  // namespace zmu::sysdata::text
