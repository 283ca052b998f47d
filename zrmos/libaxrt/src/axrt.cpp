// libaxrt: requests of the device "axrt" as messages on the board program's socket
// (zmu/wire/axrt.h).
#include "axrt.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "zmu/simboard/vcard.h"
#include "zmu/wire/axrt.h"

// Turns each device call into one request message and one reply on a SOCK_SEQPACKET Unix socket,
// whose descriptor is the handle itself. Opening connects and then sends an open request; ioctl,
// read and mmap fill a SocketRequest and pass it to Exchange, which returns an Answer. Replies are
// paired with requests only by their order, so calls on one handle have to run one at a time.
#define AXRT_EXPORT extern "C" __attribute__((visibility("default")))

namespace axrt = zmu::wire::axrt;

namespace {

// The public C header repeats the request numbers of the wire header, and a difference between the
// two stops the build here.
static_assert(AXRT_BOARD_INFO == axrt::kBoardInfoRequest);
static_assert(AXRT_BUSY_WAIT == axrt::kBusyWaitRequest);
static_assert(AXRT_SEMAPHORE == axrt::kSemaphoreRequest);
static_assert(AXRT_TIMER_RUNS == axrt::kTimerRunsRequest);
static_assert(AXRT_TIME_CHECK == axrt::kTimeCheckRequest);
static_assert(AXRT_INT_IN == axrt::kIntInRequest);
static_assert(AXRT_COMMAND == axrt::kCommandRequest);
static_assert(AXRT_REGION == axrt::kRegionRequest);
static_assert(AXRT_RESULT_OFFSET == 102404 && AXRT_REPLY_DATA_OFFSET == AXRT_RESULT_OFFSET + 4);

// Starts out as a failure, so a reply too short to hold its header reads as -EIO. Whoever receives
// an Answer owns `fd` and has to close it when it is not -1.
struct Answer {
    std::int32_t result = -EIO;
    std::size_t payload = 0;  // bytes copied into the caller's buffer
    int fd = -1;              // a passed descriptor
    std::uint64_t map_offset = 0;
};

// Sends one request and receives its reply; the reply's payload goes into `out` (at most its
// size).
Answer Exchange(int handle, const axrt::SocketRequest& rq, std::span<const std::byte> payload,
                std::span<std::byte> out) {
    Answer a;
    // iovec has no const pointer, but sendmsg only reads through it.
    iovec send_iov[2] = {{const_cast<axrt::SocketRequest*>(&rq), sizeof rq},
                         {const_cast<std::byte*>(payload.data()), payload.size()}};
    msghdr m{};
    m.msg_iov = send_iov;
    m.msg_iovlen = payload.empty() ? 1 : 2;
    // MSG_NOSIGNAL turns a vanished board program into -EPIPE instead of a SIGPIPE that would end
    // the caller.
    if (sendmsg(handle, &m, MSG_NOSIGNAL) < 0) return a.result = -errno, a;

    // A seqpacket receive drops whatever part of a packet does not fit, so the whole reply needs
    // room at once.
    std::byte buffer[sizeof(axrt::SocketReply) + axrt::kMaxPayload + axrt::kSizeMask];
    iovec iov{buffer, sizeof buffer};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr r{};
    r.msg_iov = &iov;
    r.msg_iovlen = 1;
    r.msg_control = control;
    r.msg_controllen = sizeof control;
    ssize_t n;
    // The request is already sent, so giving up on a signal would leave its reply queued for the
    // next call to take as its own.
    do n = recvmsg(handle, &r, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    if (n < 0) return a.result = -errno, a;
    // Descriptors are collected before the length check, so the caller can close one even if the
    // reply is too short.
    for (cmsghdr* c = CMSG_FIRSTHDR(&r); c != nullptr; c = CMSG_NXTHDR(&r, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
            std::memcpy(&a.fd, CMSG_DATA(c), sizeof(int));
    axrt::SocketReply reply{};
    if (static_cast<std::size_t>(n) < sizeof reply) return a;
    std::memcpy(&reply, buffer, sizeof reply);
    a.result = reply.result;
    a.map_offset = reply.map_offset;
    const std::size_t have = static_cast<std::size_t>(n) - sizeof reply;
    // Copies no more than arrived, was announced and fits: 40 bytes received, 24 announced and
    // room for 16 copy 16.
    a.payload = std::min({have, static_cast<std::size_t>(reply.length), out.size()});
    if (a.payload != 0) std::memcpy(out.data(), buffer + sizeof reply, a.payload);
    return a;
}

}  // namespace

AXRT_EXPORT int axrt_open_socket(const char* path, unsigned minor) {
    if (path == nullptr) return -EFAULT;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path as long as sun_path itself would leave no room for the terminating zero.
    if (std::strlen(path) >= sizeof addr.sun_path) return -ENAMETOOLONG;
    std::strcpy(addr.sun_path, path);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -errno;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // A socket file without a listener refuses the connection; it is reported like a missing
        // file. The error is saved before close can change errno.
        const int err = errno == ECONNREFUSED ? ENOENT : errno;
        close(fd);
        return -err;
    }
    // Connecting only reaches the board program; this request names the minor and can still be
    // refused.
    const axrt::SocketRequest rq{axrt::kOpOpen, minor, 0, 0, 0};
    const Answer a = Exchange(fd, rq, {}, {});
    if (a.fd >= 0) close(a.fd);
    if (a.result != 0) {
        close(fd);
        return a.result;
    }
    return fd;
}

AXRT_EXPORT int axrt_open(unsigned card, unsigned minor) {
    const std::string path = zmu::board::vcard::state_dir(card) + "/" + axrt::kDeviceSocket;
    return axrt_open_socket(path.c_str(), minor);
}

AXRT_EXPORT int axrt_close(int handle) {
    return close(handle) == 0 ? 0 : -errno;
}

AXRT_EXPORT int axrt_ioctl(int handle, uint32_t request, void* record) {
    // The request number carries the record size: 0x40446b01 holds 0x44, which is 68 bytes or 17
    // int32.
    const std::size_t size = axrt::RequestSize(request);
    const std::uint32_t dir = axrt::RequestDir(request);
    // A request that moves no data may come with a null record and still reaches the device for
    // its answer.
    const bool copies = size != 0 && (dir & (axrt::kDirRead | axrt::kDirWrite)) != 0;
    if (copies && record == nullptr) return -EFAULT;
    auto* bytes = static_cast<std::byte*>(record);
    const std::span<const std::byte> in = (dir & axrt::kDirWrite) != 0 && copies
                                              ? std::span<const std::byte>(bytes, size)
                                              : std::span<const std::byte>();
    // For a request with both directions this is the same memory as `in`; the send is over before
    // the reply is copied back.
    const std::span<std::byte> out = (dir & axrt::kDirRead) != 0 && copies
                                         ? std::span<std::byte>(bytes, size)
                                         : std::span<std::byte>();
    const axrt::SocketRequest rq{axrt::kOpIoctl, request, 0, static_cast<std::uint32_t>(in.size()),
                                 0};
    const Answer a = Exchange(handle, rq, in, out);
    if (a.fd >= 0) close(a.fd);
    return a.result;
}

AXRT_EXPORT long axrt_read(int handle, void* buffer, size_t length) {
    if (buffer == nullptr && length != 0) return -EFAULT;
    const auto asked = static_cast<std::uint32_t>(std::min<std::size_t>(length, UINT32_MAX));
    const axrt::SocketRequest rq{axrt::kOpRead, asked, 0, 0, 0};
    const Answer a =
        Exchange(handle, rq, {}, std::span<std::byte>(static_cast<std::byte*>(buffer), length));
    if (a.fd >= 0) close(a.fd);
    // A positive result is replaced by the bytes really copied; zero and errors pass through.
    return a.result > 0 ? static_cast<long>(a.payload) : a.result;
}

AXRT_EXPORT void* axrt_mmap(int handle, size_t length, uint64_t physical, int* error) {
    const auto fail = [error](int err) -> void* {
        if (error != nullptr) *error = err;
        return nullptr;
    };
    if (length == 0 || length > UINT32_MAX) return fail(-EINVAL);
    const axrt::SocketRequest rq{axrt::kOpMmap, static_cast<std::uint32_t>(length), physical, 0, 0};
    const Answer a = Exchange(handle, rq, {}, {});
    if (a.result != 0 || a.fd < 0) {
        if (a.fd >= 0) close(a.fd);
        return fail(a.result != 0 ? a.result : -EAGAIN);
    }
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, a.fd,
                   static_cast<off_t>(a.map_offset));
    // Saved before close can overwrite errno. The mapping itself stays valid after its descriptor
    // is closed.
    const int err = errno;
    close(a.fd);
    if (p == MAP_FAILED) return fail(-err);
    if (error != nullptr) *error = 0;
    return p;
}

AXRT_EXPORT int axrt_munmap(void* address, size_t length) {
    return munmap(address, length) == 0 ? 0 : -errno;
}
