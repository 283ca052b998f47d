/*
 * Connects the optional interbus and power-stage peers of the board exports to object requests.
 * OptionPeersInit attaches a handler for a peer that is present and null for one that is not; a
 * request then passes through the handler and Forward to the peer's Request. The peers are looked
 * up again at each use, so every path repeats the null checks.
 */
#include "config/peers.h"

#include <cstring>

#include "ground/records.h"
#include "zmu/runtime/boardexports.h"
#include "zmu/tasks/objects.h"
#include "zmu/wire/axes.h"
#include "zmu/wire/objdesc.h"

namespace zmu::runtime {

namespace {

constexpr std::uint32_t kPowerStageOutBit = 0x4;

const zmu::board::OptionPeers* Peers() {
    const ZmuBoardExports* ex = zmu_board_exports();
    return ex != nullptr ? ex->peers : nullptr;
}

// One integer request of a descriptor to a peer: the value in and out of `data`.
std::int32_t Forward(zmu::board::ObjectPeer* peer, zmu::wire::ATDescriptor* d, void* data,
                     std::size_t capacity) {
    if (peer == nullptr) return zmu::wire::kObjUnknownType;
    // The value is always one 32-bit integer, so a shorter buffer is refused before anything is
    // copied.
    if (data == nullptr || capacity < sizeof(std::int32_t)) return 0x40;
    std::int32_t value;
    std::memcpy(&value, data, sizeof value);
    const std::int32_t answer = peer->Request(d->AT, d->DN, d->I, d->SI, &value);
    // Only a read that succeeded changes the caller's buffer; after a write or a failed read it
    // keeps its old content.
    if (d->AT == zmu::wire::kAtRead && answer == zmu::wire::kObjDone)
        std::memcpy(data, &value, sizeof value);
    return answer;
}

std::int32_t HandleInterbusPeer(zmu::wire::ATDescriptor* d, void* data, std::size_t capacity,
                                std::int32_t) {
    const zmu::board::OptionPeers* p = Peers();
    return Forward(p != nullptr ? p->interbus : nullptr, d, data, capacity);
}

std::int32_t HandlePowerStagePeer(zmu::wire::ATDescriptor* d, void* data, std::size_t capacity,
                                  std::int32_t) {
    const zmu::board::OptionPeers* p = Peers();
    return Forward(p != nullptr ? p->powerstage : nullptr, d, data, capacity);
}

}  // namespace

void OptionPeersInit() {
    const zmu::board::OptionPeers* p = Peers();
    const bool interbus = p != nullptr && p->interbus != nullptr;
    const bool powerstage = p != nullptr && p->powerstage != nullptr;
    tasks::AttachOptionPeer(zmu::wire::kBnInterbus, interbus ? HandleInterbusPeer : nullptr);
    tasks::AttachOptionPeer(zmu::wire::kBnPowerStage, powerstage ? HandlePowerStagePeer : nullptr);
    if (!powerstage) return;
    // Bit a of the mask stands for axis index a: a mask of 0x5 marks axes 0 and 2. The bit is only
    // added, so the other outmode bits stay.
    for (int a = 0; a < zmu::wire::kMaxAxes; ++a)
        if (p->powerstage_axes & (1u << a)) GdC[a].outmode |= kPowerStageOutBit;
}

bool InterbusPresent() {
    const zmu::board::OptionPeers* p = Peers();
    return p != nullptr && p->interbus != nullptr;
}

// Without an interbus peer the result is 0 and the output span is left untouched.
std::size_t InterbusBlock(bool diagnostic, std::span<std::byte> out) {
    const zmu::board::OptionPeers* p = Peers();
    if (p == nullptr || p->interbus == nullptr) return 0;
    return p->interbus->ReadBlock(diagnostic, out);
}

}  // namespace zmu::runtime
