// The parser: a single-pass recursive-descent parser that emits code as it reads, for QPL
// programs and (din.cpp, state in din_state.h) DIN 66025 part programs and sections.
//
// There is no syntax tree. Statements write their instructions at once; expression code is
// collected as pending instructions (Emitter::Pending) tagged with their nesting level and the
// type that level wants, and written when the top-level expression is complete, so that each
// level's operands are given one common type first. Line stamps, the order of data addresses
// and the first-error stop all follow from reading the source once from start to end.
//
// The parser runs on a Compilation after the compile driver has filled the predefined symbols,
// opened the output and read the first token (see driver.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "din_state.h"
#include "compilation.h"
#include "zmu/sysdata/fileheader.h"

namespace zmu::compiler {

struct InstructionWord;
struct TypeWord;

// Deepest nesting of expression levels and of statements a source may have; deeper input is
// refused (42 and 113) instead of exhausting the stack.
inline constexpr int kMaxNesting = 256;

// What the compile driver tells the parser about the program being compiled.
struct ParserSettings {
    sysdata::ModelCode model = sysdata::kModelUnknown;
    bool acceptAllSystemParameters = false;
    // Task number the code is compiled for (a task directive in the source replaces it).
    std::int32_t taskNumber = 0;
    // Names of the axis variables, axis i at data offset 4i; unnamed axes keep their slot.
    std::array<std::string, kMaxAxes> axisNames;
    // DIN 66025: the interpolation axes (bit i = axis i; 0 = every axis of the compile) and
    // whether every block needs its N set number.
    std::uint32_t ipolMask = 0;
    bool lineNumbers = true;
};

class Parser {
  public:
    Parser(Compilation& compilation, const ParserSettings& settings);
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // The program from its first token: [MODULE name ';'], opcode 10, the main block and, in
    // QPL mode, the final '.'. False after the first error.
    bool Program();

  private:
    // ---- declarations and program structure (parser_block.cpp)
    bool Block(CProcedure* procedure);
    bool MainBlock();
    bool ProcedureBlock(CProcedure& procedure);
    bool DinBlock();
    bool DeclareMainNames();
    bool DeclarationPart();
    bool VarSection();
    bool VarGroup();
    bool ConstDeclaration();
    bool LabelSection();
    bool FieldBusAddress(FieldBusDescriptor& descriptor);
    bool ProcedureDeclaration();
    bool ParameterList(CProcedure& procedure, bool definition);
    bool ReadTypeWord(TypeWord& word);
    // Enters a declared name (reports 1 and 4); nullptr after an error.
    IdentName* Declare(List& list, std::unique_ptr<IdentName> symbol);
    bool SetEventHandler(CProcedure& procedure);
    bool StatementSequence();

    // ---- expressions (parser_expression.cpp)
    // One operand as the expression parser sees it.
    struct Operand {
        IdentName* symbol = nullptr;  // none for literals and parenthesised expressions
        CVars* axis = nullptr;        // the axis variable of a qualifier, move target or `an`
        std::int32_t bit = 0;         // bit number of a BOOLEAN qualifier
        ValueType type = ValueType::None;
        bool readable = true;  // false: a qualifier that cannot be read (read code 208)
        bool procedureCall = false;
        bool moveTarget = false;  // an axis name without qualifier
        bool axisNumber = false;  // `an` of an axis variable
    };
    // What a top-level expression turned out to be.
    struct ExpressionOutcome {
        bool assignment = false;
        bool procedureCall = false;
        Operand target;                     // of an assignment (only then set)
        OpCodeWr store;                     // its store instruction (only then set)
        ValueType value = ValueType::None;  // type of the value it left, before the final drop
    };
    // Where a top-level expression stands: only a statement may call a procedure.
    enum class ExpressionUse { Statement, Value };

