/* common_values: CI and CD 0 to 9 as a run leaves them, each marked when this run did not write
 * it. The values are read before the start and after the end; what this run may have written is
 * known from its code (the program's and the handler's stores, task_info.h) and from run_task's
 * own writes before the start (--cd, the handler's code words). A value whose variable none of
 * them writes is this run's by no means: unchanged, it held before the run began (an earlier
 * program's, the host's or a fresh controller's 0); changed, another task or the host wrote it
 * while the run went on. A value the code may write is printed plain, whether or not the store
 * ran: rewriting the value it held leaves no trace a host could read. */
#ifndef COMMON_VALUES_H
#define COMMON_VALUES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kCommonShown = 10 };

typedef struct CommonValues {
    int32_t ci[kCommonShown];
    double cd[kCommonShown];
    int ci_written[kCommonShown]; /* 1: this run may have written it */
    int cd_written[kCommonShown];
    int read; /* 1 once the values before the run were read */
} CommonValues;

/* Before run_task writes anything: the values as the run finds them. */
void CommonValuesBefore(CommonValues* v);

/* What this run may write: the stores of task_file and handler (NULL: none) and the variables
 * run_task itself writes before the start (CI or CD `index`, see CommonValuesHostWrote). */
void CommonValuesOfCode(CommonValues* v, const char* task_file, const char* handler);
void CommonValuesHostWrote(CommonValues* v, int is_cd, int32_t index);

/* After the end: "  CI[k] = ...   CD[k] = ..." for k = 0 to 9, a value this run did not write
 * marked '*' (as it was before the run) or '+' (changed by another task or the host), and a
 * line that says what the marks mean when one was given. */
void CommonValuesPrint(const CommonValues* v);

#ifdef __cplusplus
}
#endif

#endif
