// Recording, timers and further commands: position recording and its tables, the controller's
// timers and sample time, the front LEDs, the block command and the analog input read through
// it, correction tables and the records that are only passed on, the controller stop request,
// the processor soft reset, and the compatibility entries that do nothing on this controller.
//
// Replies are taken only after a successful wait; after a failed one the outputs are cleared
// (rdSampleTime tells the failure). Lengths from the caller (block length, axis lists) are
// checked before the caller's bytes are read.
#include <cstring>

#include "commands.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/status.h"
#include "zmut5.h"

using namespace zmu::zmut5;
namespace wire = zmu::wire;
namespace cmd = zmu::wire::cmd;

namespace {

// The table's size in bytes, not in entries; ReadRecording reads or clears this much, so the
// caller's array must hold ZMUT5_RECORDING_POINTS doubles.
constexpr std::size_t kRecordingTable = ZMUT5_RECORDING_POINTS * sizeof(double);
constexpr std::size_t kBlockPiece = 1000;
constexpr std::uint16_t kAnalogInputSubcode = 3;
constexpr double kSoftResetWait = 0.1;  // seconds

static_assert(kBlockPiece % 8 == 0, "pieces of the block follow each other without a gap");

// rdlrpr, rdldpr, rdlmcpr: the recording's state into the record, then its table.
std::int32_t ReadRecording(CardRef card, std::int32_t op, LatchParams* record, double* table) {
    // Both pointers are checked before the transaction starts, so a refused call sends nothing and
    // leaves the caller's memory untouched.
    if (record == nullptr || table == nullptr) return kStatusRefused;
    std::int32_t axis;
    // The first four bytes of the record are an input: the caller sets the axis there before the
    // call. The copy makes no demand on the record's alignment.
    std::memcpy(&axis, record, sizeof axis);
    Transaction t(card);
    t.Put(axis);
    t.Send(SendKind::W, op);
    double start = 0, end = 0;
    std::int32_t units[2] = {0, 0};
    // The values are taken in the order of the reply, and the chain stops at the first one that
    // fails. They land in locals first, so the record never receives half a reply.
    if (t.Get(start) && t.Get(end) && t.Get(units[0]) && t.Get(units[1])) {
        std::memcpy(reinterpret_cast<std::byte*>(record) + offsetof(LatchParams, start), &start, 8);
        std::memcpy(reinterpret_cast<std::byte*>(record) + offsetof(LatchParams, end), &end, 8);
        // Eight bytes cover both unit words: units[0] goes into position_unit and units[1] into
        // the four bytes behind it.
        std::memcpy(reinterpret_cast<std::byte*>(record) + offsetof(LatchParams, position_unit),
                    units, 8);
    } else {
        // Clearing begins at start and runs to the end of the record, so the axis in front of it
        // survives and the same record can be used for another attempt.
        std::memset(reinterpret_cast<std::byte*>(record) + offsetof(LatchParams, start), 0,
                    sizeof(LatchParams) - offsetof(LatchParams, start));
    }
    // This runs on both paths. The table follows the four head values in the reply, so it must be
    // read after them; after a failed wait it is cleared as well.
    ReadOrClear(t, table, kRecordingTable, 8);
    return t.Result();
}

// A record sent unchanged as a block.
std::int32_t SendRecord(CardRef card, std::int32_t op, SendKind kind, const void* record,
                        std::size_t length, std::size_t alignment) {
    // The length is fixed by the calling export and not by the record, so the caller must supply
    // at least that many readable bytes.
    if (record == nullptr) return kStatusRefused;
    Transaction t(card);
    t.PutBlock(record, length, alignment);
    t.Send(kind, op);
    return t.Result();
}

// The int32 a read command answers; 0 after a failed wait.
std::int32_t ReadWord(CardRef card, std::int32_t op) {
    std::int32_t value = 0;
    Read(card, &value, SendKind::W, op, OnFailure::zero, Returns::ran);
    return value;
}

// Places count reply words in the record's scratch area, starting at word first. With first = 3
// and count = 1 that is bytes 12 to 15 of scratch. The callers check r for null beforehand.
std::int32_t ScratchRead(CardRef card, ZmuAxisRecord* r, std::int32_t op, std::int32_t sent,
                         int first, int count) {
    Transaction t(card);
    t.Put(sent);
    t.Send(SendKind::W, op);
    ReadOrClear(t, reinterpret_cast<std::byte*>(r) + offsetof(ZmuAxisRecord, scratch) + 4 * first,
                4 * static_cast<std::size_t>(count), 4);
    return t.Result();
}

}  // namespace

// ---- Position recording -----------------------------------------------------------------------

