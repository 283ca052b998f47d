/* How run_task stops what it started: the signals it notes, the brake, the stop of the tasks and
 * the end of the run. */
#include "interrupt.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "queue_owners.h"
#include "run_tree.h"
#include "run_state.h"
#include "task_info.h"
#include "zmut5.h"
#include "../common/wall_clock.h"

enum { kAxes = 26, kRunning = 1 };

/* ---- The signals ---- */

static volatile sig_atomic_t g_signal = 0;
static char g_log_file[4096], g_log_folder[4096];
static const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
static const char* const kSignalNames[] = {
    [SIGINT] = "SIGINT", [SIGTERM] = "SIGTERM", [SIGHUP] = "SIGHUP"};

/* The first signal is noted for the main flow; a second one removes the log and its folder with
 * calls that a signal handler may make and ends run_task by the signal. */
static void NoteSignal(int sig) {
    if (g_signal == 0) {
        g_signal = sig;
        return;
    }
    unlink(g_log_file);
    rmdir(g_log_folder);
    signal(sig, SIG_DFL);
    raise(sig);
}

void InterruptWatch(const char* log_file) {
    snprintf(g_log_file, sizeof g_log_file, "%s", log_file);
    snprintf(g_log_folder, sizeof g_log_folder, "%s", log_file);
    char* slash = strrchr(g_log_folder, '/');
    if (slash != NULL) *slash = '\0';
    for (size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i) {
        struct sigaction action;
        /* A signal ignored from the start (a background job's SIGINT, nohup's SIGHUP) stays so. */
        if (sigaction(kEndingSignals[i], NULL, &action) == 0 && action.sa_handler == SIG_IGN)
            continue;
        memset(&action, 0, sizeof action);
        action.sa_handler = NoteSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(kEndingSignals[i], &action, NULL);
    }
}

int InterruptSignal(void) {
    return g_signal;
}

/* ---- The axes ---- */

/* The desired position and velocity of axis a in its units: 0, or -1 when not read. */
static int ReadAxis(int32_t a, double* dp, double* dv) {
    ZmuAxisRecord r;
    memset(&r, 0, sizeof r);
    r.an = a;
    if (rddp(&r) != 1) return -1;
    *dp = r.dp;
    if (rddv(&r) != 1) return -1;
    *dv = r.dv;
    return 0;
}

/* The runs that are this run's to stop: the tree of runs its program started, as it stands when
 * the stop begins, and the latest run of each of its tasks (for naming other owners). */
struct Mine {
    const RunTree* tree;
    uint32_t run[kProgramTasks];
    int set[kProgramTasks];
    int32_t line[kProgramTasks]; /* each task's line, and whether it ran, before the brake (a */
    int running[kProgramTasks];  /* brake clears the line that a task's element in work set) */
};

static int32_t LineOf(int32_t task, int* runs) {
    ZmuTaskStatus s;
    memset(&s, 0, sizeof s);
    *runs = rdcncts(task, &s) == 1 && (s.run_state & 1) == kRunning;
    return s.line;
}

static void FindMine(const StoppedRun* r, struct Mine* m) {
    memset(m, 0, sizeof *m);
    RunTreeFollow(r->tree);
    m->tree = r->tree;
    RunTreeLatest(r->tree, m->run, m->set);
    for (int32_t t = 0; t < kProgramTasks; ++t) m->line[t] = LineOf(t, &m->running[t]);
}

/* 1 when the queue of axis a holds an element of a run of the tree. */
static int QueueHoldsMine(int32_t a, const struct Mine* m) {
    AxisQueueOwners q;
    if (QueueOwnersOf(a, &q) != 0) return 0;
    for (int i = 0; i < q.count; ++i)
        if (RunTreeHas(m->tree, q.task[i], q.run[i])) return 1;
    return 0;
}

/* 1 when a run of the tree moves axis a, or its queue holds one of their elements. */
static int HoldsMine(int32_t a, const struct Mine* m) {
    return RunTreeMoves(m->tree, a) || QueueHoldsMine(a, m);
}

/* The axes to brake. After a signal: the program's own that move, hold elements or wait, and any
 * other axis that a run of the tree moves or holds elements on (a task the program started, a
 * computed axis list). After a time-out: every axis that a run of the tree moves (a queue that
 * stands is left to the give-up). A cam's slave stands when its master does. Their count. */
