/*
 * Exercises the symbol tables of a compile session: entering names, refusing duplicates, looking
 * names up, giving out data addresses and dropping scopes. The usual path is to insert untyped
 * variables into the current scope and then let a later Assign call give the waiting ones their
 * kind, type and address, so the order of calls decides the numbers expected here. Results are
 * read from returned pointers, the flags of a list and the session's messages. The tests at the
 * end need no fixture and cover type mapping, a large index, name keys and parameter lists.
 */
#include "symbols.h"

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support.h"

namespace zmu::compiler {
namespace {

using testing::MessageCodes;
using testing::TempDir;

// gtest builds a new fixture object for each test, so tables, messages and code position do not
// carry over from one test to the next.
class SymbolsTest : public ::testing::Test {
  protected:
    // Check mode is enough for tests that look only at tables and messages. A test that needs an
    // output file ends this session and begins another in Compile mode.
    void SetUp() override {
        ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
        auto& pre = symbols().Predefined();
        symbols().Insert(
            pre, std::make_unique<CVars>("TRAC", SymbolKind::SystemVariable, ValueType::Double, 0));
        symbols().Insert(
            pre, std::make_unique<AxisQualifier>("rp", ValueType::Double, NcOpCode{182, 7}));
    }
    void TearDown() override { session.End(false); }

    SymbolTables& symbols() { return session.symbols(); }
    // Enters a variable with no kind, type or address yet. Insert hands back the entry already
    // present when the name is a duplicate, so the result is the new variable only for a name that
    // is new to the scope.
    CVars* Var(std::string_view name) {
        return symbols().Insert(symbols().Current(), std::make_unique<CVars>(name))->AsVars();
    }
    // Assigning at once, before another name is entered, puts each axis variable in a group of its
    // own. Two calls therefore give rising addresses, 0 and then 4, where one shared group would
    // give them in reverse.
    CVars* AxisVariable(std::string_view name) {
        CVars* v = Var(name);
        symbols().Assign(symbols().Current(), SymbolKind::AxisVariable, ValueType::Integer);
        return v;
    }

