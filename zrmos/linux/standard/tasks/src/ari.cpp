// Stack arithmetic of instruction 12. The operand type is the task's last value type: 2 selects
// the integer table (operations 0 to 38), 3 the float table (0 to 21), 4 the double table (0 to
// 40). For a binary operation a lies below the top value b; the result replaces the operands.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "ncarea.h"

namespace {

// The range checks below rely on the order of these codes: kSqrt to kAtan and kNot to kShr must
// stay contiguous, or codes would be accepted or refused wrongly.
enum Op : std::int32_t {
    kMul = 0,
    kDiv = 1,
    kMod = 2,
    kNeg = 3,
    kAdd = 4,
    kSub = 5,
    kEq = 6,
    kNe = 7,
    kLt = 8,
    kLe = 9,
    kGe = 10,
    kGt = 11,
    kNot = 12,
    kLogicalNot = 13,
    kAnd = 14,
    kOr = 15,
    kXor = 16,
    kShl = 17,
    kShr = 18,
    kTimerAdd = 19,
    kTimerSub = 20,
    kTimerLater = 21,  // floats and doubles: a > b
    kTest = 22,
    kSqrt = 23,
    kAbs = 24,
    kExp = 25,
    kLn = 26,
    kSin = 27,
    kCos = 28,
    kTan = 29,
    kSinh = 30,
    kCosh = 31,
    kTanh = 32,
    kAsin = 33,
    kAcos = 34,
    kAtan = 35,
    kTimerEarlier = 36,
    kTimerNotLater = 37,
    kTimerNotEarlier = 38,
    kSqr = 39,
    kPower = 40,
};

// Timer values are 31-bit counts that wrap: compare by the sign of 2 (a - b) in 32 bits.
std::int32_t TimerOrder(std::int32_t a, std::int32_t b) {
    // The unsigned difference may wrap, and the shift drops bit 31 so that bit 30 becomes the
    // sign. With a = 5 and b = 0x7FFFFFFE the difference is 0x80000007, which shifts to 14: a is
    // later, by 7 counts across the wrap. The order holds while the two values are less than 2^30
    // apart.
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b))
                                     << 1);
}

// Binary integer operation `op` (one of the integer table); false after a division by zero
// has stopped the task.
bool IntBinary(NcTask& t, std::int32_t op, std::int32_t a, std::int32_t b, std::int32_t& out) {
    // Sums, differences and products are formed unsigned because signed overflow is undefined;
    // 0x7FFFFFFF + 1 thus wraps to -2147483648.
    const auto ua = static_cast<std::uint32_t>(a);
    const auto ub = static_cast<std::uint32_t>(b);
    switch (op) {
        case kMul: out = static_cast<std::int32_t>(ua * ub); return true;
        case kDiv:
        case kMod:
            if (b == 0) {
                t.Stop(kNcErrDivision);
                return false;
            }
            // This quotient, 2^31, does not fit in 32 bits, and the division would be undefined
            // (it traps on x86).
            if (a == std::numeric_limits<std::int32_t>::min() && b == -1) {
                out = op == kDiv ? a : 0;  // the quotient wraps
                return true;
            }
            out = op == kDiv ? a / b : a % b;
            return true;
        case kAdd:
        case kTimerAdd: out = static_cast<std::int32_t>(ua + ub); return true;
        case kSub:
        case kTimerSub: out = static_cast<std::int32_t>(ua - ub); return true;
        case kEq: out = a == b; return true;
        case kNe: out = a != b; return true;
        case kLt: out = a < b; return true;
        case kLe: out = a <= b; return true;
        case kGe: out = a >= b; return true;
        case kGt: out = a > b; return true;
        case kAnd: out = a & b; return true;
        case kOr: out = a | b; return true;
        case kXor: out = a ^ b; return true;
        // Counts are taken modulo 32, as a longer shift is undefined: 33 shifts by 1. The right
        // shift below works on the signed value and keeps its sign, so -8 by 1 gives -4.
        case kShl: out = static_cast<std::int32_t>(ua << (ub & 31)); return true;
        case kShr: out = a >> (ub & 31); return true;
        case kTimerLater: out = TimerOrder(a, b) > 0; return true;
        case kTimerEarlier: out = TimerOrder(a, b) < 0; return true;
        case kTimerNotLater: out = TimerOrder(a, b) <= 0; return true;
        default: out = TimerOrder(a, b) >= 0; return true;  // kTimerNotEarlier
    }
}

