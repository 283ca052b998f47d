/*
 * Satisfies the link with a spooler start that ignores its arguments.
 */
#include "tasks/spooler_seam.h"

void MFssms(std::int32_t, const std::int32_t*) {}