    Compilation session;
};

TEST_F(SymbolsTest, PredefinedNamesCollideInAnyCase) {
    List& scope = symbols().Scope(0);
    // The insertion goes to the global scope but meets the predefined entry. The existing entry
    // comes back, the flag is set on the scope that was asked, and that scope stays empty.
    IdentName* hit = symbols().Insert(scope, std::make_unique<CVars>("Trac"));
    EXPECT_TRUE(scope.flags & List::kDuplicate);
    EXPECT_EQ(hit->Name(), "TRAC");
    EXPECT_EQ(scope.Size(), 0u);
    EXPECT_EQ(session.errors().Count(), 0);  // the caller reports 4

    // Predefined names are found in any case, declared ones only exactly.
    EXPECT_EQ(symbols().Lookup("trac", ' '), hit);
    CVars* x = Var("x");
    CVars* bigX = Var("X");
    // The flag describes the latest insertion only: it was set by Trac above and is cleared again
    // by these successful ones.
    EXPECT_FALSE(scope.flags & List::kDuplicate);
    EXPECT_NE(x, bigX);
    EXPECT_EQ(symbols().Lookup("x", ' '), x);
    EXPECT_EQ(symbols().Lookup("X", ' '), bigX);
    Var("y");
    EXPECT_EQ(symbols().Lookup("Y", ' '), nullptr);
    // Passing false makes Find ignore case, so Y reaches the entry y that Lookup has just missed.
    // FindKind, below, compares with case and also wants the kind to match.
    EXPECT_EQ(scope.Find("Y", false)->Name(), "y");
    EXPECT_EQ(scope.Find("Z", false), nullptr);
    EXPECT_TRUE(scope.flags & List::kSearchFailed);
    EXPECT_EQ(scope.FindKind("x", SymbolKind::Untyped), x);
    EXPECT_EQ(scope.FindKind("x", SymbolKind::Label), nullptr);
    EXPECT_EQ(scope.FindKind("Y", SymbolKind::Untyped), nullptr);
}

TEST_F(SymbolsTest, RedeclarationRules) {
    List& scope = symbols().Scope(0);
    // Each case owns its two nodes until they are moved into Insert, so the loop takes the cases
    // by non-const reference and can run each one only once.
    struct Case {
        const char* what;
        std::unique_ptr<IdentName> first;
        std::unique_ptr<IdentName> second;
        bool duplicate;
        // Messages that Insert itself reports. An empty list with duplicate set means that only
        // the flag is raised and the message is left to the caller.
        std::vector<std::int32_t> codes;
    };
    std::vector<Case> cases;
    cases.push_back({"label twice",
                     std::make_unique<CVars>("L1", SymbolKind::Label),
                     std::make_unique<CVars>("L1", SymbolKind::Label),
                     true,
                     {}});
    cases.push_back(
        {"variable, then procedure",
         std::make_unique<CVars>("v", SymbolKind::Variable, ValueType::Integer),
         std::make_unique<CProcedure>("v", ValueType::None, 0, DeclarationState::Declaring),
         true,
         {kErrDifferentParameters}});
    cases.push_back(
        {"procedure defined twice",
         std::make_unique<CProcedure>("p", ValueType::None, 1, DeclarationState::Defined),
         std::make_unique<CProcedure>("p", ValueType::None, 1, DeclarationState::Declaring),
         true,
         {}});
    cases.push_back(
        {"forward, other parameter count",
         std::make_unique<CProcedure>("q", ValueType::None, 2, DeclarationState::Forward),
         std::make_unique<CProcedure>("q", ValueType::None, 3, DeclarationState::Declaring),
         true,
         {kErrDifferentParameters}});
    for (Case& c : cases) {
        // A new session per case empties the message list and the scope, so the codes compared
        // below come from this case alone.
        session.End(false);
        ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
        IdentName* first = symbols().Insert(scope, std::move(c.first));
        IdentName* again = symbols().Insert(scope, std::move(c.second));
        // On a refused redeclaration the first node stays in the list and is what the caller gets,
        // so pointers taken earlier remain valid.
        EXPECT_EQ(again, first) << c.what;
        EXPECT_EQ(bool(scope.flags & List::kDuplicate), c.duplicate) << c.what;
        EXPECT_EQ(MessageCodes(session), c.codes) << c.what;
    }
}

TEST_F(SymbolsTest, ForwardProcedureTakesTheAddressOfItsDefinition) {
    List& scope = symbols().Scope(0);
    auto* p = symbols()
                  .Insert(scope, std::make_unique<CProcedure>("p", ValueType::None, 2,
                                                              DeclarationState::Forward))
                  ->AsProcedure();
    // Eight bytes move the code position from 0 to 8. The definition inserted next must store that
    // position in the forward entry, since p itself is kept and not replaced.
    session.emitter().Block("12345678", 8);  // the definition comes later in the code
    IdentName* again = symbols().Insert(
        scope, std::make_unique<CProcedure>("p", ValueType::None, 2, DeclarationState::Declaring));
    EXPECT_EQ(again, p);
    EXPECT_FALSE(scope.flags & List::kDuplicate);
    EXPECT_EQ(p->codeAddress, 8);
    // Once defined, a further definition is a duplicate.
    symbols().Insert(
        scope, std::make_unique<CProcedure>("p", ValueType::None, 2, DeclarationState::Declaring));
    // Completing the forward entry changed its state, so the same insertion that was accepted a
    // moment ago is now refused.
    EXPECT_TRUE(scope.flags & List::kDuplicate);
    EXPECT_TRUE(session.errors().Ok());
}

TEST_F(SymbolsTest, DataAddressesNewestFirstInGroupsInSourceOrder) {
    // VAR a, b: INTEGER; d: DOUBLE; in a two-axis system.
    CVars* axis1 = AxisVariable("X");
    CVars* axis2 = AxisVariable("Y");
    CVars* a = Var("a");
    CVars* b = Var("b");
    // The return value is the number of variables assigned. It is 2 because the axis variables
    // already have a kind and are passed over; only a and b were still untyped.
    EXPECT_EQ(symbols().Assign(symbols().Current(), SymbolKind::Variable, ValueType::Integer), 2);
    CVars* d = Var("d");
    symbols().Assign(symbols().Current(), SymbolKind::Variable, ValueType::Double);
    CVars* e = Var("e");
    CVars* f = Var("f");
    symbols().Assign(symbols().Current(), SymbolKind::Variable, ValueType::Double);
    EXPECT_EQ(axis1->address, 0);
    EXPECT_EQ(axis2->address, 4);
    // Within one Assign call the newest entry comes first: b gets 8 and a gets 12, four bytes per
    // INTEGER. The next group starts at 16 with d, eight bytes for a DOUBLE, then f at 24 and e at
    // 32, which leaves 40 as the next free address.
    EXPECT_EQ(b->address, 8);
    EXPECT_EQ(a->address, 12);
    EXPECT_EQ(d->address, 16);
    EXPECT_EQ(f->address, 24);  // the DOUBLE inserted last gets the lower address
    EXPECT_EQ(e->address, 32);
    EXPECT_EQ(symbols().Current().nextAddress, 40);
    EXPECT_EQ(a->kind, SymbolKind::Variable);
    EXPECT_EQ(d->type, ValueType::Double);
}

TEST_F(SymbolsTest, ParametersTakeAddressesInDeclarationOrder) {
    symbols().OpenProcedureScope();
    CVars* p1 = Var("p1");
    CVars* p2 = Var("p2");
    CVars* p3 = Var("p3");
    // A count of 2 selects the two newest untyped entries, p2 and p3, and leaves p1 waiting.
    // Unlike Assign, the addresses inside the group follow declaration order: p2 at 0, p3 at 8.
    // The older p1 is served by the next call and continues at 16.
    ASSERT_TRUE(
        symbols().AssignParams(symbols().Current(), SymbolKind::Variable, ValueType::Double, 2));
    EXPECT_EQ(p1->kind, SymbolKind::Untyped);
    EXPECT_EQ(p2->address, 0);
    EXPECT_EQ(p3->address, 8);
    ASSERT_TRUE(
        symbols().AssignParams(symbols().Current(), SymbolKind::Variable, ValueType::Integer, 1));
    EXPECT_EQ(p1->address, 16);
    EXPECT_EQ(p1->level, 1);
    // No untyped entry is left for the requested count of 1, so the call fails and reports the
    // error instead of assigning a parameter twice.
    EXPECT_FALSE(
        symbols().AssignParams(symbols().Current(), SymbolKind::Variable, ValueType::Integer, 1));
    EXPECT_EQ(MessageCodes(session), std::vector<std::int32_t>{kErrParameterInit});
}

TEST_F(SymbolsTest, FunctionNameIsResultOrRecursiveCall) {
    // The function goes into the global scope before the procedure scope opens, so the local f of
    // the same name is a separate entry and no duplicate.
    auto* f = symbols().Insert(
        symbols().Scope(0),
        std::make_unique<CProcedure>("f", ValueType::Integer, 0, DeclarationState::Declaring));
    symbols().OpenProcedureScope();
    CVars* result = Var("f");
    symbols().Assign(symbols().Current(), SymbolKind::Variable, ValueType::Integer);
    // The mark tells Lookup that this local stands for the function's result. The second argument
    // of Lookup is the character after the name: with '(' the search passes over the marked entry
    // and reaches the function outside.
    result->resultMark = 1;
    EXPECT_EQ(symbols().Lookup("f", ':'), result);  // f := ...
    EXPECT_EQ(symbols().Lookup("f", '('), f);       // f(...)
    symbols().CloseProcedureScope();
    EXPECT_EQ(symbols().Lookup("f", ':'), f);
}

TEST_F(SymbolsTest, ProcedureScopeIsDroppedAtItsEnd) {
    Var("g");
    symbols().OpenProcedureScope();
    CVars* local = Var("local");
    EXPECT_EQ(symbols().Lookup("local", ' '), local);
    EXPECT_NE(symbols().Lookup("g", ' '), nullptr);  // globals stay visible
    symbols().CloseProcedureScope();
    EXPECT_EQ(symbols().Lookup("local", ' '), nullptr);
    EXPECT_EQ(symbols().Level(), 0);
}

TEST_F(SymbolsTest, RepeatedSearchesFollowEveryChangeOfTheLists) {
    // The same name searched again after each change that could alter its answer: a
    // declaration in an inner scope hides the global one, a predefined name declared later
    // wins over a variable, and cleared lists answer nothing (never a dropped node).
    CVars* global = Var("a");
    CVars* b = Var("b");
    // The first search may leave a remembered answer and the second may be served from it. Both
    // must agree, and the caller then compares the result with what the lists hold now.
    auto twice = [this](std::string_view name) {
        IdentName* first = symbols().Lookup(name, ' ');
        EXPECT_EQ(symbols().Lookup(name, ' '), first) << name;
        return first;
    };
    EXPECT_EQ(twice("a"), global);
    symbols().OpenProcedureScope();
    EXPECT_EQ(twice("a"), global);
    CVars* local = Var("a");
    EXPECT_EQ(twice("a"), local);
    symbols().CloseProcedureScope();
    EXPECT_EQ(twice("a"), global);
    symbols().OpenProcedureScope();
    EXPECT_EQ(twice("a"), global);
    // A failed search is repeated as well, because the A declared next has to replace a remembered
    // miss.
    EXPECT_EQ(twice("A"), nullptr);  // variables are found with case
    CVars* upper = Var("A");
    EXPECT_EQ(twice("A"), upper);
    EXPECT_EQ(twice("a"), global);
    symbols().CloseProcedureScope();
    EXPECT_EQ(twice("b"), b);
    // The variable b still exists and matches exactly, yet the predefined B must win from now on,
    // so an insertion into the predefined list has to invalidate answers found in other scopes.
    IdentName* predefined = symbols().Insert(
        symbols().Predefined(),
        std::make_unique<CVars>("B", SymbolKind::SystemVariable, ValueType::Integer, 4));
    EXPECT_EQ(twice("b"), predefined);
    // Clearing the scope drops the variables a and b, so their pointers are not used again. The
    // predefined B survives until Reset empties that list too.
    symbols().Scope(0).Clear();
    EXPECT_EQ(twice("a"), nullptr);
    EXPECT_EQ(twice("b"), predefined);
    symbols().Reset();
    EXPECT_EQ(twice("b"), nullptr);
}

TEST_F(SymbolsTest, RememberedSearchesTellLongAndSimilarNamesApart) {
    // Names alike in their first 8 or 16 characters, in case only, or one character longer
    // than a key's words: each search, first and repeated, finds its own entry.
    const std::vector<std::string> names = {
        "abcdefgh",          "abcdefgi",          "abcdefghX",
        "abcdefghijklmnop",  "abcdefghijklmnoq",  "Abcdefghijklmnop",
        "abcdefghijklmnopq", "abcdefghijklmnopr", "abcdefghijklmnopqr",
    };
    std::vector<CVars*> vars;
    for (const std::string& name : names) vars.push_back(Var(name));
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(symbols().Lookup(names[i], ' '), vars[i]) << names[i];
            // A caller that has already built the key can pass it along; both forms must reach the
            // same entry.
            EXPECT_EQ(symbols().Lookup(names[i], MakeNameKey(names[i]), ' '), vars[i]) << names[i];
        }
        // The key is the same in either case, so a matching key alone is not enough: the spelling
        // has to be compared too. In the second name the differing letter is the 17th, beyond the
        // characters held in the key's words.
        EXPECT_EQ(symbols().Lookup("ABCDEFGH", ' '), nullptr);
        EXPECT_EQ(symbols().Lookup("abcdefghijklmnopQ", ' '), nullptr);
    }
}

