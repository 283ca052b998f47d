// The command line of mxiclient:
//
//   mxiclient --card N [--replies LIST] NUMBER [i:INT|d:DOUBLE|s:TEXT]...
//   mxiclient --card N bench [COUNT]
//
// Parameters go into the command data in the order given: i: an int32 (decimal or 0x hex, a
// value up to 0xFFFFFFFF wraps to 32 bits), d: a double, s: the text with its NUL (alignment 1).
// LIST names the reply items, comma-separated: i an int32, d a double, sN a text of N bytes.
// Numbers are read without the locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mxiclient {

struct IntParam {
    std::int32_t value;
};
struct DoubleParam {
    double value;
};
struct TextParam {
    std::string text;
};
using Param = std::variant<IntParam, DoubleParam, TextParam>;

struct ReplyItem {
    char kind;           // 'i', 'd' or 's'
    std::size_t length;  // bytes of a text
    friend bool operator==(const ReplyItem&, const ReplyItem&) = default;
};

struct Command {
    unsigned card = 0;
    bool bench = false;
    std::uint32_t bench_count = 10000;
    std::int32_t number = 0;
    std::vector<Param> params;
    std::optional<std::vector<ReplyItem>> replies;  // nothing: the default list of the number
};

// The parsed command line, or an error text.
std::variant<Command, std::string> ParseCommandLine(const std::vector<std::string_view>& args);

std::optional<std::int32_t> ParseInt(std::string_view text);
std::optional<double> ParseDouble(std::string_view text);
std::optional<Param> ParseParam(std::string_view text);
std::optional<std::vector<ReplyItem>> ParseReplies(std::string_view list);

// The replies printed when no list is given: the status commands whose answer is fixed
// (255 the OS information block, 251 the sample time, 137 the cycle times, 73 to 76 the LEDs
// and the line to the host); none for any other number.
std::vector<ReplyItem> DefaultReplies(std::int32_t number);

// A double as the shortest text that reads back to the same value.
std::string FormatDouble(double v);

}  // namespace mxiclient
