// The host's side of the controller mailbox: one card's mailbox (MxiDev) in the card's RAM
// window, the one transport of the PCI host libraries and of the tools.
//
// A transaction:
//   start() or wait_idle()  the controller has finished the last command; begin() puts both
//                           data pointers at the start of their areas
//   put_...()               parameters into the command data by the alignment rule of
//                           zmu/wire/mxiplace.h (int32 4, double 8, blocks as the command says)
//   send(kind, number)      posts the number and waits as the kind says (or post() and
//                           wait_result() of a raw client)
//   get_...()               replies from the reply data by the same rule; a long reply runs on
//                           over the CI and CD areas up to the end of the mailbox
//
// Posting clears the result word when the answer will be waited for, stores the command number
// with release order and rings the command doorbell. Waits look at their word in poll steps of
// 3 µs: they spin for the first 50 µs and then sleep on the word (a futex on the shared memory,
// which the controller wakes when it ends a command), counting the time slept as steps.
//
// The steps count against a limit, per wait (StepCount::per_wait: tools, benchmarks) or per card
// (StepCount::per_card, the PCI library's fatal-access state): there the steps of waits that end
// without their word add up until a wait succeeds, so after one time-out every later wait and
// send with that limit fails at once without writing, until reset_steps().
//
// One Mailbox serves one transaction at a time; the host libraries keep transactions apart with
// their named card mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "zmu/wire/mxidev.h"

namespace zmu::board {
class RegBlock;
}

namespace zmu::rtkit {
class Card;
}

namespace zmu::mxi {

// One poll step, and the limits of the PCI library's waits in steps: about 5 s and about 3 ms.
inline constexpr std::chrono::nanoseconds kPollStep = std::chrono::microseconds(3);
inline constexpr std::int32_t kLongPolls = 1'666'666;
inline constexpr std::int32_t kShortPolls = 1000;
// A raw client's default wait: the long limit.
inline constexpr std::chrono::nanoseconds kDefaultTimeout = std::chrono::milliseconds(5000);

// What a wait waits for; each condition looks at one word of the mailbox.
enum class Until {
    idle,      // the command word is 0
    not_busy,  // the command word is 0, or negative (which ends the wait but keeps the steps)
    taken,     // the command word is no longer the command's number
    echo,      // the result word is the number (0), or -1: an error answer (-1, steps kept)
    answer,    // the result word is not 0: the echo (0), or another answer returned as it is
};

// How a command is sent: what is written first and what is waited for.
enum class SendKind {
    N,  // command word and doorbell; no wait
    C,  // command word and doorbell; until taken
    W,  // result word cleared, command word and doorbell; until the echo
    Z,  // result word cleared, command word and doorbell; until an answer
};

// Whether the poll steps of a wait start from 0 or carry over from earlier waits (see above).
enum class StepCount { per_wait, per_card };

// The limit of a wait for the echo of `number`: the option probe waits only the short limit.
std::int32_t EchoLimit(std::int32_t number);

class Mailbox {
  public:
    // The mailbox of virtual card `card`. Throws std::system_error when the card is not there
    // and std::runtime_error when its RAM window cannot hold a mailbox.
    static std::unique_ptr<Mailbox> open(unsigned card);
    // The mailbox at the start of an opened card's RAM window, its doorbell in the card's
    // registers; steps per wait.
    explicit Mailbox(std::unique_ptr<rtkit::Card> card);
    // A transport without a mailbox yet (attach gives it one).
    explicit Mailbox(StepCount count);
    ~Mailbox();
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    // Puts the transport on the mailbox at `area` (kMxiDevSize bytes, 8-byte aligned) with the
    // command doorbell in `doorbell` (null: the board has none; rings go to a word of the
    // transport) and both data pointers at their start. False (and detached) for an area that
    // is null or not 8-byte aligned. The step counter stays as it is.
    bool attach(std::byte* area, board::RegBlock* doorbell);
    void detach();
    bool attached() const { return base_ != nullptr; }

