// A message text in a caller's buffer of known capacity. Appends never write past the capacity:
// a text that does not fit is cut, and the buffer always ends with a NUL. A text without a
// buffer drops everything.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace zmu::zmut5 {

class TextBuffer {
  public:
    TextBuffer() = default;
    // `clear`: the text starts empty; otherwise appends go after the text the buffer holds.
    TextBuffer(char* buffer, std::size_t capacity, bool clear)
        : buf_(capacity > 0 ? buffer : nullptr), cap_(buffer ? capacity : 0) {
        if (buf_ == nullptr) return;
        if (clear) buf_[0] = '\0';
        len_ = strnlen(buf_, cap_);
        if (len_ == cap_) buf_[--len_] = '\0';
    }

    bool present() const { return buf_ != nullptr; }
    std::size_t length() const { return len_; }
    const char* c_str() const { return buf_ ? buf_ : ""; }

    void clear() {
        if (buf_ == nullptr) return;
        buf_[0] = '\0';
        len_ = 0;
    }

    void append(std::string_view s) {
        if (buf_ == nullptr) return;
        const std::size_t n = std::min(s.size(), cap_ - 1 - len_);
        std::memcpy(buf_ + len_, s.data(), n);
        len_ += n;
        buf_[len_] = '\0';
    }

    void appendf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (buf_ == nullptr) return;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(buf_ + len_, cap_ - len_, format, args);
        va_end(args);
        if (n > 0) len_ = std::min(len_ + static_cast<std::size_t>(n), cap_ - 1);
        buf_[len_] = '\0';
    }

  private:
    char* buf_ = nullptr;
    std::size_t cap_ = 0;
    std::size_t len_ = 0;
};

}  // namespace zmu::zmut5
