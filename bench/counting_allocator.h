// Counting allocator of a benchmark program: every operator new of the process while
// `bench_alloc::counting` is set adds one to `bench_alloc::allocations`. The C allocator is
// reached through pointers, so that the compiler never pairs an inlined new with an inlined free
// at one call site. Include it in exactly one file of a program: it replaces the operators.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace bench_alloc {
inline std::atomic<bool> counting{false};
inline std::atomic<long long> allocations{0};
inline void* (*volatile c_malloc)(std::size_t) = std::malloc;
inline void (*volatile c_free)(void*) = std::free;
}  // namespace bench_alloc

void* operator new(std::size_t n) {
    if (bench_alloc::counting.load(std::memory_order_relaxed))
        bench_alloc::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = bench_alloc::c_malloc(n != 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void operator delete(void* p) noexcept {
    bench_alloc::c_free(p);
}
void operator delete[](void* p) noexcept {
    bench_alloc::c_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    bench_alloc::c_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    bench_alloc::c_free(p);
}
