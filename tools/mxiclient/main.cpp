// mxiclient: posts one host command through the mailbox of a virtual card from its own process
// and prints the answer, or measures round trips of a trivial command.
//
//   mxiclient --card N [--replies LIST] NUMBER [i:INT|d:DOUBLE|s:TEXT]...
//   mxiclient --card N bench [COUNT]
//
// The first line is the result word, then one line per reply item as LIST types them (for some
// status commands a default list applies, see args.h); replies are printed only when the
// controller answered with a value other than 0 and -1. Exit status: 0 answered, 1 no card or
// no answer within 5 s, 2 a bad command line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "args.h"
#include "zmu/mxi/mailbox.h"
#include "../common/one_card.h"
#include "zmu/files/output_check.h"

namespace {

using namespace std::chrono;

constexpr std::int32_t kBenchCommand = 251;  // rdSampleTime: echo and one int32
// Rounds run before the recorded ones; their times are dropped.
constexpr std::uint32_t kBenchWarmUp = 200;

constexpr const char* kUsage =
    "usage: mxiclient --card N [--replies LIST] NUMBER [i:INT|d:DOUBLE|s:TEXT]...\n"
    "       mxiclient --card N bench [COUNT]\n"
    "LIST: comma-separated i (int32), d (double), sN (text of N bytes)\n";

// Returns the exit status for a bad command line, so that main can pass it straight on.
int Usage(const std::string& why) {
    std::fprintf(stderr, "mxiclient: %s\n%s", why.c_str(), kUsage);
    return 2;
}

int Help() {
    std::printf(
        "%sSends one host command to the mailbox of virtual card N and prints the result\n"
        "word and the replies; \"bench\" times COUNT round trips. The card must be run by\n"
        "a board program (zmuboard --card N) with its controller running. Exit: 0 answered,\n"
        "1 no controller running or no answer, 2 bad command line.\n",
        kUsage);
    return 0;
}

// Writes the parameters in command line order and stops at the first that does not fit. The
// command is posted only after this returns true, so a partly filled data area is not sent.
bool PutParams(zmu::mxi::Mailbox& m, const std::vector<mxiclient::Param>& params) {
    m.begin();
    for (const mxiclient::Param& p : params) {
        bool ok = true;
        if (const auto* i = std::get_if<mxiclient::IntParam>(&p)) {
            ok = m.put_int(i->value);
        } else if (const auto* d = std::get_if<mxiclient::DoubleParam>(&p)) {
            ok = m.put_double(d->value);
        } else {
            const std::string& t = std::get<mxiclient::TextParam>(p).text;
            // The length counts the closing NUL: "Theta" takes 6 bytes and an empty text 1.
            ok = m.put_block(t.c_str(), t.size() + 1, 1);
        }
        if (!ok) return false;
    }
    return true;
}

// The items are read one after another in list order, so a wrong type early in the list also
// spoils what follows. A failed read ends the printing, but the exit status stays 0 because the
// controller did answer.
void PrintReplies(zmu::mxi::Mailbox& m, const std::vector<mxiclient::ReplyItem>& items) {
    for (const mxiclient::ReplyItem& item : items) {
        if (item.kind == 'i') {
            const auto v = m.get_int();
            if (!v) break;
            std::printf("%d\n", *v);
        } else if (item.kind == 'd') {
            const auto v = m.get_double();
            if (!v) break;
            std::printf("%s\n", mxiclient::FormatDouble(*v).c_str());
        } else {
            // The extra zero byte ends the string even when the reply fills the whole length: s40
            // gets a buffer of 41. Printing stops at the first NUL.
            std::vector<char> text(item.length + 1, '\0');
            if (!m.get_block(text.data(), item.length, 1)) break;
            std::printf("%s\n", text.data());
        }
    }
}

// The order matters: wait until the mailbox is idle, write the data, post, wait again, then read.
// Writing before the first wait could overwrite the data of a command still in progress.
int RunCommand(zmu::mxi::Mailbox& m, const mxiclient::Command& c) {
    if (!m.wait_idle()) {
        std::fprintf(stderr, "mxiclient: card %u: the mailbox stays busy (command %d)\n", c.card,
                     m.command_word());
        return 1;
    }
    if (!PutParams(m, c.params)) {
        std::fprintf(stderr, "mxiclient: the parameters do not fit into the command data\n");
        return 2;
    }
    m.post(c.number);
    // The mailbox going idle again is the sign that the command was handled; the result word is
    // read only after that.
    if (!m.wait_idle()) {
        std::fprintf(stderr, "mxiclient: card %u: no answer to command %d\n", c.card, c.number);
        return 1;
    }
    const std::int32_t result = m.result_word();
    std::printf("%d\n", result);
    // The results 0 and -1 carry no reply items, so even a list given with --replies is ignored
    // for them.
    if (result != 0 && result != -1)
        PrintReplies(m, c.replies ? *c.replies : mxiclient::DefaultReplies(c.number));
    return 0;
}

// Times each round from before the idle wait until the echo of the command number arrives. The
// parser refuses a count of 0, so at least one sample exists when the percentiles are taken.
int RunBench(zmu::mxi::Mailbox& m, const mxiclient::Command& c) {
    std::vector<std::int64_t> ns;
    ns.reserve(c.bench_count);
    for (std::uint32_t k = 0; k < kBenchWarmUp + c.bench_count; ++k) {
        const auto t0 = steady_clock::now();
        // Leaving early makes the number of samples fall short of the count, which the check after
        // the loop reports.
        if (!m.wait_idle()) break;
        m.begin();
        m.post(kBenchCommand);
        if (m.wait_result(kBenchCommand) != kBenchCommand) {
            std::fprintf(stderr, "mxiclient: card %u: no echo of command %d\n", c.card,
                         kBenchCommand);
            return 1;
        }
        // With a count of 500, k runs from 0 to 699 and the rounds 200 to 699 are recorded.
        if (k >= kBenchWarmUp)
            ns.push_back(duration_cast<nanoseconds>(steady_clock::now() - t0).count());
    }
    if (ns.size() != c.bench_count) {
        std::fprintf(stderr, "mxiclient: card %u: the mailbox stays busy\n", c.card);
        return 1;
    }
    double sum = 0;
    for (std::int64_t v : ns) sum += static_cast<double>(v);
    std::sort(ns.begin(), ns.end());
    // Needs the sorted samples. The index is cut down to a whole number: with 300 samples 0.50
    // gives 149.5 and so entry 149, 0.99 gives entry 296, and 1.0 the last entry, the maximum. The
    // division turns nanoseconds into microseconds.
    const auto at = [&](double q) {
        const auto i = static_cast<std::size_t>(q * static_cast<double>(ns.size() - 1));
        return static_cast<double>(ns[i]) / 1000.0;
    };
    // The rate is derived from the summed round times, not from the run time of the loop: a mean
    // of 50000 ns gives 20000 commands per second.
    std::printf(
        "{\"command\": %d, \"count\": %u, \"p50_us\": %.2f, \"p99_us\": %.2f, "
        "\"mean_us\": %.2f, \"max_us\": %.2f, \"commands_per_s\": %.0f}\n",
        kBenchCommand, c.bench_count, at(0.50), at(0.99),
        sum / static_cast<double>(ns.size()) / 1000.0, at(1.0),
        static_cast<double>(ns.size()) * 1e9 / sum);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit("mxiclient");
    // The views point into argv, which lasts as long as the process; the program name is left out.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    // Looked for before parsing, because a lone --help would otherwise fail for want of --card.
    for (const std::string_view a : args)
        if (a == "--help" || a == "-h") return Help();
    auto parsed = mxiclient::ParseCommandLine(args);
    if (const auto* why = std::get_if<std::string>(&parsed)) return Usage(*why);
    const mxiclient::Command& c = std::get<mxiclient::Command>(parsed);

    // A card whose controller does not run would leave the command in the mailbox unanswered.
    if (!zmu::tools::ControllerRuns("mxiclient", c.card)) return 1;
    std::unique_ptr<zmu::mxi::Mailbox> mailbox;
    try {
        mailbox = zmu::mxi::Mailbox::open(c.card);
    } catch (const std::system_error& e) {
        // Gets its own message because the user can cure it by starting a board program; other
        // system errors print their own text. This handler must stand before the one for
        // std::exception, its base class, which would otherwise catch these errors first.
        if (e.code() == std::errc::no_such_file_or_directory)
            std::fprintf(stderr,
                         "mxiclient: card %u: no board program runs this card (start one with "
                         "zmuboard --card %u)\n",
                         c.card, c.card);
        else
            std::fprintf(stderr, "mxiclient: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mxiclient: card %u: %s\n", c.card, e.what());
        return 1;
    }
    const int status = c.bench ? RunBench(*mailbox, c) : RunCommand(*mailbox, c);
    std::fflush(stdout);
    return status;
}
