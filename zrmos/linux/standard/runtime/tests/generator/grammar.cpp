/*
 * Draws whole test cases from a seed. Weighted tables of forms give the statements, Qpl, Din and
 * Handler string them into programs, and Pooled makes a program depend on task, kind and index
 * alone, so that different seeds meet the same programs in new company. Generate then joins pooled
 * programs with a schedule, either as Independent or as Mixed, and GenerateRunTask builds its case
 * around task 1. Every draw moves its random stream on, so adding, removing or reordering a draw,
 * or a row of a table, changes the cases that existing seeds stand for. That is why later
 * additions draw from a second stream, `x`.
 */
#include "grammar.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>

#include "trace.h"

namespace runtime_test::generator {

// This is SplitMix64: the state just steps by an odd constant, wrapping at 2^64, and the mixing
// works on a copy. Any state, 0 included, is a usable start.
std::uint64_t Rng::Next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

namespace {

constexpr std::uint32_t kA1 = 1, kA2 = 2, kA3 = 4, kAll = 7;
// Ends in "; " because the arc call follows in the same Stmt: setting the plane on a line of its
// own would upset LineOf.
const char* const kPlane = "PHI := 90; PN1 := 0; PN2 := 0; PN3 := 1; ";

// Values for relative moves. None is 0, so a relative move always has somewhere to go. The
// argument of Below has to follow the length of the table.
std::string Num(Rng& r) {
    static const char* const kNums[] = {"-3", "-2", "-1.5", "-1", "1", "1.5", "2", "3", "4", "5"};
    return kNums[r.Below(10)];
}
// Targets for absolute moves, from 0 to 6. Unlike Num it can give 0.
std::string Pos(Rng& r) {
    static const char* const kPos[] = {"0", "1", "2", "2.5", "4", "6"};
    return kPos[r.Below(6)];
}

// Mask 5 gives "A1, A3".
std::string List(std::uint32_t mask) {
    std::string s;
    for (int a = 0; a < kAxes; ++a)
        if ((mask >> a) & 1u) s += (s.empty() ? "A" : ", A") + std::to_string(a + 1);
    return s;
}

// "A1 := v, A3 := w" with each value from `value`.
std::string Assign(std::uint32_t mask, const std::function<std::string()>& value) {
    std::string s;
    for (int a = 0; a < kAxes; ++a)
        if ((mask >> a) & 1u)
            s += (s.empty() ? "A" : ", A") + std::to_string(a + 1) + " := " + value();
    return s;
}

// Returns a mask with one bit, not an index: from mask 5 it gives 1 or 4. The mask must hold at
// least one axis, as there is nothing to pick from otherwise; RandomAxes sees to that.
std::uint32_t OneAxis(Rng& r, std::uint32_t mask) {
    std::vector<std::uint32_t> bits;
    for (int a = 0; a < kAxes; ++a)
        if ((mask >> a) & 1u) bits.push_back(1u << a);
    return bits[static_cast<std::size_t>(r.Below(static_cast<int>(bits.size())))];
}

using Stmts = std::vector<Stmt>;

// What a form's maker works with. It holds references, so the stream and the program must outlive
// it, and through `p` a maker can ask for the declarations its text needs. Passing another stream
// as `r` is how the later forms draw without touching the first one.
struct Ctx {
    Rng& r;
    std::uint32_t mask;
    int task;
    Program& p;
};

// `op` serves as both the call and the form's name, so it has to be listed in AllForms. With mask
// 3 and MLR the text is, for example, "MLR(A1 := 2, A2 := -1);".
Stmt Line(Ctx& c, const char* op, bool absolute) {
    Rng& r = c.r;
    const std::string args = Assign(c.mask, [&r, absolute] { return absolute ? Pos(r) : Num(r); });
    return {std::string(op) + "(" + args + ");", op};
}

// A spooler wait in front of (or inside) a chain, of the kind `kind`.
Stmt SpoolerWait(Ctx& c, int kind) {
    static const struct {
        const char* form;
        int code;
        const char* value;
    } kWaits[] = {{"SSF-input", 1004, "1"},
                  {"SSF-time", 1003, "300"},
                  {"SSF-ci", 1005, "1"},
                  {"SSF-sequence-end", 2001, "0"}};
    // `kind` must be 0 to 3. All axes of the mask get the same value: kind 1 on mask 3 gives "SSFP
    // := 1003; SSF(A1 := 300, A2 := 300);".
    const auto& w = kWaits[kind];
    const std::string v = w.value;
    return {
        "SSFP := " + std::to_string(w.code) + "; SSF(" + Assign(c.mask, [&v] { return v; }) + ");",
        w.form};
}

// Task 2 waits on CI[52]. The schedule's Flag action carries 50 + task as its argument, which is
// how the host can release such a wait; without that action the program may sit in its loop.
std::string Flag(int task) {
    return "CI[" + std::to_string(50 + task) + "]";
}

// Chained elements, a wait somewhere in front of the rest, and a start (or none).
Stmts Chain(Ctx& c) {
    Stmts s;
    const int n = 1 + c.r.Below(3);
    // An arc needs both A1 and A2, and then comes up in 30 of 100 chains. Only the first element
    // becomes one, and it leaves A3 out even if the mask has it.
    const bool arcs = (c.mask & (kA1 | kA2)) == (kA1 | kA2) && c.r.Chance(30);
    for (int i = 0; i < n; ++i) {
        if (arcs && i == 0)
            s.push_back({std::string(kPlane) + "SMCA(A1 := " + Pos(c.r) + ", A2 := 0);", "SMCA"});
        else
            s.push_back(Line(c, "SMLR", false));
    }
    const int wait = c.r.Below(6);  // 0-3 spooler waits, 4 a flag, 5 none
    // There are n + 1 places for the wait, from before the first element to behind the last.
    // SpoolerWait draws nothing itself, so the place is the only draw here.
    if (wait < 4)
        s.insert(s.begin() + c.r.Below(n + 1), SpoolerWait(c, wait));
    else if (wait == 4)
        s.push_back({"WHILE " + Flag(c.task) + " = 0 DO WT(10);", "WHILE-before-start"});
    // SSMSW and SSMS come up in two of five chains each, and one in five gets no start.
    const int start = c.r.Below(5);
    if (start <= 1) s.push_back({"SSMSW(" + List(c.mask) + ");", "SSMSW"});
    if (start == 2) s.push_back({"SSMS(" + List(c.mask) + ");", "SSMS"});
    if (start == 3) s.push_back({"SSMS(" + List(c.mask) + ");", "SSMS"});
    return s;  // start 4: queued and never started
}

// Two or three points, always on A1 and A2 whatever the mask says, and all loaded with the same
// call. The start has a form of its own so that AxesMoved, which skips the SMSA and SMSR lines,
// still counts the axes of a spline that is run.
Stmts Spline(Ctx& c) {
    Stmts s;
    const int n = 2 + c.r.Below(2);
    const char* op = c.r.Chance(50) ? "SMSA" : "SMSR";
    for (int i = 0; i < n; ++i)
        s.push_back({std::string(op) + "(A1 := " + Pos(c.r) + ", A2 := " + Pos(c.r) + ");", op});
    if (c.r.Chance(50))
        s.push_back({"WHILE " + Flag(c.task) + " = 0 DO WT(10);", "WHILE-before-spline"});
    if (c.r.Chance(60)) s.push_back({"SSMSW(A1, A2);", "spline-execution"});
    return s;
}

Stmts Contour(Ctx& c) {
    // The statements below use tcx, tcy, toolr and tcon, and without this flag Declarations would
    // leave them undeclared.
    c.p.compensation = true;
    Stmts s = {{"tcx := 0; tcy := 1; toolr := 1.0; tcon := 1;", "compensation-on"},
               {"SMLA(A1 := 10, A2 := 0);", "SMLA-compensated"}};
    // Pos may give 0, and then this element names the same target as the one before it.
    if (c.r.Chance(50))
        s.push_back({"SMLA(A1 := 10, A2 := " + Pos(c.r) + ");", "SMLA-compensated"});
    if (c.r.Chance(50)) s.push_back({"tcon := 0;", "compensation-off"});
    if (c.r.Chance(60)) s.push_back({"SSMSW(A1, A2);", "SSMSW"});
    return s;
}

// The values are drawn by the caller while it builds `args`, so the context is not needed here.
Stmts Circle(Ctx&, const char* op, const std::string& args) {
    return {{std::string(kPlane) + op + "(" + args + ");", op}};
}

Stmts Jog(Ctx& c, const char* op) {
    const std::uint32_t a = OneAxis(c.r, c.mask);
    Rng& r = c.r;
    // The second letter tells the two kinds apart: JAW takes a target from Pos, JRW and JR a
    // distance from Num.
    const bool absolute = op[1] == 'A';
    return {{std::string(op) + "(" +
                 Assign(a, [&r, absolute] { return absolute ? Pos(r) : Num(r); }) + ");",
             op}};
}

// A jog whose target lies past a software limit set just ahead of the axis: it brakes at the
// limit (the card's host set every axis's home, so its limits are watched).
Stmts JogToLimit(Ctx& c) {
    const std::string a = List(OneAxis(c.r, c.mask));
    const bool right = c.r.Chance(50);
    // The limit is set 2 ahead of .dp and the jog goes 5 the same way, so its target lies 3 past
    // the limit: "A2.slr := A2.dp + 2; JRW(A2 := 5);". Both are in one Stmt, so the limit never
    // stands without its jog.
    const std::string limit =
        right ? a + ".slr := " + a + ".dp + 2; " : a + ".sll := " + a + ".dp - 2; ";
    const char* op = c.r.Chance(60) ? "JRW(" : "JR(";
    return {{limit + op + a + " := " + (right ? "5" : "-5") + ");", "jog-to-limit"}};
}

// A move of the master (A1) that the coupled slave (A2) follows, within the cam's table.
Stmt MasterMove(Ctx& c) {
    // Both couplings first jog A1 to 0, and from there even the longest move, 6, stays short of
    // the cam table's last master value, 20.
    static const char* const kBy[] = {"1", "2", "4", "6"};
    const bool wait = c.r.Chance(60);
    return {std::string(wait ? "MLRW" : "MLR") + "(A1 := " + kBy[c.r.Below(4)] + ");",
            wait ? "MLRW" : "MLR"};
}

// How a coupling of A2 to A1 is made and let go: cam 1 through a table of three points from an
// empty table, or the gear at half the master's travel.
const struct {
    const char* couple_form;
    const char* couple;
    const char* let_go_form;
    // The words in braces are more than a remark: "camflags := 0;" names no axis, and AxesOf finds
    // A1 and A2 only because they are named there.
    const char* let_go;
    // The flag whose VAR lines hold the variables that `couple` and `let_go` write.
    bool Program::*declares;
} kCouplings[] = {
    {"cam-couple",
     "camreset := 1; JAW(A1 := 0, A2 := 0); camsize := 3; cammaster := 0; camslave := 1; "
     "camscale := 1; cammoffs := 0; camsoffs := 0; cammv := 0; camsv := 0; cammv := 10; "
     "camsv := 5; cammv := 20; camsv := 20; camflags := 1;",
     "cam-let-go", "camflags := 0; { A2 lets go of A1 }", &Program::cam},
    {"gear-couple",
     "A1.gcr := 0; A1.gcr := -1; JAW(A1 := 0, A2 := 0); WT(160); A1.gcr := 1; gearratio := 0.5;",
     "gear-let-go", "A1.gcr := 0; A1.gcr := -1; gearratio := 0; { A2 lets go of A1 }",
     &Program::gear},
};

// A coupling made, its master moved, and (most of the time) let go again.
Stmts Coupling(Ctx& c) {
    const auto& k = kCouplings[c.r.Below(2)];
    // Asks for the variables of the chosen row, since the texts cannot compile undeclared. In 35
    // of 100 cases the coupling is still in force when the following statements run.
    c.p.*k.declares = true;
    Stmts s = {{k.couple, k.couple_form}, MasterMove(c)};
    if (c.r.Chance(65)) s.push_back({k.let_go, k.let_go_form});
    return s;
}

// One line of the grammar. `needs` 0 fits any program, and `weight` counts against the rows that
// fit, not the whole table. `make` may return several statements, which stay in their order, and
// may set flags of the program through its context.
struct FormRow {
    const char* name;
    std::uint32_t needs;  // axes the program must have
    int weight;
    std::function<Stmts(Ctx&)> make;
};

const std::vector<FormRow>& QplForms() {
    // With all three axes the weights add up to 45, so a chain comes up 8 times in 45. With one
    // axis the circles, the helix, the spline and the contour drop out, which leaves 33.
    static const std::vector<FormRow> rows = {
        {"MLR", 0, 3, [](Ctx& c) { return Stmts{Line(c, "MLR", false)}; }},
        {"MLRW", 0, 4, [](Ctx& c) { return Stmts{Line(c, "MLRW", false)}; }},
        {"MLA", 0, 2, [](Ctx& c) { return Stmts{Line(c, "MLA", true)}; }},
        {"MLAW", 0, 2, [](Ctx& c) { return Stmts{Line(c, "MLAW", true)}; }},
        {"MCRW", kA1 | kA2, 2,
         [](Ctx& c) { return Circle(c, "MCRW", "A1 := " + Num(c.r) + ", A2 := 0"); }},
        {"MCA", kA1 | kA2, 1,
         [](Ctx& c) { return Circle(c, "MCA", "A1 := " + Pos(c.r) + ", A2 := " + Pos(c.r)); }},
        {"MCR3DW", kAll, 2,
         [](Ctx& c) { return Circle(c, "MCR3DW", "A1 := " + Num(c.r) + ", A2 := 0, A3 := 0"); }},
        {"MHR", kAll, 2,
         [](Ctx& c) { return Circle(c, "MHR", "A1 := 2, A2 := 0, A3 := " + Num(c.r)); }},
        {"JAW", 0, 1, [](Ctx& c) { return Jog(c, "JAW"); }},
        {"JRW", 0, 1, [](Ctx& c) { return Jog(c, "JRW"); }},
        {"JR", 0, 1, [](Ctx& c) { return Jog(c, "JR"); }},
        {"chain", 0, 8, Chain},
        {"replay", 0, 1,
         [](Ctx& c) {
             const bool w = c.r.Chance(60);
             return Stmts{{std::string(w ? "SSMSRW(" : "SSMSR(") + List(c.mask) + ");",
                           w ? "SSMSRW" : "SSMSR"}};
         }},
        {"SDELS", 0, 1,
         [](Ctx& c) {
             return Stmts{{"SDELS(" + List(c.mask) + ");", "SDELS"}};
         }},
        {"spline", kA1 | kA2, 3, Spline},
        {"contour", kA1 | kA2, 2, Contour},
        {"TRTVL", 0, 2,
         [](Ctx&) {
             return Stmts{{"TRTVL := 40;", "TRTVL"}};
         }},
        {"jtvl", 0, 1,
         [](Ctx& c) {
             return Stmts{{List(OneAxis(c.r, c.mask)) + ".jtvl := 20;", "jtvl"}};
         }},
        {"WT", 0, 1,
         [](Ctx&) {
             return Stmts{{"WT(50);", "WT"}};
         }},
        {"wait-flag", 0, 2,
         [](Ctx& c) {
             return Stmts{{"WHILE " + Flag(c.task) + " = 0 DO WT(10);", "WHILE"}};
         }},
        {"STARTCNCT", 0, 2,
         [](Ctx& c) {
             // Never the program's own task: from task 1 the sum gives 2, 3 or 4, and 4 wraps to
             // task 0. The number stays one digit, which AddStartedTasks and TasksSetGoing rely
             // on.
             const int t = (c.task + 1 + c.r.Below(3)) % kTasks;
             return Stmts{{"STARTCNCT(" + std::to_string(t) + ");", "STARTCNCT"}};
         }},
        {"STOPTOSS", 0, 1,
         [](Ctx& c) {
             const int t = (c.task + 1 + c.r.Below(3)) % kTasks;
             return Stmts{{"STOPTOSS(" + std::to_string(t) + ");", "STOPTOSS"}};
         }},
    };
    return rows;
}

// Forms drawn from a stream of their own (see Qpl), so that adding them left the programs of the
// forms above as they were for every seed.
const std::vector<FormRow>& LaterForms() {
    // A form added here changes the programs that draw from `x`, but not what `r` gives.
    static const std::vector<FormRow> rows = {
        {"jog-to-limit", 0, 1, JogToLimit},
        {"coupling", kA1 | kA2, 2, Coupling},
    };
    return rows;
}

// How a QPL run ends (the last statement), with its weight; "END." adds nothing.
const struct {
    // The weights add up to 20, so half of the programs run to their END. That row has an empty
    // text because Source writes END. itself.
    const char* form;
    const char* text;
    int weight;
} kQplEnds[] = {
    {"END.", "", 10},
    {"ABORT", "ABORT;", 2},
    {"STOP", "STOP;", 2},
    {"error", "CI[61] := CI[62] / CI[63];", 3},
    {"endless-wait", "WHILE CI[70] = 0 DO WT(10);", 2},
    {"TU", "TU := 1;", 1},
};

// Takes the row in which the pick falls when the weights are laid end to end. With the weights of
// kQplEnds, 10, 2, 2, 3, 2 and 1, a pick of 11 goes to 1 and then to -1, which is row 1, ABORT.
// The total must be above 0, so `rows` may not be empty.
template <typename Rows>
std::size_t Weighted(Rng& r, const Rows& rows) {
    int total = 0;
    for (const auto& row : rows) total += row.weight;
    int pick = r.Below(total);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        pick -= rows[i].weight;
        if (pick < 0) return i;
    }
    return 0;
}

// From 1 to 7, never 0: a program without axes would leave OneAxis nothing to pick.
std::uint32_t RandomAxes(Rng& r) {
    return static_cast<std::uint32_t>(1 + r.Below(7));
}

// Now and then one of the later forms, somewhere in the body (before its end).
void AddLaterForm(Rng& x, Ctx& c) {
    if (!x.Chance(30)) return;
    std::vector<FormRow> fit;
    for (const FormRow& f : LaterForms())
        if ((f.needs & c.mask) == f.needs) fit.push_back(f);
    if (fit.empty()) return;
    // The same program, but with `x` as its stream, so that the makers do not disturb `r`.
    Ctx later{x, c.mask, c.task, c.p};
    const Stmts add = fit[Weighted(x, fit)].make(later);
    // Any place from the front to the very end of the body as it is now; Qpl appends the ending
    // afterwards, so that stays last. The group goes in as one piece, so a coupling keeps its
    // order, but it can land inside another form, such as between a chain and its start.
    const auto at = c.p.body.begin() + x.Below(static_cast<int>(c.p.body.size()) + 1);
    c.p.body.insert(at, add.begin(), add.end());
}

// `r` draws the forms of the first grammar, `x` the later ones.
Program Qpl(Rng& r, Rng& x, int task) {
    Program p;
    p.task = task;
    // These programs return early: they get no ending and no later form, and draw nothing from
    // `x`.
    if (r.Chance(8)) {
        // Spline points alone: what another run beside it does to the pool shows.
        Ctx c{r, 3u | static_cast<std::uint32_t>(r.Below(2)) << 2, task, p};
        p.body = Spline(c);
        return p;
    }
    const std::uint32_t mask = RandomAxes(r);
    Ctx c{r, mask, task, p};
    const int n = 1 + r.Below(4);
    for (int i = 0; i < n; ++i) {
        // Never empty, because many rows need no particular axis.
        std::vector<FormRow> fit;
        for (const FormRow& f : QplForms())
            if ((f.needs & mask) == f.needs) fit.push_back(f);
        for (Stmt& s : fit[Weighted(r, fit)].make(c)) p.body.push_back(std::move(s));
    }
    AddLaterForm(x, c);
    const auto& end = kQplEnds[Weighted(r, kQplEnds)];
    if (end.text[0] != '\0') p.body.push_back({end.text, end.form});
    return p;
}

// Always in task 3, whatever the caller wants, so a part program may be asked for only where task
// 3 is free. Half of the blocks are G01, and F runs from 20 to 50 in steps of 10. CI53 in the wait
// is the flag that Flag(3) names for a QPL program, so the same host action releases it.
Program Din(Rng& r) {
    Program p;
    p.task = 3;
    p.lang = Lang::Din;
    const int n = 1 + r.Below(4);
    for (int i = 0; i < n; ++i) {
        const int k = r.Below(6);
        if (k <= 2)
            p.body.push_back({"G91 G01 X" + Num(r) + " Y" + Num(r), "G01"});
        else if (k == 3)
            p.body.push_back({"G91 G02 X4 Y0 I2 J0", "G02"});
        else if (k == 4)
            p.body.push_back({"F" + std::to_string(20 + 10 * r.Below(4)), "F"});
        else
            p.body.push_back({"$ WHILE CI53 = 0 DO WT(10)", "DIN-WHILE"});
    }
    p.body.push_back(r.Chance(50) ? Stmt{"M30", "M30"} : Stmt{"M2", "M2"});
    return p;
}

// A handler in task 0 that waits a little and starts another task's program.
Program Handler(Rng& r) {
    Program p;
    p.task = 0;
    // Waits from 20 to 200 in steps of 20, before a start of task 1, 2 or 3.
    p.body.push_back({"WT(" + std::to_string(20 * (1 + r.Below(10))) + ");", "WT"});
    p.body.push_back({"STARTCNCT(" + std::to_string(1 + r.Below(3)) + ");", "STARTCNCT"});
    return p;
}

// The hand-over of a part program's M2 to task 0: the handler continues it, as a machine's does
// (after M30 the part program has already ended).
const Stmt kDinHandover = {"IF CI[1] = 2 THEN CONTCNCT(3); CI[1] := -1;", "DIN-handover"};

// The case's seed plays no part: the same task, kind and index give the same program in any case.
// The start values of different tasks and kinds lie at least 65537 apart, so they stay distinct
// while `index` is below that.
Program Pooled(int task, int kind, int index) {
    Rng r(0x5EEDull * 1000003ull + static_cast<std::uint64_t>(task * 7 + kind) * 65537ull +
          static_cast<std::uint64_t>(index));
    Rng x(0x1A7E5ull * 1000003ull + static_cast<std::uint64_t>(task * 7 + kind) * 65537ull +
          static_cast<std::uint64_t>(index));
    // Task 0 always gets a handler, whatever `kind` says. For the other tasks kind 1 is a part
    // program, which comes out in task 3, so callers ask for it with that task only.
    if (task == 0) return Handler(r);
    return kind == 1 ? Din(r) : Qpl(r, x, task);
}

// Needs at least one program. Four actions in ten go to the task of a drawn program, two to a
// random axis mask that need not match any program's axes, and four to the inputs and flags, where
// Ci99 is listed twice to come up twice as often. The times run from 30 to 2529 ms.
Action Random(Rng& r, const Case& c) {
    const Program& p =
        c.programs[static_cast<std::size_t>(r.Below(static_cast<int>(c.programs.size())))];
    static const Act kTaskActs[] = {Act::Stop, Act::Continue, Act::Step, Act::Download, Act::Start};
    static const Act kAxisActs[] = {Act::Jog, Act::Block, Act::Ssms, Act::Sdels, Act::Js};
    static const Act kWorldActs[] = {Act::InputsOn, Act::InputsOff, Act::Flag, Act::Ci99,
                                     Act::Ci99};
    Action a;
    a.ms = 30 + r.Below(2500);
    const int kind = r.Below(10);
    if (kind < 4) {
        a.act = kTaskActs[r.Below(5)];
        a.arg = p.task;
    } else if (kind < 6) {
        a.act = kAxisActs[r.Below(5)];
        a.arg = 1 + r.Below(7);
    } else {
        a.act = kWorldActs[r.Below(5)];
        a.arg = a.act == Act::Flag ? 50 + p.task : 0;
    }
    return a;
}

bool HasTask(const Case& c, int task) {
    for (const Program& p : c.programs)
        if (p.task == task) return true;
    return false;
}

// A program for every task that another program starts, most of the time.
void AddStartedTasks(Rng& r, Case& c, int pool) {
    // Goes by index and asks for the size each time, so a program appended here is searched for
    // starts of its own. It comes to an end because HasTask lets a task in once and there are four
    // tasks.
    for (std::size_t i = 0; i < c.programs.size(); ++i)
        for (const Stmt& s : c.programs[i].body) {
            if (s.form != "STARTCNCT") continue;
            // "STARTCNCT(" is ten characters long, so index 10 is the task's digit.
            const int t = s.text[10] - '0';
            if (HasTask(c, t) || !r.Chance(70)) continue;
            const int kind = t == 3 && r.Chance(30) ? 1 : 0;
            Program p = Pooled(t, kind, r.Below(pool));
            // Keeps Mixed from giving it a Start of its own: it runs when the other program starts
            // it.
            p.host_starts = false;
            c.programs.push_back(p);
        }
}

// A part program hands its M2 to task 0 (most of the time to a handler that continues it).
void AddDinHandler(Rng& r, Case& c) {
    bool din = false;
    for (const Program& p : c.programs) din = din || p.lang == Lang::Din;
    if (!din || !r.Chance(60)) return;
    for (Program& p : c.programs)
        if (p.task == 0) {
            // In front, so that the hand-over is looked at before the handler's own wait and
            // start.
            p.body.insert(p.body.begin(), kDinHandover);
            return;
        }
    Program h;
    h.task = 0;
    // No host start here either, so this handler is left to be set going by the part program's M
    // code.
    h.host_starts = false;
    h.body = {kDinHandover};
    c.programs.push_back(h);
}

}  // namespace

