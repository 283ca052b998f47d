// The block operations of the test service (readBuffer, rwBuffer, writeBuffer) and the filter
// operations (uf, rdf, ssf): each code runs the PCI library's export of the same name on the
// service's card, with the byte layouts the web-service library sends and takes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "service.h"
#include "zmu/wire/status.h"
#include "zmut5.h"

namespace zmu::zmut5x::testsrv {

namespace {

using Block = std::vector<unsigned char>;  // a request's or reply's bytes

constexpr std::size_t kTaskStatusBytes = 20;
constexpr std::size_t kSecureParamBytes = 96;
constexpr std::size_t kRecordingBytes = sizeof(double) * ZMUT5_RECORDING_POINTS;
constexpr std::size_t kDescriptorBytes = sizeof(ATDescriptor);
constexpr std::size_t kTransferHeadBytes = 12;  // task, count, pointer word
// The most bytes one scanner or common-buffer transfer may ask for (the board window's size).
constexpr std::int32_t kMaxTransfer = 16 << 20;
static_assert(sizeof(LatchParams) == 28 && kDescriptorBytes == 28);

template <class T>
void Append(Block& b, const T& v) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    b.insert(b.end(), p, p + sizeof v);
}

// ----- readBuffer: the parameter word in, the reply's bytes out; a text when refused -----

using ReadRun = const char* (*)(std::int32_t param, Block& out);

const char* TaskStatus(std::int32_t task, Block& out) {
    out.assign(kTaskStatusBytes, 0);
    rdcncts(task, out.data());
    return nullptr;
}

// The task's text: the task in the top byte, the caller's length below; the text area, then the
// count of bytes copied.
const char* TaskText(std::int32_t param, Block& out) {
    const std::int32_t task = static_cast<std::int32_t>(static_cast<std::uint32_t>(param) >> 24);
    const std::int32_t length = param & 0xFFFFFF;
    out.assign(static_cast<std::size_t>(length) + 4, 0);
    const std::int32_t n = gettskstr(task, reinterpret_cast<char*>(out.data()), length);
    std::memcpy(out.data() + length, &n, 4);
    return nullptr;
}

const char* TaskFileHeader(std::int32_t task, Block& out) {
    out.assign(ZMUT5_TASK_FILE_HEADER, 0);
    getcnctfh(task, reinterpret_cast<char*>(out.data()));
    return nullptr;
}

const char* AxisParameters(std::int32_t axis, Block& out) {
    ZmuAxisRecord r{};
    r.an = axis;
    rdap(&r);
    out.assign(reinterpret_cast<const unsigned char*>(&r),
               reinterpret_cast<const unsigned char*>(&r) + sizeof r);
    return nullptr;
}

// A recording: the table, then the recording's record.
template <std::int32_t (*Fn)(LatchParams*, double*)>
const char* RecordingOf(std::int32_t axis, Block& out) {
    LatchParams record{};
    record.axis = axis;
    std::vector<double> table(ZMUT5_RECORDING_POINTS);
    Fn(&record, table.data());
    out.assign(reinterpret_cast<const unsigned char*>(table.data()),
               reinterpret_cast<const unsigned char*>(table.data()) + kRecordingBytes);
    Append(out, record);
    return nullptr;
}

// The scanner's bytes (as many as asked for), then the export's result.
const char* ScannerBuffer(std::int32_t length, Block& out) {
    if (length < 0 || length > kMaxTransfer) return "scanner read length out of range";
    out.assign(static_cast<std::size_t>(length), 0);
    const std::int32_t result = rdScannerBuffer(out.data(), length);
    Append(out, result);
    return nullptr;
}

const char* ZmuStatus(std::int32_t length, Block& out) {
    if (length < 0 || length > ZMUT5_STATUS_RECORD) return "status length out of range";
    out.assign(static_cast<std::size_t>(length), 0);
    rdZmuStatus(out.data(), length);
    return nullptr;
}

const char* SecureParams(std::int32_t module, Block& out) {
    out.assign(kSecureParamBytes, 0);
    rdAsmSecureParams(module, out.data());
    return nullptr;
}

// The whole CI or CD area's first 100 or 1000 elements.
template <class T, void (*Fn)(std::int32_t, T*)>
const char* CommonBlock(std::int32_t count, Block& out) {
    if (count != 100 && count != 1000) return "block count other than 100 or 1000";
    std::vector<T> values(ZMUT5_COMMON_VARIABLES);
    Fn(count, values.data());
    out.assign(reinterpret_cast<const unsigned char*>(values.data()),
               reinterpret_cast<const unsigned char*>(values.data()) +
                   sizeof(T) * static_cast<std::size_t>(count));
    return nullptr;
}
void ReadCi(std::int32_t count, std::int32_t* v) {
    rdci(count, v);
}
void ReadCd(std::int32_t count, double* v) {
    rdcd(count, v);
}

constexpr struct {
    zmut5api__BufferObjects code;
    ReadRun run;
} kReads[] = {
    {exCNCTS, TaskStatus},
    {exGETTSKSTR, TaskText},
    {exCNCTFH, TaskFileHeader},
    {exAP, AxisParameters},
    {exLRPR, RecordingOf<&rdlrpr>},
    {exLDPR, RecordingOf<&rdldpr>},
    {exRDLMCPR, RecordingOf<&rdlmcpr>},
    {exSCANNERBUFFER, ScannerBuffer},
    {exZMUSTATUS, ZmuStatus},
    {exASMSECUREPARAMS, SecureParams},
    {exCI, CommonBlock<std::int32_t, ReadCi>},
    {exCD, CommonBlock<double, ReadCd>},
};

// ----- rwBuffer: the request's bytes in, the reply's bytes out -----

using ExchangeRun = const char* (*)(const Block& in, Block& out);

// Common buffer read: task, count, pointer word in; the bytes, then the export's result out.
const char* CommonBufferRead(const Block& in, Block& out) {
    if (in.size() < kTransferHeadBytes) return "transfer record shorter than 12 bytes";
    ZmuCommonBufferRequest r{};
    std::memcpy(&r.task, in.data(), 4);
    std::memcpy(&r.count, in.data() + 4, 4);
    if (r.count < 0 || r.count > kMaxTransfer) return "transfer count out of range";
    out.assign(static_cast<std::size_t>(r.count), 0);
    r.data = out.data();
    const std::int32_t result = rdcbcnct(&r);
    Append(out, result);
    return nullptr;
}

// An option exchange: descriptor, value, int32 word in; the same layout back with the result.
template <class T, std::int32_t (*Fn)(ATDescriptor*, T*)>
const char* OptionOf(const Block& in, Block& out) {
    if (in.size() < kDescriptorBytes + sizeof(T)) return "option record too short";
    ATDescriptor d{};
    std::memcpy(&d, in.data(), kDescriptorBytes);
    T value[2]{};  // an option of data type 9 fills 8 bytes
    std::memcpy(&value[0], in.data() + kDescriptorBytes, sizeof(T));
    const std::int32_t result = Fn(&d, value);
    out.clear();
    Append(out, d);
    Append(out, value[0]);
    Append(out, result);
    return nullptr;
}

// The controller's environment: the name with its NUL in; the value's bytes (no NUL) out.
const char* EnvironmentString(const Block& in, Block& out) {
    if (in.empty() || in.size() > ZMUT5_ENVSTR_SIZE || in.back() != 0)
        return "name without its NUL or too long";
    char text[ZMUT5_ENVSTR_SIZE]{};
    std::memcpy(text, in.data(), in.size());
    const std::int32_t n = getEnvStr(text);
    const std::size_t length = n > 0 ? strnlen(text, sizeof text - 1) : 0;
    out.assign(text, text + length);
    return nullptr;
}

constexpr struct {
    zmut5api__rwBufferObjects code;
    ExchangeRun run;
} kExchanges[] = {
    {exRDCBCNCT, CommonBufferRead},
    {exRDOPTIONINT, OptionOf<std::int32_t, &rdOptionInt>},
    {exWROPTIONINT, OptionOf<std::int32_t, &wrOptionInt>},
    {exRDOPTIONDBL, OptionOf<double, &rdOptionDbl>},
    {exWROPTIONDBL, OptionOf<double, &wrOptionDbl>},
    {exENVSTR, EnvironmentString},
};

// ----- writeBuffer: the block in, the export's result out -----

using WriteRun = const char* (*)(const Block& in, int& result);

// Common buffer write: task, count, pointer word (not used), then the bytes.
const char* CommonBufferWrite(const Block& in, int& result) {
    if (in.size() < kTransferHeadBytes) return "transfer record shorter than 12 bytes";
    ZmuCommonBufferRequest r{};
    std::memcpy(&r.task, in.data(), 4);
    std::memcpy(&r.count, in.data() + 4, 4);
    if (r.count < 0 || static_cast<std::size_t>(r.count) != in.size() - kTransferHeadBytes)
        return "transfer count other than the bytes sent";
    Block data(in.begin() + kTransferHeadBytes, in.end());
    r.data = data.data();
    result = wrcbcnct(&r);
    return nullptr;
}

// A fixed-length block handed to its export.
template <std::size_t N, class Record, std::int32_t (*Fn)(Record*)>
const char* FixedBlock(const Block& in, int& result) {
    if (in.size() < N) return "block shorter than its fixed length";
    alignas(8) unsigned char block[N];
    std::memcpy(block, in.data(), N);
    result = Fn(reinterpret_cast<Record*>(block));
    return nullptr;
}

constexpr struct {
    zmut5api__BufferObjects code;
    WriteRun run;
} kWrites[] = {
    {exCBCNCT, CommonBufferWrite},
    {exTRU, FixedBlock<ZMUT5_PARAMETER_PAIR, const void, &ctru>},
    {exLPR, FixedBlock<sizeof(LatchParams), LatchParams, &lpr>},
    {exOLSR, FixedBlock<20, const void, &olsr>},
};

template <class Row, std::size_t N, class Code>
const Row* RowFor(const Row (&table)[N], Code code) {
    auto it = std::find_if(std::begin(table), std::end(table),
                           [&](const Row& r) { return r.code == code; });
    return it != std::end(table) ? it : nullptr;
}

Block Received(const ByteArray_* b) {
    if (b == nullptr || b->bytes == nullptr || b->length <= 0) return {};
    return Block(b->bytes, b->bytes + b->length);
}

}  // namespace

