/* queue_judgement: what a run left queued on its axes, and by whom. Moves of the program that
 * never ran (the position loop of its axis is open, so they wait in its spooler, or the
 * controller's log says the run's end gave them up) judge a run with open loops; the give-up of a
 * task that did not end stops it and deletes a queue only where it holds nothing but the run's own
 * elements (the owners read from the card's window, queue_owners.h), naming every queue it
 * leaves with its other owners. */
#ifndef QUEUE_JUDGEMENT_H
#define QUEUE_JUDGEMENT_H

#include <stdint.h>

#include "controller_log.h"
#include "rest_judgement.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Open loops, judged by what the controller did with the program's moves: an axis whose loop
 * is open and whose moves never ran is named with the controller's lines (kExitLoopsOpen), and
 * "no axis moved" is said only when none of the program's axes moved; moves given up unstarted
 * on an axis with a closed loop are a note. Else kExitDone. */
int JudgeMovesNeverRun(const char* system_file, const struct RunAxes* ax, ControllerLog* log,
                       int32_t task);

/* A task that did not end (a time-out, a wait for a continue that nothing gives): stopped, its
 * run ended by loading `task_file` anew, and on each of its program's axes (own[a] 1) that
 * stands, the queue deleted when it holds nothing but that run's elements; a queue that holds
 * another owner's elements too is left and named, on standard error. */
void GiveUpRun(const char* system_file, const char* task_file, int32_t task, int32_t axes,
               const int* own);

/* The wait for rest ran out while chains of the program's axes still wait: on each of its axes
 * with a closed loop that stands and waits, the queue is deleted (the wait with it) when it holds
 * nothing but runs of `task`, said on standard error; a queue that holds another owner's elements
 * is left as it is. */
void GiveUpWaitingChains(const char* system_file, int32_t task, const struct RunAxes* ax);

#ifdef __cplusplus
}
#endif

#endif
