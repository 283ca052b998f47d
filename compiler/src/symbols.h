// Symbol tables: every name a program can use, predefined or declared.
//
// Symbols live in lists: one of predefined system symbols and one per scope (scope 0 the main
// program, scope 1 the procedure or function being compiled). A list keeps its symbols in
// insertion order and behaves as a list searched newest first; a hash index over the names
// makes a search cost a few hash probes instead of a walk over some two thousand predefined
// names.
//
// Search order: the predefined list without regard to case, then the scopes from the current
// one down to scope 0 with exact case. Predefined names are therefore found in any case, while
// declared names are case-sensitive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zmu/compiler/instructions.h"
#include "namekey.h"
#include "scanner.h"

namespace zmu::compiler {

class ErrorRecorder;

// Where the next code word goes: the definition of a procedure declared FORWARD takes it. The
// emitter answers; the symbol tables only ask.
class CodePosition {
  public:
    virtual std::uint32_t CodeAddress() const = 0;

  protected:
    ~CodePosition() = default;
};

enum class SymbolKind : std::uint8_t {
    Untyped = 0,  // entered by a declaration, type not given yet
    Procedure = 1,
    Function = 2,  // built-in function
    Constant = 3,
    Variable = 4,
    Label = 5,
    AxisVariable = 6,
    AxisQualifier = 7,
    SystemVariable = 8,  // address = byte offset in the task's system-variable area
    IndexedCommon = 9,   // CI n or CD n; address = n
    DinMoveId = 10,      // the move-parameter target of DIN programs
    Clock = 11,
    TimerVariable = 12,
    Led = 13,  // LED or host interrupt line
    BusVariableSR = 14,
    BusVariableIBSPD = 15,
    BusVariableIBSCS = 16,
    FieldBusVariable = 17,  // address = code address of its descriptor
    CommonArray = 18,       // CI or CD indexed by an expression
    DinProcedure = 19,      // DIN 66025 built-in procedure such as the dwell G04
    ScannerCounter = 20,
    SystemVariableArray = 21,
    IndexedAxisQualifier = 22,
};

class CVars;
class CProcedure;

class IdentName {
  public:
    IdentName(std::string_view name, SymbolKind kind, ValueType type);
    virtual ~IdentName() = default;
    IdentName(const IdentName&) = delete;
    IdentName& operator=(const IdentName&) = delete;

    virtual std::string_view Name() const { return name_; }

    // The byte compared when a name is declared again (the parameter count of a declared
    // procedure, the call form of a built-in); 0 for other symbols.
    virtual std::uint8_t CountByte() const { return 0; }

    virtual CVars* AsVars() { return nullptr; }
    virtual CProcedure* AsProcedure() { return nullptr; }

    SymbolKind kind;
    ValueType type;

  private:
    friend class List;
    std::string name_;
    std::uint32_t sequence_ = 0;  // insertion order within its list
};

// The pair of codes that read and write a qualified value.
struct NcOpCode {
    std::int32_t read = 0;
    std::int32_t write = 0;
};

// Code that means "not possible" for a qualifier's read or write code.
inline constexpr std::int32_t kNoQualifierAccess = 208;

// X.rp: an axis qualifier. The entry is shared by every use, so it carries the binding of the
// use being compiled (axis variable and bit number).
class AxisQualifier : public IdentName {
  public:
    AxisQualifier(std::string_view name, ValueType type, NcOpCode codes)
        : IdentName(name, SymbolKind::AxisQualifier, type), codes(codes) {}
    NcOpCode codes;
    CVars* boundAxis = nullptr;
    std::int32_t boundBit = 0;
};

// X.varint[e]: an indexed axis qualifier.
class AxisQualifierNdx : public IdentName {
  public:
    AxisQualifierNdx(std::string_view name, ValueType type, NcOpCode codes)
        : IdentName(name, SymbolKind::IndexedAxisQualifier, type), codes(codes) {}
    NcOpCode codes;
    CVars* boundAxis = nullptr;
};

// LEDRD and its kind: BOOLEAN with a read and a write code.
class LEDVars : public IdentName {
  public:
    LEDVars(std::string_view name, NcOpCode codes)
        : IdentName(name, SymbolKind::Led, ValueType::Boolean), codes(codes) {}
    NcOpCode codes;
};

// Variables and everything addressed by one number: declared variables, labels, axis
// variables, system variables, numbered parameter and bus variables, field-bus variables.
class CVars : public IdentName {
  public:
    CVars(std::string_view name, SymbolKind kind = SymbolKind::Untyped,
          ValueType type = ValueType::None, std::int32_t address = 0, std::int32_t level = 0)
        : IdentName(name, kind, type), address(address), level(level) {}
    CVars* AsVars() override { return this; }

