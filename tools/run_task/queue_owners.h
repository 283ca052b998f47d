/* queue_owners: who owns the elements queued in an axis's spooler, read from the copy that the
 * controller publishes in the axis's record in the card's window (each owner once: a task's run or
 * the host), every task's current run, who began each task's run, whose motion each axis
 * executes, and the controller's sample counter. run_task tells by it whether a queue holds only
 * its own run's elements, and follows the runs its program started. */
#ifndef QUEUE_OWNERS_H
#define QUEUE_OWNERS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kQueueOwnersShown = 8, kProgramTasks = 4 };

/* The owners of one axis's queued elements, oldest first. */
typedef struct AxisQueueOwners {
    int count;                       /* owners in task[] and run[] */
    int more;                        /* 1: the queue holds more owners than shown */
    int32_t task[kQueueOwnersShown]; /* 0 to 3, or -1: the host */
    uint32_t run[kQueueOwnersShown];
    uint32_t taskruns[kProgramTasks]; /* the current run of every task */
} AxisQueueOwners;

/* The owners of axis `axis` of the library's card 0 (the session is open) into *q: 0, or -1 when
 * the record cannot be read or no steady copy was had. */
int QueueOwnersOf(int32_t axis, AxisQueueOwners* q);

/* The current run of task `task` (0 to 3) into *run: 0, or -1 when it cannot be read. */
int CurrentRunOf(int32_t task, uint32_t* run);

/* 1 when axis `axis`'s queue holds elements and every one is task `task`'s run `run`'s, 0 when it
 * holds another owner's too (or more than can be told), -1 when it cannot be read. */
int QueueHoldsOnly(int32_t axis, int32_t task, uint32_t run);

/* The owners in q other than the runs mine[t] of the tasks t with mine_set[t] not 0, in words
 * ("the host, an ended run of task 2"), into text[size]: their count (0: none; text empty). */
int OtherOwnersText(const AxisQueueOwners* q, const uint32_t mine[kProgramTasks],
                    const int mine_set[kProgramTasks], char* text, size_t size);

/* Who began each task's last run, as the controller publishes it: a task's run or the host (-1,
 * also the kernel), `started` the run that began; a record whose `started` is not the task's
 * current run tells of a run that has ended. */
typedef struct RunStarters {
    int32_t task[kProgramTasks];
    uint32_t run[kProgramTasks];
    uint32_t started[kProgramTasks];
    uint32_t taskruns[kProgramTasks]; /* the current run of every task */
} RunStarters;

/* The starters (read from axis 0's record) into *s: 0, or -1 when no steady copy was had. */
int RunStartersOf(RunStarters* s);

/* The owner of the motion that axis `axis` executes now into *task and *run: 0 to 3 a task's run,
 * -1 the host, -2 none (at rest, or a coupling drives it). 0, or -1 when it cannot be read. */
int MotionOwnerOf(int32_t axis, int32_t* task, uint32_t* run);

/* The controller's sample counter (0 when it cannot be read). */
uint32_t ControllerSamples(void);

#ifdef __cplusplus
}
#endif

#endif
