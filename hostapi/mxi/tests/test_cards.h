// Card numbers for tests that create virtual cards or start board programs.
//
// The board program takes card numbers 0 to 255. Tests of different processes run at the same
// time, so each claims a slot of four numbers with an exclusive lock on a file of that slot.
// The slots lie where the other tests' ranges leave room: 20 to 39 in steps of four, and 205 to
// 208, 215 to 218, ..., 245 to 248 (the PCI library's tests take 40 to 99, the board program's
// tests 100 to 199, the simulated board's tests numbers ending in 0 to 3).
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace zmu::mxi::test {

class ClaimedCards {
  public:
    static constexpr unsigned kSlots = 10;

    // The first number of slot s.
    static constexpr unsigned First(unsigned slot) {
        return slot < 5 ? 20 + 4 * slot : 205 + 10 * (slot - 5);
    }

    ClaimedCards() {
        const unsigned start = static_cast<unsigned>(getpid()) % kSlots;
        for (unsigned i = 0; i < kSlots; ++i) {
            const unsigned slot = (start + i) % kSlots;
            const std::string path = "/tmp/zmu-mailbox-test-slot" + std::to_string(slot) + ".lock";
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0) continue;
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                fd_ = fd;
                first_ = First(slot);
                return;
            }
            ::close(fd);
        }
        throw std::runtime_error("no free card numbers for the mailbox tests");
    }
    ~ClaimedCards() {
        if (fd_ >= 0) ::close(fd_);
    }
    ClaimedCards(const ClaimedCards&) = delete;
    ClaimedCards& operator=(const ClaimedCards&) = delete;

    // Card k of this test (0 to 3).
    unsigned card(unsigned k = 0) const { return first_ + k; }

  private:
    int fd_ = -1;
    unsigned first_ = 0;
};

}  // namespace zmu::mxi::test
