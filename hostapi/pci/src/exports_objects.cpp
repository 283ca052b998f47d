// The object interface (2100 to 2106) and what is built on it: loading electronic cam tables and
// reading the scanner's recorded data, both through application window 0 at the addresses the
// controller reports through the object interface.
//
// An access whose type contradicts the call, or a buffer beyond the limits, is refused (16)
// without touching the mailbox. Window addresses from the controller are masked with the card's
// DPRAM mask and bounded by the window before a byte is copied; a scanner copy is also bounded
// by the caller's maximum.
#include <cstddef>
#include <cstring>

#include "commands.h"
#include "zmu/wire/commands.h"
#include "zmu/wire/motionvalue.h"
#include "zmu/wire/objdesc.h"
#include "zmu/wire/status.h"
#include "zmut5.h"

using namespace zmu::zmut5;
namespace wire = zmu::wire;
namespace cmd = zmu::wire::cmd;

namespace {

static_assert(sizeof(::ATDescriptor) == sizeof(wire::ATDescriptor));
static_assert(offsetof(::ATDescriptor, SI) == offsetof(wire::ATDescriptor, SI));

constexpr std::int32_t kRefused = 16;          // access type or length contradicts the call
constexpr std::int32_t kWriteTimedOut = 256;   // a write whose wait timed out
constexpr std::int32_t kBufferReadFailed = 1;  // rdOptionBuf after a failed wait
constexpr std::int32_t kDataTypeInt64 = 9;
constexpr std::int32_t kDataTypeInt = 3;  // of the cam and scanner descriptors

enum class Access { read, write };

bool Contradicts(const ::ATDescriptor& d, Access access) {
    return access == Access::write ? d.AT == wire::kAtRead : d.AT == wire::kAtWrite;
}

// What a timed-out wait of an access gives: its status, or 256 for the writes that report it
// (the card then polls again).
enum class TimeOut { status, report };

// After the command: the handle word back into the caller's descriptor, then the answer. A
// failed wait returns its status, or as `timeout` says.
std::int32_t Answer(CardRef card, Transaction& t, std::int32_t wait, ::ATDescriptor* d,
                    TimeOut timeout) {
    std::int32_t handle = 0, answer = 0;
    if (wait == 0 && t.Get(handle) && t.Get(answer)) {
        d->handle = handle;
        return answer;
    }
    if (timeout == TimeOut::report && wait == wire::kMailboxResultTimeout) {
        if (const auto c = CardAt(card.index)) c->link().ClearFatalAccessErrors();
        return kWriteTimedOut;
    }
    return wait != 0 ? wait : kStatusRefused;
}

// The integer accesses: the value after the descriptor (write) or between handle and answer
// (read; 8 bytes for data type 9), cleared after a failed read.
std::int32_t IntAccess(CardRef card, ::ATDescriptor* d, std::int32_t* value, Access access) {
    if (d == nullptr || value == nullptr) return kStatusRefused;
    if (Contradicts(*d, access)) return kRefused;
    Transaction t(card);
    t.PutBlock(d, sizeof *d, 4);
    if (access == Access::write) {
        t.Put(*value);
        return Answer(card, t, t.Send(SendKind::W, cmd::wrOptionInt), d, TimeOut::report);
    }
    const std::size_t bytes = d->DT == kDataTypeInt64 ? 8 : 4;
    const std::int32_t wait = t.Send(SendKind::W, cmd::rdOptionInt);
    std::int32_t handle = 0, answer = 0;
    std::byte v[8] = {};
    if (wait == 0 && t.Get(handle) && t.GetBlock(v, bytes, 4) && t.Get(answer)) {
        d->handle = handle;
        std::memcpy(value, v, bytes);
        return answer;
    }
    std::memset(value, 0, bytes);
    return wait != 0 ? wait : kStatusRefused;
}

std::int32_t DoubleAccess(CardRef card, ::ATDescriptor* d, double* value, Access access) {
    if (d == nullptr || value == nullptr) return kStatusRefused;
    if (Contradicts(*d, access)) return kRefused;
    Transaction t(card);
    t.PutBlock(d, sizeof *d, 4);
    if (access == Access::write) {
        t.Put(*value);
        return Answer(card, t, t.Send(SendKind::W, cmd::wrOptionDbl), d, TimeOut::status);
    }
    const std::int32_t wait = t.Send(SendKind::W, cmd::rdOptionDbl);
    std::int32_t handle = 0, answer = 0;
    double v = 0;
    if (wait == 0 && t.Get(handle) && t.Get(v) && t.Get(answer)) {
        d->handle = handle;
        *value = v;
        return answer;
    }
    *value = 0.0;
    return wait != 0 ? wait : kStatusRefused;
}

bool Done(std::int32_t answer) {
    return answer == wire::kObjDone;
}

// ---- Cam tables and scanner reads ---------------------------------------------------------------

::ATDescriptor Descriptor(Access access, std::int32_t object, std::int32_t device,
                          std::int32_t index, std::int32_t subindex) {
    return {0,
            access == Access::read ? wire::kAtRead : wire::kAtWrite,
            kDataTypeInt,
            object,
            device,
            index,
            subindex};
}

// One integer of an object: the answer; `value` 0 after a failed read.
std::int32_t ObjectRead(CardRef card, std::int32_t object, std::int32_t device, std::int32_t index,
                        std::int32_t subindex, std::int32_t& value) {
    ::ATDescriptor d = Descriptor(Access::read, object, device, index, subindex);
    value = 0;
    return IntAccess(card, &d, &value, Access::read);
}

std::int32_t ObjectWrite(CardRef card, std::int32_t object, std::int32_t device, std::int32_t index,
                         std::int32_t subindex, std::int32_t value) {
    ::ATDescriptor d = Descriptor(Access::write, object, device, index, subindex);
    return IntAccess(card, &d, &value, Access::write);
}

// Sub-indices of the cam object (device 1, index: the cam number).
constexpr std::int32_t kCamDevice = 1;
constexpr std::int32_t kCamState = 10, kCamCapacity = 3, kCamAddress = 20, kCamCommit = 21;
// Indices of the scanner object (device 0, sub-index 0).
constexpr std::int32_t kScannerDevice = 0;
constexpr std::int32_t kScannerStatus = 4, kScannerSize = 5, kScannerFree = 10;
constexpr std::int32_t kScannerRead = 20, kScannerEnd = 21, kScannerTaken = 22;

// Result codes of the cam table loads.
enum : std::int32_t {
    kCamLoaded = 0,
    kCamBadState = 1,
    kCamTooSmall = 2,
    kCamNoWindow = 3,
    kCamNoAddress = 4,
    kCamBeyondWindow = 5,
    kCamNotCommitted = 6,
    kCamBadLength = 7,
};

// True when every value of the table (pairs of doubles, or of floats for 8-byte entries) is a
// motion value the controller takes; a table with one that is not is neither copied nor
// committed, so the cam keeps the table it had.
bool UsableTable(const void* table, std::int32_t length, std::int32_t entry_bytes) {
    const auto* bytes = static_cast<const std::byte*>(table);
    const std::size_t value_bytes = static_cast<std::size_t>(entry_bytes) / 2;
    for (std::size_t at = 0; at + value_bytes <= static_cast<std::size_t>(length);
         at += value_bytes) {
        double v = 0;
        if (value_bytes == sizeof(double)) {
            std::memcpy(&v, bytes + at, sizeof v);
        } else {
            float f = 0;
            std::memcpy(&f, bytes + at, sizeof f);
            v = f;
        }
        if (!wire::UsableMotionValue(v)) return false;
    }
    return true;
}

std::int32_t CamTable(CardRef card, const void* table, std::int32_t length, std::int32_t cam,
                      std::int32_t entry_bytes, std::int32_t state) {
    if (length % entry_bytes != 0) return kCamBadLength;
    std::int32_t flags = 0, capacity = 0, address = 0;
    if (!Done(ObjectRead(card, wire::kBnElCam, kCamDevice, cam, kCamState, flags)) ||
        (flags & 0x11) != state)
        return kCamBadState;
    const std::int32_t entries = length / entry_bytes;
    if (!Done(ObjectRead(card, wire::kBnElCam, kCamDevice, cam, kCamCapacity, capacity)) ||
        length < 2 || capacity < entries)
        return kCamTooSmall;
    const AppWindow w = AppWindowOf(card);
    if (!w) return kCamNoWindow;
    // A failed read names no table.
    if (!Done(ObjectRead(card, wire::kBnElCam, kCamDevice, cam, kCamAddress, address)))
        return kCamNoAddress;
    const WindowRange r = PlaceInWindow(w, static_cast<std::uint32_t>(address), length);
    if (r.place == WindowPlace::zero) return kCamNoAddress;
    if (r.place == WindowPlace::beyond || table == nullptr) return kCamBeyondWindow;
    if (!UsableTable(table, length, entry_bytes)) return kCamNotCommitted;
    std::memcpy(w.ram.data() + r.offset, table, static_cast<std::size_t>(length));
    return Done(ObjectWrite(card, wire::kBnElCam, kCamDevice, cam, kCamCommit, entries))
               ? kCamLoaded
               : kCamNotCommitted;
}

std::int32_t ScannerValue(CardRef card, std::int32_t index) {
    std::int32_t value = 0;
    const std::int32_t answer = ObjectRead(card, wire::kBnScanner, kScannerDevice, index, 0, value);
    // A busy scanner (answer 2) read nothing.
    return answer == wire::kObjDone ? value : 0;
}

// Where `length` bytes from the scanner's read address lie in the window; -2 no address, -1
// beyond the window.
std::int64_t ScannerOffset(const AppWindow& w, std::int32_t address, std::int64_t length) {
    const WindowRange r = PlaceInWindow(w, static_cast<std::uint32_t>(address), length);
    if (r.place == WindowPlace::zero) return -2;
    if (r.place == WindowPlace::beyond) return -1;
    return static_cast<std::int64_t>(r.offset);
}

// Copies `n` bytes of the ring from `offset` to the destination and reports them taken.
void TakeScannerData(CardRef card, const AppWindow& w, std::size_t offset, std::byte* destination,
                     std::int32_t n) {
    std::memcpy(destination, w.ram.data() + offset, static_cast<std::size_t>(n));
    ObjectWrite(card, wire::kBnScanner, kScannerDevice, kScannerTaken, 0, n);
}

}  // namespace

