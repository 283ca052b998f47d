// program_generator: generated programs side by side on the in-process card in simulated time,
// with generated actions of the host, checked against the owner rules from outside; a case that
// breaks a rule is shrunk and written as a reproducer.
//
//   program_generator [--cases N] [--seed S] [--pool P] [--out DIR] [--keep-going]
//                     [--require-coverage] [--shrink-budget N] [--quiet]
//   program_generator --run-task [--card N] [--jobs N] [--cases N] [--seed S] ...
//   program_generator --replay FILE
//   program_generator --departures
//
// --run-task runs run_task on a board program in paced time for every case, on a generated
// program with what happens outside it (nothing, a signal, a short time-out, a program started
// beside it), and checks rule R5 from outside: after "done", a signal or a time-out, no axis of
// the run's tree moves in the next 10 s of the controller's time.
//
// Exit status: 0 when no rule was broken, 1 when one was (the reproducer's path is printed), 2 on
// a wrong command line, 3 when the grammar made a program that kvcc refuses or the coverage
// asked for was not reached, or (--run-task) the board program or the host did not start.
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "generator/check.h"
#include "generator/grammar.h"
#include "program_card.h"
#include "zmu/files/files.h"
#include "zmu/files/output_check.h"

namespace gen = runtime_test::generator;
namespace fs = std::filesystem;

