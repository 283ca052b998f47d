// Device interrupts raised by the board side of a virtual card, events and
// threads, and the three-context chain the PCI library builds from them
// (handler acknowledges and signals an event, a user thread calls the
// routine).
#include "zmu/rtkit/interrupt.h"
#include "zmu/rtkit/named.h"
#include "zmu/rtkit/pci.h"
#include "zmu/rtkit/thread.h"

#include "testcards.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace zmu::rtkit;
using zmu::rtkit::test::Boards;
using zmu::rtkit::test::first_test_card;
namespace vc = zmu::board::vcard;
using namespace std::chrono_literals;

namespace {

// A counter that tests can wait on. The waits are bounded only so that a
// broken build fails instead of hanging.
class Counter {
  public:
    void bump() {
        std::lock_guard<std::mutex> g(m_);
        ++n_;
        cv_.notify_all();
    }
    bool wait_for(int n) {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_for(g, 60s, [&] { return n_ >= n; });
    }
    int value() {
        std::lock_guard<std::mutex> g(m_);
        return n_;
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    int n_ = 0;
};

class InterruptTest : public testing::Test {
  protected:
    void SetUp() override {
        board_ = &boards_.create(0);
        card_ = PciBus(first_test_card(), 1).open(PciBus::location_of(first_test_card()));
        ASSERT_NE(card_, nullptr);
    }
    vc::VcardRegs& regs() { return board_->regs(); }
    // A handler like the library's: claims the interrupt only when the cause
    // bit is set, and acknowledges it at the board.
    std::function<void()> acknowledging_handler(Counter& calls) {
        return [this, &calls] {
            if (card_->registers().read32(kRegDoorbell) & kIrqCauseBit) {
                card_->registers().write32(kRegDoorbell, kIrqCauseBit);
                calls.bump();
            }
        };
    }
    // The acknowledging handler, except for the calls that `looked_at_the_line`
    // makes with simulate(): those it only counts.
    std::function<void()> probed_handler(Counter& calls) {
        return [this, &calls, handler = acknowledging_handler(calls)] {
            int left = probes_left_.load();
            while (left > 0 && !probes_left_.compare_exchange_weak(left, left - 1)) {
            }
            if (left > 0)
                probes_.bump();
            else
                handler();
        };
    }
    // Waits until the interrupt thread has looked at the line since everything
    // the test did before. The thread looks at the line right after every
    // simulated call, so the second of two simulated calls, asked for only
    // once the first has run, comes after a look that saw all of it.
    bool looked_at_the_line(DeviceInterrupt& irq) {
        for (int i = 0; i < 2; ++i) {
            const int before = probes_.value();
            probes_left_ += 1;
            irq.simulate();
            if (!probes_.wait_for(before + 1)) return false;
        }
        return true;
    }

    std::atomic<int> probes_left_{0};
    Counter probes_;

