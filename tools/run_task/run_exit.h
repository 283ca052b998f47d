/* run_exit: the exit statuses of run_task, which the judgements of a run return; run_task's
 * --help gives each its text. */
#ifndef RUN_EXIT_H
#define RUN_EXIT_H

/* The exit statuses. */
enum RunExit {
    kExitDone = 0,
    kExitNoSession = 1,
    kExitBadCall = 2,
    kExitTimeOut = 3,
    kExitTaskError = 4,
    kExitMotionError = 5,
    kExitEndlessWait = 6,
    kExitRecording = 7,
    kExitStillMoving = 8,
    kExitLoopsOpen = 9,
    kExitChainWaits = 10,
    kExitBoardGone = 11,
    kExitStatuses
};

#endif
