// Programs compiled by kvcc run on the interpreter: a table of arithmetic, comparison,
// conversion and control-flow statements gives the values the same expressions give in C++,
// with the stack back at the globals' reserve at every statement boundary of the main program;
// and an event handler compiled with the program, entered at every step of it, changes nothing.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "kvcc_support.h"
#include "task_fixture.h"
#include "zmu/compiler/taskcode.h"

using namespace zmu::tasks;

namespace tasks_test {
namespace {

constexpr int kTask = 1;

// The code address of the main block (its BEGIN, after every procedure); the program must pass
// the task code verifier.
std::uint32_t MainBlock(const std::vector<std::uint8_t>& program) {
    zmu::compiler::TaskCodeFile file;
    EXPECT_TRUE(zmu::compiler::DecodeTaskCode(program, file));
    const std::vector<std::string> problems = zmu::compiler::VerifyTaskCode(file);
    EXPECT_TRUE(problems.empty()) << problems.front();
    for (const auto& ins : file.code)
        if (ins.opcode == op::Begin) return ins.address;
    ADD_FAILURE() << "no BEGIN";
    return 0;
}

// Steps the task to its end, checking before every statement of the main block (a change of
// source line there, no handler entered) that the stack holds just the globals. Returns the
// steps made.
int RunBalanced(std::uint32_t main_block, std::int64_t globals,
                const std::function<void(int)>& before_step = {}) {
    GdNcRecord& r = Rig::Task(kTask);
    const NcArea& a = NcAreas[kTask];
    int steps = 0;
    std::uint32_t line = 0;
    while (r.tskstate == kNcRunning && steps < 1000000) {
        if (before_step) before_step(steps);
        const std::uint32_t ip = r.ip.offset();
        std::uint32_t word;
        std::memcpy(&word, NcTask::At(ip), 4);
        const std::uint32_t next = zmu::wire::LineOf(word);
        const bool main_level =
            ip >= a.code_off + main_block && ip < a.code_off + a.code_size && r.eventlevel == 0;
        if (main_level && next != line) {
            EXPECT_EQ(Rig::StackDepth(kTask), globals) << "before line " << next;
        }
        if (main_level) line = next;
        NextNcOpcode(kTask);
        ++steps;
    }
    return steps;
}

struct Expect {
    const char* target;  // "CI[n]" or "CD[n]"
    int index;
    double value;
};

TEST(Kvcc, CompiledStatementsGiveTheValuesOfCxx) {
    // The program; the C++ below computes the same statements.
    const std::string source = R"(VAR i, j, k, t: INTEGER;
    d, e: DOUBLE;
    s: SINGLE;
    b: BOOLEAN;
FUNCTION fact(n: INTEGER): INTEGER;
BEGIN
  IF n <= 1 THEN fact := 1; ELSE fact := n * fact(n - 1);
END;
FUNCTION f(a: INTEGER; x: DOUBLE): DOUBLE;
BEGIN
  f := a * x - 1.0;
END;
PROCEDURE store(n: INTEGER; v: DOUBLE; w: INTEGER);
BEGIN
  CD[n] := v;
  CI[n] := w;
END;
BEGIN
  i := 17;
  j := -5;
  d := 2.75;
  e := -0.5;
  s := SINGLE(2.5);
  CI[0] := i * j + 3;
  CI[1] := i / j;
  CI[2] := i MOD j;
  CI[3] := j MOD 3;
  CI[4] := (i AND 12) OR (j XOR 3);
  CI[5] := i SHL 3 SHR 1;
  CI[6] := -i + NOT j;
  CI[7] := INTEGER(d * 3.0);
  CI[8] := INTEGER(e * 5.0);
  b := (i >= 17) AND (d < 3.0);
  IF b THEN CI[9] := 1; ELSE CI[9] := 2;
  IF i < j THEN CI[10] := 1; ELSE CI[10] := 2;
  k := 0;
  WHILE k < 10 DO k := k + 3;
  CI[11] := k;
  k := 1;
  REPEAT k := k * 2; UNTIL k > 100;
  CI[12] := k;
  t := 0;
  FOR k := 1 TO 10 DO t := t + k * k;
  CI[13] := t;
  t := 0;
  FOR k := 10 DOWNTO 1 DO t := t * 2 + k;
  CI[14] := t;
  CI[15] := fact(7);
  CI[16] := INTEGER(s * 3.0);
  CI[17] := INTEGER(d > e) + INTEGER(d = d) * 2 + INTEGER(i <> 17) * 4;
  CI[CI[0] + 100] := 5;
  CI[19] := CI[i + 1] + 1;
  CD[0] := d * e + 1.0;
  CD[1] := SQRT(d) + SIN(e) * COS(d);
  CD[2] := EXP(e) - LN(d);
  CD[3] := POWER(d, 1.5);
  CD[4] := TAN(e) + ATAN(d) + ASIN(e) + ACOS(e);
  CD[5] := SINH(e) + COSH(e) + TANH(d);
  CD[6] := ABS(e) + SQR(d);
  CD[7] := DOUBLE(i) / DOUBLE(j);
  CD[8] := i / 4 + d;
  CD[9] := f(i, d);
  CD[10] := s * 2.0;
  CD[11] := fact(5) + 0.5;
  CD[CI[2] + 30] := -d;
  store(20, d / 8.0, j * 3);
END.
)";
    const std::int32_t i = 17, j = -5;
    const double d = 2.75, e = -0.5;
    const float s = 2.5f;
    auto fact = [](int n) {
        int r = 1;
        for (int k = 2; k <= n; ++k) r *= k;
        return r;
    };
    int k = 0;
    while (k < 10) k += 3;
    const int while_k = k;
    k = 1;
    do k *= 2;
    while (!(k > 100));
    const int repeat_k = k;
    int t = 0;
    for (k = 1; k <= 10; ++k) t += k * k;
    const int for_t = t;
    t = 0;
    for (k = 10; k >= 1; --k) t = t * 2 + k;
    const int downto_t = t;
    const std::int32_t ci0 = i * j + 3;
    const Expect expected[] = {
        {"CI", 0, double(ci0)},
        {"CI", 1, double(i / j)},
        {"CI", 2, double(i % j)},
        {"CI", 3, double(j % 3)},
        {"CI", 4, double((i & 12) | (j ^ 3))},
        {"CI", 5, double((i << 3) >> 1)},
        {"CI", 6, double(-i + ~j)},
        {"CI", 7, double(static_cast<std::int32_t>(d * 3.0))},
        {"CI", 8, double(static_cast<std::int32_t>(e * 5.0))},
        {"CI", 9, (i >= 17 && d < 3.0) ? 1.0 : 2.0},
        {"CI", 10, i < j ? 1.0 : 2.0},
        {"CI", 11, double(while_k)},
        {"CI", 12, double(repeat_k)},
        {"CI", 13, double(for_t)},
        {"CI", 14, double(downto_t)},
        {"CI", 15, double(fact(7))},
        {"CI", 16, double(static_cast<std::int32_t>(double(s) * 3.0))},
        {"CI", 17, double(int(d > e) + int(d == d) * 2 + int(i != 17) * 4)},
        {"CI", ci0 + 100, 5.0},
        {"CI", 19, 6.0},
        {"CI", 20, double(j * 3)},
        {"CD", 0, d * e + 1.0},
        {"CD", 1, std::sqrt(d) + std::sin(e) * std::cos(d)},
        {"CD", 2, std::exp(e) - std::log(d)},
        {"CD", 3, std::pow(d, 1.5)},
        {"CD", 4, std::tan(e) + std::atan(d) + std::asin(e) + std::acos(e)},
        {"CD", 5, std::sinh(e) + std::cosh(e) + std::tanh(d)},
        {"CD", 6, std::fabs(e) + d * d},
        {"CD", 7, double(i) / double(j)},
        {"CD", 8, double(i) / 4.0 + d},
        {"CD", 9, i * d - 1.0},
        {"CD", 10, double(s) * 2.0},
        {"CD", 11, fact(5) + 0.5},
        {"CD", i % j + 30, -d},
        {"CD", 20, d / 8.0},
    };
    const std::vector<std::uint8_t> program = Kvcc(source);
    ASSERT_FALSE(program.empty());

