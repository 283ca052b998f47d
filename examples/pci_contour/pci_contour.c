/* pci_contour: a square contour with tool-radius compensation on two axes of the selected
 * card's plant, through libzmut5.so.
 *
 *   pci_contour SYSTEM.DAT [side radius]
 *
 * Starts the session, closes the loops of axes 0 and 1 (standing at the origin) and measures how
 * far the desired position moves per path unit (rddp and rdrp return user units, mm here) with a
 * line of one side and back (mlr). Then
 * it sets up transformation object 1 (object type 1300) for the pair: X axis 0, Y axis 1, tool
 * radius, the tool on the right of the contour, compensation on. It queues the square's sides
 * (0,0) -> (s,0) -> (s,s) -> (0,s) -> (0,0) -> (s,0) as chained absolute lines (smla), switches
 * compensation off again, which spools the last held-back side, and starts the spoolers (ssms).
 * While the axes move it prints their desired positions in path units ("dp x y"), one pair per
 * 100 ms and at each start and end of a motion, at the end "end x y" and the real positions
 * ("rp x y").
 *
 * Exit status: 0 when both axes end where the offset contour ends; 1 when the session does not
 * start; 2 when a command fails; 3 when the axes do not end in time. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "../../tools/common/axis_looks.h"
#include "../../tools/common/example_cli.h"
#include "../../tools/common/example_session.h"
#include "zmut5.h"
#include "zmu/files/output_check.h"

enum { kTransform = 1300, kDtInt = 0, kDtDouble = 4, kObjDone = 4 };
/* Sub-indices of a transform. */
enum { kActive = 3, kXAxis = 4, kYAxis = 5, kRadius = 7, kRightSide = 10 };

static const double kSlits = 1000.0;
static const double kKp = 20.0;
static const double kKfcv = 327.68;
static const double kAcc = 200.0; /* path units per second squared */
static const double kVel = 10.0;  /* path units per second */
static const double kLimit = 120.0;
static const long kNap = 1000; /* microseconds between two looks at the axes */

static int32_t axes[3] = {2, 0, 1};

static int Failed(const char* what) {
    fprintf(stderr, "pci_contour: %s failed\n", what);
    return 2;
}
#define CALL(x) ((x) == 1 ? 0 : Failed(#x))

static int SetUp(ZmuAxisRecord* r) {
    for (int a = 0; a < 2; ++a) {
        r[a].an = a;
        r[a].kp = kKp;
        r[a].ki = r[a].kd = r[a].kpl = r[a].kfca = 0.0;
        r[a].kfcv = kKfcv;
        if (CALL(wrslsp(a, kSlits)) || CALL(uf(&r[a]))) return 2;
    }
    if (CALL(cl(axes))) return 2;
    const AxisWait wait = AxisWaitBegin("pci_contour", kLimit, kNap);
    AxisRecords records = {r, rdaxstf};
    for (int a = 0; a < 2; ++a) {
        const int closed = AxisWaitFor(&wait, a, AxisLoopClosed, &records, NULL);
        if (closed < 0) return Failed("rdaxstf(&r[a])");
        if (!closed) return 3;
    }
    return 0;
}

/* 1 when both axes report their profile end, 0 while one moves, -1 when a read failed. */
static int Ended(ZmuAxisRecord* r) {
    for (int a = 0; a < 2; ++a) {
        if (rdaxstf(&r[a]) != 1) return -1;
        if (!(r[a].axst & kAxisProfileEnd)) return 0;
    }
    return 1;
}

/* Waits for the profile end of both axes; with `trace`, prints the desired positions on the way
 * (in path units: the user units that rddp returns divided by `k`): the first pair that moved,
 * then one pair per kTraceSeconds, and the last one before the end. A read that fails now and
 * then (a busy machine) only drops that pair. */
static const double kTraceSeconds = 0.1;

static int Follow(ZmuAxisRecord* r, double k, int trace) {
    const double give_up = Seconds() + kLimit;
    const double x0 = r[0].dp, y0 = r[1].dp;
    double printed = 0.0;
    int moved = 0, ended = 0, failures = 0;
    while (!ended && Seconds() < give_up && failures < 50) {
        const int state = moved ? Ended(r) : 0;
        const int read = state >= 0 && rddp(&r[0]) == 1 && rddp(&r[1]) == 1;
        if (state < 0 || !read) {
            ++failures;
            continue;
        }
        const int started = !moved && (r[0].dp != x0 || r[1].dp != y0);
        moved = moved || started;
        ended = state == 1;
        const double now = Seconds();
        if (trace && moved && (started || ended || now - printed >= kTraceSeconds)) {
            printf("dp %.9f %.9f\n", r[0].dp / k, r[1].dp / k);
            printed = now;
        }
        if (!ended) Nap(kNap);
    }
    if (failures >= 50) return Failed("reading the positions");
    return ended ? 0 : 3;
}

/* A relative line of the two axes, started at once. */
static int Step(ZmuAxisRecord* r, double dx, double dy) {
    double path[5] = {kAcc, kVel, 0.0, dx, dy};
    if (CALL(rddp(&r[0])) || CALL(rddp(&r[1]))) return 2;
    if (mlr(axes, path) != 1) return Failed("mlr");
    return Follow(r, 1.0, 0);
}

