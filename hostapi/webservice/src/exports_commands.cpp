// The command exports of libzmut5x.so: each family is one helper, its members the rows of
// object_rows.h; every export runs one remote call in the call frame under its own name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "connection.h"
#include "object_rows.h"
#include "zmut5x.h"

using namespace zmu::zmut5x;

namespace {

// Turns C calls on a connection handle into remote calls on the service. An export checks its
// pointers, hands RunFrame a lambda that makes the call through the proxy, and copies what comes
// back into the caller's memory. Most exports are generated from row lists and land in a few
// helpers, one for each shape of data: a field of an axis record, a single value or bit, a list of
// axes, or a block of bytes. Those with their own packing or index rules are written out by hand.
// The void exports give their caller no status.
constexpr std::int32_t kMaxAxes = 26;
// Both the number of bytes rdcncts clears and the longest reply it accepts, so the caller's buffer
// must hold at least this many.
constexpr std::size_t kTaskStatusBytes = 20;
// The operand of sizeof is not evaluated, so no object is made and the constant follows the
// declared size of the member.
constexpr std::size_t kRevisionBytes = sizeof(ZmuOsInfo{}.revision);

// The field of an axis record at `offset` (the record is packed to 4: copied, never referenced).
template <class T>
T Field(const ZmuAxisRecord* r, std::size_t offset) {
    // T must be the field's own type: nothing checks it against the offset, and a wider T would
    // read into the next field.
    T v;
    std::memcpy(&v, reinterpret_cast<const char*>(r) + offset, sizeof v);
    return v;
}
template <class T>
void SetField(ZmuAxisRecord* r, std::size_t offset, T v) {
    std::memcpy(reinterpret_cast<char*>(r) + offset, &v, sizeof v);
}

// A read of one record field: the reply's value lands in the field (the engine's rule: unchanged
// when the request did not go out, 0 when it went out and no value came back).
template <class T, class Code, class Call>
void ReadField(ZmuT5XConnection* c, const char* name, ZmuAxisRecord* r, std::size_t offset,
               Call call) {
    // With either pointer null no frame is entered, so nothing is sent and the record stays as it
    // was.
    if (c == nullptr || r == nullptr) return;
    // Seeded with the present field, so that the write-back below changes nothing when the request
    // never went out.
    T value = Field<T>(r, offset);
    // The axis is taken from the record itself, so its an must be set before a field is read or
    // written; InitZmuSystem fills it in.
    RunFrame(*c, name, [&](zmut5Xapi& p) { call(p, c->hndl, r->an, value); });
    SetField(r, offset, value);
}

// The code selects the remote object and the offset selects the local field. Nothing checks that
// the two belong together, so a wrong row would store one quantity in another's place.
void ReadDouble(ZmuT5XConnection* c, const char* name, zmut5api__DblObjects code, ZmuAxisRecord* r,
                std::size_t offset) {
    ReadField<double, zmut5api__DblObjects>(c, name, r, offset,
                                            [&](zmut5Xapi& p, LONG64 h, int an, double& v) {
                                                p.Call<zmut5api__rddblobject>(h, code, an, v);
                                            });
}
void ReadInt(ZmuT5XConnection* c, const char* name, zmut5api__IntObjects code, ZmuAxisRecord* r,
             std::size_t offset) {
    ReadField<std::int32_t, zmut5api__IntObjects>(c, name, r, offset,
                                                  [&](zmut5Xapi& p, LONG64 h, int an, int& v) {
                                                      p.Call<zmut5api__rdintobject>(h, code, an, v);
                                                  });
}
// The field is copied out of the record inside the frame, just before sending. The frame's status
// is dropped and the record is not changed.
void WriteDouble(ZmuT5XConnection* c, const char* name, zmut5api__DblObjects code, ZmuAxisRecord* r,
                 std::size_t offset) {
    if (c == nullptr || r == nullptr) return;
    zmut5api__NoResponse out;
    RunFrame(*c, name, [&](zmut5Xapi& p) {
        p.Call<zmut5api__wrdblobject>(c->hndl, code, r->an, Field<double>(r, offset), out);
    });
}
void WriteInt(ZmuT5XConnection* c, const char* name, zmut5api__IntObjects code, ZmuAxisRecord* r,
              std::size_t offset) {
    if (c == nullptr || r == nullptr) return;
    zmut5api__NoResponse out;
    RunFrame(*c, name, [&](zmut5Xapi& p) {
        p.Call<zmut5api__wrintobject>(c->hndl, code, r->an, Field<std::int32_t>(r, offset), out);
    });
}

// A result of 0 can mean a clear bit, a null connection or a failed call; the caller cannot tell
// these apart from the result.
std::int32_t ReadBit(ZmuT5XConnection* c, const char* name, zmut5api__BitObjects code,
                     std::int32_t an, std::int32_t bit) {
    if (c == nullptr) return 0;
    int value = 0;
    if (RunFrame(*c, name, [&](zmut5Xapi& p) {
            p.Call<zmut5api__rdbitobject>(c->hndl, code, an, bit, value);
        }) != kStatusOk)
        return 0;
    return value;
}

// The an argument is an axis for some codes and a plain index for others: lps passes an axis, wrci
// an array index, and rs a fixed 0.
void WriteValue(ZmuT5XConnection* c, const char* name, zmut5api__IntObjects code, std::int32_t an,
                std::int32_t val) {
    if (c == nullptr) return;
    zmut5api__NoResponse out;
    RunFrame(*c, name,
             [&](zmut5Xapi& p) { p.Call<zmut5api__wrintobject>(c->hndl, code, an, val, out); });
}

// Unlike the record reads, a failed call gives 0 here and not an earlier value, since there is no
// caller's field to keep.
std::int32_t ReadValue(ZmuT5XConnection* c, const char* name, zmut5api__IntObjects code,
                       std::int32_t an) {
    if (c == nullptr) return 0;
    int value = 0;
    if (RunFrame(*c, name, [&](zmut5Xapi& p) {
            p.Call<zmut5api__rdintobject>(c->hndl, code, an, value);
        }) != kStatusOk)
        return 0;
    return value;
}

// The items of a caller's axis list (count word, then the axes); false for a count outside
// 0..26, refused before any call.
bool ListItems(const std::int32_t* list, std::vector<int>& items) {
    // The count is checked before it is used as a length, so at most 27 words of the list are
    // read. For example {2, 0, 5} gives the items 0 and 5, {0} gives an empty list and true, and a
    // count of 27 is refused.
    if (list == nullptr || list[0] < 0 || list[0] > kMaxAxes) return false;
    items.assign(list + 1, list + 1 + list[0]);
    return true;
}

// The result only points into items, so the vector must stay alive and unresized until the call
// has returned. The stand-by element is static for the same reason: the address of a local would
// dangle.
IntegerArray_ AsArray(std::vector<int>& items) {
    static int no_items =
        0;  // never written: a non-null pointer makes the empty list an empty array
    return IntegerArray_{items.empty() ? &no_items : items.data(), static_cast<int>(items.size())};
}

// The axis numbers go out as given, because nothing local is indexed by them; only their count is
// checked, by ListItems.
void AxisSet(ZmuT5XConnection* c, const char* name, zmut5api__AsObjects code,
             const std::int32_t* list) {
    std::vector<int> items;
    if (c == nullptr || !ListItems(list, items)) return;
    IntegerArray_ asx = AsArray(items);
    zmut5api__NoResponse out;
    RunFrame(*c, name, [&](zmut5Xapi& p) { p.Call<zmut5api__fAs>(c->hndl, code, &asx, out); });
}

// The tp of each listed axis's record, in list order (a listed axis outside 0..25 refuses the
// whole call: the records are indexed by it).
void AxisTargets(ZmuT5XConnection* c, const char* name, zmut5api__AsBufferObjects code,
                 const std::int32_t* list, const ZmuAxisRecord* records) {
    std::vector<int> items;
    if (c == nullptr || records == nullptr || !ListItems(list, items)) return;
    // One 8-byte double for each listed axis, packed without gaps. The list {2, 3, 1} gives 16
    // bytes: tp of records[3] in bytes 0 to 7, then tp of records[1] in bytes 8 to 15.
    std::vector<unsigned char> targets(8 * items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Tested while the buffer is being built, before the frame, so one bad axis means that
        // nothing is sent for the others either.
        if (items[i] < 0 || items[i] >= kMaxAxes) return;
        // The index is the axis number and not the position in the list, so the caller's array
        // must reach up to the highest axis listed.
        const double tp = Field<double>(&records[items[i]], offsetof(ZmuAxisRecord, tp));
        std::memcpy(targets.data() + 8 * i, &tp, 8);
    }
    IntegerArray_ asx = AsArray(items);
    ByteArray_ buffer{targets.empty() ? nullptr : targets.data(), static_cast<int>(targets.size())};
    zmut5api__NoResponse out;
    RunFrame(*c, name,
             [&](zmut5Xapi& p) { p.Call<zmut5api__fAsBuffer>(c->hndl, code, &asx, &buffer, out); });
}

// A block read: the reply's bytes into `area` only after a successful call and only when the
// reply holds at least `need` bytes and at most `capacity`; false otherwise (nothing copied).
template <class Fill>
bool ReadBlock(ZmuT5XConnection* c, const char* name, zmut5api__BufferObjects code, int param,
               std::size_t need, std::size_t capacity, Fill fill) {
    zmut5api__doreadBuffer reply{};
    bool copied = false;
    // The frame's status is not needed, because copied is set only on the path that filled the
    // area. The fill has to happen inside the lambda, as the reply's bytes live in call memory
    // that the frame releases.
    RunFrame(*c, name, [&](zmut5Xapi& p) {
        if (p.Call<zmut5api__readBuffer>(c->hndl, code, param, reply) != SOAP_OK) return;
        // A negative length is taken as 0 before the conversion; cast directly to size_t it would
        // become a huge count.
        const std::size_t n =
            reply.result.length > 0 ? static_cast<std::size_t>(reply.result.length) : 0;
        // With a need of 0 an empty reply passes and counts as copied. Bytes announced without a
        // pointer are refused along with the wrong sizes.
        if (n < need || n > capacity || (n > 0 && reply.result.bytes == nullptr)) {
            p.soap->error = SOAP_LENGTH;  // counted and reported as a reply the export cannot take
            return;
        }
        fill(reply.result.bytes, n);
        copied = true;
    });
    return copied;
}

}  // namespace

