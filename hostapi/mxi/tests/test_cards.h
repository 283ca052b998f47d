// Card numbers for tests that create virtual cards or start board programs.
//
// Tests of different processes run at the same time, so each claims its number with an
// exclusive lock on a file of that number; numbers 8000 to 8191 (four per slot) are kept for
// the mailbox tests, away from the other tests' ranges.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace zmu::mxi::test {

class ClaimedCards {
public:
    static constexpr unsigned kFirst = 8000;
    static constexpr unsigned kSlots = 48;
    static constexpr unsigned kPerSlot = 4;

    ClaimedCards() {
        const unsigned start = static_cast<unsigned>(getpid()) % kSlots;
        for (unsigned i = 0; i < kSlots; ++i) {
            const unsigned slot = (start + i) % kSlots;
            const std::string path = "/tmp/zmu-mailbox-test-slot" + std::to_string(slot) + ".lock";
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0) continue;
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                fd_ = fd;
                first_ = kFirst + slot * kPerSlot;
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