namespace {

// The forms that the departures table leaves out of R3.
bool LeftOutOfR3(const std::string& form) {
    // The forms of a departure are words parted by blanks and are compared whole, so SSMS in the
    // table does not take SSMSW with it. Rows of other rules, or without forms, do not count.
    for (const Departure& d : Departures()) {
        if (std::string(d.rule) != "R3" || d.forms == nullptr) continue;
        std::istringstream in(d.forms);
        for (std::string f; in >> f;)
            if (f == form) return true;
    }
    return false;
}

bool SharesNothing(const Program& p, std::uint32_t taken) {
    // Uses the axes moved and not those named, so two programs may load points for the same axes.
    if ((AxesMoved(p) & taken) != 0) return false;
    for (const Stmt& s : p.body)
        if (LeftOutOfR3(s.form)) return false;
    return true;
}

// Programs on disjoint axes that share nothing, under a schedule of starts, inputs and flags:
// each is compared with its run alone (R3).
void Independent(Rng& r, Case& c, const std::vector<int>& tasks, int n, int pool) {
    std::uint32_t taken = 0;
    for (int i = 0; i < n; ++i) {
        const int t = tasks[static_cast<std::size_t>(i)];
        // Each try draws a new program. After 40 misses the task is left out, so the case can end
        // up with fewer than `n` programs, or with none. `n` must not exceed the number of tasks,
        // which is 3.
        for (int tries = 0; tries < 40; ++tries) {
            Program p = Pooled(t, 0, r.Below(pool));
            if (!SharesNothing(p, taken)) continue;
            taken |= AxesMoved(p);
            c.programs.push_back(p);
            break;
        }
    }
    for (const Program& p : c.programs) c.schedule.push_back({r.Below(150), Act::Start, p.task});
    static const Act kWorldActs[] = {Act::InputsOn, Act::InputsOff, Act::Flag, Act::Ci99};
    const int extra = r.Below(4);
    // The test for an empty case keeps Below from being asked for a number out of none.
    for (int i = 0; i < extra && !c.programs.empty(); ++i) {
        const Act act = kWorldActs[r.Below(4)];
        const int task =
            c.programs[static_cast<std::size_t>(r.Below(static_cast<int>(c.programs.size())))].task;
        c.schedule.push_back({30 + r.Below(2500), act, act == Act::Flag ? 50 + task : 0});
    }
}

// The host's later actions, from the case's second stream: a write of an end velocity, a system
// reset.
void AddHostWrites(Rng& x, Case& c) {
    static const Act kLater[] = {Act::Trtvl, Act::Jtvl, Act::Trtvl, Act::Jtvl, Act::Reset};
    // About a third of the cases get one or two of these. Reset comes up in one of five, the two
    // velocities in two of five each; Jtvl takes an axis mask of 1 to 7 and the others take 0.
    const int n = x.Chance(35) ? 1 + x.Below(2) : 0;
    for (int i = 0; i < n; ++i) {
        const Act act = kLater[x.Below(5)];
        c.schedule.push_back({30 + x.Below(2500), act, act == Act::Jtvl ? 1 + x.Below(7) : 0});
    }
}

// Programs of any kind, tasks started by others, and any of the host's actions (`x` draws the
// later ones).
void Mixed(Rng& r, Rng& x, Case& c, const std::vector<int>& tasks, int n, int pool) {
    // The order of the steps matters. Started tasks are added once the first programs stand, the
    // hand-over needs to know whether a part program or a task 0 is among them, and the host's
    // starts are written last, when host_starts is settled for all of them.
    for (int i = 0; i < n; ++i) {
        const int t = tasks[static_cast<std::size_t>(i)];
        const int kind = t == 3 && r.Chance(30) ? 1 : 0;
        c.programs.push_back(Pooled(t, kind, r.Below(pool)));
    }
    if (r.Chance(10)) c.programs.push_back(Pooled(0, 0, r.Below(pool)));
    AddStartedTasks(r, c, pool);
    AddDinHandler(x, c);
    for (const Program& p : c.programs)
        if (p.host_starts) c.schedule.push_back({r.Below(150), Act::Start, p.task});
    const int extra = r.Below(6);
    for (int i = 0; i < extra; ++i) c.schedule.push_back(Random(r, c));
    AddHostWrites(x, c);
}

}  // namespace