int32_t api::lpr(CardRef card, LatchParams* record) {
    return SendRecord(card, cmd::lpr, SendKind::N, record, sizeof(LatchParams), 4);
}

int32_t api::lprs(CardRef card, int32_t* axes, LatchParams* record) {
    // The axis list is validated before PutAxisList walks it. In the mailbox the list comes before
    // the record.
    if (record == nullptr || !ValidAxisList(axes)) return kStatusRefused;
    Transaction t(card);
    t.PutAxisList(axes);
    t.PutBlock(record, sizeof(LatchParams), 4);
    t.Send(SendKind::N, cmd::lprs);
    return t.Result();
}

int32_t api::lps(CardRef card, int32_t axis, int32_t state) {
    return Command(card, SendKind::N, cmd::lps, Returns::ran, axis, state);
}

int32_t api::rdlrpr(CardRef card, LatchParams* record, double* table) {
    return ReadRecording(card, cmd::rdlrpr, record, table);
}
int32_t api::rdldpr(CardRef card, LatchParams* record, double* table) {
    return ReadRecording(card, cmd::rdldpr, record, table);
}
// The third table (the motor command values), among the extended values of the status commands.
int32_t api::rdlmcpr(CardRef card, LatchParams* record, double* table) {
    return ReadRecording(card, cmd::rdlmcpr, record, table);
}

// ---- Timers, sample time, axis value ----------------------------------------------------------

int32_t api::gettimers(CardRef card, ZmuAxisRecord* r, int32_t index) {
    if (r == nullptr) return kStatusRefused;
    // An index that AxisOrZero does not accept is replaced and not refused. The three words fill
    // scratch words 0 to 2, leaving word 3 to rdasmecs, so one record can hold both results.
    return ScratchRead(card, r, cmd::gettimers, AxisOrZero(index), 0, 3);
}

int32_t api::rdasmecs(CardRef card, ZmuAxisRecord* r) {
    if (r == nullptr) return kStatusRefused;
    std::int32_t axis;
    std::memcpy(&axis, r, sizeof axis);
    // Unlike gettimers, this refuses an axis that AxisOrZero would change, so the record never
    // receives the value of an axis other than the one it names.
    if (axis != AxisOrZero(axis)) return kStatusRefused;
    return ScratchRead(card, r, cmd::rdasmecs, axis, 3, 1);
}

int32_t api::rdSampleTime(CardRef card, int32_t* us) {
    // The results here are 1 for success and 0 for failure, so a null pointer gives 0 and not
    // kStatusRefused.
    if (us == nullptr) return 0;
    const std::int32_t wait =
        Read(card, us, SendKind::W, cmd::rdSampleTime, OnFailure::zero, Returns::wait);
    if (wait == 0) return 1;
    // A failed wait also clears the link's fatal access errors before 0 is returned. The card is
    // looked up again because it may not exist.
    if (const auto c = CardAt(card.index)) c->link().ClearFatalAccessErrors();
    return 0;
}

int32_t api::rdrv(CardRef card, int32_t axis, double* value) {
    return Read(card, value, SendKind::W, cmd::rdrv, OnFailure::zero, Returns::ran,
                AxisOrZero(axis));
}

// ---- LEDs and the interrupt state -------------------------------------------------------------

int32_t api::wrledrd(CardRef card, int32_t state) {
    return Command(card, SendKind::N, cmd::wrledrd, Returns::ran, state);
}
int32_t api::wrledyl(CardRef card, int32_t state) {
    return Command(card, SendKind::N, cmd::wrledyl, Returns::ran, state);
}
int32_t api::wrledgn(CardRef card, int32_t state) {
    return Command(card, SendKind::N, cmd::wrledgn, Returns::ran, state);
}
// In this and the next three reads, 0 can mean either a value of 0 or a failed wait; the caller
// cannot tell them apart.
int32_t api::rdledrd(CardRef card) {
    return ReadWord(card, cmd::rdledrd);
}
int32_t api::rdledyl(CardRef card) {
    return ReadWord(card, cmd::rdledyl);
}
int32_t api::rdledgn(CardRef card) {
    return ReadWord(card, cmd::rdledgn);
}
int32_t api::rdirqpc(CardRef card) {
    return ReadWord(card, cmd::rdirqpc);
}

// ---- Block command ----------------------------------------------------------------------------

