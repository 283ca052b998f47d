// Expressions, assignments and calls: operands are parsed by precedence climbing and queued as
// pending instructions; the top-level expression settles the types of each nesting level and
// writes the list.
#include "parser_internal.h"

#include <array>
#include <utility>

namespace zmu::compiler {

namespace {

// The higher the precedence, the tighter the operator binds: 3 for multiplication, division, AND
// and shifts, 2 for addition, subtraction, OR and XOR, 1 for comparisons. Rows may stand in
// whatever order, since the lookup table is built from their tokens, but the "no operator" row
// must stay at index 0.
struct BinaryOperator {
    int token;
    int precedence;
    std::int32_t code;
    std::int32_t timerCode;  // the code when a timer value takes part
};

// Row 0 stands for every token that is no binary operator: its precedence is below any the
// parser asks for, so the question after an operand is one comparison.
constexpr BinaryOperator kBinaryOperators[] = {
    {kTokNone, -1, 0, 0},      {kTokStar, 3, 0, 0},
    {kTokSlash, 3, 1, 1},      {kTokMod, 3, 2, 2},
    {kTokAnd, 3, 14, 14},      {kTokShl, 3, 17, 17},
    {kTokShr, 3, 18, 18},      {kTokPlus, 2, 4, 19},
    {kTokMinus, 2, 5, 20},     {kTokOr, 2, 15, 15},
    {kTokXor, 2, 16, 16},      {kTokEqual, 1, 6, 6},
    {kTokNotEqual, 1, 7, 7},   {kTokLess, 1, 8, 36},
    {kTokLessEqual, 1, 9, 37}, {kTokGreaterEqual, 1, 10, 38},
    {kTokGreater, 1, 11, 21},
};

// The row of each token in kBinaryOperators (0 for none): the parser asks after every operand.
constexpr int kTokenCount = 256;
// Built at compile time by inverting kBinaryOperators. Entries that no row fills stay 0 and so
// point to the "no operator" row. The loop starts at 1 so that row 0 writes no entry for its own
// token. A row whose token lay outside 0 to 255 would stop the compilation, because the array is
// indexed in a constant expression.
constexpr std::array<std::uint8_t, kTokenCount> kBinaryOperatorOfToken = [] {
    std::array<std::uint8_t, kTokenCount> index{};
    for (std::size_t i = 1; i < std::size(kBinaryOperators); ++i)
        index[static_cast<std::size_t>(kBinaryOperators[i].token)] = static_cast<std::uint8_t>(i);
    return index;
}();

// The result is a reference to a table row whatever the token is, so callers compare the
// precedence without a null test.
const BinaryOperator& FindBinaryOperator(int token) {
    // Tokens outside the table's range, negative ones included, are sent to row 0 and not used as
    // an index. Its precedence of -1 ends the operator loop.
    const bool known = token >= 0 && token < kTokenCount;
    return kBinaryOperators[known ? kBinaryOperatorOfToken[static_cast<std::size_t>(token)] : 0];
}

// Operator codes of the unary operators.
constexpr std::int32_t kNegate = 3;
// Counts as logical in IsLogical, so NOT of a BOOLEAN stays BOOLEAN, while kNegate is arithmetic
// and turns a BOOLEAN into an INTEGER.
constexpr std::int32_t kBitwiseNot = 12;
// Written by WriteTopLevel straight to the emitter and not through DoOp, so it changes neither the
// operator count nor the static types.
constexpr std::int32_t kTestBoolean = 22;

// Covers both columns of kBinaryOperators: 6 to 11 are the plain comparisons, 36, 37, 38 and 21
// the timer forms of <, <=, >= and >. Equal and not equal have the same code in both columns. A
// comparison code left out here would get the type of its operands and not BOOLEAN.
constexpr bool IsComparison(std::int32_t code) {
    return (code >= 6 && code <= 11) || code == 21 || (code >= 36 && code <= 38);
}

// 12 is NOT, and 14, 15 and 16 are AND, OR and XOR. The shifts 17 and 18 are left out, so shifting
// a BOOLEAN by a BOOLEAN is typed INTEGER like other arithmetic.
constexpr bool IsLogical(std::int32_t code) {
    return code == 12 || (code >= 14 && code <= 16);
}

// What the parser needs to know of an operator to tell the type of its value, by code; the last
// row stands for codes outside the operator table (one operand, neither kind).
struct OperatorClass {
    // Decides how many static types DoOp takes off the list before it pushes the result's type.
    bool binary;
    bool comparison;
    bool logical;
};
// One row per operator code plus a last one that the loop doesn't touch. Value initialisation
// leaves its three flags false, which is the meaning ClassOf relies on for unknown codes.
constexpr auto kOperatorClasses = [] {
    std::array<OperatorClass, kOperators.size() + 1> rows{};
    for (std::size_t i = 0; i < kOperators.size(); ++i) {
        const auto code = static_cast<std::int32_t>(i);
        rows[i] = {kOperators[i].arity == 2, IsComparison(code), IsLogical(code)};
    }
    return rows;
}();

// The type of an operator's value from its operands' types (`a` the left one).
[[gnu::always_inline]] inline ValueType ResultType(const OperatorClass& kind, ValueType a,
                                                   ValueType b) {
    // A comparison is BOOLEAN whatever it compares, but a logical operator is BOOLEAN only when
    // both sides are. With one BOOLEAN and one INTEGER, AND works on numbers and falls through to
    // the wider type below.
    if (kind.comparison || (kind.logical && a == ValueType::Boolean && b == ValueType::Boolean))
        return ValueType::Boolean;
    // On equal rank the right operand's type is taken.
    const ValueType wider = TypeRank(a) > TypeRank(b) ? a : b;
    // Arithmetic on BOOLEAN values gives an INTEGER.
    return wider == ValueType::Boolean && !kind.logical ? ValueType::Integer : wider;
}

// A code below 0 or past the operator table gets the extra last row, so the index stays within
// kOperatorClasses.
const OperatorClass& ClassOf(std::int32_t code) {
    const bool known = code >= 0 && code < static_cast<std::int32_t>(kOperators.size());
    return kOperatorClasses[known ? static_cast<std::size_t>(code) : kOperators.size()];
}

// Loads and stores of declared variables by type: own-scope and global forms.
std::int32_t VariableLoad(ValueType t, bool global) {
    // Types without a case of their own use the integer form. VariableStore has to keep the same
    // cases, because a variable must be written in the form in which it is read.
    switch (t) {
        case ValueType::Boolean:
            return global ? op::LoadBooleanGlobal : op::LoadBoolean;
        case ValueType::Single:
            return global ? op::LoadSingleGlobal : op::LoadSingle;
        case ValueType::Double:
            return global ? op::LoadDoubleGlobal : op::LoadDouble;
        default:
            return global ? op::LoadIntegerGlobal : op::LoadInteger;
    }
}

// The counterpart of VariableLoad. MakeStore passes the same type, global flag and address that
// Factor used for the load, so both instructions reach the same data.
std::int32_t VariableStore(ValueType t, bool global) {
    switch (t) {
        case ValueType::Boolean:
            return global ? op::StoreBooleanGlobal : op::StoreBoolean;
        case ValueType::Single:
            return global ? op::StoreSingleGlobal : op::StoreSingle;
        case ValueType::Double:
            return global ? op::StoreDoubleGlobal : op::StoreDouble;
        default:
            return global ? op::StoreIntegerGlobal : op::StoreInteger;
    }
}

// Has an Int64 case that the variable loads lack. There is no matching store: MakeStore refuses
// such a field-bus variable as a target with kErrReadOnlyVariable.
std::int32_t FieldBusLoad(ValueType t) {
    switch (t) {
        case ValueType::Boolean:
            return op::LoadBusBoolean;
        case ValueType::Single:
            return op::LoadBusSingle;
        case ValueType::Double:
            return op::LoadBusDouble;
        case ValueType::Int64:
            return op::LoadBusInt64;
        default:
            return op::LoadBusInteger;
    }
}

// The pseudo-instruction of a conversion word, or 0 when the word converts nothing.
std::int32_t ConversionMarker(int token) {
    // INTEGER and TIMER share one marker, as both convert to an integer. They differ in
    // ParsePrimary, which also sets the timer flag for TIMER.
    switch (token) {
        case kTokBoolean:
            return pseudo::ToBoolean;
        case kTokIntegerType:
        case kTokTimer:
            return pseudo::ToInteger;
        case kTokSingle:
            return pseudo::ToSingle;
        case kTokDoubleType:
            return pseudo::ToDouble;
        case kTokPtr:
            return pseudo::PtrConversion;
        default:
            return 0;  // CHAR and AXIS
    }
}

// Gives the type the parser assumes after the marker from ConversionMarker has taken effect, so
// the two switches must change together. PTR, CHAR and AXIS leave the type of the inner expression
// as it is.
ValueType ConversionResult(int token, ValueType inner) {
    switch (token) {
        case kTokBoolean:
            return ValueType::Boolean;
        case kTokIntegerType:
        case kTokTimer:
            return ValueType::Integer;
        case kTokSingle:
            return ValueType::Single;
        case kTokDoubleType:
            return ValueType::Double;
        default:
            return inner;
    }
}

}  // namespace

// ParsePrimary asks this before it looks at ConversionMarker or ConversionResult. A new conversion
// word must be listed here too, or it is refused with kErrExpression before either of them sees
// it.
bool IsConversionWord(int token) {
    switch (token) {
        case kTokBoolean:
        case kTokIntegerType:
        case kTokSingle:
        case kTokDoubleType:
        case kTokPtr:
        case kTokTimer:
        case kTokChar:
        case kTokAxis:
            return true;
        default:
            return false;
    }
}

// Returns false when there is no way to a double, and then leaves `conversion` unwritten, so the
// result must be tested first. True with a conversion of 0 means that the value is a double
// already and needs no instruction.
bool DoubleConversion(ValueType t, std::uint16_t& conversion) {
    switch (NormalType(t)) {
        case ValueType::Integer:
            conversion = op::IntegerToDouble;
            return true;
        case ValueType::Double:
            conversion = 0;
            return true;
        case ValueType::Int64:
            conversion = op::Int64ToDouble;
            return true;
        default:
            return false;
    }
}

// A BOOLEAN is written with the integer instruction. The return value 0 means that the type has no
// write instruction, and a caller must check for it.
std::uint16_t WriteOpcode(ValueType t) {
    switch (NormalType(t)) {
        case ValueType::Boolean:
        case ValueType::Integer:
            return op::WriteInteger;
        case ValueType::Double:
            return op::WriteDouble;
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Levels and pending instructions

template <class ParseFn>
bool Parser::SubLevel(ValueType start, ValueType& result, ParseFn&& parse) {
    // Checked before the depth is raised, so this early return leaves the nesting state as it was.
    // It also bounds the recursion of the parser for deeply nested brackets.
    if (Depth() >= kMaxNesting) return Fail(kErrExpression);
    const auto depth = static_cast<std::size_t>(++x_.depth);
    // Levels are kept and reused by later expressions. That is why the fields are reset one by one
    // below and not by building a new Level.
    if (x_.levels.size() <= depth) x_.levels.emplace_back();
    Level& level = x_.levels[depth];
    x_.current = &level;
    level.wanted = NormalType(start);
    level.operands = 0;
    level.statics.clear();
    level.queuedTypes = 0;
    // The list's size at opening marks where this level's instructions begin. Settle starts from
    // there and leaves the outer level's instructions alone.
    const std::size_t opened = emitter_.Pending().Size();
    const bool ok = parse();
    // The level's instructions are the ones queued since it opened (a level of the same depth
    // before it was settled when it closed); queued all with one type, they keep it, and no
    // later settling looks at them: only the top level is settled from the list's start.
    const std::uint32_t types = Current().queuedTypes;
    // `types` has one bit per type queued, and x & (x - 1) is nonzero when two or more bits are
    // set. For example 0110 & 0101 = 0100, a mixed level that must be settled, while 0100 & 0011 =
    // 0 means one type, so the pass is skipped.
    if ((types & (types - 1)) != 0) emitter_.Pending().Settle(Depth(), opened);
    // Fetched again and not taken from `level`, because nested levels may have made x_.levels grow
    // during parse() and moved its elements.
    const Level& closed = Current();
    result = closed.wanted;
    if (!closed.statics.empty()) {
        // The last static type is that of the level's whole value. A BOOLEAN wins even over a
        // higher wanted type: in (A < 2) the operands are integers, but the value of the brackets
        // is BOOLEAN. Otherwise the wider of the static and the wanted type is the result.
        const ValueType value = closed.statics.back();
        result = value == ValueType::Boolean || TypeRank(value) > TypeRank(closed.wanted)
                     ? value
                     : closed.wanted;
    }
    // Runs after a failed parse as well, so the depth stays balanced. The pointer is rebuilt from
    // the index for the same reason as above.
    x_.current = &x_.levels[static_cast<std::size_t>(--x_.depth)];
    return ok;
}

// True for a level 0 variable used while the symbol table is at level 1. Code at level 0 reaches
// the same variable with the own-scope form, so the answer depends on where the access stands and
// not just on the variable.
bool Parser::GlobalForm(const CVars& variable) const {
    return variable.level == 0 && symbols_.Level() == 1;
}

// Places are given in the order of first mention and a repeated axis keeps its place: a statement
// naming A, B and A again gets 0, 1, 0. The error is already reported when -1 comes back, so the
// caller just returns false.
std::int32_t Parser::AxisPosition(CVars& axis) {
    for (std::size_t i = 0; i < statementAxes_.size(); ++i)
        if (statementAxes_[i] == &axis) return static_cast<std::int32_t>(i);
    if (statementAxes_.size() >= static_cast<std::size_t>(kMaxAxes)) {
        Fail(kErrWrongNumberOfAxes);
        return -1;
    }
    statementAxes_.push_back(&axis);
    return static_cast<std::int32_t>(statementAxes_.size() - 1);
}

// Call it after the operands are queued and their static types pushed: the operator goes behind
// them in the list, and their types are replaced by the type of the result.
void Parser::DoOp(std::int32_t code) {
    QueueNew(op::Operator, OpForm::OneInt).operand[0] = code;
    ++x_.operators;
    // The timer flag serves one operator. In T + 1 + 2 with a timer variable T, the first plus
    // gets code 19 and the second code 4.
    x_.timer = false;

    TypeList& statics = Current().statics;
    const OperatorClass& kind = ClassOf(code);
    // The operands' types are replaced by the result's (the common case: both are there).
    if (kind.binary && statics.size() >= 2) {
        // The right operand was pushed last, so it comes off first. The left one is overwritten in
        // place, which saves a pop and a push.
        const ValueType b = statics.back();
        statics.pop_back();
        statics.back() = ResultType(kind, statics.back(), b);
        return;
    }
    // An empty list gives INTEGER, so an operator still leaves exactly one type behind and the
    // list stays usable.
    auto pop = [&statics]() {
        if (statics.empty()) return ValueType::Integer;
        const ValueType t = statics.back();
        statics.pop_back();
        return t;
    };
    const ValueType b = pop();
    // A unary operator passes its operand as both sides. ResultType then sees two BOOLEAN values
    // for NOT of a BOOLEAN and gives BOOLEAN.
    const ValueType a = kind.binary ? pop() : b;
    statics.push_back(ResultType(kind, a, b));
}

// ---------------------------------------------------------------------------------------------
// Top-level expression

bool Parser::Expression(ExpressionOutcome& outcome, ExpressionUse use) {
    // The target and the store are set with `assignment` and read only with it: the flags
    // alone are reset (the whole outcome is a hundred bytes, an expression per statement).
    outcome.assignment = false;
    outcome.procedureCall = false;
    outcome.value = ValueType::None;
    emitter_.ClearPending();
    // Must come before the two assignments below, since it clears x_.statement and x_.outcome.
    ResetExpression(ValueType::Boolean, 0);
    x_.statement = use == ExpressionUse::Statement;
    x_.outcome = &outcome;
    lastEffect_ = false;

    // Precedence 0 admits every operator, the lowest being 1, and still stops at tokens that are
    // none, whose precedence is -1.
    bool ok = ParseBinary(0);
    // Two expressions side by side: the arguments of a statement are separated by commas. A
    // statement's expression followed by a name on a later line is a statement whose ";" is
    // missing at the end of its line (an assignment, and the next statement begins).
    if (ok && !scanner_.flags().din && Token() == kTokIdentifier)
        ok = Fail(x_.statement && scanner_.TokenOnLaterLine() ? kErrSemicolonExpected
                                                              : kErrCommaExpected);
    if (ok) ok = WriteTopLevel(outcome);
    // The pointer refers to the caller's object, so it is dropped on success and failure alike
    // before this call returns.
    x_.outcome = nullptr;
    if (!ok) return false;
    // Stays false after a failed expression, because it was cleared at the start and the failure
    // has already returned.
    lastEffect_ = outcome.assignment || outcome.procedureCall;
    return true;
}

bool Parser::WriteTopLevel(ExpressionOutcome& outcome) {
    OpcList& pending = emitter_.Pending();
    // Queueing reports no failure where it happens. The flag is looked at once here, before an
    // incomplete list could be written.
    if (pending.flags & OpcList::kAllocationFailed) return Fail(kErrOutOfMemory);
    // Types must be settled before EmitAll, as the list is turned into instructions there.
    SettleTopLevel();
    if (!pending.EmitAll(emitter_)) return false;
    TypeStack& types = emitter_.Types();
    outcome.value = types.Empty() ? ValueType::None : types.Top();
    // The depth is in bytes, so 4 is one 4-byte value. A lone BOOLEAN variable B gets the test,
    // whereas A < 2 has counted an operator and gets none.
    if (x_.operators == 0 && types.Depth() == 4 && types.Top() == ValueType::Boolean) {
        // A single BOOLEAN value is tested, so that the condition is the interpreter's flag.
        OpCodeWr test = emitter_.Make(op::Operator, kTestBoolean);
        test.type = ValueType::Boolean;
        if (test.WriteCode(emitter_) != 0) return false;
    }
    // Read after the test above, so that it shows what is really left. An expression leaves 0
    // bytes after an assignment or a procedure call and 4 or 8 bytes for a value. More than 8 or
    // less than 0 means that pushes and pops don't match, and each case has its own internal error
    // number.
    const std::int32_t depth = types.Depth();
    if (depth >= 9) return Fail(kErrExpressionInternal + 3);
    if (depth < 0) return Fail(kErrExpressionInternal + 2);
    // The value is taken off the stack again, so an expression leaves the stack balanced. Its type
    // remains known through outcome.value.
    if (depth > 0) emitter_.Instruction(op::Release, depth);
    emitter_.ClearPending();
    return Ok();
}

// ---------------------------------------------------------------------------------------------
// Values of DIN 66025 words

void Parser::ResetExpression(ValueType wanted, int operands) {
    // Level 0 has to exist before its address is taken. The deeper levels need no reset here,
    // since SubLevel clears a level when it opens it.
    if (x_.levels.empty()) x_.levels.emplace_back();
    x_.depth = 0;
    Level& level = x_.levels[0];
    x_.current = &level;
    level.wanted = wanted;
    // A count above 0 keeps ParseBinary from seeing the next operand as the first one, and an
    // assignment is then refused.
    level.operands = operands;
    level.statics.clear();
    level.queuedTypes = 0;
    x_.operators = 0;
    x_.assignments = 0;
    x_.timer = false;
    x_.statement = false;
    x_.outcome = nullptr;
}

void Parser::SettleTopLevel() {
    // Without a level the mask has all bits set, which reads as mixed types, so the list is
    // settled to be sure.
    const std::uint32_t types = x_.levels.empty() ? ~0u : x_.levels[0].queuedTypes;
    if ((types & (types - 1)) != 0) emitter_.Pending().Settle(0);
}

// Starts a value that is parsed with ValueLevel and written with WritePending, in this order: this
// call empties the list that the other two fill and write. x_.statement stays false, so a
// procedure without a result is refused inside the value.
void Parser::BeginValueExpression() {
    emitter_.ClearPending();
    ResetExpression(ValueType::Boolean, 0);
    lastEffect_ = false;
}

// The value is parsed at depth 1 or deeper, where ParseBinary doesn't treat an assignment sign as
// an assignment but leaves it to the caller.
bool Parser::ValueLevel(ValueType start, ValueType& result) {
    return SubLevel(start, result, [this]() { return ParseBinary(0); });
}

// Unlike WriteTopLevel, this neither tests a BOOLEAN nor releases anything, so the value stays on
// the stack for the instruction that follows. The list is cleared even when writing fails.
bool Parser::WritePending() {
    OpcList& pending = emitter_.Pending();
    if (pending.flags & OpcList::kAllocationFailed) return Fail(kErrOutOfMemory);
    SettleTopLevel();
    const bool written = pending.EmitAll(emitter_);
    emitter_.ClearPending();
    return written && Ok();
}

// ---------------------------------------------------------------------------------------------
// Operators by precedence climbing

[[gnu::always_inline]] inline bool Parser::ParseOperand(Operand& operand, bool first) {
    const int sign = Token();
    // An operand without a sign is parsed in the current level. Just a signed name, bracket or
    // conversion pays for a level of its own further down.
    if (sign != kTokPlus && sign != kTokMinus && sign != kTokNot) {
        if (!ParsePrimary(operand, first)) return false;
        ++Current().operands;
        return true;
    }
    Next();
    // The signed number becomes one push of the constant and no operator is counted: -5 is queued
    // as PushInteger with -5.
    if (sign != kTokNot && (Token() == kTokInteger || Token() == kTokDouble)) {
        // A sign directly before a number belongs to the number.
        const bool negative = sign == kTokMinus;
        if (Token() == kTokInteger) {
            const std::int32_t v = scanner_.integerValue();
            Raise(ValueType::Integer);
            // Negated in unsigned arithmetic, because -v would be a signed overflow for
            // -2147483648. Unsigned, that value wraps round to itself, and other values give the
            // usual result.
            QueueNew(op::PushInteger, OpForm::OneInt).operand[0] =
                negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v)) : v;
            PushStatic(ValueType::Integer);
        } else {
            const double v = scanner_.doubleValue();
            Raise(ValueType::Double);
            QueueNew(op::PushDouble, OpForm::Double).doubleOperand = negative ? -v : v;
            PushStatic(ValueType::Double);
        }
        Next();
        ++Current().operands;
        return true;
    }
    ValueType result = ValueType::None;
    // The level holds one primary and no operators, so a sign binds tighter than a binary
    // operator: -A * B is (-A) * B. A second sign is refused, as ParsePrimary knows none. Passing
    // false for `first` keeps a procedure call from following a sign.
    const bool ok = SubLevel(Current().wanted, result, [&]() {
        Operand inner;
        if (!ParsePrimary(inner, false)) return false;
        if (!inner.readable) return Fail(kErrWriteOnlyVariable);
        return true;
    });
    if (!ok) return false;
    // The type is pushed before DoOp runs, because DoOp replaces it with the type of the signed
    // value. A plus needs no operator.
    Raise(result);
    PushStatic(result);
    if (sign == kTokMinus) DoOp(kNegate);
    if (sign == kTokNot) DoOp(kBitwiseNot);
    operand.type = result;
    ++Current().operands;
    return true;
}

// ParseBinary for a right operand (`minPrecedence` above 0, so never the first operand of the
// expression), without a call of its own when no operator of higher precedence follows.
[[gnu::always_inline]] inline bool Parser::RightOperand(int minPrecedence) {
    Operand operand;
    if (!ParseOperand(operand, false)) return false;
    // At the top level an assignment sign after a right operand, as in A + B := 1, is an error,
    // since only the first operand can be a target.
    if (Token() == kTokAssign && Depth() == 0) {
        if (x_.assignments > 0) return Fail(kErrExpressionInternal + 1);
        return Fail(kErrIllegalAssignment);
    }
    if (!operand.readable) return Fail(kErrWriteOnlyVariable);
    // After a multiplication the minimum is 4, above every precedence in the table, so this return
    // is taken at once. After a plus it is 3, and a following * goes on to OperatorsAfter.
    if (FindBinaryOperator(Token()).precedence < minPrecedence) return true;
    return OperatorsAfter(operand.procedureCall, minPrecedence);
}

bool Parser::ParseBinary(int minPrecedence) {
    // Only the very first operand of the top level may be an assignment target or a procedure
    // call. The operand count rules out later operands, and the assignment count anything after a
    // finished assignment.
    const bool first =
        Depth() == 0 && minPrecedence == 0 && x_.levels[0].operands == 0 && x_.assignments == 0;
    Operand operand;
    if (!ParseOperand(operand, first)) return false;

    // The right side of an assignment is parsed at depth 1, so this branch is not entered there.
    // In A := B := C the second sign ends the value B and is left in the scanner.
    if (Token() == kTokAssign && Depth() == 0) {
        if (x_.assignments > 0) return Fail(kErrExpressionInternal + 1);
        if (!first) {
            return Fail(minPrecedence == 0 && x_.operators > 0 ? kErrExpressionInternal
                                                               : kErrIllegalAssignment);
        }
        return Assign(operand);
    }
    // Comes after the assignment branch on purpose: a write-only qualifier is allowed as a target
    // and is refused only when its value is needed.
    if (!operand.readable) return Fail(kErrWriteOnlyVariable);
    return OperatorsAfter(operand.procedureCall, minPrecedence);
}

bool Parser::OperatorsAfter(bool procedureCall, int minPrecedence) {
    for (;;) {
        const BinaryOperator* op = &FindBinaryOperator(Token());
        if (op->precedence < minPrecedence) return true;  // also no operator at all
        // A procedure without a result leaves no value that an operator could use.
        if (procedureCall) return Fail(kErrIllegalAssignment);
        Next();
        // Asking for one more than the operator's own precedence makes equal operators group to
        // the left. In A - B - C the right operand of the first minus ends at the second (2 < 3),
        // so A - B is queued before C is read. In A - B * C the star (3) is taken into the right
        // operand.
        if (!RightOperand(op->precedence + 1)) return false;
        // The flag is read after both operands are parsed, so a timer on either side selects the
        // timer code.
        DoOp(x_.timer ? op->timerCode : op->code);
    }
}

bool Parser::ParsePrimary(Operand& operand, bool first) {
    // A value goes through the same steps here and in Factor: raise the level's wanted type, queue
    // the push, record the static type. Number values are read before Next(), which moves the
    // scanner to another token.
    const int token = Token();
    switch (token) {
        case kTokInteger:
            Raise(ValueType::Integer);
            QueueNew(op::PushInteger, OpForm::OneInt).operand[0] = scanner_.integerValue();
            PushStatic(ValueType::Integer);
            operand.type = ValueType::Integer;
            Next();
            return Ok();
        case kTokDouble:
            Raise(ValueType::Double);
            QueueNew(op::PushDouble, OpForm::Double).doubleOperand = scanner_.doubleValue();
            PushStatic(ValueType::Double);
            operand.type = ValueType::Double;
            Next();
            return Ok();
        case kTokLParen:
        case kTokLBracket: {
            // The closing bracket must match the opening one, so (A] is refused.
            const int close = token == kTokLParen ? kTokRParen : kTokRBracket;
            Next();
            if (Token() == close) return Fail(kErrEmptyBraces);
            ValueType result = ValueType::None;
            if (!SubLevel(Current().wanted, result, [&]() { return ParseBinary(0); })) return false;
            if (!scanner_.Expect(static_cast<zmu::compiler::Token>(close))) return false;
            // The inner level has closed, so its type is passed on to the outer level, both as
            // wanted type and as the static type of the operand.
            Raise(result);
            PushStatic(result);
            operand.type = result;
            return true;
        }
        case kTokIdentifier:
        case kTokDinCI:  // DIN mode: CI[e] and CD[e]
        case kTokDinCD:
            return Factor(operand, first);
        default:
            break;
    }
    if (!IsConversionWord(token)) return Fail(kErrExpression);

    // Conversion word: the inner expression keeps the outer level's wanted type.
    Next();
    if (!scanner_.Expect(kTokLParen)) return false;
    if (Token() == kTokRParen) return Fail(kErrEmptyBraces);
    ValueType inner = ValueType::None;
    if (!SubLevel(Current().wanted, inner, [&]() { return ParseBinary(0); })) return false;
    if (!scanner_.Expect(kTokRParen)) return false;
    // Queued after the inner level has closed, so it applies to the whole bracketed value. CHAR
    // and AXIS have marker 0 and queue nothing.
    if (const std::int32_t marker = ConversionMarker(token)) Queue(emitter_.Make(marker));
    // Set after the inner expression, because an operator inside it clears the flag. With it,
    // TIMER(A) + B uses code 19 where A + B uses 4.
    if (token == kTokTimer) x_.timer = true;
    const ValueType result = ConversionResult(token, inner);
    Raise(result);
    PushStatic(result);
    operand.type = result;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Factor: one named operand and its load

bool Parser::Factor(Operand& operand, bool first) {
    IdentName* symbol = symbols_.LookupIdentifier(scanner_);
    if (symbol == nullptr) return Fail(kErrUnknownIdentifier);
    // Kept for MakeStore, which picks the store from it if an assignment sign follows. The load
    // queued here is then dropped by Assign.
    operand.symbol = symbol;

    // A load of one int32 operand that pushes `type` (inline in every case: a call of its own
    // cost a fifth of the load).
    auto load = [&](std::int32_t opcode, std::int32_t value, ValueType type)
        __attribute__((always_inline)) {
        Raise(type);
        QueueNew(opcode, OpForm::OneInt).operand[0] = value;
        PushStatic(type);
        operand.type = NormalType(type);
        Next();
        return Ok();
    };

    switch (symbol->kind) {
        case SymbolKind::Variable:
        case SymbolKind::TimerVariable: {
            // Declared variables are CVars (as the constants of their kind are CConst): no
            // virtual AsVars for the commonest operand.
            auto& v = static_cast<CVars&>(*symbol);
            // Counts mentions at level 0, where the target of an assignment stands. In R := R + 1
            // the R on the right is at depth 1 and doesn't count.
            if (v.resultMark != 0 && Depth() == 0) ++v.resultMark;
            if (v.kind == SymbolKind::TimerVariable) x_.timer = true;
            return load(VariableLoad(v.type, GlobalForm(v)), v.address, v.type);
        }
        case SymbolKind::Constant: {
            const auto& c = static_cast<const CConst&>(*symbol);
            // Doubles take their own way because `load` carries a single int32 operand.
            if (c.type == ValueType::Double) {
                Raise(ValueType::Double);
                Queue(emitter_.MakeDouble(op::PushDouble, c.doubleValue));
                PushStatic(ValueType::Double);
                operand.type = ValueType::Double;
                Next();
                return Ok();
            }
            return load(c.type == ValueType::Boolean ? op::PushBoolean : op::PushInteger,
                        c.intValue, c.type);
        }
        case SymbolKind::SystemVariable: {
            const CVars& v = *symbol->AsVars();
            return v.type == ValueType::Double ? load(op::LoadSysDouble, v.address, v.type)
                                               : load(op::LoadSysInteger, v.address, v.type);
        }
        case SymbolKind::IndexedCommon: {
            const CVars& v = *symbol->AsVars();
            return v.type == ValueType::Double ? load(op::LoadCD, v.address, v.type)
                                               : load(op::LoadCI, v.address, v.type);
        }
        case SymbolKind::BusVariableSR:
            return load(op::LoadSR, symbol->AsVars()->address, ValueType::Integer);
        case SymbolKind::BusVariableIBSPD:
            return load(op::LoadIBSPD, symbol->AsVars()->address, ValueType::Integer);
        case SymbolKind::BusVariableIBSCS:
            return load(op::LoadIBSCS, symbol->AsVars()->address, ValueType::Integer);
        case SymbolKind::FieldBusVariable: {
            const CVars& v = *symbol->AsVars();
            return load(FieldBusLoad(v.type), v.address, v.type);
        }
        // Uses the LED's read code. The write code for the same LED is taken in MakeStore.
        case SymbolKind::Led:
            return load(op::LoadLed, static_cast<const LEDVars&>(*symbol).codes.read,
                        ValueType::Boolean);
        case SymbolKind::Clock:
        case SymbolKind::ScannerCounter:
            if (symbol->kind == SymbolKind::Clock) x_.timer = true;
            Raise(ValueType::Integer);
            Queue(
                emitter_.Make(symbol->kind == SymbolKind::Clock ? op::Clock : op::ScannerCounter));
            PushStatic(ValueType::Integer);
            operand.type = ValueType::Integer;
            Next();
            return Ok();
        case SymbolKind::CommonArray:
        case SymbolKind::SystemVariableArray: {
            const CVars& v = *symbol->AsVars();
            const bool dbl = v.type == ValueType::Double;
            const std::int32_t opcode = symbol->kind == SymbolKind::CommonArray
                                            ? (dbl ? op::LoadCDIndexed : op::LoadCIIndexed)
                                            : (dbl ? op::LoadSysDblIndexed : op::LoadSysIntIndexed);
            // Moves past the name, as IndexedLoad expects to stand at the bracket. The load
            // instruction is made first but queued after the index.
            Next();
            operand.type = v.type;
            return IndexedLoad(emitter_.Make(opcode, -1), v.type);
        }
        case SymbolKind::AxisVariable:
            return GetAxisQualifier(*symbol->AsVars(), operand);
        // A qualifier is valid only behind an axis name and a point, where GetAxisQualifier looks
        // it up itself.
        case SymbolKind::AxisQualifier:
        case SymbolKind::IndexedAxisQualifier:
            return Fail(kErrUnexpectedAxisSpecifier);
        case SymbolKind::Label:
            return Fail(kErrExpression);
        case SymbolKind::Procedure: {
            CProcedure& p = *symbol->AsProcedure();
            return p.builtin ? CallBuiltinFunction(p, operand, first)
                             : CallProcedure(p, operand, first);
        }
        case SymbolKind::Function:
        case SymbolKind::DinProcedure:
            return CallBuiltinFunction(*symbol, operand, first);
        default:
            return Fail(kErrFactor);
    }
}

// '[' index ']' after an indexed name, then `load`: the index is computed first and the load or
// store finds it below its value.
bool Parser::IndexedLoad(OpCodeWr load, ValueType type) {
    if (Token() != kTokLBracket) return Fail(kErrLBracketExpected);
    // The IndexBegin and IndexEnd markers enclose the index code in the list, which lets it be
    // told apart from the load when this name turns out to be an assignment target.
    Queue(emitter_.Make(pseudo::IndexBegin));
    Next();
    if (Token() == kTokRBracket) return Fail(kErrEmptyBraces);
    ValueType index = ValueType::None;
    if (!SubLevel(ValueType::Integer, index, [&]() { return ParseBinary(0); })) return false;
    if (!scanner_.Expect(kTokRBracket)) return false;
    // The index must come out as INTEGER, though its level starts with that type: a double such as
    // A[2.5] or a comparison such as A[B < 1] changes the result and is refused.
    if (index != ValueType::Integer) return Fail(kErrWrongDataType);
    Queue(emitter_.Make(pseudo::IndexEnd));
    Raise(type);
    // The load was made before the index was read. It gets the current line here, which differs
    // when the index runs over several lines.
    load.line = emitter_.Make(0).line;
    Queue(load);
    PushStatic(type);
    return true;
}

bool Parser::GetAxisQualifier(CVars& axis, Operand& operand) {
    operand.axis = &axis;
    Next();
    if (Token() != kTokPoint) {
        // A DIN 66025 word takes a value here; an axis name there is an axis word of its own.
        if (scanner_.flags().din && !scanner_.flags().qplLine) return Fail(kErrValueExpected);
        // The axis name alone: the move parameter of this axis in a motion statement; as a
        // value it is the axis's place among the axes this statement names.
        const std::int32_t position = AxisPosition(axis);
        if (position < 0) return false;
        // Tells MakeStore and Assign that a following assignment sets a move value of type DOUBLE
        // and doesn't write to the axis variable.
        operand.moveTarget = true;
        operand.type = ValueType::Double;
        Raise(ValueType::Double);
        Queue(emitter_.MakeDouble(op::PushDouble, static_cast<double>(position)));
        PushStatic(ValueType::Double);
        return Ok();
    }
    Next();
    if (Token() != kTokIdentifier) return Fail(kErrAxisSpecifierExpected);
    List& predefined = symbols_.Predefined();
    // Plain qualifiers are searched before indexed ones, so a name found in both kinds would be
    // taken as the plain one.
    IdentName* q = predefined.FindKind(scanner_.identifier(), SymbolKind::AxisQualifier);
    if (q == nullptr)
        q = predefined.FindKind(scanner_.identifier(), SymbolKind::IndexedAxisQualifier);
    if (q == nullptr) return Fail(kErrAxisSpecifierExpected);
    // Replaces the axis variable that Factor had entered. The axis itself stays in operand.axis,
    // and a store needs both.
    operand.symbol = q;
    operand.type = NormalType(q->type);
    const bool global = GlobalForm(axis);
    Next();

    if (q->kind == SymbolKind::IndexedAxisQualifier) {
        const auto& nq = static_cast<const AxisQualifierNdx&>(*q);
        // The load is queued even when there is no read access. That does no harm: either an
        // assignment follows and drops it, or the caller sees `readable` false and fails.
        operand.readable = nq.codes.read != kNoQualifierAccess;
        const bool dbl = q->type == ValueType::Double;
        const std::int32_t opcode =
            dbl ? (global ? op::LoadQualDblIndexedGlobal : op::LoadQualDblIndexed)
                : (global ? op::LoadQualIntIndexedGlobal : op::LoadQualIntIndexed);
        return IndexedLoad(emitter_.Make(opcode, nq.codes.read, axis.address), q->type);
    }

    const auto& aq = static_cast<const AxisQualifier&>(*q);
    if (q->type == ValueType::Axis) {
        // `an`: the axis number held by the axis variable itself.
        operand.axisNumber = true;
        Raise(ValueType::Integer);
        Queue(emitter_.Make(VariableLoad(ValueType::Integer, global), axis.address));
        PushStatic(ValueType::Integer);
        return Ok();
    }
    operand.readable = aq.codes.read != kNoQualifierAccess;
    if (q->type == ValueType::Boolean) {
        if (Token() != kTokPoint) return Fail(kErrPointExpected);
        Next();
        std::int32_t bit = 0;
        // Bits are numbered from 1: 1 and 32 are accepted, 0 and 33 refused. The range is tested
        // after the constant has been read successfully.
        if (!scanner_.IntegerConstantValue(bit) || bit < 1 || bit > 32)
            return Fail(kErrInvalidBitNumber);
        // Kept because the store of a bit needs the same number as the load.
        operand.bit = bit;
        Next();
        Raise(ValueType::Boolean);
        Queue(emitter_.Make(global ? op::LoadQualBooleanGlobal : op::LoadQualBoolean, aq.codes.read,
                            axis.address, bit));
        PushStatic(ValueType::Boolean);
        return Ok();
    }
    const bool dbl = q->type == ValueType::Double;
    Raise(q->type);
    Queue(emitter_.Make(dbl ? (global ? op::LoadQualDoubleGlobal : op::LoadQualDouble)
                            : (global ? op::LoadQualIntegerGlobal : op::LoadQualInteger),
                        aq.codes.read, axis.address));
    PushStatic(q->type);
    return Ok();
}

// ---------------------------------------------------------------------------------------------
// Assignment

std::int32_t Parser::MakeStore(const Operand& target, OpCodeWr& store) const {
    // Errors are returned as numbers and reported by Assign. The two flags are tested before the
    // symbol, since it would mislead here: a move target still carries the axis variable, which
    // has no case in the switch, and an axis number carries a qualifier.
    if (target.moveTarget) {
        store = emitter_.Make(op::ValueDouble);
        return 0;
    }
    if (target.axisNumber) {
        store = emitter_.Make(VariableStore(ValueType::Integer, GlobalForm(*target.axis)),
                              target.axis->address);
        return 0;
    }
    IdentName* symbol = target.symbol;
    // Operands without a name of their own end here, such as 5 or the bracketed (A).
    if (symbol == nullptr) return kErrIllegalAssignment;
    const bool dbl = symbol->type == ValueType::Double;
    switch (symbol->kind) {
        case SymbolKind::Variable:
        case SymbolKind::TimerVariable: {
            const auto& v = static_cast<const CVars&>(*symbol);
            store = emitter_.Make(VariableStore(v.type, GlobalForm(v)), v.address);
            return 0;
        }
        case SymbolKind::SystemVariable: {
            const CVars& v = *symbol->AsVars();
            if (v.readOnly) return kErrReadOnlySystemVariable;
            store = emitter_.Make(dbl ? op::StoreSysDouble : op::StoreSysInteger, v.address);
            return 0;
        }
        case SymbolKind::IndexedCommon:
            store = emitter_.Make(dbl ? op::StoreCD : op::StoreCI, symbol->AsVars()->address);
            return 0;
        case SymbolKind::CommonArray:
            // As with the indexed load, the index isn't part of the instruction but lies on the
            // stack, here below the value to store.
            store = emitter_.Make(dbl ? op::StoreCDIndexed : op::StoreCIIndexed, -1);
            return 0;
        case SymbolKind::SystemVariableArray:
            store = emitter_.Make(dbl ? op::StoreSysDblIndexed : op::StoreSysIntIndexed, -1);
            return 0;
        case SymbolKind::BusVariableSR:
            store = emitter_.Make(op::StoreSR, symbol->AsVars()->address);
            return 0;
        case SymbolKind::BusVariableIBSPD:
            store = emitter_.Make(op::StoreIBSPD, symbol->AsVars()->address);
            return 0;
        case SymbolKind::BusVariableIBSCS:
            store = emitter_.Make(op::StoreIBSCS, symbol->AsVars()->address);
            return 0;
        case SymbolKind::FieldBusVariable: {
            const CVars& v = *symbol->AsVars();
            std::int32_t opcode = 0;
            switch (v.type) {
                case ValueType::Boolean:
                    opcode = op::StoreBusBoolean;
                    break;
                case ValueType::Integer:
                    opcode = op::StoreBusInteger;
                    break;
                case ValueType::Single:
                    opcode = op::StoreBusSingle;
                    break;
                case ValueType::Double:
                    opcode = op::StoreBusDouble;
                    break;
                default:
                    return kErrReadOnlyVariable;  // no store of 64-bit field-bus values
            }
            store = emitter_.Make(opcode, v.address);
            return 0;
        }
        case SymbolKind::Led:
            store = emitter_.Make(op::StoreLed, static_cast<const LEDVars&>(*symbol).codes.write);
            return 0;
        case SymbolKind::AxisQualifier: {
            const auto& q = static_cast<const AxisQualifier&>(*symbol);
            // A qualifier without a write code can be read but not assigned.
            if (q.codes.write == kNoQualifierAccess) return kErrReadOnlyVariable;
            const bool global = GlobalForm(*target.axis);
            if (q.type == ValueType::Boolean) {
                store = emitter_.Make(global ? op::StoreQualBooleanGlobal : op::StoreQualBoolean,
                                      q.codes.write, target.axis->address, target.bit);
            } else {
                store = emitter_.Make(
                    dbl ? (global ? op::StoreQualDoubleGlobal : op::StoreQualDouble)
                        : (global ? op::StoreQualIntegerGlobal : op::StoreQualInteger),
                    q.codes.write, target.axis->address);
            }
            return 0;
        }
        case SymbolKind::IndexedAxisQualifier: {
            const auto& q = static_cast<const AxisQualifierNdx&>(*symbol);
            if (q.codes.write == kNoQualifierAccess) return kErrReadOnlyVariable;
            const bool global = GlobalForm(*target.axis);
            store = emitter_.Make(
                dbl ? (global ? op::StoreQualDblIndexedGlobal : op::StoreQualDblIndexed)
                    : (global ? op::StoreQualIntIndexedGlobal : op::StoreQualIntIndexed),
                q.codes.write, target.axis->address);
            return 0;
        }
        case SymbolKind::Constant:
        case SymbolKind::Label:
            return kErrStatement;
        // Reached when a function call with a result is followed by an assignment sign. Calls
        // without a result are refused earlier, in Assign.
        case SymbolKind::Procedure:
        case SymbolKind::Function:
        case SymbolKind::DinProcedure:
            return kErrSemicolonExpected;
        case SymbolKind::Clock:
        case SymbolKind::ScannerCounter:
            return kErrIllegalAssignment;
        default:
            return kErrDoAssign;
    }
}

bool Parser::Assign(Operand& target) {
    if (target.procedureCall) return Fail(kErrIllegalAssignment);
    OpCodeWr store;
    // Made before the value is parsed, so an impossible target is reported first and no code for
    // the value is queued.
    if (const std::int32_t error = MakeStore(target, store)) return Fail(error);
    const ValueType wanted = target.moveTarget ? ValueType::Double : target.type;

    // The target was queued as a load; an indexed target keeps its index code.
    emitter_.Pending().DropFirst();
    // The load of the target had pushed its type. That value no longer exists, so its type must go
    // as well.
    Current().statics.clear();
    Next();
    ValueType value = ValueType::None;
    // The value's level starts with the target's type as the wanted one, so a DOUBLE target asks
    // for a DOUBLE even when the right side is an integer.
    if (!SubLevel(wanted, value, [&]() { return ParseBinary(0); })) return false;
    store.line = emitter_.Make(0).line;
    DoAssign(store);
    // From here on ParseBinary accepts no further first operand in this expression.
    ++x_.assignments;
    if (x_.outcome != nullptr) {
        x_.outcome->assignment = true;
        x_.outcome->target = target;
        x_.outcome->store = store;
    }
    return true;
}

void Parser::DoAssign(OpCodeWr store) {
    Queue(store);
}

// ---------------------------------------------------------------------------------------------
// Calls

bool Parser::Arguments(const ValueType* types, int count, bool checkEach) {
    // At '(' of a call with `count` parameters.
    if (!scanner_.Expect(kTokLParen)) return false;
    // Too few arguments and, after the loop, an extra comma both end in kErrMissingParameters.
    // Each argument has a level of its own that starts with the type of its parameter.
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (Token() == kTokRParen) return Fail(kErrMissingParameters);
            if (!scanner_.Expect(kTokComma, kErrCommaExpected)) return false;
        } else if (Token() == kTokRParen) {
            return Fail(kErrMissingParameters);
        }
        ValueType value = ValueType::None;
        if (!SubLevel(types[i], value, [&]() { return ParseBinary(0); })) return false;
        if (checkEach)
            Queue(emitter_.Make(pseudo::ArgumentCheck,
                                static_cast<std::int32_t>(NormalType(types[i]))));
    }
    if (Token() == kTokComma) return Fail(kErrMissingParameters);
    return scanner_.Expect(kTokRParen);
}