TEST_F(SymbolsTest, FieldBusVariablesShareTheirDescriptor) {
    session.End(false);
    TempDir dir;
    ASSERT_TRUE(session.Begin(CompileMode::Compile, 3));
    OutputSpec out;
    out.path = dir.Path("bus.cnc");
    ASSERT_TRUE(session.emitter().Open(out));
    CVars* x = Var("x");
    CVars* y = Var("y");
    FieldBusDescriptor d;
    d.access = 2;
    d.dataType = 4;
    d.bus = 600;
    d.device = 1;
    d.index = 3;
    // The parser writes the jump over the descriptor and the descriptor (ParserTest,
    // FieldBusVariables); the variables take the descriptor's address.
    ASSERT_TRUE(symbols().AssignBusVars(symbols().Current(), SymbolKind::FieldBusVariable,
                                        ValueType::Double, d, 1544));
    // Both variables get the same address, the one passed in, and the image keeps its 1536 bytes:
    // assigning them emits no code and reserves no data per variable.
    EXPECT_EQ(x->address, 1544);
    EXPECT_EQ(y->address, 1544);
    EXPECT_EQ(session.emitter().Image().size(), 1536u);

    // INTEGER at an R address is refused.
    Var("z");
    // The descriptor still has data type 4, which stands for DOUBLE, so an INTEGER declaration
    // does not fit it.
    EXPECT_FALSE(symbols().AssignBusVars(symbols().Current(), SymbolKind::FieldBusVariable,
                                         ValueType::Integer, d, 1544));
    EXPECT_EQ(MessageCodes(session), std::vector<std::int32_t>{kErrInvalidDataTypeCombination});
}

