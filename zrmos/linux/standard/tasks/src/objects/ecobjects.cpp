// EtherCAT objects of the object interface: see zmu/tasks/ecobjects.h.
#include "zmu/tasks/ecobjects.h"

#include <atomic>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "services_internal.h"
#include "zmu/board/log.h"
#include "zmu/ecmaster/ecdrive.h"
#include "zmu/ecmaster/ethercat.h"
#include "zmu/tasks/objects.h"
#include "zmu/wire/gdc.h"

using zmu::board::printk;
using zmu::wire::ATDescriptor;
namespace wire = zmu::wire;

// Serves reads and writes that a descriptor addresses to EtherCAT devices. HandleATEtherCAT picks
// a row of kKinds by device number and calls its read or write function with the caller's buffer
// wrapped in a Value. Process data is copied at once under the process lock, while SDO and
// register transfers start on one call and are polled by later calls with the same descriptor,
// answering kEcPending meanwhile. Such transfers keep their state in an ECObj found through the
// descriptor's handle, and borrow requests from a pool that is emptied when the master epoch
// changes.
int zmu::tasks::ec_display_error = 0;

namespace zmu::tasks {

using namespace zmu::ecmaster;

// Tasks and the host have separate lists, chosen by ListOf, so a handle given to one is refused
// for the other. A null list makes ObjectOf answer kEcPending.
ListECObj* ListECObjectsQPL = nullptr;
ListECObj* ListECObjectsPCAP = nullptr;

namespace {

// ---- The request pool ---------------------------------------------------------------------------

// What a request is made for: its kind fixes the size it is created with (a download sends
// exactly its size; an upload takes what the slave answers).
enum class RequestKind : std::uint8_t { upload, download1, download2, download4, reg1, reg2, reg4 };

// Both pointers are borrowed from the master: the pool forgets them but does not release them. sc
// and kind together decide whether an entry suits a new transfer.
struct PoolEntry {
    ec_slave_config_t* sc;
    RequestKind kind;
    void* request;
    bool taken;
};

std::vector<PoolEntry> pool;
std::uint32_t pool_epoch = 0;

// Must run before the pool is used. Entries of an earlier epoch are dropped without a call on
// their pointers, since those requests went with the master run that made them.
void SyncPool() {
    const std::uint32_t e = ecmaster::EcMasterEpoch();
    if (pool_epoch == e) return;
    pool.clear();
    pool_epoch = e;
}

bool IsRegister(RequestKind k) {
    return k == RequestKind::reg1 || k == RequestKind::reg2 || k == RequestKind::reg4;
}

std::size_t SizeOf(RequestKind k) {
    switch (k) {
        case RequestKind::download1:
        case RequestKind::reg1:
            return 1;
        case RequestKind::download2:
        case RequestKind::reg2:
            return 2;
        case RequestKind::download4:
        case RequestKind::reg4:
            return 4;
        default:
            return 8;
    }
}

bool Busy(const PoolEntry& p) {
    return IsRegister(p.kind) ? ecrt_reg_request_state(static_cast<ec_reg_request_t*>(p.request)) ==
                                    EC_REQUEST_BUSY
                              : ecrt_sdo_request_state(static_cast<ec_sdo_request_t*>(p.request)) ==
                                    EC_REQUEST_BUSY;
}

// A request of the configuration for `kind`: a free one of the pool that the master is not
// working on, else a new one. Null when the master makes none.
void* TakeRequest(ec_slave_config_t* sc, RequestKind kind) {
    SyncPool();
    // An object can return its request while the master still works on it, so a free entry is also
    // checked with Busy before it is handed to someone else.
    for (PoolEntry& p : pool)
        if (!p.taken && p.sc == sc && p.kind == kind && !Busy(p)) {
            p.taken = true;
            return p.request;
        }
    void* r =
        IsRegister(kind)
            ? static_cast<void*>(ecrt_slave_config_create_reg_request(sc, SizeOf(kind)))
            : static_cast<void*>(ecrt_slave_config_create_sdo_request(sc, 0, 0, SizeOf(kind)));
    if (r != nullptr) pool.push_back({sc, kind, r, true});
    return r;
}

// The object's request back to the pool (one of an older master run is only forgotten).
void GiveBack(ECObj& o) {
    // The entry is marked free even if its transfer is still running; TakeRequest skips it until
    // the master is done.
    if (o.request != nullptr && o.epoch == ecmaster::EcMasterEpoch()) {
        SyncPool();
        for (PoolEntry& p : pool)
            if (p.request == o.request) p.taken = false;
    }
    o.request = nullptr;
    o.access = 0;
}

// Drops a request that belongs to a master run that has ended.
void Refresh(ECObj& o) {
    // Resetting access as well makes the next call start the transfer anew instead of polling a
    // request that was not started.
    if (o.request != nullptr && o.epoch != ecmaster::EcMasterEpoch()) {
        o.request = nullptr;
        o.access = 0;
    }
}

// ---- Values ---------------------------------------------------------------------------------

// The caller's value buffer: every access checks its size before it reads or writes.
struct Value {
    void* p;
    std::size_t capacity;

