/* What the run left queued, and whose it is: the moves of the program that never ran (an open
 * loop, or given up by the run's end), and the give-up of a stopped run that deletes only a queue
 * that holds nothing but its own elements. */
#include "queue_judgement.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "queue_owners.h"
#include "run_exit.h"
#include "run_state.h"
#include "task_info.h"
#include "zmut5.h"

/* Whether a log line that names a task names task `task` ("... of task 1 ..."), or names none. */
static int LineOfTask(const char* line, int32_t task) {
    const char* at = strstr(line, "task ");
    if (at == NULL) return 1;
    char* end = NULL;
    const long t = strtol(at + 5, &end, 10);
    return end != at + 5 && t == task;
}

/* never[a] = 1 for every axis of the program on which moves of this task never ran: the log says
 * its run's end gave them up, or the loop is open and they wait in its spooler. Their count. */
static int MovesNeverRun(const struct RunAxes* ax, const ControllerLog* log, int32_t task,
                         int never[kMaxAxes]) {
    int count = 0;
    for (int32_t a = 0; a < kMaxAxes; ++a) never[a] = a < ax->n && ax->open[a] && ChainPending(a);
    for (int i = 0; i < log->count; ++i) {
        const int a = ControllerLogAxis(log->lines[i]);
        if (a >= 0 && a < ax->n && ax->own[a] == 1 && ControllerLogNeverStarted(log->lines[i]) &&
            LineOfTask(log->lines[i], task))
            never[a] = 1;
    }
    for (int32_t a = 0; a < kMaxAxes; ++a) count += never[a];
    return count;
}

/* The log lines about axis a that say its moves never started, on standard error. */
static void ShowNeverStarted(ControllerLog* log, int32_t a) {
    for (int i = 0; i < log->count; ++i)
        if (ControllerLogAxis(log->lines[i]) == a && ControllerLogNeverStarted(log->lines[i])) {
            fprintf(stderr, "    the controller says: %s\n", log->lines[i]);
            log->shown[i] = 1;
        }
}

/* Moves given up unstarted on axes of the program with a closed loop: noted with the
 * controller's lines (the log cannot tell this run's moves from those of an earlier run of the
 * same task that another run's queueing gave up). */
static void NoteGivenUp(const char* system_file, const struct RunAxes* ax, ControllerLog* log,
                        const int never[kMaxAxes]) {
    for (int32_t a = 0; a < ax->n && a < kMaxAxes; ++a) {
        if (!never[a] || ax->open[a]) continue;
        char name[64], unit[32];
        AxisLabel(system_file, (int)a, name, sizeof name, unit, sizeof unit);
        printf("note: queued moves on axis %d (%s) never started; the controller gave them up:\n",
               (int)a, name);
        for (int i = 0; i < log->count; ++i)
            if (ControllerLogAxis(log->lines[i]) == a && ControllerLogNeverStarted(log->lines[i])) {
                printf("  %s\n", log->lines[i]);
                log->shown[i] = 1;
            }
    }
}

/* Names the axes of the program with an open loop whose moves never ran, and those that moved. */
static void NameNeverRun(const char* system_file, const struct RunAxes* ax, ControllerLog* log,
                         const int never[kMaxAxes], const double dp[kMaxAxes]) {
    fprintf(stderr,
            "run_task: moves of the program never ran; the position loop of an axis is open:\n");
    for (int32_t a = 0; a < ax->n && a < kMaxAxes; ++a) {
        if (!never[a] || !ax->open[a]) continue;
        char name[64], unit[32];
        AxisLabel(system_file, (int)a, name, sizeof name, unit, sizeof unit);
        fprintf(stderr, "  axis %d (%s), whose position loop is open: its moves never ran\n",
                (int)a, name);
        ShowNeverStarted(log, a);
    }
    for (int32_t a = 0; a < ax->n && a < kMaxAxes; ++a) {
        if (never[a] || ax->own[a] != 1 || (!ax->moved[a] && dp[a] == ax->before[a])) continue;
        char name[64], unit[32];
        AxisLabel(system_file, (int)a, name, sizeof name, unit, sizeof unit);
        printf("  axis %d (%s) of the program moved\n", (int)a, name);
    }
}

/* Open loops, judged by what the controller did with the program's moves: an axis whose loop
 * is open and whose moves never ran is named (9), and "no axis moved" is said only when none of
 * the program's axes moved. Else 0. */
int JudgeMovesNeverRun(const char* system_file, const struct RunAxes* ax, ControllerLog* log,
                       int32_t task) {
    int never[kMaxAxes], open = 0, moved = 0, open_never = 0;
    double dp[kMaxAxes], dv[kMaxAxes];
    MovesNeverRun(ax, log, task, never);
    if (ReadAxes(ax->n, dp, dv) != 0) return kExitDone;
    for (int32_t a = 0; a < ax->n && a < kMaxAxes; ++a) {
        open += ax->open[a];
        open_never += ax->open[a] && never[a];
        moved |= dp[a] != ax->before[a] || (ax->own[a] == 1 && ax->moved[a]);
    }
    NoteGivenUp(system_file, ax, log, never);
    if (open == 0 || (moved && open_never == 0)) return kExitDone;
    if (!moved) {
        char list[256] = "";
        for (int32_t a = 0; a < ax->n && a < kMaxAxes; ++a)
            if (ax->open[a])
                snprintf(list + strlen(list), sizeof list - strlen(list), " %d", (int)a);
        fprintf(stderr,
                "run_task: the position loops of axes%s are open: no axis moved (the program's "
                "moves do not run on an axis with an open loop; run without --open-loops to close "
                "them)\n",
                list);
        return kExitLoopsOpen;
    }
    NameNeverRun(system_file, ax, log, never, dp);
    return kExitLoopsOpen;
}

