// The board's priority-inheriting lock (devlock.h): exclusion among SCHED_FIFO threads that share
// one core and are made to give the core away while they hold it, and a low-priority holder
// running at the priority of a more urgent thread that waits for it. Threads are ordinary where
// SCHED_FIFO is not permitted; the priority test is skipped there. Waits have generous limits
// and only a loaded machine slows them.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "zmu/board/devlock.h"

using zmu::board::PiLock;

namespace {

constexpr auto kLongWait = std::chrono::seconds(20);  // a limit no healthy run reaches

uint32_t system_thread_id() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

// Makes the calling thread SCHED_FIFO at `priority`; false where that is not permitted.
bool make_fifo(int priority) {
    sched_param sp{};
    sp.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
}

bool fifo_permitted() {
    bool ok = false;
    std::thread([&] { ok = make_fifo(1); }).join();
    return ok;
}

void pin_to_last_core() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    for (int i = CPU_SETSIZE - 1; i >= 0; --i) {
        if (CPU_ISSET(i, &allowed)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(i, &one);
            pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            return;
        }
    }
}

// The priority the system runs thread `tid` at now, as SCHED_FIFO priority (field 18 of its
// stat is -1 minus that for a real-time thread), or -1 when it runs as an ordinary thread.
int running_fifo_priority(uint32_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%u/stat", tid);
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return -2;
    char buf[1024] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::string stat(buf, n);
    size_t at = stat.rfind(')');  // the name may hold spaces
    if (at == std::string::npos) return -2;
    // Fields from the third (state) on; the priority is the 18th.
    int field = 2;
    long value = 0;
    for (size_t i = at + 1; i < stat.size() && field < 18; ++i) {
        if (stat[i] == ' ') {
            ++field;
            if (field == 18) value = std::strtol(stat.c_str() + i + 1, nullptr, 10);
        }
    }
    return value < 0 ? static_cast<int>(-1 - value) : -1;
}

template <class Cond>
bool wait_for(Cond cond) {
    const auto end = std::chrono::steady_clock::now() + kLongWait;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace

TEST(PiLock, ExcludesThreadsThatShareOneCoreAndYieldWhileHolding) {
    // Equal SCHED_FIFO priorities on one core: a thread that yields inside hands the core to the
    // next, which then finds the lock taken and must wait in the system for it.
    const bool fifo = fifo_permitted();
    PiLock lock;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<bool> go{false};
    std::atomic<int> ready{0};
    long shared = 0;
    constexpr int kThreads = 4, kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // SCHED_FIFO before the move to the shared core, where a thread already there would
            // keep an ordinary one from running; all start together, sleeping until then.
            if (fifo) make_fifo(10);
            pin_to_last_core();
            ready.fetch_add(1);
            go.wait(false);
            for (int i = 0; i < kRounds; ++i) {
                lock.lock();
                if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
                EXPECT_TRUE(lock.held_by_caller());
                const long before = shared;
                sched_yield();
                shared = before + 1;
                inside.fetch_sub(1);
                lock.unlock();
                if (i % 7 == 0) sched_yield();
            }
        });
    }
    ASSERT_TRUE(wait_for([&] { return ready.load() == kThreads; }));
    go.store(true);
    go.notify_all();
    for (auto& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(shared, long{kThreads} * kRounds);
    EXPECT_FALSE(lock.held_by_caller());
}

TEST(PiLock, AHolderRunsAtThePriorityOfAMoreUrgentWaiter) {
    if (!fifo_permitted()) GTEST_SKIP() << "SCHED_FIFO is not permitted here";
    constexpr int kLow = 10, kHigh = 60;
    PiLock lock;
    std::atomic<uint32_t> holder_tid{0};
    std::atomic<bool> release{false}, released{false}, leave{false}, high_got_it{false};
    std::thread holder([&] {
        make_fifo(kLow);
        lock.lock();
        holder_tid.store(system_thread_id());
        while (!release.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        lock.unlock();
        released.store(true);
        // Kept alive until its priority has been read.
        while (!leave.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    ASSERT_TRUE(wait_for([&] { return holder_tid.load() != 0; }));
    const uint32_t tid = holder_tid.load();
    EXPECT_EQ(running_fifo_priority(tid), kLow);
    std::thread waiter([&] {
        make_fifo(kHigh);
        lock.lock();
        high_got_it.store(true);
        lock.unlock();
    });
    const bool boosted = wait_for([&] { return running_fifo_priority(tid) == kHigh; });
    const int seen = running_fifo_priority(tid);
    EXPECT_FALSE(high_got_it.load());
    release.store(true);
    waiter.join();
    EXPECT_TRUE(boosted) << "the holder ran at " << seen;
    EXPECT_TRUE(high_got_it.load());
    // Back at its own priority once it has let the lock go.
    ASSERT_TRUE(wait_for([&] { return released.load(); }));
    EXPECT_EQ(running_fifo_priority(tid), kLow);
    leave.store(true);
    holder.join();
}

TEST(PiLock, AForkedChildTakesAndReleasesUnderItsOwnId) {
    PiLock lock;
    lock.lock();  // caches the parent thread's id
    lock.unlock();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The parent's id in the word would make the release go to the system and fail.
        lock.lock();
        const bool mine = lock.held_by_caller() && PiLock::thread_id() == system_thread_id();
        lock.unlock();
        _exit(mine ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
