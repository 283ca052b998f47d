/* run_task: runs a compiled task on a controller card through libzmut5.so and says how the run
 * ended. What it does, its options and its exit statuses are one text: kHelp and kExitTexts
 * below, which `run_task --help` prints. */
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include "example_cli.h"
#include "path_trace.h"
#include "run_state.h"
#include "task_info.h"
#include "zmut5.h"

enum { kCard = 0, kRunning = 1, kMaxAxes = 26 };

/* The exit statuses, each with the text --help gives it. */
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
    kExitStatuses
};
static const char* const kExitTexts[kExitStatuses] = {
    [kExitDone] = "done",
    [kExitNoSession] = "the session does not start",
    [kExitBadCall] = "a bad command line, an unreadable SYSTEM.DAT, or the download or start fails",
    [kExitTimeOut] = "the task did not end within SECONDS (the task is stopped)",
    [kExitTaskError] = "the task stopped with an error",
    [kExitMotionError] = "the controller reports a motion error (a refused move, a path left moving)",
    [kExitEndlessWait] = "the task waits for a continue that nothing gives (a hand-over to a task that "
                         "runs no program, or its own STOP; the task is stopped)",
    [kExitRecording] = "the position recording could not go on",
    [kExitStillMoving] = "an axis the program moved still moves after the task's end (--rest)",
    [kExitLoopsOpen] = "no axis moved: the position loops of the program's axes are open",
    [kExitChainWaits] = "the spooler of an axis the program moved still holds elements or waits "
                        "(a spooler wait, a flag wait, ...) when --rest runs out; named with the "
                        "axis and what it waits for",
};

static const char kUsage[] =
    "usage: run_task [--open-loops] [--handler HANDLERFILE] [--cd N=VALUE]... [--rest SECONDS]\n"
    "                SYSTEM.DAT TASKFILE [SECONDS [TRACE]]\n";

static const char kHelp[] =
    "Runs a compiled task (kvcc's .CNC file) on the controller through libzmut5.so: starts the\n"
    "session with SYSTEM.DAT, downloads TASKFILE, closes the loops of the axes the program moves,\n"
    "starts the task and waits for its end (at most SECONDS, default 20), then prints CI and CD\n"
    "0 to 9.\n"
    "  --open-loops  leave the position loops as they are\n"
    "  --handler HANDLERFILE  download this compiled handler program (for task 0, e.g.\n"
    "                examples/din_handler) before TASKFILE, without starting it: it serves the\n"
    "                codes a DIN part program hands over\n"
    "  --cd N=VALUE  set CD[N] (0 to 999) before the start: the program's parameters\n"
    "  --rest SECONDS  wait at most this long after the end for the axes to stand (default 10)\n"
    "  TRACE         record axes 0 to 2 in every sample while the task runs and until they\n"
    "                stand; write TRACE.csv and TRACE.svg. The controller records 1000 samples\n"
    "                at a time: a longer run is recorded in turns, and the few samples between\n"
    "                two turns are counted and named, the CSV's sample column shows them\n"
    "The library takes the first card with a running controller; ZMU_VCARDS=N narrows the search\n"
    "to virtual card N.\n"
    "A part program that hands a code over to task 0 (its task stops until the handler there\n"
    "continues it) is waited for to its real end; when task 0 runs no program, run_task says\n"
    "which task waits for which; a task that stopped itself (STOP) while no other task runs is\n"
    "named as waiting for a continue. After the run it reads the controller's error register\n"
    "and log: a refused move (zero TRAC or TRVL, ...) or another motion error is printed with\n"
    "the controller's own text. SYSTEM.DAT must be readable; the session sends it only to a\n"
    "controller that has no system data (restart the board to load an edited file).\n"
    "After the end (also after an error or a time-out) it waits (--rest) until the axes its\n"
    "program moved are at rest and their spoolers are empty with no element waiting (a spooler\n"
    "wait, a flag wait, ...): only then is the task done. An axis that still moves is named\n"
    "with its velocity, a chain that still waits with its axis and what it waits for. Motion,\n"
    "brakes and motion errors of axes that the program never moved (another task's, a cam's or\n"
    "a gear's slave) are printed as notes and do not change the exit status; a gear that drives\n"
    "an axis from one the program moved is named. A program that stopped itself with STOP as\n"
    "its last statement has not ended (6). When the controller takes path positions in inch\n"
    "(a G70 of an earlier program holds), run_task says so. A task that did not end\n"
    "(time-out, or a wait for a continue that nothing gives) is stopped and said so; the moves\n"
    "it queued and never started are given up with it. With TRACE the controller records the\n"
    "desired positions (run_task selects that quantity, whatever the board was started with)\n"
    "and writes TRACE.csv and TRACE.svg whatever the exit; when a run records nothing, the\n"
    "files of an earlier run are removed and said so.\n"
    "Exit status:\n";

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

