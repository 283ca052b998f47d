// Code emission: the task code file and the machinery that writes it.
//
// File layout (little-endian): the 1024-byte header area (the common file header with the task
// number, the bare source and output names, the task code identification text and the date
// text, zeros after it), a 512-byte event vector block (the handler address of each event 0 to
// 7, zeros after), and the code from byte 1536. A code address is the byte offset from the
// start of the file.
//
// Expression code is collected as pending instructions (OpCodeWr) in a list (OpcList); writing
// them checks the operand types on a compile-time type stack and inserts conversions. Forward
// references go through the patch table, jumps to labels through label lists.
//
// Output goes to a temporary file beside the output path that is renamed to the output path
// only when the compile succeeds, so a failed or interrupted compile never leaves a partial
// file under the real name. A failed compile removes an older output file of that name. Code is
// written in chunks as it is produced, so a compile holds at most one chunk of its output; the
// patch table, the label lists and the event block reach words already written with positioned
// writes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zmu/compiler/errors.h"
#include "zmu/files/files.h"
#include "zmu/compiler/instructions.h"
#include "zmu/compiler/taskcode.h"
#include "scanner.h"
#include "symbols.h"

namespace zmu::compiler {

class Emitter;
class PendingWriter;

// Instruction forms of a pending instruction.
enum class OpForm : std::int32_t {
    OpcodeOnly = 1,
    OneInt = 2,
    Float = 3,
    Double = 4,
    TwoInts = 5,
    ThreeInts = 6,
};

// The compile-time type stack: the types of the values the emitted code leaves on the task's
// evaluation stack, and their size in bytes (the evaluation depth).
class TypeStack {
  public:
    TypeStack() = default;
    TypeStack(const TypeStack& other) { *this = other; }
    TypeStack& operator=(const TypeStack& other);

    void Clear();
    // Inline at every call: the emitter pushes for nearly every instruction it writes.
    [[gnu::always_inline]] void Push(ValueType type) {
        if (type == ValueType::Axis) type = ValueType::Integer;
        const std::uint8_t size = StackSize(type) == 8 ? 8 : 4;
        PushCell(type, size);
        depth_ += size;
    }
    // Removes the top value; reports 26 when its type differs from `required` (INTEGER and
    // axis number count as one type).
    bool Pop(ValueType required) {
        if (required == ValueType::Axis) required = ValueType::Integer;
        if (size_ != 0 && Back().type != required) return Mismatch();
        return PopAny();
    }
    // Removes the top value whatever its type (reports 1254 when there is none).
    bool PopAny() {
        if (size_ == 0) return Underflow();
        depth_ -= Back().size;
        --size_;
        return true;
    }
    // Bytes that instruction 1 reserves and instruction 2 releases.
    void Reserve(std::int32_t bytes);
    bool Release(std::int32_t bytes);

    bool Empty() const { return size_ == 0; }
    std::size_t Size() const { return size_; }
    // Type of the top value (None when empty or for reserved bytes).
    ValueType Top() const { return size_ == 0 ? ValueType::None : Back().type; }
    // Retypes the top value (a conversion).
    void Retype(ValueType type);
    std::int32_t Depth() const { return depth_; }
    void SetDepth(std::int32_t depth) { depth_ = depth; }

    void AttachReporter(ErrorRecorder* errors) { errors_ = errors; }

  private:
    struct Cell {
        ValueType type;  // None: bytes reserved by instruction 1
        std::uint8_t size;
    };
    // The cells in a buffer of the stack's own, so that a push is a store and a count (a
    // vector's push is a call at every place it is used).
    [[gnu::always_inline]] void PushCell(ValueType type, std::uint8_t size) {
        if (size_ == capacity_) Grow();
        cells_[size_++] = Cell{type, size};
    }
    void Grow();
    // Report a value of the wrong type and a pop of an empty stack (when a reporter is
    // attached); false.
    [[gnu::cold, gnu::noinline]] bool Mismatch();
    [[gnu::cold, gnu::noinline]] bool Underflow();
    Cell& Back() { return cells_[size_ - 1]; }
    const Cell& Back() const { return cells_[size_ - 1]; }