    std::int32_t address;  // data offset, system-variable offset, number or code address
    std::int32_t level;    // scope level
    // Use counter of a function's result variable (starts at 1); 0 on every other variable.
    std::int32_t resultMark = 0;
    // A system variable that a program may read but not assign.
    bool readOnly = false;
};

class CConst : public IdentName {
  public:
    static std::unique_ptr<CConst> Integer(std::string_view name, std::int32_t value);
    static std::unique_ptr<CConst> Boolean(std::string_view name, bool value);
    static std::unique_ptr<CConst> Double(std::string_view name, double value);

    std::int32_t intValue = 0;
    double doubleValue = 0.0;

  private:
    CConst(std::string_view name, ValueType type) : IdentName(name, SymbolKind::Constant, type) {}
};

// How a built-in is called.
enum class CallForm : std::uint8_t {
    Opcode = 1,    // its opcode is the call
    Operator = 2,  // instruction 12 with its operator code
};

// Built-in function (type = result type).
class CFunction : public IdentName {
  public:
    CFunction(std::string_view name, ValueType result, std::int32_t paramCount, std::int32_t code,
              CallForm form, ValueType param0 = ValueType::None, ValueType param1 = ValueType::None)
        : CFunction(name, SymbolKind::Function, result, paramCount, code, form, param0, param1) {}
    std::uint8_t CountByte() const override { return static_cast<std::uint8_t>(callForm); }

    std::int32_t paramCount;
    std::int32_t level = 0;
    std::int32_t code;  // opcode or operator code
    CallForm callForm;
    ValueType paramTypes[2];

  protected:
    CFunction(std::string_view name, SymbolKind kind, ValueType result, std::int32_t paramCount,
              std::int32_t code, CallForm form, ValueType param0, ValueType param1)
        : IdentName(name, kind, result),
          paramCount(paramCount),
          code(code),
          callForm(form),
          paramTypes{param0, param1} {}
};

// DIN 66025 built-in procedure (the dwell G04).
class CDinProc : public CFunction {
  public:
    CDinProc(std::string_view name, std::int32_t paramCount, std::int32_t code, CallForm form,
             ValueType param0 = ValueType::None)
        : CFunction(name, SymbolKind::DinProcedure, ValueType::None, paramCount, code, form, param0,
                    ValueType::None) {}
};

enum class DeclarationState : std::uint8_t {
    None = 0,
    Declaring = 1,  // built-in, or heading being parsed
    Forward = 2,
    Defined = 3,
};

inline constexpr int kMaxParameters = 19;

// Parameter types of a declared procedure or function, in declaration order.
class ParamTypeList {
  public:
    // False when the list is full (a 20th parameter).
    bool Push(ValueType type);
    // True when the parameter at `position` (from 0) has `type`.
    bool Check(ValueType type, int position) const;
    int Count() const { return count_; }
    ValueType At(int position) const { return types_[static_cast<std::size_t>(position)]; }

  private:
    ValueType types_[kMaxParameters] = {};
    int count_ = 0;
};

// Built-in procedures and every declared procedure or function (type 0 for a procedure, the
// result type for a function).
class CProcedure : public IdentName {
  public:
    // A declared procedure or function.
    CProcedure(std::string_view name, ValueType result, std::uint8_t declaredParamCount,
               DeclarationState state)
        : IdentName(name, SymbolKind::Procedure, result),
          countByte(declaredParamCount),
          state(state) {}
    // A built-in procedure called by its opcode.
    static std::unique_ptr<CProcedure> Builtin(std::string_view name, std::int32_t paramCount,
                                               std::int32_t opcode, CallForm form,
                                               ValueType param0 = ValueType::None,
                                               ValueType param1 = ValueType::None);