// Without parameters a call may still be written with an empty pair of parentheses.
static bool SkipEmptyParentheses(Scanner& scanner) {
    // P and P() are both accepted, while P(1) fails because something other than the closing
    // bracket follows.
    if (scanner.token() != kTokLParen) return true;
    scanner.Next();
    return scanner.Expect(kTokRParen);
}

bool Parser::CallProcedure(CProcedure& procedure, Operand& operand, bool first) {
    const bool function = procedure.IsFunction();
    if (!function) {
        // A procedure without a result may stand only as the first operand of a statement. The
        // flag set below makes OperatorsAfter and Assign refuse whatever would use its value.
        if (!first || !x_.statement) return Fail(kErrIllegalAssignment);
        operand.procedureCall = true;
        if (x_.outcome != nullptr) x_.outcome->procedureCall = true;
    }
    Next();
    const int count = procedure.params.Count();
    if (count > 0) {
        // The callee finds its arguments where its data area will lie: 8 bytes are kept for
        // the call, the arguments follow and are released again before the call.
        Queue(emitter_.Make(op::Reserve, 8));
        ValueType types[kMaxParameters];
        // Adds up what lies on the stack before the call: the 8 reserved bytes plus 8 for an
        // 8-byte parameter and 4 for others. One 4-byte and one 8-byte parameter give 8 + 4 + 8 =
        // 20, and the Release after the arguments must match this sum.
        std::int32_t bytes = 8;
        for (int i = 0; i < count; ++i) {
            types[i] = procedure.params.At(i);
            bytes += StackSize(types[i]) == 8 ? 8 : 4;
        }
        if (!Arguments(types, count, true)) return false;
        Queue(emitter_.Make(op::Release, bytes));
    } else if (!SkipEmptyParentheses(scanner_)) {
        return false;
    }
    // A function goes through a pseudo-instruction that also carries the type of its result. A
    // procedure leaves no value and uses the call instruction directly.
    OpCodeWr call = function ? emitter_.Make(pseudo::CallFunction, procedure.codeAddress,
                                             static_cast<std::int32_t>(NormalType(procedure.type)))
                             : emitter_.Make(op::Call, procedure.codeAddress, 0);
    call.callee = &procedure;
    if (function) {
        Raise(procedure.type);
        Queue(call);
        PushStatic(procedure.type);
        operand.type = NormalType(procedure.type);
    } else {
        Queue(call);
    }
    return Ok();
}

