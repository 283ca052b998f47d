// Statements: assignments and calls, labels, compound statements, IF, WHILE, REPEAT, FOR,
// GOTO, events, tasks, motion and axis statements, and output.
#include <algorithm>

#include "instruction_words.h"
#include "parser_internal.h"

namespace zmu::compiler {

namespace {

// Tokens that cannot begin a statement: operators, literals, parentheses and brackets, and the
// words that close one.
bool StartsNoStatement(int token) {
    // The first test relies on the token numbers from kTokStar to kTokGreater being contiguous. A
    // token missing from this list is taken by OneStatement as an empty statement, so a new token
    // that must not open a statement belongs here.
    return (token >= kTokStar && token <= kTokGreater) || token == kTokString ||
           token == kTokInteger || token == kTokDouble || token == kTokLParen ||
           token == kTokRParen || token == kTokLBracket || token == kTokRBracket ||
           token == kTokEnd || token == kTokUntil || token == kTokElse;
}

// Stores of an INTEGER that a FOR loop can count with: the load is the opcode below.
bool IsCountingStore(std::int32_t opcode) {
    // ForStatement gets the load by subtracting 1 from the store's opcode, without a further
    // check. A store may be listed here only if its own load has the number directly below it.
    switch (opcode) {
        case op::StoreIntegerGlobal:
        case op::StoreInteger:
        case op::StoreQualIntegerGlobal:
        case op::StoreQualInteger:
        case op::StoreSysInteger:
        case op::StoreCI:
        case op::StoreSR:
        case op::StoreIBSPD:
        case op::StoreIBSCS:
        case op::StoreBusInteger:
            return true;
        default:
            return false;
    }
}

// Operator numbers as DoOp and the operand of op::Operator expect them; they have to stay in step
// with that numbering.
constexpr std::int32_t kOperatorPlus = 4;
constexpr std::int32_t kOperatorMinus = 5;
constexpr std::int32_t kOperatorLessEqual = 9;
constexpr std::int32_t kOperatorGreaterEqual = 10;

}  // namespace

bool Parser::Statement() {
    if (!Ok()) return false;
    // The limit is tested before the counter is raised, so a refused statement leaves
    // statementDepth_ balanced. Labelled statements and loop bodies come back through here, so
    // each of them uses up a level.
    if (statementDepth_ >= kMaxNesting) return Fail(kErrStatement);
    ++statementDepth_;
    // The line where this statement began; statements nested in it overwrite it while they are
    // compiled, so it is set again once the whole statement is done.
    const std::int32_t line = scanner_.MainLine();
    const bool ok = OneStatement();
    statementLine_ = line;
    --statementDepth_;
    return ok;
}

bool Parser::OneStatement() {
    if (scanner_.flags().din && !scanner_.flags().qplLine) return DinStatement();
    statementAxes_.clear();
    const int token = Token();
    switch (token) {
        case kTokIdentifier:
            // Only a name already entered as a label in the current symbol table takes the label
            // path; any other identifier begins an assignment or a call.
            if (IdentName* label = symbols_.Current().FindKind(
                    scanner_.identifier(), scanner_.identifierKey().Hash(), SymbolKind::Label))
                return LabelledStatement(*label->AsVars());
            return ExpressionStatement();
        case kTokBegin:
            return CompoundStatement();
        case kTokIf:
            return IfStatement();
        case kTokWhile:
            return WhileStatement();
        case kTokRepeat:
            return RepeatStatement();
        case kTokFor:
            return ForStatement();
        case kTokGoto:
            return GotoStatement();
        case kTokSsmsLocW:
            // The path end, as DIN 66025 programs write it.
            PathEnd();
            Next();
            lastEffect_ = true;
            return ExpectSemicolon();
        case kTokLpr:
            return LprStatement();
        case kTokWrite:
        case kTokWriteln:
        case kTokWritecb:
            return WriteStatement(token);
        // The end of a DIN line completes a statement without a semicolon. lastEffect_ stays as it
        // was, so this alone does not satisfy Branch.
        case kTokDinEndOfLine:
            Next();
            return Ok();
        default:
            break;
    }
    // The table is asked before StartsNoStatement, so a token that has a row there is compiled as
    // an instruction in any case.
    if (const InstructionWord* word = FindInstructionWord(token))
        return InstructionStatement(*word);
    if (StartsNoStatement(token)) return Fail(kErrIdentifierExpected);
    return ExpectSemicolon();  // an empty statement
}

// A statement that compiles to the one instruction of its keyword's row.
bool Parser::InstructionStatement(const InstructionWord& word) {
    switch (word.operands) {
        case Operands::AxisList:
            return AxisListStatement(word.opcode);
        case Operands::Motion:
            return MotionStatement(word.opcode, word.minimumAxes);
        case Operands::Task:
            return TaskStatement(word.opcode);
        case Operands::Event:
            return EventStatement(word.opcode);
        case Operands::None:
            break;
    }
    emitter_.Opcode(word.opcode);
    Next();
    lastEffect_ = true;
    return ExpectSemicolon();
}

bool Parser::LabelledStatement(CVars& label) {
    Next();
    if (!scanner_.Expect(kTokColon)) return false;
    // An address of 0 means the label has not been placed yet. The address is taken before the
    // statement behind the colon is compiled, so a jump lands on that statement's first
    // instruction.
    if (label.address != 0) return Fail(kErrLabelAlreadyDefined);
    label.address = static_cast<std::int32_t>(emitter_.Address());
    return Statement();
}

bool Parser::ExpressionStatement() {
    ExpressionOutcome outcome;
    if (!Expression(outcome, ExpressionUse::Statement)) return false;
    // An expression that merely yields a value, such as a + b, is no statement: it has to store
    // something or call a procedure.
    if (!outcome.assignment && !outcome.procedureCall) return Fail(kErrAssignExpected);
    return ExpectSemicolon();
}

bool Parser::CompoundStatement() {
    Next();
    if (!StatementSequence()) return false;
    Next();
    // The semicolon after the closing word is optional, which lets a compound statement stand
    // directly before ELSE.
    if (Token() == kTokSemicolon) Next();
    return Ok();
}

// ---------------------------------------------------------------------------------------------
// Control structures

bool Parser::Condition() {
    ExpressionOutcome outcome;
    if (!Expression(outcome, ExpressionUse::Value)) return false;
    // Expression also accepts an assignment, so that is ruled out first. The value must then be
    // exactly BOOLEAN; an INTEGER is not converted into a condition.
    if (outcome.assignment) return Fail(kErrRParenExpected);
    if (outcome.value != ValueType::Boolean) return Fail(kErrBooleanExpected);
    return true;
}

bool Parser::Branch() {
    // Statements that do something set lastEffect_, and an empty one leaves it false, so an empty
    // THEN or ELSE part is an error. Loop bodies call Statement directly and may be empty.
    lastEffect_ = false;
    if (!Statement()) return false;
    if (!lastEffect_) return Fail(kErrAssignExpected);
    return true;
}

bool Parser::IfStatement() {
    Next();
    if (!Condition()) return false;
    if (!scanner_.Expect(kTokThen, kErrThenExpected)) return false;
    const int skipThen = emitter_.ForwardJump(op::JumpIfFalse);
    if (!Ok() || !Branch()) return false;
    if (Token() == kTokElse) {
        // The code runs: condition, JumpIfFalse to E, THEN part, Jump to X, E: ELSE part, X. The
        // Jump has to be emitted before skipThen is resolved; otherwise a false condition would
        // land on the Jump and skip the ELSE part as well.
        const int skipElse = emitter_.ForwardJump(op::Jump);
        emitter_.ResolvePatch(skipThen);
        Next();
        if (!Ok() || !Branch()) return false;
        emitter_.ResolvePatch(skipElse);
    } else {
        emitter_.ResolvePatch(skipThen);
    }
    return Ok();
}

bool Parser::WhileStatement() {
    Next();
    // Taken before the condition is compiled, so that every pass evaluates the condition again.
    const std::uint32_t top = emitter_.Address();
    if (!Condition()) return false;
    if (!scanner_.Expect(kTokDo, kErrDoExpected)) return false;
    const int exit = emitter_.ForwardJump(op::JumpIfFalse);
    if (!Ok() || !Statement()) return false;
    emitter_.BackwardJump(op::Jump, top, statementLine_);
    // Resolved after the backward jump, so that a false condition leaves the loop instead of
    // landing on the jump to its top.
    emitter_.ResolvePatch(exit);
    return Ok();
}

bool Parser::RepeatStatement() {
    Next();
    const std::uint32_t top = emitter_.Address();
    // At least one statement is parsed, and UNTIL cannot begin one, so an empty body is refused.
    // The loop also stops at END, a point or the end of the source, so that a missing UNTIL is
    // reported below.
    do {
        if (!Statement()) return false;
    } while (Ok() && Token() != kTokUntil && Token() != kTokEnd && Token() != kTokPoint &&
             Token() != kTokEndOfSource);
    if (!Ok()) return false;
    if (Token() != kTokUntil) return Fail(kErrStatement);
    Next();
    if (!Condition()) return false;
    // A false condition goes back to the top and a true one falls through, so this loop needs no
    // forward jump to patch.
    emitter_.BackwardJump(op::JumpIfFalse, top);
    return ExpectSemicolon();
}

bool Parser::ForStatement() {
    Next();
    // The head is an assignment to an INTEGER; its store instruction counts the loop.
    if (Token() != kTokIdentifier) return Fail(kErrInvalidForVariable);
    ExpressionOutcome head;
    // This compiles the assignment of the start value, which lies ahead of the loop's top and so
    // runs once. head.store keeps a description of the store, to be used again for the load and
    // for the step.
    if (!Expression(head, ExpressionUse::Value)) return false;
    if (!head.assignment || !IsCountingStore(head.store.opcode))
        return Fail(kErrInvalidForVariable);
    const bool down = Token() == kTokDownto;
    if (!down && Token() != kTokTo) return Fail(kErrToOrDowntoExpected);
    Next();

    // The same variable is loaded with the opcode below its store and the same operands; an
    // axis qualifier is read with its read code, not with the write code of its store.
    OpCodeWr load(head.store);
    load.opcode -= 1;
    if (head.store.opcode == op::StoreQualInteger ||
        head.store.opcode == op::StoreQualIntegerGlobal) {
        const auto& qualifier = static_cast<const AxisQualifier&>(*head.target.symbol);
        // A qualifier that can be written but not read cannot count a loop, because the comparison
        // and the step both have to load it.
        if (qualifier.codes.read == kNoQualifierAccess) return Fail(kErrInvalidForVariable);
        load.operand[0] = qualifier.codes.read;
    }
    // Drops the queued instructions and opens a new INTEGER expression. The comparison and the
    // step each need this, as they are built by hand instead of through Expression.
    auto startLevel = [this]() {
        emitter_.ClearPending();
        ResetExpression(ValueType::Integer, 1);
    };

    // L0: variable, limit, comparison; the limit is evaluated before every pass.
    const std::uint32_t top = emitter_.Address();
    startLevel();
    // The variable is queued with its type before the limit is parsed, which makes it the left
    // operand of the comparison.
    Queue(load);
    PushStatic(ValueType::Integer);
    if (!ParseBinary(0)) return false;
    if (!scanner_.Expect(kTokDo, kErrDoExpected)) return false;
    // The test comes before the body. FOR i := 1 TO 3 passes with 1, 2 and 3 and ends with i at 4
    // if the body leaves i alone; FOR i := 5 TO 3 never enters the body.
    DoOp(down ? kOperatorGreaterEqual : kOperatorLessEqual);
    ExpressionOutcome comparison;
    if (!WriteTopLevel(comparison)) return false;
    if (comparison.value != ValueType::Boolean) return Fail(kErrTypeMismatch);
    const int exit = emitter_.ForwardJump(op::JumpIfFalse);

    if (!Ok() || !Statement()) return false;
    // Copied at once, because the step and the jump back are written when the scanner has already
    // moved past the body.
    const std::int32_t lastLine = statementLine_;

    // Increment after the body, then back to the comparison; both carry the line where the body
    // statement began.
    startLevel();
    // Queued in evaluation order: load the variable, push 1, add or subtract, store. For DOWNTO
    // the 1 is subtracted.
    Queue(load);
    OpCodeWr one = emitter_.Make(op::PushInteger, 1);
    one.line = lastLine;
    Queue(one);
    OpCodeWr step = emitter_.Make(op::Operator, down ? kOperatorMinus : kOperatorPlus);
    step.line = lastLine;
    Queue(step);
    Queue(head.store);
    OpcList& pending = emitter_.Pending();
    SettleTopLevel();
    const bool written = pending.EmitAll(emitter_);
    // Cleared before the result is tested, so the pending list is empty after a failure too.
    emitter_.ClearPending();
    if (!written) return false;
    emitter_.BackwardJump(op::Jump, top, lastLine);
    emitter_.ResolvePatch(exit);
    return Ok();
}

bool Parser::GotoStatement() {
    Next();
    IdentName* label = Token() == kTokIdentifier
                           ? symbols_.Current().FindKind(scanner_.identifier(), SymbolKind::Label)
                           : nullptr;
    if (label == nullptr) return Fail(kErrLabelIdentifierExpected);
    // The label's address is not examined here, so a GOTO may name a label that is placed further
    // down.
    emitter_.JumpToLabel(op::Jump, *labels_, label);
    Next();
    lastEffect_ = true;
    return ExpectSemicolon();
}

// ---------------------------------------------------------------------------------------------
// Events and tasks

bool Parser::EventStatement(std::uint16_t opcode) {
    Next();
    if (!scanner_.Expect(kTokLParen)) return false;
    // The name has to match an event exactly. Anything that is not an identifier gives -1 and ends
    // in the same error as an unknown name; 0 is a valid event number.
    const int event = Token() == kTokIdentifier
                          ? FindEvent(scanner_.identifier(), EventsWithEvtoasm()).exact
                          : -1;
    if (event < 0) return Fail(kErrUnknownEvent);
    Next();
    if (!scanner_.Expect(kTokRParen)) return false;
    emitter_.Instruction(opcode, event);
    lastEffect_ = true;
    return ExpectSemicolon();
}

bool Parser::TaskNumberArgument(std::int32_t& task) {
    // The number must be a constant from 0 to 3, since it becomes the operand of the instruction
    // and TaskStatement compares it during compilation.
    if (!scanner_.IntegerConstantValue(task) || task < 0 || task > 3)
        return Fail(kErrInvalidTaskNumber);
    Next();
    return Ok();
}

bool Parser::TaskStatement(std::uint16_t opcode) {
    Next();
    if (!scanner_.Expect(kTokLParen)) return false;
    std::int32_t task = 0;
    if (!TaskNumberArgument(task)) return false;
    if (!scanner_.Expect(kTokRParen)) return false;
    // Only ContinueTask is refused for the task being compiled; the other task instructions may
    // name their own task.
    if (opcode == op::ContinueTask && task == CompiledTask()) return Fail(kErrRecursiveTask);
    emitter_.Instruction(opcode, task);
    lastEffect_ = true;
    return ExpectSemicolon();
}

// ---------------------------------------------------------------------------------------------
// Axis and motion statements

bool Parser::UsableInAxisList(const CVars& axis) {
    // The interpreter finds the axes of a list among the main program's variables; an AXIS
    // variable of a procedure would name a slot of the wrong frame.
    return axis.level == 0;
}

void Parser::WriteAxisList(std::uint16_t opcode, const std::vector<CVars*>& axes) {
    // Layout: opcode, number of axes, then one address per axis in source order. Two axes at
    // addresses 4 and 8 give the opcode followed by 2, 4, 8.
    emitter_.Opcode(opcode);
    emitter_.Int32(static_cast<std::int32_t>(axes.size()));
    for (const CVars* axis : axes) emitter_.Int32(axis->address);
}

bool Parser::AxisList(std::vector<CVars*>& axes) {
    if (!scanner_.Expect(kTokLParen)) return false;
    for (;;) {
        if (Token() != kTokIdentifier) return Fail(kErrAxisNameExpected);
        IdentName* symbol = symbols_.LookupIdentifier(scanner_);
        if (symbol == nullptr || symbol->kind != SymbolKind::AxisVariable ||
            !UsableInAxisList(*symbol->AsVars()))
            return Fail(kErrAxisSpecifierExpected);
        CVars* axis = symbol->AsVars();
        // Symbols are compared by pointer. This test precedes the count, so repeating an axis in a
        // full list is reported as a repetition and not as too many axes.
        if (std::find(axes.begin(), axes.end(), axis) != axes.end())
            return Fail(kErrAxisReferencedTwice);
        // Checked before the axis is added: with an axis count of 3, the fourth name fails.
        if (static_cast<int>(axes.size()) >= compilation_.AxisCount())
            return Fail(kErrWrongNumberOfAxes);
        axes.push_back(axis);
        Next();
        if (Token() == kTokComma) {
            Next();
            continue;
        }
        if (Token() == kTokIdentifier) return Fail(kErrCommaExpected);
        break;
    }
    return scanner_.Expect(kTokRParen);
}

bool Parser::LprStatement() {
    Next();
    std::vector<CVars*> axes;
    if (!AxisList(axes)) return false;
    // AxisList has already refused an empty list, so this catches two or more axes. The
    // instruction carries the address alone, without a count.
    if (axes.size() != 1) return Fail(kErrOnlyOneAxis);
    emitter_.Instruction(op::Lpr, axes.front()->address);
    lastEffect_ = true;
    return ExpectSemicolon();
}

bool Parser::AxisListStatement(std::uint16_t opcode) {
    Next();
    std::vector<CVars*> axes;
    if (!AxisList(axes)) return false;
    WriteAxisList(opcode, axes);
    lastEffect_ = true;
    return ExpectSemicolon();
}

bool Parser::AxisAssignList(std::vector<CVars*>& axes) {
    if (!scanner_.Expect(kTokLParen)) return false;
    for (;;) {
        if (Token() != kTokIdentifier) return Fail(kErrAxisSpecifierExpected);
        ExpressionOutcome outcome;
        // Each assignment is compiled as it is parsed, so the code for all targets precedes the
        // motion instruction that MotionStatement writes afterwards.
        if (!Expression(outcome, ExpressionUse::Value)) return false;
        if (!outcome.assignment) return Fail(kErrAssignExpected);
        if (outcome.target.moveTarget) {
            CVars* axis = outcome.target.axis;
            if (!UsableInAxisList(*axis)) return Fail(kErrAxisSpecifierExpected);
            if (std::find(axes.begin(), axes.end(), axis) != axes.end())
                return Fail(kErrAxisReferencedTwice);
            // Only move targets enter the list. An assignment to a system variable is allowed
            // between them but adds no axis, so two axis targets and one system variable give a
            // list of two.
            axes.push_back(axis);
        } else if (outcome.target.symbol == nullptr ||
                   outcome.target.symbol->kind != SymbolKind::SystemVariable) {
            return Fail(kErrAxisSpecifierExpected);
        }
        if (Token() != kTokComma) break;
        Next();
    }
    return scanner_.Expect(kTokRParen);
}

bool Parser::MotionStatement(std::uint16_t opcode, int minimumAxes) {
    Next();
    std::vector<CVars*> axes;
    if (!AxisAssignList(axes)) return false;
    // System variables set in the list do not count towards the minimum.
    if (static_cast<int>(axes.size()) < minimumAxes) return Fail(kErrWrongNumberOfAxes);
    WriteAxisList(opcode, axes);
    lastEffect_ = true;
    return ExpectSemicolon();
}

// ---------------------------------------------------------------------------------------------
// Output

bool Parser::WriteArguments(std::uint16_t stringOpcode) {
    if (!scanner_.Expect(kTokLParen)) return false;
    for (;;) {
        const int token = Token();
        if (token == kTokString) {
            // Every argument gets an output instruction of its own. A string travels inside its
            // instruction, while a value is computed first and then printed by the instruction for
            // its type.
            emitter_.Opcode(stringOpcode);
            emitter_.String(scanner_.stringValue());
            Next();
        } else if (token == kTokLParen || token == kTokInteger || token == kTokDouble ||
                   token == kTokIdentifier || token == kTokBoolean || token == kTokIntegerType ||
                   token == kTokDoubleType) {
            ExpressionOutcome outcome;
            if (!Expression(outcome, ExpressionUse::Value)) return false;
            const std::uint16_t write = WriteOpcode(outcome.value);
            if (write == 0) return Fail(kErrWrongDataType);
            emitter_.Opcode(write);
        } else {
            // Also reached for empty parentheses, after a trailing comma, and for an expression
            // that begins with an operator token.
            return Fail(kErrWrongStringConstant);
        }
        if (Token() != kTokComma) break;
        Next();
    }
    return scanner_.Expect(kTokRParen);
}

bool Parser::WriteStatement(int token) {
    Next();
    // The keyword only selects the instruction for strings; values are written with the same
    // instructions in all three forms.
    if (!WriteArguments(token == kTokWritecb ? op::WriteCommonBuffer : op::WriteText)) return false;
    // The line instruction follows the arguments. WRITELN still needs its parentheses and at least
    // one argument, as WriteArguments demands both.
    if (token == kTokWriteln) {
        emitter_.Opcode(op::WriteLine);
        emitter_.String("");
    }
    lastEffect_ = true;
    return ExpectSemicolon();
}

}  // namespace zmu::compiler
