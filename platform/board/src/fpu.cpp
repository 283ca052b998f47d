// Floating point in controller paths: the flush-to-zero mode of the board.
#include "zmu/board/fpu.h"

#include <cstdint>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace zmu::board {

namespace {

#if defined(__x86_64__)
constexpr uint32_t kFlushBits = 0x8040;  // MXCSR flush-to-zero and denormals-are-zero
uint32_t read_control() { return _mm_getcsr(); }
void write_control(uint32_t v) { _mm_setcsr(v); }
#elif defined(__aarch64__)
constexpr uint32_t kFlushBits = 1u << 24;  // FPCR FZ
uint32_t read_control() {
    uint64_t v;
    asm volatile("mrs %0, fpcr" : "=r"(v));
    return static_cast<uint32_t>(v);
}
void write_control(uint32_t v) { asm volatile("msr fpcr, %0" : : "r"(uint64_t{v})); }
#else
constexpr uint32_t kFlushBits = 0;  // no flush-to-zero control on this processor
uint32_t read_control() { return 0; }
void write_control(uint32_t) {}
#endif

// The save area of the calling thread (each context is a thread).
thread_local uint32_t tls_saved_control = 0;

}  // namespace

void fpu_kernel_init() {}
void fpu_kernel_exit() {}

// `keep` asks the board kernel to save the registers at every preemption;
// the operating system does that for every thread here.
void fpu_kernel_save(int /*keep*/) {
    tls_saved_control = read_control();
    write_control(tls_saved_control | kFlushBits);
}

void fpu_kernel_restore() { write_control(tls_saved_control); }

bool fpu_flush_to_zero() { return kFlushBits != 0 && (read_control() & kFlushBits) == kFlushBits; }

}  // namespace zmu::board
