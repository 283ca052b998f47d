/* run_task: runs a compiled task on a controller card through libzmut5.so and says how the run
 * ended. What it does, its options and its exit statuses are one text: kHelp and kExitTexts
 * below, which `run_task --help` prints. This file holds main, the options and the session (the
 * start, the download, the wait for the task's end and the order of the judgement); the
 * judgements themselves are rest_judgement, queue_judgement and controller_reports. */
#include <errno.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include "controller_log.h"
#include "controller_reports.h"
#include "download_words.h"
#include "interrupt.h"
#include "log_folder.h"
#include "queue_judgement.h"
#include "rest_judgement.h"
#include "run_exit.h"
#include "run_pace.h"
#include "run_words.h"
#include "../common/example_cli.h"
#include "board_watch.h"
#include "common_values.h"
#include "path_trace.h"
#include "queue_owners.h"
#include "run_tree.h"
#include "run_state.h"
#include "task_info.h"
#include "zmut5.h"
#include "zmu/files/output_check.h"
#include "../common/wall_clock.h"

enum { kCard = 0, kRunning = 1 };
/* How long run_task waits after the end for the axes to stand, unless --rest says. */
static const double kDefaultRestSeconds = 10.0;

/* Each exit status (run_exit.h) with the text --help gives it. */
static const char* const kExitTexts[kExitStatuses] = {
    [kExitDone] = "done",
    [kExitNoSession] = "the session does not start",
    [kExitBadCall] = "a bad command line, an unreadable SYSTEM.DAT, or the download or start fails",
    [kExitTimeOut] =
        "the task, or a run its program started, did not end within SECONDS (what the runs "
        "move is braked, their tasks are stopped); a worker that never ends gives this",
    [kExitTaskError] =
        "the task stopped with an error (printed with the controller's reason, e.g. "
        "a motion value it does not take)",
    [kExitMotionError] =
        "the controller reports a motion error (a refused move, a path left moving, "
        "the slave of a cam the program wrote braked when the cam let go) or "
        "refused a cam append or activation of the program (answered as done)",
    [kExitEndlessWait] =
        "the task waits for a continue that nothing gives (a hand-over to a task that "
        "runs no program, its own STOP, or a stop from outside its program by the host "
        "or another task; the task is stopped)",
    [kExitRecording] =
        "the position recording could not go on, or TRACE.csv or TRACE.svg could not "
        "be written (the reason named, e.g. No space left on device)",
    [kExitStillMoving] =
        "an axis the program moved, or set moving through an object it wrote (a "
        "cam's slave), still moves after the task's end (--rest)",
    [kExitLoopsOpen] =
        "the position loop of an axis of the program is open: its moves there never "
        "ran (the controller gave them up, or holds them); named with the axis",
    [kExitChainWaits] =
        "the spooler of an axis the program moved still holds elements or waits "
        "(a spooler wait, a flag wait, ...) when --rest runs out; named with the "
        "axis and what it waits for, and deleted where it holds nothing but the "
        "task's elements",
    [kExitBoardGone] =
        "the controller stopped answering: the board program of the card ended, its "
        "run-time stopped, or its samples stand still (named within seconds; nothing "
        "after that is judged)",
};

static const char kUsage[] =
    "usage: run_task [--open-loops] [--handler HANDLERFILE] [--cd N=VALUE]... [--rest SECONDS]\n"
    "                SYSTEM.DAT TASKFILE [SECONDS [TRACE]]\n";

