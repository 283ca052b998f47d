// The flash store: the board's NOR flash as a file-backed device with the
// operations of a memory-technology device. Erasing sets whole erase blocks
// to 0xFF; writing can only clear bits (the stored byte becomes old AND new),
// as on NOR flash. Devices are found by platform device name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zmu::board {

struct FlashPartition {
    std::string name;
    uint32_t offset;
    uint32_t size;
};

enum FlashEraseState { MTD_ERASE_PENDING = 1, MTD_ERASE_DONE = 2, MTD_ERASE_FAILED = 3 };

// An erase request; `callback` (optional) runs when it has ended, with
// `state` DONE or FAILED.
struct FlashErase {
    uint32_t addr = 0;
    uint32_t len = 0;
    int state = 0;
    void (*callback)(FlashErase*) = nullptr;
    void* priv = nullptr;
};

class FlashStore {
  public:
    // Opens the flash file at `path`, creating it (all 0xFF) or growing it to
    // `size` bytes. `size` must be a multiple of `erase_size`. Null with
    // `error` set when the file cannot be used.
    static std::unique_ptr<FlashStore> open(const std::string& path, uint32_t size,
                                            uint32_t erase_size,
                                            std::vector<FlashPartition> partitions = {},
                                            std::string* error = nullptr);
    ~FlashStore();
    FlashStore(const FlashStore&) = delete;
    FlashStore& operator=(const FlashStore&) = delete;

    uint32_t size() const { return size_; }
    uint32_t erase_size() const { return erase_size_; }
    const std::vector<FlashPartition>& partitions() const { return partitions_; }

    // 0 or -EINVAL (range outside the device); `retlen` gets the bytes done.
    int read(uint32_t from, size_t len, size_t* retlen, uint8_t* buf);
    int write(uint32_t to, size_t len, size_t* retlen, const uint8_t* buf);
    // 0, or -EINVAL for a range outside the device or not on erase-block
    // boundaries (then the callback does not run).
    int erase(FlashErase* request);
    // Flushes the contents to the file. 0 or -EIO.
    int sync();

    // Fault injection: from now on writes program `bytes` bytes in all and then stop, as at a
    // power loss in the middle of a write; the write that runs out returns -EIO with the bytes
    // it did. Negative: no limit (the default).
    void cut_writes_after(int64_t bytes) { write_budget_ = bytes; }

  private:
    FlashStore(int fd, uint8_t* map, uint32_t size, uint32_t erase_size,
               std::vector<FlashPartition> partitions);
    int fd_;
    uint8_t* map_;
    uint32_t size_;
    uint32_t erase_size_;
    std::vector<FlashPartition> partitions_;
    int64_t write_budget_ = -1;
};

// Platform devices by name ("physmap-flash.0"). Registering null removes.
void register_flash_device(const char* name, FlashStore* flash);
FlashStore* find_flash_device(const char* name);

}  // namespace zmu::board
