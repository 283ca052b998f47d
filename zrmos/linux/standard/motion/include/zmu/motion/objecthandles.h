// The objects that the handles of the controller's object handle table name, as the spoolers
// and the sample see them.
//
// A spooler function element (sub-code 3000) carries a handle: it is queued only while the
// handle names a valid object, and its execution in the sample writes an int32 to the I/O
// resource behind the handle. The owner of the handle table (the task library's objects)
// implements ObjectHandles and registers it with ObjectHandlesBind where the table's objects are
// set up. Without a registered table no handle names an object, and a resource write is refused
// with a log line and the command error bit of ERRORREG.
#pragma once

#include <cstdint>

namespace zmu::motion {

class ObjectHandles {
  public:
    // Whether `handle` names a valid object (slot and generation checked): false for a forged,
    // stale or freed handle.
    virtual bool Valid(std::int32_t handle) const = 0;
    // Writes the int32 behind `value` to the I/O resource `handle`; the answer of the resource
    // write (not used by the sample).
    virtual std::int32_t WriteIO(std::int32_t handle, std::int32_t* value) = 0;

  protected:
    ~ObjectHandles() = default;
};

// Registers the table (null: none).
void ObjectHandlesBind(ObjectHandles* handles);
ObjectHandles* ObjectHandlesOf();

// Through the registered table, or its answers without one: no valid object; a refused write
// (-1).
bool ObjectHandleValid(std::int32_t handle);
std::int32_t ObjectHandleWriteIO(std::int32_t handle, std::int32_t* value);

}  // namespace zmu::motion
