// The device socket of the board program in this test process, with a device of the test's own
// whose request waits interruptibly on a semaphore nobody gives: a client that hangs up while its
// request waits makes the wait give up, so that the device serves the next client.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "devserver.h"
#include "zmu/board/chrdev.h"
#include "zmu/board/kernel.h"
#include "zmu/board/sync.h"
#include "zmu/wire/axrt.h"

namespace {

namespace zb = zmu::board;
namespace axrt = zmu::wire::axrt;
namespace fs = std::filesystem;

// The test's device: request 3 waits for `held` interruptibly and records what the wait gave.
zb::Semaphore* held = nullptr;
std::atomic<long> waited{1};
std::atomic<int> requests{0};

long WaitingIoctl(zb::File&, std::uint32_t, std::span<std::byte>) {
    ++requests;
    const int r = held->down_interruptible();
    if (r == 0) held->up();
    waited = r;
    return r;
}
int OpenAny(zb::File&) {
    return 0;
}
const zb::FileOperations kFops{OpenAny, nullptr, nullptr, WaitingIoctl, nullptr};

// The board: its kernel in paced time, the device and the socket server, all driven by a thread
// of their own until the test ends.
class Board {
  public:
    explicit Board(fs::path state) : state_(std::move(state)) {
        thread_ = std::thread([this] { Drive(); });
        started_.get_future().wait();
    }
    ~Board() {
        stop_ = true;
        thread_.join();
        std::error_code ec;
        fs::remove_all(state_, ec);
    }
    fs::path socket() const { return state_ / axrt::kDeviceSocket; }
    // Gives the semaphore (from the board).
    void Give() {
        kernel_->post([] { held->up(); });
    }

  private:
    void Drive() {
        zb::KernelConfig config;
        config.mode = zb::TimeMode::Paced;
        kernel_ = zb::Kernel::create(config);
        zb::Semaphore semaphore(0, "held");
        held = &semaphore;
        const int major = zb::register_chrdev_region(0, 1, "axrt", &kFops);
        zmuboard::DeviceServer server(*kernel_, state_);
        std::string error;
        const bool ok = server.Start(&error);
        EXPECT_TRUE(ok) << error;
        started_.set_value();
        while (!stop_) kernel_->run_until(kernel_->now_ns() + 1'000'000);
        // A wait still running ends before the server stops.
        kernel_->post([] { held->up(); });
        server.Stop();
        zb::unregister_chrdev_region(static_cast<unsigned>(major), 1);
        held = nullptr;
        kernel_.reset();
    }

