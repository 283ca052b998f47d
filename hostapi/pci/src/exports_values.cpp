// Controller status, option and value commands: the status record, the protected parameter
// blocks, spline segments, the Interbus option, the extended controller and axis values
// (2000 to 2121), the indexed system and axis variables (3005 to 3013), the analog-output
// tables, the controller's environment variables, and the board timer.
//
// Each value export is one line: its command number, how it is sent and what its output holds
// after a failed command. The indexed axis variables send the index before the axis, the order
// in which the controller reads them. Lengths and offsets from the controller are bounded by the
// caller's buffer or the window before anything is copied.
#include <cstring>

#include "commands.h"
#include "zmu/wire/axes.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/status.h"
#include "zmu/wire/zmustatus.h"
#include "zmut5.h"

using namespace zmu::zmut5;
namespace wire = zmu::wire;
namespace cmd = zmu::wire::cmd;

namespace {

// rdZmuStatus bounds its copy by ZMUT5_STATUS_RECORD, so the build stops if the public constant
// and the wire structure ever differ in size.
static_assert(ZMUT5_STATUS_RECORD == sizeof(wire::ZmuStatus));

// The send kinds differ in how the host waits: W waits for the short time, Z for the long one, and
// N is the kind for commands whose answer is not waited for, as in wrCmdLineX.
constexpr SendKind W = SendKind::W;
constexpr SendKind Z = SendKind::Z;
constexpr SendKind N = SendKind::N;
constexpr OnFailure kKeep = OnFailure::keep;
constexpr OnFailure kZero = OnFailure::zero;
constexpr OnFailure kMinusOne = OnFailure::minus_one;
// The two return conventions are not interchangeable. Under kWait the caller gets the status of
// the wait, where 0 is success; rdslsp and SelectTable build on that 0, so changing the convention
// of an export changes what its callers must test.
constexpr Returns kRan = Returns::ran;
constexpr Returns kWait = Returns::wait;
constexpr std::int32_t kNoAxis = 0;  // sent in the place of the axis

// The size HeaderToAOut answers for a size that is not 72 bytes per header.
constexpr std::int32_t kBadHeaderSize = -11;
// VelToAOut without application window 0 or with no table offset.
constexpr std::int32_t kNoTableMemory = 4;

// LdSSplineA, LdSSplineR, ExeSSpline: the list, three path values, then the value of each
// listed axis (index 3 + axis) in list order.
std::int32_t SplineSegment(CardRef card, std::int32_t op, std::int32_t* axes,
                           const double* values) {
    // The list is checked before its count is used. The loop that fills entries has no bound of
    // its own and relies on this check to keep the count within kMaxAxes.
    if (values == nullptr || !ValidAxisList(axes)) return kStatusRefused;
    // Only the low 24 bits of the first word are the count; the top byte is masked off. A first
    // word of 0x01000003 therefore gives 3 axes, which stand in axes[1] to axes[3].
    const std::int32_t count = axes[0] & 0xFFFFFF;
    std::int32_t entries[wire::kMaxAxes];
    for (std::int32_t i = 0; i < count; ++i) entries[i] = EntryAxis(axes[i + 1]);
    Transaction t(card);
    t.PutAxisList(axes);
    for (int i = 0; i < 3; ++i) t.Put(values[i]);
    // The values are picked by axis number, not by place in the list. If the entries give axes 4
    // and 1, the doubles sent are values[0], values[1], values[2], values[7] and values[4], so the
    // caller's array must reach 3 plus the highest listed axis, even for a list of one.
    for (std::int32_t i = 0; i < count; ++i) t.Put(values[3 + entries[i]]);
    t.Send(N, op);
    return t.Result();
}

// A block the controller answers with a fixed length, cleared after a failed command.
std::int32_t ReadBlock(CardRef card, std::int32_t op, std::int32_t sent, void* data,
                       std::size_t length) {
    if (data == nullptr) return kStatusRefused;
    Transaction t(card);
    t.Put(sent);
    t.Send(W, op);
    // The result of Send is not tested here: ReadOrClear has to run after a failed command too,
    // because it is what clears the caller's block, and Result then reports how the transaction
    // went.
    ReadOrClear(t, data, length, 4);
    return t.Result();
}

// A null buffer gives 0 here, not kStatusRefused as in ReadBlock. The exports take no buffer size,
// so the caller must provide room for the longest block that ReadLengthAndBlock accepts.
std::int32_t InterbusData(CardRef card, std::int32_t op, void* buffer) {
    if (buffer == nullptr) return 0;
    Transaction t(card);
    t.Send(W, op);
    return ReadLengthAndBlock(t, buffer, 4);
}

// VelToAOut after the command: the table data go into the window at the offset the controller
// answers.
std::int32_t CopyTableData(Transaction& t, const AppWindow& w, std::int64_t bytes,
                           const void* data) {
    std::int32_t status = 0;
    std::int32_t address = 0;
    if (!t.Get(status) || status != 0) return status;
    // The answer holds the status first and the offset second, so the two reads cannot change
    // places. A status of 0 without an offset after it ends as kNoTableMemory.
    if (!t.Get(address)) return kNoTableMemory;
    // The offset is taken as unsigned, so a negative word becomes a very large offset (-4 becomes
    // 4294967292) and is judged against the window like any other. Nothing is written unless
    // offset and length together are accepted.
    const WindowRange r = PlaceInWindow(w, static_cast<std::uint32_t>(address), bytes);
    if (r.place != WindowPlace::ok) return kNoTableMemory;
    // With no bytes to copy, data may be null, since VelToAOut lets that through; memcpy must not
    // be called with it.
    if (bytes > 0) std::memcpy(w.ram.data() + r.offset, data, static_cast<std::size_t>(bytes));
    return 0;
}

}  // namespace