    bool Expression(ExpressionOutcome& outcome, ExpressionUse use);
    bool ParseBinary(int minPrecedence);
    // The binary operators of at least `minPrecedence` after an operand (a procedure call
    // takes none), each with its right operand; the right operand of an operator, with the
    // operators of higher precedence after it (inline in the loop over the operators: most
    // right operands have none).
    bool OperatorsAfter(bool procedureCall, int minPrecedence);
    bool RightOperand(int minPrecedence);
    bool ParseOperand(Operand& operand, bool first);
    bool ParsePrimary(Operand& operand, bool first);
    bool Factor(Operand& operand, bool first);
    bool GetAxisQualifier(CVars& axis, Operand& operand);
    bool IndexedLoad(OpCodeWr load, ValueType type);
    bool Assign(Operand& target);
    std::int32_t MakeStore(const Operand& target, OpCodeWr& store) const;
    void DoAssign(OpCodeWr store);
    void DoOp(std::int32_t code);
    bool CallProcedure(CProcedure& procedure, Operand& operand, bool first);
    bool CallBuiltinFunction(IdentName& builtin, Operand& operand, bool first);
    bool Arguments(const ValueType* types, int count, bool checkEach);
    bool WriteTopLevel(ExpressionOutcome& outcome);
    // Values of DIN 66025 words: a fresh expression whose level 0 takes what follows the
    // value; the value itself one level deeper, starting with the wanted type `start`; then
    // level 0 settled and everything pending written.
    void BeginValueExpression();
    bool ValueLevel(ValueType start, ValueType& result);
    bool WritePending();

    // Sub-expression one nesting level deeper, starting with the wanted type `start`;
    // `result` receives the type of its value.
    template <class ParseFn>
    bool SubLevel(ValueType start, ValueType& result, ParseFn&& parse);
    void Queue(OpCodeWr instruction);
    // Queues an instruction made in its place in the pending list (as Queue(Make(opcode)) with
    // `form`); the caller sets its operands.
    OpCodeWr& QueueNew(std::int32_t opcode, OpForm form);
    void Raise(ValueType type);
    void PushStatic(ValueType type);
    bool GlobalForm(const CVars& variable) const;
    std::int32_t AxisPosition(CVars& axis);

    // ---- statements (parser_statement.cpp)
    bool Statement();
    bool OneStatement();
    bool LabelledStatement(CVars& label);
    bool ExpressionStatement();
    bool CompoundStatement();
    bool IfStatement();
    bool WhileStatement();
    bool RepeatStatement();
    bool ForStatement();
    bool GotoStatement();
    bool InstructionStatement(const InstructionWord& word);
    bool EventStatement(std::uint16_t opcode);
    bool TaskStatement(std::uint16_t opcode);
    bool LprStatement();
    bool AxisListStatement(std::uint16_t opcode);
    bool MotionStatement(std::uint16_t opcode, int minimumAxes);
    bool WriteStatement(int token);
    bool WriteArguments(std::uint16_t stringOpcode);
    bool AxisList(std::vector<CVars*>& axes);
    bool AxisAssignList(std::vector<CVars*>& axes);
    bool Condition();
    bool Branch();
    bool DinStatement();
    bool ExpectSemicolon();
    bool TaskNumberArgument(std::int32_t& task);
    void WriteAxisList(std::uint16_t opcode, const std::vector<CVars*>& axes);
    bool UsableInAxisList(const CVars& axis);

    // ---- DIN 66025 (din.cpp): program frame, blocks, words, and the hand-over to task 0
    void DinReset();
    bool DinProgramMark();
    bool DinLine();
    bool DinBlockEnd(bool atLineEnd);
    void NoteRadiusWithoutCentre();
    void NoteCircleWord(std::string_view name);
    bool DinNextWordIsAValue();
    bool DinQplLine();
    bool DinWord();
    bool DinSetNumber();
    bool DinNeedsSetNumber();
    bool DinGWord();
    bool DinDwell();
    bool DinInterpolationAxes();
    void DinIpolmode(std::optional<std::uint32_t> andMask, std::optional<std::uint32_t> orValue);
    bool DinGDelegate(std::int32_t g);
    bool DinMWord();
    bool DinMCode(std::int32_t m);
    bool DinParameterValue(std::int32_t index);
    bool DinOutputFunction(std::int32_t m);
    bool DinDigitalOutput();
    bool DinAxisWord(CVars& axis);
    bool DinAssignment(IdentName& target);
    bool DinSWord();
    bool DinTWord();
    bool DinDWord();
    bool DinLWord();
    bool DinSubroutineCall(CVars& label);
    bool DinWriteWord(int token);
    bool DinBeginsValue();
    CVars* DinLabel(const std::string& name);
    IdentName* DinLookup(std::string_view name);
    bool MotionFlush();
    void PathEnd();
    void DinIpolStart();
    void SetParamInt(std::int32_t index, std::int32_t value);
    bool StartHandler(bool programEnd);
    bool ReadValue(double& value);