extern "C" {

// The name token becomes both the exported symbol and the text given to the frame, so the two
// cannot drift apart. offsetof resolves the field at compile time, and a row naming a field the
// record lacks does not build.
#define ZMUT5X_DOUBLE_READ(name, code, field)                          \
    void name(ZmuT5XConnection* c, ZmuAxisRecord* r) {                 \
        ReadDouble(c, #name, code, r, offsetof(ZmuAxisRecord, field)); \
    }
// Each row expands to one complete function. The macro is undefined right after, so the next
// family can bring its own body for its own columns.
ZMUT5X_AXIS_DOUBLE_READS(ZMUT5X_DOUBLE_READ)
#undef ZMUT5X_DOUBLE_READ

#define ZMUT5X_DOUBLE_WRITE(name, code, field)                          \
    void name(ZmuT5XConnection* c, ZmuAxisRecord* r) {                  \
        WriteDouble(c, #name, code, r, offsetof(ZmuAxisRecord, field)); \
    }
ZMUT5X_AXIS_DOUBLE_WRITES(ZMUT5X_DOUBLE_WRITE)
#undef ZMUT5X_DOUBLE_WRITE

#define ZMUT5X_INT_READ(name, code, field)                          \
    void name(ZmuT5XConnection* c, ZmuAxisRecord* r) {              \
        ReadInt(c, #name, code, r, offsetof(ZmuAxisRecord, field)); \
    }
ZMUT5X_AXIS_INT_READS(ZMUT5X_INT_READ)
#undef ZMUT5X_INT_READ

#define ZMUT5X_INT_WRITE(name, code, field)                          \
    void name(ZmuT5XConnection* c, ZmuAxisRecord* r) {               \
        WriteInt(c, #name, code, r, offsetof(ZmuAxisRecord, field)); \
    }
ZMUT5X_AXIS_INT_WRITES(ZMUT5X_INT_WRITE)
#undef ZMUT5X_INT_WRITE

#define ZMUT5X_BIT_READ(name, code)                                \
    int32_t name(ZmuT5XConnection* c, int32_t axis, int32_t bit) { \
        return ReadBit(c, #name, code, axis, bit);                 \
    }
ZMUT5X_BIT_READS(ZMUT5X_BIT_READ)
#undef ZMUT5X_BIT_READ

#define ZMUT5X_AXIS_SET(name, code)                 \
    void name(ZmuT5XConnection* c, int32_t* axes) { \
        AxisSet(c, #name, code, axes);              \
    }
ZMUT5X_AXIS_SET_COMMANDS(ZMUT5X_AXIS_SET)
#undef ZMUT5X_AXIS_SET

#define ZMUT5X_TARGETS(name, code)                                          \
    void name(ZmuT5XConnection* c, int32_t* axes, ZmuAxisRecord* records) { \
        AxisTargets(c, #name, code, axes, records);                         \
    }
ZMUT5X_AXIS_SET_TARGETS(ZMUT5X_TARGETS)
#undef ZMUT5X_TARGETS

#define ZMUT5X_VALUE_COMMAND(name, code)            \
    void name(ZmuT5XConnection* c, int32_t value) { \
        WriteValue(c, #name, code, 0, value);       \
    }
ZMUT5X_TASK_COMMANDS(ZMUT5X_VALUE_COMMAND)
#undef ZMUT5X_VALUE_COMMAND

#define ZMUT5X_VALUE_READ(name, code)        \
    int32_t name(ZmuT5XConnection* c) {      \
        return ReadValue(c, #name, code, 0); \
    }
ZMUT5X_VALUE_READS(ZMUT5X_VALUE_READ)
#undef ZMUT5X_VALUE_READ

// Forwarders: the second names run the export they stand for (and its frame and name).
void rasms(ZmuT5XConnection* c, ZmuAxisRecord* r) {
    rifs(c, r);
}
void rdasms(ZmuT5XConnection* c, ZmuAxisRecord* r) {
    rdifs(c, r);
}
void rdasmi(ZmuT5XConnection* c, ZmuAxisRecord* r) {
    rddigi(c, r);
}
void rdasmo(ZmuT5XConnection* c, ZmuAxisRecord* r) {
    rddigo(c, r);
}
void rdasmepc(ZmuT5XConnection* c, ZmuAxisRecord* r) {
    rdepc(c, r);
}
void wrasmo(ZmuT5XConnection* c, ZmuAxisRecord* r) {
    wrdigo(c, r);
}
int32_t rdasmsb(ZmuT5XConnection* c, int32_t axis, int32_t bit) {
    return rdifsb(c, axis, bit);
}
int32_t rdasmib(ZmuT5XConnection* c, int32_t axis, int32_t bit) {
    return rddigib(c, axis, bit);
}
int32_t rdasmob(ZmuT5XConnection* c, int32_t axis, int32_t bit) {
    return rddigob(c, axis, bit);
}

// Written out by hand because it sends both a bit number and a value, and WriteValue has room for
// only one number beside the axis.
void wrdigob(ZmuT5XConnection* c, int32_t axis, int32_t bit, int32_t value) {
    if (c == nullptr) return;
    zmut5api__NoResponse out;
    RunFrame(*c, "wrdigob", [&](zmut5Xapi& p) {
        p.Call<zmut5api__wrbitobject>(c->hndl, exDIGOB, axis, bit, value, out);
    });
}
void wrasmob(ZmuT5XConnection* c, int32_t axis, int32_t bit, int32_t value) {
    wrdigob(c, axis, bit, value);
}

// Index and value are both fixed at 0; the code alone carries the command.
void rs(ZmuT5XConnection* c) {
    WriteValue(c, "rs", exRS, 0, 0);
}
void lps(ZmuT5XConnection* c, int32_t axis, int32_t value) {
    WriteValue(c, "lps", exLPS, axis, value);
}

// The pointer is the start of the array, not the element: index 3 sends values[3]. The element is
// read before WriteValue tests the connection, so the array must hold index + 1 entries even when
// c is null.
void wrci(ZmuT5XConnection* c, int32_t index, int32_t* values) {
    if (values == nullptr || index < 0) return;
    WriteValue(c, "wrci", exCISingle, index, values[index]);
}

// Follows wrci for doubles, but tests c itself because it opens its own frame, and reads the
// element inside it.
void wrcd(ZmuT5XConnection* c, int32_t index, double* values) {
    if (c == nullptr || values == nullptr || index < 0) return;
    zmut5api__NoResponse out;
    RunFrame(*c, "wrcd", [&](zmut5Xapi& p) {
        p.Call<zmut5api__wrdblobject>(c->hndl, exCDSingle, index, values[index], out);
    });
}

// The index has two meanings. 100 and 1000 ask for a block of that many elements, written from
// values[0]; any other index reads that one element into values[index]. Elements 100 and 1000
// therefore cannot be read singly through this export.
void rdci(ZmuT5XConnection* c, int32_t index, int32_t* values) {
    if (c == nullptr || values == nullptr || index < 0) return;
    if (index == 100 || index == 1000) {
        // The capacity of the caller's array: 400 bytes for 100 elements, 4000 for 1000. A longer
        // reply is refused whole, while a shorter one fills only the front and leaves the rest
        // unchanged, as the need is 0.
        const std::size_t bytes = sizeof(std::int32_t) * static_cast<std::size_t>(index);
        ReadBlock(c, "rdci", exCI, index, 0, bytes,
                  [&](const unsigned char* b, std::size_t n) { std::memcpy(values, b, n); });
        return;
    }
    int value = values[index];
    RunFrame(*c, "rdci", [&](zmut5Xapi& p) {
        p.Call<zmut5api__rdintobject>(c->hndl, exCISingle, index, value);
    });
    values[index] = value;
}

// The same double meaning of the index as in rdci, with 8-byte elements: the blocks are 800 and
// 8000 bytes.
void rdcd(ZmuT5XConnection* c, int32_t index, double* values) {
    if (c == nullptr || values == nullptr || index < 0) return;
    if (index == 100 || index == 1000) {
        const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(index);
        ReadBlock(c, "rdcd", exCD, index, 0, bytes,
                  [&](const unsigned char* b, std::size_t n) { std::memcpy(values, b, n); });
        return;
    }
    double value = values[index];
    RunFrame(*c, "rdcd", [&](zmut5Xapi& p) {
        p.Call<zmut5api__rddblobject>(c->hndl, exCDSingle, index, value);
    });
    values[index] = value;
}

// The status area is cleared first, so after a failed call or a short reply the bytes that did not
// arrive read as 0 and not as the previous task's data.
void rdcncts(ZmuT5XConnection* c, int32_t task, void* status) {
    if (c == nullptr || status == nullptr) return;
    std::memset(status, 0, kTaskStatusBytes);
    ReadBlock(c, "rdcncts", exCNCTS, task, 0, kTaskStatusBytes,
              [&](const unsigned char* b, std::size_t n) { std::memcpy(status, b, n); });
}

int32_t gettskstr(ZmuT5XConnection* c, int32_t task, char* text, int32_t length) {
    // The limits match the packing below: length must fit in 24 bits and task in 8, or one would
    // spill into the other.
    if (c == nullptr || text == nullptr || length < 0 || length > 0xFFFFFF || task < 0 ||
        task > 0xFF)
        return 0;
    std::memset(text, 0, static_cast<std::size_t>(length));
    // The task goes in the top 8 bits and the length in the lower 24: task 2 with length 256 gives
    // 0x02000100. The shift is done unsigned because a task of 128 or more reaches the sign bit.
    const int param = static_cast<int>((static_cast<std::uint32_t>(task) << 24) |
                                       static_cast<std::uint32_t>(length));
    // The reply is the text area followed by a 4-byte count, so length 256 needs at least 260
    // bytes. A longer reply is accepted, since the copies below have fixed sizes. No terminator is
    // added to the text.
    const std::size_t need = static_cast<std::size_t>(length) + 4;
    std::int32_t count = 0;
    ReadBlock(c, "gettskstr", exGETTSKSTR, param, need, SIZE_MAX,
              [&](const unsigned char* b, std::size_t) {
                  std::memcpy(text, b, static_cast<std::size_t>(length));
                  std::memcpy(&count, b + length, 4);
              });
    return count;
}

int32_t txbf(ZmuT5XConnection* c, const char* file_name) {
    if (c == nullptr || file_name == nullptr) return 0;
    // The terminating NUL is sent as part of the name, so a two-letter name makes 3 bytes.
    std::vector<unsigned char> name(file_name, file_name + std::strlen(file_name) + 1);
    ByteArray_ buffer{name.data(), static_cast<int>(name.size())};
    int result = 0;
    const std::int32_t status = RunFrame(*c, "txbf", [&](zmut5Xapi& p) {
        p.Call<zmut5api__writeBuffer>(c->hndl, exTXBF, &buffer, result);
    });
    return FailedCallOr(status, result);
}

// Each output pointer may be null and is then skipped. Outputs are filled only when the call
// succeeded and the service answered 0; otherwise the caller's memory is left as it was.
int32_t InitZmuSystem(ZmuT5XConnection* c, ZmuAxisRecord* records, ZmuOsInfo* info,
                      const char* system_file, int32_t* board_type) {
    if (c == nullptr) return 0;
    zmut5api__doInitZmuSystemResponse reply{};
    std::int32_t result = 0;
    const std::int32_t status = RunFrame(*c, "InitZmuSystem", [&](zmut5Xapi& p) {
        if (p.Call<zmut5api__InitZmuSystem>(c->hndl, const_cast<char*>(system_file), reply) !=
            SOAP_OK)
            return;
        const auto& r = reply.result;
        // Stored before the test, so that a refusal by the service still reaches FailedCallOr
        // after the lambda has left early.
        result = r.result;
        if (result != 0) return;
        if (records != nullptr) {
            // The count is capped at 26, the number of records the caller must provide for; a
            // negative count makes the loop run zero times.
            const int n = r.tsrp.items == nullptr ? 0 : std::min(r.tsrp.count, kMaxAxes);
            for (int i = 0; i < n; ++i) {
                const zmut5api__TSRPX& t = r.tsrp.items[i];
                ZmuAxisRecord& a = records[i];
                a.an = t.an;
                // Copies runs of neighbouring fields, 192 bytes of doubles and then 44 bytes of
                // integers. Both structs must keep these fields in the same order and without
                // gaps; a field inserted in only one of them would shift everything after it.
                std::memcpy(&a.kp, &t.kp, 24 * sizeof(double));          // kp .. gf
                std::memcpy(&a.mcp, &t.mcp, 11 * sizeof(std::int32_t));  // mcp .. scratch
            }
        }
        if (info != nullptr && r.rosi.revision != nullptr) {
            // Clearing all the bytes and then copying one fewer keeps the text terminated, even
            // when the service's string is longer than the array.
            std::memset(info->revision, 0, kRevisionBytes);
            std::strncpy(info->revision, r.rosi.revision, kRevisionBytes - 1);
            info->axes = r.rosi.NumberAxis;
            info->sysdata_loaded = r.rosi.SysFileLoaded;
        }
        if (board_type != nullptr) *board_type = r.BoardType;
    });
    return FailedCallOr(status, result);
}

}  // extern "C"
