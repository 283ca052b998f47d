#include "cycle/cyclestate.h"

volatile int NdxrStatus = kNdxrReset;
