// The library against the test service's injected misbehaviour (its control file): faults, bare
// HTTP statuses, closed connections, wrong response elements, delays and oversize replies each
// give the export's failure value and the status the error routine receives, the connection
// goes on working after each, and no reply is copied beyond the caller's buffer. The overlap
// counter shows that connections of one device name never have two requests in service at
// once, while connections of two names do.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_support.h"
#include "zmut5x.h"

namespace {

using namespace zmut5_test;
namespace fs = std::filesystem;

class ServiceHooks : public ::testing::Test {
  protected:
    void SetUp() override {
        server_ = std::make_unique<Child>(std::vector<std::string>{
            TESTSRV, "--card", std::to_string(cards_[0]), "--root", root_.path().string(), "--port",
            "0", "--hooks", (work_ / "hooks").string(), "--counters",
            (work_ / "counters").string()});
        ASSERT_TRUE(server_->WaitFor("\n", 30000)) << server_->output();
        const int port = ListeningPort(*server_);
        ASSERT_NE(port, 0) << server_->output();
        url_ = "http://127.0.0.1:" + std::to_string(port);
        std::ofstream(root_.path() / "data.txt") << "0123456789\nsecond line\n";
        h_ = Open("/dev/zmut5/c/0");
        ASSERT_NE(h_, nullptr);
        ZMUT5_SetDllErrorRoutine(h_, &Record);
        reports_.clear();
    }
    void TearDown() override { ZmuT5Close(h_); }

    ZmuT5XConnection* Open(const char* device) {
        ZmuT5XConnection* h = nullptr;
        ZmuT5XOpen(url_.c_str(), 0, device, 10, &h);
        return h;
    }
    // Replaces the control file at once (a new file renamed over the old one).
    void Hooks(const std::string& text) {
        std::ofstream(work_ / "hooks.new") << text;
        fs::rename(work_ / "hooks.new", work_ / "hooks");
    }
    int Peak() {
        std::ifstream in(work_ / "counters");
        std::string device;
        int peak = 0;
        in >> device >> peak;
        EXPECT_TRUE(device.empty() || device == "/dev/zmut5/c/0") << device;
        return peak;
    }
    static int32_t Record(int32_t status, const char* name) {
        reports_.emplace_back(status, name);
        return 0;
    }

