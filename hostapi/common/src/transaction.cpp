/*
 * Runs mailbox commands while a card's named mutex is held. Constructing a Transaction takes the
 * mutex and waits for the mailbox to become idle; after that come the Put calls, Send and the Get
 * calls, in that order. The first failing status sticks and turns later Put and Send calls into
 * no-ops, while the Get calls depend on a Send that succeeded. The mutex is released when the
 * object is destroyed.
 */
#include "zmu/host/transaction.h"

#include <atomic>
#include <map>
#include <mutex>

#include "zmu/win/named_mutex.h"
#include "zmu/win/reporter.h"
#include "zmu/wire/status.h"

namespace zmu::host {

namespace {

std::atomic<std::uint32_t> g_transactions{0};  // MutexAbfragen

// The card mutexes (ZmuMutex) by the position of their card. Never destroyed: a library's detach
// may still take them.
struct CardMutexes {
    // Guards the map only, not the card mutexes in it; it is not held while a caller waits for a
    // card.
    std::mutex lock;
    std::map<std::int64_t, std::unique_ptr<win::NamedMutex>> mutexes;
};

std::atomic<CardPosition> g_position{nullptr};
std::atomic<CardTakenOver> g_taken_over{nullptr};

CardMutexes& Mutexes() {
    static CardMutexes* mutexes = new CardMutexes;
    return *mutexes;
}

}  // namespace

MutexFrame::MutexFrame(win::NamedMutex* mutex) {
    if (mutex == nullptr) return;
    const win::WaitResult r = mutex->wait(win::kMutexWaitMs);
    // Any other result leaves mutex_ null, so the destructor releases only what was really
    // obtained.
    if (r == win::WaitResult::acquired || r == win::WaitResult::abandoned) {
        mutex_ = mutex;
        taken_over_ = r == win::WaitResult::abandoned;
        g_transactions.fetch_add(1, std::memory_order_relaxed);
    }
}

MutexFrame::~MutexFrame() {
    if (mutex_ != nullptr) mutex_->release();
}

std::uint32_t TransactionsCounted() {
    return g_transactions.load(std::memory_order_relaxed);
}

void SetCardPosition(CardPosition position) {
    g_position.store(position);
}

void SetCardTakenOver(CardTakenOver taken_over) {
    g_taken_over.store(taken_over);
}

CardLock::CardLock(std::int32_t index) : MutexFrame(CardMutex(index)) {
    const CardTakenOver taken_over = g_taken_over.load();
    // The base class has taken the mutex by now, so the handler runs with the card locked.
    if (this->taken_over() && taken_over != nullptr) taken_over(index);
}

win::NamedMutex* CardMutex(std::int32_t index) {
    if (index < 0 || index >= kMaxCards) return nullptr;
    const CardPosition position = g_position.load();
    std::int64_t at = position != nullptr ? position(index) : index;
    if (at < 0) at = index;
    CardMutexes& m = Mutexes();
    std::lock_guard<std::mutex> g(m.lock);
    // A failed open leaves an empty slot behind, so the next call for this card tries again.
    std::unique_ptr<win::NamedMutex>& mutex = m.mutexes[at];
    // Position 10 gives the name ZmuT5MutexA.
    if (!mutex)
        mutex = win::NamedMutex::open(
            win::format_text("%s%llX", "ZmuT5Mutex", static_cast<unsigned long long>(at)));
    return mutex.get();
}

Transaction::Transaction(std::shared_ptr<mxi::Mailbox> mailbox, win::NamedMutex* mutex)
    : mailbox_(std::move(mailbox)), lock_(mutex) {
    // lock_ is already initialised here, so even a card without a mailbox has gone through the
    // mutex wait.
    if (!mailbox_ || !mailbox_->attached()) {
        status_ = wire::kInitNoMailbox;
    } else if (!lock_.held() || mailbox_->failed()) {
        status_ = wire::kMailboxResultTimeout;
    } else {
        // Has to come before the idle wait: a command posted without its doorbell would keep the
        // mailbox busy until that wait ran out.
        if (lock_.taken_over()) mailbox_->ring_posted();
        status_ = mailbox_->start(mxi::Until::not_busy, mxi::kLongPolls);
    }
}

void Transaction::Put(std::int32_t value) {
    if (status_ == 0 && !mailbox_->put_int(value)) Refuse();
}

void Transaction::Put(double value) {
    if (status_ == 0 && !mailbox_->put_double(value)) Refuse();
}

void Transaction::PutBlock(const void* data, std::size_t length, std::size_t alignment) {
    if (status_ == 0 && !mailbox_->put_block(data, length, alignment)) Refuse();
}

void Transaction::PutAxisList(std::int32_t* list) {
    if (status_ == 0 && !mailbox_->put_axis_list(list)) Refuse();
}

std::int32_t Transaction::Send(mxi::SendKind kind, std::int32_t op) {
    if (status_ != 0) return status_;
    status_ = mailbox_->send(kind, op);
    // Opens the Get calls only for a status of 0, so a failed command never passes stale mailbox
    // data off as its replies.
    replies_ = status_ == 0;
    return status_;
}

bool Transaction::Get(std::int32_t& value) {
    if (!replies_) return false;
    const auto v = mailbox_->get_int();
    if (v) value = *v;
    return v.has_value();
}

bool Transaction::Get(double& value) {
    if (!replies_) return false;
    const auto v = mailbox_->get_double();
    if (v) value = *v;
    return v.has_value();
}

bool Transaction::GetBlock(void* data, std::size_t length, std::size_t alignment) {
    return replies_ && mailbox_->get_block(data, length, alignment);
}

}  // namespace zmu::host
