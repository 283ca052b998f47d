// The kernel log: printk with levels into a replaceable sink.
//
// A message may start with a level prefix (KERN_ERR "text"); without one it
// gets the default level 4, or the level of the previous message when that
// did not end its line (a continuation). The default sink writes the text to
// standard output; tests install a LogCapture.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#define KERN_EMERG "<0>"
#define KERN_ALERT "<1>"
#define KERN_CRIT "<2>"
#define KERN_ERR "<3>"
#define KERN_WARNING "<4>"
#define KERN_NOTICE "<5>"
#define KERN_INFO "<6>"
#define KERN_DEBUG "<7>"

namespace zmu::board {

inline constexpr int kDefaultMessageLevel = 4;
// Longest message; longer ones are cut.
inline constexpr int kLogLineMax = 1024;

int printk(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int vprintk(const char* fmt, va_list ap);

using LogSink = std::function<void(int level, std::string_view text)>;
// Installs `sink` (an empty one restores standard output); returns the previous.
LogSink set_log_sink(LogSink sink);

// The kernel's message buffer, as dmesg reads it: the most recent messages, at most
// kLogBufferSize bytes of text, every line as "[seconds.microseconds] text" with the board time
// at which it began. With `clear` the buffer is emptied by the same read.
inline constexpr size_t kLogBufferSize = 131072;
std::string kmsg_read(bool clear);
// The same read without clearing; `mark` notes its end, so that a later kmsg_clear_through(mark)
// clears what was read and keeps what came after it.
std::string kmsg_read(uint64_t& mark);
void kmsg_clear_through(uint64_t mark);

// A tap that sees every message (after the sink) with its level and board time: the board's
// trace area records them. An empty tap removes it; returns the previous.
using LogTap = std::function<void(int level, std::string_view text, int64_t time_ns)>;
LogTap set_log_tap(LogTap tap);

// Collects every message while it exists.
class LogCapture {
  public:
    struct Entry {
        int level;
        std::string text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Entry> entries() const;
    // All texts joined.
    std::string text() const;
    bool contains(std::string_view s) const { return text().find(s) != std::string::npos; }
    void clear();

  private:
    struct State;
    std::shared_ptr<State> state_;
    LogSink previous_;
};

}  // namespace zmu::board