    fs::path state_;
    std::unique_ptr<zb::Kernel> kernel_;
    std::promise<void> started_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One connection to the device socket; every reply waits at most `timeout_s`.
class Client {
  public:
    Client(const fs::path& path, int timeout_s)
        : fd_(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        const timeval tv{timeout_s, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Client() { Close(); }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool connected() const { return connected_; }
    bool Send(std::uint32_t op, std::uint32_t arg, std::span<const std::byte> payload = {}) {
        axrt::SocketRequest rq{op, arg, 0, static_cast<std::uint32_t>(payload.size()), 0};
        std::byte m[sizeof rq + 64];
        std::memcpy(m, &rq, sizeof rq);
        if (payload.size() > sizeof m - sizeof rq) return false;
        if (!payload.empty()) std::memcpy(m + sizeof rq, payload.data(), payload.size());
        return send(fd_, m, sizeof rq + payload.size(), MSG_NOSIGNAL) > 0;
    }
    // The result of the next reply, or nullopt when none came in time.
    std::optional<std::int32_t> Result() {
        std::byte m[sizeof(axrt::SocketReply) + 64];
        if (recv(fd_, m, sizeof m, 0) < static_cast<ssize_t>(sizeof(axrt::SocketReply)))
            return std::nullopt;
        axrt::SocketReply r;
        std::memcpy(&r, m, sizeof r);
        return r.result;
    }

  private:
    int fd_;
    bool connected_ = false;
};

TEST(DeviceSocket, AClientThatHangsUpDuringAWaitingRequestEndsTheWait) {
    Board b(fs::temp_directory_path() / ("devserver-test-" + std::to_string(getpid())));
    requests = 0;
    waited = 1;
    {
        Client gone(b.socket(), 60);
        ASSERT_TRUE(gone.connected());
        ASSERT_TRUE(gone.Send(axrt::kOpOpen, 0));
        ASSERT_EQ(gone.Result(), 0);
        const std::int32_t word = 0;
        ASSERT_TRUE(
            gone.Send(axrt::kOpIoctl, axrt::kSemaphoreRequest, std::as_bytes(std::span(&word, 1))));
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (requests.load() == 0 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(requests.load(), 1) << "the request reached the device";
    }  // hangs up while the request waits
    Client next(b.socket(), 60);
    ASSERT_TRUE(next.connected());
    ASSERT_TRUE(next.Send(axrt::kOpOpen, 0));
    const std::optional<std::int32_t> opened = next.Result();
    EXPECT_EQ(opened, 0) << "the device serves the next client";
    EXPECT_EQ(waited.load(), -EINTR) << "the wait gave up on the signal";
    if (!opened) b.Give();
}

// A request whose client stays gets its answer when the semaphore comes.
TEST(DeviceSocket, AClientThatStaysGetsTheAnswerOfItsWaitingRequest) {
    Board b(fs::temp_directory_path() / ("devserver-test-" + std::to_string(getpid())));
    requests = 0;
    waited = 1;
    Client c(b.socket(), 60);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.Send(axrt::kOpOpen, 0));
    ASSERT_EQ(c.Result(), 0);
    const std::int32_t word = 0;
    ASSERT_TRUE(
        c.Send(axrt::kOpIoctl, axrt::kSemaphoreRequest, std::as_bytes(std::span(&word, 1))));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (requests.load() == 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(requests.load(), 1);
    b.Give();
    EXPECT_EQ(c.Result(), 0);
    EXPECT_EQ(waited.load(), 0);
}

}  // namespace

// The board of the test's own thread in simulated time, with a context that counts board
// milliseconds, and the socket server on it.
class SimulatedBoard {
  public:
    explicit SimulatedBoard(fs::path state) : state_(std::move(state)) {
        zb::KernelConfig config;
        config.mode = zb::TimeMode::Simulated;
        kernel_ = zb::Kernel::create(config);
        kernel_->spawn(
            "ticks", zb::ContextKind::Other, [this] { Tick(); }, zb::kDefaultPriority, true);
        major_ = zb::register_chrdev_region(0, 1, "axrt", &kFops);
        server_.emplace(*kernel_, state_);
    }
    ~SimulatedBoard() {
        server_.reset();
        zb::unregister_chrdev_region(static_cast<unsigned>(major_), 1);
        kernel_.reset();
        std::error_code ec;
        fs::remove_all(state_, ec);
    }
    zb::Kernel& kernel() { return *kernel_; }
    zmuboard::DeviceServer& server() { return *server_; }
    fs::path control_socket() const { return state_ / axrt::kControlSocket; }
    long ticks() const { return ticks_; }

  private:
    void Tick() {
        for (;;) {
            zb::msleep(1);
            ++ticks_;
        }
    }
    fs::path state_;
    std::unique_ptr<zb::Kernel> kernel_;
    int major_ = 0;
    std::optional<zmuboard::DeviceServer> server_;
    long ticks_ = 0;
};

// However long the sockets' threads take to end on the host (here they must first see their
// stop, end a connection and report back), the board's clock and its work stand still while
// they do, when no request is in work: simulated time computes the same on a slow host.
TEST(DeviceSocket, StoppingWithoutRequestsTakesNoBoardTime) {
    SimulatedBoard b(fs::temp_directory_path() /
                     ("devserver-sim-test-" + std::to_string(getpid())));
    std::string error;
    ASSERT_TRUE(b.server().Start(&error)) << error;
    b.kernel().run_until(5'000'000);
    Client idle(b.control_socket(), 60);
    ASSERT_TRUE(idle.connected());
    const std::int64_t before = b.kernel().now_ns();
    const long ticks = b.ticks();
    b.server().Stop();
    EXPECT_EQ(b.kernel().now_ns(), before) << "board time passed while the sockets ended";
    EXPECT_EQ(b.ticks(), ticks);
    EXPECT_FALSE(fs::exists(b.control_socket())) << "the socket is removed";
}
