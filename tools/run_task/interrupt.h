/* interrupt: run_task stops what it started. On SIGINT, SIGTERM or SIGHUP the signal handler only
 * notes the signal; the main flow (also while it waits) asks InterruptSignal() and calls
 * InterruptStop(): it brakes the program's axes, stops the task and the tasks its program starts,
 * ends the run by loading the task file again, says what it stopped and where the axes stand, and
 * run_task exits with 128 + the signal's number. A second signal ends run_task at once (its log
 * folder removed). */
#ifndef INTERRUPT_H
#define INTERRUPT_H

#include <stdint.h>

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
 * motion instructions list axis a; 2: a cam it writes drives it), whether the task was started. */
typedef struct StoppedRun {
    int32_t task;
    const char* task_file;
    const char* system_file;
    int32_t axes;
    const int* own;
    int started;
} StoppedRun;

/* After a signal: brakes the program's axes that move or hold elements (and the axes that the
 * tasks its program starts move), stops the task and those tasks, loads the task file again (the
 * run ends), brakes what they queued meanwhile, waits (10 s at most) until the braked axes stand
 * and says what it did and where they stand, on standard error. 128 + the signal's number. */
int InterruptStop(const StoppedRun* run);

#ifdef __cplusplus
}
#endif

#endif
