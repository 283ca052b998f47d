// A case of run_task on the board program: a fresh board program in paced time on a card of its
// own for every case, the tasks' files downloaded by program_generator_host, run_task on the
// first program with the schedule done around it (a program started beside it, a signal, its
// time-out), and rule R5 checked from outside: the set-points of the tree's axes, read through the
// host library for 10 s of the controller's time after run_task ended.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "card_run.h"
#include "check.h"
#include "grammar.h"
#include "zmu/testing/board_program.h"
#include "zmu/testing/cards.h"

extern char** environ;

namespace runtime_test::generator {

namespace fs = std::filesystem;

namespace {

constexpr int kWatchMs = 10000;  // the controller's time after run_task's end that R5 watches
constexpr int kDefaultSeconds = 6;
// How long after its time-out run_task may take to brake, stop and judge (its --rest is 10 s).
constexpr double kEndSeconds = 60;

// The cards of the slots: from the first one given, or claimed from the test cards.
unsigned g_first_card = 0;
int g_slots = 1;
std::unique_ptr<zmu::testcards::ClaimedCards> g_claimed;
std::mutex g_compiling;

unsigned Card(int slot) {
    if (g_first_card == 0) {
        g_claimed = std::make_unique<zmu::testcards::ClaimedCards>(static_cast<unsigned>(g_slots));
        g_first_card = g_claimed->first();
    }
    return g_first_card + static_cast<unsigned>(slot);
}

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A program in another process: its output to `out` (a file), or its standard input and output
// through pipes when `out` is empty. SIGINT and SIGTERM as a program started from a terminal has
// them.
class Child {
  public:
    Child(const std::vector<std::string>& args, const std::string& out, unsigned card) {
        int in[2] = {-1, -1}, back[2] = {-1, -1};
        if (out.empty() && (pipe2(in, O_CLOEXEC) != 0 || pipe2(back, O_CLOEXEC) != 0)) return;
        std::vector<char*> argv;
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The environment is built here: the child of a process with threads may not allocate.
        std::string vcards = "ZMU_VCARDS=" + std::to_string(card);
        std::vector<char*> envp{vcards.data()};
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "ZMU_VCARDS=", 11) != 0) envp.push_back(*e);
        envp.push_back(nullptr);
        const int file =
            out.empty() ? -1 : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            if (file >= 0) {
                ::dup2(file, 1);
                ::dup2(file, 2);
            } else {
                ::dup2(in[0], 0);
                ::dup2(back[1], 1);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (file >= 0) ::close(file);
        if (out.empty()) {
            ::close(in[0]);
            ::close(back[1]);
            to_ = ::fdopen(in[1], "w");
            from_ = ::fdopen(back[0], "r");
        }
    }
    ~Child() {
        if (to_ != nullptr) std::fclose(to_);
        if (from_ != nullptr) std::fclose(from_);
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGTERM);
            Wait();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status once it ended (128 + the signal when one ended it), or nothing yet.
    std::optional<int> Ended() {
        if (exited_) return status_;
        int s = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &s, WNOHANG) != pid_) return std::nullopt;
        return Keep(s);
    }
    int Wait() {
        if (exited_) return status_;
        int s = 0;
        ::waitpid(pid_, &s, 0);
        return Keep(s);
    }
    // A command line to it and its answer, one line (more with `lines`).
    std::string Ask(const std::string& line, int lines = 1) {
        if (to_ == nullptr || from_ == nullptr) return "";
        std::fprintf(to_, "%s\n", line.c_str());
        std::fflush(to_);
        return Read(lines);
    }
    std::string Read(int lines) {
        std::string all;
        char buf[512];
        for (int i = 0; i < lines && std::fgets(buf, sizeof buf, from_) != nullptr; ++i) {
            all += buf;
            if (std::strncmp(buf, "frozen", 6) == 0) break;
        }
        return all;
    }

  private:
    int Keep(int s) {
        exited_ = true;
        status_ = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
        return status_;
    }
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = -1;
    std::FILE* to_ = nullptr;
    std::FILE* from_ = nullptr;
};

