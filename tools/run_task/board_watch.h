/* board_watch: whether the controller behind the host library's card still answers. A host
 * command to a controller whose board program has ended waits out its time-out (5 s) and the
 * card's window keeps the last values the controller wrote, so run_task looks at the board
 * itself between its commands: the board program that owns the virtual card (its process), the
 * board state on the card's register page, and the sample counter in the card's window. */
#ifndef BOARD_WATCH_H
#define BOARD_WATCH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Records the board program and the sample counter of the library's card `card` (the session is
 * open). 0, or -1 when the card is no virtual card whose board program can be found: the watch
 * then never reports. */
int BoardWatchBegin(int32_t card);

/* 0 while the controller answers; 1 after its reason went into text[size]: the board program
 * that ran the card at BoardWatchBegin has ended (or another one took the card), the board's
 * run-time stopped, or the sample counter stood still for `frozen_seconds` of the host's time.
 * Once it has reported, it reports the same reason again. */
int BoardGone(double frozen_seconds, char* text, size_t size);

#ifdef __cplusplus
}
#endif

#endif
