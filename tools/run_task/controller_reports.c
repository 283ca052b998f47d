/* What the controller reports about a run, said after it: the task's error with the controller's
 * reason, the motion errors of its error register and log (lines about other axes as notes), the
 * controller-wide values the run ended under, the inch that a G70 left. */
#include "controller_reports.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "run_exit.h"
#include "run_state.h"
#include "task_info.h"
#include "zmut5.h"

enum { kTasks = 4, kRunning = 1 };

/* The task's error with its causes, the source line where it stopped and the controller's own
 * reason from its log (a value it does not take, ...). */
void ReportTaskError(const char* task_file, int32_t task, const ZmuTaskStatus* s,
                     ControllerLog* log) {
    char causes[512], line[512];
    TaskErrorText(s->error, causes, sizeof causes);
    fprintf(stderr, "run_task: task %d stopped with error %d (%s) in line %d\n", (int)task,
            (int)s->error, causes, (int)s->error_line);
    if (TaskSourceLine(task_file, s->error_line, line, sizeof line) == 0)
        fprintf(stderr, "  %d: %s\n", (int)s->error_line, line);
    if (ControllerLogShowTask(log, task, stderr, "  the controller says: ") > 0 ||
        ControllerLogShowOthers(log, stderr, "  the controller says: ") > 0)
        return;
    if (s->error & 4)
        fprintf(
            stderr,
            "  (the controller's log names no reason: an axis the controller does not have?)\n");
}

/* Lines about axes the program never moved or about tasks outside the run's tree that the
 * controller reports with ERRORREG: notes. 0. */
static int NoteOthersErrors(int32_t reg, const ControllerLog* log) {
    printf(
        "note: the controller reports ERRORREG 0x%X about axes the program never moved or tasks "
        "outside its run; it does not change run_task's exit status:\n",
        (unsigned)reg);
    for (int i = 0; i < log->count; ++i) printf("  %s\n", log->lines[i]);
    return kExitDone;
}

/* Whether a line is about a task ("Task 3, ...") outside the run's tree. */
static int OutsideTree(const char* line, const int tree[kTasks]) {
    for (int t = 0; t < kTasks; ++t)
        if (ControllerLogOfTask(line, t)) return !tree[t];
    return 0;
}

/* Whether log line i counts against the program without the error register: a line about the
 * slave of a cam it wrote, or a refusal of its own access that the controller answered as done. */
static int CountsWithoutRegister(const ControllerLog* log, int i, const int own[kMaxAxes],
                                 int32_t task) {
    const int axis = ControllerLogAxis(log->lines[i]);
    return (axis >= 0 && own[axis] == 2) || ControllerLogRefused(log->lines[i], task);
}

/* After the run: a refused move or another motion error sets the controller's error register
 * and writes its text into the log; a line about the slave of a cam the program wrote (the
 * controller braked it when the cam let go, ...) and a line that says the controller refused
 * an access of the program's task (a cam's append or activation, answered as done) count with
 * or without the register. Lines about an axis that the program never moved are notes. 0 when
 * nothing counts, else 5 after the register and the lines not shown yet on standard error. */
int ReportControllerErrors(int32_t reg, ControllerLog* log, const int own[kMaxAxes], int32_t task,
                           const int tree[kTasks]) {
    int mine = 0, counted = 0;
    for (int i = 0; i < log->count; ++i) {
        const int axis = ControllerLogAxis(log->lines[i]);
        mine += axis < 0 ? !OutsideTree(log->lines[i], tree) : own[axis] != 0;
        counted += CountsWithoutRegister(log, i, own, task);
    }
    if (reg == 0 && counted == 0) return kExitDone;
    if (reg != 0 && log->read && log->count > 0 && mine == 0) return NoteOthersErrors(reg, log);
    if (reg != 0)
        fprintf(stderr, "run_task: the controller reports a motion error (ERRORREG 0x%X):\n",
                (unsigned)reg);
    else
        fprintf(stderr,
                "run_task: the controller acted on the slave of a cam the program wrote, or "
                "refused what the program asked of it:\n");
    for (int i = 0; i < log->count; ++i) {
        const int axis = ControllerLogAxis(log->lines[i]);
        if (log->shown[i] || (reg == 0 && !CountsWithoutRegister(log, i, own, task))) continue;
        const int outside = axis < 0 && OutsideTree(log->lines[i], tree);
        FILE* to = (axis >= 0 && !own[axis]) || outside ? stdout : stderr;
        const char* note = outside ? "note (a task outside the run): "
                                   : "note (an axis the program never moved): ";
        fprintf(to, "  %s%s\n", to == stdout ? note : "", log->lines[i]);
    }
    if (!log->read)
        fprintf(stderr, "  (the controller's log could not be read)\n");
    else if (log->count == 0)
        fprintf(stderr, "  (the controller's log holds no text for it)\n");
    return kExitMotionError;
}

