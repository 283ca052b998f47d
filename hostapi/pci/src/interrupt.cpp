/*
 * Carries a board interrupt across two threads to an application's routine. The kit's callback
 * acknowledges the interrupt, counts it in the shared record and sets the event; the user thread
 * waits on that event and calls the routine. The record receives a non-zero event handle only in
 * InstallInterrupt, so InstallEvent has to run first for the routine to be reached. Removal goes
 * the other way round, interrupt before event.
 */
#include "interrupt.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "card.h"
#include "zmu/board/regblock.h"
#include "zmu/host/reports.h"
#include "zmu/rtkit/interrupt.h"
#include "zmu/rtkit/named.h"
#include "zmu/rtkit/pci.h"
#include "zmu/rtkit/thread.h"

namespace zmu::zmut5 {

namespace {

constexpr int kUserThreadPriority = 30;
constexpr std::uint32_t kCauseRegister = rtkit::kRegDoorbell;  // read: cause, write 4: acknowledge
constexpr std::uint32_t kEnableRegister = rtkit::kRegIrqEnable;
constexpr std::uint32_t kBoardIrq = rtkit::kIrqCauseBit;

std::string Named(const char* base, std::int32_t card) {
    return std::string(base) + std::to_string(getpid()) + "_" + std::to_string(card);
}

void ReportKit(int error, const char* caption, const char* text) {
    host::KitError(std::error_code(error, std::generic_category()), caption, text);
}

}  // namespace

InterruptHandler::InterruptHandler(PciCard& card) : card_(card) {}

// The interrupt goes first because the callback uses event_ without a lock, and DeinstallEvent
// releases it.
InterruptHandler::~InterruptHandler() {
    DeinstallInterrupt();
    DeinstallEvent();
}

std::string InterruptHandler::EventName() const {
    return Named("ZMUT5Event", card_.index());
}
std::string InterruptHandler::SharedMemName() const {
    return Named("ZMUT5SharedMem", card_.index());
}

IsrUserData& InterruptHandler::Record() const {
    return *reinterpret_cast<IsrUserData*>(shared_->bytes.data());
}

// Gives 0 again once DeinstallInterrupt has released the record, so a total must be fetched before
// removal.
std::int32_t InterruptHandler::Count() const {
    if (!shared_) return 0;
    return std::atomic_ref<std::int32_t>(Record().count).load(std::memory_order_acquire);
}

std::int32_t InterruptHandler::InstallEvent() {
    if (event_ready_) return 0;
    event_ = rtkit::OpenEvent(EventName());
    // Stored before the thread starts, since UserThread leaves its loop when it reads 0. The plus
    // one keeps card 0 apart from "no event": its handle is 1.
    event_handle_.store(card_.index() + 1, std::memory_order_release);
    // The priority is best effort: without the privilege for real-time priorities the thread runs
    // at the ordinary one.
    thread_ = std::make_unique<rtkit::Thread>([this] {
        rtkit::set_current_thread_priority(kUserThreadPriority);
        UserThread();
    });
    event_ready_ = true;
    return 0;
}

void InterruptHandler::UserThread() {
    // An own reference keeps the event alive for this loop when the routine itself calls
    // DeinstallEvent, which resets event_.
    std::shared_ptr<rtkit::Event> event = event_;
    while (event_handle_.load(std::memory_order_acquire) != 0) {
        if (event->wait() != rtkit::EventWait::signaled) break;
        // Loaded anew for each signal, so a changed routine counts from the next one; with no
        // routine set the signal is used up without a call.
        if (BoardIntRoutine routine = routine_.load(std::memory_order_acquire)) routine(0);
    }
}

void InterruptHandler::EnableSource(bool on) {
    if (board::RegBlock* regs = card_.windows().RegisterWindow()) {
        // Read, change and write back, so that the register's other enable bits keep their values.
        const std::uint32_t v = regs->read32(kEnableRegister);
        regs->write32(kEnableRegister, on ? v | kBoardIrq : v & ~kBoardIrq);
    }
}

// The callback in the kit's interrupt context: only this board's interrupt (cause bit set) is
// taken, acknowledged, counted and signalled.
bool InterruptHandler::Callback() {
    board::RegBlock* regs = card_.windows().RegisterWindow();
    if (regs == nullptr || (regs->read32(kCauseRegister) & kBoardIrq) == 0) return false;
    regs->write32(kCauseRegister, kBoardIrq);
    IsrUserData& r = Record();
    std::atomic_ref<std::int32_t>(r.count).fetch_add(1, std::memory_order_acq_rel);
    if (std::atomic_ref<std::int32_t>(r.event).load(std::memory_order_acquire) != 0 && event_)
        event_->set();
    return true;
}

std::int32_t InterruptHandler::InstallInterrupt() {
    if (installed_) return 0;
    rtkit::Card* kit = card_.windows().KitCard();
    // Checked before anything is created, so a refusal with 1 leaves the handler as it was.
    if (card_.windows().GetPciBridgeType() != kBridgeTx49 || kit == nullptr ||
        card_.windows().RegisterWindow() == nullptr) {
        ReportKit(1, "createSharedMem",
                  "Fehler beim Erzeugen von 'shared memory' f\u00fcr 'ISR-UserData'");
        return 1;
    }
    shared_ = rtkit::OpenSharedMem(SharedMemName(), sizeof(IsrUserData));
    IsrUserData& r = Record();
    const rtkit::PciFunction f = kit->function();
    // The low four bits of a PCI memory base register are flags, not address: 0xF0000008 gives
    // 0xF0000000.
    r.register_window = f.bar(4) & ~0xFu;
    r.ram_window = f.bar(2) & ~0xFu;
    r.event = event_handle_.load(std::memory_order_acquire);
    r.interrupt = card_.index() + 1;
    // The callback can run once this exists, so the record is mapped and filled before it.
    interrupt_ = kit->create_interrupt([this] { Callback(); });
    installed_ = true;
    std::atomic_ref<std::int32_t>(r.count).store(0, std::memory_order_release);
    // Last, so that the interrupts let through here are counted from the zero just stored.
    EnableSource(true);
    return 0;
}

void InterruptHandler::DeinstallInterrupt() {
    if (!installed_) return;
    EnableSource(false);
    installed_ = false;
    interrupt_.reset();  // the kit's interrupt and the callback
    // Released after the interrupt, because the callback reaches the record through shared_
    // without a null check.
    shared_.reset();
}

void InterruptHandler::DeinstallEvent() {
    if (!event_ready_) return;
    event_ready_ = false;
    routine_.store(nullptr, std::memory_order_release);
    // Cleared before the event is closed, so the user thread finds 0 at its next loop test and
    // ends.
    event_handle_.store(0, std::memory_order_release);
    if (shared_) std::atomic_ref<std::int32_t>(Record().event).store(0, std::memory_order_release);
    event_->close();
    thread_.reset();  // the user thread has ended (or ends by itself when it runs this)
    event_.reset();
}

// Returns 0 without an installed interrupt too, so the result does not show whether the mask
// changed.
std::int32_t InterruptHandler::SetInterruptMask(std::int32_t on) {
    if (!installed_) return 0;
    if (on != 0)
        interrupt_->enable();
    else
        interrupt_->disable();
    return 0;
}

std::int32_t InterruptHandler::SimulateInterrupt() {
    if (installed_) interrupt_->simulate(true);
    return 0;
}

}  // namespace zmu::zmut5
