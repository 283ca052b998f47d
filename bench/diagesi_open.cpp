// The EtherCAT device-description database over 1,000 generated description files (about
// 12 MB, written once into a temporary folder). Counters: files_mb (their size); cold_ms (open
// with the cache removed: parse every file, write the cache, read it back, sort); warm_ms (open
// from the cache: scan, read the cache, sort); details_ms (the sync managers, PDOs and entries
// of one device, each iteration another device); peak_mb (peak resident memory of the process,
// read after the runs); each beside its target_… counter.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "zmu/diagtool/esi/database.h"
#include "zmu/diagtool/esi/esigen.h"

namespace {

namespace esi = zmu::diagtool::esi;
namespace fs = std::filesystem;

constexpr int kFiles = 1000;

struct Folder {
    Folder() {
        std::string t = (fs::temp_directory_path() / "bench-esi-XXXXXX").string();
        root = ::mkdtemp(t.data());
        dir = root + "/esi";
        fs::create_directory(dir);
        for (int i = 0; i < kFiles; ++i) {
            std::string error;
            if (!esi::WriteFiles(dir, {esi::BulkFile(i)}, error)) std::abort();
        }
        for (const auto& e : fs::directory_iterator(dir)) bytes += fs::file_size(e.path());
        cache = root + "/EtherCATCache.xml";
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string root, dir, cache;
    std::uintmax_t bytes = 0;
};

Folder& TheFolder() {
    static Folder folder;
    return folder;
}

double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

double PeakMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Opens the folder once; the time of the open.
double OpenOnce(esi::OpenSource expected) {
    esi::EcXmlDatabase db;
    db.SetCachePath(TheFolder().cache);
    const auto start = std::chrono::steady_clock::now();
    const std::string error = db.Open(TheFolder().dir);
    const double ms = Ms(start);
    if (!error.empty() || db.Source() != expected || db.Devices().empty()) std::abort();
    benchmark::DoNotOptimize(db.Devices().data());
    return ms;
}

void BM_ColdOpen(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(TheFolder().cache);
        state.ResumeTiming();
        total += OpenOnce(esi::OpenSource::Rebuilt);
    }
    state.counters["files"] = kFiles;
    state.counters["files_mb"] = static_cast<double>(TheFolder().bytes) / 1e6;
    state.counters["cold_ms"] = total / static_cast<double>(state.iterations());
    state.counters["target_cold_ms"] = 1000;
    state.counters["peak_mb"] = PeakMb();
    state.counters["target_peak_mb"] = 150;
}
BENCHMARK(BM_ColdOpen)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WarmOpen(benchmark::State& state) {
    if (!fs::exists(TheFolder().cache)) OpenOnce(esi::OpenSource::Rebuilt);
    double total = 0;
    for (auto _ : state) total += OpenOnce(esi::OpenSource::Cache);
    state.counters["warm_ms"] = total / static_cast<double>(state.iterations());
    state.counters["target_warm_ms"] = 150;
    state.counters["peak_mb"] = PeakMb();
}
BENCHMARK(BM_WarmOpen)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DeviceDetails(benchmark::State& state) {
    esi::EcXmlDatabase db;
    db.SetCachePath(TheFolder().cache);
    if (!db.Open(TheFolder().dir).empty()) std::abort();
    const int devices = static_cast<int>(db.Devices().size());
    int next = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        db.LoadDeviceDetails(next);
        total += Ms(start);
        if (db.Device(next)->details_loaded == 0) std::abort();
        next = (next + 97) % devices;
        if (db.Device(next)->details_loaded) {
            state.PauseTiming();
            db.Reset();
            if (!db.Open(TheFolder().dir).empty()) std::abort();
            state.ResumeTiming();
        }
    }
    state.counters["details_ms"] = total / static_cast<double>(state.iterations());
    state.counters["target_details_ms"] = 5;
    state.counters["peak_mb"] = PeakMb();
}
BENCHMARK(BM_DeviceDetails)->Unit(benchmark::kMicrosecond)->Iterations(500);

// Description files as large as the record bound allows: 4,999 groups and 5,000 devices each,
// every device of a group type that no group has. Each device's group look-up (the group image
// rule) and each hidden-type question is a key look-up, so the open grows with the records, not
// with their square. Counters: records (of all files), open_ms (parse without a cache).
void BM_UnmatchedGroupTypes(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    std::string t = (fs::temp_directory_path() / "bench-esi-groups-XXXXXX").string();
    const std::string root = ::mkdtemp(t.data());
    constexpr int kGroups = 4999, kDevices = 5000;
    for (int f = 0; f < files; ++f) {
        std::string text = "<EtherCATInfo><Vendor><Id>" + std::to_string(f + 1) +
                           "</Id><Name>Groups</Name></Vendor><Descriptions><Groups>";
        for (int g = 0; g < kGroups; ++g)
            text += "<Group><Type>g" + std::to_string(g) + "</Type><Name>Group " +
                    std::to_string(g) + "</Name></Group>";
        text += "</Groups><Devices>";
        for (int d = 0; d < kDevices; ++d)
            text += "<Device><Type ProductCode=\"" + std::to_string(d) +
                    "\" RevisionNo=\"1\">T</Type><Name>D</Name>"
                    "<GroupType>none" +
                    std::to_string(d) + "</GroupType></Device>";
        text += "</Devices></Descriptions></EtherCATInfo>";
        std::string error;
        if (!esi::WriteFiles(root, {{"groups" + std::to_string(f) + ".xml", text}}, error))
            std::abort();
    }
    double total = 0;
    std::size_t records = 0;
    for (auto _ : state) {
        esi::EcXmlDatabase db;
        const auto start = std::chrono::steady_clock::now();
        if (!db.Open(root).empty()) std::abort();
        int hidden = 0;
        for (int d = 0; d < static_cast<int>(db.Devices().size()); ++d)
            hidden += db.DeviceHidden(d);
        total += Ms(start);
        records = db.Devices().size() + static_cast<std::size_t>(files) * kGroups;
        benchmark::DoNotOptimize(hidden);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    state.counters["records"] = static_cast<double>(records);
    state.counters["open_ms"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UnmatchedGroupTypes)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
