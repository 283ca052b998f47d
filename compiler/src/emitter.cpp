#include "emitter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "zmu/sysdata/fileheader.h"

namespace zmu::compiler {

namespace {

// INTEGER and the axis number are one type on the stack.
constexpr ValueType Normal(ValueType t) {
    return t == ValueType::Axis ? ValueType::Integer : t;
}

// Internal error numbers of the instruction writer.
enum : std::int32_t {
    kErrUnknownFormOne = 1200,
    kErrUnknownFormTwo = 1201,
    kErrUnknownFormFloat = 1202,
    kErrUnknownFormDouble = 1203,
    kErrUnknownFormInts = 1204,
    kErrConvertToBoolean = 1240,
    kErrConvertToInteger = 1241,
    kErrConvertToSingle = 1242,
    kErrConvertToDouble = 1243,
    kErrNoConversion = 1244,  // a value of this type cannot be given the wanted type
    kErrCommonBufferInteger = 1248,
    kErrCommonBufferSingle = 1249,
    kErrUnknownOperator = 1251,
    kErrSingleNarrowed = 1252,
    kErrReleaseBeyondStack = 1253,
    kErrEmptyTypeStack = 1254,
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Type stack

void TypeStack::Clear() {
    size_ = 0;
    depth_ = 0;
}

TypeStack& TypeStack::operator=(const TypeStack& other) {
    if (this == &other) return *this;
    size_ = 0;
    while (capacity_ < other.size_) Grow();
    if (other.size_ > 0) std::memcpy(cells_.get(), other.cells_.get(), other.size_ * sizeof(Cell));
    size_ = other.size_;
    depth_ = other.depth_;
    errors_ = other.errors_;
    return *this;
}

void TypeStack::Grow() {
    const std::size_t capacity = capacity_ == 0 ? 64 : 2 * capacity_;
    auto grown = std::make_unique<Cell[]>(capacity);
    if (size_ > 0) std::memcpy(grown.get(), cells_.get(), size_ * sizeof(Cell));
    cells_ = std::move(grown);
    capacity_ = capacity;
}

void TypeStack::Retype(ValueType type) {
    if (size_ == 0) return;
    type = Normal(type);
    Cell& top = Back();
    const int size = StackSize(type) == 8 ? 8 : 4;
    depth_ += size - top.size;
    top = Cell{type, static_cast<std::uint8_t>(size)};
}

bool TypeStack::Mismatch() {
    if (errors_ != nullptr) errors_->Report(kErrTypeMismatch);
    return false;
}

bool TypeStack::Underflow() {
    if (errors_ != nullptr) errors_->Report(kErrEmptyTypeStack);
    return false;
}

void TypeStack::Reserve(std::int32_t bytes) {
    while (bytes > 0) {
        const std::int32_t part = bytes > 8 ? 8 : bytes;
        PushCell(ValueType::None, static_cast<std::uint8_t>(part));
        depth_ += part;
        bytes -= part;
    }
}

bool TypeStack::Release(std::int32_t bytes) {
    while (bytes > 0) {
        if (size_ == 0) {
            if (errors_ != nullptr) errors_->Report(kErrReleaseBeyondStack);
            return false;
        }
        Cell& top = Back();
        if (top.size <= bytes) {
            bytes -= top.size;
            depth_ -= top.size;
            --size_;
        } else {
            top.size = static_cast<std::uint8_t>(top.size - bytes);
            top.type = ValueType::None;
            depth_ -= bytes;
            bytes = 0;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Pending instructions

OpCodeWr::OpCodeWr(const OpCodeWr& other)
    : opcode(other.opcode),
      form(other.form),
      operand{other.operand[0], other.operand[1], other.operand[2]},
      floatOperand(other.floatOperand),
      doubleOperand(other.doubleOperand),
      line(other.line),
      level(other.level),
      type(other.type),
      fixed(false),
      callee(other.callee) {}

namespace {

// The form of a pending instruction that carries the operands of `info`: plain int32 operands
// (their number gives the form), one float or one double; nothing for operands a pending
// instruction cannot carry (strings, axis lists, code addresses).
constexpr std::optional<OpForm> PendingForm(const OpcodeInfo& info) {
    if (info.operandCount == 1 && info.operands[0] == OperandKind::Float) return OpForm::Float;
    if (info.operandCount == 1 && info.operands[0] == OperandKind::Double) return OpForm::Double;
    for (std::uint8_t k = 0; k < info.operandCount; ++k) {
        const OperandKind kind = info.operands[k];
        if (kind != OperandKind::Int32 && kind != OperandKind::Slot &&
            kind != OperandKind::Offset && kind != OperandKind::Descriptor)
            return std::nullopt;
    }
    constexpr OpForm kByCount[] = {OpForm::OpcodeOnly, OpForm::OneInt, OpForm::TwoInts,
                                   OpForm::ThreeInts};
    return kByCount[info.operandCount];
}

// How a pending instruction of each row of the instruction table is written from the table,
// made once: WriteCode looks it up for every load and store.
struct TableWrite {
    std::int8_t form = 0;     // its pending form; 0 for rows the pending list never writes
    std::uint8_t pops = 0;    // values taken off the type stack (an index counted off already)
    std::uint8_t ints = 0;    // int32 operands
    bool sideStores = false;  // a store that may imply further stores
    std::array<ValueType, 2> pop{};  // their types, top first
    ValueType push = ValueType::None;
};
constexpr auto kTableWrites = [] {
    std::array<TableWrite, kOpcodes.size() + 1> rows{};  // the last row: no instruction
    for (std::size_t i = 0; i < kOpcodes.size(); ++i) {
        const OpcodeInfo& info = kOpcodes[i];
        const std::optional<OpForm> form = PendingForm(info);
        if (!info.compilerWrites || info.flow != Flow::Next ||
            info.stack.rule != StackRule::Fixed || !form)
            continue;
        const StackEffect& fx = info.stack;
        TableWrite& row = rows[i];
        row.form = static_cast<std::int8_t>(*form);
        while (row.pops < 2 && fx.pop[row.pops] != ValueType::None) ++row.pops;
        if (fx.indexed) --row.pops;
        row.ints = info.operandCount;
        row.sideStores = info.code == op::StoreSysInteger || info.code == op::StoreSysDouble;
        row.pop = fx.pop;
        row.push = fx.push;
    }
    return rows;
}();

// The row of kTableWrites of each opcode below 256 (the loads and stores of expressions), so
// that the common ones are found with one look-up.
constexpr std::size_t kDenseOpcodes = 256;
constexpr auto kTableWriteOfOpcode = [] {
    std::array<std::uint8_t, kDenseOpcodes> index{};
    static_assert(kOpcodes.size() < 255, "rows fit a byte");
    for (std::size_t code = 0; code < kDenseOpcodes; ++code) {
        const std::size_t row = wire::OpcodeIndex(static_cast<std::uint32_t>(code));
        index[code] = static_cast<std::uint8_t>(row < kOpcodes.size() ? row : kOpcodes.size());
    }
    return index;
}();

// The way an opcode is written from the table (the last row, form 0, for none).
const TableWrite& TableWriteOf(std::int32_t opcode) {
    const auto code = static_cast<std::uint32_t>(opcode);
    if (code < kDenseOpcodes) return kTableWrites[kTableWriteOfOpcode[code]];
    return kTableWrites[std::min(wire::OpcodeIndex(code), kOpcodes.size())];
}

// The error of a form that no instruction of the pending list takes.
std::int32_t UnknownFormError(OpForm form) {
    switch (form) {
        case OpForm::OpcodeOnly:
            return kErrUnknownFormOne;
        case OpForm::OneInt:
            return kErrUnknownFormTwo;
        case OpForm::Float:
            return kErrUnknownFormFloat;
        case OpForm::Double:
            return kErrUnknownFormDouble;
        default:
            return kErrUnknownFormInts;
    }
}

// The error when the value an instruction pushes cannot be given the wanted type: the common
// buffer reads have messages of their own.
std::int32_t NarrowingError(std::int32_t opcode, ValueType pushed) {
    if (opcode == op::ReadCBI) return kErrCommonBufferInteger;
    if (opcode == op::ReadCBS) return kErrCommonBufferSingle;
    return pushed == ValueType::Single ? kErrSingleNarrowed : kErrNoConversion;
}

// The conversion instruction from `from` to the type of a conversion marker: 0 when none is
// needed, -1 when there is none.
std::int32_t ConversionTo(std::int32_t marker, ValueType from) {
    using V = ValueType;
    const bool integer = from == V::Integer || from == V::Boolean;
    switch (marker) {
        case pseudo::ToBoolean:
            return from == V::Integer   ? op::IntegerToBoolean
                   : from == V::Single  ? op::SingleToBoolean
                   : from == V::Double  ? op::DoubleToBoolean
                   : from == V::Boolean ? 0
                                        : -1;
        case pseudo::ToInteger:
            return from == V::Single   ? op::SingleToInteger
                   : from == V::Double ? op::DoubleToInteger
                   : integer           ? 0
                                       : -1;
        case pseudo::ToSingle:
            return integer             ? op::IntegerToSingle
                   : from == V::Double ? op::DoubleToSingle
                   : from == V::Single ? 0
                                       : -1;
        default:
            return integer             ? op::IntegerToDouble
                   : from == V::Single ? op::SingleToDouble
                   : from == V::Int64  ? op::Int64ToDouble
                   : from == V::Double ? 0
                                       : -1;
    }
}

struct ConversionMarker {
    std::int32_t marker;
    ValueType to;
    std::int32_t error;
};
constexpr ConversionMarker kConversionMarkers[] = {
    {pseudo::ToBoolean, ValueType::Boolean, kErrConvertToBoolean},
    {pseudo::ToInteger, ValueType::Integer, kErrConvertToInteger},
    {pseudo::ToSingle, ValueType::Single, kErrConvertToSingle},
    {pseudo::ToDouble, ValueType::Double, kErrConvertToDouble},
};

}  // namespace

// Writes pending instructions: their words through the emitter, their effect on the type
// stack. Instructions of the table take their stack effect from it; constants, operators, calls,
// reserve and release and the pseudo-instructions follow rules of their own.
//
// The words of one instruction (with its conversion or the further stores a store implies) are
// collected here and handed to the emitter as one block: one check and one copy per
// instruction instead of per word. No error is reported after the first word of an
// instruction, so the image receives the same words as when they went out one by one. One
// writer serves a whole pending list: what it needs of the emitter is looked up once, not per
// instruction.
class PendingWriter {
  public:
    // Whether the words go into the image is asked once: within a list it changes only with
    // an error, and the list stops at its first.
    explicit PendingWriter(Emitter& e) : e_(e), types_(e.types_), writing_(e.Writing()) {}

    // Writes `w`: 0, or 1 after reporting an error. Inline in the loop over a pending list.
    [[gnu::always_inline]] int Write(const OpCodeWr& w) {
        w_ = &w;
        want_ = Normal(w.type);
        next_ = words_;
        const int result = Dispatch();
        // An instruction that reported an error leaves nothing in the image.
        Commit(static_cast<std::size_t>(next_ - words_) * sizeof words_[0], result == 0);
        return result;
    }

  private:
    // Hands the instruction's `size` bytes of words to the image (when `complete`) and counts
    // them in the code address. The copy is one of known size: the first four words, which
    // most instructions fill, or all of them.
    void Commit(std::size_t size, bool complete) {
        if (writing_ && complete) {
            if (e_.imageSize_ + sizeof words_ > e_.imageCapacity_) e_.MakeRoom(sizeof words_);
            std::uint8_t* const at = e_.image_.get() + e_.imageSize_;
            if (size <= kShortWords * sizeof words_[0])
                std::memcpy(at, words_, kShortWords * sizeof words_[0]);
            else
                std::memcpy(at, words_, sizeof words_);
            e_.imageSize_ += size;
        }
        e_.address_ += static_cast<std::uint32_t>(size);
    }
    static constexpr std::size_t kShortWords = 4;

    [[gnu::always_inline]] int Dispatch() {
        const OpCodeWr& w = *w_;
        // One int32 operand first: the operators, integer constants and most loads and stores.
        if (w.form == OpForm::OneInt) {
            switch (w.opcode) {
                case op::Operator:
                    return Operator();
                case op::PushInteger:
                    return IntegerConstant();
                case pseudo::ArgumentCheck:
                case op::Reserve:
                case op::Release:
                    return OwnOneInt();
            }
            return FromTable();
        }
        switch (w.form) {
            case OpForm::OneInt:
                break;
            case OpForm::OpcodeOnly:
                if (w.opcode >= pseudo::ToBoolean && w.opcode <= pseudo::PtrConversion)
                    if (const std::optional<int> own = Pseudo()) return *own;
                break;
            case OpForm::Float:
                return SingleConstant();
            case OpForm::Double:
                if (w.opcode != op::PushDouble) return Fail(kErrUnknownFormDouble);
                return DoubleConstant(w.doubleOperand);
            case OpForm::TwoInts:
                if (w.opcode == op::Call || w.opcode == pseudo::CallFunction) return Call();
                break;
            case OpForm::ThreeInts:
                break;
        }
        return FromTable();
    }

    [[gnu::noinline, gnu::cold]] int Fail(std::int32_t code) {
        e_.errors_.Report(code);
        return 1;
    }
    void Put(std::uint32_t word) { *next_++ = word; }
    void Word(std::int32_t code) {
        Put(OpcodeWord(static_cast<std::uint16_t>(code), static_cast<std::uint16_t>(w_->line)));
    }
    void Int32(std::int32_t value) { Put(static_cast<std::uint32_t>(value)); }
    void Float(float value) { std::memcpy(next_++, &value, sizeof value); }
    void Double(double value) {
        std::memcpy(next_, &value, sizeof value);
        next_ += 2;
    }
    // The first `count` operands: all three are copied (the words have room), `count` count.
    void Ints(int count) {
        std::memcpy(next_, w_->operand, sizeof w_->operand);
        next_ += count;
    }

    // An INTEGER value given the wanted type by a conversion after its load.
    bool IntegerTypeOk() const { return want_ != ValueType::Int64; }
    [[gnu::always_inline]] void IntegerToWanted() {
        switch (want_) {
            case ValueType::Single:
                Word(op::IntegerToSingle);
                types_.Push(ValueType::Single);
                break;
            case ValueType::Double:
                Word(op::IntegerToDouble);
                types_.Push(ValueType::Double);
                break;
            case ValueType::Boolean:
                types_.Push(ValueType::Boolean);
                break;
            default:
                types_.Push(ValueType::Integer);
                break;
        }
    }
    // A SINGLE value may only be widened.
    bool SingleTypeOk() const { return want_ == ValueType::Single || want_ == ValueType::Double; }
    void SingleToWanted() {
        if (want_ == ValueType::Double) {
            Word(op::SingleToDouble);
            types_.Push(ValueType::Double);
        } else {
            types_.Push(ValueType::Single);
        }
    }

    // Reserve, release and the argument check.
    [[gnu::noinline]] int OwnOneInt() {
        switch (w_->opcode) {
            case op::Reserve:
                Word(op::Reserve);
                Ints(1);
                types_.Reserve(w_->operand[0]);
                return 0;
            case op::Release:
                if (!types_.Release(w_->operand[0])) return 1;
                Word(op::Release);
                Ints(1);
                return 0;
            default:
                return ArgumentCheck();
        }
    }

    // Pops what the table says (an index counted off at its bracket excepted), writes the
    // instruction and pushes its value, given the wanted type where it can take it.
    [[gnu::always_inline]] int FromTable() {
        const TableWrite& t = TableWriteOf(w_->opcode);
        if (t.form != static_cast<std::int8_t>(w_->form)) return Fail(UnknownFormError(w_->form));
        for (int k = 0; k < t.pops; ++k)
            if (!types_.Pop(t.pop[k])) return 1;
        const bool integer = t.push == ValueType::Integer;
        if ((integer && !IntegerTypeOk()) || (t.push == ValueType::Single && !SingleTypeOk()))
            return Fail(NarrowingError(w_->opcode, t.push));
        Word(w_->opcode);
        Ints(t.ints);
        if (integer)
            IntegerToWanted();
        else if (t.push == ValueType::Single)
            SingleToWanted();
        else if (t.push != ValueType::None)
            types_.Push(t.push);
        if (t.sideStores) SideStores();
        return 0;
    }

    // Stores into system variables that imply further stores: each copy takes the value back
    // onto the stack (reserve) and stores it again.
    [[gnu::noinline]] void SideStores() {
        auto side = [this](std::uint16_t code, std::int32_t operand) {
            Word(code);
            Int32(operand);
        };
        const std::int32_t v = w_->operand[0];
        if (w_->opcode == op::StoreSysInteger && v == 292) {
            // PU: the value is also the unit of offsets 288 and 300.
            side(op::Reserve, 4);
            side(op::StoreSysInteger, 288);
            side(op::Reserve, 4);
            side(op::StoreSysInteger, 300);
        } else if (w_->opcode == op::StoreSysInteger && v == 296) {
            // TU: also offset 304.
            side(op::Reserve, 4);
            side(op::StoreSysInteger, 304);
        } else if (w_->opcode == op::StoreSysDouble && v == 8 && e_.DinMode()) {
            // DIN 66025: the path velocity F is also the velocity of offset 16.
            side(op::Reserve, 8);
            side(op::StoreSysDouble, 16);
        }
    }

    // An integer constant takes the wanted type.
    [[gnu::always_inline]] int IntegerConstant() {
        const std::int32_t v = w_->operand[0];
        switch (want_) {
            case ValueType::Single:
                Word(op::PushSingle);
                Float(static_cast<float>(v));
                types_.Push(ValueType::Single);
                return 0;
            case ValueType::Double:
                return DoubleConstant(static_cast<double>(v));
            case ValueType::Int64:
                return Fail(kErrNoConversion);
            default:
                Word(op::PushInteger);
                Int32(v);
                types_.Push(ValueType::Integer);
                return 0;
        }
    }

    [[gnu::noinline]] int SingleConstant() {
        if (w_->opcode != op::PushSingle) return Fail(kErrUnknownFormFloat);
        if (want_ == ValueType::Double) return DoubleConstant(w_->floatOperand);
        Word(op::PushSingle);
        Float(w_->floatOperand);
        types_.Push(ValueType::Single);
        return 0;
    }

    int DoubleConstant(double v) {
        Word(op::PushDouble);
        Double(v);
        types_.Push(ValueType::Double);
        return 0;
    }

    // An operator takes one or two values of one type that the operator table allows; NOT of a
    // BOOLEAN is the logical NOT.
    [[gnu::always_inline]] int Operator() {
        const OperatorInfo* info = FindOperator(w_->operand[0]);
        if (info == nullptr) return Fail(kErrUnknownOperator);
        const ValueType b = types_.Top();
        if (!types_.PopAny()) return 1;
        ValueType a = b;
        if (info->arity == 2) {
            a = types_.Top();
            if (!types_.PopAny()) return 1;
            if (a != b) return Fail(kErrTypeMismatch);
        }
        if ((info->types & TypeBit(a)) == 0) return Fail(kErrOperandTypes);
        const std::int32_t code =
            info->code == oper::Not && a == ValueType::Boolean ? oper::LogicalNot : info->code;
        Word(op::Operator);
        Int32(code);
        types_.Push(info->result == OperatorResult::Boolean ? ValueType::Boolean : a);
        return 0;
    }

    int ArgumentCheck() {
        if (types_.Empty()) return Fail(kErrEmptyTypeStack);
        if (types_.Top() != Normal(static_cast<ValueType>(w_->operand[0])))
            return Fail(kErrTypeMismatch);
        return 0;
    }

    // The address operand of a call whose procedure has no entry address yet is filled when
    // the forward-call list is resolved.
    void NoteForwardCall() {
        const CProcedure* proc = w_->callee != nullptr ? w_->callee->AsProcedure() : nullptr;
        LabelList* const forwardCalls = e_.forwardCalls_;
        if (proc != nullptr && proc->codeAddress == 0 && forwardCalls != nullptr) {
            const auto written = static_cast<std::uint32_t>(next_ - words_);
            forwardCalls->Add(
                w_->callee, static_cast<std::int32_t>(e_.Address() + 4 * (written + 1)), w_->line);
        }
    }

    // A procedure call, or a function call: operand 2 is the function's declared result type,
    // which the call leaves and which is then given the wanted type like a loaded value.
    [[gnu::noinline]] int Call() {
        if (w_->opcode == op::Call) {
            NoteForwardCall();
            Word(op::Call);
            Ints(1);
            return 0;
        }
        const ValueType result = Normal(static_cast<ValueType>(w_->operand[1]));
        const bool ok = result == ValueType::Integer || result == ValueType::Boolean
                            ? IntegerTypeOk()
                        : result == ValueType::Single ? SingleTypeOk()
                                                      : true;
        if (!ok) return Fail(result == ValueType::Single ? kErrSingleNarrowed : kErrNoConversion);
        NoteForwardCall();
        Word(op::Call);
        Ints(1);
        switch (result) {
            case ValueType::Integer:
            case ValueType::Boolean:
                if (want_ == ValueType::Single || want_ == ValueType::Double)
                    IntegerToWanted();
                else
                    types_.Push(result);
                break;
            case ValueType::Single:
                SingleToWanted();
                break;
            case ValueType::Double:
            case ValueType::Int64:
                types_.Push(result);
                break;
            default:
                types_.Push(want_ == ValueType::None ? ValueType::Integer : want_);
        }
        return 0;
    }

    // Conversion markers, PTR and the index brackets; nothing for the instructions.
    [[gnu::noinline]] std::optional<int> Pseudo() {
        for (const ConversionMarker& m : kConversionMarkers) {
            if (m.marker != w_->opcode) continue;
            if (types_.Empty()) return Fail(kErrEmptyTypeStack);
            const std::int32_t conversion = ConversionTo(m.marker, types_.Top());
            if (conversion < 0) return Fail(m.error);
            if (conversion > 0) Word(conversion);
            types_.Retype(m.to);
            return 0;
        }
        switch (w_->opcode) {
            case pseudo::PtrConversion: {
                const ValueType top = types_.Top();
                if (top != ValueType::Integer && top != ValueType::Double)
                    return Fail(kErrNoConversion);
                Word(op::Ptr);
                return 0;
            }
            case pseudo::IndexBegin:
                return 0;
            case pseudo::IndexEnd:
                // The index leaves the type stack and the depth count: the indexed load or
                // store consumes it at run time.
                return types_.PopAny() ? 0 : 1;
        }
        return std::nullopt;
    }

    Emitter& e_;
    TypeStack& types_;
    const bool writing_;
    // The instruction being written and the type its level wants.
    const OpCodeWr* w_ = nullptr;
    ValueType want_ = ValueType::None;
    // Its words so far: an opcode with up to three operands, or a store with the four further
    // words of each of its two implied stores.
    std::uint32_t words_[Emitter::kMaxWords];
    std::uint32_t* next_ = words_;
};

int OpCodeWr::WriteCode(Emitter& e) const {
    PendingWriter writer(e);
    return writer.Write(*this);
}

void OpcList::Append(const OpCodeWr& instruction) {
    try {
        list_.push_back(instruction);
        list_.back().fixed = instruction.fixed;
    } catch (const std::bad_alloc&) {
        flags |= kAllocationFailed;
    }
}

bool OpcList::Grow() {
    try {
        list_.reserve(list_.empty() ? 64 : 2 * list_.size());
        return true;
    } catch (const std::bad_alloc&) {
        flags |= kAllocationFailed;
        return false;
    }
}

bool OpcList::CopyLast(OpCodeWr& into) {
    if (list_.empty()) {
        flags |= kCopyOfEmptyList;
        return false;
    }
    into = OpCodeWr(list_.back());
    return true;
}

void OpcList::DropFirst() {
    if (list_.empty()) return;
    if (list_.front().opcode != pseudo::IndexBegin) {
        list_.erase(list_.begin());
        return;
    }
    int depth = 0;
    for (std::size_t i = 0; i < list_.size(); ++i) {
        if (list_[i].opcode == pseudo::IndexBegin) ++depth;
        if (list_[i].opcode == pseudo::IndexEnd && --depth == 0) {
            if (i + 1 < list_.size()) list_.erase(list_.begin() + static_cast<long>(i + 1));
            return;
        }
    }
}

void OpcList::Settle(std::int32_t level, std::size_t from) {
    const auto first = list_.begin() + static_cast<long>(std::min(from, list_.size()));
    ValueType widest = ValueType::None;
    for (auto w = first; w != list_.end(); ++w)
        if (!w->fixed && w->level == level && static_cast<int>(w->type) > static_cast<int>(widest))
            widest = w->type;
    for (auto w = first; w != list_.end(); ++w) {
        if (!w->fixed && w->level == level) {
            w->type = widest;
            w->fixed = true;
        }
    }
}

bool OpcList::EmitAll(Emitter& emitter) {
    PendingWriter writer(emitter);
    for (const OpCodeWr& w : list_)
        if (writer.Write(w) != 0) return false;
    return true;
}

void LabelList::Add(IdentName* symbol, std::int32_t offset, std::int32_t line) {
    try {
        entries_.push_back(Entry{symbol, offset, line});
    } catch (const std::bad_alloc&) {
        flags |= kAllocationFailed;
    }
}

// ---------------------------------------------------------------------------------------------
// Emitter

Emitter::Emitter(ErrorRecorder& errors, const Scanner& scanner)
    : errors_(errors), scanner_(scanner) {}

Emitter::~Emitter() = default;

void Emitter::Reset(bool compileMode) {
    output_.Discard();
    compileMode_ = compileMode;
    address_ = 0;
    imageSize_ = 0;
    flushed_ = 0;
    writeFailed_ = false;
    writeFailure_.clear();
    outputPath_.clear();
    events_.fill(0);
    handlerDeclared_ = false;
    taskGiven_ = false;
    directiveTask_ = 0;
    patches_.clear();
    patchCount_ = 0;
    pending_.flags = 0;
    forwardCalls_ = nullptr;
    ClearPending();
}

bool Emitter::Open(const OutputSpec& spec) {
    if (compileMode_) {
        outputPath_ = spec.path;
        if (spec.path.empty() || spec.path.size() > kPathMax) {
            writeFailure_ = spec.path.empty()
                                ? "is no file name"
                                : "is longer than " + std::to_string(kPathMax) + " characters";
            errors_.Report(kErrOpenFile, OpenFileText(OpenFileKind::Output, spec.path));
            return false;
        }
        // The compile is not flushed to the disk before the rename: it runs often, and the
        // output is made again from its source.
        const files::WriteStatus opened =
            output_.Open(spec.path, files::WriteOptions{.sync = false});
        if (opened != files::WriteStatus::Ok) {
            writeFailure_ = files::WriteFailureText(spec.path, opened, output_.error());
            errors_.Report(kErrOpenFile, OpenFileText(OpenFileKind::Output, spec.path));
            return false;
        }
        MakeRoom(0);
    }
    const sysdata::FileHeader header = sysdata::MakeFileHeader(
        spec.taskNumber, spec.sourceName, spec.outputName, spec.identification, spec.dateText);
    const sysdata::HeaderArea area = sysdata::EncodeHeaderArea(header);
    Block(area.data(), area.size());
    events_.fill(0);
    const std::array<std::uint8_t, kEventBlockSize> emptyEvents{};
    Block(emptyEvents.data(), emptyEvents.size());
    patches_.clear();
    patchCount_ = 0;
    return true;
}

// Room for `size` more bytes: the collected image goes to the file first; without a file, or
// for a block larger than a chunk, the buffer grows.
void Emitter::MakeRoom(std::size_t size) {
    if (output_.is_open() && imageSize_ + size > imageCapacity_) FlushImage();
    if (image_ != nullptr && imageSize_ + size <= imageCapacity_) return;
    const std::size_t capacity = std::max({kImageChunk, 2 * imageCapacity_, imageSize_ + size});
    auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (imageSize_ > 0) std::memcpy(grown.get(), image_.get(), imageSize_);
    image_ = std::move(grown);
    imageCapacity_ = capacity;
}

namespace {

// 0 when every byte is written, else the errno of the failure.
int WriteAll(int fd, const std::uint8_t* data, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

// A write failure, kept with its reason (the first one) until the file is published.
void Emitter::WriteFailed(int error) {
    if (!writeFailed_)
        writeFailure_ =
            files::WriteFailureText(outputPath_, files::WriteStatus::WriteFailed, error);
    writeFailed_ = true;
}

// True (and 201 reported) once the file would grow past the size limit.
bool Emitter::PassesSizeLimit() {
    if (sizeLimit_ == 0 || flushed_ + imageSize_ <= sizeLimit_) return false;
    if (!writeFailed_)
        writeFailure_ = "would have more than " + std::to_string(sizeLimit_) +
                        " bytes, more than a controller's task code memory can hold";
    writeFailed_ = true;
    if (errors_.Ok()) errors_.Report(kErrDiskWrite);
    return true;
}

// Writes the collected image to the file; a failure is reported when the file is published.
void Emitter::FlushImage() {
    if (!output_.is_open() || imageSize_ == 0) return;
    if (PassesSizeLimit()) {
        imageSize_ = 0;
        return;
    }
    if (const int error = WriteAll(output_.fd(), image_.get(), imageSize_, flushed_))
        WriteFailed(error);
    flushed_ += static_cast<std::uint32_t>(imageSize_);
    imageSize_ = 0;
}

// Bytes before `flushed_` are in the file already and are written there; the others in the
// collected image.
bool Emitter::WriteAt(std::uint32_t offset, const void* data, std::size_t size) {
    if (static_cast<std::size_t>(offset) + size > flushed_ + imageSize_) {
        errors_.Report(kErrDiskSeek);
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (offset < flushed_) {
        const std::size_t inFile = std::min<std::size_t>(size, flushed_ - offset);
        if (const int error = WriteAll(output_.fd(), bytes, inFile, offset)) WriteFailed(error);
        bytes += inFile;
        offset += static_cast<std::uint32_t>(inFile);
        size -= inFile;
    }
    if (size > 0) std::memcpy(image_.get() + (offset - flushed_), bytes, size);
    return true;
}

std::uint32_t Emitter::Opcode(std::uint16_t opcode) {
    OpcodeWithLine(opcode, CurrentLine());
    return address_;
}

void Emitter::String(std::string_view text) {
    const std::size_t size = StringOperandSize(text.size());
    if (Writing()) {
        Append(text.data(), text.size());
        static constexpr std::uint8_t kZeros[8] = {};
        Append(kZeros, size - text.size());
    }
    address_ += static_cast<std::uint32_t>(size);
}

void Emitter::Instruction(std::uint16_t opcode, std::int32_t operand, std::int32_t line) {
    OpcodeWithLine(opcode, line < 0 ? CurrentLine() : line);
    Int32(operand);
}

int Emitter::AddPatch() {
    if (patchCount_ >= kPatchTableSize) {
        errors_.Report(kErrPatchOverflow);
        return -1;
    }
    patches_.push_back(Patch{static_cast<std::int32_t>(address_ + 4), 0, false});
    return patchCount_++;
}

// The value goes into the collected image at once when its word is still there (most forward
// jumps are short), so that only the others take a positioned write at the end.
void Emitter::ResolvePatch(int index) {
    if (index < 0 || index >= patchCount_) return;
    Patch& p = patches_[static_cast<std::size_t>(index)];
    p.value = static_cast<std::int32_t>(address_);
    const auto offset = static_cast<std::uint32_t>(p.offset);
    p.written = Writing() && offset >= flushed_ && offset + 4 <= flushed_ + imageSize_;
    if (p.written) std::memcpy(image_.get() + (offset - flushed_), &p.value, 4);
}

int Emitter::ForwardJump(std::uint16_t opcode) {
    const int index = AddPatch();
    Instruction(opcode, 0);
    return index;
}

void Emitter::BackwardJump(std::uint16_t opcode, std::uint32_t target, std::int32_t line) {
    Instruction(opcode, static_cast<std::int32_t>(target), line);
}

void Emitter::JumpToLabel(std::uint16_t opcode, LabelList& labels, IdentName* label) {
    labels.Add(label, static_cast<std::int32_t>(address_ + 4), CurrentLine());
    Instruction(opcode, 0);
}

bool Emitter::ResolveLabels(const LabelList& labels) {
    for (const LabelList::Entry& entry : labels.Entries()) {
        std::int32_t target = 0;
        if (CProcedure* proc = entry.symbol->AsProcedure()) {
            target = proc->codeAddress;
        } else if (CVars* label = entry.symbol->AsVars();
                   label != nullptr && label->kind == SymbolKind::Label) {
            target = label->address;
        } else {
            errors_.Report(kErrPatchNotAllowed);
            return false;
        }
        if (target == 0) {
            std::string_view name = entry.symbol->Name();
            if (name.substr(0, 5) == "_Lbl_") name.remove_prefix(5);
            errors_.Report(kErrUndefinedLabel, UndefinedLabelText(name, entry.line));
            return false;
        }
        if (Writing() && !WriteAt(static_cast<std::uint32_t>(entry.offset), &target, 4))
            return false;
    }
    return true;
}

void Emitter::SetEventHandler(int event, std::int32_t address) {
    if (event < 0 || event >= kEventCount) return;
    events_[static_cast<std::size_t>(event)] = address;
    handlerDeclared_ = true;
}

void Emitter::SetDirectiveTask(std::int32_t task) {
    taskGiven_ = true;
    directiveTask_ = task;
}

OpCodeWr Emitter::Make(std::int32_t opcode, std::int32_t a, std::int32_t b) const {
    OpCodeWr w = Make(opcode);
    w.form = OpForm::TwoInts;
    w.operand[0] = a;
    w.operand[1] = b;
    return w;
}

OpCodeWr Emitter::Make(std::int32_t opcode, std::int32_t a, std::int32_t b, std::int32_t c) const {
    OpCodeWr w = Make(opcode);
    w.form = OpForm::ThreeInts;
    w.operand[0] = a;
    w.operand[1] = b;
    w.operand[2] = c;
    return w;
}

OpCodeWr Emitter::MakeFloat(std::int32_t opcode, float value) const {
    OpCodeWr w = Make(opcode);
    w.form = OpForm::Float;
    w.floatOperand = value;
    return w;
}

void Emitter::ClearPending() {
    pending_.ClearInstructions();
    types_.Clear();
}

bool Emitter::Finish(bool parseFailed) {
    ErrorRecorder& errors = errors_;
    if (errors.Ok() && compileMode_) {
        for (const Patch& p : patches_)
            if (!p.written && !WriteAt(static_cast<std::uint32_t>(p.offset), &p.value, 4)) break;
        if (errors.Ok() && handlerDeclared_) {
            std::array<std::int32_t, kEventBlockSize / 4> block{};
            for (int i = 0; i < kEventCount; ++i) block[static_cast<std::size_t>(i)] = events_[i];
            WriteAt(kEventBlockAddress, block.data(), kEventBlockSize);
        }
        if (errors.Ok() && taskGiven_) WriteAt(0, &directiveTask_, 4);
    }
    if (parseFailed && errors.Ok()) errors.Report(kErrNotClassified);
    CloseOutput(errors.Ok());
    return errors.Ok();
}

void Emitter::CloseOutput(bool publish) {
    if (!output_.is_open()) return;
    bool ok = publish;
    if (ok) {
        FlushImage();
        ok = !writeFailed_;
    }
    if (ok) {
        const files::WriteStatus committed = output_.Commit();
        ok = committed == files::WriteStatus::Ok;
        if (!ok) writeFailure_ = files::WriteFailureText(outputPath_, committed, output_.error());
    } else {
        output_.Discard();
    }
    if (publish && !ok && errors_.Ok()) errors_.Report(kErrDiskWrite);
    // A failed compile leaves no output file under the output name (only ever a regular file:
    // anything else was never the compiler's).
    if (!ok && files::KindOf(outputPath_) == files::EntryKind::Regular)
        ::unlink(outputPath_.c_str());
}

}  // namespace zmu::compiler
