// The host's wait on a word of shared memory, against the board's wake of that word.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "zmu/board/sync.h"
#include "zmu/rtkit/sharedword.h"

namespace {

using zmu::rtkit::wait_shared_word;

TEST(SharedWord, AWordThatNoLongerHoldsTheValueReturnsAtOnce) {
    std::uint32_t word = 7;
    // No limit: a wait that slept here would never end.
    EXPECT_TRUE(wait_shared_word(&word, 6, -1));
}

TEST(SharedWord, AWaitWithoutAWakeEndsWhenItsTimeRunsOut) {
    std::uint32_t word = 7;
    EXPECT_FALSE(wait_shared_word(&word, 7, 1'000'000));
}

TEST(SharedWord, TheBoardsWakeEndsAWaitWithoutLimit) {
    alignas(4) std::uint32_t word = 0;
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        while (std::atomic_ref<std::uint32_t>(word).load() == 0) wait_shared_word(&word, 0, -1);
        returned = true;
    });
    std::atomic_ref<std::uint32_t>(word).store(1);
    // A wake sent before the waiter sleeps finds nobody; the word already changed then, so the
    // waiter does not sleep at all. Wake until it has returned.
    while (!returned.load()) {
        zmu::board::wake_shared_word_waiters(&word);
        std::this_thread::yield();
    }
    waiter.join();
    EXPECT_EQ(std::atomic_ref<std::uint32_t>(word).load(), 1u);
}

}  // namespace
