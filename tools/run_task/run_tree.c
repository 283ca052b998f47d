/* The tree of runs, followed from the controller's publication. */
#include "run_tree.h"

#include <string.h>

#include "../common/wall_clock.h"

/* 1 when the run was added; a full tree keeps that it missed one. */
static int Add(RunTree* t, int32_t task, uint32_t run, int32_t by) {
    if (RunTreeHas(t, task, run)) return 0;
    if (t->n >= kTreeRuns) {
        t->full = 1;
        return 0;
    }
    t->task[t->n] = task;
    t->run[t->n] = run;
    t->by[t->n] = by;
    t->n += 1;
    return 1;
}

int RunTreeBegin(RunTree* t, int32_t task, uint32_t before, int startup_task0) {
    memset(t, 0, sizeof *t);
    t->startup_task0 = startup_task0;
    RunStarters s;
    const double end = Seconds() + 1.0;
    while (Seconds() < end) {
        /* The start ended the task's run before and began the next one: the host's record of a
         * run after `before` (the run counted at the start may show a sample before its record). */
        if (RunStartersOf(&s) == 0 && (int32_t)(s.started[task] - before) > 0 &&
            s.task[task] == -1) {
            Add(t, task, s.started[task], -1);
            return 0;
        }
        Nap(1000);
    }
    uint32_t run = 0;
    CurrentRunOf(task, &run);
    Add(t, task, run, -1);
    return -1;
}

void RunTreeFollow(RunTree* t) {
    RunStarters s;
    if (RunStartersOf(&s) != 0) return;
    for (int added = 1; added;) {
        added = 0;
        for (int32_t k = 0; k < kProgramTasks; ++k) {
            /* A run that has ended meanwhile counts too: a handler that started a worker and
             * ended is the worker's link to the tree. Not a task-0 start-up program. */
            if (k == 0 && t->startup_task0) continue;
            if (!RunTreeHas(t, s.task[k], s.run[k])) continue;
            added |= Add(t, k, s.started[k], s.task[k]);
        }
    }
}

int RunTreeHas(const RunTree* t, int32_t task, uint32_t run) {
    for (int i = 0; i < t->n; ++i)
        if (t->task[i] == task && t->run[i] == run) return 1;
    return 0;
}

int RunTreeUnended(const RunTree* t, int from) {
    RunStarters s;
    if (RunStartersOf(&s) != 0) return -1;
    for (int i = from; i < t->n; ++i)
        if (s.taskruns[t->task[i]] == t->run[i]) return i;
    /* Runs the full tree could not hold are not known to have ended: the last one stands for them.
     */
    return t->full && t->n > from ? t->n - 1 : -1;
}

int RunTreeMoves(const RunTree* t, int32_t axis) {
    int32_t task = 0;
    uint32_t run = 0;
    return MotionOwnerOf(axis, &task, &run) == 0 && RunTreeHas(t, task, run);
}

void RunTreeLatest(const RunTree* t, uint32_t runs[kProgramTasks], int set[kProgramTasks]) {
    memset(set, 0, sizeof(int) * kProgramTasks);
    for (int i = 0; i < t->n; ++i) {
        runs[t->task[i]] = t->run[i];
        set[t->task[i]] = 1;
    }
}
