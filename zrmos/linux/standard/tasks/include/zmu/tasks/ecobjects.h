// EtherCAT objects (object type 600): program tasks and the host reach the EtherCAT bus through
// the object interface. The descriptor's device number DN selects the kind of access:
//
// | DN      | read (AT 1)                    | write (AT 2)                   | I          | SI |
// |---------|--------------------------------|--------------------------------|------------|-----------|
// | 0-511   | SDO upload, slave at ring DN   | SDO download                   | index      |
// sub-index | | 512     | input image                    | refused (2)                    | byte |
// bit (DT 7)| | 513     | output image                   | output image                   | byte |
// bit (DT 7)| | 768     | control read                   | control write                  |
// function   | axis      | | 784     | AL state of one slave          | AL state request | 0 /
// state  | position  | | 1024    | feature read                   | feature write | feature    |
// axis      | | 1536    | 0                              | clean the caller's list        | 1537 |
// -         | | 1792    | slave information              | -                              |
// position   | item      | | 2048    | ESC information                | - | position   | item | |
// 2064    | SII information                | -                              | position   | word |
// | 2304    | master information             | -                              | item       | domain
// |
//
// Answers: 4 done; 2 pending or refused for now (a transfer runs, bus fault, scan, unknown
// caller); 1 failed; 16 unknown DN, AT or a parameter out of range; 32 no slave attached; 64 data
// type the SDO access does not carry; 128 drive access refused; 512 no configuration at that
// position; 2048 ring position 512 or above. A handle that names no EtherCAT object of the
// caller's list answers as `ListDeviceObj::CheckValid` does (1 cleaned or forged, 2 redefined).
//
// SDO and register transfers are asynchronous: the first call hands a request to the master and
// answers 2, later calls with the same descriptor poll it. Requests come from a pool kept per
// slave configuration and kind: an object takes one at its first transfer and gives it back when
// the object is reused or its list is cleaned, so a program that cleans its list and transfers
// again in a loop reuses the same requests. A master restart forgets the pool and every object's
// request (the master frees them).
//
// Process-data accesses check byte offset, bit number and width against the domain's image and
// copy under `ec_process_lock`, which the master cycle holds while it exchanges the images.
//
// The control object's "all slaves" functions (control function 5) walk the ring positions from
// 0 and stop at the first position without a configuration: slaves behind a gap in the
// configured ring are neither read nor switched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zmu/ethercat/ecrt.h"
#include "zmu/tasks/deviceobj.h"
#include "zmu/wire/objdesc.h"

namespace zmu::tasks {

// Answers of the EtherCAT object type.
enum : std::int32_t {
    kEcFailed = 1,
    kEcPending = 2,
    kEcDone = 4,
    kEcOutOfRange = 16,
    kEcNoSlave = 32,
    kEcDataType = 64,
    kEcDriveRefused = 128,
    kEcNoConfig = 512,
    kEcBeyondRing = 2048,
};

// Device numbers.
enum : std::int32_t {
    kEcDnLastSdo = 511,
    kEcDnInputs = 512,
    kEcDnOutputs = 513,
    kEcDnControl = 768,
    kEcDnAlState = 784,
    kEcDnFeature = 1024,
    kEcDnList = 1536,
    kEcDnSlaveInfo = 1792,
    kEcDnEscInfo = 2048,
    kEcDnSiiInfo = 2064,
    kEcDnMasterInfo = 2304,
};

inline constexpr std::int32_t kEcCleanIndex = 1537;
inline constexpr std::int32_t kEcRegisterItem = 0x8000;   // slave information: ESC register reads
inline constexpr std::int32_t kEcRegisterSpace = 0x8000;  // registers 0 .. 0x7FFF

// One EtherCAT object: an SDO, a process-data place or a slave's register read.
class ECObj : public DeviceObj {
  public:
    std::int32_t image = -1;  // process data: 0 input, 1 output image, -1 none
    std::int32_t offset = 0;  // process data: byte offset of the addressed byte
    void* request = nullptr;  // the master's SDO or register request, from the pool
    std::uint32_t epoch = 0;  // the master's run in which the request was taken
    std::int32_t bytes = 0;   // SDO and register objects: size by data type
    std::int32_t access = 0;  // 0 idle, 1 a request is with the master
};

// The two lists (program tasks, host). Cleaning gives the objects' requests back to the pool.
class ListECObj : public ListDeviceObj {
  public:
    ~ListECObj() override;
    void Clean() override;
};

extern ListECObj* ListECObjectsQPL;
extern ListECObj* ListECObjectsPCAP;

std::int32_t HandleATEtherCAT(wire::ATDescriptor* d, void* data, std::size_t capacity,
                              std::int32_t caller);
// Master information (DN 2304): item, domain, the value; the answer.
std::int32_t ECReadMasterInfo(std::int32_t item, std::int32_t domain, std::int32_t* value);
// The process-data object (DN 512 or 513) a handle names in either list, or null; its value read
// as the object type reads it (the scanner records such objects).
const ECObj* ECProcessDataByHandle(std::int32_t handle);
std::int32_t hECReadProcessData(const ECObj& o, void* data, std::size_t capacity);
// Bytes of an SDO or register value of data type `dt` (0 for types without a fixed size).
std::int32_t EcByteSize(std::int32_t dt);

// Requests in the pool (for tests: the pool never grows beyond the objects that transfer at once).
std::size_t EcRequestPoolSize();

// The control object's write (object type 600, DN 768): function I, axis SI. Function 5 requests
// the application-layer state in the value's low byte from every slave (4 = success).
std::int32_t ECWriteControl(zmu::wire::ATDescriptor* descriptor, std::int32_t* value);

// Drive errors are reported every sample while non-zero (module parameter, feature 2).
extern int ec_display_error;

}  // namespace zmu::tasks
