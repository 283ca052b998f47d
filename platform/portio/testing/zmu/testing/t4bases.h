// Adapter base ports for tests and benchmarks of the byte link.
//
// Test processes run side by side (ctest -j, and other checkouts on the same machine), and every
// one that makes a simulated adapter or starts the controller program t4board needs a base port no
// other process uses meanwhile. An adapter sits at one of only sixteen bases (0x200..0x3E0), so a
// claim takes any free one and, when all are taken, waits for one to come free. Each base is
// claimed with an exclusive lock on a file of its own (/tmp/zmu-test-t4base<BASE>.lock), held
// while the claim lives; the lock goes with its process. 0x300, the libraries' default base, is
// claimed only by name (a test of the default), so a person trying things by hand there meets
// only those tests.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

namespace zmu::testing {

class ClaimedBase {
  public:
    static constexpr std::uint32_t kDefaultBase = 0x300;

    // Any free base but the default one; waits up to `limit` for one.
    explicit ClaimedBase(std::chrono::seconds limit = std::chrono::seconds(300)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        const std::uint32_t offset = static_cast<std::uint32_t>(getpid()) % 16;
        while (fd_ < 0) {
            for (std::uint32_t i = 0; i < 16 && fd_ < 0; ++i) {
                const std::uint32_t base = 0x200 + 0x20 * ((offset + i) % 16);
                if (base != kDefaultBase) TryLock(base);
            }
            if (fd_ < 0) Pause(end);
        }
    }
    // Exactly `base`, waiting up to `limit` for it.
    ClaimedBase(std::uint32_t base, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!TryLock(base)) Pause(end);
    }
    ~ClaimedBase() {
        if (fd_ >= 0) ::close(fd_);
    }
    ClaimedBase(const ClaimedBase&) = delete;
    ClaimedBase& operator=(const ClaimedBase&) = delete;

    std::uint32_t base() const { return base_; }
    // "2A0": the base as the environment variable TRANSPUTER and t4board take it.
    std::string hex() const {
        char text[16];
        std::snprintf(text, sizeof text, "%X", base_);
        return text;
    }

  private:
    bool TryLock(std::uint32_t base) {
        char path[64];
        std::snprintf(path, sizeof path, "/tmp/zmu-test-t4base%X.lock", base);
        const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        fd_ = fd;
        base_ = base;
        return true;
    }
    static void Pause(std::chrono::steady_clock::time_point end) {
        if (std::chrono::steady_clock::now() >= end)
            throw std::runtime_error("no free adapter base port for the tests");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    int fd_ = -1;
    std::uint32_t base_ = 0;
};

}  // namespace zmu::testing
