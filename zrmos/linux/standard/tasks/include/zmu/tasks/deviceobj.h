// Objects of the universal object interface and their handles.
//
// Every object that an access creates or finds (cams, resources, scanner buffers, field-bus data,
// ...) derives from `DeviceObj` and lives in a handle list derived from `ListDeviceObj`. It is
// named afterwards by a handle that the access descriptor carries in word 0.
//
// Handles are indices into one handle table of the controller, never addresses: a handle is
// (generation << 12) | slot, non-zero and positive. The table keeps, per slot, the object and the
// generation of its current handle; a handle whose slot is empty, whose generation is not the
// slot's current one (a freed or cleaned object: stale) or whose bits name no slot (forged) names
// no object, and every access with it is refused without touching anything. An object that is
// made valid gets a new handle, each invalidation retires it; an access that finds an object
// already valid (a cam by its number through a second variable) writes the handle the object has
// into its descriptor, so every descriptor that holds it stays good.
//
// A task access keeps its handle in the descriptor inside the task's code memory. The object
// remembers every cell that took its current handle (a cam named by its number through several
// variables has one per variable) as (task, code offset), not as an address, so that `Clean` can
// clear them all and the next execution of each finds or creates the object anew; when the
// task's code memory is replaced (download) `NCReleaseTaskObjects` clears the task's cells in the
// old code and forgets them, so a later `Clean` never writes into a new program. A freed handle
// (host command 2100) leaves the cells as they are: their next access is refused as cleaned.
// Objects live until their handle is freed, their list is cleaned or the kernel stops: a
// download or a reset of the task that made them leaves them valid (a cam goes on coupling), and
// the next program finds them by their key.
//
// Callers hold mxi_mutex (task timer, host commands); the sample cycle only reads valid objects.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "zmu/wire/objdesc.h"

namespace zmu::tasks {

// Who makes an access (AtObjRef).
enum : std::int32_t {
    kAtObjTask = 0,
    kAtObjHost = 1,
};

// State bits of an object.
enum : std::uint8_t {
    kObjValid = 0x1,
    kObjCleaned = 0x2,  // set at construction and by Clean
    kObjFlag2 = 0x4,    // type-specific, cleared by Clean
    kObjFlag3 = 0x8,    // type-specific, cleared by Clean
};

// Answers of ListDeviceObj::CheckValid.
enum : std::int32_t {
    kHandleOk = 0,
    kHandleCleaned = 1,    // no valid object of the list has this handle
    kHandleRedefined = 2,  // the object was created for other descriptor words
};

inline constexpr std::uint32_t kHandleSlots = 4096;
inline constexpr std::uint32_t kHandleSlotBits = 12;
static_assert((1u << kHandleSlotBits) == kHandleSlots);

class ListDeviceObj;

// Where a task descriptor keeps the handle of an object: task and byte offset of descriptor word
// 0 in that task's code memory; task -1 for none (objects of the host).
struct HandleCell {
    std::int32_t task = -1;
    std::uint32_t offset = 0;
};

// The object base, embedded at the start of every object of a handle list.
class DeviceObj {
  public:
    DeviceObj();
    virtual ~DeviceObj();
    DeviceObj(const DeviceObj&) = delete;
    DeviceObj& operator=(const DeviceObj&) = delete;

    bool Valid() const { return (state & kObjValid) != 0; }
    // The current handle, 0 while the object is not valid.
    std::int32_t Handle() const { return handle_; }
    ListDeviceObj* Owner() const { return owner_; }

    // The cell of the latest access that made the object valid or found it (task -1: the host's).
    HandleCell cell;
    std::uint8_t state = kObjCleaned;
    std::int32_t BN = 0, DT = 0, AT = 0, DN = -1, I = -1, SI = -1;

  private:
    friend class ListDeviceObj;
    friend struct HandleTableAccess;
    std::int32_t handle_ = 0;
    std::uint32_t slot_ = kHandleSlots;  // its slot in the handle table, kHandleSlots none
    // Every task cell that took the current handle, each once; forgotten when the handle changes.
    std::vector<HandleCell> cells_;
    ListDeviceObj* owner_ = nullptr;
};

// The handle list base. Nodes stay in the list when their objects are cleaned, for reuse; the
// destructor deletes every node and its object.
class ListDeviceObj {
  public:
    struct Node {
        DeviceObj* obj = nullptr;
        Node* next = nullptr;   // the list order that the searches walk
        Node* owned = nullptr;  // every node the list allocated, for the destructor
    };

    ListDeviceObj() = default;
    virtual ~ListDeviceObj();
    virtual void Clean();
    ListDeviceObj(const ListDeviceObj&) = delete;
    ListDeviceObj& operator=(const ListDeviceObj&) = delete;

    // The list takes the object over. Null after an allocation failure (error bit 0, the kernel
    // is stopped).
    Node* Add(DeviceObj* obj);
    Node* AddTop(DeviceObj* obj);
    Node* FindInvalid() const;
    Node* FindInvalidTop() const;
    Node* FindValid(const wire::ATDescriptor& d) const;
    // kHandleOk, kHandleCleaned or kHandleRedefined; the last two set ERRORREG bit 0x200 and log.
    std::int32_t CheckValid(const wire::ATDescriptor& d) const;
    std::int32_t Error() const { return error_; }
    void Report() const {}

    // The valid object of this list that `handle` names, or null.
    DeviceObj* Named(std::int32_t handle) const;
    // Makes the object valid for descriptor `d`: a new handle into d.handle, the descriptor's
    // words into the object, the handle cell of a task caller. False when the handle table is
    // full (nothing changed).
    bool Validate(DeviceObj& obj, wire::ATDescriptor& d, std::int32_t caller);
    // Clears the object's cells in task `task`'s code that still hold its handle and forgets
    // them (the task's code memory is replaced); the object stays valid.
    static void ForgetCells(DeviceObj& obj, std::int32_t task);

    Node* Head() const { return head_; }
    Node* Top() const { return top_; }

    DeviceObj self;  // the list's own object, not an element of the list

  private:
    Node* NewNode(DeviceObj* obj);
    std::int32_t error_ = 0;
    Node* head_ = nullptr;
    Node* top_ = nullptr;
    Node* owned_ = nullptr;
};

// The two lists of an object kind, the tasks' and the host's: made anew at start-up (null after
// an allocation failure) and removed at shutdown.
template <typename List>
void RenewListPair(List*& tasks, List*& host) {
    delete tasks;
    delete host;
    tasks = new (std::nothrow) List;
    host = new (std::nothrow) List;
}
template <typename List>
void DropListPair(List*& tasks, List*& host) {
    delete tasks;
    delete host;
    tasks = host = nullptr;
}

// The object a handle names (valid or not), or null for a handle not in the table.
DeviceObj* HandleTableFind(std::int32_t handle);
// The object in the slot that `handle`'s bits name, whatever its generation: for a stale handle
// the object it named before it was freed or cleaned (perhaps valid again under a new handle).
DeviceObj* HandleTableFormer(std::int32_t handle);
// The task whose code memory holds descriptor `d`, or -1 (a descriptor of the host).
std::int32_t TaskOfDescriptor(const wire::ATDescriptor& d);
// Clears the valid bit and retires the handle.
void DeviceObjInvalidate(DeviceObj& obj);
// Objects in the handle table (for tests and reports).
std::uint32_t HandleTableUsed();

// The objects a task created through descriptors in its code memory: their cells in the code
// cleared while the code is still the task's, and forgotten; the objects stay valid. Called when
// the code memory is replaced or freed.
void NCReleaseTaskObjects(std::int32_t task);

}  // namespace zmu::tasks
