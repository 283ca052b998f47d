// The card soft reset and the sequences built on it: the console's soft reset command (EtherCAT
// views cleared first), and the debugger start.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zmu/diag/boardcalls.h"
#include "zmu/diag/cardmutex.h"
#include "zmu/wire/objdesc.h"

namespace zmu::diag {

// Boot values of the card soft reset: 0 boots the monitor, 31 holds the board in flash mode.
inline constexpr int kBootMonitor = 0;
inline constexpr int kBootFlashMode = 31;

// The card soft reset under the card mutex: wait for it (5000 ms; a time-out does not stop the
// reset), reset, 1 ms, release. The mutex of each card is opened on its first reset and kept.
class CardReset {
  public:
    explicit CardReset(BoardCalls& calls) : calls_(calls) {}
    // Memo lines of a bridge-type-1 board ("Board Type Number = N"), else none.
    std::vector<std::string> Run(int card, int boot_value);
    // Observer of the steps ("wait", "held" or "timeout", "reset", "release") for tests.
    std::function<void(const char*)> step;

  private:
    CardMutex* MutexOf(int card);
    BoardCalls& calls_;
    std::map<std::int64_t, std::unique_ptr<CardMutex>> mutexes_;
};

// The EtherCAT master's step before a reset: the control object of the EtherCAT bus (object type
// 600, device 768), function 5 with the value 2, brings every slave to PRE-OP.
inline constexpr zmu::wire::ATDescriptor kEthercatStopDescriptor{
    0, zmu::wire::kAtWrite, 3, zmu::wire::kBnEtherCAT, 768, 5, 0};
inline constexpr std::int32_t kEthercatStopState = 2;

// The EtherCAT steps of the soft reset command; the console binds the tab check and the master's
// stop, the EtherCAT pages the rest.
struct EthercatResetSteps {
    std::function<void()> show_configuration;  // the "Configuration" sub-page made active
    std::function<bool()> tab_visible;         // the "Ethercat" tab is shown
    std::function<void()> stop_master;         // wrOptionInt 2 to bus 600, device 768, index 5
    std::function<void()> reset_database;      // the device database reset
    std::function<void()> clear_views;         // the configuration tree and the QPL memo cleared
};

std::vector<std::string> SoftResetCommand(CardReset& reset, BoardCalls& calls, int card,
                                          const EthercatResetSteps& ethercat);

// ---- The external debugger ------------------------------------------------------------------

// The longest ZRMOS path the debugger's command line takes (the loader's file name limit).
inline constexpr std::size_t kMaxFileName = 259;

// The debugger's argument vector: the program from DIAGTOOL_DEBUGGER (default "gdb-multiarch"),
// "--cd=DIR/" of the ZRMOS file, "--se=NAME", "--command=gdbparams.ini", "--nx". Nothing for a
// path longer than kMaxFileName or without a file name.
std::optional<std::vector<std::string>> DebuggerArguments(const std::string& zrmos_file,
                                                          const char* debugger_env);

// How long a debugger asked to end (SIGTERM) may take before it is ended for good (SIGKILL).
inline constexpr std::chrono::milliseconds kDebuggerEndGrace{1000};

// The debugger process this program started: started from an argument vector (never through a
// shell); only that process is ever ended.
class DebuggerProcess {
  public:
    explicit DebuggerProcess(std::chrono::milliseconds grace = kDebuggerEndGrace) : grace_(grace) {}
    ~DebuggerProcess() { Terminate(); }
    DebuggerProcess(const DebuggerProcess&) = delete;
    DebuggerProcess& operator=(const DebuggerProcess&) = delete;
    // True when started (the program is looked up on PATH).
    bool Start(const std::vector<std::string>& argv);
    // Ends the started process and reaps it: SIGTERM, and SIGKILL when it has not ended within
    // the grace time (a debugger that ignores SIGTERM never holds the window); nothing when none
    // runs.
    void Terminate();
    int pid() const { return pid_; }

  private:
    std::chrono::milliseconds grace_;
    int pid_ = -1;
};

// The debugger start: soft reset with 0, 100 ms, the old debugger ended, "debug" CR NUL to the
// monitor, the new one started. False when the path is refused or the start failed.
bool StartDebugger(CardReset& reset, BoardCalls& calls, int card, DebuggerProcess& process,
                   const std::string& zrmos_file);

}  // namespace zmu::diag
