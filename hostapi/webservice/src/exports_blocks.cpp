// The block reads, block exchanges and table writes of libzmut5x.so. A reply is copied only after
// a successful call and only when it holds what the export copies (at least the fixed length, at
// most the caller's area); any other reply fails the call (counted and reported) with nothing
// copied.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "connection.h"
#include "zmut5x.h"

using namespace zmu::zmut5x;

namespace {

constexpr std::size_t kFileHeaderBytes = 588;
constexpr std::size_t kRecordingBytes = 8000;
constexpr std::size_t kRecordingHeaderBytes = 28;
constexpr std::size_t kSecureParamBytes = 96;
constexpr std::size_t kCorrectionTableBytes = 1800;
constexpr std::size_t kDescriptorBytes = sizeof(ZmuT5XDescriptor);
// Bounds the array that CamTable allocates from the caller's number; 4096 itself still passes.
constexpr std::int32_t kMaxCams = 4096;
// Option sends the descriptor as raw bytes and finds the value at offset 28 of the reply, so a
// change of members or padding has to stop the build.
static_assert(kDescriptorBytes == 28);

using Bytes = std::vector<unsigned char>;

// A reply of `need` to `most` bytes handed to `fill`; false (and the call failed) otherwise.
template <class Fill>
bool Take(zmut5Xapi& p, const ByteArray_& reply, std::size_t need, std::size_t most, Fill fill) {
    // A null pointer or a length of zero or less counts as an empty reply, so a negative length
    // cannot turn into a huge unsigned size.
    const std::size_t n =
        reply.length > 0 && reply.bytes != nullptr ? static_cast<std::size_t>(reply.length) : 0;
    if (n < need || n > most) {
        // FinishCall reads this field right after the call lambda, so setting it here is what
        // turns a delivered reply of the wrong size into a counted and reported failure.
        p.soap->error = SOAP_LENGTH;
        return false;
    }
    fill(reply.bytes, n);
    return true;
}

// The fill runs inside the call lambda because FinishCall releases the reply's memory as soon as
// the lambda is done. It must therefore copy what it needs and keep no pointer into the reply. The
// result is true only when the fill ran.
template <class Fill>
bool Read(ZmuT5XConnection* c, const char* name, zmut5api__BufferObjects code, int param,
          std::size_t need, std::size_t most, Fill fill) {
    bool copied = false;
    RunFrame(*c, name, [&](zmut5Xapi& p) {
        zmut5api__doreadBuffer reply{};
        if (p.Call<zmut5api__readBuffer>(c->hndl, code, param, reply) == SOAP_OK)
            copied = Take(p, reply.result, need, most, fill);
    });
    return copied;
}

template <class Fill>
bool Exchange(ZmuT5XConnection* c, const char* name, zmut5api__rwBufferObjects code, Bytes param,
              std::size_t need, std::size_t most, Fill fill) {
    bool copied = false;
    // Only points into param, which is taken by value so that the bytes live until the remote call
    // has returned.
    ByteArray_ request{param.data(), static_cast<int>(param.size())};
    RunFrame(*c, name, [&](zmut5Xapi& p) {
        zmut5api__dorwBuffer reply{};
        if (p.Call<zmut5api__rwBuffer>(c->hndl, code, &request, reply) == SOAP_OK)
            copied = Take(p, reply.result, need, most, fill);
    });
    return copied;
}

// Appends the object's memory as it stands, in host byte order and with any padding, so T must be
// a plain type without pointers that the receiver would follow.
template <class T>
void Append(Bytes& b, const T& v) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    b.insert(b.end(), p, p + sizeof v);
}

