// The records the host reads and writes whole: the 240-byte axis record (85), the flash
// parameter blocks (136, 1006, 1007) and the velocity-to-analog-output tables (3003, 3004, 3017).
#include <cstring>

#include "transfer/axissnapshot.h"
#include "transfer/download.h"
#include "machine/mf.h"
#include "link/mxi.h"
#include "ground/records.h"
#include "cycle/specialcmd.h"
#include "machine/sysvar.h"
#include "zmu/board/log.h"
#include "zmu/wire/axisrecord.h"
#include "zmu/wire/axrt.h"
#include "zmu/wire/commands.h"

namespace zmu::runtime {

using zmu::board::printk;
namespace cmd = zmu::wire::cmd;

namespace {

// Only reports: the caller must return straight after it, or its own closing MXI_ResultToLink(n)
// would follow the -1. The error bit is ORed in, so bits set earlier stay.
void Refuse(std::int32_t command, const char* what, std::int32_t value) {
    printk(KERN_ERR "mxi: command %i refused: %s %i\n", command, what, value);
    gcncp.ERRORREG |= zmu::wire::kErrorregCommand;
    MXI_ResultToLink(-1);
}

// Reads an axis word; -1 (after refusing the command) when it names no configured axis.
std::int32_t ReadAxis(std::int32_t command) {
    const std::int32_t axis = MXI_IntFromLink();
    if (axis >= 0 && axis < AxisCount()) return axis;
    Refuse(command, "axis", axis);
    return -1;
}

// ---- Velocity-to-analog-output tables ---------------------------------------------------------

constexpr std::int32_t kAoHeaderBytes = 72;
constexpr std::int32_t kAoHeaderValid = 6;

// Both flags are cleared first so that they describe this load alone. Since that includes
// kAoHeadersLoaded, headers sent before the velocities no longer count and HeaderToAOut has to
// come after. A count of 8 is loaded; a count of 9 loads nothing and sets kAoTooManyVelocities,
// yet the command still answers n, so the flag is the only sign.
void LoadVelocities(std::int32_t n) {
    const std::int32_t axis = ReadAxis(n);
    if (axis < 0) return;
    const std::int32_t entries = MXI_IntFromLink();
    const std::int32_t count = MXI_IntFromLink();
    zmu::wire::GdC& g = GdC[axis];
    g.aoflags &= ~(kAoHeadersLoaded | kAoTooManyVelocities);
    if (count >= 9)
        g.aoflags |= kAoTooManyVelocities;
    else
        LoadTrvelToAoTables(axis, entries, count);
    MXI_ResultToLink(n);
}

void SelectTable(std::int32_t n) {
    const std::int32_t axis = ReadAxis(n);
    if (axis < 0) return;
    // The index is read from the link before the reply word is written. The setter's return value
    // is that reply word; the result is n whatever it is.
    MXI_IntToLink(SetTableIndexToAoTables(axis, MXI_IntFromLink()));
    MXI_ResultToLink(n);
}

// Up to eight table headers of 72 bytes; a header whose first word is not 6 is marked unusable.
void LoadHeaders(std::int32_t n) {
    const std::int32_t axis = ReadAxis(n);
    if (axis < 0) return;
    const std::int32_t count = MXI_IntFromLink();
    const std::int32_t length = MXI_IntFromLink();
    zmu::wire::GdC& g = GdC[axis];
    constexpr auto kArea = static_cast<std::int32_t>(sizeof g.aoheaders);
    // These checks come before any change to g, so a refused command leaves the earlier headers
    // and flags as they were. They also bound the copy and the loop below.
    if (count < 0 || count > kAoMaxTables) return Refuse(n, "header count", count);
    if (length < 0 || length > kArea) return Refuse(n, "header bytes", length);
    if (!MxiReadable(static_cast<std::size_t>(length), 8))
        return Refuse(n, "headers beyond the command data, bytes", length);
    // No headers at all leaves the tables without headers; that is not a bad header.
    if (count > 0 && length / count == kAoHeaderBytes) {
        // Two headers in 144 bytes give 72 and pass; two in 100 bytes give 50 and count as bad. A
        // wrong size is flagged, not refused.
        g.aoflags |= kAoHeadersLoaded;
    } else {
        g.aoflags &= ~kAoHeadersLoaded;
        if (count > 0) g.aoflags |= kAoBadHeader;
    }
    if (count > 0) MXI_ReadLink(g.aoheaders, static_cast<std::size_t>(length), 8);
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t kind;
        // Headers lie 72 bytes apart, so header 2 starts at byte 144. The copy avoids reading an
        // integer through a byte pointer.
        std::memcpy(&kind, g.aoheaders + i * kAoHeaderBytes, sizeof kind);
        if (kind == kAoHeaderValid) continue;
        const std::int32_t zero = 0;
        // Only the first word is zeroed. The other headers stay usable, and the command still
        // answers n.
        std::memcpy(g.aoheaders + i * kAoHeaderBytes, &zero, sizeof zero);
        g.aoflags |= kAoBadHeader;
    }
    MXI_ResultToLink(n);
}

}  // namespace