static const char kHelp[] =
    "Runs a compiled task (kvcc's .CNC file) on the controller through libzmut5.so: starts the\n"
    "session with SYSTEM.DAT, downloads TASKFILE, closes the loops of the axes the program moves,\n"
    "starts the task and waits for its end (at most SECONDS, default 20), then prints CI and CD\n"
    "0 to 9; a value this run did not write is marked * (held before the run) or + (changed\n"
    "by another task or the host while it ran). Whenever the task reached its end, whatever the\n"
    "exit status, it prints \"task N done\" (\"task N ended\" while its motion is not done: 8,\n"
    "9, 10), the task's text and CI and CD.\n"
    "  --open-loops  leave the position loops as they are\n"
    "  --handler HANDLERFILE  download this compiled handler program (for task 0, e.g.\n"
    "                examples/din_handler) before TASKFILE, without starting it: it serves the\n"
    "                codes a DIN part program hands over; what it writes during the run\n"
    "                (the example names the codes it did not carry out) is printed too\n"
    "  --cd N=VALUE  set CD[N] (0 to 999) before the start: the program's parameters\n"
    "  --rest SECONDS  wait at most this long after the end for the axes to stand (default 10)\n"
    "  TRACE         record axes 0 to 2 in every sample while the task runs and until they\n"
    "                stand; write TRACE.csv and TRACE.svg. The controller records 1000 samples\n"
    "                at a time: a longer run is recorded in turns, and the few samples between\n"
    "                two turns are counted and named, the CSV's sample column shows them\n"
    "The library takes the first card with a running controller; ZMU_VCARDS=N narrows the search\n"
    "to virtual card N.\n"
    "A stop from outside the program (the host's stopcnct or another task's) is a pause, not\n"
    "an end: run_task says so and at which line and ends with 6. A stop pauses a run's\n"
    "instructions only: its started motion goes on, and a started chain's wait still releases\n"
    "on its input, time or word (to hold such a chain, brake or delete it: js, sdels); the\n"
    "stop's report names a chain still armed.\n"
    "run_task answers for the tree of runs its program started: its run, the runs it started\n"
    "(STARTCNCT), those they started, the handler's included, as the controller publishes\n"
    "them (not the start-up program task 0 runs without --handler). The task is done only when\n"
    "every run of the tree has ended and every axis they moved is at rest with nothing\n"
    "waiting; a run still going at the program's end is waited for under the same SECONDS and\n"
    "named, so a worker that never ends gives the time-out's exit (3).\n"
    "A part program that hands a code over to task 0 (its task stops until the handler there\n"
    "continues it) is waited for to its real end; when task 0 runs no program, run_task says\n"
    "which task waits for which; a task that stopped itself (STOP) while no other task runs is\n"
    "named as waiting for a continue. After the run it reads the controller's error register\n"
    "and log: a refused move (zero TRAC or TRVL, ...) or another motion error is printed with\n"
    "the controller's own text. SYSTEM.DAT must be readable; the session sends it only to a\n"
    "controller that has no system data (restart the board to load an edited file).\n"
    "After the end (also after an error or a time-out) it waits (--rest) until the axes its\n"
    "program moved are at rest and their spoolers are empty with no element waiting (a spooler\n"
    "wait, a flag wait, ...): only then is the task done. The slave axis of a cam whose slave\n"
    "the program writes is judged as the program's own: it must stand too. An axis that still\n"
    "moves is named with its velocity, a chain that still waits with its axis and what it waits\n"
    "for. Motion, brakes and motion errors of axes that the program never moved (another\n"
    "task's, a cam's or a gear's slave) are printed as notes with their travel and velocity and\n"
    "do not change the exit status; a gear that drives an axis from one the program moved is\n"
    "named. An axis of the program whose position loop is open is judged by what the\n"
    "controller did with its moves (given up as never started, or still queued): 9, named,\n"
    "whatever the other axes did. A task error is printed with the controller's own reason\n"
    "from its log (\"... is not a usable motion value\"). A program that stopped itself with\n"
    "STOP as its last statement has not ended (6). When the controller takes path positions in\n"
    "inch (a G70 of an earlier program holds), run_task says so; a run that ends with a brake\n"
    "or a motion error under a controller-wide value the program never wrote (TRTVL, TU,\n"
    "TROVR, inch) names the value and who may hold it. A controller's line about a cam's\n"
    "slave (it braked the slave when the cam let go) is a motion error of the program (5); so\n"
    "is a line that says the controller refused the program's cam append or activation, which\n"
    "it answers as done (a cam found from an earlier run with a full table, ...). A\n"
    "task that did not end (time-out, or a wait for a continue that nothing gives) is stopped\n"
    "and said so, and its run ended by loading the task again; the moves it queued and never\n"
    "started are deleted on an axis that stands and whose queue holds nothing but this run's\n"
    "elements; a queue that holds another owner's elements too (another task's chain, the\n"
    "host's blocks) is left as it is and named with those owners (its chain then still\n"
    "waits when --rest runs out: 10). A controller that stops answering (its board program\n"
    "ended or hangs) is named within seconds (11). Only text\n"
    "that this run's program wrote is printed as the task's; a text that may go on from a line\n"
    "an earlier program left unfinished (WRITE without WRITELN), and a line full to the\n"
    "controller's 511 characters, are said so. With TRACE the controller records\n"
    "the desired positions (run_task selects that quantity, whatever the board was started\n"
    "with) and writes TRACE.csv and TRACE.svg whatever the exit; when a run records nothing,\n"
    "the files of an earlier run are removed and said so. The controller's log is fetched into\n"
    "a folder of run_task's own under $TMPDIR, removed at the end, also on SIGINT, SIGTERM and\n"
    "SIGHUP.\n"
    "SIGINT (Ctrl-C), SIGTERM or SIGHUP stops what the run started: run_task brakes the axes\n"
    "its program moves and every axis a run of its tree moves (a jog, a cam's master; a brake\n"
    "empties the axis's spooler; other owners' elements deleted with it are named), stops its\n"
    "task and every running task of the tree, ends the run by loading the task again, says\n"
    "what it stopped and where the axes stand, and exits with 128 + the signal's number (130,\n"
    "143, 129). A time-out brakes every axis a run of the tree moves and stops the tree's\n"
    "tasks the same way before the give-up. A second signal ends it at once. A run_task that\n"
    "a script starts in the background (run_task ... &) never sees SIGINT: the shell starts such\n"
    "a command with SIGINT ignored, and an ignored signal stays ignored; stop it with SIGTERM\n"
    "(kill PID).\n"
    "When several exit statuses apply, the first of these is run_task's: 11; 130, 143 or 129 (a\n"
    "signal); 8 or 10 (the axes did not come to rest: they replace 3, 4 and 6, whose reason is\n"
    "printed all the same); 3, 4, 6, or 7 when the recording stopped during the run; 9; 5; 7\n"
    "when the recording's files could not be written.\n"
    "Exit status:\n";

