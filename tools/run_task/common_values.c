/* CI and CD 0 to 9 after a run, with the values this run did not write marked. */
#include "common_values.h"

#include <stdio.h>
#include <string.h>

#include "task_info.h"
#include "zmut5.h"

void CommonValuesBefore(CommonValues* v) {
    int32_t ci[100];
    double cd[100];
    memset(v, 0, sizeof *v);
    if (rdci(100, ci) != 1 || rdcd(100, cd) != 1) return;
    memcpy(v->ci, ci, sizeof v->ci);
    memcpy(v->cd, cd, sizeof v->cd);
    v->read = 1;
}

void CommonValuesOfCode(CommonValues* v, const char* task_file, const char* handler) {
    int ci[kCommonShown], cd[kCommonShown];
    const char* files[2] = {task_file, handler};
    for (int f = 0; f < 2; ++f) {
        if (files[f] == NULL) continue;
        TaskCommonWrites(files[f], kCommonShown, ci, cd);
        for (int k = 0; k < kCommonShown; ++k) {
            v->ci_written[k] |= ci[k];
            v->cd_written[k] |= cd[k];
        }
    }
}

void CommonValuesHostWrote(CommonValues* v, int is_cd, int32_t index) {
    if (index < 0 || index >= kCommonShown) return;
    if (is_cd)
        v->cd_written[index] = 1;
    else
        v->ci_written[index] = 1;
}

/* ' ' for a value this run may have written, else '*' (unchanged) or '+' (changed). */
static char Mark(int known, int written, int same) {
    if (!known || written) return ' ';
    return same ? '*' : '+';
}

void CommonValuesPrint(const CommonValues* v) {
    int32_t ci[100];
    double cd[100];
    if (rdci(100, ci) != 1 || rdcd(100, cd) != 1) return;
    int before = 0, others = 0;
    for (int k = 0; k < kCommonShown; ++k) {
        const char mi = Mark(v->read, v->ci_written[k], ci[k] == v->ci[k]);
        /* the same bits: -0.0 is not 0.0, and a NaN is the NaN it was */
        const char md = Mark(v->read, v->cd_written[k], memcmp(&cd[k], &v->cd[k], sizeof cd[k]) == 0);
        before |= mi == '*' || md == '*';
        others |= mi == '+' || md == '+';
        printf("  CI[%d] = %6d%c  CD[%d] = %.6f", k, (int)ci[k], mi, k, cd[k]);
        if (md != ' ') printf(" %c", md);
        printf("\n");
    }
    if (before)
        printf("  * not written by this run: held before it began (an earlier program's, the host's "
               "or a fresh controller's value)\n");
    if (others)
        printf("  + not written by this run's programs: changed while it ran (by another task or "
               "the host)\n");
}