/* 10 ms between two looks at the task; while the positions are recorded, the recording is looked
 * at every millisecond so that its next turn starts as soon as one is full. 0, or -1 when the
 * recording could not go on. */
static int PauseAndRecord(int tracing) {
    if (!tracing) {
        Nap(10 * 1000);
        return 0;
    }
    for (int i = 0; i < 10; ++i) {
        if (TracePoll() != 0) {
            fprintf(stderr, "run_task: the next turn of the position recording did not start\n");
            return -1;
        }
        Nap(1000);
    }
    return 0;
}

/* Polls of a hand-over in which the other task stays stopped before the wait is named. */
enum { kHandOverPolls = 50, kTasks = 4 };

/* Whether task `other` runs, or with `other` -1 any task but `task`. */
static int OtherTaskRuns(int32_t task, int32_t other) {
    for (int32_t t = 0; t < kTasks; ++t) {
        if (t == task || (other >= 0 && t != other)) continue;
        ZmuTaskStatus o;
        memset(&o, 0, sizeof o);
        if (rdcncts(t, &o) == 1 && (o.run_state & 1) == kRunning) return 1;
    }
    return 0;
}

/* The wait that nothing ends, named on standard error. */
static void NameEndlessWait(int32_t task, int32_t line, int32_t other) {
    if (other >= 0)
        fprintf(stderr,
                "run_task: task %d waits in line %d for task %d, which runs no program: "
                "the part program handed a code over to task %d, and nothing there continues "
                "task %d (load a handler into task %d, e.g. examples/din_handler)\n",
                (int)task, (int)line, (int)other, (int)other, (int)task, (int)other);
    else
        fprintf(stderr,
                "run_task: task %d stopped itself in line %d and waits for a continue that no "
                "task gives: its run has not ended\n",
                (int)task, (int)line);
}

/* The end of the task, told from its state and from its code: a task stopped without an error
 * on a hand-over (STARTCNCT n, STOP) waits for task n to continue it, which is no end while task
 * n runs; one stopped on its own STOP waits for a continue, which is no end while another task
 * runs that may give it. 0 ended (or stopped with an error), 3 time-out, 6 waits for a continue
 * that nothing gives, 7 the position recording could not go on. */
static int WaitForTheEnd(const char* task_file, int32_t task, double limit, int tracing, ZmuTaskStatus* s) {
    const double end = Seconds() + limit;
    int still = 0, last_line = -1;
    for (;;) {
        memset(s, 0, sizeof *s);
        if (rdcncts(task, s) == 1 && (s->run_state & 1) != kRunning) {
            int32_t other = -1;
            const int kind = s->error != 0 ? kTaskEnded : TaskStopKind(task_file, s->line, &other);
            if (kind != kTaskHandedOver && kind != kTaskStopped) return kExitDone;
            if (kind == kTaskStopped) other = -1;
            still = OtherTaskRuns(task, other) || s->line != last_line ? 0 : still + 1;
            last_line = s->line;
            if (still >= kHandOverPolls) {
                NameEndlessWait(task, s->line, other);
                return kExitEndlessWait;
            }
        } else {
            still = 0;
        }
        if (Seconds() > end) return kExitTimeOut;
        if (PauseAndRecord(tracing) != 0) return kExitRecording;
    }
}

/* The controller's log into `path` (read and cleared there): 0, or -1. The library first
 * probes for the controller's file functions and waits only a few milliseconds for that answer,
 * so a busy controller is asked again. */
static int FetchLog(const char* path) {
    for (int i = 0; i < 50; ++i) {
        if (rdDmesg(path) >= 0) return 0;
        Nap(2 * 1000);
    }
    return -1;
}

/* Before the start: the error register cleared and the log emptied, so that what the controller
 * reports after the run belongs to it. */
static void ClearControllerErrors(const char* log) {
    wrErrorReg(0);
    if (FetchLog(log) == 0) remove(log);
}

/* The axis a controller log line is about ("A3: ..." is axis 2), or -1. */
static int LogLineAxis(const char* line) {
    if (line[0] != 'A' || line[1] < '1' || line[1] > '9') return -1;
    char* end = NULL;
    const long n = strtol(line + 1, &end, 10);
    return end != NULL && *end == ':' && n >= 1 && n <= kMaxAxes ? (int)n - 1 : -1;
}

/* After the run: a refused move or another motion error sets the controller's error register
 * and writes its text into the log. Lines about an axis that the program never moved are
 * notes. 0 when the register is clear or every line is such a note, else 5 after the register
 * and the lines on standard error. */
