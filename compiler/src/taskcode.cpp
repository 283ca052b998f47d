/*
 * Turns the bytes of a compiled task file back into instructions, prints them as text and checks
 * that the code holds together. DecodeTaskCode fills a TaskCodeFile, and the formatting, verifying
 * and header-checking functions then work on that result alone. Faults in the code are collected
 * as text, so a damaged file can still be listed up to the point where decoding stopped. The
 * verifier follows the paths through the code with a model of the evaluation stack that holds
 * sizes and types but no values.
 */
#include "zmu/compiler/taskcode.h"

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <optional>

namespace zmu::compiler {

namespace {

// Copies the bytes because `at` need not be aligned for an int32. There is no range check here:
// the caller must have made sure that 4 bytes follow `at`.
std::int32_t ReadInt(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::int32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// to_chars without a precision gives the shortest text that reads back as the same value, and it
// does not depend on the locale.
std::string Number(double value) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

std::string Number(float value) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    // The bytes are taken as unsigned so that those from 128 up stay positive: byte 200 becomes
    // \xC8. As a negative char it would print as eight hex digits and not fit the buffer.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 32 || c >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

std::string Problem(std::uint32_t address, const std::string& what) {
    return "at " + std::to_string(address) + ": " + what;
}

// The operand of `kind` in its `size` bytes at `p` (laid out by wire::LayOutOperands).
DecodedOperand Operand(OperandKind kind, const std::uint8_t* p, std::size_t size) {
    DecodedOperand o;
    o.kind = kind;
    switch (kind) {
        case OperandKind::Double:
            std::memcpy(&o.dbl, p, 8);
            break;
        case OperandKind::Float:
            std::memcpy(&o.single, p, 4);
            break;
        case OperandKind::String: {
            const auto* text = reinterpret_cast<const char*>(p);
            // The text ends at the first zero byte or, if there is none, at the end of the
            // operand's bytes.
            o.text.assign(text, strnlen(text, size));
            break;
        }
        // The first word is the number of axes and one word per axis follows: a count of 3 reads
        // the entries at offsets 4, 8 and 12. The count is not checked here; DecodeTaskCode passes
        // in only operands that the layout accepted.
        case OperandKind::AxisList:
            o.value = wire::OperandWord(p);
            for (std::int32_t i = 0; i < o.value; ++i)
                o.entries.push_back(static_cast<std::uint32_t>(wire::OperandWord(p + 4 + 4 * i)));
            break;
        default:
            o.value = wire::OperandWord(p);
            break;
    }
    return o;
}

}  // namespace

// Returns false only when the file is too short to reach the code. Any later fault ends the
// decoding but returns true, with the reason in `file.problems` and the instructions found so far
// in `file.code`.
bool DecodeTaskCode(std::span<const std::uint8_t> bytes, TaskCodeFile& file) {
    file = TaskCodeFile{};
    if (bytes.size() < kCodeStart) return false;
    sysdata::DecodeHeaderArea(bytes.first(sysdata::kFileHeaderArea), file.header);
    for (std::size_t i = 0; i < file.events.size(); ++i)
        file.events[i] = ReadInt(bytes, kEventBlockAddress + 4 * i);
    file.size = static_cast<std::uint32_t>(bytes.size());

    std::size_t at = kCodeStart;
    while (at < bytes.size()) {
        DecodedInstruction ins;
        // Code addresses are byte offsets from the start of the file, not from the start of the
        // code, so jump targets and event entries can be compared with them directly.
        ins.address = static_cast<std::uint32_t>(at);
        if (bytes.size() - at < 4) {
            file.problems.push_back(
                Problem(ins.address, "trailing bytes after the last instruction"));
            return true;
        }
        const auto word = static_cast<std::uint32_t>(ReadInt(bytes, at));
        ins.opcode = OpcodeOf(word);
        ins.line = LineOf(word);
        ins.info = FindOpcode(ins.opcode);
        std::size_t pos = at + 4;
        // Without a table entry the operand length is unknown, and so is the place of the next
        // instruction. The word is kept for the listing and decoding ends.
        if (ins.info == nullptr) {
            ins.size = 4;
            file.code.push_back(ins);
            file.problems.push_back(Problem(
                ins.address,
                "opcode " + std::to_string(ins.opcode) +
                    (pseudo::IsPseudo(ins.opcode) ? " is a pseudo-instruction of the compiler"
                                                  : " is no instruction")));
            return true;
        }
        const wire::OperandLayout layout =
            wire::LayOutOperands(*ins.info, bytes.data() + pos, bytes.size() - pos);
        // The end of operand k is the start of operand k + 1, so `layout.at` holds one offset more
        // than there are operands.
        for (std::uint8_t k = 0; k < layout.count; ++k)
            ins.operands.push_back(Operand(ins.info->operands[k], bytes.data() + pos + layout.at[k],
                                           layout.at[k + 1] - layout.at[k]));
        // The list with the bad count is not among the decoded operands, so
        // `layout.at[layout.count]` is where it begins and where its count word is read for the
        // message.
        if (layout.fault == wire::OperandFault::AxisCount) {
            file.code.push_back(ins);
            file.problems.push_back(Problem(
                ins.address, "axis list of " +
                                 std::to_string(ReadInt(bytes, pos + layout.at[layout.count])) +
                                 " axes"));
            return true;
        }
        pos += layout.size();
        ins.size = static_cast<std::uint32_t>(pos - at);
        file.code.push_back(ins);
        // The instruction is already in the list with the operands that could be laid out, so the
        // listing shows where the file breaks off.
        if (layout.fault == wire::OperandFault::Truncated) {
            file.problems.push_back(Problem(ins.address, "operands run past the end of the file"));
            return true;
        }
        at = pos;

        // A jump over exactly one descriptor whose first word is 0 skips field-bus data (an
        // instruction word is never 0: its line is at least 1).
        if (ins.opcode == op::Jump &&
            static_cast<std::size_t>(ins.operands[0].value) == at + sizeof(FieldBusDescriptor) &&
            bytes.size() - at >= sizeof(FieldBusDescriptor) && ReadInt(bytes, at) == 0) {
            // The data becomes an entry of its own, which keeps it from being decoded as
            // instructions. It has no line number, so it takes that of the jump.
            DecodedInstruction data;
            data.address = static_cast<std::uint32_t>(at);
            data.size = sizeof(FieldBusDescriptor);
            data.line = ins.line;
            data.isDescriptor = true;
            std::memcpy(&data.descriptor, bytes.data() + at, sizeof(FieldBusDescriptor));
            file.code.push_back(data);
            // This is the jump's target, so decoding goes on where execution does.
            at += sizeof(FieldBusDescriptor);
        }
    }
    return true;
}

// Prints one line without a line break: address, source line, mnemonic, then the operands
// separated by commas. Descriptors are handled first because they have no mnemonic.
std::string FormatInstruction(const DecodedInstruction& ins) {
    char head[32];
    std::snprintf(head, sizeof head, "%6u %5u  ", ins.address, ins.line);
    std::string out = head;
    if (ins.isDescriptor) {
        const FieldBusDescriptor& d = ins.descriptor;
        out += ".DESCRIPTOR " + std::to_string(d.handle) + " " + std::to_string(d.access) + " " +
               std::to_string(d.dataType) + " " + std::to_string(d.bus) + " " +
               std::to_string(d.device) + " " + std::to_string(d.index) + " " +
               std::to_string(d.subindex);
        return out;
    }
    if (ins.info == nullptr) return out + "?? opcode " + std::to_string(ins.opcode);

    std::string mnemonic(ins.info->mnemonic);
    // Brings the operands to one column. For an instruction without operands the padding is taken
    // off again at the end.
    mnemonic.resize(10, ' ');
    out += mnemonic;
    for (std::size_t i = 0; i < ins.operands.size(); ++i) {
        const DecodedOperand& o = ins.operands[i];
        if (i > 0) out += ", ";
        switch (o.kind) {
            case OperandKind::Float:
                out += Number(o.single);
                break;
            case OperandKind::Double:
                out += Number(o.dbl);
                break;
            case OperandKind::String:
                out += Quoted(o.text);
                break;
            case OperandKind::Operator: {
                out += std::to_string(o.value);
                // An unknown operator code prints as the bare number, so a faulty file can still
                // be listed; CheckInstructions reports the code.
                if (const OperatorInfo* info = FindOperator(o.value))
                    out += " (" + std::string(info->symbol) + ")";
                break;
            }
            case OperandKind::AxisList: {
                out += std::to_string(o.value) + " [";
                for (std::size_t a = 0; a < o.entries.size(); ++a) {
                    if (a > 0) out += ", ";
                    out += std::to_string(AxisEntrySlot(o.entries[a]));
                    // Flags are printed after the slot as eight hex digits and only when one is
                    // set, so a plain entry shows just its slot number.
                    if (const std::uint32_t flags = AxisEntryFlags(o.entries[a])) {
                        char hex[16];
                        std::snprintf(hex, sizeof hex, "|0x%08X", flags);
                        out += hex;
                    }
                }
                out += "]";
                break;
            }
            default:
                out += std::to_string(o.value);
                break;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Prints one line each for the task, the names, the identification, the date, the events and the
// code range. Events appear as number=address and only where the address is not 0: if slot 1 alone
// holds 5000, the line reads "events 1=5000".
std::string FormatHeader(const TaskCodeFile& file) {
    std::string out;
    out += "task " + std::to_string(file.header.taskNumber) + "\n";
    out += "source " + Quoted(sysdata::TextField(file.header.firstName)) + "\n";
    out += "output " + Quoted(sysdata::TextField(file.header.secondName)) + "\n";
    out += "identification " + Quoted(sysdata::TextField(file.header.identification)) + "\n";
    out += "date " + Quoted(sysdata::TextField(file.header.dateText)) + "\n";
    std::string events;
    for (std::size_t i = 0; i < file.events.size(); ++i)
        if (file.events[i] != 0)
            events += " " + std::to_string(i) + "=" + std::to_string(file.events[i]);
    out += "events" + (events.empty() ? std::string(" none") : events) + "\n";
    // The sizes are unsigned, so a file shorter than the code start, such as an empty
    // TaskCodeFile, would wrap to a huge number without this test. The division below drops an
    // incomplete last word: 10 bytes count as 2 words.
    const std::uint32_t codeBytes = file.size > kCodeStart ? file.size - kCodeStart : 0;
    out += "code " + std::to_string(kCodeStart) + ".." + std::to_string(file.size) + " (" +
           std::to_string(codeBytes / 4) + " words)\n";
    return out;
}

// ---------------------------------------------------------------------------------------------
// Verifier

namespace {

// A value on the evaluation stack as far as the code tells: its size, and its type where the
// instruction that pushed it fixes one.
struct Cell {
    std::uint8_t size;
    ValueType type;  // None: unknown (reserved bytes, function results)
    // An 8-byte reserve right after a procedure entry: the procedure's data area, or the room
    // of a call with arguments when the procedure has no data. It counts as no value; a
    // release may still take it, which shows it was the call's.
    bool frame = false;
    // Compares size, type and frame mark. Two stacks of the same depth therefore still differ when
    // one holds an INTEGER where the other holds a SINGLE.
    bool operator==(const Cell&) const = default;
};
using Stack = std::vector<Cell>;

// Bytes of values on the stack (a frame cell holds none).
int ValueBytes(const Stack& s) {
    int d = 0;
    for (const Cell& c : s)
        if (!c.frame) d += c.size;
    return d;
}

// Counts frame cells too, unlike ValueBytes: a frame cell of 8 bytes below an INTEGER gives a
// depth of 12 but 4 bytes of values. Release needs this figure because it may take a frame cell.
int Depth(const Stack& s) {
    int d = 0;
    for (const Cell& c : s) d += c.size;
    return d;
}

// Interpreter class of a type: BOOLEAN and INTEGER are both int32.
int ClassOf(ValueType t) {
    switch (t) {
        case ValueType::Boolean:
        case ValueType::Integer:
        case ValueType::Axis:
            return kOnInt;
        case ValueType::Single:
            return kOnSingle;
        case ValueType::Double:
            return kOnDouble;
        // The classes are bits that Apply tests against the set an operator accepts. With 0, an
        // INT64 is refused by every operator and matches only its own type in PopTyped.
        default:
            return 0;
    }
}

// The type with its article, as in "takes a DOUBLE".
const char* TypeName(ValueType t) {
    switch (t) {
        case ValueType::Boolean:
            return "a BOOLEAN";
        case ValueType::Integer:
        case ValueType::Axis:
            return "an INTEGER";
        case ValueType::Single:
            return "a SINGLE";
        case ValueType::Double:
            return "a DOUBLE";
        case ValueType::Int64:
            return "an INT64";
        default:
            return "a value";
    }
}

// Checks one decoded file in two stages: each instruction and event entry by itself, then the
// stack along the paths of the code. It keeps a reference to the file, which must outlive it.
class Verifier {
  public:
    // Instructions and descriptors go into separate maps from address to position in `code`, so a
    // jump into a descriptor is not taken for a jump to an instruction.
    explicit Verifier(const TaskCodeFile& file) : file_(file) {
        for (std::size_t i = 0; i < file.code.size(); ++i)
            if (!file.code[i].isDescriptor)
                index_[file.code[i].address] = i;
            else
                descriptors_[file.code[i].address] = i;
    }

    std::vector<std::string> Run() {
        // The decoder's findings come first, so the caller gets a single list.
        problems_ = file_.problems;
        if (file_.code.empty()) {
            Report(kCodeStart, "no code: the file ends where the code begins");
            return problems_;
        }
        CheckInstructions();
        CheckEvents();
        if (!file_.problems.empty()) return problems_;  // flow needs a whole decoding
        Analyse();
        return problems_;
    }

  private:
    void Report(std::uint32_t address, const std::string& what) {
        problems_.push_back(Problem(address, what));
    }

    // Finds only the exact start of an instruction; an address inside one gives nothing. The
    // 64-bit key keeps a negative operand negative, so it cannot match a large unsigned address.
    std::optional<std::size_t> InstructionAt(std::int64_t address) const {
        const auto it = index_.find(address);
        if (it == index_.end()) return std::nullopt;
        return it->second;
    }

    void CheckInstructions() {
        for (const DecodedInstruction& ins : file_.code) {
            // Neither kind has a table entry to check against. An unknown opcode was already
            // reported by the decoder.
            if (ins.isDescriptor || ins.info == nullptr) continue;
            if (!ins.info->compilerWrites)
                Report(ins.address, std::string(ins.info->mnemonic) +
                                        " is an interpreter form the compiler never writes");
            for (const DecodedOperand& o : ins.operands) {
                if (o.kind == OperandKind::Address && !InstructionAt(o.value))
                    Report(ins.address,
                           "target " + std::to_string(o.value) + " is no instruction of the code");
                if (o.kind == OperandKind::Descriptor && !descriptors_.count(o.value))
                    Report(ins.address, "descriptor address " + std::to_string(o.value) +
                                            " holds no field-bus descriptor");
                if (o.kind == OperandKind::Operator && FindOperator(o.value) == nullptr)
                    Report(ins.address, "operator " + std::to_string(o.value) + " is unknown");
            }
        }
    }

    void CheckEvents() {
        for (std::size_t e = 0; e < file_.events.size(); ++e) {
            const std::int32_t at = file_.events[e];
            // 0 in the event block means that the event has no handler.
            if (at == 0) continue;
            const auto i = InstructionAt(at);
            // The problem is reported at the event's slot, not at the handler: event 3 gives the
            // address of the event block plus 12.
            if (!i || file_.code[*i].opcode != op::Enter)
                Report(kEventBlockAddress + 4 * static_cast<std::uint32_t>(e),
                       "handler of event " + std::to_string(e) + " at " + std::to_string(at) +
                           " is no procedure entry");
        }
    }

    // An instruction 1 that sets up a frame's data area rather than stack values: right after
    // the program start or a procedure entry, or right before BEGIN of the main program or the
    // jump over the procedures.
    bool IsFrameReserve(std::size_t i) const {
        // Walks back to the nearest real instruction, passing over descriptors and the jumps that
        // skip them, because field-bus declarations may put these between the entry and the
        // reserve.
        std::size_t p = i;
        while (p > 0) {
            --p;
            const DecodedInstruction& prev = file_.code[p];
            const bool descriptorJump = prev.opcode == op::Jump && p + 1 < file_.code.size() &&
                                        file_.code[p + 1].isDescriptor;
            if (prev.isDescriptor || descriptorJump) continue;
            if (prev.opcode == op::Start || prev.opcode == op::Enter) return true;
            break;
        }
        // Nothing before the reserve marked it as a frame, so the instruction after it decides.
        std::size_t n = i + 1;
        while (n < file_.code.size() && file_.code[n].isDescriptor) ++n;
        return n < file_.code.size() &&
               (file_.code[n].opcode == op::Begin || file_.code[n].opcode == op::Jump);
    }

    // True when instruction i directly follows a procedure entry (data between skipped).
    bool AfterEntry(std::size_t i) const {
        // The same walk back as in IsFrameReserve, but only a procedure entry counts here, not the
        // program start.
        std::size_t p = i;
        while (p > 0) {
            --p;
            const DecodedInstruction& prev = file_.code[p];
            const bool descriptorJump = prev.opcode == op::Jump && p + 1 < file_.code.size() &&
                                        file_.code[p + 1].isDescriptor;
            if (prev.isDescriptor || descriptorJump) continue;
            return prev.opcode == op::Enter;
        }
        return false;
    }

    // Bytes a call of `target` leaves: the size of a function's result, 0 for a procedure or a
    // DIN subprogram.
    std::optional<Cell> CallResult(std::int32_t target) const {
        const auto i = InstructionAt(target);
        if (!i || file_.code[*i].opcode != op::Enter) return std::nullopt;
        // The first return in file order after the entry decides, without following jumps. This
        // relies on a procedure's code standing in one piece behind its entry.
        for (std::size_t k = *i + 1; k < file_.code.size(); ++k) {
            const DecodedInstruction& ins = file_.code[k];
            if (ins.isDescriptor) continue;
            if (ins.opcode == op::Return || ins.opcode == op::ReturnEvent) return std::nullopt;
            if (ins.opcode == op::ReturnValue) {
                const std::int32_t size = ins.operands[1].value;
                if (size != 4 && size != 8) return std::nullopt;
                // Eight bytes are taken as a DOUBLE. Four bytes may be an integer, a BOOLEAN or a
                // SINGLE, so the type stays open and PopTyped accepts each of them.
                return Cell{static_cast<std::uint8_t>(size),
                            size == 8 ? ValueType::Double : ValueType::None};
            }
        }
        return std::nullopt;
    }

    // Takes the top value if it suits `want`. After a problem it returns false and leaves the
    // stack as it was.
    bool PopTyped(const DecodedInstruction& ins, Stack& s, ValueType want) {
        if (s.empty()) {
            Report(ins.address, std::string(ins.info->mnemonic) + " takes " + TypeName(want) +
                                    " from an empty stack");
            return false;
        }
        const Cell c = s.back();
        const int wantSize = StackSize(want);
        bool ok = c.size == wantSize;
        // The size must match in any case; the type is compared only when it is known. Types of
        // one class may stand for each other, so a BOOLEAN passes where an INTEGER is wanted,
        // while a SINGLE of the same size does not.
        if (ok && c.type != ValueType::None) {
            ok = c.type == want || (ClassOf(c.type) != 0 && ClassOf(c.type) == ClassOf(want));
        }
        if (!ok) {
            Report(ins.address,
                   std::string(ins.info->mnemonic) + " takes " + TypeName(want) + " but finds " +
                       (c.type == ValueType::None ? "a " + std::to_string(c.size) + "-byte value"
                                                  : std::string(TypeName(c.type))));
            return false;
        }
        s.pop_back();
        return true;
    }

    // Applies the stack effect of instruction i; false after reporting a problem.
    bool Apply(std::size_t i, Stack& s) {
        const DecodedInstruction& ins = file_.code[i];
        const StackEffect& fx = ins.info->stack;
        switch (fx.rule) {
            case StackRule::Fixed:
                // `pop` lists the operands from the top of the stack down, and entries of None are
                // unused.
                for (ValueType t : fx.pop)
                    if (t != ValueType::None && !PopTyped(ins, s, t)) return false;
                if (fx.push != ValueType::None)
                    s.push_back(Cell{static_cast<std::uint8_t>(StackSize(fx.push)), fx.push});
                return true;
            case StackRule::Reserve: {
                if (IsFrameReserve(i)) {
                    // Only 8 bytes right after a procedure entry leave a mark, because they may
                    // turn out to be call room that a release takes later. Other frame reserves do
                    // not touch the model.
                    if (ins.operands[0].value == 8 && AfterEntry(i))
                        s.push_back(Cell{8, ValueType::None, true});
                    return true;
                }
                // Elsewhere a reserve makes room for one value of a type not yet known, so it
                // becomes a single cell of 1 to 8 bytes.
                const std::int32_t n = ins.operands[0].value;
                if (n <= 0 || n > 8) {
                    Report(ins.address, "reserves " + std::to_string(n) + " bytes on the stack");
                    return false;
                }
                s.push_back(Cell{static_cast<std::uint8_t>(n), ValueType::None});
                return true;
            }
            case StackRule::Release: {
                std::int32_t n = ins.operands[0].value;
                if (n > Depth(s)) {
                    Report(ins.address, "releases " + std::to_string(n) + " bytes of a " +
                                            std::to_string(Depth(s)) + "-byte stack");
                    return false;
                }
                // Takes whole cells from the top. With 8 bytes below 4, a release of 12 takes
                // both, while a release of 6 takes the 4 and then fails because 2 would split the
                // 8. The depth check above keeps the loop from reaching an empty stack.
                while (n > 0) {
                    if (s.back().size > n) {
                        Report(ins.address, "release splits a value on the stack");
                        return false;
                    }
                    n -= s.back().size;
                    s.pop_back();
                }
                return true;
            }
            case StackRule::Call:
                // The call itself takes nothing off the stack in this model; it only adds the
                // result of a function. The callee is checked separately from its own entry.
                if (auto result = CallResult(ins.operands[0].value)) s.push_back(*result);
                return true;
            case StackRule::ReturnValue:
                return true;
            case StackRule::Operator: {
                const OperatorInfo* info = FindOperator(ins.operands[0].value);
                if (info == nullptr) return false;  // reported by CheckInstructions
                if (static_cast<int>(s.size()) < info->arity) {
                    Report(ins.address, "operator " + std::string(info->symbol) + " needs " +
                                            std::to_string(info->arity) + " values");
                    return false;
                }
                // The right operand is on top. With one operand, `a` stays equal to `b`, so the
                // checks after the pair test serve both forms.
                const Cell b = s.back();
                s.pop_back();
                Cell a = b;
                if (info->arity == 2) {
                    a = s.back();
                    s.pop_back();
                    // Both operands must have the same size, and the same class where both types
                    // are known. An INTEGER and a SINGLE, both 4 bytes, are told apart here.
                    if (a.size != b.size ||
                        (a.type != ValueType::None && b.type != ValueType::None &&
                         ClassOf(a.type) != ClassOf(b.type))) {
                        Report(ins.address, "operator " + std::string(info->symbol) +
                                                " on values of different types");
                        return false;
                    }
                    // An unknown operand takes the type of its partner: a 4-byte function result
                    // plus an INTEGER is treated as an INTEGER from here on, in the test below and
                    // in the result.
                    if (a.type == ValueType::None) a.type = b.type;
                }
                if (a.type != ValueType::None && (ClassOf(a.type) & info->accepts) == 0) {
                    Report(ins.address, "operator " + std::string(info->symbol) +
                                            " does not take " + TypeName(a.type));
                    return false;
                }
                // A comparison leaves a 4-byte BOOLEAN whatever it compared, even two DOUBLEs;
                // other operators leave a value like their operands.
                if (info->result == OperatorResult::Boolean)
                    s.push_back(Cell{4, ValueType::Boolean});
                else
                    s.push_back(a);
                return true;
            }
        }
        return true;
    }

    // Records that instruction `i` is reached with stack `s`. The first arrival stores the stack
    // and queues the instruction; later ones are only compared with it. Each instruction is thus
    // stepped at most once, which makes the analysis end even when the code has loops.
    void Enter(std::size_t i, const Stack& s, std::uint32_t from) {
        if (!states_[i]) {
            states_[i] = s;
            work_.push_back(i);
            return;
        }
        // The whole stacks are compared, not just their depths, so the message can show the same
        // number of bytes twice when only the types differ. The stack that came first stays.
        if (*states_[i] != s) {
            Report(file_.code[i].address, "stack of " + std::to_string(Depth(s)) + " bytes from " +
                                              std::to_string(from) + " meets a stack of " +
                                              std::to_string(Depth(*states_[i])) + " bytes");
        }
    }

    std::optional<std::size_t> NextInstruction(std::size_t i) const {
        for (std::size_t n = i + 1; n < file_.code.size(); ++n)
            if (!file_.code[n].isDescriptor) return n;
        return std::nullopt;
    }

    // Needs a complete decoding: every entry that is not a descriptor must have its table entry
    // and all its operands, since Step and Apply use them unchecked. Run returns earlier when the
    // decoder found a problem.
    void Analyse() {
        states_.assign(file_.code.size(), std::nullopt);
        std::vector<std::size_t> entries;
        if (!file_.code.empty()) entries.push_back(0);
        // Step goes from a call to the instruction after it, never into the callee, so each call
        // target is started here with an empty stack of its own.
        for (const DecodedInstruction& ins : file_.code)
            if (ins.info != nullptr && ins.info->flow == Flow::Call)
                if (auto t = InstructionAt(ins.operands[0].value)) entries.push_back(*t);
        for (std::int32_t at : file_.events)
            if (at != 0)
                if (auto t = InstructionAt(at)) entries.push_back(*t);

        auto run = [this](std::size_t entry) {
            // An entry that was already reached is not queued again; Enter then only checks that
            // it was reached with an empty stack.
            Enter(entry, Stack{}, file_.code[entry].address);
            while (!work_.empty()) {
                const std::size_t i = work_.front();
                work_.pop_front();
                Step(i);
            }
        };
        // The known entries must come first. If the sweep below ran before them, it would start
        // code in the middle of a path with an empty stack and report false conflicts.
        for (std::size_t e : entries) run(e);
        // Code that no path reaches still has to balance, statement by statement.
        for (std::size_t i = 0; i < file_.code.size(); ++i)
            if (!file_.code[i].isDescriptor && !states_[i]) run(i);
    }

    void Step(std::size_t i) {
        const DecodedInstruction& ins = file_.code[i];
        // Works on a copy, because the stored stack must stay as it was on arrival for Enter to
        // compare with later paths.
        Stack s = *states_[i];
        // After a problem the path ends here, as the stack is no longer known. If no other path
        // reaches the code behind it, the sweep in Analyse starts it again with an empty stack.
        if (!Apply(i, s)) return;

        const Flow flow = ins.info->flow;
        // These instructions end a statement, so no value may be left over. ValueBytes ignores the
        // frame cell, which may stay for the whole procedure.
        const bool needsEmpty = flow == Flow::Jump || flow == Flow::Branch ||
                                flow == Flow::Return || flow == Flow::Halt ||
                                ins.opcode == op::Loop || ins.opcode == op::SubCall;
        if (needsEmpty && ValueBytes(s) > 0) {
            Report(ins.address, std::string(ins.info->mnemonic) + " leaves " +
                                    std::to_string(ValueBytes(s)) + " bytes on the stack");
            return;
        }
        const auto next = NextInstruction(i);
        auto fallThrough = [&]() {
            if (next)
                Enter(*next, s, ins.address);
            else
                Report(ins.address, "execution runs past the end of the code");
        };
        switch (flow) {
            case Flow::Next:
            case Flow::Call:
                fallThrough();
                break;
            case Flow::Branch:
                // A conditional branch goes both ways with the same stack: first to the next
                // instruction, then on into the jump case for the target.
                fallThrough();
                [[fallthrough]];
            case Flow::Jump:
                // A target that is no instruction is passed over here, since CheckInstructions
                // reports address operands that hit none.
                if (auto t = InstructionAt(ins.operands[0].value)) Enter(*t, s, ins.address);
                break;
            case Flow::Return:
            case Flow::Halt:
                break;
        }
    }

    const TaskCodeFile& file_;
    std::map<std::int64_t, std::size_t> index_;
    std::map<std::int64_t, std::size_t> descriptors_;
    // Runs parallel to `file_.code`: the stack before each instruction, or nothing while no path
    // has reached it. Descriptors stay without one.
    std::vector<std::optional<Stack>> states_;
    // Instructions that have a stack but have not been stepped yet, taken in the order they were
    // reached.
    std::deque<std::size_t> work_;
    std::vector<std::string> problems_;
};

}  // namespace

// Returns the decoder's problems followed by those found here; an empty list means that no check
// objected. The header is not looked at, which is the job of CheckTaskCodeHeader.
std::vector<std::string> VerifyTaskCode(const TaskCodeFile& file) {
    return Verifier(file).Run();
}

// ---------------------------------------------------------------------------------------------
// Header

static_assert(offsetof(sysdata::FileHeader, taskNumber) == wire::kFileTaskOffset);
static_assert(offsetof(sysdata::FileHeader, identification) == wire::kFileIdOffset);
static_assert(sizeof(sysdata::FileHeader::identification) == wire::kFileIdSize);
// DownloadVerdictOf passes the decoded header as raw bytes and without a length, so the struct
// must match the download layout and be at least as long.
static_assert(sizeof(sysdata::FileHeader) >= wire::kDownloadHeaderBytes);

namespace {

// True when `id` begins with a known model's task code identification without its version
// number ("CNC ZMU-7100 V").
bool NamesKnownModel(std::string_view id) {
    for (const sysdata::ModelCode model : sysdata::kAllModels) {
        const std::string_view text =
            sysdata::IdentificationText(sysdata::FileKind::TaskCode, model);
        // Cuts off the version but keeps its first character: with a version of 5 characters, a
        // text of 18 keeps 14. Files of another version of the same model therefore still match.
        const std::string_view prefix =
            text.substr(0, text.size() - sysdata::kFormatVersion.size() + 1);
        if (id.starts_with(prefix)) return true;
    }
    return false;
}

}  // namespace

// Runs the same check on the header as the download does, so the answer can be known before the
// file is sent.
wire::DownloadVerdict DownloadVerdictOf(const TaskCodeFile& file) {
    return wire::CheckDownloadHeader(reinterpret_cast<const std::byte*>(&file.header));
}

// The two checks are independent, so a header can give two problems; an empty list means none.
std::vector<std::string> CheckTaskCodeHeader(const TaskCodeFile& file) {
    std::vector<std::string> problems;
    // Only the task number is judged by the download's verdict; other answers are ignored at this
    // point.
    if (DownloadVerdictOf(file).status == wire::kDownloadInvalidTask)
        problems.push_back("header: task number " + std::to_string(file.header.taskNumber) +
                           " is not 0 to 3 (the download answers " +
                           std::to_string(wire::kDownloadInvalidTask) + ")");
    const std::string_view id = sysdata::TextField(file.header.identification);
    // The identification is compared with the model table instead, so it is still reported when
    // the verdict has already stopped at the task number.
    if (!NamesKnownModel(id))
        problems.push_back("header: identification " + Quoted(id) +
                           " names no task code file of a known controller model (the download "
                           "answers " +
                           std::to_string(wire::kDownloadInvalidType) + ")");
    return problems;
}

}  // namespace zmu::compiler
