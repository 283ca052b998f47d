/*
 * Defines the sample cycle's state word, which begins in the reset state.
 */
#include "cycle/cyclestate.h"

namespace zmu::runtime {

volatile int NdxrStatus = kNdxrReset;

}  // namespace zmu::runtime
