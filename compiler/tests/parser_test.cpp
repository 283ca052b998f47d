// The QPL parser as table tests: source → code of the main program, or source → error code and
// line. Every program that compiles also passes the task code verifier (compile_support.h).
//
// The programs run on two axes, X at data offset 0 and Y at 4, for a ZMU-7100 unless a case
// says otherwise. The main program's code starts at 1536 with START, its RESERVE (8 bytes) and
// BEGIN (4 bytes), so the first statement lies at 1552.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

#include "compile_support.h"
#include "instruction_words.h"
#include "parser.h"
#include "predefined.h"

namespace zmu::compiler {
namespace {

using testing::Body;
using testing::Compiled;
using testing::CompileFixture;
using testing::CompileSetup;
using testing::Listing;

struct CodeCase {
    const char* name;
    const char* declarations;
    const char* body;
    const char* code;  // the main program's statements
};

struct ErrorCase {
    const char* name;
    const char* source;
    std::int32_t code;
    std::int32_t line;
};

class ParserTest : public CompileFixture {
  protected:
    void RunCodeCases(std::initializer_list<CodeCase> cases, const CompileSetup& setup = {}) {
        for (const CodeCase& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(BodyOf(c.declarations, c.body, setup), c.code);
        }
    }
    void RunErrorCases(std::initializer_list<ErrorCase> cases, const CompileSetup& setup = {}) {
        for (const ErrorCase& c : cases) {
            SCOPED_TRACE(c.name);
            const Compiled result = Compile(c.source, setup);
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.FirstCode(), c.code) << (result.texts.empty() ? "" : result.texts[0]);
            EXPECT_EQ(result.FirstLine(), c.line);
            EXPECT_TRUE(result.bytes.empty()) << "a failed compile leaves no file";
        }
    }
};

// i 12, n 8, e 16, d 24, b 32, t 36, s 40.
constexpr const char* kVars = "VAR i, n: INTEGER; d, e: DOUBLE; b: BOOLEAN; t: TIMER; s: SINGLE;";

// ---------------------------------------------------------------------------------------------
// Declarations and program structure

TEST_F(ParserTest, DataLayout) {
    // Axis variables first, then each group last name first, groups in source order.
    const Compiled c =
        Compile("VAR a, b: INTEGER; d: DOUBLE;\nBEGIN\n a := 1; b := 2; d := 3;\nEND.\n");
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(Listing(c.file), "10; 1 24; 8; 14 1; 24 12; 14 2; 24 8; 16 3; 32 16; 11");

    // A program with no data area at all (no axes, no variables) reserves nothing.
    CompileSetup none;
    none.axisNames.clear();
    const Compiled empty = Compile("BEGIN\n STOP;\nEND.\n", none);
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(Listing(empty.file), "10; 8; 105; 11");
}

TEST_F(ParserTest, Constants) {
    RunCodeCases({
        {"integer, double, hexadecimal",
         "CONST A = -5; B = 2.5e1; H = $FF; "
         "VAR i: INTEGER; d: DOUBLE;",
         "i := A; d := B; i := H;", "14 -5; 24 8; 16 25; 32 12; 14 255; 24 8"},
        {"integer constant as double", "CONST K = 3; VAR d: DOUBLE;", "d := K;", "16 3; 32 8"},
        {"Pi", "VAR d: DOUBLE;", "d := Pi;", "16 3.141592653589793; 32 8"},
        {"TRUE and FALSE", "VAR b: BOOLEAN;", "b := TRUE; b := FALSE;", "13 1; 20 8; 13 0; 20 8"},
    });
    RunErrorCases({
        {"constant of a constant", "CONST A = 1;\n C = A;\nBEGIN STOP; END.", 31, 2},
        {"plus sign", "CONST A = +1;\nBEGIN STOP; END.", 31, 1},
        {"missing =", "CONST A 1;\nBEGIN STOP; END.", 90, 1},
        {"no name", "CONST ;\nBEGIN STOP; END.", 2, 1},
        {"twice", "CONST A = 1;\nA = 2;\nBEGIN STOP; END.", 4, 2},
    });
}

TEST_F(ParserTest, FieldBusVariables) {
    // x: jump at 1540 over the descriptor at 1548; y: jump at 1576 over the one at 1584.
    const Compiled c = Compile(
        "CONST ECBus = 600; Dev = 1;\n"
        "VAR x: DOUBLE AT %QR 600.1.3.0;\n"
        "    y, z: BOOLEAN AT %IXECBus.Dev.2.7;\n"
        "    w: INT64 AT %IL 1.2.3.4;\n"
        "    d: DOUBLE;\n"
        "BEGIN\n x := 1.5; z := y; d := DOUBLE(w);\nEND.\n");
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(Listing(c.file),
              "10; 3 1576; desc 0 2 4 600 1 3 0; 3 1612; desc 0 1 7 600 1 2 7; "
              "3 1648; desc 0 1 9 1 2 3 4; 1 16; 8; "
              "16 1.5; 163 1548; 166 1584; 167 1584; 171 1620; 170; 32 8; 11");

    RunErrorCases({
        {"R with INTEGER", "VAR x: INTEGER AT %IR 1.2.3.4;\nBEGIN STOP; END.", 3016, 1},
        {"TIMER at an address", "VAR t: TIMER AT %IW 1.2.3.4;\nBEGIN STOP; END.", 3016, 1},
        {"lower-case access", "VAR x: INTEGER AT %iW 1.2.3.4;\nBEGIN STOP; END.", 3010, 1},
        {"unknown data type", "VAR x: INTEGER AT %IZ 1.2.3.4;\nBEGIN STOP; END.", 3011, 1},
        {"no bus", "VAR x: INTEGER AT %IW ;\nBEGIN STOP; END.", 3012, 1},
        {"no point", "VAR x: INTEGER AT %IW 1;\nBEGIN STOP; END.", 94, 1},
        {"no device", "VAR x: INTEGER AT %IW 1.;\nBEGIN STOP; END.", 3013, 1},
        {"no index", "VAR x: INTEGER AT %IW 1.2.;\nBEGIN STOP; END.", 3014, 1},
        {"no subindex", "VAR x: INTEGER AT %IW 1.2.3.;\nBEGIN STOP; END.", 3015, 1},
        {"no percent", "VAR x: INTEGER AT IW 1.2.3.4;\nBEGIN STOP; END.", 95, 1},
        {"no store of INT64", "VAR x: INT64 AT %QL 1.2.3.4;\nBEGIN\n x := 1;\nEND.", 1507, 3},
    });
}

TEST_F(ParserTest, DeclarationErrors) {
    RunErrorCases({
        {"VAR without name", "VAR ;\nBEGIN STOP; END.", 2, 1},
        {"missing colon", "VAR i INTEGER;\nBEGIN STOP; END.", 86, 1},
        {"no type", "VAR i: STRING;\nBEGIN STOP; END.", 12, 1},
        {"missing semicolon", "VAR i: INTEGER\nBEGIN STOP; END.", 85, 2},
        {"duplicate", "VAR i, i: INTEGER;\nBEGIN STOP; END.", 4, 1},
        {"predefined in any case", "VAR\n trac: DOUBLE;\nBEGIN STOP; END.", 4, 2},
        {"axis name", "VAR X: INTEGER;\nBEGIN STOP; END.", 4, 1},
        {"module without name", "MODULE ;\nBEGIN STOP; END.", 84, 1},
        {"module without semicolon", "MODULE m\nBEGIN STOP; END.", 85, 2},
        {"no BEGIN", "VAR i: INTEGER;\nSTOP;\nEND.", 36, 2},
        // Groups of a VAR section go on while names follow.
        {"statement after VAR", "VAR i: INTEGER;\ni := 1;\nEND.", 4, 2},
        {"no END", "BEGIN\n STOP;\n", 37, 2},
        {"no point", "BEGIN\n STOP;\nEND\n", 94, 3},
        {"label list", "LABEL ;\nBEGIN STOP; END.", 2, 1},
        {"empty main block", "BEGIN\nEND.", 2, 2},
    });
    // Declared names are case-sensitive: x beside the axis X is a variable of its own.
    EXPECT_EQ(BodyOf("VAR x: INTEGER; LABEL l1 l2, l3;", "x := 1;"), "14 1; 24 8");
}

TEST_F(ParserTest, Procedures) {
    // The main program jumps over the procedures; ENTER is the entry; parameters come first in
    // the data area, then the function result and the locals.
    const Compiled c = Compile(
        "VAR g: INTEGER;\n"
        "PROCEDURE p(a: INTEGER; v, w: DOUBLE);\n"
        "VAR loc: BOOLEAN;\n"
        "BEGIN\n loc := a > 0; g := a; X.rp := w;\nEND;\n"
        "FUNCTION f(k: INTEGER): DOUBLE;\n"
        "BEGIN\n f := k;\nEND;\n"
        "BEGIN\n p(1, 2, g); g := INTEGER(f(3));\nEND.\n");
    ASSERT_TRUE(c.ok);
    // 1536 START, 1540 RESERVE 12, 1548 JUMP, 1556 p: ENTER, RESERVE 24 (a 0, v 4, w 12,
    // loc 20); 1636 f: ENTER, RESERVE 12 (k 0, result 4).
    EXPECT_EQ(Listing(c.file),
              "10; 1 12; 3 1684; "
              "9; 1 24; 23 0; 14 0; 12 11; 20 20; 23 0; 22 8; 31 12; 44 7 0; 6; "
              "9; 1 12; 23 0; 61; 32 4; 169 4 8; "
              "8; 1 8; 14 1; 16 2; 23 8; 61; 2 28; 0 1556; "
              "1 8; 14 3; 2 12; 0 1640; 66; 24 8; 11");

    RunErrorCases({
        {"nested",
         "PROCEDURE p;\nPROCEDURE q;\nBEGIN STOP; END;\nBEGIN STOP; END;\nBEGIN STOP; END.", 60, 2},
        {"no name", "PROCEDURE ;\nBEGIN STOP; END.", 2, 1},
        {"AT parameter",
         "PROCEDURE p(a: INTEGER AT %IW 1.2.3.4);\nBEGIN STOP; END;\nBEGIN STOP; END.", 193, 1},
        {"function without value",
         "FUNCTION f: INTEGER;\nVAR k: INTEGER;\nBEGIN\n k := f + 1;\nEND;\nBEGIN STOP; END.", 194,
         5},
        {"defined twice",
         "PROCEDURE p;\nBEGIN STOP; END;\nPROCEDURE p;\nBEGIN STOP; END;\nBEGIN STOP; END.", 198,
         3},
        {"no body", "PROCEDURE p;\nSTOP;\nBEGIN STOP; END.", 36, 2},
        {"missing arguments", "PROCEDURE p(a, b: INTEGER);\nBEGIN STOP; END;\nBEGIN\n p(1);\nEND.",
         2075, 4},
        {"too many arguments", "PROCEDURE p(a: INTEGER);\nBEGIN STOP; END;\nBEGIN\n p(1, 2);\nEND.",
         2075, 4},
        {"no parentheses", "PROCEDURE p(a: INTEGER);\nBEGIN STOP; END;\nBEGIN\n p;\nEND.", 88, 4},
        {"wider argument", "PROCEDURE p(a: INTEGER);\nBEGIN STOP; END;\nBEGIN\n p(1.5);\nEND.", 26,
         4},
        {"BOOLEAN for INTEGER",
         "PROCEDURE p(a: INTEGER);\nBEGIN STOP; END;\nBEGIN\n p(1 > 0);\nEND.", 26, 4},
        {"function as statement",
         "FUNCTION f(a: INTEGER): INTEGER;\nBEGIN f := a; END;\nBEGIN\n f(1);\nEND.", 91, 4},
        {"procedure in an expression",
         "VAR i: INTEGER;\nPROCEDURE p;\nBEGIN STOP; END;\nBEGIN\n i := p;\nEND.", 43, 5},
        {"assignment to a procedure", "PROCEDURE p;\nBEGIN STOP; END;\nBEGIN\n p := 1;\nEND.", 43,
         4},
        {"assignment to a function",
         "FUNCTION f: INTEGER;\nBEGIN f := 1; END;\nBEGIN\n f := 1;\nEND.", 85, 4},
    });
}

TEST_F(ParserTest, ParameterLimit) {
    auto heading = [](int count) {
        std::string s = "PROCEDURE p(";
        for (int i = 0; i < count; ++i)
            s += (i > 0 ? "; a" : "a") + std::to_string(i) + ": INTEGER";
        return s + ");\nBEGIN STOP; END;\nBEGIN STOP; END.\n";
    };
    EXPECT_TRUE(Compile(heading(19)).ok);
    const Compiled twenty = Compile(heading(20));
    EXPECT_EQ(twenty.FirstCode(), 199);
}

TEST_F(ParserTest, ForwardDeclarations) {
    // A call before the definition is patched with the entry address at the end.
    const Compiled c = Compile(
        "PROCEDURE q(a: INTEGER); FORWARD;\n"
        "PROCEDURE p;\nBEGIN\n q(2);\nEND;\n"
        "PROCEDURE q(a: INTEGER);\nBEGIN\n STOP;\nEND;\n"
        "BEGIN\n q(1);\nEND.\n");
    ASSERT_TRUE(c.ok);
    // 1548 JUMP; p: 1556 ENTER, 1 8, 14 2, 2 12, 0 q, 6; q: 1596 ENTER, 1 4, 105, 6.
    EXPECT_EQ(Listing(c.file),
              "10; 1 8; 3 1616; 9; 1 8; 14 2; 2 12; 0 1596; 6; 9; 1 4; 105; 6; "
              "8; 1 8; 14 1; 2 12; 0 1596; 11");

    RunErrorCases({
        {"other parameter type",
         "PROCEDURE p(a: INTEGER); FORWARD;\nPROCEDURE p(a: DOUBLE);\nBEGIN STOP; END;\nBEGIN "
         "STOP; END.",
         195, 2},
        {"other count",
         "PROCEDURE p(a: INTEGER); FORWARD;\nPROCEDURE p(a, b: INTEGER);\nBEGIN STOP; END;\nBEGIN "
         "STOP; END.",
         197, 2},
        {"no parameter list",
         "PROCEDURE p(a: INTEGER); FORWARD;\nPROCEDURE p;\nBEGIN STOP; END;\nBEGIN STOP; END.", 197,
         2},
        {"procedure defined as function",
         "PROCEDURE p; FORWARD;\nFUNCTION p: INTEGER;\nBEGIN p := 1; END;\nBEGIN STOP; END.", 197,
         2},
        {"other return type",
         "FUNCTION f: INTEGER; FORWARD;\nFUNCTION f: DOUBLE;\nBEGIN f := 1; END;\nBEGIN STOP; END.",
         196, 2},
        {"never defined", "PROCEDURE p; FORWARD;\nBEGIN\n p;\nEND.", 82, 4},
    });
}

TEST_F(ParserTest, RecursiveFunction) {
    // Inside f, f( calls f and f alone is the result variable.
    const Compiled c = Compile(
        "VAR r: INTEGER;\n"
        "FUNCTION f(k: INTEGER): INTEGER;\n"
        "BEGIN\n IF k <= 1 THEN f := 1; ELSE f := k * f(k - 1);\nEND;\n"
        "BEGIN\n r := f(5);\nEND.\n");
    ASSERT_TRUE(c.ok);
    EXPECT_NE(Listing(c.file).find("23 0; 1 8; 23 0; 14 1; 12 5; 2 12; 0 1556; 12 0; 24 4"),
              std::string::npos)
        << Listing(c.file);
}

TEST_F(ParserTest, EventHandlers) {
    const Compiled c = Compile(
        "PROCEDURE EVEO;\nBEGIN\n STOP;\nEND;\n"
        "PROCEDURE EVCAN; FORWARD;\n"
        "PROCEDURE EVCAN;\nBEGIN\n ABORT;\nEND;\n"
        "BEGIN\n ENEV(EVEO);\nEND.\n");
    ASSERT_TRUE(c.ok);
    // Handlers end with RETEVENT; their entries fill slots 1 and 7 of the event block, also
    // for a handler declared FORWARD (the slot takes the definition's entry).
    EXPECT_EQ(Listing(c.file), "10; 1 8; 3 1580; 9; 105; 7; 9; 106; 7; 8; 103 1; 11");
    EXPECT_EQ(c.file.events[1], 1556);
    EXPECT_EQ(c.file.events[7], 1568);
    for (int e : {0, 2, 3, 4, 5, 6}) EXPECT_EQ(c.file.events[e], 0);

    RunErrorCases({
        {"wrong case", "PROCEDURE Eveo;\nBEGIN STOP; END;\nBEGIN STOP; END.", 191, 1},
    });
}

// ---------------------------------------------------------------------------------------------
// Expressions and assignments

TEST_F(ParserTest, ExpressionTypes) {
    RunCodeCases({
        {"INTEGER widened to DOUBLE", kVars, "d := i + 1;", "23 12; 61; 16 1; 12 4; 32 24"},
        {"comparison under NOT", kVars, "b := NOT (i > 3);", "23 12; 14 3; 12 11; 12 13; 20 32"},
        {"bitwise NOT", kVars, "i := NOT i;", "23 12; 12 12; 24 12"},
        {"precedence", kVars, "i := 2 + 3 * 4;", "14 2; 14 3; 14 4; 12 0; 12 4; 24 12"},
        {"left to right", kVars, "i := 8 - 4 - 2;", "14 8; 14 4; 12 5; 14 2; 12 5; 24 12"},
        {"same precedence", kVars, "i := i MOD 3 SHL 1;", "23 12; 14 3; 12 2; 14 1; 12 17; 24 12"},
        // Operators of higher precedence after a right operand bind to it, in turn, before the
        // operator on its left; one of lower precedence closes every level above its own.
        {"a run of higher precedence", kVars, "i := 1 + 2 * 3 * 4 - 5;",
         "14 1; 14 2; 14 3; 12 0; 14 4; 12 0; 12 4; 14 5; 12 5; 24 12"},
        {"three levels closed at once", kVars, "b := i + 2 * 3 > n - 1;",
         "23 12; 14 2; 14 3; 12 0; 12 4; 23 8; 14 1; 12 5; 12 11; 20 32"},
        {"timer", kVars, "t := CLOCK + 100;", "33; 14 100; 12 19; 24 36"},
        {"timer comparison", kVars, "b := CLOCK > t;", "33; 23 36; 12 21; 20 32"},
        {"SINGLE widened", kVars, "d := s;", "25 40; 64; 32 24"},
        {"INTEGER as SINGLE", kVars, "s := i + 1;", "23 12; 60; 15 1; 12 4; 26 40"},
        {"explicit narrowing", kVars, "i := INTEGER(d * 2);", "31 24; 16 2; 12 0; 66; 24 12"},
        {"BOOLEAN of INTEGER", kVars, "b := BOOLEAN(i);", "23 12; 59; 20 32"},
        {"negative literal", kVars, "i := -5;", "14 -5; 24 12"},
        {"negation", kVars, "d := -i;", "23 12; 61; 12 3; 32 24"},
        {"two conditions", kVars, "b := (i > 1) AND (d < 2.5);",
         "23 12; 14 1; 12 11; 31 24; 16 2.5; 12 8; 12 14; 20 32"},
        {"brackets as parentheses", kVars, "i := [i + 1] * 2;",
         "23 12; 14 1; 12 4; 14 2; 12 0; 24 12"},
        {"PTR", kVars, "i := PTR(i);", "23 12; 2001; 24 12"},
        // A parenthesised group starts with the wanted type of its surroundings.
        {"group widened inside", kVars, "d := (i + 1) * 2.0;",
         "23 12; 61; 16 1; 12 4; 16 2; 12 0; 32 24"},
        // Groups of one depth take their types apart: a later group widened by a DOUBLE
        // leaves an earlier INTEGER group as it was, also when the later groups nest.
        {"groups of one depth", kVars, "b := (i > 1) AND (i + 1.5 > d);",
         "23 12; 14 1; 12 11; 23 12; 61; 16 1.5; 12 4; 31 24; 12 11; 12 14; 20 32"},
        {"nested groups of one depth", kVars,
         "b := ((i > 1) AND (n > 2)) OR ((i + 0.5 > d) AND (n > 3));",
         "23 12; 14 1; 12 11; 23 8; 14 2; 12 11; 12 14; 23 12; 61; 16 0.5; 12 4; 31 24; 12 11; "
         "23 8; 14 3; 12 11; 12 14; 12 15; 20 32"},
    });
}

TEST_F(ParserTest, Operands) {
    RunCodeCases({
        {"axis qualifier", kVars, "X.rp := 10;", "16 10; 50 7 0"},
        {"qualifier read", kVars, "d := Y.dv;", "49 185 4; 32 24"},
        {"BOOLEAN qualifier", kVars, "b := X.axstb.3;", "45 187 0 3; 20 32"},
        {"bit from a constant", "CONST B7 = 7; VAR b: BOOLEAN;", "X.digob.B7 := TRUE;",
         "13 1; 46 11 0 7"},
        {"axis number", kVars, "i := Y.an; X.an := 2;", "23 4; 24 12; 14 2; 24 0"},
        {"system variables", kVars, "TRVL := d; i := ERRORREG;", "31 24; 54 8; 51 332; 24 12"},
        {"PU is copied", kVars, "PU := 2;", "14 2; 52 292; 1 4; 52 288; 1 4; 52 300"},
        {"TU is copied", kVars, "TU := 1;", "14 1; 52 296; 1 4; 52 304"},
        {"numbered user variables", kVars, "CI5 := CI6 + 1; CD7 := 1;",
         "55 6; 14 1; 12 4; 56 5; 16 1; 58 7"},
        {"LED", kVars, "LEDGN := NOT LEDGN;", "35 205; 12 13; 36 72"},
        {"bus variables", kVars, "SR3 := 1; i := IBSCS9;", "14 1; 133 3; 138 9; 24 12"},
        // The index leaves the stack depth when the load or store takes it: no drop remains.
        {"indexed store", kVars, "CI[3] := 5;", "14 3; 14 5; 2005 -1"},
        {"indexed load", kVars, "i := SysVarInt[i + 1];", "23 12; 14 1; 12 4; 2010 -1; 24 12"},
        {"indexed double", kVars, "CD[i] := SysVarDbl[2];", "23 12; 14 2; 2012 -1; 2007 -1"},
        {"indexed qualifier", kVars, "Y.varint[2] := Y.varint[i];",
         "14 2; 23 12; 2020 3006 4; 2021 3007 4"},
        {"indexed in a condition", kVars, "IF CI[1] > 0 THEN i := 1;",
         "14 1; 2004 -1; 14 0; 12 11; 2 4; 4 1616; 14 1; 24 12"},
    });
}

TEST_F(ParserTest, Builtins) {
    RunCodeCases({
        {"common buffer read", kVars, "i := RDCBI(3); d := RDCBI(3);",
         "14 3; 120; 24 12; 14 3; 120; 61; 32 24"},
        {"single read widened", kVars, "d := RDCBS(1);", "14 1; 122; 64; 32 24"},
        {"common buffer write", kVars, "WRCBD(1, i); WRCBI(2, i);",
         "14 1; 23 12; 61; 125; 14 2; 23 12; 121"},
        {"double functions", kVars, "d := POWER(d, 2) + SQRT(i);",
         "31 24; 16 2; 12 40; 23 12; 61; 12 23; 12 4; 32 24"},
        {"wait", kVars, "WT(100); AZO(i);", "14 100; 34; 23 12; 126"},
    });
    RunErrorCases({
        {"wait on a condition", "VAR i: INTEGER;\nBEGIN\n WT(i > 2);\nEND.", 26, 3},
        {"missing argument", "VAR d: DOUBLE;\nBEGIN\n d := POWER(d);\nEND.", 2075, 3},
    });
}

TEST_F(ParserTest, FunctionResults) {
    // A function leaves its declared type, converted like a loaded value.
    const char* decls = "VAR d: DOUBLE;\nFUNCTION f(a: INTEGER): INTEGER;\nBEGIN\n f := a;\nEND;\n";
    EXPECT_EQ(BodyOf(decls, "d := f(1) + 0.5;"), "1 8; 14 1; 2 12; 0 1556; 61; 16 0.5; 12 4; 32 8");
    EXPECT_EQ(BodyOf(decls, "IF f(2) > 0.5 THEN STOP;"),
              "1 8; 14 2; 2 12; 0 1556; 61; 16 0.5; 12 11; 2 4; 4 1676; 105");
}

TEST_F(ParserTest, ExpressionErrors) {
    RunErrorCases({
        {"narrowing", "VAR i: INTEGER; d: DOUBLE;\nBEGIN\n i := d + 1;\nEND.", 26, 3},
        {"SINGLE from DOUBLE", "VAR s: SINGLE; d: DOUBLE;\nBEGIN\n s := d;\nEND.", 26, 3},
        {"BOOLEAN from INTEGER", "VAR b: BOOLEAN; i: INTEGER;\nBEGIN\n b := i;\nEND.", 26, 3},
        {"unknown name", "VAR i: INTEGER;\nBEGIN\n i := zz;\nEND.", 3, 3},
        {"two operators", "VAR i: INTEGER;\nBEGIN\n i := 2 + * 3;\nEND.", 42, 3},
        {"label as value", "VAR i: INTEGER; LABEL l1;\nBEGIN\n l1: i := l1;\nEND.", 42, 3},
        {"empty parentheses", "VAR i: INTEGER;\nBEGIN\n i := ();\nEND.", 2076, 3},
        {"open parenthesis", "VAR i: INTEGER;\nBEGIN\n i := (1;\nEND.", 89, 3},
        {"bit 33", "VAR b: BOOLEAN;\nBEGIN\n b := X.axstb.33;\nEND.", 1509, 3},
        {"bit without point", "VAR b: BOOLEAN;\nBEGIN\n b := X.axstb;\nEND.", 94, 3},
        {"read-only qualifier", "BEGIN\n X.dv := 1.0;\nEND.", 1507, 2},
        {"unknown qualifier", "VAR d: DOUBLE;\nBEGIN\n d := X.foo;\nEND.", 1501, 3},
        {"qualifier without axis", "VAR d: DOUBLE;\nBEGIN\n d := rp;\nEND.", 1503, 3},
        {"constant as target", "BEGIN\n TRUE := FALSE;\nEND.", 113, 2},
        {"CLOCK as target", "BEGIN\n CLOCK := 1;\nEND.", 43, 2},
        {"read-only system variable", "BEGIN\n NOA := 1;\nEND.", 1514, 2},
        {"operator before target", "VAR i: INTEGER;\nBEGIN\n i + 1 := 3;\nEND.", 43, 3},
        {"index must be INTEGER", "VAR d: DOUBLE;\nBEGIN\n CI[d] := 1;\nEND.", 1513, 3},
        {"index without bracket", "BEGIN\n CI(3) := 1;\nEND.", 188, 2},
        {"second expression", "VAR i, j: INTEGER;\nBEGIN\n i := 1 j := 2;\nEND.", 87, 3},
        // A name on the next line begins the next statement: the ";" before it is missing.
        {"next statement without a semicolon", "VAR i, j: INTEGER;\nBEGIN\n i := 1\n j := 2;\nEND.",
         85, 4},
        {"procedure call, next statement", "VAR i: INTEGER;\nBEGIN\n WRITE(1)\n i := 2;\nEND.", 85,
         4},
        // A group is settled when it closes; a wider operand after it does not widen it.
        {"narrow group before a wider operand",
         "VAR i: INTEGER; d: DOUBLE;\nBEGIN\n IF (i + 1) > d THEN STOP;\nEND.", 26, 3},
        // A conversion word's expression keeps the wanted type around it.
        {"INTEGER operator under DOUBLE",
         "VAR i: INTEGER; d: DOUBLE;\nBEGIN\n d := DOUBLE(i MOD 3);\nEND.", 41, 3},
        {"value alone", "VAR i: INTEGER;\nBEGIN\n i;\nEND.", 91, 3},
    });
}

// ---------------------------------------------------------------------------------------------
// Statements

TEST_F(ParserTest, IfStatements) {
    RunCodeCases({
        // IF, 4 to ELSE, THEN branch, 3 to the end, ELSE branch.
        {"with ELSE", kVars, "IF i > n THEN i := 1; ELSE i := 2;",
         "23 12; 23 8; 12 11; 2 4; 4 1616; 14 1; 24 12; 3 1632; 14 2; 24 12"},
        {"compound THEN, semicolon", kVars, "IF b THEN BEGIN i := 1; END; ELSE i := 2;",
         "19 32; 12 22; 2 4; 4 1608; 14 1; 24 12; 3 1624; 14 2; 24 12"},
        {"compound THEN, no semicolon", kVars, "IF b THEN BEGIN i := 1; END ELSE i := 2;",
         "19 32; 12 22; 2 4; 4 1608; 14 1; 24 12; 3 1624; 14 2; 24 12"},
        {"NOT needs no test", kVars, "IF NOT b THEN STOP;", "19 32; 12 13; 2 4; 4 1588; 105"},
        {"nested ELSE", kVars, "IF b THEN IF i > 0 THEN STOP; ELSE ABORT;",
         "19 32; 12 22; 2 4; 4 1640; 23 12; 14 0; 12 11; 2 4; 4 1636; 105; 3 1640; 106"},
    });
    RunErrorCases({
        {"no semicolon before ELSE",
         "VAR i: INTEGER;\nBEGIN\n IF i > 0 THEN i := 1\n ELSE i := 2;\nEND.", 85, 4},
        {"not BOOLEAN", "VAR i: INTEGER;\nBEGIN\n IF i THEN STOP;\nEND.", 40, 3},
        {"assignment as condition", "VAR i: INTEGER;\nBEGIN\n IF i := 1 THEN STOP;\nEND.", 89, 3},
        {"no THEN", "VAR b: BOOLEAN;\nBEGIN\n IF b DO STOP;\nEND.", 57, 3},
        {"empty branch", "VAR b: BOOLEAN;\nBEGIN\n IF b THEN ;\nEND.", 91, 4},
        // The branch's last expression is the UNTIL condition, not an assignment.
        {"REPEAT as branch", "VAR b: BOOLEAN;\nBEGIN\n IF b THEN REPEAT STOP; UNTIL b;\nEND.", 91,
         4},
    });
}

TEST_F(ParserTest, Loops) {
    RunCodeCases({
        // Head, L0: load, limit, <=, drop, exit; body; increment; back to L0.
        {"FOR TO", "VAR i, n: INTEGER;", "FOR i := 1 TO 3 DO n := n + i;",
         "14 1; 24 12; 23 12; 14 3; 12 9; 2 4; 4 1680; 23 8; 23 12; 12 4; 24 8; "
         "23 12; 14 1; 12 4; 24 12; 3 1568"},
        {"FOR DOWNTO", "VAR i: INTEGER;", "FOR i := 9 DOWNTO 0 DO STOP;",
         "14 9; 24 8; 23 8; 14 0; 12 10; 2 4; 4 1652; 105; 23 8; 14 1; 12 5; 24 8; 3 1568"},
        {"FOR over a qualifier", "", "FOR X.mcp := 1 TO 2 DO STOP;",
         "14 1; 48 69 0; 47 197 0; 14 2; 12 9; 2 4; 4 1668; 105; 47 197 0; 14 1; 12 4; "
         "48 69 0; 3 1572"},
        {"WHILE", "VAR i: INTEGER;", "WHILE i < 10 DO i := i + 1;",
         "23 8; 14 10; 12 8; 2 4; 4 1632; 23 8; 14 1; 12 4; 24 8; 3 1552"},
        {"REPEAT", "VAR i: INTEGER;", "REPEAT i := i + 1; UNTIL i >= 10;",
         "23 8; 14 1; 12 4; 24 8; 23 8; 14 10; 12 10; 2 4; 4 1552"},
    });
    RunErrorCases({
        {"DOUBLE control variable", "VAR d: DOUBLE;\nBEGIN\n FOR d := 1 TO 3 DO STOP;\nEND.", 97,
         3},
        {"indexed control variable", "BEGIN\n FOR CI[1] := 1 TO 3 DO STOP;\nEND.", 97, 2},
        {"comparison as head", "VAR i: INTEGER;\nBEGIN\n FOR i = 1 TO 3 DO STOP;\nEND.", 97, 3},
        {"no control variable", "BEGIN\n FOR := 1 TO 3 DO STOP;\nEND.", 97, 2},
        {"axis as control variable", "BEGIN\n FOR X := 1 TO 3 DO STOP;\nEND.", 97, 2},
        {"no TO", "VAR i: INTEGER;\nBEGIN\n FOR i := 1 DO STOP;\nEND.", 58, 3},
        {"no DO", "VAR i: INTEGER;\nBEGIN\n FOR i := 1 TO 3 STOP;\nEND.", 50, 3},
        {"WHILE without DO", "VAR b: BOOLEAN;\nBEGIN\n WHILE b THEN STOP;\nEND.", 50, 3},
        {"REPEAT without statements", "VAR b: BOOLEAN;\nBEGIN\n REPEAT UNTIL b;\nEND.", 2, 3},
        {"REPEAT without UNTIL", "BEGIN\n REPEAT STOP;\nEND.", 113, 3},
    });
}

TEST_F(ParserTest, LoopLines) {
    // The increment and the closing jump carry the line where the body statement began (FOR:
    // its BEGIN on line 4, not STOP on line 5; WHILE: its BEGIN on line 8, not STOP on line 10);
    // the copies of the control variable's load and store keep the head's line.
    const Compiled c = Compile(
        "VAR i: INTEGER;\nBEGIN\n FOR i := 1 TO 3 DO\n BEGIN\n  STOP;\n END;\n"
        " WHILE i > 0 DO\n BEGIN\n  i := i - 1;\n  STOP;\n END;\nEND.\n");
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(Body(c.file, true),
              "3:14 1; 3:24 8; 3:23 8; 3:14 3; 4:12 9; 4:2 4; 4:4 1652; 5:105; "
              "3:23 8; 4:14 1; 4:12 4; 3:24 8; 4:3 1568; "
              "7:23 8; 7:14 0; 7:12 11; 7:2 4; 8:4 1736; 9:23 8; 9:14 1; 9:12 5; 9:24 8; 10:105; "
              "8:3 1652");
    // A single statement as the body: its line; a nested loop as the last statement of a
    // compound body: the inner loop closes with its body's line, the outer one with its BEGIN.
    const Compiled nested = Compile(
        "VAR i: INTEGER;\nBEGIN\n WHILE i > 0 DO\n  i := i - 1;\n"
        " WHILE i < 9 DO\n BEGIN\n  i := i + 2;\n  WHILE i > 5 DO\n   i := i - 1;\n END;\nEND.\n");
    ASSERT_TRUE(nested.ok);
    std::vector<std::string> closing;
    for (const DecodedInstruction& ins : nested.file.code)
        if (ins.opcode == op::Jump &&
            static_cast<std::uint32_t>(ins.operands[0].value) < ins.address)
            closing.push_back(std::to_string(ins.line));
    EXPECT_EQ(closing, (std::vector<std::string>{"4", "9", "6"}));
}

TEST_F(ParserTest, LabelsAndGoto) {
    RunCodeCases({
        {"backward", "VAR i: INTEGER; LABEL again;",
         "again: i := i + 1;\nIF i < 5 THEN GOTO again;",
         "23 8; 14 1; 12 4; 24 8; 23 8; 14 5; 12 8; 2 4; 4 1632; 3 1552"},
        {"forward", "LABEL done;", "GOTO done;\nSTOP;\ndone: ABORT;", "3 1564; 105; 106"},
    });
    const Compiled undefined = Compile("LABEL L9;\nBEGIN\n GOTO L9;\nEND.\n");
    EXPECT_FALSE(undefined.ok);
    EXPECT_EQ(undefined.FirstCode(), 82);
    EXPECT_EQ(undefined.texts[0], "\"L9\" in Line 3 Undefined label in preceding statement part!");
    RunErrorCases({
        {"placed twice", "LABEL l1;\nBEGIN\n l1: STOP;\n l1: STOP;\nEND.", 81, 4},
        {"not a label", "VAR i: INTEGER;\nBEGIN\n GOTO i;\nEND.", 35, 3},
        {"label of another scope",
         "LABEL m;\nPROCEDURE p;\nBEGIN\n GOTO m;\nEND;\nBEGIN\n m: STOP;\nEND.", 35, 4},
    });
}

TEST_F(ParserTest, MotionAndAxisStatements) {
    RunCodeCases({
        {"circle", "", "MCA(X := 10, Y := 20);", "16 10; 37; 16 20; 37; 78 2 0 4"},
        {"system variable in the list", "VAR d: DOUBLE;", "MLA(Y := d, TRVL := 5, X := 1);",
         "31 8; 37; 16 5; 54 8; 16 1; 37; 85 2 4 0"},
        {"axis list", "", "JS(X, Y); RA(Y);", "128 2 0 4; 110 1 4"},
        {"LPR", "", "LPR(Y);", "112 4"},
        {"statements without arguments", "", "ABORT; STOP; RS; SSMSIW;", "106; 105; 111; 10010"},
        {"path end", "", "SSMSLocW;", "14 2001; 52 312; 10021; 10022"},
        {"events", "", "DISEV(EVEO); ENEV(EVBUSERR);", "104 1; 103 7"},
        {"tasks", "", "STARTCNCT(1); CONTCNCT(2); STOPTOSS(3); STEPCNCT(0); RESETCNCT(1);",
         "118 1; 117 2; 1014 3; 1005 0; 1006 1"},
    });
    RunErrorCases({
        {"too few axes", "BEGIN\n MCA(X := 10);\nEND.", 1511, 2},
        {"axis twice", "BEGIN\n MLA(X := 1, X := 2);\nEND.", 1502, 2},
        {"not an assignment", "BEGIN\n MLA(X);\nEND.", 91, 2},
        {"qualifier as target", "BEGIN\n MLA(X.rp := 1);\nEND.", 1501, 2},
        {"missing comma", "BEGIN\n MCA(X := 10 Y := 20);\nEND.", 87, 2},
        {"empty axis list", "BEGIN\n JS();\nEND.", 1500, 2},
        {"not an axis", "VAR i: INTEGER;\nBEGIN\n JS(i);\nEND.", 1501, 3},
        {"axis list twice", "BEGIN\n JS(X, X);\nEND.", 1502, 2},
        {"axis list without comma", "BEGIN\n JS(X Y);\nEND.", 87, 2},
        {"LPR of two", "BEGIN\n LPR(X, Y);\nEND.", 1505, 2},
        {"unknown event", "BEGIN\n DISEV(Eveo);\nEND.", 1506, 2},
        {"task 4", "BEGIN\n STARTCNCT(4);\nEND.", 1600, 2},
        {"continuing itself", "BEGIN\n CONTCNCT(0);\nEND.", 1510, 2},
    });
}

std::string Upper(std::string_view word) {
    std::string upper(word);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Every row of the instruction-word table names the instruction of its keyword (the instruction
// set's mnemonic is the keyword) and compiles, in its shape, to that opcode: the statement's
// instruction is the last of the code and passes the task code verifier.
TEST_F(ParserTest, EveryInstructionWordCompilesToItsOpcode) {
    CompileSetup setup;
    setup.axisNames = {"X", "Y", "Z"};
    for (const InstructionWord& row : kInstructionWords) {
        std::string body = row.word;
        switch (row.operands) {
            case Operands::None:
                body += ";";
                break;
            case Operands::AxisList:
                body += "(X, Y);";
                break;
            case Operands::Motion:
                body += "(X := 1, Y := 2, Z := 3);";
                break;
            case Operands::Task:
                body += "(1);";
                break;
            case Operands::Event:
                body += "(EVEO);";
                break;
        }
        SCOPED_TRACE(body);
        const std::string code = BodyOf("", body.c_str(), setup);
        const std::size_t last = code.rfind("; ");
        const std::string instruction = code.substr(last == std::string::npos ? 0 : last + 2);
        EXPECT_EQ(instruction.substr(0, instruction.find(' ')), std::to_string(row.opcode));
        EXPECT_EQ(FindQplKeyword(row.word), row.token);
        const wire::OpcodeInfo* info = wire::FindOpcode(row.opcode);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(Upper(info->mnemonic), Upper(row.word));
    }
}

TEST_F(ParserTest, LocalAxisVariables) {
    // A global AXIS variable may name an axis in a list; one of a procedure may not (error
    // 1501), because axis lists are resolved among the main program's variables.
    EXPECT_EQ(BodyOf("VAR g: AXIS; d: DOUBLE;", "g.an := 1; JS(g, X); d := g.rp;"),
              "14 1; 24 8; 128 2 8 0; 49 182 8; 32 12");
    RunErrorCases({
        {"local in an axis list",
         "PROCEDURE p;\nVAR a: AXIS;\nBEGIN\n a.an := 1;\n JS(a);\nEND;\nBEGIN STOP; END.", 1501,
         5},
        {"parameter in LPR", "PROCEDURE p(a: AXIS);\nBEGIN\n LPR(a);\nEND;\nBEGIN STOP; END.", 1501,
         3},
        {"local as move target",
         "PROCEDURE p;\nVAR a: AXIS;\nBEGIN\n MLA(a := 1);\nEND;\nBEGIN STOP; END.", 1501, 4},
    });
    // Qualifiers of a local AXIS variable use its own slot.
    const Compiled c =
        Compile("PROCEDURE p(a: AXIS);\nBEGIN\n a.rp := 0;\nEND;\nBEGIN\n p(2);\nEND.\n");
    ASSERT_TRUE(c.ok);
    EXPECT_NE(Listing(c.file).find("9; 1 4; 16 0; 50 7 0; 6"), std::string::npos);
}

TEST_F(ParserTest, Output) {
    RunCodeCases({
        {"text and INTEGER", "VAR n: INTEGER;", "WRITE('n=', n);", "10012 'n='; 23 8; 2 4; 10014"},
        {"line", "VAR d: DOUBLE; b: BOOLEAN;", "WRITELN(d, b);",
         "31 8; 2 8; 10015; 19 16; 12 22; 2 4; 10014; 10013 ''"},
        {"common buffer", "", "WRITECB('it''s');", "10029 'it's'"},
        {"conversion word", "VAR d: DOUBLE;", "WRITE(INTEGER(d));", "31 8; 66; 2 4; 10014"},
    });
    RunErrorCases({
        {"SINGLE value", "VAR s: SINGLE;\nBEGIN\n WRITE(s);\nEND.", 1513, 3},
        {"sign first", "BEGIN\n WRITE(-1);\nEND.", 1512, 2},
        {"assignment", "VAR i: INTEGER;\nBEGIN\n WRITE(i := 1);\nEND.", 1513, 3},
    });
}

TEST_F(ParserTest, StatementErrors) {
    RunErrorCases({
        {"literal", "BEGIN\n 5;\nEND.", 2, 2},
        {"parenthesis", "BEGIN\n (STOP);\nEND.", 2, 2},
        {"empty compound", "BEGIN\n BEGIN END;\nEND.", 2, 2},
        {"no semicolon", "BEGIN\n STOP\n ABORT;\nEND.", 85, 3},
        {"compound not closed", "BEGIN\n BEGIN STOP;\nEND.", 37, 3},
    });
    // An empty statement is allowed, and a compound statement's ';' is optional.
    EXPECT_EQ(BodyOf("", "; BEGIN STOP; END ABORT;"), "105; 106");
}

TEST_F(ParserTest, DeepNestingIsRefused) {
    // Nesting beyond the limit is an error, not an exhausted stack.
    auto nested = [](int depth, const char* open, const char* inner, const char* close) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += open;
        s += inner;
        for (int i = 0; i < depth; ++i) s += close;
        return s;
    };
    const std::string deepValue = nested(100000, "(", "1", ")");
    EXPECT_EQ(Compile("VAR i: INTEGER;\nBEGIN\n i := " + deepValue + ";\nEND.").FirstCode(), 42);
    EXPECT_EQ(Compile("BEGIN\n" + nested(100000, "BEGIN ", "STOP;", " END") + "\nEND.").FirstCode(),
              113);
    EXPECT_EQ(
        Compile("VAR b: BOOLEAN;\nBEGIN\n" + nested(100000, "IF b THEN ", "STOP;", "") + "\nEND.")
            .FirstCode(),
        113);
    // Nesting within the limit compiles.
    EXPECT_TRUE(Compile("VAR i: INTEGER;\nBEGIN\n i := " + nested(100, "(", "1", ")") + ";\n" +
                        nested(100, "BEGIN ", "STOP;", " END") + "\nEND.")
                    .ok);
}

TEST_F(ParserTest, GlobalsBetweenProcedures) {
    // The globals declared after the first procedure are reserved where the main program
    // continues after the jump over the procedures.
    const Compiled c = Compile(
        "VAR a: INTEGER;\nPROCEDURE p;\nBEGIN\n a := 1;\nEND;\n"
        "VAR late: DOUBLE;\nPROCEDURE q;\nBEGIN\n late := 2;\nEND;\n"
        "VAR last: BOOLEAN;\nBEGIN\n late := 3; last := TRUE;\nEND.\n");
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(Listing(c.file),
              "10; 1 12; 3 1608; 9; 14 1; 22 8; 6; 9; 16 2; 30 12; 6; 1 12; 8; "
              "16 3; 32 12; 13 1; 20 20; 11");
}

TEST_F(ParserTest, DwellKeepsItsValueUntilTheDrop) {
    // G04 (a DIN 66025 built-in, predefined in DIN mode only) reads the duration on the stack
    // and leaves it there; the statement's final drop removes it. Shown here with the QPL
    // statement parser over the DIN mode's predefined names.
    Compilation compilation;
    ASSERT_TRUE(compilation.Begin(CompileMode::Compile, 0));
    OutputSpec spec;
    spec.path = dir.Path("g04.cnc");
    ASSERT_TRUE(compilation.emitter().Open(spec));
    PredefinedSet set;
    set.din = true;
    ASSERT_TRUE(FillPredefined(compilation, set));
    ASSERT_TRUE(compilation.scanner().Init(dir.Write("g04.src", "BEGIN\n G04(2);\nEND.\n")));
    compilation.scanner().Next();
    ParserSettings settings;
    Parser parser(compilation, settings);
    const bool parsed = parser.Program();
    ASSERT_TRUE(compilation.End(!parsed));
    TaskCodeFile file;
    ASSERT_TRUE(DecodeTaskCode(testing::ReadBytes(dir.Path("g04.cnc")), file));
    EXPECT_EQ(Body(file), "16 2; 10011; 2 8");
    EXPECT_TRUE(VerifyTaskCode(file).empty());

    // In a QPL compile G04 is no predefined name.
    EXPECT_EQ(BodyOf("", "G04(2);"), "error 3 Unknown identifier!");
}

}  // namespace
}  // namespace zmu::compiler
