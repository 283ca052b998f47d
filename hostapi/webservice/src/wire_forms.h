// What the serializers of our own (serializers.cpp) share with their tests and the test service:
// the bounds on what a message may make its reader allocate, the allowance a context may set on
// it, and the parsing of a SOAP-encoded array's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct soap;

namespace zmu::zmut5x {

// A reply longer than this is not read to its end (the call fails); the same bound holds for the
// items of one array and for one string or base64 text.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{64} << 20;

// "SOAP-ENC:arrayType" of an array element: the item type and, when the brackets hold sizes, the
// number of items (the product of the dimensions). Refused (nullopt): no brackets, a size that is
// not a decimal number, a product beyond INT32_MAX.
// What reading a message allocates beyond its text is asked of the context's taker before it is
// allocated: an array's items as far as the items the message carries reach (at their size), and a
// fixed amount for every independent element and every directory entry. A taker that refuses ends
// the read with SOAP_EOM. A context without a taker allows all within the bounds above.
using DecodeTaker = bool (*)(struct soap* soap, std::size_t bytes);
inline constexpr std::size_t kIndependentElementCost =
    1024;  // the largest structure and its id entry
// Sets the context's taker (contexts copied from it share it); false when memory ran out.
bool SetDecodeTaker(struct soap* soap, DecodeTaker taker);
// Asks the context's taker for `bytes`; false (soap->error SOAP_EOM) when it refuses.
bool TakeDecoded(struct soap* soap, std::size_t bytes);

struct ArrayType {
    std::string item_type;
    std::optional<std::int64_t> size;
};
std::optional<ArrayType> ParseArrayType(std::string_view text);

// "SOAP-ENC:offset" ("[n]"): the offset of the first item; 0 when absent or empty.
std::optional<std::int64_t> ParseArrayOffset(std::string_view text);

}  // namespace zmu::zmut5x