bool Parser::CallBuiltinFunction(IdentName& builtin, Operand& operand, bool first) {
    // Both kinds of built-in are brought into the same local variables first, so the rest has a
    // single path. There is room for two parameter types, so a built-in may declare no more than
    // two.
    ValueType types[2] = {ValueType::None, ValueType::None};
    int count = 0;
    std::int32_t code = 0;
    CallForm form = CallForm::Opcode;
    ValueType result = ValueType::None;
    if (CProcedure* p = builtin.AsProcedure()) {
        count = p->paramCount;
        code = p->codeAddress;
        // For a built-in procedure countByte holds the call form and not a count. The number of
        // parameters is in paramCount.
        form = static_cast<CallForm>(p->countByte);
        types[0] = p->builtinParams[0];
        types[1] = p->builtinParams[1];
    } else {
        const auto& f = static_cast<const CFunction&>(builtin);
        count = f.paramCount;
        code = f.code;
        form = f.callForm;
        types[0] = f.paramTypes[0];
        types[1] = f.paramTypes[1];
        result = f.type;
    }
    // The procedure branch above leaves `result` at None, so built-in procedures follow the same
    // rule as declared ones: first operand of a statement only.
    if (result == ValueType::None) {
        if (!first || !x_.statement) return Fail(kErrIllegalAssignment);
        operand.procedureCall = true;
        if (x_.outcome != nullptr) x_.outcome->procedureCall = true;
    }
    Next();
    if (count > 0) {
        // No bytes are reserved and no check is queued per argument, unlike in CallProcedure. The
        // values simply stay on the stack for the instruction.
        if (!Arguments(types, count, false)) return false;
    } else if (!SkipEmptyParentheses(scanner_)) {
        return false;
    }
    if (result != ValueType::None) Raise(result);
    // In operator form the code is the operand of op::Operator, otherwise it is the opcode itself.
    // DoOp isn't used, since the arguments' types stayed in their own levels and there is nothing
    // to take off this level's list.
    Queue(form == CallForm::Operator ? emitter_.Make(op::Operator, code) : emitter_.Make(code));
    if (result != ValueType::None) {
        PushStatic(result);
        operand.type = result;
    }
    return Ok();
}

}  // namespace zmu::compiler
