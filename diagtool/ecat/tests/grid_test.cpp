// Grid row sort: the stable sort against the neighbour-exchange bubble sort it replaces.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "zmu/diag/ec/grid.h"

namespace zmu::diag::ec {
namespace {

// The reference: passes of neighbour exchanges while a pass exchanged, at most rows-1 passes.
void BubbleSort(Grid& g, std::size_t col, SortKind kind, bool asc) {
    // Stands in for cells that are not numbers, so they sort behind the real numbers when
    // ascending.
    const double big = std::numeric_limits<double>::max();
    std::size_t n = g.rows.size();
    bool swapped = true;
    // n > 1 is tested before n - 1 is used, because n is unsigned and an empty grid would wrap
    // around. Row 0 is the header, so the exchanges below start at row 1.
    for (std::size_t pass = 0; swapped && n > 1 && pass < n - 1; ++pass) {
        swapped = false;
        for (std::size_t r = 1; r + 1 < n; ++r) {
            const auto& a = g.rows[r].cells[col];
            const auto& b = g.rows[r + 1].cells[col];
            bool exchange;
            if (kind == SortKind::Number) {
                double x = CellToNumber(a, big), y = CellToNumber(b, big);
                // The comparison is strict in both directions, so rows with equal keys are not
                // exchanged. "1,5" and "1.5" both count as 1.5 and keep their order, which is what
                // a stable sort must reproduce.
                exchange = asc ? y < x : y > x;
            } else {
                exchange = asc ? a.compare(b) > 0 : a.compare(b) < 0;
            }
            if (exchange) {
                std::swap(g.rows[r], g.rows[r + 1]);
                swapped = true;
            }
        }
    }
}

Grid Column(std::vector<std::string> cells) {
    Grid g;
    g.rows.push_back({{"Head"}, {}});
    // Each row's object is its original position from 1, which identifies the row after sorting.
    for (std::size_t i = 0; i < cells.size(); ++i)
        g.rows.push_back({{cells[i]}, {static_cast<std::intptr_t>(i + 1)}});
    return g;
}

std::vector<std::string> Texts(const Grid& g) {
    std::vector<std::string> out;
    for (const auto& r : g.rows) out.push_back(r.cells.at(0));
    return out;
}

TEST(GridSort, NumbersWithCommaEmptyAndText) {
    Grid g = Column({"abc", "2", "1,5", ""});
    SortGridRows(g, 0, SortKind::Number, true);
    EXPECT_EQ(Texts(g), (std::vector<std::string>{"Head", "", "1,5", "2", "abc"}));
}

// A comma counts as a decimal point, an empty cell as 0, and the whole trimmed text must be one
// finite number: "12abc" and "1,2,3" give the fallback. NaN has to be replaced because it compares
// false with everything, which breaks the ordering a standard sort requires. Even "-infinity" goes
// to the large end.
TEST(GridSort, CellNumbers) {
    const double big = std::numeric_limits<double>::max();
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"", 0},        {" \t 7 \n", 7},  {"1,5", 1.5},       {"1.5", 1.5},
        {"+3", 3},      {"-2.25", -2.25}, {"abc", big},       {"nan", big},
        {"NaN", big},   {"inf", big},     {"-infinity", big}, {"1e999", big},
        {"1.2.3", big}, {"12abc", big},   {"1,2,3", big},     {"+-1", big},
    };
    for (const auto& c : cases) EXPECT_EQ(CellToNumber(c.text, big), c.value) << c.text;
}

TEST(GridSort, HeaderOnlyAndOneRowStay) {
    for (auto cells : {std::vector<std::string>{}, std::vector<std::string>{"x"}}) {
        Grid g = Column(cells), before = g;
        SortGridRows(g, 0, SortKind::Text, false);
        EXPECT_EQ(Texts(g), Texts(before));
    }
}

// Random grids with many equal keys, NaN and infinity cells: the same rows in the same order,
// objects travelling with their rows.
TEST(GridSort, EqualsBubbleSortOnRandomGrids) {
    // The standard fixes the output of mt19937, and plain remainders are used instead of library
    // distributions, so a failing round can be repeated anywhere.
    std::mt19937 rng(5813);
    const char* pool[] = {"",    "0",    "1",  "1,5", "1.5", "-3",     "abc",     "ABC", "nan",
                          "inf", "-inf", "10", "9",   " 2 ", "Inputs", "Outputs", "a",   "b"};
    for (int round = 0; round < 300; ++round) {
        Grid g;
        g.rows.push_back({{"c0", "c1"}, {}});
        std::size_t rows = rng() % 40;
        for (std::size_t i = 0; i < rows; ++i)
            g.rows.push_back({{pool[rng() % std::size(pool)], pool[rng() % std::size(pool)]},
                              {static_cast<std::intptr_t>(i + 1)}});
        auto kind = rng() % 2 ? SortKind::Number : SortKind::Text;
        bool asc = rng() % 2;
        std::size_t col = rng() % 2;
        Grid ref = g;
        BubbleSort(ref, col, kind, asc);
        SortGridRows(g, col, kind, asc);
        ASSERT_EQ(g.rows.size(), ref.rows.size());
        for (std::size_t r = 0; r < g.rows.size(); ++r) {
            EXPECT_EQ(g.rows[r].cells, ref.rows[r].cells) << round << " row " << r;
            // Many rows have equal texts; only the object numbers show whether two of them changed
            // places.
            EXPECT_EQ(g.rows[r].objects, ref.rows[r].objects) << round << " row " << r;
        }
    }
}

}  // namespace
}  // namespace zmu::diag::ec