static int ReportControllerErrors(const char* log, const int own[kMaxAxes]) {
    int32_t reg = 0;
    if (rdErrorReg(&reg) != 1 || reg == 0) return kExitDone;
    /* The refusal writes its text before it sets the register, yet a read of the log on a busy
     * machine has come back without it: the log is read again until it holds a line (2 s at
     * most), and an empty log is said as such. */
    static char lines[64][512];
    int count = 0, read = 0, mine = 0;
    for (int attempt = 0; attempt < 40 && count == 0; ++attempt) {
        if (attempt > 0) Nap(50 * 1000);
        FILE* f = FetchLog(log) == 0 ? ExampleOpenRegular(log) : NULL;
        if (f == NULL) continue;
        read = 1;
        char line[512];
        while (fgets(line, sizeof line, f) != NULL)
            if (line[0] != '\n' && count < 64) snprintf(lines[count++], sizeof lines[0], "%s", line);
        fclose(f);
        remove(log);
    }
    for (int i = 0; i < count; ++i) {
        const int axis = LogLineAxis(lines[i]);
        mine += axis < 0 || own[axis];
    }
    if (read && count > 0 && mine == 0) {
        printf("note: the controller reports ERRORREG 0x%X about axes the program never moved; "
               "it does not change run_task's exit status:\n", (unsigned)reg);
        for (int i = 0; i < count; ++i)
            printf("  %s%s", lines[i], strchr(lines[i], '\n') ? "" : "\n");
        return kExitDone;
    }
    fprintf(stderr, "run_task: the controller reports a motion error (ERRORREG 0x%X):\n", (unsigned)reg);
    for (int i = 0; i < count; ++i) {
        const int axis = LogLineAxis(lines[i]);
        FILE* to = axis >= 0 && !own[axis] ? stdout : stderr;
        fprintf(to, "  %s%s%s", to == stdout ? "note (an axis the program never moved): " : "",
                lines[i], strchr(lines[i], '\n') ? "" : "\n");
    }
    if (!read) fprintf(stderr, "  (the controller's log could not be read)\n");
    else if (count == 0) fprintf(stderr, "  (the controller's log holds no text for it)\n");
    return kExitMotionError;
}

/* Where the traced axes ended, in their units and in increments; then TRACE.csv and .svg. */
static int ReportTrace(const char* trace) {
    char csv[4096], svg[4096];
    double reached[kTraceAxes];
    int gaps = 0;
    long missing = 0;
    /* Axes may still move after the program's last line: the recording goes on until they stand. */
    if (TraceFinish(10.0) != 0) {
        fprintf(stderr, "run_task: the position recording could not be continued\n");
        return kExitBadCall;
    }
    TraceLast(reached);
    TraceGaps(&gaps, &missing);
    if (gaps > 0)
        printf("the recording missed %ld samples in %d gaps between its turns (the controller "
               "records %d samples at a time; the next turn starts when the host has taken one)\n",
               missing, gaps, (int)kTraceTurnSamples);
    if (TraceCut()) {
        /* The axes still moved 10 s after the task's end: the last point is no end point. */
        printf("the axes still moved 10 s after the task's end; the recording stops there: "
               "the CSV and the picture end there, not where the axes stop\n");
        for (int a = 0; a < kTraceAxes; ++a)
            printf("  axis %d (%s) now: dp %.0f increments\n", a, TraceName(a), TraceIncrements(a));
    } else {
        for (int a = 0; a < kTraceAxes; ++a)
            printf("  axis %d (%s) reached %.4f %s = dp %.0f increments\n", a, TraceName(a),
                   reached[a], TraceUnit(a), TraceIncrements(a));
    }
    snprintf(csv, sizeof csv, "%s.csv", trace);
    snprintf(svg, sizeof svg, "%s.svg", trace);
    if (TraceWrite(csv, svg) != 0) {
        fprintf(stderr, "run_task: the trace could not be written to %s\n", csv);
        return kExitBadCall;
    }
    printf("path written to %s and %s\n", csv, svg);
    return kExitDone;
}

/* What the task wrote with WRITE and WRITELN, when it wrote anything. */
static void PrintTaskText(int32_t task) {
    static char text[ZMUT5_MSGSTR_SIZE];
    const int32_t n = gettskstr(task, text, (int32_t)sizeof text);
    if (n <= 0 || text[0] == '\0') return;
    text[sizeof text - 1] = '\0';
    printf("task %d wrote: %s%s", (int)task, text, text[strlen(text) - 1] == '\n' ? "" : "\n");
}

/* ---- After the end: the axes at rest, the loops that kept them there ---- */

enum { kLoopClosed = 0x2000 };
/* How long run_task waits after the end for the axes to stand, and how many looks 10 ms apart
 * with no axis moving make a standstill. */
static const double kDefaultRestSeconds = 10.0;
enum { kStillLooks = 5 };