    std::uint8_t CountByte() const override { return countByte; }
    CProcedure* AsProcedure() override { return this; }
    bool IsFunction() const { return type != ValueType::None; }

    std::int32_t paramCount = 0;  // of a built-in
    std::int32_t level = 0;
    std::int32_t codeAddress = 0;  // opcode of a built-in, entry address of a declared one
    std::uint8_t countByte;        // call form of a built-in, parameter count of a declared one
    DeclarationState state;
    ValueType builtinParams[2] = {};
    ParamTypeList params;  // of a declared one
    bool builtin = false;
    // A procedure named like an event: its entry becomes the handler of `event`.
    bool eventHandler = false;
    int event = -1;
};

// A list of symbols with its hash index. Searches see the newest entry first.
class List {
  public:
    enum Flags : std::uint32_t {
        kAllocationFailed = 1,
        kSearchFailed = 2,
        kDuplicate = 4,
    };

    List();
    ~List();
    List(List&&) noexcept;
    List& operator=(List&&) noexcept;

    // `exact` compares with case, else without; sets kSearchFailed when nothing is found.
    IdentName* Find(std::string_view name, bool exact);
    // Exact name and the given kind.
    IdentName* FindKind(std::string_view name, SymbolKind kind);
    IdentName* FindKind(std::string_view name, std::uint32_t hash, SymbolKind kind);
    // Searches with a hash already computed by NameHash.
    IdentName* FindHashed(std::string_view name, std::uint32_t hash, bool exact) const;

    std::size_t Size() const { return nodes_.size(); }
    // The entries in insertion order (index 0 the oldest).
    IdentName& At(std::size_t i) const { return *nodes_[i]; }
    void Clear();
    // Room for `symbols` entries in all, made at once (the predefined list of a model).
    void Reserve(std::size_t symbols);

    // A numbered family of names: `prefix` followed by 0 to count - 1 in plain decimal (CI0,
    // CI1, ... CI999). The list holds such an entry only from its first search on, so that a
    // model's thousands of numbered names cost nothing until a program names one. `prefix`
    // must be static text.
    void AddNumbered(std::string_view prefix, std::int32_t count, SymbolKind kind, ValueType type);
    // The entry of a numbered family that `name` (any case) spells, made now if it is not in
    // the list yet; nullptr when no family spells it or the memory runs out.
    IdentName* FindNumbered(std::string_view name, std::uint32_t hash);

    std::uint32_t flags = 0;
    std::int32_t nextAddress = 0;  // next data address in bytes

    // Counts the changes of the entries (insertions and clearing): a search's result holds
    // while the count stays. The count only grows.
    std::uint64_t Changes() const { return changes_; }

  private:
    friend class SymbolTables;
    IdentName* Prepend(std::unique_ptr<IdentName> symbol, std::uint32_t hash);
    IdentName* FindKindByName(std::string_view name, std::uint32_t hash, SymbolKind kind) const;
    void Grow() { Rehash(slots_.empty() ? 64 : slots_.size() * 2); }
    void Rehash(std::size_t size);

    struct Slot {
        std::uint32_t hash;
        IdentName* symbol;  // nullptr: empty slot
    };
    std::vector<std::unique_ptr<IdentName>> nodes_;
    std::vector<Slot> slots_;      // open addressing, power-of-two size
    std::vector<CVars*> untyped_;  // entries of kind 0 in insertion order
    struct Numbered {
        std::string_view prefix;
        std::int32_t count;
        SymbolKind kind;
        ValueType type;
    };
    std::vector<Numbered> numbered_;
    std::uint32_t sequence_ = 0;
    std::uint64_t changes_ = 0;
};

// Hash of a name without regard to ASCII case; equal for names that differ only in case (the
// hash of its NameKey).
std::uint32_t NameHash(std::string_view name);
bool EqualsNoCase(std::string_view a, std::string_view b);

// The value type a descriptor's data type carries.
ValueType FieldBusValueType(std::int32_t dataType);

// The predefined list and the two scopes of one compile, with the operations that need the
// rest of the compiler (reports, the current code address, the scanner's next character).
class SymbolTables {
  public:
    SymbolTables(ErrorRecorder& errors, Scanner& scanner, const CodePosition& code);

    // Empties every list; scope level 0; data addresses from 0.
    void Reset();

