// The card mutex: the named mutex the host library takes around every transaction of a card,
// "ZmuT5Mutex" and the card's position on the whole bus (bus × 32 + slot) in upper-case
// hexadecimal, so that this program's soft reset and mailbox tools and another program's commands
// on the same card wait for each other.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zmu::win {
class NamedMutex;
}

namespace zmu::diag {

std::string CardMutexName(std::int64_t bus_position);
inline std::int64_t BusPosition(int bus, int slot) {
    return static_cast<std::int64_t>(bus) * 32 + slot;
}

class CardMutex {
  public:
    virtual ~CardMutex() = default;
    // Waits up to `ms`; true when held (an abandoned mutex is taken over).
    virtual bool lock(std::uint32_t ms) = 0;
    virtual void unlock() = 0;
};

// The named card mutex; null when the name cannot be opened.
std::unique_ptr<CardMutex> OpenCardMutex(std::int64_t bus_position);

// Holds a card mutex (5000 ms wait) for its life; a time-out holds nothing.
class CardMutexHold {
  public:
    explicit CardMutexHold(CardMutex* m);
    ~CardMutexHold();
    CardMutexHold(const CardMutexHold&) = delete;
    CardMutexHold& operator=(const CardMutexHold&) = delete;
    bool held() const { return held_; }

  private:
    CardMutex* mutex_;
    bool held_ = false;
};

inline constexpr std::uint32_t kCardMutexWaitMs = 5000;

}  // namespace zmu::diag
