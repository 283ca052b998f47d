/*
 * Generates no motion; its only effect is zeroing two words.
 */
#include "profile_seam.h"

#include <cstdint>

namespace {
std::int32_t spline_state[2];
}

void CTRLRProfs() {}

void SplineClearState() {
    spline_state[0] = spline_state[1] = 0;
}
