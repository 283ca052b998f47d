// The web-service call frame beside the raw generated call, against one minimal server in one
// run (see webservice.cmake). The server is a thread that answers every connection with the same
// rdintobject response; each call makes its own TCP connection (keep-alive is off), so both sides
// pay the same transport.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "connection.h"

namespace {

using zmu::zmut5x::RunFrame;

// The raw call and the frame run the same fixed number of times, so their averages rest on equal
// samples.
constexpr int kCalls = 100000;

// Serves one connection at a time on a single thread. The descriptor, URL and reply are finished
// before that thread starts and only read by it, so the stop flag alone has to be atomic.
class MinimalServer {
  public:
    MinimalServer() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The port is still zero here, so the kernel picks a free one. getsockname then writes it
        // back into the address, which is why the URL can only be built after that call.
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 128);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        url_ = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";
        const std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
            "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
            "xmlns:zmut5api=\"urn:zmut5X\"><SOAP-ENV:Body><zmut5api:rdintobjectResponse><val "
            "xsi:type=\"xsd:int\">7"
            "</val></zmut5api:rdintobjectResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
        reply_ = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                 std::to_string(xml.size()) + "\r\nConnection: close\r\n\r\n" + xml;
        // Started last, because Serve reads the descriptor and the reply at once.
        thread_ = std::thread([this] { Serve(); });
    }
    ~MinimalServer() {
        // The flag is set before the shutdown so that a thread woken by it finds the loop ended.
        // The descriptor is closed only after the join; closed earlier, its number could be reused
        // while Serve still polls it.
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    const std::string& url() const { return url_; }

  private:
    void Serve() {
        char buf[8192];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 100 ms limit bounds how long an idle server goes without looking at the stop
            // flag; a time-out and an error both lead back to that check.
            if (poll(&p, 1, 100) <= 0) continue;
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::string in;
            // npos means that the request's length is not known yet, and reading goes on until it
            // is known and reached, or until the peer closes or fails.
            std::size_t need = std::string::npos;
            while (need == std::string::npos || in.size() < need) {
                const ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                in.append(buf, static_cast<std::size_t>(n));
                const std::size_t end = in.find("\r\n\r\n");
                const std::size_t cl = in.find("Content-Length: ");
                // The length is parsed only once the blank line has arrived, so its digits cannot
                // be cut off between two reads. 16 is the length of the searched header text. With
                // the blank line at offset 200 and a body of 300 bytes, the request needs 200 + 4
                // + 300 = 504 bytes.
                if (end != std::string::npos && cl != std::string::npos)
                    need = end + 4 + std::stoul(in.substr(cl + 16));
            }
            // MSG_NOSIGNAL turns a connection already closed by the client into an error return; a
            // SIGPIPE would end the whole benchmark process.
            send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            close(c);
        }
    }

    int fd_ = -1;
    std::string url_, reply_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Built at the first call and destroyed at process exit, so both call benchmarks share one server,
// and a run of neither starts none.
MinimalServer& Server() {
    static MinimalServer server;
    return server;
}

// The second field of statm is the resident size in pages. With pages of 4096 bytes, 250 pages
// give 250 * 4 = 1000 KB.
long ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Results handed from the benchmarks to main. Zero means that the benchmark did not run, for
// example because a filter left it out.
double g_raw_us = 0, g_frame_us = 0;

double PerCallUs(std::chrono::steady_clock::time_point start, benchmark::IterationCount n) {
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    return n > 0 ? took.count() / static_cast<double>(n) : 0;
}
long g_growth_kb = 0;

