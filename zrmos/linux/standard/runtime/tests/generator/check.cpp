#include "check.h"

#include <cmath>
#include <set>
#include <sstream>

namespace runtime_test::generator {

namespace {

std::set<std::string> Words(const char* text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string f; in >> f;) out.insert(f);
    return out;
}

// Forms whose effect reaches other tasks (the departures table's R3 rows without `after`).
std::set<std::string> SharedForms() {
    std::set<std::string> out;
    for (const Departure& d : Departures())
        if (std::string(d.rule) == "R3" && d.forms != nullptr && d.after == nullptr)
            out.merge(Words(d.forms));
    return out;
}

// The statement is of an R3 row's forms that are left out after one of its `after` forms on the
// same axes earlier in the program.
bool LeftOutAfter(const Program& p, std::size_t i) {
    const std::uint32_t axes = AxesOf(p, p.body[i].text);
    for (const Departure& d : Departures()) {
        if (std::string(d.rule) != "R3" || d.forms == nullptr || d.after == nullptr ||
            Words(d.forms).count(p.body[i].form) == 0)
            continue;
        const std::set<std::string> after = Words(d.after);
        for (std::size_t j = 0; j < i; ++j)
            if (after.count(p.body[j].form) != 0 && (AxesOf(p, p.body[j].text) & axes) != 0)
                return true;
    }
    return false;
}
const std::set<Act> kPlainActs = {Act::Start,     Act::Download, Act::InputsOn,
                                  Act::InputsOff, Act::Flag,     Act::Ci99};

// A refusal because a cam drives the axis names no task: it is the refused move's, so another
// program with a statement on the axis (a move, a spline point) may have given it (beside a program
// that coupled the cam there).
bool AnothersCamRefusal(const std::string& line, int axis, const Case& c, int task) {
    if (line.find(" refused: cam ") == std::string::npos) return false;
    for (const Program& p : c.programs)
        for (const Stmt& st : p.body)
            if (p.task != task && ((AxesOf(p, st.text) >> axis) & 1u) != 0) return true;
    return false;
}

// The log lines of the program's own axes that name no other program's task.
std::multiset<std::string> OwnLines(const std::string& log, std::uint32_t axes, const Case& c,
                                    int task) {
    std::multiset<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 4 || line[0] != 'A' || line[2] != ':') continue;
        const int a = line[1] - '1';
        if (a < 0 || a >= kAxes || ((axes >> a) & 1u) == 0) continue;
        bool other = false;
        for (const Program& p : c.programs)
            if (p.task != task && line.find("task " + std::to_string(p.task)) != std::string::npos)
                other = true;
        if (!other && !AnothersCamRefusal(line, a, c, task)) out.insert(line);
    }
    return out;
}

int Count(const std::string& log, const std::string& what) {
    int n = 0;
    for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
}

const char* const kAxisError = "Error in Spooler Axis definition";

Verdict Compared(const Case& c, const Program& p, const Outcome& together) {
    Case alone;
    alone.seed = c.seed;
    alone.programs = {p};
    for (const Action& a : c.schedule)
        if ((a.act != Act::Start && a.act != Act::Download) || a.arg == p.task)
            alone.schedule.push_back(a);
    std::vector<std::string> files;
    std::string error;
    if (!CompileAll(alone, files, error)) return {"setup", error};
    const Outcome o = RunCase(alone, files);
    const std::string who = "task " + std::to_string(p.task) + "'s program";
    if (!o.verdict.rule.empty()) return o.verdict;
    const std::uint32_t axes = AxesMoved(p);
    for (int a = 0; a < kAxes; ++a) {
        const auto i = static_cast<std::size_t>(a);
        if (((axes >> a) & 1u) && std::fabs(together.end[i] - o.end[i]) > 1.0) {
            std::ostringstream m;
            m << who << " leaves A" << a + 1 << " at " << together.end[i] / 4000.0
              << " mm beside the others, at " << o.end[i] / 4000.0 << " mm alone";
            return {"R3", m.str()};
        }
    }
    if (Count(together.log, kAxisError) > Count(o.log, kAxisError))
        return {"R3", std::string("\"") + kAxisError + "\" beside the others, not in " + who +
                          "'s run alone"};
    const auto got = OwnLines(together.log, axes, c, p.task),
               want = OwnLines(o.log, axes, c, p.task);
    for (const std::string& line : got)
        if (want.count(line) == 0)
            return {"R3", who + " beside the others logs \"" + line + "\", alone not"};
    for (const std::string& line : want)
        if (got.count(line) == 0)
            return {"R3", who + " alone logs \"" + line + "\", beside the others not"};
    return {};
}

// The controller logged, for the program's run, a line that a departure names: one of the
// program's line ("Task N, Line L: ...") or one that names what its run did ("A1: task N's run
// ...").
bool LoggedForRun(const std::string& log, int task, const std::string& text) {
    const std::string own = "Task " + std::to_string(task) + ", Line ";
    const std::string run = ": task " + std::to_string(task) + "'s run ";
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const bool ours = line.rfind(own, 0) == 0 || line.find(run) != std::string::npos;
        if (ours && line.find(text) != std::string::npos) return true;
    }
    return false;
}

