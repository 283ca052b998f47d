// The kernel log.
#include "zmu/board/log.h"

#include "zmu/files/output_check.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <mutex>

#include "zmu/board/kernel.h"

namespace zmu::board {

namespace {

std::mutex g_lock;
LogSink g_sink;  // empty: standard output
int g_last_level = kDefaultMessageLevel;
bool g_line_open = false;  // the last message did not end its line
LogTap g_tap;
std::string g_kmsg;           // the message buffer, whole lines with their time prefix
uint64_t g_kmsg_dropped = 0;  // bytes ever dropped from the buffer's front

int64_t BoardClock() {
    Kernel* k = Kernel::current();
    return k != nullptr ? k->clock_ns() : 0;
}

// Room of the buffer: its size and the longest message, every character a line with its prefix.
constexpr std::size_t kBufferRoom = kLogBufferSize + 32 * kLogLineMax;

// Appends a message to the buffer: a time prefix at the start of each line, the oldest lines
// dropped once the buffer is over its size. The room is taken with the first message, so that a
// message from the sample cycle allocates nothing.
void Buffer(std::string_view text, int64_t time_ns, bool line_open) {
    if (g_kmsg.capacity() < kBufferRoom) g_kmsg.reserve(kBufferRoom);
    char prefix[32];
    const auto us = static_cast<uint64_t>(time_ns < 0 ? 0 : time_ns / 1000);
    std::snprintf(prefix, sizeof prefix, "[%5" PRIu64 ".%06" PRIu64 "] ", us / 1000000,
                  us % 1000000);
    bool at_line_start = !line_open;
    for (char c : text) {
        if (at_line_start) g_kmsg += prefix;
        g_kmsg += c;
        at_line_start = c == '\n';
    }
    if (g_kmsg.size() <= kLogBufferSize) return;
    std::size_t cut = g_kmsg.size() - kLogBufferSize;
    const std::size_t eol = g_kmsg.find('\n', cut);
    cut = eol == std::string::npos ? g_kmsg.size() : eol + 1;
    g_kmsg.erase(0, cut);
    g_kmsg_dropped += cut;
}

}  // namespace

int vprintk(const char* fmt, va_list ap) {
    char buf[kLogLineMax];
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (n < 0) return 0;
    std::string_view text(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
    int level = -1;
    if (text.size() >= 3 && text[0] == '<' && text[1] >= '0' && text[1] <= '7' && text[2] == '>') {
        level = text[1] - '0';
        text.remove_prefix(3);
    }
    const int64_t time_ns = BoardClock();
    std::lock_guard<std::mutex> l(g_lock);
    if (level < 0) level = g_line_open ? g_last_level : kDefaultMessageLevel;
    g_last_level = level;
    Buffer(text, time_ns, g_line_open);
    if (!text.empty()) g_line_open = text.back() != '\n';
    if (g_sink) {
        g_sink(level, text);
    } else {
        // A log that cannot be written (a full disk under "zmuboard > board.log") is said on
        // standard error at once, and the program's end is then not 0.
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
            std::fflush(stdout) != 0)
            zmu_output_failed("standard output (the board's log)", errno);
    }
    if (g_tap) g_tap(level, text, time_ns);
    return static_cast<int>(text.size());
}

int printk(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vprintk(fmt, ap);
    va_end(ap);
    return n;
}

LogSink set_log_sink(LogSink sink) {
    std::lock_guard<std::mutex> l(g_lock);
    std::swap(g_sink, sink);
    return sink;
}

std::string kmsg_read(bool clear) {
    std::lock_guard<std::mutex> l(g_lock);
    std::string text = g_kmsg;
    if (clear) {
        g_kmsg_dropped += g_kmsg.size();
        g_kmsg.clear();
    }
    return text;
}

std::string kmsg_read(uint64_t& mark) {
    std::lock_guard<std::mutex> l(g_lock);
    mark = g_kmsg_dropped + g_kmsg.size();
    return g_kmsg;
}

void kmsg_clear_through(uint64_t mark) {
    std::lock_guard<std::mutex> l(g_lock);
    if (mark <= g_kmsg_dropped) return;
    const auto n =
        static_cast<std::size_t>(std::min<uint64_t>(mark - g_kmsg_dropped, g_kmsg.size()));
    g_kmsg.erase(0, n);
    g_kmsg_dropped += n;
}

LogTap set_log_tap(LogTap tap) {
    std::lock_guard<std::mutex> l(g_lock);
    std::swap(g_tap, tap);
    return tap;
}

struct LogCapture::State {
    mutable std::mutex lock;
    std::vector<Entry> entries;
};

LogCapture::LogCapture() : state_(std::make_shared<State>()) {
    previous_ = set_log_sink([st = state_](int level, std::string_view text) {
        std::lock_guard<std::mutex> l(st->lock);
        st->entries.push_back({level, std::string(text)});
    });
}

LogCapture::~LogCapture() {
    set_log_sink(std::move(previous_));
}

std::vector<LogCapture::Entry> LogCapture::entries() const {
    std::lock_guard<std::mutex> l(state_->lock);
    return state_->entries;
}

std::string LogCapture::text() const {
    std::lock_guard<std::mutex> l(state_->lock);
    std::string all;
    for (const auto& e : state_->entries) all += e.text;
    return all;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> l(state_->lock);
    state_->entries.clear();
}

}  // namespace zmu::board
