/*
 * Carries numbered commands from the host to the controller through a mailbox in the card's RAM. A
 * transaction starts by setting the write and read pointers to the start of their areas, packs
 * parameters behind one another, posts the command number and rings the doorbell, then polls the
 * command or result word and reads the reply through the read pointer. Posting has to come after
 * the parameters, and reading after a successful wait. The waits share one table of conditions and
 * one step count, which can carry over from wait to wait, so a card that stopped answering soon
 * fails at once.
 */
#include "zmu/mxi/mailbox.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "zmu/board/regblock.h"
#include "zmu/rtkit/pci.h"
#include "zmu/rtkit/sharedword.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/doorbell.h"
#include "zmu/wire/mxiplace.h"
#include "zmu/wire/status.h"

namespace zmu::mxi {

namespace {

using Clock = std::chrono::steady_clock;
namespace wire = zmu::wire;

// Waits spin this long (in poll steps that end early when the word changes) and then sleep on
// the word a slice at a time: a wake that never comes (a controller that stopped) costs at most
// one slice.
constexpr std::chrono::nanoseconds kSpin = std::chrono::microseconds(50);
constexpr std::int64_t kSleepSliceNs = 1'000'000;

constexpr std::size_t kCommandDataEnd = wire::kMxiCommandDataOffset + wire::kMxiCommandDataSize;
// A long reply runs on over the CI and CD areas up to the end of the mailbox.
constexpr std::size_t kReplyEnd = wire::kMxiDevSize;

// The two kinds of done both give success, but done_keep_steps leaves the accumulated step count
// standing, while done sets it back to 0.
enum class Verdict { wait, done, done_keep_steps, error };

// One condition of Until: the word it looks at, its time-out status and its judgement of the
// word's value.
struct Condition {
    // Byte offset from the start of the mailbox.
    std::size_t word;
    std::int32_t timeout_status;
    Verdict (*judge)(std::int32_t value, std::int32_t number);
};

// In the order of Until.
constexpr Condition kConditions[] = {
    {wire::kMxiCommandOffset, wire::kMailboxCommandTimeout,  // idle
     [](std::int32_t v, std::int32_t) { return v == 0 ? Verdict::done : Verdict::wait; }},
    {wire::kMxiCommandOffset, wire::kMailboxCommandTimeout,  // not_busy
     [](std::int32_t v, std::int32_t) {
         return v == 0 ? Verdict::done : v < 0 ? Verdict::done_keep_steps : Verdict::wait;
     }},
    {wire::kMxiCommandOffset, wire::kMailboxResultTimeout,  // taken
     [](std::int32_t v, std::int32_t n) { return v != n ? Verdict::done : Verdict::wait; }},
    {wire::kMxiResultOffset, wire::kMailboxResultTimeout,  // echo
     [](std::int32_t v, std::int32_t n) {
         return v == n ? Verdict::done : v == -1 ? Verdict::error : Verdict::wait;
     }},
    {wire::kMxiResultOffset, wire::kMailboxResultTimeout,  // answer
     [](std::int32_t v, std::int32_t) { return v != 0 ? Verdict::done : Verdict::wait; }},
};

// wait() indexes the table by the value of Until, so a new enumerator needs its row at the same
// position; this checks the count, not the order.
static_assert(std::size(kConditions) == static_cast<std::size_t>(Until::answer) + 1);

// The condition each kind of send waits for (N waits for none).
constexpr Until kSendWaits[] = {Until::idle, Until::taken, Until::echo, Until::answer};
// Whether each kind of send clears the result word first.
constexpr bool kSendClears[] = {false, false, true, true};
static_assert(std::size(kSendWaits) == static_cast<std::size_t>(SendKind::Z) + 1);

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// One poll step: a busy wait until `end` that ends early once the word no longer holds `v`, so
// an answer is taken the moment it arrives.
void StepWhileUnchanged(const std::atomic_ref<std::int32_t>& w, std::int32_t v,
                        Clock::time_point end) {
    // The clock is read only after 16 looks at the word, so at least one round runs even when
    // `end` has already passed.
    do {
        for (int i = 0; i < 16; ++i) {
            if (w.load(std::memory_order_acquire) != v) return;
            CpuRelax();
        }
    } while (Clock::now() < end);
}

// Looks at the word until the condition decides or `steps` reaches `limit`; the last value seen
// in `seen`. A wait that reaches the limit looks once more: the word may have arrived during the
// last step.
Verdict Poll(std::byte* at, const Condition& c, std::int32_t number, std::int32_t limit,
             std::int32_t& steps, std::int32_t& seen) {
    std::atomic_ref<std::int32_t> w(*reinterpret_cast<std::int32_t*>(at));
    const Clock::time_point start = Clock::now();
    for (;;) {
        seen = w.load(std::memory_order_acquire);
        const Verdict verdict = c.judge(seen, number);
        if (verdict != Verdict::wait) return verdict;
        // A spin step counts as one even if the word changed early; a sleep counts by the time it
        // really took.
        std::int64_t taken = 1;
        const Clock::time_point before = Clock::now();
        if (before - start < kSpin) {
            StepWhileUnchanged(w, seen, before + kPollStep);
        } else {
            // The result of the sleep is not needed: a wake, a time-out and an early return all
            // lead back to a fresh look at the word.
            zmu::rtkit::wait_shared_word(reinterpret_cast<std::uint32_t*>(at),
                                         static_cast<std::uint32_t>(seen), kSleepSliceNs);
            taken = std::max<std::int64_t>(1, (Clock::now() - before) / kPollStep);
        }
        // The sum is formed in 64 bits and capped at `limit`, so a long sleep cannot overflow the
        // 32-bit count.
        steps = static_cast<std::int32_t>(std::min<std::int64_t>(limit, steps + taken));
        if (steps >= limit) {
            seen = w.load(std::memory_order_acquire);
            return c.judge(seen, number);
        }
    }
}

// A raw client's time-out in poll steps (at least one).
std::int32_t StepsOf(std::chrono::nanoseconds timeout) {
    // The lower bound of 1 matters: with a limit of 0, wait() would report a time-out without
    // looking at the word even once.
    const auto n = timeout / kPollStep;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 1, INT32_MAX));
}

}  // namespace

