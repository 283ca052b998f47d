#include "fiber.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cxxabi.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define ZMU_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZMU_FIBER_ASAN 1
#endif
#endif
#ifdef ZMU_FIBER_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#if defined(__x86_64__)
// fiber_switch_x86_64.S: saves the callee-saved registers and the floating-point control words on
// the running stack, stores the stack pointer in *save and continues the stack at `next`.
extern "C" void zmu_fiber_switch(void** save, void* next);
// Where a new fiber's first switch arrives: calls r13(r12) on the fresh stack.
extern "C" void zmu_fiber_start();
#endif

namespace zmu::board::detail {

namespace {

// The fiber that switched last: a fiber that starts tells the sanitizer which stack it left.
thread_local Fiber* tls_switched_from = nullptr;

// libstdc++ keeps the caught-exception stack and the uncaught count per thread in one record of
// a pointer and a counter.
struct EhGlobals {
    void* caught;
    unsigned int uncaught;
};

void* eh_globals() {
    return abi::__cxa_get_globals();
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "board: fiber: %s: %s\n", what, std::strerror(errno));
    std::abort();
}

}  // namespace

Fiber::Fiber() : started_(true) {}

Fiber::Fiber(Entry entry, void* arg, std::size_t stack_bytes) : entry_(entry), arg_(arg) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    map_bytes_ = (stack_bytes + page - 1) / page * page + page;
    map_ = mmap(nullptr, map_bytes_, PROT_READ | PROT_WRITE,
                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (map_ == MAP_FAILED) fail("no memory for a stack");
    if (mprotect(map_, page, PROT_NONE) != 0)
        fail("no guard page");  // the stack grows down onto it
    char* const low = static_cast<char*>(map_) + page;
    stack_bottom_ = low;
    stack_size_ = map_bytes_ - page;
#ifdef ZMU_FIBER_ASAN
    // A mapping may reuse the addresses of an ended fiber's stack, whose frames left their marks.
    __asan_unpoison_memory_region(low, stack_size_);
#endif
#if defined(__x86_64__)
    // The frame zmu_fiber_switch pops: the control words (the caller's), r15..r12, rbx, rbp and
    // the return address zmu_fiber_start, which finds the entry in r13 and this fiber in r12.
    auto* top = reinterpret_cast<std::uint64_t*>(low + stack_size_);
    std::uint32_t mxcsr;
    std::uint16_t fpucw;
    asm volatile("stmxcsr %0\n\tfnstcw %1" : "=m"(mxcsr), "=m"(fpucw));
    std::uint64_t* frame = top - 11;  // leaves zmu_fiber_start a 16-byte aligned stack
    frame[0] = 0;
    std::memcpy(reinterpret_cast<char*>(frame) + 8, &mxcsr, 4);
    std::memcpy(reinterpret_cast<char*>(frame) + 12, &fpucw, 2);
    frame[2] = 0;                                               // r15
    frame[3] = 0;                                               // r14
    frame[4] = reinterpret_cast<std::uint64_t>(&Fiber::start);  // r13
    frame[5] = reinterpret_cast<std::uint64_t>(this);           // r12
    frame[6] = 0;                                               // rbx
    frame[7] = 0;                                               // rbp
    frame[8] = reinterpret_cast<std::uint64_t>(&zmu_fiber_start);
    frame[9] = frame[10] = 0;
    sp_ = frame;
#else
    if (getcontext(&uc_) != 0) fail("getcontext");
    uc_.uc_stack.ss_sp = low;
    uc_.uc_stack.ss_size = stack_size_;
    uc_.uc_link = nullptr;
    const auto self = reinterpret_cast<std::uintptr_t>(this);
    makecontext(&uc_, reinterpret_cast<void (*)()>(&Fiber::start_parts), 2,
                static_cast<unsigned>(self >> 32), static_cast<unsigned>(self & 0xFFFFFFFFu));
#endif
}

Fiber::~Fiber() {
    if (map_ == nullptr) return;
#ifdef ZMU_FIBER_ASAN
    __asan_unpoison_memory_region(stack_bottom_, stack_size_);
#endif
    munmap(map_, map_bytes_);
}

void Fiber::start(Fiber* f) {
    f->after_switch();
    f->entry_(f->arg_);
    std::fputs("board: fiber: an entry returned\n", stderr);
    std::abort();
}

#if !defined(__x86_64__)
void Fiber::start_parts(unsigned hi, unsigned lo) {
    start(reinterpret_cast<Fiber*>((static_cast<std::uintptr_t>(hi) << 32) | lo));
}
#endif

// In the fiber that runs again: the sanitizer learns the stack that was left.
void Fiber::after_switch() {
#ifdef ZMU_FIBER_ASAN
    const void* bottom = nullptr;
    std::size_t size = 0;
    __sanitizer_finish_switch_fiber(fake_stack_, &bottom, &size);
    if (Fiber* from = tls_switched_from; from != nullptr && from->map_ == nullptr) {
        from->stack_bottom_ = bottom;
        from->stack_size_ = size;
    }
#endif
    fake_stack_ = nullptr;
}

void Fiber::swap(Fiber& from, Fiber& to, bool ending) {
    std::memcpy(from.eh_, eh_globals(), sizeof(EhGlobals));
    std::memcpy(eh_globals(), to.eh_, sizeof(EhGlobals));
    tls_switched_from = &from;
    to.started_ = true;
#ifdef ZMU_FIBER_ASAN
    __sanitizer_start_switch_fiber(ending ? nullptr : &from.fake_stack_, to.stack_bottom_,
                                   to.stack_size_);
#else
    (void)ending;
#endif
#if defined(__x86_64__)
    zmu_fiber_switch(&from.sp_, to.sp_);
#else
    if (swapcontext(&from.uc_, &to.uc_) != 0) fail("swapcontext");
#endif
    from.after_switch();
}

}  // namespace zmu::board::detail
