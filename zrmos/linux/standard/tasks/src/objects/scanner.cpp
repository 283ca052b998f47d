// The scanner: see zmu/tasks/scanner.h.
#include "zmu/tasks/scanner.h"

#include <cstring>
#include <new>

#include "services_internal.h"
#include "zmu/board/bootenv.h"
#include "zmu/board/log.h"
#include "zmu/board/window.h"
#include "zmu/tasks/objects.h"
#include "zmu/tasks/pci.h"
#include "zmu/tasks/ecobjects.h"
#include "zmu/tasks/resource.h"

using zmu::board::printk;
using zmu::wire::ATDescriptor;

namespace zmu::tasks {

namespace {

// Samples chosen device objects in a fixed cycle into a ring buffer that the host empties, and
// answers the host's and tasks' accesses to that scanner. HandleATScanner sends DN 0 to the list's
// own settings and any other DN to a channel, which is created on first access and bound to one
// source. PerformScanCycle drives ProcessList, which applies divider and trigger, makes room and
// then records the due channels. SetFastSync and ResetFastSync belong after it, because they act
// on the fastsync word it arms. ScannerObjListInit has to run first; without a list, accesses are
// refused and the cycle calls do nothing.
constexpr std::uint32_t kDefaultBuffer = 100000;
// Top bit of fastsync, set by ProcessList and taken away by SetFastSync. Only the low 16 bits
// reach the output, so the flag shares the word without appearing there.
constexpr std::uint32_t kPulsePending = 0x80000000u;

constexpr std::int32_t kDone = wire::kObjDone;
constexpr std::int32_t kNotReady = wire::kObjBusy;
constexpr std::int32_t kUnknownItem = 1;
constexpr std::int32_t kRefused = 16;
constexpr std::int32_t kNoHandle = 512;

// Callers test each hook for null before using it, so the scanner also runs with no board
// attached: inputs then read as 0 and no sync output is written.
ScannerBoard board;

using detail::RtGuard;

// ---- Sources --------------------------------------------------------------------------------

// Bytes a source of data type `dt` (sub-index `si`) adds to a record; 0 for a type the scanner
// does not record.
std::uint32_t WidthOf(std::int32_t dt, std::int32_t si) {
    // These widths fix the record layout. A type 3 source followed by a type 8 source with SI 10
    // takes 4 + 10 = 14 bytes, with no padding between them.
    switch (dt) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
        case 5:
            return 4;
        case 4:
        case 9:
            return 8;
        case 8:
            return si > 0 ? static_cast<std::uint32_t>(si) : 0;
        default:
            return 0;
    }
}

// The object types a channel records, with their read and write functions.
struct SourceType {
    std::int32_t bn;
    const DeviceObj* (*find)(std::int32_t handle);
    std::int32_t (*read)(const DeviceObj& o, std::int32_t dt, void* data, std::size_t capacity);
    // Null for a read-only type; AccessSource tests it before calling.
    std::int32_t (*write)(const DeviceObj& o, std::int32_t dt, const void* data,
                          std::size_t capacity);
};

const DeviceObj* FindResource(std::int32_t handle) {
    return ResourceByHandle(handle);
}
std::int32_t ReadResource(const DeviceObj& o, std::int32_t dt, void* data, std::size_t capacity) {
    // The downcast holds because each row of kSources pairs a find function with the read and
    // write functions for the same class.
    return hResourceReadIO(static_cast<const ResourceObj&>(o), dt, data, capacity);
}
std::int32_t WriteResource(const DeviceObj& o, std::int32_t dt, const void* data,
                           std::size_t capacity) {
    return hResourceWriteIO(static_cast<const ResourceObj&>(o), dt, data, capacity);
}

const DeviceObj* FindPci(std::int32_t handle) {
    return PciByHandle(handle);
}
std::int32_t ReadPci(const DeviceObj& o, std::int32_t dt, void* data, std::size_t capacity) {
    return hPciRead(static_cast<const PciObj&>(o), dt, data, capacity);
}
std::int32_t WritePci(const DeviceObj& o, std::int32_t dt, const void* data, std::size_t capacity) {
    return hPciWrite(static_cast<const PciObj&>(o), dt, data, capacity);
}

// EtherCAT process data: read only (the scanner's direct access writes no EtherCAT object).
const DeviceObj* FindEtherCAT(std::int32_t handle) {
    return ECProcessDataByHandle(handle);
}
std::int32_t ReadEtherCAT(const DeviceObj& o, std::int32_t, void* data, std::size_t capacity) {
    return hECReadProcessData(static_cast<const ECObj&>(o), data, capacity);
}

// SourceOf searches in this order and stops at the first table that knows the handle.
constexpr SourceType kSources[] = {
    {wire::kBnResource, FindResource, ReadResource, WriteResource},
    {wire::kBnPciIo, FindPci, ReadPci, WritePci},
    {wire::kBnEtherCAT, FindEtherCAT, ReadEtherCAT, nullptr},
};

// The source object a handle names and its type, or null.
const DeviceObj* SourceOf(std::int32_t handle, const SourceType*& type) {
    // type is set only together with a non-null result, so callers must test the object before
    // they use the type.
    for (const SourceType& t : kSources) {
        if (const DeviceObj* o = t.find(handle)) {
            type = &t;
            return o;
        }
    }
    return nullptr;
}

// Reads one value of `width` bytes of a source into `to` (unaligned). 4, 2 not ready, other:
// the source is gone or refused.
std::int32_t Sample(const DeviceObj& o, const SourceType& t, std::uint32_t width,
                    std::uint8_t* to) {
    // Type 8 can be longer than the 8-byte local buffer, so it is read straight into the
    // destination, with its width as the capacity.
    if (o.DT == 8) return t.read(o, o.DT, to, width);
    // The ring position can be odd, for example after a 1-byte channel, so the source fills an
    // aligned local first. The copy happens only on kDone; any other answer leaves the destination
    // untouched.
    alignas(8) std::uint8_t v[8] = {};
    const std::int32_t answer = t.read(o, o.DT, v, sizeof v);
    if (answer == kDone) std::memcpy(to, v, width);
    return answer;
}

}  // namespace

