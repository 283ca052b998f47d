/* After the task's end: waits until the run's axes are at rest and their spoolers are empty,
 * names what still moves or waits, notes the motion of the axes the program never moved, and
 * finds the open loops and the gears the judgement names. */
#include "rest_judgement.h"

#include <stdio.h>
#include <string.h>

#include "interrupt.h"
#include "run_exit.h"
#include "run_pace.h"
#include "run_state.h"
#include "zmut5.h"
#include "../common/wall_clock.h"

enum { kLoopClosed = 0x2000 };
/* How many looks 10 ms apart with no axis moving make a standstill. */
enum { kStillLooks = 5 };

/* The desired positions and velocities, read through the host library. */
int ReadAxes(int32_t n, double dp[kMaxAxes], double dv[kMaxAxes]) {
    for (int32_t a = 0; a < n && a < kMaxAxes; ++a) {
        ZmuAxisRecord r;
        memset(&r, 0, sizeof r);
        r.an = a;
        if (rddp(&r) != 1) return -1;
        dp[a] = r.dp;
        if (rddv(&r) != 1) return -1;
        dv[a] = r.dv;
    }
    return 0;
}

/* Whether axis a counts as the program's: its own, or (with a computed cam slave) one that moved.
 */
static int Judged(const struct RunAxes* ax, int32_t a, double dp, double dv) {
    return ax->own[a] || (ax->any_driven && (dp != ax->before[a] || dv != 0.0));
}

/* " (the slave of cam 1, which the program wrote)" for an axis an object of the program drives. */
static const char* DrivenText(const struct RunAxes* ax, int32_t a) {
    static char text[128];
    text[0] = '\0';
    for (int i = 0; i < ax->driven_count; ++i)
        if (ax->driven[i].axis == a || (ax->driven[i].axis < 0 && ax->own[a] != 1))
            snprintf(text, sizeof text, " (the slave of %s %d, which the program wrote)",
                     ax->driven[i].object, (int)ax->driven[i].index);
    return ax->own[a] == 1 ? "" : text;
}

/* Names every judged axis whose velocity is not 0 on standard error. */
static void NameMovingAxes(const char* system_file, const struct RunAxes* ax,
                           const double dp[kMaxAxes], const double dv[kMaxAxes]) {
    for (int32_t a = 0; a < ax->n && a < kMaxAxes; ++a) {
        if (dv[a] == 0.0 || !Judged(ax, a, dp[a], dv[a])) continue;
        char name[64], unit[32];
        AxisLabel(system_file, (int)a, name, sizeof name, unit, sizeof unit);
        fprintf(stderr, "  axis %d (%s) moves at %.3f %s/s%s\n", (int)a, name, dv[a], unit,
                DrivenText(ax, a));
    }
}

/* Names every axis whose position changed after the task's end, with the way it went on and its
 * velocity when the task ended. */
static void NameAxesThatMovedOn(const char* system_file, int32_t n, const double from[kMaxAxes],
                                const double ended_at[kMaxAxes], const double to[kMaxAxes]) {
    for (int32_t a = 0; a < n && a < kMaxAxes; ++a) {
        if (to[a] == from[a]) continue;
        char name[64], unit[32];
        AxisLabel(system_file, (int)a, name, sizeof name, unit, sizeof unit);
        printf("  axis %d (%s) moved on %.4f %s (at %.3f %s/s when the task's end was seen)\n",
               (int)a, name, to[a] - from[a], unit, ended_at[a], unit);
    }
}

/* The axes of the run: the ones the program's motion instructions list (1) and the slaves of
 * the cams it writes (2), as far as the controller has them; their positions now. */
void RunAxesOf(const char* task_file, int32_t n, struct RunAxes* ax) {
    int32_t used[kMaxAxes];
    double dv[kMaxAxes];
    memset(ax, 0, sizeof *ax);
    ax->n = n;
    ax->driven_count = TaskDrivenAxesOfFile(task_file, ax->driven);
    if (ax->driven_count < 0) ax->driven_count = 0;
    for (int i = 0; i < ax->driven_count; ++i) {
        const int32_t a = ax->driven[i].axis;
        if (a < 0)
            ax->any_driven = 1;
        else if (a < n && a < kMaxAxes)
            ax->own[a] = 2;
    }
    const int count = TaskAxesOfFile(task_file, used);
    for (int i = 0; i < count; ++i)
        if (used[i] >= 0 && used[i] < n && used[i] < kMaxAxes) ax->own[used[i]] = 1;
    ReadAxes(n, ax->before, dv);
}