/* The desired positions and velocities (the axes' units, per second) of the first n axes: 0, or
 * -1 when the controller does not answer. */
static int ReadAxes(int32_t n, double dp[kMaxAxes], double dv[kMaxAxes]) {
    for (int32_t a = 0; a < n && a < kMaxAxes; ++a) {
        ZmuAxisRecord r;
        memset(&r, 0, sizeof r);
        r.an = a;
        if (rddp(&r) != 1) return -1;
        dp[a] = r.dp;
        if (rddv(&r) != 1) return -1;
        dv[a] = r.dv;
    }
    return 0;
}

/* Names every axis whose velocity is not 0 on standard error. */
static void NameMovingAxes(const char* system_file, int32_t n, const double dv[kMaxAxes]) {
    for (int32_t a = 0; a < n && a < kMaxAxes; ++a) {
        if (dv[a] == 0.0) continue;
        char name[64], unit[32];
        AxisLabel(system_file, (int)a, name, sizeof name, unit, sizeof unit);
        fprintf(stderr, "  axis %d (%s) moves at %.3f %s/s\n", (int)a, name, dv[a], unit);
    }
}

/* Names every axis whose position changed after the task's end, with the way it went on and its
 * velocity when the task ended. */
static void NameAxesThatMovedOn(const char* system_file, int32_t n, const double from[kMaxAxes],
                                const double ended_at[kMaxAxes], const double to[kMaxAxes]) {
    for (int32_t a = 0; a < n && a < kMaxAxes; ++a) {
        if (to[a] == from[a]) continue;
        char name[64], unit[32];
        AxisLabel(system_file, (int)a, name, sizeof name, unit, sizeof unit);
        printf("  axis %d (%s) moved on %.4f %s (at %.3f %s/s when the task's end was seen)\n",
               (int)a, name, to[a] - from[a], unit, ended_at[a], unit);
    }
}

/* The axes the program's motion instructions list (own[a] = 1), as far as the controller has
 * them. */
static void OwnAxes(const char* task_file, int32_t n, int own[kMaxAxes]) {
    int32_t used[kMaxAxes];
    memset(own, 0, sizeof(int) * kMaxAxes);
    const int count = TaskAxesOfFile(task_file, used);
    for (int i = 0; i < count; ++i)
        if (used[i] >= 0 && used[i] < n && used[i] < kMaxAxes) own[used[i]] = 1;
}

/* Names, on standard error, every axis of the program whose spooler still holds elements or
 * waits, with what it waits for. Their count. */
static int NameWaitingChains(const char* system_file, int32_t n, const int own[kMaxAxes]) {
    int waiting = 0;
    for (int32_t a = 0; a < n && a < kMaxAxes; ++a) {
        if (!own[a] || !ChainPending(a)) continue;
        char name[64], unit[32], text[256];
        AxisLabel(system_file, (int)a, name, sizeof name, unit, sizeof unit);
        ChainWaitText(a, text, sizeof text);
        fprintf(stderr, "  axis %d (%s): its spooler holds %s\n", (int)a, name, text);
        ++waiting;
    }
    return waiting;
}

/* Notes the axes that the program never moved and that moved from the run's start on (a cam
 * that follows a program's axis, another task's motion): the controller keeps no record of its
 * cams that the host can read without touching them, so the cause is named as a choice. */
static void NoteOtherAxes(const char* system_file, int32_t n, const int own[kMaxAxes],
                          const double from[kMaxAxes], const double to[kMaxAxes]) {
    for (int32_t a = 0; a < n && a < kMaxAxes; ++a) {
        if (own[a] || to[a] == from[a]) continue;
        char name[64], unit[32];
        AxisLabel(system_file, (int)a, name, sizeof name, unit, sizeof unit);
        printf("note: axis %d (%s), which the program never moved, moved %.4f %s since the task's "
               "start (another task, or a cam or gear that follows an axis that moved, drives "
               "it); it does not change run_task's exit status\n", (int)a, name, to[a] - from[a], unit);
    }
}

/* Waits until the axes the program moved are at rest (velocity 0 and position unchanged in
 * kStillLooks looks 10 ms apart) and their spoolers hold nothing and wait for nothing, `limit`
 * seconds at most, recording on when tracing. Other axes are only noted. 0 at rest (said when
 * it had to wait), 8 after naming the axes that still move, 10 after naming the chains that
 * still wait, 7 when the recording could not go on. */
