/* run_pace: the pace of run_task's waits for the task's end and for rest: 10 ms between two looks
 * at the controller, with the position recording kept going meanwhile, and the controller that
 * stops answering named once. */
#ifndef RUN_PACE_H
#define RUN_PACE_H

#ifdef __cplusplus
extern "C" {
#endif

/* 10 ms between two looks at the task; while the positions are recorded (`tracing` not 0), the
 * recording is looked at every millisecond so that its next turn starts as soon as one is full.
 * 0, or -1 after saying that the recording could not go on. */
int PauseAndRecord(int tracing);

/* 1 after naming, on standard error, a controller that stopped answering (its board program
 * ended, its run-time stopped, or its samples stood still for 4 s), else 0. Said once. */
int ControllerGone(void);

#ifdef __cplusplus
}
#endif

#endif