Verdict AgainstAlone(const Case& c, const Program& p, const Outcome& together) {
    const Verdict v = Compared(c, p, together);
    if (v.rule != "R3") return v;
    for (const Departure& d : Departures())
        if (d.log != nullptr && LoggedForRun(together.log, p.task, d.log)) return {};
    return v;
}

std::uint32_t AxesLoaded(const Program& p) {
    std::uint32_t m = 0;
    for (const Stmt& s : p.body)
        if (s.form == "SMSA" || s.form == "SMSR") m |= AxesOf(p, s.text);
    return m;
}

// The departures table's R3 row of the spline pool: a run that starts the axes of points another
// run loaded, loading none there itself, runs those points.
bool RunsPointsOf(const Program& p, const Program& q) {
    return (AxesMoved(p) & AxesLoaded(q)) != 0 && (AxesLoaded(p) & AxesLoaded(q)) == 0;
}

}  // namespace

bool Independent(const Case& c) {
    static const std::set<std::string> shared = SharedForms();
    if (c.programs.size() < 2) return false;
    std::uint32_t seen = 0;
    for (const Program& p : c.programs) {
        const std::uint32_t axes = AxesMoved(p);
        if (!p.host_starts || p.task == 0 || (axes & seen) != 0) return false;
        seen |= axes;
        for (std::size_t i = 0; i < p.body.size(); ++i)
            if (shared.count(p.body[i].form) != 0 || LeftOutAfter(p, i)) return false;
    }
    for (const Action& a : c.schedule)
        if (kPlainActs.count(a.act) == 0) return false;
    for (const Program& p : c.programs)
        for (const Program& q : c.programs)
            if (&p != &q && RunsPointsOf(p, q)) return false;
    return true;
}

Checked Check(const Case& c) {
    if (c.run_task) return CheckRunTask(c);
    Checked r;
    std::vector<std::string> files;
    if (!CompileAll(c, files, r.compile_error)) {
        r.compiled = false;
        return r;
    }
    r.together = RunCase(c, files);
    r.verdict = r.together.verdict;
    if (!r.verdict.rule.empty() || !Independent(c)) return r;
    for (const Program& p : c.programs) {
        r.verdict = AgainstAlone(c, p, r.together);
        if (!r.verdict.rule.empty()) return r;
    }
    return r;
}

namespace {

// The actions whose argument is a task.
const std::set<Act> kTaskActs = {Act::Start, Act::Stop, Act::Continue, Act::Step, Act::Download};

// Every case one step smaller: a program less (with the host's actions on its task), an action
// less, a statement less.
std::vector<Case> Smaller(const Case& c) {
    std::vector<Case> out;
    for (std::size_t i = 0; i < c.programs.size() && c.programs.size() > 1; ++i) {
        Case k = c;
        const int task = k.programs[i].task;
        k.programs.erase(k.programs.begin() + static_cast<std::ptrdiff_t>(i));
        std::vector<Action> kept;
        for (const Action& a : k.schedule)
            if (a.arg != task || !kTaskActs.count(a.act)) kept.push_back(a);
        k.schedule = kept;
        out.push_back(k);
    }
    for (std::size_t i = 0; i < c.schedule.size(); ++i) {
        Case k = c;
        k.schedule.erase(k.schedule.begin() + static_cast<std::ptrdiff_t>(i));
        out.push_back(k);
    }
    for (std::size_t i = 0; i < c.programs.size(); ++i)
        for (std::size_t j = c.programs[i].body.size(); j-- > 0;) {
            if (c.programs[i].lang == Lang::Din && j + 1 == c.programs[i].body.size()) continue;
            Case k = c;
            auto& body = k.programs[i].body;
            body.erase(body.begin() + static_cast<std::ptrdiff_t>(j));
            out.push_back(k);
        }
    return out;
}

}  // namespace

std::string Signature(const Verdict& v) {
    std::string out = v.rule;
    std::istringstream in(v.message);
    std::string word;
    for (int i = 0; i < 3 && in >> word; ++i) {
        std::string kept;
        for (char ch : word)
            if (ch < '0' || ch > '9') kept += ch;
        out += " " + kept;
    }
    return out;
}

Case Shrink(const Case& c, const std::string& rule, int budget, int& checks) {
    Case best = c;
    for (bool smaller = true; smaller && checks < budget;) {
        smaller = false;
        for (const Case& k : Smaller(best)) {
            if (checks >= budget) break;
            ++checks;
            const Checked r = Check(k);
            if (r.compiled && Signature(r.verdict) == rule) {
                best = k;
                smaller = true;
                break;
            }
        }
    }
    return best;
}

}  // namespace runtime_test::generator
