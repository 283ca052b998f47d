// Seam: the spooler start of the axis control (`MFssms`), which task command 2052 calls for
// the axes selected in `AXSEL`. The spooler issue of the motion library provides the real
// function; until then the call starts nothing.
#pragma once

#include <cstdint>

// Starts the spooled motion of the `n` listed axes (entries: axis number in the low 24 bits).
void MFssms(std::int32_t n, const std::int32_t* axes);
