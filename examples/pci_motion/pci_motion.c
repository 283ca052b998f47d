/* pci_motion: three axes of the selected card's plant moved through the motion exports of
 * libzmut5.so.
 *
 *   pci_motion SYSTEM.DAT
 *
 * Starts the session (sending SYSTEM.DAT when the controller has none), sets axes 0, 1 and 2 up
 * (one increment per user unit, jog acceleration and velocity, servo gains), closes their
 * loops (cl), jogs them by distances (jr) and then moves them to absolute targets (ja). After
 * each move it waits until every desired position has reached its target with the profile end
 * reported, and until every real position is within one increment of it, and prints both.
 * Last it prints the analog inputs 0..2 of axis 0, where the plant reports the three positions.
 *
 * Exit status: 0 when every axis ends within one increment of its target; 1 when the session
 * does not start; 2 when a command fails; 3 when an axis does not reach its target in time. */
#include <stdio.h>
#include <string.h>

#include "../../tools/common/axis_looks.h"
#include "../../tools/common/example_cli.h"
#include "../../tools/common/example_session.h"
#include "zmut5.h"
#include "zmu/files/output_check.h"

enum { kAxes = 3 };

/* One increment per user unit (1000 slits of the encoder), and the jog acceleration and
 * velocity. The plant's drives follow at about 25 increments per second at full output, so the
 * moves are short. */
static const double kSlits = 1000.0;
static const double kJac = 2e6;
static const double kJvl = 2e5;
static const double kIncrement = 1.0;
/* Servo gains: kp 20 codes per increment, the velocity feed-forward of the plant's drive. */
static const double kKp = 20.0;
static const double kKfcv = 327.68;
static const double kLimit = 60.0; /* seconds a move may take on a busy machine */
static const long kNap = 2000;     /* microseconds between two looks at an axis */

static const double kDistance[kAxes] = {40.0, -25.0, 15.0};
static const double kTarget[kAxes] = {-10.0, 20.0, 5.0};

static int SetUp(ZmuAxisRecord* r) {
    for (int a = 0; a < kAxes; ++a) {
        r[a].an = a;
        r[a].jac = kJac;
        r[a].jvl = kJvl;
        r[a].kp = kKp;
        r[a].ki = r[a].kd = r[a].kpl = r[a].kfca = 0.0;
        r[a].kfcv = kKfcv;
        if (wrslsp(a, kSlits) != 1 || wrjac(&r[a]) != 1 || wrjvl(&r[a]) != 1 || uf(&r[a]) != 1)
            return 2;
    }
    int32_t axes[kAxes + 1] = {kAxes, 0, 1, 2};
    if (cl(axes) != 1) return 2;
    const AxisWait wait = AxisWaitBegin("pci_motion", kLimit, kNap);
    AxisRecords records = {r, rdaxstf};
    for (int a = 0; a < kAxes; ++a) {
        const int closed = AxisWaitFor(&wait, a, AxisLoopClosed, &records, "the closed loop");
        if (closed < 0) return 2;
        if (!closed) {
            fprintf(stderr, "pci_motion: the loop of axis %d did not close\n", a);
            return 3;
        }
    }
    return 0;
}

/* Waits until the desired position of every axis is its target with the profile end reported,
 * and its real position within one increment of it. */
static int Reached(ZmuAxisRecord* r, const double* target, const char* move) {
    const AxisWait wait = AxisWaitBegin("pci_motion", kLimit, kNap);
    AxisTargets targets = {r, target, kIncrement};
    for (int a = 0; a < kAxes; ++a) {
        const int done = AxisWaitFor(&wait, a, AxisAtTarget, &targets, "the target");
        if (done < 0) return 2;
        printf("%s: axis %d target %g dp %g rp %g\n", move, a, target[a], r[a].dp, r[a].rp);
        if (!done) {
            fprintf(stderr, "pci_motion: axis %d did not reach %g (%s)\n", a, target[a], move);
            return 3;
        }
    }
    return 0;
}

static int Moves(ZmuAxisRecord* r) {
    int32_t axes[kAxes + 1] = {kAxes, 0, 1, 2};
    double target[kAxes];
    for (int a = 0; a < kAxes; ++a) {
        if (rddp(&r[a]) != 1) return 2;
        r[a].tp = kDistance[a];
        target[a] = r[a].dp + kDistance[a];
    }
    if (jr(axes, r) != 1) return 2;
    int rc = Reached(r, target, "jog");
    if (rc != 0) return rc;
    for (int a = 0; a < kAxes; ++a) r[a].tp = kTarget[a];
    if (ja(axes, r) != 1) return 2;
    return Reached(r, kTarget, "absolute move");
}

/* The plant's converter reads each axis's position on the channel of its number: analog inputs
 * 0..2 of axis 0 (rdAin) follow the moved axes. */
static void ShowAnalogInputs(void) {
    for (int c = 0; c < kAxes; ++c) printf("analog input %d of axis 0: %d\n", c, (int)rdAin(0, c));
}

static const char kUsage[] = "usage: pci_motion SYSTEM.DAT\n";
static const char kHelp[] =
    "Moves axes 0 to 2 of the card's plant through the motion exports of libzmut5.so: closes\n"
    "their loops, jogs them and moves them to absolute targets, printing the positions.\n"
    "The library takes the first card with a running controller; ZMU_VCARDS=N narrows the\n"
    "search to virtual card N (start one with zmuboard --card N).\n";

int main(int argc, char** argv) {
    zmu_check_output_at_exit("pci_motion");
    const int line =
        ExampleArguments("pci_motion", kUsage, kHelp, argc, argv, 1, "SYSTEM.DAT is needed");
    if (line >= 0) return line;
    if (ExampleReadableFile("pci_motion", kUsage, argv[1]) != 0) return 2;
    static ZmuAxisRecord records[26];
    ZmuOsInfo info;
    if (ExampleOpenSession("pci_motion", argv[1], records, &info) != 0) return 1;
    if (info.axes < kAxes) {
        fprintf(stderr, "pci_motion: the controller has %d axes, %d needed\n", (int)info.axes,
                kAxes);
        ZmuClose();
        return 1;
    }
    int rc = SetUp(records);
    if (rc == 0) rc = Moves(records);
    if (rc == 0) ShowAnalogInputs();
    ZmuClose();
    return rc;
}