    std::unique_ptr<Cell[]> cells_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::int32_t depth_ = 0;
    ErrorRecorder* errors_ = nullptr;
};

// One pending instruction of an expression.
struct OpCodeWr {
    std::int32_t opcode = 0;  // opcode or pseudo-opcode
    OpForm form = OpForm::OpcodeOnly;
    std::int32_t operand[3] = {0, 0, 0};
    float floatOperand = 0.0f;
    double doubleOperand = 0.0;
    std::int32_t line = 0;             // main-source line when the instruction was made
    std::int32_t level = 0;            // expression nesting level
    ValueType type = ValueType::None;  // result type wanted
    bool fixed = false;                // the level's type has been settled
    // Calls (0 and 168): the procedure called. A call of a procedure that is not defined yet
    // is entered into the emitter's forward-call list when it is written.
    IdentName* callee = nullptr;

    OpCodeWr() = default;
    // A copy carries every field but is not yet settled.
    OpCodeWr(const OpCodeWr& other);
    OpCodeWr& operator=(const OpCodeWr& other) = default;
    // A move keeps every field: the pending list moves its instructions when it grows, and
    // the levels settled so far must stay settled.
    OpCodeWr(OpCodeWr&& other) noexcept = default;
    OpCodeWr& operator=(OpCodeWr&& other) noexcept = default;

    // Writes the instruction through the emitter after checking the type stack. Returns 0, or
    // 1 after reporting an error.
    int WriteCode(Emitter& emitter) const;
};

// The pending instructions of the expression being compiled, in emission order.
class OpcList {
  public:
    enum Flags : std::uint32_t {
        kAllocationFailed = 1,
        kCopyOfEmptyList = 8,
    };

    void Append(const OpCodeWr& instruction);
    // Inline, so that an instruction made by the caller is stored field by field into its
    // place in the list instead of being built on the stack and copied (a move keeps every
    // field, `fixed` too).
    void Append(OpCodeWr&& instruction) {
        if (list_.size() == list_.capacity() && !Grow()) return;
        list_.emplace_back() = std::move(instruction);
    }
    // A new default instruction at the end of the list, for the caller to fill in its place
    // (a scratch instruction outside the list when no room is left: kAllocationFailed is set).
    [[gnu::always_inline]] OpCodeWr& Emplace() {
        if (list_.size() == list_.capacity() && !Grow()) return scratch_ = OpCodeWr();
        return list_.emplace_back();
    }
    // Copies the last instruction into `into`; sets kCopyOfEmptyList when empty.
    bool CopyLast(OpCodeWr& into);
    // Removes the first instruction; when it is the index bracket 1012, removes instead the
    // instruction after the matching 1013 (nested brackets counted).
    void DropFirst();
    // Gives every unsettled instruction of `level` from position `from` on the highest type
    // among them.
    void Settle(std::int32_t level, std::size_t from = 0);
    // Writes every instruction in order; stops at the first that fails.
    bool EmitAll(Emitter& emitter);
    void ClearInstructions() { list_.clear(); }

    std::size_t Size() const { return list_.size(); }
    bool Empty() const { return list_.empty(); }
    OpCodeWr& At(std::size_t i) { return list_[i]; }
    const OpCodeWr& At(std::size_t i) const { return list_[i]; }
    OpCodeWr& Last() { return list_.back(); }

    std::uint32_t flags = 0;

  private:
    // Room for more instructions; false (kAllocationFailed set) when there is none.
    bool Grow();

    std::vector<OpCodeWr> list_;
    OpCodeWr scratch_;
};

// Jumps to labels of one statement part, patched when the part ends.
class LabelList {
  public:
    struct Entry {
        IdentName* symbol;
        std::int32_t offset;  // file offset of the address operand
        std::int32_t line;    // main-source line of the reference
    };
    enum Flags : std::uint32_t { kAllocationFailed = 1 };

    void Add(IdentName* symbol, std::int32_t offset, std::int32_t line);
    const std::vector<Entry>& Entries() const { return entries_; }
    void Clear() { entries_.clear(); }
    std::uint32_t flags = 0;

