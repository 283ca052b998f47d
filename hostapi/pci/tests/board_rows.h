// The two-table machinery of the end-to-end command tests: a host table (each export's call, the
// items the caller passed, how its outputs follow from the controller's replies) and a
// controller table (the items each handler reads and replies, its answer), joined over the board
// program's link trace (--mxi-trace).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "board_session.h"

namespace zmut5_test {

// ---- Items --------------------------------------------------------------------------------------

struct Expected {
    int alignment;
    Bytes bytes;
    bool any = false;  // a word the controller reads and does not use: any content
};

template <class T>
inline Bytes B(const T& v) {
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

inline Bytes Raw(const void* p, std::size_t n) {
    const auto* u = static_cast<const std::uint8_t*>(p);
    return Bytes(u, u + n);
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline Expected I(std::int32_t v) {
    return {4, B(v)};
}
inline Expected D(double v) {
    return {8, B(v)};
}
inline Expected H(std::uint16_t v) {
    return {2, B(v)};
}
inline Expected Blk(int alignment, const void* p, std::size_t n) {
    return {alignment, Raw(p, n)};
}
inline Expected AnyWord() {
    return {4, Bytes(4), true};
}

// ---- The controller's table: what each handler reads and replies --------------------------------

enum class Answer { echo, none, refused, any };  // any: the echo or another answer (kind Z)

struct Layout {
    std::vector<std::pair<int, int>> in;  // alignment, size (-1: any size)
    std::vector<std::pair<int, int>> out;
    Answer answer;
};

// Commands the dispatcher has no handler for read nothing and answer -1.
inline const Layout kUnknown{{}, {}, Answer::refused};

// ---- The host's table: the call, what it passed, what it must get ------------------------------

struct Got {
    std::int32_t result = 0;
    Bytes outputs;
    bool operator==(const Got&) const = default;
};

inline void PrintTo(const Got& g, std::ostream* os) {
    *os << "result " << g.result << ", " << g.outputs.size() << " bytes:";
    for (std::size_t i = 0; i < g.outputs.size() && i < 48; ++i) *os << ' ' << int(g.outputs[i]);
}

inline Bytes Out(const TraceLine& l, std::size_t i) {
    return i < l.out.size() ? l.out[i].bytes : Bytes{};
}

inline std::int32_t OutInt(const TraceLine& l, std::size_t i) {
    std::int32_t v = 0;
    const Bytes b = Out(l, i);
    if (b.size() == 4) std::memcpy(&v, b.data(), 4);
    return v;
}

struct Row {
    const char* name;
    std::int32_t number;
    std::vector<Expected> passed;
    std::function<Got()> call;
    std::function<Got(const TraceLine&)> expected;
    std::optional<Layout> layout = std::nullopt;  // where the command's layout depends on its data
};

// What the caller gets: a result and no outputs.
inline std::function<Got(const TraceLine&)> Returns(std::int32_t result) {
    return [result](const TraceLine&) { return Got{result, {}}; };
}
// A result and the reply items `first` to `last` as the outputs.
inline std::function<Got(const TraceLine&)> Replies(std::int32_t result, std::size_t first,
                                                    std::size_t last) {
    return [=](const TraceLine& l) {
        Bytes b;
        for (std::size_t i = first; i <= last; ++i) {
            const Bytes o = Out(l, i);
            b.insert(b.end(), o.begin(), o.end());
        }
        return Got{result, b};
    };
}

template <class T>
inline Got Value(std::int32_t result, const T& v) {
    return {result, B(v)};
}

// The items read must be the controller's layout and the caller's bytes.
inline void ExpectParsed(const Row& row, const TraceLine& line, const Layout& layout) {
    ASSERT_EQ(line.in.size(), layout.in.size()) << "items the controller read";
    ASSERT_EQ(line.in.size(), row.passed.size()) << "items the caller passed";
    for (std::size_t i = 0; i < line.in.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_EQ(line.in[i].alignment, layout.in[i].first);
        if (layout.in[i].second >= 0) {
            EXPECT_EQ(static_cast<int>(line.in[i].bytes.size()), layout.in[i].second);
        }
        EXPECT_EQ(line.in[i].alignment, row.passed[i].alignment);
        if (!row.passed[i].any) {
            EXPECT_EQ(line.in[i].bytes, row.passed[i].bytes);
        }
    }
    ASSERT_EQ(line.out.size(), layout.out.size()) << "items the controller replied";
    for (std::size_t i = 0; i < line.out.size(); ++i) {
        EXPECT_EQ(line.out[i].alignment, layout.out[i].first) << "reply " << i;
        if (layout.out[i].second >= 0) {
            EXPECT_EQ(static_cast<int>(line.out[i].bytes.size()), layout.out[i].second)
                << "reply " << i;
        }
    }
    switch (layout.answer) {
        case Answer::echo:
            EXPECT_EQ(line.result, line.number);
            break;
        case Answer::none:
            EXPECT_FALSE(line.result.has_value()) << *line.result;
            break;
        case Answer::refused:
            EXPECT_EQ(line.result, -1);
            break;
        case Answer::any:
            EXPECT_TRUE(line.result.has_value() && *line.result != 0);
            break;
    }
}

}  // namespace zmut5_test
