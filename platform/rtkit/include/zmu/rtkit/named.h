// Named objects of the real-time kit within a process: events and blocks of kit shared memory
// (the memory that a device interrupt's handler and the user side share). Opening a name that a
// holder still keeps gives the same object, as the kit's names do; the object goes with its last
// holder. Objects meant to be apart need names of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zmu/rtkit/thread.h"

namespace zmu::rtkit {

// A block of kit shared memory, zeroed when it is made.
struct SharedMem {
    explicit SharedMem(std::size_t size) : bytes(size, 0) {}
    std::vector<std::uint8_t> bytes;
};

std::shared_ptr<Event> OpenEvent(const std::string& name);
// The block of that name; one made earlier keeps its size.
std::shared_ptr<SharedMem> OpenSharedMem(const std::string& name, std::size_t size);

}  // namespace zmu::rtkit