int32_t api::wrBlk(CardRef card, const void* block) {
    // The block starts with its own length as a 16-bit word, and that length includes the word
    // itself, since sending starts at byte 0. A length of 0 sends the command without data.
    if (block == nullptr) return kStatusRefused;
    std::uint16_t length;
    std::memcpy(&length, block, sizeof length);
    if (length > ZMUT5_BLOCK_MAX) return kStatusRefused;
    Transaction t(card);
    const auto* bytes = static_cast<const std::byte*>(block);
    // A length of 2500 goes out as pieces of 1000, 1000 and 500 bytes. Just the last piece can end
    // off an 8-byte boundary, so the pieces join up in the mailbox.
    for (std::size_t sent = 0; sent < length; sent += kBlockPiece)
        t.PutBlock(bytes + sent, std::min<std::size_t>(kBlockPiece, length - sent), 8);
    t.Send(SendKind::N, cmd::wrBlk);
    return t.Result();
}

int32_t api::rdBlk(CardRef card, void* data) {
    // Null gives 0 here, not kStatusRefused. No capacity is passed along with data, so the caller
    // must provide room for the block that comes back.
    if (data == nullptr) return 0;
    Transaction t(card);
    t.Send(SendKind::W, cmd::rdBlk);
    return ReadLengthAndBlock(t, data, 8);
}

int32_t api::rdAin(CardRef card, int32_t axis, int32_t channel) {
    // Laid out like a wrBlk block: the length 12 in bytes 0 and 1, the subcode 3 in bytes 2 and 3,
    // the axis at 4 and the channel at 8.
    std::byte block[12];
    const std::uint16_t head[2] = {sizeof block, kAnalogInputSubcode};
    std::memcpy(block, head, sizeof head);
    std::memcpy(block + 4, &axis, 4);
    std::memcpy(block + 8, &channel, 4);
    Transaction t(card);
    t.PutBlock(block, sizeof block, 2);
    t.Send(SendKind::W, cmd::rdAin);
    std::int32_t value = 0;
    // A failed read gives 0, the same as an input that reads 0.
    return t.Get(value) ? value : 0;
}

// ---- Further commands -------------------------------------------------------------------------

int32_t api::ctru(CardRef card, const void* pair) {
    return SendRecord(card, cmd::ctru, SendKind::N, pair, ZMUT5_PARAMETER_PAIR, 4);
}
int32_t api::spd2d(CardRef card, const void* record) {
    return SendRecord(card, cmd::spd2d, SendKind::W, record, ZMUT5_POINT_RECORD, 8);
}
int32_t api::olsr(CardRef card, const void* record) {
    return SendRecord(card, cmd::olsr, SendKind::N, record, ZMUT5_OPEN_LOOP_RECORD, 4);
}

int32_t api::scp(CardRef card, int32_t axis, const void* table) {
    if (table == nullptr) return kStatusRefused;
    Transaction t(card);
    t.Put(axis);
    t.PutBlock(table, ZMUT5_CORRECTION_TABLE, 8);  // 225 pieces of 8 bytes, without gaps
    t.Send(SendKind::N, cmd::scp);
    return t.Result();
}

// The value is passed by pointer but is input alone: it is read once and nothing is written back.
int32_t api::cm(CardRef card, int32_t axis, int32_t* value) {
    if (value == nullptr) return kStatusRefused;
    return Command(card, SendKind::N, cmd::cm, Returns::ran, axis, *value);
}

int32_t api::Dummy(CardRef card) {
    return Command(card, SendKind::N, cmd::Dummy, Returns::ran);
}
int32_t api::TerminateZrmos(CardRef card) {
    return Command(card, SendKind::N, cmd::TerminateZrmos, Returns::ran);
}

// ---- Exports without a mailbox command --------------------------------------------------------

void api::CpuSoftReset(CardRef card) {
    const auto c = CardAt(card.index);
    // The lock is kept until the function returns, so the wait after the reset also passes under
    // it and other holders of this card's lock stay out meanwhile. Without a card or the lock, no
    // reset happens and the caller is not told.
    CardLock lock(card.index);
    if (!c || !lock.held()) return;
    c->LocalCpuSoftReset(0);
    c->control().Delay(kSoftResetWait);
}

// The card lock is taken and released again, so the call can wait for another holder; the result
// is 0 whether or not the lock was obtained.
int32_t api::SelectIrq(CardRef card, int32_t /*ignored*/) {
    CardLock lock(card.index);
    return 0;
}

int32_t api::SelectQpramAddress(CardRef card, int32_t /*ignored*/) {
    CardLock lock(card.index);
    return 0;
}

void api::ReadLinkStatus(int32_t* a, int32_t* b) {
    if (a != nullptr) *a = 0;
    if (b != nullptr) *b = 0;
}

intptr_t IntToPointer(intptr_t value) {
    return value;
}
// The result is the bare address: nothing is copied or kept alive, so it is valid for as long as
// the caller's object is.
intptr_t DblToPointer(const double* address) {
    return reinterpret_cast<intptr_t>(address);
}
intptr_t CharToPointer(const char* address) {
    return reinterpret_cast<intptr_t>(address);
}