void ScannerAttach(const ScannerBoard& b) {
    board = b;
}

// ---- A scan ---------------------------------------------------------------------------------

std::int32_t ListScanObj::Initialise() {
    Reset();
    std::uint32_t bytes = 0;
    for (Node* n = Head(); n != nullptr; n = n->next) {
        auto* c = static_cast<ScanObj*>(n->obj);
        if (!c->Valid()) continue;
        // Makes the channel due in the very first scan. With divider 4 the counter starts at 3,
        // and 3 + 1 equals 4; after that it is reset to 0 and three scans pass before the next
        // sample.
        c->counter = c->divider - 1;
        const SourceType* t = nullptr;
        const DeviceObj* src = SourceOf(c->source, t);
        const std::uint32_t w = src != nullptr ? WidthOf(src->DT, src->SI) : 0;
        // A missing or unrecordable source is only flagged; it adds no bytes and the other
        // channels still count.
        if (w == 0) status |= kScanBadType;
        // Sums the channels whatever their dividers are, so bytesperscan covers the scan in which
        // all of them fall due together.
        bytes += w;
    }
    std::int32_t answer = kDone;
    if (bytes > static_cast<std::uint32_t>(size)) {
        printk(KERN_ERR "Scanner: %u bytes per scan do not fit the buffer of %i bytes\n", bytes,
               size);
        // A bytesperscan of 0 also keeps ProcessList from scanning, even if the host sets runmode
        // afterwards.
        bytes = 0;
        answer = kRefused;
    }
    bytesperscan = static_cast<std::int32_t>(bytes);
    if (bytesperscan == 0) status |= kScanNoBytes;
    if (todo == 0) status |= kScanContinuous;
    return answer;
}

