/*
 * Takes one host command, finds its row in the routing table and lets the row's serving function
 * read the arguments, act and answer over the link. zrmos_mxi_command is the device entry: it
 * takes mxi_mutex, waits until no special command is pending and calls PerformMxiCommand, which
 * selects the data sections before Dispatch runs. When a serving function returns false, Dispatch
 * reports the command as unknown, so the handlers here return true even after a refusal. The link
 * is read and written in sequence, so the order of those calls is part of the protocol.
 */
#include "mailbox/dispatcher.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "mailbox/blockcmd.h"
#include "transfer/download.h"
#include "cycle/interrupts.h"
#include "machine/mf.h"
#include "module.h"
#include "link/mxi.h"
#include "transfer/mxi_files.h"
#include "mailbox/mxi_motion.h"
#include "link/mxitrace.h"
#include "cycle/ndxr.h"
#include "ground/records.h"
#include "mailbox/routes.h"
#include "cycle/specialcmd.h"
#include "machine/sysvar.h"
#include "zmu/board/bootenv.h"
#include "zmu/board/fpu.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/motion/axislists.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/tasks/nc.h"
#include "zmu/wire/commands.h"

namespace zmu::runtime {

using zmu::board::printk;
namespace cmd = zmu::wire::cmd;

namespace {

// ---- Answers and checks ---------------------------------------------------------------------

void Echo(std::int32_t command) {
    // Repeating the command number in the result word is the success answer; a refusal puts -1
    // there.
    MXI_ResultToLink(command);
}

// A command that fails a check: nothing done, result -1, command-error bit, a message.
void Refuse(std::int32_t command, const char* what, std::int64_t value) {
    printk(KERN_ERR "mxi: command %i refused: %s %lli\n", command, what,
           static_cast<long long>(value));
    gcncp.ERRORREG |= zmu::wire::kErrorregCommand;
    MXI_ResultToLink(-1);
}

// A value written to a system variable that is not a finite number.
void RefuseNotFinite(std::int32_t command, double value) {
    // Kept apart from Refuse, whose value is an integer: NaN and infinity have no int64 value, so
    // this one logs the double itself.
    printk(KERN_ERR "mxi: command %i refused: %g is not a finite number\n", command, value);
    gcncp.ERRORREG |= zmu::wire::kErrorregCommand;
    MXI_ResultToLink(-1);
}

// Reached when no row has the number or its serving function returns false. Besides what Refuse
// does, it calls ProcStop_(100), so a handler that has already refused a command must not return
// false.
void Unknown(std::int32_t command) {
    ProcStop_(100);
    printk(KERN_ERR "unknown command #%i in mxi!\n", command);
    gcncp.ERRORREG |= zmu::wire::kErrorregCommand;
    MXI_ResultToLink(-1);
}

// The limit is the configured number of axes, not kMaxAxes, so an index that fits the arrays can
// still be refused.
bool IsAxis(std::int32_t axis) {
    return axis >= 0 && axis < AxisCount();
}

// Reads an axis word; false (after refusing the command) when it names no configured axis.
bool ReadAxis(std::int32_t command, std::int32_t& axis) {
    // The word is stored before the check, so a caller must not use `axis` after a false return.
    axis = MXI_IntFromLink();
    if (IsAxis(axis)) return true;
    Refuse(command, "axis", axis);
    return false;
}

// An axis list copied out of the command data (the host cannot change it after the checks).
struct AxisListCopy {
    std::int32_t n = 0;
    std::int32_t entries[kMaxAxes] = {};
};

enum class EntryCheck {
    Whole,      // the entry as a whole is the axis index
    LowBits24,  // bits 0 to 23 are the axis index, the high bits carry flags
};

// Reads the count word and the entries; false (after refusing the command) when the count is
// not 0 to 26, the entries do not lie in the command data or an entry names no configured axis.
bool ReadAxisList(std::int32_t command, EntryCheck check, AxisListCopy& list) {
    const std::int32_t count = MXI_IntFromLink();
    if (count < 0 || count > kMaxAxes) {
        // The cast makes a count of -1 appear in the log as 4294967295.
        Refuse(command, "axis-list count", static_cast<std::uint32_t>(count));
        return false;
    }
    // The count is known to be 0 to kMaxAxes here, so the product cannot overflow and the bytes
    // fit into `entries`.
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(std::int32_t);
    if (!MxiReadable(bytes, 4)) {
        Refuse(command, "axis list beyond the command data, count", count);
        return false;
    }
    MXI_ReadLink(list.entries, bytes, 4);
    for (std::int32_t i = 0; i < count; ++i) {
        // With LowBits24 an entry of 0x01000003 is checked as axis 3. The entry stays in the list
        // with its high bits, so whoever receives the list has to mask them off.
        const std::int32_t e = list.entries[i];
        const std::int32_t axis =
            check == EntryCheck::LowBits24
                ? static_cast<std::int32_t>(static_cast<std::uint32_t>(e) & 0xFFFFFFu)
                : e;
        if (!IsAxis(axis)) {
            Refuse(command, "axis-list entry", e);
            return false;
        }
    }
    // Set last, so a refused list keeps its count of 0.
    list.n = count;
    return true;
}

// ---- Axis and system values -------------------------------------------------------------------

using mxiroute::kAxisNotUsed;
using mxiroute::kEcho;
using mxiroute::kWaitForSample;
using mxiroute::kWordNotUsed;
using mxiroute::ValueKind;

// Bit numbers of the Bool functions: 0 (no bit) to 32.
bool IsBitNumber(std::int32_t bit) {
    return bit >= 0 && bit <= 32;
}

// A value command as its route row says: the axis word, the value, the answer.
void ValueCommandRun(const mxiroute::Route& v) {
    const std::int32_t n = v.number;
    std::int32_t axis = 0;
    // WriteSystemDouble carries no axis word; reading one would take the first bytes of its value.
    // For the two flags the word is there but has no use: it must still be read so that the next
    // read starts at the value, and the axis stays 0.
    if (v.kind != ValueKind::WriteSystemDouble) {
        if (v.flags & (kAxisNotUsed | kWordNotUsed)) {
            MXI_IntFromLink();
        } else if (!ReadAxis(n, axis)) {
            return;
        }
    }
    switch (v.kind) {
        case ValueKind::WriteDouble:
        case ValueKind::WriteSystemDouble: {
            const double value = MXI_DoubleFromLink();
            // The check stands before the write, so a refused value changes nothing and the tasks
            // are not told of it.
            if (!std::isfinite(value)) return RefuseNotFinite(n, value);
            MFaqwDouble(n, axis, value);
            // Of the write kinds, only the double ones tell the tasks, and only after the write
            // has been made.
            tasks::NCHostWroteValue(n, axis);
            break;
        }
        case ValueKind::WriteInt:
            MFaqwInt(n, axis, MXI_IntFromLink());
            break;
        case ValueKind::WriteBool: {
            // Two statements fix the order of the reads; as arguments of one call they could run
            // in either order.
            const std::int32_t bit = MXI_IntFromLink();
            const std::int32_t value = MXI_IntFromLink();
            if (!IsBitNumber(bit)) return Refuse(n, "bit number", bit);
            MFaqwBool(n, axis, bit, value);
            break;
        }
        case ValueKind::ReadDouble:
            MXI_DoubleToLink(MFaqrDouble(n, axis));
            break;
        case ValueKind::ReadInt:
            MXI_IntToLink(MFaqrInt(n, axis));
            break;
        case ValueKind::ReadBool: {
            const std::int32_t bit = MXI_IntFromLink();
            if (!IsBitNumber(bit)) return Refuse(n, "bit number", bit);
            MXI_IntToLink(MFaqrBool(n, axis, bit));
            break;
        }
        case ValueKind::None:
            return;
    }
    // The wait comes before the echo, so the host gets its result word only after WaitForSample
    // has returned.
    if (v.flags & kWaitForSample) WaitForSample();
    if (v.flags & kEcho) Echo(n);
}

// Indexed variables 3006 to 3013: the index comes before the axis.
void IndexedVariable(std::int32_t n) {
    const std::int32_t index = MXI_IntFromLink();
    // Relies on the command numbers: the axis variables lie up to wrAxVarDbl, the system variables
    // above it. The latter have no axis word and pass axis 0.
    const bool axis_variable = n <= cmd::wrAxVarDbl;
    std::int32_t axis = 0;
    if (axis_variable && !ReadAxis(n, axis)) return;
    std::int32_t status = 0;
    switch (n) {
        case cmd::rdAxVarInt:
        case cmd::rdSysVarInt: {
            // Sent even when the read fails, so the reply keeps its length; the host sees the
            // failure by the result word -1.
            std::int32_t value = 0;
            status = MFaqrIntNdx(n, index, axis, &value);
            MXI_IntToLink(value);
            break;
        }
        case cmd::wrAxVarInt:
        case cmd::wrSysVarInt:
            status = MFaqwIntNdx(n, index, axis, MXI_IntFromLink());
            break;
        case cmd::rdAxVarDbl:
        case cmd::rdSysVarDbl: {
            double value = 0.0;
            status = MFaqrDoubleNdx(n, index, axis, &value);
            MXI_DoubleToLink(value);
            break;
        }
        // Takes each number not listed above as a double write, so the routing table may send only
        // indexed-variable commands here.
        default:
            status = MFaqwDoubleNdx(n, index, axis, MXI_DoubleFromLink());
            break;
    }
    MXI_ResultToLink(status != 0 ? -1 : n);
}

// Values of gcncp and the axis's system data that the dispatcher reads itself.
bool DirectRead(std::int32_t n) {
    switch (n) {
        case cmd::rdtrovr:
            MXI_DoubleToLink(gcncp.TROVR);
            break;
        case cmd::rddtv:
            MXI_DoubleToLink(gcncp.dtv0);
            MXI_DoubleToLink(gcncp.dtv1);
            break;
        case cmd::rdtrovrst:
            MXI_DoubleToLink(gcncp.TROVRST);
            break;
        case cmd::rdShortProfile:
            MXI_DoubleToLink(gcncp.SHORTPROFILE);
            break;
        case cmd::rdtrac:
            MXI_DoubleToLink(gcncp.TRAC);
            break;
        case cmd::rdtrvl:
            MXI_DoubleToLink(gcncp.TRVL);
            break;
        case cmd::rdtrtvl:
            MXI_DoubleToLink(gcncp.TRTVL);
            break;
        case cmd::rdf: {
            std::int32_t axis;
            // The refusal is already answered; false here would make Dispatch call Unknown as
            // well.
            if (!ReadAxis(n, axis)) return true;
            const zmu::wire::AXISCOM& a = axiscom[axis];
            // The same order in which FilterParameters takes the six values.
            for (double v : {a.kp, a.ki, a.kd, a.kpl, a.kfca, a.kfcv}) MXI_DoubleToLink(v);
            break;
        }
        default:
            return false;
    }
    Echo(n);
    return true;
}

// ---- Common task parameters, filter parameters, CI and CD ------------------------------------

// Command 1: the length unit (an index of the length-factor table, 0 to 7) and the time unit
// (an index of the time-factor tables, 0 to 2) of path values.
void TaskUnits(std::int32_t n) {
    std::int32_t ab[2];
    MXI_ReadLink(ab, sizeof ab, 4);
    // Both units are checked before either is stored, so a bad time unit leaves the length unit as
    // it was. Success writes no result word.
    if (ab[0] < 0 || ab[0] > 7) return Refuse(n, "length unit", ab[0]);
    if (ab[1] < 0 || ab[1] > 2) return Refuse(n, "time unit", ab[1]);
    gcncp.pathunit = gcncp.PU = gcncp.accunit = ab[0];
    gcncp.TU = gcncp.acctime = ab[1];
    tasks::NCHostWroteValue(n, 0);
}

// The six values are read into a local array first, and CTRLRCmd_as is called only after the whole
// set is in the axis record.
void FilterParameters(std::int32_t n) {
    std::int32_t axis;
    if (!ReadAxis(n, axis)) return;
    double f[6];
    for (double& v : f) v = MXI_DoubleFromLink();
    zmu::wire::AXISCOM& a = axiscom[axis];
    a.kp = f[0];
    a.ki = f[1];
    a.kd = f[2];
    a.kpl = f[3];
    a.kfca = f[4];
    a.kfcv = f[5];
    zmu::motion::CTRLRCmd_as(0, axis);
}

bool IsUserVariable(std::int32_t index) {
    return index >= 0 && index < zmu::wire::kMxiUserVariables;
}

// The word is either a block length or an index: 5 answers CI[5], while 100 answers CI[0] to
// CI[99]. The lengths are tested first, so element 100 cannot be read on its own.
void ReadCI(std::int32_t n) {
    const std::int32_t count = MXI_IntFromLink();
    if (count == 100 || count == 1000) {
        MXI_WriteLink(MxiDev->CI, static_cast<std::size_t>(count) * sizeof(std::int32_t), 4);
    } else if (IsUserVariable(count)) {
        MXI_IntToLink(std::atomic_ref<std::int32_t>(MxiDev->CI[count]).load());
    } else {
        return Refuse(n, "CI index", count);
    }
    Echo(n);
}

// Selects like ReadCI, but the elements are doubles with alignment 8, so a count of 100 sends 800
// bytes.
void ReadCD(std::int32_t n) {
    const std::int32_t count = MXI_IntFromLink();
    if (count == 100 || count == 1000) {
        MXI_WriteLink(MxiDev->CD, static_cast<std::size_t>(count) * sizeof(double), 8);
    } else if (IsUserVariable(count)) {
        MXI_DoubleToLink(MxiDev->CD[count]);
    } else {
        return Refuse(n, "CD index", count);
    }
    Echo(n);
}

void WriteCI(std::int32_t n) {
    const std::int32_t index = MXI_IntFromLink();
    const std::int32_t value = MXI_IntFromLink();
    if (!IsUserVariable(index)) return Refuse(n, "CI index", index);
    // Atomic like the single load in ReadCI, so that load finds either the old or the new value.
    // No result word follows.
    std::atomic_ref<std::int32_t>(MxiDev->CI[index]).store(value);
}

void WriteCD(std::int32_t n) {
    const std::int32_t index = MXI_IntFromLink();
    const double value = MXI_DoubleFromLink();
    if (!IsUserVariable(index)) return Refuse(n, "CD index", index);
    MxiDev->CD[index] = value;
}

// ---- LEDs and the interrupt line: the host's 1 means lit or raised ----------------------------

std::int32_t FromHost(std::int32_t v) {
    // Any value other than 0 counts as 1: both 1 and 5 from the host become 0 for the machine
    // function, and 0 becomes 1.
    return v == 0 ? 1 : 0;
}
// Undoes FromHost for 0 and 1; a 5 that went through both would come back as 1.
std::int32_t ToHost(std::int32_t v) {
    return v == 0 ? 1 : 0;
}

// The writes return at once without a result word; the reads break out of the switch to reach the
// echo.
bool LedsAndLine(std::int32_t n) {
    switch (n) {
        case cmd::wrledrd:
            MFWrLedRd(FromHost(MXI_IntFromLink()));
            return true;
        case cmd::wrledyl:
            MFWrLedYl(FromHost(MXI_IntFromLink()));
            return true;
        case cmd::wrledgn:
            MFWrLedGn(FromHost(MXI_IntFromLink()));
            return true;
        case cmd::wrirqpc:
            MFWrIrqPc(FromHost(MXI_IntFromLink()));
            return true;
        case cmd::rdledrd:
            MXI_IntToLink(ToHost(MFRdLedRd()));
            break;
        case cmd::rdledyl:
            MXI_IntToLink(ToHost(MFRdLedYl()));
            break;
        case cmd::rdledgn:
            MXI_IntToLink(ToHost(MFRdLedGn()));
            break;
        case cmd::rdirqpc:
            MXI_IntToLink(ToHost(MFRdIrqPc()));
            break;
        default:
            return false;
    }
    Echo(n);
    return true;
}

// ---- Status and information -------------------------------------------------------------------

// Name buffer of command 2057.
char EnvStr[512];

// The length sent counts the NUL: "abc" gives 4, then three characters and the NUL. The NUL is
// written on its own because a text cut at the limit has none at that place. Without a message the
// reply is length 1 and a NUL. The first word of the command is read and dropped.
void MessageText() {
    MXI_IntFromLink();
    const char* text = MsgStr != nullptr ? MsgStr : "";
    const std::size_t length = MsgStr != nullptr ? strnlen(MsgStr, kMsgStrSize - 1) : 0;
    MXI_IntToLink(static_cast<std::int32_t>(length + 1));
    MXI_WriteLink(text, length, 1);
    const char nul = 0;
    MXI_WriteLink(&nul, 1, 1);
}

void EnvironmentString(std::int32_t n) {
    const std::int32_t length = MXI_IntFromLink();
    if (length < 0 || length > static_cast<std::int32_t>(sizeof EnvStr))
        return Refuse(n, "name length", length);
    if (!MxiReadable(static_cast<std::size_t>(length), 1))
        return Refuse(n, "name beyond the command data, length", length);
    // Cleared first so that a short name is not followed by the rest of an earlier, longer one.
    std::memset(EnvStr, 0, sizeof EnvStr);
    MXI_ReadLink(EnvStr, static_cast<std::size_t>(length), 1);
    // A name of the full 512 bytes is accepted but loses its last byte to the NUL.
    EnvStr[sizeof EnvStr - 1] = 0;
    const char* value = zmu::board::zmu_prom_getenv(EnvStr);
    if (value == nullptr) value = "";
    const std::size_t m = std::strlen(value);
    // Unlike the length in MessageText, this one leaves out the NUL, though the NUL is sent: "abc"
    // gives 3 and four bytes. An unset name gives 0 and one NUL.
    MXI_IntToLink(static_cast<std::int32_t>(m));
    MXI_WriteLink(value, m + 1, 1);
    Echo(n);
}

// Command 1011: the host resets the processor next. The sample cycle and the mailbox stand
// still until then; a reset that does not come is reported after the limit.
void HaltForReset() {
    zrmos_rt_mutex.lock();
    // The loop looks for the termination every millisecond until the limit has passed. Both ways
    // out reach the unlock below; a return added in between would leave the mutex held.
    const std::int64_t give_up = zmu::board::now_ns() + kHaltForResetLimitNs;
    while (!ZRMOSTerminated() && zmu::board::now_ns() < give_up) zmu::board::udelay(1000);
    zrmos_rt_mutex.unlock();
    if (!ZRMOSTerminated())
        printk(KERN_ERR "mxi: no board reset followed command 1011; the controller goes on\n");
}

// Cases that break get the echo behind their data. Those that return true write no result word
// here, except that EnvironmentString answers for itself.
bool StatusCommand(std::int32_t n) {
    switch (n) {
        case cmd::gettimers:
            MXI_IntFromLink();
            MXI_IntToLink(static_cast<std::int32_t>(ZmuStatus->cycletimemax));
            MXI_IntToLink(static_cast<std::int32_t>(ZmuStatus->cycletimemin));
            MXI_IntToLink(static_cast<std::int32_t>(ZmuStatus->cycletime));
            break;
        case cmd::getmsgstr:
            MessageText();
            break;
        case cmd::rdSampleTime:
            MXI_IntToLink(SysGlobal->sampletime);
            break;
        case cmd::zmuinit2:
            MXI_WriteLink(&tosinfos, sizeof tosinfos, 4);
            break;
        case cmd::rdZmuStatus:
            // Cleared before the copy, so the host already reads 0 in this reply.
            ZmuStatus->clearedby1001 = 0;
            MXI_WriteLink(ZmuStatus, sizeof(zmu::wire::ZmuStatus), 4);
            break;
        case cmd::getEnvStr:
            EnvironmentString(n);
            return true;
        // Only logged. Returning true keeps it from being reported as unknown.
        case cmd::TerminateZrmos:
            printk(KERN_ERR "Ignored: would like to terminate cause command <<TERMINATEZRMOS>>\n");
            return true;
        case cmd::resettimers:
            NDXRResetTimers();
            return true;
        case cmd::reseterrors:
            NDXRResetErrors();
            return true;
        case cmd::haltforreset:
            HaltForReset();
            return true;
        case cmd::Dummy:
            DummyChecks();
            return true;
        case cmd::cm:
            return true;
        default:
            return false;
    }
    Echo(n);
    return true;
}

// ---- Motion commands whose handlers are machine functions -------------------------------------

// The 28-byte recording request, with 4 zero bytes behind it (the axis controller's record is
// 28 bytes from the request's delay field on).
void RecordingRequest(std::byte (&request)[sizeof(MfRecordingRequest) + 4]) {
    // Clearing comes first because the read below fills only the request itself, and the 4 bytes
    // behind it have to be 0.
    std::memset(request, 0, sizeof request);
    MXI_ReadLink(request, sizeof(MfRecordingRequest), 4);
}

// Commands 133, 134, 2048: the recording's state (start and end time, the two units) and one
// of its tables.
void RecordingTable(std::int32_t n) {
    std::int32_t axis;
    if (!ReadAxis(n, axis)) return;
    zmu::motion::RecordingHeader header{};
    // Stands in when CTRLRrdl_as returns null: the host then gets zeros, and the reply has the
    // same length either way.
    static const double kNoTable[zmu::motion::kRecordingEntries] = {};
    const double* table = zmu::motion::CTRLRrdl_as(n, axis, &header);
    MXI_DoubleToLink(header.start);
    MXI_DoubleToLink(header.end);
    MXI_IntToLink(header.unit);
    MXI_IntToLink(header.timeunit);
    MXI_WriteLink(table != nullptr ? table : kNoTable, sizeof kNoTable, 8);
    Echo(n);
}

// The cases differ in who answers. Some echo here after the machine function returns; others write
// no result word at this level, so adding or dropping an echo changes what the host sees.
bool MachineFunctionCommand(std::int32_t n) {
    AxisListCopy list;
    switch (n) {
        case cmd::shp: {
            std::int32_t axis;
            if (!ReadAxis(n, axis)) return true;
            MFshp(axis, MXI_DoubleFromLink());
            Echo(n);
            return true;
        }
        case cmd::cl:
        case cmd::ol:
        case cmd::clv:
            // The entries go on with their flag bits in place. After a refused list the function
            // is not called at all.
            if (ReadAxisList(n, EntryCheck::LowBits24, list))
                zmu::motion::MFCmdCtrlr(n, list.n, list.entries);
            return true;
        case cmd::ra:
            if (!ReadAxisList(n, EntryCheck::Whole, list)) return true;
            MFra(list.n, list.entries);
            Echo(n);
            return true;
        case cmd::rs:
            MFrs();
            Echo(n);
            return true;
        case cmd::azo:
            zmu::motion::MFazo(MXI_IntFromLink());
            return true;
        case cmd::utrovr:
            if (ReadAxisList(n, EntryCheck::LowBits24, list))
                zmu::motion::MFutrovr(list.n, list.entries);
            return true;
        case cmd::lpr: {
            std::byte request[sizeof(MfRecordingRequest) + 4];
            RecordingRequest(request);
            std::int32_t axis;
            // The axis is the first word of the request. It is taken from the copy because
            // ReadAxis would consume a word of the link and shift the rest of the request.
            std::memcpy(&axis, request, sizeof axis);
            if (!IsAxis(axis)) {
                Refuse(n, "axis", axis);
                return true;
            }
            zmu::motion::MFlpr_as(request);
            return true;
        }
        case cmd::lprs: {
            // Here the axis list comes first and the request follows it, so the two reads cannot
            // change places.
            if (!ReadAxisList(n, EntryCheck::Whole, list)) return true;
            std::byte request[sizeof(MfRecordingRequest) + 4];
            RecordingRequest(request);
            zmu::motion::MFlprs(list.n, list.entries, request);
            return true;
        }
        case cmd::lps: {
            std::int32_t axis;
            if (!ReadAxis(n, axis)) return true;
            MFlps(axis, MXI_IntFromLink());
            return true;
        }
        case cmd::scp: {
            std::int32_t axis;
            if (!ReadAxis(n, axis)) return true;
            // Checked up front because the table is not copied here: the call below passes a null
            // destination and hands what MXI_ReadLink returns straight to MFscp.
            if (!MxiReadable(kMfGearTableBytes, 8)) {
                Refuse(n, "gear table beyond the command data, bytes", kMfGearTableBytes);
                return true;
            }
            MFscp(axis, MXI_ReadLink(nullptr, kMfGearTableBytes, 8));
            return true;
        }
        case cmd::wrBlk:
            SFwrblk();
            return true;
        case cmd::rdlrpr:
        case cmd::rdldpr:
        case cmd::rdlmcpr:
            RecordingTable(n);
            return true;
        case cmd::RPtoDP:
            if (!ReadAxisList(n, EntryCheck::Whole, list)) return true;
            // The whole list has been checked by now, so one bad entry means that no axis is
            // written.
            for (std::int32_t i = 0; i < list.n; ++i) MFaqwDouble(n, list.entries[i], 0.0);
            return true;
        default:
            return false;
    }
}

}  // namespace

// ---- The serving functions of the routing table (routes.h) -----------------------------------

namespace mxiroute {

bool Value(const Route& route, int) {
    ValueCommandRun(route);
    return true;
}
// The prefix zmu::runtime:: is needed here and in the wrappers below that share a handler's name:
// inside mxiroute the plain name finds the wrapper itself, which takes a Route.
bool IndexedVariable(const Route& route, int) {
    zmu::runtime::IndexedVariable(route.number);
    return true;
}
bool DirectRead(const Route& route, int) {
    return zmu::runtime::DirectRead(route.number);
}
bool LedsAndLine(const Route& route, int) {
    return zmu::runtime::LedsAndLine(route.number);
}
bool Status(const Route& route, int) {
    return StatusCommand(route.number);
}
bool MachineFunction(const Route& route, int) {
    return MachineFunctionCommand(route.number);
}
// The handler returns nothing and answers its own refusals, so the comma expression reports the
// command as served in either case.
bool TaskUnits(const Route& route, int) {
    return zmu::runtime::TaskUnits(route.number), true;
}
bool FilterParameters(const Route& route, int) {
    return zmu::runtime::FilterParameters(route.number), true;
}
bool ReadCI(const Route& route, int) {
    return zmu::runtime::ReadCI(route.number), true;
}
bool ReadCD(const Route& route, int) {
    return zmu::runtime::ReadCD(route.number), true;
}
bool WriteCI(const Route& route, int) {
    return zmu::runtime::WriteCI(route.number), true;
}
bool WriteCD(const Route& route, int) {
    return zmu::runtime::WriteCD(route.number), true;
}
bool Motion(const Route& route, int) {
    return MxiMotionCommand(route.number);
}
bool Files(const Route& route, int) {
    return MxiFileCommand(route.number);
}
// Passes the path on, because this handler also needs to know whether the command came by the
// device or the mailbox.
bool Transfer(const Route& route, int path) {
    return MxiTransferCommand(route.number, path);
}

}  // namespace mxiroute

namespace {

using mxiroute::kRoutes;
using mxiroute::Route;

// The binary search needs kRoutes sorted by rising number; a row out of order may not be found,
// and its command would then be unknown. lower_bound gives the first row not below `n`, hence the
// test for equality: with rows 57 and 61 only, 59 lands on 61 and gives null.
const Route* FindRoute(std::int32_t n) {
    const Route* route =
        std::lower_bound(std::begin(kRoutes), std::end(kRoutes), n,
                         [](const Route& r, std::int32_t number) { return r.number < number; });
    return route != std::end(kRoutes) && route->number == n ? route : nullptr;
}

void Dispatch(std::int32_t n, int path) {
    const Route* route = FindRoute(n);
    if (route == nullptr || !route->serve(*route, path)) Unknown(n);
}

}  // namespace

int PerformMxiCommand(std::int32_t command, std::int32_t path) {
    // Reset before each command so that move settings left by an earlier one do not carry over.
    HostMoveMode.flags = 0;
    HostMoveMode.line = 0;
    HostMoveMode.task = 0;
    HostMoveMode.pcapindex = 0;
    HostMoveMode.cutvelsrc1 = -1;
    HostMoveMode.cutvelsrc2 = -1;
    // Without sections there is nowhere to read from or answer to, so this leaves before the trace
    // and the dispatch. The return value is 0 here too.
    if (!MxiSelectSections(path)) {
        printk(KERN_ERR "mxi: command %i: no %s to take it from\n", command,
               path == kMxiPathDevice ? "device buffer" : "mailbox");
        return 0;
    }
    MxiTraceBegin(command);
    // Any path other than the device counts as the mailbox.
    Dispatch(command, path == kMxiPathDevice ? kMxiPathDevice : kMxiPathMailbox);
    // Tested after the handler has run, so it only reports: what the command did and answered
    // stands.
    if (MxiLinkOverrun())
        printk(KERN_ERR "mxi: command %i: data beyond its area ignored\n", command);
    MxiTraceEnd();
    TaskTimerKick();  // the command may have made a task runnable
    // Comes last, after the answer has been written and the trace closed.
    ClearMxiCommand();
    return 0;
}

// `request` needs two words: the command goes in by the first, the return value of
// PerformMxiCommand comes back in the second. A refused command still returns 0 here; the host
// sees the refusal in the result word.
int zrmos_mxi_command(std::int32_t* request) {
    if (pMxiDevAxrt == nullptr) return -ENODEV;
    const std::int64_t give_up = zmu::board::now_ns() + kCommandHoldOffLimitNs;
    for (;;) {
        // Both conditions are read under the mutex, and the break leaves the loop with it still
        // held, so no other holder can come between the check and the command. When one fails, the
        // mutex is released before the next try so that others can take it.
        if (mxi_mutex.try_lock()) {
            if (SysGlobal->speccmd == 0 &&
                std::atomic_ref<std::uint32_t>(SysGlobal->ecaxisreq).load() == 0)
                break;
            mxi_mutex.unlock();
        }
        // Tested after a try, so at least one is made. The mutex is not held here, so returning
        // needs no unlock.
        if (zmu::board::now_ns() > give_up) {
            printk(KERN_ERR "mxi: device command %i refused, special command %i not taken over\n",
                   request[0], SysGlobal->speccmd);
            return -EBUSY;
        }
        zmu::board::cond_resched();
    }
    // The handlers work with doubles, so the floating-point state is saved before the command and
    // restored after it. Each way out added between the two calls must restore it and release the
    // mutex.
    zmu::board::fpu_kernel_save(1);
    PCAPCommand = request[0];
    request[1] = PerformMxiCommand(request[0], kMxiPathDevice);
    zmu::board::fpu_kernel_restore();
    mxi_mutex.unlock();
    return 0;
}

}  // namespace zmu::runtime
