// The web-service library against the test service zmut5x-testsrv on a board program of this
// run: rdledrd (one rdintobject the service carries out as a mailbox command) and rdci of one
// element (one rdintobject the service answers from the card's window) per second over one
// connection and over 8 connections in 8 threads, each beside the raw generated rdintobject call
// of the same object on the same service; and the copy of a 10 MB
// file with TransferFileToRemoteSystem beside the raw generated fopenX/fwriteX/fcloseX calls of the
// same 10,000-byte blocks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "connection.h"
#include "test_support.h"

namespace {

using zmut5_test::Child;
using zmut5_test::TempDir;

// The board program, the service and the session, started once.
struct Setup {
    // Members are destroyed in reverse order of declaration, so the service goes first, then the
    // board program, then the directories, and the card claim last. Keep this order, because both
    // processes are started on the claimed card and on these directories.
    zmut5_test::ClaimedCards cards{1};
    TempDir state, root, work;
    std::unique_ptr<Child> board, server;
    std::string url;
    // Turns true once InitZmuSystem has succeeded. An early return from the constructor leaves it
    // false, and the benchmarks then skip themselves with "no service".
    bool ok = false;

    // Each step needs the one before it: the board must be running and parmake must have ended
    // with 0 before the service starts, and the url is complete once the service has printed its
    // port.
    Setup() {
        const std::string card = std::to_string(cards[0]);
        board = std::make_unique<Child>(
            std::vector<std::string>{ZMUBOARD, "--card", card, "--time", "rt"},
            std::vector<std::string>{"XDG_STATE_HOME=" + state.path().string()});
        if (!board->WaitFor("card " + card + " running", 60000)) return;
        Child parmake({PARMAKE, "ZMU7100"}, {}, root.path());
        if (parmake.Wait(60000) != 0) return;
        // Port 0 lets the system choose a free port, so the number has to be read back from the
        // service's output.
        server = std::make_unique<Child>(std::vector<std::string>{
            TESTSRV, "--card", card, "--root", root.path().string(), "--port", "0"});
        // Waiting for the newline makes sure that the whole first line, port included, has arrived
        // before it is taken apart.
        if (!server->WaitFor("\n", 30000)) return;
        const std::string& out = server->output();
        // The port is the text between the last colon of the first line and its newline. For "at
        // x:8123\n" the newline is at 9 and the colon at 4, so substr(5, 4) gives 8123.
        url = "http://127.0.0.1:" + out.substr(out.rfind(':', out.find('\n')) + 1,
                                               out.find('\n') - out.rfind(':', out.find('\n')) - 1);
        ZmuT5XConnection* h = Open();
        ZmuAxisRecord records[26]{};
        ZmuOsInfo info{};
        int32_t model = 0;
        // The null test comes first, so InitZmuSystem never runs on a connection that failed to
        // open.
        ok = h != nullptr && InitZmuSystem(h, records, &info, "system.dat", &model) == 0;
        ZmuT5Close(h);
        // 10 << 20 is 10,485,760 bytes, the size against which the block count in
        // BM_RawFileCalls10MB is worked out.
        std::vector<char> data(10 << 20, 'z');
        std::ofstream(work / "ten.bin", std::ios::binary)
            .write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    // Gives a new connection per call, or null when the open fails. The caller owns it and ends it
    // with ZmuT5Close.
    ZmuT5XConnection* Open() const {
        ZmuT5XConnection* h = nullptr;
        return ZmuT5XOpen(url.c_str(), 0, "/dev/zmut5/c/0", 10, &h) == 0 ? h : nullptr;
    }
    // The static is built by the first caller, while other benchmark threads wait here until the
    // constructor is done. A failed setup is not tried again. Callers fetch it before their timed
    // loop, so the start-up time is not measured.
    static Setup& Get() {
        static Setup s;
        return s;
    }
};

// The library connection is opened just for its hndl; the calls themselves travel over the
// separate soap context of `raw`.
void BM_RawRdintobject(benchmark::State& state) {
    Setup& s = Setup::Get();
    if (!s.ok) return state.SkipWithError("no service");
    ZmuT5XConnection* h = s.Open();
    zmut5Xapi raw;
    zmu::zmut5x::ApplyCallRules(raw.soap, 10, zmu::zmut5x::kKeepConnection);
    // The endpoint is a bare pointer into the url string, which stays valid because Setup is
    // static and the url is not changed after construction.
    raw.soap_endpoint = s.url.c_str();
    for (auto _ : state) {
        int v = -1;
        if (raw.Call<zmut5api__rdintobject>(h->hndl, exLEDRD, 0, v) != SOAP_OK)
            state.SkipWithError("raw call");
        // gSOAP wants soap_destroy before soap_end: the first deletes the C++ objects of the call,
        // the second frees the remaining data. Without them memory would grow with each iteration.
        // Their cost is part of the measured time.
        soap_destroy(raw.soap);
        soap_end(raw.soap);
    }
    // A rate counter is divided by the elapsed time, and the threads' values are added up, so a
    // run with 8 threads shows the calls of all connections together.
    state.counters["calls_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    ZmuT5Close(h);
}

void BM_Rdledrd(benchmark::State& state) {
    Setup& s = Setup::Get();
    if (!s.ok) return state.SkipWithError("no service");
    ZmuT5XConnection* h = s.Open();
    // Each benchmark thread runs this function with its own `h`, which is how 8 threads come to
    // use 8 connections.
    for (auto _ : state) benchmark::DoNotOptimize(rdledrd(h));
    state.counters["calls_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    ZmuT5Close(h);
}

// rdintobject of one CI element: the service reads it from the card's window (no mailbox round
// trip), so the figure is the web-service path's own.
void BM_RawRdintobjectCi(benchmark::State& state) {
    Setup& s = Setup::Get();
    if (!s.ok) return state.SkipWithError("no service");
    ZmuT5XConnection* h = s.Open();
    zmut5Xapi raw;
    zmu::zmut5x::ApplyCallRules(raw.soap, 10, zmu::zmut5x::kKeepConnection);
    raw.soap_endpoint = s.url.c_str();
    for (auto _ : state) {
        int v = -1;
        // Element 7 is also what BM_RdciElement reads, so the two figures can be set side by side.
        if (raw.Call<zmut5api__rdintobject>(h->hndl, exCISingle, 7, v) != SOAP_OK)
            state.SkipWithError("raw call");
        soap_destroy(raw.soap);
        soap_end(raw.soap);
    }
    state.counters["calls_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    ZmuT5Close(h);
}

void BM_RdciElement(benchmark::State& state) {
    Setup& s = Setup::Get();
    if (!s.ok) return state.SkipWithError("no service");
    ZmuT5XConnection* h = s.Open();
    std::vector<std::int32_t> values(1000);
    for (auto _ : state) rdci(h, 7, values.data());
    state.counters["calls_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Counters of all threads are added up. If each of 8 threads set the target, the report would
    // show 240000 instead of 30000.
    if (state.thread_index() == 0) state.counters["target_calls_per_s_8_connections"] = 30000;
    ZmuT5Close(h);
}

void BM_TransferFile10MB(benchmark::State& state) {
    Setup& s = Setup::Get();
    if (!s.ok) return state.SkipWithError("no service");
    ZmuT5XConnection* h = s.Open();
    const std::string local = (s.work / "ten.bin").string();
    for (auto _ : state)
        if (TransferFileToRemoteSystem(h, local.c_str(), "ten.bin") != 0)
            state.SkipWithError("copy failed");
    ZmuT5Close(h);
}

// Opens no library connection, since these generated file calls take no hndl, just the stream
// number that fopenX returns.
void BM_RawFileCalls10MB(benchmark::State& state) {
    Setup& s = Setup::Get();
    if (!s.ok) return state.SkipWithError("no service");
    zmut5Xapi raw;
    zmu::zmut5x::ApplyCallRules(raw.soap, 10, zmu::zmut5x::kKeepConnection);
    raw.soap_endpoint = s.url.c_str();
    std::vector<unsigned char> block(10000, 'z');
    // Points into `block` without copying it, so the vector must neither be resized nor go away
    // while the calls run.
    ByteArray_ buffer{block.data(), static_cast<int>(block.size())};
    for (auto _ : state) {
        LONG64 stream = 0, written = 0;
        int closed = 0;
        raw.Call<zmut5api__fopenX>(const_cast<char*>("raw.bin"), const_cast<char*>("wb"), stream);
        // 10,485,760 / 10000 is 1048 in whole numbers, and one more makes 1049 blocks. As the last
        // block is sent in full, 10,490,000 bytes are written, 4,240 more than ten.bin holds.
        for (int i = 0; i < (10 << 20) / 10000 + 1; ++i)
            raw.Call<zmut5api__fwriteX>(stream, 1, 10000, &buffer, written);
        raw.Call<zmut5api__fcloseX>(stream, closed);
        soap_destroy(raw.soap);
        soap_end(raw.soap);
    }
}

// Real time is used because the calling thread spends much of a call waiting for another process,
// which its CPU time would not show.
BENCHMARK(BM_RawRdintobject)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Rdledrd)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Rdledrd)->UseRealTime()->Threads(8)->MinTime(1.0);
BENCHMARK(BM_RawRdintobjectCi)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_RawRdintobjectCi)->UseRealTime()->Threads(8)->MinTime(1.0);
BENCHMARK(BM_RdciElement)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_RdciElement)->UseRealTime()->Threads(8)->MinTime(1.0);
// A fixed count of 5 copies replaces the library's own search for an iteration count.
BENCHMARK(BM_TransferFile10MB)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawFileCalls10MB)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
BENCHMARK_MAIN();