static int WaitForRest(const char* system_file, int32_t n, const int own[kMaxAxes],
                       const double before[kMaxAxes], double limit, int tracing) {
    double dp[kMaxAxes], dv[kMaxAxes], last[kMaxAxes], from[kMaxAxes], ended_at[kMaxAxes];
    const double start = Seconds();
    int still = 0, moved = 0;
    if (ReadAxes(n, last, dv) != 0) return kExitDone;
    memcpy(from, last, sizeof last);
    memcpy(ended_at, dv, sizeof dv);
    for (;;) {
        if (PauseAndRecord(tracing) != 0) return kExitRecording;
        if (ReadAxes(n, dp, dv) != 0) return kExitDone;
        int moving = 0, pending = 0;
        for (int32_t a = 0; a < n && a < kMaxAxes; ++a) {
            if (!own[a]) continue;
            moving |= dv[a] != 0.0 || dp[a] != last[a];
            pending |= ChainPending(a);
        }
        memcpy(last, dp, sizeof dp);
        still = moving || pending ? 0 : still + 1;
        moved |= moving;
        if (still >= kStillLooks) break;
        if (Seconds() - start > limit) {
            if (moving) {
                fprintf(stderr, "run_task: an axis the program moved still moves %g s after the "
                        "task's end:\n", limit);
                double mine[kMaxAxes];
                for (int32_t a = 0; a < n && a < kMaxAxes; ++a) mine[a] = own[a] ? dv[a] : 0.0;
                NameMovingAxes(system_file, n, mine);
                NameWaitingChains(system_file, n, own);
                NoteOtherAxes(system_file, n, own, before, dp);
                return kExitStillMoving;
            }
            fprintf(stderr, "run_task: %g s after the task's end a chain of the program's axes "
                    "still waits; the program has not done its moves:\n", limit);
            NameWaitingChains(system_file, n, own);
            NoteOtherAxes(system_file, n, own, before, dp);
            return kExitChainWaits;
        }
    }
    if (moved) {
        printf("the axes moved on after the task's end; they stood after %.2f s\n",
               Seconds() - start);
        double mine[kMaxAxes];
        for (int32_t a = 0; a < n && a < kMaxAxes; ++a) mine[a] = own[a] ? dp[a] : from[a];
        NameAxesThatMovedOn(system_file, n, from, ended_at, mine);
    }
    NoteOtherAxes(system_file, n, own, before, dp);
    return kExitDone;
}

/* Names every gear that drives an axis from an axis of the program, or drives an axis of the
 * program from another ("A2 follows A3 through the gear, ratio 1"). */
static void NameCouplings(const char* system_file, int32_t n, const int own[kMaxAxes]) {
    for (int32_t s = 0; s < n && s < kMaxAxes; ++s) {
        int32_t masters[15];
        double ratios[15];
        const int count = GearMastersOf(s, masters, ratios);
        for (int i = 0; i < count; ++i) {
            const int32_t m = masters[i];
            if (m >= n || (!own[s] && !own[m])) continue;
            char slave[64], master[64], unit[32];
            AxisLabel(system_file, (int)s, slave, sizeof slave, unit, sizeof unit);
            AxisLabel(system_file, (int)m, master, sizeof master, unit, sizeof unit);
            printf("note: %s follows %s through the electronic gear (ratio %g): it moves "
                   "with the program's %s\n", slave, master, ratios[i], own[m] ? master : slave);
        }
    }
}

/* After a G70 (of this program or an earlier one) the controller takes path positions in inch:
 * said. */
static void NamePathUnit(void) {
    if (PathLengthUnit() == 1)
        printf("note: the program ran in inch: the controller takes path positions and feeds in "
               "inch (G70, of this program or an earlier one; it holds for later programs until "
               "a G71 or a restart of the board)\n");
}

/* The program moved nothing because the position loops of its axes are open: named, 9; else 0.
 * `before` holds the desired positions before the start. */
static int OpenLoopsKeptStill(const char* task_file, int32_t n, const double before[kMaxAxes]) {
    int32_t used[kMaxAxes];
    double dp[kMaxAxes], dv[kMaxAxes];
    const int count = TaskAxesOfFile(task_file, used);
    if (count <= 0 || ReadAxes(n, dp, dv) != 0) return kExitDone;
    for (int32_t a = 0; a < n && a < kMaxAxes; ++a)
        if (dp[a] != before[a]) return kExitDone;
    int open = 0;
    char list[256] = "";
    for (int i = 0; i < count; ++i) {
        ZmuAxisRecord r;
        memset(&r, 0, sizeof r);
        r.an = used[i];
        if (used[i] >= n || rdaxst(&r) != 1 || (r.axst & kLoopClosed)) continue;
        const size_t at = strlen(list);
        snprintf(list + at, sizeof list - at, " %d", (int)used[i]);
        ++open;
    }
    if (open == 0) return kExitDone;
    fprintf(stderr, "run_task: the position loops of axes%s are open: no axis moved (the program's "
            "moves do not run on an axis with an open loop; run without --open-loops to close "
            "them)\n", list);
    return kExitLoopsOpen;
}