// The header is input and output: its first 4 bytes select the axis, and a good reply replaces all
// 28. The reply holds 8000 bytes for the area and then the header, so at least 8028 bytes are
// needed; more are accepted and ignored.
void Recording(ZmuT5XConnection* c, const char* name, zmut5api__BufferObjects code, void* header,
               void* area) {
    if (c == nullptr || header == nullptr || area == nullptr) return;
    std::int32_t axis;
    std::memcpy(&axis, header, 4);
    std::memset(area, 0, kRecordingBytes);
    // Clearing starts after the axis number, so after a failed call the header still names the
    // axis while the rest and the area read as zero.
    std::memset(static_cast<char*>(header) + 4, 0, kRecordingHeaderBytes - 4);
    Read(c, name, code, axis, kRecordingBytes + kRecordingHeaderBytes, SIZE_MAX,
         [&](const unsigned char* b, std::size_t) {
             std::memcpy(area, b, kRecordingBytes);
             std::memcpy(header, b + kRecordingBytes, kRecordingHeaderBytes);
         });
}

// The option exchanges: descriptor, value, int32 0; the same layout back.
template <class T>
std::int32_t Option(ZmuT5XConnection* c, const char* name, zmut5api__rwBufferObjects code,
                    ZmuT5XDescriptor* d, T* value) {
    if (c == nullptr || d == nullptr || value == nullptr) return 0;
    Bytes param;
    Append(param, *d);
    Append(param, *value);
    Append(param, std::int32_t{0});
    // Taken before param is moved away. The reply must be at least as long as the request: 28 + 4
    // + 4 = 36 bytes for an int32 value, 28 + 8 + 4 = 40 for a double. On failure the descriptor
    // and value stay untouched and the result is 0.
    const std::size_t size = param.size();
    std::int32_t result = 0;
    Exchange(c, name, code, std::move(param), size, SIZE_MAX,
             [&](const unsigned char* b, std::size_t) {
                 std::memcpy(d, b, kDescriptorBytes);
                 std::memcpy(value, b + kDescriptorBytes, sizeof(T));
                 std::memcpy(&result, b + kDescriptorBytes + sizeof(T), 4);
             });
    return result;
}

// The transfer record as the controller takes it: start, count, pointer word 0.
Bytes TransferRecord(const ZmuT5XTransferRecord& r) {
    Bytes b;
    Append(b, r.start);
    Append(b, r.count);
    // Written as a fixed 4-byte word instead of copying the whole record, since the data pointer
    // has meaning only in this process and its width depends on the host.
    Append(b, std::uint32_t{0});
    return b;
}

std::int32_t CamTable(ZmuT5XConnection* c, const char* name, zmut5api__AsBufferObjects code,
                      const void* table, std::int32_t length, std::int32_t cam) {
    if (c == nullptr || table == nullptr || length < 0 || cam < 0 || cam > kMaxCams) return -1;
    // The cam number travels as the length of the array, not as a value in it: cam 3 sends three
    // zeros, and cam 0 sends a null pointer with count 0.
    std::vector<int> items(static_cast<std::size_t>(cam), 0);
    IntegerArray_ asx{items.empty() ? nullptr : items.data(), cam};
    Bytes data(static_cast<const unsigned char*>(table),
               static_cast<const unsigned char*>(table) + length);
    ByteArray_ buffer{data.data(), length};
    zmut5api__NoResponse out;
    return RunFrame(*c, name,
                    [&](zmut5Xapi& p) {
                        p.Call<zmut5api__fAsBuffer>(c->hndl, code, &asx, &buffer, out);
                    }) == kStatusOk
               ? 0
               : -1;
}

}  // namespace