/* Closes the loops of the axes that the task file's motion instructions list and of the slaves
 * of the cams it writes (own[a] not 0), as far as the controller has them. 1 done (or nothing to
 * close), else the library's result. */
static int32_t CloseLoops(const int own[kMaxAxes], int32_t controller_axes) {
    int32_t list[27];
    int32_t n = 0;
    for (int32_t a = 0; a < controller_axes && a < kMaxAxes; ++a)
        if (own[a]) list[1 + n++] = a;
    if (n == 0) return 1;
    list[0] = n;
    printf("closing the loop%s of %d ax%s:", n == 1 ? "" : "s", (int)n, n == 1 ? "is" : "es");
    for (int i = 1; i <= n; ++i) printf(" %d", (int)list[i]);
    printf("\n");
    return cl(list);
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

/* The chains of the program's axes that are still armed (a started chain waits for its input,
 * time or word and goes on when it comes: a stop pauses the run's instructions only), named on
 * standard error. */
static void NameArmedChains(const char* system_file, const int own[kMaxAxes]) {
    for (int32_t a = 0; a < kMaxAxes; ++a) {
        if (own[a] != 1 || !ChainPending(a)) continue;
        char name[64], unit[32], wait[256];
        AxisLabel(system_file, (int)a, name, sizeof name, unit, sizeof unit);
        ChainWaitText(a, wait, sizeof wait);
        fprintf(
            stderr,
            "  axis %d (%s): a chain is still armed: %s; it goes on when that comes unless it is "
            "braked or deleted\n",
            (int)a, name, wait);
    }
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

/* Sets moved[a] for every axis of the program whose set-point changed since the last look (the
 * records in the card's window; no host command), and tree_moved[a] for every axis whose motion
 * a run of the tree executes. */
static void WatchOwnAxes(const int own[kMaxAxes], double last[kMaxAxes], int moved[kMaxAxes],
                         const RunTree* tree, int tree_moved[kMaxAxes]) {
    for (int a = 0; a < kMaxAxes; ++a) {
        double dp = 0.0, dv = 0.0;
        if (!tree_moved[a] && RunTreeMoves(tree, a)) tree_moved[a] = 1;
        if (!own[a] || AxisSetPoint(a, &dp, &dv) != 0) continue;
        moved[a] |= dv != 0.0 || dp != last[a];
        last[a] = dp;
    }
}

/* The wait for the end of the program's run and of every run it started. */
struct EndWait {
    const char* task_file;
    const char* system_file;
    int32_t task;
    double limit;
    int tracing;
    const int* own;
    int* moved;
    RunTree* tree;
    int tree_moved[kMaxAxes]; /* axes whose motion a run of the tree executed */
    int waited;               /* the run of the tree waited for after the program's end, or -1 */
    int still, outside;       /* polls in which a stop stayed as it was */
    int32_t last_line;
};

/* Looks a stop from outside stays as it is before it is named: the task's state may tell of the
 * program's end a sample before its run's count does. */
enum { kOutsidePolls = 5 };

/* The program's task stands in a run that has not ended: a hand-over (STARTCNCT n, STOP) waits for
 * task n to continue it, which is no end while task n runs; its own STOP waits for a continue,
 * which is no end while another task runs that may give it; any other stop came from outside
 * its program (the host or another task), a pause that nothing here continues. -1 to wait on,
 * else the exit status after naming the wait. */
static int JudgeTheStop(struct EndWait* w, const ZmuTaskStatus* s) {
    int32_t other = -1;
    const int kind = TaskStopKind(w->task_file, s->line, &other);
    if (kind != kTaskHandedOver && kind != kTaskStopped) {
        if (++w->outside < kOutsidePolls) return -1;
        fprintf(stderr,
                "run_task: task %d was stopped from outside its program at line %d (by the host or "
                "another task): a stop pauses the run's instructions only and its started motion "
                "goes on; "
                "nothing continues it, so its run has not ended\n",
                (int)w->task, (int)s->line);
        NameArmedChains(w->system_file, w->own);
        return kExitEndlessWait;
    }
    w->outside = 0;
    if (kind == kTaskStopped) other = -1;
    w->still = OtherTaskRuns(w->task, other) || s->line != w->last_line ? 0 : w->still + 1;
    w->last_line = s->line;
    if (w->still < kHandOverPolls) return -1;
    NameEndlessWait(w->task, s->line, other);
    if (kind == kTaskStopped) NameArmedChains(w->system_file, w->own);
    return kExitEndlessWait;
}

/* After the program's run ended: the first run of the tree that has not, named once when it is
 * waited for. 1 while one is left. */
static int TreeRunLeft(struct EndWait* w) {
    /* The copy that showed the end holds every run the program began before it. */
    RunTreeFollow(w->tree);
    const int i = RunTreeUnended(w->tree, 1);
    if (i < 0) return 0;
    if (i != w->waited) {
        ZmuTaskStatus o;
        memset(&o, 0, sizeof o);
        rdcncts(w->tree->task[i], &o);
        printf(
            "task %d's program ended; waiting for task %d's run (in line %d), which task %d's run "
            "started\n",
            (int)w->task, (int)w->tree->task[i], (int)o.line, (int)w->tree->by[i]);
        w->waited = i;
    }
    return 1;
}

/* The end of the program's run and of every run of its tree (followed meanwhile), told from the
 * runs the controller counts and from the task's state and code. Meanwhile moved[] collects the
 * program's axes that moved. 0 ended (or stopped with an error), 3 time-out, 6 waits for a
 * continue that nothing gives (a hand-over, its own STOP, a stop from outside), 7 the position
 * recording could not go on, 11 the controller stopped answering. */
static int WaitForTheEnd(struct EndWait* w, ZmuTaskStatus* s) {
    const double end = Seconds() + w->limit;
    double last[kMaxAxes], dv = 0.0;
    w->waited = -1;
    w->last_line = -1;
    for (int a = 0; a < kMaxAxes; ++a)
        if (AxisSetPoint(a, &last[a], &dv) != 0) last[a] = 0.0;
    for (;;) {
        if (InterruptSignal()) return kRunInterrupted;
        if (ControllerGone()) return kExitBoardGone;
        RunTreeFollow(w->tree);
        WatchOwnAxes(w->own, last, w->moved, w->tree, w->tree_moved);
        memset(s, 0, sizeof *s);
        const int stopped = rdcncts(w->task, s) == 1 && (s->run_state & 1) != kRunning;
        if (stopped && s->error != 0) return kExitDone;
        if (RunTreeUnended(w->tree, 0) != 0) {
            if (!TreeRunLeft(w)) return kExitDone;
        } else if (stopped) {
            const int rc = JudgeTheStop(w, s);
            if (rc >= 0) return rc;
        } else {
            w->still = w->outside = 0;
        }
        if (Seconds() > end) return kExitTimeOut;
        if (PauseAndRecord(w->tracing) != 0) return kExitRecording;
    }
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
        return kExitRecording;
    }
    TraceLast(reached);
    TraceGaps(&gaps, &missing);
    if (gaps > 0) {
        char sentence[400];
        TraceGapsSentence(sentence, sizeof sentence, missing, gaps, (int)kTraceTurnSamples);
        printf("%s\n", sentence);
    }
    if (TraceCut()) {
        /* The axes still moved 10 s after the task's end: the last point is no end point. */
        printf(
            "the axes still moved 10 s after the task's end; the recording stops there: "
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
    char why[4096 + 256];
    if (TraceWrite(csv, svg, why, sizeof why) != 0) {
        fprintf(stderr, "run_task: the recording could not be written: %s\n", why);
        return kExitRecording;
    }
    printf("path written to %s and %s\n", csv, svg);
    return kExitDone;
}

/* The controller's text flags of a task (resource 70): text present, a line completed, and text
 * that followed a completed line nobody had read (a new line begun). A read of the task's text
 * clears them. */
enum { kTextFlagsResource = 70, kTextWritten = 0x3, kTextNewLineBegun = 0x4 };

/* The controller keeps a text line of this many characters; what a program writes beyond it is
 * dropped. */
enum { kTextLineKept = 511 };

/* Each task's text as it stood before the run. A line that an earlier program began with WRITE
 * and never ended with WRITELN stays in the controller, and the next program's text goes on
 * from its end. */
static char g_text_before[kProgramTasks][ZMUT5_MSGSTR_SIZE];

/* Where task `task`'s text from before the run is kept (task numbers out of range share a spare).
 */
static char* TextBefore(int32_t task) {
    static char none[ZMUT5_MSGSTR_SIZE];
    return task >= 0 && task < kProgramTasks ? g_text_before[task] : none;
}

/* Before the start: the task's text is read once, which clears its flags, so that the flags
 * after the run tell whether this run's program wrote; what it held is kept. */
static void ForgetTaskText(int32_t task) {
    char* before = TextBefore(task);
    if (gettskstr(task, before, ZMUT5_MSGSTR_SIZE) <= 0) before[0] = '\0';
    before[ZMUT5_MSGSTR_SIZE - 1] = '\0';
}

/* What the task wrote with WRITE and WRITELN during this run, when it wrote anything: a text
 * left from an earlier program is not printed. A text that begins with the line the task held
 * before the run may go on from an earlier program's unfinished line (unless this run ended a
 * line and began the text anew, as a handler does that starts its line with WRITELN), and a full
 * line has lost what did not fit: both are said. */
static void PrintTaskText(int32_t task) {
    static char text[ZMUT5_MSGSTR_SIZE];
    int32_t flags = 0;
    if (ResourceInt(kTextFlagsResource, task, &flags) != 0 || (flags & kTextWritten) == 0) return;
    const int32_t n = gettskstr(task, text, (int32_t)sizeof text);
    if (n <= 0 || text[0] == '\0') return;
    text[sizeof text - 1] = '\0';
    printf("task %d wrote: %s%s", (int)task, text, text[strlen(text) - 1] == '\n' ? "" : "\n");
    const size_t held = strlen(TextBefore(task));
    if (held > 0 && (flags & kTextNewLineBegun) == 0 && strlen(text) > held &&
        strncmp(text, TextBefore(task), held) == 0)
        printf(
            "note: task %d's text begins with the %zu characters it held before this run: where an "
            "earlier program left that line unfinished (WRITE without WRITELN), this run's text "
            "goes on from it\n",
            (int)task, held);
    if (strlen(text) >= kTextLineKept)
        printf(
            "note: task %d's text line is full (the controller keeps %d characters): what did not "
            "fit was dropped\n",
            (int)task, (int)kTextLineKept);
}

/* CI 0 to 9 and CD 0 to 9, the common variables a program reports through, each that this run
 * did not write marked (common_values.h). */
static void PrintVariables(const CommonValues* before) {
    CommonValuesPrint(before);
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
        if (strcmp(argv[i], "--open-loops") == 0)
            o->open_loops = 1;
        else if (strcmp(argv[i], "--cd") == 0) {
            if (i + 1 == argc)
                return ExampleBadArgument("run_task", kUsage, "needs N=VALUE", argv[i]);
            if (ParseCd(argv[++i], o) != 0)
                return ExampleBadArgument(
                    "run_task", kUsage,
                    "--cd takes N=VALUE, N 0 to 999 and VALUE a finite number (16 at most)",
                    argv[i]);
        } else if (strcmp(argv[i], "--rest") == 0) {
            if (i + 1 == argc)
                return ExampleBadArgument("run_task", kUsage, "needs SECONDS", argv[i]);
            char* end = NULL;
            o->rest = strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(o->rest > 0.0) || o->rest > 3600.0)
                return ExampleBadArgument("run_task", kUsage,
                                          "--rest takes SECONDS above 0, at most 3600", argv[i]);
        } else if (strcmp(argv[i], "--handler") == 0) {
            if (i + 1 == argc)
                return ExampleBadArgument("run_task", kUsage, "needs a file", argv[i]);
            o->handler = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] != '\0')
            return ExampleBadArgument("run_task", kUsage, "unknown option", argv[i]);
        else if (n == 4)
            return ExampleBadArgument("run_task", kUsage, "one argument too many", argv[i]);
        else
            words[n++] = argv[i];
    }
    if (n < 2)
        return ExampleBadArgument("run_task", kUsage, "SYSTEM.DAT and TASKFILE are needed", NULL);
    o->system_file = words[0];
    o->task_file = words[1];
    o->limit = 20.0;
    if (words[2] != NULL) {
        char* end = NULL;
        o->limit = strtod(words[2], &end);
        if (end == words[2] || *end != '\0' || !(o->limit > 0.0) || !isfinite(o->limit))
            return ExampleBadArgument("run_task", kUsage, "SECONDS is no positive number",
                                      words[2]);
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
            if (column > 6 && column + 1 + (int)length > 92)
                column = printf("\n      ") - 1;
            else if (column > 6)
                column += printf(" ");
            column += printf("%.*s", (int)length, word);
            word += length;
            while (*word == ' ') ++word;
        }
        printf("\n");
    }
    return kExitDone;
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
    if (stat(path, &st) != 0)
        kind = "does not exist";
    else if (S_ISFIFO(st.st_mode))
        kind = "is a FIFO, not a task code file";
    else if (S_ISDIR(st.st_mode))
        kind = "is a folder, not a task code file";
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        kind = "is a device, not a task code file";
    else if (S_ISSOCK(st.st_mode))
        kind = "is a socket, not a task code file";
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
        printf("run_task: this run wrote no recording; removed %s and %s of an earlier run\n", csv,
               svg);
}

