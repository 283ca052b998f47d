#include "devserver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "zmu/board/chrdev.h"
#include "zmu/board/sync.h"
#include "zmu/wire/axrt.h"
#include "zmu/wire/statustree.h"

namespace zmuboard {

namespace zb = zmu::board;
namespace axrt = zmu::wire::axrt;
namespace tree = zmu::wire::statustree;

namespace {

constexpr int kBacklog = 16;

// What the threads outside the board have in work for it: jobs handed to a board context and not
// done yet, and socket threads that still run. While the sockets end, the board's driver lets
// board time pass only while a job is in work; otherwise it waits for the threads without
// running the board, so that how fast they end (a matter of the host, not of the board) moves no
// board time.
class OutsideWork {
  public:
    void JobBegins() {
        Change([this] { ++jobs_; });
    }
    void JobDone() {
        Change([this] { --jobs_; });
    }
    void LoopBegins() {
        Change([this] { ++loops_; });
    }
    void LoopEnded() {
        Change([this] { --loops_; });
    }
    // Waits until a job is in work (true) or every socket thread has ended with none (false).
    bool WaitForJobOrEnd() {
        std::unique_lock<std::mutex> l(lock_);
        changed_.wait(l, [this] { return jobs_ > 0 || loops_ == 0; });
        return jobs_ > 0;
    }

  private:
    template <class F>
    void Change(F f) {
        std::lock_guard<std::mutex> g(lock_);
        f();
        changed_.notify_all();
    }
    std::mutex lock_;
    std::condition_variable changed_;
    int jobs_ = 0;
    int loops_ = 0;
};

// A board context that runs the jobs of threads outside the board, one at a time.
class BoardWorker {
  public:
    BoardWorker(zb::Kernel& kernel, OutsideWork& outside, const char* name, zb::ContextKind kind)
        : kernel_(kernel),
          outside_(outside),
          wake_(0, name),
          done_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        context_ = &kernel_.spawn(
            name, kind, [this] { Loop(); }, zb::kDefaultPriority, true);
    }
    ~BoardWorker() { ::close(done_); }
    BoardWorker(const BoardWorker&) = delete;
    BoardWorker& operator=(const BoardWorker&) = delete;

    // Runs `job` in the worker's context and waits until it has run. With a `client` connection:
    // when the client hangs up while the job runs, the context gets a signal, so that an
    // interruptible wait of the job gives up as a process's system call does when the process
    // is killed.
    void Run(std::function<void()> job, int client = -1) {
        outside_.JobBegins();
        std::future<void> f = Queue(std::move(job));
        if (client >= 0) WatchClient(f, client);
        f.wait();
    }
    // Ends the context (after the jobs before), from the thread that drives the board, which runs
    // the board until the context has ended: at the board time of the call, unless contexts of a
    // higher priority still have work.
    void End() {
        Queue(nullptr);
        while (!kernel_.run_until_done(*context_)) {
        }
    }