/* A value that every program's path runs under, with the value that changes nothing. The end
 * velocity comes back at the end of the last run that holds it; the settings stay as the host or
 * any earlier program (a QPL store or a part program's modal code alike) left them. */
struct WideValue {
    const char* name; /* the system variable a program writes */
    const char* meaning;
    const char* holders; /* who may have left it (NULL: the host or a run that has not ended) */
    double neutral;
    int (*read)(double* value);
};

/* rdtrtvl gives its wait's status (0 when the controller answered), rdtrovr 1 when it ran. */
static int ReadTrtvl(double* v) {
    return rdtrtvl(v) == 0 ? 0 : -1;
}
static int ReadTrovr(double* v) {
    return rdtrovr(v) == 1 ? 0 : -1;
}
static int ReadResource(int32_t resource, double* v) {
    int32_t value = 0;
    if (ResourceInt(resource, 0, &value) != 0) return -1;
    *v = value;
    return 0;
}
static int ReadTu(double* v) {
    return ReadResource(98, v);
}
static int ReadInch(double* v) {
    return ReadResource(97, v);
}

static const struct WideValue kWide[] = {
    {"TRTVL", "the path's end velocity: a line ends moving at it", NULL, 0.0, ReadTrtvl},
    {"TROVR", "the path override", "the host (wrtrovr) or any earlier program", 1.0, ReadTrovr},
    {"TU", "the time unit of feeds and accelerations",
     "the host (ctru) or any earlier program (a TU store, a part program's G94)", 0.0, ReadTu},
    {"PU", "the length unit of path positions (1: inch, a G70)",
     "the host (ctru) or any earlier program (a PU store, a part program's G70)", 0.0, ReadInch},
};
_Static_assert(sizeof kWide / sizeof kWide[0] == kWideValues,
               "one row for each controller-wide value");

/* The values before the run (NAN when unread). */
void ReadWideValues(double values[kWideValues]) {
    for (int i = 0; i < kWideValues; ++i)
        if (kWide[i].read(&values[i]) != 0) values[i] = NAN;
}

/* Who may hold an end velocity the program never wrote: the host, or a run of another task that
 * has not ended (or that such a run started); the tasks that run now are named. */
static void OtherTasksText(int32_t task, char* text, size_t size) {
    snprintf(text, size, "the host (wrtrtvl) or a run of another task that has not ended");
    for (int32_t t = 0; t < kTasks; ++t) {
        ZmuTaskStatus o;
        memset(&o, 0, sizeof o);
        if (t != task && rdcncts(t, &o) == 1 && (o.run_state & 1) == kRunning)
            snprintf(text + strlen(text), size - strlen(text), "; task %d runs now (line %d)",
                     (int)t, (int)o.line);
    }
}

/* A run that ended with a brake, a motion error or an axis still moving under a controller-wide
 * value that its program never wrote: the value named, with who may hold it. */
void NameForeignValues(const char* task_file, int32_t task, const double before[kWideValues]) {
    char holders[512];
    for (int i = 0; i < kWideValues; ++i) {
        const struct WideValue* w = &kWide[i];
        double now = NAN;
        if (w->read(&now) != 0 || now == w->neutral ||
            TaskWritesSystemVariable(task_file, w->name) != 0)
            continue;
        if (w->holders == NULL)
            OtherTasksText(task, holders, sizeof holders);
        else
            snprintf(holders, sizeof holders, "%s: it stays as written", w->holders);
        printf("note: the run ended under %s = %g (%s), which this program never wrote: %s\n",
               w->name, now, w->meaning,
               now == before[i] ? "it held before the run began" : "it changed during the run");
        printf("  it is held by %s\n", holders);
    }
}

/* After a G70 (of this program or an earlier one) the controller takes path positions in inch:
 * said. */
void NamePathUnit(void) {
    if (PathLengthUnit() == 1)
        printf(
            "note: the program ran in inch: the controller takes path positions and feeds in "
            "inch (G70, of this program or an earlier one; it holds for later programs until "
            "a G71 or a restart of the board)\n");
}
