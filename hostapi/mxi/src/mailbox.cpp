#include "zmu/mxi/mailbox.h"

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "zmu/board/vcard.h"
#include "zmu/rtkit/pci.h"
#include "zmu/wire/status.h"

namespace zmu::mxi {

namespace {

using namespace std::chrono;
namespace wire = zmu::wire;

// How long a wait looks at the word before it sleeps on it, and the longest single sleep (a
// wake that never comes, e.g. from a controller that stopped, costs at most this much).
constexpr nanoseconds kSpin = microseconds(50);
constexpr std::int64_t kSleepSliceNs = 1'000'000;

std::byte* Align(std::byte* p, std::size_t alignment) {
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return p;
    return reinterpret_cast<std::byte*>((a + alignment - 1) &
                                        ~static_cast<std::uintptr_t>(alignment - 1));
}

// Where `length` bytes with `alignment` go when they fit before `end`; null when not.
std::byte* Place(std::byte* at, std::byte* end, std::size_t length, std::size_t alignment) {
    std::byte* start = Align(at, alignment);
    if (start > end || length > static_cast<std::size_t>(end - start)) return nullptr;
    return start;
}

std::atomic_ref<std::int32_t> Word(std::byte* p) {
    return std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(p));
}

// Waits until `done(word)` holds: spins first, then sleeps while the word keeps the value it
// had. False on time-out.
template <class Done>
bool WaitWord(std::byte* p, nanoseconds timeout, Done done) {
    const auto start = steady_clock::now();
    const auto deadline = start + timeout;
    std::atomic_ref<std::int32_t> w = Word(p);
    for (;;) {
        const std::int32_t v = w.load(std::memory_order_acquire);
        if (done(v)) return true;
        const auto now = steady_clock::now();
        if (now >= deadline) return false;
        if (now - start < kSpin) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
            continue;
        }
        const std::int64_t left = duration_cast<nanoseconds>(deadline - now).count();
        zmu::board::vcard::futex_wait(*reinterpret_cast<std::uint32_t*>(p),
                                      static_cast<std::uint32_t>(v),
                                      left < kSleepSliceNs ? left : kSleepSliceNs);
    }
}

}  // namespace

std::unique_ptr<Mailbox> Mailbox::open(unsigned card) {
    rtkit::PciBus bus(card, 1);
    std::error_code ec;
    auto c = bus.open(rtkit::PciBus::location_of(card), &ec);
    if (!c) throw std::system_error(ec, "card " + std::to_string(card));
    return std::make_unique<Mailbox>(std::move(c));
}

Mailbox::Mailbox(std::unique_ptr<rtkit::Card> card) : card_(std::move(card)) {
    const std::span<std::uint8_t> ram = card_->ram();
    auto* mailbox = wire::MxiDevOf(std::as_writable_bytes(ram));
    if (mailbox == nullptr) throw std::runtime_error("the card's RAM window holds no mailbox");
    base_ = reinterpret_cast<std::byte*>(mailbox);
    begin();
}

Mailbox::~Mailbox() = default;

bool Mailbox::directory_valid() const {
    const auto* m = reinterpret_cast<const wire::MxiDev*>(base_);
    const std::int32_t size = std::atomic_ref<const std::int32_t>(m->mxisize).load();
    const std::int32_t valid = std::atomic_ref<const std::int32_t>(m->mxivalid).load();
    return size == static_cast<std::int32_t>(wire::kMxiDevSize) && valid == wire::kMxiDevValid;
}

void Mailbox::begin() {
    tx_ = base_ + wire::kMxiCommandDataOffset;
    rx_ = base_ + wire::kMxiReplyDataOffset;
}

bool Mailbox::put_block(const void* data, std::size_t length, std::size_t alignment) {
    std::byte* end = base_ + wire::kMxiCommandDataOffset + wire::kMxiCommandDataSize;
    std::byte* at = Place(tx_, end, length, alignment);
    if (at == nullptr) return false;
    if (length != 0) std::memcpy(at, data, length);
    tx_ = at + length;
    return true;
}

bool Mailbox::put_int(std::int32_t value) {
    return put_block(&value, sizeof value, 4);
}

bool Mailbox::put_double(double value) {
    return put_block(&value, sizeof value, 8);
}

std::size_t Mailbox::command_length() const {
    return static_cast<std::size_t>(tx_ - (base_ + wire::kMxiCommandDataOffset));
}

std::int32_t Mailbox::command_word() const {
    return Word(base_ + wire::kMxiCommandOffset).load(std::memory_order_acquire);
}

std::int32_t Mailbox::result_word() const {
    return Word(base_ + wire::kMxiResultOffset).load(std::memory_order_acquire);
}

bool Mailbox::wait_idle(nanoseconds timeout) const {
    return WaitWord(base_ + wire::kMxiCommandOffset, timeout,
                    [](std::int32_t v) { return v == 0; });
}

void Mailbox::post(std::int32_t number, bool clear_result) {
    if (clear_result) Word(base_ + wire::kMxiResultOffset).store(0, std::memory_order_relaxed);
    Word(base_ + wire::kMxiCommandOffset).store(number, std::memory_order_release);
    card_->registers().write32(rtkit::kRegDoorbell, zmu::board::vcard::kDoorbellCommand);
}

std::int32_t Mailbox::wait_result(std::int32_t number, nanoseconds timeout) const {
    std::int32_t seen = 0;
    const bool answered = WaitWord(base_ + wire::kMxiResultOffset, timeout, [&](std::int32_t v) {
        seen = v;
        return v == number || v == -1;
    });
    return answered ? seen : wire::kMailboxResultTimeout;
}

bool Mailbox::get_block(void* data, std::size_t length, std::size_t alignment) {
    std::byte* end = base_ + wire::kMxiReplyDataOffset + wire::kMxiReplyDataSize;
    std::byte* at = Place(rx_, end, length, alignment);
    if (at == nullptr) return false;
    if (length != 0) std::memcpy(data, at, length);
    rx_ = at + length;
    return true;
}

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

bool Mailbox::irq_raised() const {
    return (card_->registers().read32(rtkit::kRegDoorbell) & rtkit::kIrqCauseBit) != 0;
}

void Mailbox::ack_irq() {
    card_->registers().write32(rtkit::kRegDoorbell, rtkit::kIrqCauseBit);
}

void Mailbox::enable_irq(bool on) {
    card_->registers().write32(rtkit::kRegIrqEnable, on ? rtkit::kIrqCauseBit : 0u);
}

}  // namespace zmu::mxi
