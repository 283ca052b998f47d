// A card's interrupt to the host, delivered to a handler on a thread.
//
// The line is up while the board has raised its interrupt (cause bit 2 of the
// doorbell register) and the host has enabled it at the board (bit 2 of the
// enable register); both live in the card's register page. A thread of the
// interrupt object sleeps on the page's interrupt counter (a futex the board
// bumps at every raise) and calls the handler whenever it finds the line up
// and the interrupt unmasked. Like a level-triggered line, the handler is
// called again while the line stays up (at the next raise, unmask, or
// periodic look), so it must acknowledge the cause at the board.
//
// The handler runs on the interrupt thread, one call at a time. Create the
// object with Card::create_interrupt; destroy it from any thread but the
// handler's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace zmu::board::vcard {
class Card;
}

namespace zmu::rtkit {

class DeviceInterrupt {
  public:
    ~DeviceInterrupt();  // stops the thread
    DeviceInterrupt(const DeviceInterrupt&) = delete;
    DeviceInterrupt& operator=(const DeviceInterrupt&) = delete;

    // Unmasks or masks delivery (unmasked from creation). A line that is up
    // when the interrupt is unmasked is delivered then.
    void enable();
    void disable();
    bool enabled() const { return enabled_.load(std::memory_order_acquire); }

    // Calls the handler once on the interrupt thread, whatever the line; with
    // `set_cause` the board's cause bit is set first, as a real interrupt of
    // the board would.
    void simulate(bool set_cause = false);

  private:
    friend class Card;
    DeviceInterrupt(std::shared_ptr<board::vcard::Card> card, std::function<void()> handler);
    void run();
    void wake();

    std::shared_ptr<board::vcard::Card> card_;
    std::function<void()> handler_;
    std::atomic<bool> enabled_{true};
    std::atomic<bool> stop_{false};
    std::atomic<bool> simulate_{false};
    std::thread thread_;
};

}  // namespace zmu::rtkit