void IntegerOperation(NcTask& t, std::int32_t op) {
    // Codes 23 to 35 have no integer form. They must be refused here, since the default branch of
    // IntBinary would evaluate them as kTimerNotEarlier.
    if (op < kMul || op > kTimerNotEarlier || (op >= kSqrt && op <= kAtan)) {
        t.Stop(kNcErrOperation);
        return;
    }
    if (op == kNeg || op == kNot || op == kLogicalNot || op == kTest) {
        std::uint8_t* p = t.Top(4);
        if (p == nullptr) return;
        const std::int32_t b = Load<std::int32_t>(p);
        std::int32_t out;
        switch (op) {
            case kNeg: out = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(b)); break;
            case kNot: out = ~b; break;
            // Serves kLogicalNot and kTest together: b = 0 gives 1 and 0 respectively, any other b
            // gives 0 and 1.
            default: out = b == 0 ? op == kLogicalNot : op == kTest; break;
        }
        Put(p, out);
        return;
    }
    std::uint8_t* p = t.Top(8);
    if (p == nullptr) return;
    std::int32_t out;
    // After a division by zero this returns before the result is stored and the stack pointer
    // moved.
    if (!IntBinary(t, op, Load<std::int32_t>(p), Load<std::int32_t>(p + 4), out)) return;
    Put(p, out);
    // The stack grows upward: the result has overwritten a, and dropping 4 bytes removes b.
    t.r.sp = NcRef(t.r.sp.offset() - 4);
}

// Float and double share their table: arithmetic keeps the type, comparisons give an int.
template <class T>
bool Arithmetic(std::int32_t op, T a, T b, T& out) {
    // False means that the code is not an arithmetic one and `out` is unset, which lets
    // FloatOperation try Comparison next.
    switch (op) {
        case kMul: out = a * b; return true;
        // Unlike the integer table, a zero divisor does not stop the task: the IEEE result, an
        // infinity or NaN, goes on the stack.
        case kDiv: out = a / b; return true;
        case kAdd:
        case kTimerAdd: out = a + b; return true;
        case kSub:
        case kTimerSub: out = a - b; return true;
        default: return false;
    }
}

// With a NaN operand kNe gives 1 and the other comparisons give 0.
template <class T>
bool Comparison(std::int32_t op, T a, T b, std::int32_t& out) {
    switch (op) {
        case kEq: out = a == b; return true;
        case kNe: out = a != b; return true;
        case kLt: out = a < b; return true;
        case kLe: out = a <= b; return true;
        case kGe: out = a >= b; return true;
        case kGt:
        case kTimerLater: out = a > b; return true;
        default: return false;
    }
}

// Flipping the sign bit also turns 0.0 into -0.0, which subtracting from zero would not do.
float Negate(float v) {
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) ^ 0x80000000u);
}
double Negate(double v) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) ^ 0x8000000000000000u);
}

