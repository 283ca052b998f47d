/*
 * Carries the controller pages' requests to the host library. Each call looks up its export by
 * name and casts it to the expected signature, so nothing is cached between calls. When the export
 * is absent, the caller gets a fixed fallback (-1, false or 0) or, for the host command, nothing
 * happens. The block and status reads go through local buffers of full reply size before the
 * caller's memory is filled.
 */
#include "zmu/diagctrl/host_ports.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "zmu/wire/axisrecord.h"

namespace zmu::diagctrl {

namespace {

// The most bytes a block reply of the library carries (ZMUT5_BLOCK_REPLY_MAX): its reads fill a
// buffer of this size.
constexpr std::size_t kBlockReplyMax = 10240;
constexpr std::size_t kStatusRecordBytes = 240;

using IntAccess = std::int32_t (*)(ATDescriptor*, std::int32_t*);

}  // namespace

std::int32_t HostOptionPort::rdOptionInt(ATDescriptor* d, std::int32_t* value) {
    const auto f = diag::Export<IntAccess>(api_, "rdOptionInt");
    // -1 is neither done (4) nor busy (2), so SendRepeated gives up at once instead of spending
    // its budget.
    return f != nullptr ? f(d, value) : -1;
}

std::int32_t HostOptionPort::wrOptionInt(ATDescriptor* d, std::int32_t* value) {
    const auto f = diag::Export<IntAccess>(api_, "wrOptionInt");
    return f != nullptr ? f(d, value) : -1;
}

void HostOptionPort::WaitMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::int32_t HostSetupPort::rdAsmSecureParams(std::int32_t axis, void* block) {
    const auto f = diag::Export<std::int32_t (*)(std::int32_t, void*)>(api_, "rdAsmSecureParams");
    return f != nullptr ? f(axis, block) : -1;
}

std::int32_t HostSetupPort::wrAsmSecureParams(std::int32_t axis, const void* block) {
    const auto f =
        diag::Export<std::int32_t (*)(std::int32_t, const void*)>(api_, "wrAsmSecureParams");
    return f != nullptr ? f(axis, block) : -1;
}

bool ReadStatus(diag::HostApi& api, std::span<std::int32_t> words) {
    const auto f = diag::Export<std::int32_t (*)(void*, std::int32_t)>(api, "rdZmuStatus");
    if (f == nullptr) return false;
    // The library is told 240 bytes, so it writes into a full-size record of 60 words even when
    // the caller's span is shorter.
    std::int32_t record[kStatusRecordBytes / 4] = {};
    f(record, static_cast<std::int32_t>(kStatusRecordBytes));
    // Copies only what both sides hold; words of a longer span past the record stay as they were.
    std::memcpy(words.data(), record, std::min(words.size_bytes(), sizeof record));
    return true;
}

bool ReadCi(diag::HostApi& api, std::span<std::int32_t, 1000> values) {
    const auto f = diag::Export<std::int32_t (*)(std::int32_t, std::int32_t*)>(api, "rdci");
    if (f == nullptr) return false;
    // The count matches the span's fixed extent, so the two must change together.
    f(1000, values.data());
    return true;
}

void SendOpCode(diag::HostApi& api, std::int32_t card, std::int32_t op) {
    if (const auto f =
            diag::Export<void (*)(std::int32_t, std::int32_t)>(api, "zrMXI_OpCodeToLinkMTX"))
        f(card, op);
}

std::size_t ReadIbsBlock(diag::HostApi& api, bool diagnostic, ibs::Block& block) {
    const auto f =
        diag::Export<std::int32_t (*)(void*)>(api, diagnostic ? "rdIbsActDiag" : "rdIbsActCfg");
    if (f == nullptr) return 0;
    std::vector<std::uint8_t> reply(kBlockReplyMax, 0);
    const std::int32_t n = f(reply.data());
    // Without data the caller's block keeps its old content, so the returned 0 must be checked.
    if (n <= 0) return 0;
    const std::size_t take = std::min(static_cast<std::size_t>(n), block.size());
    // Clears leftovers of an earlier, longer reply: with n = 100, bytes 100 onward are zero. A
    // reply longer than the block is cut to its size.
    block.fill(0);
    std::memcpy(block.data(), reply.data(), take);
    return take;
}

std::int32_t ReadAsmChecksum(diag::HostApi& api, std::int32_t axis) {
    const auto f = diag::Export<std::int32_t (*)(zmu::wire::AxisRecord*)>(api, "rdasmecs");
    if (f == nullptr) return 0;
    zmu::wire::AxisRecord r{};
    // The axis number goes in through the record, and the checksum comes back in the same record.
    r.an = axis;
    f(&r);
    return r.scratch[3];
}

}  // namespace zmu::diagctrl
