/*
 * Builds the list of names a compile knows before it reads any source. Each entry of the shared
 * system-variable table is sorted by its reach, scope and family into plain variables, axis
 * qualifiers or LED variables, while small local tables supply the functions, procedures, bus
 * variables and DIN letters. FillPredefined drives a Filler through these groups in a fixed order,
 * adding the names of a controller family only when the model or the accept-all option calls for
 * them. Named symbols go through one insertion step that reports the first error, after which
 * filling stops.
 */
#include "predefined.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "zmu/wire/sysvars.h"

namespace zmu::compiler {

namespace {

using V = ValueType;

namespace sv = zmu::wire::sysvar;
// Read and write numbers are copied from the table into NcOpCode unchanged, so an absent number
// must already have the value the compiler uses for no access.
static_assert(sv::kNone == kNoQualifierAccess, "the table's missing number is the compiler's");

V TypeOf(sv::Type t) {
    switch (t) {
        case sv::Type::Integer:
            return V::Integer;
        case sv::Type::Double:
            return V::Double;
        case sv::Type::Boolean:
            return V::Boolean;
        case sv::Type::Axis:
            return V::Axis;
    }
    // Reached only by a type outside the four cases above; such an entry would be typed None.
    return V::None;
}

// The predefined groups of the system-variable table, each in the table's order.
bool IsWord(const sv::Var& v) {
    return v.reach == sv::Reach::Word;
}
bool IsQualifierOf(const sv::Var& v, sv::Family family) {
    // The family must match exactly: an entry marked Every is not found when asking for Zmu7 or
    // Zmu9. The common qualifiers therefore need their own pass, and no entry is added by two
    // passes.
    return v.scope == sv::Scope::Axis && v.reach == sv::Reach::Number && v.family == family;
}
bool IsIndexedQualifier(const sv::Var& v) {
    // The family is not tested, so indexed qualifiers are entered for every model.
    return v.scope == sv::Scope::Axis && v.reach == sv::Reach::Indexed;
}
bool IsLight(const sv::Var& v) {
    return v.scope == sv::Scope::Controller && v.reach == sv::Reach::Number;
}

// The letters a DIN 66025 program uses for system variables, and the words they name.
struct DinAlias {
    const char* letter;
    // Must be the name of a table entry, as DinAliases dereferences the result of the search
    // without a test.
    std::string_view word;
};
constexpr DinAlias kDinAliases[] = {
    {"F", "TRVL"}, {"FF", "TRTVL"}, {"I", "DTCA1"}, {"J", "DTCA2"}, {"K", "DTCA3"}, {"R", "RADIUS"},
};

// Numbered bus variables of the ZMU-7 family: name prefix, count, kind.
struct NumberedSet {
    const char* prefix;
    int count;
    SymbolKind kind;
};
constexpr NumberedSet kZmu7BusVariables[] = {
    {"SR", 32, SymbolKind::BusVariableSR},
    {"IBSPD", 32, SymbolKind::BusVariableIBSPD},
    {"IBSCS", 10, SymbolKind::BusVariableIBSCS},
};

// Built-in functions of doubles, called as operator instruction 12 with their code.
struct DoubleFunction {
    const char* name;
    // Has its own number range beside the opcodes below: 34 is ACOS here and WT there, and the
    // CallForm given with the symbol tells them apart.
    std::int32_t code;
    int parameters;
};
constexpr DoubleFunction kDoubleFunctions[] = {
    {"SQR", 39, 1},  {"SQRT", 23, 1}, {"ABS", 24, 1},  {"EXP", 25, 1},  {"LN", 26, 1},
    {"SIN", 27, 1},  {"COS", 28, 1},  {"TAN", 29, 1},  {"SINH", 30, 1}, {"COSH", 31, 1},
    {"TANH", 32, 1}, {"ASIN", 33, 1}, {"ACOS", 34, 1}, {"ATAN", 35, 1}, {"POWER", 40, 2},
};

// Built-ins called by their own opcode.
struct OpcodeBuiltin {
    const char* name;
    std::int32_t opcode;
    V result;  // None: a procedure
    // Parameter types beyond this count are None in the table.
    int parameters;
    V param0;
    V param1;
};
constexpr OpcodeBuiltin kOpcodeBuiltins[] = {
    {"RDCBI", 120, V::Integer, 1, V::Integer, V::None},
    {"RDCBS", 122, V::Single, 1, V::Integer, V::None},
    {"RDCBD", 124, V::Double, 1, V::Integer, V::None},
    {"WRCBI", 121, V::None, 2, V::Integer, V::Integer},
    {"WRCBS", 123, V::None, 2, V::Integer, V::Single},
    {"WRCBD", 125, V::None, 2, V::Integer, V::Double},
    {"WT", 34, V::None, 1, V::Integer, V::None},
    {"AZO", 126, V::None, 1, V::Integer, V::None},
};

constexpr std::size_t kPredefinedRoom = 512;

// Adds symbols to the predefined list of one compilation. It holds references to the session and
// its list, so it must not outlive them.
class Filler {
  public:
    Filler(Compilation& session, bool acceptAll)
        : session_(session), list_(session.symbols().Predefined()), acceptAll_(acceptAll) {}