// Records the channels due in this scan: the bytes written, or -1 when the scan was cut short.
std::int32_t ListScanObj::RecordChannels() {
    std::int32_t written = 0;
    for (Node* n = Head(); n != nullptr; n = n->next) {
        auto* c = static_cast<ScanObj*>(n->obj);
        // A channel with divider 0 or below is never recorded, though its source can still be
        // reached through AccessSource.
        if (!c->Valid() || c->divider <= 0) continue;
        if (c->counter + 1 != c->divider) {
            ++c->counter;
            continue;
        }
        c->counter = 0;
        const SourceType* t = nullptr;
        const DeviceObj* src = SourceOf(c->source, t);
        const std::uint32_t w = src != nullptr ? WidthOf(src->DT, src->SI) : 0;
        if (src == nullptr) {
            // A vanished source stops the whole list, whereas one that is not ready ends only this
            // scan and leaves runmode set.
            runmode = 0;
            status |= kScanSourceGone;
            lastrecord = written;
            return -1;
        }
        if (w == 0) continue;
        // MakeRoom has placed write_ so that bytesperscan bytes lie in one piece, which is why
        // this loop has no wrap handling.
        const std::int32_t answer = Sample(*src, *t, w, At(write_));
        if (answer == kNotReady) {
            lastrecord = written;
            return -1;
        }
        // A refused source still takes up its width, as zeros, so the channels after it keep their
        // positions in the record.
        if (answer != kDone) std::memset(At(write_), 0, w);
        write_ += w;
        // write_ and freebytes must move together: Room and FreeBuffer work out the ring's fill
        // from freebytes, not from the pointers.
        freebytes -= static_cast<std::int32_t>(w);
        written += static_cast<std::int32_t>(w);
    }
    // Has to equal the bytes just written, because MakeRoom steps write_ back by this amount when
    // a continuous scan replaces its newest record.
    lastrecord = written;
    return written;
}

std::int32_t ListScanObj::ProcessList() {
    const bool continuous = (status & kScanContinuous) != 0;
    if (runmode == 0 || divider == 0 || bytesperscan == 0 || (!continuous && todo <= 0)) {
        status &= ~kScanRunning;
        return status;
    }
    // With divider 3, Reset leaves dividercount at 2, so the first cycle scans and the next two
    // only count. The running bit is dropped meanwhile; Status() derives it afresh.
    if (dividercount + 1 < divider) {
        ++dividercount;
        status &= ~kScanRunning;
        return status;
    }
    dividercount = 0;
    if (trigger != 0) {
        const std::uint8_t in = board.ReadBasicInputs != nullptr ? board.ReadBasicInputs() : 0;
        // All the trigger's bits must be set together: 0x05 accepts inputs 0x07 but not 0x04. A
        // bit above 0xFF can never be met. As dividercount is already 0 here, the inputs are
        // looked at only once per divider period.
        if ((in & trigger) != (trigger & 0xFF) || (trigger & ~0xFF) != 0) return status;
        // The trigger fires once; later scans run without waiting for it.
        trigger = 0;
    }
    // Comes before the pulse is armed, so a sample dropped for lack of room produces no sync
    // pulse.
    if (!MakeRoom()) return Status();
    if (fastsync != 0) {
        const std::uint16_t def = board.DefaultSyncOut != nullptr ? board.DefaultSyncOut() : 0;
        fastsync = fastsync | def | kPulsePending;
    }
    if (RecordChannels() < 0) return Status();
    if (!continuous) --todo;
    ++done;
    status &= ~kScanEmpty;
    return Status();
}

// ---- Accesses -------------------------------------------------------------------------------

