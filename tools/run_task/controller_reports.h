/* controller_reports: what the controller reports about a run, read after its end and said in
 * its words: a task's error with its causes, its source line and the controller's own reason from
 * its log; the motion errors of the error register and the log (a refused move, a path brought to
 * rest, a cam's slave braked, a refused cam access answered as done), lines about axes the
 * program never moved as notes; the controller-wide values a bad end ran under that the program
 * never wrote (TRTVL, TROVR, TU, inch), with who may hold them; and inch after a G70. */
#ifndef CONTROLLER_REPORTS_H
#define CONTROLLER_REPORTS_H

#include <stdint.h>

#include "controller_log.h"
#include "rest_judgement.h"
#include "zmut5.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The controller-wide values every program's path runs under: TRTVL, TROVR, TU and PU. */
enum { kWideValues = 4 };

/* The task's error with its causes, the source line where it stopped (from the source beside
 * `task_file`) and the controller's own reason from its log, on standard error. */
void ReportTaskError(const char* task_file, int32_t task, const ZmuTaskStatus* s,
                     ControllerLog* log);

/* After the run, with the error register `reg`: kExitDone when nothing counts against the
 * program, else kExitMotionError after the register and the log's lines not shown yet. A line
 * about the slave of a cam it wrote (own[a] 2) and a refusal of its task's access count with or
 * without the register; lines about axes it never moved and lines about a task outside the run's
 * tree (tree[t] 0, "Task 3, ...") are notes. */
int ReportControllerErrors(int32_t reg, ControllerLog* log, const int own[kMaxAxes], int32_t task,
                           const int tree[4]);

/* The controller-wide values before the run (NAN when unread). */
void ReadWideValues(double values[kWideValues]);

/* A run that ended with a brake, a motion error or an axis still moving under a controller-wide
 * value that its program never wrote: the value named, with who may hold it (`before`: the values
 * before the run). */
void NameForeignValues(const char* task_file, int32_t task, const double before[kWideValues]);

/* After a G70 (of this program or an earlier one) the controller takes path positions in inch:
 * said. */
void NamePathUnit(void);

#ifdef __cplusplus
}
#endif

#endif