/* A task that did not end is stopped. */
static void StopTask(int32_t task) {
    if (stopcnct(task) == 1)
        fprintf(stderr, "run_task: stopped task %d\n", (int)task);
    else
        fprintf(stderr, "run_task: task %d could not be stopped\n", (int)task);
}

/* What a stopped program queued and never started stays in the spoolers for the host to start
 * or delete: run_task deletes it on the program's axes that stand (motion in work runs on). */
static void DeleteQueued(const char* task_file, int32_t controller_axes) {
    int32_t used[26];
    int32_t list[27];
    double dp[kMaxAxes], dv[kMaxAxes];
    const int count = TaskAxesOfFile(task_file, used);
    if (ReadAxes(controller_axes, dp, dv) != 0) return;
    int32_t n = 0;
    for (int i = 0; i < count; ++i)
        if (used[i] < controller_axes && used[i] < kMaxAxes && dv[used[i]] == 0.0)
            list[1 + n++] = used[i];
    if (n == 0) return;
    list[0] = n;
    sdels(list);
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
    double rest;
    const char* handler;
    int cds;
    int32_t cd_index[16];
    double cd_value[16];
    const char* system_file;
    const char* task_file;
    double limit;
    const char* trace;
};

/* One --cd N=VALUE into the options: 0, or -1 when it is no such word or one too many. */
static int ParseCd(const char* word, struct Options* o) {
    char* end = NULL;
    const long n = strtol(word, &end, 10);
    if (end == word || *end != '=' || n < 0 || n > 999 || o->cds == 16) return -1;
    const char* text = end + 1;
    const double v = strtod(text, &end);
    if (end == text || *end != '\0' || !isfinite(v)) return -1;
    o->cd_index[o->cds] = (int32_t)n;
    o->cd_value[o->cds++] = v;
    return 0;
}

/* 0, or 2 after a message naming what is wrong. */
static int Parse(int argc, char** argv, struct Options* o) {
    const char* words[4] = {NULL, NULL, NULL, NULL};
    int n = 0;
    memset(o, 0, sizeof *o);
    o->rest = kDefaultRestSeconds;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--open-loops") == 0) o->open_loops = 1;
        else if (strcmp(argv[i], "--cd") == 0) {
            if (i + 1 == argc) return ExampleBadArgument("run_task", kUsage, "needs N=VALUE", argv[i]);
            if (ParseCd(argv[++i], o) != 0)
                return ExampleBadArgument("run_task", kUsage, "--cd takes N=VALUE, N 0 to 999 and VALUE a finite number (16 at most)", argv[i]);
        } else if (strcmp(argv[i], "--rest") == 0) {
            if (i + 1 == argc)
                return ExampleBadArgument("run_task", kUsage, "needs SECONDS", argv[i]);
            char* end = NULL;
            o->rest = strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(o->rest > 0.0) || o->rest > 3600.0)
                return ExampleBadArgument("run_task", kUsage,
                                          "--rest takes SECONDS above 0, at most 3600", argv[i]);
        } else if (strcmp(argv[i], "--handler") == 0) {
            if (i + 1 == argc) return ExampleBadArgument("run_task", kUsage, "needs a file", argv[i]);
            o->handler = argv[++i];
        }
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
        if (end == words[2] || *end != '\0' || !(o->limit > 0.0) || !isfinite(o->limit))
            return ExampleBadArgument("run_task", kUsage, "SECONDS is no positive number", words[2]);
    }
    o->trace = words[3];
    return 0;
}

/* --help: the description and the exit statuses. */
static int PrintHelp(void) {
    ExampleHelp(kUsage, kHelp);
    for (int e = 0; e < kExitStatuses; ++e) {
        /* One status a paragraph, its text wrapped at 92 columns under its first word. */
        int column = printf("  %2d  ", e);
        const char* word = kExitTexts[e];
        while (*word != '\0') {
            const size_t length = strcspn(word, " ");
            if (column > 6 && column + 1 + (int)length > 92) column = printf("\n      ") - 1;
            else if (column > 6) column += printf(" ");
            column += printf("%.*s", (int)length, word);
            word += length;
            while (*word == ' ') ++word;
        }
        printf("\n");
    }
    return kExitDone;
}

/* The controller's log is fetched into a folder of run_task's own, made fresh under $TMPDIR (or
 * /tmp) and removed at the end: `path` receives FOLDER/controller.log. 0, or -1 with errno. */