static int AxesToBrake(const StoppedRun* r, const struct Mine* m, int timeout, int brake[kAxes]) {
    int n = 0;
    for (int32_t a = 0; a < r->axes && a < kAxes; ++a) {
        double dp = 0.0, dv = 0.0;
        const int moves = ReadAxis(a, &dp, &dv) == 0 && dv != 0.0;
        if (timeout)
            brake[a] = moves && RunTreeMoves(m->tree, a);
        else
            brake[a] =
                r->own[a] != 2 && (moves || ChainPending(a)) && (r->own[a] == 1 || HoldsMine(a, m));
        n += brake[a];
    }
    return n;
}

/* Brakes the axes in brake[] with the host's stop (it empties each spooler) and says so, naming
 * the other owners whose queued elements went with it. */
static void Brake(const StoppedRun* r, const struct Mine* m, const int brake[kAxes],
                  const char* how) {
    int32_t list[kAxes + 1];
    char others[kAxes][256];
    int32_t n = 0;
    for (int32_t a = 0; a < r->axes && a < kAxes; ++a) {
        if (!brake[a]) continue;
        AxisQueueOwners q;
        others[a][0] = '\0';
        if (QueueOwnersOf(a, &q) == 0)
            OtherOwnersText(&q, m->run, m->set, others[a], sizeof others[a]);
        list[1 + n++] = a;
    }
    if (n == 0) return;
    list[0] = n;
    const int ok = js(list) == 1;
    for (int32_t a = 0; a < r->axes && a < kAxes; ++a) {
        if (!brake[a]) continue;
        char name[64], unit[32];
        AxisLabel(r->system_file, (int)a, name, sizeof name, unit, sizeof unit);
        if (!ok)
            fprintf(stderr, "  axis %d (%s) could not be braked\n", (int)a, name);
        else if (others[a][0] != '\0')
            fprintf(stderr,
                    "  braked axis %d (%s)%s; its spooler was emptied, with the queued elements of "
                    "%s\n",
                    (int)a, name, how, others[a]);
        else
            fprintf(stderr, "  braked axis %d (%s)%s; its spooler was emptied\n", (int)a, name,
                    how);
    }
}

/* ---- The tasks ---- */

/* Stops the program's task and ends its run by loading its file again (a stop only pauses a
 * run). */
static void StopProgramTask(const StoppedRun* r, const struct Mine* m) {
    const int own = r->task >= 0 && r->task < kProgramTasks;
    if (stopcnct(r->task) == 1 && txbf2(r->task_file) == 0)
        fprintf(stderr, "  stopped task %d (%s in line %d) and ended its run: %s loaded again\n",
                (int)r->task, own && m->running[r->task] ? "running" : "standing",
                own ? (int)m->line[r->task] : 0, r->task_file);
    else
        fprintf(stderr, "  task %d could not be stopped\n", (int)r->task);
}

/* After a signal the program's task as above (after a time-out the give-up does that); then every
 * other task whose current run is one of the tree's and runs. */
static void StopTasks(const StoppedRun* r, const struct Mine* m, int timeout) {
    if (!timeout) StopProgramTask(r, m);
    for (int i = 1; i < m->tree->n; ++i) {
        const int32_t t = m->tree->task[i];
        int runs = 0;
        LineOf(t, &runs);
        if (t == r->task || !runs || RunTreeUnended(m->tree, i) != i) continue;
        char by[64] = "the program";
        if (m->tree->by[i] != r->task)
            snprintf(by, sizeof by, "task %d (a run the program started)", (int)m->tree->by[i]);
        if (stopcnct(t) == 1)
            fprintf(stderr, "  stopped task %d in line %d, which %s started\n", (int)t,
                    (int)m->line[t], by);
        else
            fprintf(stderr, "  task %d, which %s started, could not be stopped\n", (int)t, by);
    }
}

/* ---- Where the axes stand ---- */

/* Waits until the controller's sample counter is `count` past `from` (1 s at most). */
static void WaitForSamples(uint32_t from, uint32_t count) {
    for (int i = 0; i < 1000 && ControllerSamples() - from < count; ++i) Nap(1000);
}

/* Waits until every axis in brake[] stands (velocity 0, position unchanged in 3 looks 10 ms
 * apart), 10 s at most; *samples: the controller's samples from `from` to the first still look. 1
 * when they stand. */
