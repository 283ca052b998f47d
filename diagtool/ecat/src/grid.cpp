// Grid row sort: a stable sort with the neighbour comparison of a bubble sort, so the order equals
// the bubble sort's (which exchanges only strictly out-of-order neighbours) in n log n.
#include "zmu/diag/ec/grid.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace zmu::diag::ec {
namespace {

// Sorts the body rows of a grid by one column, as numbers or as text, leaving row 0 in place as
// the heading. Number sorting reads each cell once through CellToNumber and carries the key beside
// its row. Rows move as a whole, so their attached objects stay with their cells.
std::string_view Trim(std::string_view t) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; };
    while (!t.empty() && blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && blank(t.back())) t.remove_suffix(1);
    return t;
}

const std::string& Cell(const GridRow& row, std::size_t column) {
    static const std::string empty;
    // A row too short for the column acts as if the cell were empty.
    return column < row.cells.size() ? row.cells[column] : empty;
}

}  // namespace

double CellToNumber(std::string_view text, double fallback) {
    text = Trim(text);
    if (text.empty()) return 0.0;
    std::string s(text);
    // Only the first comma becomes a decimal point: "1,5" reads as 1.5, while "1,2,3" leaves a
    // comma behind and yields the fallback.
    if (auto comma = s.find(','); comma != std::string::npos) s[comma] = '.';
    std::string_view v = s;
    // from_chars rejects a leading plus, so it is dropped, except in "+-5", which must stay
    // invalid.
    if (v.size() > 1 && v.front() == '+' && v[1] != '-') v.remove_prefix(1);
    double value = 0.0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    // Infinities and NaN also parse, but a NaN key would break the ordering that the sort
    // requires.
    if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(value)) return fallback;
    return value;
}

void SortGridRows(Grid& grid, std::size_t column, SortKind kind, bool ascending) {
    // A heading and a single body row have nothing to sort.
    if (grid.rows.size() < 3) return;
    auto body = grid.rows.begin() + 1;
    if (kind == SortKind::Number) {
        constexpr double kLargest = std::numeric_limits<double>::max();
        std::vector<std::pair<double, GridRow>> keyed;
        keyed.reserve(grid.rows.size() - 1);
        // The cell is read before the row is moved into the pair. Unreadable cells get the largest
        // double, so they end up last when ascending and first when descending.
        for (auto it = body; it != grid.rows.end(); ++it)
            keyed.emplace_back(CellToNumber(Cell(*it, column), kLargest), std::move(*it));
        std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
            return ascending ? a.first < b.first : a.first > b.first;
        });
        for (auto& k : keyed) *body++ = std::move(k.second);
        return;
    }
    std::stable_sort(body, grid.rows.end(),
                     [column, ascending](const GridRow& a, const GridRow& b) {
                         // Text compares character by character, so "10" comes before "9".
                         int c = Cell(a, column).compare(Cell(b, column));
                         return ascending ? c < 0 : c > 0;
                     });
}

}  // namespace zmu::diag::ec
