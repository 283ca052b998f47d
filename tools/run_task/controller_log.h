/* controller_log: the controller's log of one run, read once after it through the host library
 * (rdDmesg, which empties it), and the lines run_task judges the run by: the lines about an
 * axis ("A2: ..."), about a task ("Task 1, Line 3: ..."), and the moves a run's end gave up
 * ("... were never started ..."). */
#ifndef CONTROLLER_LOG_H
#define CONTROLLER_LOG_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kLogLines = 128, kLogLineSize = 512 };

typedef struct ControllerLog {
    int read; /* 1 when the log could be read */
    int count;
    char lines[kLogLines][kLogLineSize]; /* without their line ends */
    int shown[kLogLines];                /* 1 once printed */
} ControllerLog;

/* Empties the controller's log, fetched through the file `path`: before a run, so that what the
 * log holds after it belongs to the run. */
void ControllerLogClear(const char* path);

/* Reads the controller's log into *log (through the file `path`, removed again). With
 * `want_text` the log is read again until it holds a line, 2 s at most: a refusal writes its
 * text before it sets the error register, yet a read on a busy machine has come back without it. */
void ControllerLogRead(const char* path, int want_text, ControllerLog* log);

/* The axis a line is about ("A3: ..." is axis 2, after the line's time stamp), or -1. */
int ControllerLogAxis(const char* line);

/* Whether the line is about task `task` ("Task 1, ..."). */
int ControllerLogOfTask(const char* line, int task);

/* Whether the line says that the controller refused an access of task `task` ("Task 1, Line 9:
 * ElCam 1: activation refused, ..."): an access it answered as done all the same. */
int ControllerLogRefused(const char* line, int task);

/* Whether the line says that queued moves were never started (or waited behind a spooler wait)
 * and were given up. */
int ControllerLogNeverStarted(const char* line);

/* Prints the lines about task `task` not yet shown to `to`, each after `prefix`; their count. */
int ControllerLogShowTask(ControllerLog* log, int task, FILE* to, const char* prefix);

/* Prints the lines about no axis and no task not yet shown to `to`, each after `prefix`; their
 * count. */
int ControllerLogShowOthers(ControllerLog* log, FILE* to, const char* prefix);

#ifdef __cplusplus
}
#endif

#endif