TEST(FieldBusTypes, ByDataTypeLetter) {
    EXPECT_EQ(FieldBusValueType(4), ValueType::Double);   // R
    EXPECT_EQ(FieldBusValueType(5), ValueType::Single);   // S
    EXPECT_EQ(FieldBusValueType(7), ValueType::Boolean);  // X
    EXPECT_EQ(FieldBusValueType(9), ValueType::Int64);    // L
    for (int other : {1, 2, 3, 6}) EXPECT_EQ(FieldBusValueType(other), ValueType::Integer);
}

TEST(SymbolIndex, ManyNamesStayFindable) {
    Compilation session;
    ASSERT_TRUE(session.Begin(CompileMode::Check, 3));
    List& pre = session.symbols().Predefined();
    // The loop number is stored as the address, so a lookup that lands on a wrong entry shows up
    // as a wrong number.
    for (int i = 0; i < 2500; ++i)
        ASSERT_NE(session.symbols().Insert(pre, std::make_unique<CVars>("CI" + std::to_string(i),
                                                                        SymbolKind::IndexedCommon,
                                                                        ValueType::Integer, i)),
                  nullptr);
    EXPECT_EQ(pre.Size(), 2500u);
    // Steps of 7 sample the whole range, from 0 up to the last entry, 2499. The lower-case
    // spelling also makes every search depend on folding case.
    for (int i = 0; i < 2500; i += 7) {
        IdentName* s = session.symbols().Lookup("ci" + std::to_string(i), ' ');
        ASSERT_NE(s, nullptr) << i;
        EXPECT_EQ(s->AsVars()->address, i);
    }
    EXPECT_EQ(session.symbols().Lookup("CI2500", ' '), nullptr);
    // A second insertion in another case is a duplicate of the first.
    session.symbols().Insert(pre, std::make_unique<CVars>("ci17"));
    EXPECT_TRUE(pre.flags & List::kDuplicate);
    EXPECT_EQ(pre.Size(), 2500u);
    session.End(false);
}

