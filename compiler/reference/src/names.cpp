// The names the compiler knows, taken from its own tables: the keyword table, the instruction
// words, the predefined list of each controller family (and of DIN 66025 mode), the event names
// and the DIN address words. The G and M numbers are found by translating a one-block part
// program for each number and looking whether the code hands the number to task 0.
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "instruction_words.h"
#include "predefined.h"
#include "scanner.h"
#include "compilation.h"
#include "zmu/reference/reference.h"
#include "zmu/wire/gcncp.h"

namespace zmu::reference {

namespace {

namespace cc = zmu::compiler;
using cc::ValueType;

// Turns a value type into the text the page tables show. None leaves the switch and gives an empty
// string, and so would a type added to the enum without a case here, so a caller that wants a
// visible cell has to test for None itself, as AddBuiltins does.
std::string TypeName(ValueType t) {
    switch (t) {
        case ValueType::Boolean:
            return "BOOLEAN";
        case ValueType::Integer:
            return "INTEGER";
        case ValueType::Axis:
            return "AXIS";
        case ValueType::Single:
            return "SINGLE";
        case ValueType::Double:
            return "DOUBLE";
        case ValueType::Int64:
            return "INT64";
        case ValueType::None:
            break;
    }
    return "";
}

// Only a comparison with kNoQualifierAccess counts, and the value of any other access code does
// not matter. A readable code with no write code gives "read", and two missing codes give "none".
std::string Access(std::int32_t read, std::int32_t write) {
    const bool r = read != cc::kNoQualifierAccess, w = write != cc::kNoQualifierAccess;
    return r && w ? "read/write" : r ? "read" : w ? "write" : "none";
}

// The predefined symbols of one compile setting, by name.
class PredefinedList {
  public:
    // Fills the session's own symbol list for one model and mode, then indexes it by name. The map
    // holds pointers into that list, so they are good only as long as this object lives. If two
    // entries had the same name, the later one would win.
    PredefinedList(sysdata::ModelCode model, bool din) {
        cc::PredefinedSet set;
        set.model = model;
        set.din = din;
        cc::FillPredefined(session_, set);
        cc::List& list = session_.symbols().Predefined();
        for (std::size_t i = 0; i < list.Size(); ++i)
            byName_[std::string(list.At(i).Name())] = &list.At(i);
    }
    const std::map<std::string, cc::IdentName*>& byName() const { return byName_; }
    // Matches the exact spelling, case included, and gives null for a name this setting does not
    // predefine. AddQualifiers relies on that null to tell the families apart.
    cc::IdentName* Find(const std::string& name) const {
        const auto it = byName_.find(name);
        return it == byName_.end() ? nullptr : it->second;
    }
    // Walk this list rather than byName() where the table should keep the compiler's own order,
    // since the map is sorted by name. It is not const because FindNumbered makes entries in it.
    cc::List& list() { return session_.symbols().Predefined(); }

