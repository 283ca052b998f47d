// The rules a run is checked against, from outside: per-sample set-points, task states, the
// programs' texts and the schedule.
#include <algorithm>
#include <cmath>
#include <set>
#include <cstdio>
#include <sstream>

#include "trace.h"

namespace runtime_test::generator {

namespace {

constexpr int kGrace = 5;     // samples an ended run's last started element may take to begin
constexpr int kStanding = 3;  // samples an axis must stand before a move counts as a start
constexpr int kResetMs = 20;  // samples a system reset may take to set every axis afresh
// A set-point change smaller than this (increments) is the rounding of a position that is already
// whole (an element that ends at rest puts the set-point on a whole increment), not a move. A
// set-point that is not a number differs from everything.
constexpr double kRounding = 1e-6;

bool Differs(double a, double b) {
    return !(std::fabs(a - b) <= kRounding);
}

// The set-point of axis `a` steps at sample `i` by at most half an increment onto a whole one and
// stands there: the rounding of an element that ended at rest (a brake of a velocity below
// one increment per sample ends so), not a move.
bool RoundedOntoWhole(const Trace& t, std::size_t a, std::size_t i) {
    const double now = t.s[i].dp[a];
    const bool stands = i + 1 >= t.s.size() || !Differs(t.s[i + 1].dp[a], now);
    return stands && std::fabs(now - t.s[i - 1].dp[a]) <= 0.5 + kRounding &&
           std::fabs(now - std::round(now)) <= kRounding;
}

const Program* ProgramOf(const Case& c, int task) {
    for (const Program& p : c.programs)
        if (p.task == task) return &p;
    return nullptr;
}

bool HostActedOn(const Case& c, Act act, int task, int from, int to) {
    for (const Action& a : c.schedule)
        if (a.act == act && a.arg == task && a.ms >= from && a.ms <= to) return true;
    return false;
}

bool StatementAt(const Program& p, int line, const std::string& form) {
    for (std::size_t i = 0; i < p.body.size(); ++i)
        if (p.body[i].form == form && LineOf(p, i) == line) return true;
    return false;
}

// The line where a run of the program stops: its last, a STOP or an ABORT.
bool AnEndLine(const Program& p, int line) {
    if (line == LineOf(p, p.body.size()) ||
        (!p.body.empty() && line == LineOf(p, p.body.size() - 1) && p.lang == Lang::Din))
        return true;
    return StatementAt(p, line, "STOP") || StatementAt(p, line, "ABORT");
}

bool HostStarted(const Case& c, int k, int at) {
    return HostActedOn(c, Act::Start, k, at, at) || HostActedOn(c, Act::Continue, k, at, at) ||
           HostActedOn(c, Act::Step, k, at, at);
}

// The task ran in sample `at` as far as its own record tells: its state, or its line or error
// changed, or the host started it.
bool Ran(const Case& c, const Trace& t, int k, int at) {
    const auto task = static_cast<std::size_t>(k);
    const Sample& s = t.s[static_cast<std::size_t>(at)];
    if (Running(s.state[task]) || HostStarted(c, k, at)) return true;
    if (at == 0) return false;
    const Sample& b = t.s[static_cast<std::size_t>(at - 1)];
    // A run that starts and ends within a sample leaves its line at an end; a download sets the
    // line back, and a moving element of the task's sets it to its own line, without a run.
    const Program* p = ProgramOf(c, k);
    const bool to_an_end =
        p != nullptr && s.line[task] != b.line[task] && AnEndLine(*p, s.line[task]);
    const bool download = at == t.tail || HostActedOn(c, Act::Download, k, at - 1, at);
    return (to_an_end && !download) || s.err[task] != b.err[task];
}

// The task went on in sample `at`: it ran and its line moved, it began to run, or the host
// started it. A run that waits at one line (a spooler start with wait, a WT) runs no statement.
bool WentOn(const Case& c, const Trace& t, int k, int at) {
    if (!Ran(c, t, k, at)) return false;
    if (at == 0 || HostStarted(c, k, at)) return true;
    const auto task = static_cast<std::size_t>(k);
    const Sample& s = t.s[static_cast<std::size_t>(at)];
    const Sample& b = t.s[static_cast<std::size_t>(at - 1)];
    return s.line[task] != b.line[task] || !Running(b.state[task]);
}

// The task's run came to the line in sample `at`: it went on, and its line went from before the
// line to it or past it, or the run began there at it or past it (a statement may take less than
// a sample). A run that waits before the line, or a step after its end that runs nothing, does not.
bool CameTo(const Case& c, const Trace& t, int k, int line, int at) {
    if (at == 0 || !WentOn(c, t, k, at)) return false;
    const auto task = static_cast<std::size_t>(k);
    const Sample& s = t.s[static_cast<std::size_t>(at)];
    const Sample& b = t.s[static_cast<std::size_t>(at - 1)];
    const bool began = !Running(b.state[task]) && Running(s.state[task]);
    return s.line[task] >= line && (b.line[task] < line || s.line[task] == line || began);
}

// Another task's run ran a statement of `form` (STOPTOSS, STARTCNCT) naming `task` in the
// samples up to `at`: it came to that statement's line then.
bool ByOther(const Case& c, const Trace& t, const std::string& form, int task, int at) {
    const std::string call = form + "(" + std::to_string(task) + ");";
    for (const Program& p : c.programs) {
        if (p.task == task) continue;
        for (std::size_t i = 0; i < p.body.size(); ++i) {
            if (p.body[i].form != form || p.body[i].text != call) continue;
            for (int s = std::max(0, at - 3); s <= at; ++s)
                if (CameTo(c, t, p.task, LineOf(p, i), s)) return true;
        }
    }
    return false;
}

// The task ran in sample `at`, or another task's run started it then (a run that starts and
// ends within a sample leaves its record as it was).
bool Active(const Case& c, const Trace& t, int k, int at) {
    return Ran(c, t, k, at) || ByOther(c, t, "STARTCNCT", k, at);
}

// The last of the host's task commands on task k before sample `at`.
const Action* LastTaskCommand(const Case& c, int k, int at) {
    const Action* last = nullptr;
    for (const Action& a : c.schedule)
        if (a.arg == k && a.ms <= at &&
            (a.act == Act::Start || a.act == Act::Continue || a.act == Act::Step ||
             a.act == Act::Stop))
            last = &a;
    return last;
}

// The host reset the system in the samples from `from` to `to`.
bool SystemResetIn(const Case& c, int from, int to) {
    for (const Action& a : c.schedule)
        if (a.act == Act::Reset && a.ms >= from && a.ms <= to) return true;
    return false;
}

// The line of the first STOP or ABORT of the program past line `from`, or that of its END.: where a
// run that went on from `from` halts (a program's body runs straight through).
int EndLinePast(const Program& p, int from) {
    for (std::size_t i = 0; i < p.body.size(); ++i)
        if ((p.body[i].form == "STOP" || p.body[i].form == "ABORT") && LineOf(p, i) > from)
            return LineOf(p, i);
    return LineOf(p, p.body.size());
}

// The line at which the task's run halted in sample `at`. A moving element of the task's shows
// its own line in the task's record, also in the sample its run halts (a run that queues and halts
// within a sample): then the halt is read from the text, from the line `from` where the run went
// on (0 for a run that began at its first statement).
int HaltLine(const Program& p, const Trace& t, int k, int at, int from) {
    const int shown = t.s[static_cast<std::size_t>(at)].line[static_cast<std::size_t>(k)];
    return AnEndLine(p, shown) ? shown : EndLinePast(p, from);
}

std::string HowEnded(const Case& c, const Trace& t, int k, int at, int from) {
    const Sample& s = t.s[static_cast<std::size_t>(at)];
    const auto task = static_cast<std::size_t>(k);
    if (SystemResetIn(c, at - 3, at)) return "system-reset";
    if (s.err[task] != 0) return "error";
    if (at == t.tail || HostActedOn(c, Act::Download, k, at - 3, at)) return "download";
    if (s.state[task] == 2) return "host-step";
    const Action* last = LastTaskCommand(c, k, at);
    if (last != nullptr && last->act == Act::Stop) return "host-stop";
    const Program* p = ProgramOf(c, k);
    if (p == nullptr) return "END.";
    if (p->lang == Lang::Din) return p->body.back().form == "M2" ? "M2" : "M30";
    if (ByOther(c, t, "STOPTOSS", k, at) && !AnEndLine(*p, s.line[task])) return "STOPTOSS";
    const int line = HaltLine(*p, t, k, at, from);
    if (StatementAt(*p, line, "STOP")) return "STOP";
    if (StatementAt(*p, line, "ABORT")) return "ABORT";
    if (ByOther(c, t, "STOPTOSS", k, at)) return "STOPTOSS";
    return "END.";
}

// A run of a task that names the axis ran within the grace, or the host moved it (a jog or a
// block of its own).
bool Licensed(const Case& c, const Trace& t, int axis, int at) {
    for (const Action& a : c.schedule)
        if ((a.act == Act::Jog || a.act == Act::Block) && a.ms <= at && ((a.arg >> axis) & 1))
            return true;
    if (SystemResetIn(c, at - kResetMs, at)) return true;
    for (const Program& p : c.programs) {
        if (((AxesNamed(p) >> axis) & 1u) == 0) continue;
        for (int s = std::max(0, at - kGrace); s <= at; ++s)
            if (Active(c, t, p.task, s)) return true;
    }
    return false;
}

// A statement that starts the axis's spooler: a spooler start or a move that starts at once.
bool Starts(const Stmt& s) {
    static const char* const kQueuedOnly[] = {
        "SMLR", "SMCA",      "SMSA",     "SMSR",   "SMLA-compensated", "SDELS",
        "jtvl", "SSF-input", "SSF-time", "SSF-ci", "SSF-sequence-end"};
    for (const char* q : kQueuedOnly)
        if (s.form == q) return false;
    return true;
}

// The program starts a chain on the axis with a spooler wait (input, time, CI word) in it.
bool StartsAChainBehindAWait(const Program& p, int axis) {
    bool wait = false, start = false;
    for (const Stmt& s : p.body) {
        if (((AxesOf(p, s.text) >> axis) & 1u) == 0) continue;
        wait = wait || s.form == "SSF-input" || s.form == "SSF-time" || s.form == "SSF-ci";
        start = start || Starts(s);
    }
    return wait && start;
}

bool HostStartedTheAxis(const StartSeen& s) {
    if (s.moving_on) return false;
    for (const Action& a : s.c.schedule)
        if (a.act == Act::Ssms && a.ms <= s.at && ((a.arg >> s.axis) & 1)) return true;
    return false;
}

bool HostJoggedTheAxis(const StartSeen& s) {
    for (const Action& a : s.c.schedule)
        if (a.act == Act::Jog && a.ms <= s.at && ((a.arg >> s.axis) & 1)) return s.moving_on;
    return false;
}

// A system reset gives up everything queued and brings every axis to rest: nothing of the run
// goes on after it.
bool NormalEnd(const RunEnd& e) {
    return !e.paused() && e.how != "error" && e.how != "system-reset";
}

// The first line of the program that queues onto or starts one of the axes (0: none): spline
// points go to the pool and a jog end velocity is a value, neither onto an axis.
int FirstLineOn(const Program& p, std::uint32_t axes) {
    static const std::set<std::string> kNotOnto = {"SMSA", "SMSR", "jtvl"};
    for (std::size_t i = 0; i < p.body.size(); ++i)
        if (kNotOnto.count(p.body[i].form) == 0 &&
            (p.lang == Lang::Din || (AxesOf(p, p.body[i].text) & axes) != 0))
            return LineOf(p, i);
    return 0;
}

// The line from which the host's continue or single step in sample `at` (or the two before, as
// the task takes it) goes on with the task's run, or -1 when it begins none there. After a pause
// the run goes on at the line it stood at; after an error past it (the step runs the statements
// behind the failed one).
int GoesOnPast(const StartSeen& s, int task, int at, int stood) {
    if (!HostActedOn(s.c, Act::Continue, task, at - 2, at) &&
        !HostActedOn(s.c, Act::Step, task, at - 2, at))
        return -1;
    const RunEnd* last = nullptr;
    for (const RunEnd& e : *s.ends)
        if (e.task == task && e.at < at) last = &e;
    if (last == nullptr || HostActedOn(s.c, Act::Download, task, last->at, at)) return -1;
    if (last->how == "error") return stood + 1;
    return last->paused() ? stood : -1;
}

// The task's run went on to the line (or past it) in a sample from `from` to `to`: it queued
// onto or started what that line names. A run that waits before it queues nothing there, and one
// that goes on from a line past it never comes to it.
bool WentTo(const StartSeen& s, int task, int line, int from, int to) {
    const auto k = static_cast<std::size_t>(task);
    for (int i = std::max(1, from); i <= to; ++i) {
        const Sample& now = s.t.s[static_cast<std::size_t>(i)];
        const Sample& b = s.t.s[static_cast<std::size_t>(i - 1)];
        const bool moved_on =
            now.line[k] != b.line[k] || (Running(now.state[k]) && !Running(b.state[k]));
        const bool from_past = s.ends != nullptr && GoesOnPast(s, task, i, b.line[k]) > line;
        if (moved_on && now.line[k] >= line && !from_past && Ran(s.c, s.t, task, i)) return true;
    }
    return false;
}

// The task goes on with its live or paused run in sample `at`: a stop, continue or single step
// of it, no start or download of it since its pause.
bool Resumes(const StartSeen& s, int task, int at) {
    if (at > 0 &&
        Running(s.t.s[static_cast<std::size_t>(at - 1)].state[static_cast<std::size_t>(task)]) &&
        !HostActedOn(s.c, Act::Start, task, at, at) && !ByOther(s.c, s.t, "STARTCNCT", task, at))
        return true;
    const RunEnd* last = nullptr;
    for (const RunEnd& e : *s.ends)
        if (e.task == task && e.at < at) last = &e;
    return last != nullptr && last->paused() && !HostActedOn(s.c, Act::Start, task, last->at, at) &&
           !HostActedOn(s.c, Act::Download, task, last->at, at) &&
           !ByOther(s.c, s.t, "STARTCNCT", task, at);
}

// The host begins a run of the task in sample `at`: a start, or a continue or single step unless
// the task's run before it ended with END. or ABORT (a continue or step there halts again) and
// no download of the task came between.
bool HostBegins(const StartSeen& s, int task, int at) {
    if (HostActedOn(s.c, Act::Start, task, at, at)) return true;
    if (!HostActedOn(s.c, Act::Continue, task, at, at) &&
        !HostActedOn(s.c, Act::Step, task, at, at))
        return false;
    const RunEnd* last = nullptr;
    for (const RunEnd& e : *s.ends)
        if (e.task == task && e.at < at) last = &e;
    return last == nullptr || (last->how != "END." && last->how != "ABORT") ||
           HostActedOn(s.c, Act::Download, task, last->at, at);
}

// No run that began since the ended run's end queued onto or started the axes of its program
// (else what it left moves under that run): a run that only began, and waits before its first
// statement on those axes, leaves it (the owner model: "before another run queues onto or
// starts that axis"). A run already live at the end is not counted: when it queued is not seen.
bool NoRunBeganOnItsAxesSince(const StartSeen& s, const RunEnd& end) {
    const std::uint32_t axes = AxesNamed(*ProgramOf(s.c, end.task));
    for (const Program& p : s.c.programs) {
        const int line = FirstLineOn(p, axes);
        if (p.task == end.task || line == 0) continue;
        const auto k = static_cast<std::size_t>(p.task);
        for (int i = std::max(1, end.at + 1); i <= s.at; ++i) {
            const bool began = Running(s.t.s[static_cast<std::size_t>(i)].state[k]) &&
                               !Running(s.t.s[static_cast<std::size_t>(i - 1)].state[k]);
            if ((began || HostBegins(s, p.task, i) || ByOther(s.c, s.t, "STARTCNCT", p.task, i)) &&
                !Resumes(s, p.task, i)) {
                if (WentTo(s, p.task, line, i, s.at)) return false;
                break;
            }
        }
    }
    return true;
}

// The run ended normally after starting motion on the axis, and no run began on its axes since.
bool GoesOnAfter(const StartSeen& s, const RunEnd& e) {
    const Program* p = ProgramOf(s.c, e.task);
    return e.at <= s.at && NormalEnd(e) && p != nullptr && ((AxesMoved(*p) >> s.axis) & 1u) != 0 &&
           NoRunBeganOnItsAxesSince(s, e);
}

// Some run that ended normally started motion on the axis, and no run began on its axes since.
bool EndedRunsMotionGoesOn(const StartSeen& s) {
    if (s.moving_on || s.ends == nullptr) return false;
    for (const RunEnd& e : *s.ends)
        if (GoesOnAfter(s, e)) return true;
    return false;
}

// The element that begins is the task's: the task's line is that of one of its statements on the
// axis (a moving element sets its task's line to its own).
bool ItsElementBegins(const StartSeen& s, int task) {
    const Program* p = ProgramOf(s.c, task);
    const int line = s.t.s[static_cast<std::size_t>(s.at)].line[static_cast<std::size_t>(task)];
    for (std::size_t i = 0; p != nullptr && i < p->body.size(); ++i)
        if (LineOf(*p, i) == line && ((AxesOf(*p, p->body[i].text) >> s.axis) & 1u) != 0)
            return true;
    return false;
}

// Beside a stopped run, the element that begins is that of another run that ended normally and
// left it started (behind its wait), with no run begun on its axes since.
bool EndedRunsMotionBesideAStop(const StartSeen& s) {
    if (s.moving_on || s.ends == nullptr || s.last == nullptr || !s.last->paused()) return false;
    for (const RunEnd& e : *s.ends)
        if (e.task != s.last->task && GoesOnAfter(s, e) && ItsElementBegins(s, e.task)) return true;
    return false;
}

// The axis's velocity changed in the samples up to `at`: elements still begin and end on it (a
// velocity left behind stays the same). Told from the spread of the velocities, not from one
// sample to the next: at a long time unit the program's lines accelerate by less than 0.01
// increments per sample.
bool VelocityChanges(const Trace& t, int axis, int at, int samples) {
    const auto a = static_cast<std::size_t>(axis);
    auto v = [&](int i) {
        return t.s[static_cast<std::size_t>(i)].dp[a] - t.s[static_cast<std::size_t>(i - 1)].dp[a];
    };
    const int from = std::max(1, at - samples);
    double low = v(from), high = low;
    for (int i = from + 1; i <= at; ++i) {
        low = std::min(low, v(i));
        high = std::max(high, v(i));
    }
    return high - low > 0.01;
}

// Still moving after the settling: the axis runs a queue of a program's own elements on it (its
// task's line shows one of them) and accelerates and brakes along them. With the time unit a
// program wrote (its moves crawl) one element can take longer than 5 s: then seen over the whole
// settling, which began after every task was downloaded again.
bool StartedQueueStillRuns(const StartSeen& s) {
    const bool crawls = s.t.s[static_cast<std::size_t>(s.at)].tu != s.t.before.tu;
    const int window = crawls ? s.at - 1 - s.t.tail : 5000;
    if (!s.moving_on || !VelocityChanges(s.t, s.axis, s.at - 1, window)) return false;
    for (const Program& p : s.c.programs)
        if (ItsElementBegins(s, p.task)) return true;
    return false;
}

// The axis is A2, the slave of a cam or gear that a program couples to A1, and A1 moved in the
// samples just before: the slave follows its master.
bool CoupledSlaveFollows(const StartSeen& s) {
    static const std::set<std::string> kCouples = {"cam-couple", "gear-couple"};
    bool coupled = false;
    for (const Program& p : s.c.programs)
        for (const Stmt& st : p.body) coupled = coupled || kCouples.count(st.form) != 0;
    if (!coupled || s.axis != 1) return false;
    for (int i = std::max(1, s.at - 2); i <= s.at; ++i)
        if (Differs(s.t.s[static_cast<std::size_t>(i)].dp[0],
                    s.t.s[static_cast<std::size_t>(i - 1)].dp[0]))
            return true;
    return false;
}

bool IsWait(const Stmt& s) {
    return s.form == "SSF-input" || s.form == "SSF-time" || s.form == "SSF-ci";
}

// The line of the program's first element on the axis behind a spooler wait on it (0: none).
int LineBehindAWait(const Program& p, int axis) {
    bool wait = false;
    for (std::size_t i = 0; i < p.body.size(); ++i) {
        if (((AxesOf(p, p.body[i].text) >> axis) & 1u) == 0) continue;
        if (wait && !IsWait(p.body[i])) return LineOf(p, i);
        wait = wait || IsWait(p.body[i]);
    }
    return 0;
}

// The end of the task's run that is paused at `s.at` (its last end then was a pause, and the host
// has neither started nor downloaded the task since), or null.
const RunEnd* PausedRun(const StartSeen& s, int task) {
    const RunEnd* last = nullptr;
    for (const RunEnd& e : *s.ends)
        if (e.task == task && e.at <= s.at) last = &e;
    return last != nullptr && last->paused() &&
                   !HostActedOn(s.c, Act::Start, task, last->at, s.at) &&
                   !HostActedOn(s.c, Act::Download, task, last->at, s.at)
               ? last
               : nullptr;
}

bool MovesAt(const Trace& t, int axis, int at) {
    const auto a = static_cast<std::size_t>(axis);
    return at > 0 && Differs(t.s[static_cast<std::size_t>(at)].dp[a],
                             t.s[static_cast<std::size_t>(at - 1)].dp[a]);
}

// The sample of the task's last beginning before its pause (-1: none).
int LastBeginning(const StartSeen& s, int task, const RunEnd& pause) {
    const auto k = static_cast<std::size_t>(task);
    int began = -1;
    for (int i = 1; i <= pause.at; ++i)
        if (HostStarted(s.c, task, i) || ByOther(s.c, s.t, "STARTCNCT", task, i) ||
            (Running(s.t.s[static_cast<std::size_t>(i)].state[k]) &&
             !Running(s.t.s[static_cast<std::size_t>(i - 1)].state[k])))
            began = i;
    return began;
}

// The paused run queued its chain behind a wait on the axis while the axis still moved: the
// spooler ran, and a running spooler runs on into what is queued (the chain is started). Seen in
// the first sample, from the run's last beginning before its pause, whose line is at the chain.
bool QueuedIntoAMovingSpooler(const StartSeen& s, const Program& p, const RunEnd& pause) {
    const int line = LineBehindAWait(p, s.axis);
    if (line == 0) return false;
    const auto k = static_cast<std::size_t>(p.task);
    const int began = LastBeginning(s, p.task, pause);
    for (int i = std::max(began, 1); began >= 0 && i <= pause.at; ++i)
        if (s.t.s[static_cast<std::size_t>(i)].line[k] >= line) return MovesAt(s.t, s.axis, i);
    return false;
}

// The stopped run replayed the axis (SSMSR, SSMSRW), and the element that begins is that of a
// program that started a chain behind a wait there: the replay ran the last marked sequence, a
// chain behind its wait, as the stopped run's own.
bool ReplayedAWaitingChain(const StartSeen& s, const Program& stopped) {
    bool replays = false;
    for (const Stmt& st : stopped.body)
        replays = replays || ((st.form == "SSMSR" || st.form == "SSMSRW") &&
                              ((AxesOf(stopped, st.text) >> s.axis) & 1u));
    for (const Program& p : s.c.programs)
        if (replays && StartsAChainBehindAWait(p, s.axis) && ItsElementBegins(s, p.task))
            return true;
    return false;
}

// A stopped run's chain behind its spooler wait on the axis is released: the run started it
// (a start in its text, a replay of a marked chain, or it queued the chain into a spooler that
// still ran) and the element that begins is its own, also when another run on the axis ended
// since its stop.
bool StoppedRunsChainReleased(const StartSeen& s) {
    if (s.ends == nullptr || s.at >= s.t.tail) return false;
    if (s.last != nullptr && s.last->paused() &&
        (StartsAChainBehindAWait(*ProgramOf(s.c, s.last->task), s.axis) ||
         ReplayedAWaitingChain(s, *ProgramOf(s.c, s.last->task))))
        return true;
    for (const Program& p : s.c.programs) {
        const RunEnd* pause = PausedRun(s, p.task);
        if (pause == nullptr || !ItsElementBegins(s, p.task)) continue;
        if (StartsAChainBehindAWait(p, s.axis) || QueuedIntoAMovingSpooler(s, p, *pause))
            return true;
    }
    return false;
}

// The last end of the task's run seen at or before `s.at`, or null.
const RunEnd* LastEndOf(const StartSeen& s, int task) {
    const RunEnd* last = nullptr;
    for (const RunEnd& e : *s.ends)
        if (e.task == task && e.at <= s.at) last = &e;
    return last;
}

// Beside a failed run, the host's spooler start runs what another run kept: that run ended
// without an error (or is stopped), and its element begins (its task's line went to one of its
// statements on the axis since its end).
bool HostStartedAnotherRunsKept(const StartSeen& s) {
    if (s.ends == nullptr || s.last == nullptr || s.last->how != "error" || !HostStartedTheAxis(s))
        return false;
    for (const Program& p : s.c.programs) {
        const RunEnd* end = LastEndOf(s, p.task);
        if (p.task == s.last->task || end == nullptr || end->how == "error" ||
            end->how == "system-reset")
            continue;
        const auto k = static_cast<std::size_t>(p.task);
        const bool line_moved = s.t.s[static_cast<std::size_t>(end->at)].line[k] !=
                                s.t.s[static_cast<std::size_t>(s.at)].line[k];
        if (line_moved && ItsElementBegins(s, p.task)) return true;
    }
    return false;
}

// The task's run went past the line in a sample from `from` to `to`: its line came to it, or
// from before it to after it (a statement may take less than a sample).
bool WentPast(const StartSeen& s, int task, int line, int from, int to) {
    const auto k = static_cast<std::size_t>(task);
    for (int i = std::max(1, from); i <= to; ++i) {
        const int now = s.t.s[static_cast<std::size_t>(i)].line[k];
        const int before = s.t.s[static_cast<std::size_t>(i - 1)].line[k];
        if (Ran(s.c, s.t, task, i) && now >= line && (now == line || before < line)) return true;
    }
    return false;
}

// A spooler start on the axis (the element's own, a later one of its run, or another run's) went
// by between the samples `from` and `to`.
bool StartedOnTheAxisIn(const StartSeen& s, const Program& owner, std::size_t element, int from,
                        int to) {
    for (const Program& q : s.c.programs)
        for (std::size_t i = q.task == owner.task ? element : 0; i < q.body.size(); ++i)
            if (Starts(q.body[i]) && ((AxesOf(q, q.body[i].text) >> s.axis) & 1u) != 0 &&
                WentPast(s, q.task, LineOf(q, i), from, to))
                return true;
    return false;
}

// The first sample of the paused run (from its last beginning to its pause) in which it went to
// the line: it queued the element there (-1: it did not).
int QueuedAt(const StartSeen& s, int task, int line, const RunEnd& pause) {
    for (int i = LastBeginning(s, task, pause); i >= 0 && i <= pause.at; ++i)
        if (WentPast(s, task, line, i, i)) return i;
    return -1;
}

// The sample of the task's last end before `pause` (0: none): where the paused run began at the
// latest.
int EndBefore(const StartSeen& s, int task, const RunEnd& pause) {
    int at = 0;
    for (const RunEnd& e : *s.ends)
        if (e.task == task && e.at < pause.at) at = std::max(at, e.at);
    return at;
}

// The element at the program's statement `element` was in work on another of its axes before the
// pause: for kStanding samples on end the task's line was the element's own (a moving element
// shows its line, a spline's that of its point) while such an axis moved. Each axis's spooler runs
// its own queue, so a part of the element may wait behind an element or a wait of another run on
// its axis while the rest of it runs.
bool InWorkOnAnotherAxis(const StartSeen& s, const Program& p, std::size_t element,
                         const RunEnd& pause) {
    const std::uint32_t others = AxesOf(p, p.body[element].text) & ~(1u << s.axis);
    const auto k = static_cast<std::size_t>(p.task);
    int run = 0;
    for (int i = EndBefore(s, p.task, pause) + 1; others != 0 && i <= pause.at; ++i) {
        bool moves = false;
        for (int a = 0; a < kAxes; ++a)
            moves = moves || (((others >> a) & 1u) && MovesAt(s.t, a, i));
        run =
            moves && s.t.s[static_cast<std::size_t>(i)].line[k] == LineOf(p, element) ? run + 1 : 0;
        if (run >= kStanding) return true;
    }
    return false;
}

// The element that begins is a stopped run's, and it was started before the stop: its run had
// queued it (the run went past its statement) and then a spooler start on the axis went by, or it
// was already in work on another of its axes, all before the pause. It waited behind another
// element on its axes or behind a spooler wait.
bool StartedBeforeTheStop(const StartSeen& s) {
    if (s.moving_on || s.ends == nullptr || s.at >= s.t.tail) return false;
    const Sample& now = s.t.s[static_cast<std::size_t>(s.at)];
    for (const Program& p : s.c.programs) {
        const RunEnd* pause = PausedRun(s, p.task);
        const int line = now.line[static_cast<std::size_t>(p.task)];
        for (std::size_t e = 0; pause != nullptr && e < p.body.size(); ++e) {
            if (LineOf(p, e) != line || ((AxesOf(p, p.body[e].text) >> s.axis) & 1u) == 0) continue;
            const int queued = QueuedAt(s, p.task, line, *pause);
            if ((queued >= 0 && StartedOnTheAxisIn(s, p, e, queued, pause->at)) ||
                InWorkOnAnotherAxis(s, p, e, *pause))
                return true;
        }
    }
    return false;
}

// The host's jog stop named the axis just before, and the axis moves by less than one increment
// from where it stood: a stop element that ends at rest puts the set-point on a whole increment.
bool HostStopRoundsTheAxis(const StartSeen& s) {
    bool stopped = false;
    for (const Action& a : s.c.schedule)
        stopped = stopped || (a.act == Act::Js && ((a.arg >> s.axis) & 1) && a.ms <= s.at &&
                              a.ms >= s.at - kGrace);
    if (!stopped || s.at < 1) return false;
    const auto a = static_cast<std::size_t>(s.axis);
    const double stood = s.t.s[static_cast<std::size_t>(s.at - 1)].dp[a];
    const int until = std::min<int>(s.at + 50, static_cast<int>(s.t.s.size()));
    for (int i = s.at; i < until; ++i)
        if (std::fabs(s.t.s[static_cast<std::size_t>(i)].dp[a] - stood) > 1.0) return false;
    return true;
}

bool Excused(const std::string& rule, const StartSeen& s) {
    for (const Departure& d : Departures())
        if (std::string(d.rule).find(rule) != std::string::npos && d.applies != nullptr &&
            d.applies(s))
            return true;
    return false;
}

std::string Where(const Trace& t, int at) {
    const Sample& s = t.s[static_cast<std::size_t>(at)];
    char b[160];
    std::snprintf(b, sizeof b, "at %d ms (%.1f, %.1f, %.1f) mm%s", at, s.dp[0] / 4000.0,
                  s.dp[1] / 4000.0, s.dp[2] / 4000.0,
                  at >= t.probe  ? ", inputs on and flags written"
                  : at >= t.tail ? ", after every task was downloaded again"
                                 : "");
    return b;
}

// Which rule a start without a live owner breaks: that of the last run that named the axis.
Verdict StartWithoutOwner(const Case& c, const Trace& t, const std::vector<RunEnd>& ends, int axis,
                          int at) {
    const RunEnd* last = nullptr;
    for (const RunEnd& e : ends) {
        const Program* p = ProgramOf(c, e.task);
        if (e.at <= at && p != nullptr && ((AxesNamed(*p) >> axis) & 1u) &&
            (last == nullptr || e.at >= last->at))
            last = &e;
    }
    const std::string axis_name = "A" + std::to_string(axis + 1);
    if (last == nullptr)
        return Excused("R1", {c, t, nullptr, axis, at, false, &ends})
                   ? Verdict{}
                   : Verdict{"R1", axis_name +
                                       " begins to move with no run and no host action on it " +
                                       Where(t, at)};
    const std::string whose = "task " + std::to_string(last->task) + "'s run (" + last->how +
                              " at " + std::to_string(last->at) + " ms)";
    Verdict v{"R1", axis_name + " begins to move after " + whose + " ended, " + Where(t, at)};
    if (last->how == "error")
        v = {"R2", axis_name + " begins to move after " + whose + " failed, " + Where(t, at)};
    else if (last->paused() && at < t.tail)
        v = {"R4", axis_name + " begins to move while " + whose + " is stopped, " + Where(t, at)};
    return Excused(v.rule, {c, t, last, axis, at, false, &ends}) ? Verdict{} : v;
}

bool MovedAt(const Trace& t, std::size_t a, std::size_t i) {
    return Differs(t.s[i].dp[a], t.s[i - 1].dp[a]) && !RoundedOntoWhole(t, a, i);
}

// The tasks whose runs, naming the axis, ran within the grace before sample `at` (one bit each).
unsigned LicensingRuns(const Case& c, const Trace& t, int axis, int at) {
    unsigned tasks = 0;
    for (const Program& p : c.programs) {
        if (((AxesNamed(p) >> axis) & 1u) == 0) continue;
        for (int s = std::max(0, at - kGrace); s <= at; ++s)
            if (Active(c, t, p.task, s)) tasks |= 1u << p.task;
    }
    return tasks;
}

// For every sample, the tasks whose runs licensed the start that axis `a` moves on from.
std::vector<unsigned> LicensedMotion(const Case& c, const Trace& t, int a) {
    const auto k = static_cast<std::size_t>(a);
    std::vector<unsigned> on(t.s.size(), 0);
    int standing = 0;
    unsigned tasks = 0;
    for (std::size_t i = 1; i < t.s.size(); ++i) {
        const bool moved = MovedAt(t, k, i);
        if (moved && standing >= kStanding) tasks = LicensingRuns(c, t, a, static_cast<int>(i));
        standing = moved ? 0 : standing + 1;
        if (standing >= kStanding) tasks = 0;
        on[i] = tasks;
    }
    return on;
}

// One statement of the task's program names axes `a` and `b`: one element moves both.
bool NamedTogether(const Case& c, int task, int a, int b) {
    const Program* p = ProgramOf(c, task);
    const unsigned both = (1u << a) | (1u << b);
    for (std::size_t i = 0; p != nullptr && i < p->body.size(); ++i)
        if ((AxesOf(*p, p->body[i].text) & both) == both) return true;
    return false;
}

// At the time unit a program wrote (its moves crawl) the axis begins in sample `i` inside an
// element whose motion another of its axes began under the same run's licence and still goes on:
// one element begins on all its axes at once, and an axis whose share sets off at rest (a
// circle's axis across the tangent) shows only later than the grace.
bool BeganWithItsElement(const Case& c, const Trace& t,
                         const std::vector<std::vector<unsigned>>& licensed, int a, std::size_t i) {
    if (t.s[i].tu == t.before.tu) return false;
    for (int b = 0; b < kAxes; ++b) {
        const unsigned tasks = b == a ? 0 : licensed[static_cast<std::size_t>(b)][i - 1];
        for (int task = 0; task < kTasks; ++task)
            if (((tasks >> task) & 1u) && NamedTogether(c, task, a, b)) return true;
    }
    return false;
}

Verdict UnownedStarts(const Case& c, const Trace& t, const std::vector<RunEnd>& ends) {
    std::vector<std::vector<unsigned>> licensed;
    for (int a = 0; a < kAxes; ++a) licensed.push_back(LicensedMotion(c, t, a));
    for (int a = 0; a < kAxes; ++a) {
        int standing = 0;
        for (std::size_t i = 1; i < t.s.size(); ++i) {
            const bool moved = MovedAt(t, static_cast<std::size_t>(a), i);
            if (moved && standing >= kStanding && !Licensed(c, t, a, static_cast<int>(i)) &&
                !BeganWithItsElement(c, t, licensed, a, i)) {
                Verdict v = StartWithoutOwner(c, t, ends, a, static_cast<int>(i));
                if (!v.rule.empty()) return v;
            }
            standing = moved ? 0 : standing + 1;
        }
    }
    return {};
}

// Nothing moves on through the rest after every run ended into the probe: what a run left moving
// is brought to rest.
Verdict MovesOn(const Case& c, const Trace& t) {
    if (t.probe <= 1 || t.probe >= static_cast<int>(t.s.size())) return {};
    const Sample& before = t.s[static_cast<std::size_t>(t.probe - 1)];
    const Sample& at = t.s[static_cast<std::size_t>(t.probe)];
    for (int a = 0; a < kAxes; ++a) {
        const auto i = static_cast<std::size_t>(a);
        if (Differs(before.dp[i], at.dp[i]) &&
            Differs(t.s[static_cast<std::size_t>(t.probe - 2)].dp[i], before.dp[i]) &&
            !Excused("R1", {c, t, nullptr, a, t.probe, true}))
            return {"R1", "A" + std::to_string(a + 1) + " still moves " +
                              std::to_string(t.probe - t.tail) +
                              " ms after every task was downloaded again, " + Where(t, t.probe)};
    }
    return {};
}

// Another program starts the task: a STARTCNCT of it, or (task 0) the end of a part program,
// which hands over to task 0.
bool StartedByAProgram(const Case& c, int task) {
    const std::string call = "STARTCNCT(" + std::to_string(task) + ");";
    for (const Program& p : c.programs)
        if (task == 0 && p.lang == Lang::Din) return true;
    for (const Program& p : c.programs)
        for (const Stmt& s : p.body)
            if (s.text == call) return true;
    return false;
}

// A continue or single step after END. or ABORT starts nothing.
Verdict ContinueAfterEnd(const Case& c, const Trace& t, const std::vector<RunEnd>& ends) {
    for (const Action& a : c.schedule) {
        if (a.act != Act::Continue && a.act != Act::Step) continue;
        const RunEnd* last = nullptr;
        for (const RunEnd& e : ends)
            if (e.task == a.arg && e.at <= a.ms) last = &e;
        if (last == nullptr || (last->how != "END." && last->how != "ABORT")) continue;
        // Only a run the case started, and only a task no program starts (a run that another
        // task starts may begin in the same sample).
        if (!HostActedOn(c, Act::Start, a.arg, 0, last->at) || StartedByAProgram(c, a.arg))
            continue;
        // A start, a download or a system reset since puts the program at its first instruction:
        // the continue starts it as a new run.
        if (HostActedOn(c, Act::Start, a.arg, last->at, a.ms) ||
            HostActedOn(c, Act::Download, a.arg, last->at, a.ms) ||
            SystemResetIn(c, last->at, a.ms))
            continue;
        for (int s = a.ms + 2; s < std::min<int>(a.ms + 50, static_cast<int>(t.s.size())); ++s) {
            if (HostActedOn(c, Act::Start, a.arg, a.ms + 1, s) ||
                HostActedOn(c, Act::Download, a.arg, a.ms + 1, s))
                break;
            if (Running(t.s[static_cast<std::size_t>(s)].state[static_cast<std::size_t>(a.arg)]) &&
                !ByOther(c, t, "STARTCNCT", a.arg, s))
                return {"R4", std::string("a ") + ActName(a.act) + " of task " +
                                  std::to_string(a.arg) + " after its run's " + last->how +
                                  " runs it again at " + std::to_string(s) + " ms"};
        }
    }
    return {};
}

// What the end velocities are once every run ended: what they were before the first run, or what
// the host wrote last (its writes while a run holds them included), or for TRTVL a fresh
// controller's 0 after a system reset, whichever came last (a reset gives each jtvl back as a
// run's end does).
Values Expected(const Case& c, const Trace& t) {
    Values v = t.before;
    for (const Action& a : c.schedule) {
        if (a.act == Act::Trtvl) v.trtvl = 25.0;
        if (a.act == Act::Jtvl) {
            int axis = 0;
            while (axis < kAxes - 1 && ((a.arg >> axis) & 1) == 0) ++axis;
            v.jtvl[static_cast<std::size_t>(axis)] = 7.0;
        }
        if (a.act == Act::Reset) v.trtvl = 0.0;
    }
    return v;
}

// The last sample of a system reset (0: none): the time unit is a fresh controller's after it.
int LastReset(const Case& c) {
    int last = 0;
    for (const Action& a : c.schedule)
        if (a.act == Act::Reset) last = a.ms + kResetMs;
    return last;
}

// Settings stay; end velocities come back once their last holder ended.
Verdict EndValues(const Case& c, const Trace& t) {
    char b[200];
    const Values want = Expected(c, t);
    if (t.after.trtvl != want.trtvl) {
        std::snprintf(b, sizeof b, "TRTVL is %g after every run ended, %g expected", t.after.trtvl,
                      want.trtvl);
        return {"R6", b};
    }
    for (int a = 0; a < kAxes; ++a)
        if (t.after.jtvl[static_cast<std::size_t>(a)] != want.jtvl[static_cast<std::size_t>(a)]) {
            std::snprintf(b, sizeof b, "A%d.jtvl is %g after every run ended, %g expected", a + 1,
                          t.after.jtvl[static_cast<std::size_t>(a)],
                          want.jtvl[static_cast<std::size_t>(a)]);
            return {"R6", b};
        }
    bool written = false;
    const int from = LastReset(c);
    const std::int32_t tu0 = from > 0 && from < static_cast<int>(t.s.size())
                                 ? t.s[static_cast<std::size_t>(from)].tu
                                 : t.before.tu;
    for (std::size_t i = static_cast<std::size_t>(from); i < t.s.size(); ++i)
        written = written || t.s[i].tu != tu0;
    if (written && t.after.tu == tu0)
        return {"R6", "TU went back to " + std::to_string(tu0) + " though a program wrote it"};
    return {};
}

}  // namespace

namespace {

// A download into a task ends its stopped run: an end at every download (the host's and the
// last one of every task) after a pause.
std::vector<RunEnd> WithDownloads(const Case& c, const Trace& t, std::vector<RunEnd> ends) {
    std::vector<int> at;
    for (const Action& a : c.schedule)
        if (a.act == Act::Download) at.push_back(a.ms);
    at.push_back(t.tail);
    std::vector<RunEnd> more;
    for (int k = 0; k < kTasks; ++k)
        for (int when : at) {
            const RunEnd* last = nullptr;
            for (const RunEnd& e : ends)
                if (e.task == k && e.at <= when) last = &e;
            const bool everyone = when == t.tail;
            if (last != nullptr && last->paused() &&
                (everyone || HostActedOn(c, Act::Download, k, when, when)))
                more.push_back({k, when, "download"});
        }
    ends.insert(ends.end(), more.begin(), more.end());
    std::sort(ends.begin(), ends.end(),
              [](const RunEnd& a, const RunEnd& b) { return a.at < b.at; });
    return ends;
}

}  // namespace

bool Running(std::int32_t state) {
    return (state & 0x7) == 0;
}

std::vector<RunEnd> RunEnds(const Case& c, const Trace& t) {
    std::vector<RunEnd> out;
    for (int k = 0; k < kTasks; ++k) {
        const Program* p = ProgramOf(c, k);
        if (p == nullptr) continue;
        int paused_at = -1, from = 0;  // the last pause and the line its run goes on from
        for (std::size_t i = 1; i < t.s.size(); ++i) {
            const int at = static_cast<int>(i);
            if (Running(t.s[i].state[static_cast<std::size_t>(k)])) continue;
            const bool was = Running(t.s[i - 1].state[static_cast<std::size_t>(k)]) ||
                             (Ran(c, t, k, at) && !Ran(c, t, k, at - 1));
            if (!was) continue;
            const bool resumed = paused_at >= 0 && !HostActedOn(c, Act::Start, k, paused_at, at) &&
                                 !HostActedOn(c, Act::Download, k, paused_at, at);
            const RunEnd e{k, at, HowEnded(c, t, k, at, resumed ? from : 0)};
            out.push_back(e);
            paused_at = e.paused() ? at : -1;
            from = e.how == "STOP" ? HaltLine(*p, t, k, at, resumed ? from : 0)
                                   : t.s[i].line[static_cast<std::size_t>(k)];
        }
    }
    std::sort(out.begin(), out.end(), [](const RunEnd& a, const RunEnd& b) { return a.at < b.at; });
    return WithDownloads(c, t, out);
}

Verdict CheckRun(const Case& c, const Trace& t) {
    const std::vector<RunEnd> ends = RunEnds(c, t);
    for (Verdict v :
         {MovesOn(c, t), UnownedStarts(c, t, ends), ContinueAfterEnd(c, t, ends), EndValues(c, t)})
        if (!v.rule.empty()) return v;
    return {};
}

const std::vector<Departure>& Departures() {
    static const std::vector<Departure> rows = {
        {"R1/R4",
         "the host's spooler start (ssms) starts what a run queued and never started, whether "
         "the run ended or is stopped",
         "MFssms: the host's start runs every listed spooler that holds elements",
         HostStartedTheAxis, nullptr},
        {"R2",
         "the host's spooler start (ssms) on an axis whose last run failed starts what another "
         "run that ended without an error (or is stopped) queued or loaded and never started, "
         "its spline points included: that run's kept elements, not the failed run's (whose own "
         "went at its error)",
         "MFssms: the host's start runs every listed spooler that holds elements and the pool "
         "first",
         HostStartedAnotherRunsKept, nullptr},
        {"R1",
         "a jog of the host ends at the axis's jog end velocity (jtvl, a program's while it held "
         "it) and goes on at it: the host's own motion, which no run's end touches",
         "MFjr/MFja: a jog element ends at jtvl", HostJoggedTheAxis, nullptr},
        {"R1/R2",
         "what a run started stays started at its normal end: an element queued behind another on "
         "its axes begins when that one ends, and a chain behind a spooler wait (input, time, CI "
         "word) that has not begun to move is still released by its wait, as long as no other run "
         "begins on those axes (also when another run on them fails)",
         "GetSpoolerData: a spooler wait releases on its own", EndedRunsMotionGoesOn, nullptr},
        {"R1",
         "what live runs queue onto a spooler that runs is started motion and runs to its end, "
         "however long: runs restarted through another task for the whole main phase can queue "
         "more lines than the settling holds, and the axis still runs them (accelerating and "
         "braking along the program's own lines) after every task was downloaded again",
         "GetSpoolerData: a running spooler runs on into what is queued", StartedQueueStillRuns,
         nullptr},
        {"R1/R4",
         "a stop pauses the run's instructions only: a started chain's spooler wait still "
         "releases on its input, time or word (also when another run on the axis ended since the "
         "stop; a chain queued into a spooler that still runs is started, as the spooler runs on "
         "into it; a replay starts the last marked sequence, whoever marked it, as the replayer's)",
         "stopcnct sets the task state only; GetSpoolerData releases the wait",
         StoppedRunsChainReleased, nullptr},
        {"R4",
         "a stop pauses the run's instructions only: its element that a spooler start had "
         "started before the stop (its run's own start, or another run's start of its queued "
         "elements or spline points, which the log names) begins when the element before it on "
         "its axes ends or the spooler wait before it releases; each axis runs its own spooler, "
         "so one element over several axes (a spline's) may have begun on one before the stop "
         "while its part on another waits behind another run's element or wait",
         "stopcnct sets the task state only; GetSpoolerData runs a started spooler on, each "
         "axis's own",
         StartedBeforeTheStop, nullptr},
        {"R1/R2/R4",
         "the host's jog stop (js) of an axis at rest ends as an element ends: the set-point goes "
         "to a whole increment, a step of less than one increment",
         "ElementEndStep2: an element that ends at rest rounds the set-point",
         HostStopRoundsTheAxis, nullptr},
        {"R4",
         "a stop of one run holds none of another's motion: the element that begins beside a "
         "stopped run is that of a run that ended normally with it started (behind its spooler "
         "wait), and no run began on its axes since",
         "GetSpoolerData: a spooler wait releases on its own", EndedRunsMotionBesideAStop, nullptr},
        {"R1/R2/R4",
         "a coupling is an owner of its own: a cam's or gear's slave follows its master after the "
         "run that coupled them ended, failed or stopped, until it lets go, whoever moves the "
         "master",
         "the cam's and gear's sample step: the slave's set-point from the master's",
         CoupledSlaveFollows, nullptr},
        {"R3",
         "values and commands that reach every task (the path end velocity, the time unit, the "
         "last marked sequence that SSMSR replays, another task's start or stop): programs that "
         "use them are not independent, and R3 does not compare them",
         "gcncp path values, MFssmsr marks, STARTCNCT/STOPTOSS", nullptr,
         "TRTVL TU SSMSR SSMSRW STARTCNCT STOPTOSS"},
        {"R3",
         "the spline pool has one owner at a time: a point that a run loads while the pool holds "
         "another live run's points is refused, with a log line for that run, and its points do "
         "not run beside the other as they do alone",
         "the spline pool's point load", nullptr, nullptr, "spline point refused"},
        {"R3",
         "the pool's owner holds it until its points have run: once they have, another live "
         "run's point is taken, and a later start of the owner on every axis of the pool runs "
         "that point, named in the log",
         "MFssms and a path move's profile call execute the pool first", nullptr, nullptr,
         "started the loaded spline points of task"},
        {"R3",
         "a move that does not wait (MLR, JR, MHR) issued while its axis still moves is relative "
         "to where the axis is then: where it ends depends on when its task issues it, which the "
         "other tasks change",
         "MFjr, MFmlr: relative to the set-point when issued", nullptr, "MLR JR MHR"},
        {"R3",
         "a relative move that waits for its end (MLRW, JRW, MCRW, MCR3DW), issued while a start "
         "of the same program that does not wait still moves its axes, is relative to where they "
         "are then: where it ends depends on when its task issues it, which the other tasks change",
         "MFmlr, MFjr, MFmcr: relative to the set-point when issued", nullptr,
         "MLRW JRW MCRW MCR3DW", nullptr, "MLA MLR MHR MCA JR SSMS SSMSR"},
        {"R3",
         "a jog to a software limit leaves its axis beyond the limit, the limit's stop event "
         "latched until the set-point is back inside: in the first sample in which a later move "
         "takes the axis toward the limit, a stop is queued that deletes whatever the program "
         "queued or issued before that sample (a move away from the limit too); which of its "
         "moves survive depends on the sample in which its task issues them, which the other "
         "tasks change",
         "CtrlrEmerg_LsSmd: direct mode and a stop element while the axis moves toward a latched "
         "limit",
         nullptr,
         "MLR MLRW MLA MLAW MCRW MCA MCR3DW MHR JAW JRW JR SMLR SMCA SSMS SSMSW SSMSR SSMSRW "
         "SMSA SMSR spline-execution SMLA-compensated jog-to-limit G01 G02",
         nullptr, "jog-to-limit"},
        {"R3",
         "a start of the spoolers (SSMS*, a path move) runs the points in the spline pool first: "
         "a run that starts the axes of another run's points, loading none there itself, runs "
         "them, and the two are not compared",
         "MFssms and a path move's profile call execute the pool first", nullptr, nullptr},
    };
    return rows;
}

}  // namespace runtime_test::generator
