/* ethercat_drives: two axes on simulated EtherCAT servo drives, closed and moved through the
 * motion exports of libzmut5.so.
 *
 *   ethercat_drives SYSTEM.DAT
 *
 * Axes 0 and 1 of the controller are cyclic synchronous position axes on drives of its
 * EtherCAT bus (the controller binds them at its start). The program starts the session, waits
 * until both drives are ready, closes both loops (cl) — the drives step through their enable
 * sequence meanwhile — moves both axes to absolute targets (ja) and waits until each desired
 * position has reached its target and the real position, read back from the drive, is at the
 * target's increment. It prints one line per axis: "axis N target T mm rp R mm" (in the axis's user
 * unit, as rddp and rdrp read them; the unit is the one the system data give the axis).
 *
 * Exit status: 0 when both axes end at their targets; 1 when the session
 * does not start; 2 when a command fails; 3 when a loop does not close or an axis does not reach
 * its target in time. */
#include <math.h>
#include <stdio.h>

#include "../../tools/common/axis_looks.h"
#include "../../tools/common/example_cli.h"
#include "../../tools/common/example_session.h"
#include "task_info.h"
#include "zmut5.h"
#include "zmu/files/output_check.h"

enum { kAxes = 2 };
enum { kDriveNotReady = 0x4 };

static const double kJac = 2e6;
static const double kJvl = 2e5;
static const double kLimit = 60.0; /* seconds a move may take on a busy machine */
static const long kNap = 2000;     /* microseconds between two looks at an axis */
static const double kTarget[kAxes] = {12000.0, -7000.0};

/* An AxisLook (context: the axes' records): the axis's drive is ready. */
static int DriveReady(void* context, int axis, int32_t* status) {
    ZmuAxisRecord* r = (ZmuAxisRecord*)context + axis;
    if (rdaxstf(r) != 1) return -1;
    *status = r->axst;
    return !(r->axst & kDriveNotReady);
}

/* Waits until the drives of both axes are ready: the controller reports a drive not ready
 * (axis status bit 2) until its bus runs, and an enable request to a drive that is not there
 * gives up after its limit. */
static int DrivesReady(ZmuAxisRecord* r) {
    if (ec_mxi_attach_master(0) == 0) {
        fprintf(stderr,
                "ethercat_drives: the controller has no EtherCAT master: start the board "
                "with its bus (zmuboard --ecbus FILE, as run.sh does)\n");
        return 3;
    }
    const AxisWait wait = AxisWaitBegin("ethercat_drives", kLimit, kNap);
    for (int a = 0; a < kAxes; ++a) {
        r[a].an = a;
        if (AxisWaitFor(&wait, a, DriveReady, r, "the drive to be ready") != 1) {
            fprintf(stderr, "ethercat_drives: the drive of axis %d is not ready\n", a);
            return 3;
        }
    }
    return 0;
}

/* Jog acceleration and velocity, then the loops closed; waits until both report it. */
static int Close(ZmuAxisRecord* r) {
    for (int a = 0; a < kAxes; ++a) {
        r[a].an = a;
        r[a].jac = kJac;
        r[a].jvl = kJvl;
        if (wrjac(&r[a]) != 1 || wrjvl(&r[a]) != 1) return 2;
    }
    int32_t axes[kAxes + 1] = {kAxes, 0, 1};
    if (cl(axes) != 1) return 2;
    const AxisWait wait = AxisWaitBegin("ethercat_drives", kLimit, kNap);
    AxisRecords records = {r, rdaxstf};
    for (int a = 0; a < kAxes; ++a) {
        if (AxisWaitFor(&wait, a, AxisLoopClosed, &records, "the closed loop") != 1) {
            fprintf(stderr, "ethercat_drives: the loop of axis %d did not close\n", a);
            return 3;
        }
    }
    return 0;
}

static int Move(ZmuAxisRecord* r, const char* system_file) {
    int32_t axes[kAxes + 1] = {kAxes, 0, 1};
    for (int a = 0; a < kAxes; ++a) r[a].tp = kTarget[a];
    if (ja(axes, r) != 1) return 2;
    /* The drive applies its target some samples after the profile ends; the real position is
     * there when it is less than half an increment away. */
    const AxisWait wait = AxisWaitBegin("ethercat_drives", kLimit, kNap);
    AxisTargets targets = {r, kTarget, nextafter(0.5, 0.0)};
    int rc = 0;
    for (int a = 0; a < kAxes; ++a) {
        const int done = AxisWaitFor(&wait, a, AxisAtTarget, &targets, NULL);
        if (done < 0) return 2;
        char name[32], unit[16];
        AxisLabel(system_file, a, name, sizeof name, unit, sizeof unit);
        printf("axis %d target %.0f %s rp %.0f %s\n", a, kTarget[a], unit, r[a].rp, unit);
        if (!done) rc = 3;
    }
    return rc;
}

static const char kUsage[] = "usage: ethercat_drives SYSTEM.DAT\n";
static const char kHelp[] =
    "Closes the loops of axes 0 and 1, which the controller runs on EtherCAT drives, moves\n"
    "them to absolute targets through libzmut5.so and prints where each drive arrived.\n"
    "The library takes the first card with a running controller; ZMU_VCARDS=N narrows the\n"
    "search to virtual card N (examples/ethercat/run.sh starts one with its bus).\n";

int main(int argc, char** argv) {
    zmu_check_output_at_exit("ethercat_drives");
    const int line =
        ExampleArguments("ethercat_drives", kUsage, kHelp, argc, argv, 1, "SYSTEM.DAT is needed");
    if (line >= 0) return line;
    if (ExampleReadableFile("ethercat_drives", kUsage, argv[1]) != 0) return 2;
    static ZmuAxisRecord records[26];
    ZmuOsInfo info;
    if (ExampleOpenSession("ethercat_drives", argv[1], records, &info) != 0) return 1;
    int rc = DrivesReady(records);
    if (rc == 0) rc = Close(records);
    if (rc == 0) rc = Move(records, argv[1]);
    ZmuClose();
    return rc;
}
