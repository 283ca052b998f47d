// CardConsole: the host side of the console exchange through the console area of a card's
// mailbox (the boot monitor's and the kernel's terminal I/O), under the terminal-I/O semaphore.
// The counters the board writes are checked against the area before they are used.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "zmu/wire/mxidev.h"

namespace zmu::zmut5 {

class CardLink;

// Usage values of the terminal-I/O semaphore at the start of the mailbox.
enum TSEMUSAGE : std::int32_t {
    kTermIoFree = 0,
    kTermIoHost = 2,
};

inline constexpr std::size_t kConsoleOutputSize = sizeof(wire::MxiConsole::outbuf);
inline constexpr std::int32_t kDoorbellConsole = 2048;

class CardConsole {
  public:
    explicit CardConsole(CardLink& link) : link_(link) {}

    void MonitorWriteData(const void* data, std::size_t count);
    std::int32_t MonitorReadData(void* buffer);
    // Frees the terminal-I/O semaphore (a new mailbox starts with it free).
    void ResetTermIOSema();

  private:
    bool SetTermIOSema(std::int32_t usage);
    std::atomic_ref<std::int32_t> Word(std::size_t offset) const;

    CardLink& link_;
};

}  // namespace zmu::zmut5
