// Status codes that the host libraries return.
#pragma once

#include <cstdint>

namespace zmu::wire {

enum HostStatus : std::int32_t {
    kStatusOk = 0,

    // Boot file errors.
    kBootInvalidFileName = 10,
    kBootFileNotOpened = 11,
    kBootNotElf = 12,      // unrecognised file format
    kBootInvalidElf = 13,  // invalid ELF format or transmit failure

    // File transfer (also the controller's reply to a download).
    kTransferNotFound = 20,
    kTransferTooLarge = 21,
    kTransferInvalidFileType = 22,
    kTransferNoMemory = 23,
    kTransferInvalidTask = 24,

    // Start-up errors.
    kInitNoController = 31,  // no controller found
    kInitOsNotRunning = 32,  // operating system not loaded or stopped
    kInitWrongRevision = 33,
    kInitDriverNotOpened = 34,
    kInitMapError1 = 35,  // error 1 when mapping physical memory
    kInitMapError2 = 36,  // error 2 when mapping physical memory
    kInitUnmapError = 37,
    kInitAccessNotPossible = 38,
    kInitNoMailbox = 39,

    // Mailbox time-outs.
    kMailboxCommandTimeout = -3,  // the command word did not return to 0
    kMailboxResultTimeout = -4,   // the result word did not echo the command

    // Web-service connections.
    kWsOpenFailed = 500,   // allocation failure or a server fault from the service
    kWsHandleInUse = 502,  // the caller's handle variable is already set
    kWsNoHandle = 503,     // close: null handle or no remote handle
    kWsTcpFailure = 504,
};

// What a status means, in words a command-line tool prints beside the number.
struct HostStatusWords {
    std::int32_t status;
    const char* words;
};

inline constexpr HostStatusWords kHostStatusWords[] = {
    {kBootInvalidFileName, "invalid boot file name"},
    {kBootFileNotOpened, "the boot file could not be opened"},
    {kBootNotElf, "the boot file is no ELF file"},
    {kBootInvalidElf, "invalid ELF format or transmit failure"},
    {kTransferNotFound, "file not found or not readable"},
    {kTransferTooLarge, "the file is too large for the controller's memory"},
    {kTransferInvalidFileType, "invalid file type: the controller does not take this file"},
    {kTransferNoMemory, "no memory for the transfer"},
    {kTransferInvalidTask, "invalid task number in the file"},
    {kInitNoController, "no controller found"},
    {kInitOsNotRunning, "the controller's operating system is not loaded or stopped"},
    {kInitWrongRevision, "the controller runs an incorrect revision"},
    {kInitDriverNotOpened, "the driver could not be opened"},
    {kInitMapError1, "error 1 when mapping physical memory"},
    {kInitMapError2, "error 2 when mapping physical memory"},
    {kInitUnmapError, "error when unmapping physical memory"},
    {kInitAccessNotPossible, "access not possible"},
    {kInitNoMailbox, "no mailbox interface"},
    {kMailboxCommandTimeout, "the controller did not take the command"},
    {kMailboxResultTimeout, "the controller did not answer the command"},
};

// The words of a status, or nullptr for a status this table does not know.
inline const char* HostStatusText(std::int32_t status) {
    for (const HostStatusWords& w : kHostStatusWords)
        if (w.status == status) return w.words;
    return nullptr;
}

}  // namespace zmu::wire