  private:
    struct Job {
        std::function<void()> run;
        std::shared_ptr<std::promise<void>> done;
    };
    std::future<void> Queue(std::function<void()> job) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> f = done->get_future();
        {
            std::lock_guard<std::mutex> g(lock_);
            jobs_.push_back({std::move(job), done});
        }
        kernel_.post([this] { wake_.up(); });
        return f;
    }
    void Loop() {
        for (;;) {
            wake_.down();
            Job job;
            {
                std::lock_guard<std::mutex> g(lock_);
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            const bool end = !job.run;
            context_->flush_signals();  // a signal belongs to the job it was sent for
            if (job.run) {
                job.run();
                outside_.JobDone();
            }
            job.done->set_value();
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(done_, &one, sizeof one);
            if (end) return;
        }
    }
    // Waits for the job's end (the worker counts every end on `done_`, which may still hold the
    // count of an earlier job) or the client's hang-up, which signals the context (once).
    void WatchClient(std::future<void>& f, int client) {
        pollfd fds[2] = {{done_, POLLIN, 0}, {client, POLLRDHUP, 0}};
        while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if ((fds[0].revents & POLLIN) != 0) {
                std::uint64_t n;
                [[maybe_unused]] const ssize_t r = ::read(done_, &n, sizeof n);
            }
            if ((fds[1].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
                context_->send_signal();
                return;
            }
        }
    }

    zb::Kernel& kernel_;
    OutsideWork& outside_;
    zb::Semaphore wake_;
    zb::Context* context_ = nullptr;
    int done_;
    std::mutex lock_;
    std::deque<Job> jobs_;
};

// A listening SOCK_SEQPACKET socket at `path` (mode 0660): the descriptor, or -1 with `error`.
int Listen(const std::filesystem::path& path, std::string* error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string p = path.string();
    if (p.size() >= sizeof addr.sun_path) {
        *error = "socket path too long: " + p;
        return -1;
    }
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    ::unlink(p.c_str());
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        chmod(p.c_str(), 0660) != 0 || listen(fd, kBacklog) != 0) {
        *error = "socket " + p + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// Set on the socket's thread when a reply could not be sent at once: the client does not read its
// replies (or is gone), and its connection ends after the message. A reply never waits for a
// client, so one that never reads holds up neither the other clients nor the board's stop.
thread_local bool reply_failed = false;

void Send(int fd, const void* header, std::size_t header_length, std::span<const std::byte> payload,
          int pass_fd = -1) {
    iovec iov[2] = {{const_cast<void*>(header), header_length},
                    {const_cast<std::byte*>(payload.data()), payload.size()}};
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = payload.empty() ? 1 : 2;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (pass_fd >= 0) {
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &pass_fd, sizeof(int));
    }
    const std::size_t length = header_length + payload.size();
    if (sendmsg(fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(length))
        reply_failed = true;
}

// The thread of one socket: accepts connections and hands every message to the server's
// handler; `closed` runs when a connection ends. A handler that returns false ends its
// connection, and so does a reply that could not be sent.
class SocketLoop {
  public:
    using Handler = std::function<bool(int connection, std::span<const std::byte> message)>;
    using Closed = std::function<void(int connection)>;

    SocketLoop(int listen_fd, std::size_t max_message, Handler handler, Closed closed,
               std::function<void()> at_end)
        : listen_(listen_fd),
          stop_(eventfd(0, EFD_CLOEXEC)),
          buffer_(max_message + 1),
          handler_(std::move(handler)),
          closed_(std::move(closed)),
          at_end_(std::move(at_end)),
          thread_([this] { Loop(); }) {}
    ~SocketLoop() {
        Stop();
        if (thread_.joinable()) thread_.join();
        ::close(stop_);
    }
    void Stop() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stop_, &one, sizeof one);
    }

  private:
    void Loop() {
        std::vector<int> connections;
        for (;;) {
            std::vector<pollfd> fds{{stop_, POLLIN, 0}, {listen_, POLLIN, 0}};
            for (int c : connections) fds.push_back({c, POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
            if (fds[0].revents != 0) break;
            if (fds[1].revents & POLLIN) {
                const int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) connections.push_back(c);
            }
            for (std::size_t i = 2; i < fds.size(); ++i)
                if (fds[i].revents != 0 && !Serve(fds[i].fd)) {
                    End(fds[i].fd);
                    std::erase(connections, fds[i].fd);
                }
        }
        for (int c : connections) End(c);
        ::close(listen_);
        at_end_();
    }
    // One message of a connection: false when the connection ended or its handler ends it.
    bool Serve(int c) {
        reply_failed = false;
        const bool keep = Receive(c);
        return keep && !reply_failed;
    }
    bool Receive(int c) {
        iovec iov{buffer_.data(), buffer_.size()};
        msghdr m{};
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        const ssize_t n = recvmsg(c, &m, MSG_CMSG_CLOEXEC);
        if (n <= 0) return false;
        if ((m.msg_flags & MSG_TRUNC) != 0 || static_cast<std::size_t>(n) >= buffer_.size()) {
            const std::int32_t refused[4] = {-EMSGSIZE, 0, 0, 0};
            Send(c, refused, sizeof refused, {});
            return true;
        }
        return handler_(c, std::span<const std::byte>(buffer_.data(), static_cast<std::size_t>(n)));
    }
    void End(int c) {
        closed_(c);
        ::close(c);
    }

    int listen_;
    int stop_;
    std::vector<std::byte> buffer_;
    Handler handler_;
    Closed closed_;
    std::function<void()> at_end_;
    std::thread thread_;
};

template <class T>
std::optional<T> Header(std::span<const std::byte> message) {
    if (message.size() < sizeof(T)) return std::nullopt;
    T h;
    std::memcpy(&h, message.data(), sizeof h);
    return h;
}

}  // namespace

class DeviceServer::Impl {
  public:
    Impl(zb::Kernel& kernel, std::filesystem::path state)
        : kernel_(kernel), state_(std::move(state)) {}