Case Generate(std::uint64_t seed, int pool) {
    Rng r(seed);
    // The second stream comes from the same seed, so one number still reproduces the whole case.
    Rng x(seed ^ 0x6A09E667F3BCC909ull);
    Case c;
    c.seed = seed;
    std::vector<int> tasks = {1, 2, 3};
    // A shuffle from the back, so that the first `n` entries are `n` different tasks in random
    // order.
    for (int i = 2; i > 0; --i)
        std::swap(tasks[static_cast<std::size_t>(i)],
                  tasks[static_cast<std::size_t>(r.Below(i + 1))]);
    // One program in 25 of 100 cases, two in 45 (60 of the other 75) and three in 30. Independent
    // raises one to two, since a single program has nothing to be independent of.
    const int n = r.Chance(25) ? 1 : r.Chance(60) ? 2 : 3;
    if (r.Chance(35))
        Independent(r, c, tasks, std::max(n, 2), pool);
    else
        Mixed(r, x, c, tasks, n, pool);
    // Stable, so actions at the same ms keep the order in which they were drawn and a seed gives
    // one schedule.
    std::stable_sort(c.schedule.begin(), c.schedule.end(),
                     [](const Action& a, const Action& b) { return a.ms < b.ms; });
    return c;
}

namespace {

// The tasks a program's text starts (STARTCNCT) or may set going (STOPTOSS), and task 0 for a
// part program, which hands its codes over to it.
std::set<int> TasksSetGoing(const Program& p) {
    std::set<int> out;
    // A part program counts as setting task 0 going even when its text names no task.
    if (p.lang == Lang::Din) out.insert(0);
    for (const Stmt& s : p.body)
        if (s.form == "STARTCNCT" || s.form == "STOPTOSS")
            out.insert(s.text[s.text.find('(') + 1] - '0');
    return out;
}

bool StartsOthers(const Program& p) {
    return !TasksSetGoing(p).empty();
}

// A program on the axes the tree leaves, in a task outside it, that starts no other task: what
// runs beside run_task's program.
void AddBeside(Rng& r, Case& c, int pool) {
    const std::uint32_t tree = TreeAxes(c);
    const std::set<int> tree_tasks = TreeTasks(c);
    std::vector<int> free;
    // Both tests are needed: the tree may hold a task that has no program, and a program placed
    // there would be started from within the tree.
    for (int t = 1; t < kTasks; ++t)
        if (!HasTask(c, t) && tree_tasks.count(t) == 0) free.push_back(t);
    if (free.empty() || tree == kAll) return;
    const int task = free[static_cast<std::size_t>(r.Below(static_cast<int>(free.size())))];
    for (int tries = 0; tries < 40; ++tries) {
        Program p = Pooled(task, 0, r.Below(pool));
        // Stricter than SharesNothing: here an axis that is only named, by a spline point for
        // instance, already rules the program out. If no try fits, the case goes without a program
        // beside it.
        if ((AxesNamed(p) & tree) != 0 || StartsOthers(p)) continue;
        c.programs.push_back(p);
        c.schedule.push_back({r.Below(1500), Act::Start, task});
        return;
    }
}

}  // namespace

