/* run_tree: the tree of runs that run_task answers for: its program's run, the runs that run
 * started, the runs those started (a handler's included), followed from what the controller
 * publishes (who began each task's run, whose motion each axis executes), not from the program's
 * text. The start-up program that task 0 runs when no handler was downloaded is no part of it. */
#ifndef RUN_TREE_H
#define RUN_TREE_H

#include <stdint.h>

#include "queue_owners.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kTreeRuns = 64 };

typedef struct RunTree {
    int n; /* runs in the tree; the first is the program's */
    int32_t task[kTreeRuns];
    uint32_t run[kTreeRuns];
    int32_t by[kTreeRuns]; /* the task whose run began it (-1: run_task, the program's run) */
    int startup_task0;     /* no handler: what task 0 runs is the start-up program */
    int full;              /* a run began that the full tree could not hold: the tree has
                              not ended until run_task's time-out */
} RunTree;

/* The tree of the program's run: task `task`'s run that the host's start after `before` (the
 * task's current run before it) began, read from the controller (1 s at most). 0, or -1 when the
 * controller publishes no such run (the tree then holds the task's current run). */
int RunTreeBegin(RunTree* t, int32_t task, uint32_t before, int startup_task0);

/* Adds every current run that a run of the tree began, and the runs those began. */
void RunTreeFollow(RunTree* t);

/* 1 when run `run` of task `task` is one of the tree's. */
int RunTreeHas(const RunTree* t, int32_t task, uint32_t run);

/* The first run of the tree from index `from` on that has not ended (its task counts it still
 * as its current run, running or stopped): its index, or -1. A full tree (runs that start each
 * other without end) has the index of its last run while it lasts. */
int RunTreeUnended(const RunTree* t, int from);

/* 1 when a run of the tree moves axis `axis` now (its element in work, a jog included). */
int RunTreeMoves(const RunTree* t, int32_t axis);

/* The latest run of each task in the tree (set[t] 0: none), for naming other owners. */
void RunTreeLatest(const RunTree* t, uint32_t runs[kProgramTasks], int set[kProgramTasks]);

#ifdef __cplusplus
}
#endif

#endif