    Rig rig;
    rig.Locked([&] {
        Rig::Start(kTask, program);
        // The globals: the two axis words, then the variables (4 ints, 2 doubles, single, bool).
        RunBalanced(MainBlock(program), 2 * 4 + 4 * 4 + 2 * 8 + 4 + 4);
        const GdNcRecord& r = Rig::Task(kTask);
        EXPECT_EQ(r.tskerr, 0) << "line " << r.tskerrline;
        EXPECT_EQ(r.tskstate, kNcStopped);
        for (const Expect& x : expected) {
            SCOPED_TRACE(std::string(x.target) + "[" + std::to_string(x.index) + "]");
            ASSERT_TRUE(x.index >= 0 && x.index < 1000);
            if (x.target[1] == 'I') {
                EXPECT_EQ(MxiDev->CI[x.index], x.value);
            } else {
                EXPECT_EQ(MxiDev->CD[x.index], x.value);
            }
        }
    });
}

TEST(Kvcc, AnEventAtAnyStepOfACompiledProgramChangesNothing) {
    // EVEO (event 1) calls the same function with other arguments; CI[1] counts its entries.
    const std::string source = R"(VAR r: DOUBLE;
    n: INTEGER;
FUNCTION f(a: INTEGER; x, y: DOUBLE; b: INTEGER): DOUBLE;
VAR t: DOUBLE;
BEGIN
  t := a * x - y * b;
  f := t;
END;
PROCEDURE EVEO;
VAR q: DOUBLE;
BEGIN
  q := f(9, 9.5, -9.5, 9) + f(1, 0.5, 0.25, 2);
  CI[1] := CI[1] + 1;
END;
BEGIN
  ENEV(EVEO);
  r := f(3, 2.5, 0.5, 4) + f(2, 1.0, 4.0, -1) * 2.0;
  n := INTEGER(r) + 1;
  CD[1] := r;
  CI[2] := n;
END.
)";
    const std::vector<std::uint8_t> program = Kvcc(source);
    ASSERT_FALSE(program.empty());
    const double r = (3 * 2.5 - 0.5 * 4) + (2 * 1.0 - 4.0 * -1) * 2.0;

