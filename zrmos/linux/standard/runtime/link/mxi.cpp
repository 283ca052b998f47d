/*
 * Moves command parameters and replies between the handlers and whichever shared buffer carries
 * the current command. Selecting a path sets the section starts, the area ends and both pointers;
 * the read and write primitives then advance those pointers independently. A command is taken by
 * an acquire load of its word and finished by storing the result and then clearing that word. All
 * this state belongs to one command at a time, so selecting sections for another while a handler
 * still runs would redirect its pointers.
 */
#include "link/mxi.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <span>

#include "link/mxitrace.h"
#include "ground/records.h"
#include "zmu/board/sync.h"
#include "zmu/wire/mxidev.h"
#include "zmu/wire/mxiplace.h"

namespace zmu::runtime {

std::byte* pMxiDevTxSection = nullptr;
std::byte* pMxiDevRxSection = nullptr;
std::byte* MXITxPtr = nullptr;

namespace {

// Ends of the data areas of the selected sections.
std::byte* rx_end = nullptr;
std::byte* tx_end = nullptr;
int selected_path = kMxiPathMailbox;
bool overrun = false;

constexpr std::size_t kAxrtCommandData = zmu::wire::kAxrtCommandOffset + 4;
constexpr std::size_t kAxrtReplyData = zmu::wire::kAxrtResultOffset + 4;
// The device buffer has no gaps: command data from byte 4 to 102404, the result word there, reply
// data from 102408 to 112648.
static_assert(kAxrtReplyData + 10240 == kMxiAxrtBufferSize);
static_assert(zmu::wire::kAxrtResultOffset == kAxrtCommandData + zmu::wire::kMxiCommandDataSize);

// Where an item of `length` bytes with `alignment` starts by the mailbox's alignment rule when it
// fits before `end`; null when it does not or the alignment is not one of 1, 2, 4 and 8.
std::byte* Place(std::byte* at, std::byte* end, std::size_t length, std::size_t alignment) {
    if (at == nullptr) return nullptr;
    const auto start =
        zmu::wire::MxiPlace(reinterpret_cast<std::uintptr_t>(at),
                            reinterpret_cast<std::uintptr_t>(end), length, alignment);
    return start ? reinterpret_cast<std::byte*>(*start) : nullptr;
}

// The atomic access needs a 4-byte aligned address, which the section offsets must keep.
std::atomic_ref<std::int32_t> Word(std::byte* p) {
    return std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(p));
}

// The host may sleep on the result word or the command word of the mailbox (a futex on the
// shared memory); wake it once the command is done.
void WakeHostWaiters(std::byte* word) {
    zmu::board::wake_shared_word_waiters(reinterpret_cast<std::uint32_t*>(word));
}

}  // namespace

bool MxiSelectSections(int path) {
    std::byte* base = nullptr;
    std::size_t command = 0, result = 0, result_end = 0;
    if (path == kMxiPathDevice) {
        base = pMxiDevAxrt;
        command = zmu::wire::kAxrtCommandOffset;
        result = zmu::wire::kAxrtResultOffset;
        result_end = kMxiAxrtBufferSize;
    } else {
        base = reinterpret_cast<std::byte*>(MxiDev);
        command = zmu::wire::kMxiCommandOffset;
        result = zmu::wire::kMxiResultOffset;
        result_end = zmu::wire::kMxiReplyDataOffset + zmu::wire::kMxiReplyDataSize;
    }
    // Leaves before any state changes, so a failed selection keeps the earlier sections and
    // pointers.
    if (base == nullptr) return false;
    selected_path = path == kMxiPathDevice ? kMxiPathDevice : kMxiPathMailbox;
    pMxiDevTxSection = base + command;
    pMxiDevRxSection = base + result;
    // For the mailbox this is 28500 + 4 + 102400 = 130904, exactly where the result word starts.
    rx_end = base + command + 4 + zmu::wire::kMxiCommandDataSize;
    tx_end = base + result_end;
    MxiRewindLink();
    return true;
}

// Also forgets an overrun, so a handler that takes several blocks has to ask MxiLinkOverrun before
// it rewinds.
void MxiRewindLink() {
    if (pMxiDevTxSection == nullptr) return;
    MXIRxPtr = pMxiDevTxSection + 4;
    MXITxPtr = pMxiDevRxSection + 4;
    overrun = false;
}

int MxiCurrentPath() {
    return selected_path;
}

const std::byte* MXI_ReadLink(void* destination, std::size_t length, std::size_t alignment) {
    std::byte* at = Place(MXIRxPtr, rx_end, length, alignment);
    if (at == nullptr) {
        if (destination != nullptr && length != 0) std::memset(destination, 0, length);
        // Parking the pointer at the end makes later non-empty reads fail too, so a handler gets
        // zeros instead of data from a shifted position.
        if (MXIRxPtr != nullptr) MXIRxPtr = rx_end;
        overrun = true;
        return nullptr;
    }
    if (destination != nullptr && length != 0) std::memcpy(destination, at, length);
    MXIRxPtr = at + length;
    MxiTraceRead(at, length, alignment);
    return at;
}

