// Every task, variable, recording, status, option, value and object export of libzmut5.so end to
// end through the board program zmuboard, joined with two tables written independently:
//
// - the host's table (kExports): for each export, the call with its arguments, the items the
//   caller passed as the controller must find them in the command data, and how the caller's
//   outputs and result follow from the controller's replies;
// - the controller's table (kParse): for each command number, the items its handler reads (their
//   alignment and size), the items it replies and its result word, as the dispatcher's commands
//   are laid out.
//
// For every export the link trace of the board (--mxi-trace) shows what the controller read and
// wrote: the items read must have the controller's layout and the bytes the caller passed, the
// replies the controller's layout, and what the caller got must be exactly what the controller
// replied. Each export runs while the board program is stopped: one whose command the controller
// answers waits for the answer and so must not return until the controller has run (the value
// writes the caller only posts are listed), one whose command it does not answer must return at
// once. Commands the controller answers as unknown read nothing and answer -1; the caller then
// gets cleared outputs.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board_rows.h"

namespace {

using namespace zmut5_test;

// ---- The controller's table: what each handler reads and replies --------------------------------

const std::map<std::int32_t, Layout> kParse = {
    // Task control and status.
    {57, {{{4, 4}}, {}, Answer::echo}},
    {58, {{{4, 4}}, {}, Answer::echo}},
    {59, {{{4, 4}}, {}, Answer::echo}},
    {60, {{{4, 4}}, {}, Answer::echo}},
    {61, {{{4, 4}}, {{4, 20}}, Answer::echo}},
    {139, {{{4, 4}}, {{4, 4}}, Answer::echo}},
    {138, {{{4, 4}}, {{1, 588}}, Answer::echo}},
    {2058, {{{4, 4}, {4, 4}}, {{4, 4}, {1, -1}}, Answer::echo}},
    {2059, {{{4, 4}}, {{4, 4}}, Answer::echo}},
    {140, {{{4, 4}}, {{4, 4}, {1, -1}, {1, 1}}, Answer::echo}},
    {62, {{{4, 4}, {4, 4}}, {{4, 4}, {8, -1}}, Answer::echo}},
    {63, {{{4, 4}, {4, 4}, {8, -1}}, {{4, 4}}, Answer::echo}},
    {2097, {{{4, 4}, {4, 4}}, {{4, 4}, {4, 4}}, Answer::echo}},
    // CI and CD by command, flash.
    {66, {{{4, 4}, {4, 4}}, {}, Answer::none}},
    {136, {{}, {}, Answer::echo}},
    {1006, {{{4, 4}}, {{4, 240}}, Answer::echo}},
    {1007, {{{4, 4}, {4, 96}}, {}, Answer::echo}},
    // Recording and further motion-family commands.
    {132, {{{4, 28}}, {}, Answer::none}},
    {142, {{{4, 4}, {4, -1}, {4, 28}}, {}, Answer::none}},
    {104, {{{4, 4}, {4, 4}}, {}, Answer::none}},
    {133, {{{4, 4}}, {{8, 8}, {8, 8}, {4, 4}, {4, 4}, {8, 8000}}, Answer::echo}},
    {134, {{{4, 4}}, {{8, 8}, {8, 8}, {4, 4}, {4, 4}, {8, 8000}}, Answer::echo}},
    {2048, {{{4, 4}}, {{8, 8}, {8, 8}, {4, 4}, {4, 4}, {8, 8000}}, Answer::echo}},
    {135, {{{4, 20}}, {}, Answer::none}},  // the open-loop step record
    {246, kUnknown},
    // Spline points: the count, the entries, the three path values, one double per axis; their
    // execution reads the whole list as one item.
    {2001, {{{4, 4}, {4, -1}, {8, 24}, {8, -1}}, {}, Answer::none}},
    {2002, {{{4, 4}, {4, -1}, {8, 24}, {8, -1}}, {}, Answer::none}},
    {2003, {{{4, -1}, {8, 24}, {8, -1}}, {}, Answer::none}},
    {2056, {{{4, -1}}, {}, Answer::any}},  // the axis list as one item
    {114, kUnknown},
    {113, {{{2, 2}, {2, 2}, {2, 4}, {2, 4}}, {{4, 4}}, Answer::echo}},  // sub-code 3
    {254, {{{4, 4}, {8, 1800}}, {}, Answer::none}},
    {1, {{{4, 8}}, {}, Answer::none}},
    // Status and information.
    {137, {{{4, 4}}, {{4, 4}, {4, 4}, {4, 4}}, Answer::echo}},
    {251, {{}, {{4, 4}}, Answer::echo}},
    {1001, {{}, {{4, 240}}, Answer::echo}},
    {2057, {{{4, 4}, {1, -1}}, {{4, 4}, {1, -1}}, Answer::echo}},
    {78, {{}, {}, Answer::none}},
    {250, {{}, {}, Answer::none}},
    {1000, {{}, {}, Answer::none}},
    // LEDs and the interrupt line.
    {70, {{{4, 4}}, {}, Answer::none}},
    {71, {{{4, 4}}, {}, Answer::none}},
    {72, {{{4, 4}}, {}, Answer::none}},
    {73, {{}, {{4, 4}}, Answer::echo}},
    {74, {{}, {{4, 4}}, Answer::echo}},
    {75, {{}, {{4, 4}}, Answer::echo}},
    {76, {{}, {{4, 4}}, Answer::echo}},
    // Option queries.
    {2200, {{}, {{4, 4}}, Answer::echo}},
    {2201, {{}, {{4, 4}}, Answer::echo}},
    {2202, {{}, {{4, 4}}, Answer::echo}},
    // Analog-output tables.
    {3003, {{{4, 4}, {4, 4}, {4, 4}, {8, 8}, {8, 8}}, {{4, 4}, {4, 4}}, Answer::echo}},
    {3004, {{{4, 4}, {4, 4}}, {{4, 4}}, Answer::echo}},
    {3017, {{{4, 4}, {4, 4}, {4, 4}, {8, 72}}, {}, Answer::echo}},
    // Object interface.
    {2100, {{{4, 4}}, {{4, 4}, {4, 4}}, Answer::echo}},
    {2101, {{{4, 28}, {4, 4}}, {{4, 4}, {4, 4}}, Answer::echo}},
    {2102, {{{4, 28}}, {{4, 4}, {4, 4}, {4, 4}}, Answer::echo}},
    {2103, {{{4, 28}, {8, 8}}, {{4, 4}, {4, 4}}, Answer::echo}},
    {2104, {{{4, 28}}, {{4, 4}, {8, 8}, {4, 4}}, Answer::echo}},
    {2105, {{{4, 28}, {1, -1}}, {{4, 4}, {4, 4}}, Answer::echo}},
    {2106, {{{4, 28}}, {{4, 4}, {4, 4}, {1, -1}}, Answer::echo}},
    // Extended values: a word (axis, unused word or 0) and the value, or the word alone.
    {2066, {{}, {{8, 8}, {8, 8}}, Answer::echo}},
};

// The extended and indexed values follow a few shapes.
Layout ValueLayout(std::int32_t n) {
    // The table is built on the first call and kept. The case of a letter gives the size of the
    // value, and the letter itself tells on which side it lies: 2007 ('r') reads one word and
    // replies four bytes, while 2022 ('W') reads a word and then an eight-byte double and replies
    // nothing.
    static const std::map<std::int32_t, char> kShape = {
        // r: word, reply int32; R: word, reply double; w: word, int32; W: word, double.
        {2005, 'R'}, {2006, 'R'}, {2007, 'r'}, {2008, 'w'}, {2015, 'r'}, {2016, 'w'}, {2020, 'w'},
        {2021, 'r'}, {2022, 'W'}, {2023, 'R'}, {2024, 'r'}, {2025, 'W'}, {2026, 'R'}, {2027, 'r'},
        {2033, 'W'}, {2034, 'R'}, {2037, 'R'}, {2038, 'W'}, {2039, 'r'}, {2040, 'w'}, {2042, 'w'},
        {2043, 'r'}, {2044, 'r'}, {2045, 'r'}, {2046, 'w'}, {2049, 'R'}, {2053, 'W'}, {2054, 'R'},
        {2060, 'r'}, {2063, 'R'}, {2065, 'r'}, {2067, 'R'}, {2069, 'W'}, {2070, 'w'}, {2071, 'r'},
        {2072, 'r'}, {2073, 'w'}, {2120, 'W'}, {2121, 'R'}, {3005, 'r'}, {141, 'r'},
    };
    const auto s = kShape.find(n);
    // A number found in no table ends here as an unknown command, so a new command has to be
    // entered in one of the tables before a row can expect data from it.
    if (s == kShape.end()) return kUnknown;
    switch (s->second) {
        case 'r':
            // The word read is the axis for axis values and a filler for controller-wide ones: the
            // row for rdGCR passes the axis, the row for rdnfrax passes 0 in the same place.
            return {{{4, 4}}, {{4, 4}}, Answer::echo};
        case 'R':
            return {{{4, 4}}, {{8, 8}}, Answer::echo};
        case 'w':
            // A write replies no item. The caller learns of its success from the result word
            // alone, which echoes the command number.
            return {{{4, 4}, {4, 4}}, {}, Answer::echo};
        // Stands for 'W'. A mistyped letter in the table would land here too and be taken for the
        // write of a double.
        default:
            return {{{4, 4}, {8, 8}}, {}, Answer::echo};
    }
}

// Indexed variables 3006 to 3013: the index, the axis for axis variables, the value.
Layout IndexedLayout(std::int32_t n) {
    // The eight numbers fall into two groups of four: 3006 to 3009 carry an axis after the index,
    // 3010 to 3013 do not.
    const bool axis = n <= 3009;
    // Within each group of four the first pair moves an int32 and the second pair a double, so
    // 3008 and 3009 are the axis doubles, 3012 and 3013 the system ones.
    const bool is_double = n == 3008 || n == 3009 || n == 3012 || n == 3013;
    // Odd numbers write and even ones read: 3007 takes a value, 3006 replies one.
    const bool write = n % 2 == 1;
    Layout l{{{4, 4}}, {}, Answer::echo};
    // The axis has to be appended before the value, because the order in the list is the order in
    // the command data. For 3009 the items read become 4, 4 and 8 bytes, for 3010 a single word is
    // read and one is replied.
    if (axis) l.in.push_back({4, 4});
    const std::pair<int, int> value = is_double ? std::pair{8, 8} : std::pair{4, 4};
    (write ? l.in : l.out).push_back(value);
    return l;
}

// Looks a number up in the explicit table first, then in the indexed range, then among the value
// shapes. The explicit entries win, so a command that fits no shape, such as 2066 with its two
// doubles and no word, belongs in kParse. Neighbours of the indexed range are not caught by it:
// 3005 comes from the shapes, 3017 from kParse.
Layout LayoutOf(std::int32_t n) {
    if (const auto l = kParse.find(n); l != kParse.end()) return l->second;
    if (n >= 3006 && n <= 3013) return IndexedLayout(n);
    return ValueLayout(n);
}

// ---- The host's table: the call, what it passed, what it must get ------------------------------

// Values the rows share (the rows run in order).
struct Shared {
    // Each of these is filled by a read row and sent back by the write row after it, for example
    // rdnfrax and then wrnfrax, so the controller is given the value it already had. A write row
    // moved ahead of its read row would send the initial 0 instead.
    std::int32_t nfrax = 0, gcr = 0, specfunc = 0, cflags = 0, blocksize = 0, expansion = 0;
    // Used at two sizes: the first 16 bytes travel inside commands 62 and 63, the full 2000 go
    // through the RAM window with command 2097.
    std::uint8_t cbuf[2000];
    // Eight words, 4 times 2 as the VelToAOut row passes them, which makes the 32 bytes that row
    // compares with the window.
    std::int32_t table_data[8];
    std::uint8_t headers[72];
    // Command 1006 replies 240 bytes, yet the read export is called for 96, the size of this
    // block. The row therefore cuts the reply to its first 96 bytes before comparing.
    std::uint8_t secure[96];
    std::uint8_t correction[1800];
    // The record is 28 bytes without padding: 4 + 8 + 8 + 4 + 4. The recording rows send it whole,
    // and the read rows compare the 24 bytes after its first word. Those rows work on a copy, so
    // that the values read do not change what later rows start from.
    LatchParams latch{0, 0.0, 0.5, 0, 1};
    // Spline values: no acceleration or velocity, so that the execution is refused and nothing
    // moves; the targets of axes 0 and 1 at 3 and 4.
    double spline[5] = {0.0, 0.0, 0.0, 2.5, -1.5};
};
// One object at namespace scope, so that the calls in the rows can use it without a capture and
// find it still there after Rows() has returned.
Shared S;

// The spline exports' list {2, 0, 1}.
std::int32_t* SplineList() {
    // The list must outlive the function, since the caller gets a pointer to it.
    static std::int32_t list[3];
    // Set afresh on each call: a spline export gets the same three words even if the one before it
    // had written into the list.
    list[0] = 2, list[1] = 0, list[2] = 1;
    return list;
}

// The window bytes at a controller address (the common buffer, the analog-output tables).
Bytes WindowAt(std::int32_t address, std::size_t n) {
    // The host's own view of the card's RAM, as the library under test maps it for the selected
    // card.
    const auto* ram = static_cast<const std::uint8_t*>(GetAppPointerSCS0(SelectedCard()));
    // Without a mapping the result is empty. The row then fails in the comparison with the
    // caller's bytes, and the test process does not read through a null pointer.
    if (ram == nullptr) return {};
    // Controller addresses arrive as int32 and may be negative, so the masking is done on the
    // unsigned bits. With a mask of 0x00FFFFFF, taken as an example, -2146430976 (0x80101000)
    // gives the offset 0x00101000.
    const std::uint32_t offset = static_cast<std::uint32_t>(address) &
                                 static_cast<std::uint32_t>(zr_GetOffsetDpramMask(SelectedCard()));
    // Copies the bytes as they are at this moment. The whole run from the offset on must lie
    // inside the window, as the length is not checked here.
    return Bytes(ram + offset, ram + offset + n);
}

// Builds the rows for the task, variable, value and table exports. A row holds its name, the
// command number, the items passed, the call and a function that derives the expected result and
// outputs from the trace line; a last, optional member replaces the layout of the command. In
// Replies the first number is the result and the other two are the first and last reply item that
// make up the output: Replies(1, 0, 2) joins the three words of command 137.
std::vector<Row> Rows() {
    // Static storage lets the lambdas use the value without capturing it, and keeps it valid when
    // they run after this function has returned. The same holds for the axis below.
    static const std::int32_t kTask = 1;
    static const std::int32_t kAxis = 1;
    // The buffers are filled before the rows refer to them, so that the expected items and the
    // bytes the calls pass come from the same contents. The pattern here wraps at 256 (index 20
    // gives 265, stored as 9) and repeats only after 256 bytes, so a block shifted by a few bytes
    // does not match.
    for (std::size_t i = 0; i < sizeof S.cbuf; ++i)
        S.cbuf[i] = static_cast<std::uint8_t>(i * 13 + 5);
    // Gives -3, 997, 1997 and so on up to 6997, so one entry is negative and no two are alike.
    for (int i = 0; i < 8; ++i) S.table_data[i] = 1000 * i - 3;
    for (std::size_t i = 0; i < sizeof S.headers; ++i) S.headers[i] = static_cast<std::uint8_t>(i);
    // Has to come after the loop, which sets this byte to 0.
    S.headers[0] = 6;
    // Runs down from 200 to 105 over the 96 bytes, so the subtraction never goes below zero.
    for (std::size_t i = 0; i < sizeof S.secure; ++i)
        S.secure[i] = static_cast<std::uint8_t>(200 - i);
    // The pattern repeats after 97 bytes, which is no multiple of an item's alignment: data moved
    // by 4, 8 or 16 bytes differs from what is expected.
    for (std::size_t i = 0; i < sizeof S.correction; ++i)
        S.correction[i] = static_cast<std::uint8_t>(i % 97);

    // The same two axes without and with the leading count, because the load commands and the
    // execution command cut the caller's list differently.
    const std::int32_t spline_axes[2] = {0, 1};
    const std::int32_t spline_list[3] = {2, 0, 1};
    // The loading exports split the list into the count (4 bytes) and the axes (8 bytes). The five
    // doubles are split as well: 24 bytes for the three path values, then 16 for the two targets
    // that start at index 3.
    const std::vector<Expected> kSplinePassed = {I(2), Blk(4, spline_axes, 8), Blk(8, S.spline, 24),
                                                 Blk(8, S.spline + 3, 16)};
    // Here the count stays with the axes, giving one item of 4 + 8 = 12 bytes, while the doubles
    // are cut as for loading.
    const std::vector<Expected> kSplineExecPassed = {Blk(4, spline_list, 12), Blk(8, S.spline, 24),
                                                     Blk(8, S.spline + 3, 16)};

    // The order of the rows is part of the test, as several take their input from the row before.
    // Where a written value is known only at run time, as in wrnfrax, the expected item holds its
    // size and no bytes, since this list is complete before the first call is made. Outputs are
    // preset to values such as -7 or a byte pattern, so that an output the export leaves alone
    // shows up as a difference from the reply.
    std::vector<Row> rows = {
        // ---- Task and variable commands ----
        {"startcnct", 57, {I(kTask)}, [] { return Got{startcnct(kTask), {}}; }, Returns(1)},
        {"stopcnct", 58, {I(kTask)}, [] { return Got{stopcnct(kTask), {}}; }, Returns(1)},
        {"contcnct", 59, {I(kTask)}, [] { return Got{contcnct(kTask), {}}; }, Returns(1)},
        {"stepcnct", 60, {I(kTask)}, [] { return Got{stepcnct(kTask), {}}; }, Returns(1)},
        {"rdcncts", 61, {I(kTask)},
         [] { ZmuTaskStatus s; std::memset(&s, 0x5A, sizeof s); return Value(rdcncts(kTask, &s), s); },
         Replies(1, 0, 0)},
        {"getcnctsrclinenr", 139, {I(0)},
         [] { std::int32_t line = -9; return Value(getcnctsrclinenr(7, &line), line); }, Replies(1, 0, 0)},
        {"getcnctfh", 138, {I(0)},
         [] { char h[ZMUT5_TASK_FILE_HEADER]; std::memset(h, 0x33, sizeof h); return Got{getcnctfh(7, h), Raw(h, sizeof h)}; },
         Replies(1, 0, 0)},
        {"gettskstr", 2058, {I(kTask), I(10)},
         [] { char t[10]; const std::int32_t n = gettskstr(kTask, t, 10); return Got{n, Raw(t, static_cast<std::size_t>(n))}; },
         [](const TraceLine& l) { return Got{OutInt(l, 0), Out(l, 1)}; }},
        {"getmsgstr", 140, {I(0)},
         [] { static char t[ZMUT5_MSGSTR_SIZE]; const std::int32_t n = getmsgstr(30, t); return Got{n, Raw(t, static_cast<std::size_t>(n))}; },
         [](const TraceLine& l) { return Got{OutInt(l, 0), Cat({Out(l, 1), Out(l, 2)})}; }},
        {"wrcbcnct", 63, {I(kTask), I(16), Blk(8, S.cbuf, 16)},
         [] { ZmuCommonBufferRequest r{kTask, 16, S.cbuf}; return Got{wrcbcnct(&r), {}}; },
         [](const TraceLine& l) { return Got{OutInt(l, 0), {}}; }},
        {"rdcbcnct", 62, {I(kTask), I(16)},
         [] { std::uint8_t d[16] = {}; ZmuCommonBufferRequest r{kTask, 16, d}; return Got{rdcbcnct(&r), Raw(d, 16)}; },
         [](const TraceLine& l) { return Got{OutInt(l, 0), Out(l, 1)}; }},
        {"wrcbcnct through the window", 2097, {I(kTask), I(2000)},
         [] { ZmuCommonBufferRequest r{kTask, 2000, S.cbuf}; return Got{wrcbcnct(&r), Raw(S.cbuf, 2000)}; },
         [](const TraceLine& l) { return Got{OutInt(l, 0), WindowAt(OutInt(l, 1), 2000)}; }},
        {"rdcbcnct through the window", 2097, {I(kTask), I(2000)},
         [] { std::uint8_t d[2000] = {}; ZmuCommonBufferRequest r{kTask, 2000, d}; return Got{rdcbcnct(&r), Raw(d, 2000)}; },
         [](const TraceLine& l) { return Got{OutInt(l, 0), WindowAt(OutInt(l, 1), 2000)}; }},
        {"wrci_", 66, {I(5), I(-12345)},
         [] { std::int32_t a[10] = {}; a[5] = -12345; return Got{wrci_(5, a), {}}; }, Returns(1)},
        {"ClearCI", 66, {I(7), I(0)}, [] { return Got{ClearCI(7), {}}; }, Returns(1)},
        {"ClearCI99", 66, {I(99), I(0)}, [] { return Got{ClearCI99(), {}}; }, Returns(1)},
        {"burnaplpar", 136, {}, [] { return Got{burnaplpar(0), {}}; }, Returns(1)},

        // ---- Recording, timers and further commands ----
        {"lpr", 132, {Blk(4, &S.latch, 28)}, [] { return Got{lpr(&S.latch), {}}; }, Returns(1)},
        {"lprs", 142, {I(2), Blk(4, std::array<std::int32_t, 2>{0, 1}.data(), 8), Blk(4, &S.latch, 28)},
         [] { std::int32_t list[3] = {2, 0, 1}; return Got{lprs(list, &S.latch), {}}; }, Returns(1)},
        {"lps", 104, {I(0), I(1)}, [] { return Got{lps(0, 1), {}}; }, Returns(1)},
        {"rdlrpr", 133, {I(0)},
         [] { static double t[1000]; std::fill(t, t + 1000, 7.0); LatchParams r = S.latch;
              // The table is preset to 7.0 in the lambda's first line, so an entry the export
              // fails to store keeps that value and differs from the reply.
              const std::int32_t s = rdlrpr(&r, t);
              // Skips the first word of the record, then takes the two doubles and two words (24
              // bytes) and the 1000 doubles (8000 bytes), in the order of the five reply items
              // that Replies(1, 0, 4) joins.
              return Got{s, Cat({Raw(reinterpret_cast<std::uint8_t*>(&r) + 4, 24), Raw(t, 8000)})}; },
         Replies(1, 0, 4)},
        {"rdldpr", 134, {I(0)},
         [] { static double t[1000]; std::fill(t, t + 1000, 7.0); LatchParams r = S.latch;
              const std::int32_t s = rdldpr(&r, t);
              // Compared in the same way as for rdlrpr: the record without its first word, then
              // the table, against reply items 0 to 4.
              return Got{s, Cat({Raw(reinterpret_cast<std::uint8_t*>(&r) + 4, 24), Raw(t, 8000)})}; },
         Replies(1, 0, 4)},
        {"gettimers", 137, {I(0)},
         [] { ZmuAxisRecord r{}; std::memset(r.scratch, 0x77, sizeof r.scratch); const std::int32_t s = gettimers(&r, 30);
              // The three words replied are expected at the start of the scratch area, 12 bytes in
              // all. The record is zeroed apart from that area, and the item passed is a single 0:
              // the 30 given to the call is not among the items of the command.
              return Got{s, Raw(r.scratch, 12)}; },
         Replies(1, 0, 2)},
        {"rdSampleTime", 251, {}, [] { std::int32_t us = -1; return Value(rdSampleTime(&us), us); }, Replies(1, 0, 0)},
        {"rdasmecs", 141, {I(kAxis)},
         [] { ZmuAxisRecord r{}; r.an = kAxis; r.scratch[3] = 99; const std::int32_t s = rdasmecs(&r); return Value(s, r.scratch[3]); },
         Replies(1, 0, 0)},
        {"rdrv", 2005, {I(kAxis)}, [] { double v = -1; return Value(rdrv(kAxis, &v), v); }, Replies(1, 0, 0)},
        {"wrledrd", 70, {I(1)}, [] { return Got{wrledrd(1), {}}; }, Returns(1)},
        {"wrledyl", 71, {I(0)}, [] { return Got{wrledyl(0), {}}; }, Returns(1)},
        {"wrledgn", 72, {I(1)}, [] { return Got{wrledgn(1), {}}; }, Returns(1)},
        {"rdledrd", 73, {}, [] { return Got{rdledrd(), {}}; }, [](const TraceLine& l) { return Got{OutInt(l, 0), {}}; }},
        {"rdledyl", 74, {}, [] { return Got{rdledyl(), {}}; }, [](const TraceLine& l) { return Got{OutInt(l, 0), {}}; }},
        {"rdledgn", 75, {}, [] { return Got{rdledgn(), {}}; }, [](const TraceLine& l) { return Got{OutInt(l, 0), {}}; }},
        {"rdirqpc", 76, {}, [] { return Got{rdirqpc(), {}}; }, [](const TraceLine& l) { return Got{OutInt(l, 0), {}}; }},
        {"rdAin", 113, {H(12), H(3), {2, B(std::int32_t{kAxis})}, {2, B(std::int32_t{2})}},
         [] { return Got{rdAin(kAxis, 2), {}}; }, [](const TraceLine& l) { return Got{OutInt(l, 0), {}}; }},
        {"wrBlk", 113, {H(12), H(2)},
         [] { const std::uint16_t block[6] = {12, 2, 1, 2, 3, 4}; return Got{wrBlk(block), {}}; }, Returns(1),
         Layout{{{2, 2}, {2, 2}}, {}, Answer::none}},  // sub-code 2: the head only, no answer
        {"rdBlk", 114, {}, [] { static std::uint8_t d[ZMUT5_BLOCK_REPLY_MAX]; return Got{rdBlk(d), {}}; }, Returns(0)},
        {"ctru", 1, {Blk(4, std::array<std::int32_t, 2>{2, 1}.data(), 8)},
         [] { const std::int32_t pair[2] = {2, 1}; return Got{ctru(pair), {}}; }, Returns(1)},
        {"scp", 254, {I(kAxis), Blk(8, S.correction, 1800)}, [] { return Got{scp(kAxis, S.correction), {}}; }, Returns(1)},
        {"spd2d", 246, {}, [] { std::uint8_t r[172] = {}; return Got{spd2d(r), {}}; }, Returns(-1)},
        {"cm", 250, {}, [] { std::int32_t v = 3; return Got{cm(kAxis, &v), {}}; }, Returns(1)},
        {"olsr", 135, {Blk(4, std::array<std::uint8_t, 20>{}.data(), 20)},
         [] { std::uint8_t r[20] = {}; return Got{olsr(r), {}}; }, Returns(1)},
        {"Dummy", 78, {}, [] { return Got{Dummy(), {}}; }, Returns(1)},
        {"TerminateZrmos", 1000, {}, [] { return Got{TerminateZrmos(), {}}; }, Returns(1)},

        // ---- Controller status, option and value commands ----
        {"rdZmuStatus", 1001, {},
         [] { std::uint8_t b[100]; return Got{rdZmuStatus(b, 100), Raw(b, 100)}; },
         [](const TraceLine& l) { Bytes o = Out(l, 0); o.resize(100); return Got{1, o}; }},
        {"wrAsmSecureParams", 1007, {I(0), Blk(4, S.secure, 96)}, [] { return Got{wrAsmSecureParams(0, S.secure), {}}; }, Returns(1)},
        {"rdAsmSecureParams", 1006, {I(0)},
         [] { std::uint8_t b[96]; return Got{rdAsmSecureParams(0, b), Raw(b, 96)}; },
         [](const TraceLine& l) { Bytes o = Out(l, 0); o.resize(96); return Got{1, o}; }},
        {"LdSSplineA", 2001, kSplinePassed, [] { return Got{LdSSplineA(SplineList(), S.spline), {}}; }, Returns(1)},
        {"LdSSplineR", 2002, kSplinePassed, [] { return Got{LdSSplineR(SplineList(), S.spline), {}}; }, Returns(1)},
        {"ExeSSpline", 2003, kSplineExecPassed, [] { return Got{ExeSSpline(SplineList(), S.spline), {}}; }, Returns(1)},
        {"chkIbsOption", 2200, {}, [] { return Got{chkIbsOption(), {}}; }, [](const TraceLine& l) { return Got{OutInt(l, 0), {}}; }},
        {"rdIbsActCfg", 2201, {}, [] { static std::uint8_t b[ZMUT5_BLOCK_REPLY_MAX]; return Got{rdIbsActCfg(b), {}}; },
         [](const TraceLine& l) { return Got{OutInt(l, 0), {}}; }},
        {"rdIbsActDiag", 2202, {}, [] { static std::uint8_t b[ZMUT5_BLOCK_REPLY_MAX]; return Got{rdIbsActDiag(b), {}}; },
         [](const TraceLine& l) { return Got{OutInt(l, 0), {}}; }},
        {"rdModeReg", 2021, {I(0)}, [] { std::int32_t v = -7; return Value(rdModeReg(&v), v); }, Replies(1, 0, 0)},
        {"wrModeReg", 2020, {I(0), I(0)}, [] { return Got{wrModeReg(0), {}}; }, Returns(1)},
        {"rdnfrax", 2039, {I(0)}, [] { S.nfrax = -7; return Value(rdnfrax(&S.nfrax), S.nfrax); }, Replies(1, 0, 0)},
        {"wrnfrax", 2040, {I(0), {4, {}, true}}, [] { return Got{wrnfrax(S.nfrax), {}}; }, Returns(1)},
        {"wrErrorReg", 2042, {I(0), I(0)}, [] { return Got{wrErrorReg(0), {}}; }, Returns(1)},
        {"rdErrorReg", 2043, {I(0)}, [] { std::int32_t v = -7; return Value(rdErrorReg(&v), v); }, Replies(1, 0, 0)},
        {"rdPosErr", 2006, {I(kAxis)}, [] { double v = -7; return Value(rdPosErr(kAxis, &v), v); }, Replies(1, 0, 0)},
        {"rdPE", 2006, {I(kAxis)}, [] { double v = -7; return Value(rdPE(kAxis, &v), v); }, Replies(1, 0, 0)},
        {"rdGCR", 2007, {I(kAxis)}, [] { S.gcr = -7; return Value(rdGCR(kAxis, &S.gcr), S.gcr); }, Replies(1, 0, 0)},
        {"wrGCR", 2008, {I(kAxis), {4, {}, true}}, [] { return Got{wrGCR(kAxis, S.gcr), {}}; }, Returns(1)},
        {"rdSpecFunc", 2015, {I(kAxis)}, [] { S.specfunc = -7; return Value(rdSpecFunc(kAxis, &S.specfunc), S.specfunc); }, Replies(1, 0, 0)},
        {"wrSpecFunc", 2016, {I(kAxis), {4, {}, true}}, [] { return Got{wrSpecFunc(kAxis, S.specfunc), {}}; }, Returns(1)},
        {"wrMDVel", 2022, {I(kAxis), D(2.5)}, [] { return Got{wrMDVel(kAxis, 2.5), {}}; }, Returns(1)},
        {"rdMDVel", 2023, {I(kAxis)}, [] { double v = -7; return Value(rdMDVel(kAxis, &v), v); }, Replies(1, 0, 0)},
        {"rdMCiS", 2024, {I(kAxis)}, [] { std::int32_t v = -7; return Value(rdMCiS(kAxis, &v), v); }, Replies(1, 0, 0)},
        {"wrMaxVel", 2025, {I(kAxis), D(125.0)}, [] { return Got{wrMaxVel(kAxis, 125.0), {}}; }, Returns(1)},
        {"rdMaxVel", 2026, {I(kAxis)}, [] { double v = -7; return Value(rdMaxVel(kAxis, &v), v); }, Replies(1, 0, 0)},
        {"rdPldVersion", 2027, {AnyWord()}, [] { std::int32_t v = -7; return Value(rdPldVersion(&v), v); }, Replies(0, 0, 0)},
        {"wrMaxAcc", 2033, {I(kAxis), D(900.0)}, [] { return Got{wrMaxAcc(kAxis, 900.0), {}}; }, Returns(1)},
        {"rdMaxAcc", 2034, {I(kAxis)}, [] { double v = -7; return Value(rdMaxAcc(kAxis, &v), v); }, Replies(1, 0, 0)},
        {"wrEffRadius", 2038, {I(kAxis), D(12.5)}, [] { return Got{wrEffRadius(kAxis, 12.5), {}}; }, Returns(1)},
        {"rdEffRadius", 2037, {I(kAxis)}, [] { double v = -7; return Value(rdEffRadius(kAxis, &v), v); }, Replies(1, 0, 0)},
        {"rdOsVersion", 2044, {AnyWord()}, [] { std::int32_t v = -7; return Value(rdOsVersion(&v), v); }, Replies(0, 0, 0)},
        {"rdControllerFlags", 2045, {I(kAxis)}, [] { S.cflags = -7; return Value(rdControllerFlags(kAxis, &S.cflags), S.cflags); }, Replies(1, 0, 0)},
        {"wrControllerFlags", 2046, {I(kAxis), {4, {}, true}}, [] { return Got{wrControllerFlags(kAxis, S.cflags), {}}; }, Returns(1)},
        {"rdlmcpr", 2048, {I(0)},
         [] { static double t[1000]; std::fill(t, t + 1000, 7.0); LatchParams r = S.latch;
              const std::int32_t s = rdlmcpr(&r, t);
              // The third of the recording reads, with the reply layout of commands 133 and 134,
              // so the same 24 + 8000 bytes are compared.
              return Got{s, Cat({Raw(reinterpret_cast<std::uint8_t*>(&r) + 4, 24), Raw(t, 8000)})}; },
         Replies(1, 0, 4)},
        {"rdZeroOffset", 2049, {I(kAxis)}, [] { double v = -7; return Value(rdZeroOffset(kAxis, &v), v); }, Replies(0, 0, 0)},
        {"wrslsp", 2053, {I(kAxis), D(0.0)}, [] { return Got{wrslsp(kAxis, 0.0), {}}; }, Returns(1)},
        {"rdslsp", 2054, {I(kAxis)}, [] { double v = -7; return Value(rdslsp(kAxis, &v), v); }, Replies(1, 0, 0)},
        {"accstop", 2056, {Blk(4, std::array<std::int32_t, 2>{1, kAxis}.data(), 8)},
         [] { std::int32_t l[2] = {1, kAxis}; return Got{accstop(l), {}}; },
         // The sync bits of the axes whose acceleration could not be cut, or the echo (0).
         [](const TraceLine& l) { return Got{l.result == 2056 ? 0 : l.result.value_or(-99), {}}; }},
        {"getEnvStr", 2057, {I(11), Blk(1, "NumberAxis", 11)},
         [] { char name[ZMUT5_ENVSTR_SIZE] = "NumberAxis"; const std::int32_t v = getEnvStr(name);
              // The buffer carries the name in and the value out. One byte more than the returned
              // length is compared, so a length of 1 compares 2 bytes. A negative result compares
              // none; without that case the cast would turn it into a huge size.
              return Got{v, Raw(name, v >= 0 ? static_cast<std::size_t>(v) + 1 : 0)}; },
         [](const TraceLine& l) { return Got{OutInt(l, 0), Out(l, 1)}; }},
        {"gettskinfo", 2059, {I(kTask)}, [] { std::int32_t v = -7; return Value(gettskinfo(kTask, &v), v); }, Replies(0, 0, 0)},
        {"rdNumDigIO", 2060, {AnyWord()}, [] { std::int32_t v = -7; return Value(rdNumDigIO(&v), v); }, Replies(0, 0, 0)},
        {"rdptp", 2063, {I(kAxis)}, [] { double v = -7; return Value(rdptp(kAxis, &v), v); }, Replies(0, 0, 0)},
        {"rdpir", 2065, {I(0)}, [] { std::int32_t v = -7; return Value(rdpir(&v), v); }, Replies(0, 0, 0)},
        {"rddtv", 2066, {}, [] { double v[2] = {-7, -7}; const std::int32_t s = rddtv(v); return Got{s, Raw(v, 16)}; }, Replies(0, 0, 1)},
        {"wrgfaux", 2069, {I(kAxis), D(1.0)}, [] { return Got{wrgfaux(kAxis, 1.0), {}}; }, Returns(0)},
        {"rdgfaux", 2067, {I(kAxis)}, [] { double v = -7; return Value(rdgfaux(kAxis, &v), v); }, Replies(0, 0, 0)},
        {"rdSplineBlockSize", 2071, {I(0)}, [] { S.blocksize = -7; return Value(rdSplineBlockSize(&S.blocksize), S.blocksize); }, Replies(0, 0, 0)},
        {"wrSplineBlockSize", 2070, {I(0), {4, {}, true}}, [] { return Got{wrSplineBlockSize(S.blocksize), {}}; }, Returns(0)},
        {"rdSampleTimeExpansion", 2072, {I(0)}, [] { S.expansion = -7; return Value(rdSampleTimeExpansion(&S.expansion), S.expansion); }, Replies(0, 0, 0)},
        {"wrSampleTimeExpansion", 2073, {I(0), {4, {}, true}}, [] { return Got{wrSampleTimeExpansion(S.expansion), {}}; }, Returns(0)},
        {"wrVBError", 2120, {I(kAxis), D(0.125)}, [] { return Got{wrVBError(kAxis, 0.125), {}}; }, Returns(0)},
        {"rdVBError", 2121, {I(kAxis)}, [] { double v = -7; return Value(rdVBError(kAxis, &v), v); }, Replies(0, 0, 0)},
        {"VelToAOut", 3003, {I(kAxis), I(4), I(2), D(1.5), D(3.0)},
         [] { const double v[2] = {1.5, 3.0}; return Got{VelToAOut(kAxis, 4, 2, v, S.table_data), Raw(S.table_data, 32)}; },
         [](const TraceLine& l) { return Got{OutInt(l, 0), WindowAt(OutInt(l, 1), 32)}; }},
        {"HeaderToAOut", 3017, {I(kAxis), I(1), I(72), Blk(8, S.headers, 72)},
         [] { return Got{HeaderToAOut(kAxis, 1, 72, S.headers), {}}; }, Returns(0)},
        {"SelectTable", 3004, {I(kAxis), I(1)}, [] { return Got{SelectTable(kAxis, 1), {}}; },
         [](const TraceLine& l) { return Got{OutInt(l, 0), {}}; }},
        {"rdPcapIndex", 3005, {I(kAxis)}, [] { std::int32_t v = -7; return Value(rdPcapIndex(kAxis, &v), v); }, Replies(0, 0, 0)},
        {"wrAxVarInt", 3007, {I(0), I(kAxis), I(-31)}, [] { return Got{wrAxVarInt(kAxis, 0, -31), {}}; }, Returns(0)},
        {"rdAxVarInt", 3006, {I(0), I(kAxis)}, [] { std::int32_t v = -7; return Value(rdAxVarInt(kAxis, 0, &v), v); }, Replies(0, 0, 0)},
        {"wrAxVarDbl", 3009, {I(0), I(kAxis), D(-2.75)}, [] { return Got{wrAxVarDbl(kAxis, 0, -2.75), {}}; }, Returns(0)},
        {"rdAxVarDbl", 3008, {I(0), I(kAxis)}, [] { double v = -7; return Value(rdAxVarDbl(kAxis, 0, &v), v); }, Replies(0, 0, 0)},
        {"wrSysVarInt", 3011, {I(0), I(4242)}, [] { return Got{wrSysVarInt(0, 4242), {}}; }, Returns(0)},
        {"rdSysVarInt", 3010, {I(0)}, [] { std::int32_t v = -7; return Value(rdSysVarInt(0, &v), v); }, Replies(0, 0, 0)},
        {"wrSysVarDbl", 3013, {I(0), D(6.5)}, [] { return Got{wrSysVarDbl(0, 6.5), {}}; }, Returns(0)},
        {"rdSysVarDbl", 3012, {I(0)}, [] { double v = -7; return Value(rdSysVarDbl(0, &v), v); }, Replies(0, 0, 0)},

        // ---- Object interface (no object type is served by this controller yet) ----
        {"freeOptionHandle", 2100, {I(77)},
         [] { std::int32_t h = 77; const std::int32_t a = freeOptionHandle(&h); return Value(a, h); },
         [](const TraceLine& l) { return Got{OutInt(l, 1), Out(l, 0)}; }},
    };
    return rows;
}

// The object accesses: the descriptor, its value, and the controller's handle and status.
std::vector<Row> ObjectRows() {
    // Seven words, which make the 28 bytes expected in the command. In the six descriptors the
    // second word is 1 for a read and 2 for a write, and the third goes with the kind of value: 3
    // for the int32 rows, 4 for the double rows, 8 for the buffer rows. They are static because
    // the lambdas use them without capture after this function has returned.
    static ATDescriptor read{0, 1, 3, 1000, 0, 5, 0};
    static ATDescriptor write{0, 2, 3, 1000, 0, 5, 0};
    static ATDescriptor read_dbl{0, 1, 4, 1000, 0, 5, 0};
    static ATDescriptor write_dbl{0, 2, 4, 1000, 0, 5, 0};
    // The last word is 6 in the two buffer descriptors, the number of bytes their rows move, and 0
    // in the others.
    static ATDescriptor write_buf{0, 2, 8, 1000, 0, 5, 6};
    static ATDescriptor read_buf{0, 1, 8, 1000, 0, 5, 6};
    // Makes the expectation for the writes, which reply the handle as item 0 and the status as the
    // item given here: the status becomes the result and the handle the output.
    const auto handle_and_status = [](std::size_t status_item) {
        // The index is captured by value, since the function returned lives on in the row after
        // this call has ended.
        return [status_item](const TraceLine& l) { return Got{OutInt(l, status_item), Out(l, 0)}; };
    };
    return {
        {"wrOptionInt",
         2101,
         {Blk(4, &write, 28), I(12)},
         [] {
             // The call works on a copy because the export stores the controller's handle in the
             // descriptor. The static one thus keeps the 28 bytes the row expects to find in the
             // command.
             ATDescriptor d = write;
             std::int32_t v = 12;
             const std::int32_t a = wrOptionInt(&d, &v);
             // The handle counts as an output beside the result: a write that dropped the replied
             // handle would fail here.
             return Value(a, d.handle);
         },
         handle_and_status(1)},
        {"rdOptionInt",
         2102,
         {Blk(4, &read, 28)},
         [] {
             ATDescriptor d = read;
             std::int32_t v = -7;
             const std::int32_t a = rdOptionInt(&d, &v);
             // Joined in the order of the reply, the handle before the value, so that the bytes
             // line up with items 0 and 1.
             return Got{a, Cat({B(d.handle), B(v)})};
         },
         [](const TraceLine& l) {
             // A read of a number replies handle, value, status, so the status is item 2, where a
             // write has it as item 1. The value is expected in the caller's variable as replied,
             // whatever the status says; the buffer read at the end differs in this.
             return Got{OutInt(l, 2), Cat({Out(l, 0), Out(l, 1)})};
         }},
        {"wrOptionDbl",
         2103,
         {Blk(4, &write_dbl, 28), D(0.5)},
         [] {
             ATDescriptor d = write_dbl;
             double v = 0.5;
             const std::int32_t a = wrOptionDbl(&d, &v);
             return Value(a, d.handle);
         },
         handle_and_status(1)},
        {"rdOptionDbl",
         2104,
         {Blk(4, &read_dbl, 28)},
         [] {
             ATDescriptor d = read_dbl;
             double v = -7;
             const std::int32_t a = rdOptionDbl(&d, &v);
             // Four bytes of handle and eight of value, 12 in all, with no padding between them as
             // the two are joined byte by byte.
             return Got{a, Cat({B(d.handle), B(v)})};
         },
         [](const TraceLine& l) {
             return Got{OutInt(l, 2), Cat({Out(l, 0), Out(l, 1)})};
         }},
        {"wrOptionBuf",
         2105,
         {Blk(4, &write_buf, 28), Blk(1, "abcdef", 6)},
         [] {
             ATDescriptor d = write_buf;
             // Six characters are sent, the length in the descriptor. The terminating zero of the
             // literal is not among the bytes expected in the command.
             const std::int32_t a = wrOptionBuf(&d, "abcdef");
             return Value(a, d.handle);
         },
         handle_and_status(1)},
        {"rdOptionBuf",
         2106,
         {Blk(4, &read_buf, 28)},
         [] {
             ATDescriptor d = read_buf;
             // Five letters and the terminating zero fill the six bytes exactly, so a single byte
             // stored by the export would be noticed.
             char b[6] = "zzzzz";
             const std::int32_t a = rdOptionBuf(&d, b);
             return Got{a, Cat({B(d.handle), Raw(b, 6)})};
         },
         // The bytes are taken only when the access is done (4); this controller answers another
         // status.
         [](const TraceLine& l) {
             // Here the status comes before the data, as item 1, because the bytes are the last
             // item of command 2106. The output expected is the replied handle followed by the
             // caller's untouched buffer.
             return Got{OutInt(l, 1), Cat({Out(l, 0), Raw("zzzzz", 6)})};
         }},
    };
}

// How each export waits: for the controller's answer when the controller answers its command,
// not at all when it does not; the exports named here wait otherwise (true: they wait).
const std::map<std::string, bool> kWaitsOtherwise = {
    // Value writes the controller echoes, which the caller posts without waiting.
    {"wrModeReg", false},   {"wrnfrax", false},
    {"wrErrorReg", false},  {"wrGCR", false},
    {"wrSpecFunc", false},  {"wrMDVel", false},
    {"wrMaxVel", false},    {"wrMaxAcc", false},
    {"wrEffRadius", false}, {"wrControllerFlags", false},
    {"wrslsp", false},
};

// Decides whether the export must still be waiting while the board is stopped. The exceptions are
// looked up by the row's name and not by command number, so a row that is renamed without its
// entry in kWaitsOtherwise falls back to the rule of its layout.
bool Waits(const Row& row, const Layout& layout) {
    const auto other = kWaitsOtherwise.find(row.name);
    if (other != kWaitsOtherwise.end()) return other->second;
    // Any layout but Answer::none counts as waiting, and so does Answer::any: accstop is expected
    // to wait although its result word may be the echo or a set of bits.
    return layout.answer != Answer::none;
}

// Runs the rows one after the other against a single board session. For each it makes the call
// with the controller stopped, fetches the one trace line that follows, checks the items in it
// against both tables, and compares what the caller got with what the row derives from that line.
TEST(CommandsOnTheBoard, EveryExportPassesWhatTheCallerGaveAndGetsWhatTheControllerReplied) {
    BoardSession board("NumberAxis=4\nSZCBUF1=8192\n");
    // Without a running session no row can mean anything, so the test ends here and prints the
    // board's log.
    ASSERT_TRUE(board.ok()) << "session " << board.status() << "\n" << board.log();
    // Must agree with the NumberAxis setting given to the session above.
    ASSERT_EQ(board.axes(), 4);
    // The result is dropped on purpose: it takes the lines of the session start out of the way,
    // which would otherwise be counted with those of the first row.
    board.NewTraceLines();  // the session start
    std::vector<Row> rows = Rows();
    // The object rows come last and take nothing from the shared values. Moving them is fine, as
    // the vector returned by ObjectRows() is used for this loop alone.
    for (Row& r : ObjectRows()) rows.push_back(std::move(r));
    for (const Row& row : rows) {
        // Names the row in each failure message of this pass, since the checks below are the same
        // lines for all rows.
        SCOPED_TRACE(row.name);
        // The export runs while the controller cannot: one that waits must not return before the
        // controller has run its command, one that does not wait must.
        const Layout layout = row.layout ? *row.layout : LayoutOf(row.number);
        const bool waits = Waits(row, layout);
        // The second argument limits how long the stopped call is watched. A call that should wait
        // is meant to outlast it, so 100 keeps those rows short. A call that should not wait
        // normally returns long before 20000, which leaves room for a slow machine.
        const auto [returned, got] = board.CallStopped(row.call, waits ? 100 : 20000);
        // Exactly one of the two may be true. Returned and waiting means the answer was not
        // awaited; neither means that a call which should only post its command was held up.
        EXPECT_NE(returned, waits) << (waits ? "returned before the controller had run the command"
                                             : "waited for the controller");
        // Fetched after the call and not during it: a posted command can be run by the controller
        // only once the board is no longer stopped, when the export has already returned.
        const std::vector<TraceLine> lines = board.NewTraceLines(1);
        // An export that sent a second command, or none, fails here. The test stops at once
        // because the next line needs the entry, and because a stray line would be counted with
        // the following row.
        ASSERT_EQ(lines.size(), 1u) << "one command per export";
        const TraceLine& line = lines[0];
        // With another number the layout and the expected values would belong to a different
        // command, so nothing after this could be compared.
        ASSERT_EQ(line.number, row.number);
        // The row's own layout goes before the tables because one number can have several forms:
        // command 113 is listed in kParse with the items of sub-code 3 for rdAin, while the wrBlk
        // row sends sub-code 2 and brings its own.
        ExpectParsed(row, line, row.layout ? *row.layout : LayoutOf(line.number));
        // Compares the result and the output bytes together. The expectation has to be worked out
        // now, before the next row runs, because some rows read the live RAM window for it and a
        // later command may change those bytes.
        EXPECT_EQ(got, row.expected(line));
    }
}

}  // namespace