static int MakeLogFolder(char* path, size_t size) {
    const char* tmp = getenv("TMPDIR");
    if (tmp == NULL || tmp[0] == '\0') tmp = "/tmp";
    const int n = snprintf(path, size, "%s/run_task-XXXXXX", tmp);
    if (n < 0 || (size_t)n + sizeof "/controller.log" > size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (mkdtemp(path) == NULL) return -1;
    strcat(path, "/controller.log");
    return 0;
}

/* Removes the log and its folder (FOLDER/controller.log as MakeLogFolder made it). */
static void RemoveLogFolder(char* path) {
    remove(path);
    char* slash = strrchr(path, '/');
    if (slash == NULL) return;
    *slash = '\0';
    rmdir(path);
}

/* 0 when `path` (TASKFILE or the handler) is a readable regular file, else 1 after saying what
 * it is instead. */
static int NameUnreadable(const char* what, const char* path) {
    struct stat st;
    FILE* f = ExampleOpenRegular(path);
    if (f != NULL) {
        fclose(f);
        return 0;
    }
    const char* kind = "cannot be read";
    if (stat(path, &st) != 0) kind = "does not exist";
    else if (S_ISFIFO(st.st_mode)) kind = "is a FIFO, not a task code file";
    else if (S_ISDIR(st.st_mode)) kind = "is a folder, not a task code file";
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) kind = "is a device, not a task code file";
    else if (S_ISSOCK(st.st_mode)) kind = "is a socket, not a task code file";
    fprintf(stderr, "run_task: %s %s %s: nothing downloaded\n", what, path, kind);
    return 1;
}

/* A run that writes no recording removes TRACE.csv and TRACE.svg of an earlier run, so that no
 * one reads an older path as this run's; said when there were such files. */
static void ForgetStaleTrace(const char* trace) {
    if (trace == NULL) return;
    char csv[4096], svg[4096];
    snprintf(csv, sizeof csv, "%s.csv", trace);
    snprintf(svg, sizeof svg, "%s.svg", trace);
    struct stat st;
    int removed = 0;
    if (lstat(csv, &st) == 0 && S_ISREG(st.st_mode)) removed += remove(csv) == 0;
    if (lstat(svg, &st) == 0 && S_ISREG(st.st_mode)) removed += remove(svg) == 0;
    if (removed > 0)
        printf("run_task: this run wrote no recording; removed %s and %s of an earlier run\n", csv, svg);
}

/* Download, loops and start. 0, or the exit status after a message. */
static int Prepare(const struct Options* o, int32_t task, int32_t controller_axes) {
    int32_t status;
    if (o->handler != NULL) {
        if ((status = txbf2(o->handler)) != 0) {
            txbfErrorReport(o->handler, status);
            fprintf(stderr, "run_task: download of %s failed: status %d\n", o->handler, (int)status);
            return kExitBadCall;
        }
        printf("downloaded the handler %s into task %d\n", o->handler, (int)TaskNumberOfFile(o->handler));
        /* No code handed over yet: the handler tells the code of a hand-over by the one of
         * CI0 (G), CI1 (M) and CI2 (S, T, D) that is not -1. */
        int32_t none[3] = {-1, -1, -1};
        for (int32_t i = 0; i < 3; ++i) wrci(i, none);
    }
    status = txbf2(o->task_file);
    if (status != 0) {
        txbfErrorReport(o->task_file, status);
        fprintf(stderr, "run_task: download of %s failed: status %d\n", o->task_file, (int)status);
        return kExitBadCall;
    }
    printf("downloaded %s into task %d\n", o->task_file, (int)task);
    if (!o->open_loops && (status = CloseLoops(o->task_file, controller_axes)) != 1) {
        fprintf(stderr, "run_task: the loops did not close: result %d\n", (int)status);
        return kExitBadCall;
    }
    for (int i = 0; i < o->cds; ++i) {
        static double cd[1000];
        cd[o->cd_index[i]] = o->cd_value[i];
        if (wrcd(o->cd_index[i], cd) != 1) {
            fprintf(stderr, "run_task: CD[%d] could not be set\n", (int)o->cd_index[i]);
            return kExitBadCall;
        }
    }
    if (o->trace && TraceStart() != 1) {
        fprintf(stderr, "run_task: the position recording did not start\n");
        return kExitBadCall;
    }
    if (startcnct(task) != 1) {
        fprintf(stderr, "run_task: start of task %d failed\n", (int)task);
        return kExitBadCall;
    }
    printf("task %d started\n", (int)task);
    return kExitDone;
}

