// The board console's rules without a display: a chunk of console output as it is shown (text or
// a binary chunk rebuilt as hexadecimal pairs), the Monitor page's memo as lines with backspace,
// CR and LF written to the message log, the poll that feeds both views, the keys sent to the board
// and the monitor's start command.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zmu::diag {

class ScreenModel;

// The console's receive buffer: one chunk is at most this many bytes.
inline constexpr std::size_t kConsoleChunkMax = 10240;

// The chunk as shown: a text chunk as it is (a NUL before a CR becomes a blank); a binary chunk
// (a NUL not followed by CR before any '[') rebuilt as " %02X" per byte (CR and LF kept) up to
// the first '[', then "\r\n", then the rest from the '[' as text. The result grows as needed
// (three bytes a byte).
std::string ConsoleChunkText(std::string_view chunk);

// The Monitor page's memo as lines.
class MemoModel {
  public:
    // Adds a chunk: backspace removes the working line's last character, LF is dropped, CR ends
    // the line (logged as "LINE\n", flushed) and starts an empty one; a non-empty working line
    // left at the end is stored (and logged) too. `log` may be null (no message log).
    void Add(std::string_view chunk, std::FILE* log);
    void Clear();
    const std::vector<std::string>& lines() const { return lines_; }
    std::string Text() const;  // lines joined with '\n'
    // The first line changed since the last call (lines before it are unchanged), or nothing.
    std::optional<std::size_t> TakeChangedFrom();

  private:
    void Changed(std::size_t line);
    std::vector<std::string> lines_;
    std::optional<std::size_t> changed_;
};

// The 50 ms console poll: the first tick only arms it; every later tick reads one chunk and
// shows it in the terminal and the memo.
class ConsolePoll {
  public:
    using Read =
        std::function<std::size_t(char* buffer)>;  // a chunk of at most kConsoleChunkMax bytes
    // True when a chunk was shown.
    bool Tick(const Read& read, ScreenModel* screen, MemoModel* memo, std::FILE* log);
    bool armed() const { return armed_; }

  private:
    bool armed_ = false;
    std::vector<char> buffer_ = std::vector<char>(kConsoleChunkMax);
};

// The bytes a typed character sends to the board: Ctrl+V (22) sends the clipboard's text (nothing
// when it holds none), any other character itself as one byte.
inline constexpr std::uint32_t kCtrlV = 22;
std::string KeyBytes(std::uint32_t character, const std::optional<std::string>& clipboard);

// The break the console sends: 0x03, 0x00.
inline constexpr char kBreakBytes[2] = {0x03, 0x00};

// The monitor's start command: "g\r", or with the entry point of the last loaded image
// "g -e 0x%lx\r" (bridge type 1) or "g 0x%lx\r" (bridge type 2).
std::string StartCommandText(std::uint32_t entry_point, int bridge_type);

}  // namespace zmu::diag
