// Resource objects (object type 1000): controller variables by number for program tasks and
// the host. The resource number is the descriptor's DN, the index I usually selects the axis.
//
// A resource either has a location (a word or double of an axis record, the common task
// parameters, the status block, SysGlobal, the mailbox's CI and CD areas, a task record, the
// gear factors of an axis) that an access copies by the descriptor's data type, or is served
// indirectly (system-variable functions, the synchronisation parameters, a few list words of the
// axis records). Both kinds are tables of rows (resource.cpp): a new resource is a new row.
//
// Every access checks its index and sub-index against the configured axes and the table sizes,
// and every copy stays inside the record it names; a block (DT 8) is copied only into a buffer
// that holds it. Program tasks and the host keep separate lists of resource objects.
//
// Callers hold mxi_mutex; hResourceWriteIO is also called from the sample cycle (special
// functions of the spooler) with a handle of either list, through ObjectHandleTable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zmu/motion/objecthandles.h"
#include "zmu/tasks/deviceobj.h"
#include "zmu/wire/objdesc.h"

namespace zmu::tasks {

// Answers of the resource accesses.
enum : std::int32_t {
    kResDone = 4,
    kResNotReady = 2,
    kResRefused = 1,
    kResOutOfRange = 16,
    kResBadType = 64,
    kResNoHandle = 512,
    kResAxisIndex = 2048,
};

struct ResourceRow;

class ResourceObj : public DeviceObj {
  public:
    const ResourceRow* row = nullptr;  // null: indirect handling
    std::int32_t dn = 0, index = 0, subindex = 0;
};

class ListResourceObj : public ListDeviceObj {};

extern ListResourceObj* ListResourceObjectsQPL;   // program tasks
extern ListResourceObj* ListResourceObjectsPCAP;  // the host

std::int32_t HandleATResource(wire::ATDescriptor* d, void* data, std::size_t capacity,
                              std::int32_t caller);

// Reads or writes the resource of a valid object into or from `data` (capacity bytes) by data
// type `dt`; the scanner and the spooler's special functions use these.
std::int32_t hResourceReadIO(const ResourceObj& o, std::int32_t dt, void* data,
                             std::size_t capacity);
std::int32_t hResourceWriteIO(const ResourceObj& o, std::int32_t dt, const void* data,
                              std::size_t capacity);
// The sample cycle's write of an int32 to the resource object a handle names (either list);
// 512 when the handle names none.
std::int32_t hResourceWriteIOByHandle(std::int32_t handle, std::int32_t* value);

// The valid resource object a handle names, in either list, or null.
const ResourceObj* ResourceByHandle(std::int32_t handle);

// The object handle table as the axis controllers see it: a handle is valid while it names a
// valid object of any type; the resource write is hResourceWriteIOByHandle. Registered with the
// axis controllers by ResourceObjListInit.
motion::ObjectHandles& ObjectHandleTable();

}  // namespace zmu::tasks
