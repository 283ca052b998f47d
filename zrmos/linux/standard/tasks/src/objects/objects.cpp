// The object interface: the object lists, the dispatch of an access by object type: see
// zmu/tasks/objects.h.
#include "zmu/tasks/objects.h"

#include <cstring>
#include <optional>
#include <span>

#include "objects_internal.h"
#include "services_internal.h"
#include "zmu/tasks/deviceobj.h"
#include "zmu/tasks/ecobjects.h"
#include "zmu/tasks/elcam.h"
#include "zmu/tasks/pci.h"
#include "zmu/tasks/resource.h"
#include "zmu/tasks/scanner.h"
#include "zmu/tasks/transform.h"
#include "zmu/board/log.h"
#include "zmu/board/window.h"
#include "zmu/wire/mxidev.h"

namespace zmu::tasks {

std::int32_t SharedDigitalOutputChannels[zmu::wire::kMaxAxes] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};

// ---- Dispatch by object type ----------------------------------------------------------------

namespace {

// A field-bus peer that the board does not have: answers as an unknown type, without a word.
std::int32_t HandleATNoPeer(zmu::wire::ATDescriptor*, void*, std::size_t, std::int32_t) {
    return zmu::wire::kObjUnknownType;
}

// The object types and their handlers; a type whose handler is not built answers as an unknown
// type does, and says so once in the log. The Interbus and power-stage rows reach peers of the
// board (AttachOptionPeer) and answer as unknown, silently, while the board has none.
ObjectType object_types[] = {
    {zmu::wire::kBnPciIo, "HandleATPciIO", HandleATPciIO, false},
    {zmu::wire::kBnPciMemory, "HandleATPciMEM", HandleATPciMEM, false},
    {zmu::wire::kBnEtherCAT, "HandleATEtherCAT", HandleATEtherCAT, false},
    {zmu::wire::kBnResource, "HandleATResource", HandleATResource, false},
    {zmu::wire::kBnScanner, "HandleATScanner", HandleATScanner, false},
    {zmu::wire::kBnElCam, "HandleATElCam", HandleATElCam, false},
    {zmu::wire::kBnTransform, "HandleATTc", HandleATTc, false},
    {zmu::wire::kBnInterbus, "HandleATInterbus", HandleATNoPeer, false},
    {zmu::wire::kBnPowerStage, "HandleATPowerStage", HandleATNoPeer, false},
};

ObjectType* TypeOf(std::int32_t bn) {
    for (ObjectType& t : object_types)
        if (t.bn == bn) return &t;
    return nullptr;
}

}  // namespace

std::span<ObjectType> ObjectTypes() {
    return object_types;
}

ObjectHandler SetObjectHandler(std::int32_t bn, ObjectHandler handler) {
    ObjectType* t = TypeOf(bn);
    if (t == nullptr) return nullptr;
    const ObjectHandler before = t->run;
    t->run = handler;
    return before;
}

void AttachOptionPeer(std::int32_t bn, OptionPeerHandler handler) {
    if (bn != zmu::wire::kBnInterbus && bn != zmu::wire::kBnPowerStage) return;
    SetObjectHandler(bn, handler != nullptr ? handler : HandleATNoPeer);
}

std::int32_t HandleATDescriptor(zmu::wire::ATDescriptor* descriptor, void* data,
                                std::size_t capacity, std::int32_t caller) {
    if (descriptor == nullptr) return zmu::wire::kObjUnknownType;
    ObjectType* t = TypeOf(descriptor->BN);
    if (t == nullptr) return zmu::wire::kObjUnknownType;
    if (t->run == nullptr) {
        if (!t->reported)
            zmu::board::printk(KERN_WARNING "%s: object type %i is not built on this controller\n",
                               t->handler, static_cast<int>(t->bn));
        t->reported = true;
        return zmu::wire::kObjUnknownType;
    }
    return t->run(descriptor, data, capacity, caller);
}

std::int32_t DeviceObjSetHandleInvalid(std::int32_t* handle) {
    if (*handle != 0) {
        DeviceObj* o = HandleTableFind(*handle);
        if (o != nullptr) DeviceObjInvalidate(*o);
    }
    *handle = 0;
    return 1;
}

}  // namespace zmu::tasks