  private:
    // Owns the symbols byName_ points to. It is declared first, so it is destroyed last.
    cc::Compilation session_;
    std::map<std::string, cc::IdentName*> byName_;
};

// ---- QPL statements and keywords --------------------------------------------------------------

std::string Form(const cc::InstructionWord& w) {
    const std::string k = w.word;
    switch (w.operands) {
        case cc::Operands::None:
            return "`" + k + ";`";
        case cc::Operands::AxisList:
            return "`" + k + "(A1, A2, ...)`";
        case cc::Operands::Task:
            return "`" + k + "(task)`";
        case cc::Operands::Event:
            return "`" + k + "(EVxx)`";
        case cc::Operands::Motion:
            break;
    }
    // Only motion words get here. The form spells out as many axes as the word needs at least, up
    // to three: a minimum of 2 gives "(A1 := v, A2 := v, ...)", a minimum of 4 still shows three,
    // and 0 or 1 shows one.
    if (w.minimumAxes >= 3) return "`" + k + "(A1 := v, A2 := v, A3 := v, ...)`";
    if (w.minimumAxes == 2) return "`" + k + "(A1 := v, A2 := v, ...)`";
    return "`" + k + "(A1 := v, ...)`";
}

// The first loop also gathers the instruction words in a set, which the second loop needs
// complete, so that a word found in both tables gets a Statement row and no Keyword row.
void AddStatements(std::vector<Name>& out) {
    std::set<std::string> instructionWords;
    for (const cc::InstructionWord& w : cc::kInstructionWords) {
        out.push_back({Section::Statement, w.word, {Form(w), std::to_string(w.opcode)}});
        instructionWords.insert(w.word);
    }
    // The keyword table between its frame entries: every keyword that is no instruction word.
    for (std::size_t i = 1; i + 1 < cc::kQplKeywords.size(); ++i) {
        const std::string word = cc::kQplKeywords[i].word;
        if (!instructionWords.count(word)) out.push_back({Section::Keyword, word, {}});
    }
}

// Joins the type names with commas: Double and Integer give "DOUBLE, INTEGER". An empty list gives
// a dash, so the table cell is not blank.
std::string Parameters(const std::vector<ValueType>& types) {
    std::string s;
    for (ValueType t : types) s += (s.empty() ? "" : ", ") + TypeName(t);
    return s.empty() ? "–" : s;
}

// Picks out the callable symbols by asking each entry whether it is a function or a procedure, and
// skips the rest. The rows keep the order of the list.
void AddBuiltins(std::vector<Name>& out, PredefinedList& qpl) {
    for (std::size_t i = 0; i < qpl.list().Size(); ++i) {
        cc::IdentName& s = qpl.list().At(i);
        std::vector<ValueType> params;
        if (auto* f = dynamic_cast<cc::CFunction*>(&s)) {
            // At most two parameter types are read here and for procedures below, whatever
            // paramCount says. A builtin with a third parameter would need both limits raised.
            for (int p = 0; p < f->paramCount && p < 2; ++p) params.push_back(f->paramTypes[p]);
        } else if (auto* p = s.AsProcedure()) {
            for (int k = 0; k < p->paramCount && k < 2; ++k) params.push_back(p->builtinParams[k]);
        } else {
            continue;
        }
        const std::string result = s.type == ValueType::None ? "– (procedure)" : TypeName(s.type);
        out.push_back({Section::Builtin, std::string(s.Name()), {Parameters(params), result}});
    }
}

void AddEvents(std::vector<Name>& out) {
    for (const cc::EventEntry& e : cc::kEventNames)
        if (e.event != 255) out.push_back({Section::Event, e.name, {std::to_string(e.event)}});
}

// ---- Variables ------------------------------------------------------------------------------

void AddSystemVariables(std::vector<Name>& out) {
    for (const wire::GcncpSysVar& v : wire::kGcncpSysVars)
        out.push_back({Section::SystemVariable,
                       std::string(v.name),
                       {v.type == wire::SysVarType::Double ? "DOUBLE" : "INTEGER",
                        v.readonly ? "read" : "read/write"}});
}

// The order of the tests matters: an LED symbol carries its own access codes, so it is asked
// first. Whatever no test catches, arrays included, counts as read/write, so a read-only kind
// added to the filter in AddPredefined needs a test here too.
std::string PredefinedAccess(cc::IdentName& s) {
    if (auto* led = dynamic_cast<cc::LEDVars*>(&s))
        return Access(led->codes.read, led->codes.write);
    if (s.kind == cc::SymbolKind::Constant) return "constant";
    if (s.kind == cc::SymbolKind::Clock || s.kind == cc::SymbolKind::ScannerCounter) return "read";
    return "read/write";
}

void AddPredefined(std::vector<Name>& out, PredefinedList& qpl) {
    using K = cc::SymbolKind;
    for (std::size_t i = 0; i < qpl.list().Size(); ++i) {
        cc::IdentName& s = qpl.list().At(i);
        // Only these kinds belong in this table. Functions, procedures and axis qualifiers have
        // sections of their own and would otherwise be listed twice.
        const bool variable = s.kind == K::Clock || s.kind == K::ScannerCounter ||
                              s.kind == K::Led || s.kind == K::Constant ||
                              s.kind == K::CommonArray || s.kind == K::SystemVariableArray;
        if (!variable) continue;
        std::string type = TypeName(s.type);
        if (s.kind == K::CommonArray || s.kind == K::SystemVariableArray) type = "ARRAY OF " + type;
        out.push_back({Section::Predefined, std::string(s.Name()), {type, PredefinedAccess(s)}});
    }
}

// Which families predefine a qualifier, and how each may use it.
std::string QualifierFamilies(bool zmu7, bool zmu9) {
    // At least one flag must be true, because two false flags would read as the ZMU-9 family.
    // AddFamilies skips a prefix with no names in either list for this reason.
    return zmu7 && zmu9 ? "all" : zmu7 ? "ZMU-7 family" : "ZMU-9 family";
}

// Either argument may be null, but not both. Type and array form come from the ZMU-7 entry when
// there is one; only the access is compared between the families.
std::vector<std::string> QualifierFacts(cc::IdentName* in7, cc::IdentName* in9) {
    // The second cast is used without a test, so the symbol must be one of the two qualifier
    // classes. AddQualifiers passes on only symbols that IsQualifier accepts.
    auto codes = [](cc::IdentName* s) {
        if (auto* q = dynamic_cast<cc::AxisQualifier*>(s)) return q->codes;
        return dynamic_cast<cc::AxisQualifierNdx*>(s)->codes;
    };
    cc::IdentName* any = in7 != nullptr ? in7 : in9;
    // `an` is no controller value: the axis variable holds the number itself.
    if (any->type == ValueType::Axis)
        return {"INTEGER", "read", QualifierFamilies(in7 != nullptr, in9 != nullptr)};
    // The ZMU-9 access is added only where it differs: read and write on one family but read alone
    // on the other gives "read/write (ZMU-9 family: read)".
    std::string access = Access(codes(any).read, codes(any).write);
    if (in7 != nullptr && in9 != nullptr) {
        const std::string access9 = Access(codes(in9).read, codes(in9).write);
        if (access9 != access) access += " (ZMU-9 family: " + access9 + ")";
    }
    std::string type = TypeName(any->type);
    if (any->kind == cc::SymbolKind::IndexedAxisQualifier) type = "ARRAY OF " + type;
    return {type, access, QualifierFamilies(in7 != nullptr, in9 != nullptr)};
}

bool IsQualifier(const cc::IdentName* s) {
    return s->kind == cc::SymbolKind::AxisQualifier ||
           s->kind == cc::SymbolKind::IndexedAxisQualifier;
}

void AddQualifiers(std::vector<Name>& out, PredefinedList& zmu7, PredefinedList& zmu9) {
    std::vector<std::string> order;  // the ZMU-7 family's order, then the ZMU-9 family's own
    for (PredefinedList* l : {&zmu7, &zmu9})
        for (std::size_t i = 0; i < l->list().Size(); ++i) {
            cc::IdentName& s = l->list().At(i);
            // A vector with a linear search keeps the order of first appearance, which a sorted
            // set would lose.
            if (IsQualifier(&s) && std::find(order.begin(), order.end(), s.Name()) == order.end())
                order.emplace_back(s.Name());
        }
    for (const std::string& n : order) {
        // Each name is looked up again in both families. A symbol of the same name that is no
        // qualifier is passed on as null, so that family counts as not having it.
        cc::IdentName* a = zmu7.Find(n);
        cc::IdentName* b = zmu9.Find(n);
        out.push_back({Section::Qualifier, n,
                       QualifierFacts(a != nullptr && IsQualifier(a) ? a : nullptr,
                                      b != nullptr && IsQualifier(b) ? b : nullptr)});
    }
}

// The numbered families: a name of each is looked up in the list, which makes its entry.
struct FamilyProbe {
    const char* prefix;
    sysdata::ModelCode model;
};
constexpr FamilyProbe kFamilyProbes[] = {
    {"CI", sysdata::kModelZmu7100},    {"CD", sysdata::kModelZmu7100},
    {"SR", sysdata::kModelZmu7100},    {"IBSPD", sysdata::kModelZmu7100},
    {"IBSCS", sysdata::kModelZmu7100},
};

// Tries prefix0, prefix1 and so on until the first name the list refuses, so the numbers must run
// from 0 without a gap. If 0 to 9 are found and 10 is not, the count is 10. The limit ends the
// loop even if the list accepts every number.
std::int32_t FamilyCount(cc::List& list, const std::string& prefix) {
    std::int32_t n = 0;
    while (n < 100000) {
        const std::string name = prefix + std::to_string(n);
        if (list.FindNumbered(name, cc::NameHash(name)) == nullptr) break;
        ++n;
    }
    return n;
}

void AddFamilies(std::vector<Name>& out, PredefinedList& zmu7, PredefinedList& zmu9) {
    for (const FamilyProbe& f : kFamilyProbes) {
        const std::int32_t n7 = FamilyCount(zmu7.list(), f.prefix);
        const std::int32_t n9 = FamilyCount(zmu9.list(), f.prefix);
        if (n7 == 0 && n9 == 0) continue;
        // Takes a list that has the family, so the lookup of number 0 below finds an entry and its
        // type can be read.
        cc::List& l = n7 > 0 ? zmu7.list() : zmu9.list();
        const std::string first = std::string(f.prefix) + "0";
        const cc::IdentName* s = l.FindNumbered(first, cc::NameHash(first));
        // The range covers the larger family: counts of 10 and 20 give "0 to 19", one less than
        // the count because numbering starts at 0.
        std::string range =
            std::string(f.prefix) + "0 to " + f.prefix + std::to_string(std::max(n7, n9) - 1);
        out.push_back({Section::Family,
                       f.prefix,
                       {range, TypeName(s->type), QualifierFamilies(n7 > 0, n9 > 0)}});
    }
}

}  // namespace

// Defined in din_probe.cpp.
void AddDin(std::vector<Name>& out, cc::List& qpl, cc::List& din);

// RenderPages picks names by section, so the order of these calls matters only within a section.
// AddFamilies comes after the functions that walk the lists, because its lookups make new entries
// in them.
std::vector<Name> CollectNames() {
    std::vector<Name> out;
    PredefinedList zmu7(sysdata::kModelZmu7100, false);
    PredefinedList zmu9(sysdata::kModelZmu9000, false);
    // Same model as zmu7, so that the names AddDin finds here but not there are the ones DIN mode
    // adds.
    PredefinedList din(sysdata::kModelZmu7100, true);
    AddStatements(out);
    AddBuiltins(out, zmu7);
    AddEvents(out);
    AddSystemVariables(out);
    AddPredefined(out, zmu7);
    AddQualifiers(out, zmu7, zmu9);
    AddFamilies(out, zmu7, zmu9);
    AddDin(out, zmu7.list(), din.list());
    return out;
}

}  // namespace zmu::reference
