/* run_state: what the controller's axis records in the card's window say about the motion of an
 * axis beyond its position: whether its spooler still holds elements or an element waits (and
 * for what), which master axes drive it through the electronic gear, and the length unit of the
 * path (inch after a G70). run_task judges "done" with it for the axes its program moved. */
#ifndef RUN_STATE_H
#define RUN_STATE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Finds the axis records of `card` (the session is open). 0, or -1 when they cannot be found. */
int StateBegin(int32_t card);

/* 1 when the spooler of `axis` holds elements that have not run or an element waits (a spooler
 * wait, a wait for inputs, a flag or synchronised axes), else 0. */
int ChainPending(int32_t axis);

/* What the chain of `axis` waits for, in words, into text[size]. */
void ChainWaitText(int32_t axis, char* text, size_t size);

/* The master axes that drive `axis` through the electronic gear (a gear ratio from them is not
 * 0) into masters[15], with their ratios: their count. */
int GearMastersOf(int32_t axis, int32_t masters[15], double ratios[15]);

/* The raw desired position and velocity of `axis` from its record in the card's window (no host
 * command): for telling whether the axis moves between two looks. 0, or -1 when not found. */
int AxisSetPoint(int32_t axis, double* dp, double* dv);

/* An integer resource of the object interface (resource `resource`, index `index`: resource 70
 * is task `index`'s text flags, 98 the path's time unit TU) into *value: 0, or -1 when it cannot
 * be read. */
int ResourceInt(int32_t resource, int32_t index, int32_t* value);

/* The length unit in which the controller takes path positions and feeds: 0 metric, 1 inch
 * (G70), or -1 when it cannot be read. */
int32_t PathLengthUnit(void);

/* The cam that drives `axis` now (resource 135 of the object interface, which leaves the cam
 * objects untouched), -1 when none does or the controller does not say. */
int32_t CamDriving(int32_t axis);

#ifdef __cplusplus
}
#endif

#endif