namespace {

struct Options {
    std::uint64_t seed = 1;
    std::uint64_t cases = 100;
    std::uint64_t pool = 200;  // different programs of a task over all seeds
    std::uint64_t shrink_budget = 300;
    std::uint64_t card = 0;  // --run-task: the first virtual card (0: test cards claimed)
    std::uint64_t jobs = 1;  // --run-task: cases checked side by side, each on a card of its own
    std::string out = "generator-reproducers";
    std::string replay;
    bool keep_going = false, require_coverage = false, quiet = false, departures = false,
         verbose = false, run_task = false;
};

const char* const kUsage =
    "usage: program_generator [--cases N] [--seed S] [--pool P] [--out DIR] [--keep-going]\n"
    "                         [--require-coverage] [--shrink-budget N] [--quiet] [--verbose]\n"
    "                         [--run-task [--card N] [--jobs N]]\n"
    "       program_generator --replay FILE\n"
    "       program_generator --departures\n";

bool Number(std::string_view text, std::uint64_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// The parsed line, or the message that names what is wrong ("" for --help).
std::variant<Options, std::string> Parse(int argc, char** argv) {
    Options o;
    const std::map<std::string_view, std::uint64_t*> numbers = {
        {"--cases", &o.cases}, {"--seed", &o.seed},
        {"--pool", &o.pool},   {"--shrink-budget", &o.shrink_budget},
        {"--card", &o.card},   {"--jobs", &o.jobs}};
    const std::map<std::string_view, std::string*> texts = {{"--out", &o.out},
                                                            {"--replay", &o.replay}};
    const std::map<std::string_view, bool*> flags = {
        {"--keep-going", &o.keep_going}, {"--require-coverage", &o.require_coverage},
        {"--quiet", &o.quiet},           {"--departures", &o.departures},
        {"--verbose", &o.verbose},       {"--run-task", &o.run_task}};
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help") return std::string();
        if (auto f = flags.find(a); f != flags.end()) {
            *f->second = true;
            continue;
        }
        if (i + 1 >= argc) return "unknown option or missing value: " + std::string(a);
        const std::string_view v = argv[++i];
        if (auto n = numbers.find(a); n != numbers.end()) {
            if (!Number(v, *n->second)) return std::string(a) + ": not a number: " + std::string(v);
        } else if (auto t = texts.find(a); t != texts.end()) {
            *t->second = v;
        } else {
            return "unknown option: " + std::string(a);
        }
    }
    return o;
}

// What the cases run so far reached of the grammar.
struct Coverage {
    std::set<std::string> forms;
    std::uint32_t ends = 0;
    bool run_task = false;
    std::set<std::string> judged;  // --run-task: how R5 judged run_task's ends, and "beside"
    void Add(const gen::Case& c, const gen::Outcome& o) {
        for (const gen::Program& p : c.programs)
            for (const gen::Stmt& s : p.body) forms.insert(s.form);
        for (const gen::Action& a : c.schedule)
            forms.insert(std::string("host-") + gen::ActName(a.act));
        ends |= o.ends;
        run_task = c.run_task;
        if (!o.judged.empty()) judged.insert(o.judged);
        for (const gen::Action& a : c.schedule)
            if (a.act == gen::Act::Start) judged.insert("beside");
    }
    std::vector<std::string> Missing() const {
        std::vector<std::string> m;
        if (run_task) {
            // Whether a signal finds run_task still running depends on the machine's load: the
            // reproducer of the started task's jog holds that path on every run.
            for (const char* j : {"done", "time-out", "beside"})
                if (judged.count(j) == 0) m.push_back(std::string("run_task end ") + j);
            return m;
        }
        for (const std::string& f : gen::AllForms())
            if (forms.count(f) == 0) m.push_back("form " + f);
        for (std::size_t i = 0; i < gen::AllEnds().size(); ++i)
            if (((ends >> i) & 1u) == 0) m.push_back("end " + gen::AllEnds()[i]);
        return m;
    }
    void Print() const {
        const std::size_t all = run_task ? 3 : gen::AllForms().size() + gen::AllEnds().size();
        const std::vector<std::string> missing = Missing();
        std::printf("coverage: %zu of %zu %s reached", all - missing.size(), all,
                    run_task ? "run_task ends and starts beside" : "forms and ends");
        for (const std::string& m : missing) std::printf("; missing %s", m.c_str());
        if (run_task)
            std::printf("; run_task ended by a signal: %s", judged.count("signal") ? "yes" : "no");
        std::printf("\n");
    }
};

std::string Verdict(const gen::Verdict& v) {
    return v.rule + ": " + v.message;
}

// Shrinks the failing case and writes the reproducer: its path.
std::string Reproduce(const gen::Case& c, const gen::Verdict& v, const Options& o) {
    int checks = 0;
    const gen::Case small =
        gen::Shrink(c, gen::Signature(v), static_cast<int>(o.shrink_budget), checks);
    const gen::Checked again = gen::Check(small);
    fs::create_directories(o.out);
    const fs::path file =
        fs::path(o.out) / ("seed-" + std::to_string(c.seed) + "-" + v.rule + ".case");
    const std::string text =
        gen::ToText(small, "rule broken: " + Verdict(again.verdict) + "\nshrunk in " +
                               std::to_string(checks) + " checks from the case of this seed");
    int error = 0;
    const zmu::files::WriteStatus written = zmu::files::WriteFileReplacing(file, text, error);
    if (written != zmu::files::WriteStatus::Ok)
        std::fprintf(stderr, "program_generator: %s %s\n", file.c_str(),
                     zmu::files::WriteFailureText(file, written, error).c_str());
    return fs::absolute(file).string();
}

// A case's lines as it is checked: standard output is emptied after each case, and a write that
// fails is reported at once as the program's lost output.
void FlushCaseLines() {
    errno = 0;
    if (std::fflush(stdout) != 0) zmu_output_failed("standard output", errno);
}

int Replay(const Options& o) {
    constexpr std::size_t kLargestReproducer = 1 << 20;
    std::string text;
    const zmu::files::ReadStatus read =
        zmu::files::ReadRegularFile(o.replay, kLargestReproducer, text);
    if (read != zmu::files::ReadStatus::Ok) {
        std::fprintf(stderr, "program_generator: %s %s\n", o.replay.c_str(),
                     zmu::files::ReadFailureText(o.replay, read, kLargestReproducer).c_str());
        return 2;
    }
    gen::Case c;
    if (!gen::FromText(text, c)) {
        std::fprintf(stderr, "%s: not a reproducer\n", o.replay.c_str());
        return 2;
    }
    if (!c.run_task && !gen::Boot()) {
        std::fprintf(stderr, "program_generator: the card did not boot\n");
        return 3;
    }
    const gen::Checked r = gen::Check(c);
    if (!r.compiled) {
        std::fprintf(stderr, "%s\n", r.compile_error.c_str());
        return 3;
    }
    std::printf("%s\n", r.verdict.rule.empty() ? "no rule broken" : Verdict(r.verdict).c_str());
    std::printf("controller log:\n%s", r.together.log.c_str());
    return r.verdict.rule.empty() ? 0 : 1;
}

void PrintDepartures() {
    for (const gen::Departure& d : gen::Departures())
        std::printf("%s  %s (%s)\n", d.rule, d.what, d.where);
}

// The next cases from case `i` with their checks: one, or (--run-task) one for each of --jobs,
// checked side by side on their own cards.
std::vector<std::pair<gen::Case, gen::Checked>> Batch(const Options& o, std::uint64_t i, int pool) {
    const std::uint64_t n =
        o.run_task ? std::min<std::uint64_t>(std::max<std::uint64_t>(1, o.jobs), o.cases - i) : 1;
    std::vector<std::pair<gen::Case, gen::Checked>> out;
    for (std::uint64_t k = 0; k < n; ++k)
        out.emplace_back(o.run_task ? gen::GenerateRunTask(o.seed + i + k, pool)
                                    : gen::Generate(o.seed + i, pool),
                         gen::Checked{});
    if (!o.run_task) {
        out[0].second = gen::Check(out[0].first);
        return out;
    }
    std::vector<std::thread> slots;
    for (std::uint64_t k = 0; k < n; ++k)
        slots.emplace_back(
            [&out, k] { out[k].second = gen::CheckRunTask(out[k].first, static_cast<int>(k)); });
    for (std::thread& t : slots) t.join();
    return out;
}

int Generate(const Options& o) {
    const int pool = static_cast<int>(std::max<std::uint64_t>(1, o.pool));
    Coverage cov;
    std::map<std::string, int> broken;
    std::vector<std::string> reproducers;
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::pair<gen::Case, gen::Checked>> batch;
    for (std::uint64_t i = 0; i < o.cases; ++i) {
        if (batch.empty()) batch = Batch(o, i, pool);
        const gen::Case c = std::move(batch.front().first);
        const gen::Checked r = std::move(batch.front().second);
        batch.erase(batch.begin());
        if (!r.compiled) {
            std::fprintf(stderr, "\nseed %llu: %s\n", static_cast<unsigned long long>(c.seed),
                         r.compile_error.c_str());
            return 3;
        }
        if (r.verdict.rule == "setup") {
            std::fprintf(stderr, "\nseed %llu: %s\n", static_cast<unsigned long long>(c.seed),
                         r.verdict.message.c_str());
            return 3;
        }
        cov.Add(c, r.together);
        if (o.verbose)
            std::printf(
                "seed %llu: %zu programs, %zu actions, %d ms, %s%s\n",
                static_cast<unsigned long long>(c.seed), c.programs.size(), c.schedule.size(),
                r.together.samples, r.verdict.rule.empty() ? "ok" : r.verdict.rule.c_str(),
                c.run_task ? (", " + r.together.log.substr(0, r.together.log.find('\n'))).c_str()
                           : "");
        if (!r.verdict.rule.empty()) {
            ++broken[r.verdict.rule];
            std::printf("\nseed %llu broke %s\n", static_cast<unsigned long long>(c.seed),
                        Verdict(r.verdict).c_str());
            reproducers.push_back(Reproduce(c, r.verdict, o));
            std::printf("reproducer: %s\n", reproducers.back().c_str());
            if (!o.keep_going) break;
        }
        FlushCaseLines();
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!o.quiet && ((i + 1) % 25 == 0 || i + 1 == o.cases))
            std::fprintf(
                stderr, "\rcases %llu/%llu from seed %llu, %zu broke a rule, %.1f cases/s   ",
                static_cast<unsigned long long>(i + 1), static_cast<unsigned long long>(o.cases),
                static_cast<unsigned long long>(o.seed), reproducers.size(), (i + 1) / s);
    }
    std::fprintf(stderr, "\n");
    cov.Print();
    for (const auto& [rule, n] : broken) std::printf("%s broken in %d cases\n", rule.c_str(), n);
    if (!reproducers.empty()) return 1;
    if (o.require_coverage && !cov.Missing().empty()) return 3;
    std::printf("no rule broken\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("program_generator");
    const auto parsed = Parse(argc, argv);
    if (const std::string* error = std::get_if<std::string>(&parsed)) {
        if (error->empty()) {
            std::printf("%s", kUsage);
            return 0;
        }
        std::fprintf(stderr, "program_generator: %s\n%s", error->c_str(), kUsage);
        return 2;
    }
    const Options& o = std::get<Options>(parsed);
    if (o.departures) {
        PrintDepartures();
        return 0;
    }
    if (o.run_task || o.card != 0)
        gen::SetRunTaskCards(static_cast<unsigned>(o.card),
                             static_cast<int>(std::max<std::uint64_t>(1, o.jobs)));
    if (o.replay.empty() && !o.run_task && !gen::Boot()) {
        std::fprintf(stderr, "program_generator: the card did not boot\n");
        return 3;
    }
    const int status = o.replay.empty() ? Generate(o) : Replay(o);
    gen::Shutdown();
    return status;
}