/* A task that did not end is stopped, and its run ended by loading its file anew (a stop only
 * pauses a run): its values go back; what it queued and never started stays for the host, or is
 * deleted where nothing else waits in the queue (GiveUpQueues). */
static void StopTask(int32_t task, const char* file) {
    if (stopcnct(task) == 1 && txbf2(file) == 0)
        fprintf(stderr, "run_task: stopped task %d\n", (int)task);
    else
        fprintf(stderr, "run_task: task %d could not be stopped\n", (int)task);
}

/* The desired velocity of axis a in its unit: 0, or -1 when not read. */
static int ReadVelocity(int32_t a, double* dv) {
    ZmuAxisRecord r;
    memset(&r, 0, sizeof r);
    r.an = a;
    if (rddp(&r) != 1 || rddv(&r) != 1) return -1;
    *dv = r.dv;
    return 0;
}

/* On each axis of the program's motion instructions that stands, its queue is deleted when it
 * holds nothing but the run `own_run` of `task`'s elements; a queue that holds another owner's
 * elements too is left and named. */
static void GiveUpQueues(const char* system_file, int32_t task, uint32_t own_run, int32_t axes,
                         const int* own) {
    int32_t list[kMaxAxes + 1];
    int32_t n = 0;
    uint32_t mine[kProgramTasks] = {0};
    int mine_set[kProgramTasks] = {0};
    if (task >= 0 && task < kProgramTasks) {
        mine[task] = own_run;
        mine_set[task] = 1;
    }
    for (int32_t a = 0; a < axes && a < kMaxAxes; ++a) {
        double dv = 0.0;
        AxisQueueOwners q;
        /* Motion in work runs on. */
        if (own[a] != 1 || ReadVelocity(a, &dv) != 0 || dv != 0.0) continue;
        char name[64], unit[32], others[256];
        AxisLabel(system_file, (int)a, name, sizeof name, unit, sizeof unit);
        if (QueueOwnersOf(a, &q) != 0) {
            fprintf(stderr,
                    "run_task: left the queue of axis %d (%s) as it is: who owns its elements "
                    "cannot be read\n",
                    (int)a, name);
            continue;
        }
        if (OtherOwnersText(&q, mine, mine_set, others, sizeof others) > 0) {
            fprintf(stderr,
                    "run_task: left the queue of axis %d (%s) as it is: it holds queued elements "
                    "of %s too, which a delete would take with it; this run's stay queued\n",
                    (int)a, name, others);
            continue;
        }
        if (q.count > 0)
            fprintf(stderr,
                    "run_task: deleted this run's never-started elements from the queue of axis %d "
                    "(%s)\n",
                    (int)a, name);
        list[1 + n++] = a;
    }
    if (n == 0) return;
    list[0] = n;
    sdels(list);
}

/* Whether every owner of the queue in q is a run of `task`. */
static int OnlyRunsOf(const AxisQueueOwners* q, int32_t task) {
    if (q->more) return 0;
    for (int i = 0; i < q->count; ++i)
        if (q->task[i] != task) return 0;
    return 1;
}

void GiveUpWaitingChains(const char* system_file, int32_t task, const struct RunAxes* ax) {
    int32_t list[kMaxAxes + 1];
    int32_t n = 0;
    for (int32_t a = 0; a < ax->n && a < kMaxAxes; ++a) {
        double dv = 0.0;
        AxisQueueOwners q;
        if (ax->own[a] != 1 || ax->open[a] || !ChainPending(a)) continue;
        if (ReadVelocity(a, &dv) != 0 || dv != 0.0 || QueueOwnersOf(a, &q) != 0 ||
            !OnlyRunsOf(&q, task))
            continue;
        char name[64], unit[32];
        AxisLabel(system_file, (int)a, name, sizeof name, unit, sizeof unit);
        fprintf(stderr,
                "run_task: deleted the waiting chain of axis %d (%s): it held nothing but "
                "task %d's elements\n",
                (int)a, name, (int)task);
        list[1 + n++] = a;
    }
    if (n == 0) return;
    list[0] = n;
    sdels(list);
}

void GiveUpRun(const char* system_file, const char* task_file, int32_t task, int32_t axes,
               const int* own) {
    uint32_t own_run = 0;
    const int known = CurrentRunOf(task, &own_run) == 0;
    StopTask(task, task_file);
    if (known) GiveUpQueues(system_file, task, own_run, axes, own);
}