static int WaitForStandstill(const StoppedRun* r, const int brake[kAxes], uint32_t from,
                             uint32_t* samples) {
    double last[kAxes] = {0};
    const double end = Seconds() + 10.0;
    int still = 0;
    uint32_t first_still = 0;
    while (Seconds() < end) {
        const uint32_t now = ControllerSamples();
        int moving = 0;
        for (int32_t a = 0; a < r->axes && a < kAxes; ++a) {
            double dp = 0.0, dv = 0.0;
            if (!brake[a] || ReadAxis(a, &dp, &dv) != 0) continue;
            moving |= dv != 0.0 || dp != last[a];
            last[a] = dp;
        }
        if (moving)
            still = 0;
        else if (still++ == 0)
            first_still = now;
        if (still >= 3) {
            *samples = first_still - from;
            return 1;
        }
        Nap(10 * 1000);
    }
    return 0;
}

/* Where the braked axes and the program's other axes stand, on standard error. */
static void SayWhereAxesStand(const StoppedRun* r, const int brake[kAxes], int stood,
                              uint32_t samples) {
    int32_t us = 0;
    const double sample = rdSampleTime(&us) == 1 && us > 0 ? us * 1e-6 : 0.001;
    for (int32_t a = 0; a < r->axes && a < kAxes; ++a) {
        double dp = 0.0, dv = 0.0;
        if ((!brake[a] && r->own[a] == 0) || ReadAxis(a, &dp, &dv) != 0) continue;
        char name[64], unit[32];
        AxisLabel(r->system_file, (int)a, name, sizeof name, unit, sizeof unit);
        if (dv != 0.0)
            fprintf(stderr, "  axis %d (%s) still moves at %.3f %s/s, at %.4f %s\n", (int)a, name,
                    dv, unit, dp, unit);
        else if (brake[a] && stood)
            fprintf(stderr,
                    "  axis %d (%s) is at rest at %.4f %s, %u controller samples (%.3f s) after "
                    "the brake\n",
                    (int)a, name, dp, unit, (unsigned)samples, samples * sample);
        else
            fprintf(stderr, "  axis %d (%s) stands at %.4f %s\n", (int)a, name, dp, unit);
    }
}

/* Brakes what the tree moves, stops its tasks, brakes again what they queued or set moving
 * meanwhile, and says where the axes stand. */
static void StopTheTree(const StoppedRun* r, int timeout) {
    struct Mine m;
    int brake[kAxes] = {0}, again[kAxes] = {0};
    FindMine(r, &m);
    const uint32_t from = ControllerSamples();
    AxesToBrake(r, &m, timeout, brake);
    Brake(r, &m, brake, "");
    const uint32_t braked = ControllerSamples();
    StopTasks(r, &m, timeout);
    /* What the tasks queued or set moving between the brake and their stop, once the controller
     * has published the owners after the brake. */
    WaitForSamples(braked, 2);
    for (int32_t a = 0; a < r->axes && a < kAxes; ++a) {
        again[a] = r->own[a] != 2 && (timeout ? RunTreeMoves(m.tree, a) : HoldsMine(a, &m));
        brake[a] |= again[a];
    }
    Brake(r, &m, again, " again (the stopped tasks had queued on it)");
    uint32_t samples = 0;
    const int stood = WaitForStandstill(r, brake, from, &samples);
    SayWhereAxesStand(r, brake, stood, samples);
}

int InterruptStop(const StoppedRun* r) {
    const int sig = g_signal;
    const char* name =
        sig > 0 && sig < (int)(sizeof kSignalNames / sizeof kSignalNames[0]) && kSignalNames[sig]
            ? kSignalNames[sig]
            : "a signal";
    if (!r->started) {
        fprintf(stderr,
                "run_task: interrupted by %s before the task started: nothing to stop (exit status "
                "%d)\n",
                name, 128 + sig);
        return 128 + sig;
    }
    fprintf(stderr, "run_task: interrupted by %s: stopping what the run started\n", name);
    StopTheTree(r, 0);
    fprintf(stderr, "run_task: interrupted by %s: stopped what the run started (exit status %d)\n",
            name, 128 + sig);
    return 128 + sig;
}

void TimeOutStop(const StoppedRun* r) {
    fprintf(stderr, "run_task: the time-out: stopping what the run started\n");
    StopTheTree(r, 1);
}