  private:
    std::vector<Entry> entries_;
};

class Emitter : public CodePosition {
  public:
    Emitter(ErrorRecorder& errors, const Scanner& scanner);
    ~Emitter();
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    // Start of a compile: address 0, patch table and event entries cleared, no task
    // directive, empty type stack and pending list. `compileMode` false is a syntax check.
    void Reset(bool compileMode);

    // Compile mode: creates the output, writes the header area and the empty event block
    // (address 1536 afterwards). Reports 5 "Open File(3): " plus the path when the output
    // cannot be created.
    bool Open(const OutputSpec& spec);

    // The most bytes an output file may have (0: no bound; kept for every later compile).
    // A compile whose file would grow past it stops with 201 "Disk write error!" as soon as
    // the collected code passes it, and leaves no file.
    void SetSizeLimit(std::uint32_t bytes) { sizeLimit_ = bytes; }
    std::uint32_t SizeLimit() const { return sizeLimit_; }
    // Why the last compile's output could not be opened or written ("cannot be written: No
    // space left on device", "is a folder, not a regular file, ..."), to follow the output's
    // name; empty when nothing failed. The messages' texts are fixed and carry no reason.
    const std::string& WriteFailure() const { return writeFailure_; }

    // True while emitters write: compile mode and no error so far.
    bool Writing() const { return compileMode_ && errors_.Ok(); }
    std::uint32_t Address() const { return address_; }
    std::uint32_t CodeAddress() const override { return address_; }

    // Low-level emitters. Each advances the code address whether or not it writes. Inline,
    // so that a word of known size is a store into the chunk.
    void Block(const void* data, std::size_t size) {
        if (Writing()) Append(data, size);
        address_ += static_cast<std::uint32_t>(size);
    }
    std::uint32_t Opcode(std::uint16_t opcode);  // with the main source's current line
    void OpcodeWithLine(std::uint16_t opcode, std::int32_t line) {
        const std::uint32_t w = OpcodeWord(opcode, static_cast<std::uint16_t>(line));
        Block(&w, sizeof w);
    }
    void Int32(std::int32_t value) { Block(&value, sizeof value); }
    // The most words one pending instruction writes (a store with two implied stores).
    static constexpr int kMaxWords = 12;
    void Float(float value) { Block(&value, sizeof value); }
    void Double(double value) { Block(&value, sizeof value); }
    void String(std::string_view text);

    // An instruction with one int32 operand, as one call. `line` is the line the opcode word
    // carries; -1 takes the main source's current line.
    void Instruction(std::uint16_t opcode, std::int32_t operand, std::int32_t line = -1);

    // Patch table. AddPatch, called before the instruction is written, records the operand
    // that follows the opcode word (current address + 4); ResolvePatch stores the current
    // address as the value to write there. Reports 1002 beyond 4000 entries (-1 returned).
    int AddPatch();
    void ResolvePatch(int index);
    std::int32_t PatchCount() const { return patchCount_; }

    // Writes `opcode` with a placeholder operand to be resolved by ResolvePatch.
    int ForwardJump(std::uint16_t opcode);
    // Writes `opcode` with a known target (the closing jump of a loop carries the line where
    // the loop's body began: `line`, or -1 for the current line).
    void BackwardJump(std::uint16_t opcode, std::uint32_t target, std::int32_t line = -1);
    // Writes `opcode` with a placeholder operand that the label list fills.
    void JumpToLabel(std::uint16_t opcode, LabelList& labels, IdentName* label);

    // Writes the label and procedure addresses of a statement part's label list (reports 38
    // for another symbol, 82 for a label never placed). In a syntax check only the checks run.
    bool ResolveLabels(const LabelList& labels);

    // The label list that takes calls of procedures declared FORWARD and not defined yet (the
    // main block's, resolved at its end); nullptr: no list.
    void SetForwardCalls(LabelList* list) { forwardCalls_ = list; }

    // Event handlers: the handler of `event` (0..7) begins at `address`.
    void SetEventHandler(int event, std::int32_t address);
    bool HandlerDeclared() const { return handlerDeclared_; }
    std::int32_t EventHandler(int event) const { return events_[event]; }

