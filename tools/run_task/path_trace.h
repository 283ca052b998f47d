/* path_trace: the path that a program moves the first three axes of a card along, taken from the
 * controller's position recording (one point per controller sample, in the axes' own units),
 * then written as CSV and drawn as an SVG picture: the XY path of the first two axes with axes,
 * ticks and units, and the three axes over time.
 *
 * The controller records 1000 samples at a time. A longer run is recorded in turns: when a turn
 * is full, its points are copied from the card's window and the next turn starts at once. Each
 * point carries the number of the controller sample it was taken in, so the few samples between
 * two turns (the time the next request takes) show as a gap in the sample column and are
 * counted (TraceGaps), never hidden. */
#ifndef PATH_TRACE_H
#define PATH_TRACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kTraceAxes = 3, kTraceTurnSamples = 1000 };

/* Reads the names and units of axes 0 to 2 from the system-data file and finds their records and
 * the sample counter on `card` (the session is open). 0, or -1 when the file or the records
 * cannot be read. */
int TraceBegin(int32_t card, const char* system_file);
/* Starts the first turn of the recording of the three axes, one point per sample from the next
 * sample on. The desired side of the recording is set to record the set-point of each axis,
 * whatever the board's boot keys chose (resource 107 of the object interface); TraceEnd gives
 * each axis its choice back. The host library's result (1 done). */
int32_t TraceStart(void);
/* After the recording: the recorded quantity each axis had before TraceStart. */
void TraceEnd(void);
/* To be called at least every few milliseconds while the program runs: takes a full turn and
 * starts the next one. 0, or -1 when the next turn could not be started. */
int TracePoll(void);
/* After the program's end: records on until the three axes have stood still for a while (at most
 * `limit_seconds` more), then takes the points of the last turn. 0, or -1 when the recording
 * could not be continued. */
int TraceFinish(double limit_seconds);
/* Samples between turns that no point covers: `gaps` turns started later than the sample after the
 * one before ended, missing `samples` samples in all. */
void TraceGaps(int* gaps, long* samples);
/* 1 when an axis still moved at the recording's last point: the recording ended before the move
 * did (TraceFinish's limit ran out). */
int TraceCut(void);
/* The positions of the last point that differs from the standstill after it, in the axes' units. */
void TraceLast(double position[kTraceAxes]);
/* The desired position of axis a now, in increments (from its record in the card's window). */
double TraceIncrements(int axis);
/* The unit name of axis a ("mm", "deg", ...). */
const char* TraceUnit(int axis);
/* The name of axis a from the system data ("A1", "X", ...). */
const char* TraceName(int axis);
/* Writes `csv` (one row per recorded sample from the last one before the move to the first one
 * after it; the sample column counts controller samples from that first row, whose controller
 * sample number the header names: "sample (0 = controller sample N)") and `svg`. 0, or -1 when
 * a file could not be written or nothing was recorded, with the reason in why[size] ("...
 * cannot be written: No space left on device"). */
int TraceWrite(const char* csv, const char* svg, char* why, size_t size);

#ifdef __cplusplus
}
#endif

#endif
