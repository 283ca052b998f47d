/* interrupt: run_task stops what it started. On SIGINT, SIGTERM or SIGHUP the signal handler only
 * notes the signal; the main flow (also while it waits) asks InterruptSignal() and calls
 * InterruptStop(): it brakes the program's axes and what the runs its program started move, stops
 * the task and the tasks of those runs,
 * ends the run by loading the task file again, says what it stopped and where the axes stand, and
 * run_task exits with 128 + the signal's number. A second signal ends run_task at once (its log
 * folder removed). */
#ifndef INTERRUPT_H
#define INTERRUPT_H

#include <stdint.h>

#include "run_tree.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a wait returns when a signal ended it: no exit status of run_task's own (0 to 11). */
enum { kRunInterrupted = 128 };

/* From now on SIGINT, SIGTERM and SIGHUP only note the signal (one that was ignored from the start,
 * as a background job's SIGINT or nohup's SIGHUP, stays ignored). A second one removes
 * `log_file` and its folder and ends run_task by the signal at once. */
void InterruptWatch(const char* log_file);

/* The signal noted, or 0. */
int InterruptSignal(void);

/* The run to stop: its task and files, the controller's axes and the program's (own[a] 1: its
 * motion instructions list axis a; 2: a cam it writes drives it), whether the task was started,
 * and the tree of runs its program started (followed on while it stops). */
typedef struct StoppedRun {
    int32_t task;
    const char* task_file;
    const char* system_file;
    int32_t axes;
    const int* own;
    int started;
    RunTree* tree;
} StoppedRun;

/* After a signal: brakes the program's axes that move or hold elements (and every axis that a run
 * of the tree moves or holds elements on), stops the task and every running task of the tree,
 * loads the task file again (the run ends), brakes what they queued meanwhile, waits (10 s at
 * most) until the braked axes stand and says what it did and where they stand, on standard
 * error. 128 + the signal's number. */
int InterruptStop(const StoppedRun* run);

/* After a time-out: brakes every axis that a run of the tree moves, stops every running task of
 * the tree but the program's (the give-up stops it and ends its run), brakes what they set moving
 * meanwhile, and says where the axes stand, on standard error. */
void TimeOutStop(const StoppedRun* run);

#ifdef __cplusplus
}
#endif

#endif