// ---- Status, protected parameters, splines, Interbus ------------------------------------------

int32_t api::rdZmuStatus(CardRef card, void* buffer, int32_t length) {
    // A negative length has to be refused before the cast below: as std::size_t it would be huge,
    // the minimum would then pick the whole record, and the copy would run past the caller's
    // buffer.
    if (buffer == nullptr || length < 0) return kStatusRefused;
    // A short buffer gets the start of the record, and a longer one is filled only up to the
    // record's size, with the rest left untouched.
    const auto bytes = std::min<std::size_t>(static_cast<std::size_t>(length), ZMUT5_STATUS_RECORD);
    Transaction t(card);
    t.Send(W, cmd::rdZmuStatus);
    ReadOrClear(t, buffer, bytes, 4);
    return t.Result();
}

// There is no length parameter: the block must have room for ZMUT5_SECURE_PARAMS bytes even when
// the command fails, because clearing writes the same length.
int32_t api::rdAsmSecureParams(CardRef card, int32_t module, void* block) {
    return ReadBlock(card, cmd::rdAsmSecureParams, module, block, ZMUT5_SECURE_PARAMS);
}

int32_t api::wrAsmSecureParams(CardRef card, int32_t module, const void* block) {
    if (block == nullptr) return kStatusRefused;
    Transaction t(card);
    t.Put(module);
    // The full ZMUT5_SECURE_PARAMS bytes are read from the caller's block, so a shorter block must
    // not be passed.
    t.PutBlock(block, ZMUT5_SECURE_PARAMS, 4);
    t.Send(W, cmd::wrAsmSecureParams);
    return t.Result();
}

int32_t api::LdSSplineA(CardRef card, int32_t* axes, double* values) {
    return SplineSegment(card, cmd::LdSSplineA, axes, values);
}
int32_t api::LdSSplineR(CardRef card, int32_t* axes, double* values) {
    return SplineSegment(card, cmd::LdSSplineR, axes, values);
}
int32_t api::ExeSSpline(CardRef card, int32_t* axes, double* values) {
    return SplineSegment(card, cmd::ExeSSpline, axes, values);
}

