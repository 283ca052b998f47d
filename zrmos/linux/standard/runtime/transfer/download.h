// Host commands that carry files and records: the download of a task code file or of the
// system-data file (command 56), task control and status, the 240-byte axis record, the flash
// parameter blocks, the object interface, the option and EtherCAT queries and the
// velocity-to-analog-output tables. The files and the command line of the controller's own file
// system (3019 to 3024) belong to the file services and are not served here.
//
// The dispatcher has selected the sections of the path before it calls MxiTransferCommand; the
// handlers read their parameters with the link primitives (mxi.h), check every length, index and
// number that comes from the host before they use it, write their replies and their result word,
// and leave the command word to the dispatcher. A command refused by a check answers -1 (or the
// status its family answers with) and logs why.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zmu/wire/download.h"

namespace zmu::runtime {

// Runs `command` of this family; false when it is not one of them (the dispatcher then answers
// it as an unknown number).
bool MxiTransferCommand(std::int32_t command, int path);

// ---- Download (command 56) ----

// The header check, its identification texts and the reply status words are shared with the
// task code verifier.
using zmu::wire::kDownloadInvalidTask;
using zmu::wire::kDownloadInvalidType;
using zmu::wire::kDownloadOk;
using zmu::wire::kDownloadTooLarge;
using zmu::wire::kFileIdOffset;
using zmu::wire::kSystemFileId;
using zmu::wire::kTaskFileId;
// The bytes of the header area.
inline constexpr std::int32_t kFileHeaderArea = 1024;
// Bytes of one axis's system-data record in the file and the largest system-data file.
inline constexpr std::int32_t kAxisDataBytes = 680;
inline constexpr std::int32_t kSystemFileMax = 27000;
// The file bytes one download block carries.
inline constexpr std::int32_t kDownloadBlockMax = 102368;
// How long the download waits for the host to post the next block (board time).
inline constexpr std::int64_t kDownloadBlockWaitNs = 5'000'000'000;

void MxiDownload();

// ---- The other handlers of the family (download_records.cpp, download_objects.cpp) ----

// Command 85: the 240-byte axis record `cfp`.
void MxiAxisRecord();
// Command 85 on the device path: the 248-byte axis snapshot of the character device, its reply
// and result word. An axis number that names no configured axis is refused (result -1,
// command-error bit, a message).
bool mxi_axrt_rdap(std::int32_t command);
// Commands 136, 1006, 1007: the flash parameter block and its protected parameter block, of
// which the host sends and reads the first kSecureParamsHostBytes bytes.
inline constexpr std::size_t kSecureParamsHostBytes = 96;
bool MxiFlashParamCommand(std::int32_t command);
// Commands 3003, 3004, 3017: the velocity-to-analog-output tables.
bool MxiAoTableCommand(std::int32_t command);
// Commands 2100 to 2106: the object interface.
bool MxiObjectCommand(std::int32_t command);
// Commands 2200 to 2202, 2500, 2510 to 2519: option probes and EtherCAT master queries.
bool MxiOptionCommand(std::int32_t command);

}  // namespace zmu::runtime
