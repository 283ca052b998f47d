// A host program of the multi-card tests, built twice from this source: against libzmut5.so
// (selected card) and against libzmut5mc.so (card first), so that both run the same calls.
//
//   client script SYSTEM.DAT N
//       single-card: a session on the card, then the script with seeds 0..N-1 one after the
//       other; multi-card: sessions on cards 0..N-1, then the script with seed k on card k, one
//       thread per card. Prints one line per seed: "seed K: results".
//   client stress SYSTEM.DAT AXIS COUNT GO-FILE
//       a session on card 0 once GO-FILE exists, then COUNT transactions on its own axis that
//       each check their answer belongs to their request; prints "transactions T mismatches M
//       failures F" and exits 0 when M and F are 0.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zmu/files/output_check.h"

#ifdef ZMUT5MC_CLIENT
#include "zmut5mc.h"
// The call on `card` in the multi-card library.
#define ON(card, name, ...) name(card __VA_OPT__(, ) __VA_ARGS__)
constexpr bool kMultiCard = true;
#else
#include "zmut5.h"
// The call on the selected card in the single-card library.
#define ON(card, name, ...) ((void)(card), name(__VA_ARGS__))
constexpr bool kMultiCard = false;
#endif

namespace {

std::int32_t Start(std::int32_t card, const char* system_file) {
    static thread_local ZmuAxisRecord records[26];
    ZmuOsInfo info{};
    std::int32_t model = 0;
    return ON(card, InitZmuSystem3, records, &info, 0, system_file, &model);
}

void Append(std::string& out, const char* format, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    out += text;
}

// The same calls on any card; the values written depend on the seed only. (Each read runs before
// its value is printed.)
std::string Script(std::int32_t card, int seed) {
    std::string out;
    std::array<std::int32_t, ZMUT5_COMMON_VARIABLES> ci{};  // indexed by variable number
    ci[5] = 7 * seed + 3;
    std::int32_t w = ON(card, wrci, 5, ci.data());
    ci[5] = -7;
    std::int32_t r = ON(card, rdci, 5, ci.data());
    Append(out, " ci %d/%d=%d", w, r, ci[5]);
    double d = 0.5 + 0.125 * seed;
    w = ON(card, wrtrovr, &d);
    d = -7;
    r = ON(card, rdtrovr, &d);
    Append(out, " trovr %d/%d=%.17g", w, r, d);
    w = ON(card, wrVBError, 1, 0.25 * (seed + 1));
    d = -7;
    r = ON(card, rdVBError, 1, &d);
    Append(out, " vberror %d/%d=%.17g", w, r, d);
    ZmuAxisRecord rec{};
    rec.an = 2;
    rec.jac = 100.0 + seed;
    w = ON(card, wrjac, &rec);
    rec.jac = -7;
    r = ON(card, rdjac, &rec);
    Append(out, " jac %d/%d=%.17g", w, r, rec.jac);
    rec = ZmuAxisRecord{};
    rec.an = 3;
    r = ON(card, rdap, &rec);
    Append(out, " ap %d an=%d kp=%.17g jvl=%.17g mcp=%d", r, rec.an, rec.kp, rec.jvl, rec.mcp);
    w = ON(card, wrdigob, 0, seed % 4, 1);
    r = ON(card, rddigob, 0, seed % 4);
    Append(out, " digob %d/%d", w, r);
    rec.an = 2;
    r = ON(card, rdaxst, &rec);
    Append(out, " axst %d=%d", r, rec.axst);
    std::int32_t version = -7;
    r = ON(card, rdOsVersion, &version);
    Append(out, " os %d=%d", r, version);
    return out;
}

int RunScript(const char* system_file, int n) {
    std::vector<std::string> results(static_cast<std::size_t>(n));
    std::vector<std::int32_t> starts(static_cast<std::size_t>(n), -100);
    if (kMultiCard) {
        for (int k = 0; k < n; ++k) starts[k] = Start(k, system_file);
        std::vector<std::thread> threads;
        for (int k = 0; k < n; ++k) threads.emplace_back([&, k] { results[k] = Script(k, k); });
        for (auto& t : threads) t.join();
    } else {
        const std::int32_t s = Start(0, system_file);
        for (int k = 0; k < n; ++k) {
            starts[k] = s;
            results[k] = Script(0, k);
        }
    }
    int failed = 0;
    for (int k = 0; k < n; ++k) {
        std::printf("seed %d: start %d%s\n", k, starts[k], results[k].c_str());
        failed += starts[k] != 0;
    }
    ON(-1, ZmuClose);
    return failed == 0 ? 0 : 1;
}

bool Same(double a, double b) {
    return a == b;
}

int RunStress(const char* system_file, std::int32_t axis, long count, const char* go_file) {
    std::printf("ready\n");
    std::fflush(stdout);
    for (int i = 0; i < 600000 && access(go_file, F_OK) != 0; ++i) usleep(100);
    if (const std::int32_t s = Start(0, system_file)) {
        std::printf("start %d\n", s);
        return 3;
    }
    long transactions = 0, mismatches = 0, failures = 0;
    for (long i = 0; i < count; i += 3) {
        ZmuAxisRecord r{};
        r.an = axis;
        const double value = 1000.0 * (axis + 1) + static_cast<double>(i % 997) + 0.5;
        r.jac = value;
        const std::int32_t written = ON(0, wrjac, &r);
        r.jac = -1.0;
        const std::int32_t read = ON(0, rdjac, &r);
        const double back = r.jac;
        const std::int32_t whole = ON(0, rdap, &r);
        transactions += 3;
        failures += (written != 1) + (read != 1) + (whole != 1);
        if (read == 1 && !Same(back, value)) ++mismatches;
        if (whole == 1 && r.an != axis) ++mismatches;
    }
    std::printf("transactions %ld mismatches %ld failures %ld\n", transactions, mismatches,
                failures);
    ON(-1, ZmuClose);
    return mismatches == 0 && failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    zmu_check_output_at_exit(nullptr);
    constexpr const char* kUsage =
        "usage: client script SYSTEM.DAT N | stress SYSTEM.DAT AXIS COUNT GO-FILE\n";
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--help" || mode == "-h") {
        std::printf(
            "%sA test client of the card libraries: runs a scripted session on card N, or a "
            "stress\n"
            "run of COUNT transactions on AXIS once GO-FILE exists.\n",
            kUsage);
        return 0;
    }
    if (mode != "script" && mode != "stress") {
        std::fprintf(stderr, "client: unknown mode '%s'\n%s", mode.c_str(), kUsage);
        return 2;
    }
    ON(0, MsgToScreen, 0);
    if (mode == "script" && argc == 4) return RunScript(argv[2], std::atoi(argv[3]));
    if (mode == "stress" && argc == 6)
        return RunStress(argv[2], std::atoi(argv[3]), std::atol(argv[4]), argv[5]);
    std::fprintf(stderr, "client: wrong number of arguments for '%s'\n%s", mode.c_str(), kUsage);
    return 2;
}