int32_t api::chkIbsOption(CardRef card) {
    // The answer itself is returned and the status of Read is dropped. A failed command leaves 0,
    // so the caller cannot tell a missing option from a controller that did not answer.
    std::int32_t present = 0;
    Read(card, &present, W, cmd::chkIbsOption, kZero, kRan);
    return present;
}

int32_t api::rdIbsActCfg(CardRef card, void* buffer) {
    return InterbusData(card, cmd::rdIbsActCfg, buffer);
}
int32_t api::rdIbsActDiag(CardRef card, void* buffer) {
    return InterbusData(card, cmd::rdIbsActDiag, buffer);
}

// ---- Controller and axis values ---------------------------------------------------------------

int32_t api::wrModeReg(CardRef card, int32_t value) {
    // The zero fills the first parameter, so that the value stands second, just as in the writes
    // that do name an axis, such as wrGCR.
    return Command(card, N, cmd::wrModeReg, kRan, kNoAxis, value);
}
int32_t api::rdModeReg(CardRef card, int32_t* value) {
    return Read(card, value, W, cmd::rdModeReg, kZero, kRan, kNoAxis);
}
int32_t api::rdnfrax(CardRef card, int32_t* value) {
    return Read(card, value, W, cmd::rdnfrax, kZero, kRan, kNoAxis);
}
int32_t api::wrnfrax(CardRef card, int32_t value) {
    return Command(card, N, cmd::wrnfrax, kRan, kNoAxis, value);
}
int32_t api::wrErrorReg(CardRef card, int32_t value) {
    return Command(card, N, cmd::wrErrorReg, kRan, kNoAxis, value);
}
int32_t api::rdErrorReg(CardRef card, int32_t* value) {
    return Read(card, value, W, cmd::rdErrorReg, kZero, kRan, kNoAxis);
}
int32_t api::rdPosErr(CardRef card, int32_t axis, double* value) {
    return Read(card, value, W, cmd::rdPosErr, kZero, kRan, axis);
}
int32_t api::rdPE(CardRef card, int32_t axis, double* value) {
    return Read(card, value, W, cmd::rdPE, kZero, kRan, axis);
}
int32_t api::rdGCR(CardRef card, int32_t axis, int32_t* value) {
    return Read(card, value, W, cmd::rdGCR, kZero, kRan, axis);
}
int32_t api::wrGCR(CardRef card, int32_t axis, int32_t value) {
    return Command(card, N, cmd::wrGCR, kRan, axis, value);
}
int32_t api::rdSpecFunc(CardRef card, int32_t axis, int32_t* value) {
    return Read(card, value, W, cmd::rdSpecFunc, kZero, kRan, axis);
}
int32_t api::wrSpecFunc(CardRef card, int32_t axis, int32_t value) {
    return Command(card, N, cmd::wrSpecFunc, kRan, axis, value);
}
int32_t api::wrMDVel(CardRef card, int32_t axis, double value) {
    return Command(card, N, cmd::wrMDVel, kRan, axis, value);
}
int32_t api::rdMDVel(CardRef card, int32_t axis, double* value) {
    return Read(card, value, W, cmd::rdMDVel, kZero, kRan, axis);
}
int32_t api::rdMCiS(CardRef card, int32_t axis, int32_t* value) {
    return Read(card, value, W, cmd::rdMCiS, kZero, kRan, axis);
}
int32_t api::wrMaxVel(CardRef card, int32_t axis, double value) {
    return Command(card, N, cmd::wrMaxVel, kRan, axis, value);
}
int32_t api::rdMaxVel(CardRef card, int32_t axis, double* value) {
    return Read(card, value, W, cmd::rdMaxVel, kZero, kRan, axis);
}
int32_t api::rdPldVersion(CardRef card, int32_t* value) {
    return Read(card, value, Z, cmd::rdPldVersion, kZero, kWait);
}
int32_t api::wrMaxAcc(CardRef card, int32_t axis, double value) {
    return Command(card, N, cmd::wrMaxAcc, kRan, axis, value);
}
int32_t api::rdMaxAcc(CardRef card, int32_t axis, double* value) {
    return Read(card, value, W, cmd::rdMaxAcc, kZero, kRan, axis);
}
int32_t api::rdEffRadius(CardRef card, int32_t axis, double* value) {
    return Read(card, value, W, cmd::rdEffRadius, kZero, kRan, axis);
}
int32_t api::wrEffRadius(CardRef card, int32_t axis, double value) {
    return Command(card, N, cmd::wrEffRadius, kRan, axis, value);
}
// With kKeep a failed command leaves the caller's variable as it was. The caller must test the
// return value or preset the variable, or an old version number may be taken for a fresh one.
int32_t api::rdOsVersion(CardRef card, int32_t* value) {
    return Read(card, value, Z, cmd::rdOsVersion, kKeep, kWait);
}
int32_t api::rdControllerFlags(CardRef card, int32_t axis, int32_t* value) {
    return Read(card, value, W, cmd::rdControllerFlags, kZero, kRan, axis);
}
int32_t api::wrControllerFlags(CardRef card, int32_t axis, int32_t value) {
    return Command(card, N, cmd::wrControllerFlags, kRan, axis, value);
}
// Unlike the neighbouring rdEffRadius, this read reports the wait, so 0 is its success.
int32_t api::rdZeroOffset(CardRef card, int32_t axis, double* value) {
    return Read(card, value, Z, cmd::rdZeroOffset, kZero, kWait, axis);
}
int32_t api::wrslsp(CardRef card, int32_t axis, double value) {
    return Command(card, N, cmd::wrslsp, kRan, axis, value);
}
// The return value is the wait's status, with 0 for success; no answer word is read from the
// transaction.
int32_t api::accstop(CardRef card, int32_t* axes) {
    if (!ValidAxisList(axes)) return kStatusRefused;
    Transaction t(card);
    t.PutAxisList(axes);
    return t.Send(Z, cmd::accstop);
}
int32_t api::gettskinfo(CardRef card, int32_t task, int32_t* info) {
    return Read(card, info, Z, cmd::gettskinfo, kKeep, kWait, task);
}
int32_t api::rdNumDigIO(CardRef card, int32_t* value) {
    return Read(card, value, Z, cmd::rdNumDigIO, kKeep, kWait);
}
int32_t api::rdptp(CardRef card, int32_t axis, double* value) {
    return Read(card, value, Z, cmd::rdptp, kZero, kWait, axis);
}
int32_t api::rdpir(CardRef card, int32_t* value) {
    return Read(card, value, Z, cmd::rdpir, kZero, kWait, kNoAxis);
}
int32_t api::rdgfaux(CardRef card, int32_t axis, double* value) {
    return Read(card, value, Z, cmd::rdgfaux, kZero, kWait, axis);
}
// The writes from here on that use Z and kWait return the status of a long wait, where the earlier
// ones such as wrGCR go out with N.
int32_t api::wrgfaux(CardRef card, int32_t axis, double value) {
    return Command(card, Z, cmd::wrgfaux, kWait, axis, value);
}
int32_t api::wrSplineBlockSize(CardRef card, int32_t value) {
    return Command(card, Z, cmd::wrSplineBlockSize, kWait, kNoAxis, value);
}
int32_t api::rdSplineBlockSize(CardRef card, int32_t* value) {
    return Read(card, value, Z, cmd::rdSplineBlockSize, kZero, kWait, kNoAxis);
}
int32_t api::rdSampleTimeExpansion(CardRef card, int32_t* value) {
    return Read(card, value, Z, cmd::rdSampleTimeExpansion, kZero, kWait, kNoAxis);
}
int32_t api::wrSampleTimeExpansion(CardRef card, int32_t value) {
    return Command(card, Z, cmd::wrSampleTimeExpansion, kWait, kNoAxis, value);
}
int32_t api::wrVBError(CardRef card, int32_t axis, double value) {
    return Command(card, Z, cmd::wrVBError, kWait, axis, value);
}
int32_t api::rdVBError(CardRef card, int32_t axis, double* value) {
    return Read(card, value, Z, cmd::rdVBError, kZero, kWait, axis);
}

