// What a free lock costs to take and release, the board's priority-inheriting futex lock against
// the priority-inheriting pthread mutexes (plain, as the state lock was, and robust, as a board
// Mutex is). Each iteration runs kBatch pairs in a function of its own (pairs_*), so that
// instructions per pair can be read from a callgrind run that collects only inside them:
//   valgrind --tool=callgrind --toggle-collect='pairs_*' bench_pilock --benchmark_min_time=0.01s
// and the function's inclusive count divided by its calls times kBatch.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include "zmu/board/devlock.h"

using zmu::board::PiLock;

namespace {

constexpr int kBatch = 1000;

extern "C" [[gnu::noinline]] void pairs_pilock(PiLock& lock) {
    for (int i = 0; i < kBatch; ++i) {
        lock.lock();
        benchmark::ClobberMemory();
        lock.unlock();
    }
}

extern "C" [[gnu::noinline]] void pairs_pthread(pthread_mutex_t* m) {
    for (int i = 0; i < kBatch; ++i) {
        pthread_mutex_lock(m);
        benchmark::ClobberMemory();
        pthread_mutex_unlock(m);
    }
}

// A priority-inheriting pthread mutex, robust when asked.
struct PthreadPi {
    explicit PthreadPi(bool robust) {
        pthread_mutexattr_t a;
        pthread_mutexattr_init(&a);
        pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_INHERIT);
        if (robust) pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
        pthread_mutex_init(&m, &a);
        pthread_mutexattr_destroy(&a);
    }
    ~PthreadPi() { pthread_mutex_destroy(&m); }
    pthread_mutex_t m;
};

benchmark::Counter ns_per_pair() {
    return benchmark::Counter(
        kBatch / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PiLock(benchmark::State& state) {
    PiLock lock;
    for (auto _ : state) pairs_pilock(lock);
    state.counters["ns_per_pair"] = ns_per_pair();
}
BENCHMARK(BM_PiLock);

// Argument: 1 for a robust mutex.
void BM_PthreadPiMutex(benchmark::State& state) {
    PthreadPi m(state.range(0) != 0);
    for (auto _ : state) pairs_pthread(&m.m);
    state.counters["ns_per_pair"] = ns_per_pair();
}
BENCHMARK(BM_PthreadPiMutex)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
