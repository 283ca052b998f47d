/*
 * Resets a card under its mutex and starts a debugger process against it. CardReset opens one
 * mutex per bus position, announces its progress through step and returns memo lines.
 * SoftResetCommand puts the EtherCAT shutdown ahead of that reset, while StartDebugger resets,
 * ends the previous debugger, sends the monitor command and spawns the new one. DebuggerProcess
 * holds a single child, so Terminate has to come before another Start.
 */
#include "zmu/diag/reset.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "zmu/diag/memview.h"

extern char** environ;

namespace zmu::diag {

namespace {

constexpr int kBoardControlWindow = 13;
constexpr std::size_t kBoardTypeByte = 40;
constexpr std::size_t kToggleByte = 32;
constexpr char kDefaultDebugger[] = "gdb-multiarch";
constexpr char kDebugCommand[7] = {'d', 'e', 'b', 'u', 'g', '\r', '\0'};

}  // namespace

CardMutex* CardReset::MutexOf(int card) {
    const std::int64_t at = calls_.BusPosition(card);
    // The key is the bus position, so two card numbers at the same position share one mutex. The
    // map owns it, and a failed open is tried again on the next call.
    auto& m = mutexes_[at];
    if (!m) m = OpenCardMutex(at);
    return m.get();
}

std::vector<std::string> CardReset::Run(int card, int boot_value) {
    const auto note = [this](const char* s) {
        if (step) step(s);
    };
    CardMutex* mutex = MutexOf(card);
    note("wait");
    // A timeout does not prevent the reset. held remembers the outcome so that only a lock really
    // taken is released.
    const bool held = mutex != nullptr && mutex->lock(kCardMutexWaitMs);
    note(held ? "held" : "timeout");
    note("reset");
    calls_.SoftReset(card, boot_value);
    calls_.Sleep(std::chrono::milliseconds(1));
    if (held) mutex->unlock();
    note("release");

    std::vector<std::string> memo;
    if (calls_.BridgeType(card) != 1) return memo;
    const std::span<std::uint8_t> control = calls_.Window(card, kBoardControlWindow);
    // An unmapped window has size 0 and ends here too, before the bytes at 40 and 32 are touched.
    if (control.size() <= kBoardTypeByte) return memo;
    // Only the low four bits count: 0x25 prints as 5.
    memo.push_back("Board Type Number = " + std::to_string(control[kBoardTypeByte] & 15));
    for (int i = 0; i < 5; ++i) control[kToggleByte] ^= 1;
    return memo;
}

std::vector<std::string> SoftResetCommand(CardReset& reset, BoardCalls& calls, int card,
                                          const EthercatResetSteps& ec) {
    if (ec.show_configuration) ec.show_configuration();
    // The master is stopped while the card still runs, before the reset below. Each step may be
    // left unset.
    if (ec.tab_visible && ec.tab_visible()) {
        calls.Sleep(std::chrono::milliseconds(10));
        if (ec.stop_master) ec.stop_master();
        if (ec.reset_database) ec.reset_database();
    }
    if (ec.clear_views) ec.clear_views();
    return reset.Run(card, kBootMonitor);
}

std::optional<std::vector<std::string>> DebuggerArguments(const std::string& zrmos_file,
                                                          const char* debugger_env) {
    if (zrmos_file.size() > kMaxFileName) return std::nullopt;
    const std::size_t slash = zrmos_file.find_last_of('/');
    // "/a/b/os.elf" splits into "/a/b/" and "os.elf", a bare name gets "./", and "/a/" is refused
    // for its empty name.
    const std::string dir = slash == std::string::npos ? "./" : zrmos_file.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? zrmos_file : zrmos_file.substr(slash + 1);
    if (name.empty()) return std::nullopt;
    const std::string program =
        debugger_env != nullptr && debugger_env[0] != '\0' ? debugger_env : kDefaultDebugger;
    return std::vector<std::string>{program, "--cd=" + dir, "--se=" + name,
                                    "--command=gdbparams.ini", "--nx"};
}

bool DebuggerProcess::Start(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // posix_spawnp needs a null pointer after the last argument. The others borrow argv's strings,
    // which outlive the call.
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    pid_ = pid;
    return true;
}

void DebuggerProcess::Terminate() {
    // This guard matters because kill with -1 would signal every process the user may reach.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const auto give_up = std::chrono::steady_clock::now() + grace_;
    pid_t ended = 0;
    for (;;) {
        ended = waitpid(pid_, nullptr, WNOHANG);
        // An interrupted wait says nothing about the child, so it counts as still running.
        if (ended < 0 && errno == EINTR) ended = 0;
        // Reaped (or no longer a child of ours), or out of time.
        if (ended != 0 || std::chrono::steady_clock::now() >= give_up) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (ended == 0) {
        kill(pid_, SIGKILL);
        // After SIGKILL the wait blocks until the child is reaped, leaving no zombie behind.
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

bool StartDebugger(CardReset& reset, BoardCalls& calls, int card, DebuggerProcess& process,
                   const std::string& zrmos_file) {
    const auto argv = DebuggerArguments(zrmos_file, std::getenv("DIAGTOOL_DEBUGGER"));
    // Arguments are checked first, so an unusable file name leaves the card and the old debugger
    // alone.
    if (!argv) return false;
    reset.Run(card, kBootMonitor);
    calls.Sleep(std::chrono::milliseconds(100));
    process.Terminate();
    // sizeof includes the closing zero byte, so all seven bytes are sent.
    calls.MonitorWrite(card, std::string_view(kDebugCommand, sizeof kDebugCommand));
    return process.Start(*argv);
}

}  // namespace zmu::diag