    Boards boards_;
    vc::Card* board_ = nullptr;
    std::unique_ptr<Card> card_;
};

}  // namespace

TEST_F(InterruptTest, HandlerRunsWhenTheBoardRaisesTheLine) {
    Counter calls;
    auto irq = card_->create_interrupt(acknowledging_handler(calls));
    card_->registers().write32(kRegIrqEnable, kIrqCauseBit);
    for (int i = 1; i <= 3; ++i) {
        vc::raise_host_irq(regs());
        ASSERT_TRUE(calls.wait_for(i)) << "raise " << i;
        EXPECT_EQ(regs().host_irq & kIrqCauseBit, 0u);  // acknowledged
    }
}

TEST_F(InterruptTest, LineHeldBackWhileDisabledIsDeliveredWhenEnabled) {
    Counter calls;
    auto irq = card_->create_interrupt(probed_handler(calls));
    // Disabled at the board: the raise does not reach the host ...
    vc::raise_host_irq(regs());
    ASSERT_TRUE(looked_at_the_line(*irq));
    EXPECT_EQ(calls.value(), 0);
    // ... until the host enables the source with the cause still pending.
    card_->registers().write32(kRegIrqEnable, kIrqCauseBit);
    ASSERT_TRUE(calls.wait_for(1));

    // Masked at the host: held back until unmasked.
    irq->disable();
    vc::raise_host_irq(regs());
    ASSERT_TRUE(looked_at_the_line(*irq));
    EXPECT_EQ(calls.value(), 1);
    irq->enable();
    ASSERT_TRUE(calls.wait_for(2));
}

TEST_F(InterruptTest, SimulateCallsTheHandlerWithoutALine) {
    Counter calls;
    auto irq = card_->create_interrupt([&] { calls.bump(); });
    irq->simulate();
    ASSERT_TRUE(calls.wait_for(1));
    EXPECT_EQ(regs().host_irq_count, 0u);  // the board raised nothing
}

TEST_F(InterruptTest, HandlerEventAndUserThreadCallTheRoutine) {
    Event event;
    Counter routine_calls;
    Thread user([&] {
        set_current_thread_priority(30);  // best effort
        while (event.wait() == EventWait::signaled) routine_calls.bump();
    });
    Counter claimed;
    auto handler = acknowledging_handler(claimed);
    auto irq = card_->create_interrupt([&] {
        int before = claimed.value();
        handler();
        if (claimed.value() != before) event.set();
    });
    card_->registers().write32(kRegIrqEnable, kIrqCauseBit);

    // An interrupt that is not this board's (cause clear) sets no event.
    irq->simulate();
    vc::raise_host_irq(regs());
    ASSERT_TRUE(routine_calls.wait_for(1));
    vc::raise_host_irq(regs());
    ASSERT_TRUE(routine_calls.wait_for(2));
    EXPECT_EQ(claimed.value(), 2);
    irq.reset();
    event.close();  // ends the user thread
    user.join();
    EXPECT_EQ(routine_calls.value(), 2);
}

TEST(Event, AutoResetSignalsAndClose) {
    Event e;
    EXPECT_EQ(e.wait(0), EventWait::timeout);
    e.set();
    e.set();  // signals that nobody took yet count once
    EXPECT_EQ(e.wait(0), EventWait::signaled);
    EXPECT_EQ(e.wait(10), EventWait::timeout);
    e.set();
    e.reset();
    EXPECT_EQ(e.wait(0), EventWait::timeout);

    EventWait seen = EventWait::timeout;
    Thread waiter([&] { seen = e.wait(); });
    e.close();
    waiter.join();
    EXPECT_EQ(seen, EventWait::closed);
    e.set();
    EXPECT_EQ(e.wait(0), EventWait::closed);  // closed for good
}

TEST_F(InterruptTest, SimulateWithTheCauseLooksLikeTheBoardsInterrupt) {
    Counter claimed;
    auto irq = card_->create_interrupt(acknowledging_handler(claimed));
    irq->simulate(true);
    ASSERT_TRUE(claimed.wait_for(1));
    EXPECT_EQ(vc::word(regs().host_irq).load() & kIrqCauseBit, 0u) << "acknowledged";
    EXPECT_EQ(regs().host_irq_count, 0u);  // the board raised nothing
}

TEST(NamedObjects, OneNameOneObjectWhileItIsHeld) {
    auto a = OpenEvent("ZMUT5Event1_0");
    auto b = OpenEvent("ZMUT5Event1_0");
    auto c = OpenEvent("ZMUT5Event1_1");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    a->set();
    EXPECT_EQ(b->wait(0), EventWait::signaled);
    EXPECT_EQ(c->wait(0), EventWait::timeout);
    a->set();
    a.reset();
    b.reset();
    auto fresh = OpenEvent("ZMUT5Event1_0");
    EXPECT_EQ(fresh->wait(0), EventWait::timeout) << "a new event once the last holder let go";

    auto m = OpenSharedMem("ZMUT5SharedMem1_0", 32);
    ASSERT_EQ(m->bytes.size(), 32u);
    m->bytes[12] = 7;
    EXPECT_EQ(OpenSharedMem("ZMUT5SharedMem1_0", 64)->bytes[12], 7)
        << "the same block, its size kept";
    EXPECT_EQ(OpenSharedMem("ZMUT5SharedMem1_1", 32)->bytes[12], 0);
}