static int Transform(int32_t si, int32_t value) {
    ATDescriptor d = {0, 2, kDtInt, kTransform, 1, 1, si};
    const int32_t answer = wrOptionInt(&d, &value);
    if (answer != kObjDone)
        fprintf(stderr, "pci_contour: transform setting %d: %d\n", (int)si, (int)answer);
    return answer == kObjDone ? 0 : 2;
}

static int Radius(double value) {
    ATDescriptor d = {0, 2, kDtDouble, kTransform, 1, 1, kRadius};
    const int32_t answer = wrOptionDbl(&d, &value);
    if (answer != kObjDone) fprintf(stderr, "pci_contour: transform radius: %d\n", (int)answer);
    return answer == kObjDone ? 0 : 2;
}

static int Contour(ZmuAxisRecord* r, double side, double radius) {
    /* How far dp moves per path unit (rddp returns user units, mm here, so about 1): a plain
     * line of one side along axis 0, and back. */
    if (CALL(rddp(&r[0]))) return 2;
    const double x0 = r[0].dp;
    int rc = Step(r, side, 0.0);
    if (rc != 0) return rc;
    const double k = (r[0].dp - x0) / side;
    printf("user units (mm) per path unit %.9f\n", k);
    if ((rc = Step(r, -side, 0.0)) != 0) return rc;
    printf("start %.9f %.9f\n", r[0].dp / k, r[1].dp / k);
    if (Transform(kXAxis, 0) || Transform(kYAxis, 1) || Radius(radius) ||
        Transform(kRightSide, 0) || Transform(kActive, 1))
        return 2;
    const double corners[][2] = {{side, 0}, {side, side}, {0, side}, {0, 0}, {side, 0}};
    for (int i = 0; i < 5; ++i) {
        double path[5] = {kAcc, kVel, 0.0, corners[i][0], corners[i][1]};
        if (smla(axes, path) != 1) return Failed("smla");
    }
    if (Transform(kActive, 0) != 0) return 2;
    if (CALL(rddp(&r[0])) || CALL(rddp(&r[1]))) return 2;
    if (ssms(axes) != 1) return Failed("ssms");
    if ((rc = Follow(r, k, 1)) != 0) return rc;
    printf("end %.9f %.9f\n", r[0].dp / k, r[1].dp / k);
    const double give_up = Seconds() + kLimit;
    int near = 0;
    while (!near && Seconds() < give_up) {
        if (CALL(rdrp(&r[0])) || CALL(rdrp(&r[1]))) return 2;
        near = fabs(r[0].rp - r[0].dp) <= 1.0 && fabs(r[1].rp - r[1].dp) <= 1.0;
        if (!near) Nap(kNap);
    }
    printf("rp %.9f %.9f\n", r[0].rp / k, r[1].rp / k);
    return near ? 0 : 3;
}

static const char kUsage[] = "usage: pci_contour SYSTEM.DAT [SIDE RADIUS]\n";
static const char kHelp[] =
    "Runs a square contour with tool-radius compensation on axes 0 and 1 of the card's plant\n"
    "(SIDE and RADIUS in path units, default 40 and 5), printing the desired positions every\n"
    "100 ms.\n"
    "The library takes the first card with a running controller; ZMU_VCARDS=N narrows the\n"
    "search to virtual card N (start one with zmuboard --card N).\n";

int main(int argc, char** argv) {
    zmu_check_output_at_exit("pci_contour");
    if (ExampleWantsHelp(argc, argv)) return ExampleHelp(kUsage, kHelp);
    int rc = ExampleNoOptions("pci_contour", kUsage, argc, argv);
    if (rc != 0) return rc;
    if (argc < 2) return ExampleBadArgument("pci_contour", kUsage, "SYSTEM.DAT is needed", NULL);
    if (argc == 3) return ExampleBadArgument("pci_contour", kUsage, "SIDE needs RADIUS", argv[2]);
    if (argc > 4)
        return ExampleBadArgument("pci_contour", kUsage, "one argument too many", argv[4]);
    double side = 40.0, radius = 5.0;
    if (argc > 3 &&
        ((rc = ExampleNumber("pci_contour", kUsage, "SIDE is no number", argv[2], &side)) != 0 ||
         (rc = ExampleNumber("pci_contour", kUsage, "RADIUS is no number", argv[3], &radius)) != 0))
        return rc;
    if (!(side > 0.0) || !(radius >= 0.0) || !(radius < side / 2))
        return ExampleBadArgument("pci_contour", kUsage,
                                  "SIDE must be above 0 and RADIUS from 0 to below SIDE / 2",
                                  argv[argc > 3 ? 2 : 1]);
    if ((rc = ExampleReadableFile("pci_contour", kUsage, argv[1])) != 0) return rc;
    static ZmuAxisRecord records[26];
    ZmuOsInfo info;
    if (ExampleOpenSession("pci_contour", argv[1], records, &info) != 0) return 1;
    rc = SetUp(records);
    if (rc == 0) rc = Contour(records, side, radius);
    if (rc != 0) fprintf(stderr, "pci_contour: failed with %d\n", rc);
    ZmuClose();
    return rc;
}
