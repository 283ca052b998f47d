// The scanner (object type 1100): chosen controller values recorded into a ring buffer in the
// board window, one record per scan, while the sample cycle runs; the host copies the records
// out through the window and releases what it has taken.
//
// Channels are objects of this type that name another object (a resource, a PCI object) by its
// handle; only the handle of an existing, valid object is taken. A record holds the channel
// values in list order, each in the width of its source's data type, written unaligned in
// little-endian order; channels with a divider above 1 are recorded at every n-th scan only, so
// records differ in length. A record never wraps: when it does not fit before the buffer end the
// writer goes back to the start and the wrap mark records where the data ended.
//
// The writer never overtakes the reader: a record is written only where it fits between the
// write and the read pointer (else the buffer overflows), and a release moves the read pointer
// only over data that is there. Addresses reported to the host are controller addresses in the
// board window (0x80000000 | window offset).
//
// Control accesses come under mxi_mutex; the scan step and the sync pulse run in the sample
// cycle under zrmos_rt_mutex, and every control access that moves what the scan step reads takes
// zrmos_rt_mutex as well.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zmu/tasks/deviceobj.h"
#include "zmu/wire/objdesc.h"

namespace zmu::tasks {

// Status word bits.
enum : std::int32_t {
    kScanEmpty = 0x1,
    kScanFinished = 0x2,
    kScanRunning = 0x4,
    kScanContinuous = 0x8,
    kScanNoBytes = 0x100,
    kScanOverflow = 0x200,
    kScanBadType = 0x400,
    kScanSourceGone = 0x800,
    kScanBadRelease = 0x1000,
};

// What the scanner needs of the board: the FPGA's basic input byte (trigger) and its sync output
// register, and the default sync output value. Unbound entries read 0 and write nothing.
struct ScannerBoard {
    std::uint8_t (*ReadBasicInputs)() = nullptr;
    void (*WriteSyncOut)(std::uint16_t value) = nullptr;
    std::uint16_t (*DefaultSyncOut)() = nullptr;
};
void ScannerAttach(const ScannerBoard& board);

class ScanObj : public DeviceObj {
  public:
    std::int32_t source = 0;   // handle of the recorded object
    std::int32_t divider = 1;  // record at every n-th scan (0 never)
    std::int32_t counter = 0;
};

class ListScanObj : public ListDeviceObj {
  public:
    explicit ListScanObj(std::uint32_t bytes);
    ~ListScanObj() override;

    bool HasBuffer() const { return start_ != 0; }
    void Reset();
    // Initialise a recording: 4, or 16 when one scan would not fit the buffer.
    std::int32_t Initialise();
    std::int32_t Status();
    std::int32_t ProcessList();
    // Release of n bytes read by the host.
    void FreeBuffer(std::int32_t n);
    // The buffer memory check written by the host.
    void CheckMemory();

    std::int32_t status = kScanEmpty;
    std::int32_t runmode = 0;
    std::int32_t dividercount = 0;
    std::int32_t divider = 1;
    std::int32_t size = 0;
    std::int32_t todo = 1;
    std::int32_t done = 0;
    std::int32_t bytesperscan = 0;
    std::int32_t freebytes = 0;
    std::int32_t trigger = 0;
    std::uint32_t fastsync = 0;
    std::int32_t lastrecord = 0;  // bytes of the last record written

    // Window offsets: buffer start, end (last byte), write and read pointer, wrap mark (0 none).
    std::uint32_t Start() const { return start_; }
    std::uint32_t End() const { return end_; }
    std::uint32_t Write() const { return write_; }
    std::uint32_t Read() const { return read_; }
    std::uint32_t WrapMark() const { return wrap_; }
    // The buffer's bytes at a window offset between Start() and End().
    std::uint8_t* At(std::uint32_t offset) const;

  private:
    bool Room(std::uint32_t bytes) const;
    bool MakeRoom();
    std::int32_t RecordChannels();

    std::uint32_t start_ = 0, end_ = 0, write_ = 0, read_ = 0, wrap_ = 0;
    std::uint8_t* base_ = nullptr;  // the buffer in the window
};

extern ListScanObj* ListScanObjects;

std::int32_t HandleATScanner(wire::ATDescriptor* d, void* data, std::size_t capacity,
                             std::int32_t caller);

// The buffer as the device's memory mapping and the host-memory copy use it: controller address
// and size (0 without a list).
std::uint32_t zrmos_scanbuffer_get_ptr();
std::uint32_t zrmos_scanbuffer_get_size();

}  // namespace zmu::tasks
