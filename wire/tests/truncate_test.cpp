// The saturating double to int32 conversion: every edge the callers rely on.
#include "zmu/wire/truncate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zmu::wire {
namespace {

// Checks TruncateToInt32 twice: at run time against a table of inputs and expected results, and
// inside constant expressions. The table fixes three rules: fractions are cut toward zero, so
// -12.7 gives -12; values out of range stop at kMax or kMin, so 3e9 gives 2147483647; and NaN
// gives 0. These two limits are shared by both tests.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(TruncateToInt32, EdgeCases) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double in;
        std::int32_t out;
    } const cases[] = {
        {"NaN", std::nan(""), 0},
        {"negative NaN", -std::nan(""), 0},
        {"+infinity", inf, kMax},
        {"-infinity", -inf, kMin},
        {"largest double", std::numeric_limits<double>::max(), kMax},
        {"lowest double", std::numeric_limits<double>::lowest(), kMin},
        {"3e9", 3e9, kMax},
        {"-3e9", -3e9, kMin},
        {"upper bound", 2147483647.0, kMax},
        {"just above the upper bound", 2147483647.5, kMax},
        {"2^31", 2147483648.0, kMax},
        {"just below the upper bound", 2147483646.9, 2147483646},
        {"lower bound", -2147483648.0, kMin},
        {"just below the lower bound", -2147483648.5, kMin},
        {"just above the lower bound", -2147483647.9, -2147483647},
        {"positive fraction truncates down", 12.7, 12},
        {"negative fraction truncates up", -12.7, -12},
        {"one half", 0.5, 0},
        {"minus one half", -0.5, 0},
        {"minus 0.999", -0.999, 0},
        {"negative zero", -0.0, 0},
        {"smallest denormal", std::numeric_limits<double>::denorm_min(), 0},
        {"whole number", -42.0, -42},
        // A version code of the converter: 2.6 × 100 + 0.005 must give 260, not 259.
        {"version code", 2.6 * 100.0 + 0.005, 260},
    };
    // The label `what` is printed on a mismatch, which tells apart rows whose result is the same,
    // such as the many that give 0.
    for (const Case& c : cases) EXPECT_EQ(TruncateToInt32(c.in), c.out) << c.what;
}

TEST(TruncateToInt32, UsableInConstantExpressions) {
    static_assert(TruncateToInt32(-1.5) == -1);
    // Casting 1e12 straight to int32 is undefined and would not compile in a constant expression,
    // so this line also proves that the range is tested before the cast.
    static_assert(TruncateToInt32(1e12) == kMax);
}

}  // namespace
}  // namespace zmu::wire