/* The words a handler (examples/din_handler) reads of a part program's run, as they are before its
 * first hand-over: no code handed over yet (CI0 a G, CI1 an M, CI2 an S, T or D code: -1 each),
 * and no code named yet that it did not carry out (CI6: 0). */
enum { kHandlerWords = 4 };
static const int32_t kHandlerWordIndex[kHandlerWords] = {0, 1, 2, 6};
static const int32_t kHandlerWordValue[kHandlerWords] = {-1, -1, -1, 0};

/* A download the library refused: the file named with the reason (a file cut short, another
 * model, the status's words). The exit status. */
static int NotDownloaded(const char* what, const char* path, int32_t status) {
    char why[512];
    DownloadRefusalWords(path, status, why, sizeof why);
    fprintf(stderr, "run_task: %s %s not downloaded: %s\n", what, path, why);
    return kExitBadCall;
}

/* Download, loops and start. 0, or the exit status after a message. */
static int Prepare(const struct Options* o, int32_t task, int32_t controller_axes,
                   const int own[kMaxAxes], RunTree* tree) {
    int32_t status;
    if (o->handler != NULL) {
        if ((status = txbf2(o->handler)) != 0)
            return NotDownloaded("--handler", o->handler, status);
        printf("downloaded the handler %s into task %d\n", o->handler,
               (int)TaskNumberOfFile(o->handler));
        /* No code handed over yet: the handler tells the code of a hand-over by the one of
         * CI0 (G), CI1 (M) and CI2 (S, T, D) that is not -1. Its text of what it did not carry
         * out starts anew, and is read once, so that only this run's is printed. */
        static int32_t words[1000];
        for (int32_t i = 0; i < kHandlerWords; ++i) {
            words[kHandlerWordIndex[i]] = kHandlerWordValue[i];
            wrci(kHandlerWordIndex[i], words);
        }
        ForgetTaskText(TaskNumberOfFile(o->handler));
    }
    if ((status = txbf2(o->task_file)) != 0) return NotDownloaded("TASKFILE", o->task_file, status);
    printf("downloaded %s into task %d\n", o->task_file, (int)task);
    if (!o->open_loops && (status = CloseLoops(own, controller_axes)) != 1) {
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
    ForgetTaskText(task);
    uint32_t before = 0;
    CurrentRunOf(task, &before);
    if (startcnct(task) != 1) {
        fprintf(stderr, "run_task: start of task %d failed\n", (int)task);
        return kExitBadCall;
    }
    /* The runs this program starts are followed from here; without a handler, what task 0 runs is
     * the start-up program, no run of this program's. */
    RunTreeBegin(tree, task, before, o->handler == NULL);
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
    if (NameUnreadable("TASKFILE", o->task_file) ||
        (o->handler && NameUnreadable("--handler", o->handler))) {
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

/* What a run leaves to judge it by: the axes, the controller-wide values before it, the file
 * through which the controller's log is fetched. */
struct Run {
    int32_t task;
    struct RunAxes axes;
    double wide[kWideValues];
    const char* log_path;
    CommonValues common; /* CI and CD before the start, and what this run may write of them */
    RunTree tree;        /* the runs its program started */
    struct EndWait wait;
};

/* The run's exit status from the controller's reports, read after the wait for rest: the task's
 * error (when it `errored`) with the controller's reason, moves that never ran, motion errors,
 * the notes. */
static int JudgeReports(const struct Options* o, struct Run* run, int rc, int errored,
                        const ZmuTaskStatus* s) {
    static ControllerLog log;
    int32_t reg = 0;
    if (rdErrorReg(&reg) != 1) reg = 0;
    ControllerLogRead(run->log_path, reg != 0, &log);
    if (errored) ReportTaskError(o->task_file, run->task, s, &log);
    if (rc == kExitDone) rc = JudgeMovesNeverRun(o->system_file, &run->axes, &log, run->task);
    int tree[kProgramTasks];
    uint32_t runs[kProgramTasks];
    RunTreeFollow(&run->tree);
    RunTreeLatest(&run->tree, runs, tree);
    const int motion = ReportControllerErrors(reg, &log, run->axes.own, run->task, tree);
    NameCouplings(o->system_file, run->axes.n, run->axes.own);
    NameCamsLeftCoupled(o->system_file, run->axes.n, run->axes.own);
    NamePathUnit();
    if (rc == kExitDone && motion != kExitDone) rc = motion;
    if (rc == kExitMotionError || rc == kExitStillMoving || rc == kExitChainWaits)
        NameForeignValues(o->task_file, run->task, run->wide);
    return rc;
}

/* A task that reached its end, whatever the judgement: its done line ("ended" while its motion
 * is not done: still moving, its moves never ran, a chain waiting) and the text it wrote; the
 * caller prints CI and CD after the recording. */
static void SayTheEnd(int32_t task, int rc) {
    if (rc == kExitStillMoving || rc == kExitLoopsOpen || rc == kExitChainWaits)
        printf("task %d ended; its motion is not done (exit status %d)\n", (int)task, rc);
    else
        printf("task %d done\n", (int)task);
    PrintTaskText(task);
}

/* The time-out, named: the program's task, or the run of its tree that was waited for after the
 * program's end. */
static void SayTimeOut(const struct Options* o, const struct Run* run, const ZmuTaskStatus* s) {
    const int i = run->wait.waited;
    if (i < 0 || RunTreeUnended(&run->tree, i) != i) {
        fprintf(stderr, "run_task: task %d did not end within %g s (line %d)\n", (int)run->task,
                o->limit, (int)s->line);
        return;
    }
    ZmuTaskStatus t;
    memset(&t, 0, sizeof t);
    rdcncts(run->tree.task[i], &t);
    fprintf(stderr,
            "run_task: task %d's program ended, but task %d's run, which task %d's run started, "
            "did not end "
            "within %g s (line %d): this program's run is not done\n",
            (int)run->task, (int)run->tree.task[i], (int)run->tree.by[i], o->limit, (int)t.line);
}

/* After the task's end (rc as WaitForTheEnd left it): the task error, the rest of the program's
 * axes, the controller's reports, the notes, "done" and the recording. The exit status. */
static int JudgeTheRun(const struct Options* o, struct Run* run, int rc, const ZmuTaskStatus* s,
                       const StoppedRun* stop) {
    if (rc == kExitBoardGone) {
        ForgetStaleTrace(o->trace);
        return rc;
    }
    if (rc == kExitTimeOut) {
        SayTimeOut(o, run, s);
        TimeOutStop(stop);
    }
    /* An axis whose motion a run of the tree executed is judged as the program's: it must stand. */
    for (int32_t a = 0; a < kMaxAxes; ++a)
        if (run->wait.tree_moved[a] && run->axes.own[a] == 0)
            run->axes.own[a] = run->axes.moved[a] = 1;
    if (rc == kExitTimeOut || rc == kExitEndlessWait)
        GiveUpRun(o->system_file, o->task_file, run->task, run->axes.n, run->axes.own);
    const int errored = rc == kExitDone && s->error != 0;
    const int ended = rc == kExitDone && !errored;
    if (errored) rc = kExitTaskError;
    FindOpenLoops(&run->axes);
    const int rest = rc == kExitRecording
                         ? kExitDone
                         : WaitForRest(o->system_file, &run->axes, o->rest, o->trace != NULL);
    if (rest == kExitBoardGone || rest == kRunInterrupted) {
        ForgetStaleTrace(o->trace);
        return rest;
    }
    if (rest == kExitChainWaits) GiveUpWaitingChains(o->system_file, run->task, &run->axes);
    if (rest != kExitDone &&
        (rc == kExitDone || rest == kExitStillMoving || rest == kExitChainWaits))
        rc = rest;
    rc = JudgeReports(o, run, rc, errored, s);
    if (ended) {
        SayTheEnd(run->task, rc);
        /* The handler's words on the codes it was handed (the example names those it did not
         * carry out). */
        if (o->handler != NULL) PrintTaskText(TaskNumberOfFile(o->handler));
    }
    if (rc == kExitDone) {
        if (o->trace) rc = ReportTrace(o->trace);
    } else if (o->trace) {
        /* The recording of a run that did not end well is written all the same: it shows what
         * the axes did. */
        if (rc == kExitRecording || ReportTrace(o->trace) != kExitDone) ForgetStaleTrace(o->trace);
    }
    if (ended) PrintVariables(&run->common);
    return rc;
}

/* CI and CD before this run writes anything, and which of them its program may write: its code
 * and its parameters (--cd); the handler's code words that Prepare sets are the values the run
 * starts from, and the handler's stores are not the program's. */
static void NoteCommonValues(const struct Options* o, CommonValues* common) {
    CommonValuesBefore(common);
    CommonValuesOfCode(common, o->task_file);
    if (o->handler != NULL)
        for (int32_t i = 0; i < kHandlerWords; ++i)
            CommonValuesSetForHandler(common, kHandlerWordIndex[i], kHandlerWordValue[i]);
    for (int i = 0; i < o->cds; ++i) CommonValuesHostWrote(common, 1, o->cd_index[i]);
}

/* The card's records, the recording and the log's folder: 0, or the exit status after a
 * message. */
static int BeginRun(const struct Options* o, const ZmuOsInfo* info, struct Run* run, char* log,
                    size_t size) {
    run->task = TaskNumberOfFile(o->task_file);
    StateBegin(kCard);
    BoardWatchBegin(kCard);
    if (o->trace && TraceBegin(kCard, o->system_file) != 0) {
        fprintf(stderr, "run_task: no axis records or units for the trace\n");
        ForgetStaleTrace(o->trace);
        return kExitBadCall;
    }
    if (MakeLogFolder(log, size) != 0) {
        fprintf(stderr, "run_task: no folder for the controller's log: %s\n", strerror(errno));
        if (o->trace) TraceEnd();
        return kExitBadCall;
    }
    InterruptWatch(log);
    run->log_path = log;
    ControllerLogClear(log);
    wrErrorReg(0);
    RunAxesOf(o->task_file, info->axes, &run->axes);
    ReadWideValues(run->wide);
    NoteCommonValues(o, &run->common);
    return kExitDone;
}

int main(int argc, char** argv) {
    zmu_check_output_at_exit("run_task");
    if (ExampleWantsHelp(argc, argv)) return PrintHelp();
    setvbuf(stdout, NULL, _IOLBF, 0); /* progress and errors in the order they happen */
    struct Options o;
    int rc = Parse(argc, argv, &o);
    if (rc != 0) return rc;
    ZmuOsInfo info;
    if ((rc = StartSession(&o, &info)) != kExitDone) return rc;
    static struct Run run;
    char log[4096];
    if ((rc = BeginRun(&o, &info, &run, log, sizeof log)) != kExitDone) {
        ZmuClose();
        return rc;
    }
    StoppedRun stop = {run.task, o.task_file, o.system_file, info.axes, run.axes.own, 0, &run.tree};
    if ((rc = Prepare(&o, run.task, info.axes, run.axes.own, &run.tree)) != 0) {
        if (ControllerGone()) rc = kExitBoardGone;
        ForgetStaleTrace(o.trace);
    } else {
        ZmuTaskStatus s;
        stop.started = 1;
        run.wait = (struct EndWait){o.task_file,
                                    o.system_file,
                                    run.task,
                                    o.limit,
                                    o.trace != NULL,
                                    run.axes.own,
                                    run.axes.moved,
                                    &run.tree,
                                    {0},
                                    -1,
                                    0,
                                    0,
                                    -1};
        rc = WaitForTheEnd(&run.wait, &s);
        if (rc != kRunInterrupted) rc = JudgeTheRun(&o, &run, rc, &s, &stop);
    }
    if (InterruptSignal() && rc != kExitBoardGone) rc = InterruptStop(&stop);
    if (o.trace && rc != kExitBoardGone) TraceEnd();
    RemoveLogFolder(log);
    ZmuClose();
    return rc;
}
