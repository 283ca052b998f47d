// Declarations and program structure: the program frame, CONST, VAR and LABEL sections,
// field-bus addresses, procedures and functions with their parameters, and the instructions
// that frame the main program and each procedure.
#include <algorithm>

#include "parser_internal.h"

namespace zmu::compiler {

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

// The last value of each entry is the type used at a field-bus address, where None means that the
// type cannot have one. For a token that is no type word, `word` stays unchanged.
bool TypeWordOf(int token, TypeWord& word) {
    switch (token) {
        case kTokBoolean:
            word = {SymbolKind::Variable, ValueType::Boolean, ValueType::Boolean};
            return true;
        case kTokIntegerType:
            word = {SymbolKind::Variable, ValueType::Integer, ValueType::Integer};
            return true;
        // INT64 declares an INTEGER, except at a field-bus address.
        case kTokInt64:
            word = {SymbolKind::Variable, ValueType::Integer, ValueType::Int64};
            return true;
        case kTokSingle:
            word = {SymbolKind::Variable, ValueType::Single, ValueType::Single};
            return true;
        case kTokDoubleType:
            word = {SymbolKind::Variable, ValueType::Double, ValueType::Double};
            return true;
        // A timer's value is an INTEGER, so only the symbol kind tells it from a plain variable.
        case kTokTimer:
            word = {SymbolKind::TimerVariable, ValueType::Integer, ValueType::None};
            return true;
        case kTokAxis:
            word = {SymbolKind::AxisVariable, ValueType::Axis, ValueType::None};
            return true;
        default:
            return false;
    }
}

// The compilation and the settings are held by reference and must outlive the parser.
Parser::Parser(Compilation& compilation, const ParserSettings& settings)
    : compilation_(compilation),
      scanner_(compilation.scanner()),
      emitter_(compilation.emitter()),
      symbols_(compilation.symbols()),
      settings_(settings) {
    DinReset();
}

// The constant false lets a caller report and leave in one step with `return Fail(code)`.
bool Parser::Fail(std::int32_t code) {
    compilation_.errors().Report(code);
    return false;
}

bool Parser::EventsWithEvtoasm() const {
    // The ZMU-7 family calls event 0 EVTOKVU only, unless both families' names are accepted.
    return settings_.acceptAllSystemParameters ||
           (settings_.model & sysdata::kModelsZmu7Family) == 0;
}

std::int32_t Parser::CompiledTask() const {
    return emitter_.TaskDirectiveGiven() ? emitter_.DirectiveTask() : settings_.taskNumber;
}

bool Parser::ExpectSemicolon() {
    return scanner_.Expect(kTokSemicolon);
}

// The symbol is moved into the list, and the caller gets a plain pointer that it must not delete.
// Only the given list is searched, so a local may reuse the name of a global.
IdentName* Parser::Declare(List& list, std::unique_ptr<IdentName> symbol) {
    // A name declared twice in one scope is a duplicate whatever it named before.
    if (list.Find(symbol->Name(), true) != nullptr) {
        Fail(kErrDuplicateIdentifier);
        return nullptr;
    }
    IdentName* node = symbols_.Insert(list, std::move(symbol));
    if (node == nullptr) {
        Fail(kErrOutOfMemory);
        return nullptr;
    }
    if (!Ok()) return nullptr;  // the insertion reported a mismatch with an earlier entry
    if (list.flags & List::kDuplicate) {
        Fail(kErrDuplicateIdentifier);
        return nullptr;
    }
    return node;
}

// A wrong token stays current; after a type word the scanner stands on the token behind it.
bool Parser::ReadTypeWord(TypeWord& word) {
    if (!TypeWordOf(Token(), word)) return Fail(kErrTypeIdentifierExpected);
    Next();
    return Ok();
}

// ---------------------------------------------------------------------------------------------
// Program and blocks

bool Parser::Program() {
    const bool din = scanner_.flags().din;
    // The module name is checked for being an identifier and then read over; it is not stored. In
    // DIN mode the first token goes straight to the block.
    if (!din && Token() == kTokModule) {
        Next();
        if (Token() != kTokIdentifier) return Fail(kErrModuleNameExpected);
        Next();
        if (!ExpectSemicolon()) return false;
    }
    emitter_.Opcode(op::Start);
    if (!Block(nullptr)) return false;
    // A DIN 66025 part program ends with the source, a QPL program with its '.'.
    if (!din && Token() != kTokPoint) return Fail(kErrPointExpected);
    return Ok();
}

bool Parser::Block(CProcedure* procedure) {
    if (procedure != nullptr) return ProcedureBlock(*procedure);
    return scanner_.flags().din ? DinBlock() : MainBlock();
}

// The code comes out in this order: reserve for the globals, jump over the procedures, their
// bodies, a second reserve if needed, Begin, the statements, End. The jump exists only if there is
// at least one procedure or function.
bool Parser::MainBlock() {
    LabelList labels;
    labels_ = &labels;
    // Calls of procedures declared FORWARD are patched with the main block's labels.
    emitter_.SetForwardCalls(&labels);
    // Both pointers refer to a local list, so they must be cleared on each way out, error returns
    // included. Being declared after `labels`, this object is destroyed before it.
    struct Restore {
        Parser& parser;
        ~Restore() {
            parser.labels_ = nullptr;
            parser.emitter_.SetForwardCalls(nullptr);
        }
    } restore{*this};

    if (!DeclareMainNames() || !DeclarationPart()) return false;
    List& globals = symbols_.Scope(0);
    // Remembers how much the first reserve covers. With 12 bytes here and 20 after the procedures,
    // the second reserve asks for the remaining 8.
    const std::int32_t reserved = globals.nextAddress;
    if (reserved > 0) emitter_.Instruction(op::Reserve, reserved);
    if (Token() == kTokProcedure || Token() == kTokFunction) {
        const int overProcedures = emitter_.ForwardJump(op::Jump);
        while (Ok() && (Token() == kTokProcedure || Token() == kTokFunction)) {
            // Further CONST, VAR and LABEL sections may follow each procedure. Its scope is closed
            // by then, so they declare globals.
            if (!ProcedureDeclaration() || !DeclarationPart()) return false;
        }
        emitter_.ResolvePatch(overProcedures);
        // Globals declared between or after the procedures are reserved where the main
        // program lands after jumping over the procedure bodies, so that the reserve runs.
        if (globals.nextAddress > reserved)
            emitter_.Instruction(op::Reserve, globals.nextAddress - reserved);
    }
    if (!Ok()) return false;
    if (Token() != kTokBegin) return Fail(kErrBeginExpected);
    emitter_.Opcode(op::Begin);
    Next();
    if (!StatementSequence()) return false;
    // Waits until the whole sequence is read, since a GOTO may stand before its label.
    if (!emitter_.ResolveLabels(labels)) return false;
    emitter_.Opcode(op::End);
    // Steps over the END that StatementSequence left current, so that Program can look for the
    // '.'.
    Next();
    return Ok();
}

bool Parser::DeclareMainNames() {
    List& globals = symbols_.Scope(0);
    const int axes = compilation_.AxisCount();
    for (int i = 0; i < axes; ++i) {
        const std::string& name = settings_.axisNames[static_cast<std::size_t>(i)];
        if (name.empty()) continue;  // the axis keeps its slot but cannot be named
        if (!Declare(globals, std::make_unique<CVars>(name, SymbolKind::AxisVariable,
                                                      ValueType::Axis, 4 * i, 0)))
            return false;
    }
    // Computed from the number of axes, not from the names declared. With three axes of which the
    // middle one is unnamed, the others lie at 0 and 8 and the first global variable still starts
    // from 12.
    globals.nextAddress = 4 * axes;
    // Pi is an ordinary entry of the global scope, so a second global of that name is reported as
    // a duplicate.
    return Declare(globals, CConst::Double("Pi", kPi)) != nullptr;
}

bool Parser::StatementSequence() {
    // From the first statement to END, which stays the current token.
    do {
        // Runs at least once, so with END directly after BEGIN it is Statement that meets the END.
        // A point or the end of the source also stops the loop, which lets a missing END be
        // reported below.
        if (!Statement()) return false;
    } while (Ok() && Token() != kTokEnd && Token() != kTokPoint && Token() != kTokEndOfSource);
    if (!Ok()) return false;
    if (Token() != kTokEnd) return Fail(kErrEndExpected);
    return true;
}

// Compiles the body in the scope that ProcedureDeclaration has opened and filled with the
// parameters and the result variable. The body gets its own label list; the outer one is put back
// on every return because the main block goes on using it.
bool Parser::ProcedureBlock(CProcedure& procedure) {
    LabelList labels;
    LabelList* const outer = labels_;
    labels_ = &labels;
    struct Restore {
        Parser& parser;
        LabelList* outer;
        ~Restore() { parser.labels_ = outer; }
    } restore{*this, outer};

    if (!DeclarationPart()) return false;
    if (Token() == kTokProcedure || Token() == kTokFunction) return Fail(kErrNestedProcedures);
    // For a function this size includes the result variable, whose space was added before the body
    // was reached.
    const std::int32_t size = symbols_.Current().nextAddress;
    if (size > 0) emitter_.Instruction(op::Reserve, size);
    if (Token() != kTokBegin) return Fail(kErrBeginExpected);
    Next();
    if (!StatementSequence()) return false;
    if (!emitter_.ResolveLabels(labels)) return false;

    // ProcedureDeclaration sets the mark to 1; if it is still 1 after the last statement, the body
    // has given the function no value.
    if (procedure.IsFunction() && resultVariable_ != nullptr && resultVariable_->resultMark == 1)
        return Fail(kErrFunctionValueNotAssigned);
    // Tested before the function case, so a handler declared as a function also ends with
    // ReturnEvent.
    if (procedure.eventHandler) {
        emitter_.Opcode(op::ReturnEvent);
    } else if (procedure.IsFunction()) {
        emitter_.Opcode(op::ReturnValue);
        // The operands are the place of the result and its size in bytes. The size must agree with
        // the 8 or 4 bytes ProcedureDeclaration set aside for it.
        emitter_.Int32(resultVariable_->address);
        emitter_.Int32(StackSize(resultVariable_->type) == 8 ? 8 : 4);
    } else {
        emitter_.Opcode(op::Return);
    }
    Next();
    return Ok();
}

// ---------------------------------------------------------------------------------------------
// Declaration sections

bool Parser::DeclarationPart() {
    // Sections may come in any order and repeatedly. The first token that opens none ends the loop
    // and stays current for the caller to judge.
    for (;;) {
        if (!Ok()) return false;
        switch (Token()) {
            case kTokConst:
                Next();
                if (Token() != kTokIdentifier) return Fail(kErrIdentifierExpected);
                while (Ok() && Token() == kTokIdentifier)
                    if (!ConstDeclaration()) return false;
                break;
            case kTokVar:
                Next();
                if (!VarSection()) return false;
                break;
            case kTokLabel:
                Next();
                if (!LabelSection()) return false;
                break;
            default:
                return true;
        }
    }
}

bool Parser::ConstDeclaration() {
    // Copied because the name is needed after the scanner has moved on to the value.
    const std::string name(scanner_.identifier());
    Next();
    if (Token() != kTokEqual) return Fail(kErrEqualExpected);
    Next();
    bool negative = false;
    if (Token() == kTokMinus) {
        negative = true;
        Next();
    }
    std::unique_ptr<IdentName> constant;
    if (Token() == kTokInteger) {
        // Negated as an unsigned number, where wrapping is well defined. For 0x80000000, 0u - v is
        // 0x80000000 again and becomes -2147483648; negating it as a signed value would overflow.
        const auto v = static_cast<std::uint32_t>(scanner_.integerValue());
        constant = CConst::Integer(name, static_cast<std::int32_t>(negative ? 0u - v : v));
    } else if (Token() == kTokDouble) {
        const double v = scanner_.doubleValue();
        constant = CConst::Double(name, negative ? -v : v);
    } else {
        return Fail(kErrConstantExpected);
    }
    if (Declare(symbols_.Current(), std::move(constant)) == nullptr) return false;
    Next();
    return ExpectSemicolon();
}

bool Parser::VarSection() {
    if (Token() != kTokIdentifier) return Fail(kErrIdentifierExpected);
    while (Ok() && Token() == kTokIdentifier)
        if (!VarGroup()) return false;
    return Ok();
}

// The names come before their type, so they are entered without one first, and Assign or
// AssignBusVars completes them once the type has been read.
bool Parser::VarGroup() {
    List& list = symbols_.Current();
    for (;;) {
        if (Token() != kTokIdentifier) return Fail(kErrIdentifierExpected);
        if (Declare(list, std::make_unique<CVars>(scanner_.identifier())) == nullptr) return false;
        Next();
        if (Token() != kTokComma) break;
        Next();
    }
    if (!scanner_.Expect(kTokColon)) return false;
    TypeWord word;
    if (!ReadTypeWord(word)) return false;
    if (Token() == kTokAt) {
        // Refuses AT for TIMER and AXIS, whose field-bus type is None.
        if (word.fieldBusType == ValueType::None) return Fail(kErrInvalidDataTypeCombination);
        Next();
        FieldBusDescriptor descriptor;
        if (!FieldBusAddress(descriptor)) return false;
        // The descriptor stands in the code behind a jump over it.
        const std::uint32_t descriptorAddress = emitter_.Address() + 8;
        // The address was worked out ahead as the current one plus 8 for the jump, so no other
        // code may be emitted before that jump. At address 100 the descriptor stands at 108 and
        // the jump goes to 108 plus the descriptor's size.
        if (!symbols_.AssignBusVars(list, SymbolKind::FieldBusVariable, word.fieldBusType,
                                    descriptor, descriptorAddress))
            return false;
        emitter_.Instruction(op::Jump,
                             static_cast<std::int32_t>(descriptorAddress + sizeof descriptor));
        emitter_.Block(&descriptor, sizeof descriptor);
    } else {
        symbols_.Assign(list, word.kind, word.type);
    }
    return ExpectSemicolon();
}

bool Parser::LabelSection() {
    if (Token() != kTokIdentifier) return Fail(kErrIdentifierExpected);
    while (Ok() && Token() == kTokIdentifier) {
        // Labels carry no value type and start with address 0. They belong to the current scope,
        // so a procedure can declare a label name that the main block uses too.
        if (Declare(symbols_.Current(),
                    std::make_unique<CVars>(scanner_.identifier(), SymbolKind::Label,
                                            ValueType::None, 0, symbols_.Level())) == nullptr)
            return false;
        Next();
        if (Token() == kTokComma) {
            Next();
            if (Token() != kTokIdentifier) return Fail(kErrIdentifierExpected);
        }
    }
    return ExpectSemicolon();
}

bool Parser::FieldBusAddress(FieldBusDescriptor& descriptor) {
    if (Token() != kTokPercent) return Fail(kErrPercentExpected);
    descriptor = FieldBusDescriptor{};
    switch (scanner_.TakeCharacter(true)) {
        case 'I':
            descriptor.access = 1;
            break;
        case 'Q':
            descriptor.access = 2;
            break;
        case 'M':
            descriptor.access = 3;
            break;
        default:
            return Fail(kErrAccessTypeExpected);
    }
    // A letter's meaning depends on its position: M is 3 as the access and 6 as the data type. The
    // codes run from 1 to 7 and then 9; no letter gives 8.
    switch (scanner_.TakeCharacter(true)) {
        case 'B':
            descriptor.dataType = 1;
            break;
        case 'W':
            descriptor.dataType = 2;
            break;
        case 'D':
            descriptor.dataType = 3;
            break;
        case 'R':
            descriptor.dataType = 4;
            break;
        case 'S':
            descriptor.dataType = 5;
            break;
        case 'M':
            descriptor.dataType = 6;
            break;
        case 'X':
            descriptor.dataType = 7;
            break;
        case 'L':
            descriptor.dataType = 9;
            break;
        default:
            return Fail(kErrDataTypeExpected);
    }
    // Bus, device, index and subindex: integers or constant names separated by points.
    std::int32_t* const fields[] = {&descriptor.bus, &descriptor.device, &descriptor.index,
                                    &descriptor.subindex};
    const std::int32_t errors[] = {kErrBusNumberExpected, kErrDeviceNumberExpected,
                                   kErrIndexExpected, kErrSubindexExpected};
    ScanFlags& flags = scanner_.flags();
    // Points separate the fields here, so "0.2" must arrive as 0, point and 2, not as one DOUBLE
    // number.
    flags.integerOnly = true;
    // Errors in the loop clear this flag instead of returning, so that integerOnly is switched off
    // on the error path too.
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i) {
        if (i > 0) {
            Next();
            if (Token() != kTokPoint) ok = Fail(kErrPointExpected);
        }
        if (ok) {
            Next();
            if (!scanner_.IntegerConstantValue(*fields[i])) ok = Fail(errors[i]);
        }
    }
    // Must come before the Next() below, which reads the first token after the address and needs
    // normal number scanning again.
    flags.integerOnly = false;
    if (!ok) return false;
    Next();
    return Ok();
}