// ---- Object interface -------------------------------------------------------------------------

int32_t api::freeOptionHandle(CardRef card, int32_t* handle) {
    if (handle == nullptr) return kStatusRefused;
    Transaction t(card);
    t.PutBlock(handle, sizeof *handle, 4);
    const std::int32_t wait = t.Send(SendKind::W, cmd::freeOptionHandle);
    std::int32_t h = 0, answer = 0;
    if (wait == 0 && t.Get(h) && t.Get(answer)) {
        *handle = h;
        return answer;
    }
    return wait != 0 ? wait : kStatusRefused;
}

int32_t api::wrOptionInt(CardRef card, ATDescriptor* d, int32_t* value) {
    return IntAccess(card, d, value, Access::write);
}
int32_t api::rdOptionInt(CardRef card, ATDescriptor* d, int32_t* value) {
    return IntAccess(card, d, value, Access::read);
}
int32_t api::wrOptionDbl(CardRef card, ATDescriptor* d, double* value) {
    return DoubleAccess(card, d, value, Access::write);
}
int32_t api::rdOptionDbl(CardRef card, ATDescriptor* d, double* value) {
    return DoubleAccess(card, d, value, Access::read);
}

int32_t api::wrOptionBuf(CardRef card, ATDescriptor* d, const void* data) {
    if (d == nullptr) return kStatusRefused;
    const std::int32_t length = d->SI;
    if (Contradicts(*d, Access::write) || length < 0 || length > ZMUT5_OPTION_WRITE_MAX)
        return kRefused;
    if (length > 0 && data == nullptr) return kStatusRefused;
    Transaction t(card);
    t.PutBlock(d, sizeof *d, 4);
    t.PutBlock(data, static_cast<std::size_t>(length), 1);
    return Answer(card, t, t.Send(SendKind::W, cmd::wrOptionBuf), d, TimeOut::report);
}

