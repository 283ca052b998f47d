/* axis_wait: how an example host program waits for its axes after a command (C, header only):
 * it looks at each axis until the axis is where the program wants it (its loop closed, its drive
 * ready, its target reached), naps between two looks, gives up at one limit for all the axes of
 * the wait, and says what it waits for once a wait has lasted two seconds (ExampleNoteWait). The
 * look itself is the program's, since every host library reads an axis with its own calls;
 * axis_looks.h holds the looks on libzmut5.so. */
#ifndef AXIS_WAIT_H
#define AXIS_WAIT_H

#include <stdint.h>

#include "example_cli.h"
#include "wall_clock.h"

/* One look at axis `axis`: 1 when it is where the wait wants it, 0 not yet, -1 when a read
 * failed; *status receives the axis status that the note of a long wait names. */
typedef int (*AxisLook)(void* context, int axis, int32_t* status);

/* A wait for some axes, with one limit for all of them. */
typedef struct AxisWait {
    const char* program; /* names the program in the note */
    double began;        /* when the wait began (Seconds) */
    double give_up;      /* when it gives up */
    long nap;            /* microseconds between two looks at an axis */
} AxisWait;

/* A wait that begins now and gives up `limit` seconds later. */
static inline AxisWait AxisWaitBegin(const char* program, double limit, long nap) {
    const double now = Seconds();
    const AxisWait w = {program, now, now + limit, nap};
    return w;
}

/* Looks at `axis` (at least once) until `look` finds it there or the wait gives up: 1 there, 0
 * not in time, -1 when a read failed. While the axis is not there two seconds after the wait
 * began, it says once on standard error what it waits for (`what`, "the closed loop"; NULL says
 * nothing). */
static inline int AxisWaitFor(const AxisWait* w, int axis, AxisLook look, void* context,
                              const char* what) {
    int noted = 0;
    for (;;) {
        int32_t status = 0;
        const int there = look(context, axis, &status);
        if (there != 0) return there;
        if (what != NULL)
            ExampleNoteWait(w->program, Seconds() - w->began, &noted, what, axis, status);
        if (Seconds() >= w->give_up) return 0;
        Nap(w->nap);
    }
}

#endif