    // Task directive in the source: its number replaces the header's at the end.
    void SetDirectiveTask(std::int32_t task);
    bool TaskDirectiveGiven() const { return taskGiven_; }
    std::int32_t DirectiveTask() const { return directiveTask_; }

    // Expression machinery.
    TypeStack& Types() { return types_; }
    OpcList& Pending() { return pending_; }
    // A pending instruction stamped with the main source's current line.
    OpCodeWr Make(std::int32_t opcode) const {
        OpCodeWr w;
        w.opcode = opcode;
        w.form = OpForm::OpcodeOnly;
        w.line = CurrentLine();
        return w;
    }
    OpCodeWr Make(std::int32_t opcode, std::int32_t a) const {
        OpCodeWr w = Make(opcode);
        w.form = OpForm::OneInt;
        w.operand[0] = a;
        return w;
    }
    OpCodeWr Make(std::int32_t opcode, std::int32_t a, std::int32_t b) const;
    OpCodeWr Make(std::int32_t opcode, std::int32_t a, std::int32_t b, std::int32_t c) const;
    OpCodeWr MakeFloat(std::int32_t opcode, float value) const;
    OpCodeWr MakeDouble(std::int32_t opcode, double value) const {
        OpCodeWr w = Make(opcode);
        w.form = OpForm::Double;
        w.doubleOperand = value;
        return w;
    }
    // Deletes every pending instruction and empties the type stack.
    void ClearPending();

    // End of a compile (after the main block): applies the patch table, rewrites the event
    // block and the task number, reports 1005 when the parse failed without an error on
    // record, and then publishes the output (success) or removes it (failure).
    bool Finish(bool parseFailed);

    // The part of the file image not yet written to the file (compile mode): the whole image
    // while it is smaller than kImageChunk.
    std::span<const std::uint8_t> Image() const { return {image_.get(), imageSize_}; }

    // Bytes of code collected before they are written to the file.
    static constexpr std::size_t kImageChunk = std::size_t{64} << 10;

  private:
    friend class PendingWriter;
    bool WriteAt(std::uint32_t offset, const void* data, std::size_t size);
    void Append(const void* data, std::size_t size) {
        if (imageSize_ + size > imageCapacity_) MakeRoom(size);
        std::memcpy(image_.get() + imageSize_, data, size);
        imageSize_ += size;
    }
    void FlushImage();
    void MakeRoom(std::size_t size);
    void CloseOutput(bool publish);
    bool DinMode() const { return scanner_.flags().din; }
    std::int32_t CurrentLine() const { return scanner_.MainLine(); }

    ErrorRecorder& errors_;   // the session's, read for every word written
    const Scanner& scanner_;  // the session's, for the line of every instruction
    bool compileMode_ = false;
    std::uint32_t address_ = 0;
    // The image from byte `flushed_` on: `imageSize_` bytes of a buffer of `imageCapacity_`.
    std::unique_ptr<std::uint8_t[]> image_;
    std::size_t imageSize_ = 0;
    std::size_t imageCapacity_ = 0;
    std::uint32_t flushed_ = 0;  // bytes already in the temporary file
    bool writeFailed_ = false;
    std::string writeFailure_;
    std::uint32_t sizeLimit_ = 0;
    bool PassesSizeLimit();
    void WriteFailed(int error);

    std::string outputPath_;
    // The new output file beside `outputPath_`, renamed over it when the compile succeeds.
    files::ReplacingFile output_;

    std::array<std::int32_t, kEventCount> events_{};
    bool handlerDeclared_ = false;
    bool taskGiven_ = false;
    std::int32_t directiveTask_ = 0;

    struct Patch {
        std::int32_t offset;
        std::int32_t value;
        bool written;  // the value is in the collected image already
    };
    std::vector<Patch> patches_;
    std::int32_t patchCount_ = 0;

    TypeStack types_;
    OpcList pending_;
    LabelList* forwardCalls_ = nullptr;
};

}  // namespace zmu::compiler