int32_t api::rdOptionBuf(CardRef card, ATDescriptor* d, void* data) {
    if (d == nullptr) return kStatusRefused;
    const std::int32_t length = d->SI;
    if (Contradicts(*d, Access::read) || length < 0 || length > ZMUT5_OPTION_READ_MAX)
        return kRefused;
    if (length > 0 && data == nullptr) return kStatusRefused;
    Transaction t(card);
    t.PutBlock(d, sizeof *d, 4);
    const std::int32_t wait = t.Send(SendKind::W, cmd::rdOptionBuf);
    std::int32_t handle = 0, answer = 0;
    if (wait != 0 || !t.Get(handle) || !t.Get(answer)) return kBufferReadFailed;
    d->handle = handle;
    if (Done(answer) && !t.GetBlock(data, static_cast<std::size_t>(length), 1))
        return kBufferReadFailed;
    return answer;
}

// ---- Cam tables -------------------------------------------------------------------------------

int32_t api::wrElCamTable32(CardRef card, const void* table, int32_t length, int32_t cam) {
    return CamTable(card, table, length, cam, 8, 0x10);
}

int32_t api::wrElCamTable64(CardRef card, const void* table, int32_t length, int32_t cam) {
    return CamTable(card, table, length, cam, 16, 0);
}

