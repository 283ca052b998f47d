// The kernel log.
#include "zmu/board/log.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

namespace zmu::board {

namespace {

std::mutex g_lock;
LogSink g_sink;  // empty: standard output
int g_last_level = kDefaultMessageLevel;
bool g_line_open = false;  // the last message did not end its line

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
    std::lock_guard<std::mutex> l(g_lock);
    if (level < 0) level = g_line_open ? g_last_level : kDefaultMessageLevel;
    g_last_level = level;
    if (!text.empty()) g_line_open = text.back() != '\n';
    if (g_sink) {
        g_sink(level, text);
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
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

LogCapture::~LogCapture() { set_log_sink(std::move(previous_)); }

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
