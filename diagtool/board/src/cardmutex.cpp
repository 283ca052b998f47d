/*
 * Wraps a named mutex, one name per bus position, so that programs using the same card take turns;
 * CardMutexHold ties lock and release to a scope.
 */
#include "zmu/diag/cardmutex.h"

#include <cstdio>

#include "zmu/win/named_mutex.h"

namespace zmu::diag {

namespace {

class NamedCardMutex : public CardMutex {
  public:
    explicit NamedCardMutex(std::unique_ptr<win::NamedMutex> m) : mutex_(std::move(m)) {}
    bool lock(std::uint32_t ms) override {
        const win::WaitResult r = mutex_->wait(ms);
        // An abandoned mutex still passes to the waiter, so it counts as locked and must be
        // released.
        return r == win::WaitResult::acquired || r == win::WaitResult::abandoned;
    }
    void unlock() override { mutex_->release(); }

  private:
    std::unique_ptr<win::NamedMutex> mutex_;
};

}  // namespace

std::string CardMutexName(std::int64_t bus_position) {
    char name[40];
    // Upper-case hexadecimal without padding: position 0x1A00 gives "ZmuT5Mutex1A00".
    std::snprintf(name, sizeof name, "%s%llX", "ZmuT5Mutex",
                  static_cast<unsigned long long>(bus_position));
    return name;
}

std::unique_ptr<CardMutex> OpenCardMutex(std::int64_t bus_position) {
    auto m = win::NamedMutex::open(CardMutexName(bus_position));
    if (!m) return nullptr;
    return std::make_unique<NamedCardMutex>(std::move(m));
}

CardMutexHold::CardMutexHold(CardMutex* m) : mutex_(m) {
    // A null mutex or a time-out leaves held_ false, and the destructor then releases nothing.
    held_ = mutex_ != nullptr && mutex_->lock(kCardMutexWaitMs);
}

CardMutexHold::~CardMutexHold() {
    if (held_) mutex_->unlock();
}

}  // namespace zmu::diag