// Gives a single command the short limit. send() asks for it only with kind W; the other waiting
// kinds use the long limit for that number too.
std::int32_t EchoLimit(std::int32_t number) {
    return number == wire::cmd::ec_chk_option ? kShortPolls : kLongPolls;
}

std::unique_ptr<Mailbox> Mailbox::open(unsigned card) {
    rtkit::PciBus bus(card, 1);
    std::error_code ec;
    auto c = bus.open(rtkit::PciBus::location_of(card), &ec);
    if (!c) throw std::system_error(ec, "card " + std::to_string(card));
    return std::make_unique<Mailbox>(std::move(c));
}

// Keeps the card for the life of the mailbox, because base_ and doorbell_ point into its RAM
// window and registers.
Mailbox::Mailbox(std::unique_ptr<rtkit::Card> card) : card_(std::move(card)) {
    const std::span<std::uint8_t> ram = card_->ram();
    auto* mailbox = wire::MxiDevOf(std::as_writable_bytes(ram));
    if (mailbox == nullptr || !attach(reinterpret_cast<std::byte*>(mailbox), &card_->registers()))
        throw std::runtime_error("the card's RAM window holds no mailbox");
}

Mailbox::Mailbox(StepCount count) : count_(count) {}

Mailbox::~Mailbox() = default;

// Detaches first, so a refused area leaves the mailbox detached rather than on its former area.
// The area stays the caller's; a null doorbell is allowed, and rings then go to a dummy. The step
// count is not reset.
bool Mailbox::attach(std::byte* area, board::RegBlock* doorbell) {
    detach();
    // Parameters are aligned by absolute address, so a base off this boundary would shift them
    // away from the offsets they have in an aligned mailbox.
    if (area == nullptr || reinterpret_cast<std::uintptr_t>(area) % wire::kMxiMaxAlignment != 0)
        return false;
    base_ = area;
    doorbell_ = doorbell;
    begin();
    return true;
}

void Mailbox::detach() {
    base_ = tx_ = rx_ = nullptr;
    doorbell_ = nullptr;
}

std::span<std::byte> Mailbox::area() const {
    if (base_ == nullptr) return {};
    return {base_, wire::kMxiDevSize};
}