    bool Fits(std::size_t n) const { return p != nullptr && capacity >= n; }
    // Int and Put copy 4 bytes without a check of their own, so Fits(4) must have succeeded
    // before. memcpy lets the buffer have any alignment.
    std::int32_t Int() const {
        std::int32_t v = 0;
        std::memcpy(&v, p, 4);
        return v;
    }
    void Put(std::int32_t v) const { std::memcpy(p, &v, 4); }
};

// T decides how the value is extended: bytes FE FF give -2 as int16_t and 65534 as uint16_t on a
// little-endian machine.
template <class T>
std::int32_t Widen(const std::uint8_t* b) {
    T v;
    std::memcpy(&v, b, sizeof v);
    return static_cast<std::int32_t>(v);
}

// ---- Positions, lists, objects ----------------------------------------------------------------

// The configuration of ring position `p` while the master runs; null for none.
ec_slave_config_t* ConfigAt(std::int32_t p) {
    ec_master_t* m = ec_process_master();
    if (m == nullptr || p < 0 || p >= kEcPositions) return nullptr;
    if (static_cast<std::uint32_t>(p) >= ec_master_slave_count(m)) return nullptr;
    return ec_get_axis_sc(kEcAxes + p);
}

ListECObj* ListOf(std::int32_t caller) {
    return caller == kAtObjTask   ? ListECObjectsQPL
           : caller == kAtObjHost ? ListECObjectsPCAP
                                  : nullptr;
}

// The object of an access: named by the descriptor's handle (checked against the caller's list),
// else a reused invalid one or a new one, made valid for the descriptor. Null with the answer.
ECObj* ObjectOf(ATDescriptor& d, std::int32_t caller, std::int32_t& answer) {
    ListECObj* l = ListOf(caller);
    answer = kEcPending;
    if (l == nullptr) return nullptr;
    // A nonzero handle is checked and used, or refused; no new object is made for it. To start
    // afresh the descriptor's handle must be 0.
    if (d.handle != 0) {
        answer = l->CheckValid(d);
        return answer == kHandleOk ? static_cast<ECObj*>(l->Named(d.handle)) : nullptr;
    }
    ECObj* o = nullptr;
    if (ListDeviceObj::Node* n = l->FindInvalidTop()) {
        o = static_cast<ECObj*>(n->obj);
        // An object can become invalid without passing through Clean, so it may still hold the
        // request of its former use.
        GiveBack(*o);
    } else {
        o = new (std::nothrow) ECObj;
        if (o == nullptr || l->Add(o) == nullptr) {
            answer = kEcFailed;
            return nullptr;
        }
    }
    answer = kEcFailed;
    if (!l->Validate(*o, d, caller)) return nullptr;
    // -1 marks an object that is no process data; PdPlace and ECProcessDataByHandle refuse it.
    o->image = d.DN == kEcDnInputs ? 0 : d.DN == kEcDnOutputs ? 1 : -1;
    o->offset = d.I;
    o->bytes = EcByteSize(d.DT);
    o->access = 0;
    return o;
}

// Result of a master query in the object's terms.
std::int32_t QueryAnswer(int r) {
    if (r == -14 || r == -4) return kEcFailed;
    return r == -22 ? kEcOutOfRange : kEcDone;
}

// The AL state of the slave at `p` with 0x80 for its error flag; the master's query result.
int SlaveState(std::int32_t p, std::int32_t& al) {
    wire::ec_ioctl_slave_t r{};
    r.position = static_cast<std::uint16_t>(p);
    const int q = ec_ioctl_slave(ecrt_attach_master(0), &r);
    // al keeps the caller's value when the query fails. State 4 with the error flag set gives
    // 0x84.
    if (q == 0) al = r.al_state | (r.error_flag != 0 ? 0x80 : 0);
    return q;
}

int RequestState(std::int32_t p, std::int32_t state) {
    wire::ec_ioctl_slave_state_t r{};
    r.slave_position = static_cast<std::uint16_t>(p);
    r.al_state = static_cast<std::uint8_t>(state);
    return ec_ioctl_slave_state(ecrt_attach_master(0), &r);
}

}  // namespace

std::int32_t EcByteSize(std::int32_t dt) {
    // Indexed by data type: 3 gives 4 bytes, 9 gives 8. Types 0, 6 and 8 give 0, like those
    // outside the table.
    static constexpr std::int32_t kBytes[] = {0, 1, 2, 4, 8, 4, 0, 1, 0, 8};
    return dt >= 0 && dt < static_cast<std::int32_t>(std::size(kBytes)) ? kBytes[dt] : 0;
}

std::size_t EcRequestPoolSize() {
    SyncPool();
    return pool.size();
}

ListECObj::~ListECObj() {
    for (Node* n = Head(); n != nullptr; n = n->next) GiveBack(static_cast<ECObj&>(*n->obj));
}

void ListECObj::Clean() {
    // The base Clean does not know about requests, so they are returned first. Afterwards the
    // objects are invalid and FindInvalidTop can offer them again.
    for (Node* n = Head(); n != nullptr; n = n->next) GiveBack(static_cast<ECObj&>(*n->obj));
    ListDeviceObj::Clean();
}

namespace {

// ---- Process data -----------------------------------------------------------------------------

// Bytes a process-data access of data type `dt` covers from its first byte.
std::uint32_t PdWidth(std::int32_t dt) {
    switch (dt) {
        case 1:
        case 7:
            return 1;
        case 2:
            return 2;
        case 3:
            return 4;
        case 9:
            return 8;
        // An unknown type is checked as one byte, and the access then leaves the image untouched.
        default:
            return 1;
    }
}

// The first byte of the access in the image, checked against the image: null when any byte of
// the access lies outside it.
std::uint8_t* PdPlace(const ECObj& o, const EcImage& image) {
    if (o.offset < 0 || o.image < 0) return nullptr;
    std::int64_t at = o.offset;
    if (o.DT == 7) {
        // SI counts bits from the offset and may exceed 7: offset 4 with SI 10 means bit 2 of byte
        // 5.
        if (o.SI < 0) return nullptr;
        at += o.SI / 8;
    }
    // The 64-bit sum cannot overflow. In an image of 8 bytes a DT 3 access fits at offset 4 (4 + 4
    // = 8) but not at 5.
    if (at + PdWidth(o.DT) > image.size) return nullptr;
    return image.data + at;
}

// A process-data access of an object: the value through the image under the process lock.
std::int32_t PdObjectAccess(const ECObj* o, Value v, bool write) {
    // Repeated from PdAccess because hECReadProcessData comes here directly. A DT 9 read delivers
    // 8 bytes; the other accesses use 4.
    if (!v.Fits(o->DT == 9 && !write ? 8 : 4)) return kEcOutOfRange;
    const std::int32_t state = ec_process_state_word();
    // A write needs the output image and a clear output bit; a read is held back by either bit.
    // Both cases answer kEcPending rather than an error.
    if (write ? (state & kEcStateOutputWc) != 0 || o->image != 1
              : (state & (kEcStateInputWc | kEcStateOutputWc)) != 0)
        return kEcPending;
    // Held from fetching the image to the last byte copied: the pointer is used within the lock,
    // and setting one bit is a read, change and write of its whole byte.
    zmu::board::MutexGuard g(ec_process_lock());
    const EcImage image = ec_process_image(o->image);
    if (image.data == nullptr) return kEcPending;  // the master does not run
    std::uint8_t* b = PdPlace(*o, image);
    if (b == nullptr) return kEcOutOfRange;
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << (o->SI & 7));
    if (write) {
        const std::int32_t x = v.Int();
        switch (o->DT) {
            case 1:
                *b = static_cast<std::uint8_t>(x);
                break;
            case 2:
                // Copies the first two bytes of x, the low half on a little-endian machine:
                // 0x12345678 stores 0x5678.
                std::memcpy(b, &x, 2);
                break;
            case 3:
                std::memcpy(b, &x, 4);
                break;
            // Exactly 1 sets the bit; 0, 2 and -1 all clear it. The neighbouring bits keep their
            // values.
            case 7:
                *b = x == 1 ? (*b | bit) : (*b & ~bit);
                break;
            default:
                break;
        }
        return kEcDone;
    }
    switch (o->DT) {
        case 1:
            v.Put(Widen<std::int8_t>(b));
            break;
        case 2:
            v.Put(Widen<std::int16_t>(b));
            break;
        case 3:
            v.Put(Widen<std::int32_t>(b));
            break;
        case 7:
            v.Put((*b & bit) != 0 ? 1 : 0);
            break;
        case 9:
            std::memcpy(v.p, b, 8);
            break;
        default:
            v.Put(0);
            break;
    }
    return kEcDone;
}

std::int32_t PdAccess(ATDescriptor& d, Value v, std::int32_t caller, bool write) {
    // Tested before ObjectOf, so a buffer that is too small does not use up an object or write a
    // handle into the descriptor.
    if (!v.Fits(d.DT == 9 && !write ? 8 : 4)) return kEcOutOfRange;
    std::int32_t answer = kEcPending;
    ECObj* o = ObjectOf(d, caller, answer);
    if (o == nullptr) return answer;
    return PdObjectAccess(o, v, write);
}

// ---- SDO transfers ------------------------------------------------------------------------------

RequestKind DownloadKind(std::int32_t bytes) {
    return bytes == 1   ? RequestKind::download1
           : bytes == 2 ? RequestKind::download2
                        : RequestKind::download4;
}

std::int32_t SdoLength(const ATDescriptor& d, bool upload) {
    // An upload of another type passes with length 1 and is answered kEcDataType by SdoDone after
    // the transfer; a download of one gets 0 and is refused before it starts.
    if (upload) return d.DT == 2 ? 2 : d.DT == 3 ? 4 : 1;
    return d.DT == 1 ? 1 : d.DT == 2 ? 2 : d.DT == 3 ? 4 : 0;
}

std::int32_t SdoDone(const ECObj& o, ec_sdo_request_t* r, Value v, bool upload) {
    if (!upload) return kEcDone;
    const std::uint8_t* b = ecrt_sdo_request_data(r);
    switch (o.DT) {
        case 1:
            v.Put(Widen<std::int8_t>(b));
            return kEcDone;
        case 2:
            v.Put(Widen<std::int16_t>(b));
            return kEcDone;
        case 3:
            v.Put(Widen<std::int32_t>(b));
            return kEcDone;
        default:
            v.Put(0);
            return kEcDataType;
    }
}

// Needs at least two calls per transfer. The first starts it, sets access to 1 and answers
// kEcPending; later calls poll until success or failure, which sets access back to 0. One more
// call after that begins a new transfer.
std::int32_t Sdo(ATDescriptor& d, Value v, std::int32_t caller, bool upload) {
    // The index is sent as 16 bits and the subindex as 8, so larger values are refused instead of
    // being cut off by the casts below.
    if (!v.Fits(4) || d.I < 0 || d.I > 0xFFFF || d.SI < 0 || d.SI > 0xFF) return kEcOutOfRange;
    std::int32_t answer = kEcPending;
    ECObj* o = ObjectOf(d, caller, answer);
    if (o == nullptr) return answer;
    ec_slave_config_t* sc = ConfigAt(d.DN);
    if (sc == nullptr) return kEcNoConfig;
    const std::int32_t length = SdoLength(d, upload);
    if (length == 0) return kEcDataType;
    zmu::board::MutexGuard g(ec_process_lock());
    // Must precede the null test: after a master restart the old pointer is dropped here and a new
    // request taken.
    Refresh(*o);
    if (o->request == nullptr) {
        o->request = TakeRequest(sc, upload ? RequestKind::upload : DownloadKind(length));
        o->epoch = ecmaster::EcMasterEpoch();
        if (o->request == nullptr) return kEcFailed;
    }
    auto* r = static_cast<ec_sdo_request_t*>(o->request);
    ecrt_sdo_request_index(r, static_cast<std::uint16_t>(d.I), static_cast<std::uint8_t>(d.SI));
    if (o->access == 0) {
        if (upload) {
            ecrt_sdo_request_read(r);
        } else {
            // The data goes in before the write is triggered. Later polls do not read v, so a
            // value changed in the meantime is not sent.
            std::memcpy(ecrt_sdo_request_data(r), v.p, static_cast<std::size_t>(length));
            ecrt_sdo_request_write(r);
        }
        o->access = 1;
        return kEcPending;
    }
    switch (ecrt_sdo_request_state(r)) {
        case EC_REQUEST_BUSY:
            return kEcPending;
        case EC_REQUEST_SUCCESS:
            o->access = 0;
            return SdoDone(*o, r, v, upload);
        // Covers each state other than busy and success. A failed upload leaves 0 in the caller's
        // value, and the next call tries again.
        default:
            o->access = 0;
            if (upload) v.Put(0);
            return kEcFailed;
    }
}

// ---- AL states ----------------------------------------------------------------------------------

// The checks of a position before a state query: kEcDone with a configuration, else the answer
// (no configuration: kEcDone and `configured` false).
std::int32_t CheckPosition(std::int32_t p, bool& configured) {
    configured = false;
    if (p >= kEcPositions) return kEcBeyondRing;
    if (p < 0) return kEcOutOfRange;
    configured = ConfigAt(p) != nullptr;
    return kEcDone;
}

std::int32_t AlRead(ATDescriptor& d, Value v, std::int32_t) {
    if (!v.Fits(4)) return kEcOutOfRange;
    if (d.I != 0) return kEcFailed;
    // Stored first, so a position without configuration reads as 0 with kEcDone.
    v.Put(0);
    bool configured = false;
    if (const std::int32_t a = CheckPosition(d.SI, configured); a != kEcDone || !configured)
        return a;
    std::int32_t al = 0;
    const int q = SlaveState(d.SI, al);
    v.Put(al);
    return QueryAnswer(q);
}

bool RequestableState(std::int32_t s) {
    // 20 and 24 are 16 combined with 4 and 8; other combinations such as 17 or 18 are refused.
    for (std::int32_t ok : {1, 2, 4, 8, 16, 20, 24})
        if (s == ok) return true;
    return false;
}

std::int32_t AlWrite(ATDescriptor& d, Value, std::int32_t) {
    if (!RequestableState(d.I)) return kEcFailed;
    bool configured = false;
    if (const std::int32_t a = CheckPosition(d.SI, configured); a != kEcDone || !configured)
        return a;
    return QueryAnswer(RequestState(d.SI, d.I));
}

// Every slave from position 0 up to the first without configuration: the OR of their states
// (read) or the state request to each (write).
std::int32_t AllSlaves(Value v, bool write) {
    std::int32_t all = 0;
    const std::int32_t request = write ? v.Int() & 0xFF : 0;
    if (!write) v.Put(0);
    // The first gap ends the loop: with configurations at 0, 1 and 3, slave 3 is not reached.
    for (std::int32_t p = 0; p < kEcPositions && ConfigAt(p) != nullptr; ++p) {
        std::int32_t al = 0;
        const int q = write ? RequestState(p, request) : SlaveState(p, al);
        // Stops at the first such failure. On a write the slaves before it have already been
        // asked; on a read the value stays 0.
        if (q == -14 || q == -4 || q == -22) return QueryAnswer(q);
        all |= al;
    }
    if (!write) *static_cast<std::uint8_t*>(v.p) = static_cast<std::uint8_t>(all);
    return kEcDone;
}

// ---- Control and features -----------------------------------------------------------------------

using DriveAccess = int (*)(int axis, char access, std::int32_t* value);

std::int32_t Drive(DriveAccess f, std::int32_t axis, char access, Value v) {
    if (axis < 0 || axis >= kEcAxes) return kEcOutOfRange;
    std::int32_t x = access == 'r' ? 0 : v.Int();
    if (f(axis, access, &x) != 0) return kEcDriveRefused;
    if (access == 'r') v.Put(x);
    return kEcDone;
}

std::int32_t MotorType(std::int32_t axis, Value v, bool write) {
    wire::GdC* a = detail::AxisRecord(axis);
    if (a == nullptr) return kEcOutOfRange;
    if (!write) {
        v.Put(a->motortype);
        return kEcDone;
    }
    // The sample cycle reads the motor type: it changes only while the loop is open.
    if (a->ecaxis == 0 || (a->axst & wire::kAxstCl) != 0) return kEcDriveRefused;
    a->motortype = v.Int();
    return kEcDone;
}

// The control object's functions (I); the drive's digital inputs are read only.
struct ControlFunction {
    std::int32_t function;
    DriveAccess drive;  // null: motor type (1) or all slaves (5)
    bool writable;
};

// Functions without a drive call are told apart by number in Control, so a new null row also needs
// a branch there.
constexpr ControlFunction kControl[] = {
    {1, nullptr, true},
    {2, ec_ds402_drive_max_profile_velocity, true},
    {3, ec_ds402_drive_digital_inputs, false},
    {4, ec_ds402_drive_digital_outputs, true},
    {5, nullptr, true},
};

std::int32_t Control(ATDescriptor& d, Value v, bool write) {
    if (!v.Fits(4)) return kEcOutOfRange;
    for (const ControlFunction& f : kControl) {
        if (f.function != d.I) continue;
        if (write && !f.writable) return kEcFailed;
        if (f.drive != nullptr) return Drive(f.drive, d.SI, write ? 'w' : 'r', v);
        // SI selects the axis for functions 1 to 4; function 5 goes over all slaves and ignores
        // it.
        return f.function == 1 ? MotorType(d.SI, v, write) : AllSlaves(v, write);
    }
    return kEcFailed;
}
std::int32_t ControlRead(ATDescriptor& d, Value v, std::int32_t) {
    return Control(d, v, false);
}
std::int32_t ControlWrite(ATDescriptor& d, Value v, std::int32_t) {
    return Control(d, v, true);
}

std::int32_t Feature(ATDescriptor& d, Value v, std::int32_t, bool write) {
    if (!v.Fits(4)) return kEcOutOfRange;
    switch (d.I) {
        case 1:
            if (d.SI < 0 || d.SI >= kEcAxes) return kEcOutOfRange;
            if (write)
                ec_ds402_set_encoder_mode(d.SI, v.Int());
            else
                v.Put(ec_ds402_get_encoder_mode(d.SI));
            return kEcDone;
        case 2:
            if (write)
                ec_display_error = v.Int();
            else
                v.Put(ec_display_error);
            return kEcDone;
        default:
            return kEcFailed;
    }
}
std::int32_t FeatureRead(ATDescriptor& d, Value v, std::int32_t c) {
    return Feature(d, v, c, false);
}
std::int32_t FeatureWrite(ATDescriptor& d, Value v, std::int32_t c) {
    return Feature(d, v, c, true);
}

// ---- List --------------------------------------------------------------------------------------

std::int32_t ListRead(ATDescriptor&, Value v, std::int32_t) {
    if (!v.Fits(4)) return kEcOutOfRange;
    v.Put(0);
    return kEcDone;
}

// Cleaning needs kEcCleanIndex and the value 1; another index is accepted without effect.
// Afterwards the caller's old handles answer kHandleCleaned, while handle words recorded in task
// code memory are set to 0, so the next access there gets an object again.
std::int32_t ListWrite(ATDescriptor& d, Value v, std::int32_t caller) {
    if (d.I != kEcCleanIndex) return kEcDone;
    if (!v.Fits(4) || v.Int() != 1) return kEcOutOfRange;
    ListECObj* l = ListOf(caller);
    if (l == nullptr) return kEcPending;
    l->Clean();
    return kEcDone;
}

// ---- Slave, ESC, SII and master information -----------------------------------------------------

std::int32_t Register(ATDescriptor& d, Value v, std::int32_t caller, ec_slave_config_t* sc) {
    if (ListOf(caller) == nullptr) {
        v.Put(0);
        return kEcFailed;
    }
    const std::int32_t bytes = EcByteSize(d.DT);
    // Registers are read in 1, 2 or 4 bytes, so a type of 8 or 0 bytes falls back to 1.
    const std::int32_t size = bytes == 2 || bytes == 4 ? bytes : 1;
    // A read must end within the register space: if that were 4096 bytes, a 4-byte read could
    // start at 4092 at the latest.
    if (d.SI - kEcRegisterItem + size > kEcRegisterSpace) return kEcOutOfRange;
    std::int32_t answer = kEcFailed;
    ECObj* o = ObjectOf(d, caller, answer);
    if (o == nullptr) return answer;
    // No transfer is started or polled during a scan; the object and its handle already exist, so
    // the caller can repeat the call.
    if (getScanBusy() != 0) return kEcPending;
    zmu::board::MutexGuard g(ec_process_lock());
    Refresh(*o);
    if (o->request == nullptr) {
        o->request = TakeRequest(sc, size == 1   ? RequestKind::reg1
                                     : size == 2 ? RequestKind::reg2
                                                 : RequestKind::reg4);
        o->epoch = ecmaster::EcMasterEpoch();
        if (o->request == nullptr) return kEcFailed;
    }
    auto* r = static_cast<ec_reg_request_t*>(o->request);
    if (o->access == 0) {
        ecrt_reg_request_read(r, static_cast<std::uint16_t>(d.SI - kEcRegisterItem),
                              static_cast<std::size_t>(size));
        o->access = 1;
        return kEcPending;
    }
    switch (ecrt_reg_request_state(r)) {
        case EC_REQUEST_BUSY:
            return kEcPending;
        case EC_REQUEST_SUCCESS: {
            const std::uint8_t* b = ecrt_reg_request_data(r);
            o->access = 0;
            // Registers are unsigned, unlike SDO values: 0xFF80 read in two bytes gives 65408, not
            // -128. Four bytes with the top bit set still appear negative.
            v.Put(size == 2 ? Widen<std::uint16_t>(b) : size == 4 ? Widen<std::uint32_t>(b) : b[0]);
            return kEcDone;
        }
        default:
            o->access = 0;
            v.Put(0);
            return kEcFailed;
    }
}

// Slave record of the slave attached to `sc`; false when none is attached or the query fails.
bool AttachedSlave(ec_slave_config_t* sc, wire::ec_ioctl_slave_t& r) {
    const int p = ec_slave_config_slave_position(sc);
    if (p < 0) return false;
    r = {};
    r.position = static_cast<std::uint16_t>(p);
    return ec_ioctl_slave(ecrt_attach_master(0), &r) == 0;
}

// Items 1 to 7, 9 and 10 of the slave information: what the master keeps of the configuration.
std::optional<std::int32_t> ConfigItem(ec_slave_config_t* sc, std::int32_t item) {
    ec_slave_config_info_t info{};
    ec_slave_config_info(sc, &info);
    const struct {
        std::int32_t item;
        std::int32_t value;
    } items[] = {
        {1, info.alias},
        {2, info.position},
        {3, static_cast<std::int32_t>(info.vendor_id)},
        {4, static_cast<std::int32_t>(info.product_code)},
        {5, info.watchdog_divider},
        {6, info.watchdog_intervals},
        {7, info.allow_overlapping_pdos},
        {9, info.used_fmmus},
        {10, info.dc_assign_activate},
    };
    // Item 8 is missing from the table: it needs the slave's current state, which SlaveInfo
    // queries itself.
    for (const auto& i : items)
        if (i.item == item) return i.value;
    return std::nullopt;
}

std::int32_t SlaveInfo(ATDescriptor& d, Value v, std::int32_t caller) {
    // The slave name of item 64 is written straight into the caller's buffer, so that item needs
    // 64 bytes.
    if (!v.Fits(d.SI == 64 ? 64 : 4)) return kEcOutOfRange;
    if (d.I < 0 || d.I >= kEcPositions) return kEcOutOfRange;
    ec_slave_config_t* sc = ConfigAt(d.I);
    if (sc == nullptr) {
        // Without a configuration two items still have an answer: item 0 says not configured, item
        // 8 gives -1 for no state.
        if (d.SI != 0 && d.SI != 8) return kEcOutOfRange;
        v.Put(d.SI == 0 ? 0 : -1);
        return kEcDone;
    }
    // Register items are taken before the lookup; item kEcRegisterItem + 16 reads register address
    // 16.
    if (d.SI >= kEcRegisterItem && d.SI < kEcRegisterItem + kEcRegisterSpace)
        return Register(d, v, caller, sc);
    if (const std::optional<std::int32_t> item = ConfigItem(sc, d.SI)) {
        v.Put(*item);
        return kEcDone;
    }
    wire::ec_ioctl_slave_t r{};
    switch (d.SI) {
        case 0:
            v.Put(1);
            return kEcDone;
        case 8:
            v.Put(AttachedSlave(sc, r) ? r.al_state : -1);
            return kEcDone;
        case 64: {
            const int p = ec_slave_config_slave_position(sc);
            return p >= 0 &&
                           getSlaveName(static_cast<std::uint32_t>(p), static_cast<char*>(v.p)) == 0
                       ? kEcDone
                       : kEcFailed;
        }
        default:
            return kEcFailed;
    }
}

// The slave record behind an ESC or SII information access: kEcDone, or the answer.
std::int32_t InfoSlave(const ATDescriptor& d, Value v, wire::ec_ioctl_slave_t& r) {
    if (!v.Fits(4)) return kEcOutOfRange;
    ec_slave_config_t* sc = d.I >= 0 && d.I < kEcPositions ? ConfigAt(d.I) : nullptr;
    if (sc == nullptr) return kEcNoConfig;
    return AttachedSlave(sc, r) ? kEcDone : kEcNoSlave;
}

// The ESC type, revision and build the master read from the attached slave's registers.
std::int32_t EscInfo(ATDescriptor& d, Value v, std::int32_t) {
    wire::ec_ioctl_slave_t r{};
    if (const std::int32_t a = InfoSlave(d, v, r); a != kEcDone) return a;
    std::uint8_t type = 0, revision = 0;
    std::uint16_t build = 0;
    if (ec_master_slave_esc(ec_process_master(), r.position, &type, &revision, &build) != 0)
        return kEcFailed;
    switch (d.SI) {
        case 0:
            v.Put(type);
            return kEcDone;
        case 1:
            v.Put(revision);
            return kEcDone;
        case 2:
            v.Put(build);
            return kEcDone;
        default:
            return kEcFailed;
    }
}

std::int32_t SiiInfo(ATDescriptor& d, Value v, std::int32_t) {
    wire::ec_ioctl_slave_t r{};
    if (const std::int32_t a = InfoSlave(d, v, r); a != kEcDone) return a;
    // The items come from the record that InfoSlave filled, so no SII access is made here. 32-bit
    // figures of 0x80000000 and above appear negative.
    switch (d.SI) {
        case 4:
            v.Put(r.alias);
            return kEcDone;
        case 8:
            v.Put(static_cast<std::int32_t>(r.vendor_id));
            return kEcDone;
        case 10:
            v.Put(static_cast<std::int32_t>(r.product_code));
            return kEcDone;
        case 12:
            v.Put(static_cast<std::int32_t>(r.revision_number));
            return kEcDone;
        default:
            return kEcFailed;
    }
}

std::int32_t MasterInfoRead(ATDescriptor& d, Value v, std::int32_t) {
    if (!v.Fits(4)) return kEcOutOfRange;
    std::int32_t x = 0;
    const std::int32_t a = ECReadMasterInfo(d.I, d.SI, &x);
    // Stored on failure too: ECReadMasterInfo sets x to 0 before anything else, so the caller sees
    // no stale value.
    v.Put(x);
    return a;
}

// ---- Dispatch by device number ------------------------------------------------------------------

using Access = std::int32_t (*)(ATDescriptor& d, Value v, std::int32_t caller);

std::int32_t SdoUpload(ATDescriptor& d, Value v, std::int32_t c) {
    return Sdo(d, v, c, true);
}
std::int32_t SdoDownload(ATDescriptor& d, Value v, std::int32_t c) {
    return Sdo(d, v, c, false);
}
std::int32_t PdRead(ATDescriptor& d, Value v, std::int32_t c) {
    return PdAccess(d, v, c, false);
}
std::int32_t PdWrite(ATDescriptor& d, Value v, std::int32_t c) {
    return PdAccess(d, v, c, true);
}

// Both ends of the range belong to it. KindOf returns the first matching row, so ranges should not
// overlap.
struct Kind {
    std::int32_t first, last;  // device numbers
    Access read, write;        // null: the kind has no such access (16)
};

constexpr Kind kKinds[] = {
    {0, kEcDnLastSdo, SdoUpload, SdoDownload},
    {kEcDnInputs, kEcDnOutputs, PdRead, PdWrite},
    {kEcDnControl, kEcDnControl, ControlRead, ControlWrite},
    {kEcDnAlState, kEcDnAlState, AlRead, AlWrite},
    {kEcDnFeature, kEcDnFeature, FeatureRead, FeatureWrite},
    {kEcDnList, kEcDnList, ListRead, ListWrite},
    {kEcDnSlaveInfo, kEcDnSlaveInfo, SlaveInfo, nullptr},
    {kEcDnEscInfo, kEcDnEscInfo, EscInfo, nullptr},
    {kEcDnSiiInfo, kEcDnSiiInfo, SiiInfo, nullptr},
    {kEcDnMasterInfo, kEcDnMasterInfo, MasterInfoRead, nullptr},
};

const Kind* KindOf(std::int32_t dn) {
    for (const Kind& k : kKinds)
        if (dn >= k.first && dn <= k.last) return &k;
    return nullptr;
}

}  // namespace

