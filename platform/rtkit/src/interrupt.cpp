// The card's interrupt to the host: a thread sleeping on the register page's
// interrupt counter.
#include "zmu/rtkit/interrupt.h"

#include "zmu/simboard/vcard.h"
#include "zmu/rtkit/pci.h"

namespace zmu::rtkit {

namespace vc = board::vcard;

namespace {

// The thread looks at the line at least this often, so that a line that
// comes up without a raise (the host enabling a pending cause) is delivered.
constexpr int64_t kLookIntervalNs = 20'000'000;

bool line_up(vc::VcardRegs& r) {
    uint32_t cause = vc::word(r.host_irq).load(std::memory_order_acquire);
    uint32_t enable = vc::word(r.host_irq_enable).load(std::memory_order_acquire);
    return (cause & enable & kIrqCauseBit) != 0;
}

}  // namespace

DeviceInterrupt::DeviceInterrupt(std::shared_ptr<vc::Card> card, std::function<void()> handler)
    : card_(std::move(card)), handler_(std::move(handler)) {
    thread_ = std::thread([this] { run(); });
}

DeviceInterrupt::~DeviceInterrupt() {
    stop_.store(true, std::memory_order_release);
    wake();
    thread_.join();
}

void DeviceInterrupt::enable() {
    enabled_.store(true, std::memory_order_release);
    wake();
}

void DeviceInterrupt::disable() {
    enabled_.store(false, std::memory_order_release);
}

void DeviceInterrupt::simulate(bool set_cause) {
    // With the board's cause bit set as by a real interrupt, a handler that checks it (as it
    // must on a shared line) finds its board's interrupt.
    if (set_cause)
        vc::word(card_->regs().host_irq).fetch_or(kIrqCauseBit, std::memory_order_acq_rel);
    simulate_.store(true, std::memory_order_release);
    wake();
}

// Wakes the thread: a wake on the shared counter also reaches the interrupt
// threads of other processes, which look at the line and sleep again.
void DeviceInterrupt::wake() {
    vc::futex_wake(card_->regs().host_irq_count);
}

void DeviceInterrupt::run() {
    vc::VcardRegs& r = card_->regs();
    uint32_t& counter = r.host_irq_count;
    uint32_t seen = vc::word(counter).load(std::memory_order_acquire);
    while (!stop_.load(std::memory_order_acquire)) {
        if (simulate_.exchange(false, std::memory_order_acq_rel)) handler_();
        if (enabled_.load(std::memory_order_acquire) && line_up(r)) handler_();
        if (vc::word(counter).load(std::memory_order_acquire) == seen &&
            !stop_.load(std::memory_order_acquire) && !simulate_.load(std::memory_order_acquire))
            vc::futex_wait(counter, seen, kLookIntervalNs);
        seen = vc::word(counter).load(std::memory_order_acquire);
    }
}

}  // namespace zmu::rtkit
