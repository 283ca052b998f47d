// Inside the task library: the dispatch table of the object interface, one row per object type.
// Tests put a handler of their own into a row to drive the interpreter's object instructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "zmu/wire/objdesc.h"

namespace zmu::tasks {

using ObjectHandler = std::int32_t (*)(wire::ATDescriptor* descriptor, void* data,
                                       std::size_t capacity, std::int32_t caller);

struct ObjectType {
    std::int32_t bn;
    const char* handler;  // the handler's name, for the log
    ObjectHandler run;    // null while not built: answers as an unknown type
    bool reported;        // "not built" logged once
};

std::span<ObjectType> ObjectTypes();
// Puts `handler` into the row of object type `bn`; the handler it replaced (null for a type not
// in the table, which is left alone).
ObjectHandler SetObjectHandler(std::int32_t bn, ObjectHandler handler);

}  // namespace zmu::tasks
