// Virtual card numbers for tests and benchmarks.
//
// Test processes run side by side (ctest -j), and every one that makes virtual cards or starts the
// board program needs card numbers no other process uses meanwhile. They all take theirs here:
// each number is claimed with an exclusive lock on a file of its own (/tmp/zmu-test-card<N>.lock),
// held while the claim lives; the lock goes with its process, so a test that crashes keeps no
// numbers. A number whose card a live board program owns (one started by hand, or by another
// checkout's tests) is skipped: the claim takes the card's owner lock for a moment, the same lock
// the board program takes, so a test never removes the memory of a card it does not own.
// Numbers come from 20 to 249: the board program takes 0 to 255, 0 to 19 are left to people
// trying things by hand and 250 to 255 to the demo.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "zmu/simboard/vcard.h"

namespace zmu::testcards {

class ClaimedCards {
  public:
    static constexpr unsigned kFirst = 20;
    static constexpr unsigned kLast = 249;

    // `count` consecutive numbers (a bus range can then cover exactly them) from first to last
    // (the whole pool unless a test narrows it). Whatever an earlier run left under them is
    // removed. Throws std::runtime_error when no such run is free.
    explicit ClaimedCards(unsigned count = 1, unsigned first = kFirst, unsigned last = kLast) {
        if (count == 0 || first > last || count > last - first + 1)
            throw std::runtime_error("bad count of test cards");
        const unsigned starts = last - first + 1 - count + 1;
        const unsigned offset = static_cast<unsigned>(getpid()) % starts;
        for (unsigned i = 0; i < starts && numbers_.empty(); ++i) {
            const unsigned start = first + (offset + i) % starts;
            for (unsigned n = start; n < start + count; ++n) {
                const int fd = Lock(n);
                if (fd < 0) break;
                fds_.push_back(fd);
            }
            if (fds_.size() == count) {
                for (unsigned n = start; n < start + count; ++n) numbers_.push_back(n);
            } else {
                Release();
            }
        }
        if (numbers_.empty()) throw std::runtime_error("no free card numbers for the tests");
        for (unsigned n : numbers_) board::vcard::Card::unlink(n);
    }
    ~ClaimedCards() {
        for (unsigned n : numbers_) board::vcard::Card::unlink(n);
        Release();
    }
    ClaimedCards(const ClaimedCards&) = delete;
    ClaimedCards& operator=(const ClaimedCards&) = delete;

    unsigned operator[](std::size_t k) const { return numbers_.at(k); }
    unsigned first() const { return numbers_.front(); }
    std::size_t size() const { return numbers_.size(); }
    // The ZMU_VCARDS value that makes exactly these cards the host library's bus.
    std::string bus() const {
        std::string s;
        for (unsigned n : numbers_) s += (s.empty() ? "" : ",") + std::to_string(n);
        return s;
    }

  private:
    // The locked file of number n, or -1 when another process holds it or a live board program
    // owns the card.
    static int Lock(unsigned n) {
        const std::string path = "/tmp/zmu-test-card" + std::to_string(n) + ".lock";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && Unowned(n)) return fd;
        ::close(fd);
        return -1;
    }
    // True when no live board program owns card n (the owner lock is free).
    static bool Unowned(unsigned n) {
        try {
            return board::vcard::CardOwner::claim(n).has_value();
        } catch (const std::exception&) {
            return false;
        }
    }
    void Release() {
        for (int fd : fds_) ::close(fd);
        fds_.clear();
    }

    std::vector<int> fds_;
    std::vector<unsigned> numbers_;
};

}  // namespace zmu::testcards
