// Synchronisation parameters of the axes: the coupling of an axis to a master axis, set and read
// through the synchronisation resource of the object interface (resource number 7000, the
// parameter number and the slave axis in the descriptor), and the derived values that the
// profile generator uses.
//
// The block of each axis is kept in module memory beside the axis records (the records' layout
// is shared with the host and has no room reserved for it). Every accepted write (and a refused
// write of the master axis, which sets it to 0) posts the whole coupling to the profile
// generator (zmu::motion::PostMasterSync), which takes it at the axis's next sample.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zmu/wire/gdc.h"

namespace zmu::tasks {

// Parameter numbers of the resource.
enum : std::int32_t {
    kSyncState = 1,         // int32: 0 off, 1 or 5 coupled
    kSyncMasterAxis = 2,    // int32: 0 .. axes - 1
    kSyncMasterSource = 3,  // int32: 0 set position, 1 actual position, 2 auxiliary position
    kSyncValueA = 4,        // double, master units
    kSyncValueB = 5,        // double, master units
    kSyncValueC = 6,        // double
    kSyncMasterFactor = 7,  // double
    kSyncRatio = 8,         // double
};

// Answers of the operations (those of the object interface).
enum : std::int32_t {
    kSyncDone = 4,
    kSyncRefused = 16,
    kSyncUnknownParameter = 1,
};

struct SyncBlock {
    std::int32_t state = 0;
    std::int32_t master = 0;
    std::int32_t source = 0;
    double a = 0.0, b = 0.0, c = 0.0;
    double factor = 0.0;  // master factor
    double ratio = 1.0;
    // Derived by GetSyncParams.
    double a_scaled = 0.0, b_scaled = 0.0, c_scaled = 0.0;
    const double* master_value = nullptr;    // the master's dp, rp or aux
    const void* master_timescale = nullptr;  // the master's time-scale link (tsptr)
};

// What a resource access names: the parameter number and the slave axis.
struct SyncResource {
    std::int32_t parameter = 0;
    std::int32_t axis = 0;
};

// The block of an axis 0 .. 25 (null outside).
SyncBlock* SyncBlockOf(std::int32_t axis);
// All blocks back to their start values (off, master 0, source 0, ratio 1.0), and nothing
// posted to the profile generator any more.
void SyncReset();

// Writes one parameter from `value` (`size` bytes: an int32 for 1 to 3, a double for 4 to 8).
// 4 done; 16 refused (the coupling stays as it was, except that an invalid master axis or
// source is replaced by 0); 1 an unknown parameter number.
std::int32_t SYNCWriteResource(const SyncResource& resource, const void* value, std::size_t size);
// Reads one parameter into `destination` of `capacity` bytes: 4; 16 when it does not fit
// (nothing written); an unknown number gives an int32 0 and answers 1.
std::int32_t SYNCReadResource(const SyncResource& resource, void* destination,
                              std::size_t capacity);
// Recomputes the derived values of the axis's block from its master source: 4; 16 for a source
// other than 0, 1 and 2 (the source becomes 0, the ratio 1.0).
std::int32_t GetSyncParams(zmu::wire::GdC* axis);

}  // namespace zmu::tasks
