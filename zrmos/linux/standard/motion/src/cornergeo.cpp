// Plane geometry of the contour corners: lines through two points and intersections with
// circles. Tolerances: 1e-10 for coincident points, vertical lines, tangents and equal centres.
#include <cmath>

#include "zmu/motion/contour.h"

namespace zmu::motion {

namespace {
constexpr double kEps = 1e-10;
}

// Returns 0 with y = m*x + b, 1 for a vertical line with its x in xv, and -1 for coincident
// points. A vertical line also stores m = 0, so callers must go by the return value, not by the
// slope.
int GeradenUmwandlung(const xPS* p1, const xPS* p2, xGerade* g) {
    const double dx = p2->x - p1->x;
    const double dy = p2->y - p1->y;
    if (std::fabs(dx) < kEps && std::fabs(dy) < kEps) {
        *g = {0, 0, 0};
        return -1;
    }
    if (std::fabs(dx) < kEps) {
        *g = {0, p1->y, p1->x};
        return 1;
    }
    g->m = dy / dx;
    g->b = p1->y - g->m * p1->x;
    g->xv = 0;
    return 0;
}

// Puts the line into the circle equation and solves the quadratic in x. s1 gets the larger x; on
// return 1 (no intersection) neither point is written.
int KreisGeradeSchnitt(const xKreis* k, const xGerade* g, xPS* s1, xPS* s2) {
    const double a = g->m * g->m + 1;
    const double bc = g->b - k->cy;
    const double b = -2 * (k->cx - g->m * bc);
    const double c = k->cx * k->cx + bc * bc - k->r * k->r;
    double d = b * b - 4 * a * c;
    if (d < -kEps) return 1;
    // Rounding can push a tangent's discriminant just below zero; clamping it keeps sqrt valid and
    // makes both points coincide.
    if (d < 0) d = 0;
    const double w = std::sqrt(d);
    s1->x = (w - b) / (2 * a);
    s2->x = (-b - w) / (2 * a);
    s1->y = g->m * s1->x + g->b;
    s2->y = g->m * s2->x + g->b;
    return 0;
}

int KreisSenkrechteSchnitt(const xKreis* k, const xGerade* g, xPS* s1, xPS* s2) {
    const double dx = g->xv - k->cx;
    double d = k->r * k->r - dx * dx;
    if (d < -kEps) return 1;
    if (d < 0) d = 0;
    const double w = std::sqrt(d);
    *s1 = {g->xv, k->cy + w};
    *s2 = {g->xv, k->cy - w};
    return 0;
}

// Subtracting the two circle equations leaves the line through their common points. Radius 5 at
// (0,0) and (6,0) gives xv = 36 / 12 = 3, returned as 1; KreisSenkrechteSchnitt then yields (3,4)
// and (3,-4).
int KreisKreisSchnitt(xKreis* k1, const xKreis* k2, xGerade* g, double px, double py) {
    const double dy = k2->cy - k1->cy;
    if (std::fabs(dy) < kEps) {
        if (std::fabs(k2->cx - k1->cx) < kEps) {
            if (std::fabs(k1->r - k2->r) > kEps) return -1;
            *k1 = {px, py, 0};
        }
        g->m = 0;
        g->b = 0;
        g->xv = (k1->r * k1->r - k2->r * k2->r + k2->cx * k2->cx - k1->cx * k1->cx) /
                (2 * (k2->cx - k1->cx));
        return 1;
    }
    g->m = (k1->cx - k2->cx) / dy;
    g->b = (k1->r * k1->r - k2->r * k2->r + k2->cy * k2->cy - k1->cy * k1->cy + k2->cx * k2->cx -
            k1->cx * k1->cx) /
           (2 * dy);
    g->xv = 0;
    return 0;
}

}  // namespace zmu::motion