namespace {

std::uint32_t Address(std::uint32_t offset) {
    // 0 stays 0 and means "none", as for an unset wrap mark. Other offsets get the top bit: 0x1000
    // becomes 0x80001000.
    return offset != 0 ? 0x80000000u | offset : 0;
}

std::int32_t Put(void* data, std::size_t capacity, std::int32_t v) {
    // HandleATScanner turns a null data pointer into capacity 0, so this test also keeps null away
    // from memcpy.
    if (capacity < 4) return kRefused;
    std::memcpy(data, &v, 4);
    return kDone;
}

std::int32_t ReadFunction(ListScanObj& l, std::int32_t i, void* data, std::size_t capacity) {
    std::int32_t v = 0;
    switch (i) {
        case 3:
            v = l.runmode;
            break;
        case 4:
            // Status() recomputes the empty, finished and running bits and stores them, so this
            // read also updates the list.
            v = l.Status();
            break;
        case 5:
            v = l.size;
            break;
        case 6:
            v = l.divider;
            break;
        case 7:
            v = l.todo;
            break;
        case 8:
            v = l.done;
            break;
        case 9:
            v = l.bytesperscan;
            break;
        case 10:
            v = l.freebytes;
            break;
        case 11:
            v = l.trigger;
            break;
        case 20:
            v = static_cast<std::int32_t>(Address(l.Read()));
            break;
        case 21:
            v = static_cast<std::int32_t>(Address(l.WrapMark()));
            break;
        case 23:
            v = static_cast<std::int32_t>(Address(l.Start()));
            break;
        case 64:
            v = static_cast<std::int32_t>(l.fastsync);
            break;
        default:
            // The caller's value is zeroed even though the item is refused.
            Put(data, capacity, 0);
            return kUnknownItem;
    }
    return Put(data, capacity, v);
}

std::int32_t WriteFunction(ListScanObj& l, std::int32_t i, const void* data, std::size_t capacity) {
    std::int32_t v = 0;
    if (capacity < 4) return kRefused;
    std::memcpy(&v, data, 4);
    // Held until return, so an item that changes several fields, such as 1 or 2, does so under one
    // lock.
    RtGuard lock;
    switch (i) {
        case 1:
            if (v != 1) return kRefused;
            l.runmode = 0;
            l.Clean();
            return kDone;
        case 2:
            if (v != 1) return kRefused;
            return l.Initialise();
        case 3:
            l.runmode = v;
            // Only provisional: Status() keeps the running bit just while runmode is set and scans
            // remain or the list is continuous.
            l.status = v != 0 ? l.status | kScanRunning : l.status & ~kScanRunning;
            return kDone;
        case 6:
            l.divider = v;
            return kDone;
        case 7:
            l.todo = v;
            return kDone;
        case 11:
            l.trigger = v;
            return kDone;
        case 22:
            // Releases v bytes the host has read; 0 only moves a reader standing at the wrap mark
            // back to the start. A release larger than the stored data frees nothing and sets
            // kScanBadRelease. The answer is kDone either way, so the host must read item 4 to
            // notice.
            l.FreeBuffer(v);
            return kDone;
        case 64:
            l.fastsync = static_cast<std::uint32_t>(v);
            return kDone;
        case 257:
            l.CheckMemory();
            return kDone;
        default:
            return kUnknownItem;
    }
}

ScanObj* NewChannel(ListScanObj& l) {
    // A reused node keeps its place in the list, so the new channel takes over that position in
    // the record.
    if (ListDeviceObj::Node* n = l.FindInvalidTop()) return static_cast<ScanObj*>(n->obj);
    auto* o = new (std::nothrow) ScanObj;
    if (o == nullptr) return nullptr;
    ListDeviceObj::Node* node = l.AddTop(o);
    if (node == nullptr) return nullptr;
    // Behind the channels already there, in the order they came.
    ListDeviceObj::Node* last = nullptr;
    // The walk ends at the new node or at the end of the list. If it meets the node, last->next is
    // already that node and nothing is relinked; a node that Head() does not lead to is hooked in
    // behind the last one. List order is the byte order of a record.
    for (ListDeviceObj::Node* n = l.Head(); n != nullptr && n != node; n = n->next) last = n;
    if (last != nullptr && last->next != node) {
        node->next = last->next;
        last->next = node;
    }
    return o;
}

// The channel of an AT 3 access: through its handle, or made for the descriptor.
ScanObj* ChannelOf(ListScanObj& l, ATDescriptor& d, std::int32_t caller, std::int32_t& answer) {
    answer = kNoHandle;
    if (d.handle != 0) {
        DeviceObj* any = HandleTableFind(d.handle);
        // The owner test is what makes the later cast to ScanObj valid, since the handle table can
        // return objects of other lists.
        if (any == nullptr || any->Owner() != &l) {
            printk(KERN_ERR
                   "No valid Handle (0x%lx) found at ObjectInterfaceCall (ScanHandleObject)\n",
                   static_cast<unsigned long>(static_cast<std::uint32_t>(d.handle)));
            detail::Cncp().ERRORREG |= wire::kErrorregCommand;
            return nullptr;
        }
        if (caller != kAtObjTask && caller != kAtObjHost) {
            answer = kUnknownItem;
            return nullptr;
        }
        // A failed validity check returns null with answer still at kNoHandle.
        return l.CheckValid(d) == kHandleOk ? static_cast<ScanObj*>(any) : nullptr;
    }
    answer = kUnknownItem;
    if (caller != kAtObjTask && caller != kAtObjHost) return nullptr;
    const SourceType* t = nullptr;
    // For a new channel, SI carries the handle of the source to be recorded.
    if (d.SI == 0 || SourceOf(d.SI, t) == nullptr) return nullptr;  // only existing objects
    RtGuard lock;
    ScanObj* c = NewChannel(l);
    if (c == nullptr || !l.Validate(*c, d, caller)) return nullptr;
    c->source = d.SI;
    c->divider = d.I;
    c->counter = 0;
    return c;
}

std::int32_t AccessSource(const ScanObj& c, void* data, std::size_t capacity) {
    const SourceType* t = nullptr;
    const DeviceObj* src = SourceOf(c.source, t);
    if (src == nullptr) {
        if (capacity >= 4) std::memset(data, 0, 4);
        return kUnknownItem;
    }
    // The direction follows the source's own AT, not the request: a channel on an output source
    // writes data to it. A source that can be neither read nor written this way gets 4 zero bytes
    // in data and kUnknownItem.
    if (src->AT == wire::kAtRead) return t->read(*src, src->DT, data, capacity);
    if (src->AT == wire::kAtWrite && t->write != nullptr)
        return t->write(*src, src->DT, data, capacity);
    if (capacity >= 4) std::memset(data, 0, 4);
    return kUnknownItem;
}

}  // namespace

