// Why a download was refused, from the file's own header and length and the library's status.
#include "download_words.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "zmu/wire/download.h"
#include "zmu/wire/status.h"

namespace wire = zmu::wire;

namespace {

// What the file's header and length tell: a length its header does not fit, another model, or
// nothing.
std::string FileWords(const char* path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return {};
    std::array<std::byte, wire::kDownloadHeaderBytes> header{};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
    const bool whole = in.gcount() == static_cast<std::streamsize>(header.size());
    const auto kind =
        whole ? wire::CheckDownloadHeader(header.data()).kind : wire::DownloadKind::Refused;
    std::string words = wire::DownloadLengthFault(static_cast<std::int64_t>(size), kind);
    if (words.empty() && whole)
        if (const auto m = wire::FindModelMismatch(header.data()))
            words = wire::ModelMismatchWords(*m);
    return words;
}

}  // namespace

void DownloadRefusalWords(const char* path, int32_t status, char* words, size_t size) {
    if (size == 0) return;
    std::string text = "status " + std::to_string(status);
    if (const char* w = wire::HostStatusText(status)) text += " (" + std::string(w) + ")";
    if (status == wire::kTransferInvalidFileType || status == wire::kTransferInvalidTask)
        if (const std::string why = FileWords(path); !why.empty()) text = why + "; " + text;
    std::snprintf(words, size, "%s", text.c_str());
}