    bool Start(std::string* error) {
        const int device = Listen(state_ / axrt::kDeviceSocket, error);
        if (device < 0) return false;
        const int control = Listen(state_ / axrt::kControlSocket, error);
        if (control < 0) {
            ::close(device);
            return false;
        }
        if (const auto d = zb::find_chrdev("axrt")) fops_ = d->fops;
        device_worker_ =
            std::make_unique<BoardWorker>(kernel_, outside_, "axrt", zb::ContextKind::DevicePath);
        control_worker_ =
            std::make_unique<BoardWorker>(kernel_, outside_, "zrmosctl", zb::ContextKind::Service);
        outside_.LoopBegins();
        device_ = std::make_unique<SocketLoop>(
            device, sizeof(axrt::SocketRequest) + axrt::kSizeMask,
            [this](int c, std::span<const std::byte> m) { return DeviceMessage(c, m); },
            [this](int c) { Release(c); }, [this] { outside_.LoopEnded(); });
        outside_.LoopBegins();
        control_ = std::make_unique<SocketLoop>(
            control, sizeof(tree::Request) + tree::kMaxPath + tree::kMaxText,
            [this](int c, std::span<const std::byte> m) { return ControlMessage(c, m); },
            [](int) {}, [this] { outside_.LoopEnded(); });
        return true;
    }
    // The socket threads end (their last requests and the releases of the files still open run
    // on the board, which runs only while one of them is in work), then the board contexts.
    void Stop() {
        if (device_) device_->Stop();
        if (control_) control_->Stop();
        while (outside_.WaitForJobOrEnd()) kernel_.run_until(kernel_.now_ns() + 1'000'000);
        device_.reset();
        control_.reset();
        for (std::unique_ptr<BoardWorker>* w : {&device_worker_, &control_worker_}) {
            if (*w) (*w)->End();
            w->reset();
        }
        std::error_code ec;
        std::filesystem::remove(state_ / axrt::kDeviceSocket, ec);
        std::filesystem::remove(state_ / axrt::kControlSocket, ec);
    }

  private:
    // ---- The device ----

    void Reply(int c, std::int32_t result, std::span<const std::byte> payload = {},
               int pass_fd = -1, std::uint64_t map_offset = 0) {
        const axrt::SocketReply r{result, static_cast<std::uint32_t>(payload.size()), map_offset};
        Send(c, &r, sizeof r, payload, pass_fd);
    }

    bool DeviceMessage(int c, std::span<const std::byte> message) {
        const auto rq = Header<axrt::SocketRequest>(message);
        const std::span<const std::byte> payload =
            rq ? message.subspan(sizeof(axrt::SocketRequest)) : std::span<const std::byte>();
        if (!rq || rq->length != payload.size()) {
            Reply(c, -EINVAL);
            return true;
        }
        if (rq->op == axrt::kOpOpen) return Open(c, rq->arg);
        const auto it = files_.find(c);
        if (it == files_.end()) {
            Reply(c, -EBADF);
            return true;
        }
        zb::File& file = it->second;
        switch (rq->op) {
            case axrt::kOpIoctl:
                Ioctl(c, file, rq->arg, payload);
                break;
            case axrt::kOpRead:
                Read(c, file, rq->arg);
                break;
            case axrt::kOpMmap:
                Mmap(c, file, rq->arg, rq->offset);
                break;
            default:
                Reply(c, -EINVAL);
                break;
        }
        return true;
    }

    bool Open(int c, std::uint32_t minor) {
        if (files_.count(c) != 0) {
            Reply(c, -EBUSY);
            return true;
        }
        if (fops_ == nullptr || fops_->open == nullptr) {
            Reply(c, -ENODEV);
            return false;
        }
        zb::File file;
        file.minor = minor;
        int r = 0;
        device_worker_->Run([&] { r = fops_->open(file); }, c);
        if (r == 0) files_.emplace(c, file);
        Reply(c, r);
        return r == 0;
    }

    void Ioctl(int c, zb::File& file, std::uint32_t request, std::span<const std::byte> in) {
        const std::uint32_t size = axrt::RequestSize(request);
        const std::uint32_t dir = axrt::RequestDir(request);
        std::vector<std::byte> record(size);
        if ((dir & axrt::kDirWrite) != 0 && size != 0) {
            if (in.size() < size) return Reply(c, -EFAULT);
            std::memcpy(record.data(), in.data(), size);
        }
        long r = -ENOTTY;
        if (fops_->ioctl != nullptr)
            device_worker_->Run([&] { r = fops_->ioctl(file, request, record); }, c);
        const bool out = (dir & axrt::kDirRead) != 0 && r >= 0;
        Reply(c, static_cast<std::int32_t>(r),
              out ? std::span<const std::byte>(record) : std::span<const std::byte>());
    }

    void Read(int c, zb::File& file, std::uint32_t length) {
        std::vector<std::byte> buffer(std::min(length, axrt::kMaxPayload));
        long r = 0;
        if (fops_->read != nullptr) device_worker_->Run([&] { r = fops_->read(file, buffer); }, c);
        const auto n =
            r > 0 ? std::min<std::size_t>(static_cast<std::size_t>(r), buffer.size()) : 0;
        Reply(c, static_cast<std::int32_t>(r), std::span<const std::byte>(buffer.data(), n));
    }

