// The high-resolution timer: a context that sleeps until the armed expiry
// and then runs the callback. Arming from outside wakes it to take the new
// expiry; the callback re-arms without a wake-up.
#include "zmu/board/hrtimer.h"

#include <string>

#include "kernel_impl.h"

namespace zmu::board {

using detail::BlockResult;
using detail::Ctx;
using detail::KernelBase;

namespace detail {

struct HrTimerCore {
    std::string name;
    HrTimer::Callback callback;
    uint64_t kernel_serial = 0;  // the kernel whose context serves the timer
    Ctx* thread = nullptr;
    bool armed = false;
    bool running = false;
    bool exiting = false;
    int64_t expires = 0;
    WaitQueue thread_wait;
    WaitQueue sync_wait;
};

namespace {

void timer_thread(KernelBase& k, const std::shared_ptr<HrTimerCore>& t) {
    Ctx* self = k.self();
    KernelBase::Guard g(k);
    t->thread = self;
    while (!t->exiting) {
        if (t->armed && t->expires <= k.clock_ns()) {
            t->armed = false;
            t->running = true;
            g.unlock();
            t->callback();
            g.lock();
            t->running = false;
            while (Ctx* w = t->sync_wait.pop()) k.wake(*w);
            continue;
        }
        t->thread_wait.push(self);
        BlockResult r =
            k.block(*self, g, "hrtimer", t->name.c_str(), t->armed ? t->expires : Kernel::kForever);
        t->thread_wait.remove(self);
        if (r == BlockResult::Stopped) return;
    }
}

}  // namespace
}  // namespace detail

// The core is shared with the timer's context, which may outlive the HrTimer.
HrTimer::HrTimer() : core_(std::make_shared<detail::HrTimerCore>()) {}

// The callback goes with the timer, so that nothing of it is left when the
// code that made it is gone (a module that has been unloaded); the timer's
// context only ends later.
HrTimer::~HrTimer() {
    auto* k = static_cast<KernelBase*>(Kernel::current());
    if (!k || core_->kernel_serial != k->serial()) return;
    Callback callback;
    KernelBase::Guard g(*k);
    core_->exiting = true;
    core_->armed = false;
    if (!k->stopping() && k->self() != core_->thread) {
        detail::wait_until(
            *k, g, core_->sync_wait, [this] { return !core_->running; }, "hrtimer end",
            core_->name.c_str());
    }
    if (core_->running && !k->stopping())
        k->fatal("hrtimer '%s' destroyed while its callback runs", core_->name.c_str());
    callback.swap(core_->callback);
    if (Ctx* t = core_->thread_wait.pop()) k->wake(*t);
    g.unlock();
}

void HrTimer::setup(const char* name, Callback callback, ContextKind kind, int priority) {
    KernelBase& k = KernelBase::get("hrtimer setup");
    KernelBase::Guard g(k);
    if (core_->kernel_serial == k.serial()) {
        core_->callback = std::move(callback);
        return;
    }
    // A fresh core: the context of an earlier kernel may still hold the old one.
    auto fresh = std::make_shared<detail::HrTimerCore>();
    fresh->name = name;
    fresh->callback = std::move(callback);
    fresh->kernel_serial = k.serial();
    core_ = fresh;
    g.unlock();
    k.spawn(
        name, kind, [&k, fresh] { detail::timer_thread(k, fresh); }, priority, true);
}

void HrTimer::start(int64_t ns) {
    KernelBase& k = KernelBase::get("hrtimer start");
    KernelBase::Guard g(k);
    if (core_->kernel_serial != k.serial()) k.fatal("hrtimer started before its setup");
    core_->expires = detail::deadline_after(k.clock_ns(), ns);
    core_->armed = true;
    if (Ctx* t = core_->thread_wait.pop()) k.wake(*t);
    g.unlock();
    k.preempt_point();
}

bool HrTimer::cancel() {
    KernelBase& k = KernelBase::get("hrtimer cancel");
    KernelBase::Guard g(k);
    if (core_->kernel_serial != k.serial()) return false;
    bool was = core_->armed;
    core_->armed = false;
    if (k.self() != core_->thread) {
        detail::wait_until(
            k, g, core_->sync_wait, [this] { return !core_->running; }, "hrtimer cancel",
            core_->name.c_str());
        // A callback that was running may have armed the timer again: disarmed once more, so the
        // timer is idle when cancel returns.
        was = was || core_->armed;
        core_->armed = false;
    }
    return was;
}

bool HrTimer::armed() const {
    auto* k = static_cast<KernelBase*>(Kernel::current());
    if (!k || core_->kernel_serial != k->serial()) return false;
    KernelBase::Guard g(*k);
    return core_->armed;
}

}  // namespace zmu::board
