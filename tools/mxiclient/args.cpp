/*
 * Turns the argument strings into a Command, or into an error text for the first argument that
 * does not parse. ParseCommandLine reads the options first, then either the word bench with a
 * count or a command number with typed parameters, and hands the pieces to the smaller parsers.
 * Those report failure as an empty optional without a reason; ParseCommandLine adds the wording.
 * No state is kept between calls.
 */
#include "args.h"

#include <charconv>

namespace mxiclient {

namespace {

// Accepts the text only if the number uses all of it: from_chars stops at the first character it
// cannot use, so "12a" leaves p before end. With an unsigned T a minus sign is refused too, and a
// value too large for T comes back as an error.
template <class T>
std::optional<T> Whole(std::string_view text, int base = 10) {
    T v{};
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v, base);
    if (ec != std::errc() || p != end || text.empty()) return std::nullopt;
    return v;
}

}  // namespace

// The sign is taken off before the base is chosen, so "-0x10" is read as -16. A second minus is
// refused by the unsigned parse.
std::optional<std::int32_t> ParseInt(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    std::optional<std::uint64_t> v;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        v = Whole<std::uint64_t>(text.substr(2), 16);
    } else {
        v = Whole<std::uint64_t>(text);
    }
    if (!v) return std::nullopt;
    // The limits differ by sign: a negative number may go down to -2147483648, a positive one up
    // to 4294967295, which wraps to -1.
    if (negative ? *v > 0x80000000ull : *v > 0xFFFFFFFFull) return std::nullopt;
    // For "-5", 0 - 5 in 64 bits is 0xFFFFFFFFFFFFFFFB; cutting it to 32 bits leaves 0xFFFFFFFB,
    // which is -5.
    const auto bits = static_cast<std::uint32_t>(negative ? 0 - *v : *v);
    return static_cast<std::int32_t>(bits);
}

std::optional<double> ParseDouble(std::string_view text) {
    // from_chars takes no leading plus, so it is removed here.
    if (text.starts_with('+')) text.remove_prefix(1);
    double v = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || p != end || text.empty()) return std::nullopt;
    return v;
}

std::optional<Param> ParseParam(std::string_view text) {
    if (text.size() < 2 || text[1] != ':') return std::nullopt;
    // May be empty: "s:" is a valid empty text, while "i:" and "d:" fail in their number parsers.
    const std::string_view value = text.substr(2);
    switch (text[0]) {
        case 'i':
            if (const auto v = ParseInt(value)) return IntParam{*v};
            return std::nullopt;
        case 'd':
            if (const auto v = ParseDouble(value)) return DoubleParam{*v};
            return std::nullopt;
        case 's':
            return TextParam{std::string(value)};
        default:
            return std::nullopt;
    }
}

std::optional<std::vector<ReplyItem>> ParseReplies(std::string_view list) {
    std::vector<ReplyItem> items;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        // Without a comma, find gives npos and substr takes the whole rest.
        const std::string_view item = list.substr(0, comma);
        if (item == "i") {
            items.push_back({'i', 4});
        } else if (item == "d") {
            items.push_back({'d', 8});
        } else if (item.size() > 1 && item[0] == 's') {
            const auto n = Whole<std::uint32_t>(item.substr(1));
            if (!n || *n == 0 || *n > 10244) return std::nullopt;
            items.push_back({'s', *n});
        } else {
            return std::nullopt;
        }
        // Needed for the last item: npos + 1 wraps to 0, nothing would be removed and the loop
        // would not end.
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
        if (list.empty()) return std::nullopt;  // a trailing comma
    }
    if (items.empty()) return std::nullopt;
    return items;
}

std::vector<ReplyItem> DefaultReplies(std::int32_t number) {
    switch (number) {
        case 255:
            return {{'s', 40}, {'i', 4}, {'i', 4}};
        case 251:
        case 73:
        case 74:
        case 75:
        case 76:
            return {{'i', 4}};
        case 137:
            return {{'i', 4}, {'i', 4}, {'i', 4}};
        default:
            return {};
    }
}

std::variant<Command, std::string> ParseCommandLine(const std::vector<std::string_view>& args) {
    Command c;
    bool have_card = false;
    // Outlives the option loop, since it then marks the first argument that is not an option.
    // Options after that point are not recognised.
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--card" || a == "--replies") {
            if (i + 1 >= args.size()) return std::string(a) + " needs a value";
            const std::string_view v = args[++i];
            if (a == "--card") {
                const auto n = Whole<unsigned>(v);
                if (!n) return "bad card number '" + std::string(v) + "'";
                c.card = *n;
                have_card = true;
            } else {
                c.replies = ParseReplies(v);
                if (!c.replies) return "bad reply list '" + std::string(v) + "'";
            }
        } else if (a.starts_with("--")) {
            return "unknown option '" + std::string(a) + "'";
        } else {
            break;
        }
    }
    if (!have_card) return "--card is required";
    if (i >= args.size()) return "a command number or 'bench' is required";
    if (args[i] == "bench") {
        c.bench = true;
        // Without a count the default in Command stays.
        if (i + 1 < args.size()) {
            const auto n = Whole<std::uint32_t>(args[i + 1]);
            if (!n || *n == 0) return "bad count '" + std::string(args[i + 1]) + "'";
            c.bench_count = *n;
        }
        if (i + 2 < args.size()) return "bench takes at most a count";
        return c;
    }
    const auto number = ParseInt(args[i]);
    if (!number || *number == 0) return "bad command number '" + std::string(args[i]) + "'";
    c.number = *number;
    for (++i; i < args.size(); ++i) {
        auto p = ParseParam(args[i]);
        if (!p) return "bad parameter '" + std::string(args[i]) + "' (i:INT, d:DOUBLE or s:TEXT)";
        c.params.push_back(std::move(*p));
    }
    return c;
}

std::string FormatDouble(double v) {
    char buf[64];
    // Without a format or precision to_chars writes the shortest text that reads back exactly, at
    // most 24 characters for a double.
    const auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, p) : std::string("?");
}

}  // namespace mxiclient
