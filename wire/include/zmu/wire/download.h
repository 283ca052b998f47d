// The header check of a file download (host command 56).
//
// A task code file and the system-data file begin with the same 1024-byte header: the task
// number as its first int32 and a 40-byte identification text at byte 516. The controller
// refuses a task number outside 0..3 before it looks at the text, then takes the file as task
// code or as system data by the beginning of the text, and refuses any other text. The
// controller's download and the task code verifier (cncdump --verify) use this one check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "zmu/wire/status.h"

namespace zmu::wire {

// Identification texts the download accepts (a longer text that begins with one is accepted).
inline constexpr char kTaskFileId[] = "CNC ZMU-7100 V2.60";
inline constexpr char kSystemFileId[] = "SYSFILE ZMU-7100 V2.60";

// Where the header's fields lie, and the tasks a task code file may name.
inline constexpr std::size_t kFileTaskOffset = 0;
inline constexpr std::size_t kFileIdOffset = 516;
inline constexpr std::size_t kFileIdSize = 40;
inline constexpr std::size_t kDownloadHeaderBytes = kFileIdOffset + kFileIdSize;
inline constexpr std::uint32_t kDownloadTasks = 4;

static_assert(sizeof kTaskFileId - 1 <= kFileIdSize && sizeof kSystemFileId - 1 <= kFileIdSize);

// Reply status words of command 56: the host's file transfer codes.
enum : std::int32_t {
    kDownloadOk = kStatusOk,
    kDownloadTooLarge = kTransferTooLarge,
    kDownloadInvalidType = kTransferInvalidFileType,
    kDownloadInvalidTask = kTransferInvalidTask,
};

enum class DownloadKind { Refused, TaskCode, SystemData };

struct DownloadVerdict {
    std::int32_t status;  // kDownloadOk, kDownloadInvalidTask or kDownloadInvalidType
    DownloadKind kind;
};

// The verdict on a file's header: `header` holds at least kDownloadHeaderBytes bytes.
inline DownloadVerdict CheckDownloadHeader(const std::byte* header) {
    std::int32_t task;
    std::memcpy(&task, header + kFileTaskOffset, sizeof task);
    if (static_cast<std::uint32_t>(task) >= kDownloadTasks)
        return {kDownloadInvalidTask, DownloadKind::Refused};
    const std::string_view id(reinterpret_cast<const char*>(header + kFileIdOffset), kFileIdSize);
    if (id.starts_with(kTaskFileId)) return {kDownloadOk, DownloadKind::TaskCode};
    if (id.starts_with(kSystemFileId)) return {kDownloadOk, DownloadKind::SystemData};
    return {kDownloadInvalidType, DownloadKind::Refused};
}

}  // namespace zmu::wire
