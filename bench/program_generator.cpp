// Cases per second of program_generator on one core: each case compiled (programs kept by text,
// so after the first cases mostly found again), run on a copy of the booted in-process card and
// checked against the rules; the counters give the cases per wall and per CPU second (the copies'
// CPU time included) and the simulated seconds a case runs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>

#include "generator/check.h"
#include "generator/grammar.h"

namespace gen = runtime_test::generator;

namespace {

double CpuSeconds() {
    double s = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        getrusage(who, &u);
        s += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
             static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return s;
}

void BM_GeneratedCases(benchmark::State& state) {
    static const bool booted = gen::Boot();
    if (!booted) {
        state.SkipWithError("the card did not boot");
        return;
    }
    constexpr int kCases = 200;
    constexpr int kPool = 200;
    for (auto _ : state) {
        const double cpu0 = CpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        std::int64_t samples = 0;
        int broken = 0;
        for (int i = 0; i < kCases; ++i) {
            const gen::Checked r =
                gen::Check(gen::Generate(static_cast<std::uint64_t>(1 + i), kPool));
            samples += r.together.samples;
            broken += r.verdict.rule.empty() ? 0 : 1;
        }
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = CpuSeconds() - cpu0;
        state.counters["cases"] = kCases;
        state.counters["cases_per_second"] = kCases / wall;
        state.counters["cases_per_cpu_second"] = cpu > 0 ? kCases / cpu : 0;
        state.counters["simulated_seconds_per_case"] =
            static_cast<double>(samples) / 1000.0 / kCases;
        state.counters["simulated_seconds_per_wall_second"] =
            static_cast<double>(samples) / 1000.0 / wall;
        state.counters["cases_breaking_a_rule"] = broken;
    }
}

}  // namespace

BENCHMARK(BM_GeneratedCases)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gen::Shutdown();
    return 0;
}
