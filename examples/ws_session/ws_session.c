/* ws_session: a session with a controller through its web service and libzmut5x.so.
 *
 *   ws_session URL [SYSTEM.DAT]
 *
 * Opens a connection to the service at URL (for example http://127.0.0.1:10001) for the device
 * "/dev/zmut5/c/0", starts the session with InitZmuSystem (the service sends the system-data file
 * SYSTEM.DAT, default "system.dat", which lies on the controller's side), prints the controller's
 * OS text, writes three task variables (CI 7, CD 7) and an axis field (jog acceleration of axis 0),
 * reads each back, and closes the connection.
 *
 * Every failed remote call is reported by the library to the error routine installed here, which
 * prints the export's name and the call status.
 *
 * Exit status: 0 when every value read back is the value written; 1 when the connection or the
 * session does not start; 2 when a call fails or a value comes back different. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "../../tools/common/example_cli.h"
#include "zmut5x.h"
#include "zmu/files/output_check.h"

static int g_failed_calls = 0;

/* The library calls this for every remote call that failed. */
static int32_t ReportCall(int32_t status, const char* name) {
    fprintf(stderr, "ws_session: %s failed with call status %d\n", name, (int)status);
    ++g_failed_calls;
    return 0;
}

static const char kUsage[] = "usage: ws_session URL [SYSTEM.DAT]\n";
static const char kHelp[] =
    "Opens a connection to the controller's web service at URL (e.g. http://127.0.0.1:10001),\n"
    "starts the session with SYSTEM.DAT (default system.dat, a file on the controller's side),\n"
    "prints the controller's OS text and writes and reads back task variables and an axis field.\n"
    "A test service for a virtual card: zmut5x-testsrv --card N --root DIR --port 0 (it prints\n"
    "the port it listens on).\n"
    "Exit: 0 every value came back, 1 no connection or session, 2 a call failed or a value "
    "differed.\n";

static int Check(const char* what, double wrote, double read) {
    const int ok = fabs(wrote - read) <= 1e-9 * (fabs(wrote) + 1.0);
    printf("%-18s wrote %-10.6g read %-10.6g %s\n", what, wrote, read, ok ? "ok" : "DIFFERENT");
    return ok;
}

static int Exchange(ZmuT5XConnection* h, ZmuAxisRecord* axes) {
    int32_t ci[100];
    double cd[100];
    memset(ci, 0, sizeof ci);
    memset(cd, 0, sizeof cd);
    int ok = 1;

    ci[7] = 4711;
    wrci(h, 7, ci);
    ci[7] = 0;
    rdci(h, 7, ci);
    ok &= Check("CI[7]", 4711, ci[7]);

    cd[7] = 2.5;
    wrcd(h, 7, cd);
    cd[7] = 0;
    rdcd(h, 7, cd);
    ok &= Check("CD[7]", 2.5, cd[7]);

    ZmuAxisRecord* axis = &axes[0];
    axis->an = 0;
    axis->jac = 1500.0;
    wrjac(h, axis);
    axis->jac = 0;
    rdjac(h, axis);
    ok &= Check("axis 0 jac", 1500.0, axis->jac);
    return ok;
}

int main(int argc, char** argv) {
    zmu_check_output_at_exit("ws_session");
    if (ExampleWantsHelp(argc, argv)) return ExampleHelp(kUsage, kHelp);
    if (argc < 2) return ExampleBadArgument("ws_session", kUsage, "no URL given", NULL);
    if (argc > 3) return ExampleBadArgument("ws_session", kUsage, "one argument too many", argv[3]);
    if (strncmp(argv[1], "http://", 7) != 0)
        return ExampleBadArgument("ws_session", kUsage, "the URL must begin with http://", argv[1]);
    const char* system_file = argc > 2 ? argv[2] : "system.dat";

    ZmuT5XConnection* h = NULL;
    const int32_t opened = ZmuT5XOpen(argv[1], 0, "/dev/zmut5/c/0", 10, &h);
    if (opened != 0) {
        fprintf(stderr, "ws_session: no connection to %s: result %d%s\n", argv[1], (int)opened,
                opened == ZMUT5X_NOT_REACHED ? " (the service could not be reached)" : "");
        if (h != NULL) ZmuT5Close(h);
        return 1;
    }
    ZMUT5_SetDllErrorRoutine(h, ReportCall);

    ZmuAxisRecord axes[26];
    ZmuOsInfo info;
    int32_t board = 0;
    memset(axes, 0, sizeof axes);
    memset(&info, 0, sizeof info);
    const int32_t started = InitZmuSystem(h, axes, &info, system_file, &board);
    if (started != 0) {
        fprintf(stderr, "ws_session: the session did not start: result %d\n", (int)started);
        ZmuT5Close(h);
        return 1;
    }
    printf("controller: %.40s, %d axes, board type %d, system data %s\n", info.revision,
           (int)info.axes, (int)board, info.sysdata_loaded ? "already loaded" : "sent");

    const int ok = Exchange(h, axes);
    ZmuT5Close(h);
    if (g_failed_calls > 0) fprintf(stderr, "ws_session: %d remote calls failed\n", g_failed_calls);
    return ok && g_failed_calls == 0 ? 0 : 2;
}