    static inline std::vector<std::pair<int32_t, std::string>> reports_;
    ClaimedCards cards_{1};
    TempDir root_, work_dir_;
    fs::path work_ = work_dir_.path();
    std::unique_ptr<Child> server_;
    std::string url_;
    ZmuT5XConnection* h_ = nullptr;
};

TEST_F(ServiceHooks, EachInjectedFailureGivesItsStatusAndTheConnectionGoesOn) {
    const int64_t stream = fopenX(h_, "data.txt", "rb");
    ASSERT_NE(stream, 0);
    ASSERT_EQ(fseekX(h_, stream, 4, 0), 0);
    const struct {
        const char* hook;
        bool command;  // rdledrd (an object-code read) in place of ftellX
        int32_t status;
    } cases[] = {
        {"ftellX fault Client refused here", false, 1},
        {"ftellX fault Server broken here", false, 2},
        {"ftellX status 404", false, 404},
        {"ftellX status 202", false, 202},
        {"ftellX status 500", false, 26},  // no SOAP message in the body
        {"ftellX close", false, -1},
        {"ftellX wrong rdbitobjectResponse", false, 3},
        {"* fault Client every operation", false, 1},
        {"rdintobject fault Server broken here", true, 2},
        {"rdintobject status 503", true, 503},
        {"rdintobject close", true, -1},
        {"rdintobject wrong ftellXResponse", true, 3},
    };
    for (const auto& c : cases) {
        Hooks(std::string(c.hook) + "\n");
        reports_.clear();
        const int64_t value = c.command ? rdledrd(h_) : ftellX(h_, stream);
        EXPECT_EQ(value, 0) << c.hook;
        ASSERT_EQ(reports_.size(), 1u) << c.hook;
        EXPECT_EQ(reports_[0].first, c.status) << c.hook;
        EXPECT_EQ(reports_[0].second, c.command ? "rdledrd" : "ftellX") << c.hook;
        // Without the hook the same connection answers again.
        Hooks("");
        reports_.clear();
        EXPECT_EQ(ftellX(h_, stream), 4) << c.hook;
        EXPECT_TRUE(reports_.empty()) << c.hook;
    }
    EXPECT_EQ(fcloseX(h_, stream), 0);
}

// The start-up, a task download and a boot return the failure of their remote call (and the
// error routine hears it), never 0; a file missing beneath the root is the command's own status
// (20 for the download and the start-up's system data, 11 for the boot: the file could not be
// opened), while a name that leads out of the root stays a Client fault.
TEST_F(ServiceHooks, StartUpDownloadAndBootReturnTheirFailures) {
    using Export = int32_t (*)(ZmuT5XConnection*, const char*);
    const Export init = [](ZmuT5XConnection* h, const char* name) {
        ZmuAxisRecord records[26]{};
        ZmuOsInfo info{};
        int32_t board = 0;
        return InitZmuSystem(h, records, &info, name, &board);
    };
    const Export load = [](ZmuT5XConnection* h, const char* name) { return txbf(h, name); };
    const Export boot = [](ZmuT5XConnection* h, const char* name) { return BootFile(h, name); };
    const struct {
        const char* hook;
        Export run;
        const char* export_name;
        const char* file;
        int32_t result;
        bool reported;
    } cases[] = {
        {"InitZmuSystem fault Server broken", init, "InitZmuSystem", "data.txt", 2, true},
        {"InitZmuSystem close", init, "InitZmuSystem", "data.txt", -1, true},
        {"", init, "InitZmuSystem", "missing.dat", 20, false},
        {"", init, "InitZmuSystem", "../outside.dat", 1, true},
        {"writeBuffer fault Client refused", load, "txbf", "data.txt", 1, true},
        {"writeBuffer status 503", load, "txbf", "data.txt", 503, true},
        {"", load, "txbf", "missing.kvc", 20, false},
        {"", load, "txbf", "sub/missing.kvc", 20, false},
        {"", load, "txbf", "/etc/passwd", 1, true},
        {"BootFile close", boot, "BootFile", "data.txt", -1, true},
        {"BootFile fault Server broken", boot, "BootFile", "data.txt", 2, true},
        {"", boot, "BootFile", "missing.elf", 11, false},
        {"", boot, "BootFile", "../../boot.elf", 1, true},
    };
    for (const auto& c : cases) {
        Hooks(std::string(c.hook) + "\n");
        reports_.clear();
        EXPECT_EQ(c.run(h_, c.file), c.result) << c.hook << " " << c.export_name << " " << c.file;
        ASSERT_EQ(reports_.size(), c.reported ? 1u : 0u) << c.hook << " " << c.file;
        if (c.reported) {
            EXPECT_EQ(reports_[0], std::make_pair(c.result, std::string(c.export_name))) << c.hook;
        }
    }
}

// The built-in endpoint: a connection opened without a URL reaches the service at port 10001 of
// this machine, where the test service listens by default. The port is fixed, so test runs on
// this machine take turns through a lock file (and ctest's resource lock within one run); a port
// that someone else holds fails the test with a message.
class FixedPort {
  public:
    explicit FixedPort(const char* path) : fd_(::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ >= 0) held_ = flock(fd_, LOCK_EX) == 0;  // waits for the other runs
    }
    ~FixedPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool held() const { return held_; }

  private:
    int fd_;
    bool held_ = false;
};

TEST(DefaultEndpoint, AConnectionWithoutAURLReachesPort10001) {
    FixedPort lock("/tmp/zmu-test-port10001.lock");
    ASSERT_TRUE(lock.held());
    ClaimedCards cards{1};
    TempDir root;
    std::ofstream(root.path() / "data.txt") << "0123456789";
    Child server({TESTSRV, "--card", std::to_string(cards[0]), "--root", root.path().string()});
    ASSERT_TRUE(server.WaitFor("\n", 30000)) << server.output();
    ASSERT_EQ(server.output().substr(0, server.output().find('\n')), "listening on 127.0.0.1:10001")
        << "port 10001 of this machine is taken by another program";
    ZmuT5XConnection* h = nullptr;
    ASSERT_EQ(ZmuT5XOpen(nullptr, 0, "/dev/zmut5/c/0", 10, &h), 0);
    const int64_t stream = fopenX(h, "data.txt", "rb");
    EXPECT_NE(stream, 0);
    EXPECT_EQ(fseekX(h, stream, 0, 2), 0);
    EXPECT_EQ(ftellX(h, stream), 10);
    EXPECT_EQ(fcloseX(h, stream), 0);
    EXPECT_EQ(ZmuT5Close(h), 0);
}