int TestService::readBuffer(LONG64 hndl, zmut5api__BufferObjects object, int param,
                            zmut5api__doreadBuffer& result) {
    if (const int ready = Ready(hndl); ready != SOAP_OK) return ready;
    const auto* row = RowFor(kReads, object);
    if (row == nullptr) return Refuse(kNotOffered);
    Block out;
    const char* refused = nullptr;
    {
        std::lock_guard<std::mutex> g(state_.device);
        refused = row->run(param, out);
    }
    if (refused != nullptr) return Refuse(refused);
    if (!Hold(out.size())) return Busy();
    result.result = Bytes(soap, out.data(), out.size());
    return Pad(result.result);
}

int TestService::rwBuffer(LONG64 hndl, zmut5api__rwBufferObjects object, ByteArray_* param,
                          zmut5api__dorwBuffer& result) {
    if (const int ready = Ready(hndl); ready != SOAP_OK) return ready;
    const auto* row = RowFor(kExchanges, object);
    if (row == nullptr) return Refuse(kNotOffered);
    Block out;
    const char* refused = nullptr;
    {
        std::lock_guard<std::mutex> g(state_.device);
        refused = row->run(Received(param), out);
    }
    if (refused != nullptr) return Refuse(refused);
    if (!Hold(out.size())) return Busy();
    result.result = Bytes(soap, out.data(), out.size());
    return Pad(result.result);
}