/* The files checked and the session started. kExitDone, or the exit status after a message. */
static int StartSession(const struct Options* o, ZmuOsInfo* info) {
    FILE* system_data = ExampleOpenRegular(o->system_file);
    if (system_data == NULL) {
        fprintf(stderr, "run_task: the system data %s cannot be read\n", o->system_file);
        return kExitBadCall;
    }
    fclose(system_data);
    if (NameUnreadable("TASKFILE", o->task_file) || (o->handler && NameUnreadable("--handler", o->handler))) {
        ForgetStaleTrace(o->trace);
        return kExitBadCall;
    }
    ZmuAxisRecord axes[26];
    int32_t model = 0, cards = 0;
    memset(axes, 0, sizeof axes);
    /* The session start looks for a running controller for 0.1 s only; a busy machine may keep
     * a paced controller's samples back for longer, so a stopped answer is asked again. */
    int32_t status = InitZmuSystem4(axes, info, 0, o->system_file, &model, &cards);
    for (int i = 0; i < 10 && status == 32; ++i) {
        Nap(300 * 1000);
        status = InitZmuSystem4(axes, info, 0, o->system_file, &model, &cards);
    }
    if (status != 0) {
        InitZmuErrorReport(status);
        ExampleSessionHint("run_task", status);
        ForgetStaleTrace(o->trace);
        return kExitNoSession;
    }
    printf("session: %.40s, %d axes, system data %s\n", info->revision, (int)info->axes,
           info->sysdata_loaded ? "already loaded (SYSTEM.DAT not sent; restart the board to load "
                                  "an edited file)"
                                : "sent by the session start");
    return kExitDone;
}

/* After the task's end (rc as WaitForTheEnd left it): the task error, the rest of the program's
 * axes, the controller's reports, the notes, "done" and the recording. The exit status. */
static int JudgeTheRun(const struct Options* o, int32_t task, int32_t n, const int own[kMaxAxes],
                       const double start_dp[kMaxAxes], const char* log, int rc, const ZmuTaskStatus* s) {
    if (rc == kExitTimeOut)
        fprintf(stderr, "run_task: task %d did not end within %g s (line %d)\n", (int)task, o->limit,
                (int)s->line);
    if (rc == kExitTimeOut || rc == kExitEndlessWait) StopTask(task);
    if (rc == kExitTimeOut || rc == kExitEndlessWait) DeleteQueued(o->task_file, n);
    if (rc == kExitDone && s->error != 0) {
        ReportTaskError(o->task_file, task, s);
        rc = kExitTaskError;
    }
    const int rest = rc == kExitRecording ? kExitDone
                                          : WaitForRest(o->system_file, n, own, start_dp, o->rest, o->trace != NULL);
    if (rest != kExitDone && (rc == kExitDone || rest == kExitStillMoving || rest == kExitChainWaits)) rc = rest;
    const int motion = ReportControllerErrors(log, own);
    NameCouplings(o->system_file, n, own);
    NamePathUnit();
    if (rc == kExitDone && motion != kExitDone) rc = motion;
    if (rc == kExitDone) rc = OpenLoopsKeptStill(o->task_file, n, start_dp);
    if (rc == kExitDone) {
        printf("task %d done\n", (int)task);
        PrintTaskText(task);
        if (o->trace) rc = ReportTrace(o->trace);
        PrintVariables();
    } else if (o->trace) {
        /* The recording of a run that did not end well is written all the same: it shows what
         * the axes did. */
        if (rc == kExitRecording || ReportTrace(o->trace) != kExitDone) ForgetStaleTrace(o->trace);
    }
    return rc;
}

int main(int argc, char** argv) {
    if (ExampleWantsHelp(argc, argv)) return PrintHelp();
    setvbuf(stdout, NULL, _IOLBF, 0); /* progress and errors in the order they happen */
    struct Options o;
    int rc = Parse(argc, argv, &o);
    if (rc != 0) return rc;
    ZmuOsInfo info;
    if ((rc = StartSession(&o, &info)) != kExitDone) return rc;

    const int32_t task = TaskNumberOfFile(o.task_file);
    int own[kMaxAxes];
    OwnAxes(o.task_file, info.axes, own);
    StateBegin(kCard);
    if (o.trace && TraceBegin(kCard, o.system_file) != 0) {
        fprintf(stderr, "run_task: no axis records or units for the trace\n");
        ForgetStaleTrace(o.trace);
        ZmuClose();
        return kExitBadCall;
    }
    char log[4096];
    if (MakeLogFolder(log, sizeof log) != 0) {
        fprintf(stderr, "run_task: no folder for the controller's log: %s\n", strerror(errno));
        if (o.trace) TraceEnd();
        ZmuClose();
        return kExitBadCall;
    }
    ClearControllerErrors(log);
    double start_dp[kMaxAxes], start_dv[kMaxAxes];
    memset(start_dp, 0, sizeof start_dp);
    ReadAxes(info.axes, start_dp, start_dv);
    if ((rc = Prepare(&o, task, info.axes)) != 0) {
        ForgetStaleTrace(o.trace);
    } else {
        ZmuTaskStatus s;
        rc = WaitForTheEnd(o.task_file, task, o.limit, o.trace != NULL, &s);
        rc = JudgeTheRun(&o, task, info.axes, own, start_dp, log, rc, &s);
    }
    if (o.trace) TraceEnd();
    RemoveLogFolder(log);
    ZmuClose();
    return rc;
}