    // ---- helpers
    bool Ok() const { return compilation_.errors().Ok(); }
    bool Fail(std::int32_t code);
    void Next() { scanner_.Next(); }
    int Token() const { return scanner_.token(); }
    bool EventsWithEvtoasm() const;
    std::int32_t CompiledTask() const;

    Compilation& compilation_;
    Scanner& scanner_;
    Emitter& emitter_;
    SymbolTables& symbols_;
    const ParserSettings& settings_;

    // Block state.
    LabelList* labels_ = nullptr;      // the label list of the block being compiled
    CVars* resultVariable_ = nullptr;  // of the function being compiled

    // Statement state.
    int statementDepth_ = 0;
    // Main-source line at which the statement compiled last began, set when that statement is
    // complete: after a loop body it is the line where the body (one statement, a compound one
    // at its BEGIN) began. The closing jump of a WHILE and the increment and jump of a FOR carry
    // it.
    std::int32_t statementLine_ = 0;
    std::vector<CVars*> statementAxes_;  // axes named without qualifier in this statement
    // Set by the last top-level expression (assignment or call) and by statements that act;
    // an IF branch must leave it set.
    bool lastEffect_ = false;

    // DIN 66025 translator state.
    DinState din_;

    // A stack of value types in a buffer of its own: a push is a store and a count (a vector's
    // push stays a call at every place it is used), for every operand and operator.
    class TypeList {
      public:
        bool empty() const { return size_ == 0; }
        std::size_t size() const { return size_; }
        ValueType back() const { return items_[size_ - 1]; }
        ValueType& back() { return items_[size_ - 1]; }
        void pop_back() { --size_; }
        void clear() { size_ = 0; }
        [[gnu::always_inline]] void push_back(ValueType type) {
            if (size_ == capacity_) Grow();
            items_[size_++] = type;
        }

      private:
        [[gnu::noinline]] void Grow() {
            const std::size_t capacity = capacity_ == 0 ? 16 : 2 * capacity_;
            auto grown = std::make_unique<ValueType[]>(capacity);
            std::copy(items_.get(), items_.get() + size_, grown.get());
            items_ = std::move(grown);
            capacity_ = capacity;
        }
        std::unique_ptr<ValueType[]> items_;
        std::size_t size_ = 0;
        std::size_t capacity_ = 0;
    };

    // Expression state (one top-level expression at a time).
    struct Level {
        ValueType wanted = ValueType::Boolean;
        int operands = 0;
        // Operand kinds in postfix order: BOOLEAN or some numeric type, to tell the type of
        // the level's value when it closes.
        TypeList statics;
        // The types the level's pending instructions were queued with (a bit per type).
        std::uint32_t queuedTypes = 0;
    };
    struct ExpressionState {
        // Levels 0 to `depth` are open; the ones above keep their memory for the next
        // expressions (a program has hundreds of thousands).
        std::vector<Level> levels;
        int depth = 0;
        // levels[depth], kept wherever the depth changes (the parser asks for it several times
        // per operand).
        Level* current = nullptr;
        int operators = 0;
        int assignments = 0;
        bool timer = false;
        bool statement = false;
        ExpressionOutcome* outcome = nullptr;
    };
    ExpressionState x_;
    int Depth() const { return x_.depth; }
    Level& Current() { return *x_.current; }
    // A new top-level expression whose level 0 wants `wanted` and has `operands` operands.
    void ResetExpression(ValueType wanted, int operands);
    // Settles the top level's pending instructions before they are written; nothing to do
    // when they were all queued with one type (the pending list is emptied at every reset).
    void SettleTopLevel();
};

}  // namespace zmu::compiler