int TestService::writeBuffer(LONG64 hndl, zmut5api__BufferObjects function, ByteArray_* buffer,
                             int& result) {
    if (!KnownHandle(hndl)) return Refuse("unknown handle");
    if (function == exTXBF) return LoadTask(buffer, result);
    const auto* row = RowFor(kWrites, function);
    if (row == nullptr) return Refuse(kNotOffered);
    const char* refused = nullptr;
    {
        std::lock_guard<std::mutex> g(state_.device);
        refused = row->run(Received(buffer), result);
    }
    return refused != nullptr ? Refuse(refused) : SOAP_OK;
}

int TestService::LoadTask(const ByteArray_* buffer, int& result) {
    if (buffer == nullptr || buffer->length < 1 || buffer->bytes[buffer->length - 1] != '\0')
        return Refuse("file name without its NUL");
    int fd = -1;
    std::string path;
    if (!BeneathPath(reinterpret_cast<const char*>(buffer->bytes), fd, path)) {
        if (!MissingBeneath()) return Refuse("file not beneath the root");
        result = wire::kTransferNotFound;  // as the PCI library's txbf of a missing file
        return SOAP_OK;
    }
    {
        std::lock_guard<std::mutex> g(state_.device);
        result = txbf(path.c_str());
    }
    close(fd);
    return SOAP_OK;
}

// The filter of an axis: the six coefficients kp, ki, kd, kpl, kfca, kfcv in record order.
int TestService::uf(LONG64 hndl, int an, const zmut5api__FilterParams& filter,
                    zmut5api__NoResponse&) {
    if (const int ready = Ready(hndl); ready != SOAP_OK) return ready;
    ZmuAxisRecord r{};
    r.an = an;
    std::memcpy(&r.kp, &filter.kp, 6 * sizeof(double));
    std::lock_guard<std::mutex> g(state_.device);
    ::uf(&r);
    return SOAP_OK;
}

int TestService::rdf(LONG64 hndl, int an, zmut5api__dordf& result) {
    if (const int ready = Ready(hndl); ready != SOAP_OK) return ready;
    ZmuAxisRecord r{};
    r.an = an;
    {
        std::lock_guard<std::mutex> g(state_.device);
        ::rdf(&r);
    }
    std::memcpy(&result.result.kp, &r.kp, 6 * sizeof(double));
    return SOAP_OK;
}

int TestService::ssf(LONG64 hndl, int an, int command, double val, zmut5api__NoResponse&) {
    if (const int ready = Ready(hndl); ready != SOAP_OK) return ready;
    std::lock_guard<std::mutex> g(state_.device);
    ::ssf(an, command, val);
    return SOAP_OK;
}

}  // namespace zmu::zmut5x::testsrv
