// The handle table, the object base and the handle list base: see zmu/tasks/deviceobj.h.
#include "zmu/tasks/deviceobj.h"

#include <cstring>
#include <new>

#include "ncarea.h"
#include "services_internal.h"
#include "zmu/board/log.h"

using zmu::board::printk;
using zmu::wire::ATDescriptor;

namespace zmu::tasks {

namespace {

// Hands out integer handles for objects and keeps the lists that own those objects. A handle packs
// a slot number with the slot's generation, so a handle kept after its object was retired no
// longer matches. Validate enters an object in the slot table, gives it a handle and notes which
// words of task code memory received it; Clean and ForgetCells use those notes to zero the words.
// The slot table is shared by all lists, so Named also checks the owner. Generation and slot
// together take 31 bits, which keeps handles positive.
constexpr std::uint32_t kGenerationMax = (1u << (31 - kHandleSlotBits)) - 1;

// The generation stays in the slot when its object leaves, so the next occupant starts from a
// different number than the handles given out before.
struct Slot {
    DeviceObj* obj = nullptr;
    std::uint32_t generation = 0;
};

Slot slots[kHandleSlots];
std::uint32_t used = 0;
std::uint32_t cursor = 0;  // where the search for a free slot begins

// If kHandleSlotBits were 10, generation 3 in slot 5 would give 3 * 1024 + 5 = 3077.
std::int32_t HandleOf(std::uint32_t slot, std::uint32_t generation) {
    return static_cast<std::int32_t>((generation << kHandleSlotBits) | slot);
}

// The task whose code memory holds the 4 bytes at `p`, with their offset there.
HandleCell CellAt(const void* p) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    for (int t = 0; t < kNcTasks; ++t) {
        const NcArea& a = NcAreas[t];
        if (a.code == nullptr || b < a.code) continue;
        const auto offset = static_cast<std::size_t>(b - a.code);
        if (offset + 4 <= a.code_size) return {t, static_cast<std::uint32_t>(offset)};
    }
    return {};
}

// The handle word of a cell, or null when the cell names no code memory.
std::int32_t* CellWord(const HandleCell& c) {
    if (c.task < 0 || c.task >= kNcTasks) return nullptr;
    const NcArea& a = NcAreas[c.task];
    // The sum is formed in 64 bits because a 32-bit offset near its maximum would wrap to a small
    // number and pass the test.
    if (a.code == nullptr || std::uint64_t{c.offset} + 4 > a.code_size) return nullptr;
    return reinterpret_cast<std::int32_t*>(a.code + c.offset);
}

// Clears the cell when it still holds `handle` (a cell rewritten meanwhile is left alone).
void ClearCell(const HandleCell& c, std::int32_t handle) {
    std::int32_t* w = CellWord(c);
    if (w == nullptr || handle == 0) return;
    std::int32_t now;
    // memcpy, since the handle word can sit at an offset that is not a multiple of 4.
    std::memcpy(&now, w, sizeof now);
    if (now == handle) std::memset(w, 0, sizeof now);
}

bool Holds(const std::vector<HandleCell>& cells, const HandleCell& c) {
    for (const HandleCell& k : cells)
        if (k.task == c.task && k.offset == c.offset) return true;
    return false;
}

}  // namespace

// The table's side of an object.
struct HandleTableAccess {
    static bool Enter(DeviceObj& o) {
        if (o.slot_ < kHandleSlots) return true;
        // The search starts at the cursor rather than at slot 0, which spreads reuse over the
        // table instead of refilling the lowest free slot each time.
        for (std::uint32_t n = 0; n < kHandleSlots; ++n) {
            const std::uint32_t s = (cursor + n) % kHandleSlots;
            if (slots[s].obj != nullptr) continue;
            slots[s].obj = &o;
            o.slot_ = s;
            cursor = (s + 1) % kHandleSlots;
            ++used;
            return true;
        }
        printk(KERN_ERR "object interface: all %u handles in use\n", kHandleSlots);
        return false;
    }
    static void Leave(DeviceObj& o) {
        if (o.slot_ >= kHandleSlots) return;
        slots[o.slot_].obj = nullptr;
        // Needs slot_ still set: Retire finds the generation to advance through it.
        Retire(o, false);
        o.slot_ = kHandleSlots;
        --used;
    }
    // Retires the current handle; with `renew` the object gets the next one.
    static void Retire(DeviceObj& o, bool renew) {
        o.handle_ = 0;
        if (o.slot_ >= kHandleSlots) return;
        Slot& s = slots[o.slot_];
        // Restarts at 1, not 0, because generation 0 in slot 0 would form handle 0, which means no
        // handle.
        s.generation = s.generation >= kGenerationMax ? 1 : s.generation + 1;
        if (renew) o.handle_ = HandleOf(o.slot_, s.generation);
    }
};

