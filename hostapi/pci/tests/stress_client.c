/* One host process of the concurrency tests: it starts a session on the selected card and then
 * issues commands at full speed on its own axis for a while: it writes the jog acceleration,
 * reads it back and reads the axis record, and checks that each answer belongs to its request.
 *
 *   zmut5_stress_client AXIS SECONDS [SYSTEM.DAT GO-FILE]
 *
 * Without a system-data file the session starts with zmuinit2. With one, the client prints
 * "ready", waits until GO-FILE exists (so that several clients start at the same moment) and
 * starts with InitZmuSystem3, which sends the file when the controller has no system data.
 *
 * With ZMUT5_STRESS_CARD=K in the environment the client works on card index K of its bus: it
 * starts a session on index 0 (which finds the cards), selects K and starts there.
 *
 * Prints "started" once the session stands and one summary line at the end; exit status 0 when
 * every answer matched and nothing timed out. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "zmut5.h"
#include "zmu/files/output_check.h"

static double Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}

static int Same(double a, double b) {
    const double d = a > b ? a - b : b - a;
    return d <= 1e-9 * ((a < 0 ? -a : a) + (b < 0 ? -b : b)) + 1e-12;
}

/* Waits (at most a minute) until the file exists: 0 when it does. */
static int WaitForFile(const char* path) {
    const double give_up = Now() + 60.0;
    while (access(path, F_OK) != 0) {
        if (Now() > give_up) return -1;
        const struct timespec pause = {0, 200000};
        nanosleep(&pause, NULL);
    }
    return 0;
}

/* The card index of ZMUT5_STRESS_CARD selected after a first session: 0, or the failing status. */
static int32_t SelectCard(ZmuOsInfo* info) {
    const char* card = getenv("ZMUT5_STRESS_CARD");
    if (card == NULL) return 0;
    const int32_t first = zmuinit2(info);
    if (first != 0) return first;
    const int32_t index = atoi(card);
    return CardSelect(index) == index ? 0 : -101;
}

/* The session start, with the system data when a file is named. */
static int32_t Start(int argc, char** argv, ZmuOsInfo* info) {
    const int32_t selected = SelectCard(info);
    if (selected != 0) return selected;
    if (argc != 5) return zmuinit2(info);
    printf("ready\n");
    fflush(stdout);
    if (WaitForFile(argv[4]) != 0) return -100;
    static ZmuAxisRecord records[26];
    int32_t model = 0;
    return InitZmuSystem3(records, info, 0, argv[3], &model);
}

static const char kUsage[] = "usage: zmut5_stress_client AXIS SECONDS [SYSTEM.DAT GO-FILE]\n";

int main(int argc, char** argv) {
    zmu_check_output_at_exit("zmut5_stress_client");
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        printf(
            "%sA test client: writes and reads back axis AXIS's fields for SECONDS seconds and "
            "counts\n"
            "mismatches (with SYSTEM.DAT and GO-FILE: starts the session once GO-FILE exists).\n",
            kUsage);
        return 0;
    }
    /* It takes no options: one is named before anything else is looked at. */
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] != '\0' && (argv[i][1] < '0' || argv[i][1] > '9')) {
            fprintf(stderr, "zmut5_stress_client: unknown option: '%s'\n%s", argv[i], kUsage);
            return 2;
        }
    char* end_axis = NULL;
    char* end_seconds = NULL;
    const long axis_value = argc > 1 ? strtol(argv[1], &end_axis, 10) : -1;
    const double seconds = argc > 2 ? strtod(argv[2], &end_seconds) : 0;
    const char* wrong =
        argc != 3 && argc != 5 ? (argc > 5 ? argv[5] : "the number of arguments")
        : (end_axis == argv[1] || *end_axis != '\0' || axis_value < 0 || axis_value > 25) ? argv[1]
        : (end_seconds == argv[2] || *end_seconds != '\0' || !(seconds > 0))              ? argv[2]
                                                                                          : NULL;
    if (wrong != NULL) {
        fprintf(stderr, "zmut5_stress_client: wrong argument: '%s'\n%s", wrong, kUsage);
        return 2;
    }
    const int32_t axis = (int32_t)axis_value;
    ZmuOsInfo info;
    const int32_t started = Start(argc, argv, &info);
    if (started != 0) {
        fprintf(stderr, "stress client %d: start-up status %d\n", (int)axis, (int)started);
        return 3;
    }
    printf("started\n");
    fflush(stdout);

    long commands = 0, mismatches = 0, timeouts = 0, errors = 0;
    /* A field written once at the start must hold its value at the end: nothing (another
     * client's download of the system data, say) may undo it. */
    ZmuAxisRecord kept;
    memset(&kept, 0, sizeof kept);
    kept.an = axis;
    const double kept_value = 0.125 * (axis + 1);
    kept.gf = kept_value;
    const int32_t kept_written = wrgf(&kept);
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
    kept.gf = -1.0;
    const int32_t kept_read = rdgf(&kept);
    commands += 2;
    if (kept_written != 1 || kept_read != 1)
        ++errors;
    else if (!Same(kept.gf, kept_value))
        ++mismatches;
    printf("axis %d: commands %ld mismatches %ld timeouts %ld errors %ld\n", (int)axis, commands,
           mismatches, timeouts, errors);
    ZmuClose();
    return mismatches == 0 && timeouts == 0 && errors == 0 && commands > 0 ? 0 : 1;
}
