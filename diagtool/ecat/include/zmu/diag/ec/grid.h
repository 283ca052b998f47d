// A string grid without a display: row 0 is the header row, every row carries its cell texts and
// the objects attached to its first eight columns. The views copy it into their table widgets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zmu::diag::ec {

struct GridRow {
    std::vector<std::string> cells;
    std::array<std::intptr_t, 8> objects{};
};

struct Grid {
    std::vector<GridRow> rows;  // rows[0] is the header row
};

// How a column compares: as numbers or as texts.
enum class SortKind { Number = 0, Text = 2 };

// The number a cell's text stands for. Leading and trailing blanks and control characters are
// ignored; an empty text is 0; the first '.' or ',' is taken as the decimal separator. A text that
// is not wholly a finite number (NaN and infinity included) gives `fallback`. Locale-free.
double CellToNumber(std::string_view text, double fallback);

// Sorts the rows below the header by the cells of `column` (a missing cell reads as empty),
// stably: rows that compare equal keep their order. Numbers that are not numbers count as the
// largest double.
void SortGridRows(Grid& grid, std::size_t column, SortKind kind, bool ascending);

}  // namespace zmu::diag::ec
