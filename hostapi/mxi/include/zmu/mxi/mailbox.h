// The host's side of the controller mailbox: one card's mailbox in the card's RAM window,
// reached through the real-time kit's card objects (zmu/rtkit/pci.h).
//
// A transaction, as the host libraries run it:
//   wait_idle()            the command word is 0: the controller has finished the last command
//   begin(); put_...()     parameters into the command data, each at the next absolute address
//                          that is a multiple of its alignment (int32 4, double 8, blocks as the
//                          command says); the controller reads them by the same rule
//   post(number, wait)     clears the result word when the answer will be waited for, stores the
//                          command number (release) and rings the command doorbell
//   wait_result(number)    until the result word (acquire) echoes the number or reads -1;
//   or wait_idle()         until the command word is back at 0, which also ends a command
//                          that writes no result word
//   get_...()              replies from the reply data by the same alignment rule
//
// Waits spin on the word for a short time and then sleep on it (a futex on the shared memory;
// the controller wakes both words when it ends a command).
//
// One Mailbox serves one transaction at a time; the host libraries keep transactions apart with
// their named card mutex.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "zmu/wire/mxidev.h"

namespace zmu::rtkit {
class Card;
}

namespace zmu::mxi {

// The host's default wait for an answer: 1,666,666 polls 3 µs apart.
inline constexpr std::chrono::nanoseconds kDefaultTimeout = std::chrono::milliseconds(5000);

class Mailbox {
  public:
    // The mailbox of virtual card `card`. Throws std::system_error when the card is not there
    // and std::runtime_error when its RAM window cannot hold a mailbox.
    static std::unique_ptr<Mailbox> open(unsigned card);
    // The mailbox at the start of an opened card's RAM window.
    explicit Mailbox(std::unique_ptr<rtkit::Card> card);
    ~Mailbox();
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    rtkit::Card& card() const { return *card_; }
    // The mailbox area (201920 bytes).
    std::span<std::byte> area() const { return {base_, zmu::wire::kMxiDevSize}; }
    // True once the controller has written the directory (size 201920 and the valid word 1).
    bool directory_valid() const;

    // ---- Command data ----
    // Puts the write pointer at the start of the command data and the read pointer at the start
    // of the reply data.
    void begin();
    // False (nothing written) when the item would leave the command data.
    bool put_int(std::int32_t value);
    bool put_double(double value);
    bool put_block(const void* data, std::size_t length, std::size_t alignment);
    // Bytes of command data in use so far.
    std::size_t command_length() const;

    // ---- Posting and waiting ----
    std::int32_t command_word() const;  // acquire
    std::int32_t result_word() const;   // acquire
    // Until the command word is 0 (the controller ends every command that way); false on
    // time-out.
    bool wait_idle(std::chrono::nanoseconds timeout = kDefaultTimeout) const;
    // Posts `number`: with `clear_result` the result word is cleared first (a command whose
    // answer will be waited for). The caller has waited for an idle mailbox.
    void post(std::int32_t number, bool clear_result = true);
    // Until the result word equals `number` or -1: that value; -4 on time-out.
    std::int32_t wait_result(std::int32_t number,
                             std::chrono::nanoseconds timeout = kDefaultTimeout) const;

    // ---- Replies ----
    // Nothing when the item would leave the reply data.
    std::optional<std::int32_t> get_int();
    std::optional<double> get_double();
    bool get_block(void* data, std::size_t length, std::size_t alignment);

    // ---- The controller's interrupt to the host ----
    bool irq_raised() const;
    void ack_irq();
    void enable_irq(bool on);

  private:
    std::unique_ptr<rtkit::Card> card_;
    std::byte* base_ = nullptr;
    std::byte* tx_ = nullptr;  // write pointer into the command data
    std::byte* rx_ = nullptr;  // read pointer into the reply data
};

}  // namespace zmu::mxi
