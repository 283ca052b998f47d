#include "predefined.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "zmu/wire/gcncp.h"

namespace zmu::compiler {

namespace {

using V = ValueType;

struct SystemVariable {
    const char* name;
    V type;
    std::int32_t offset;  // in the task's system-variable area
    bool readOnly;
};

// The system variables of the task's common parameters, as the record's own table names them.
constexpr auto kSystemVariables = [] {
    namespace wire = zmu::wire;
    std::array<SystemVariable, wire::kGcncpSysVars.size()> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const wire::GcncpSysVar& var = wire::kGcncpSysVars[i];
        rows[i] = {var.name.data(), var.type == wire::SysVarType::Double ? V::Double : V::Integer,
                   static_cast<std::int32_t>(var.offset), var.readonly};
    }
    return rows;
}();

// The letters a DIN 66025 program uses for system variables.
constexpr SystemVariable kDinAliases[] = {
    {"F", V::Double, 8, false},  {"FF", V::Double, 16, false}, {"I", V::Double, 32, false},
    {"J", V::Double, 40, false}, {"K", V::Double, 48, false},  {"R", V::Double, 352, false},
};

struct Qualifier {
    const char* name;
    V type;
    std::int32_t read;
    std::int32_t write;  // 208: not possible
};

constexpr Qualifier kQualifiers[] = {
    {"an", V::Axis, 208, 208},          {"rp", V::Double, 182, 7},
    {"aux", V::Double, 230, 106},       {"dp", V::Double, 183, 8},
    {"dvoffset", V::Double, 2089, 2087}, {"tp", V::Double, 184, 128},
    {"ptp", V::Double, 2064, 208},      {"dv", V::Double, 185, 208},
    {"rv", V::Double, 2000, 208},       {"poserr", V::Double, 2001, 208},
    {"jac", V::Double, 198, 2},         {"jerkrel", V::Double, 236, 116},
    {"jerk", V::Double, 237, 118},      {"jvl", V::Double, 199, 3},
    {"jtvl", V::Double, 200, 4},        {"hac", V::Double, 201, 5},
    {"hvl", V::Double, 202, 6},         {"jovr", V::Double, 218, 79},
    {"sll", V::Double, 219, 87},        {"slr", V::Double, 220, 89},
    {"ipw", V::Double, 221, 91},        {"mpe", V::Double, 222, 93},
    {"sdec", V::Double, 223, 95},       {"gf", V::Double, 224, 97},
    {"slsp", V::Double, 2055, 2053},    {"lp", V::Double, 225, 101},
    {"mdvel", V::Double, 2024, 2022},   {"vberror", V::Double, 2122, 2120},
    {"gfaux", V::Double, 2068, 2069},   {"dpoffset", V::Double, 2032, 2030},
    {"backlash", V::Double, 2080, 2078}, {"effradius", V::Double, 2036, 2038},
    {"maxvel", V::Double, 2029, 2025},  {"maxacc", V::Double, 2035, 2033},
    {"pprev", V::Double, 2041, 208},    {"zerooffset", V::Double, 2050, 2051},
    {"ain0", V::Integer, 226, 208},     {"ain1", V::Integer, 227, 208},
    {"ain2", V::Integer, 228, 208},     {"ain3", V::Integer, 229, 208},
    {"gcr", V::Integer, 2002, 2008},    {"specfunc", V::Integer, 2003, 2016},
    {"cflags", V::Integer, 2047, 2046}, {"mcis", V::Integer, 2025, 208},
    {"kp", V::Double, 170, 176},        {"ki", V::Double, 171, 177},
    {"kd", V::Double, 172, 178},        {"kpl", V::Double, 173, 179},
    {"kfca", V::Double, 174, 180},      {"kfcv", V::Double, 175, 181},
    {"cv", V::Double, 249, 247},        {"mcp", V::Integer, 197, 69},
    {"axst", V::Integer, 186, 208},     {"axstb", V::Boolean, 187, 208},
    {"lsm", V::Integer, 189, 208},      {"sf", V::Integer, 249, 247},
    {"digo", V::Integer, 195, 10},      {"digob", V::Boolean, 196, 11},
};

constexpr Qualifier kIndexedQualifiers[] = {
    {"varint", V::Integer, 3006, 3007},
    {"vardbl", V::Double, 3008, 3009},
};

// Qualifiers of the ZMU-7 family (model codes 1, 4, 16, 32).
constexpr Qualifier kZmu7Qualifiers[] = {
    {"digi", V::Integer, 190, 108}, {"digib", V::Boolean, 191, 208},
    {"ifs", V::Integer, 192, 107},  {"ifsb", V::Boolean, 193, 208},
    {"epc", V::Integer, 194, 208},  {"lpndx", V::Double, 231, 110},
};

// Qualifiers of the ZMU-9 family (model codes 2, 8).
constexpr Qualifier kZmu9Qualifiers[] = {
    {"asmi", V::Integer, 190, 108},  {"asmib", V::Boolean, 191, 208},
    {"asms", V::Integer, 192, 107},  {"asmsb", V::Boolean, 193, 208},
    {"asmepc", V::Integer, 194, 208}, {"asmo", V::Integer, 195, 10},
    {"asmob", V::Boolean, 196, 11},  {"lpndx", V::Double, 231, 208},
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

struct Led {
    const char* name;
    std::int32_t read;
    std::int32_t write;
};
constexpr Led kLeds[] = {
    {"LEDRD", 203, 70}, {"LEDYL", 204, 71}, {"LEDGN", 205, 72}, {"IRQPC", 206, 143}};

// Built-in functions of doubles, called as operator instruction 12 with their code.
struct DoubleFunction {
    const char* name;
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

class Filler {
public:
    Filler(Compilation& session, bool acceptAll)
        : session_(session), list_(session.symbols().Predefined()), acceptAll_(acceptAll) {}

    bool Add(std::unique_ptr<IdentName> symbol) {
        if (!ok_) return false;
        IdentName* node = session_.symbols().Insert(list_, std::move(symbol));
        if (node == nullptr) return Fail(kErrOutOfMemory);
        // With both families accepted, a name of both stays as the first family defined it.
        if ((list_.flags & List::kDuplicate) && !acceptAll_) return Fail(kErrDuplicateIdentifier);
        return true;
    }

    bool SystemVariables(const SystemVariable* first, const SystemVariable* last) {
        for (; first != last; ++first) {
            auto v = std::make_unique<CVars>(first->name, SymbolKind::SystemVariable,
                                             first->type, first->offset);
            v->readOnly = first->readOnly;
            if (!Add(std::move(v))) return false;
        }
        return true;
    }

    bool Qualifiers(const Qualifier* first, const Qualifier* last) {
        for (; first != last; ++first)
            if (!Add(std::make_unique<AxisQualifier>(first->name, first->type,
                                                     NcOpCode{first->read, first->write})))
                return false;
        return true;
    }

    // A numbered family (CI0 to CI999) enters the list name by name as a program uses it.
    void Numbered(std::string_view prefix, std::int32_t count, SymbolKind kind, V type) {
        list_.AddNumbered(prefix, count, kind, type);
    }

private:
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
    return limit > 0 && limit < count ? limit : count;
}

bool FillPredefined(Compilation& session, const PredefinedSet& set) {
    Filler f(session, set.acceptAllSystemParameters);
    // Fewer than 256 named symbols of any model and the numbered ones a program names: the
    // index is made once for a typical program instead of growing through every size.
    session.symbols().Predefined().Reserve(kPredefinedRoom);
    const bool zmu7 =
        set.acceptAllSystemParameters || (set.model & sysdata::kModelsZmu7Family) != 0;
    const bool zmu9 =
        set.acceptAllSystemParameters || (set.model & sysdata::kModelsZmu9Family) != 0;

    if (!f.SystemVariables(kSystemVariables.data(),
                           kSystemVariables.data() + kSystemVariables.size()) ||
        !f.Add(std::make_unique<CVars>("CLOCK", SymbolKind::Clock, V::Integer)) ||
        !f.Add(std::make_unique<CVars>("SCNTR", SymbolKind::ScannerCounter, V::Integer)) ||
        !f.Add(std::make_unique<CVars>("$DummyMoveId$", SymbolKind::DinMoveId, V::Double)) ||
        !f.Qualifiers(std::begin(kQualifiers), std::end(kQualifiers)))
        return false;
    for (const Qualifier& q : kIndexedQualifiers)
        if (!f.Add(std::make_unique<AxisQualifierNdx>(q.name, q.type, NcOpCode{q.read, q.write})))
            return false;
    for (const Led& led : kLeds)
        if (!f.Add(std::make_unique<LEDVars>(led.name, NcOpCode{led.read, led.write}))) return false;
    if (!f.Add(CConst::Boolean("TRUE", true)) || !f.Add(CConst::Boolean("FALSE", false)))
        return false;
    for (const DoubleFunction& fn : kDoubleFunctions)
        if (!f.Add(std::make_unique<CFunction>(fn.name, V::Double, fn.parameters, fn.code,
                                               CallForm::Operator, V::Double,
                                               fn.parameters > 1 ? V::Double : V::None)))
            return false;
    for (const OpcodeBuiltin& b : kOpcodeBuiltins) {
        std::unique_ptr<IdentName> symbol;
        if (b.result == V::None)
            symbol = CProcedure::Builtin(b.name, b.parameters, b.opcode, CallForm::Opcode, b.param0,
                                         b.param1);
        else
            symbol = std::make_unique<CFunction>(b.name, b.result, b.parameters, b.opcode,
                                                 CallForm::Opcode, b.param0, b.param1);
        if (!f.Add(std::move(symbol))) return false;
    }
    if (set.din && !f.Add(std::make_unique<CDinProc>("G04", 1, op::Dwell, CallForm::Opcode,
                                                     V::Double)))
        return false;
    if (!f.Add(std::make_unique<CVars>("CI", SymbolKind::CommonArray, V::Integer)) ||
        !f.Add(std::make_unique<CVars>("CD", SymbolKind::CommonArray, V::Double)) ||
        !f.Add(std::make_unique<CVars>("SysVarInt", SymbolKind::SystemVariableArray, V::Integer)) ||
        !f.Add(std::make_unique<CVars>("SysVarDbl", SymbolKind::SystemVariableArray, V::Double)))
        return false;
    const std::int32_t users = UserVariableCount(set.model, set.userVariableLimit);
    f.Numbered("CI", users, SymbolKind::IndexedCommon, V::Integer);
    f.Numbered("CD", users, SymbolKind::IndexedCommon, V::Double);
    if (zmu7) {
        if (!f.Qualifiers(std::begin(kZmu7Qualifiers), std::end(kZmu7Qualifiers))) return false;
        for (const NumberedSet& n : kZmu7BusVariables)
            f.Numbered(n.prefix, n.count, n.kind, V::Integer);
    }
    if (zmu9 && !f.Qualifiers(std::begin(kZmu9Qualifiers), std::end(kZmu9Qualifiers)))
        return false;
    if (set.din && !f.SystemVariables(std::begin(kDinAliases), std::end(kDinAliases)))
        return false;
    return true;
}

}  // namespace zmu::compiler
