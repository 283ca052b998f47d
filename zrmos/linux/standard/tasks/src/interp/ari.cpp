// Stack arithmetic of the operator instruction (op::Operator). The operand type is the task's
// last value type: 2 selects the integer table (operations 0 to 38), 3 the float table (0 to
// 21), 4 the double table (0 to 40). For a binary operation a lies below the top value b; the
// result replaces the operands.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "ncarea.h"
#include "zmu/board/log.h"
#include "zmu/wire/opcodes.h"

namespace zmu::tasks {

namespace {

namespace oper = zmu::wire::oper;
using zmu::board::printk;

// Timer values are 31-bit counts that wrap: compare by the sign of 2 (a - b) in 32 bits.
std::int32_t TimerOrder(std::int32_t a, std::int32_t b) {
    // The subtraction and shift run unsigned, so overflow wraps instead of being undefined, and
    // the shift drops bit 31. With a = 1 and b = 0x7FFFFFFF the difference is 0x80000002, which
    // doubles to 4: a is later, although it is the smaller number. The order holds only for values
    // less than 2^30 apart.
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b))
                                     << 1);
}

// Binary integer operation `op` (one of the integer table); false after a division by zero
// has stopped the task.
bool IntBinary(NcTask& t, std::int32_t op, std::int32_t a, std::int32_t b, std::int32_t& out) {
    // Add, subtract and multiply use these unsigned copies because signed overflow is undefined in
    // C++; 2147483647 + 1 wraps to -2147483648.
    const auto ua = static_cast<std::uint32_t>(a);
    const auto ub = static_cast<std::uint32_t>(b);
    switch (op) {
        case oper::Mul:
            out = static_cast<std::int32_t>(ua * ub);
            return true;
        case oper::Div:
        case oper::Mod:
            if (b == 0) {
                // Named with its line, as the other run-time stops are: the host reads the
                // error word and the line, the log says what happened there.
                printk(KERN_ERR "Task %i, Line %i: integer %s by zero (instruction %i)\n", t.task,
                       t.r.tskline, op == oper::Div ? "division" : "modulo", t.opcode);
                // out stays unset on this path, so the caller must not store it; both operands
                // remain on the stack.
                t.Stop(kNcErrDivision);
                return false;
            }
            // This quotient, 2147483648, does not fit in 32 bits; the plain division would be
            // undefined and traps on x86.
            if (a == std::numeric_limits<std::int32_t>::min() && b == -1) {
                out = op == oper::Div ? a : 0;  // the quotient wraps
                return true;
            }
            // C++ division truncates toward zero and the remainder takes the sign of a: -7 / 2
            // gives -3 and -7 % 2 gives -1.
            out = op == oper::Div ? a / b : a % b;
            return true;
        case oper::Add:
        case oper::TimerAdd:
            out = static_cast<std::int32_t>(ua + ub);
            return true;
        case oper::Sub:
        case oper::TimerSub:
            out = static_cast<std::int32_t>(ua - ub);
            return true;
        case oper::Eq:
            out = a == b;
            return true;
        case oper::Ne:
            out = a != b;
            return true;
        case oper::Lt:
            out = a < b;
            return true;
        case oper::Le:
            out = a <= b;
            return true;
        case oper::Ge:
            out = a >= b;
            return true;
        case oper::Gt:
            out = a > b;
            return true;
        case oper::And:
            out = a & b;
            return true;
        case oper::Or:
            out = a | b;
            return true;
        case oper::Xor:
            out = a ^ b;
            return true;
        case oper::Shl:
            // The count is taken modulo 32, since shifting by 32 or more is undefined: 33 shifts
            // by 1, and -1 shifts by 31.
            out = static_cast<std::int32_t>(ua << (ub & 31));
            return true;
        case oper::Shr:
            // The signed operand makes this an arithmetic shift that keeps the sign: -8 >> 1 gives
            // -4.
            out = a >> (ub & 31);
            return true;
        case oper::TimerLater:
            out = TimerOrder(a, b) > 0;
            return true;
        case oper::TimerEarlier:
            out = TimerOrder(a, b) < 0;
            return true;
        case oper::TimerNotLater:
            out = TimerOrder(a, b) <= 0;
            return true;
        // Every binary number without its own case ends here, so this branch relies on the range
        // check in IntegerOperation. A new integer operation needs a case above, or it would be
        // answered as a timer comparison.
        default:
            out = TimerOrder(a, b) >= 0;
            return true;  // oper::TimerNotEarlier
    }
}

