/*
 * Executes controller commands, one per call of PerformMxiCommand. A call selects the link
 * sections for its path, looks the command number up in a sorted routing table and runs the
 * function of that row. The handlers take their operands from the link in wire order, so each read
 * moves the position for the next one and the order of the reads is part of the protocol. A
 * handler that answers sends its data first and then the result word, which is the command's own
 * number on success and -1 on refusal. Handlers return true once they have dealt with a number,
 * even by refusing it, and false sends it on to Unknown. Commands for the device path enter
 * through zrmos_mxi_command, which holds mxi_mutex around the whole run.
 */
#include "dispatcher.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "blockcmd.h"
#include "download.h"
#include "interrupts.h"
#include "mf.h"
#include "module.h"
#include "mxi.h"
#include "mxi_files.h"
#include "mxi_motion.h"
#include "mxitrace.h"
#include "ndxr.h"
#include "records.h"
#include "specialcmd.h"
#include "startup.h"
#include "sysvar.h"
#include "tasktimer.h"
#include "zmu/board/bootenv.h"
#include "zmu/board/fpu.h"
#include "zmu/board/kernel.h"
#include "zmu/board/log.h"
#include "zmu/motion/ctrlr.h"
#include "zmu/wire/commands.h"

using zmu::board::printk;
namespace cmd = zmu::wire::cmd;

// PerformMxiCommand sets flags, line, task, pcapindex and the two cutvelsrc fields before it
// dispatches, so values a handler left in them do not carry over into the next command.
MoveModeRecord Mode{};

