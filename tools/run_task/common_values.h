/* common_values: CI and CD 0 to 9 as a run leaves them, each marked when this run's program did
 * not write it. The values are read before the start and after the end; what the program may have
 * written is known from its code (its stores, task_info.h) and from run_task's --cd, the
 * program's parameters. A value the program's code does not write is the program's by no means:
 * unchanged, it held before the run began (an earlier program's, the host's or a fresh
 * controller's 0) or is what run_task set for the handler before the start (its code words);
 * changed, the handler, another task or the host wrote it while the run went on. The handler's
 * stores are not the program's. A value the code may write is printed plain, whether or not the
 * store ran: rewriting the value it held leaves no trace a host could read. */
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
    int ci_written[kCommonShown]; /* 1: this run's program may have written it */
    int cd_written[kCommonShown];
    int ci_set[kCommonShown]; /* 1: run_task set it before the start for the handler */
    int read;                 /* 1 once the values before the run were read */
} CommonValues;

/* Before run_task writes anything: the values as the run finds them. */
void CommonValuesBefore(CommonValues* v);

/* What this run's program may write: the stores of task_file, and the parameters run_task sets
 * for it before the start (CI or CD `index`, --cd). */
void CommonValuesOfCode(CommonValues* v, const char* task_file);
void CommonValuesHostWrote(CommonValues* v, int is_cd, int32_t index);
/* CI `index` set to `value` by run_task before the start for the handler: the value the run
 * starts from, not the program's. */
void CommonValuesSetForHandler(CommonValues* v, int32_t index, int32_t value);

/* After the end: "  CI[k] = ...   CD[k] = ..." for k = 0 to 9, a value this run's program did not
 * write marked '*' (as it was before the run), '=' (as run_task set it for the handler) or '+'
 * (changed by the handler, another task or the host), and a line that says what each mark given
 * means. */
void CommonValuesPrint(const CommonValues* v);

#ifdef __cplusplus
}
#endif

#endif
