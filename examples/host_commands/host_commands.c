/* host_commands: task, variable, recording and status commands of libzmut5.so on the selected
 * controller card.
 *
 *   host_commands SYSTEM.DAT TASKFILE
 *
 * Runs the task of TASKFILE (the program squares.src: i * i into CI 1 to 10, i / 4 into CD 1 to
 * 10, then CI 0 = 1), shows its status, line and texts and the variables it wrote; records axes 0
 * and 1 together while it jogs them and reads both recordings back (meant for virtual axes, boot
 * keys MT0=13 and MT1=13, whose real position follows the desired one); reads analog inputs, the
 * sample time and an environment variable of the controller.
 *
 * Exit status: 0 when every value read back is the value expected; 1 when the session does not
 * start; 2 when a command fails; 3 when a value differs. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "../../tools/common/axis_looks.h"
#include "../../tools/common/example_cli.h"
#include "../../tools/common/example_session.h"
#include "zmut5.h"
#include "zmu/files/output_check.h"

static const long kNap = 5000; /* microseconds between two looks at the controller */

static int failures = 0;

static void Check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "host_commands: %s\n", what);
        ++failures;
    }
}

/* Runs the task until the program has set CI 0 to 1 and the task has stopped. */
static int RunTask(int32_t task) {
    int32_t ci[ZMUT5_COMMON_VARIABLES];
    ZmuTaskStatus status;
    memset(ci, 0, sizeof ci);
    ci[0] = 0;
    if (wrci(0, ci) != 1 || startcnct(task) != 1) return 2;
    const double give_up = Seconds() + 20.0;
    for (;;) {
        if (rdci(0, ci) != 1 || rdcncts(task, &status) != 1) return 2;
        if (ci[0] == 1 && status.run_state == 0) break;
        if (Seconds() > give_up) {
            fprintf(stderr, "host_commands: the task did not end (state %d)\n",
                    (int)status.run_state);
            return 2;
        }
        Nap(kNap);
    }
    int32_t line = -1;
    getcnctsrclinenr(task, &line);
    printf("task %d: error %d, error line %d, free stack %d, state %d, source line %d\n", (int)task,
           (int)status.error, (int)status.error_line, (int)status.stack_free, (int)status.run_state,
           (int)line);
    Check(status.error == 0, "the task reports an error");
    return 0;
}

static void ShowTexts(int32_t task) {
    char text[64];
    const int32_t n = gettskstr(task, text, sizeof text);
    printf("task text: \"%s\" (%d bytes)\n", n > 0 ? text : "", (int)n);
    static char message[ZMUT5_MSGSTR_SIZE];
    const int32_t m = getmsgstr(0, message);
    char* end = strchr(message, '\n');
    if (end) *end = 0;
    printf("controller text: \"%s\" (%d bytes)\n", m > 0 ? message : "", (int)m);
    Check(m > 1, "no controller text");
}

static void ShowVariables(void) {
    int32_t ci[ZMUT5_COMMON_VARIABLES];
    double cd[ZMUT5_COMMON_VARIABLES];
    Check(rdci(100, ci) == 1 && rdcd(100, cd) == 1, "rdci or rdcd failed");
    printf("CI:");
    for (int i = 1; i <= 10; ++i) printf(" %d", (int)ci[i]);
    printf("\nCD:");
    for (int i = 1; i <= 10; ++i) printf(" %g", cd[i]);
    printf("\n");
    for (int i = 1; i <= 10; ++i) {
        Check(ci[i] == i * i, "a CI value differs");
        Check(cd[i] == i / 4.0, "a CD value differs");
    }
}

/* Closes the loops of axes 0 and 1, starts a recording of both in one sample, jogs both by a
 * distance (virtual axes: the real position follows the desired one) and reads both recordings
 * back: they start at the axis's position before the move and end at its target. */
