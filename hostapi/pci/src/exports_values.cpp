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

static_assert(ZMUT5_STATUS_RECORD == sizeof(wire::ZmuStatus));

constexpr SendKind W = SendKind::W;
constexpr SendKind Z = SendKind::Z;
constexpr SendKind N = SendKind::N;
constexpr OnFailure kKeep = OnFailure::keep;
constexpr OnFailure kZero = OnFailure::zero;
constexpr OnFailure kMinusOne = OnFailure::minus_one;
constexpr Returns kRan = Returns::ran;
constexpr Returns kWait = Returns::wait;
constexpr std::int32_t kNoAxis = 0;  // sent in the place of the axis

// The size HeaderToAOut answers for a size that is not 72 bytes per header.
constexpr std::int32_t kBadHeaderSize = -11;
// VelToAOut without application window 0 or with no table offset.
constexpr std::int32_t kNoTableMemory = 4;

// LdSSplineA, LdSSplineR, ExeSSpline: the list, three path values, then the value of each
// listed axis (index 3 + axis) in list order.
std::int32_t SplineSegment(std::int32_t op, std::int32_t* axes, const double* values) {
    if (values == nullptr || !ValidAxisList(axes)) return kStatusRefused;
    const std::int32_t count = axes[0] & 0xFFFFFF;
    std::int32_t entries[wire::kMaxAxes];
    for (std::int32_t i = 0; i < count; ++i) entries[i] = EntryAxis(axes[i + 1]);
    Transaction t(SelectedCardIndex());
    t.PutAxisList(axes);
    for (int i = 0; i < 3; ++i) t.Put(values[i]);
    for (std::int32_t i = 0; i < count; ++i) t.Put(values[3 + entries[i]]);
    t.Send(N, op);
    return t.Result();
}

// A block the controller answers with a fixed length, cleared after a failed command.
std::int32_t ReadBlock(std::int32_t op, std::int32_t sent, void* data, std::size_t length) {
    if (data == nullptr) return kStatusRefused;
    Transaction t(SelectedCardIndex());
    t.Put(sent);
    t.Send(W, op);
    ReadOrClear(t, data, length, 4);
    return t.Result();
}

std::int32_t InterbusData(std::int32_t op, void* buffer) {
    if (buffer == nullptr) return 0;
    Transaction t(SelectedCardIndex());
    t.Send(W, op);
    return ReadLengthAndBlock(t, buffer, 4);
}

// VelToAOut after the command: the table data go into the window at the offset the controller
// answers.
std::int32_t CopyTableData(Transaction& t, const AppWindow& w, std::int64_t bytes, const void* data) {
    std::int32_t status = 0;
    std::int32_t address = 0;
    if (!t.Get(status) || status != 0) return status;
    if (!t.Get(address)) return kNoTableMemory;
    const WindowRange r = PlaceInWindow(w, static_cast<std::uint32_t>(address), bytes);
    if (r.place != WindowPlace::ok) return kNoTableMemory;
    if (bytes > 0) std::memcpy(w.ram.data() + r.offset, data, static_cast<std::size_t>(bytes));
    return 0;
}

}  // namespace

// ---- Status, protected parameters, splines, Interbus ------------------------------------------

int32_t rdZmuStatus(void* buffer, int32_t length) {
    if (buffer == nullptr || length < 0) return kStatusRefused;
    const auto bytes = std::min<std::size_t>(static_cast<std::size_t>(length), ZMUT5_STATUS_RECORD);
    Transaction t(SelectedCardIndex());
    t.Send(W, cmd::rdZmuStatus);
    ReadOrClear(t, buffer, bytes, 4);
    return t.Result();
}

int32_t rdAsmSecureParams(int32_t module, void* block) {
    return ReadBlock(cmd::rdAsmSecureParams, module, block, ZMUT5_SECURE_PARAMS);
}

int32_t wrAsmSecureParams(int32_t module, const void* block) {
    if (block == nullptr) return kStatusRefused;
    Transaction t(SelectedCardIndex());
    t.Put(module);
    t.PutBlock(block, ZMUT5_SECURE_PARAMS, 4);
    t.Send(W, cmd::wrAsmSecureParams);
    return t.Result();
}

