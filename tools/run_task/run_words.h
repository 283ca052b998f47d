/* run_words: sentences of run_task's report that count things, in their singular or plural. */
#ifndef RUN_WORDS_H
#define RUN_WORDS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The samples a turn-wise recording missed between its turns (`turn` samples a turn), into
 * `text` (`size` bytes): "the recording missed 14 samples in 3 gaps between its turns (...)". */
void TraceGapsSentence(char* text, size_t size, long missing, int gaps, int turn);

#ifdef __cplusplus
}
#endif

#endif
