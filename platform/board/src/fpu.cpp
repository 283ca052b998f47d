// Floating point in controller paths: the flush-to-zero mode of the board.
#include "zmu/board/fpu.h"

#include <cstdint>

#include "kernel_impl.h"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace zmu::board {

namespace {

#if defined(__x86_64__)
constexpr uint32_t kFlushBits = 0x8040;  // MXCSR flush-to-zero and denormals-are-zero
uint32_t read_control() {
    return _mm_getcsr();
}
void write_control(uint32_t v) {
    _mm_setcsr(v);
}
#elif defined(__aarch64__)
constexpr uint32_t kFlushBits = 1u << 24;  // FPCR FZ
uint32_t read_control() {
    uint64_t v;
    asm volatile("mrs %0, fpcr" : "=r"(v));
    return static_cast<uint32_t>(v);
}
void write_control(uint32_t v) {
    asm volatile("msr fpcr, %0" : : "r"(uint64_t{v}));
}
#else
constexpr uint32_t kFlushBits = 0;  // no flush-to-zero control on this processor
uint32_t read_control() {
    return 0;
}
void write_control(uint32_t) {}
#endif

// The save area of a thread outside every context.
thread_local uint32_t tls_saved_control = 0;

// The save area of the calling context (the contexts of simulated time share one thread).
uint32_t& saved_control() {
    auto* k = static_cast<detail::KernelBase*>(Kernel::current());
    detail::Ctx* c = k != nullptr ? k->self() : nullptr;
    return c != nullptr ? c->fpu_saved : tls_saved_control;
}

}  // namespace

void fpu_kernel_init() {}
void fpu_kernel_exit() {}

// `keep` asks the board kernel to save the registers at every preemption;
// the operating system does that for every thread here.
void fpu_kernel_save(int /*keep*/) {
    uint32_t& saved = saved_control();
    saved = read_control();
    write_control(saved | kFlushBits);
}

void fpu_kernel_restore() {
    write_control(saved_control());
}

bool fpu_flush_to_zero() {
    return kFlushBits != 0 && (read_control() & kFlushBits) == kFlushBits;
}

}  // namespace zmu::board
