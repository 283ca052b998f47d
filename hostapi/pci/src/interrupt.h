// InterruptHandler: an application's routine called whenever a card's board raises its interrupt
// towards the host.
//
// Three contexts meet here: the application thread that installs and removes; the kit's
// interrupt thread, which runs the callback (it touches only the shared record and the board's
// registers: it checks the board's cause bit, acknowledges it, counts, and sets the event); and
// the handler's user thread (kit priority 30), which waits for the event and calls the routine
// with 0, one call at a time (interrupts that arrive meanwhile are seen as one).
//
// The kit event and the kit shared memory of the record are named with the process id and the
// card index ("ZMUT5Event<pid>_<card>", "ZMUT5SharedMem<pid>_<card>"), so two cards of a process
// never share them. A simulated interrupt sets the board's cause bit first, so the callback
// takes it for its board's interrupt and the routine runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zmu::rtkit {
class DeviceInterrupt;
class Event;
class Thread;
struct SharedMem;
}  // namespace zmu::rtkit

namespace zmu::zmut5 {

class PciCard;

// The shared record of the callback (the ISR user data), in the kit's shared memory.
struct IsrUserData {
    std::int32_t event;  // 0: event handle for the callback (0 when none)
    std::int32_t rsv4;
    std::int32_t interrupt;         // 8: device interrupt handle
    std::int32_t count;             // 12: interrupts counted by the callback
    std::uint64_t register_window;  // 16: bus address of the board register window
    std::uint64_t ram_window;       // 24: bus address of the RAM window
};
static_assert(sizeof(IsrUserData) == 32);
static_assert(offsetof(IsrUserData, interrupt) == 8);
static_assert(offsetof(IsrUserData, count) == 12);
static_assert(offsetof(IsrUserData, register_window) == 16);
static_assert(offsetof(IsrUserData, ram_window) == 24);

using BoardIntRoutine = void (*)(int);

class InterruptHandler {
  public:
    explicit InterruptHandler(PciCard& card);
    ~InterruptHandler();  // DeinstallInterrupt and DeinstallEvent
    InterruptHandler(const InterruptHandler&) = delete;
    InterruptHandler& operator=(const InterruptHandler&) = delete;

    // Each returns 0 or the kit's error (reported); nothing when already done.
    std::int32_t InstallEvent();
    std::int32_t InstallInterrupt();
    void SetRoutine(BoardIntRoutine routine) { routine_.store(routine, std::memory_order_release); }
    void DeinstallInterrupt();
    void DeinstallEvent();
    std::int32_t SetInterruptMask(std::int32_t on);
    std::int32_t SimulateInterrupt();

    bool installed() const { return installed_; }
    bool event_ready() const { return event_ready_; }
    // Interrupts the callback took for its board since the installation.
    std::int32_t Count() const;
    std::string EventName() const;
    std::string SharedMemName() const;

  private:
    IsrUserData& Record() const;
    bool Callback();
    void UserThread();
    void EnableSource(bool on);

    PciCard& card_;
    bool installed_ = false;
    bool event_ready_ = false;
    std::atomic<BoardIntRoutine> routine_{nullptr};
    std::shared_ptr<rtkit::SharedMem> shared_;
    std::shared_ptr<rtkit::Event> event_;
    std::atomic<std::int32_t> event_handle_{0};
    std::unique_ptr<rtkit::Thread> thread_;
    std::unique_ptr<rtkit::DeviceInterrupt> interrupt_;
};

}  // namespace zmu::zmut5