    void Mmap(int c, zb::File& file, std::uint32_t length, std::uint64_t offset) {
        if (offset % 4096 != 0 || length == 0) return Reply(c, -EINVAL);
        zb::VmArea area;
        area.physical = offset;
        area.length = length;
        int r = -ENODEV;
        if (fops_->mmap != nullptr) device_worker_->Run([&] { r = fops_->mmap(file, area); }, c);
        if (r == 0 && area.fd >= 0) return Reply(c, 0, {}, area.fd, area.fd_offset);
        Reply(c, r != 0 ? r : -EAGAIN);
    }

    void Release(int c) {
        const auto it = files_.find(c);
        if (it == files_.end()) return;
        if (fops_ != nullptr && fops_->release != nullptr)
            device_worker_->Run([&] { fops_->release(it->second); });
        files_.erase(it);
    }

    // ---- The control socket ----

    void ControlReply(int c, std::int32_t result, std::string_view text = {}) {
        const std::size_t n = std::min<std::size_t>(text.size(), tree::kMaxText);
        const tree::Reply r{result, static_cast<std::uint32_t>(n)};
        Send(c, &r, sizeof r, std::as_bytes(std::span<const char>(text.data(), n)));
    }

    bool ControlMessage(int c, std::span<const std::byte> message) {
        const auto rq = Header<tree::Request>(message);
        const std::size_t after = message.size() - (rq ? sizeof(tree::Request) : message.size());
        if (!rq || rq->path_length > tree::kMaxPath || rq->path_length > after ||
            (rq->op == tree::kOpWrite && rq->length != after - rq->path_length)) {
            ControlReply(c, -EINVAL);
            return true;
        }
        const auto* p = reinterpret_cast<const char*>(message.data()) + sizeof(tree::Request);
        const std::string path(p, rq->path_length);
        const std::string_view text(p + rq->path_length, after - rq->path_length);
        switch (rq->op) {
            case tree::kOpList:
                ControlReply(c, 0, Listing());
                break;
            case tree::kOpRead:
                TreeRead(c, path, rq->length, rq->position);
                break;
            case tree::kOpWrite:
                TreeWrite(c, path, text);
                break;
            case tree::kOpProcRead:
                ProcRead(c, path);
                break;
            default:
                ControlReply(c, -EINVAL);
                break;
        }
        return true;
    }

    static std::string Listing() {
        std::string text;
        for (const zb::CtlNode& n : zb::sysctl_list()) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o ", n.mode);
            text += mode + n.path + (n.directory ? "/" : "") + "\n";
        }
        return text;
    }

    void TreeRead(int c, const std::string& path, std::uint32_t length, std::int64_t position) {
        const auto e = zb::sysctl_find(path);
        if (!e) return ControlReply(c, -ENOENT);
        if ((e->mode & 0444) == 0 || !e->read) return ControlReply(c, -EPERM);
        std::string buffer(std::min(length, tree::kMaxText), '\0');
        long r = 0;
        control_worker_->Run(
            [&] { r = e->read(std::span<char>(buffer.data(), buffer.size()), position); });
        const auto n =
            r > 0 ? std::min<std::size_t>(static_cast<std::size_t>(r), buffer.size()) : 0;
        ControlReply(c, static_cast<std::int32_t>(r), std::string_view(buffer.data(), n));
    }

    void TreeWrite(int c, const std::string& path, std::string_view text) {
        const auto e = zb::sysctl_find(path);
        if (!e) return ControlReply(c, -ENOENT);
        if ((e->mode & 0222) == 0 || !e->write) return ControlReply(c, -EPERM);
        long r = 0;
        control_worker_->Run([&] { r = e->write(text); });
        ControlReply(c, static_cast<std::int32_t>(r));
    }

    void ProcRead(int c, const std::string& name) {
        std::optional<std::string> text;
        control_worker_->Run([&] { text = zb::proc_read(name); });
        if (!text) return ControlReply(c, -ENOENT);
        ControlReply(c, static_cast<std::int32_t>(text->size()), *text);
    }

    zb::Kernel& kernel_;
    std::filesystem::path state_;
    OutsideWork outside_;
    const zb::FileOperations* fops_ = nullptr;
    std::map<int, zb::File> files_;  // open files by connection (the device thread's own)
    std::unique_ptr<BoardWorker> device_worker_;
    std::unique_ptr<BoardWorker> control_worker_;
    std::unique_ptr<SocketLoop> device_;
    std::unique_ptr<SocketLoop> control_;
};

DeviceServer::DeviceServer(zb::Kernel& kernel, std::filesystem::path state_dir)
    : impl_(std::make_unique<Impl>(kernel, std::move(state_dir))) {}
DeviceServer::~DeviceServer() = default;
bool DeviceServer::Start(std::string* error) {
    return impl_->Start(error);
}
void DeviceServer::Stop() {
    impl_->Stop();
}

}  // namespace zmuboard
