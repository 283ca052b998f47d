// The die notifier: a SIGFPE handler that does only async-signal-safe work (atomics, write,
// poll, read, sigaction, raise) and a reporter thread that runs the notifier for it.
#include "zmu/board/die.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace zmu::board {

namespace {

constexpr char kTrapByte = 't';  // handler to reporter: a trap is recorded
constexpr char kStopByte = 'q';  // unregister to reporter: end
constexpr char kDoneByte = 'd';  // reporter to handler: the notifier has returned

std::mutex g_setup;  // register and unregister
// The reporter thread while a notifier is registered. Never destroyed while it runs: a process
// may end without unregistering.
std::thread* g_reporter = nullptr;
struct sigaction g_previous {};  // written before the handler is installed

std::atomic<DieNotifier> g_notifier{nullptr};
std::atomic<int> g_trap_write{-1}, g_trap_read{-1}, g_done_write{-1}, g_done_read{-1};
std::atomic<pid_t> g_owner_pid{0};     // the process that registered
std::atomic<pid_t> g_reporter_tid{0};  // the reporter thread
std::atomic<bool> g_trap_taken{false};
std::atomic<std::int32_t> g_trap_code{0};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// Waits for the reporter's answer, at most kDieReportWaitMs (a little longer when other
// signals interrupt the wait).
void AwaitReport() {
    pollfd p{g_done_read.load(), POLLIN, 0};
    int r;
    do r = poll(&p, 1, kDieReportWaitMs);
    while (r < 0 && errno == EINTR);
    char done;
    if (r == 1) (void)!read(p.fd, &done, 1);
}

void OnFpe(int, siginfo_t* info, void*) {
    const int saved_errno = errno;
    const bool report = getpid() == g_owner_pid.load() && gettid() != g_reporter_tid.load() &&
                        !g_trap_taken.exchange(true);
    if (report) {
        g_trap_code.store(info != nullptr ? info->si_code : 0);
        if (write(g_trap_write.load(), &kTrapByte, 1) == 1) AwaitReport();
    }
    // On to the disposition found at registration. The signal stays blocked until this handler
    // returns; a trapping instruction that runs again meets that disposition as well.
    sigaction(SIGFPE, &g_previous, nullptr);
    raise(SIGFPE);
    errno = saved_errno;
}

void ReportTraps() {
    g_reporter_tid.store(gettid());
    const int in = g_trap_read.load();
    for (;;) {
        char c;
        const ssize_t n = read(in, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1 || c == kStopByte) return;
        const std::int32_t code = g_trap_code.load();
        if (const DieNotifier fn = g_notifier.load()) fn(kDieFpe, DieArgs{code, code});
        (void)!write(g_done_write.load(), &kDoneByte, 1);
    }
}

void ClosePipes() {
    for (std::atomic<int>* fd : {&g_trap_write, &g_trap_read, &g_done_write, &g_done_read}) {
        const int old = fd->exchange(-1);
        if (old >= 0) close(old);
    }
}

int OpenPipes() {
    int trap[2], done[2];
    if (pipe2(trap, O_CLOEXEC) != 0) return -errno;
    if (pipe2(done, O_CLOEXEC) != 0) {
        const int err = errno;
        close(trap[0]);
        close(trap[1]);
        return -err;
    }
    g_trap_read = trap[0];
    g_trap_write = trap[1];
    g_done_read = done[0];
    g_done_write = done[1];
    return 0;
}

void StopReporter() {
    (void)!write(g_trap_write.load(), &kStopByte, 1);
    g_reporter->join();
    delete g_reporter;
    g_reporter = nullptr;
    g_reporter_tid.store(0);
    ClosePipes();
}

}  // namespace

int register_die_notifier(DieNotifier fn) {
    std::lock_guard<std::mutex> l(g_setup);
    g_notifier.store(fn);
    if (g_reporter != nullptr) return 0;
    if (const int err = OpenPipes(); err != 0) return err;
    try {
        g_reporter = new std::thread(ReportTraps);
    } catch (const std::system_error& e) {
        ClosePipes();
        return -e.code().value();
    } catch (const std::bad_alloc&) {
        ClosePipes();
        return -ENOMEM;
    }
    g_trap_taken.store(false);
    g_owner_pid.store(getpid());
    struct sigaction sa {};
    sa.sa_sigaction = OnFpe;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGFPE, &sa, &g_previous) != 0) {
        const int err = errno;
        StopReporter();
        return -err;
    }
    return 0;
}

void unregister_die_notifier() {
    std::lock_guard<std::mutex> l(g_setup);
    g_notifier.store(nullptr);
    if (g_reporter == nullptr) return;
    sigaction(SIGFPE, &g_previous, nullptr);
    StopReporter();
}

}  // namespace zmu::board
