/* run_task: runs a compiled task on a controller card through libzmut5.so.
 *
 *   run_task [--open-loops] SYSTEM.DAT TASKFILE [SECONDS [TRACE]]
 *
 * Starts the session (InitZmuSystem4 sends SYSTEM.DAT when the controller has none), downloads
 * TASKFILE with txbf2 (the task number comes from the file's header), closes the position loops
 * of the axes the program moves (the axes its motion instructions list; --open-loops leaves them
 * as they are), starts the task and waits for its end: its state turns from running to stopped.
 * It then prints CI 0 to 9 and CD 0 to 9. A task that stops with an error makes the program
 * print the error number, its causes and the source line, and end with 4.
 *
 * With TRACE the controller records the positions of axes 0 to 2 in every sample while the task
 * runs (path_trace.h); the program prints where the axes ended, in their units and in
 * increments, and writes TRACE.csv and TRACE.svg.
 *
 * The host library searches every card for a running controller; ZMU_VCARDS narrows the search
 * to a list of virtual card numbers (ZMU_VCARDS=5).
 *
 * Exit status: 0 done; 1 the session does not start; 2 a bad command line, or the download or
 * start fails; 3 the task did not end within SECONDS (default 20); 4 the task stopped with an
 * error. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "../common/example_cli.h"
#include "path_trace.h"
#include "task_info.h"
#include "zmut5.h"

enum { kCard = 0, kRunning = 1 };

static const char kUsage[] = "usage: run_task [--open-loops] SYSTEM.DAT TASKFILE [SECONDS [TRACE]]\n";

static const char kHelp[] =
    "Runs a compiled task (kvcc's .CNC file) on the controller through libzmut5.so: starts the\n"
    "session with SYSTEM.DAT, downloads TASKFILE, closes the loops of the axes the program moves,\n"
    "starts the task and waits for its end (at most SECONDS, default 20), then prints CI and CD\n"
    "0 to 9.\n"
    "  --open-loops  leave the position loops as they are\n"
    "  TRACE         record axes 0 to 2 in every sample; write TRACE.csv and TRACE.svg\n"
    "The library takes the first card with a running controller; ZMU_VCARDS=N narrows the search\n"
    "to virtual card N. Exit: 0 done, 1 no session, 2 bad command line or download, 3 time-out,\n"
    "4 the task stopped with an error.\n";

static double Seconds(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static void Nap(long microseconds) {
    struct timespec nap = {0, microseconds * 1000};
    nanosleep(&nap, NULL);
}

/* Closes the loops of the axes that the task file's motion instructions list and the controller
 * has. 1 done (or nothing to close), else the library's result. */
static int32_t CloseLoops(const char* task_file, int32_t controller_axes) {
    int32_t used[26];
    int32_t list[27];
    const int count = TaskAxesOfFile(task_file, used);
    int32_t n = 0;
    for (int i = 0; i < count; ++i)
        if (used[i] < controller_axes) list[1 + n++] = used[i];
    if (n == 0) return 1;
    list[0] = n;
    printf("closing the loops of %d axes:", (int)n);
    for (int i = 1; i <= n; ++i) printf(" %d", (int)list[i]);
    printf("\n");
    return cl(list);
}

/* The task's error with its causes and the source line where it stopped. */
static void ReportTaskError(const char* task_file, int32_t task, const ZmuTaskStatus* s) {
    char causes[512], line[512];
    TaskErrorText(s->error, causes, sizeof causes);
    fprintf(stderr, "run_task: task %d stopped with error %d (%s) in line %d\n", (int)task,
            (int)s->error, causes, (int)s->error_line);
    if (TaskSourceLine(task_file, s->error_line, line, sizeof line) == 0)
        fprintf(stderr, "  %d: %s\n", (int)s->error_line, line);
}

/* Waits until the task is no longer running. 0 ended, 3 time-out. */
static int WaitForTheEnd(int32_t task, double limit, ZmuTaskStatus* s) {
    const double end = Seconds() + limit;
    for (;;) {
        memset(s, 0, sizeof *s);
        if (rdcncts(task, s) == 1 && (s->run_state & 1) != kRunning) return 0;
        if (Seconds() > end) return 3;
        Nap(10 * 1000);
    }
}

/* Where the traced axes ended, in their units and in increments; then TRACE.csv and .svg. */
static int ReportTrace(const char* trace) {
    char csv[4096], svg[4096];
    double reached[kTraceAxes];
    const double end = Seconds() + 5.0;
    while (!TraceComplete() && Seconds() < end) Nap(10 * 1000);
    if (!TraceComplete() || TraceRead() != 0) {
        fprintf(stderr, "run_task: the position recording could not be read\n");
        return 2;
    }
    TraceLast(reached);
    for (int a = 0; a < kTraceAxes; ++a)
        printf("  axis %d (%s) reached %.4f %s = dp %.0f increments\n", a, TraceName(a), reached[a],
               TraceUnit(a), TraceIncrements(a));
    snprintf(csv, sizeof csv, "%s.csv", trace);
    snprintf(svg, sizeof svg, "%s.svg", trace);
    if (TraceWrite(csv, svg) != 0) {
        fprintf(stderr, "run_task: the trace could not be written to %s\n", csv);
        return 2;
    }
    printf("path written to %s and %s\n", csv, svg);
    return 0;
}

