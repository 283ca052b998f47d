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

void CommonValuesOfCode(CommonValues* v, const char* task_file) {
    int ci[kCommonShown], cd[kCommonShown];
    TaskCommonWrites(task_file, kCommonShown, ci, cd);
    for (int k = 0; k < kCommonShown; ++k) {
        v->ci_written[k] |= ci[k];
        v->cd_written[k] |= cd[k];
    }
}

void CommonValuesHostWrote(CommonValues* v, int is_cd, int32_t index) {
    if (index < 0 || index >= kCommonShown) return;
    if (is_cd)
        v->cd_written[index] = 1;
    else
        v->ci_written[index] = 1;
}

void CommonValuesSetForHandler(CommonValues* v, int32_t index, int32_t value) {
    if (index < 0 || index >= kCommonShown) return;
    v->ci[index] = value;
    v->ci_set[index] = 1;
}

/* ' ' for a value this run's program may have written, else '*' (unchanged), '=' (unchanged
 * since run_task set it) or '+' (changed). */
static char Mark(int known, int written, int set, int same) {
    if (!known || written) return ' ';
    if (!same) return '+';
    return set ? '=' : '*';
}

/* What each mark given means: marks[] holds those given. */
static void PrintMarks(const char* marks) {
    if (strchr(marks, '*'))
        printf(
            "  * not written by this run's program: held before it began (an earlier program's, "
            "the "
            "host's or a fresh controller's value)\n");
    if (strchr(marks, '='))
        printf(
            "  = not written by this run's program: as run_task set it for the handler before the "
            "start\n");
    if (strchr(marks, '+'))
        printf(
            "  + not written by this run's program: changed while it ran (by the handler, another "
            "task or the host)\n");
}

void CommonValuesPrint(const CommonValues* v) {
    int32_t ci[100];
    double cd[100];
    if (rdci(100, ci) != 1 || rdcd(100, cd) != 1) return;
    char marks[2 * kCommonShown + 1];
    int given = 0;
    for (int k = 0; k < kCommonShown; ++k) {
        const char mi = Mark(v->read, v->ci_written[k], v->ci_set[k], ci[k] == v->ci[k]);
        /* the same bits: -0.0 is not 0.0, and a NaN is the NaN it was */
        const char md =
            Mark(v->read, v->cd_written[k], 0, memcmp(&cd[k], &v->cd[k], sizeof cd[k]) == 0);
        marks[given++] = mi;
        marks[given++] = md;
        printf("  CI[%d] = %6d%c  CD[%d] = %.6f", k, (int)ci[k], mi, k, cd[k]);
        if (md != ' ') printf(" %c", md);
        printf("\n");
    }
    marks[given] = '\0';
    PrintMarks(marks);
}
