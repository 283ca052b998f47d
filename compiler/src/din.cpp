// The DIN 66025 translator: part programs framed by '%', blocks of address words, motion
// instructions for G01 to G03 and G92, and the hand-over of every other G code and of the M, S,
// T and D words to the handler program in task 0.
//
// The translator reads a block word by word and writes code as it goes. Axis values are written
// as they come (each value followed by 37); the motion instruction that takes them is written
// by MotionFlush when the next G, M, S, T or D word or the end of the block shows that the
// block's axis list is complete.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "parser_internal.h"
#include "zmu/wire/truncate.h"

namespace zmu::compiler {

namespace {

using din::kNoCode;

constexpr std::int32_t kOperatorAnd = 14;
constexpr std::int32_t kOperatorOr = 15;

// G codes the translator knows; every other G number is handed to the handler.
bool BuiltInG(std::int32_t g) {
    switch (g) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 53:
        case 54:
        case 55:
        case 56:
        case 57:
        case 58:
        case 60:
        case 70:
        case 71:
        case 90:
        case 91:
        case 92:
        case 93:
        case 94:
        case 150:
        case 151:
            return true;
        default:
            return false;
    }
}

// G codes and M functions that are written without finishing the path first (1019 and the
// path end).
bool KeepsPathG(std::int32_t g) {
    return g == 1 || g == 2 || g == 3 || (g >= 17 && g <= 19) || (g >= 40 && g <= 42) || g == 90 ||
           g == 91 || (g >= 200 && g <= 299);
}

bool KeepsPathM(std::int32_t m) {
    return m == 0 || m == 1 || m == 17 || m == 26 || m == 27 || (m >= 96 && m <= 98) ||
           (m >= 200 && m <= 299);
}

// A G word after which a block may give axis values: the moves, G60 and G92, and the delegated
// codes other than the planes G17 to G19.
bool TakesAxisValues(std::int32_t g) {
    if (g == 0 || g == 1 || g == 2 || g == 3 || g == 60 || g == 92) return true;
    return g != kNoCode && !BuiltInG(g) && (g < 17 || g > 19);
}

// M functions the translator executes itself; every other one goes to the handler.
bool OwnM(std::int32_t m) {
    return m == 17 || m == 26 || m == 27 || m == 80 || (m >= 96 && m <= 98);
}

std::int32_t AsInt32(std::uint32_t v) {
    return static_cast<std::int32_t>(v);
}

bool EndsBlock(int token) {
    return token == kTokDinEndOfLine || token == kTokEndOfSource || token == kTokDinPercent;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Programs and blocks

void Parser::DinReset() {
    din_ = DinState{};
    din_.ipolMask = settings_.ipolMask;
    din_.stateWord =
        din::kStateAlways | din::kStateAbsolute | (settings_.ipolMask & din::kStateMaskBits);
}

bool Parser::DinBlock() {
    LabelList labels;
    labels_ = &labels;
    struct Restore {
        Parser& parser;
        ~Restore() { parser.labels_ = nullptr; }
    } restore{*this};

    if (!DeclareMainNames()) return false;
    // Like a QPL program, the part program reserves the axis map first, so that the values it
    // pushes do not overwrite it.
    const std::int32_t reserved = symbols_.Scope(0).nextAddress;
    if (reserved > 0) emitter_.Instruction(op::Reserve, reserved);

    while (Ok() && Token() != kTokEndOfSource) {
        if (!scanner_.flags().din) {
            // QPL text after a DINEND directive.
            if (!Statement()) return false;
        } else if (Token() == kTokDinPercent) {
            if (!DinProgramMark()) return false;
        } else if (!din_.programOpen) {
            Next();  // text outside the programs
        } else if (!DinLine()) {
            return false;
        }
    }
    if (!Ok()) return false;
    PathEnd();
    if (!emitter_.ResolveLabels(labels)) return false;
    emitter_.Opcode(op::End);
    return Ok();
}

bool Parser::DinProgramMark() {
    DinState& d = din_;
    if (d.programOpen) {
        // The closing '%'. The program must have stopped or returned; the text up to the next
        // '%' is passed over.
        PathEnd();
        if (!d.stopSeen && !d.returnSeen) return Fail(kErrStopOrReturnExpected);
        d.programOpen = false;
        do {
            Next();
        } while (Ok() && Token() != kTokDinPercent && Token() != kTokEndOfSource);
        return Ok();
    }

    d.programOpen = true;
    d.stopSeen = d.returnSeen = false;
    d.lastSetNumber = 0;
    d.block = DinBlockFlags{};
    d.block.programStart = true;
    Next();
    // A number or a name after '%' labels the program: the entry of a subprogram.
    std::string name;
    if (Token() == kTokInteger)
        name = std::string(din::kLabelPrefix) + std::to_string(scanner_.integerValue());
    else if (Token() == kTokIdentifier)
        name = scanner_.identifier();
    if (!name.empty()) {
        CVars* label = DinLabel(name);
        if (label == nullptr) return false;
        if (label->address != 0) return Fail(kErrLabelAlreadyDefined);
        label->address = static_cast<std::int32_t>(emitter_.Address());
        Next();
    }
    if (!d.ipolStarted) {
        DinIpolStart();
        d.ipolStarted = true;
    }
    PathEnd();
    return DinLine();  // the rest of the line is the '%' block
}

bool Parser::DinStatement() {
    // One block of a DIN 66025 section in a QPL source. Programs and their '%' marks belong to
    // part programs only.
    if (Token() == kTokDinPercent) return Fail(kErrUnsuppliedAddressLetter);
    return DinLine();
}

bool Parser::DinLine() {
    for (;;) {
        if (!Ok()) return false;
        if (EndsBlock(Token()) || !scanner_.flags().din) break;
        const bool ok = scanner_.flags().qplLine ? DinQplLine() : DinWord();
        if (!ok) return false;
    }
    return DinBlockEnd(Token() == kTokDinEndOfLine);
}

bool Parser::DinBlockEnd(bool atLineEnd) {
    if (!MotionFlush()) return false;
    NoteRadiusWithoutCentre();
    din_.block = DinBlockFlags{};
    if (atLineEnd) Next();
    return Ok();
}

// A circle whose block writes R and neither I, J nor K: R is a plain variable here, so the
// circle runs about the centre that I and J hold from before, which its writer rarely means.
// The code stays as written; the note says so.
void Parser::NoteRadiusWithoutCentre() {
    const DinBlockFlags& b = din_.block;
    if (!b.circle || !b.radiusWord || b.centreWord) return;
    compilation_.AddNote("G0" + std::to_string(din_.motionCode) +
                         " block writes R and no I or J: R is a plain variable here, not the "
                         "circle's radius; the circle's centre is I and J as they were last set "
                         "(by an earlier block, or by an earlier program)");
}

bool Parser::DinQplLine() {
    // A line that starts with '$': QPL statements up to the end of the line, a block that
    // needs no set number.
    din_.block.qplLine = true;
    while (Ok() && scanner_.flags().qplLine && !EndsBlock(Token()))
        if (!Statement()) return false;
    return Ok();
}

bool Parser::DinNeedsSetNumber() {
    const DinBlockFlags& b = din_.block;
    if (settings_.lineNumbers && !b.setNumber && !b.programStart && !b.qplLine)
        return Fail(kErrSetNumberExpected);
    return true;
}

bool Parser::DinSetNumber() {
    DinBlockFlags& b = din_.block;
    if (settings_.lineNumbers && (b.setNumber || b.programStart)) return Fail(kErrNewLineExpected);
    scanner_.flags().integerOnly = true;
    Next();
    scanner_.flags().integerOnly = false;
    if (Token() != kTokInteger) return Fail(kErrSetNumberExpected);
    const std::int32_t number = scanner_.integerValue();
    if (din_.lastSetNumber && number < *din_.lastSetNumber) return Fail(kErrSetNumber);
    din_.lastSetNumber = number;
    b.setNumber = true;
    if (b.programStart) b.setNumberInStart = true;
    Next();
    return Ok();
}

bool Parser::DinWord() {
    const int token = Token();
    if (token == kTokDinN) return DinSetNumber();
    if (!DinNeedsSetNumber()) return false;
    switch (token) {
        case kTokDinG:
            return DinGWord();
        case kTokDinM:
            return DinMWord();
        case kTokDinS:
            return DinSWord();
        case kTokDinT:
            return DinTWord();
        case kTokDinD:
            return DinDWord();
        case kTokDinL:
            return DinLWord();
        case kTokWrite:
        case kTokWriteln:
        case kTokWritecb:
            return DinWriteWord(token);
        case kTokDinCI:
        case kTokDinCD:
        case kTokIdentifier: {
            IdentName* symbol = DinLookup(scanner_.identifier());
            if (symbol == nullptr) break;
            switch (symbol->kind) {
                case SymbolKind::AxisVariable: {
                    const Scanner::TokenPlace axisWord = scanner_.CurrentPlace();
                    Next();
                    if (!DinNextWordIsAValue()) {
                        scanner_.ReportAt(axisWord);  // the axis has no value of its own
                        return Fail(kErrUnsuppliedAddressLetter);
                    }
                    return DinAxisWord(*symbol->AsVars());
                }
                case SymbolKind::SystemVariable:
                case SymbolKind::IndexedCommon:
                case SymbolKind::CommonArray:
                case SymbolKind::SystemVariableArray:
                    return DinAssignment(*symbol);
                default:
                    break;
            }
            break;
        }
        default:
            break;
    }
    return Fail(kErrUnsuppliedAddressLetter);
}

// ---------------------------------------------------------------------------------------------
// Values and variables

IdentName* Parser::DinLookup(std::string_view name) {
    // DIN words call no functions, and a name may end its line: the search must not read ahead
    // into the next line (which would move the line of the code and the messages).
    return symbols_.Lookup(name, '\0');
}

bool Parser::DinBeginsValue() {
    switch (Token()) {
        case kTokInteger:
        case kTokDouble:
        case kTokPlus:
        case kTokMinus:
        case kTokIdentifier:
        case kTokDinCI:
        case kTokDinCD:
            return true;
        case kTokLParen:
            return scanner_.flags().dinExpression;
        default:
            return false;
    }
}

// After an axis name: false when the next word is an address letter with a value of its own
// (`F100`, `R=5`: the letter is followed at once by a number or '='), which leaves the axis
// without a value; a name followed by anything else may be the axis's value.
bool Parser::DinNextWordIsAValue() {
    if (Token() != kTokIdentifier || DinLookup(scanner_.identifier()) == nullptr) return true;
    const int next = scanner_.Peek();
    return !((next >= '0' && next <= '9') || next == '.' || next == '=' || next == ':');
}

bool Parser::ReadValue(double& value) {
    const int sign = Token();
    if (sign == kTokPlus || sign == kTokMinus) Next();
    if (Token() == kTokInteger)
        value = scanner_.integerValue();
    else if (Token() == kTokDouble)
        value = scanner_.doubleValue();
    else
        return Fail(kErrValueExpected);
    if (sign == kTokMinus) value = -value;
    Next();
    return Ok();
}

bool Parser::DinAxisWord(CVars& axis) {
    // At the value after the axis name: the value as a DOUBLE, then 37.
    std::vector<CVars*>& axes = din_.axes;
    if (std::find(axes.begin(), axes.end(), &axis) != axes.end())
        return Fail(kErrAxisReferencedTwice);
    if (!DinBeginsValue()) return Fail(kErrValueExpected);
    BeginValueExpression();
    ValueType type = ValueType::None;
    if (!ValueLevel(ValueType::Double, type)) return false;
    Queue(emitter_.Make(op::ValueDouble));
    if (!WritePending()) return false;
    axes.push_back(&axis);
    return Ok();
}

bool Parser::DinAssignment(IdentName& target) {
    // F, FF, I, J, K, R, a system variable, CI n, CD n, CI[e], CD[e], SysVarInt[e] or
    // SysVarDbl[e], then ':=' or '=' or nothing, then the value.
    NoteCircleWord(target.Name());
    BeginValueExpression();
    Operand operand;
    operand.symbol = &target;
    operand.type = NormalType(target.type);
    OpCodeWr store;
    if (const std::int32_t error = MakeStore(operand, store)) return Fail(error);
    Next();
    if (target.kind == SymbolKind::CommonArray || target.kind == SymbolKind::SystemVariableArray) {
        if (Token() != kTokLBracket) return Fail(kErrLBracketExpected);
        Queue(emitter_.Make(pseudo::IndexBegin));
        Next();
        if (Token() == kTokRBracket) return Fail(kErrEmptyBraces);
        ValueType index = ValueType::None;
        if (!ValueLevel(ValueType::Integer, index)) return false;
        if (!scanner_.Expect(kTokRBracket)) return false;
        if (NormalType(index) != ValueType::Integer) return Fail(kErrWrongDataType);
        Queue(emitter_.Make(pseudo::IndexEnd));
    }
    if (Token() == kTokDinColon) {
        Next();
        if (Token() != kTokEqual) return Fail(kErrAssignExpected);
        Next();
    } else if (Token() == kTokEqual) {
        Next();
    }
    if (!DinBeginsValue()) return Fail(kErrValueExpected);
    ValueType value = ValueType::None;
    if (!ValueLevel(operand.type, value)) return false;
    store.line = emitter_.Make(0).line;
    Queue(store);
    return WritePending();
}

void Parser::NoteCircleWord(std::string_view name) {
    if (name.size() != 1) return;
    const char letter = static_cast<char>(name[0] & ~0x20);  // either case
    din_.block.radiusWord |= letter == 'R';
    din_.block.centreWord |= letter == 'I' || letter == 'J' || letter == 'K';
}

CVars* Parser::DinLabel(const std::string& name) {
    if (IdentName* label = symbols_.Current().FindKind(name, SymbolKind::Label))
        return label->AsVars();
    if (DinLookup(name) != nullptr) {
        Fail(kErrLabelIdentifierExpected);
        return nullptr;
    }
    IdentName* node = Declare(
        symbols_.Current(),
        std::make_unique<CVars>(name, SymbolKind::Label, ValueType::None, 0, symbols_.Level()));
    return node != nullptr ? node->AsVars() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Instruction sequences

void Parser::PathEnd() {
    // Special function 2001, then the spline and spool-wait steps.
    emitter_.Instruction(op::PushInteger, din::kPathEndFunction);
    emitter_.Instruction(op::StoreSysInteger, din::kSSFP);
    emitter_.Opcode(op::PathSpline);
    emitter_.Opcode(op::PathSpoolWait);
}

void Parser::DinIpolStart() {
    emitter_.Instruction(op::PushInteger, AsInt32(din_.stateWord | din::kIpolStartBit));
    emitter_.Instruction(op::StoreSysInteger, din::kIPOLMODE);
}

void Parser::DinIpolmode(std::optional<std::uint32_t> andMask,
                         std::optional<std::uint32_t> orValue) {
    emitter_.Instruction(op::LoadSysInteger, din::kIPOLMODE);
    if (andMask) {
        emitter_.Instruction(op::PushInteger, AsInt32(*andMask));
        emitter_.Instruction(op::Operator, kOperatorAnd);
    }
    if (orValue) {
        emitter_.Instruction(op::PushInteger, AsInt32(*orValue));
        emitter_.Instruction(op::Operator, kOperatorOr);
    }
    emitter_.Instruction(op::StoreSysInteger, din::kIPOLMODE);
}

void Parser::SetParamInt(std::int32_t index, std::int32_t value) {
    emitter_.Instruction(op::PushInteger, value);
    emitter_.Instruction(op::StoreCI, index);
}

bool Parser::StartHandler(bool programEnd) {
    // The handler runs in task 0; this task stops until the handler lets it continue.
    if (CompiledTask() == 0) return Fail(kErrRecursiveTask);
    emitter_.Instruction(op::StartTask, 0);
    if (programEnd) emitter_.Opcode(op::ProgramEnd);
    emitter_.Opcode(op::Stop);
    return Ok();
}

bool Parser::MotionFlush() {
    DinState& d = din_;
    if (d.axes.empty()) {
        if (d.delegatedG != kNoCode) {
            emitter_.Instruction(op::PushInteger, 0);
            emitter_.Instruction(op::StoreSysInteger, din::kAXSEL);
            emitter_.Instruction(op::PushInteger, 0);
            emitter_.Instruction(op::StoreSysInteger, din::kNUMPARAM);
            SetParamInt(din::kCodeG, d.delegatedG);
            if (!StartHandler(false)) return false;
        }
    } else {
        if (d.motionCode != kNoCode && !TakesAxisValues(d.currentG))
            return Fail(kErrMissingParameters);
        switch (d.motionCode) {
            case kNoCode:
                return Fail(kErrNoGCodeActive);
            case 0:  // rapid move: absolute or relative as the path mode selects
                WriteAxisList(op::DinRapid, d.axes);
                break;
            case 1:
                WriteAxisList(op::DinLinear, d.axes);
                emitter_.Int32(0);
                break;
            case 2:
            case 3:
                d.block.circle = true;
                WriteAxisList(op::DinCircle, d.axes);
                emitter_.Int32(d.motionCode == 2 ? din::kCircleClockwise
                                                 : din::kCircleCounterClockwise);
                emitter_.Int32(0);
                break;
            case 92:
                WriteAxisList(op::DinSetPosition, d.axes);
                emitter_.Instruction(op::PushInteger, din::kSettleWait);
                emitter_.Opcode(op::Wait);
                break;
            default:  // a delegated G code with its axes
                WriteAxisList(op::Delegate, d.axes);
                emitter_.Instruction(op::PushInteger, static_cast<std::int32_t>(d.axes.size()));
                emitter_.Instruction(op::StoreSysInteger, din::kNUMPARAM);
                SetParamInt(din::kCodeG, d.motionCode);
                if (!StartHandler(false)) return false;
                break;
        }
    }
    d.axes.clear();
    d.currentG = d.delegatedG = kNoCode;
    return Ok();
}

// ---------------------------------------------------------------------------------------------
// G codes

bool Parser::DinGWord() {
    if (din_.block.setNumberInStart) return Fail(kErrUnexpectedSetNumber);
    scanner_.flags().integerOnly = true;
    Next();
    scanner_.flags().integerOnly = false;
    if (Token() != kTokInteger) return Fail(kErrGCodeNumberExpected);
    const std::int32_t g = scanner_.integerValue();
    if (g == 93 && !din_.block.programStart) return Fail(kErrUnexpectedGCode);
    Next();
    if (!MotionFlush()) return false;
    if (!KeepsPathG(g)) {
        emitter_.Opcode(op::ExecuteLastProfile);
        PathEnd();
    }
    din_.currentG = g;
    std::uint32_t& state = din_.stateWord;
    switch (g) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 92:
            din_.motionCode = g;
            return Ok();
        case 4:
            return DinDwell();
        case 53:
        case 54:
        case 55:
        case 56:
        case 57:
        case 58:
            // G53 cancels the zero offsets, G54 to G58 select one (10002 to 10006).
            emitter_.Opcode(g == 53 ? op::DinG53 : static_cast<std::uint16_t>(g + 9948));
            emitter_.Instruction(op::PushInteger, din::kSettleWait);
            emitter_.Opcode(op::Wait);
            return Ok();
        case 60:
            return DinInterpolationAxes();
        case 70:
        case 71:
            // Inch or metric: the length unit of the path and of the recording.
            emitter_.Instruction(op::PushInteger, g == 70 ? 1 : 0);
            emitter_.Instruction(op::StoreSysInteger, din::kUnitOffset288);
            emitter_.Instruction(op::Reserve, 4);
            emitter_.Instruction(op::StoreSysInteger, din::kPU);
            emitter_.Instruction(op::Reserve, 4);
            emitter_.Instruction(op::StoreSysInteger, din::kUnitOffset300);
            return Ok();
        case 90:
        case 91:
            if (g == 90)
                state |= din::kStateAbsolute;
            else
                state &= ~din::kStateAbsolute;
            DinIpolmode(~din::kStateAbsolute, state & din::kStateAbsolute);
            return Ok();
        case 93:
            return Ok();  // inverse-time feed: only allowed in the '%' block, nothing written
        case 94:
            // Feed per minute: no cut-velocity axes, the time unit of the path.
            emitter_.Instruction(op::PushInteger, 0);
            emitter_.Instruction(op::StoreSysInteger, din::kCUTVELCFG);
            emitter_.Instruction(op::PushInteger, 1);
            emitter_.Instruction(op::StoreSysInteger, din::kTU);
            emitter_.Instruction(op::Reserve, 4);
            emitter_.Instruction(op::StoreSysInteger, din::kTimeUnitOffset304);
            return Ok();
        case 150:
            state &= ~din::kStatePlaneChoice;
            DinIpolmode(state & ~din::kStatePlaneChoice, std::nullopt);
            return Ok();
        case 151:
            state |= din::kStatePlaneChoice;
            DinIpolmode(std::nullopt, state & din::kStatePlaneChoice);
            return Ok();
        default:
            return DinGDelegate(g);
    }
}

bool Parser::DinDwell() {
    // G04 and its duration: the dwell reads the duration on the stack and leaves it there;
    // the block drops it afterwards.
    if (!DinBeginsValue()) return Fail(kErrValueExpected);
    BeginValueExpression();
    ValueType type = ValueType::None;
    if (!ValueLevel(ValueType::Double, type)) return false;
    if (NormalType(type) != ValueType::Double) return Fail(kErrTypeMismatch);
    if (!WritePending()) return false;
    emitter_.Opcode(op::Dwell);
    emitter_.Instruction(op::Release, 8);
    return Ok();
}

bool Parser::DinInterpolationAxes() {
    // G60 and the axis names that follow it, without values: they become the interpolation
    // axes. An axis name followed by a value ends the list and is an axis word.
    std::uint32_t mask = 0;
    CVars* axisWord = nullptr;
    while (Ok() && Token() == kTokIdentifier) {
        IdentName* symbol = DinLookup(scanner_.identifier());
        if (symbol == nullptr || symbol->kind != SymbolKind::AxisVariable) break;
        CVars* axis = symbol->AsVars();
        Next();
        const int token = Token();
        if (token == kTokInteger || token == kTokDouble || token == kTokPlus ||
            token == kTokMinus) {
            axisWord = axis;
            break;
        }
        mask |= std::uint32_t{1} << (axis->address / 4);
    }
    if (!Ok()) return false;
    if (mask == 0) return Fail(kErrAxisNameExpected);
    din_.ipolMask = mask;
    din_.stateWord = (din_.stateWord & ~din::kStateMaskBits) | (mask & din::kStateMaskBits);
    DinIpolmode(0xFFFF0000u, mask & 0xFFFFu);
    return axisWord != nullptr ? DinAxisWord(*axisWord) : Ok();
}

bool Parser::DinGDelegate(std::int32_t g) {
    if (CompiledTask() == 0) return Fail(kErrRecursiveTask);
    din_.delegatedG = din_.motionCode = g;
    return Ok();
}

// ---------------------------------------------------------------------------------------------
// M functions

bool Parser::DinMWord() {
    scanner_.flags().integerOnly = true;
    Next();
    scanner_.flags().integerOnly = false;
    if (Token() != kTokInteger) return Fail(kErrMCodeNumberExpected);
    const std::int32_t m = scanner_.integerValue();
    // Among the parameters of a delegated M function a parenthesis begins an expression, so a
    // comment there is an error.
    struct ExpressionScan {
        ScanFlags& flags;
        ~ExpressionScan() { flags.dinExpression = false; }
    } expressionScan{scanner_.flags()};
    scanner_.flags().dinExpression = !OwnM(m);
    Next();

    if (!MotionFlush()) return false;
    if (m == 17) din_.returnSeen = true;
    if (!KeepsPathM(m)) {
        emitter_.Opcode(op::ExecuteLastProfile);
        PathEnd();
    }
    switch (m) {
        case 17:
            emitter_.Opcode(op::SubReturn);
            return Ok();
        case 26:
        case 27:
            return DinOutputFunction(m);
        case 80:
            return DinDigitalOutput();
        case 96:
            din_.block.jumps = true;
            return Ok();
        case 97:
            din_.block.ignoreLabels = true;
            return Ok();
        case 98:
            din_.block.calls = true;
            return Ok();
        case 2:
        case 30:
            din_.stopSeen = true;
            return DinMCode(m);
        default:
            return DinMCode(m);
    }
}

bool Parser::DinMCode(std::int32_t m) {
    if (CompiledTask() == 0) return Fail(kErrRecursiveTask);
    DinState& d = din_;
    // The parameters: values (CD0, CD1, ...) or axis words (1007), not both.
    std::int32_t values = 0;
    for (;;) {
        if (!Ok()) return false;
        const int token = Token();
        if (token == kTokIdentifier) {
            IdentName* symbol = DinLookup(scanner_.identifier());
            if (symbol == nullptr || symbol->kind != SymbolKind::AxisVariable) break;
            if (values > 0) return Fail(kErrInvalidParameterMix);
            Next();
            if (!DinAxisWord(*symbol->AsVars())) return false;
            continue;
        }
        if (token != kTokInteger && token != kTokDouble && token != kTokPlus &&
            token != kTokMinus && token != kTokLParen)
            break;
        if (!d.axes.empty()) return Fail(kErrInvalidParameterMix);
        // Parameters beyond the last CD variable would be stored outside the area.
        if (values >= din::kParameterSlots) return Fail(kErrInvalidParameterMix);
        if (!DinParameterValue(values)) return false;
        ++values;
    }

    // M2 and M30 write no feed setting: the part program's modal settings stay after it, and
    // its end velocity goes back at the end of the last run that holds it (the controller's
    // rule, not the translation's).
    WriteAxisList(op::Delegate, d.axes);
    if (m == 0 || m == 1) {
        // M0 and M1 hand over the interpolation axes in AXSEL. 1007 sets AXSEL from its own
        // list, so the mask is stored after it for the handler to see.
        emitter_.Instruction(op::PushInteger, AsInt32(d.ipolMask));
        emitter_.Instruction(op::StoreSysInteger, din::kAXSEL);
    }
    const std::int32_t count = d.axes.empty() ? values : static_cast<std::int32_t>(d.axes.size());
    emitter_.Instruction(op::PushInteger, count);
    emitter_.Instruction(op::StoreSysInteger, din::kNUMPARAM);
    SetParamInt(din::kCodeM, m);
    if (!StartHandler(m == 30)) return false;
    d.axes.clear();
    return Ok();
}

bool Parser::DinParameterValue(std::int32_t index) {
    ValueType type = ValueType::None;
    {
        // Whatever goes wrong inside the value is reported as a comment among the parameters.
        ErrorRecorder& errors = compilation_.errors();
        const std::int32_t before = errors.SetSubstitute(kErrCommentInMCode);
        BeginValueExpression();
        const bool parsed = ValueLevel(ValueType::Boolean, type);
        errors.SetSubstitute(before);
        if (!parsed) return false;
    }
    std::uint16_t conversion = 0;
    if (!DoubleConversion(type, conversion)) return Fail(kErrTypeMismatch);
    if (!WritePending()) return false;
    // The value is dropped as a statement's value is, taken back onto the stack and stored as
    // a DOUBLE.
    const std::int32_t size = StackSize(type);
    emitter_.Instruction(op::Release, size);
    emitter_.Instruction(op::Reserve, size);
    if (conversion != 0) emitter_.Opcode(conversion);
    emitter_.Instruction(op::StoreCD, index);
    return Ok();
}

bool Parser::DinOutputFunction(std::int32_t m) {
    // M26 and M27 with v: output trunc(v) mod 100 (0 all, else 1 to 8) of axis trunc(v / 100).
    double v = 0.0;
    if (!ReadValue(v)) return false;
    const double axis = std::trunc(v / 100.0);
    if (!(axis >= 1.0 && axis <= compilation_.AxisCount())) return Fail(kErrInvalidAxisNumber);
    const double output = std::fmod(std::trunc(v), 100.0);
    if (!(output >= 0.0 && output <= 8.0)) return Fail(kErrInvalidOutputNumber);
    const int bit = static_cast<int>(output);
    const double mask = bit == 0 ? -1.0 : static_cast<double>(1 << (bit - 1));
    emitter_.Instruction(op::PushInteger,
                         m == 26 ? din::kOutputFunctionSet : din::kOutputFunctionClear);
    emitter_.Instruction(op::StoreSysInteger, din::kSSFP);
    emitter_.Opcode(op::PushDouble);
    emitter_.Double(mask);
    emitter_.Opcode(op::ValueDouble);
    emitter_.Opcode(op::SplineStart);
    emitter_.Int32(1);
    emitter_.Int32(4 * (static_cast<std::int32_t>(axis) - 1));
    return Ok();
}

bool Parser::DinDigitalOutput() {
    // M80 with an axis name and a value: the axis's digital outputs.
    if (Token() != kTokIdentifier) return Fail(kErrAxisNameExpected);
    IdentName* symbol = DinLookup(scanner_.identifier());
    if (symbol == nullptr || symbol->kind != SymbolKind::AxisVariable)
        return Fail(kErrAxisSpecifierExpected);
    const std::int32_t slot = symbol->AsVars()->address;
    Next();
    double v = 0.0;
    if (!ReadValue(v)) return false;
    emitter_.Instruction(op::PushInteger, zmu::wire::TruncateToInt32(v));
    emitter_.Opcode(op::StoreQualIntegerGlobal);
    emitter_.Int32(din::kDigoWriteCode);
    emitter_.Int32(slot);
    return Ok();
}

// ---------------------------------------------------------------------------------------------
// S, T and D words

bool Parser::DinSWord() {
    Next();
    double value = 0.0;
    if (!ReadValue(value)) return false;
    // AXSEL := IPOLMODE AND 0xFFFF; CD0 := the value; CI2 := 1.
    emitter_.Instruction(op::LoadSysInteger, din::kIPOLMODE);
    emitter_.Instruction(op::PushInteger, 0xFFFF);
    emitter_.Instruction(op::Operator, kOperatorAnd);
    emitter_.Instruction(op::StoreSysInteger, din::kAXSEL);
    emitter_.Opcode(op::PushDouble);
    emitter_.Double(value);
    emitter_.Instruction(op::StoreCD, 0);
    SetParamInt(din::kCodeWord, din::kWordS);
    if (!StartHandler(false)) return false;
    return MotionFlush();
}

bool Parser::DinTWord() {
    Next();
    emitter_.Opcode(op::ExecuteLastProfile);
    PathEnd();
    if (!MotionFlush()) return false;
    if (!DinBeginsValue()) return Fail(kErrValueExpected);
    BeginValueExpression();
    ValueType type = ValueType::None;
    if (!ValueLevel(ValueType::Boolean, type)) return false;
    std::uint16_t conversion = 0;
    if (!DoubleConversion(type, conversion)) return Fail(kErrTypeMismatch);
    if (!WritePending()) return false;
    if (conversion != 0) emitter_.Opcode(conversion);
    emitter_.Instruction(op::StoreCD, 0);
    SetParamInt(din::kCodeWord, din::kWordT);
    return StartHandler(false);
}

bool Parser::DinDWord() {
    Next();
    emitter_.Opcode(op::ExecuteLastProfile);
    PathEnd();
    if (!MotionFlush()) return false;
    double value = 0.0;
    if (!ReadValue(value)) return false;
    emitter_.Opcode(op::PushDouble);
    emitter_.Double(value);
    emitter_.Instruction(op::StoreCD, 0);
    SetParamInt(din::kCodeWord, din::kWordD);
    return StartHandler(false);
}

// ---------------------------------------------------------------------------------------------
// Labels, jumps and subroutine calls

bool Parser::DinLWord() {
    const DinBlockFlags& b = din_.block;
    scanner_.flags().integerOnly = true;
    Next();
    scanner_.flags().integerOnly = false;
    std::string name;
    if (Token() == kTokInteger) {
        name = std::string(din::kLabelPrefix) + std::to_string(scanner_.integerValue());
    } else if (Token() == kTokIdentifier) {
        name = scanner_.identifier();
    } else if (EndsBlock(Token()) && !b.jumps && !b.calls) {
        return Ok();  // a bare L defines nothing
    } else {
        return Fail(kErrNumberExpected);
    }
    Next();
    if (b.ignoreLabels) return Ok();  // M97
    CVars* label = DinLabel(name);
    if (label == nullptr) return false;
    if (b.calls) return DinSubroutineCall(*label);
    if (b.jumps) {
        emitter_.JumpToLabel(op::Jump, *labels_, label);
        return Ok();
    }
    if (label->address != 0) return Fail(kErrLabelAlreadyDefined);
    label->address = static_cast<std::int32_t>(emitter_.Address());
    return Ok();
}

bool Parser::DinSubroutineCall(CVars& label) {
    // M98 L...: a call, or with O a repeated call.
    if (Token() != kTokDinO) {
        emitter_.JumpToLabel(op::Call, *labels_, &label);
        return Ok();
    }
    Next();
    if (Token() == kTokInteger) {
        const std::int32_t count = scanner_.integerValue();
        if (count < 1) return Fail(kErrInvalidSubroutineCalls);
        Next();
        emitter_.Instruction(op::Loop, count);
    } else if (DinBeginsValue()) {
        BeginValueExpression();
        ValueType type = ValueType::None;
        if (!ValueLevel(ValueType::Boolean, type)) return false;
        const ValueType normal = NormalType(type);
        if (normal != ValueType::Integer && normal != ValueType::Double)
            return Fail(kErrTypeMismatch);
        if (!WritePending()) return false;
        if (normal == ValueType::Double) emitter_.Opcode(op::DoubleToInteger);
        emitter_.Opcode(op::LoopFromStack);
    } else {
        return Fail(kErrSubroutineCallsExpected);
    }
    emitter_.JumpToLabel(op::SubCall, *labels_, &label);
    return Ok();
}

// ---------------------------------------------------------------------------------------------
// Output

bool Parser::DinWriteWord(int token) {
    // WRITE, WRITELN and WRITECB: strings in double quotes and values, separated by blanks, up
    // to the end of the block.
    const std::uint16_t textOpcode = token == kTokWritecb ? op::WriteCommonBuffer : op::WriteText;
    Next();
    while (Ok() && !EndsBlock(Token()) && scanner_.flags().din && !scanner_.flags().qplLine) {
        if (Token() == kTokString) {
            emitter_.Opcode(textOpcode);
            emitter_.String(scanner_.stringValue());
            Next();
            continue;
        }
        if (!DinBeginsValue()) return Fail(kErrWrongStringConstant);
        ExpressionOutcome outcome;
        if (!Expression(outcome, ExpressionUse::Value)) return false;
        const std::uint16_t write = WriteOpcode(outcome.value);
        if (write == 0) return Fail(kErrWrongDataType);
        emitter_.Opcode(write);
    }
    if (!Ok()) return false;
    if (token == kTokWriteln) {
        emitter_.Opcode(op::WriteLine);
        emitter_.String("");
    }
    return Ok();
}

}  // namespace zmu::compiler