/* Names, on standard error, every axis of the program whose spooler still holds elements or
 * waits, with what it waits for. Their count. */
static int NameWaitingChains(const char* system_file, const struct RunAxes* ax) {
    int waiting = 0;
    for (int32_t a = 0; a < ax->n && a < kMaxAxes; ++a) {
        if (!ax->own[a] || ax->open[a] || !ChainPending(a)) continue;
        char name[64], unit[32], text[256];
        AxisLabel(system_file, (int)a, name, sizeof name, unit, sizeof unit);
        ChainWaitText(a, text, sizeof text);
        fprintf(stderr, "  axis %d (%s): its spooler holds %s\n", (int)a, name, text);
        ++waiting;
    }
    return waiting;
}

/* Notes the axes that the program never moved and that moved from the run's start on or still
 * move (a cam or gear that follows a program's axis, another task's motion), with their travel
 * and their velocity now. */
static void NoteOtherAxes(const char* system_file, const struct RunAxes* ax,
                          const double to[kMaxAxes], const double dv[kMaxAxes]) {
    for (int32_t a = 0; a < ax->n && a < kMaxAxes; ++a) {
        if (Judged(ax, a, to[a], dv[a]) || (to[a] == ax->before[a] && dv[a] == 0.0)) continue;
        char name[64], unit[32], now[96];
        AxisLabel(system_file, (int)a, name, sizeof name, unit, sizeof unit);
        if (dv[a] != 0.0)
            snprintf(now, sizeof now, "still moves at %.3f %s/s", dv[a], unit);
        else
            snprintf(now, sizeof now, "stands now");
        printf(
            "note: axis %d (%s), which the program never moved, moved %.4f %s since the task's "
            "start and %s (another task, or a cam or gear that follows an axis that moved, "
            "drives it); it does not change run_task's exit status\n",
            (int)a, name, to[a] - ax->before[a], unit, now);
    }
}

/* The slaves of the program's cams are judged at rest: said, with where they stand. */
static void NameDrivenAtRest(const char* system_file, const struct RunAxes* ax,
                             const double dp[kMaxAxes]) {
    for (int32_t a = 0; a < ax->n && a < kMaxAxes; ++a) {
        if (ax->own[a] != 2) continue;
        char name[64], unit[32];
        AxisLabel(system_file, (int)a, name, sizeof name, unit, sizeof unit);
        printf("axis %d (%s)%s is at rest at %.4f %s\n", (int)a, name, DrivenText(ax, a), dp[a],
               unit);
    }
}

/* One look at the judged axes during the wait for rest: whether one moves or a chain of them
 * (with a closed loop: an open one takes no element) holds or waits. */
static void LookAtRest(struct RunAxes* ax, const double dp[kMaxAxes], const double dv[kMaxAxes],
                       const double last[kMaxAxes], int* moving, int* pending) {
    *moving = *pending = 0;
    for (int32_t a = 0; a < ax->n && a < kMaxAxes; ++a) {
        if (!Judged(ax, a, dp[a], dv[a])) continue;
        const int moves = dv[a] != 0.0 || dp[a] != last[a];
        ax->moved[a] |= moves;
        *moving |= moves;
        *pending |= !ax->open[a] && ChainPending(a);
    }
}

/* --rest ran out: the axes that still move (8) or the chains that still wait (10), named. */
static int NameWhatDidNotRest(const char* system_file, const struct RunAxes* ax, double limit,
                              int moving, const double dp[kMaxAxes], const double dv[kMaxAxes]) {
    if (moving) {
        fprintf(stderr,
                "run_task: an axis the program moved, or set moving through an object it "
                "wrote, still moves %g s after the task's end:\n",
                limit);
        NameMovingAxes(system_file, ax, dp, dv);
    } else {
        fprintf(stderr,
                "run_task: %g s after the task's end a chain of the program's axes "
                "still waits; the program has not done its moves:\n",
                limit);
    }
    NameWaitingChains(system_file, ax);
    NoteOtherAxes(system_file, ax, dp, dv);
    return moving ? kExitStillMoving : kExitChainWaits;
}