// Ignores the generation, so a retired handle still leads to the object now in its slot; that can
// be a different object once the first was destroyed. Use HandleTableFind where the handle must be
// current.
DeviceObj* HandleTableFormer(std::int32_t handle) {
    if (handle <= 0) return nullptr;
    return slots[static_cast<std::uint32_t>(handle) & (kHandleSlots - 1)].obj;
}

std::int32_t TaskOfDescriptor(const ATDescriptor& d) {
    return CellAt(&d.handle).task;
}

DeviceObj* HandleTableFind(std::int32_t handle) {
    if (handle <= 0) return nullptr;
    const auto h = static_cast<std::uint32_t>(handle);
    const Slot& s = slots[h & (kHandleSlots - 1)];
    if (s.obj == nullptr || (h >> kHandleSlotBits) != s.generation) return nullptr;
    // Retiring without renewal advances the generation but leaves the object's handle at 0, so a
    // number matching the new generation is still refused here.
    return s.obj->Handle() == handle ? s.obj : nullptr;
}

std::uint32_t HandleTableUsed() {
    return used;
}

void DeviceObjInvalidate(DeviceObj& obj) {
    obj.state &= static_cast<std::uint8_t>(~kObjValid);
    HandleTableAccess::Retire(obj, false);
}

DeviceObj::DeviceObj() = default;

DeviceObj::~DeviceObj() {
    HandleTableAccess::Leave(*this);
}

// ---- The handle list ----------------------------------------------------------------------

ListDeviceObj::~ListDeviceObj() {
    // Follows the owned links, not the chain, because AddTop can drop nodes from the chain while
    // the list still owns their objects.
    Node* n = owned_;
    while (n != nullptr) {
        Node* next = n->owned;
        delete n->obj;
        delete n;
        n = next;
    }
}

ListDeviceObj::Node* ListDeviceObj::NewNode(DeviceObj* obj) {
    Node* n = new (std::nothrow) Node;
    if (n == nullptr) {
        error_ |= 1;
        printk(KERN_ERR "ZrMos memalloc new in module -%s-!", "deviceobj");
        detail::ZRMOSTerminate(1);
        return nullptr;
    }
    n->obj = obj;
    n->owned = owned_;
    owned_ = n;
    obj->owner_ = this;
    return n;
}

ListDeviceObj::Node* ListDeviceObj::Add(DeviceObj* obj) {
    Node* n = NewNode(obj);
    if (n == nullptr) return nullptr;
    n->next = head_;
    head_ = n;
    if (top_ == nullptr) top_ = n;
    return n;
}

ListDeviceObj::Node* ListDeviceObj::AddTop(DeviceObj* obj) {
    Node* n = NewNode(obj);
    if (n == nullptr) return nullptr;
    if (top_ != nullptr && top_->obj->Valid()) {
        n->next = top_->next;
        top_->next = n;
    }
    top_ = n;
    if (head_ == nullptr || !head_->obj->Valid()) {
        // The new node begins the chain; the nodes it replaces stay owned for the destructor.
        n->next = nullptr;
        head_ = n;
    }
    return n;
}

// Runs through the whole chain and keeps the last hit, where FindInvalidTop stops at the first.
// For a chain of valid, invalid A, invalid B this returns B and the other returns A.
ListDeviceObj::Node* ListDeviceObj::FindInvalid() const {
    Node* found = nullptr;
    for (Node* n = head_; n != nullptr; n = n->next)
        if (!n->obj->Valid()) found = n;
    return found;
}

ListDeviceObj::Node* ListDeviceObj::FindInvalidTop() const {
    for (Node* n = head_; n != nullptr; n = n->next)
        if (!n->obj->Valid()) return n;
    return nullptr;
}

