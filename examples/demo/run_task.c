/* run_task: runs a compiled task on the selected controller card through libzmut5.so.
 *
 *   run_task SYSTEM.DAT TASKFILE [SECONDS [TRACE]]
 *
 * Starts the session (InitZmuSystem4 sends SYSTEM.DAT when the controller has none), downloads
 * TASKFILE with txbf2 (the task number comes from the file's header), starts the task with
 * command 57 and watches the shared user variables: when CI 0 turns 1 the program prints
 * CI 1 to 20 and CD 1 to 19 and ends. The CI and CD areas are read straight from the card's
 * window, as every host program may.
 *
 * With TRACE the program traces the desired positions of axes 0 to 2 while the task runs (one
 * row per controller sample, from the axis records in the window; path_trace.h), and when CI 0
 * turns 1 it prints the reached positions and writes TRACE.csv and TRACE.svg instead.
 *
 * Exit status: 0 done; 1 the session does not start; 2 the download or start fails; 3 the task
 * did not finish within SECONDS (default 20). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "path_trace.h"
#include "zmut5.h"

enum { kStartTask = 57, kCloseLoop = 31, kCard = 0 };

static int32_t TaskOfFile(const char* path) {
    FILE* f = fopen(path, "rb");
    int32_t task = -1;
    if (f) {
        if (fread(&task, sizeof task, 1, f) != 1) task = -1;
        fclose(f);
    }
    return task;
}

static double Seconds(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

/* Closes the position loops of the traced axes (command 31 with the axis list), so that they
 * follow the path the task gives them. */
static int32_t CloseLoops(void) {
    int32_t status = zrMXI_TxWaitCommand(kCard);
    if (status != 0) return status;
    zrMXI_RstMxiPtrs(kCard);
    int32_t count = kTraceAxes;
    zrMXI_LongToLink(kCard, &count);
    for (int32_t a = 0; a < kTraceAxes; ++a) zrMXI_LongToLink(kCard, &a);
    zrMXI_OpCodeToLink(kCard, kCloseLoop);  /* no echo: done when the mailbox is free again */
    return zrMXI_TxWaitCommand(kCard);
}

/* The reached positions, then TRACE.csv and TRACE.svg. */
static int ReportTrace(const char* trace) {
    double reached[kTraceAxes];
    char csv[4096], svg[4096];
    TraceSample();
    TraceLast(reached);
    for (int a = 0; a < kTraceAxes; ++a) printf("  axis %d reached dp = %.3f\n", a, reached[a]);
    snprintf(csv, sizeof csv, "%s.csv", trace);
    snprintf(svg, sizeof svg, "%s.svg", trace);
    if (TraceWrite(csv, svg) != 0) {
        fprintf(stderr, "run_task: the trace could not be written to %s\n", csv);
        return 2;
    }
    printf("path written to %s and %s\n", csv, svg);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: run_task SYSTEM.DAT TASKFILE [SECONDS]\n");
        return 2;
    }
    const char* system_file = argv[1];
    const char* task_file = argv[2];
    const double limit = argc > 3 ? atof(argv[3]) : 20.0;
    const char* trace = argc > 4 ? argv[4] : NULL;

    ZmuAxisRecord axes[26];
    ZmuOsInfo info;
    int32_t model = 0, cards = 0;
    memset(axes, 0, sizeof axes);
    int32_t status = InitZmuSystem4(axes, &info, 0, system_file, &model, &cards);
    if (status != 0) {
        InitZmuErrorReport(status);
        fprintf(stderr, "run_task: the session did not start: status %d\n", (int)status);
        return 1;
    }
    printf("session: %.40s, %d axes, system data %s\n", info.revision, (int)info.axes,
           info.sysdata_loaded ? "already loaded" : "sent by the session start");

    int32_t task = TaskOfFile(task_file);
    status = txbf2(task_file);
    if (status != 0) {
        txbfErrorReport(task_file, status);
        fprintf(stderr, "run_task: download of %s failed: status %d\n", task_file, (int)status);
        ZmuClose();
        return 2;
    }
    printf("downloaded %s into task %d\n", task_file, (int)task);

    int32_t* ci = NULL;
    double* cd = NULL;
    zrMXI_GetpCI(kCard, &ci);
    zrMXI_GetpCD(kCard, &cd);
    if (!ci || !cd) {
        fprintf(stderr, "run_task: no user-variable areas on the card\n");
        ZmuClose();
        return 2;
    }
    ci[0] = 0;
    if (trace && TraceBegin(kCard) != 0) {
        fprintf(stderr, "run_task: no axis records on the card\n");
        ZmuClose();
        return 2;
    }

    if (trace && (status = CloseLoops()) != 0) {
        fprintf(stderr, "run_task: the loops of the traced axes did not close: status %d\n", (int)status);
        ZmuClose();
        return 2;
    }
    status = zrMXI_TxWaitCommand(kCard);
    if (status == 0) {
        zrMXI_RstMxiPtrs(kCard);
        zrMXI_LongToLink(kCard, &task);
        status = zrMXI_OpCodeToLinkW(kCard, kStartTask);
    }
    if (status != 0) {
        fprintf(stderr, "run_task: start of task %d failed: status %d\n", (int)task, (int)status);
        ZmuClose();
        return 2;
    }
    printf("task %d started\n", (int)task);

    const double end = Seconds() + limit;
    while (__atomic_load_n(&ci[0], __ATOMIC_ACQUIRE) != 1) {
        if (Seconds() > end) {
            fprintf(stderr, "run_task: the task did not finish within %g s\n", limit);
            ZmuClose();
            return 3;
        }
        if (trace) TraceSample();
        struct timespec nap = {0, trace ? 200 * 1000 : 10 * 1000 * 1000};
        nanosleep(&nap, NULL);
    }
    printf("task %d done\n", (int)task);
    if (trace) {
        const int rc = ReportTrace(trace);
        ZmuClose();
        return rc;
    }
    for (int i = 1; i <= 20; ++i) {
        double ratio;
        memcpy(&ratio, &cd[i - 1], sizeof ratio);
        if (ci[i] > 0)
            printf("  CI[%2d] = %5d   CD[%2d] = %.9f\n", i, (int)ci[i], i - 1, ratio);
        else
            printf("  CI[%2d] = %5d\n", i, (int)ci[i]);
    }
    ZmuClose();
    return 0;
}
