/* link_session: a session with an older-generation controller (ZMU-7T, ZMU-9) over the byte link
 * through libzmut4.so.
 *
 *   link_session BASE [SYSTEM.DAT]
 *
 * BASE is the link adapter's port in hexadecimal (200 to 3E0 in steps of 20, as the environment
 * variable TRANSPUTER writes it). Starts the session with InitZmuSystem3 (which sends the
 * system-data file, default "system.dat", when the controller has none), prints the controller's
 * OS text, writes CI 7, CD 7 and the jog acceleration of axis 0, reads each back and ends the
 * session with ZmuClose.
 *
 * Exit status: 0 when every value read back is the value written; 1 when the session does not
 * start; 2 when a value comes back different. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../../tools/common/example_cli.h"
#include "zmu/files/output_check.h"

/* The exports of libzmut4.so this program calls (the library is bound by name, as the older
 * generation's programs bind it). Every command's result: 1 done, anything else failed. */
#pragma pack(push, 4)
typedef struct LinkAxisRecord {
    int32_t an;
    double kp, ki, kd, kpl, kfca, kfcv, jac, jvl, jtvl, jovr, hac, hvl, rp, dp, tp, dv, lp, aux;
    double sll, slr, ipw, mpe, sdec, gf;
    int32_t mcp, axst, lsm, epc, digi, digo, ifs, scratch[4];
} LinkAxisRecord;
#pragma pack(pop)
typedef struct LinkOsInfo {
    char text[40];
    int32_t axes;
    int32_t loaded;
} LinkOsInfo;
_Static_assert(sizeof(LinkAxisRecord) == 240, "the axis record is 240 bytes");
_Static_assert(sizeof(LinkOsInfo) == 48, "the OS information block is 48 bytes");

int32_t InitZmuSystem3(void* records, void* block, int32_t base, const char* system_file,
                       int32_t* model);
void InitZmuErrorReport(int32_t code);
int32_t ZmuClose(void);
int32_t wrci(int32_t index, const int32_t* values);
int32_t rdci(int32_t index, int32_t* values);
int32_t wrcd(int32_t index, const double* values);
int32_t rdcd(int32_t index, double* values);
int32_t wrjac(const void* record);
int32_t rdjac(void* record);

static const char kUsage[] = "usage: link_session BASE [SYSTEM.DAT]\n";
static const char kHelp[] =
    "Starts a session with an older-generation controller on the link adapter at port BASE\n"
    "(hexadecimal, 200 to 3E0 in steps of 20), sending SYSTEM.DAT (default system.dat) when the\n"
    "controller has none, prints its OS text and writes and reads back task variables and an axis\n"
    "field. The simulated controller: t4board --base BASE --model ZMU-7T.\n"
    "Exit: 0 every value came back, 1 no session, 2 a value differed.\n";

static int Check(const char* what, double wrote, double read, int32_t result) {
    const int ok = result == 1 && fabs(wrote - read) <= 1e-9 * (fabs(wrote) + 1.0);
    printf("%-18s wrote %-10.6g read %-10.6g %s\n", what, wrote, read, ok ? "ok" : "FAILED");
    return ok;
}

/* The base port, or -1 when the text is no adapter base. */
static int32_t Base(const char* text) {
    char* end = NULL;
    const long value = strtol(text, &end, 16);
    if (end == text || *end != '\0' || value < 0x200 || value > 0x3E0 || value % 0x20 != 0)
        return -1;
    return (int32_t)value;
}

int main(int argc, char** argv) {
    zmu_check_output_at_exit("link_session");
    if (ExampleWantsHelp(argc, argv)) return ExampleHelp(kUsage, kHelp);
    if (argc < 2) return ExampleBadArgument("link_session", kUsage, "no adapter base given", NULL);
    if (argc > 3)
        return ExampleBadArgument("link_session", kUsage, "one argument too many", argv[3]);
    const int32_t base = Base(argv[1]);
    if (base < 0) return ExampleBadArgument("link_session", kUsage, "not an adapter base", argv[1]);
    const char* system_file = argc > 2 ? argv[2] : "system.dat";

    static LinkAxisRecord axes[26];
    LinkOsInfo info;
    int32_t model = 0;
    memset(&info, 0, sizeof info);
    const int32_t status = InitZmuSystem3(axes, &info, base, system_file, &model);
    if (status != 0) {
        fprintf(stderr, "link_session: the session did not start: status %d\n", (int)status);
        InitZmuErrorReport(status);
        ZmuClose();
        return 1;
    }
    printf("controller: %.40s, %d axes, model code %d, system data %s\n", info.text, (int)info.axes,
           (int)model, info.loaded ? "already loaded" : "sent");

    int32_t ci[100] = {0};
    double cd[100] = {0};
    int ok = 1;
    ci[7] = 4711;
    wrci(7, ci);
    ci[7] = 0;
    ok &= Check("CI[7]", 4711, ci[7], rdci(7, ci));
    cd[7] = 2.5;
    wrcd(7, cd);
    cd[7] = 0;
    ok &= Check("CD[7]", 2.5, cd[7], rdcd(7, cd));
    axes[0].jac = 1500.0;
    wrjac(&axes[0]);
    axes[0].jac = 0;
    ok &= Check("axis 0 jac", 1500.0, axes[0].jac, rdjac(&axes[0]));
    ZmuClose();
    return ok ? 0 : 2;
}
