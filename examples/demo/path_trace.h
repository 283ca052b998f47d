/* path_trace: the desired positions of the first axes of a card, one row per controller sample,
 * taken straight from the axis records in the card's window while a program moves them; then
 * written as CSV and drawn as an SVG picture of the XY path. */
#ifndef PATH_TRACE_H
#define PATH_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kTraceAxes = 3 };

/* Starts a trace of axes 0 to 2 of `card` (the session is open). 0, or -1 without the records. */
int TraceBegin(int32_t card);
/* Takes the positions of the current sample unless it is the one taken last. */
void TraceSample(void);
/* The positions of the last sample taken (increments). */
void TraceLast(double position[kTraceAxes]);
/* Writes `csv` (sample, dp of each axis) and `svg` (the XY path). 0, or -1 when a file could not
 * be written or nothing was taken. */
int TraceWrite(const char* csv, const char* svg);

#ifdef __cplusplus
}
#endif

#endif