std::set<int> TreeTasks(const Case& c) {
    std::set<int> tree = {1};
    // Repeats until a pass adds nothing, so the order of the programs does not matter. If task 2
    // is listed before task 1, and 1 starts 2 and 2 starts 3, the first pass finds 2 and the
    // second finds 3.
    for (bool grew = true; grew;) {
        grew = false;
        for (const Program& p : c.programs)
            if (tree.count(p.task) != 0)
                for (int t : TasksSetGoing(p)) grew = tree.insert(t).second || grew;
    }
    return tree;
}

std::uint32_t TreeAxes(const Case& c) {
    const std::set<int> tree = TreeTasks(c);
    std::uint32_t m = 0;
    // A task of the tree without a program adds no axes.
    for (const Program& p : c.programs)
        if (tree.count(p.task) != 0) m |= AxesNamed(p);
    return m;
}

Case GenerateRunTask(std::uint64_t seed, int pool) {
    Rng r(seed);
    Case c;
    c.seed = seed;
    c.run_task = true;
    // Always first and in task 1, the program that run_task is given. It gets no Start in the
    // schedule, and neither do the tasks it starts.
    c.programs.push_back(Pooled(1, 0, r.Below(pool)));
    AddStartedTasks(r, c, pool);
    const int outside = r.Below(4);  // 0 nothing, 1 a signal, 2 a short time-out, 3 beside
    // Signal 2 (SIGINT) three times in four, otherwise 15 (SIGTERM), at 20 to 1519 ms.
    if (outside == 1)
        c.schedule.push_back({20 + r.Below(1500), Act::Signal, r.Chance(75) ? 2 : 15});
    // Written in every case: 1 to 3 seconds when the time-out is what the case tries, otherwise 6.
    // It goes in at ms 0 before any Start of AddBeside, so after the stable sort it is the first
    // action.
    c.schedule.push_back({0, Act::TimeOut, outside == 2 ? 1 + r.Below(3) : 6});
    if (outside == 3 || r.Chance(25)) AddBeside(r, c, pool);
    std::stable_sort(c.schedule.begin(), c.schedule.end(),
                     [](const Action& a, const Action& b) { return a.ms < b.ms; });
    return c;
}

