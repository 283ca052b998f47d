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
#include <optional>
#include <string>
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

// The model whose files this controller takes, as the identification texts name it.
inline constexpr std::string_view kControllerModel = "ZMU-7100";

namespace detail {
// Whether `text` holds `part`, by plain indexing: the sanitizers' pointer checks keep
// std::string_view::find out of constant expressions.
constexpr bool Holds(std::string_view text, std::string_view part) {
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < part.size() && text[at + i] == part[i]) ++i;
        if (i == part.size()) return true;
    }
    return false;
}
}  // namespace detail
static_assert(detail::Holds(kTaskFileId, kControllerModel) &&
              detail::Holds(kSystemFileId, kControllerModel));

// The kinds of file a header's identification names by its first word, in words.
struct FileKindWords {
    std::string_view first_word;
    std::string_view words;
};
inline constexpr FileKindWords kFileKindWords[] = {
    {"SYSFILE", "system data"},
    {"CNC", "task code"},
};

// A file of another model: what the file holds and for which model ("system data", "ZMU-7400").
struct ModelMismatch {
    std::string_view kind;
    std::string_view model;
};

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

// A task code file's header area and event block: its first instruction lies at this byte, and
// its code is whole words of this size (opcode words, operands, strings filled up to a word).
inline constexpr std::size_t kTaskCodeStart = 1536;
inline constexpr std::size_t kCodeWordBytes = 4;

// The length check of a download, which looks only at bytes the file holds: a file shorter than
// the header holds no header to check; a task code file (`kind`, the verdict on its header, looked
// at only when the header is whole) holds its header area, its event block and at least one
// instruction word, and its code is whole words, so that a file cut short or grown by a few bytes
// is told by its end inside a word. The words naming the file's size and the size it needs
// ("the file holds 16 bytes, fewer than the 556 bytes of a file header"), or empty when the
// length is sound. A file cut or grown by whole words passes: the header states no length.
inline std::string DownloadLengthFault(std::int64_t length, DownloadKind kind) {
    const auto n = [](std::int64_t v) { return std::to_string(v); };
    const auto header = static_cast<std::int64_t>(kDownloadHeaderBytes);
    if (length < header)
        return "the file holds " + n(length) + (length == 1 ? " byte" : " bytes") +
               ", fewer than the " + n(header) + " bytes of a file header";
    if (kind != DownloadKind::TaskCode) return {};
    const auto start = static_cast<std::int64_t>(kTaskCodeStart);
    const auto word = static_cast<std::int64_t>(kCodeWordBytes);
    if (length < start + word)
        return "the task code file holds " + n(length) + " bytes, fewer than the " +
               n(start + word) + " bytes of its header, its event block and one instruction";
    const std::int64_t part = (length - start) % word;
    if (part != 0)
        return "the task code file holds " + n(length) +
               " bytes and ends inside a code word: a whole file " + "holds " + n(length - part) +
               " or " + n(length - part + word) + " bytes (cut short or grown)";
    return {};
}

// The other model a header's identification names ("SYSFILE ZMU-7400 V2.60": system data of a
// ZMU-7400), or nothing when it names this controller's model, no known kind or no model.
// `header` holds at least kDownloadHeaderBytes bytes.
inline std::optional<ModelMismatch> FindModelMismatch(const std::byte* header) {
    std::string_view id(reinterpret_cast<const char*>(header + kFileIdOffset), kFileIdSize);
    id = id.substr(0, id.find('\0'));
    const std::size_t space = id.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view first = id.substr(0, space);
    std::string_view model = id.substr(space + 1);
    model = model.substr(0, model.find(' '));
    if (!model.starts_with("ZMU-") || model == kControllerModel) return std::nullopt;
    for (const FileKindWords& k : kFileKindWords)
        if (k.first_word == first) return ModelMismatch{k.words, model};
    return std::nullopt;
}

// "the file holds system data of a ZMU-7400, the controller is a ZMU-7100".
inline std::string ModelMismatchWords(const ModelMismatch& m) {
    return "the file holds " + std::string(m.kind) + " of a " + std::string(m.model) +
           ", the controller is a " + std::string(kControllerModel);
}

}  // namespace zmu::wire
