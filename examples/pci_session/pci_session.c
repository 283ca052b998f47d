/* pci_session: a session with the selected PCI controller card through libzmut5.so.
 *
 *   pci_session [SYSTEM.DAT]
 *
 * Finds the cards and starts the session with InitZmuSystem4 (which sends the system-data file,
 * "system.dat" unless another is named, when the controller has none), prints the controller's
 * OS text, writes three fields of axis 0's record (jog acceleration, left software limit, gear
 * factor), reads each back and reads the whole record.
 *
 * Exit status: 0 when every value read back is the value written; 1 when the session does not
 * start (the start-up status is reported); 2 when a command fails or a value comes back
 * different. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "../../tools/common/example_cli.h"
#include "zmut5.h"
#include "zmu/files/output_check.h"

/* One field of the record with its write and read command. */
struct Field {
    const char* name;
    size_t offset;
    double value;
    int32_t (*write)(ZmuAxisRecord*);
    int32_t (*read)(ZmuAxisRecord*);
};

static double Get(const ZmuAxisRecord* r, size_t offset) {
    double v;
    memcpy(&v, (const char*)r + offset, sizeof v);
    return v;
}

static void Set(ZmuAxisRecord* r, size_t offset, double v) {
    memcpy((char*)r + offset, &v, sizeof v);
}

/* The controller keeps some values in its own units; a round trip may change the last bits. */
static int Same(double a, double b) {
    return fabs(a - b) <= 1e-9 * (fabs(a) + fabs(b)) + 1e-12;
}

static int ReportStartFailure(const char* system_file, int32_t status) {
    if (status >= 20 && status <= 24)
        txbfErrorReport(system_file, status);
    else
        InitZmuErrorReport(status);
    ExampleSessionHint("pci_session", status);
    ZmuClose();
    return 1;
}

static const char kUsage[] = "usage: pci_session [SYSTEM.DAT]\n";
static const char kHelp[] =
    "Starts a session with the card (sending SYSTEM.DAT, default system.dat, when the controller\n"
    "has none), prints the controller's OS text and writes and reads back axis-record fields.\n"
    "The library takes the first card with a running controller; ZMU_VCARDS=N narrows the\n"
    "search to virtual card N (start one with zmuboard --card N).\n";

int main(int argc, char** argv) {
    zmu_check_output_at_exit("pci_session");
    if (ExampleWantsHelp(argc, argv)) return ExampleHelp(kUsage, kHelp);
    const int rc = ExampleNoOptions("pci_session", kUsage, argc, argv);
    if (rc != 0) return rc;
    if (argc > 2)
        return ExampleBadArgument("pci_session", kUsage, "one argument too many", argv[2]);
    const char* system_file = argc > 1 ? argv[1] : "system.dat";
    if (argc > 1 && ExampleReadableFile("pci_session", kUsage, system_file) != 0) return 2;
    ZmuAxisRecord axes[26];
    ZmuOsInfo info;
    int32_t model = 0;
    int32_t cards = 0;
    memset(axes, 0, sizeof axes);

    const int32_t status = InitZmuSystem4(axes, &info, 0, system_file, &model, &cards);
    if (status != 0) return ReportStartFailure(system_file, status);

    PCIBUSDATA bus;
    zr_GetBusDataSelectedCard(SelectedCard(), &bus);
    printf("cards found: %d; card %d at bus %d, slot %d; board type %d\n", (int)cards,
           (int)SelectedCard(), (int)bus.bus, (int)bus.slot,
           (int)zr_GetHwBoardType(SelectedCard()));
    printf("controller: %s, %d axes, model code %d, system data %s\n", info.revision,
           (int)info.axes, (int)model, info.sysdata_loaded ? "already loaded" : "sent");

    const struct Field fields[] = {
        {"jac", offsetof(ZmuAxisRecord, jac), 1234.5, wrjac, rdjac},
        {"sll", offsetof(ZmuAxisRecord, sll), -250.25, wrsll, rdsll},
        {"gf", offsetof(ZmuAxisRecord, gf), 0.75, wrgf, rdgf},
    };
    ZmuAxisRecord* axis = &axes[0];
    int failed = 0;
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
        const struct Field* f = &fields[i];
        Set(axis, f->offset, f->value);
        const int32_t written = f->write(axis);
        Set(axis, f->offset, 0.0);
        const int32_t read = f->read(axis);
        const double back = Get(axis, f->offset);
        const int ok = written == 1 && read == 1 && Same(back, f->value);
        printf("axis 0 %-4s wrote %.6g, read %.6g: %s\n", f->name, f->value, back,
               ok ? "ok" : "FAILED");
        if (!ok) {
            fprintf(stderr, "pci_session: %s: write status %d, read status %d\n", f->name,
                    (int)written, (int)read);
            failed = 1;
        }
    }
    if (rdap(axis) != 1) {
        fprintf(stderr, "pci_session: the axis record could not be read\n");
        failed = 1;
    } else {
        printf("axis %d record: rp %.6g, dp %.6g, jvl %.6g, axst 0x%x\n", (int)axis->an, axis->rp,
               axis->dp, axis->jvl, (unsigned)axis->axst);
    }
    ZmuClose();
    return failed ? 2 : 0;
}
