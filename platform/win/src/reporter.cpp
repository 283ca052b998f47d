// Message boxes and beeps through the process's reporter.
#include "zmu/win/reporter.h"

#include <cstdio>

namespace zmu::win {

namespace {

// The lock guards only the pointer, not calls into the reporter, which may come from several
// threads at once.
struct Installed {
    std::mutex lock;
    std::shared_ptr<Reporter> reporter = std::make_shared<StderrReporter>();
};
Installed& installed() {
    static Installed* i = new Installed;  // outlives static destructors that still report
    return *i;
}

// Returns a counted reference, so a reporter replaced by another thread stays alive until the
// running call ends. The lock is released before that call, so a reporter may itself call
// set_reporter without a deadlock.
std::shared_ptr<Reporter> current() {
    Installed& i = installed();
    std::lock_guard<std::mutex> g(i.lock);
    return i.reporter;
}

}  // namespace

int StderrReporter::message_box(std::string_view caption, std::string_view text, MsgIcon) {
    std::string line;
    // The 3 extra bytes are the colon, the space and the newline.
    line.reserve(caption.size() + text.size() + 3);
    line.append(caption).append(": ").append(text).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return kIdOk;
}

void StderrReporter::beep(MsgIcon) {
    std::fputc('\a', stderr);
    std::fflush(stderr);
}

int RecordingReporter::message_box(std::string_view caption, std::string_view text, MsgIcon icon) {
    std::lock_guard<std::mutex> g(lock_);
    entries_.push_back(Entry{false, std::string(caption), std::string(text), icon});
    return kIdOk;
}

void RecordingReporter::beep(MsgIcon kind) {
    std::lock_guard<std::mutex> g(lock_);
    entries_.push_back(Entry{true, {}, {}, kind});
}

// Hands out a copy made under the lock, so the caller can walk it while other threads go on
// reporting.
std::vector<RecordingReporter::Entry> RecordingReporter::entries() const {
    std::lock_guard<std::mutex> g(lock_);
    return entries_;
}

void RecordingReporter::clear() {
    std::lock_guard<std::mutex> g(lock_);
    entries_.clear();
}

std::shared_ptr<Reporter> set_reporter(std::shared_ptr<Reporter> r) {
    if (!r) r = std::make_shared<StderrReporter>();
    Installed& i = installed();
    std::lock_guard<std::mutex> g(i.lock);
    // After the swap r holds the previous reporter, which goes to the caller and so is not
    // destroyed under the lock.
    i.reporter.swap(r);
    return r;
}

int message_box(std::string_view caption, std::string_view text, MsgIcon icon) {
    return current()->message_box(caption, text, icon);
}

void beep(MsgIcon kind) {
    current()->beep(kind);
}

std::string vformat_text(const char* format, va_list args) {
    va_list again;
    // The measuring pass uses up args, so the second pass needs its own copy, taken beforehand.
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    std::string out;
    // The count leaves out the terminating NUL: "%d" with 42 gives 2, and the second pass gets
    // room for 3 bytes, the last falling on the string's own terminator. An empty result or a
    // formatting error (negative count) gives an empty string.
    if (n > 0) {
        out.resize(static_cast<size_t>(n));
        std::vsnprintf(out.data(), out.size() + 1, format, again);
    }
    va_end(again);
    return out;
}

std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = vformat_text(format, args);
    va_end(args);
    return out;
}

int MessageSwitch::show(std::string_view caption, std::string_view text, MsgIcon icon) {
    if (!on()) return static_cast<int>(text.size());
    return message_box(caption, text, icon);
}

// The text is formatted even while the switch is off, because show then returns its length: "%d
// items" with 12 gives 8.
int MessageSwitch::showf(std::string_view caption, MsgIcon icon, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat_text(format, args);
    va_end(args);
    return show(caption, text, icon);
}

void MessageSwitch::beep(MsgIcon kind) {
    // The qualifier is needed: a plain beep would name this member and not the namespace function.
    if (on()) win::beep(kind);
}

}  // namespace zmu::win