// The result is turned round against the other kWait reads: 1 is success and 0 is failure, a null
// pointer included. A failed read also clears the fatal access errors of the card's link, which is
// state shared with other calls on that card. The card is looked up anew for this and may be
// absent.
int32_t api::rdslsp(CardRef card, int32_t axis, double* value) {
    if (value == nullptr) return 0;
    if (Read(card, value, W, cmd::rdslsp, kZero, kWait, axis) == 0) return 1;
    if (const auto c = CardAt(card.index)) c->link().ClearFatalAccessErrors();
    return 0;
}

int32_t api::rddtv(CardRef card, double* values) {
    if (values == nullptr) return kStatusRefused;
    Transaction t(card);
    const std::int32_t wait = t.Send(Z, cmd::rddtv);
    double v[2];
    // Both values are read into a local pair first, so the caller's array is not left with one new
    // and one old value when the second is missing.
    if (t.Get(v[0]) && t.Get(v[1])) {
        values[0] = v[0];
        values[1] = v[1];
    } else {
        values[0] = 0.0;  // the second stays
    }
    return wait;
}

// ---- Environment variables --------------------------------------------------------------------

int32_t api::getEnvStr(CardRef card, char* name) {
    // The buffer serves both ways: it holds the variable's name on entry and its value on return.
    // It must therefore be ZMUT5_ENVSTR_SIZE bytes long, however short the name is.
    if (name == nullptr) return kStatusRefused;
    // The length sent includes the terminator: "PATH" gives 5. A name with no terminator within
    // ZMUT5_ENVSTR_SIZE bytes gives one more than that size and is refused, so the scan does not
    // leave the buffer.
    const std::size_t n = strnlen(name, ZMUT5_ENVSTR_SIZE) + 1;
    if (n > ZMUT5_ENVSTR_SIZE) return kStatusRefused;  // a name above 511 bytes
    Transaction t(card);
    t.Put(static_cast<std::int32_t>(n));
    t.PutBlock(name, n, 1);
    const std::int32_t wait = t.Send(Z, cmd::getEnvStr);
    // A return of 0 or more is the length of a value, so a positive wait status cannot be passed
    // on: it would be read as a length. It becomes kStatusRefused, while negative ones go through
    // as they are.
    if (wait != 0) return wait < 0 ? wait : kStatusRefused;
    std::int32_t v = 0;
    char value[ZMUT5_ENVSTR_SIZE];
    // The controller's length excludes the terminator, and v + 1 bytes are fetched. The largest
    // accepted v is ZMUT5_ENVSTR_SIZE - 1, which fills the local buffer exactly.
    if (!t.Get(v) || v < 0 || v >= ZMUT5_ENVSTR_SIZE) return kStatusRefused;
    if (!t.GetBlock(value, static_cast<std::size_t>(v) + 1, 1)) return kStatusRefused;
    // The terminator is set here, whatever the last byte received was, and the name is overwritten
    // only once the whole value has arrived.
    value[v] = 0;
    std::memcpy(name, value, static_cast<std::size_t>(v) + 1);
    return v;
}