int32_t LdSSplineA(int32_t* axes, double* values) { return SplineSegment(cmd::LdSSplineA, axes, values); }
int32_t LdSSplineR(int32_t* axes, double* values) { return SplineSegment(cmd::LdSSplineR, axes, values); }
int32_t ExeSSpline(int32_t* axes, double* values) { return SplineSegment(cmd::ExeSSpline, axes, values); }

int32_t chkIbsOption(void) {
    std::int32_t present = 0;
    Read(&present, W, cmd::chkIbsOption, kZero, kRan);
    return present;
}

int32_t rdIbsActCfg(void* buffer) { return InterbusData(cmd::rdIbsActCfg, buffer); }
int32_t rdIbsActDiag(void* buffer) { return InterbusData(cmd::rdIbsActDiag, buffer); }

// ---- Controller and axis values ---------------------------------------------------------------

int32_t wrModeReg(int32_t value) { return Command(N, cmd::wrModeReg, kRan, kNoAxis, value); }
int32_t rdModeReg(int32_t* value) { return Read(value, W, cmd::rdModeReg, kZero, kRan, kNoAxis); }
int32_t rdnfrax(int32_t* value) { return Read(value, W, cmd::rdnfrax, kZero, kRan, kNoAxis); }
int32_t wrnfrax(int32_t value) { return Command(N, cmd::wrnfrax, kRan, kNoAxis, value); }
int32_t wrErrorReg(int32_t value) { return Command(N, cmd::wrErrorReg, kRan, kNoAxis, value); }
int32_t rdErrorReg(int32_t* value) { return Read(value, W, cmd::rdErrorReg, kZero, kRan, kNoAxis); }
int32_t rdPosErr(int32_t axis, double* value) { return Read(value, W, cmd::rdPosErr, kZero, kRan, axis); }
int32_t rdPE(int32_t axis, double* value) { return Read(value, W, cmd::rdPE, kZero, kRan, axis); }
int32_t rdGCR(int32_t axis, int32_t* value) { return Read(value, W, cmd::rdGCR, kZero, kRan, axis); }
int32_t wrGCR(int32_t axis, int32_t value) { return Command(N, cmd::wrGCR, kRan, axis, value); }
int32_t rdSpecFunc(int32_t axis, int32_t* value) { return Read(value, W, cmd::rdSpecFunc, kZero, kRan, axis); }
int32_t wrSpecFunc(int32_t axis, int32_t value) { return Command(N, cmd::wrSpecFunc, kRan, axis, value); }
int32_t wrMDVel(int32_t axis, double value) { return Command(N, cmd::wrMDVel, kRan, axis, value); }
int32_t rdMDVel(int32_t axis, double* value) { return Read(value, W, cmd::rdMDVel, kZero, kRan, axis); }
int32_t rdMCiS(int32_t axis, int32_t* value) { return Read(value, W, cmd::rdMCiS, kZero, kRan, axis); }
int32_t wrMaxVel(int32_t axis, double value) { return Command(N, cmd::wrMaxVel, kRan, axis, value); }
int32_t rdMaxVel(int32_t axis, double* value) { return Read(value, W, cmd::rdMaxVel, kZero, kRan, axis); }
int32_t rdPldVersion(int32_t* value) { return Read(value, Z, cmd::rdPldVersion, kZero, kWait); }
int32_t wrMaxAcc(int32_t axis, double value) { return Command(N, cmd::wrMaxAcc, kRan, axis, value); }
int32_t rdMaxAcc(int32_t axis, double* value) { return Read(value, W, cmd::rdMaxAcc, kZero, kRan, axis); }
int32_t rdEffRadius(int32_t axis, double* value) { return Read(value, W, cmd::rdEffRadius, kZero, kRan, axis); }
int32_t wrEffRadius(int32_t axis, double value) { return Command(N, cmd::wrEffRadius, kRan, axis, value); }
int32_t rdOsVersion(int32_t* value) { return Read(value, Z, cmd::rdOsVersion, kKeep, kWait); }
int32_t rdControllerFlags(int32_t axis, int32_t* value) { return Read(value, W, cmd::rdControllerFlags, kZero, kRan, axis); }
int32_t wrControllerFlags(int32_t axis, int32_t value) { return Command(N, cmd::wrControllerFlags, kRan, axis, value); }
int32_t rdZeroOffset(int32_t axis, double* value) { return Read(value, Z, cmd::rdZeroOffset, kZero, kWait, axis); }
int32_t wrslsp(int32_t axis, double value) { return Command(N, cmd::wrslsp, kRan, axis, value); }
int32_t accstop(int32_t* axes) {
    if (!ValidAxisList(axes)) return kStatusRefused;
    Transaction t(SelectedCardIndex());
    t.PutAxisList(axes);
    return t.Send(Z, cmd::accstop);
}
int32_t gettskinfo(int32_t task, int32_t* info) { return Read(info, Z, cmd::gettskinfo, kKeep, kWait, task); }
int32_t rdNumDigIO(int32_t* value) { return Read(value, Z, cmd::rdNumDigIO, kKeep, kWait); }
int32_t rdptp(int32_t axis, double* value) { return Read(value, Z, cmd::rdptp, kZero, kWait, axis); }
int32_t rdpir(int32_t* value) { return Read(value, Z, cmd::rdpir, kZero, kWait, kNoAxis); }
int32_t rdgfaux(int32_t axis, double* value) { return Read(value, Z, cmd::rdgfaux, kZero, kWait, axis); }
int32_t wrgfaux(int32_t axis, double value) { return Command(Z, cmd::wrgfaux, kWait, axis, value); }
int32_t wrSplineBlockSize(int32_t value) { return Command(Z, cmd::wrSplineBlockSize, kWait, kNoAxis, value); }
int32_t rdSplineBlockSize(int32_t* value) { return Read(value, Z, cmd::rdSplineBlockSize, kZero, kWait, kNoAxis); }
int32_t rdSampleTimeExpansion(int32_t* value) { return Read(value, Z, cmd::rdSampleTimeExpansion, kZero, kWait, kNoAxis); }
int32_t wrSampleTimeExpansion(int32_t value) { return Command(Z, cmd::wrSampleTimeExpansion, kWait, kNoAxis, value); }
int32_t wrVBError(int32_t axis, double value) { return Command(Z, cmd::wrVBError, kWait, axis, value); }
int32_t rdVBError(int32_t axis, double* value) { return Read(value, Z, cmd::rdVBError, kZero, kWait, axis); }