// ---------------------------------------------------------------------------------------------
// Procedures and functions

bool Parser::SetEventHandler(CProcedure& procedure) {
    // An exact match makes the procedure the handler of that event, and a match that differs only
    // in case is an error. Other names remain ordinary procedures.
    const EventMatch match = FindEvent(procedure.Name(), EventsWithEvtoasm());
    if (match.exact >= 0) {
        procedure.eventHandler = true;
        procedure.event = match.exact;
        return true;
    }
    if (match.ignoreCase >= 0) return Fail(kErrEventNamesCapitalized);
    return true;
}

// Handles a complete declaration, a FORWARD heading, and the later definition that completes such
// a heading. The last reuses the existing symbol and checks its heading against what was stored.
bool Parser::ProcedureDeclaration() {
    const bool function = Token() == kTokFunction;
    if (symbols_.Level() != 0) return Fail(kErrNestedProcedures);
    Next();
    if (Token() != kTokIdentifier) return Fail(kErrIdentifierExpected);
    const std::string name(scanner_.identifier());
    List& globals = symbols_.Scope(0);

    CProcedure* procedure = nullptr;
    bool definition = false;  // of a procedure declared FORWARD
    IdentName* earlier = globals.Find(name, true);
    // An earlier name that is not a procedure goes to the other branch, where Declare reports it
    // as a duplicate.
    if (earlier != nullptr && earlier->AsProcedure() != nullptr) {
        procedure = earlier->AsProcedure();
        if (procedure->state != DeclarationState::Forward) return Fail(kErrAlreadyDefined);
        if (procedure->IsFunction() != function) return Fail(kErrDifferentParameters);
        definition = true;
    } else {
        IdentName* node = Declare(
            globals,
            std::make_unique<CProcedure>(name, ValueType::None, 0, DeclarationState::Declaring));
        if (node == nullptr) return false;
        procedure = node->AsProcedure();
        // Done only when the name is first declared; a definition after FORWARD keeps the event
        // found then.
        if (!SetEventHandler(*procedure)) return false;
    }
    Next();

    // Opened before the parameters are read, so that they become locals. The guard below closes
    // the scope on every return, including the one after FORWARD, and clears resultVariable_ so
    // that it does not outlast the function.
    symbols_.OpenProcedureScope();
    struct CloseScope {
        Parser& parser;
        ~CloseScope() {
            parser.symbols_.CloseProcedureScope();
            parser.resultVariable_ = nullptr;
        }
    } closeScope{*this};

    if (!ParameterList(*procedure, definition)) return false;
    if (function) {
        if (!scanner_.Expect(kTokColon)) return false;
        TypeWord word;
        if (!ReadTypeWord(word)) return false;
        // Must precede the assignment below, which overwrites the type from the FORWARD heading.
        // INTEGER and INT64 count as equal here, as TypeWordOf gives both ValueType::Integer.
        if (definition && word.type != procedure->type) return Fail(kErrWrongReturnType);
        procedure->type = word.type;
        // The function's own name is its result variable, placed after the parameters.
        List& locals = symbols_.Current();
        auto result = std::make_unique<CVars>(
            name, word.kind == SymbolKind::TimerVariable ? word.kind : SymbolKind::Variable,
            NormalType(word.type), locals.nextAddress, 1);
        result->resultMark = 1;
        // The local scope already holds the parameters, so one with the function's own name is
        // reported as a duplicate here.
        IdentName* node = Declare(locals, std::move(result));
        if (node == nullptr) return false;
        resultVariable_ = node->AsVars();
        locals.nextAddress += StackSize(resultVariable_->type) == 8 ? 8 : 4;
    }
    if (!ExpectSemicolon()) return false;

    // A FORWARD heading writes no code. The types kept in the procedure serve to check the
    // definition, and a second FORWARD for the same name is refused.
    if (Token() == kTokForward) {
        if (definition) return Fail(kErrAlreadyDefined);
        procedure->state = DeclarationState::Forward;
        Next();
        return ExpectSemicolon();
    }
    procedure->state = DeclarationState::Defined;
    // Taken before Enter is written, so calls and the event handler start at the Enter
    // instruction. State and address are set ahead of the body, which may call the procedure
    // itself.
    procedure->codeAddress = static_cast<std::int32_t>(emitter_.Address());
    emitter_.Opcode(op::Enter);
    if (procedure->eventHandler) emitter_.SetEventHandler(procedure->event, procedure->codeAddress);
    if (!Block(procedure)) return false;
    return ExpectSemicolon();
}

