// The command operations of the test service: each object code becomes the command that the PCI
// library's export of the same name sends, run by that export on the service's card.
#include "service.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "object_rows.h"
#include "proxy.h"
#include "zmu/wire/status.h"
#include "zmut5.h"

namespace zmu::zmut5x::testsrv {

namespace {

constexpr const char* kDevices[] = {"/dev/zmut5/c/0"};
// Axis numbers run from 0 to 25; the bound also sizes the record arrays that are indexed by axis
// number.
constexpr int kMaxAxes = 26;
constexpr int kVariables = 1000;  // CI and CD elements the single-element codes reach

// The Server fault of an open past the user's handles.
const std::string kHandlesFull = "the user holds as many remote handles as it may (" +
                                 std::to_string(HandleTable::kPerUser) + "); close one first";

// A command on one field of the axis record; the field by its offset (the record is packed to 4,
// so its doubles are reached by copying, never through a reference).
template <class Code, class Field>
struct RecordRow {
    Code code;
    std::int32_t (*run)(ZmuAxisRecord*);
    std::size_t offset;

    // The number of bytes copied follows from Field, so a row's Field must have the size of the
    // record field at its offset: 8 for the double tables, 4 for the integer ones.
    Field Get(const ZmuAxisRecord& r) const {
        Field v;
        std::memcpy(&v, reinterpret_cast<const char*>(&r) + offset, sizeof v);
        return v;
    }
    void Set(ZmuAxisRecord& r, Field v) const {
        std::memcpy(reinterpret_cast<char*>(&r) + offset, &v, sizeof v);
    }
};

// Each list macro applies this to its entries, so one entry ties together the code, the export and
// the record field. The leading :: picks the library's global function even where a class member
// has the same name.
#define ZMUT5X_RECORD_ROW(name, code, field) {code, &::name, offsetof(ZmuAxisRecord, field)},
constexpr RecordRow<zmut5api__DblObjects, double> kDoubleReads[] = {
    ZMUT5X_AXIS_DOUBLE_READS(ZMUT5X_RECORD_ROW)};
constexpr RecordRow<zmut5api__DblObjects, double> kDoubleWrites[] = {
    ZMUT5X_AXIS_DOUBLE_WRITES(ZMUT5X_RECORD_ROW)};
constexpr RecordRow<zmut5api__IntObjects, std::int32_t> kIntReads[] = {
    ZMUT5X_AXIS_INT_READS(ZMUT5X_RECORD_ROW)};
constexpr RecordRow<zmut5api__IntObjects, std::int32_t> kIntWrites[] = {
    ZMUT5X_AXIS_INT_WRITES(ZMUT5X_RECORD_ROW)};
#undef ZMUT5X_RECORD_ROW

template <class Code, class Fn>
struct CodeRow {
    Code code;
    Fn run;
};
#define ZMUT5X_CODE_ROW(name, code) {code, &::name},
constexpr CodeRow<zmut5api__BitObjects, std::int32_t (*)(std::int32_t, std::int32_t)> kBitReads[] =
    {ZMUT5X_BIT_READS(ZMUT5X_CODE_ROW)};
constexpr CodeRow<zmut5api__AsObjects, std::int32_t (*)(std::int32_t*)> kAxisSets[] = {
    ZMUT5X_AXIS_SET_COMMANDS(ZMUT5X_CODE_ROW)};
constexpr CodeRow<zmut5api__AsBufferObjects, std::int32_t (*)(std::int32_t*, ZmuAxisRecord*)>
    kTargets[] = {ZMUT5X_AXIS_SET_TARGETS(ZMUT5X_CODE_ROW)};
// These commands take one argument, for which wrintobject passes the value and not the axis
// number.
constexpr CodeRow<zmut5api__IntObjects, std::int32_t (*)(std::int32_t)> kValueCommands[] = {
    ZMUT5X_TASK_COMMANDS(ZMUT5X_CODE_ROW)};
constexpr CodeRow<zmut5api__IntObjects, std::int32_t (*)()> kValueReads[] = {
    ZMUT5X_VALUE_READS(ZMUT5X_CODE_ROW)};

// The value commands by argument, whatever shape the PCI export of the name has.
template <auto Fn>
void DoubleRead(int an, double& v) {
    Fn(an, &v);
}
template <auto Fn>
void DoubleWrite(int an, double v) {
    // The shape is chosen at compile time: an export that accepts a double pointer gets the
    // address of the local copy, the others get the value itself.
    if constexpr (std::is_invocable_v<decltype(Fn), std::int32_t, double*>)
        Fn(an, &v);
    else
        Fn(an, v);
}
template <auto Fn>
void PointerRead(int, int& v) {
    Fn(&v);
}
template <auto Fn>
void TaskPointerRead(int an, int& v) {
    Fn(an, &v);
}

// The list entries carry a third item, outcome, that the rows do not use; the macro has to accept
// it all the same.
#define ZMUT5X_DOUBLE_READ_ROW(name, code, outcome) {code, &DoubleRead<&::name>},
#define ZMUT5X_DOUBLE_WRITE_ROW(name, code, outcome) {code, &DoubleWrite<&::name>},
#define ZMUT5X_ZERO_POINT_ROW(name, code) {code, &DoubleWrite<&::name>},
#define ZMUT5X_POINTER_READ_ROW(name, code, outcome) {code, &PointerRead<&::name>},
#define ZMUT5X_TASK_POINTER_READ_ROW(name, code, outcome) {code, &TaskPointerRead<&::name>},
constexpr CodeRow<zmut5api__DblObjects, void (*)(int, double&)> kDoubleValueReads[] = {
    ZMUT5X_AXIS_DOUBLE_VALUE_READS(ZMUT5X_DOUBLE_READ_ROW)};
// Two lists are joined in one table. The zero-point entries have no outcome item, hence their own
// row macro.
constexpr CodeRow<zmut5api__DblObjects, void (*)(int, double)> kDoubleValueWrites[] = {
    ZMUT5X_AXIS_DOUBLE_VALUE_WRITES(ZMUT5X_DOUBLE_WRITE_ROW)
        ZMUT5X_ZERO_POINTS(ZMUT5X_ZERO_POINT_ROW)};
constexpr CodeRow<zmut5api__IntObjects, void (*)(int, int&)> kPointerReads[] = {
    ZMUT5X_POINTER_INT_READS(ZMUT5X_POINTER_READ_ROW)
        ZMUT5X_TASK_POINTER_INT_READS(ZMUT5X_TASK_POINTER_READ_ROW)};
constexpr CodeRow<zmut5api__IntObjects, std::int32_t (*)(std::int32_t)> kPointerWrites[] = {
    ZMUT5X_POINTER_INT_WRITES(ZMUT5X_CODE_ROW)};
#undef ZMUT5X_DOUBLE_READ_ROW
#undef ZMUT5X_DOUBLE_WRITE_ROW
#undef ZMUT5X_ZERO_POINT_ROW
#undef ZMUT5X_POINTER_READ_ROW
#undef ZMUT5X_TASK_POINTER_READ_ROW
#undef ZMUT5X_CODE_ROW

// The first row of `table` for `code`; null when there is none.
template <class Row, std::size_t N, class Code>
const Row* RowOf(const Row (&table)[N], Code code) {
    auto it = std::find_if(std::begin(table), std::end(table),
                           [&](const Row& r) { return r.code == code; });
    return it != std::end(table) ? it : nullptr;
}

// The caller's axis list as the PCI library takes it: count word, then the axes; false when the
// count or an axis is out of range.
bool AxisList(const IntegerArray_* asx, std::vector<std::int32_t>& list) {
    const int count = asx != nullptr ? asx->count : 0;
    // The count comes from the request, so it is bounded before it steers the loop; a positive
    // count without items is refused as well.
    if (count < 0 || count > kMaxAxes || (count > 0 && asx->items == nullptr)) return false;
    // This makes one element whose value is count, not count elements.
    list.assign(1, count);
    for (int i = 0; i < count; ++i) {
        if (asx->items[i] < 0 || asx->items[i] >= kMaxAxes) return false;
        list.push_back(asx->items[i]);
    }
    return true;
}

}  // namespace

// Copies the data into memory owned by the soap context, so the caller does not free it. An empty
// input still gets one byte, which keeps a non-null pointer as the sign of success; on failure the
// pointer is null and the length 0.
ByteArray_ Bytes(struct soap* soap, const void* data, std::size_t n) {
    ByteArray_ b{};
    b.bytes = static_cast<unsigned char*>(soap_malloc(soap, n > 0 ? n : 1));
    if (b.bytes != nullptr) {
        if (n > 0) std::memcpy(b.bytes, data, n);
        b.length = static_cast<int>(n);
    }
    return b;
}

bool KnownDevice(const char* name) {
    return name != nullptr && std::any_of(std::begin(kDevices), std::end(kDevices),
                                          [&](const char* d) { return std::strcmp(d, name) == 0; });
}

// Runs one request in a fixed order: name it for the log and the hook lookup, count it on the
// device, apply the hook, then hand it to the generated dispatch. A hook status other than SOAP_OK
// ends the request before any operation runs.
int TestService::dispatch(struct soap* s) {
    hook_ = Hook{};
    if (state_.request_log != nullptr || state_.hooks != nullptr) {
        // The tag is needed before the generated dispatch has run, so its initialisation is done
        // here first. The element is only peeked at and remains for that dispatch to read.
        zmut5XapiService_init(s->imode, s->omode);
        (void)soap_peek_element(s);
        if (state_.request_log != nullptr) {
            // The lock keeps lines of different connections apart, and the flush puts a line out
            // before its operation starts.
            std::lock_guard<std::mutex> g(state_.request_log_lock);
            std::fprintf(state_.request_log, "%s\n", s->tag);
            std::fflush(state_.request_log);
        }
        hook_ = FindHook(state_.hooks, s->tag);
    }
    // Every request is the service's one device's (the device table has one name). A request
    // leaves the count when its answer starts, so a client that sends its next request only after
    // the answer never overlaps with itself.
    state_.overlap.Enter(0);
    in_device_ = true;
    // For a hook that answers by itself the request leaves the count before ApplyHook runs. Other
    // hooks are applied while the request is still counted.
    if (AnswersItself(hook_)) {
        LeaveDevice();
        return ApplyHook(s, hook_);
    }
    int status = ApplyHook(s, hook_);
    if (status == SOAP_OK) status = Carry(s);
    LeaveDevice();
    return status;
}

// The status starts as SOAP_EOM so that a bad_alloc thrown out of an operation leaves it in place.
// That case and gSOAP's own failed allocation then take the same path below.
int TestService::Carry(struct soap* s) {
    int status = SOAP_EOM;
    try {
        status = zmut5XapiService::dispatch(s);
    } catch (const std::bad_alloc&) {
        s->error = SOAP_EOM;
    }
    // Reading the request took more than the request budget gives: the budget's status.
    if (refused_ != 0) return RefuseHead(refused_);
    // Memory that could not be had ends this request and its connection (reset), with no
    // answer: writing a fault would need memory too.
    if (status != SOAP_EOM && s->error != SOAP_EOM) return status;
    Abandon();
    // For SOAP_STOP gSOAP closes the connection without sending a fault, which any other error
    // code would bring.
    return s->error = SOAP_STOP;
}

// The flag makes a repeated call harmless: the count is lowered once per request, however often
// this runs.
void TestService::LeaveDevice() {
    if (in_device_) state_.overlap.Leave(0);
    in_device_ = false;
}

const char* const* DeviceNames() {
    return kDevices;
}

// The lookup takes the peer's user number along with the handle, as Open and Close do, so handles
// go by user and not by connection.
bool TestService::KnownHandle(LONG64 hndl) {
    return state_.handles.Use(hndl, peer_.user);
}

// The common gate of the object and axis-set operations. InitZmuSystem, BootFile and
// ZmuT5CheckOSRunning test the handle alone, so they can be called while the controller is not yet
// initialised.
int TestService::Ready(LONG64 hndl) {
    if (!KnownHandle(hndl)) return Refuse("unknown handle");
    if (!state_.initialised.load())
        return soap_receiverfault("the controller is not initialised (InitZmuSystem)", nullptr);
    return SOAP_OK;
}

// The library takes a path, not a descriptor, so it is given one that names the file already open:
// descriptor 12 becomes /proc/self/fd/12. The client's name is thus not resolved a second time.
// After true the caller must close fd, but not before the library has finished with the path;
// after false there is nothing to close.
bool TestService::BeneathPath(const char* name, int& fd, std::string& path) {
    fd = OpenBeneath(state_.root_fd, name, O_RDONLY);
    if (fd < 0) return false;
    path = "/proc/self/fd/" + std::to_string(fd);
    return true;
}

int TestService::ZmuT5Open(char* DeviceFileName, zmut5api__doZmut5OpenResult& result) {
    // The answer is preset to failure, handle 0 and result 1, so an unknown device returns it as
    // an ordinary reply and not as a fault.
    result.result.hndl = 0;
    result.result.result = 1;
    if (!KnownDevice(DeviceFileName)) return SOAP_OK;
    result.result.hndl = state_.handles.Open(peer_.user);
    // Handle 0 stands for no handle, which happens when the user holds as many as allowed; unlike
    // an unknown device, this is answered with a fault.
    if (result.result.hndl == 0)
        return soap_receiverfault(soap_strdup(soap, kHandlesFull.c_str()), nullptr);
    result.result.result = 0;
    return SOAP_OK;
}

int TestService::ZmuT5Close(LONG64 hndl, int& result) {
    // A handle that cannot be closed for this user gives result 1, not a fault.
    result = state_.handles.Close(hndl, peer_.user) ? 0 : 1;
    return SOAP_OK;
}

int TestService::InitZmuSystem(LONG64 hndl, char* SystemFileName,
                               zmut5api__doInitZmuSystemResponse& result) {
    if (!KnownHandle(hndl)) return Refuse("unknown handle");
    int fd = -1;
    std::string path;
    if (!BeneathPath(SystemFileName, fd, path)) {
        // Two failures are kept apart: a missing file is a normal answer carrying the library's
        // status, while any other failed open is a fault.
        if (!MissingBeneath()) return Refuse("system-data file not beneath the root");
        result.result.result = wire::kTransferNotFound;  // as the PCI library's download of it
        return SOAP_OK;
    }
    ZmuAxisRecord records[kMaxAxes]{};
    ZmuOsInfo info{};
    std::int32_t model = 0;
    std::int32_t status = 0;
    {
        // The lock covers the library call and the flag but not the building of the answer, so
        // other requests wait for the device only.
        std::lock_guard<std::mutex> g(state_.device);
        status = InitZmuSystem3(records, &info, 0, path.c_str(), &model);
        if (status == 0) state_.initialised.store(true);
    }
    // The path leads through this descriptor, so it has to stay open until the library call has
    // returned.
    close(fd);
    auto& r = result.result;
    r.result = status;
    r.BoardType = model;
    r.rosi.NumberAxis = info.axes;
    r.rosi.SysFileLoaded = info.sysdata_loaded;
    // The revision is a fixed-size array; ending it by force keeps soap_strdup within its bounds
    // even when it is filled to the last byte.
    info.revision[sizeof info.revision - 1] = '\0';
    r.rosi.revision = soap_strdup(soap, info.revision);
    // The axis count is the library's, while records has 26 elements: 30 would become 26 and -1
    // would become 0.
    const int n = std::clamp<int>(info.axes, 0, kMaxAxes);
    r.tsrp.items = soap_new_zmut5api__TSRPX(soap, n > 0 ? n : 1);
    // With no memory for the items the count is 0, and the copy loop does not run.
    r.tsrp.count = r.tsrp.items != nullptr ? n : 0;
    for (int i = 0; i < r.tsrp.count; ++i) {
        // The size pins the layout that the block copies rely on: 24 doubles (192 bytes) and 11
        // integers (44 bytes) leave 4 bytes for the axis number, 240 in all. Adding or moving a
        // field means revising both copies.
        static_assert(sizeof(ZmuAxisRecord) == 240);
        zmut5api__TSRPX& t = r.tsrp.items[i];
        const ZmuAxisRecord& a = records[i];
        t.an = a.an;
        std::memcpy(&t.kp, &a.kp, 24 * sizeof(double));          // kp .. gf in field order
        std::memcpy(&t.mcp, &a.mcp, 11 * sizeof(std::int32_t));  // mcp .. scratch_3
    }
    return SOAP_OK;
}

// Tries the record table first, then the value table, then the codes handled one by one; a code
// that matches nowhere is refused. The device lock is held until return, so library calls of
// different connections do not overlap.
int TestService::rddblobject(LONG64 hndl, zmut5api__DblObjects object, int an, double& val) {
    if (const int ready = Ready(hndl); ready != SOAP_OK) return ready;
    std::lock_guard<std::mutex> g(state_.device);
    if (const auto* row = RowOf(kDoubleReads, object)) {
        // The record goes in zeroed except for the axis number, which tells the export where to
        // read; the export fills the field that Get then copies out.
        ZmuAxisRecord r{};
        r.an = an;
        row->run(&r);
        val = row->Get(r);
        return SOAP_OK;
    }
    if (const auto* row = RowOf(kDoubleValueReads, object)) {
        row->run(an, val);
        return SOAP_OK;
    }
    if (object == exTROVR) {
        rdtrovr(&val);
        return SOAP_OK;
    }
    if (object == exCDSingle) {
        // For this code the number is a variable index from 0 to 999, not an axis.
        if (an < 0 || an >= kVariables) return Refuse("variable index out of range");
        // The whole area: an index of 100 or 1000 is the library's form of a block read.
        std::array<double, kVariables> values{};
        // Any result but 1 is answered with a fault, so the zeros of the unfilled array are not
        // passed off as values.
        if (rdcd(kVariables, values.data()) != 1)
            return soap_receiverfault("CD variables not read", nullptr);
        val = values[an];
        return SOAP_OK;
    }
    return Refuse(kNotOffered);
}

// The write counterpart of rddblobject, with the same lookup order. For a record row the value
// must be set before the export runs, since the export takes it from the record.
int TestService::wrdblobject(LONG64 hndl, zmut5api__DblObjects object, int an, double val,
                             zmut5api__NoResponse&) {
    if (const int ready = Ready(hndl); ready != SOAP_OK) return ready;
    std::lock_guard<std::mutex> g(state_.device);
    if (const auto* row = RowOf(kDoubleWrites, object)) {
        ZmuAxisRecord r{};
        r.an = an;
        row->Set(r, val);
        row->run(&r);
        return SOAP_OK;
    }
    if (const auto* row = RowOf(kDoubleValueWrites, object)) {
        row->run(an, val);
        return SOAP_OK;
    }
    if (object == exTROVR) {
        wrtrovr(&val);
        return SOAP_OK;
    }
    if (object == exCDSingle) {
        if (an < 0 || an >= kVariables) return Refuse("variable index out of range");
        std::array<double, kVariables> values{};
        values[an] = val;
        wrcd(an, values.data());
        return SOAP_OK;
    }
    return Refuse(kNotOffered);
}

int TestService::rdintobject(LONG64 hndl, zmut5api__IntObjects object, int an, int& val) {
    if (const int ready = Ready(hndl); ready != SOAP_OK) return ready;
    std::lock_guard<std::mutex> g(state_.device);
    if (const auto* row = RowOf(kIntReads, object)) {
        ZmuAxisRecord r{};
        r.an = an;
        row->run(&r);
        val = row->Get(r);
        return SOAP_OK;
    }
    // These exports take no argument and return the value itself, so the axis number has no
    // effect.
    if (const auto* row = RowOf(kValueReads, object)) {
        val = row->run();
        return SOAP_OK;
    }
    if (const auto* row = RowOf(kPointerReads, object)) {
        row->run(an, val);
        return SOAP_OK;
    }
    // Follows the CD read in rddblobject: the whole area is fetched and one element picked from
    // it.
    if (object == exCISingle) {
        if (an < 0 || an >= kVariables) return Refuse("variable index out of range");
        std::array<std::int32_t, kVariables> values{};
        if (rdci(kVariables, values.data()) != 1)
            return soap_receiverfault("CI variables not read", nullptr);
        val = values[an];
        return SOAP_OK;
    }
    return Refuse(kNotOffered);
}

int TestService::wrintobject(LONG64 hndl, zmut5api__IntObjects object, int an, int val,
                             zmut5api__NoResponse&) {
    if (const int ready = Ready(hndl); ready != SOAP_OK) return ready;
    std::lock_guard<std::mutex> g(state_.device);
    if (const auto* row = RowOf(kIntWrites, object)) {
        ZmuAxisRecord r{};
        r.an = an;
        row->Set(r, val);
        row->run(&r);
        return SOAP_OK;
    }
    // Here and in the pointer writes the value is the export's single argument; the axis number is
    // not used.
    if (const auto* row = RowOf(kValueCommands, object)) {
        row->run(val);
        return SOAP_OK;
    }
    if (const auto* row = RowOf(kPointerWrites, object)) {
        row->run(val);
        return SOAP_OK;
    }
    // This code is a command without arguments: both the axis number and the value are ignored.
    if (object == exRS) {
        rs();
        return SOAP_OK;
    }
    if (object == exLPS) {
        lps(an, val);
        return SOAP_OK;
    }
    if (object == exCISingle) {
        if (an < 0 || an >= kVariables) return Refuse("variable index out of range");
        std::array<std::int32_t, kVariables> values{};
        values[an] = val;
        wrci(an, values.data());
        return SOAP_OK;
    }
    return Refuse(kNotOffered);
}

int TestService::rdbitobject(LONG64 hndl, zmut5api__BitObjects object, int an, int bitnr,
                             int& val) {
    if (const int ready = Ready(hndl); ready != SOAP_OK) return ready;
    // The code is looked up before the lock is taken, so one that is not offered is refused
    // without waiting for the device.
    const auto* row = RowOf(kBitReads, object);
    if (row == nullptr) return Refuse(kNotOffered);
    std::lock_guard<std::mutex> g(state_.device);
    val = row->run(an, bitnr);
    return SOAP_OK;
}

int TestService::wrbitobject(LONG64 hndl, zmut5api__BitObjects object, int an, int bitnr, int val,
                             zmut5api__NoResponse&) {
    if (const int ready = Ready(hndl); ready != SOAP_OK) return ready;
    // One bit code can be written, so a comparison takes the place of a table.
    if (object != exDIGOB) return Refuse(kNotOffered);
    std::lock_guard<std::mutex> g(state_.device);
    wrdigob(an, bitnr, val);
    return SOAP_OK;
}

int TestService::fAs(LONG64 hndl, zmut5api__AsObjects function, IntegerArray_* asx,
                     zmut5api__NoResponse&) {
    if (const int ready = Ready(hndl); ready != SOAP_OK) return ready;
    const auto* row = RowOf(kAxisSets, function);
    if (row == nullptr) return Refuse(kNotOffered);
    std::vector<std::int32_t> list;
    // The list is checked in full before the device is touched, so a single bad axis means that
    // the command runs for none of them.
    if (!AxisList(asx, list)) return Refuse("axis list out of range");
    std::lock_guard<std::mutex> g(state_.device);
    row->run(list.data());
    return SOAP_OK;
}

// The buffer holds one 8-byte target position per listed axis, in the order of the list.
int TestService::fAsBuffer(LONG64 hndl, zmut5api__AsBufferObjects function, IntegerArray_* asx,
                           ByteArray_* buffer, zmut5api__NoResponse&) {
    if (const int ready = Ready(hndl); ready != SOAP_OK) return ready;
    const auto* row = RowOf(kTargets, function);
    if (row == nullptr) return Refuse(kNotOffered);
    std::vector<std::int32_t> list;
    if (!AxisList(asx, list)) return Refuse("axis list out of range");
    // The first element is the count word. AxisList puts it there even for an empty list, so the
    // subtraction cannot wrap.
    const std::size_t count = list.size() - 1;
    // Three axes need 24 bytes; bytes beyond that are ignored. The sign is checked first because a
    // negative length would turn into a huge unsigned one.
    if (buffer == nullptr || buffer->length < 0 ||
        static_cast<std::size_t>(buffer->length) < 8 * count)
        return Refuse("fewer target bytes than listed axes");
    ZmuAxisRecord records[kMaxAxes]{};
    for (std::size_t i = 0; i < count; ++i) {
        // Records are placed by axis number, not by list position: for axes 4 and 1 the first 8
        // bytes go to records[4] and the next 8 to records[1]. AxisList has kept each number below
        // 26. An axis listed twice ends up with its later target.
        ZmuAxisRecord& r = records[list[i + 1]];
        r.an = list[i + 1];
        // Copied as bytes because neither the packed record nor the buffer guarantees the
        // alignment of a double.
        std::memcpy(&r.tp, buffer->bytes + 8 * i, 8);
    }
    std::lock_guard<std::mutex> g(state_.device);
    row->run(list.data(), records);
    return SOAP_OK;
}

int TestService::ZmuT5CheckOSRunning(LONG64 hndl, double TimeoutSeconds, int& result) {
    if (!KnownHandle(hndl)) return Refuse("unknown handle");
    std::lock_guard<std::mutex> g(state_.device);
    result = zrMXI_CheckZrMosRunning(0, TimeoutSeconds);  // the service's one card is the first
    return SOAP_OK;
}

int TestService::BootFile(LONG64 hndl, char* BootFileName, int& result) {
    if (!KnownHandle(hndl)) return Refuse("unknown handle");
    int fd = -1;
    std::string path;
    if (!BeneathPath(BootFileName, fd, path)) {
        if (!MissingBeneath()) return Refuse("boot file not beneath the root");
        result = wire::kBootFileNotOpened;  // the boot's own status; the card is left alone
        return SOAP_OK;
    }
    {
        std::lock_guard<std::mutex> g(state_.device);
        // The :: is needed: inside this member the bare name would find the member itself and not
        // the library's function.
        result = ::BootFile(path.c_str());
    }
    close(fd);
    return SOAP_OK;
}

}  // namespace zmu::zmut5x::testsrv