int32_t rdslsp(int32_t axis, double* value) {
    if (value == nullptr) return 0;
    const std::int32_t card = SelectedCardIndex();
    if (Read(value, W, cmd::rdslsp, kZero, kWait, axis) == 0) return 1;
    if (const auto c = CardAt(card)) c->ClearFatalAccessErrors();
    return 0;
}

int32_t rddtv(double* values) {
    if (values == nullptr) return kStatusRefused;
    Transaction t(SelectedCardIndex());
    const std::int32_t wait = t.Send(Z, cmd::rddtv);
    double v[2];
    if (t.Get(v[0]) && t.Get(v[1])) {
        values[0] = v[0];
        values[1] = v[1];
    } else {
        values[0] = 0.0;  // the second stays
    }
    return wait;
}

// ---- Environment variables --------------------------------------------------------------------

int32_t getEnvStr(char* name) {
    if (name == nullptr) return kStatusRefused;
    const std::size_t n = strnlen(name, ZMUT5_ENVSTR_SIZE) + 1;
    if (n > ZMUT5_ENVSTR_SIZE) return kStatusRefused;  // a name above 511 bytes
    Transaction t(SelectedCardIndex());
    t.Put(static_cast<std::int32_t>(n));
    t.PutBlock(name, n, 1);
    const std::int32_t wait = t.Send(Z, cmd::getEnvStr);
    if (wait != 0) return wait < 0 ? wait : kStatusRefused;
    std::int32_t v = 0;
    char value[ZMUT5_ENVSTR_SIZE];
    if (!t.Get(v) || v < 0 || v >= ZMUT5_ENVSTR_SIZE) return kStatusRefused;
    if (!t.GetBlock(value, static_cast<std::size_t>(v) + 1, 1)) return kStatusRefused;
    value[v] = 0;
    std::memcpy(name, value, static_cast<std::size_t>(v) + 1);
    return v;
}

