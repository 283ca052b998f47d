/* rest_judgement: whether the axes of a run are at rest after the task's end, and where they
 * ended: the axes a run is judged by (its program's, the slaves of the cams it writes), the wait
 * until they stand and their spoolers hold and wait for nothing, the axes that still move or
 * moved on, the other axes' motion as notes, the gears that couple them, the open loops. */
#ifndef REST_JUDGEMENT_H
#define REST_JUDGEMENT_H

#include <stdint.h>

#include "task_info.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kMaxAxes = 26 };

/* The axes a run is judged by. */
struct RunAxes {
    int32_t n;               /* the controller's axes */
    int own[kMaxAxes];       /* 1: the program's motion instructions list it; 2: an object the
                                program wrote drives it (a cam's slave) */
    int any_driven;          /* the program writes a cam's slave from a computed value: every
                                axis that moves or moved since the start is judged as its own */
    int open[kMaxAxes];      /* an axis of the program whose position loop is open */
    int moved[kMaxAxes];     /* an axis of the program whose set-point moved during the run */
    double before[kMaxAxes]; /* desired positions before the start */
    DrivenAxis driven[kMaxAxes];
    int driven_count;
};

/* The desired positions and velocities (the axes' units, per second) of the first n axes: 0, or
 * -1 when the controller does not answer. */
int ReadAxes(int32_t n, double dp[kMaxAxes], double dv[kMaxAxes]);

/* The axes of the run: the ones the program's motion instructions list (1) and the slaves of
 * the cams it writes (2), as far as the controller's n axes go; their positions now. */
void RunAxesOf(const char* task_file, int32_t n, struct RunAxes* ax);

/* Marks open[a] for every axis of the program's motion instructions whose position loop is
 * open now. */
void FindOpenLoops(struct RunAxes* ax);

/* Waits until the judged axes are at rest (velocity 0 and position unchanged in a few looks
 * 10 ms apart) and their spoolers hold nothing and wait for nothing, `limit` seconds at most,
 * recording on when `tracing`. Other axes are only noted. kExitDone at rest (said when it had to
 * wait), kExitStillMoving after naming the axes that still move, kExitChainWaits after naming
 * the chains that still wait, kExitRecording when the recording could not go on, kExitBoardGone
 * when the controller stopped answering, kRunInterrupted after a signal. */
int WaitForRest(const char* system_file, struct RunAxes* ax, double limit, int tracing);

/* Names every gear that drives an axis from an axis of the program, or drives an axis of the
 * program from another ("A2 follows A3 through the gear, ratio 1"). */
void NameCouplings(const char* system_file, int32_t n, const int own[kMaxAxes]);

/* Names every axis of the program (own[a] not 0: its moves' axes, its cams' slaves) that a cam
 * still drives at the run's end: it follows the cam's master after the run, and the controller
 * refuses every other move of it (a next program's too) until the cam lets go. */
void NameCamsLeftCoupled(const char* system_file, int32_t n, const int own[kMaxAxes]);

#ifdef __cplusplus
}
#endif

#endif
