/* pci_multicard: two controller cards driven at the same time through libzmut5mc.so, one thread
 * per card.
 *
 *   pci_multicard SYSTEM.DAT TASKFILE
 *
 * Starts the connection on cards 0 and 1 (InitZmuSystem4 with the card first, sending SYSTEM.DAT
 * to a card that has none). Then, at once:
 *   - card 0 closes the loop of axis 0 and jogs it by a distance (jr), and waits until the
 *     desired position is the target with the profile end reported and the real position has
 *     followed (meant for a virtual axis, boot key MT0=13);
 *   - card 1 downloads TASKFILE (txbf2), starts its task (startcnct) and waits until the program
 *     has set CI 0 to 1 and the task has stopped (the program squares.src of host_commands:
 *     i * i into CI 1 to 10, then CI 0 = 1).
 * Prints what each card reached.
 *
 * Exit status: 0 when the axis reached its target and the task wrote its values; 1 when a
 * connection does not start; 2 when a command fails; 3 when a card does not reach its goal. */
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "../../tools/common/axis_wait.h"
#include "../../tools/common/example_cli.h"
#include "zmut5mc.h"
#include "zmu/files/output_check.h"

enum { kJogCard = 0, kTaskCard = 1 };
enum { kProfileEnd = 0x1000, kLoopClosed = 0x2000 };
static const double kDistance = 12.5;
static const double kLimit = 30.0; /* seconds a card may take on a busy machine */
static const long kNap = 2000;     /* microseconds between two looks at a card */

/* The jogged axis of card 0 and its target, for the looks at it. */
struct JogAxis {
    ZmuAxisRecord r;
    double target;
};

/* An AxisLook (context: a JogAxis): its position loop is closed. */
static int LoopClosed(void* context, int axis, int32_t* status) {
    struct JogAxis* j = context;
    (void)axis;
    if (rdaxst(kJogCard, &j->r) != 1) return -1;
    *status = j->r.axst;
    return (j->r.axst & kLoopClosed) != 0;
}

/* An AxisLook (context: a JogAxis): it is at its target with its profile ended. */
static int AtTarget(void* context, int axis, int32_t* status) {
    struct JogAxis* j = context;
    (void)axis;
    if (rddp(kJogCard, &j->r) != 1 || rdrp(kJogCard, &j->r) != 1 || rdaxstf(kJogCard, &j->r) != 1)
        return -1;
    *status = j->r.axst;
    return j->r.dp == j->target && (j->r.axst & kProfileEnd) && fabs(j->r.rp - j->target) < 1e-6;
}

/* Card 0: axis 0 closed and jogged by kDistance. */
static void* Jog(void* result) {
    const int32_t card = kJogCard;
    int32_t axes[2] = {1, 0};
    struct JogAxis j;
    memset(&j, 0, sizeof j);
    j.r.jac = 500.0;
    j.r.jvl = 50.0;
    int* rc = result;
    *rc = 2;
    if (wrjac(card, &j.r) != 1 || wrjvl(card, &j.r) != 1 || cl(card, axes) != 1) return NULL;
    /* One limit for the loop and the jog; a loop that is still open shows in the jog. */
    const AxisWait wait = AxisWaitBegin("pci_multicard", kLimit, kNap);
    if (AxisWaitFor(&wait, 0, LoopClosed, &j, NULL) < 0) return NULL;
    if (rddp(card, &j.r) != 1) return NULL;
    j.target = j.r.dp + kDistance;
    j.r.tp = kDistance;
    if (jr(card, axes, &j.r) != 1) return NULL;
    const int done = AxisWaitFor(&wait, 0, AtTarget, &j, NULL);
    if (done < 0) return NULL;
    printf("card %d: axis 0 jogged to %g: dp %g, rp %g\n", (int)card, j.target, j.r.dp, j.r.rp);
    *rc = done ? 0 : 3;
    return NULL;
}

struct TaskRun {
    const char* file;
    int rc;
};

/* Card 1: the task of the file downloaded and run to its end. */
static void* RunTask(void* arg) {
    struct TaskRun* run = arg;
    const int32_t card = kTaskCard;
    const int32_t task = ExampleTaskOfFile(run->file);
    static int32_t ci[ZMUT5_COMMON_VARIABLES];
    ZmuTaskStatus status;
    run->rc = 2;
    if (txbf2(card, run->file) != 0 || wrci(card, 0, ci) != 1 || startcnct(card, task) != 1)
        return NULL;
    const double give_up = Seconds() + kLimit;
    int ended = 0;
    while (!ended && Seconds() < give_up) {
        if (rdci(card, 100, ci) != 1 || rdcncts(card, task, &status) != 1) return NULL;
        ended = ci[0] == 1 && status.run_state == 0;
        if (!ended) Nap(kNap);
    }
    printf("card %d: task %d %s, error %d, CI 1..10:", (int)card, (int)task,
           ended ? "ended" : "still running", (int)status.error);
    for (int i = 1; i <= 10; ++i) printf(" %d", (int)ci[i]);
    printf("\n");
    int values = 1;
    for (int i = 1; i <= 10; ++i) values = values && ci[i] == i * i;
    run->rc = ended && status.error == 0 && values ? 0 : 3;
    return NULL;
}

static const char kUsage[] = "usage: pci_multicard SYSTEM.DAT TASKFILE\n";
static const char kHelp[] =
    "Drives cards 0 and 1 at the same time through libzmut5mc.so, one thread per card: card 0 "
    "jogs\n"
    "axis 0, card 1 downloads TASKFILE and runs it in task 2; SYSTEM.DAT is sent to a card that\n"
    "has none. ZMU_VCARDS=N,M narrows the search to virtual cards N and M.\n";

int main(int argc, char** argv) {
    zmu_check_output_at_exit("pci_multicard");
    const int line = ExampleArguments("pci_multicard", kUsage, kHelp, argc, argv, 2,
                                      "SYSTEM.DAT and TASKFILE are needed");
    if (line >= 0) return line;
    MsgToScreen(0, 0);
    static ZmuAxisRecord records[2][26];
    for (int32_t card = 0; card < 2; ++card) {
        ZmuOsInfo info;
        int32_t model = 0, cards = 0;
        const int32_t status =
            InitZmuSystem4(card, records[card], &info, 0, argv[1], &model, &cards);
        if (status != 0 || CardSelect(card) != card) {
            fprintf(stderr, "pci_multicard: card %d did not start: status %d (%d cards)\n",
                    (int)card, (int)status, (int)cards);
            ZmuClose(-1);
            return 1;
        }
        printf("card %d: %s, %d axes\n", (int)card, info.revision, (int)info.axes);
    }
    int jog_rc = 2;
    struct TaskRun run = {argv[2], 2};
    pthread_t jog, task;
    pthread_create(&jog, NULL, Jog, &jog_rc);
    pthread_create(&task, NULL, RunTask, &run);
    pthread_join(jog, NULL);
    pthread_join(task, NULL);
    ZmuClose(-1);
    return jog_rc != 0 ? jog_rc : run.rc;
}