    List& Predefined() { return predefined_; }
    List& Scope(int level) { return scopes_[level == 0 ? 0 : 1]; }
    List& Current() { return Scope(level_); }
    int Level() const { return level_; }

    // Enters scope 1 (a procedure or function), with data addresses from 0.
    void OpenProcedureScope();
    // Drops scope 1 and its symbols and returns to scope 0.
    void CloseProcedureScope();

    // Inserts `symbol` into `list` (see the .cpp for the rules). Returns the node that stands
    // for the name afterwards: the new one, or the one already there, in which case the list's
    // kDuplicate flag tells the caller to report 4, unless the node is a FORWARD procedure
    // that this insertion defines. nullptr after an allocation failure.
    IdentName* Insert(List& list, std::unique_ptr<IdentName> symbol);

    // The search of the language: predefined without case, then the scopes from the current
    // one down with case. A function's result variable is passed over when the next source
    // character is '(' so that the name calls the function.
    IdentName* Lookup(std::string_view name);
    IdentName* Lookup(std::string_view name, char nextCharacter);
    // `key` is MakeNameKey(name). A remembered search is answered in line (see below).
    IdentName* Lookup(std::string_view name, const NameKey& key, char nextCharacter) {
        if ((level_ != 1 || nextCharacter != '(') && key.length <= NameKey::kWordChars) {
            const Remembered& r = remembered_[key.Hash() & (remembered_.size() - 1)];
            if (r.word[0] == key.word[0] && r.word[1] == key.word[1] && r.length == key.length &&
                r.changes == Changes() && r.level == level_ && r.symbol != nullptr)
                return r.symbol;
        }
        return SearchAndRemember(name, key, nextCharacter);
    }
    // Lookup(name) of the scanner's current identifier, with the key the scanner made. The
    // next character matters only in a procedure scope; reading it there is what
    // Lookup(name) does.
    IdentName* LookupIdentifier(Scanner& scanner) {
        const char next = level_ == 1 ? static_cast<char>(scanner.Peek()) : '\0';
        return Lookup(scanner.identifier(), scanner.identifierKey(), next);
    }

    // Gives every untyped entry, newest first, the kind, the type and the next data address;
    // returns the number of entries typed.
    int Assign(List& list, SymbolKind kind, ValueType type);
    // Gives the `count` untyped entries inserted last, in insertion order, kind, type and
    // consecutive addresses. Reports 1004 when fewer are untyped.
    bool AssignParams(List& list, SymbolKind kind, ValueType type, int count);
    // Field-bus variables: checks the type against the descriptor (3016) and gives every
    // untyped entry kind, type and `descriptorAddress`, the code address at which the caller
    // writes the descriptor.
    bool AssignBusVars(List& list, SymbolKind kind, ValueType type,
                       const FieldBusDescriptor& descriptor, std::uint32_t descriptorAddress);

    // Checks a redeclared parameter against the stored one; reports 195 on a mismatch.
    bool CheckParamType(const CProcedure& procedure, ValueType type, int position);

  private:
    IdentName* Search(std::string_view name, std::uint32_t hash, char nextCharacter);
    // Lookup when no remembered search answers.
    IdentName* SearchAndRemember(std::string_view name, const NameKey& key, char nextCharacter);
    // The predefined entry of `name` without regard to case, numbered families included.
    IdentName* FindPredefined(std::string_view name, std::uint32_t hash);

    ErrorRecorder& errors_;
    Scanner& scanner_;
    const CodePosition& code_;
    List predefined_;
    List scopes_[2];
    int level_ = 0;

    // Results of recent searches by name, each valid while the three lists and the scope
    // level are as they were (a program names the same few variables again and again). The
    // lists' change counts only grow, so their sum stays only while each of them does. A name
    // is compared by the words of its key.
    struct Remembered {
        std::uint64_t word[2] = {};
        std::uint64_t changes = 0;
        IdentName* symbol = nullptr;  // nullptr: the entry is empty
        std::size_t length = 0;
        std::int32_t level = 0;
    };
    std::uint64_t Changes() const {
        return predefined_.changes_ + scopes_[0].changes_ + scopes_[1].changes_;
    }
    std::array<Remembered, 256> remembered_{};
};

}  // namespace zmu::compiler
