/* Sentences of run_task's report that count things. */
#include "run_words.h"

#include <stdio.h>

/* "" for one, "s" for any other count. */
static const char* Plural(long n) {
    return n == 1 ? "" : "s";
}

void TraceGapsSentence(char* text, size_t size, long missing, int gaps, int turn) {
    snprintf(text, size,
             "the recording missed %ld sample%s in %d gap%s between its turns (the controller "
             "records %d samples at a time; the next turn starts when the host has taken one)",
             missing, Plural(missing), gaps, Plural(gaps), turn);
}
