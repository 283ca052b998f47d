/*
 * Keeps the messages of a compile in a bounded store and builds the texts that carry a file name
 * or a line number. Each report settles its code and text, clears the success flag if it is an
 * error, picks a slot and stamps it with the source location. Without a Reset in between, a
 * cleared success flag and a substitute code carry over into later reports.
 */
#include "zmu/compiler/errors.h"

#include <algorithm>
#include <new>
#include <cstdio>
#include <cstring>

namespace zmu::compiler {

namespace {

// `dest` must hold `max` + 1 bytes: with `max` 5, "abc" gives three letters and three zeros, so a
// reused record keeps no old text.
void CopyBounded(char* dest, std::size_t max, std::string_view text) {
    const std::size_t n = std::min(max, text.size());
    if (n > 0) std::memcpy(dest, text.data(), n);
    std::memset(dest + n, 0, max + 1 - n);
}

}  // namespace

std::string OpenFileText(OpenFileKind kind, std::string_view name) {
    std::string text = "Open File(";
    text += static_cast<char>('0' + static_cast<int>(kind));
    text += "): ";
    text += name;
    // The prefix takes 14 bytes, which leaves 66 for the name.
    if (text.size() > 80) text.resize(80);
    return text;
}

std::string UndefinedLabelText(std::string_view label, std::int32_t line) {
    std::string text = "\"";
    text += label;
    text += "\" in Line ";
    text += std::to_string(line);
    text += " Undefined label in preceding statement part!";
    return text;
}

void ErrorRecorder::Reset() {
    // The records stay allocated and later reports overwrite them.
    count_ = 0;
    ok_ = true;
    classifiedError_ = false;
    substitute_ = 0;
}

std::int32_t ErrorRecorder::SetSubstitute(std::int32_t code) {
    const std::int32_t before = substitute_;
    substitute_ = code;
    return before;
}

void ErrorRecorder::Report(std::int32_t code) {
    Report(code, ErrorText(code));
}

void ErrorRecorder::Report(std::int32_t code, std::string_view text) {
    const bool warning = IsWarning(code);
    // While a substitute is set, an error takes its code and text; a warning keeps its own.
    if (!warning && substitute_ != 0 && code != substitute_) {
        code = substitute_;
        text = ErrorText(code);
    }
    // Read before `classifiedError_` is set below, otherwise no error would count as the first.
    const bool firstError = !warning && !classifiedError_;
    if (!warning) {
        ok_ = false;
        classifiedError_ = true;
    }
    // With the store full of warnings, the first error replaces the last of them.
    if (count_ >= kMaxMessages && !firstError) return;
    const int slot = std::min(count_, kMaxMessages - 1);
    if (static_cast<std::size_t>(slot) >= records_.size()) {
        try {
            records_.emplace_back();
        } catch (const std::bad_alloc&) {
            return;  // the record is dropped; the success flag is already cleared
        }
    }

    Message& m = records_[static_cast<std::size_t>(slot)];
    SourceLocation where;
    if (location_ != nullptr) where = location_->Location(code == kErrUndefinedLabel);
    m.code = code;
    m.line = where.line;
    m.window = where.window;
    m.windowLine = where.windowLine;
    m.column = where.column;
    m.previousLine = where.previousLine;
    m.previousEnd = where.previousEnd;
    CopyBounded(m.text, kMessageTextMax, text);
    CopyBounded(m.file, kMessageFileMax, where.file);
    count_ = slot + 1;
}

}  // namespace zmu::compiler