    // Takes ownership of the symbol. After a failure, later symbols are discarded without another
    // report, so one cause gives one error.
    bool Add(std::unique_ptr<IdentName> symbol) {
        if (!ok_) return false;
        IdentName* node = session_.symbols().Insert(list_, std::move(symbol));
        if (node == nullptr) return Fail(kErrOutOfMemory);
        // With both families accepted, a name of both stays as the first family defined it.
        if ((list_.flags & List::kDuplicate) && !acceptAll_) return Fail(kErrDuplicateIdentifier);
        return true;
    }

    bool SystemVariable(const char* name, const sv::Var& word) {
        auto v =
            std::make_unique<CVars>(name, SymbolKind::SystemVariable, TypeOf(word.type), word.read);
        // A table entry without a write number can be read but not assigned.
        v->readOnly = word.write == sv::kNone;
        return Add(std::move(v));
    }

    bool Words() {
        for (const sv::Var& v : sv::kVars)
            if (IsWord(v) && !SystemVariable(v.name.data(), v)) return false;
        return true;
    }

    bool DinAliases() {
        for (const DinAlias& a : kDinAliases)
            if (!SystemVariable(a.letter, *sv::Find(a.word))) return false;
        return true;
    }

    bool Qualifiers(sv::Family family) {
        for (const sv::Var& v : sv::kVars)
            if (IsQualifierOf(v, family) &&
                !Add(std::make_unique<AxisQualifier>(v.name.data(), TypeOf(v.type),
                                                     NcOpCode{v.read, v.write})))
                return false;
        return true;
    }

    bool IndexedQualifiers() {
        for (const sv::Var& v : sv::kVars)
            if (IsIndexedQualifier(v) &&
                !Add(std::make_unique<AxisQualifierNdx>(v.name.data(), TypeOf(v.type),
                                                        NcOpCode{v.read, v.write})))
                return false;
        return true;
    }

    bool Lights() {
        for (const sv::Var& v : sv::kVars)
            if (IsLight(v) &&
                !Add(std::make_unique<LEDVars>(v.name.data(), NcOpCode{v.read, v.write})))
                return false;
        return true;
    }

    // A numbered family (CI0 to CI999) enters the list name by name as a program uses it.
    void Numbered(std::string_view prefix, std::int32_t count, SymbolKind kind, V type) {
        // These names bypass Add, so its duplicate check and the ok_ state do not cover them.
        list_.AddNumbered(prefix, count, kind, type);
    }

  private:
    // Returns false in every case, so that callers can report and leave in one statement.
    bool Fail(std::int32_t code) {
        session_.errors().Report(code);
        ok_ = false;
        return false;
    }