// ---- Indexed variables and analog-output tables -----------------------------------------------

int32_t api::VelToAOut(CardRef card, int32_t table, int32_t channels, int32_t points,
                       const double* velocities, const void* data) {
    // The controller answers nothing for 9 or more points; the host would wait in vain.
    if (points < 0 || points > ZMUT5_AOUT_POINTS_MAX || channels < 0) return kStatusRefused;
    // The product is formed in 64 bits because channels has no upper limit here: 100000000
    // channels with 8 points make 3200000000 bytes, more than 32 signed bits hold. An ordinary 4
    // channels with 8 points make 128.
    const std::int64_t bytes = std::int64_t{channels} * points * 4;
    // Each pointer is required only if something is read through it, so a call with 0 points may
    // pass null for both.
    if ((points > 0 && velocities == nullptr) || (bytes > 0 && data == nullptr))
        return kStatusRefused;
    Transaction t(card);
    t.Put(table);
    t.Put(channels);
    t.Put(points);
    for (std::int32_t i = 0; i < points; ++i) t.Put(velocities[i]);
    // The window is looked up before the command is sent. Without one the call ends here, and the
    // controller is not told of a table whose data could not follow.
    const AppWindow w = AppWindowOf(card);
    if (!w) return kNoTableMemory;
    const std::int32_t wait = t.Send(W, cmd::VelToAOut);
    if (wait != 0) return wait;
    return CopyTableData(t, w, bytes, data);
}