bool Mailbox::directory_valid() const {
    if (base_ == nullptr) return false;
    const auto* m = reinterpret_cast<const wire::MxiDev*>(base_);
    const std::int32_t size = std::atomic_ref<const std::int32_t>(m->mxisize).load();
    const std::int32_t valid = std::atomic_ref<const std::int32_t>(m->mxivalid).load();
    return size == static_cast<std::int32_t>(wire::kMxiDevSize) && valid == wire::kMxiDevValid;
}

// ---- Command data and replies -----------------------------------------------------------------

void Mailbox::begin() {
    if (base_ == nullptr) return;
    tx_ = base_ + wire::kMxiCommandDataOffset;
    rx_ = base_ + wire::kMxiReplyDataOffset;
}

// Rounds the write pointer up to the alignment and copies there; the pointer moves only on
// success. After a 3-byte block, an int goes to offset 4 and the pointer ends at 8. Skipped bytes
// keep their old contents. Fails when detached, when the block would pass the end of the command
// data, or on an alignment the placement rule refuses.
bool Mailbox::put_block(const void* data, std::size_t length, std::size_t alignment) {
    if (tx_ == nullptr || (data == nullptr && length != 0)) return false;
    const auto at = wire::MxiPlace(reinterpret_cast<std::uintptr_t>(tx_),
                                   reinterpret_cast<std::uintptr_t>(base_ + kCommandDataEnd),
                                   length, alignment);
    if (!at) return false;
    auto* p = reinterpret_cast<std::byte*>(*at);
    if (length != 0) std::memcpy(p, data, length);
    tx_ = p + length;
    return true;
}

bool Mailbox::put_int(std::int32_t value) {
    return put_block(&value, sizeof value, 4);
}

bool Mailbox::put_double(double value) {
    return put_block(&value, sizeof value, 8);
}

// Sends the count word, the axes and the extra words its flags announce: 0x80000002 means two axes
// and one extra, so 4 words or 16 bytes. The caller's array must hold all of them.
bool Mailbox::put_axis_list(std::int32_t* list) {
    if (list == nullptr) return false;
    const auto count_word = static_cast<std::uint32_t>(list[0]);
    const std::size_t axes = count_word & 0xFFFFFFu;
    const std::size_t extra =
        ((count_word & 0x80000000u) ? 1 : 0) + ((count_word & 0x20000000u) ? 2 : 0);
    if (!put_block(list, (1 + axes + extra) * sizeof(std::int32_t), 4)) return false;
    // The controller's copy keeps the flags, but the caller's list loses them, so sending the same
    // list again goes without the extra words. A failed put leaves the list as it was.
    list[0] = static_cast<std::int32_t>(count_word & ~(0x80000000u | 0x20000000u));
    return true;
}

// Includes alignment gaps: an int followed by a double gives 16.
std::size_t Mailbox::command_length() const {
    if (tx_ == nullptr) return 0;
    return static_cast<std::size_t>(tx_ - (base_ + wire::kMxiCommandDataOffset));
}

// Mirrors put_block on the reply side. A null `data` skips the bytes but still advances the read
// pointer; a failure leaves it in place.
bool Mailbox::get_block(void* data, std::size_t length, std::size_t alignment) {
    if (rx_ == nullptr) return false;
    const auto at =
        wire::MxiPlace(reinterpret_cast<std::uintptr_t>(rx_),
                       reinterpret_cast<std::uintptr_t>(base_ + kReplyEnd), length, alignment);
    if (!at) return false;
    auto* p = reinterpret_cast<std::byte*>(*at);
    if (data != nullptr && length != 0) std::memcpy(data, p, length);
    rx_ = p + length;
    return true;
}

// Empty only when detached or out of room; it does not tell whether the controller wrote a reply,
// which is the wait's task.
std::optional<std::int32_t> Mailbox::get_int() {
    std::int32_t v;
    if (!get_block(&v, sizeof v, 4)) return std::nullopt;
    return v;
}

std::optional<double> Mailbox::get_double() {
    double v;
    if (!get_block(&v, sizeof v, 8)) return std::nullopt;
    return v;
}

// ---- Words, posting and waiting ---------------------------------------------------------------

std::atomic_ref<std::int32_t> Mailbox::Word(std::size_t offset) const {
    // Needs an attached mailbox: base_ is not checked here, nor in the word reads, posts and waits
    // built on it.
    return std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(base_ + offset));
}

std::int32_t Mailbox::command_word() const {
    return Word(wire::kMxiCommandOffset).load(std::memory_order_acquire);
}