std::int32_t HandleATScanner(ATDescriptor* d, void* data, std::size_t capacity,
                             std::int32_t caller) {
    if (ListScanObjects == nullptr || d == nullptr) return kUnknownItem;
    if (data == nullptr) capacity = 0;
    ListScanObj& l = *ListScanObjects;
    switch (d->AT) {
        case wire::kAtRead:
            return d->DN == 0 ? ReadFunction(l, d->I, data, capacity) : kUnknownItem;
        case wire::kAtWrite:
            return d->DN == 0 ? WriteFunction(l, d->I, data, capacity) : kUnknownItem;
        case wire::kAtHandle: {
            if (d->DN == 0) return kUnknownItem;
            std::int32_t answer = kUnknownItem;
            ScanObj* c = ChannelOf(l, *d, caller, answer);
            // The access that creates a channel also transfers the source's value in the same
            // call.
            return c != nullptr ? AccessSource(*c, data, capacity) : answer;
        }
        default:
            return kUnknownItem;
    }
}

std::uint32_t zrmos_scanbuffer_get_ptr() {
    return ListScanObjects != nullptr ? Address(ListScanObjects->Start()) : 0;
}

std::uint32_t zrmos_scanbuffer_get_size() {
    return ListScanObjects != nullptr && ListScanObjects->HasBuffer()
               ? static_cast<std::uint32_t>(ListScanObjects->size)
               : 0;
}

// ---- Start, stop and the sample cycle -------------------------------------------------------

void ScannerObjListInit() {
    delete ListScanObjects;
    const std::uint32_t bytes =
        zmu::board::simple_strtoul(zmu::board::zmu_prom_getenv("SZSCANBUFFER"), nullptr, 0);
    // A parsed size of 0 selects kDefaultBuffer.
    ListScanObjects = new (std::nothrow) ListScanObj(bytes != 0 ? bytes : kDefaultBuffer);
    // The constructor cannot report a failed window allocation, so HasBuffer is checked as well.
    // Deleting such a list is fine, as its destructor returns early when no buffer was obtained.
    if (ListScanObjects == nullptr || !ListScanObjects->HasBuffer()) {
        delete ListScanObjects;
        ListScanObjects = nullptr;
        detail::ZRMOSTerminate(1);
    }
}

void ScannerObjListExit() {
    delete ListScanObjects;
    ListScanObjects = nullptr;
}

void PerformScanCycle() {
    if (ListScanObjects != nullptr) ListScanObjects->ProcessList();
}

void SetFastSync() {
    if (ListScanObjects == nullptr || !(ListScanObjects->fastsync & kPulsePending)) return;
    // Cleared before the output is written, so each armed scan gives one pulse; the low bits stay
    // for the next one.
    ListScanObjects->fastsync &= ~kPulsePending;
    if (board.WriteSyncOut != nullptr)
        board.WriteSyncOut(static_cast<std::uint16_t>(ListScanObjects->fastsync & 0xFFFF));
}

void ResetFastSync() {
    // Tests the whole word, not the pending bit, so the default outputs are written on each call
    // while fastsync is non-zero, even if no pulse went out.
    if (ListScanObjects == nullptr || ListScanObjects->fastsync == 0) return;
    if (board.WriteSyncOut != nullptr)
        board.WriteSyncOut(board.DefaultSyncOut != nullptr ? board.DefaultSyncOut() : 0);
}

}  // namespace zmu::tasks
