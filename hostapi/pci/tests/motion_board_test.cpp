// Every motion export of libzmut5.so end to end through the board program zmuboard, joined with
// two tables written independently (the machinery of board_rows.h):
//
// - the host's table (Rows): the call, the values the caller passed in the order they go on the
//   wire, the wait kind, and which reply is the caller's output;
// - the controller's table (kParse): for each command number the items its handler reads and
//   replies and its answer, as the dispatcher lays the motion commands out.
//
// For every export the controller must have read exactly the caller's values (the bytes of its
// items in order equal the caller's bytes, each item where the controller's layout puts it) and
// the caller must have got exactly what the controller replied. Each export runs while the board
// program is stopped: one of a waiting kind (W, C, Z) must not return until the controller has run
// its command, an N export must return at once; every read gets a value of its own. A command the
// controller does not serve yet is marked in the controller's table: it reads nothing and answers
// -1, and the mark fails the test as soon as the controller serves the command.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board_rows.h"
#include "zmu/simboard/vcard.h"
#include "zmu/wire/axiscom.h"
#include "zmu/wire/gdc.h"
#include "zmu/wire/mxidev.h"
#include "zmu/wire/sysglobal.h"

namespace {

using namespace zmut5_test;

// ---- The controller's table --------------------------------------------------------------------

// The axis list as the dispatcher reads it: the count word, then the entries as one item; or,
// for the jogs, spooler and point commands, the whole list (with its extra words) as one item.
constexpr std::pair<int, int> kCount{4, 4};
constexpr std::pair<int, int> kEntries{4, -1};
constexpr std::pair<int, int> kWholeList{4, -1};
// One item of any size with the given alignment (per-axis doubles, a point block).
constexpr std::pair<int, int> kDoubles{8, -1};

Layout ListOnly(Answer a) {
    return {{kCount, kEntries}, {}, a};
}

const Layout kWriteAxisDouble{{{4, 4}, {8, 8}}, {}, Answer::echo};
const Layout kReadAxisDouble{{{4, 4}}, {{8, 8}}, Answer::echo};
const Layout kReadDouble{{}, {{8, 8}}, Answer::echo};

const std::map<std::int32_t, Layout> kParse = {
    {9, kWriteAxisDouble},
    {31, ListOnly(Answer::none)},
    {32, ListOnly(Answer::none)},
    {2004, ListOnly(Answer::none)},
    {33, ListOnly(Answer::echo)},
    {34, {{}, {}, Answer::echo}},
    {35, {{{4, 4}}, {}, Answer::none}},
    {83, ListOnly(Answer::none)},
    // The jogs read the list as one item, then one double per axis as one block.
    {36, {{kWholeList, kDoubles}, {}, Answer::none}},
    {37, {{kWholeList, kDoubles}, {}, Answer::none}},
    {38, {{kWholeList, kDoubles}, {}, Answer::none}},
    {39, {{kWholeList}, {}, Answer::none}},
    {40, {{kWholeList}, {}, Answer::none}},
    {103, {{kWholeList}, {}, Answer::none}},
    {2090, ListOnly(Answer::none)},
    // Path moves: the list, the 24-byte or 48-byte record, the per-axis doubles.
    {41, {{kCount, kEntries, {8, 24}, kDoubles}, {}, Answer::none}},
    {42, {{kCount, kEntries, {8, 24}, kDoubles}, {}, Answer::none}},
    {47, {{kCount, kEntries, {8, 24}, kDoubles}, {}, Answer::none}},
    {48, {{kCount, kEntries, {8, 24}, kDoubles}, {}, Answer::none}},
    {43, {{kCount, kEntries, {8, 48}}, {}, Answer::none}},
    {44, {{kCount, kEntries, {8, 48}}, {}, Answer::none}},
    {49, {{kCount, kEntries, {8, 48}}, {}, Answer::none}},
    {50, {{kCount, kEntries, {8, 48}}, {}, Answer::none}},
    {45, {{kCount, kEntries, {8, 48}, kDoubles}, {}, Answer::none}},
    {46, {{kCount, kEntries, {8, 48}, kDoubles}, {}, Answer::none}},
    {51, {{kCount, kEntries, {8, 48}, kDoubles}, {}, Answer::none}},
    {52, {{kCount, kEntries, {8, 48}, kDoubles}, {}, Answer::none}},
    {111, {{kCount, kEntries, {8, 80}}, {}, Answer::none}},
    {2012, {{kCount, kEntries, {8, 80}}, {}, Answer::none}},
    {2013, {{kCount, kEntries, {8, 80}}, {}, Answer::none}},
    {2014, {{kCount, kEntries, {8, 80}}, {}, Answer::none}},
    // Spooler control and functions.
    {53, {{kWholeList}, {}, Answer::none}},
    {54, {{kWholeList}, {}, Answer::none}},
    {55, {{kWholeList}, {}, Answer::none}},
    {102, {{kWholeList}, {}, Answer::none}},
    {112, {{kWholeList, {4, 4}, {8, 8}}, {}, Answer::none}},
    {122, {{kWholeList, {8, 8}}, {}, Answer::none}},
    // Point tables: the axis, the count, (the third word,) the points as one block.
    {96, {{{4, 4}, {4, 4}, kDoubles}, {}, Answer::none}},
    {99, {{{4, 4}, {4, 4}, kDoubles}, {}, Answer::none}},
    {120, {{{4, 4}, {4, 4}, {4, 4}, kDoubles}, {}, Answer::none}},
    {121, {{{4, 4}, {4, 4}, {4, 4}, kDoubles}, {}, Answer::none}},
    // Zero point, jerk and offsets of an axis.
    {2000, kWriteAxisDouble},
    {2009, kWriteAxisDouble},
    {2010, kWriteAxisDouble},
    {116, kWriteAxisDouble},
    {117, kReadAxisDouble},
    {118, kWriteAxisDouble},
    {119, kReadAxisDouble},
    {2030, kWriteAxisDouble},
    {2031, kReadAxisDouble},
    {2087, kWriteAxisDouble},
    {2088, kReadAxisDouble},
    // Path values of the controller: the value alone.
    {81, {{{8, 8}}, {}, Answer::none}},
    {82, kReadDouble},
    {2074, kReadDouble},
    {2075, {{{8, 8}}, {}, Answer::echo}},
    {2603, {{{8, 8}}, {}, Answer::echo}},
    {2604, kReadDouble},
    {2605, {{{8, 8}}, {}, Answer::echo}},
    {2606, kReadDouble},
    {2607, {{{8, 8}}, {}, Answer::echo}},
    {2608, kReadDouble},
    {2123, {{{8, 8}}, {}, Answer::echo}},
    {2124, kReadDouble},
};

// Commands this controller does not serve (yet): it reads nothing and answers -1. The path jerk
// has no command on the controller at all.
const std::set<std::int32_t> kNotServed = {2061, 2062};

Layout LayoutOf(std::int32_t n) {
    if (kNotServed.count(n) != 0) return kUnknown;
    const auto l = kParse.find(n);
    return l != kParse.end() ? l->second : kUnknown;
}

// ---- The host's table
// ----------------------------------------------------------------------------

// How the caller's result follows from the controller's answer: the wait kind, and for
// WaitStatus a W wait whose status is returned.
enum class Kind { N, W, C, Z, WaitStatus };

// A chained line whose count word has bit 31: the line index word follows the list.
const Layout kLineWithIndex{{kCount, kEntries, {4, 4}, {8, 24}, kDoubles}, {}, Answer::none};

struct MotionRow {
    const char* name;
    std::int32_t number;
    Kind kind;
    Bytes passed;  // the caller's values in wire order, without gaps
    std::function<Got()> call;
    bool reads_value = false;        // the caller's output is reply item 0 (a double)
    std::optional<Layout> layout{};  // where the count word's flags change the layout
};

Bytes Ints(std::initializer_list<std::int32_t> words) {
    Bytes b;
    for (std::int32_t w : words) {
        const Bytes x = B(w);
        b.insert(b.end(), x.begin(), x.end());
    }
    return b;
}
Bytes Dbls(std::initializer_list<double> values) {
    Bytes b;
    for (double v : values) {
        const Bytes x = B(v);
        b.insert(b.end(), x.begin(), x.end());
    }
    return b;
}

// What the caller must get: the result from the kind and the answer, and for the reads the value
// replied (0 when the command failed).
Got ExpectedGot(const MotionRow& row, const TraceLine& l) {
    const std::int32_t answer = l.result.value_or(0);
    const bool echoed = l.result == l.number;
    std::int32_t result = 1;
    switch (row.kind) {
        case Kind::N:
        case Kind::C:
            result = 1;
            break;
        case Kind::W:
            result = echoed ? 1 : answer;
            break;
        case Kind::Z:
        case Kind::WaitStatus:
            result = echoed ? 0 : answer;
            break;
    }
    if (!row.reads_value) return {result, {}};
    return {result, echoed ? Out(l, 0) : B(0.0)};
}

constexpr double kValue = 0.75;

// Path array: element k = 10 + k / 8.
double P(int k) {
    return 10.0 + k / 8.0;
}
double* Path() {
    static double p[40];
    for (int k = 0; k < 40; ++k) p[k] = P(k);
    return p;
}
std::int32_t* List(std::initializer_list<std::int32_t> words) {
    static std::int32_t l[32];
    std::copy(words.begin(), words.end(), l);
    return l;
}
ZmuAxisRecord* Records() {
    static ZmuAxisRecord r[26];
    for (int a = 0; a < 26; ++a) {
        r[a].an = a;
        r[a].tp = 0.5 * a + 0.125;
    }
    return r;
}
Got R(std::int32_t result) {
    return {result, {}};
}
template <class F>
Got ReadDouble(F f) {
    double v = -7.0;
    const std::int32_t r = f(&v);
    return {r, B(v)};
}

std::vector<MotionRow> Rows() {
    std::vector<MotionRow> rows = {
        {"rs", 34, Kind::W, {}, [] { return R(rs()); }},
        {"ra", 33, Kind::W, Ints({2, 0, 1}), [] { return R(ra(List({2, 0, 1}))); }},
        {"azo", 35, Kind::N, Ints({0}), [] { return R(azo(0)); }},
        {"RPtoDP", 2090, Kind::N, Ints({3, 0, 1, 2}), [] { return R(RPtoDP(List({3, 0, 1, 2}))); }},
        {"jr", 36, Kind::N, Cat({Ints({2, 3, 1}), Dbls({1.625, 0.625})}),
         [] { return R(jr(List({2, 3, 1}), Records())); }},
        {"ja", 37, Kind::N, Cat({Ints({1, 2}), Dbls({1.125})}), [] { return R(ja(List({1, 2}), Records())); }},
        {"jhi", 38, Kind::N, Cat({Ints({1, 0}), Dbls({0.125})}), [] { return R(jhi(List({1, 0}), Records())); }},
        {"js", 103, Kind::N, Ints({3, 1, 2, 3}), [] { return R(js(List({3, 1, 2, 3}))); }},
        {"mlr", 41, Kind::N, Cat({Ints({2, 3, 1}), Dbls({P(0), P(1), P(2), P(6), P(4)})}),
         [] { return R(mlr(List({2, 3, 1}), Path())); }},
        {"mla", 42, Kind::N, Cat({Ints({1, 2}), Dbls({P(0), P(1), P(2), P(5)})}),
         [] { return R(mla(List({1, 2}), Path())); }},
        {"smlr", 47, Kind::N, Cat({Ints({1, 0}), Dbls({P(0), P(1), P(2), P(3)})}),
         [] { return R(smlr(List({1, 0}), Path())); }},
        {"smla", 48, Kind::N, Cat({Ints({2, 0, 1}), Dbls({P(0), P(1), P(2), P(3), P(4)})}),
         [] { return R(smla(List({2, 0, 1}), Path())); }},
        {"smlai", 48, Kind::N, Cat({Ints({static_cast<std::int32_t>(0x80000001u), 2, 77}), Dbls({P(0), P(1), P(2), P(5)})}),
         [] { return R(smlai(List({1, 2, 0}), Path(), 77)); }, false, kLineWithIndex},
        {"smlri", 47, Kind::N, Cat({Ints({static_cast<std::int32_t>(0x80000001u), 3, 78}), Dbls({P(0), P(1), P(2), P(6)})}),
         [] { return R(smlri(List({1, 3, 0}), Path(), 78)); }, false, kLineWithIndex},
        {"mcr", 43, Kind::N, Cat({Ints({2, 0, 1}), Dbls({P(0), P(1), P(2), P(3), P(4), P(5)})}),
         [] { return R(mcr(List({2, 0, 1}), Path())); }},
        {"mca", 44, Kind::N, Cat({Ints({2, 1, 2}), Dbls({P(0), P(1), P(2), P(3), P(4), P(5)})}),
         [] { return R(mca(List({2, 1, 2}), Path())); }},
        {"smcr", 49, Kind::N, Cat({Ints({2, 0, 1}), Dbls({P(0), P(1), P(2), P(3), P(4), P(5)})}),
         [] { return R(smcr(List({2, 0, 1}), Path())); }},
        {"smca", 50, Kind::N, Cat({Ints({2, 0, 1}), Dbls({P(0), P(1), P(2), P(3), P(4), P(5)})}),
         [] { return R(smca(List({2, 0, 1}), Path())); }},
        {"mhr", 45, Kind::N, Cat({Ints({3, 0, 1, 3}), Dbls({P(0), P(1), P(2), P(3), P(4), P(5), P(6), P(7), P(9)})}),
         [] { return R(mhr(List({3, 0, 1, 3}), Path())); }},
        {"mha", 46, Kind::N, Cat({Ints({3, 0, 1, 2}), Dbls({P(0), P(1), P(2), P(3), P(4), P(5), P(6), P(7), P(8)})}),
         [] { return R(mha(List({3, 0, 1, 2}), Path())); }},
        {"smhr", 51, Kind::N, Cat({Ints({3, 0, 1, 2}), Dbls({P(0), P(1), P(2), P(3), P(4), P(5), P(6), P(7), P(8)})}),
         [] { return R(smhr(List({3, 0, 1, 2}), Path())); }},
        {"smha", 52, Kind::N, Cat({Ints({3, 0, 1, 2}), Dbls({P(0), P(1), P(2), P(3), P(4), P(5), P(6), P(7), P(8)})}),
         [] { return R(smha(List({3, 0, 1, 2}), Path())); }},
        {"mca3d", 111, Kind::N, Cat({Ints({3, 0, 1, 2}), Dbls({P(0), P(1), P(2), P(3), P(4), P(5), P(6), P(7), P(8), P(9)})}),
         [] { return R(mca3d(List({3, 0, 1, 2}), Path())); }},
        {"mcr3d", 2012, Kind::N, Cat({Ints({3, 0, 1, 2}), Dbls({P(0), P(1), P(2), P(3), P(4), P(5), P(6), P(7), P(8), P(9)})}),
         [] { return R(mcr3d(List({3, 0, 1, 2}), Path())); }},
        {"smca3d", 2013, Kind::N, Cat({Ints({3, 0, 1, 2}), Dbls({P(0), P(1), P(2), P(3), P(4), P(5), P(6), P(7), P(8), P(9)})}),
         [] { return R(smca3d(List({3, 0, 1, 2}), Path())); }},
        {"smcr3d", 2014, Kind::N, Cat({Ints({3, 0, 1, 2}), Dbls({P(0), P(1), P(2), P(3), P(4), P(5), P(6), P(7), P(8), P(9)})}),
         [] { return R(smcr3d(List({3, 0, 1, 2}), Path())); }},
        {"ssf", 112, Kind::N, Cat({Ints({1, 2, 7}), Dbls({1.5})}), [] { return R(ssf(2, 7, 1.5)); }},
        {"ssfi", 112, Kind::N, Cat({Ints({static_cast<std::int32_t>(0x80000001u), 2, 9, 7}), Dbls({1.5})}),
         [] { return R(ssfi(2, 7, 1.5, 9)); }},
        {"ssfn", 112, Kind::N, Cat({Ints({2, 0, 3, 8}), Dbls({-1.0})}), [] { return R(ssfn(List({2, 0, 3}), 8, -1.0)); }},
        {"ssfni", 112, Kind::N, Cat({Ints({static_cast<std::int32_t>(0x80000002u), 0, 3, 4, 8}), Dbls({-1.0})}),
         [] { return R(ssfni(List({2, 0, 3, 0}), 8, -1.0, 4)); }},
        {"sstvl", 122, Kind::N, Cat({Ints({2, 0, 1}), Dbls({2.5})}), [] { return R(sstvl(List({2, 0, 1}), 2.5)); }},
        {"spd", 96, Kind::N, Cat({Ints({1, 3}), Dbls({0.5, 1.0, 1.5})}),
         [] { double p[3] = {0.5, 1.0, 1.5}; return R(spd(1, 3, p)); }},
        {"spda", 120, Kind::N, Cat({Ints({1, 2, 11}), Dbls({0.5, 1.0})}),
         [] { double p[2] = {0.5, 1.0}; return R(spda(1, 2, p, 11)); }},
        {"spdr", 121, Kind::N, Cat({Ints({2, 2, 12}), Dbls({-0.5, -1.0})}),
         [] { double p[2] = {-0.5, -1.0}; return R(spdr(2, 2, p, 12)); }},
        {"spvtd", 99, Kind::N, Cat({Ints({3, 1}), Dbls({4.0, 0.25, 0.5})}),
         [] { double p[3] = {4.0, 0.25, 0.5}; return R(spvtd(3, 1, p)); }},
        {"ssms", 53, Kind::N, Ints({2, 0, 1}), [] { return R(ssms(List({2, 0, 1}))); }},
        {"sstps", 54, Kind::N, Ints({2, 0, 1}), [] { return R(sstps(List({2, 0, 1}))); }},
        {"sdels", 55, Kind::N, Ints({2, 0, 1}), [] { return R(sdels(List({2, 0, 1}))); }},
        {"ms", 102, Kind::N, Ints({1, 3}), [] { return R(ms(List({1, 3}))); }},
        {"utrovr", 83, Kind::N, Ints({2, 2, 3}), [] { return R(utrovr(List({2, 2, 3}))); }},
        {"shp", 9, Kind::C, Cat({Ints({2}), Dbls({1.125})}), [] { return R(shp(&Records()[2])); }},
        {"szp", 2000, Kind::N, Cat({Ints({1}), Dbls({0.0})}), [] { return R(szp(1, 0.0)); }},
        {"szpa", 2009, Kind::C, Cat({Ints({1}), Dbls({0.0})}), [] { return R(szpa(1, 0.0)); }},
        {"szpr", 2010, Kind::C, Cat({Ints({1}), Dbls({0.0})}), [] { return R(szpr(1, 0.0)); }},
    };
    // Per-axis values, then the path values: a write and the read back.
    struct Pair {
        const char* wr_name;
        std::int32_t wr;
        Kind wr_kind;
        std::int32_t (*write)(std::int32_t, double*);
        const char* rd_name;
        std::int32_t rd;
        Kind rd_kind;
        std::int32_t (*read)(std::int32_t, double*);
    };
    const Pair axis_values[] = {
        {"wrJerkRel", 116, Kind::N, wrJerkRel, "rdJerkRel", 117, Kind::W, rdJerkRel},
        {"wrJerk", 118, Kind::N, wrJerk, "rdJerk", 119, Kind::W, rdJerk},
        {"wrdpoffset", 2030, Kind::Z, wrdpoffset, "rddpoffset", 2031, Kind::Z, rddpoffset},
        {"wrdvoffset", 2087, Kind::Z, wrdvoffset, "rddvoffset", 2088, Kind::Z, rddvoffset},
    };
    // Each pair writes a value of its own, so that a read that took another command's reply
    // (or one left in the mailbox) shows.
    double own = kValue;
    for (const Pair& p : axis_values) {
        auto* write = p.write;
        auto* read = p.read;
        own += 0.125;
        rows.push_back({p.wr_name, p.wr, p.wr_kind, Cat({Ints({2}), Dbls({own})}), [write, own] {
                            double v = own;
                            return R(write(2, &v));
                        }});
        rows.push_back({p.rd_name, p.rd, p.rd_kind, Ints({2}),
                        [read] { return ReadDouble([read](double* v) { return read(2, v); }); },
                        true});
    }
    struct PathPair {
        const char* wr_name;
        std::int32_t wr;
        Kind wr_kind;
        std::int32_t (*write)(double*);
        const char* rd_name;
        std::int32_t rd;
        Kind rd_kind;
        std::int32_t (*read)(double*);
    };
    const PathPair path_values[] = {
        {"wrtrovr", 81, Kind::N, wrtrovr, "rdtrovr", 82, Kind::W, rdtrovr},
        {"wrtrovrst", 2075, Kind::Z, wrtrovrst, "rdtrovrst", 2074, Kind::WaitStatus, rdtrovrst},
        {"wrtrjerk", 2061, Kind::Z, wrtrjerk, "rdtrjerk", 2062, Kind::Z, rdtrjerk},
        {"wrtrac", 2603, Kind::Z, wrtrac, "rdtrac", 2604, Kind::Z, rdtrac},
        {"wrtrvl", 2605, Kind::Z, wrtrvl, "rdtrvl", 2606, Kind::Z, rdtrvl},
        {"wrtrtvl", 2607, Kind::Z, wrtrtvl, "rdtrtvl", 2608, Kind::Z, rdtrtvl},
        {"wrShortProfile", 2123, Kind::Z, wrShortProfile, "rdShortProfile", 2124, Kind::W,
         rdShortProfile},
    };
    for (const PathPair& p : path_values) {
        auto* write = p.write;
        auto* read = p.read;
        own += 0.125;
        rows.push_back({p.wr_name, p.wr, p.wr_kind, Dbls({own}), [write, own] {
                            double v = own;
                            return R(write(&v));
                        }});
        rows.push_back({p.rd_name, p.rd, p.rd_kind, {}, [read] { return ReadDouble(read); }, true});
    }
    // The loops and the home searches last: the path moves above ran on a standing plant.
    const std::pair<const char*, std::pair<std::int32_t, std::int32_t (*)(std::int32_t*)>> lists[] =
        {
            {"cl", {31, cl}},   {"ol", {32, ol}},   {"clv", {2004, clv}},
            {"jhl", {39, jhl}}, {"jhr", {40, jhr}},
        };
    for (const auto& [name, e] : lists) {
        auto* f = e.second;
        rows.push_back({name, e.first, Kind::N, Ints({2, 1, 3}), [f] {
                            return R(f(List({2, 1, 3})));
                        }});
    }
    return rows;
}

// The items the controller read: its layout, item by item, and together exactly the caller's
// bytes; its replies: its layout; its answer.
void ExpectParsedValues(const MotionRow& row, const TraceLine& line) {
    const Layout layout = row.layout ? *row.layout : LayoutOf(line.number);
    ASSERT_EQ(line.in.size(), layout.in.size()) << "items the controller read";
    Bytes read;
    for (std::size_t i = 0; i < line.in.size(); ++i) {
        EXPECT_EQ(line.in[i].alignment, layout.in[i].first) << "item " << i;
        if (layout.in[i].second >= 0) {
            EXPECT_EQ(static_cast<int>(line.in[i].bytes.size()), layout.in[i].second)
                << "item " << i;
        }
        read.insert(read.end(), line.in[i].bytes.begin(), line.in[i].bytes.end());
    }
    if (layout.answer != Answer::refused) {
        EXPECT_EQ(read, row.passed) << "the values the caller passed";
    }
    ASSERT_EQ(line.out.size(), layout.out.size()) << "items the controller replied";
    for (std::size_t i = 0; i < line.out.size(); ++i) {
        EXPECT_EQ(line.out[i].alignment, layout.out[i].first) << "reply " << i;
        EXPECT_EQ(static_cast<int>(line.out[i].bytes.size()), layout.out[i].second)
            << "reply " << i;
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
            EXPECT_TRUE(line.result.has_value());
            break;
    }
}

TEST(MotionOnTheBoard, EveryExportPassesWhatTheCallerGaveAndGetsWhatTheControllerReplied) {
    BoardSession board("NumberAxis=4\n");
    ASSERT_TRUE(board.ok()) << "session " << board.status() << "\n" << board.log();
    ASSERT_EQ(board.axes(), 4);
    board.NewTraceLines();  // the session start
    std::set<std::int32_t> covered;
    std::set<Bytes> replies;
    for (const MotionRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        // The export runs while the controller cannot: one that waits must not return before the
        // controller has run its command, one that does not wait must.
        const bool waits = row.kind != Kind::N;
        const auto [returned, got] = board.CallStopped(row.call, waits ? 100 : 20000);
        EXPECT_NE(returned, waits) << (waits ? "returned before the controller had run the command"
                                             : "waited for the controller");
        const std::vector<TraceLine> lines = board.NewTraceLines(1);
        ASSERT_EQ(lines.size(), 1u) << "one command per export";
        const TraceLine& line = lines[0];
        ASSERT_EQ(line.number, row.number);
        ExpectParsedValues(row, line);
        EXPECT_EQ(got, ExpectedGot(row, line));
        if (row.reads_value && !Out(line, 0).empty()) {
            EXPECT_TRUE(replies.insert(Out(line, 0)).second) << "every read has a reply of its own";
        }
        covered.insert(row.number);
    }
    for (const auto& [number, layout] : kParse) EXPECT_EQ(covered.count(number), 1u) << number;
}

}  // namespace