// On a first declaration the types are added to the procedure; for a definition they are compared
// with those stored, and none is added. A definition must therefore repeat the parameters of its
// FORWARD heading.
bool Parser::ParameterList(CProcedure& procedure, bool definition) {
    const int stored = procedure.params.Count();
    int position = 0;
    if (Token() == kTokLParen) {
        Next();
        List& locals = symbols_.Current();
        while (Ok() && Token() != kTokRParen) {
            int count = 0;
            for (;;) {
                if (Token() != kTokIdentifier) return Fail(kErrIdentifierExpected);
                if (Declare(locals, std::make_unique<CVars>(scanner_.identifier())) == nullptr)
                    return false;
                // Counts the names sharing one type, while `position` runs on over all groups. "a,
                // b: INTEGER; c: DOUBLE" gives counts of 2 and 1 and ends at position 3.
                ++count;
                Next();
                if (Token() != kTokComma) break;
                Next();
            }
            if (!scanner_.Expect(kTokColon)) return false;
            TypeWord word;
            if (!ReadTypeWord(word)) return false;
            if (Token() == kTokAt) return Fail(kErrAtVarInParameter);
            for (int i = 0; i < count; ++i, ++position) {
                if (definition) {
                    // Stops a surplus parameter before its position is used to look up a stored
                    // type. Too few are found only after the list: with two stored and one given,
                    // position ends at 1.
                    if (position >= stored) return Fail(kErrDifferentParameters);
                    if (!symbols_.CheckParamType(procedure, word.type, position)) return false;
                } else if (!procedure.params.Push(word.type)) {
                    return Fail(kErrTooManyParameters);
                }
            }
            if (!symbols_.AssignParams(locals, word.kind, word.type, count)) return false;
            if (Token() != kTokSemicolon) break;
            Next();
            // A semicolon promises another group, so "(a: INTEGER;)" is refused, while "()" is
            // accepted as an empty list.
            if (Token() != kTokIdentifier) return Fail(kErrIdentifierExpected);
        }
        if (!scanner_.Expect(kTokRParen)) return false;
    }
    if (definition && position != stored) return Fail(kErrDifferentParameters);
    // Set at the first declaration only, because a definition leaves the stored parameters as they
    // are.
    if (!definition) procedure.countByte = static_cast<std::uint8_t>(procedure.params.Count());
    return Ok();
}

}  // namespace zmu::compiler