std::int32_t Mailbox::result_word() const {
    // The acquire load makes reply data visible that the controller wrote before storing the
    // result with release order.
    return Word(wire::kMxiResultOffset).load(std::memory_order_acquire);
}

std::int32_t Mailbox::wait(Until until, std::int32_t number, std::int32_t limit) {
    const Condition& c = kConditions[static_cast<std::size_t>(until)];
    std::int32_t steps = count_ == StepCount::per_card ? this->steps() : 0;
    // With a carried-over count of 100, a wait with limit 100 times out here even if the word is
    // already right; one with limit 1000 has 900 steps left.
    if (steps >= limit) return c.timeout_status;
    std::int32_t seen = 0;
    const Verdict verdict = Poll(base_ + c.word, c, number, limit, steps, seen);
    // Only a plain done clears the count. Time-outs, error answers and a negative command word
    // under not_busy keep it.
    steps_.store(verdict == Verdict::done ? 0 : steps, std::memory_order_relaxed);
    switch (verdict) {
        case Verdict::wait:
            return c.timeout_status;
        case Verdict::error:
            return -1;
        default:
            // Under Until::answer, any nonzero word ends the wait: for command 61, an answer of 61
            // gives 0 and an answer of 7 gives 7.
            return until == Until::answer && seen != number ? seen : 0;
    }
}

// The pointers are reset even when the wait fails, so the caller has to check the status before
// packing parameters. The number 0 passed on suits conditions that ignore it, such as idle and
// not_busy.
std::int32_t Mailbox::start(Until until, std::int32_t limit) {
    const std::int32_t status = wait(until, 0, limit);
    begin();
    return status;
}

std::int32_t Mailbox::send(SendKind kind, std::int32_t number) {
    const auto k = static_cast<std::size_t>(kind);
    const std::int32_t limit = kind == SendKind::W ? EchoLimit(number) : kLongPolls;
    // Checked before posting, so nothing is written to the mailbox or the doorbell in this case.
    if (failing(limit)) return wire::kMailboxResultTimeout;
    post(number, kSendClears[k]);
    return kind == SendKind::N ? 0 : wait(kSendWaits[k], number, limit);
}

void Mailbox::ring(std::uint32_t value) {
    if (doorbell_ != nullptr)
        doorbell_->write32(rtkit::kRegDoorbell, value);
    else
        dummy_doorbell_ = value;
}

// Rings again for a command still standing in the command word; a word of 0 means there is nothing
// to announce.
void Mailbox::ring_posted() {
    if (command_word() != 0) ring(zmu::wire::kDoorbellCommand);
}

void Mailbox::post(std::int32_t number, bool clear_result) {
    // A result left over from an earlier run of the same command would otherwise pass for the new
    // echo.
    if (clear_result) Word(wire::kMxiResultOffset).store(0, std::memory_order_relaxed);
    // The release store publishes the parameters and the cleared result: a controller that reads
    // the number with acquire order sees both. The doorbell follows, so that a woken controller
    // finds the command.
    Word(wire::kMxiCommandOffset).store(number, std::memory_order_release);
    ring(zmu::wire::kDoorbellCommand);
}

bool Mailbox::wait_idle(std::chrono::nanoseconds timeout) {
    return wait(Until::idle, 0, StepsOf(timeout)) == 0;
}

// Returns the number itself on success, -1 on an error answer, or the time-out status.
std::int32_t Mailbox::wait_result(std::int32_t number, std::chrono::nanoseconds timeout) {
    const std::int32_t status = wait(Until::echo, number, StepsOf(timeout));
    return status == 0 ? number : status;
}

// ---- The controller's interrupt to the host ---------------------------------------------------

bool Mailbox::irq_raised() const {
    return doorbell_ != nullptr &&
           (doorbell_->read32(rtkit::kRegDoorbell) & rtkit::kIrqCauseBit) != 0;
}

void Mailbox::ack_irq() {
    // Writes just the cause bit, to the same register that command rings use, so no command is
    // announced.
    if (doorbell_ != nullptr) doorbell_->write32(rtkit::kRegDoorbell, rtkit::kIrqCauseBit);
}

void Mailbox::enable_irq(bool on) {
    if (doorbell_ != nullptr)
        doorbell_->write32(rtkit::kRegIrqEnable, on ? rtkit::kIrqCauseBit : 0u);
}

}  // namespace zmu::mxi