namespace {

// The example pci_motion on the board's plant: three servo axes closed, jogged and moved to
// absolute targets through the motion exports; each ends within one increment of its target.
TEST(MotionOnTheBoard, AHostProgramMovesThreeAxesOfThePlant) {
    zmut5_test::BoardSession board("NumberAxis=3\n");
    ASSERT_TRUE(board.ok()) << "session " << board.status() << "\n" << board.log();
    const char* cards = std::getenv("ZMU_VCARDS");
    ASSERT_NE(cards, nullptr);
    zmut5_test::Child run({PCI_MOTION, (board.work() / "system.dat").string()},
                          {std::string("ZMU_VCARDS=") + cards});
    EXPECT_EQ(run.Wait(300000), 0) << run.output() << "\n" << board.log();
    const std::string& out = run.output();
    for (const char* line : {
             "jog: axis 0 target 40 dp 40 rp ",
             "jog: axis 1 target -25 dp -25 rp ",
             "jog: axis 2 target 15 dp 15 rp ",
             "absolute move: axis 0 target -10 dp -10 rp ",
             "absolute move: axis 1 target 20 dp 20 rp ",
             "absolute move: axis 2 target 5 dp 5 rp ",
         }) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
    // rdAin: the plant reads each axis's position on converter channel 0..2 (one code per four
    // counts: 1000 codes per unit of these axes, 1000 slits), which the controller files as the
    // analog inputs of axis 0; each within one unit of its target.
    const double targets[] = {-10000, 20000, 5000};
    for (int c = 0; c < 3; ++c) {
        const std::string key = "analog input " + std::to_string(c) + " of axis 0: ";
        const std::size_t at = out.find(key);
        ASSERT_NE(at, std::string::npos) << key << "\n" << out;
        EXPECT_NEAR(std::stod(out.substr(at + key.size())), targets[c], 1000.0) << key;
    }
}

}  // namespace