static int RecordTwoAxesDuringAMove(void) {
    int32_t axes[3] = {2, 0, 1};
    const double distance[2] = {12.5, -3.25};
    ZmuAxisRecord r[2];
    double before[2];
    memset(r, 0, sizeof r);
    for (int a = 0; a < 2; ++a) {
        r[a].an = a;
        r[a].jac = 500.0;
        r[a].jvl = 50.0;
        if (wrjac(&r[a]) != 1 || wrjvl(&r[a]) != 1) return 2;
    }
    if (cl(axes) != 1) return 2;
    /* One limit for the loops and the recordings; a loop that is still open shows in them. */
    const AxisWait wait = AxisWaitBegin("host_commands", 30.0, kNap);
    const double give_up = wait.give_up;
    AxisRecords records = {r, rdaxst};
    for (int a = 0; a < 2; ++a) {
        if (AxisWaitFor(&wait, a, AxisLoopClosed, &records, NULL) < 0) return 2;
        if (rdrp(&r[a]) != 1) return 2;
        before[a] = r[a].rp;
    }
    LatchParams request = {0, 0.0, 0.5, 0 /* mm */, 0 /* s */};
    int32_t list[3] = {2, 0, 1};
    if (lprs(list, &request) != 1) return 2;
    for (int a = 0; a < 2; ++a) r[a].tp = distance[a];
    if (jr(axes, r) != 1) return 2;

    static double table[2][ZMUT5_RECORDING_POINTS];
    for (int a = 0; a < 2; ++a) {
        LatchParams state = request;
        state.axis = a;
        const double target = before[a] + distance[a];
        do {
            if (rdlrpr(&state, table[a]) != 1) return 2;
            if (fabs(table[a][ZMUT5_RECORDING_POINTS - 1] - target) < 1e-6) break;
            Nap(kNap);
        } while (Seconds() < give_up);
        if (rdrp(&r[a]) != 1) return 2;
        int moving = 0, ordered = 1;
        for (int i = 1; i < ZMUT5_RECORDING_POINTS; ++i) {
            const double step = (table[a][i] - table[a][i - 1]) * (distance[a] > 0 ? 1 : -1);
            if (step < -1e-9) ordered = 0;
            if (step > 1e-9) ++moving;
        }
        printf(
            "recording of axis %d: start %g s, end %g s, units %d/%d, first %g, last %g, "
            "rp %g, %d entries while moving\n",
            a, state.start, state.end, (int)state.position_unit, (int)state.time_unit, table[a][0],
            table[a][ZMUT5_RECORDING_POINTS - 1], r[a].rp, moving);
        Check(fabs(table[a][0] - before[a]) < 1e-3,
              "the recording does not start where the axis stood");
        Check(fabs(table[a][ZMUT5_RECORDING_POINTS - 1] - target) < 1e-6,
              "the recording does not end at the target");
        Check(fabs(r[a].rp - target) < 1e-6, "the axis is not at its target");
        Check(ordered && moving > 10, "the recording does not show the move");
    }
    return 0;
}

static void ShowInputs(void) {
    for (int a = 0; a < 2; ++a) {
        printf("analog inputs of axis %d:", a);
        for (int c = 0; c < 4; ++c) printf(" %d", (int)rdAin(a, c));
        printf("\n");
    }
    int32_t us = 0;
    Check(rdSampleTime(&us) == 1, "rdSampleTime failed");
    char name[ZMUT5_ENVSTR_SIZE] = "NumberAxis";
    const int32_t v = getEnvStr(name);
    printf("sample time %d us, NumberAxis = \"%s\" (%d)\n", (int)us, v >= 0 ? name : "", (int)v);
}

static const char kUsage[] = "usage: host_commands SYSTEM.DAT TASKFILE\n";
static const char kHelp[] =
    "Runs the task of TASKFILE (squares.src compiled), shows its status, texts and variables,\n"
    "records two axes while it jogs them, and reads analog inputs and controller values.\n"
    "The library takes the first card with a running controller; ZMU_VCARDS=N narrows the\n"
    "search to virtual card N (start one with zmuboard --card N).\n";

int main(int argc, char** argv) {
    zmu_check_output_at_exit("host_commands");
    const int line = ExampleArguments("host_commands", kUsage, kHelp, argc, argv, 2,
                                      "SYSTEM.DAT and TASKFILE are needed");
    if (line >= 0) return line;
    ZmuAxisRecord records[26];
    ZmuOsInfo info;
    memset(records, 0, sizeof records);
    if (ExampleOpenSession("host_commands", argv[1], records, &info) != 0) return 1;
    const int32_t task = ExampleTaskOfFile(argv[2]);
    if (txbf2(argv[2]) != 0) {
        fprintf(stderr, "host_commands: the download of %s failed\n", argv[2]);
        ZmuClose();
        return 2;
    }
    char header[ZMUT5_TASK_FILE_HEADER];
    if (getcnctfh(task, header) == 1) printf("task %d holds \"%.40s\"\n", (int)task, header + 516);

    int rc = RunTask(task);
    if (rc == 0) {
        ShowTexts(task);
        ShowVariables();
        rc = RecordTwoAxesDuringAMove();
    }
    if (rc == 0) ShowInputs();
    ZmuClose();
    if (rc != 0) return rc;
    return failures == 0 ? 0 : 3;
}