/* Waits until the judged axes are at rest (velocity 0 and position unchanged in kStillLooks
 * looks 10 ms apart) and their spoolers hold nothing and wait for nothing, `limit` seconds at
 * most, recording on when tracing. Other axes are only noted. 0 at rest (said when it had to
 * wait), 8 after naming the axes that still move, 10 after naming the chains that still wait,
 * 7 when the recording could not go on, 11 when the controller stopped answering, kRunInterrupted
 * after a signal. */
int WaitForRest(const char* system_file, struct RunAxes* ax, double limit, int tracing) {
    double dp[kMaxAxes], dv[kMaxAxes], last[kMaxAxes], from[kMaxAxes], ended_at[kMaxAxes];
    const double start = Seconds();
    int still = 0, moved = 0, moving = 0, pending = 0;
    if (ReadAxes(ax->n, last, dv) != 0) return ControllerGone() ? kExitBoardGone : kExitDone;
    memcpy(from, last, sizeof last);
    memcpy(ended_at, dv, sizeof dv);
    for (;;) {
        if (PauseAndRecord(tracing) != 0) return kExitRecording;
        if (InterruptSignal()) return kRunInterrupted;
        if (ControllerGone()) return kExitBoardGone;
        if (ReadAxes(ax->n, dp, dv) != 0) return ControllerGone() ? kExitBoardGone : kExitDone;
        LookAtRest(ax, dp, dv, last, &moving, &pending);
        memcpy(last, dp, sizeof dp);
        still = moving || pending ? 0 : still + 1;
        moved |= moving;
        if (still >= kStillLooks) break;
        if (Seconds() - start > limit)
            return NameWhatDidNotRest(system_file, ax, limit, moving, dp, dv);
    }
    if (moved) {
        printf("the axes moved on after the task's end; they stood after %.2f s\n",
               Seconds() - start);
        double mine[kMaxAxes];
        for (int32_t a = 0; a < ax->n && a < kMaxAxes; ++a)
            mine[a] = Judged(ax, a, dp[a], dv[a]) ? dp[a] : from[a];
        NameAxesThatMovedOn(system_file, ax->n, from, ended_at, mine);
    }
    NameDrivenAtRest(system_file, ax, dp);
    NoteOtherAxes(system_file, ax, dp, dv);
    return kExitDone;
}

/* Names every gear that drives an axis from an axis of the program, or drives an axis of the
 * program from another ("A2 follows A3 through the gear, ratio 1"). */
void NameCouplings(const char* system_file, int32_t n, const int own[kMaxAxes]) {
    for (int32_t s = 0; s < n && s < kMaxAxes; ++s) {
        int32_t masters[15];
        double ratios[15];
        const int count = GearMastersOf(s, masters, ratios);
        for (int i = 0; i < count; ++i) {
            const int32_t m = masters[i];
            if (m >= n || (!own[s] && !own[m])) continue;
            char slave[64], master[64], unit[32];
            AxisLabel(system_file, (int)s, slave, sizeof slave, unit, sizeof unit);
            AxisLabel(system_file, (int)m, master, sizeof master, unit, sizeof unit);
            printf(
                "note: %s follows %s through the electronic gear (ratio %g): it moves "
                "with the program's %s\n",
                slave, master, ratios[i], own[m] ? master : slave);
        }
    }
}

void NameCamsLeftCoupled(const char* system_file, int32_t n, const int own[kMaxAxes]) {
    for (int32_t a = 0; a < n && a < kMaxAxes; ++a) {
        const int32_t cam = own[a] ? CamDriving(a) : -1;
        if (cam < 0) continue;
        char name[64], unit[32];
        AxisLabel(system_file, (int)a, name, sizeof name, unit, sizeof unit);
        printf(
            "note: cam %d still drives %s at the run's end: %s follows the cam's master, and the "
            "controller refuses every other move of %s (a next program's too: \"cam %d drives the "
            "axis\") until the cam lets go (its flags 0, or a reset)\n",
            (int)cam, name, name, name, (int)cam);
    }
}

/* The loop of each axis from its status (rdaxst). */
void FindOpenLoops(struct RunAxes* ax) {
    for (int32_t a = 0; a < ax->n && a < kMaxAxes; ++a) {
        ZmuAxisRecord r;
        memset(&r, 0, sizeof r);
        r.an = a;
        ax->open[a] = ax->own[a] == 1 && rdaxst(&r) == 1 && !(r.axst & kLoopClosed);
    }
}