// A name's key from its text and from memory read beyond the name agree, and the key (and
// the hash) is the same for every spelling of the name in either case.
TEST(NameKeys, LoadedAndSpelledNamesAgree) {
    const std::string chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    // The fixed seed gives the same names on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int n = 0; n < 2000; ++n) {
        // Lengths run from 1 to 40, which covers names that fit the key's words and names that do
        // not.
        const std::size_t length = 1 + n % 40;
        std::string text;  // the name and 16 characters after it
        // The 16 extra characters keep a read past the name inside the string. They are random, so
        // a key that let them in would differ from the one made from the name alone.
        for (std::size_t i = 0; i < length + 16; ++i) text += chars[random() % chars.size()];
        const std::string name = text.substr(0, length);
        const NameKey key = MakeNameKey(name);
        EXPECT_EQ(key.length, length);
        // MakeShortNameKey is called only for names that fit into the words.
        if (length <= NameKey::kWordChars) {
            const NameKey loaded = MakeShortNameKey(text.data(), length);
            EXPECT_EQ(loaded.word[0], key.word[0]) << name;
            EXPECT_EQ(loaded.word[1], key.word[1]) << name;
            EXPECT_EQ(loaded.key, key.key) << name;
            EXPECT_EQ(loaded.length, length);
            char spelled[NameKey::kWordChars] = {};
            std::memcpy(spelled, key.word, sizeof spelled);
            // The words keep the name as written, case included, while the key value compared
            // below ignores case.
            EXPECT_EQ(std::string_view(spelled, length), name);
        }
        std::string upper = name, lower = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(MakeNameKey(upper).key, key.key) << name;
        EXPECT_EQ(MakeNameKey(lower).key, key.key) << name;
        EXPECT_EQ(NameHash(lower), key.Hash()) << name;
        // One character more, or one other character, makes another key.
        EXPECT_NE(MakeNameKey(name + "a").key, key.key) << name;
        std::string other = name;
        // The replacement is '_' or, where that already stands, '0'. Neither has an upper or lower
        // form, so the changed name never differs in case only.
        other[n % length] = other[n % length] == '_' ? '0' : '_';
        EXPECT_NE(MakeNameKey(other).key, key.key) << name;
    }
}

TEST(ParamTypes, PushAndCheck) {
    ParamTypeList params;
    for (int i = 0; i < kMaxParameters; ++i) EXPECT_TRUE(params.Push(ValueType::Integer));
    // The limit is 19 parameters. Push refuses one more and leaves the list as it was, which is
    // why position 19 fails below.
    EXPECT_FALSE(params.Push(ValueType::Integer));  // a 20th parameter
    // Positions count from 0, so 18 is the last one filled. A wrong type and a position past the
    // end both give false.
    EXPECT_TRUE(params.Check(ValueType::Integer, 18));
    EXPECT_FALSE(params.Check(ValueType::Double, 0));
    EXPECT_FALSE(params.Check(ValueType::Integer, 19));
}

}  // namespace
}  // namespace zmu::compiler