    // The card opened by `open` or the first constructor.
    rtkit::Card& card() const { return *card_; }
    // The mailbox area (201920 bytes); empty while detached.
    std::span<std::byte> area() const;
    // True once the controller has written the directory (size 201920 and the valid word 1).
    bool directory_valid() const;

    // ---- Command data and replies (the transport must be attached) ----
    // Puts the write pointer at the start of the command data and the read pointer at the start
    // of the reply data.
    void begin();
    // False (nothing written) when the item would leave the command data, when its alignment is
    // refused by the rule, or (put_block) for null data of non-zero length.
    bool put_int(std::int32_t value);
    bool put_double(double value);
    bool put_block(const void* data, std::size_t length, std::size_t alignment);
    // The axis list: the count word as it stands, (count & 0xFFFFFF) axis entries, one more word
    // when bit 31 is set and two more when bit 29 is; both bits are then cleared in the caller's
    // count word. False (nothing written, nothing cleared) when it does not fit.
    bool put_axis_list(std::int32_t* list);
    // Bytes of command data in use so far.
    std::size_t command_length() const;
    // Nothing when the item would leave the reply data or its alignment is refused; get_block
    // with null `data` passes over the bytes.
    std::optional<std::int32_t> get_int();
    std::optional<double> get_double();
    bool get_block(void* data, std::size_t length, std::size_t alignment);

    // ---- Words, posting and waiting (the transport must be attached) ----
    std::int32_t command_word() const;  // acquire
    std::int32_t result_word() const;   // acquire
    // Waits until the condition holds, at most `limit` poll steps: 0; -1 an error answer (echo);
    // the answer (answer, when not the echo); -3 (idle, not_busy) or -4 on time-out.
    std::int32_t wait(Until until, std::int32_t number, std::int32_t limit);
    // wait(until, 0, limit) and then begin(), whatever the wait gave: the wait's status.
    std::int32_t start(Until until, std::int32_t limit);
    // Posts `number` as `kind` says and waits for it (C, Z and N with the long limit, W with
    // EchoLimit): the wait's status, 0 for N. With steps per card, a send whose wait would fail
    // at once writes nothing and gives -4.
    std::int32_t send(SendKind kind, std::int32_t number);
    // Rings the doorbell with `value` (1 command, 2048 console input).
    void ring(std::uint32_t value);
    // Rings the command doorbell when the command word holds a posted number: for the command of
    // a client that died between posting it and ringing. An extra ring does nothing, the
    // controller serves the command word, not the rings.
    void ring_posted();

    // ---- A raw client's transaction ----
    // Until the command word is 0; false on time-out.
    bool wait_idle(std::chrono::nanoseconds timeout = kDefaultTimeout);
    // Posts `number`: with `clear_result` the result word is cleared first (a command whose
    // answer will be waited for). The caller has waited for an idle mailbox.
    void post(std::int32_t number, bool clear_result = true);
    // Until the result word equals `number` or -1: that value; -4 on time-out.
    std::int32_t wait_result(std::int32_t number,
                             std::chrono::nanoseconds timeout = kDefaultTimeout);

    // ---- The step counter ----
    std::int32_t steps() const { return steps_.load(std::memory_order_relaxed); }
    void reset_steps() { steps_.store(0, std::memory_order_relaxed); }
    // True while every wait with the long limit fails at once (steps per card only).
    bool failed() const { return failing(kLongPolls); }

    // ---- The controller's interrupt to the host ----
    bool irq_raised() const;
    void ack_irq();
    void enable_irq(bool on);

  private:
    bool failing(std::int32_t limit) const {
        return count_ == StepCount::per_card && steps() >= limit;
    }
    std::atomic_ref<std::int32_t> Word(std::size_t offset) const;

    std::unique_ptr<rtkit::Card> card_;
    StepCount count_ = StepCount::per_wait;
    std::atomic<std::int32_t> steps_{0};
    std::byte* base_ = nullptr;
    std::byte* tx_ = nullptr;  // write pointer into the command data
    std::byte* rx_ = nullptr;  // read pointer into the reply data
    board::RegBlock* doorbell_ = nullptr;
    std::uint32_t dummy_doorbell_ = 0;  // the rings of a board without a doorbell
};

}  // namespace zmu::mxi
