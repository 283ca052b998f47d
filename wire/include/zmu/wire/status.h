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

}  // namespace zmu::wire