std::int32_t MXI_IntFromLink() {
    std::int32_t v;
    MXI_ReadLink(&v, sizeof v, 4);
    return v;
}

double MXI_DoubleFromLink() {
    double v;
    MXI_ReadLink(&v, sizeof v, 8);
    return v;
}

// A refused list does not set the overrun mark; the caller has to test the returned optional.
std::optional<zmu::wire::AxisList> MXI_AxisListFromLink() {
    // Only the count word is checked here; the span up to `rx_end` bounds the decoder for the rest
    // of the list.
    std::byte* at = Place(MXIRxPtr, rx_end, 4, 4);
    if (at == nullptr) return std::nullopt;
    const auto list = zmu::wire::DecodeAxisList(
        std::span<const std::byte>(at, static_cast<std::size_t>(rx_end - at)));
    if (list) {
        MXIRxPtr = at + list->bytes;
        MxiTraceRead(at, list->bytes, 4);
    }
    return list;
}

std::byte* MXI_WriteLink(const void* source, std::size_t length, std::size_t alignment) {
    std::byte* at = Place(MXITxPtr, tx_end, length, alignment);
    if (at == nullptr) {
        // Unlike a failed read, the pointer stays, so a smaller item may still be written after a
        // dropped one; the mark tells that the reply has a hole.
        overrun = true;
        return nullptr;
    }
    if (length != 0) std::memcpy(at, source, length);
    MXITxPtr = at + length;
    MxiTraceWrite(at, length, alignment);
    return at;
}

void MXI_IntToLink(std::int32_t value) {
    MXI_WriteLink(&value, sizeof value, 4);
}

void MXI_DoubleToLink(double value) {
    MXI_WriteLink(&value, sizeof value, 8);
}

// Goes straight to the result word and leaves the write pointer alone, so it may come before or
// after the reply data, but must precede ClearMxiCommand.
void MXI_ResultToLink(std::int32_t value) {
    if (pMxiDevRxSection == nullptr) return;
    MxiTraceResult(value);
    Word(pMxiDevRxSection).store(value, std::memory_order_release);
}

namespace {
std::atomic<int (*)(std::int32_t, std::int32_t)> perform_entry{nullptr};
std::atomic<int (*)(std::int32_t*)> device_entry{nullptr};
}  // namespace

void MxiSetCommandEntries(const MxiCommandEntries& entries) {
    perform_entry.store(entries.perform);
    device_entry.store(entries.device);
}

int MxiPerformCommand(std::int32_t command, std::int32_t path) {
    // Loaded once, so the null test and the call use the same pointer. Relaxed order relies on the
    // entries being set before any caller is installed.
    auto* perform = perform_entry.load(std::memory_order_relaxed);
    return perform != nullptr ? perform(command, path) : 0;
}

int MxiDeviceCommand(std::int32_t* request) {
    auto* device = device_entry.load(std::memory_order_relaxed);
    return device != nullptr ? device(request) : -ENODEV;
}

std::int32_t CheckMxiCommand() {
    if (pMxiDevTxSection == nullptr) return 0;
    // Acquire order keeps the reads of the command data from moving ahead of the command word.
    return Word(pMxiDevTxSection).load(std::memory_order_acquire);
}

int ClearMxiCommand() {
    if (pMxiDevTxSection == nullptr) return 0;
    // Release order makes the reply data and result visible to a host that sees the cleared word
    // with an acquire load. Waiters are woken only afterwards, since one woken earlier could find
    // the old command and sleep again.
    Word(pMxiDevTxSection).store(0, std::memory_order_release);
    if (selected_path == kMxiPathMailbox) {
        WakeHostWaiters(pMxiDevRxSection);
        WakeHostWaiters(pMxiDevTxSection);
    }
    return 0;
}

// Tests one item from the current pointer without moving it or marking an overrun; several items
// need a test each, as alignment gaps add up.
bool MxiReadable(std::size_t length, std::size_t alignment) {
    return Place(MXIRxPtr, rx_end, length, alignment) != nullptr;
}

bool MxiWritable(std::size_t length, std::size_t alignment) {
    return Place(MXITxPtr, tx_end, length, alignment) != nullptr;
}

// Counts raw bytes including any alignment gap: with 12 left before an end on an 8-byte boundary,
// an item aligned to 8 skips 4 and has only 8.
std::size_t MxiBytesLeftToRead() {
    if (MXIRxPtr == nullptr || MXIRxPtr >= rx_end) return 0;
    return static_cast<std::size_t>(rx_end - MXIRxPtr);
}

std::size_t MxiBytesLeftToWrite() {
    if (MXITxPtr == nullptr || MXITxPtr >= tx_end) return 0;
    return static_cast<std::size_t>(tx_end - MXITxPtr);
}

bool MxiLinkOverrun() {
    return overrun;
}

}  // namespace zmu::runtime