void IntegerOperation(NcTask& t, std::int32_t op) {
    // The functions from Sqrt to Atan lie inside the integer number range but exist for doubles
    // only, so they are cut out. The check comes before any stack access.
    if (op < oper::Mul || op > oper::TimerNotEarlier || (op >= oper::Sqrt && op <= oper::Atan)) {
        t.Stop(kNcErrOperation);
        return;
    }
    // These four take one operand and overwrite it in its slot, so the stack pointer stays.
    if (op == oper::Neg || op == oper::Not || op == oper::LogicalNot || op == oper::Test) {
        std::uint8_t* p = t.Top(4);
        if (p == nullptr) return;
        const std::int32_t b = Load<std::int32_t>(p);
        std::int32_t out;
        switch (op) {
            case oper::Neg:
                // Subtracting unsigned from zero leaves -2147483648 as it is instead of
                // overflowing.
                out = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(b));
                break;
            case oper::Not:
                out = ~b;
                break;
            default:
                // Both give 0 or 1 with opposite sense: for b = 5 LogicalNot gives 0 and Test
                // gives 1; for b = 0 it is the reverse.
                out = b == 0 ? op == oper::LogicalNot : op == oper::Test;
                break;
        }
        Put(p, out);
        return;
    }
    std::uint8_t* p = t.Top(8);
    if (p == nullptr) return;
    std::int32_t out;
    // After a division by zero the task is already stopped, so neither the stack nor its pointer
    // changes.
    if (!IntBinary(t, op, Load<std::int32_t>(p), Load<std::int32_t>(p + 4), out)) return;
    Put(p, out);
    // Two 4-byte operands become one result in the slot of a: a stack pointer of 108 goes to 104.
    t.r.sp = NcRef(t.r.sp.offset() - 4);
}

// Float and double share their table: arithmetic keeps the type, comparisons give an int.
template <class T>
bool Arithmetic(std::int32_t op, T a, T b, T& out) {
    switch (op) {
        case oper::Mul:
            out = a * b;
            return true;
        case oper::Div:
            // There is no zero check as in the integer table: IEEE 754 division yields an infinity
            // or NaN and the task runs on.
            out = a / b;
            return true;
        case oper::Add:
        case oper::TimerAdd:
            out = a + b;
            return true;
        case oper::Sub:
        case oper::TimerSub:
            out = a - b;
            return true;
        default:
            // Not an error in itself: FloatOperation takes false as the sign to try Comparison
            // next.
            return false;
    }
}

template <class T>
bool Comparison(std::int32_t op, T a, T b, std::int32_t& out) {
    // With a NaN operand only Ne is true; the other comparisons give 0.
    switch (op) {
        case oper::Eq:
            out = a == b;
            return true;
        case oper::Ne:
            out = a != b;
            return true;
        case oper::Lt:
            out = a < b;
            return true;
        case oper::Le:
            out = a <= b;
            return true;
        case oper::Ge:
            out = a >= b;
            return true;
        case oper::Gt:
        // Floating values have no 31-bit wrap, so the timer order is a plain greater-than here.
        case oper::TimerLater:
            out = a > b;
            return true;
        default:
            return false;
    }
}

float Negate(float v) {
    // Flipping the sign bit also turns 0.0 into -0.0, which 0 - v would not do.
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) ^ 0x80000000u);
}
double Negate(double v) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) ^ 0x8000000000000000u);
}

