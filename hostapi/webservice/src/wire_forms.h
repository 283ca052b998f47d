// What the serializers of our own (serializers.cpp) share with their tests: the bounds on what a
// reply may make the library allocate, and the parsing of a SOAP-encoded array's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zmu::zmut5x {

// A reply longer than this is not read to its end (the call fails); the same bound holds for the
// items of one array and for one string or base64 text.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{64} << 20;

// "SOAP-ENC:arrayType" of an array element: the item type and, when the brackets hold sizes, the
// number of items (the product of the dimensions). Refused (nullopt): no brackets, a size that is
// not a decimal number, a product beyond INT32_MAX.
struct ArrayType {
    std::string item_type;
    std::optional<std::int64_t> size;
};
std::optional<ArrayType> ParseArrayType(std::string_view text);

// "SOAP-ENC:offset" ("[n]"): the offset of the first item; 0 when absent or empty.
std::optional<std::int64_t> ParseArrayOffset(std::string_view text);

}  // namespace zmu::zmut5x
