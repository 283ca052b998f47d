// Exports of the task, variable, controller-wide, table, recording and block commands.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "commands.h"
#include "link.h"

using namespace zmu::link;
using zmu::wire::link::Row;
namespace wl = zmu::wire::link;

namespace {

// The common-buffer request: start offset, byte count (not negative; its low 16 bits count), the
// data.
struct CommonRequest {
    // Goes to the controller as it stands; no range check is made on this side.
    std::int32_t offset;
    std::int32_t count;
    // Memory of the caller: rdcbcnct fills it and wrcbcnct sends from it. It needs room for
    // CommonBufferBytes(count) bytes.
    void* data;
};

// Widens a status byte with its sign: 0x05 becomes 5, 0xFE becomes -2. Without the int8_t step
// 0xFE would read as 254.
std::int32_t Signed(std::uint8_t b) {
    return static_cast<std::int8_t>(b);
}

// One variable (index below 100) or all 100 of them; a negative index is refused.
template <typename T>
std::int32_t ReadVariables(std::int32_t index, T* values, const wl::Command& c) {
    // Refused before the frame exists, so the mutex is not taken and nothing reaches the link.
    if (index < 0) return kRefused;
    Frame f;
    f.PutByte(c.byte);
    f.PutInt(index);
    f.Ack();
    // The index decides how much reply is read, and both sides must agree or the next command
    // starts in the middle of old data. Index 7 reads one value; 100 and 250 both read the whole
    // set.
    if (index < 100) {
        // values is the start of the caller's array, not the element: index 7 with doubles stores
        // at byte 56. Reading into a local first leaves the caller's value unchanged when the
        // reply is cut short.
        T v;
        if (f.Get(&v, sizeof v) == sizeof v) std::memcpy(values + index, &v, sizeof v);
    } else {
        // The whole set is copied after a complete read, so the caller does not end up with a mix
        // of new and old values.
        T all[wl::kVariables];
        if (f.Get(all, sizeof all) == sizeof all) std::memcpy(values, all, sizeof all);
    }
    // Gives 1 when the mutex was held and released, 0 when the release failed, and kLinkFailed
    // when the controller stopped answering.
    return f.Release();
}

// Sends the single element values[index], so the pointer is again the start of the array. No
// acknowledge is awaited; a failed write shows in the result of Release.
template <typename T>
std::int32_t WriteVariable(std::int32_t index, const T* values, const wl::Command& c) {
    if (!VariableIndex(index)) return kRefused;
    Frame f;
    f.PutByte(c.byte);
    f.PutInt(index);
    f.Put(values + index, sizeof(T));
    return f.Release();
}

// Sends the first 4 bytes of the record, puts the 24-byte reply head behind them, then reads the
// samples into the buffer. The record therefore needs 28 bytes and the buffer c.reply bytes.
std::int32_t Recording(void* record, double* buffer, const wl::Command& c) {
    Frame f;
    f.PutByte(c.byte);
    f.Put(record, 4);
    f.Ack();
    std::uint8_t head[24];
    if (f.Get(head, sizeof head) == sizeof head)
        std::memcpy(static_cast<std::uint8_t*>(record) + 4, head, sizeof head);
    auto* out = reinterpret_cast<std::uint8_t*>(buffer);
    // The last Get asks for a full piece as well, so c.reply must be a multiple of kRecordingPiece
    // or the buffer is overrun. After a short read the frame is broken, and the remaining rounds
    // return at once without waiting for another time-out.
    for (std::size_t at = 0; at < c.reply; at += wl::kRecordingPiece)
        f.Get(out + at, wl::kRecordingPiece);
    return f.Release();
}

}  // namespace

