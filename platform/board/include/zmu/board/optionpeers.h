// Peers of the controller that are not on its board but on a field bus behind it: the Interbus
// master's bus (object type 500 and the option commands) and the power-stage modules (object
// type 1400). The board program hands the run-time the peers it simulates (none unless asked);
// the run-time answers for an absent peer as for an unknown object type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zmu::board {

// One integer request: access type (1 read, 2 write), device, index and sub-index of the
// descriptor; `value` is the value written or the place of the value read. Answers: 4 done, 2
// busy (repeat the same request), other values failures.
class ObjectPeer {
  public:
    virtual ~ObjectPeer() = default;
    virtual std::int32_t Request(std::int32_t access, std::int32_t device, std::int32_t index,
                                 std::int32_t sub_index, std::int32_t* value) = 0;
};

class InterbusPeer : public ObjectPeer {
  public:
    // Copies the configuration or the diagnostic block into `out`; the bytes copied (0: none).
    virtual std::size_t ReadBlock(bool diagnostic, std::span<std::byte> out) = 0;
};

struct OptionPeers {
    InterbusPeer* interbus = nullptr;
    ObjectPeer* powerstage = nullptr;
    std::uint32_t powerstage_axes = 0;  // bit n: axis n has a module (node n + 1)
};

}  // namespace zmu::board