int32_t api::SelectTable(CardRef card, int32_t table, int32_t value) {
    std::int32_t selected = 0;
    const std::int32_t wait =
        Read(card, &selected, W, cmd::SelectTable, kZero, kWait, table, value);
    // Wait status and table answer share one return value. Moving a wait status of -1 to -2 means
    // that a returned -1 can only be the controller's own answer.
    if (wait == -1) return -2;
    return wait != 0 ? wait : selected;
}

// After a failure the output holds -1, which may also be a genuine value, so the return value
// decides. The reads of doubles leave 0.0 instead.
int32_t api::rdPcapIndex(CardRef card, int32_t index, int32_t* value) {
    return Read(card, value, W, cmd::rdPcapIndex, kMinusOne, kWait, index);
}
// For axis 2 and index 5 the words sent are 5, then 2, the reverse of the C parameters.
int32_t api::rdAxVarInt(CardRef card, int32_t axis, int32_t index, int32_t* value) {
    return Read(card, value, W, cmd::rdAxVarInt, kMinusOne, kWait, index, axis);
}
int32_t api::wrAxVarInt(CardRef card, int32_t axis, int32_t index, int32_t value) {
    return Command(card, Z, cmd::wrAxVarInt, kWait, index, axis, value);
}
int32_t api::rdAxVarDbl(CardRef card, int32_t axis, int32_t index, double* value) {
    return Read(card, value, W, cmd::rdAxVarDbl, kZero, kWait, index, axis);
}
int32_t api::wrAxVarDbl(CardRef card, int32_t axis, int32_t index, double value) {
    return Command(card, Z, cmd::wrAxVarDbl, kWait, index, axis, value);
}
int32_t api::rdSysVarInt(CardRef card, int32_t index, int32_t* value) {
    return Read(card, value, W, cmd::rdSysVarInt, kMinusOne, kWait, index);
}
int32_t api::wrSysVarInt(CardRef card, int32_t index, int32_t value) {
    return Command(card, Z, cmd::wrSysVarInt, kWait, index, value);
}
int32_t api::rdSysVarDbl(CardRef card, int32_t index, double* value) {
    return Read(card, value, W, cmd::rdSysVarDbl, kZero, kWait, index);
}
int32_t api::wrSysVarDbl(CardRef card, int32_t index, double value) {
    return Command(card, Z, cmd::wrSysVarDbl, kWait, index, value);
}

int32_t api::HeaderToAOut(CardRef card, int32_t table, int32_t count, int32_t size,
                          const void* headers) {
    // The product is taken in 64 bits, so a large count cannot wrap round to a matching size. 3
    // headers need a size of 216. A negative pair such as -1 and -72 also matches and is refused
    // by the next check, while 0 and 0 pass with null headers.
    if (std::int64_t{count} * ZMUT5_AOUT_HEADER != size) return kBadHeaderSize;
    if (size < 0 || (size > 0 && headers == nullptr)) return kStatusRefused;
    Transaction t(card);
    t.Put(table);
    t.Put(count);
    t.Put(size);
    t.PutBlock(headers, static_cast<std::size_t>(size), 8);
    // Only the wait's status is returned; no answer word is read.
    return t.Send(W, cmd::HeaderToAOut);
}

// ---- Exports without a command ----------------------------------------------------------------

int32_t api::rdUsTimer24b(CardRef card) {
    // The timer is read through the card's index alone, with no transaction, so the status values
    // of the commands above do not apply to the result.
    return zr_ReadTimer(card.index);
}