const ECObj* ECProcessDataByHandle(std::int32_t handle) {
    DeviceObj* o = HandleTableFind(handle);
    if (o == nullptr || !o->Valid()) return nullptr;
    // The handle table also holds objects of other lists; this test is what makes the cast to
    // ECObj below valid.
    if (o->Owner() != ListECObjectsQPL && o->Owner() != ListECObjectsPCAP) return nullptr;
    const auto* ec = static_cast<const ECObj*>(o);
    return ec->image >= 0 ? ec : nullptr;
}

std::int32_t hECReadProcessData(const ECObj& o, void* data, std::size_t capacity) {
    return PdObjectAccess(&o, Value{data, capacity}, false);
}

std::int32_t ECReadMasterInfo(std::int32_t item, std::int32_t domain, std::int32_t* value) {
    *value = 0;
    const std::int32_t h = ecrt_attach_master(0);
    if (item == 1 || item == 2) {
        // Domain 0 or 1 picks one figure, 2 packs both: figures 3 and 5 give 5 * 65536 + 3 =
        // 327683. A domain whose query fails counts as 0.
        if (domain < 0 || domain > 2) return kEcOutOfRange;
        std::uint32_t figure[2] = {};
        for (std::uint32_t i = 0; i < 2; ++i) {
            wire::ec_ioctl_domain_t r{};
            r.index = i;
            if (ec_ioctl_domain(h, &r) == 0)
                figure[i] = item == 1 ? r.expected_working_counter : r.working_counter;
        }
        *value =
            static_cast<std::int32_t>(domain == 2 ? figure[1] << 16 | figure[0] : figure[domain]);
        return kEcDone;
    }
    if (item == 3) {
        *value = static_cast<std::int32_t>(getSlaveCount());
        return kEcDone;
    }
    if (item == 4 || item == 5) {
        wire::ec_ioctl_master_t r{};
        // The value is already 0 at this point, so item 5 reports a count of 0 on failure where
        // item 4 reports the failure.
        if (ec_ioctl_master(h, &r) != 0) return item == 4 ? kEcFailed : kEcDone;
        // A difference of 1 is reported as 0: 100 sent and 99 received give 0, but 97 received
        // give 3.
        const std::uint64_t missing = r.tx_count - r.rx_count;
        *value = static_cast<std::int32_t>(item == 5 ? r.tx_count : missing == 1 ? 0 : missing);
        return kEcDone;
    }
    return kEcOutOfRange;
}