// The generated proxy's call with the engine's memory release after it.
void BM_RawGeneratedCall(benchmark::State& state) {
    zmut5XapiProxy raw(Server().url().c_str());
    // The same rules as in BM_Frame; different ones would make the two times incomparable.
    zmu::zmut5x::ApplyCallRules(raw.soap, 5, false);
    int v = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (raw.zmut5XapiProxy::rdintobject(1, exAXST, 0, v) != SOAP_OK || v != 7)
            state.SkipWithError("raw call");
        // Managed C++ objects go first, then the remaining data of the call. Both releases lie
        // inside the timed loop, so the raw time includes them.
        soap_destroy(raw.soap);
        soap_end(raw.soap);
    }
    g_raw_us = PerCallUs(start, state.iterations());
    state.counters["calls_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The library's frame around its proxy's call.
void BM_Frame(benchmark::State& state) {
    ZmuT5XConnection c;
    c.proxy = std::make_unique<zmut5Xapi>();
    zmu::zmut5x::ApplyCallRules(c.proxy->soap, 5, false);
    c.url = Server().url();
    // The proxy gets a pointer into the connection's string, so changing that string later means
    // setting the endpoint again.
    c.proxy->soap_endpoint = c.url.c_str();
    c.mutex = zmu::win::NamedMutex::open(zmu::zmut5x::MutexName("bench-webservice"));
    int v = 0;
    // Warm the process's allocations before the memory is measured.
    for (int i = 0; i < 1000; ++i)
        RunFrame(c, "rdaxst",
                 [&](zmut5Xapi& p) { p.Call<zmut5api__rdintobject>(1, exAXST, 0, v); });
    const long before = ResidentKb();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (RunFrame(c, "rdaxst",
                     [&](zmut5Xapi& p) { p.Call<zmut5api__rdintobject>(1, exAXST, 0, v); }) != 0 ||
            v != 7)
            state.SkipWithError("frame call");
    }
    // The time is taken before the memory is read, so that reading statm does not count as call
    // time.
    g_frame_us = PerCallUs(start, state.iterations());
    g_growth_kb = ResidentKb() - before;
    state.counters["calls_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["rss_growth_kb"] = static_cast<double>(g_growth_kb);
    state.counters["errors"] = c.errors;
}

double g_refused_us = 0, g_timeout_ms = 0;

// A frame whose connection is refused: the time until the call has failed.
void BM_RefusedConnection(benchmark::State& state) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // The address keeps the port number after the close, and the URL below uses it.
    close(fd);  // nothing listens on the port now
    ZmuT5XConnection c;
    c.proxy = std::make_unique<zmut5Xapi>();
    zmu::zmut5x::ApplyCallRules(c.proxy->soap, 5, false);
    c.url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";
    c.proxy->soap_endpoint = c.url.c_str();
    int v = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (RunFrame(c, "rdaxst",
                     [&](zmut5Xapi& p) { p.Call<zmut5api__rdintobject>(1, exAXST, 0, v); }) != 20)
            state.SkipWithError("not refused");
    g_refused_us = PerCallUs(start, state.iterations());
}

// A frame whose connection is never accepted (a listener with a full queue): the time until the
// connect time-out of 200 ms has ended the call.
void BM_ConnectTimeout200ms(benchmark::State& state) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> fillers;
    // With a backlog of 0 a few pending connections fill the queue, and the measured connect then
    // gets no answer. The fillers are non-blocking because those that find the queue full would
    // otherwise hang here themselves.
    for (int i = 0; i < 4; ++i) {
        const int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(f);
    }
    ZmuT5XConnection c;
    c.proxy = std::make_unique<zmut5Xapi>();
    // A negative value counts microseconds, so -200000 is 200 ms; the 5 used elsewhere is in
    // seconds.
    zmu::zmut5x::ApplyCallRules(c.proxy->soap, -200000, false);
    c.url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";
    c.proxy->soap_endpoint = c.url.c_str();
    int v = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (RunFrame(c, "rdaxst",
                     [&](zmut5Xapi& p) { p.Call<zmut5api__rdintobject>(1, exAXST, 0, v); }) != 20)
            state.SkipWithError("no time-out");
    g_timeout_ms = PerCallUs(start, state.iterations()) / 1000;
    // The fillers stay open until the measurement is over, as they keep the queue full.
    for (int f : fillers) close(f);
    close(fd);
}

// Wall time is used because these calls mostly wait, which processor time would not show. Five
// time-outs of 200 ms already take about a second, hence the low count.
BENCHMARK(BM_RefusedConnection)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ConnectTimeout200ms)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawGeneratedCall)->Iterations(kCalls)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Frame)->Iterations(kCalls)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// Replaces the library's stock main in order to print one JSON line per target after the run. The
// lines go to stderr, apart from the report on stdout, and a missed target does not change the
// exit code.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Both times are needed for the comparison. Calls per second are the inverse of time per call,
    // so the ratio is raw over frame: 100 µs raw and 110 µs framed give 0.909 and an overhead of
    // 10 µs.
    if (g_raw_us > 0 && g_frame_us > 0)
        std::fprintf(
            stderr,
            "{\"target\":\"frame calls per second >= 0.85 x raw, overhead <= 10 us, no memory "
            "growth\","
            "\"frame_us\":%.2f,\"raw_us\":%.2f,\"ratio_calls_per_s\":%.3f,\"overhead_us\":%.2f,"
            "\"rss_growth_kb\":%ld}\n",
            g_frame_us, g_raw_us, g_raw_us / g_frame_us, g_frame_us - g_raw_us, g_growth_kb);
    if (g_refused_us > 0)
        std::fprintf(stderr,
                     "{\"target\":\"refused connection fails within 1 ms\",\"refused_us\":%.1f}\n",
                     g_refused_us);
    if (g_timeout_ms > 0)
        std::fprintf(stderr,
                     "{\"target\":\"connect time-out of 200 ms honoured within 50 "
                     "ms\",\"took_ms\":%.1f,\"deviation_ms\":%.1f}\n",
                     g_timeout_ms, g_timeout_ms - 200.0);
    benchmark::Shutdown();
    return 0;
}