std::string ReadFile(const fs::path& f) {
    std::ifstream in(f);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Where each axis's set-point went during the watch after run_task's end.
struct AxisSeen {
    double from = 0, to = 0, last_ms = -1;
    int changes = 0;
};

struct Run {
    std::string setup;  // what went wrong before the case could run, or ""
    int exit = -1;
    bool timed_out = false;
    bool hung = false;  // it did not end within kEndSeconds after its time-out (then killed)
    bool frozen = false;
    std::vector<AxisSeen> axes;
    std::string output;  // run_task's
};

int TimeOutOf(const Case& c) {
    for (const Action& a : c.schedule)
        if (a.act == Act::TimeOut) return a.arg;
    return kDefaultSeconds;
}

// run_task's command line: the handler (a program of task 0), the first program, the time-out.
std::vector<std::string> RunTaskLine(const Case& c, const std::vector<std::string>& files) {
    std::vector<std::string> args = {RUN_TASK};
    for (std::size_t i = 0; i < c.programs.size(); ++i)
        if (c.programs[i].task == 0) args.insert(args.end(), {"--handler", files[i]});
    args.insert(args.end(), {SystemData(), files[0], std::to_string(TimeOutOf(c))});
    return args;
}

// The schedule around run_task, from when it says that it started the task, until it ends.
void Drive(const Case& c, Child& run_task, Child& host, const fs::path& out) {
    const double t0 = Seconds();
    while (ReadFile(out).find("task 1 started") == std::string::npos) {
        if (run_task.Ended() || Seconds() - t0 > 30) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double started = Seconds();
    for (const Action& a : c.schedule) {
        if (a.act != Act::Start && a.act != Act::Signal) continue;
        while (!run_task.Ended() && (Seconds() - started) * 1000 < a.ms)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (run_task.Ended()) return;
        if (a.act == Act::Start) host.Ask("start " + std::to_string(a.arg));
        if (a.act == Act::Signal) ::kill(run_task.pid(), a.arg);
    }
}

void Watch(Child& host, Run& r) {
    const std::string seen = host.Ask("watch " + std::to_string(kWatchMs), 1 + kAxes);
    std::istringstream in(seen);
    std::string word;
    in >> word;
    if (word != "watched") {
        r.frozen = true;
        return;
    }
    std::string line;
    std::getline(in, line);
    for (int a = 0; a < kAxes && std::getline(in, line); ++a) {
        std::istringstream w(line);
        AxisSeen s;
        int index = 0;
        w >> word >> index >> s.from >> s.to >> s.changes >> s.last_ms;
        r.axes.push_back(s);
    }
}

// Whether the board program came to run (within 60 s), or ended first.
bool Runs(zmu::testcards::BoardProgram& board) {
    for (int i = 0; i < 600; ++i) {
        if (board.WaitFor("running\n", std::chrono::seconds(0))) return true;
        int status = 0;
        if (board.pid() <= 0 || ::waitpid(board.pid(), &status, WNOHANG) != 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

Run RunOnBoard(const Case& c, const std::vector<std::string>& files, const fs::path& dir,
               unsigned card) {
    Run r;
    fs::create_directories(dir / "state");
    std::fflush(nullptr);
    zmu::testcards::BoardProgram board(ZMUBOARD, card, dir / "state", {"--time", "paced"},
                                       zmu::testcards::BoardProgram::Collect::StdoutAndStderr);
    if (!Runs(board)) {
        r.setup = "the board program did not start:\n" + board.output();
        return r;
    }
    Child host({GENERATOR_HOST, SystemData()}, "", card);
    if (host.Read(1) != "session\n") {
        r.setup = "program_generator_host has no session";
        return r;
    }
    if (host.Ask("close") != "ok\n") {
        r.setup = "the loops of the axes did not close";
        return r;
    }
    for (std::size_t i = 1; i < c.programs.size(); ++i)
        if (c.programs[i].task != 0 && host.Ask("download " + files[i]) != "ok\n")
            r.setup = "the download of " + files[i] + " was refused";
    if (!r.setup.empty()) return r;
    const fs::path out = dir / "run_task.out";
    Child run_task(RunTaskLine(c, files), out.string(), card);
    Drive(c, run_task, host, out);
    const double limit = Seconds() + TimeOutOf(c) + kEndSeconds;
    while (!run_task.Ended() && Seconds() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!run_task.Ended()) {
        r.hung = true;
        ::kill(run_task.pid(), SIGKILL);
    }
    r.exit = run_task.Wait();
    Watch(host, r);
    r.output = ReadFile(out) + "board program:\n" + board.output();
    r.timed_out = r.output.find("did not end within") != std::string::npos;
    return r;
}

std::string Mm(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.4f", v);
    return b;
}

// How run_task ended, as R5 judges it: "done", "signal", "time-out", or "" (not judged).
std::string Judged(const Run& r) {
    if (r.exit == 0) return "done";
    if (r.exit == 128 + SIGINT || r.exit == 128 + SIGTERM) return "signal";
    return r.timed_out ? "time-out" : "";
}

// R5: after "done", a signal or a time-out, no axis of the tree moves.
Verdict R5(const Case& c, const Run& r) {
    if (r.hung)
        return {"R5", "run_task did not end within " +
                          std::to_string(static_cast<int>(kEndSeconds)) +
                          " s after its time-out of " + std::to_string(TimeOutOf(c)) + " s"};
    const std::string judged = Judged(r);
    std::string how;
    if (judged == "done")
        how = "after \"done\" (exit 0)";
    else if (judged == "signal")
        how = std::string("after ") + (r.exit == 128 + SIGINT ? "SIGINT" : "SIGTERM") + " (exit " +
              std::to_string(r.exit) + ")";
    else if (judged == "time-out")
        how = "after the time-out (exit " + std::to_string(r.exit) + ")";
    else
        return {};
    if (r.frozen) return {"crash", how + " the controller's samples stood still"};
    const std::uint32_t tree = TreeAxes(c);
    for (int a = 0; a < kAxes && a < static_cast<int>(r.axes.size()); ++a) {
        const AxisSeen& s = r.axes[static_cast<std::size_t>(a)];
        if (((tree >> a) & 1u) == 0 || s.changes == 0) continue;
        return {"R5", how + ", A" + std::to_string(a + 1) + " of the run's tree moved from " +
                          Mm(s.from) + " to " + Mm(s.to) + " mm, the last change " +
                          Mm(s.last_ms / 1000) +
                          " s of the controller's time after run_task ended"};
    }
    return {};
}

}  // namespace

void SetRunTaskCards(unsigned first, int slots) {
    g_first_card = first;
    g_slots = std::max(1, slots);
    Card(0);  // claimed here, before the slots' threads ask
}

Checked CheckRunTask(const Case& c, int slot) {
    Checked k;
    if (c.programs.empty() || c.programs[0].task != 1) {
        k.verdict = {"setup", "a case of run_task begins with the program of task 1"};
        return k;
    }
    std::vector<std::string> files;
    {
        std::lock_guard<std::mutex> lock(g_compiling);
        if (!CompileAll(c, files, k.compile_error)) {
            k.compiled = false;
            return k;
        }
    }
    const fs::path dir =
        fs::temp_directory_path() /
        ("zmu-generator-run-task-" + std::to_string(::getpid()) + "-" + std::to_string(slot));
    fs::create_directories(dir);
    const double t0 = Seconds();
    const Run r = RunOnBoard(c, files, dir, Card(slot));
    k.together.samples = static_cast<int>((Seconds() - t0) * 1000);  // paced: ms of either clock
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!r.setup.empty()) {
        k.verdict = {"setup", r.setup};
        return k;
    }
    k.verdict = R5(c, r);
    k.together.verdict = k.verdict;
    k.together.judged = Judged(r);
    k.together.log = "run_task exit " + std::to_string(r.exit) + "\n" + r.output;
    return k;
}

}  // namespace runtime_test::generator