void FloatOperation(NcTask& t, std::int32_t op) {
    if (op == kNeg) {
        std::uint8_t* p = t.Top(4);
        if (p != nullptr) Put(p, Negate(Load<float>(p)));
        return;
    }
    // The codes that pass are exactly those handled by Arithmetic or Comparison, so one of them
    // always supplies the result before the stack pointer moves.
    if (op < kMul || op > kTimerLater || op == kMod || (op >= kNot && op <= kShr)) {
        t.Stop(kNcErrOperation);
        return;
    }
    std::uint8_t* p = t.Top(8);
    if (p == nullptr) return;
    const float a = Load<float>(p);
    const float b = Load<float>(p + 4);
    float value;
    std::int32_t truth;
    if (Arithmetic(op, a, b, value)) {
        Put(p, value);
    } else if (Comparison(op, a, b, truth)) {
        Put(p, truth);
        // The slot now holds an int 0 or 1; with the old type the next operation would read its
        // bits as a float.
        t.r.lasttype = kNcTypeInteger;
    }
    t.r.sp = NcRef(t.r.sp.offset() - 4);
}

// The one-operand functions of the double table.
bool DoubleFunction(std::int32_t op, double b, double& out) {
    // Arguments outside a function's domain do not stop the task: the square root of -1 gives NaN,
    // the logarithm of 0 minus infinity.
    switch (op) {
        case kNeg: out = Negate(b); return true;
        case kSqrt: out = std::sqrt(b); return true;
        case kAbs: out = std::fabs(b); return true;
        case kExp: out = std::exp(b); return true;
        case kLn: out = std::log(b); return true;
        case kSin: out = std::sin(b); return true;
        case kCos: out = std::cos(b); return true;
        case kTan: out = std::tan(b); return true;
        case kSinh: out = std::sinh(b); return true;
        case kCosh: out = std::cosh(b); return true;
        case kTanh: out = std::tanh(b); return true;
        case kAsin: out = std::asin(b); return true;
        case kAcos: out = std::acos(b); return true;
        case kAtan: out = std::atan(b); return true;
        case kSqr: out = b * b; return true;
        default: return false;
    }
}

void DoubleOperation(NcTask& t, std::int32_t op) {
    double value = 0.0;
    if (op == kNeg || (op >= kSqrt && op <= kAtan) || op == kSqr) {
        std::uint8_t* p = t.Top(8);
        if (p != nullptr && DoubleFunction(op, Load<double>(p), value)) Put(p, value);
        return;
    }
    const bool arithmetic = op == kMul || op == kDiv || op == kAdd || op == kSub ||
                            op == kTimerAdd || op == kTimerSub || op == kPower;
    const bool comparison = (op >= kEq && op <= kGt) || op == kTimerLater;
    // Needs no separate range check, because a code outside the table is in neither group. kMod,
    // the bit operations, kTest and the timer comparisons other than kTimerLater are refused here
    // too.
    if (!arithmetic && !comparison) {
        t.Stop(kNcErrOperation);
        return;
    }
    std::uint8_t* p = t.Top(16);
    if (p == nullptr) return;
    const double a = Load<double>(p);
    const double b = Load<double>(p + 8);
    if (arithmetic) {
        // Handled apart because Arithmetic is shared with the float table, which has no power
        // operation.
        if (op == kPower) {
            value = std::pow(a, b);
        } else {
            Arithmetic(op, a, b, value);
        }
        Put(p, value);
        t.r.sp = NcRef(t.r.sp.offset() - 8);
    } else {
        std::int32_t truth = 0;
        Comparison(op, a, b, truth);
        Put(p, truth);
        // Two doubles take 16 bytes and the int result 4, so 12 are dropped, against 8 when the
        // result is a double.
        t.r.sp = NcRef(t.r.sp.offset() - 12);
        t.r.lasttype = kNcTypeInteger;
    }
}

}  // namespace

// The type is read afresh for each operation, and comparisons change it. For doubles 1.5 and 2.5,
// kLt leaves the int 1 and type integer, so a following kLogicalNot, which the double table
// refuses, runs in the integer table and gives 0.
void ari(NcTask& t, std::int32_t operation) {
    switch (t.r.lasttype) {
        case kNcTypeInteger: IntegerOperation(t, operation); return;
        case kNcTypeFloat: FloatOperation(t, operation); return;
        case kNcTypeDouble: DoubleOperation(t, operation); return;
        default: t.Stop(kNcErrType); return;
    }
}