// ---- Scanner reads ----------------------------------------------------------------------------

int32_t api::rdScannerStatus(CardRef card) {
    return ScannerValue(card, kScannerStatus);
}
int32_t api::rdScannerBufferSize(CardRef card) {
    return ScannerValue(card, kScannerSize);
}
int32_t api::rdScannerLsm(CardRef card) {
    return ScannerValue(card, kScannerFree);
}

int32_t api::rdScannerBuffer(CardRef card, void* destination, int32_t maximum) {
    if (destination == nullptr || maximum <= 0) return 0;
    const std::int64_t used =
        std::int64_t{ScannerValue(card, kScannerSize)} - ScannerValue(card, kScannerFree);
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(used, maximum));
    if (n <= 0) return 0;
    const AppWindow w = AppWindowOf(card);
    if (!w) return -1;
    const std::int32_t address = ScannerValue(card, kScannerRead);
    const std::int64_t read = ScannerOffset(w, address, 0);
    if (read < 0) return static_cast<std::int32_t>(read);
    const WindowRange end =
        PlaceInWindow(w, static_cast<std::uint32_t>(ScannerValue(card, kScannerEnd)), 0);
    auto* out = static_cast<std::byte*>(destination);
    if (end.place == WindowPlace::zero) {  // no ring end: one piece
        if (ScannerOffset(w, address, n) < 0) return -1;
        TakeScannerData(card, w, static_cast<std::size_t>(read), out, n);
        return n;
    }
    const auto end_offset = static_cast<std::int64_t>(end.offset);
    // A read address at the ring end gives an empty first piece: reported as 0 taken.
    if (end.place == WindowPlace::beyond || read > end_offset) return -1;
    const std::int32_t first =
        read + n < end_offset ? n : static_cast<std::int32_t>(end_offset - read);
    TakeScannerData(card, w, static_cast<std::size_t>(read), out, first);
    const std::int32_t rest = n - first;
    if (rest <= 0) return n;
    // The controller has moved its read address to the start of the ring.
    const std::int64_t again = ScannerOffset(w, ScannerValue(card, kScannerRead), rest);
    if (again < 0) return first;
    TakeScannerData(card, w, static_cast<std::size_t>(again), out + first, rest);
    return n;
}