void MxiAxisRecord() {
    const std::int32_t axis = ReadAxis(cmd::rdap);
    if (axis < 0) return;
    const zmu::wire::GdC& g = GdC[axis];
    // Zeroed at the start, so whatever is not filled in below reaches the host as 0.
    zmu::wire::AxisRecord cfp{};
    FillAxisSnapshot(axis, cfp);
    // For an axis that is not direct, lp is scaled down: 3000 with a factor of 10 is sent as 300.
    cfp.lp = IsDirectAxis(axis) ? g.lp : g.lp / g.lpfactor;
    cfp.aux = g.aux;
    cfp.scratch[0] = static_cast<std::int32_t>(ZmuStatus->cycletimemax);
    cfp.scratch[1] = static_cast<std::int32_t>(ZmuStatus->cycletimemin);
    cfp.scratch[2] = static_cast<std::int32_t>(ZmuStatus->cycletime);
    cfp.scratch[3] = 0;
    MXI_WriteLink(&cfp, sizeof cfp, 8);
    MXI_ResultToLink(cmd::rdap);
}

// True means the command was answered here, even if refused; false means the number is not one of
// these, and nothing has been read from the link.
bool MxiFlashParamCommand(std::int32_t n) {
    zmu::wire::HostParamArea& block = SysGlobal->hostparams;
    switch (n) {
        case cmd::burnaplpar:
            NDXRburnaplpar();
            break;
        case cmd::rdAsmSecureParams:
            // The word is taken off the link and dropped; the whole block is sent whatever its
            // value.
            MXI_IntFromLink();
            MXI_WriteLink(&block, sizeof block, 4);
            break;
        case cmd::wrAsmSecureParams: {
            // The host sends the first 96 bytes of the block; the rest stays as it is, so the
            // flash write stores no stale bytes from the mailbox.
            const std::int32_t parameter = MXI_IntFromLink();
            // Checked before the copy, so a short command neither changes the block nor starts a
            // flash write.
            if (!MxiReadable(kSecureParamsHostBytes, 4)) {
                Refuse(n, "protected parameters beyond the command data, bytes",
                       static_cast<std::int32_t>(kSecureParamsHostBytes));
                // Leaves past the shared MXI_ResultToLink(n) below, so the refusal's -1 stands.
                return true;
            }
            MXI_ReadLink(&block, kSecureParamsHostBytes, 4);
            NDXRburnsecureparams(parameter);
            break;
        }
        default:
            return false;
    }
    MXI_ResultToLink(n);
    return true;
}

// Unlike MxiFlashParamCommand, it writes no result itself, because each handler answers on its own
// paths.
bool MxiAoTableCommand(std::int32_t n) {
    switch (n) {
        case cmd::VelToAOut:
            LoadVelocities(n);
            return true;
        case cmd::SelectTable:
            SelectTable(n);
            return true;
        case cmd::HeaderToAOut:
            LoadHeaders(n);
            return true;
        default:
            return false;
    }
}

// Answers under the number it was given, where MxiAxisRecord uses a fixed one, and returns true
// after a refusal too, since the command has then been answered.
bool mxi_axrt_rdap(std::int32_t command) {
    const std::int32_t axis = MXI_IntFromLink();
    if (axis < 0 || axis >= AxisCount()) {
        printk(KERN_ERR "mxi: command %i refused: axis %i\n", command, axis);
        gcncp.ERRORREG |= zmu::wire::kErrorregCommand;
        MXI_ResultToLink(-1);
        return true;
    }
    zmu::wire::axrt::Tsrp t{};  // lp and aux stay 0 here
    FillAxisSnapshot(axis, t);
    t.cycletimemax = static_cast<std::int32_t>(ZmuStatus->cycletimemax);
    t.cycletimemin = static_cast<std::int32_t>(ZmuStatus->cycletimemin);
    t.cycletime = static_cast<std::int32_t>(ZmuStatus->cycletime);
    MXI_WriteLink(&t, sizeof t, 8);
    MXI_ResultToLink(command);
    return true;
}

}  // namespace zmu::runtime