// ---- A host program on the plant: a recording against the board's own trace, limit switches ----

namespace {

namespace wire = zmu::wire;

constexpr int kAxes = 3;
// SYSTEM.DAT: the 1024-byte file header, then the axes' AXISCOM records.
constexpr std::size_t kSystemDataAxiscom = 1024;
// parmake's axes: 1 mm per revolution, 1000 slits (four counts each) per revolution.
constexpr double kCountsPerUnit = 4000.0;
// Gains of the plant's drives (as in pci_motion): kp 20 codes per increment, the velocity
// feed-forward that makes the drive follow the set-point's speed.
constexpr double kKp = 20.0;
constexpr double kKfcv = 327.68;
// Jog acceleration and velocity in units: a move of 10 units lasts a little over one second.
constexpr double kJac = 100.0;
constexpr double kJvl = 10.0;
// Seconds of wall time a move may take on a busy machine.
constexpr int kMoveSeconds = 60;

// The controller's records of one axis, read from the card's window as the host's direct reads
// do (the doubles with memcpy: they are 4-aligned in the record).
class AxisWindow {
  public:
    AxisWindow(const zmu::board::vcard::Card& card, int axis) {
        wire::MxiDev* dev = reinterpret_cast<wire::MxiDev*>(card.ram());
        const std::uint32_t gdc = static_cast<std::uint32_t>(dev->gdcpos) & 0x7FFFFFFFu;
        record_ = card.ram() + gdc + static_cast<std::size_t>(axis) * sizeof(wire::GdC);
    }
    std::uint32_t Word(std::size_t offset) const {
        return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(record_ + offset))
            .load();
    }
    double Double(std::size_t offset) const {
        double v;
        std::memcpy(&v, record_ + offset, sizeof v);
        return v;
    }
    std::uint32_t emergev() const { return Word(offsetof(wire::GdC, emergev)); }
    std::uint32_t axst() const { return Word(offsetof(wire::GdC, axst)); }
    std::int32_t reccount() const {
        return static_cast<std::int32_t>(Word(offsetof(wire::GdC, reccount)));
    }
    std::int32_t recperiod() const {
        return static_cast<std::int32_t>(Word(offsetof(wire::GdC, recperiod)));
    }
    double rp() const { return Double(offsetof(wire::GdC, rp)); }
    double dp() const { return Double(offsetof(wire::GdC, dp)); }