namespace {
bool SameWords(const DeviceObj& o, const ATDescriptor& d) {
    return o.BN == d.BN && o.DN == d.DN && o.I == d.I && o.AT == d.AT && o.DT == d.DT &&
           o.SI == d.SI;
}
}  // namespace

ListDeviceObj::Node* ListDeviceObj::FindValid(const ATDescriptor& d) const {
    for (Node* n = head_; n != nullptr; n = n->next)
        if (n->obj->Valid() && SameWords(*n->obj, d)) return n;
    return nullptr;
}

DeviceObj* ListDeviceObj::Named(std::int32_t handle) const {
    DeviceObj* o = HandleTableFind(handle);
    return o != nullptr && o->owner_ == this && o->Valid() ? o : nullptr;
}

std::int32_t ListDeviceObj::CheckValid(const ATDescriptor& d) const {
    const DeviceObj* o = Named(d.handle);
    if (o == nullptr) {
        detail::Cncp().ERRORREG |= wire::kErrorregCommand;
        printk(KERN_ERR "No valid Handle found at ObjectInterfaceCall (Cleaned?)\n");
        return kHandleCleaned;
    }
    // The handle is current here, so a difference means the descriptor's words changed after
    // Validate stored them.
    if (!SameWords(*o, d)) {
        detail::Cncp().ERRORREG |= wire::kErrorregCommand;
        printk(KERN_ERR "No valid Handle found at ObjectInterfaceCall (Redefined Data?)\n");
        return kHandleRedefined;
    }
    return kHandleOk;
}

bool ListDeviceObj::Validate(DeviceObj& obj, ATDescriptor& d, std::int32_t caller) {
    if (obj.owner_ != this || !HandleTableAccess::Enter(obj)) return false;
    // An object found valid keeps its handle: other descriptors may hold it. Only an object
    // made valid now gets a new one.
    if (!obj.Valid() || obj.handle_ == 0) {
        HandleTableAccess::Retire(obj, true);
        obj.cells_.clear();
    }
    d.handle = obj.handle_;
    // The cell is found from the address of d.handle, so a descriptor outside task code memory
    // leaves nothing to clear later. Holds keeps a descriptor that is used again from being noted
    // twice.
    obj.cell = caller == kAtObjTask ? CellAt(&d.handle) : HandleCell{};
    if (obj.cell.task >= 0 && !Holds(obj.cells_, obj.cell)) obj.cells_.push_back(obj.cell);
    obj.state |= kObjValid;
    obj.BN = d.BN;
    obj.DT = d.DT;
    obj.AT = d.AT;
    obj.DN = d.DN;
    obj.I = d.I;
    obj.SI = d.SI;
    return true;
}

void ListDeviceObj::Clean() {
    for (Node* n = owned_; n != nullptr; n = n->owned) {
        DeviceObj& o = *n->obj;
        // Saved first because Retire sets it to 0, and ClearCell needs the old number to recognise
        // words that still hold it.
        const std::int32_t handle = o.handle_;
        o.state = static_cast<std::uint8_t>((o.state & ~(kObjValid | kObjFlag2 | kObjFlag3)) |
                                            kObjCleaned);
        o.BN = o.DT = o.AT = 0;
        o.DN = o.I = o.SI = -1;
        HandleTableAccess::Retire(o, false);
        ClearCell(o.cell, handle);
        for (const HandleCell& c : o.cells_) ClearCell(c, handle);
        o.cells_.clear();
    }
    top_ = nullptr;
}

void ListDeviceObj::ForgetCells(DeviceObj& o, std::int32_t task) {
    // The given task's cells go; the object stays valid and cells of other tasks keep the handle.
    std::erase_if(o.cells_, [&o, task](const HandleCell& c) {
        if (c.task != task) return false;
        ClearCell(c, o.Handle());
        return true;
    });
    if (o.cell.task != task) return;
    ClearCell(o.cell, o.Handle());
    o.cell = HandleCell{};
}

// Goes through the slot table, so it reaches objects of every list. Validate records cells only
// after an object has a slot, so none are missed.
void NCReleaseTaskObjects(std::int32_t task) {
    for (Slot& s : slots)
        if (s.obj != nullptr) ListDeviceObj::ForgetCells(*s.obj, task);
}

}  // namespace zmu::tasks