extern "C" {

// The caller's header must have room for 588 bytes. That is the upper limit here, not a required
// length: a reply of 100 bytes is copied and the other 488 stay zero, while one of 589 fails the
// call.
void getcnctfh(ZmuT5XConnection* c, int32_t task, void* header) {
    if (c == nullptr || header == nullptr) return;
    std::memset(header, 0, kFileHeaderBytes);
    Read(c, "getcnctfh", exCNCTFH, task, 0, kFileHeaderBytes,
         [&](const unsigned char* b, std::size_t n) { std::memcpy(header, b, n); });
}

// The axis number is taken from the record itself. Nothing is cleared beforehand, so a failed call
// leaves the old contents, while a good reply overwrites the whole record, the axis number
// included.
void rdap(ZmuT5XConnection* c, ZmuAxisRecord* r) {
    if (c == nullptr || r == nullptr) return;
    Read(c, "rdap", exAP, r->an, sizeof *r, SIZE_MAX,
         [&](const unsigned char* b, std::size_t) { std::memcpy(r, b, sizeof *r); });
}

void rdlrpr(ZmuT5XConnection* c, void* header, void* area) {
    Recording(c, "rdlrpr", exLRPR, header, area);
}
void rdldpr(ZmuT5XConnection* c, void* header, void* area) {
    Recording(c, "rdldpr", exLDPR, header, area);
}
void rdlmcpr(ZmuT5XConnection* c, void* header, void* area) {
    Recording(c, "rdlmcpr", exRDLMCPR, header, area);
}

// The reply is the data followed by an int32 result, so a length of 100 needs 104 bytes and the
// result is read at offset 100. After a failed call the buffer is zero and the result 0.
int32_t rdScannerBuffer(ZmuT5XConnection* c, void* buffer, int32_t length) {
    if (c == nullptr || buffer == nullptr || length < 0) return 0;
    const auto n = static_cast<std::size_t>(length);
    std::memset(buffer, 0, n);
    std::int32_t result = 0;
    Read(c, "rdScannerBuffer", exSCANNERBUFFER, length, n + 4, SIZE_MAX,
         [&](const unsigned char* b, std::size_t) {
             std::memcpy(buffer, b, n);
             std::memcpy(&result, b + n, 4);
         });
    return result;
}

// The length serves both as the request's parameter and as the least reply size; bytes beyond it
// are not copied.
void rdZmuStatus(ZmuT5XConnection* c, void* buffer, int32_t length) {
    if (c == nullptr || buffer == nullptr || length < 0) return;
    const auto n = static_cast<std::size_t>(length);
    std::memset(buffer, 0, n);
    Read(c, "rdZmuStatus", exZMUSTATUS, length, n, SIZE_MAX,
         [&](const unsigned char* b, std::size_t) { std::memcpy(buffer, b, n); });
}

// The area must hold 96 bytes, whatever the value passed; it stays zero when the call fails.
void rdAsmSecureParams(ZmuT5XConnection* c, int32_t value, void* area) {
    if (c == nullptr || area == nullptr) return;
    std::memset(area, 0, kSecureParamBytes);
    Read(c, "rdAsmSecureParams", exASMSECUREPARAMS, value, kSecureParamBytes, SIZE_MAX,
         [&](const unsigned char* b, std::size_t) { std::memcpy(area, b, kSecureParamBytes); });
}

// Sends only start and count; the data comes back in the reply, followed by an int32 result. The
// area is not cleared first, so a failed call returns 0 and leaves the old data. With count 0 the
// data pointer may be null, and 4 reply bytes are enough.
int32_t rdcbcnct(ZmuT5XConnection* c, ZmuT5XTransferRecord* r) {
    if (c == nullptr || r == nullptr || r->count < 0 || (r->count > 0 && r->data == nullptr))
        return 0;
    const auto n = static_cast<std::size_t>(r->count);
    std::int32_t result = 0;
    Exchange(c, "rdcbcnct", exRDCBCNCT, TransferRecord(*r), n + 4, SIZE_MAX,
             [&](const unsigned char* b, std::size_t) {
                 if (n > 0) std::memcpy(r->data, b, n);
                 std::memcpy(&result, b + n, 4);
             });
    return result;
}

// Returns the status of the call. Unusable arguments give kStatusOutOfMemory without a remote
// call, so neither the error count nor the error routine notices them.
int32_t wrcbcnct(ZmuT5XConnection* c, ZmuT5XTransferRecord* r) {
    if (c == nullptr || r == nullptr || r->count < 0 || (r->count > 0 && r->data == nullptr))
        return kStatusOutOfMemory;
    Bytes data = TransferRecord(*r);
    const auto* from = static_cast<const unsigned char*>(r->data);
    // The data follows the record directly in the same byte array, where the receiver can find its
    // length in the record's count.
    if (r->count > 0) data.insert(data.end(), from, from + r->count);
    ByteArray_ buffer{data.data(), static_cast<int>(data.size())};
    int result = 0;
    return RunFrame(*c, "wrcbcnct", [&](zmut5Xapi& p) {
        p.Call<zmut5api__writeBuffer>(c->hndl, exCBCNCT, &buffer, result);
    });
}

int32_t rdOptionInt(ZmuT5XConnection* c, ZmuT5XDescriptor* d, int32_t* v) {
    return Option(c, "rdOptionInt", exRDOPTIONINT, d, v);
}
int32_t wrOptionInt(ZmuT5XConnection* c, ZmuT5XDescriptor* d, int32_t* v) {
    return Option(c, "wrOptionInt", exWROPTIONINT, d, v);
}
int32_t rdOptionDbl(ZmuT5XConnection* c, ZmuT5XDescriptor* d, double* v) {
    return Option(c, "rdOptionDbl", exRDOPTIONDBL, d, v);
}
int32_t wrOptionDbl(ZmuT5XConnection* c, ZmuT5XDescriptor* d, double* v) {
    return Option(c, "wrOptionDbl", exWROPTIONDBL, d, v);
}

// The text is the name on entry and the value on return, so the caller's area must have
// ZMUT5X_ENVSTR_MAX bytes even for a short name. A failed call returns 0 and leaves the name in
// place.
int32_t getEnvStr(ZmuT5XConnection* c, char* text) {
    if (c == nullptr || text == nullptr) return 0;
    const std::size_t name = strnlen(text, ZMUT5X_ENVSTR_MAX - 1);
    Bytes param(text, text + name);
    param.push_back(0);
    std::int32_t length = 0;
    // The limit of one less than the area keeps room for the terminating zero written at text[n];
    // a longer value fails the call instead of being cut.
    Exchange(c, "getEnvStr", exENVSTR, std::move(param), 0, ZMUT5X_ENVSTR_MAX - 1,
             [&](const unsigned char* b, std::size_t n) {
                 std::memcpy(text, b, n);
                 text[n] = '\0';
                 length = static_cast<std::int32_t>(n);
             });
    return length;
}

// Takes no length, so the table must have 1800 readable bytes. The axis goes as the single element
// of the integer array, unlike CamTable, where the element count carries the number.
void scp(ZmuT5XConnection* c, int32_t axis, const void* table) {
    if (c == nullptr || table == nullptr) return;
    int item = axis;
    IntegerArray_ asx{&item, 1};
    // Copied because ByteArray_ holds a non-const pointer and the caller's table is const.
    Bytes data(static_cast<const unsigned char*>(table),
               static_cast<const unsigned char*>(table) + kCorrectionTableBytes);
    ByteArray_ buffer{data.data(), static_cast<int>(data.size())};
    zmut5api__NoResponse out;
    RunFrame(*c, "scp", [&](zmut5Xapi& p) {
        p.Call<zmut5api__fAsBuffer>(c->hndl, exSCP, &asx, &buffer, out);
    });
}

// Both cam exports pass the length in bytes, not in table entries, and differ only in the object
// code and the reported name. The result is 0 or -1; the exact call status reaches only the error
// routine.
int32_t wrElCamTable64(ZmuT5XConnection* c, const void* t, int32_t length, int32_t cam) {
    return CamTable(c, "wrElCamTable64", exWRELCAMTABLE64, t, length, cam);
}
int32_t wrElCamTable32(ZmuT5XConnection* c, const void* t, int32_t length, int32_t cam) {
    return CamTable(c, "wrElCamTable32", exWRELCAMTABLE32, t, length, cam);
}

}  // extern "C"
