#include "zmu/compiler/emitter.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "zmu/compiler/session.h"
#include "zmu/sysdata/fileheader.h"

namespace zmu::compiler {

namespace {

// INTEGER and the axis number are one type on the stack.
constexpr ValueType Normal(ValueType t) { return t == ValueType::Axis ? ValueType::Integer : t; }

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

bool IsIn(std::int32_t value, std::initializer_list<std::int32_t> set) {
    for (std::int32_t v : set)
        if (v == value) return true;
    return false;
}

std::atomic<unsigned> tempCounter{0};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Type stack

void TypeStack::Clear() {
    cells_.clear();
    depth_ = 0;
}

void TypeStack::Push(ValueType type) {
    type = Normal(type);
    const int size = StackSize(type) == 8 ? 8 : 4;
    cells_.push_back(Cell{type, static_cast<std::uint8_t>(size)});
    depth_ += size;
}

ValueType TypeStack::Top() const { return cells_.empty() ? ValueType::None : cells_.back().type; }

void TypeStack::Retype(ValueType type) {
    if (cells_.empty()) return;
    type = Normal(type);
    Cell& top = cells_.back();
    const int size = StackSize(type) == 8 ? 8 : 4;
    depth_ += size - top.size;
    top = Cell{type, static_cast<std::uint8_t>(size)};
}

bool TypeStack::PopAny() {
    if (cells_.empty()) {
        if (errors_ != nullptr) errors_->Report(kErrEmptyTypeStack);
        return false;
    }
    depth_ -= cells_.back().size;
    cells_.pop_back();
    return true;
}

bool TypeStack::Pop(ValueType required) {
    if (!cells_.empty() && cells_.back().type != Normal(required)) {
        if (errors_ != nullptr) errors_->Report(kErrTypeMismatch);
        return false;
    }
    return PopAny();
}

void TypeStack::Reserve(std::int32_t bytes) {
    while (bytes > 0) {
        const std::int32_t part = bytes > 8 ? 8 : bytes;
        cells_.push_back(Cell{ValueType::None, static_cast<std::uint8_t>(part)});
        depth_ += part;
        bytes -= part;
    }
}

bool TypeStack::Release(std::int32_t bytes) {
    while (bytes > 0) {
        if (cells_.empty()) {
            if (errors_ != nullptr) errors_->Report(kErrReleaseBeyondStack);
            return false;
        }
        Cell& top = cells_.back();
        if (top.size <= bytes) {
            bytes -= top.size;
            depth_ -= top.size;
            cells_.pop_back();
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
    : opcode(other.opcode), form(other.form), operand{other.operand[0], other.operand[1],
                                                      other.operand[2]},
      floatOperand(other.floatOperand), doubleOperand(other.doubleOperand), line(other.line),
      level(other.level), type(other.type), fixed(false), callee(other.callee) {}

int OpCodeWr::WriteCode(Emitter& e) const {
    ErrorRecorder& errors = e.session_.errors();
    TypeStack& types = e.types_;
    const ValueType want = Normal(type);
    const auto op = static_cast<std::uint16_t>(opcode);
    auto fail = [&errors](std::int32_t code) {
        errors.Report(code);
        return 1;
    };
    auto word = [&e, this](std::int32_t code) {
        e.OpcodeWithLine(static_cast<std::uint16_t>(code), line);
    };
    // The address operand of a call whose procedure has no entry address yet is filled when
    // the forward-call list is resolved.
    auto noteForwardCall = [&e, this]() {
        const CProcedure* proc = callee != nullptr ? callee->AsProcedure() : nullptr;
        if (proc != nullptr && proc->codeAddress == 0 && e.forwardCalls_ != nullptr)
            e.forwardCalls_->Add(callee, static_cast<std::int32_t>(e.address_ + 4), line);
    };

    // An INTEGER value given the wanted type by a conversion after its load.
    auto integerTypeOk = [&]() { return want != ValueType::Int64; };
    auto integerToWanted = [&]() {
        switch (want) {
            case ValueType::Single:
                word(op::IntegerToSingle);
                types.Push(ValueType::Single);
                break;
            case ValueType::Double:
                word(op::IntegerToDouble);
                types.Push(ValueType::Double);
                break;
            case ValueType::Boolean: types.Push(ValueType::Boolean); break;
            default: types.Push(ValueType::Integer); break;
        }
    };
    // A SINGLE value may only be widened.
    auto singleTypeOk = [&]() { return want == ValueType::Single || want == ValueType::Double; };
    auto singleToWanted = [&]() {
        if (want == ValueType::Double) {
            word(op::SingleToDouble);
            types.Push(ValueType::Double);
        } else {
            types.Push(ValueType::Single);
        }
    };

    switch (form) {
        case OpForm::OpcodeOnly: {
            switch (opcode) {
                case op::Clock:
                case op::ScannerCounter:
                    if (!integerTypeOk()) return fail(kErrNoConversion);
                    word(op);
                    integerToWanted();
                    return 0;
                case op::Dwell:  // reads the duration on the stack and leaves it there
                    word(op);
                    return 0;
                case op::ReadCBI:
                    if (!types.Pop(ValueType::Integer)) return 1;
                    if (!integerTypeOk()) return fail(kErrCommonBufferInteger);
                    word(op);
                    integerToWanted();
                    return 0;
                case op::ReadCBS:
                    if (!types.Pop(ValueType::Integer)) return 1;
                    if (!singleTypeOk()) return fail(kErrCommonBufferSingle);
                    word(op);
                    singleToWanted();
                    return 0;
                case op::ReadCBD:
                    if (!types.Pop(ValueType::Integer)) return 1;
                    word(op);
                    types.Push(ValueType::Double);
                    return 0;
                case op::Wait:
                case op::ValueInteger:
                case op::Azo:
                    if (!types.Pop(ValueType::Integer)) return 1;
                    word(op);
                    return 0;
                case op::ValueDouble:
                    if (!types.Pop(ValueType::Double)) return 1;
                    word(op);
                    return 0;
                case op::WriteCBI:
                    if (!types.Pop(ValueType::Integer) || !types.Pop(ValueType::Integer)) return 1;
                    word(op);
                    return 0;
                case op::WriteCBS:
                    if (!types.Pop(ValueType::Single) || !types.Pop(ValueType::Integer)) return 1;
                    word(op);
                    return 0;
                case op::WriteCBD:
                    if (!types.Pop(ValueType::Double) || !types.Pop(ValueType::Integer)) return 1;
                    word(op);
                    return 0;
                case pseudo::PtrConversion: {
                    const ValueType top = types.Top();
                    if (top != ValueType::Integer && top != ValueType::Double)
                        return fail(kErrNoConversion);
                    word(op::Ptr);
                    return 0;
                }
                case pseudo::ToBoolean:
                case pseudo::ToInteger:
                case pseudo::ToSingle:
                case pseudo::ToDouble: {
                    if (types.Empty()) return fail(kErrEmptyTypeStack);
                    const ValueType from = types.Top();
                    ValueType to = ValueType::None;
                    std::int32_t conversion = -1;  // -1: not possible, 0: none needed
                    using V = ValueType;
                    switch (opcode) {
                        case pseudo::ToBoolean:
                            to = V::Boolean;
                            conversion = from == V::Integer ? op::IntegerToBoolean
                                       : from == V::Single  ? op::SingleToBoolean
                                       : from == V::Double  ? op::DoubleToBoolean
                                       : from == V::Boolean ? 0
                                                            : -1;
                            if (conversion < 0) return fail(kErrConvertToBoolean);
                            break;
                        case pseudo::ToInteger:
                            to = V::Integer;
                            conversion = from == V::Single   ? op::SingleToInteger
                                       : from == V::Double   ? op::DoubleToInteger
                                       : (from == V::Integer || from == V::Boolean) ? 0
                                                                                    : -1;
                            if (conversion < 0) return fail(kErrConvertToInteger);
                            break;
                        case pseudo::ToSingle:
                            to = V::Single;
                            conversion = (from == V::Integer || from == V::Boolean)
                                             ? op::IntegerToSingle
                                         : from == V::Double ? op::DoubleToSingle
                                         : from == V::Single ? 0
                                                             : -1;
                            if (conversion < 0) return fail(kErrConvertToSingle);
                            break;
                        default:
                            to = V::Double;
                            conversion = (from == V::Integer || from == V::Boolean)
                                             ? op::IntegerToDouble
                                         : from == V::Single ? op::SingleToDouble
                                         : from == V::Int64  ? op::Int64ToDouble
                                         : from == V::Double ? 0
                                                             : -1;
                            if (conversion < 0) return fail(kErrConvertToDouble);
                            break;
                    }
                    if (conversion > 0) word(conversion);
                    types.Retype(to);
                    return 0;
                }
                case pseudo::IndexBegin:
                    return 0;
                case pseudo::IndexEnd:
                    // The index leaves the type stack and the depth count: the indexed load
                    // or store consumes it at run time.
                    return types.PopAny() ? 0 : 1;
                default:
                    return fail(kErrUnknownFormOne);
            }
        }

        case OpForm::OneInt: {
            const std::int32_t v = operand[0];
            auto write = [&]() {
                word(op);
                e.Int32(v);
            };
            // Instructions written after a store, outside the type checks.
            auto side = [&](std::uint16_t code, std::int32_t operand) {
                word(code);
                e.Int32(operand);
            };
            if (IsIn(opcode, {op::PushBoolean, op::LoadBooleanGlobal, op::LoadBoolean,
                              op::LoadLed, op::LoadBusBoolean})) {
                write();
                types.Push(ValueType::Boolean);
                return 0;
            }
            if (IsIn(opcode, {op::LoadIntegerGlobal, op::LoadInteger, op::LoadSysInteger,
                              op::LoadCI, op::LoadSR, op::LoadIBSPD, op::LoadIBSCS,
                              op::LoadBusInteger, op::LoadCIIndexed, op::LoadSysIntIndexed})) {
                if (!integerTypeOk()) return fail(kErrNoConversion);
                write();
                integerToWanted();
                return 0;
            }
            if (IsIn(opcode, {op::LoadSingle, op::LoadSingleGlobal, op::LoadBusSingle})) {
                if (!singleTypeOk()) return fail(kErrSingleNarrowed);
                write();
                singleToWanted();
                return 0;
            }
            if (IsIn(opcode, {op::LoadDoubleGlobal, op::LoadDouble, op::LoadSysDouble,
                              op::LoadCD, op::LoadBusDouble, op::LoadCDIndexed,
                              op::LoadSysDblIndexed})) {
                write();
                types.Push(ValueType::Double);
                return 0;
            }
            if (opcode == op::LoadBusInt64) {
                write();
                types.Push(ValueType::Int64);
                return 0;
            }
            if (IsIn(opcode, {op::StoreBooleanGlobal, op::StoreBoolean, op::StoreLed,
                              op::StoreBusBoolean})) {
                if (!types.Pop(ValueType::Boolean)) return 1;
                write();
                return 0;
            }
            if (IsIn(opcode, {op::StoreIntegerGlobal, op::StoreInteger, op::StoreSysInteger,
                              op::StoreCI, op::StoreSR, op::StoreIBSPD, op::StoreIBSCS,
                              op::StoreBusInteger, op::StoreCIIndexed,
                              op::StoreSysIntIndexed})) {
                if (!types.Pop(ValueType::Integer)) return 1;
                write();
                if (opcode == op::StoreSysInteger && v == 292) {
                    // PU: the value is also the unit of offsets 288 and 300; each copy takes
                    // the value back onto the stack and stores it again.
                    side(op::Reserve, 4);
                    side(op::StoreSysInteger, 288);
                    side(op::Reserve, 4);
                    side(op::StoreSysInteger, 300);
                } else if (opcode == op::StoreSysInteger && v == 296) {
                    // TU: also offset 304.
                    side(op::Reserve, 4);
                    side(op::StoreSysInteger, 304);
                }
                return 0;
            }
            if (IsIn(opcode, {op::StoreSingle, op::StoreSingleGlobal, op::StoreBusSingle})) {
                if (!types.Pop(ValueType::Single)) return 1;
                write();
                return 0;
            }
            if (IsIn(opcode, {op::StoreDoubleGlobal, op::StoreDouble, op::StoreSysDouble,
                              op::StoreCD, op::StoreBusDouble, op::StoreCDIndexed,
                              op::StoreSysDblIndexed})) {
                if (!types.Pop(ValueType::Double)) return 1;
                write();
                if (opcode == op::StoreSysDouble && v == 8 && e.DinMode()) {
                    // DIN 66025: the path velocity F is also the velocity of offset 16.
                    side(op::Reserve, 8);
                    side(op::StoreSysDouble, 16);
                }
                return 0;
            }
            if (opcode == op::PushInteger) {
                switch (want) {
                    case ValueType::Single:
                        word(op::PushSingle);
                        e.Float(static_cast<float>(v));
                        types.Push(ValueType::Single);
                        return 0;
                    case ValueType::Double:
                        word(op::PushDouble);
                        e.Double(static_cast<double>(v));
                        types.Push(ValueType::Double);
                        return 0;
                    case ValueType::Int64: return fail(kErrNoConversion);
                    default:
                        write();
                        types.Push(ValueType::Integer);
                        return 0;
                }
            }
            if (opcode == op::Operator) {
                const OperatorInfo* info = FindOperator(v);
                if (info == nullptr) return fail(kErrUnknownOperator);
                std::int32_t code = v;
                ValueType b = types.Top();
                if (!types.PopAny()) return 1;
                ValueType a = b;
                if (info->arity == 2) {
                    a = types.Top();
                    if (!types.PopAny()) return 1;
                    if (a != b) return fail(kErrTypeMismatch);
                }
                using V = ValueType;
                bool accepted = false;
                switch (code) {
                    case 0: case 1: case 3: case 4: case 5: case 19: case 20:
                        accepted = a == V::Integer || a == V::Single || a == V::Double;
                        break;
                    case 2: case 17: case 18:
                        accepted = a == V::Integer;
                        break;
                    case 6: case 7: case 8: case 9: case 10: case 11:
                    case 21: case 36: case 37: case 38:
                        accepted = a != V::Int64 && a != V::None;
                        break;
                    case 12:
                        accepted = a == V::Boolean || a == V::Integer;
                        if (a == V::Boolean) code = 13;  // logical NOT
                        break;
                    case 14: case 15: case 16:
                        accepted = a == V::Boolean || a == V::Integer;
                        break;
                    case 22:
                        accepted = a == V::Boolean;
                        break;
                    case 13:
                        accepted = a == V::Boolean || a == V::Integer;
                        break;
                    default:  // 23..35, 39, 40: the functions of doubles
                        accepted = a == V::Double;
                        break;
                }
                if (!accepted) return fail(kErrOperandTypes);
                word(op::Operator);
                e.Int32(code);
                types.Push(info->result == OperatorResult::Boolean ? V::Boolean : a);
                return 0;
            }
            if (opcode == pseudo::ArgumentCheck) {
                if (types.Empty()) return fail(kErrEmptyTypeStack);
                if (types.Top() != Normal(static_cast<ValueType>(v))) return fail(kErrTypeMismatch);
                return 0;
            }
            if (opcode == op::Reserve) {
                write();
                types.Reserve(v);
                return 0;
            }
            if (opcode == op::Release) {
                if (!types.Release(v)) return 1;
                write();
                return 0;
            }
            return fail(kErrUnknownFormTwo);
        }

        case OpForm::Float:
            if (opcode != op::PushSingle) return fail(kErrUnknownFormFloat);
            if (want == ValueType::Double) {
                word(op::PushDouble);
                e.Double(static_cast<double>(floatOperand));
                types.Push(ValueType::Double);
            } else {
                word(op::PushSingle);
                e.Float(floatOperand);
                types.Push(ValueType::Single);
            }
            return 0;

        case OpForm::Double:
            if (opcode != op::PushDouble) return fail(kErrUnknownFormDouble);
            word(op::PushDouble);
            e.Double(doubleOperand);
            types.Push(ValueType::Double);
            return 0;

        case OpForm::TwoInts: {
            auto write = [&]() {
                word(op);
                e.Int32(operand[0]);
                e.Int32(operand[1]);
            };
            if (opcode == op::Call) {
                noteForwardCall();
                word(op::Call);
                e.Int32(operand[0]);
                return 0;
            }
            if (opcode == pseudo::CallFunction) {
                // Operand 2 is the function's declared result type, which the call leaves
                // and which is then given the wanted type like a loaded value.
                const ValueType result = Normal(static_cast<ValueType>(operand[1]));
                const bool ok = result == ValueType::Integer || result == ValueType::Boolean
                                    ? integerTypeOk()
                                : result == ValueType::Single ? singleTypeOk()
                                                              : true;
                if (!ok) return fail(result == ValueType::Single ? kErrSingleNarrowed
                                                                 : kErrNoConversion);
                noteForwardCall();
                word(op::Call);
                e.Int32(operand[0]);
                switch (result) {
                    case ValueType::Integer:
                    case ValueType::Boolean:
                        if (want == ValueType::Single || want == ValueType::Double)
                            integerToWanted();
                        else
                            types.Push(result);
                        break;
                    case ValueType::Single: singleToWanted(); break;
                    case ValueType::Double:
                    case ValueType::Int64: types.Push(result); break;
                    default: types.Push(want == ValueType::None ? ValueType::Integer : want);
                }
                return 0;
            }
            if (IsIn(opcode, {op::LoadQualIntegerGlobal, op::LoadQualInteger,
                              op::LoadQualIntIndexedGlobal, op::LoadQualIntIndexed})) {
                if (!integerTypeOk()) return fail(kErrNoConversion);
                write();
                integerToWanted();
                return 0;
            }
            if (IsIn(opcode, {op::StoreQualIntegerGlobal, op::StoreQualInteger,
                              op::StoreQualIntIndexedGlobal, op::StoreQualIntIndexed})) {
                if (!types.Pop(ValueType::Integer)) return 1;
                write();
                return 0;
            }
            if (IsIn(opcode, {op::LoadQualDoubleGlobal, op::LoadQualDouble,
                              op::LoadQualDblIndexedGlobal, op::LoadQualDblIndexed})) {
                write();
                types.Push(ValueType::Double);
                return 0;
            }
            if (IsIn(opcode, {op::StoreQualDoubleGlobal, op::StoreQualDouble,
                              op::StoreQualDblIndexedGlobal, op::StoreQualDblIndexed})) {
                if (!types.Pop(ValueType::Double)) return 1;
                write();
                return 0;
            }
            return fail(kErrUnknownFormInts);
        }

        case OpForm::ThreeInts: {
            auto write = [&]() {
                word(op);
                e.Int32(operand[0]);
                e.Int32(operand[1]);
                e.Int32(operand[2]);
            };
            if (opcode == op::LoadQualBooleanGlobal || opcode == op::LoadQualBoolean) {
                write();
                types.Push(ValueType::Boolean);
                return 0;
            }
            if (opcode == op::StoreQualBooleanGlobal || opcode == op::StoreQualBoolean) {
                if (!types.Pop(ValueType::Boolean)) return 1;
                write();
                return 0;
            }
            return fail(kErrUnknownFormInts);
        }
    }
    return fail(kErrUnknownFormOne);
}

void OpcList::Append(const OpCodeWr& instruction) {
    try {
        list_.push_back(instruction);
        list_.back().fixed = instruction.fixed;
    } catch (const std::bad_alloc&) {
        flags |= kAllocationFailed;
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

void OpcList::Settle(std::int32_t level) {
    ValueType widest = ValueType::None;
    for (const OpCodeWr& w : list_)
        if (!w.fixed && w.level == level && static_cast<int>(w.type) > static_cast<int>(widest))
            widest = w.type;
    for (OpCodeWr& w : list_) {
        if (!w.fixed && w.level == level) {
            w.type = widest;
            w.fixed = true;
        }
    }
}

bool OpcList::EmitAll(Emitter& emitter) {
    for (const OpCodeWr& w : list_)
        if (w.WriteCode(emitter) != 0) return false;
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

Emitter::Emitter(Session& session) : session_(session), errors_(session.errors()) {}

Emitter::~Emitter() { DiscardTemporary(); }

void Emitter::DiscardTemporary() {
    if (tempFd_ < 0) return;
    ::close(tempFd_);
    tempFd_ = -1;
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
}

bool Emitter::DinMode() const { return session_.scanner().flags().din; }

std::int32_t Emitter::CurrentLine() const { return session_.scanner().MainLine(); }

void Emitter::Reset(bool compileMode) {
    DiscardTemporary();
    compileMode_ = compileMode;
    address_ = 0;
    image_.clear();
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
            session_.errors().Report(kErrOpenFile, OpenFileText(OpenFileKind::Output, spec.path));
            return false;
        }
        for (int attempt = 0; attempt < 100 && tempFd_ < 0; ++attempt) {
            tempPath_ = spec.path + "." + std::to_string(::getpid()) + "-" +
                        std::to_string(tempCounter.fetch_add(1)) + ".tmp";
            tempFd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (tempFd_ < 0 && errno != EEXIST) break;
        }
        if (tempFd_ < 0) {
            tempPath_.clear();
            session_.errors().Report(kErrOpenFile, OpenFileText(OpenFileKind::Output, spec.path));
            return false;
        }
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

void Emitter::ReserveImage(std::size_t bytes) {
    if (!compileMode_ || bytes <= image_.capacity()) return;
    try {
        image_.reserve(bytes);
    } catch (const std::bad_alloc&) {
        // Only a hint: the image then grows as it is written.
    }
}

void Emitter::Append(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    image_.insert(image_.end(), bytes, bytes + size);
}

bool Emitter::WriteAt(std::uint32_t offset, const void* data, std::size_t size) {
    if (static_cast<std::size_t>(offset) + size > image_.size()) {
        session_.errors().Report(kErrDiskSeek);
        return false;
    }
    std::memcpy(image_.data() + offset, data, size);
    return true;
}

void Emitter::Block(const void* data, std::size_t size) {
    if (Writing()) Append(data, size);
    address_ += static_cast<std::uint32_t>(size);
}

std::uint32_t Emitter::Opcode(std::uint16_t opcode) {
    OpcodeWithLine(opcode, CurrentLine());
    return address_;
}

void Emitter::OpcodeWithLine(std::uint16_t opcode, std::int32_t line) {
    const std::uint32_t w = OpcodeWord(opcode, static_cast<std::uint16_t>(line));
    Block(&w, sizeof w);
}

void Emitter::Int32(std::int32_t value) { Block(&value, sizeof value); }

void Emitter::Float(float value) { Block(&value, sizeof value); }

void Emitter::Double(double value) { Block(&value, sizeof value); }

void Emitter::String(std::string_view text) {
    const std::size_t size = StringOperandSize(text.size());
    if (Writing()) {
        Append(text.data(), text.size());
        image_.insert(image_.end(), size - text.size(), 0);
    }
    address_ += static_cast<std::uint32_t>(size);
}

void Emitter::Instruction(std::uint16_t opcode, std::int32_t operand, std::int32_t line) {
    OpcodeWithLine(opcode, line < 0 ? CurrentLine() : line);
    Int32(operand);
}

int Emitter::AddPatch() {
    if (patchCount_ >= kPatchTableSize) {
        session_.errors().Report(kErrPatchOverflow);
        return -1;
    }
    patches_.push_back(Patch{static_cast<std::int32_t>(address_ + 4), 0});
    return patchCount_++;
}

void Emitter::ResolvePatch(int index) {
    if (index >= 0 && index < patchCount_)
        patches_[static_cast<std::size_t>(index)].value = static_cast<std::int32_t>(address_);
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
            session_.errors().Report(kErrPatchNotAllowed);
            return false;
        }
        if (target == 0) {
            std::string_view name = entry.symbol->Name();
            if (name.substr(0, 5) == "_Lbl_") name.remove_prefix(5);
            session_.errors().Report(kErrUndefinedLabel, UndefinedLabelText(name, entry.line));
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

OpCodeWr Emitter::Make(std::int32_t opcode) const {
    OpCodeWr w;
    w.opcode = opcode;
    w.form = OpForm::OpcodeOnly;
    w.line = CurrentLine();
    return w;
}

OpCodeWr Emitter::Make(std::int32_t opcode, std::int32_t a) const {
    OpCodeWr w = Make(opcode);
    w.form = OpForm::OneInt;
    w.operand[0] = a;
    return w;
}

OpCodeWr Emitter::Make(std::int32_t opcode, std::int32_t a, std::int32_t b) const {
    OpCodeWr w = Make(opcode);
    w.form = OpForm::TwoInts;
    w.operand[0] = a;
    w.operand[1] = b;
    return w;
}

OpCodeWr Emitter::Make(std::int32_t opcode, std::int32_t a, std::int32_t b,
                       std::int32_t c) const {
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

OpCodeWr Emitter::MakeDouble(std::int32_t opcode, double value) const {
    OpCodeWr w = Make(opcode);
    w.form = OpForm::Double;
    w.doubleOperand = value;
    return w;
}

void Emitter::ClearPending() {
    pending_.ClearInstructions();
    types_.Clear();
}

bool Emitter::Finish(bool parseFailed) {
    ErrorRecorder& errors = session_.errors();
    if (errors.Ok() && compileMode_) {
        for (const Patch& p : patches_)
            if (!WriteAt(static_cast<std::uint32_t>(p.offset), &p.value, 4)) break;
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
    if (tempFd_ < 0) return;
    bool ok = publish;
    if (ok) {
        std::size_t done = 0;
        while (done < image_.size()) {
            const ssize_t n = ::write(tempFd_, image_.data() + done, image_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    if (::close(tempFd_) != 0) ok = false;
    tempFd_ = -1;
    if (ok && ::rename(tempPath_.c_str(), outputPath_.c_str()) != 0) ok = false;
    if (publish && !ok) session_.errors().Report(kErrDiskWrite);
    if (!ok) {
        ::unlink(tempPath_.c_str());
        // A failed compile leaves no output file under the output name.
        if (!outputPath_.empty()) ::unlink(outputPath_.c_str());
    }
    tempPath_.clear();
}

}  // namespace zmu::compiler