namespace {

// ---- Answers and checks ---------------------------------------------------------------------

void Echo(std::int32_t command) {
    // Success is answered with the command's own number, which the host can tell from the -1 of a
    // refusal.
    MXI_ResultToLink(command);
}

// A command that fails a check: nothing done, result -1, command-error bit, a message.
void Refuse(std::int32_t command, const char* what, std::int64_t value) {
    // The value is 64 bits wide so that a caller can show a word as unsigned: ReadAxisList passes
    // a count of -1 as 4294967295. The cast makes the argument match %lli whatever type int64_t
    // is.
    printk(KERN_ERR "mxi: command %i refused: %s %lli\n", command, what,
           static_cast<long long>(value));
    // The bit is OR-ed in, so errors already recorded in the register stay there.
    gcncp.ERRORREG |= zmu::wire::kErrorregCommand;
    MXI_ResultToLink(-1);
}

// A value written to a system variable that is not a finite number.
void RefuseNotFinite(std::int32_t command, double value) {
    printk(KERN_ERR "mxi: command %i refused: %g is not a finite number\n", command, value);
    gcncp.ERRORREG |= zmu::wire::kErrorregCommand;
    MXI_ResultToLink(-1);
}

// Reached when no route carries the number or when the route's function returned false. Unlike a
// refused operand, an unknown number also calls ProcStop_ before it is reported and answered with
// -1.
void Unknown(std::int32_t command) {
    ProcStop_(100);
    printk(KERN_ERR "unknown command #%i in mxi!\n", command);
    gcncp.ERRORREG |= zmu::wire::kErrorregCommand;
    MXI_ResultToLink(-1);
}

// With three configured axes this accepts 0, 1 and 2. The handlers here index axiscom with an axis
// only after this test, so it must come before each use of an axis word from the host.
bool IsAxis(std::int32_t axis) {
    return axis >= 0 && axis < AxisCount();
}

// Reads an axis word; false (after refusing the command) when it names no configured axis.
bool ReadAxis(std::int32_t command, std::int32_t& axis) {
    // The word is consumed and stored in axis even when it is refused, so a caller may use axis
    // only after a true result. On false the answer has already been sent and the caller must not
    // answer again.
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

// Tells how an entry is tested, not how it is stored. The entry 0x01000002 passes as axis 2 under
// LowBits24 on a controller with at least three axes, while Whole takes it as 16777218 and refuses
// it. In both cases the list keeps the entry unchanged, flags included.
enum class EntryCheck {
    Whole,      // the entry as a whole is the axis index
    LowBits24,  // bits 0 to 23 are the axis index, the high bits carry flags
};

// Reads the count word and the entries; false (after refusing the command) when the count is
// not 0 to 26, the entries do not lie in the command data or an entry names no configured axis.
bool ReadAxisList(std::int32_t command, EntryCheck check, AxisListCopy& list) {
    const std::int32_t count = MXI_IntFromLink();
    // The range test must come before the multiplication and the copy. A negative count would turn
    // into a huge size, and a count above kMaxAxes would run past the end of entries.
    if (count < 0 || count > kMaxAxes) {
        Refuse(command, "axis-list count", static_cast<std::uint32_t>(count));
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(std::int32_t);
    // A count of 3 needs 12 readable bytes. Testing this before the copy means that no entry is
    // taken from beyond the command data.
    if (!MxiReadable(bytes, 4)) {
        Refuse(command, "axis list beyond the command data, count", count);
        return false;
    }
    MXI_ReadLink(list.entries, bytes, 4);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t e = list.entries[i];
        // Masking is done on the unsigned value, so a set top bit cannot make the index negative.
        // The entry -1 becomes 16777215 here and fails the axis test like any other index that is
        // too large.
        const std::int32_t axis =
            check == EntryCheck::LowBits24
                ? static_cast<std::int32_t>(static_cast<std::uint32_t>(e) & 0xFFFFFFu)
                : e;
        if (!IsAxis(axis)) {
            Refuse(command, "axis-list entry", e);
            return false;
        }
    }
    // The count is set only after every entry has passed, so a refused list still has n = 0
    // although entries may already hold the host's words.
    list.n = count;
    return true;
}

// ---- Axis and system values -------------------------------------------------------------------

enum class ValueKind : std::uint8_t {
    WriteDouble,        // ax, d: MFaqwDouble
    WriteInt,           // ax, i: MFaqwInt
    WriteBool,          // ax, i bit, i value: MFaqwBool
    ReadDouble,         // ax: MFaqrDouble, reply d
    ReadInt,            // ax: MFaqrInt, reply i
    ReadBool,           // ax, i bit: MFaqrBool, reply i
    WriteSystemDouble,  // d: MFaqwDouble (number, 0, d)
};

// The flags can be combined, as in kEcho | kWaitForSample. ValueCommandRun treats kAxisNotUsed and
// kWordNotUsed alike: one word is taken from the link, its value is dropped and axis 0 is passed
// on.
enum ValueFlags : std::uint8_t {
    kEcho = 0x1,           // answer: echo (else none)
    kAxisNotUsed = 0x2,    // the axis word is sent but ignored (not checked, 0 passed on)
    kWordNotUsed = 0x4,    // a word is read and ignored instead of an axis
    kWaitForSample = 0x8,  // WaitForSample after the write
};

// One row describes a whole command: kind fixes which operands are read and what is replied, flags
// adds the axis handling, the wait and the echo. A further plain value needs a row here and a
// route to ServeValue, but no code.
struct ValueCommand {
    std::int32_t number;
    ValueKind kind;
    std::uint8_t flags;
};

// Short forms that keep each row of the table on one line.
constexpr ValueKind WD = ValueKind::WriteDouble;
constexpr ValueKind WI = ValueKind::WriteInt;
constexpr ValueKind WB = ValueKind::WriteBool;
constexpr ValueKind RD = ValueKind::ReadDouble;
constexpr ValueKind RI = ValueKind::ReadInt;
constexpr ValueKind RB = ValueKind::ReadBool;
constexpr ValueKind WS = ValueKind::WriteSystemDouble;

// Rows are found by comparing numbers one after another, so their order does not matter. Each
// number that kRoutes sends to ServeValue must have a row here, and the static_assert on kRoutes
// does not look at this table. A row with flags 0, such as wrdigob, gets no answer on success.
constexpr ValueCommand kValueCommands[] = {
    {cmd::wrjac, WD, kEcho},
    {cmd::wrjvl, WD, kEcho},
    {cmd::wrjtvl, WD, kEcho},
    {cmd::wrhac, WD, kEcho},
    {cmd::wrhvl, WD, kEcho},
    {cmd::wrrp, WD, kEcho},
    {cmd::wrdp, WD, kEcho},
    {cmd::wrdigo, WI, kEcho},
    {cmd::wrdigob, WB, 0},
    {cmd::rdrp, RD, kEcho},
    {cmd::rddp, RD, kEcho},
    {cmd::rdtp, RD, kEcho},
    {cmd::rddv, RD, kEcho},
    {cmd::rddigi, RI, kEcho},
    {cmd::rddigib, RB, kEcho},
    {cmd::rdifs, RI, kEcho},
    {cmd::rdifsb, RB, kEcho},
    {cmd::rdepc, RI, kEcho},
    {cmd::rddigo, RI, kEcho},
    {cmd::rddigob, RB, kEcho},
    {cmd::rdlsm, RI, kEcho},
    {cmd::rdaxst, RI, kEcho},
    {cmd::rdaxstb, RB, kEcho},
    {cmd::rdjac, RD, kEcho},
    {cmd::rdjvl, RD, kEcho},
    {cmd::rdjtvl, RD, kEcho},
    {cmd::rdhac, RD, kEcho},
    {cmd::rdhvl, RD, kEcho},
    {cmd::rdmcp, RI, kEcho},
    {cmd::wrmcp, WI, kEcho},
    {cmd::wrjovr, WD, kEcho},
    {cmd::rdjovr, RD, kEcho},
    {cmd::wrtrovr, WS, 0},
    {cmd::rdsll, RD, kEcho},
    {cmd::wrsll, WD, kEcho},
    {cmd::rdslr, RD, kEcho},
    {cmd::wrslr, WD, kEcho},
    {cmd::rdipw, RD, kEcho},
    {cmd::wripw, WD, kEcho},
    {cmd::rdmpe, RD, kEcho},
    {cmd::wrmpe, WD, kEcho},
    {cmd::rdsdec, RD, kEcho},
    {cmd::wrsdec, WD, kEcho},
    {cmd::wrgf, WD, kEcho},
    {cmd::rdgf, RD, kEcho},
    {cmd::rdlp, RD, kEcho},
    {cmd::wrlp, WD, kEcho},
    {cmd::rdaux, RD, kEcho},
    {cmd::wraux, WD, kEcho},
    {cmd::rifs, WI, kEcho},
    {cmd::rdigi, WI, kEcho},
    {cmd::rdlpndx, RD, kEcho},
    {cmd::wrlpndx, WD, kEcho},
    {cmd::wrJerkRel, WD, kEcho},
    {cmd::rdJerkRel, RD, kEcho},
    {cmd::wrJerk, WD, kEcho},
    {cmd::rdJerk, RD, kEcho},
    {cmd::wrtp, WD, kEcho},
    {cmd::rdrpd, RD, kEcho},
    {cmd::rddpd, RD, kEcho},
    {cmd::rdtpd, RD, kEcho},
    {cmd::rdasmecs, RI, kEcho},
    // Extended values.
    {cmd::szp, WD, kEcho | kWaitForSample},
    {cmd::rdrv, RD, kEcho},
    {cmd::rdPE, RD, kEcho},
    {cmd::rdGCR, RI, kEcho},
    {cmd::wrGCR, WI, kEcho},
    {cmd::szpa, WD, kEcho | kWaitForSample},
    {cmd::szpr, WD, kEcho | kWaitForSample},
    {cmd::rdSpecFunc, RI, kEcho},
    {cmd::wrSpecFunc, WI, kEcho},
    {cmd::wrModeReg, WI, kEcho | kAxisNotUsed},
    {cmd::rdModeReg, RI, kEcho | kAxisNotUsed},
    {cmd::wrMDVel, WD, kEcho},
    {cmd::rdMDVel, RD, kEcho},
    {cmd::rdMCiS, RI, kEcho},
    {cmd::wrMaxVel, WD, kEcho},
    {cmd::rdMaxVel, RD, kEcho},
    {cmd::rdPldVersion, RI, kEcho | kWordNotUsed},
    {cmd::wrdpoffset, WD, kEcho},
    {cmd::rddpoffset, RD, kEcho},
    {cmd::wrMaxAcc, WD, kEcho},
    {cmd::rdMaxAcc, RD, kEcho},
    {cmd::rdEffRadius, RD, kEcho},
    {cmd::wrEffRadius, WD, kEcho},
    {cmd::rdnfrax, RI, kEcho | kAxisNotUsed},
    {cmd::wrnfrax, WI, kEcho | kAxisNotUsed},
    {cmd::wrErrorReg, WI, kEcho | kAxisNotUsed},
    {cmd::rdErrorReg, RI, kEcho | kAxisNotUsed},
    {cmd::rdOsVersion, RI, kEcho | kWordNotUsed},
    {cmd::rdControllerFlags, RI, kEcho},
    {cmd::wrControllerFlags, WI, kEcho},
    {cmd::rdZeroOffset, RD, kEcho},
    {cmd::wrslsp, WD, kEcho},
    {cmd::rdslsp, RD, kEcho},
    {cmd::rdNumDigIO, RI, kEcho | kWordNotUsed},
    {cmd::rdptp, RD, kEcho},
    {cmd::rdpir, RI, kEcho | kAxisNotUsed},
    {cmd::rdgfaux, RD, kEcho},
    {cmd::wrgfaux, WD, kEcho},
    {cmd::wrSplineBlockSize, WI, kEcho | kAxisNotUsed},
    {cmd::rdSplineBlockSize, RI, kEcho | kAxisNotUsed},
    {cmd::rdSampleTimeExpansion, RI, kEcho | kAxisNotUsed},
    {cmd::wrSampleTimeExpansion, WI, kEcho | kAxisNotUsed},
    {cmd::wrtrovrst, WS, kEcho},
    {cmd::rdrpsync, RD, kEcho},
    {cmd::rdauxsync, RD, kEcho},
    {cmd::wrdvoffset, WD, kEcho},
    {cmd::rddvoffset, RD, kEcho},
    {cmd::wrVBError, WD, kEcho},
    {cmd::rdVBError, RD, kEcho},
    {cmd::wrShortProfile, WS, kEcho},
    {cmd::wrtrac, WS, kEcho},
    {cmd::wrtrvl, WS, kEcho},
    {cmd::wrtrtvl, WS, kEcho},
    // Indexed variables: the plain read of the PcapIndex.
    {cmd::rdPcapIndex, RI, kEcho},
};

// Walks the table from the start and returns the first match, so a second row with the same number
// would never be used. The pointer refers to a constant table and stays valid.
const ValueCommand* FindValueCommand(std::int32_t number) {
    for (const ValueCommand& v : kValueCommands)
        if (v.number == number) return &v;
    return nullptr;
}

// Bit numbers of the Bool functions: 0 (no bit) to 32.
bool IsBitNumber(std::int32_t bit) {
    return bit >= 0 && bit <= 32;
}

// Runs one row in a fixed order: axis word, further operands, machine function, reply value, wait,
// echo. For szp that means an axis word and a double are read, MFaqwDouble is called,
// WaitForSample runs and the echo follows. A refused operand leaves the function early, so a
// refused command neither waits nor echoes.
void ValueCommandRun(const ValueCommand& v) {
    const std::int32_t n = v.number;
    std::int32_t axis = 0;
    // A system value has no axis word on the link. Reading one here would swallow the first bytes
    // of the double that follows.
    if (v.kind != ValueKind::WriteSystemDouble) {
        if (v.flags & (kAxisNotUsed | kWordNotUsed)) {
            // The result is dropped on purpose, but the word must still be taken so that the next
            // read starts at the next operand. The axis stays 0.
            MXI_IntFromLink();
        } else if (!ReadAxis(n, axis)) {
            return;
        }
    }
    switch (v.kind) {
        case ValueKind::WriteDouble:
        case ValueKind::WriteSystemDouble: {
            const double value = MXI_DoubleFromLink();
            // Infinity and NaN are stopped before MFaqwDouble sees them. The returned call yields
            // no value and only joins the refusal and the exit in one statement.
            if (!std::isfinite(value)) return RefuseNotFinite(n, value);
            MFaqwDouble(n, axis, value);
            break;
        }
        case ValueKind::WriteInt:
            MFaqwInt(n, axis, MXI_IntFromLink());
            break;
        case ValueKind::WriteBool: {
            // The bit number comes before the value on the link, so the two reads need their own
            // statements in this order. Only the bit number is checked, the value goes to
            // MFaqwBool as it came.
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
    }
    // The wait lies between the write and the echo, so the host gets its answer only after
    // WaitForSample has returned.
    if (v.flags & kWaitForSample) WaitForSample();
    if (v.flags & kEcho) Echo(n);
}

// Indexed variables 3006 to 3013: the index comes before the axis.
void IndexedVariable(std::int32_t n) {
    const std::int32_t index = MXI_IntFromLink();
    // Relies on the numbering: the four axis variables, rdAxVarInt to wrAxVarDbl, lie below the
    // four system variables, so one comparison separates them. A system variable has no axis word
    // and passes axis 0. A new number in this family must keep to that split.
    const bool axis_variable = n <= cmd::wrAxVarDbl;
    std::int32_t axis = 0;
    if (axis_variable && !ReadAxis(n, axis)) return;
    std::int32_t status = 0;
    switch (n) {
        case cmd::rdAxVarInt:
        case cmd::rdSysVarInt: {
            std::int32_t value = 0;
            status = MFaqrIntNdx(n, index, axis, &value);
            // The value is sent even when the status reports a failure, so the reply has the same
            // length either way. It is then 0 unless the call stored something else, and only the
            // result word tells whether it counts.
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
        // Of the numbers routed here only wrAxVarDbl and wrSysVarDbl are left for this branch, and
        // both carry a double as their last operand.
        default:
            status = MFaqwDoubleNdx(n, index, axis, MXI_DoubleFromLink());
            break;
    }
    // Any nonzero status becomes -1. Unlike Refuse, this sets no error bit and prints no message
    // itself.
    MXI_ResultToLink(status != 0 ? -1 : n);
}

// Values of gcncp and the axis's system data that the dispatcher reads itself.
bool DirectRead(std::int32_t n) {
    // Cases that leave the switch with break share the echo below it, so they send only their
    // data. A number without a case gives false and ends in Unknown.
    switch (n) {
        case cmd::rdtrovr:
            MXI_DoubleToLink(gcncp.TROVR);
            break;
        // The only case with two system values: dtv0 goes out first, then dtv1, then the echo.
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
            // ReadAxis has already answered with -1. Returning false here would pass the number on
            // to Unknown, which would call ProcStop_ and answer a second time.
            if (!ReadAxis(n, axis)) return true;
            const zmu::wire::AXISCOM& a = axiscom[axis];
            // The order kp, ki, kd, kpl, kfca, kfcv is the one in which FilterParameters takes the
            // six values, so both lists must be changed together.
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
    // Takes both words as one block of 8 bytes and checks both before anything is stored, so a bad
    // time unit does not leave a new length unit behind. Success is not answered.
    std::int32_t ab[2];
    MXI_ReadLink(ab, sizeof ab, 4);
    if (ab[0] < 0 || ab[0] > 7) return Refuse(n, "length unit", ab[0]);
    if (ab[1] < 0 || ab[1] > 2) return Refuse(n, "time unit", ab[1]);
    // The length unit goes to three fields and the time unit to two. The checks above keep each
    // within its factor table: 7 is the last length unit accepted and 2 the last time unit.
    gcncp.pathunit = gcncp.PU = gcncp.accunit = ab[0];
    gcncp.TU = gcncp.acctime = ab[1];
}

void FilterParameters(std::int32_t n) {
    std::int32_t axis;
    if (!ReadAxis(n, axis)) return;
    double f[6];
    // The loop variable is a reference, so each pass stores into f. All six values are taken
    // before the first one is written to the axis record.
    for (double& v : f) v = MXI_DoubleFromLink();
    zmu::wire::AXISCOM& a = axiscom[axis];
    a.kp = f[0];
    a.ki = f[1];
    a.kd = f[2];
    a.kpl = f[3];
    a.kfca = f[4];
    a.kfcv = f[5];
    // Comes last, when the complete set stands in axiscom, so the call never runs on a mixture of
    // old and new parameters written here. The command gets no echo.
    MfServicesOf().CTRLRCmd_as(0, axis);
}

bool IsUserVariable(std::int32_t index) {
    return index >= 0 && index < zmu::wire::kMxiUserVariables;
}

// The operand has two meanings. 100 and 1000 ask for a block of that many variables from CI[0] on,
// and any other valid number is the index of a single variable. So 99 returns CI[99] in 4 bytes,
// while 100 returns CI[0] to CI[99] in 400 bytes.
void ReadCI(std::int32_t n) {
    const std::int32_t count = MXI_IntFromLink();
    if (count == 100 || count == 1000) {
        MXI_WriteLink(MxiDev->CI, static_cast<std::size_t>(count) * sizeof(std::int32_t), 4);
    } else if (IsUserVariable(count)) {
        // The atomic load matches the atomic store in WriteCI, so a single variable is read in one
        // piece.
        MXI_IntToLink(std::atomic_ref<std::int32_t>(MxiDev->CI[count]).load());
    } else {
        return Refuse(n, "CI index", count);
    }
    Echo(n);
}

// Uses the same convention as ReadCI with 8-byte values: 100 sends 800 bytes, 1000 sends 8000
// bytes, and another valid number sends the one variable with that index.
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

// Both words are taken before the index is checked. Success sends nothing back, while a bad index
// is answered with -1 and changes no variable.
void WriteCI(std::int32_t n) {
    const std::int32_t index = MXI_IntFromLink();
    const std::int32_t value = MXI_IntFromLink();
    if (!IsUserVariable(index)) return Refuse(n, "CI index", index);
    std::atomic_ref<std::int32_t>(MxiDev->CI[index]).store(value);
}

// Same pattern as WriteCI, with a double as the second operand and no answer on success.
void WriteCD(std::int32_t n) {
    const std::int32_t index = MXI_IntFromLink();
    const double value = MXI_DoubleFromLink();
    if (!IsUserVariable(index)) return Refuse(n, "CD index", index);
    MxiDev->CD[index] = value;
}

// ---- LEDs and the interrupt line: the host's 1 means lit or raised ----------------------------

std::int32_t FromHost(std::int32_t v) {
    // The machine functions use the opposite sense to the host, so 0 becomes 1 and every other
    // value becomes 0. A host value of 5 therefore lights an LED just as 1 does.
    return v == 0 ? 1 : 0;
}
std::int32_t ToHost(std::int32_t v) {
    // The same inversion in the other direction: a level of 0 is reported as 1, any other level as
    // 0. A host that wrote 5 can therefore read back only 0 or 1.
    return v == 0 ? 1 : 0;
}

// The four writes return at once and send no answer. The four reads leave the switch, so that
// their value is followed by the echo.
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

// Drops one operand word, then sends a length that includes the terminator, the text and a zero
// byte. For the text abc that is the number 4, three characters and the zero. When MsgStr is null
// the reply is the number 1 and a single zero byte. No echo follows.
void MessageText() {
    MXI_IntFromLink();
    const char* text = MsgStr != nullptr ? MsgStr : "";
    // The scan stops after kMsgStrSize - 1 characters, so a text without a terminator cannot lead
    // it past that limit.
    const std::size_t length = MsgStr != nullptr ? strnlen(MsgStr, kMsgStrSize - 1) : 0;
    MXI_IntToLink(static_cast<std::int32_t>(length + 1));
    MXI_WriteLink(text, length, 1);
    // The terminator is sent from its own variable because the text may have been cut at the limit
    // and then has no zero byte at that place.
    const char nul = 0;
    MXI_WriteLink(&nul, 1, 1);
}

void EnvironmentString(std::int32_t n) {
    const std::int32_t length = MXI_IntFromLink();
    // A length equal to the buffer size is still accepted. It also has to lie within the command
    // data, which is checked next, before EnvStr is touched.
    if (length < 0 || length > static_cast<std::int32_t>(sizeof EnvStr))
        return Refuse(n, "name length", length);
    if (!MxiReadable(static_cast<std::size_t>(length), 1))
        return Refuse(n, "name beyond the command data, length", length);
    // The buffer is static and would otherwise still hold the previous name. After a long name, a
    // shorter one sent without a terminator would run on into the old characters.
    std::memset(EnvStr, 0, sizeof EnvStr);
    MXI_ReadLink(EnvStr, static_cast<std::size_t>(length), 1);
    // Matters only for a name of the full 512 bytes, whose last byte is overwritten so that the
    // lookup gets a terminated string.
    EnvStr[sizeof EnvStr - 1] = 0;
    const char* value = zmu::board::zmu_prom_getenv(EnvStr);
    if (value == nullptr) value = "";
    const std::size_t m = std::strlen(value);
    // Here the length leaves out the terminator although the terminator is sent, unlike the length
    // in MessageText. A value of three characters gives the number 3 and then 4 bytes. An unknown
    // name gives 0 and one zero byte.
    MXI_IntToLink(static_cast<std::int32_t>(m));
    MXI_WriteLink(value, m + 1, 1);
    Echo(n);
}

// Command 1011: the host resets the processor next. The sample cycle and the mailbox stand
// still until then; a reset that does not come is reported after the limit.
void HaltForReset() {
    // The mutex is held through the whole wait, which is what keeps the sample cycle from running.
    // The loop ends on termination or at the time limit, and both ways lead through the unlock.
    // The message is printed only after the mutex has been released.
    zrmos_rt_mutex.lock();
    const std::int64_t give_up = zmu::board::now_ns() + kHaltForResetLimitNs;
    while (!ZRMOSTerminated() && zmu::board::now_ns() < give_up) zmu::board::udelay(1000);
    zrmos_rt_mutex.unlock();
    if (!ZRMOSTerminated())
        printk(KERN_ERR "mxi: no board reset followed command 1011; the controller goes on\n");
}

// Cases that end in break are followed by the echo, cases that return true send no further answer
// from here. EnvironmentString belongs to the second group because it sends its own echo or
// refusal.
bool StatusCommand(std::int32_t n) {
    switch (n) {
        case cmd::gettimers:
            // This word is read and not used. The reply then gives the cycle times in the order
            // maximum, minimum, current.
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
            // Cleared before the record is copied to the link, so the host already finds 0 in this
            // field.
            ZmuStatus->clearedby1001 = 0;
            MXI_WriteLink(ZmuStatus, sizeof(zmu::wire::ZmuStatus), 4);
            break;
        case cmd::getEnvStr:
            EnvironmentString(n);
            return true;
        case cmd::TerminateZrmos:
            // The command is only logged and nothing is stopped. It still needs its case, because
            // an unserved number would go to Unknown and call ProcStop_ there.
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
            // Accepted without any action or answer.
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
    // The parameter is a reference to an array, so sizeof gives the full size and not that of a
    // pointer. Only the first part is then filled from the link, and the 4 bytes behind it stay
    // zero.
    std::memset(request, 0, sizeof request);
    MXI_ReadLink(request, sizeof(MfRecordingRequest), 4);
}

// Commands 133, 134, 2048: the recording's state (start and end time, the two units) and one
// of its tables.
void RecordingTable(std::int32_t n) {
    // The reply has the same layout and length whether or not a recording exists: two doubles, two
    // integers, the table, the echo. The command number is passed on with the axis, so one
    // function serves all three tables.
    std::int32_t axis;
    if (!ReadAxis(n, axis)) return;
    zmu::motion::RecordingHeader header{};
    // Stands in when no table is returned, and its size also fixes the number of bytes sent. Being
    // static, it takes no stack space and is filled with zeros once.
    static const double kNoTable[zmu::motion::kRecordingEntries] = {};
    const double* table = MfServicesOf().CTRLRrdl_as(n, axis, &header);
    MXI_DoubleToLink(header.start);
    MXI_DoubleToLink(header.end);
    MXI_IntToLink(header.unit);
    MXI_IntToLink(header.timeunit);
    MXI_WriteLink(table != nullptr ? table : kNoTable, sizeof kNoTable, 8);
    Echo(n);
}

// Returns true for every number that has a case, also after a refusal, because that has already
// been answered. Only shp, ra, rs and the recording tables are echoed from here. The other cases
// add no answer of their own on success.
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
            // The list is passed on with the flags still in the high bits of its entries. The
            // check has only made sure that bits 0 to 23 name a configured axis.
            if (ReadAxisList(n, EntryCheck::LowBits24, list)) MFCmdCtrlr(n, list.n, list.entries);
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
            MFazo(MXI_IntFromLink());
            return true;
        case cmd::utrovr:
            if (ReadAxisList(n, EntryCheck::LowBits24, list)) MFutrovr(list.n, list.entries);
            return true;
        case cmd::lpr: {
            std::byte request[sizeof(MfRecordingRequest) + 4];
            RecordingRequest(request);
            std::int32_t axis;
            // The axis is the first word of the request itself, so it can be checked only after
            // the request has been read. It is copied out because the request is a plain byte
            // array.
            std::memcpy(&axis, request, sizeof axis);
            if (!IsAxis(axis)) {
                Refuse(n, "axis", axis);
                return true;
            }
            MFlpr_as(request);
            return true;
        }
        case cmd::lprs: {
            // The axis list lies before the request on the link and has to be read first. A
            // refused list ends the command before the request is taken.
            if (!ReadAxisList(n, EntryCheck::Whole, list)) return true;
            std::byte request[sizeof(MfRecordingRequest) + 4];
            RecordingRequest(request);
            MFlprs(list.n, list.entries, request);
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
            // The whole table must lie in the command data, since MFscp is handed the pointer that
            // MXI_ReadLink returns and no local copy is made here.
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
            // ReadAxisList has checked the complete list by now, so one bad entry means that no
            // axis is changed. An axis named twice is simply handled twice.
            for (std::int32_t i = 0; i < list.n; ++i) MFaqwDouble(n, list.entries[i], 0.0);
            return true;
        default:
            return false;
    }
}

// ---- The routing table ------------------------------------------------------------------------

// Each route serves the numbers its rows name; false sends the number on to Unknown (a family
// whose part is not there).
using Serve = bool (*)(std::int32_t n, int path);

// Uses the result of the lookup without a test, so a number may be routed here only if
// kValueCommands has a row for it.
bool ServeValue(std::int32_t n, int) {
    ValueCommandRun(*FindValueCommand(n));
    return true;
}
bool ServeIndexedVariable(std::int32_t n, int) {
    IndexedVariable(n);
    return true;
}
bool ServeDirectRead(std::int32_t n, int) { return DirectRead(n); }
bool ServeLedsAndLine(std::int32_t n, int) { return LedsAndLine(n); }
bool ServeStatus(std::int32_t n, int) { return StatusCommand(n); }
bool ServeMachineFunction(std::int32_t n, int) { return MachineFunctionCommand(n); }
// The comma expression runs the handler and then yields true. These handlers deal with their
// number in every case, since a bad operand is answered by Refuse and must not reach Unknown as
// well.
bool ServeTaskUnits(std::int32_t n, int) { return TaskUnits(n), true; }
bool ServeFilterParameters(std::int32_t n, int) { return FilterParameters(n), true; }
bool ServeReadCI(std::int32_t n, int) { return ReadCI(n), true; }
bool ServeReadCD(std::int32_t n, int) { return ReadCD(n), true; }
bool ServeWriteCI(std::int32_t n, int) { return WriteCI(n), true; }
bool ServeWriteCD(std::int32_t n, int) { return WriteCD(n), true; }
// The result is passed through unchanged, so the called part decides whether the number counts as
// served.
bool ServeMotion(std::int32_t n, int) { return MxiMotionCommand(n); }
bool ServeFiles(std::int32_t n, int) { return MxiFileCommand(n); }
// The only adapter that uses the path. The others take it without a name just to fit the common
// signature.
bool ServeTransfer(std::int32_t n, int path) { return MxiTransferCommand(n, path); }

// Pairs a number with its adapter. Several numbers may share one adapter, which is why the number
// is passed on to the function.
struct Route {
    std::int32_t number;
    Serve serve;
};

// Every command number the controller serves and the function that serves it, in the order of
// the command index; a number missing here is an unknown command.
constexpr Route kRoutes[] = {
    {cmd::ctru, ServeTaskUnits},
    {cmd::wrjac, ServeValue},
    {cmd::wrjvl, ServeValue},
    {cmd::wrjtvl, ServeValue},
    {cmd::wrhac, ServeValue},
    {cmd::wrhvl, ServeValue},
    {cmd::wrrp, ServeValue},
    {cmd::wrdp, ServeValue},
    {cmd::shp, ServeMachineFunction},
    {cmd::wrdigo, ServeValue},
    {cmd::wrdigob, ServeValue},
    {cmd::rdrp, ServeValue},
    {cmd::rddp, ServeValue},
    {cmd::rdtp, ServeValue},
    {cmd::rddv, ServeValue},
    {cmd::rddigi, ServeValue},
    {cmd::rddigib, ServeValue},
    {cmd::rdifs, ServeValue},
    {cmd::rdifsb, ServeValue},
    {cmd::rdepc, ServeValue},
    {cmd::rddigo, ServeValue},
    {cmd::rddigob, ServeValue},
    {cmd::rdlsm, ServeValue},
    {cmd::rdaxst, ServeValue},
    {cmd::rdaxstb, ServeValue},
    {cmd::rdjac, ServeValue},
    {cmd::rdjvl, ServeValue},
    {cmd::rdjtvl, ServeValue},
    {cmd::rdhac, ServeValue},
    {cmd::rdhvl, ServeValue},
    {cmd::cl, ServeMachineFunction},
    {cmd::ol, ServeMachineFunction},
    {cmd::ra, ServeMachineFunction},
    {cmd::rs, ServeMachineFunction},
    {cmd::azo, ServeMachineFunction},
    {cmd::jr, ServeMotion},
    {cmd::ja, ServeMotion},
    {cmd::jhi, ServeMotion},
    {cmd::jhl, ServeMotion},
    {cmd::jhr, ServeMotion},
    {cmd::mlr, ServeMotion},
    {cmd::mla, ServeMotion},
    {cmd::mcr, ServeMotion},
    {cmd::mca, ServeMotion},
    {cmd::mhr, ServeMotion},
    {cmd::mha, ServeMotion},
    {cmd::smlr, ServeMotion},
    {cmd::smla, ServeMotion},
    {cmd::smcr, ServeMotion},
    {cmd::smca, ServeMotion},
    {cmd::smhr, ServeMotion},
    {cmd::smha, ServeMotion},
    {cmd::ssms, ServeMotion},
    {cmd::sstps, ServeMotion},
    {cmd::sdels, ServeMotion},
    {cmd::txbf, ServeTransfer},
    {cmd::startcnct, ServeTransfer},
    {cmd::stopcnct, ServeTransfer},
    {cmd::contcnct, ServeTransfer},
    {cmd::stepcnct, ServeTransfer},
    {cmd::rdcncts, ServeTransfer},
    {cmd::rdcbcnct, ServeTransfer},
    {cmd::wrcbcnct, ServeTransfer},
    {cmd::rdci, ServeReadCI},
    {cmd::rdcd, ServeReadCD},
    {cmd::wrci, ServeWriteCI},
    {cmd::wrcd, ServeWriteCD},
    {cmd::rdmcp, ServeValue},
    {cmd::wrmcp, ServeValue},
    {cmd::wrledrd, ServeLedsAndLine},
    {cmd::wrledyl, ServeLedsAndLine},
    {cmd::wrledgn, ServeLedsAndLine},
    {cmd::rdledrd, ServeLedsAndLine},
    {cmd::rdledyl, ServeLedsAndLine},
    {cmd::rdledgn, ServeLedsAndLine},
    {cmd::rdirqpc, ServeLedsAndLine},
    {cmd::Dummy, ServeStatus},
    {cmd::wrjovr, ServeValue},
    {cmd::rdjovr, ServeValue},
    {cmd::wrtrovr, ServeValue},
    {cmd::rdtrovr, ServeDirectRead},
    {cmd::utrovr, ServeMachineFunction},
    {cmd::rdf, ServeDirectRead},
    {cmd::rdap, ServeTransfer},
    {cmd::rdsll, ServeValue},
    {cmd::wrsll, ServeValue},
    {cmd::rdslr, ServeValue},
    {cmd::wrslr, ServeValue},
    {cmd::rdipw, ServeValue},
    {cmd::wripw, ServeValue},
    {cmd::rdmpe, ServeValue},
    {cmd::wrmpe, ServeValue},
    {cmd::rdsdec, ServeValue},
    {cmd::wrsdec, ServeValue},
    {cmd::spd, ServeMotion},
    {cmd::wrgf, ServeValue},
    {cmd::rdgf, ServeValue},
    {cmd::spvtd, ServeMotion},
    {cmd::rdlp, ServeValue},
    {cmd::wrlp, ServeValue},
    {cmd::ms, ServeMotion},
    {cmd::js, ServeMotion},
    {cmd::lps, ServeMachineFunction},
    {cmd::rdaux, ServeValue},
    {cmd::wraux, ServeValue},
    {cmd::rifs, ServeValue},
    {cmd::rdigi, ServeValue},
    {cmd::rdlpndx, ServeValue},
    {cmd::wrlpndx, ServeValue},
    {cmd::mca3d, ServeMotion},
    {cmd::ssf, ServeMotion},
    {cmd::wrBlk, ServeMachineFunction},
    {cmd::wrJerkRel, ServeValue},
    {cmd::rdJerkRel, ServeValue},
    {cmd::wrJerk, ServeValue},
    {cmd::rdJerk, ServeValue},
    {cmd::spda, ServeMotion},
    {cmd::spdr, ServeMotion},
    {cmd::sstvl, ServeMotion},
    {cmd::wrtp, ServeValue},
    {cmd::rdrpd, ServeValue},
    {cmd::rddpd, ServeValue},
    {cmd::rdtpd, ServeValue},
    {cmd::lpr, ServeMachineFunction},
    {cmd::rdlrpr, ServeMachineFunction},
    {cmd::rdldpr, ServeMachineFunction},
    {cmd::olsr, ServeMotion},
    {cmd::burnaplpar, ServeTransfer},
    {cmd::gettimers, ServeStatus},
    {cmd::getcnctfh, ServeTransfer},
    {cmd::getcnctsrclinenr, ServeTransfer},
    {cmd::getmsgstr, ServeStatus},
    {cmd::rdasmecs, ServeValue},
    {cmd::lprs, ServeMachineFunction},
    {cmd::wrirqpc, ServeLedsAndLine},
    {cmd::spd2d, ServeMotion},
    {cmd::cm, ServeStatus},
    {cmd::rdSampleTime, ServeStatus},
    {cmd::scp, ServeMachineFunction},
    {cmd::zmuinit2, ServeStatus},
    {cmd::TerminateZrmos, ServeStatus},
    {cmd::rdZmuStatus, ServeStatus},
    {cmd::resettimers, ServeStatus},
    {cmd::reseterrors, ServeStatus},
    {cmd::rdAsmSecureParams, ServeTransfer},
    {cmd::wrAsmSecureParams, ServeTransfer},
    {cmd::uf, ServeFilterParameters},
    {cmd::haltforreset, ServeStatus},
    {cmd::szp, ServeValue},
    {cmd::LdSSplineA, ServeMotion},
    {cmd::LdSSplineR, ServeMotion},
    {cmd::ExeSSpline, ServeMotion},
    {cmd::clv, ServeMachineFunction},
    {cmd::rdrv, ServeValue},
    {cmd::rdPE, ServeValue},
    {cmd::rdGCR, ServeValue},
    {cmd::wrGCR, ServeValue},
    {cmd::szpa, ServeValue},
    {cmd::szpr, ServeValue},
    {cmd::mcr3d, ServeMotion},
    {cmd::smca3d, ServeMotion},
    {cmd::smcr3d, ServeMotion},
    {cmd::rdSpecFunc, ServeValue},
    {cmd::wrSpecFunc, ServeValue},
    {cmd::wrModeReg, ServeValue},
    {cmd::rdModeReg, ServeValue},
    {cmd::wrMDVel, ServeValue},
    {cmd::rdMDVel, ServeValue},
    {cmd::rdMCiS, ServeValue},
    {cmd::wrMaxVel, ServeValue},
    {cmd::rdMaxVel, ServeValue},
    {cmd::rdPldVersion, ServeValue},
    {cmd::wrdpoffset, ServeValue},
    {cmd::rddpoffset, ServeValue},
    {cmd::wrMaxAcc, ServeValue},
    {cmd::rdMaxAcc, ServeValue},
    {cmd::rdEffRadius, ServeValue},
    {cmd::wrEffRadius, ServeValue},
    {cmd::rdnfrax, ServeValue},
    {cmd::wrnfrax, ServeValue},
    {cmd::wrErrorReg, ServeValue},
    {cmd::rdErrorReg, ServeValue},
    {cmd::rdOsVersion, ServeValue},
    {cmd::rdControllerFlags, ServeValue},
    {cmd::wrControllerFlags, ServeValue},
    {cmd::rdlmcpr, ServeMachineFunction},
    {cmd::rdZeroOffset, ServeValue},
    {cmd::wrslsp, ServeValue},
    {cmd::rdslsp, ServeValue},
    {cmd::accstop, ServeMotion},
    {cmd::getEnvStr, ServeStatus},
    {cmd::gettskstr, ServeTransfer},
    {cmd::gettskinfo, ServeTransfer},
    {cmd::rdNumDigIO, ServeValue},
    {cmd::rdptp, ServeValue},
    {cmd::rdpir, ServeValue},
    {cmd::rddtv, ServeDirectRead},
    {cmd::rdgfaux, ServeValue},
    {cmd::wrgfaux, ServeValue},
    {cmd::wrSplineBlockSize, ServeValue},
    {cmd::rdSplineBlockSize, ServeValue},
    {cmd::rdSampleTimeExpansion, ServeValue},
    {cmd::wrSampleTimeExpansion, ServeValue},
    {cmd::rdtrovrst, ServeDirectRead},
    {cmd::wrtrovrst, ServeValue},
    {cmd::rdrpsync, ServeValue},
    {cmd::rdauxsync, ServeValue},
    {cmd::wrdvoffset, ServeValue},
    {cmd::rddvoffset, ServeValue},
    {cmd::RPtoDP, ServeMachineFunction},
    {cmd::cbcnctaddr, ServeTransfer},
    {cmd::freeOptionHandle, ServeTransfer},
    {cmd::wrOptionInt, ServeTransfer},
    {cmd::rdOptionInt, ServeTransfer},
    {cmd::wrOptionDbl, ServeTransfer},
    {cmd::rdOptionDbl, ServeTransfer},
    {cmd::wrOptionBuf, ServeTransfer},
    {cmd::rdOptionBuf, ServeTransfer},
    {cmd::wrVBError, ServeValue},
    {cmd::rdVBError, ServeValue},
    {cmd::wrShortProfile, ServeValue},
    {cmd::rdShortProfile, ServeDirectRead},
    {cmd::chkIbsOption, ServeTransfer},
    {cmd::rdIbsActCfg, ServeTransfer},
    {cmd::rdIbsActDiag, ServeTransfer},
    {cmd::ec_chk_option, ServeTransfer},
    {cmd::ec_mxi_attach_master, ServeTransfer},
    {cmd::ec_mxi_ioctl_master, ServeTransfer},
    {cmd::ec_mxi_ioctl_slave, ServeTransfer},
    {cmd::ec_mxi_ioctl_slave_sync, ServeTransfer},
    {cmd::ec_mxi_ioctl_slave_sync_pdo, ServeTransfer},
    {cmd::ec_mxi_ioctl_slave_sync_pdo_entry, ServeTransfer},
    {cmd::ec_mxi_ioctl_domain, ServeTransfer},
    {cmd::ec_mxi_ioctl_domain_fmmu, ServeTransfer},
    {cmd::ec_mxi_ioctl_domain_data, ServeTransfer},
    {cmd::ec_mxi_ioctl_slave_state, ServeTransfer},
    {cmd::wrtrac, ServeValue},
    {cmd::rdtrac, ServeDirectRead},
    {cmd::wrtrvl, ServeValue},
    {cmd::rdtrvl, ServeDirectRead},
    {cmd::wrtrtvl, ServeValue},
    {cmd::rdtrtvl, ServeDirectRead},
    {cmd::VelToAOut, ServeTransfer},
    {cmd::SelectTable, ServeTransfer},
    {cmd::rdPcapIndex, ServeValue},
    {cmd::rdAxVarInt, ServeIndexedVariable},
    {cmd::wrAxVarInt, ServeIndexedVariable},
    {cmd::rdAxVarDbl, ServeIndexedVariable},
    {cmd::wrAxVarDbl, ServeIndexedVariable},
    {cmd::rdSysVarInt, ServeIndexedVariable},
    {cmd::wrSysVarInt, ServeIndexedVariable},
    {cmd::rdSysVarDbl, ServeIndexedVariable},
    {cmd::wrSysVarDbl, ServeIndexedVariable},
    {cmd::HeaderToAOut, ServeTransfer},
    {cmd::wrFilename, ServeFiles},
    {cmd::wrFileFirst, ServeFiles},
    {cmd::wrCmdLine, ServeFiles},
    {cmd::wrFile, ServeFiles},
    {cmd::ecFileToRead, ServeFiles},
    {cmd::ReqSendFileBlock, ServeFiles},
};

// Runs at compile time. The sizes are compared first, so that the loop can use the same position
// in both tables.
constexpr bool RoutesFollowTheIndex() {
    if (std::size(kRoutes) != zmu::wire::kCommandIndex.size()) return false;
    for (std::size_t i = 0; i < std::size(kRoutes); ++i)
        if (kRoutes[i].number != zmu::wire::kCommandIndex[i].number) return false;
    return true;
}
// The binary search in FindRoute needs ascending numbers, and this check ties the order of kRoutes
// to that of the command index. A new command therefore needs an entry at the same position in
// both, otherwise the build stops.
static_assert(RoutesFollowTheIndex(), "one route per number of the command index, in its order");

// The search gives the first row whose number is not below n. For a number that falls in a gap
// this is the next higher row, so equality has to be tested. For a number above the last row it is
// the end, which must be ruled out before the row is read.
const Route* FindRoute(std::int32_t n) {
    const Route* route = std::lower_bound(
        std::begin(kRoutes), std::end(kRoutes), n,
        [](const Route& r, std::int32_t number) { return r.number < number; });
    return route != std::end(kRoutes) && route->number == n ? route : nullptr;
}

void Dispatch(std::int32_t n, int path) {
    const Route* route = FindRoute(n);
    // The null test comes first, so a function is called only for a route that was found. A
    // missing route and a function that returns false end the same way.
    if (route == nullptr || !route->serve(n, path)) Unknown(n);
}

}  // namespace

int PerformMxiCommand(std::int32_t command, std::int32_t path) {
    Mode.flags = 0;
    Mode.line = 0;
    Mode.task = 0;
    Mode.pcapindex = 0;
    Mode.cutvelsrc1 = -1;
    Mode.cutvelsrc2 = -1;
    // Without sections there is nothing to read operands from, so the command is logged and not
    // dispatched. The return value is 0 here as well as after a normal run, so it does not tell a
    // caller whether the command succeeded.
    if (!MxiSelectSections(path)) {
        printk(KERN_ERR "mxi: command %i: no %s to take it from\n", command,
               path == kMxiPathDevice ? "device buffer" : "mailbox");
        return 0;
    }
    MxiTraceBegin(command);
    // Any path other than kMxiPathDevice is treated as the mailbox, so the handlers see only these
    // two values.
    Dispatch(command, path == kMxiPathDevice ? kMxiPathDevice : kMxiPathMailbox);
    // Asked once after the handler has finished, so a single message covers all its accesses to
    // the link.
    if (MxiLinkOverrun())
        printk(KERN_ERR "mxi: command %i: data beyond its area ignored\n", command);
    MxiTraceEnd();
    TaskTimerKick();  // the command may have made a task runnable
    // Comes last, after the handler has sent its answer and the trace has been closed.
    ClearMxiCommand();
    return 0;
}

// The caller provides at least two words: request[0] holds the command and request[1] receives the
// return value of PerformMxiCommand. The function itself returns 0 after a run, -ENODEV without
// the device buffer and -EBUSY when the time limit passes first.
int zrmos_mxi_command(std::int32_t* request) {
    if (pMxiDevAxrt == nullptr) return -ENODEV;
    // The limit is set once before the loop, so failed attempts do not extend it.
    const std::int64_t give_up = zmu::board::now_ns() + kCommandHoldOffLimitNs;
    for (;;) {
        // Both conditions are examined with the mutex held, and the break leaves the loop still
        // holding it, so nothing that takes this mutex can come between the test and the command.
        // If either request is pending the mutex is released again, which gives its holder-to-be
        // the chance to take it.
        if (mxi_mutex.try_lock()) {
            if (SysGlobal->speccmd == 0 &&
                std::atomic_ref<std::uint32_t>(SysGlobal->ecaxisreq).load() == 0)
                break;
            mxi_mutex.unlock();
        }
        // The mutex is not held at this point, so the early return has nothing to release. The
        // time is looked at only after an attempt, so at least one is made. The limit also ends
        // the wait when the mutex itself never became free.
        if (zmu::board::now_ns() > give_up) {
            printk(KERN_ERR "mxi: device command %i refused, special command %i not taken over\n",
                   request[0], SysGlobal->speccmd);
            return -EBUSY;
        }
        zmu::board::cond_resched();
    }
    // The commands work with doubles, so the floating-point state is saved first. The matching
    // restore must be reached on every way out, which is why no return stands between the two
    // calls.
    zmu::board::fpu_kernel_save(1);
    PCAPCommand = request[0];
    request[1] = PerformMxiCommand(request[0], kMxiPathDevice);
    zmu::board::fpu_kernel_restore();
    // Released after the restore, in the reverse order of taking. Until then no other holder of
    // mxi_mutex can run between the command and its stored result.
    mxi_mutex.unlock();
    return 0;
}
