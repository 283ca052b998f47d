/* axis_looks: the looks of axis_wait.h on the calls of libzmut5.so (C, header only), for the
 * example programs on that library: an axis's position loop closed, and an axis at its target
 * (the desired position there with the profile's end reported, the real position near it). */
#ifndef AXIS_LOOKS_H
#define AXIS_LOOKS_H

#include <math.h>
#include <stdint.h>

#include "axis_wait.h"
#include "zmut5.h"

enum { kAxisProfileEnd = 0x1000, kAxisLoopClosed = 0x2000 };

/* The records of the axes a wait looks at (records[a].an is axis a), and the call that reads an
 * axis's status into its record (rdaxst, or rdaxstf from the card's window). */
typedef struct AxisRecords {
    ZmuAxisRecord* records;
    int32_t (*read_status)(ZmuAxisRecord* r);
} AxisRecords;

/* The targets of a move: the desired position of axis a is target[a] and its real position
 * within `tolerance` of it (|rp - target| <= tolerance), in the axes' user units. */
typedef struct AxisTargets {
    ZmuAxisRecord* records;
    const double* target;
    double tolerance;
} AxisTargets;

/* An AxisLook (context: AxisRecords): the axis's position loop is closed. */
static inline int AxisLoopClosed(void* context, int axis, int32_t* status) {
    const AxisRecords* a = (const AxisRecords*)context;
    ZmuAxisRecord* r = &a->records[axis];
    if (a->read_status(r) != 1) return -1;
    *status = r->axst;
    return (r->axst & kAxisLoopClosed) != 0;
}

/* An AxisLook (context: AxisTargets): the axis is at its target with its profile ended; rddp,
 * rdrp and rdaxstf leave what they read in its record. */
static inline int AxisAtTarget(void* context, int axis, int32_t* status) {
    const AxisTargets* t = (const AxisTargets*)context;
    ZmuAxisRecord* r = &t->records[axis];
    if (rddp(r) != 1 || rdrp(r) != 1 || rdaxstf(r) != 1) return -1;
    *status = r->axst;
    return r->dp == t->target[axis] && (r->axst & kAxisProfileEnd) &&
           fabs(r->rp - t->target[axis]) <= t->tolerance;
}

#endif
