// Floating point in controller paths.
//
// On the board, kernel code that computes with doubles brackets its work with
// fpu_kernel_save and fpu_kernel_restore because the kernel does not keep the
// floating-point registers of its threads. Here every context keeps its own
// registers (an OS thread in real time, a fiber whose switch saves them in
// simulated time), so no register is copied. What the bracket still does is
// the board's mode: inside it denormal results and operands are flushed to
// zero (the TX49's FS bit; MXCSR FTZ and DAZ on x86-64, FPCR FZ on AArch64),
// and restore puts back the control word that save found in the same context.
// The keep flag has nothing left to do: every switch keeps the registers.
#pragma once

namespace zmu::board {

// The board kernel calls its scheduler hooks at every switch to save and
// reload the registers of threads that set the keep flag. Threads keep their
// own registers here, so installing and removing the hooks changes nothing.
void fpu_kernel_init();
void fpu_kernel_exit();

void fpu_kernel_save(int keep);
void fpu_kernel_restore();

// Whether denormals are flushed to zero in the calling thread now.
bool fpu_flush_to_zero();

}  // namespace zmu::board