std::int32_t HandleATEtherCAT(ATDescriptor* d, void* data, std::size_t capacity,
                              std::int32_t caller) {
    if (d == nullptr) return kEcOutOfRange;
    if (d->AT != wire::kAtRead && d->AT != wire::kAtWrite) return kEcOutOfRange;
    const bool read = d->AT == wire::kAtRead;
    const Kind* k = KindOf(d->DN);
    if (k == nullptr) {
        const unsigned dn = static_cast<unsigned>(d->DN);
        printk(read ? "ECBUS Read access with no valid device: %X hex (%u dec)\n"
                    : "ECBUS Write access with no valid device: %X hex (%u dec)\n",
               dn, dn);
        return kEcOutOfRange;
    }
    const Access a = read ? k->read : k->write;
    if (a == nullptr) return kEcOutOfRange;
    // A null buffer gets capacity 0, so Fits refuses it whatever capacity the caller named.
    return a(*d, Value{data, data != nullptr ? capacity : 0}, caller);
}

std::int32_t ECWriteControl(zmu::wire::ATDescriptor* descriptor, std::int32_t* value) {
    if (descriptor == nullptr || value == nullptr) return kEcOutOfRange;
    // Works on a copy, so the caller's AT and DN stay as they were.
    zmu::wire::ATDescriptor d = *descriptor;
    d.AT = zmu::wire::kAtWrite;
    d.DN = kEcDnControl;
    return HandleATEtherCAT(&d, value, sizeof *value, kAtObjTask);
}

void ECObjListInit() {
    RenewListPair(ListECObjectsQPL, ListECObjectsPCAP);
}

void ECObjListExit() {
    DropListPair(ListECObjectsQPL, ListECObjectsPCAP);
}

}  // namespace zmu::tasks