// The names must match Stmt::form letter for letter, so a new form in the tables above needs its
// entry here. The last three stand for actions of the host, which no statement carries.
const std::vector<std::string>& AllForms() {
    static const std::vector<std::string> forms = {"MLR",
                                                   "MLRW",
                                                   "MLA",
                                                   "MLAW",
                                                   "MCRW",
                                                   "MCA",
                                                   "MCR3DW",
                                                   "MHR",
                                                   "JAW",
                                                   "JRW",
                                                   "JR",
                                                   "SMLR",
                                                   "SMCA",
                                                   "SSF-input",
                                                   "SSF-time",
                                                   "SSF-ci",
                                                   "SSF-sequence-end",
                                                   "WHILE-before-start",
                                                   "WHILE-before-spline",
                                                   "SSMS",
                                                   "SSMSW",
                                                   "SSMSR",
                                                   "SSMSRW",
                                                   "SDELS",
                                                   "SMSA",
                                                   "SMSR",
                                                   "spline-execution",
                                                   "compensation-on",
                                                   "SMLA-compensated",
                                                   "compensation-off",
                                                   "TRTVL",
                                                   "jtvl",
                                                   "TU",
                                                   "WT",
                                                   "WHILE",
                                                   "STARTCNCT",
                                                   "STOPTOSS",
                                                   "ABORT",
                                                   "STOP",
                                                   "error",
                                                   "endless-wait",
                                                   "G01",
                                                   "G02",
                                                   "F",
                                                   "DIN-WHILE",
                                                   "M30",
                                                   "M2",
                                                   "jog-to-limit",
                                                   "cam-couple",
                                                   "cam-let-go",
                                                   "gear-couple",
                                                   "gear-let-go",
                                                   "DIN-handover",
                                                   "host-trtvl",
                                                   "host-jtvl",
                                                   "host-system-reset"};
    return forms;
}

// Not the same list as kQplEnds: endless-wait and TU are missing, and host-stop, host-step,
// download and system-reset are ends that come from outside the program.
const std::vector<std::string>& AllEnds() {
    static const std::vector<std::string> ends = {
        "END.", "ABORT",     "STOP",      "error",    "M30",
        "M2",   "host-stop", "host-step", "download", "system-reset"};
    return ends;
}

}  // namespace runtime_test::generator
