// The row tables of the system variables (sysvar.cpp) and how a number finds its row.
//
// A row of the run-time names what a read or a write does; its numbers come from the
// system-variable table (zmu/wire/sysvars.h) by the variable's name: `R("jtvl")` is every number
// that reads the jog end velocity (the host's command and the task's number), `W("jtvl")` every
// number that writes it. Rows the host alone reaches name its command.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>

#include "zmu/wire/sysvars.h"

namespace zmu::runtime::sysvarrows {

namespace sv = zmu::wire::sysvar;

// An axis index within the records; another is logged (`function` and `number` name the access)
// and refused.
bool AxisInRange(const char* function, std::int32_t number, std::int32_t axis);

// The numbers that read the variable of that name.
consteval sv::Numbers R(std::string_view name) {
    return sv::ReadNumbers(sv::Named(name));
}

// The numbers that write the variable of that name, and a further host command that does.
consteval sv::Numbers W(std::string_view name, std::int32_t also = 0) {
    sv::Numbers n = sv::WriteNumbers(sv::Named(name));
    if (also != 0) {
        std::size_t k = 0;
        while (n[k] != 0) ++k;  // a row has room for three numbers
        n[k] = also;
    }
    return n;
}

// The row that names `n`; null when none does.
template <class Row, std::size_t N>
constexpr const Row* FindRow(const Row (&rows)[N], std::int32_t n) {
    for (const Row& row : rows)
        for (std::int32_t number : row.numbers)
            if (number == n && number != 0) return &row;
    return nullptr;
}

// The numbers of a row table sorted, each with the first row that names it: a task reads and
// writes system variables once per instruction, and a look through every row and number of the
// table took hundreds of comparisons.
template <std::size_t Numbers>
struct RowIndex {
    struct Entry {
        std::int32_t number = 0;
        std::int32_t row = 0;
    };
    std::array<Entry, Numbers> entries{};
    std::size_t count = 0;
};

template <class Row, std::size_t N>
constexpr auto MakeRowIndex(const Row (&rows)[N]) {
    RowIndex<N * std::tuple_size_v<decltype(Row::numbers)>> index;
    for (std::size_t r = 0; r < N; ++r)
        for (std::int32_t number : rows[r].numbers)
            if (number != 0 && FindRow(rows, number) == &rows[r])
                index.entries[index.count++] = {number, static_cast<std::int32_t>(r)};
    // Insertion sort by number (the tables have a few hundred numbers at most).
    for (std::size_t i = 1; i < index.count; ++i)
        for (std::size_t j = i; j > 0 && index.entries[j].number < index.entries[j - 1].number; --j)
            std::swap(index.entries[j], index.entries[j - 1]);
    return index;
}

template <const auto& Rows>
inline constexpr auto kRowIndex = MakeRowIndex(Rows);

// The highest number a row table names.
template <const auto& Rows>
constexpr std::int32_t HighestNumber() {
    std::int32_t highest = 0;
    for (const auto& row : Rows)
        for (std::int32_t number : row.numbers) highest = number > highest ? number : highest;
    return highest;
}

// For each number from 0 to the highest, one more than the index of the first row that names it
// (0: none): a task waiting for its axes reads their status every sample, and even a binary
// search of the sorted numbers took a few dozen instructions a read.
template <const auto& Rows>
inline constexpr auto kRowOfNumber = [] {
    static_assert(std::size(Rows) < 0x7FFF, "a row index fits 16 bits");
    std::array<std::int16_t, static_cast<std::size_t>(HighestNumber<Rows>()) + 1> rows{};
    const auto& index = kRowIndex<Rows>;
    for (std::size_t i = 0; i < index.count; ++i)
        if (index.entries[i].number > 0)
            rows[static_cast<std::size_t>(index.entries[i].number)] =
                static_cast<std::int16_t>(index.entries[i].row + 1);
    return rows;
}();

// The same row as FindRow, from the table above.
template <const auto& Rows>
constexpr auto LookUpRow(std::int32_t n) -> decltype(&Rows[0]) {
    const auto& rows = kRowOfNumber<Rows>;
    if (n <= 0 || static_cast<std::size_t>(n) >= rows.size()) return nullptr;
    const std::int16_t row = rows[static_cast<std::size_t>(n)];
    return row == 0 ? nullptr : &Rows[row - 1];
}

// Every number of a table, and the numbers next to them, find the same row both ways.
template <const auto& Rows>
constexpr bool IndexAgrees() {
    for (const auto& row : Rows)
        for (std::int32_t number : row.numbers)
            for (std::int32_t n = number - 1; n <= number + 1; ++n)
                if (LookUpRow<Rows>(n) != FindRow(Rows, n)) return false;
    return true;
}

}  // namespace zmu::runtime::sysvarrows
