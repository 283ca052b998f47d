/*
 * Runs generated cases against one booted controller, held in g_card. Each run forks the process:
 * the child downloads the compiled programs, plays the host's schedule while sampling once per
 * millisecond, lets CheckRun judge the trace and leaves the result in a shared mapping that the
 * parent turns into an Outcome. CompileAll supplies the files a run needs, and Boot must have
 * succeeded before RunCase, since the child works on its inherited copy of g_card.
 */
#include "card_run.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "grammar.h"
#include "program_card.h"

namespace runtime_test::generator {

namespace pc = runtime_test::program_card;
namespace cmd = zmu::wire::cmd;
using zmu::runtime::gcncp;
using zmu::runtime::MxiDev;

namespace {

constexpr int kMainMs = 3000;     // then the host downloads every task again
constexpr int kSettleMs = 60000;  // the most the axes may take to come to rest after that (a
                                  // run's TU := 1 makes its moves crawl)
constexpr int kStillMs = 200;     // samples of rest that end the settling
constexpr int kProbeMs = 500;     // samples watched with every input on and every flag written
const int kFlags[] = {50, 51, 52, 53, 70};

// Every axis stops with its stop deceleration at a software limit, a million mm either side (far
// beyond what a runaway reaches in the settling) until a program sets one nearer (a jog to the
// limit).
void SoftwareLimits(zmu::sysdata::SystemData& data) {
    for (auto& a : data.axiscom) {
        a.sll.val = -1e6;
        a.slr.val = 1e6;
        a.sll_swt = zmu::wire::kSwtSmd;
        a.slr_swt = zmu::wire::kSwtSmd;
    }
}

const pc::Folders& Dirs() {
    // The system data is written once, on first use, so it is in place before a program is
    // compiled or the card boots. std::cref makes the lambda hand back a reference; a plain return
    // would copy the folders.
    static const pc::Folders& dirs = [] {
        const pc::Folders& d = pc::ProgramFolders("program-generator");
        pc::WriteSystemData(d.qpl / "SYSTEM.DAT", false, SoftwareLimits);
        pc::WriteSystemData(d.din / "SYSTEM.DAT", true, SoftwareLimits);
        return std::cref(d);
    }();
    return dirs;
}

// Filled by Boot and released by Shutdown. A child of RunCase changes its own copy, so the
// parent's card stays as booted.
std::unique_ptr<pc::Card> g_card;

// What a copy hands back; the log is cut to its end.
struct Shared {
    // Fixed arrays, because the struct lies in memory shared by two processes: the text of a
    // std::string could sit on the child's own heap, out of the parent's reach.
    char rule[16];
    char message[2048];
    double end[kAxes];
    std::uint32_t ends;
    int samples;
    char log[60000];
};

// Keeps the end of a text that is too long. With size 16 and 20 characters, n is 15: the copy
// starts at offset 5 and the terminator goes to to[15]. The size must be at least 1, or size - 1
// wraps around.
void Copy(char* to, std::size_t size, const std::string& from) {
    const std::size_t n = std::min(size - 1, from.size());
    std::memcpy(to, from.data() + (from.size() - n), n);
    to[n] = '\0';
}

Values ReadValues() {
    Values v;
    v.trtvl = gcncp.TRTVL;
    for (int a = 0; a < kAxes; ++a)
        v.jtvl[static_cast<std::size_t>(a)] = zmu::runtime::axiscom[a].jtvl.val;
    v.tu = gcncp.TU;
    return v;
}

Sample Now() {
    Sample s;
    for (int a = 0; a < kAxes; ++a) s.dp[static_cast<std::size_t>(a)] = zmu::runtime::GdC[a].dp;
    for (int k = 0; k < kTasks; ++k) {
        const auto& n = zmu::tasks::GdNcs[k];
        s.state[static_cast<std::size_t>(k)] = n.tskstate;
        s.err[static_cast<std::size_t>(k)] = n.tskerr;
        s.line[static_cast<std::size_t>(k)] = n.tskline;
    }
    s.tu = gcncp.TU;
    return s;
}

void Inputs(bool on) {
    for (std::uint32_t& w : g_card->b.card->regs().outside_inputs) w = on ? 0xFFFFu : 0u;
}

// Bit a of the mask selects axis a. The count goes first, then the axis numbers, and a jr adds one
// distance-like double per axis after them: mask 5 sends 2, 0, 2 and, for jr, 2.0 twice.
void AxisCommand(std::int32_t command, int mask) {
    std::vector<std::int32_t> axes;
    for (int a = 0; a < kAxes; ++a)
        if ((mask >> a) & 1) axes.push_back(a);
    pc::Card& c = *g_card;
    c.host.Begin().Int(static_cast<std::int32_t>(axes.size()));
    for (std::int32_t a : axes) c.host.Int(a);
    if (command == cmd::jr)
        for (std::size_t i = 0; i < axes.size(); ++i) c.host.Double(2.0);
    c.host.Run(command);
}

int FirstAxis(int mask);

// Takes only the lowest axis of the mask. The 21 announced in the header must match the doubles
// that follow: twenty of 0.05 and a closing 0.0.
void Block(int mask) {
    const int axis = FirstAxis(mask);
    pc::Card& c = *g_card;
    c.host.Begin().Int(axis).Int(21).Int(0);
    for (int i = 0; i < 21; ++i) c.host.Double(i < 20 ? 0.05 : 0.0);
    c.host.Run(cmd::spdr);
}

constexpr int kCloseAfterResetMs = 10;  // the host closes the loops that a system reset opened
// The millisecond of Record's loop at which the loops are closed; -1 never matches, as that loop
// counts up from 0. It is set in the child, so the next run begins with -1 again.
int g_close_loops_at = -1;

void SystemReset(int ms) {
    g_card->host.Begin().Run(cmd::rs);
    // A reset scheduled at 40 closes the loops at 50. Record stays in its main loop for more than
    // 20 ms past the last action, so that moment is reached even when the reset comes last.
    g_close_loops_at = ms + kCloseAfterResetMs;
}

void CloseLoops() {
    pc::Card& c = *g_card;
    c.host.Begin().Int(kAxes);
    for (int a = 0; a < kAxes; ++a) c.host.Int(a);
    c.host.Run(cmd::cl);
}

// Mask 6 gives axis 1. The search stops at the last axis, so an empty mask yields kAxes - 1 and
// the result is always a valid index.
int FirstAxis(int mask) {
    int axis = 0;
    while (axis < kAxes - 1 && ((mask >> axis) & 1) == 0) ++axis;
    return axis;
}

// Relies on files[i] belonging to k.programs[i], the order CompileAll keeps. A task without a
// program in the case is passed over.
void Download(const Case& k, const std::vector<std::string>& files, int task) {
    for (std::size_t i = 0; i < k.programs.size(); ++i)
        if (k.programs[i].task == task) g_card->Download(files[i]);
}

void Apply(const Case& k, const std::vector<std::string>& files, const Action& a) {
    pc::Card& c = *g_card;
    // The meaning of a.arg depends on the action: a task number, a mask of axes or the index of a
    // flag.
    switch (a.act) {
        case Act::Start:
            c.host.Begin().Int(a.arg).Run(cmd::startcnct);
            return;
        case Act::Stop:
            c.host.Begin().Int(a.arg).Run(cmd::stopcnct);
            return;
        case Act::Continue:
            c.host.Begin().Int(a.arg).Run(cmd::contcnct);
            return;
        case Act::Step:
            c.host.Begin().Int(a.arg).Run(cmd::stepcnct);
            return;
        case Act::Download:
            return Download(k, files, a.arg);
        case Act::Jog:
            return AxisCommand(cmd::jr, a.arg);
        case Act::Block:
            return Block(a.arg);
        case Act::Ssms:
            return AxisCommand(cmd::ssms, a.arg);
        case Act::Sdels:
            return AxisCommand(cmd::sdels, a.arg);
        case Act::Js:
            return AxisCommand(cmd::js, a.arg);
        case Act::InputsOn:
            return Inputs(true);
        case Act::InputsOff:
            return Inputs(false);
        case Act::Flag:
            MxiDev->CI[a.arg] = 1;
            return;
        case Act::Ci99:
            MxiDev->CI[99] = 0;
            return;
        case Act::Trtvl:
            c.host.Begin().Double(25.0).Run(cmd::wrtrtvl);
            return;
        case Act::Jtvl:
            c.host.Begin().Int(FirstAxis(a.arg)).Double(7.0).Run(cmd::wrjtvl);
            return;
        case Act::Reset:
            return SystemReset(a.ms);
        case Act::Signal:
        case Act::TimeOut:
            return;  // actions on run_task, never in a case of this card
    }
}

bool AllStopped(const Case& k) {
    for (const Program& p : k.programs)
        if (Running(zmu::tasks::GdNcs[p.task].tskstate)) return false;
    return true;
}

// One sample per millisecond run, which is why a position in t.s can serve as a time.
void Sample1(Trace& t) {
    g_card->b.RunForMs(1);
    t.s.push_back(Now());
}

// The schedule, the host's downloads that end every run, the rest, and the probe.
void Record(const Case& k, const std::vector<std::string>& files, Trace& t) {
    // Takes the last entry as the latest, so the schedule must be sorted by ms; the loop below
    // also applies it strictly in order.
    const int last = k.schedule.empty() ? 0 : k.schedule.back().ms;
    std::size_t next = 0;
    for (int ms = 0;; ++ms) {
        while (next < k.schedule.size() && k.schedule[next].ms <= ms)
            Apply(k, files, k.schedule[next++]);
        if (ms == g_close_loops_at) CloseLoops();
        Sample1(t);
        // The margin keeps the loop from ending before the last action has been applied and had
        // time to act. With the last action at 100 the earliest end is ms 121; with one at 2990
        // the loop goes on to 3011, past kMainMs.
        if (ms > last + 20 && (AllStopped(k) || ms >= kMainMs)) break;
    }
    t.tail = static_cast<int>(t.s.size());
    for (int task = 0; task < kTasks; ++task) Download(k, files, task);
    // Counts consecutive samples with unchanged positions; one change sets the count back to 0.
    // The main loop has already stored samples, so the one before the last exists. If rest never
    // comes, the limit ends the wait and the probe starts anyway.
    for (int still = 0, ms = 0; still < kStillMs && ms < kSettleMs; ++ms) {
        Sample1(t);
        still = t.s.back().dp == t.s[t.s.size() - 2].dp ? still + 1 : 0;
    }
    t.probe = static_cast<int>(t.s.size());
    // The programs are freshly downloaded and not started again here, so the samples from t.probe
    // on show whether anything left over still reacts to an input or a flag.
    Inputs(true);
    MxiDev->CI[99] = 0;
    for (int f : kFlags) MxiDev->CI[f] = 1;
    for (int ms = 0; ms < kProbeMs; ++ms) Sample1(t);
}

// ZMU_GENERATOR_TRACE=FILE keeps every sample of the run: ms, the positions in mm, and the
// state, error and line of every task.
void WriteTrace(const Trace& t) {
    const char* file = std::getenv("ZMU_GENERATOR_TRACE");
    if (file == nullptr) return;
    std::FILE* f = std::fopen(file, "w");
    if (f == nullptr) return;
    for (std::size_t i = 0; i < t.s.size(); ++i) {
        const Sample& s = t.s[i];
        // Positions are in increments, 4000 to the millimetre: 6000 prints as 1.5000. The file is
        // opened anew for each run, so it holds the latest one.
        std::fprintf(f, "%zu %.4f %.4f %.4f", i, s.dp[0] / 4000.0, s.dp[1] / 4000.0,
                     s.dp[2] / 4000.0);
        for (int k = 0; k < kTasks; ++k)
            std::fprintf(f, " | %d %d %d", s.state[static_cast<std::size_t>(k)],
                         s.err[static_cast<std::size_t>(k)], s.line[static_cast<std::size_t>(k)]);
        std::fprintf(f, "\n");
    }
    std::fclose(f);
}

void RunInCopy(const Case& k, const std::vector<std::string>& files, Shared* out) {
    // Marks where this run's log begins, so that the lines from booting are not handed back with
    // it.
    const std::size_t log_from = g_card->b.log->text().size();
    for (int f : kFlags) MxiDev->CI[f] = 0;
    for (int i : {61, 62, 63, 99}) MxiDev->CI[i] = 0;
    Inputs(false);
    for (const std::string& f : files)
        if (g_card->Download(f) != 0) {
            // Returns before anything is sampled; the other fields keep the zeros RunCase put
            // there.
            Copy(out->rule, sizeof out->rule, "setup");
            Copy(out->message, sizeof out->message, "download of " + f + " refused");
            return;
        }
    Trace t;
    t.before = ReadValues();
    Record(k, files, t);
    t.after = ReadValues();
    WriteTrace(t);
    const Verdict v = CheckRun(k, t);
    Copy(out->rule, sizeof out->rule, v.rule);
    Copy(out->message, sizeof out->message, v.message);
    for (int a = 0; a < kAxes; ++a) out->end[a] = t.s.back().dp[static_cast<std::size_t>(a)];
    for (const RunEnd& e : RunEnds(k, t)) {
        const auto& all = AllEnds();
        const auto at = std::find(all.begin(), all.end(), e.how);
        // One bit per kind of end, by its place in AllEnds(): the entry at index 3 sets the value
        // 8. Programs that end alike share a bit.
        if (at != all.end()) out->ends |= 1u << (at - all.begin());
    }
    out->samples = static_cast<int>(t.s.size());
    Copy(out->log, sizeof out->log, g_card->b.log->text().substr(log_from));
}

}  // namespace

bool CompileAll(const Case& c, std::vector<std::string>& files, std::string& error) {
    static std::map<std::string, std::string> kept;
    files.clear();
    for (const Program& p : c.programs) {
        const std::string text = Source(p);
        // The task is part of the key because it is also given to the compiler: the same text for
        // another task is another file.
        const std::string key = std::to_string(p.task) + "\n" + text;
        auto it = kept.find(key);
        if (it == kept.end()) {
            const bool din = p.lang == Lang::Din;
            // The number grows only when a file is kept, so kept files never share a name; a
            // refused program's number is used again.
            const std::string name = "p" + std::to_string(kept.size());
            const std::string file = pc::CompileTask(din ? Dirs().din : Dirs().qpl, name, text,
                                                     din ? pc::Kind::Din : pc::Kind::Qpl, p.task);
            if (file.empty()) {
                error = "kvcc refuses the program of task " + std::to_string(p.task) + ":\n" + text;
                return false;
            }
            it = kept.emplace(key, file).first;
        }
        files.push_back(it->second);
    }
    return true;
}

const std::string& SystemData() {
    return Dirs().system_dat;
}

// The host sets every axis's home where it stands: its software limits are watched from then on
// (until a system reset opens the loops).
bool Boot() {
    g_card = std::make_unique<pc::Card>(Dirs().system_dat);
    if (!g_card->ready) return false;
    for (int a = 0; a < kAxes; ++a) g_card->host.Begin().Int(a).Double(0.0).Run(cmd::shp);
    g_card->b.RunForMs(10);
    return true;
}

void Shutdown() {
    // Unloads before the card is destroyed. Without a card this does nothing, so a second call is
    // harmless.
    if (g_card) g_card->b.Unload();
    g_card.reset();
}

Outcome RunCase(const Case& c, const std::vector<std::string>& files) {
    // The mapping must be shared: in a private one the child's writes would stay in the child.
    void* mem =
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    auto* shared = static_cast<Shared*>(mem);
    std::memset(shared, 0, sizeof(Shared));
    // Output still buffered here would be duplicated by the fork and could appear twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child leaves through _exit, which skips the exit handlers and static destructors
        // inherited from the parent.
        RunInCopy(c, files, shared);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome o;
    // After a crash the shared fields may be half written, so none is read. The status shown is
    // the raw one from waitpid: an exit code of 1 appears as 256, a signal as its number, with 128
    // added if core was dumped.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        o.verdict = {"crash", "the controller's copy ended with status " + std::to_string(status)};
    } else {
        o.verdict = {shared->rule, shared->message};
        for (int a = 0; a < kAxes; ++a) o.end[static_cast<std::size_t>(a)] = shared->end[a];
        o.log = shared->log;
        o.ends = shared->ends;
        o.samples = shared->samples;
    }
    ::munmap(mem, sizeof(Shared));
    return o;
}

}  // namespace runtime_test::generator
