// Contour moves: chained line, helix and spline segments in the plane of a transformation object,
// with the object's rotation and tool-radius compensation, and the plane geometry they need.
//
// `MFmlk` takes one chained segment. Without a transformation object for the plane axes it runs
// at once (`StdProfCall`). With an object whose compensation is on, each segment is offset by
// the tool radius to the object's side and held back in the object as its pending segment; the
// next segment decides its end at the corner (intersection of the offset elements, or an arc
// about the corner point inserted after it) and only then is it spooled. Segments of other axes
// that arrive while one is pending wait in the segment list and run after it; a segment held back
// for a run that has ended is given up before another task's run moves on. `ExecuteLastProf`
// spools the pending segment and then the waiting ones; `MfExecuteLastProf` does so for the
// object of the transformation's plane at the end of a contour.
//
// The transformation objects belong to the object interface (task library); this library reaches
// them through the transformations registered with it and the plane values their owner writes
// (zmu/motion/transformation.h). Positions and geometry here are in user units.
#pragma once

#include <cstdint>

#include "zmu/motion/path.h"
#include "zmu/motion/transformation.h"
#include "zmu/wire/transform.h"

namespace zmu::motion {

// ---------------------------------------------------------------------------------------------
// Plane geometry

struct xPS {  // point
    double x = 0, y = 0;
};
struct xGerade {  // line y = m·x + b, or the vertical line x = xv
    double m = 0, b = 0, xv = 0;
};
struct xKreis {  // circle
    double cx = 0, cy = 0, r = 0;
};

// Line through p1 and p2: 0 normal, 1 vertical (xv = x1, m = 0, b = y1), -1 when the points
// coincide (g all 0).
int GeradenUmwandlung(const xPS* p1, const xPS* p2, xGerade* g);
// Intersections of a circle with y = m·x + b: 0 (s1, s2; equal for a tangent), 1 none.
int KreisGeradeSchnitt(const xKreis* k, const xGerade* g, xPS* s1, xPS* s2);
// Intersections of a circle with the vertical line x = g->xv: 0 (s1 above, s2 below), 1 none.
int KreisSenkrechteSchnitt(const xKreis* k, const xGerade* g, xPS* s1, xPS* s2);
// Radical line of two circles into g: 0 normal, 1 vertical, -1 same centre and different radii.
// Same centre and radius: k1 becomes the point circle (px, py, 0) first.
int KreisKreisSchnitt(xKreis* k1, const xKreis* k2, xGerade* g, double px, double py);

// ---------------------------------------------------------------------------------------------
// Contour segments

// One chained segment (47, 48 lines; 51, 52 helices; 2001, 2002 spline points). `profile`: three
// path doubles for lines and splines, the six of the circle record for helices. 0.
std::int32_t MFmlk(int n, const std::int32_t* axes, const double* profile, const double* pos,
                   Mode& mode, std::int32_t command);
// Spools one stored segment: the called function's result, 0 for other commands.
std::int32_t StdProfCall(std::int32_t command, int n, const std::int32_t* axes,
                         const double* profile, const double* pos, Mode& mode);
// Spools the transformation's pending segment, then the segments waiting behind it; nothing
// without one.
void ExecuteLastProf(Transformation* t);
// The same for the object of the transformation's plane axes.
void MfExecuteLastProf();
// A held segment carries the run that queued it (`Transformation::held`): spooled later it is
// recorded as that run's. It is given up (the pending bit cleared, the segments waiting behind it
// forgotten, a log line per axis of the pair: "A%i: %i held contour segments of task %i were
// never started; given up " and `why`) by `GiveUpEndedHeldSegments` when its run has ended and
// the transformation shares an axis with `mask`, by `GiveUpRunHeldSegments` when it is run `run`
// of task `task`'s, and by `GiveUpEndedHeld` for one transformation whose segment's run has
// ended.
void GiveUpEndedHeldSegments(std::uint32_t mask, const char* why);
void GiveUpRunHeldSegments(std::int32_t task, std::uint32_t run, const char* why);
void GiveUpEndedHeld(Transformation& t, const char* why);
// Targets of axes x and y into DPL: the pending segment's programmed end when the object holds
// one, else the queued end positions divided by the factor of length unit `unit`.
void GetLatchedPos(int x, int y, std::int32_t unit, const wire::TcData* o);

}  // namespace zmu::motion
