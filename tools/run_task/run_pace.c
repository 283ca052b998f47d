/* The pace of run_task's waits: the nap between two looks (the recording kept going) and the
 * check that the controller still answers. */
#include "run_pace.h"

#include <stdio.h>

#include "board_watch.h"
#include "path_trace.h"
#include "../common/wall_clock.h"

/* 10 ms between two looks at the task; while the positions are recorded, the recording is looked
 * at every millisecond so that its next turn starts as soon as one is full. 0, or -1 when the
 * recording could not go on. */
int PauseAndRecord(int tracing) {
    if (!tracing) {
        Nap(10 * 1000);
        return 0;
    }
    for (int i = 0; i < 10; ++i) {
        if (TracePoll() != 0) {
            fprintf(stderr, "run_task: the next turn of the position recording did not start\n");
            return -1;
        }
        Nap(1000);
    }
    return 0;
}

/* How long the controller's sample counter may stand before run_task names a controller that
 * does not answer. */
static const double kFrozenSeconds = 4.0;

/* 1 after naming a controller that stopped answering, else 0. Said once. */
int ControllerGone(void) {
    static int said = 0;
    char why[512];
    if (!BoardGone(kFrozenSeconds, why, sizeof why)) return 0;
    if (!said)
        fprintf(stderr,
                "run_task: the controller stopped answering: %s; nothing it did after "
                "that is known (the card's window keeps the last values it wrote)\n",
                why);
    said = 1;
    return 1;
}