TEST_F(ServiceHooks, ADelayedAnswerStillArrives) {
    const int64_t stream = fopenX(h_, "data.txt", "rb");
    ASSERT_NE(stream, 0);
    Hooks("fseekX delay 300\nftellX delay 300\n");
    EXPECT_EQ(fseekX(h_, stream, 7, 0), 0);
    EXPECT_EQ(ftellX(h_, stream), 7);
    EXPECT_TRUE(reports_.empty());
    Hooks("");
    EXPECT_EQ(fcloseX(h_, stream), 0);
}

TEST_F(ServiceHooks, OversizeRepliesAreNeverCopiedBeyondTheCallersBuffer) {
    const int64_t stream = fopenX(h_, "data.txt", "rb");
    ASSERT_NE(stream, 0);
    Hooks("freadX oversize 5000\nfgetsX oversize 5000\n");
    // Four bytes asked for; the reply carries 5000. The guard bytes after the four stay.
    char area[4 + 16];
    std::memset(area, 'G', sizeof area);
    EXPECT_EQ(freadX(h_, area, 1, 4, stream), 4);
    EXPECT_EQ(std::string(area, 4), "0123");
    EXPECT_EQ(std::string(area + 4, 16), std::string(16, 'G'));
    // A line read into 8 bytes: at most 7 characters and the NUL, nothing after.
    char line[8 + 16];
    std::memset(line, 'G', sizeof line);
    char* text = nullptr;
    fgetsX(h_, line, 8, stream, &text);
    EXPECT_EQ(line[7], '\0');
    EXPECT_EQ(std::strlen(line), 7u);
    EXPECT_EQ(std::string(line + 8, 16), std::string(16, 'G'));
    Hooks("");
    EXPECT_EQ(fcloseX(h_, stream), 0);
}

// A kept connection that the service closed between two calls (here: the service stopped and a
// new one started on the same port) is made anew before the next request.
TEST_F(ServiceHooks, AConnectionTheServiceClosedIsMadeAnew) {
    const std::int64_t first = fopenX(h_, "data.txt", "rb");
    ASSERT_NE(first, 0);
    server_->Kill(SIGTERM);
    server_->Wait(30000);
    const std::string port = url_.substr(url_.rfind(':') + 1);
    server_ = std::make_unique<Child>(
        std::vector<std::string>{TESTSRV, "--card", std::to_string(cards_[0]), "--root",
                                 root_.path().string(), "--port", port});
    ASSERT_TRUE(server_->WaitFor("\n", 30000)) << server_->output();
    const std::int64_t second = fopenX(h_, "data.txt", "rb");
    EXPECT_NE(second, 0);
    EXPECT_TRUE(reports_.empty()) << reports_.front().first;
    EXPECT_EQ(ftellX(h_, second), 0);
}

// Eight connections, eight threads, every request held 20 ms in the service: with one device
// name the library's device mutex lets one request into the service at a time; with two names
// (two mutexes) requests meet there.
TEST_F(ServiceHooks, ConnectionsOfOneDeviceNeverOverlapInTheService) {
    Hooks("ftellX delay 20\n");
    const auto run = [&](bool two_names) {
        std::vector<std::thread> threads;
        std::atomic<int> wrong{0};
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                ZmuT5XConnection* h =
                    Open(two_names && t % 2 == 1 ? "/dev/zmut5/c/9" : "/dev/zmut5/c/0");
                const int64_t stream = fopenX(h, "data.txt", "rb");
                for (int i = 0; i < 10; ++i)
                    if (ftellX(h, stream) != 0) ++wrong;
                fcloseX(h, stream);
                ZmuT5Close(h);
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(wrong.load(), 0);
    };
    run(false);
    EXPECT_EQ(Peak(), 1);
    run(true);
    EXPECT_GE(Peak(), 2);
}

}  // namespace