    Compilation& session_;
    List& list_;
    bool acceptAll_;
    bool ok_ = true;
};

}  // namespace

std::int32_t UserVariableCount(sysdata::ModelCode model, std::int32_t limit) {
    const std::int32_t count = model >= sysdata::kModelZmu7000 ? 1000 : 100;
    // With a count of 1000, a limit of 250 gives 250; with a count of 100, a limit of 500 still
    // gives 100. Zero or a negative limit leaves the count as it is.
    return limit > 0 && limit < count ? limit : count;
}

bool FillPredefined(Compilation& session, const PredefinedSet& set) {
    Filler f(session, set.acceptAllSystemParameters);
    // Fewer than 256 named symbols of any model and the numbered ones a program names: the
    // index is made once for a typical program instead of growing through every size.
    session.symbols().Predefined().Reserve(kPredefinedRoom);
    // The family constants are bit masks, whereas UserVariableCount compares model codes by size.
    // A new model code has to suit both tests.
    const bool zmu7 =
        set.acceptAllSystemParameters || (set.model & sysdata::kModelsZmu7Family) != 0;
    const bool zmu9 =
        set.acceptAllSystemParameters || (set.model & sysdata::kModelsZmu9Family) != 0;

    // The dollar signs keep $DummyMoveId$ apart from names in a program: the scanner takes a $ as
    // the start of a hexadecimal number in QPL and of a directive in a DIN block.
    if (!f.Words() || !f.Add(std::make_unique<CVars>("CLOCK", SymbolKind::Clock, V::Integer)) ||
        !f.Add(std::make_unique<CVars>("SCNTR", SymbolKind::ScannerCounter, V::Integer)) ||
        !f.Add(std::make_unique<CVars>("$DummyMoveId$", SymbolKind::DinMoveId, V::Double)) ||
        !f.Qualifiers(sv::Family::Every) || !f.IndexedQualifiers() || !f.Lights())
        return false;
    if (!f.Add(CConst::Boolean("TRUE", true)) || !f.Add(CConst::Boolean("FALSE", false)))
        return false;
    for (const DoubleFunction& fn : kDoubleFunctions)
        if (!f.Add(std::make_unique<CFunction>(fn.name, V::Double, fn.parameters, fn.code,
                                               CallForm::Operator, V::Double,
                                               fn.parameters > 1 ? V::Double : V::None)))
            return false;
    for (const OpcodeBuiltin& b : kOpcodeBuiltins) {
        std::unique_ptr<IdentName> symbol;
        // The result type alone decides between procedure and function: WRCBI has None and becomes
        // a procedure, RDCBI returns an Integer and becomes a function.
        if (b.result == V::None)
            symbol = CProcedure::Builtin(b.name, b.parameters, b.opcode, CallForm::Opcode, b.param0,
                                         b.param1);
        else
            symbol = std::make_unique<CFunction>(b.name, b.result, b.parameters, b.opcode,
                                                 CallForm::Opcode, b.param0, b.param1);
        if (!f.Add(std::move(symbol))) return false;
    }
    if (set.din &&
        !f.Add(std::make_unique<CDinProc>("G04", 1, op::Dwell, CallForm::Opcode, V::Double)))
        return false;
    // The bare names CI and CD are arrays; the numbered names such as CI12 are separate symbols of
    // another kind, added below.
    if (!f.Add(std::make_unique<CVars>("CI", SymbolKind::CommonArray, V::Integer)) ||
        !f.Add(std::make_unique<CVars>("CD", SymbolKind::CommonArray, V::Double)) ||
        !f.Add(std::make_unique<CVars>("SysVarInt", SymbolKind::SystemVariableArray, V::Integer)) ||
        !f.Add(std::make_unique<CVars>("SysVarDbl", SymbolKind::SystemVariableArray, V::Double)))
        return false;
    const std::int32_t users = UserVariableCount(set.model, set.userVariableLimit);
    f.Numbered("CI", users, SymbolKind::IndexedCommon, V::Integer);
    f.Numbered("CD", users, SymbolKind::IndexedCommon, V::Double);
    if (zmu7) {
        if (!f.Qualifiers(sv::Family::Zmu7)) return false;
        for (const NumberedSet& n : kZmu7BusVariables)
            f.Numbered(n.prefix, n.count, n.kind, V::Integer);
    }
    // Has to follow the ZMU-7 names. When both families are accepted, the order decides whose read
    // and write numbers a shared qualifier keeps.
    if (zmu9 && !f.Qualifiers(sv::Family::Zmu9)) return false;
    // Outside DIN mode the letters F, I, J, K and R are not predefined.
    if (set.din && !f.DinAliases()) return false;
    return true;
}

}  // namespace zmu::compiler