// ---- Indexed variables and analog-output tables -----------------------------------------------

int32_t VelToAOut(int32_t table, int32_t channels, int32_t points, const double* velocities,
                  const void* data) {
    // The controller answers nothing for 9 or more points; the host would wait in vain.
    if (points < 0 || points > ZMUT5_AOUT_POINTS_MAX || channels < 0) return kStatusRefused;
    const std::int64_t bytes = std::int64_t{channels} * points * 4;
    if ((points > 0 && velocities == nullptr) || (bytes > 0 && data == nullptr)) return kStatusRefused;
    Transaction t(SelectedCardIndex());
    t.Put(table);
    t.Put(channels);
    t.Put(points);
    for (std::int32_t i = 0; i < points; ++i) t.Put(velocities[i]);
    const AppWindow w = SelectedAppWindow();
    if (!w) return kNoTableMemory;
    const std::int32_t wait = t.Send(W, cmd::VelToAOut);
    if (wait != 0) return wait;
    return CopyTableData(t, w, bytes, data);
}

int32_t SelectTable(int32_t table, int32_t value) {
    std::int32_t selected = 0;
    const std::int32_t wait = Read(&selected, W, cmd::SelectTable, kZero, kWait, table, value);
    if (wait == -1) return -2;
    return wait != 0 ? wait : selected;
}

int32_t rdPcapIndex(int32_t index, int32_t* value) { return Read(value, W, cmd::rdPcapIndex, kMinusOne, kWait, index); }
int32_t rdAxVarInt(int32_t axis, int32_t index, int32_t* value) { return Read(value, W, cmd::rdAxVarInt, kMinusOne, kWait, index, axis); }
int32_t wrAxVarInt(int32_t axis, int32_t index, int32_t value) { return Command(Z, cmd::wrAxVarInt, kWait, index, axis, value); }
int32_t rdAxVarDbl(int32_t axis, int32_t index, double* value) { return Read(value, W, cmd::rdAxVarDbl, kZero, kWait, index, axis); }
int32_t wrAxVarDbl(int32_t axis, int32_t index, double value) { return Command(Z, cmd::wrAxVarDbl, kWait, index, axis, value); }
int32_t rdSysVarInt(int32_t index, int32_t* value) { return Read(value, W, cmd::rdSysVarInt, kMinusOne, kWait, index); }
int32_t wrSysVarInt(int32_t index, int32_t value) { return Command(Z, cmd::wrSysVarInt, kWait, index, value); }
int32_t rdSysVarDbl(int32_t index, double* value) { return Read(value, W, cmd::rdSysVarDbl, kZero, kWait, index); }
int32_t wrSysVarDbl(int32_t index, double value) { return Command(Z, cmd::wrSysVarDbl, kWait, index, value); }

int32_t HeaderToAOut(int32_t table, int32_t count, int32_t size, const void* headers) {
    if (std::int64_t{count} * ZMUT5_AOUT_HEADER != size) return kBadHeaderSize;
    if (size < 0 || (size > 0 && headers == nullptr)) return kStatusRefused;
    Transaction t(SelectedCardIndex());
    t.Put(table);
    t.Put(count);
    t.Put(size);
    t.PutBlock(headers, static_cast<std::size_t>(size), 8);
    return t.Send(W, cmd::HeaderToAOut);
}

// ---- Exports without a command ----------------------------------------------------------------

int32_t rdUsTimer24b(void) { return zr_ReadTimer(SelectedCardIndex()); }