    Rig rig;
    rig.Locked([&] {
        const std::uint32_t main_block = MainBlock(program);
        Rig::Start(kTask, program);
        const int steps = RunBalanced(main_block, 2 * 4 + 8 + 4);
        ASSERT_EQ(MxiDev->CD[1], r);
        for (int at = 0; at < steps; ++at) {
            SCOPED_TRACE(at);
            MxiDev->CI[1] = 0;
            MxiDev->CD[1] = 0.0;
            MxiDev->CI[2] = 0;
            Rig::Start(kTask, program);
            // Event 1 (EVEO) is raised through its word of gcncp, lowered once the handler ran.
            RunBalanced(main_block, 2 * 4 + 8 + 4, [at](int step) {
                if (step == at) gcncp.eventerr[1] = 1;
                if (MxiDev->CI[1] != 0) gcncp.eventerr[1] = 0;
            });
            const GdNcRecord& t = Rig::Task(kTask);
            EXPECT_EQ(t.tskerr, 0);
            EXPECT_EQ(MxiDev->CD[1], r);
            EXPECT_EQ(MxiDev->CI[2], static_cast<std::int32_t>(r) + 1);
            EXPECT_EQ(MxiDev->CI[1], 1);
            gcncp.eventerr[1] = 0;
        }
    });
}

}  // namespace
}  // namespace tasks_test
