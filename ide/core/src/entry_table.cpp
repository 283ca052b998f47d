// The entry-point table: one row per entry of the host libraries that the IDE binds.
#include <array>

#include "zmu/ide/binding.h"

namespace zmu::ide {
namespace {

using K = EntryKind;

// Each row holds two entry names, one per variant of the host library, and a kind that says how
// the row is to be treated. The first column is the local variant, the second the web-service one,
// and a null name means the row has no entry there. BOTH and LOCAL turn one token into the same
// name in both columns, so its spelling must match the exported name exactly. LOCAL rows fill the
// second column as well, so the names alone do not tell which variant requires an entry; the kind
// does.
constexpr EntryRow kRows[] = {
    // Roles with a name per variant.
    {"InitZmuSystem3", "InitZmuSystem", K::role},
    {"ZmuClose", "ZmuT5Close", K::role},
    {nullptr, "ZmuT5XOpen", K::role},
    {"ReadLinkStatus", nullptr, K::role},
    {"CardSelect", nullptr, K::role},
    {"txbf2", "txbf", K::role},
    {nullptr, "ZMUT5_SetDllErrorRoutine", K::role},
    {nullptr, "ZMUT5_ResetDllErrorRoutine", K::role},
    {nullptr, "ZmuT5CheckOSRunning", K::role},
    {nullptr, "ZmuT5CpuSoftReset", K::role},
    {nullptr, "ZmuT5StopOS", K::role},
    // Web-service only.
    {nullptr, "fopenX", K::web_only}, {nullptr, "fcloseX", K::web_only}, {nullptr, "fremoveX", K::web_only},
    {nullptr, "freadX", K::web_only}, {nullptr, "fwriteX", K::web_only}, {nullptr, "readdirX", K::web_only},
    {nullptr, "fgetsX", K::web_only}, {nullptr, "ftellX", K::web_only}, {nullptr, "fseekX", K::web_only},
    {nullptr, "TransferFileToRemoteSystem", K::web_only}, {nullptr, "lstatX", K::web_only},
    // Local only.
    {"zrMXI_GetpOSTRACE", nullptr, K::local_only}, {"rdOsTraceBuffer", nullptr, K::local_only},
#define BOTH(n) {#n, #n, K::both_required}
    BOTH(BootFile), BOTH(burnaplpar), BOTH(cl), BOTH(contcnct), BOTH(getcnctfh), BOTH(getcnctsrclinenr),
    BOTH(ja), BOTH(jr), BOTH(js), BOTH(lpr), BOTH(ol), BOTH(olsr), BOTH(ra), BOTH(rdasmecs), BOTH(rdaxst),
    BOTH(rdcd), BOTH(rdci), BOTH(rdcncts), BOTH(rddigi), BOTH(rddigo), BOTH(rddigob), BOTH(rddp), BOTH(rddpd),
    BOTH(rdtp), BOTH(rdtpd), BOTH(rdepc), BOTH(rddv), BOTH(rdifs), BOTH(rdldpr), BOTH(rdlrpr), BOTH(rdlmcpr),
    BOTH(rdlsm), BOTH(rdrpd), BOTH(rs), BOTH(startcnct), BOTH(stopcnct), BOTH(stepcnct), BOTH(uf), BOTH(wrcd),
    BOTH(wrci), BOTH(wrdigo), BOTH(wrdigob), BOTH(wrdp), BOTH(wrjac), BOTH(wrjtvl), BOTH(wrjvl), BOTH(wrrp),
    BOTH(rdjovr), BOTH(rdtrovr), BOTH(rdsdec), BOTH(ssf), BOTH(ssfn), BOTH(ssms), BOTH(wrOptionInt),
    BOTH(wrjovr), BOTH(wrsdec), BOTH(wrtrovr), BOTH(utrovr), BOTH(wrcbcnct), BOTH(wrOptionDbl), BOTH(rdaxstb),
    BOTH(rdrp), BOTH(rdrv), BOTH(scp), BOTH(rdjac), BOTH(rdjvl), BOTH(rdhvl), BOTH(szpa), BOTH(wrJerkRel),
    BOTH(rdJerkRel), BOTH(wrModeReg), BOTH(rdModeReg), BOTH(wrErrorReg), BOTH(rdErrorReg), BOTH(ctru),
    BOTH(rdSampleTime), BOTH(gettskstr), BOTH(gettskinfo), BOTH(rdOsVersion), BOTH(rdPldVersion),
    BOTH(rdNumDigIO), BOTH(getEnvStr), BOTH(zrMXI_OpCodeToLinkMTX), BOTH(rdmpe), BOTH(rdDriverVersion),
    BOTH(rdZmuStatus), BOTH(rdOptionInt), BOTH(rdasms), BOTH(rddigib), BOTH(rdigi), BOTH(rdmcp), BOTH(wrmcp),
    BOTH(wrMDVel), BOTH(rdMDVel), BOTH(wrEffRadius), BOTH(rdEffRadius), BOTH(rdPosErr), BOTH(rdslsp),
    BOTH(wrslsp), BOTH(wrdpoffset), BOTH(rddpoffset), BOTH(wrdvoffset), BOTH(rddvoffset), BOTH(wrgfaux),
    BOTH(rdgfaux), BOTH(rdZeroOffset), BOTH(rdSysVarInt), BOTH(rdSysVarDbl), BOTH(wrSysVarInt),
    BOTH(wrSysVarDbl), BOTH(rdAxVarInt), BOTH(rdAxVarDbl), BOTH(wrAxVarInt), BOTH(wrAxVarDbl),
#undef BOTH
#define LOCAL(n) {#n, #n, K::local_required}
    LOCAL(rdtrovrst), LOCAL(wrtrovrst), LOCAL(zrMXI_GetpCI), LOCAL(rdMCiS), LOCAL(wrJerk), LOCAL(rdJerk),
    LOCAL(wrtrjerk), LOCAL(rdptp), LOCAL(rdpir), LOCAL(rddtv), LOCAL(rdcbcnct),
#undef LOCAL
    {"rdAsmSecureParams", "rdAsmSecureParams", K::either},
    {"rdtrjerk", "rdtrjerk", K::optional},
    {"zrMXI_CheckZrMosRunning", "zrMXI_CheckZrMosRunning", K::optional},
    // The console exchange of the PCI library (console window).
    {"zrMXI_MonitorReadData", nullptr, K::optional},
    {"zrMXI_MonitorWriteData", nullptr, K::optional},
};

}  // namespace

// The span covers the whole constant array in the order written, and its length follows from the
// initializer, so a new row is visible to callers without another change here. Array and names
// have static storage, so the span and its pointers stay valid for the life of the program.
// Callers must test a name for null before building a string from it, as role, web_only,
// local_only and optional rows can leave one column empty.
std::span<const EntryRow> EntryTable() { return kRows; }

}  // namespace zmu::ide