void FloatOperation(NcTask& t, std::int32_t op) {
    if (op == oper::Neg) {
        std::uint8_t* p = t.Top(4);
        if (p != nullptr) Put(p, Negate(Load<float>(p)));
        return;
    }
    if (op < oper::Mul || op > oper::TimerLater || op == oper::Mod ||
        (op >= oper::Not && op <= oper::Shr)) {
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
        // The slot now holds integer bits. Without the new type the next operator would read a
        // truth value of 1 as a tiny float.
        t.r.lasttype = kNcTypeInteger;
    }
    // A float and an int both fill one slot, so one adjustment serves both kinds of result.
    t.r.sp = NcRef(t.r.sp.offset() - 4);
}

// The one-operand functions of the double table.
bool DoubleFunction(std::int32_t op, double b, double& out) {
    // Arguments outside a function's domain do not stop the task: the square root of -1 gives NaN,
    // the logarithm of 0 minus infinity.
    switch (op) {
        case oper::Neg:
            out = Negate(b);
            return true;
        case oper::Sqrt:
            out = std::sqrt(b);
            return true;
        case oper::Abs:
            out = std::fabs(b);
            return true;
        case oper::Exp:
            out = std::exp(b);
            return true;
        case oper::Ln:
            out = std::log(b);
            return true;
        case oper::Sin:
            out = std::sin(b);
            return true;
        case oper::Cos:
            out = std::cos(b);
            return true;
        case oper::Tan:
            out = std::tan(b);
            return true;
        case oper::Sinh:
            out = std::sinh(b);
            return true;
        case oper::Cosh:
            out = std::cosh(b);
            return true;
        case oper::Tanh:
            out = std::tanh(b);
            return true;
        case oper::Asin:
            out = std::asin(b);
            return true;
        case oper::Acos:
            out = std::acos(b);
            return true;
        case oper::Atan:
            out = std::atan(b);
            return true;
        case oper::Sqr:
            out = b * b;
            return true;
        default:
            return false;
    }
}

void DoubleOperation(NcTask& t, std::int32_t op) {
    double value = 0.0;
    // This condition must match the cases of DoubleFunction. A number accepted only here would
    // leave the operand unchanged without an error; one known only there would not reach it.
    if (op == oper::Neg || (op >= oper::Sqrt && op <= oper::Atan) || op == oper::Sqr) {
        std::uint8_t* p = t.Top(8);
        if (p != nullptr && DoubleFunction(op, Load<double>(p), value)) Put(p, value);
        return;
    }
    const bool arithmetic = op == oper::Mul || op == oper::Div || op == oper::Add ||
                            op == oper::Sub || op == oper::TimerAdd || op == oper::TimerSub ||
                            op == oper::Power;
    // The range test relies on the numbers from Eq to Gt being comparisons without a gap.
    const bool comparison = (op >= oper::Eq && op <= oper::Gt) || op == oper::TimerLater;
    if (!arithmetic && !comparison) {
        t.Stop(kNcErrOperation);
        return;
    }
    std::uint8_t* p = t.Top(16);
    if (p == nullptr) return;
    const double a = Load<double>(p);
    const double b = Load<double>(p + 8);
    if (arithmetic) {
        // Power is computed here because Arithmetic, shared with the float table, has no case for
        // it.
        if (op == oper::Power) {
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
        // Sixteen bytes of operands shrink to one 4-byte int, so 12 are released: 116 goes to 104.
        // Arithmetic releases 8, as its result is a double.
        t.r.sp = NcRef(t.r.sp.offset() - 12);
        t.r.lasttype = kNcTypeInteger;
    }
}

}  // namespace

// Only the last value's type selects the table, so both operands must already have that type; a
// mixed pair would be read with the wrong widths or bits. Conversion instructions have to run
// beforehand. Comparisons leave the type as integer, other results keep it.
void ari(NcTask& t, std::int32_t operation) {
    switch (t.r.lasttype) {
        case kNcTypeInteger:
            IntegerOperation(t, operation);
            return;
        case kNcTypeFloat:
            FloatOperation(t, operation);
            return;
        case kNcTypeDouble:
            DoubleOperation(t, operation);
            return;
        default:
            t.Stop(kNcErrType);
            return;
    }
}

}  // namespace zmu::tasks
