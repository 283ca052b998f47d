/*
 * Turns raw console bytes into displayable text and feeds it to the terminal screen and the line
 * memo. Each poll reads one chunk, converts it once and gives the same text to both; the memo
 * keeps the lowest changed line so that a view can refresh from there. Two further functions build
 * the bytes to send for a key and for the start command.
 */
#include "zmu/diag/console.h"

#include <cstdio>

#include "zmu/diag/screen.h"

namespace zmu::diag {

namespace {

enum class ChunkKind { text, binary };

// Scans the chunk from its start; a NUL before a CR becomes a blank.
ChunkKind Classify(std::string& chunk) {
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        const char c = chunk[i];
        // The first deciding character wins: a '[' ahead of any NUL makes the chunk text, even if
        // NULs follow.
        if (c == '[' || (c == '\n' && i == 0)) return ChunkKind::text;
        if (c != '\0') continue;
        if (i + 1 < chunk.size() && chunk[i + 1] == '\r') {
            chunk[i] = ' ';
            return ChunkKind::text;
        }
        return ChunkKind::binary;
    }
    return ChunkKind::text;
}

// Bytes before the first '[' become hexadecimal, except CR and LF, and the rest is kept: bytes 01
// 00 followed by "[ab" give " 01 00", CR LF, "[ab". Without a '[' the whole chunk is converted.
std::string Rebuild(std::string_view chunk) {
    const std::size_t bracket = std::min(chunk.find('['), chunk.size());
    std::string text;
    text.reserve(bracket * 3 + 2 + (chunk.size() - bracket));
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < bracket; ++i) {
        const auto b = static_cast<unsigned char>(chunk[i]);
        if (b == '\r' || b == '\n') {
            text += static_cast<char>(b);
        } else {
            text += ' ';
            text += kHex[b >> 4];
            text += kHex[b & 15];
        }
    }
    text += "\r\n";
    text.append(chunk.substr(bracket));
    return text;
}

}  // namespace

std::string ConsoleChunkText(std::string_view chunk) {
    std::string text(chunk);
    return Classify(text) == ChunkKind::text ? text : Rebuild(chunk);
}

namespace {

void LogLine(std::FILE* log, std::string_view line) {
    if (log == nullptr) return;
    std::fwrite(line.data(), 1, line.size(), log);
    std::fputc('\n', log);
    // Flushed per line so that the log keeps up even if the program ends abruptly.
    std::fflush(log);
}

}  // namespace

// ---- Memo -------------------------------------------------------------------------------------

void MemoModel::Changed(std::size_t line) {
    // Keeps the smallest index, since one refresh from there covers all later changes too.
    if (!changed_ || line < *changed_) changed_ = line;
}

void MemoModel::Add(std::string_view chunk, std::FILE* log) {
    // Resumes the last line, so a line may arrive in several chunks: "ab" CR LF "cd" gives "ab"
    // and "cd", and a following "e" makes the latter "cde". CR ends a line, LF is dropped, and a
    // backspace stops at the line's start.
    std::string working = lines_.empty() ? std::string() : lines_.back();
    const auto store = [&] {
        if (lines_.empty()) lines_.emplace_back();
        lines_.back() = working;
        Changed(lines_.size() - 1);
        LogLine(log, working);
    };
    for (const char c : chunk) {
        if (c == '\b') {
            if (!working.empty()) working.pop_back();
        } else if (c == '\n') {
            continue;
        } else if (c == '\r') {
            store();
            lines_.emplace_back();
            working.clear();
        } else {
            working += c;
        }
    }
    if (!working.empty())
        store();
    else if (!lines_.empty() && lines_.back() != working) {
        lines_.back() = working;  // backspaces emptied the last line
        Changed(lines_.size() - 1);
    }
}

void MemoModel::Clear() {
    lines_.clear();
    // Index 0 marks everything as changed, though no line is left.
    changed_ = 0;
}

std::string MemoModel::Text() const {
    std::string t;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) t += '\n';
        t += lines_[i];
    }
    return t;
}

std::optional<std::size_t> MemoModel::TakeChangedFrom() {
    const auto c = changed_;
    changed_.reset();
    return c;
}

// ---- Poll and keys ----------------------------------------------------------------------------

bool ConsolePoll::Tick(const Read& read, ScreenModel* screen, MemoModel* memo, std::FILE* log) {
    // The first tick only arms the poll and reads nothing.
    if (!armed_) {
        armed_ = true;
        return false;
    }
    // The clamp keeps the text view within kConsoleChunkMax whatever count the reader returns.
    const std::size_t n = read ? std::min(read(buffer_.data()), kConsoleChunkMax) : 0;
    if (n == 0) return false;
    const std::string text = ConsoleChunkText({buffer_.data(), n});
    if (screen != nullptr) screen->Write(text);
    if (memo != nullptr) memo->Add(text, log);
    return true;
}

std::string KeyBytes(std::uint32_t character, const std::optional<std::string>& clipboard) {
    if (character == kCtrlV) return clipboard.value_or(std::string());
    // One byte per character: 0xE9 is sent as it is, 0x20AC as '?'.
    return std::string(1, static_cast<char>(character <= 0xFF ? character : '?'));
}

std::string StartCommandText(std::uint32_t entry, int bridge_type) {
    // Without an entry point the command carries no address; 0x80020000 gives "g -e 0x80020000"
    // for bridge type 1 and "g 0x80020000" for others, each ended by CR.
    if (entry == 0) return "g\r";
    char text[40];
    std::snprintf(text, sizeof text, bridge_type == 1 ? "g -e 0x%lx\r" : "g 0x%lx\r",
                  static_cast<unsigned long>(entry));
    return text;
}

}  // namespace zmu::diag