/* CI 0 to 9 and CD 0 to 9, the common variables a program reports through. */
static void PrintVariables(void) {
    int32_t ci[100];
    double cd[100];
    if (rdci(100, ci) != 1 || rdcd(100, cd) != 1) return;
    for (int i = 0; i < 10; ++i) printf("  CI[%d] = %6d   CD[%d] = %.6f\n", i, (int)ci[i], i, cd[i]);
}

struct Options {
    int open_loops;
    const char* system_file;
    const char* task_file;
    double limit;
    const char* trace;
};

/* 0, or 2 after a message naming what is wrong. */
static int Parse(int argc, char** argv, struct Options* o) {
    const char* words[4] = {NULL, NULL, NULL, NULL};
    int n = 0;
    memset(o, 0, sizeof *o);
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--open-loops") == 0) o->open_loops = 1;
        else if (argv[i][0] == '-' && argv[i][1] != '\0')
            return ExampleBadArgument("run_task", kUsage, "unknown option", argv[i]);
        else if (n == 4)
            return ExampleBadArgument("run_task", kUsage, "one argument too many", argv[i]);
        else words[n++] = argv[i];
    }
    if (n < 2) return ExampleBadArgument("run_task", kUsage, "SYSTEM.DAT and TASKFILE are needed", NULL);
    o->system_file = words[0];
    o->task_file = words[1];
    o->limit = 20.0;
    if (words[2] != NULL) {
        char* end = NULL;
        o->limit = strtod(words[2], &end);
        if (end == words[2] || *end != '\0' || !(o->limit > 0.0))
            return ExampleBadArgument("run_task", kUsage, "SECONDS is no positive number", words[2]);
    }
    o->trace = words[3];
    return 0;
}

/* Download, loops and start. 0, or the exit status after a message. */
static int Prepare(const struct Options* o, int32_t task, int32_t controller_axes) {
    int32_t status = txbf2(o->task_file);
    if (status != 0) {
        txbfErrorReport(o->task_file, status);
        fprintf(stderr, "run_task: download of %s failed: status %d\n", o->task_file, (int)status);
        return 2;
    }
    printf("downloaded %s into task %d\n", o->task_file, (int)task);
    if (!o->open_loops && (status = CloseLoops(o->task_file, controller_axes)) != 1) {
        fprintf(stderr, "run_task: the loops did not close: result %d\n", (int)status);
        return 2;
    }
    if (o->trace && TraceStart() != 1) {
        fprintf(stderr, "run_task: the position recording did not start\n");
        return 2;
    }
    if (startcnct(task) != 1) {
        fprintf(stderr, "run_task: start of task %d failed\n", (int)task);
        return 2;
    }
    printf("task %d started\n", (int)task);
    return 0;
}

int main(int argc, char** argv) {
    if (ExampleWantsHelp(argc, argv)) return ExampleHelp(kUsage, kHelp);
    setvbuf(stdout, NULL, _IOLBF, 0); /* progress and errors in the order they happen */
    struct Options o;
    int rc = Parse(argc, argv, &o);
    if (rc != 0) return rc;

    ZmuAxisRecord axes[26];
    ZmuOsInfo info;
    int32_t model = 0, cards = 0;
    memset(axes, 0, sizeof axes);
    const int32_t status = InitZmuSystem4(axes, &info, 0, o.system_file, &model, &cards);
    if (status != 0) {
        InitZmuErrorReport(status);
        ExampleSessionHint("run_task", status);
        return 1;
    }
    printf("session: %.40s, %d axes, system data %s\n", info.revision, (int)info.axes,
           info.sysdata_loaded ? "already loaded" : "sent by the session start");

    const int32_t task = TaskNumberOfFile(o.task_file);
    if (o.trace && TraceBegin(kCard, o.system_file) != 0) {
        fprintf(stderr, "run_task: no axis records or units for the trace\n");
        ZmuClose();
        return 2;
    }
    if ((rc = Prepare(&o, task, info.axes)) != 0) {
        ZmuClose();
        return rc;
    }
    ZmuTaskStatus s;
    if (WaitForTheEnd(task, o.limit, &s) != 0) {
        fprintf(stderr, "run_task: task %d did not end within %g s (line %d)\n", (int)task, o.limit,
                (int)s.line);
        ZmuClose();
        return 3;
    }
    if (s.error != 0) {
        ReportTaskError(o.task_file, task, &s);
        ZmuClose();
        return 4;
    }
    printf("task %d done\n", (int)task);
    rc = o.trace ? ReportTrace(o.trace) : (PrintVariables(), 0);
    ZmuClose();
    return rc;
}