  private:
    std::uint8_t* record_;
};

// The controller's sample counter, from its SysGlobal record in the card's window.
std::uint32_t SampleCount(const zmu::board::vcard::Card& card) {
    const wire::MxiDev* dev = reinterpret_cast<const wire::MxiDev*>(card.ram());
    const std::uint32_t at = static_cast<std::uint32_t>(dev->sysglobalpos) & 0x7FFFFFFFu;
    auto* word =
        reinterpret_cast<std::uint32_t*>(card.ram() + at + offsetof(wire::SysGlobal, samplecount));
    return std::atomic_ref<std::uint32_t>(*word).load();
}

// Polls `done` every 2 ms until it holds or the time runs out.
template <class F>
bool Eventually(F done, int seconds = kMoveSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The board's encoder trace: per channel, the plant's position (counts) in each sample.
using EncoderTrace = std::array<std::map<std::uint32_t, std::int64_t>, kAxes>;

EncoderTrace ReadEncoderTrace(const std::filesystem::path& file) {
    EncoderTrace t;
    std::ifstream in(file);
    std::uint32_t sample = 0;
    int ch = 0;
    long long counts = 0;
    while (in >> sample >> ch >> counts)
        if (ch >= 0 && ch < kAxes) t[static_cast<std::size_t>(ch)][sample] = counts;
    return t;
}

// The samples s0 for which every entry k of each table equals the trace of its axis at sample
// s0 + period × k.
std::vector<std::uint32_t> MatchingStarts(const EncoderTrace& trace,
                                          const std::array<std::vector<double>, kAxes>& tables,
                                          std::int32_t period) {
    std::vector<std::uint32_t> starts;
    const auto& first = trace[0];
    if (first.empty()) return starts;
    for (std::uint32_t s0 = first.begin()->first; s0 <= first.rbegin()->first; ++s0) {
        bool all = true;
        for (int a = 0; a < kAxes && all; ++a) {
            const auto& seen = trace[static_cast<std::size_t>(a)];
            const auto& table = tables[static_cast<std::size_t>(a)];
            for (std::size_t k = 0; k < table.size() && all; ++k) {
                const auto it = seen.find(
                    s0 + static_cast<std::uint32_t>(period * static_cast<std::int32_t>(k)));
                all = it != seen.end() && static_cast<double>(it->second) == table[k];
            }
        }
        if (all) starts.push_back(s0);
    }
    return starts;
}

// A limit switch of the plant and the input special function that makes it one for its axis: the
// plant's channel c reports its upper switch on input bit 4c and its lower one on 4c + 1 of the
// axis's inputs.
struct LimitSwitch {
    int axis;
    int input;
    std::int32_t function;  // sfi code
    double at;              // counts; the switch is on at and beyond it
    std::uint32_t event;    // emergev bit
    std::uint32_t status;   // axst bit
    bool brakes;            // SMD brakes the profile; SMA holds the loop's set-point at the switch
};
const LimitSwitch kSwitches[kAxes] = {
    {0, 0, wire::kSfiLsrSmd, 60000.0, 0x400, wire::kAxstLsrh, true},
    {1, 4, wire::kSfiLsrSma, 60000.0, 0x40, wire::kAxstLsrh, false},
    {2, 9, wire::kSfiLslSmd, -60000.0, 0x10, wire::kAxstLslh, true},
};

std::vector<std::string> PlantLimitArgs() {
    std::vector<std::string> args;
    for (const LimitSwitch& s : kSwitches) {
        const bool upper = s.at > 0;
        args.push_back("--plant-limit");
        args.push_back(std::to_string(s.axis) + ":" + (upper ? "-1e12" : std::to_string(s.at)) +
                       ":" + (upper ? std::to_string(s.at) : "1e12"));
    }
    return args;
}

// The input special functions of the switches, written into the axes' system data.
void GiveInputsTheirFunctions(const std::filesystem::path& system_dat) {
    std::fstream f(system_dat, std::ios::in | std::ios::out | std::ios::binary);
    for (const LimitSwitch& s : kSwitches) {
        const std::size_t at = kSystemDataAxiscom +
                               sizeof(wire::AXISCOM) * static_cast<std::size_t>(s.axis) +
                               offsetof(wire::AXISCOM, sfi) + 4 * static_cast<std::size_t>(s.input);
        f.seekp(static_cast<std::streamoff>(at));
        f.write(reinterpret_cast<const char*>(&s.function), 4);
    }
}

// Axes 0..2 set up for the plant's drives and closed.
void SetUpAndClose(ZmuAxisRecord* r) {
    for (int a = 0; a < kAxes; ++a) {
        r[a].an = a;
        r[a].jac = kJac;
        r[a].jvl = kJvl;
        r[a].kp = kKp;
        r[a].ki = r[a].kd = r[a].kpl = r[a].kfca = 0.0;
        r[a].kfcv = kKfcv;
        ASSERT_EQ(wrslsp(a, 1000.0), 1);
        ASSERT_EQ(wrjac(&r[a]), 1);
        ASSERT_EQ(wrjvl(&r[a]), 1);
        ASSERT_EQ(uf(&r[a]), 1);
    }
    std::int32_t axes[] = {kAxes, 0, 1, 2};
    ASSERT_EQ(cl(axes), 1);
    for (int a = 0; a < kAxes; ++a)
        ASSERT_TRUE(Eventually([&] { return rdaxstf(&r[a]) == 1 && (r[a].axst & wire::kAxstCl); }))
            << a;
}

// An absolute move of the three axes to `target` (units).
bool StartMove(ZmuAxisRecord* r, const double (&target)[kAxes]) {
    std::int32_t axes[] = {kAxes, 0, 1, 2};
    for (int a = 0; a < kAxes; ++a) r[a].tp = target[a];
    return ja(axes, r) == 1;
}

// The move, done once each desired position is its target with the profile ended.
bool MoveTo(ZmuAxisRecord* r, const double (&target)[kAxes]) {
    if (!StartMove(r, target)) return false;
    for (int a = 0; a < kAxes; ++a)
        if (!Eventually([&] {
                return rddp(&r[a]) == 1 && rdaxstf(&r[a]) == 1 && r[a].dp == target[a] &&
                       (r[a].axst & wire::kAxstPe);
            }))
            return false;
    return true;
}

// The host program: session, close loop, a recorded jog, an absolute move into the plant's limit
// switches (each axis stops with its event) and back out of them (the events clear and every axis
// ends within one increment of its target).
class PlantHostProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<std::string> args = PlantLimitArgs();
        args.insert(args.end(), {"--encoder-trace", trace_file_.string()});
        board_ = std::make_unique<zmut5_test::BoardSession>("NumberAxis=3\n", args,
                                                            GiveInputsTheirFunctions);
        ASSERT_TRUE(board_->ok()) << "session " << board_->status() << "\n" << board_->log();
        card_.emplace(zmu::board::vcard::Card::open(board_->card()));
        for (int a = 0; a < kAxes; ++a) g_.emplace_back(*card_, a);
        r_ = board_->records();
        SetUpAndClose(r_);
    }

    // A recording of 2 s of the three axes in counts while they jog 10, 8 and -10 units: the
    // tables read back, each from standstill to its target.
    void RecordAJog() {
        std::int32_t us = 0;
        ASSERT_EQ(rdSampleTime(&us), 1);
        ASSERT_GT(us, 0);
        period_ = static_cast<std::int32_t>(std::lround(2.0e6 / (us * ZMUT5_RECORDING_POINTS)));
        LatchParams rec{0, 0.0, 2.0, wire::kUnitCounts, wire::kTimeSec};
        std::int32_t axes[] = {kAxes, 0, 1, 2};
        ASSERT_EQ(lprs(axes, &rec), 1);
        const double distance[kAxes] = {10.0, 8.0, -10.0};
        for (int a = 0; a < kAxes; ++a) r_[a].tp = distance[a];
        ASSERT_EQ(jr(axes, r_), 1);
        for (int a = 0; a < kAxes; ++a)
            ASSERT_TRUE(Eventually([&] { return g_[a].reccount() == ZMUT5_RECORDING_POINTS; }))
                << a;
        for (int a = 0; a < kAxes; ++a) {
            EXPECT_EQ(g_[a].recperiod(), period_);
            LatchParams head{a, 0, 0, 0, 0};
            tables_[a].assign(ZMUT5_RECORDING_POINTS, -1.0);
            ASSERT_EQ(rdlrpr(&head, tables_[a].data()), 1);
            EXPECT_EQ(head.position_unit, wire::kUnitCounts);
            EXPECT_EQ(tables_[a].front(), 0.0) << a;
            EXPECT_EQ(tables_[a].back(), distance[a] * kCountsPerUnit) << a;
        }
    }

    // The board's trace of what the encoders delivered, up to well past the recording's end (the
    // board writes it out every few hundred lines): the tables are its positions of every period-th
    // sample from one sample on, the same one for all three axes.
    void ExpectTheRecordingIsTheTrace() {
        const std::uint32_t recorded = SampleCount(*card_);
        EncoderTrace trace;
        ASSERT_TRUE(Eventually([&] {
            trace = ReadEncoderTrace(trace_file_);
            return !trace[2].empty() &&
                   static_cast<std::int32_t>(trace[2].rbegin()->first - recorded) > 500;
        })) << board_->log();
        EXPECT_EQ(MatchingStarts(trace, tables_, period_).size(), 1u)
            << "the recording is the positions of every " << period_
            << "th sample from one sample on";
    }

    // Into the switches: each axis stops with its event and its status bit, near the switch and
    // far from its target. Braked: the stop ends the profile; held: the profile runs on to its end.
    void IntoTheSwitches() {
        const double beyond[kAxes] = {40.0, 40.0, -40.0};
        ASSERT_TRUE(StartMove(r_, beyond));
        for (const LimitSwitch& s : kSwitches) {
            SCOPED_TRACE(s.axis);
            const AxisWindow& w = g_[s.axis];
            const double target = beyond[s.axis] * kCountsPerUnit;
            EXPECT_TRUE(Eventually([&] {
                return (w.emergev() & s.event) && (w.axst() & wire::kAxstPe) &&
                       (s.brakes || w.dp() == target);
            })) << "emergev "
                << w.emergev() << " axst " << w.axst() << " dp " << w.dp() << " rp " << w.rp();
            EXPECT_EQ(w.emergev(), s.event);
            ASSERT_EQ(rdaxstf(&r_[s.axis]), 1);
            EXPECT_TRUE(r_[s.axis].axst & s.status);
            EXPECT_TRUE(r_[s.axis].axst & wire::kAxstCl);
            EXPECT_LT(std::fabs(w.rp() - s.at), 2.0 * kCountsPerUnit) << "rp " << w.rp();
            if (s.brakes)
                EXPECT_LT(std::fabs(w.dp() - s.at), 2.0 * kCountsPerUnit)
                    << "braked: dp " << w.dp();
            else
                EXPECT_EQ(w.dp(), target) << "the profile ran on, the loop held";
        }
    }

    // Back out: the events clear, and each axis ends within one increment of its target.
    void BackOut() {
        const double home[kAxes] = {0.0, 2.0, -3.0};
        ASSERT_TRUE(MoveTo(r_, home)) << board_->log();
        for (int a = 0; a < kAxes; ++a) {
            SCOPED_TRACE(a);
            const double target = home[a] * kCountsPerUnit;
            EXPECT_TRUE(Eventually([&] { return std::fabs(g_[a].rp() - target) <= 1.0; }, 20))
                << g_[a].rp();
            EXPECT_EQ(g_[a].emergev(), 0u);
            ASSERT_EQ(rdaxstf(&r_[a]), 1);
            EXPECT_FALSE(r_[a].axst & (wire::kAxstLsrh | wire::kAxstLslh));
        }
    }

    TempDir trace_dir_;
    const std::filesystem::path trace_file_ = trace_dir_ / "encoders.trace";
    std::unique_ptr<zmut5_test::BoardSession> board_;
    std::optional<zmu::board::vcard::Card> card_;
    std::vector<AxisWindow> g_;
    ZmuAxisRecord* r_ = nullptr;
    std::int32_t period_ = 0;
    std::array<std::vector<double>, kAxes> tables_;
};

TEST_F(PlantHostProgram, RecordsAMoveAndRunsIntoTheLimitSwitches) {
    ASSERT_NO_FATAL_FAILURE(RecordAJog());
    ASSERT_NO_FATAL_FAILURE(ExpectTheRecordingIsTheTrace());
    ASSERT_NO_FATAL_FAILURE(IntoTheSwitches());
    BackOut();
}

}  // namespace
