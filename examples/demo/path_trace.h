/* path_trace: the path that a program moves the first three axes of a card along, taken from the
 * controller's position recording (one point per controller sample, in the axes' own units),
 * then written as CSV and drawn as an SVG picture: the XY path of the first two axes with axes,
 * ticks and units, and the third axis over time. */
#ifndef PATH_TRACE_H
#define PATH_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kTraceAxes = 3, kTraceSamples = 1000 };

/* Reads the names and units of axes 0 to 2 from the system-data file and finds their records on
 * `card` (the session is open). 0, or -1 when the file or the records cannot be read. */
int TraceBegin(int32_t card, const char* system_file);
/* Starts the recording of the three axes: one point per sample for kTraceSamples samples from
 * the next sample on. The host library's result (1 done). */
int32_t TraceStart(void);
/* 1 when the recording is complete, else 0. */
int TraceComplete(void);
/* Reads the recordings back: 0, or -1 when one could not be read. */
int TraceRead(void);
/* 1 when an axis still moved at the recording's last sample: the recording ended before the
 * move did (it holds kTraceSamples samples). */
int TraceCut(void);
/* The positions of the last recorded sample, in the axes' units. */
void TraceLast(double position[kTraceAxes]);
/* The desired position of axis a now, in increments (from its record in the card's window). */
double TraceIncrements(int axis);
/* The unit name of axis a ("mm", "deg", ...). */
const char* TraceUnit(int axis);
/* The name of axis a from the system data ("A1", "X", ...). */
const char* TraceName(int axis);
/* Writes `csv` (one row per sample from the last one before the move to the first one after it)
 * and `svg`. 0, or -1 when a file could not be written or nothing was recorded. */
int TraceWrite(const char* csv, const char* svg);

#ifdef __cplusplus
}
#endif

#endif
