// The registered object handle table: see zmu/motion/objecthandles.h.
#include "zmu/motion/objecthandles.h"

#include <atomic>

#include "ctrlr_internal.h"
#include "zmu/board/log.h"

namespace zmu::motion {

namespace {
// Holds one pointer to a handle table for all callers; the release store pairs with the acquire
// load, so a thread that sees the pointer also sees what was written before binding.
std::atomic<ObjectHandles*> g_handles{nullptr};
}  // namespace

void ObjectHandlesBind(ObjectHandles* handles) {
    g_handles.store(handles, std::memory_order_release);
}

ObjectHandles* ObjectHandlesOf() {
    return g_handles.load(std::memory_order_acquire);
}

bool ObjectHandleValid(std::int32_t handle) {
    const ObjectHandles* h = ObjectHandlesOf();
    return h != nullptr && h->Valid(handle);
}

std::int32_t ObjectHandleWriteIO(std::int32_t handle, std::int32_t* value) {
    if (ObjectHandles* h = ObjectHandlesOf()) return h->WriteIO(handle, value);
    board::printk(KERN_WARNING "I/O resource 0x%x is not available\n",
                  static_cast<unsigned>(handle));
    // With no table bound the write raises an error, returns -1 and leaves `value` untouched.
    detail::RaiseError(wire::kErrorregCommand);
    return -1;
}

}  // namespace zmu::motion
