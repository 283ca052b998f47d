// Physically contiguous host memory that a card can reach by bus address.
//
// On the virtual bus a block is a shared-memory object of its own, in one of
// 64 slots of 16 MiB in the bus address range 0x40000000..0x7FFFFFFF:
//   slot s  =  "/zmu-<uid>-phys<s>"  at bus address 0x40000000 + s * 16 MiB.
// The host allocates a block (allocate) and hands its bus address to the
// controller; the board side reaches the same bytes with attach(address,
// size), the translation of a bus address into a mapping. The owner holds
// an exclusive lock on the object for the block's lifetime, so a slot whose
// owner died is free again; attach refuses slots that nobody owns.
// Blocks start zeroed; freeing one gives its memory back to the system.
//
// Each virtual card has a slot of its own (card_slot: the card number modulo
// the slot count) for the host memory it is given to write into, so that the
// host memory of one card's services is never another card's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

namespace zmu::rtkit {

inline constexpr uint32_t kPhysBase = 0x40000000u;
inline constexpr uint32_t kPhysSlotSize = 16u * 1024u * 1024u;
inline constexpr unsigned kPhysSlots = 64;

class PhysBlock {
  public:
    // A zeroed block of `size` bytes (1 .. kPhysSlotSize) at a free slot;
    // null with `ec` set when the size is out of range or no slot is free.
    static std::unique_ptr<PhysBlock> allocate(uint32_t size, std::error_code* ec = nullptr);
    // The bytes [address, address + size) of an allocated block, or null with
    // `ec` set when the range is not inside one slot or the slot is not
    // allocated.
    static std::unique_ptr<PhysBlock> attach(uint32_t address, uint32_t size,
                                             std::error_code* ec = nullptr);

    // A zeroed block of `size` bytes at slot `slot`; null with `ec` set when the
    // size or slot is out of range or the slot is taken.
    static std::unique_ptr<PhysBlock> allocate_at(unsigned slot, uint32_t size,
                                                  std::error_code* ec = nullptr);

    static std::string object_name(unsigned slot);
    // The slot of virtual card `card`, and its bus address range.
    static unsigned card_slot(unsigned card) { return card % kPhysSlots; }
    static uint32_t slot_address(unsigned slot) { return kPhysBase + slot * kPhysSlotSize; }

    ~PhysBlock();
    PhysBlock(const PhysBlock&) = delete;
    PhysBlock& operator=(const PhysBlock&) = delete;

    uint8_t* data() const { return data_; }
    uint32_t size() const { return size_; }
    uint32_t address() const { return address_; }

  private:
    PhysBlock(int fd, bool owner, void* map, size_t map_size, uint8_t* data, uint32_t size,
              uint32_t address)
        : fd_(fd),
          owner_(owner),
          map_(map),
          map_size_(map_size),
          data_(data),
          size_(size),
          address_(address) {}

    int fd_;
    bool owner_;
    void* map_;
    size_t map_size_;
    uint8_t* data_;
    uint32_t size_;
    uint32_t address_;
};

}  // namespace zmu::rtkit
