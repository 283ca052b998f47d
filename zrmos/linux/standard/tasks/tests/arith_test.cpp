// Stack arithmetic and conversions, hand-assembled through the compiler's emitter and run on
// the interpreter: each case computes one value, stores it into a global and must give what the
// same operation gives in C++, with the stack back at the program's reserve.
#include <cmath>
#include <limits>

#include "task_fixture.h"

using namespace zmu::tasks;

namespace tasks_test {
namespace {

constexpr int kTask = 1;
constexpr std::int32_t kReserve = 112;  // 26 axis words and one 8-byte result
// The 26 axis words take 26 * 4 = 104 bytes, so the result starts right behind them, and an 8-byte
// double ends exactly at 112.
constexpr std::int32_t kResult = 104;

// Keeps the compiler from folding the C++ side into constants computed another way.
template <class T>
T Opaque(T v) {
    // A volatile read must happen at run time, so arithmetic on the returned value cannot be done
    // beforehand by the compiler.
    volatile T x = v;
    return x;
}

// Selects both the store instruction in Program and the type with which the test reads the global
// back, so the two stay in step.
enum class Kind { Int, Float, Double };

struct Case {
    const char* name;
    // The size of that value must match kind: the store removes 4 or 8 bytes, and a mismatch would
    // leave the stack off its reserve.
    std::function<void(Asm&)> code;  // leaves one value on the stack
    Kind kind;
    double expected;  // int and float values are exact in a double
};

// Callers compute in 64 bits, where the product cannot overflow, and cut it down here. For example
// 65536 * 65539 = 4295163904, which is 196608 after dropping the upper 32 bits.
std::int32_t I(std::int64_t v) {
    return static_cast<std::int32_t>(v);
}

// Expected values come from C++ where the operation is defined there. Where C++ leaves the result
// undefined, as for the smallest integer divided by -1, the table gives the wanted value as a
// literal.
std::vector<Case> Cases() {
    const std::int32_t imin = std::numeric_limits<std::int32_t>::min();
    const std::int32_t imax = std::numeric_limits<std::int32_t>::max();
    // The helpers push a first and b on top, so operation 5 on 5 and 9 gives 5 - 9 = -4. They
    // capture by value because the code runs in Program, after Cases has returned and its locals
    // are gone.
    auto ints = [](std::int32_t a, std::int32_t b, std::int32_t operation) {
        return [=](Asm& s) { s.PushI(a).PushI(b).Ari(operation); };
    };
    auto floats = [](float a, float b, std::int32_t operation) {
        return [=](Asm& s) { s.PushF(a).PushF(b).Ari(operation); };
    };
    auto doubles = [](double a, double b, std::int32_t operation) {
        return [=](Asm& s) { s.PushD(a).PushD(b).Ari(operation); };
    };
    // Operations with one operand push just that value; operation 3, for instance, negates it.
    auto dfun = [](double b, std::int32_t operation) {
        return [=](Asm& s) { s.PushD(b).Ari(operation); };
    };
    // 0.625 is exact in binary and lies in the domain of the functions applied to it: positive for
    // ln, within -1 to 1 for asin and acos.
    const double x = Opaque(0.625);
    // Both values and their product 3.375 are exact in a float, so these cases check the choice of
    // operation rather than rounding.
    const float fa = Opaque(1.5f), fb = Opaque(2.25f);
    // The signs differ on purpose: -7 / 2 must truncate to -3 and leave the remainder -1, where
    // rounding down would give -4 and 1.
    const std::int32_t ia = Opaque(-7), ib = Opaque(2);
    // Shift counts are taken modulo 32: 3 shifted left by 33 is 3 * 2 = 6, and a count of -1 acts
    // as 31, which turns the smallest integer into -1. The conversion of 16777217, which is 2^24 +
    // 1, must round to 16777216 because a float has 24 significant bits. A double beyond the
    // integer range gives the nearest limit, and NaN gives 0. The mixed case converts the sum 7 to
    // double before multiplying, since both operands need one type: 7 * 2.5 = 17.5, which is above
    // 17.0 and gives 1.
    return {
        // Integers: 32-bit wrap, truncating division, remainder with the sign of a.
        {"int mul wraps", ints(65536, 65536 + 3, 0), Kind::Int,
         double(I(std::int64_t{65536} * (65536 + 3)))},
        {"int div", ints(ia, ib, 1), Kind::Int, double(ia / ib)},
        {"int mod", ints(ia, ib, 2), Kind::Int, double(ia % ib)},
        {"int min div -1", ints(imin, -1, 1), Kind::Int, double(imin)},
        {"int min mod -1", ints(imin, -1, 2), Kind::Int, 0.0},
        {"int neg", [](Asm& s) { s.PushI(41).Ari(3); }, Kind::Int, -41.0},
        {"int neg min", [=](Asm& s) { s.PushI(imin).Ari(3); }, Kind::Int, double(imin)},
        {"int add wraps", ints(imax, 1, 4), Kind::Int, double(imin)},
        {"int sub", ints(5, 9, 5), Kind::Int, -4.0},
        {"int eq", ints(3, 3, 6), Kind::Int, 1.0},
        {"int ne", ints(3, 3, 7), Kind::Int, 0.0},
        {"int lt", ints(-1, 0, 8), Kind::Int, 1.0},
        {"int le", ints(4, 3, 9), Kind::Int, 0.0},
        {"int ge", ints(3, 3, 10), Kind::Int, 1.0},
        {"int gt", ints(1, imax, 11), Kind::Int, 0.0},
        {"int not", [](Asm& s) { s.PushI(0x0F0F).Ari(12); }, Kind::Int, double(~0x0F0F)},
        {"logical not", [](Asm& s) { s.PushI(0).Ari(13); }, Kind::Int, 1.0},
        {"and", ints(0x0F, 0x3C, 14), Kind::Int, double(0x0F & 0x3C)},
        {"or", ints(0x0F, 0x3C, 15), Kind::Int, double(0x0F | 0x3C)},
        {"xor", ints(0x0F, 0x3C, 16), Kind::Int, double(0x0F ^ 0x3C)},
        {"shl by 33 is by 1", ints(3, 33, 17), Kind::Int, 6.0},
        {"shl into the sign", ints(1, 31, 17), Kind::Int, double(imin)},
        {"shr arithmetic", ints(-16, 2, 18), Kind::Int, -4.0},
        {"shr by -1 is by 31", ints(imin, -1, 18), Kind::Int, -1.0},
        {"timer add", ints(imax, 2, 19), Kind::Int, double(imin + 1)},
        {"timer sub", ints(1, 3, 20), Kind::Int, -2.0},
        {"timer later across the wrap", ints(1, imax, 21), Kind::Int, 1.0},
        {"timer later plain", ints(2, 1, 21), Kind::Int, 1.0},
        {"timer earlier", ints(1, imax, 36), Kind::Int, 0.0},
        {"timer not later", ints(5, 5, 37), Kind::Int, 1.0},
        {"timer not earlier", ints(4, 5, 38), Kind::Int, 0.0},
        {"test", [](Asm& s) { s.PushI(7).Ari(22); }, Kind::Int, 1.0},
        // Floats.
        {"float mul", floats(fa, fb, 0), Kind::Float, double(fa * fb)},
        {"float div", floats(1.0f, 3.0f, 1), Kind::Float, double(Opaque(1.0f) / Opaque(3.0f))},
        {"float add", floats(fa, fb, 4), Kind::Float, double(fa + fb)},
        {"float sub", floats(fa, fb, 20), Kind::Float, double(fa - fb)},
        {"float neg", [=](Asm& s) { s.PushF(fa).Ari(3); }, Kind::Float, double(-fa)},
        {"float lt", floats(fa, fb, 8), Kind::Int, 1.0},
        {"float eq", floats(fa, fa, 6), Kind::Int, 1.0},
        {"float later", floats(fb, fa, 21), Kind::Int, 1.0},
        // Doubles.
        {"double mul", doubles(x, 3.0, 0), Kind::Double, x * 3.0},
        {"double div", doubles(1.0, x, 1), Kind::Double, 1.0 / x},
        {"double div by zero", doubles(1.0, 0.0, 1), Kind::Double, Opaque(1.0) / Opaque(0.0)},
        {"double add", doubles(x, 0.1, 4), Kind::Double, x + Opaque(0.1)},
        {"double sub", doubles(x, 0.1, 5), Kind::Double, x - Opaque(0.1)},
        {"double timer add", doubles(x, 0.1, 19), Kind::Double, x + Opaque(0.1)},
        {"double neg", dfun(x, 3), Kind::Double, -x},
        {"double lt", doubles(2.0, 3.0, 8), Kind::Int, 1.0},
        {"double ge", doubles(2.0, 3.0, 10), Kind::Int, 0.0},
        {"double ne", doubles(2.0, 3.0, 7), Kind::Int, 1.0},
        {"double later", doubles(3.0, 2.0, 21), Kind::Int, 1.0},
        {"sqrt", dfun(2.0, 23), Kind::Double, std::sqrt(Opaque(2.0))},
        {"abs", dfun(-x, 24), Kind::Double, x},
        {"exp", dfun(x, 25), Kind::Double, std::exp(x)},
        {"ln", dfun(x, 26), Kind::Double, std::log(x)},
        {"sin", dfun(x, 27), Kind::Double, std::sin(x)},
        {"cos", dfun(x, 28), Kind::Double, std::cos(x)},
        {"tan", dfun(x, 29), Kind::Double, std::tan(x)},
        {"sinh", dfun(x, 30), Kind::Double, std::sinh(x)},
        {"cosh", dfun(x, 31), Kind::Double, std::cosh(x)},
        {"tanh", dfun(x, 32), Kind::Double, std::tanh(x)},
        {"asin", dfun(x, 33), Kind::Double, std::asin(x)},
        {"acos", dfun(x, 34), Kind::Double, std::acos(x)},
        {"atan", dfun(x, 35), Kind::Double, std::atan(x)},
        {"sqr", dfun(x, 39), Kind::Double, x * x},
        {"power", doubles(x, 1.5, 40), Kind::Double, std::pow(x, Opaque(1.5))},
        // Conversions.
        {"int to bool", [](Asm& s) { s.PushI(-5).Op(59); }, Kind::Int, 1.0},
        {"int to float", [](Asm& s) { s.PushI(16777217).Op(60); }, Kind::Float,
         double(static_cast<float>(Opaque(16777217)))},
        {"int to double", [=](Asm& s) { s.PushI(imin).Op(61); }, Kind::Double, double(imin)},
        {"float to bool", [](Asm& s) { s.PushF(-0.0f).Op(62); }, Kind::Int, 0.0},
        {"float to int truncates", [](Asm& s) { s.PushF(-2.75f).Op(63); }, Kind::Int, -2.0},
        {"float to double", [=](Asm& s) { s.PushF(fa).Op(64); }, Kind::Double, double(fa)},
        {"double to bool", [](Asm& s) { s.PushD(1e-300).Op(65); }, Kind::Int, 1.0},
        {"double to int truncates", [](Asm& s) { s.PushD(-2.999).Op(66); }, Kind::Int, -2.0},
        {"double to int saturates", [](Asm& s) { s.PushD(1e12).Op(66); }, Kind::Int, double(imax)},
        {"double to int NaN", [](Asm& s) { s.PushD(std::nan("")).Op(66); }, Kind::Int, 0.0},
        {"double to float", [=](Asm& s) { s.PushD(x + 1e-9).Op(67); }, Kind::Float,
         double(static_cast<float>(x + Opaque(1e-9)))},
        // Mixed: ((3 + 4) * 2.5 > 17.0) as the compiler writes it.
        {"mixed expression",
         [](Asm& s) { s.PushI(3).PushI(4).Ari(4).Op(61).PushD(2.5).Ari(0).PushD(17.0).Ari(11); },
         Kind::Int, 1.0},
    };
}

std::vector<std::uint8_t> Program(const Case& c) {
    Asm s;
    // The reserve comes before the case's code, so the computed value lies above the global area
    // and the store has a place at offset 104 to put it.
    s.Op(op::Start).Op(op::Reserve, kReserve).Op(op::Begin);
    c.code(s);
    // The store takes the value off the stack again, which is why the test can expect a depth of
    // exactly kReserve afterwards.
    switch (c.kind) {
        case Kind::Int:
            s.Op(op::StoreIntegerGlobal, kResult);
            break;
        case Kind::Float:
            s.Op(op::StoreSingleGlobal, kResult);
            break;
        case Kind::Double:
            s.Op(op::StoreDoubleGlobal, kResult);
            break;
    }
    s.Op(op::End);
    return s.File();
}

// A single rig serves the whole table, so Start must also be able to load a new program over the
// one that just finished.
TEST(Arithmetic, ResultsAreThoseOfCxxAndTheStackIsBalanced) {
    Rig rig;
    rig.Locked([] {
        for (const Case& c : Cases()) {
            SCOPED_TRACE(c.name);
            Rig::Start(kTask, Program(c));
            Rig::Run(kTask);
            const GdNcRecord& r = Rig::Task(kTask);
            // A failed ASSERT returns from the lambda, so the remaining cases are skipped; the
            // EXPECT checks below let the loop go on.
            ASSERT_EQ(r.tskerr, 0);
            ASSERT_EQ(r.tskstate, kNcStopped);
            // Catches an operation that removes too few or too many operand bytes even when its
            // result is right.
            EXPECT_EQ(Rig::StackDepth(kTask), kReserve);
            double got = 0.0;
            // The bytes must be read with the type that was stored. Widening an int or a float to
            // double loses nothing, so one comparison serves the three kinds.
            switch (c.kind) {
                case Kind::Int:
                    got = Rig::Global<std::int32_t>(kTask, kResult);
                    break;
                case Kind::Float:
                    got = Rig::Global<float>(kTask, kResult);
                    break;
                case Kind::Double:
                    got = Rig::Global<double>(kTask, kResult);
                    break;
            }
            // NaN is unequal to itself, so EXPECT_EQ would fail even on a right result. The
            // infinity from 1.0 / 0.0 does compare equal and takes the other branch.
            if (std::isnan(c.expected)) {
                EXPECT_TRUE(std::isnan(got));
            } else {
                // Compared without tolerance: the interpreter has to reach the same bits of
                // precision as the C++ expression, including for functions such as sin and pow.
                EXPECT_EQ(got, c.expected);
            }
        }
    });
}

TEST(Arithmetic, ComparisonOfDoublesLeavesOneIntAndTheIntegerType) {
    Rig rig;
    rig.Locked([] {
        Asm s;
        // Nothing is reserved here, so offset 0 is the bottom of the stack. The two doubles fill
        // 16 bytes, and the comparison must leave a single 4-byte int there.
        s.Op(op::Start).PushD(2.0).PushD(3.0).Ari(8).Op(op::End);
        Rig::Start(kTask, s.File());
        Rig::Run(kTask);
        EXPECT_EQ(Rig::StackDepth(kTask), 4);
        EXPECT_EQ(Rig::Global<std::int32_t>(kTask, 0), 1);
        // The type of the last value selects the variant of the next arithmetic instruction. If it
        // stayed double after a comparison, that instruction would take the 4-byte result for an
        // 8-byte operand.
        EXPECT_EQ(Rig::Task(kTask).lasttype, kNcTypeInteger);
    });
}

// The code must fail before it ends, since the test expects the stop on the source line set just
// ahead of it.
struct ErrorCase {
    const char* name;
    std::function<void(Asm&)> code;
    std::int32_t error;
    const char* logged =
        nullptr;  // the controller's log line that names the stop, where it has one
};

TEST(Arithmetic, UndefinedOperationsAndDivisionByZeroStopTheTask) {
    // An operation number can be valid for one type and undefined for another: 2 works on ints but
    // not on floats, and 23 on doubles but not on ints. The entries with 39 for ints, 41 for
    // doubles and -1 probe the ends of the tables.
    const ErrorCase cases[] = {
        {"no value pushed yet", [](Asm& s) { s.Ari(4); }, kNcErrType},
        {"int division by zero", [](Asm& s) { s.PushI(1).PushI(0).Ari(1); }, kNcErrDivision,
         "Task 1, Line 7: integer division by zero (instruction 12)\n"},
        {"int modulo by zero", [](Asm& s) { s.PushI(1).PushI(0).Ari(2); }, kNcErrDivision,
         "Task 1, Line 7: integer modulo by zero (instruction 12)\n"},
        {"int sqrt", [](Asm& s) { s.PushI(4).Ari(23); }, kNcErrOperation},
        {"int beyond the table", [](Asm& s) { s.PushI(1).PushI(2).Ari(39); }, kNcErrOperation},
        {"negative operation", [](Asm& s) { s.PushI(1).PushI(2).Ari(-1); }, kNcErrOperation},
        {"float modulo", [](Asm& s) { s.PushF(1).PushF(2).Ari(2); }, kNcErrOperation},
        {"float test", [](Asm& s) { s.PushF(1).Ari(22); }, kNcErrOperation},
        {"float sqrt", [](Asm& s) { s.PushF(1).Ari(23); }, kNcErrOperation},
        {"double and", [](Asm& s) { s.PushD(1).PushD(2).Ari(14); }, kNcErrOperation},
        {"double timer earlier", [](Asm& s) { s.PushD(1).PushD(2).Ari(36); }, kNcErrOperation},
        {"double beyond the table", [](Asm& s) { s.PushD(1).PushD(2).Ari(41); }, kNcErrOperation},
        {"operands missing",
         [](Asm& s) {
             // The pushes leave integer as the last type, but both values are released again. The
             // type check therefore passes and the empty stack is what stops the task, unlike the
             // first case, where no type is known yet.
             s.PushI(1).Op(op::Release, 4).Op(op::PushInteger, 1).Op(op::Release, 4).Ari(4);
         },
         kNcErrStackUnderflow},
    };
    Rig rig;
    rig.Locked([&] {
        // The rig is shared, so each Start also has to revive a task that the case before left
        // stopped with an error.
        for (const ErrorCase& c : cases) {
            SCOPED_TRACE(c.name);
            Asm s;
            s.Op(op::Start).Line(7);
            c.code(s);
            s.Line(8).Op(op::End);
            Rig::Start(kTask, s.File());
            Rig::Run(kTask);
            const GdNcRecord& r = Rig::Task(kTask);
            EXPECT_EQ(r.tskerr, c.error);
            EXPECT_EQ(r.tskerrline, 7);
            EXPECT_EQ(r.tskstate, kNcStopped);
            // Cases without a text check the error words alone.
            if (c.logged != nullptr) {
                EXPECT_TRUE(rig.Logged(c.logged)) << rig.log.text();
            }
        }
    });
}

}  // namespace
}  // namespace tasks_test
