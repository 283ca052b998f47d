/* One host process of the concurrency tests: it starts a session on the selected card and then
 * issues commands at full speed on its own axis for a while: it writes the jog acceleration,
 * reads it back and reads the axis record, and checks that each answer belongs to its request.
 *
 *   zmut5_stress_client AXIS SECONDS
 *
 * Prints "started" once the session stands and one summary line at the end; exit status 0 when
 * every answer matched and nothing timed out. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "zmut5.h"

static double Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}

static int Same(double a, double b) {
    const double d = a > b ? a - b : b - a;
    return d <= 1e-9 * ((a < 0 ? -a : a) + (b < 0 ? -b : b)) + 1e-12;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: zmut5_stress_client AXIS SECONDS\n");
        return 2;
    }
    const int32_t axis = atoi(argv[1]);
    const double seconds = atof(argv[2]);
    ZmuOsInfo info;
    const int32_t started = zmuinit2(&info);
    if (started != 0) {
        fprintf(stderr, "stress client %d: start-up status %d\n", (int)axis, (int)started);
        return 3;
    }
    printf("started\n");
    fflush(stdout);

    long commands = 0, mismatches = 0, timeouts = 0, errors = 0;
    const double end = Now() + seconds;
    for (long i = 0; Now() < end; ++i) {
        ZmuAxisRecord r;
        memset(&r, 0, sizeof r);
        r.an = axis;
        const double value = 1000.0 * (axis + 1) + (double)(i % 997) + 0.5;
        r.jac = value;
        int32_t results[2];
        results[0] = wrjac(&r);
        r.jac = -1.0;
        results[1] = rdjac(&r);
        const double back = r.jac;
        const int32_t whole = rdap(&r);
        commands += 3;
        for (int k = 0; k < 2; ++k) {
            if (results[k] == -4 || results[k] == -3)
                ++timeouts;
            else if (results[k] != 1)
                ++errors;
        }
        if (whole == -4 || whole == -3)
            ++timeouts;
        else if (whole != 1)
            ++errors;
        if (results[1] == 1 && !Same(back, value)) ++mismatches;
        if (whole == 1 && r.an != axis) ++mismatches;
    }
    printf("axis %d: commands %ld mismatches %ld timeouts %ld errors %ld\n", (int)axis, commands, mismatches,
           timeouts, errors);
    ZmuClose();
    return mismatches == 0 && timeouts == 0 && errors == 0 && commands > 0 ? 0 : 1;
}