extern "C" {

// ---- Program tasks ---------------------------------------------------------------------------
std::int32_t startcnct(std::int32_t task) {
    return TaskCommand(task, Row("startcnct"));
}
std::int32_t stopcnct(std::int32_t task) {
    return TaskCommand(task, Row("stopcnct"));
}
std::int32_t contcnct(std::int32_t task) {
    return TaskCommand(task, Row("contcnct"));
}
std::int32_t stepcnct2(std::int32_t task) {
    // The top bit sets this command's operand apart from stepcnct's: task 3 is passed on as
    // 0x80000003. The detour through uint32_t allows the bit to be set without signed arithmetic.
    return TaskCommand(static_cast<std::int32_t>(static_cast<std::uint32_t>(task) | 0x80000000u),
                       Row("stepcnct2"));
}
std::int32_t stepcnct(std::int32_t task) {
    return TaskCommand(task, Row("stepcnct"));
}
std::int32_t initcnct(std::int32_t task) {
    return TaskCommand(task, Row("initcnct"));
}
// The status area must have room for 20 bytes.
std::int32_t rdcncts(std::int32_t task, void* status) {
    return AskInt(task, Row("rdcncts"), status, 20);
}

// Sends offset and count, then takes the acknowledge, a status byte and, on status 0, the data.
std::int32_t rdcbcnct(CommonRequest* request) {
    const wl::Command& c = Row("rdcbcnct");
    if (!CommonBufferCount(request->count)) return kRefused;
    Frame f;
    f.PutByte(c.byte);
    f.PutInt(request->offset);
    // The full count is sent, while the data length comes from CommonBufferBytes. With 65540
    // (0x10004) the low 16 bits leave 4 bytes; with 65536 they leave none, and the data read is
    // skipped.
    f.PutInt(request->count);
    f.Ack();
    std::uint8_t status = 0;
    f.Get(&status, 1);
    const std::size_t count = CommonBufferBytes(request->count);
    // Data follows a zero status. Waiting for it after any other status would run into the
    // time-out and break the frame.
    if (status == 0 && count > 0) f.Get(request->data, count);
    f.Release();
    // The result is the controller's own status, not the mutex result that most exports return.
    return Signed(status);
}

// The data goes out before the acknowledge is read, so the status byte answers the whole request
// including its data.
std::int32_t wrcbcnct(const CommonRequest* request) {
    const wl::Command& c = Row("wrcbcnct");
    if (!CommonBufferCount(request->count)) return kRefused;
    Frame f;
    f.PutByte(c.byte);
    f.PutInt(request->offset);
    f.PutInt(request->count);
    const std::size_t count = CommonBufferBytes(request->count);
    if (count > 0) f.Put(request->data, count);
    f.Ack();
    std::uint8_t status = 0;
    f.Get(&status, 1);
    f.Release();
    return Signed(status);
}

// The program's file header: the buffer holds at most 1024 bytes (the file's header area).
std::int32_t getcnctfh(std::int32_t task, void* buffer) {
    const wl::Command& c = Row("getcnctfh");
    Frame f;
    f.PutByte(c.byte);
    f.PutInt(ClampTask(task));
    f.Ack();
    // GetCounted keeps what fits and discards the rest up to its limit, so the next command does
    // not read leftovers: of 1500 bytes announced, 1024 are kept and 476 dropped.
    f.GetCounted(buffer, kHeaderRoom);
    return f.Release();
}
std::int32_t getcnctsrclinenr(std::int32_t task, std::int32_t* line) {
    return AskInt(ClampTask(task), Row("getcnctsrclinenr"), line, 4);
}

// ---- Task variables --------------------------------------------------------------------------
std::int32_t rdci(std::int32_t index, std::int32_t* values) {
    return ReadVariables(index, values, Row("rdci"));
}
std::int32_t rdcd(std::int32_t index, double* values) {
    return ReadVariables(index, values, Row("rdcd"));
}
std::int32_t wrci(std::int32_t index, const std::int32_t* values) {
    return WriteVariable(index, values, Row("wrci"));
}
std::int32_t wrcd(std::int32_t index, const double* values) {
    return WriteVariable(index, values, Row("wrcd"));
}

// ---- Controller-wide commands ----------------------------------------------------------------
std::int32_t ctru(const void* record) {
    return Tell(Row("ctru"), record, 8);
}

// Sends the command byte and then looks for its echo among whatever bytes are still arriving.
std::int32_t rs() {
    const wl::Command& c = Row("rs");
    Frame f;
    f.PutByte(c.byte);
    // Up to ten single-byte reads, ending at the echo of the command byte; each read has its own
    // time-out, also after one that timed out.
    for (int i = 0; i < 10; ++i) {
        std::uint8_t b = 0;
        // Reads through the bound transport and not through f.Get, which would mark the frame
        // broken at the first time-out and skip the remaining tries. For the same reason a missing
        // echo does not turn the result into kLinkFailed.
        if (BoundLink().read(CommandHandle(), &b, 1) == 1 && b == c.byte) break;
    }
    return f.Release();
}

std::int32_t azo(std::int32_t value) {
    return Tell(Row("azo"), &value, 4);
}
std::int32_t wrledrd(std::int32_t state) {
    return Tell(Row("wrledrd"), &state, 4);
}
std::int32_t wrledyl(std::int32_t state) {
    return Tell(Row("wrledyl"), &state, 4);
}
std::int32_t wrledgn(std::int32_t state) {
    return Tell(Row("wrledgn"), &state, 4);
}

// The function's name is also the key of its row in the command table, so the two must be spelled
// alike. The value itself is returned, and it stays 0 when no answer is stored.
#define ZMU_READ_VALUE(name)                \
    std::int32_t name() {                   \
        std::int32_t v = 0;                 \
        Ask(nullptr, 0, Row(#name), &v, 4); \
        return v;                           \
    }
ZMU_READ_VALUE(rdledrd)
ZMU_READ_VALUE(rdledyl)
ZMU_READ_VALUE(rdledgn)
ZMU_READ_VALUE(rdirqpc)

std::int32_t wrtrovr(const double* value) {
    return Tell(Row("wrtrovr"), value, 8);
}
std::int32_t rdtrovr(double* value) {
    return Ask(nullptr, 0, Row("rdtrovr"), value, 8);
}
std::int32_t burnaplpar(std::int32_t area) {
    // The limited value needs a variable of its own because Tell takes the address of its operand.
    const std::int32_t sent = ClampIndex(area);
    return Tell(Row("burnaplpar"), &sent, 4);
}
// Three int32 into the first three scratch words of the axis record.
std::int32_t gettimers(void* record, std::int32_t index) {
    // The 12 bytes land at offsets 224 to 235, so the record must be at least 236 bytes long.
    return AskInt(ClampIndex(index), Row("gettimers"), static_cast<std::uint8_t*>(record) + 224,
                  12);
}
// Message texts: the buffer holds at most 512 bytes, the text is cut to fit and ends with a NUL.
std::int32_t getmsgstr(std::int32_t index, char* buffer) {
    return AskCounted(ClampIndex(index), Row("getmsgstr"), buffer, kTextRoom, true);
}
// The index comes by pointer, which must not be null, and goes out without the ClampIndex that
// getmsgstr applies.
std::int32_t GetScan(const std::int32_t* index, char* buffer) {
    return AskCounted(*index, Row("GetScan"), buffer, kTextRoom, true);
}
std::int32_t gettskstr(std::int32_t, char* buffer, std::int32_t size) {
    // The first argument is ignored and 0 is sent in its place. A negative size counts as no room
    // at all.
    return AskCounted(0, Row("gettskstr"), buffer, std::max(size, 0), true);
}
std::int32_t wrcv(const std::int32_t* axis, const double* value) {
    // Packed by hand: the axis at byte 0, the double at byte 4, 12 bytes in all. A struct would
    // normally pad the double to byte 8 and send 16.
    std::uint8_t operands[12];
    std::memcpy(operands, axis, 4);
    std::memcpy(operands + 4, value, 8);
    return Tell(Row("wrcv"), operands, sizeof operands);
}
std::int32_t rdcv(const std::int32_t* axis, double* value) {
    return AskInt(*axis, Row("rdcv"), value, 8);
}
std::int32_t cm(std::int32_t axis, const std::int32_t* value) {
    const std::int32_t operands[2] = {axis, *value};
    return Tell(Row("cm"), operands, sizeof operands);
}

// Returns 1 when the echo arrived and 0 when it did not, unlike the exports that return the result
// of Release.
std::int32_t rdSampleTime(std::int32_t* value) {
    const wl::Command& c = Row("rdSampleTime");
    Frame f;
    f.PutByte(c.byte);
    std::uint8_t first = 0;
    f.Get(&first, 1);
    std::int32_t result = 0;
    // The echo is compared here because it decides whether a value follows; after any other byte
    // the four value bytes are not read.
    if (first == c.byte) {
        std::int32_t v = 0;
        if (f.Get(&v, 4) == 4) *value = v;
        result = 1;
    } else {
        *value = 0;
    }
    f.Release();
    return result;
}

// ---- Tables and parameter records ------------------------------------------------------------
std::int32_t spd(std::int32_t axis, std::int32_t count, const double* points) {
    const wl::Command& c = Row("spd");
    // The check has to come before the size computation below: a negative count converted to
    // size_t would become an enormous length.
    if (!PointTable(axis, count, c.size)) return kRefused;
    Frame f;
    f.PutByte(c.byte);
    f.PutInt(axis);
    f.PutInt(count);
    f.Put(points, static_cast<std::size_t>(count) * c.size);
    return f.Release();
}
std::int32_t spvtd(std::int32_t axis, std::int32_t count, const void* points) {
    const wl::Command& c = Row("spvtd");
    if (!PointTable(axis, count, c.size)) return kRefused;
    Frame f;
    f.PutByte(c.byte);
    f.PutInt(axis);
    f.PutInt(count);
    // The size of one point comes from the command row, so the caller's point layout must match
    // it.
    f.Put(points, static_cast<std::size_t>(count) * c.size);
    return f.Release();
}
std::int32_t lps(std::int32_t axis, std::int32_t state) {
    const std::int32_t operands[2] = {axis, state};
    return Tell(Row("lps"), operands, sizeof operands);
}
std::int32_t lpr(const void* record) {
    return Tell(Row("lpr"), record, wl::kRecordingRecord);
}
std::int32_t olsr(const void* record) {
    return Tell(Row("olsr"), record, 20);
}
std::int32_t spd2d(const void* record) {
    return Ask(record, 172, Row("spd2d"), nullptr, 0);
}
std::int32_t scp(std::int32_t axis, const double* table) {
    const wl::Command& c = Row("scp");
    Frame f;
    f.PutByte(c.byte);
    f.PutInt(axis);
    // The table must hold kCamPoints doubles; no count is passed or checked.
    for (std::size_t i = 0; i < wl::kCamPoints; ++i) f.PutDouble(table[i]);
    return f.Release();
}

// ---- Recording reads -------------------------------------------------------------------------
std::int32_t rdlrpr(void* record, double* buffer) {
    return Recording(record, buffer, Row("rdlrpr"));
}
std::int32_t rdldpr(void* record, double* buffer) {
    return Recording(record, buffer, Row("rdldpr"));
}
std::int32_t rdlmcpr(void* record, double* buffer) {
    return Recording(record, buffer, Row("rdlmcpr"));
}

// ---- Block command and its answer ------------------------------------------------------------
// The controller reads the head's length word whatever it says, and a block whose sub-code it
// answers is followed by the acknowledge byte and an int32: a head shorter than its length word
// still sends the word, and the answer is read (and left for rdBlk), so that the next command
// finds the link in step.
std::int32_t wrBlk(const void* block) {
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    Frame f;
    f.PutByte(static_cast<std::uint8_t>(wl::kBlockCommand));
    std::size_t sent = 0;
    std::uint16_t total = 0;
    for (;;) {
        std::memcpy(&total, bytes, 2);  // re-read before each piece
        const std::size_t length = std::max<std::size_t>(total, wl::kBlockLengthBytes);
        // Uses >= and not ==, since the caller may shrink the length word between pieces; length -
        // sent would then wrap around. A broken frame ends the loop early.
        if (sent >= length || f.broken()) break;
        const std::size_t n = std::min<std::size_t>(wl::kBlockPiece, length - sent);
        f.Put(bytes + sent, n);
        sent += n;
    }
    std::uint16_t subcode = 0;
    // Bytes 2 and 3 are looked at when the block is long enough to have them. For a shorter block
    // sub-code 0 is looked up instead.
    if (total >= wl::kBlockHeadBytes) std::memcpy(&subcode, bytes + 2, 2);
    if (wl::BlockAnswered(subcode)) {
        f.Ack();
        std::int32_t answer = 0;
        f.Get(&answer, 4);
    }
    return f.Release();
}

// Packs the axis at byte 0, the function number at byte 4 and the value at byte 8. memcpy keeps
// this layout independent of alignment.
std::int32_t ssf(std::int32_t axis, std::int32_t function, double value) {
    std::uint8_t data[16];
    std::memcpy(data, &axis, 4);
    std::memcpy(data + 4, &function, 4);
    std::memcpy(data + 8, &value, 8);
    return BlockCommand(Row("ssf"), data);
}
// Scan mode is function 1005 of ssf: 1.0 switches it on here and 0.0 switches it off in
// ResetScanMode.
std::int32_t SetScanMode(std::int32_t axis) {
    return ssf(axis, 1005, 1.0);
}
std::int32_t ResetScanMode(std::int32_t axis) {
    return ssf(axis, 1005, 0.0);
}

// BlockCommand gets no length, so the size of the data must come from the row. A name used with
// this macro needs a row for one int32.
#define ZMU_BLOCK1(name)                     \
    std::int32_t name(std::int32_t a) {      \
        return BlockCommand(Row(#name), &a); \
    }
// The arguments are sent in the order they are written, a in front of b, as two adjacent int32.
#define ZMU_BLOCK2(name)                                \
    std::int32_t name(std::int32_t a, std::int32_t b) { \
        const std::int32_t data[2] = {a, b};            \
        return BlockCommand(Row(#name), data);          \
    }
ZMU_BLOCK2(rdAin)
ZMU_BLOCK1(rdopin)
ZMU_BLOCK1(rdopout)
ZMU_BLOCK2(wropout)
ZMU_BLOCK2(wribscs)
ZMU_BLOCK1(rdibscs)
ZMU_BLOCK2(wribsdata)
ZMU_BLOCK1(rdibsdata)

std::int32_t szp(std::int32_t axis, double value) {
    // The double starts at byte 4, directly behind the axis, where ssf has its function number.
    std::uint8_t data[12];
    std::memcpy(data, &axis, 4);
    std::memcpy(data + 4, &value, 8);
    return BlockCommand(Row("szp"), data);
}

// The answer block: the buffer holds at most 1024 bytes.
std::int32_t rdBlk(void* buffer) {
    const wl::Command& c = Row("rdBlk");
    Frame f;
    f.PutByte(c.byte);
    f.Ack();
    // The caller gets the number of bytes stored, not the mutex result; it is 0 when the length is
    // missing or not positive.
    const std::int32_t kept = f.GetCounted(buffer, kBlockRoom);
    f.Release();
    return kept;
}

}  // extern "C"
