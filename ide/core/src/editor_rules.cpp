/*
 * Turns caret positions, file names, search requests, grid cells and object-header bytes into
 * strings and indexes, keeping no state between calls. Compile paths are built in a chain: the
 * source gets its extension first, the object name is derived from that result, and both are then
 * reduced to bare names. The grid functions share one layout of four variables per row, counted
 * from row 1 and column 1, so a change to it must reach the row headings and the cell index
 * together. Header text is copied with a length bound, so a field needs no terminating zero.
 */
#include "zmu/ide/editor_rules.h"

#include "zmu/compiler/library.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zmu::ide {
namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// which a signed char above 127 would give.
char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::string fixed_text(const unsigned char* bytes, std::size_t size) {
    return BoundedText(reinterpret_cast<const char*>(bytes), size);
}

}  // namespace

std::string CaretText(int row, int column) {
    char text[64];
    std::snprintf(text, sizeof text, "R: %6i  C: %6i", row, column);
    return text;
}

std::string TaskText(int task) {
    return "Task " + std::to_string(task);
}

std::string BareName(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

namespace {
// Position of the extension's dot in `path`, or npos when the bare name has none.
std::size_t extension_dot(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.rfind('.');
    // A dot before the last separator belongs to a directory, so "v1.2/axis" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::string_view::npos;
    return dot;
}
std::string cut(std::string text, std::size_t limit) {
    if (text.size() > limit) text.resize(limit);
    return text;
}
}  // namespace

std::string ObjectFileName(std::string_view file) {
    const std::size_t dot = extension_dot(file);
    return std::string(dot == std::string_view::npos ? file : file.substr(0, dot)) +
           zmu::compiler::kTaskFileExtension;
}

CompilePaths MakeCompilePaths(std::string_view source) {
    CompilePaths p;
    p.source = std::string(source);
    // This must come before the object name is derived. "dir/axis" becomes "dir/axis.src", while a
    // source that already has an extension keeps it.
    if (extension_dot(source) == std::string_view::npos) p.source += ".src";
    p.object = ObjectFileName(p.source);
    // Only the bare names are limited to 255 bytes; the full paths keep their length.
    p.source_name = cut(BareName(p.source), 255);
    p.object_name = cut(BareName(p.object), 255);
    return p;
}

std::string ErrorListLine(std::int32_t code, std::int32_t line, std::string_view text,
                          std::string_view file) {
    const bool warning = code >= 500 && code <= 599;
    return "Line " + std::to_string(line) + (warning ? ", Warning " : ", Error ") +
           std::to_string(code) + ", " + std::string(text) + ", File: " + std::string(file);
}

int CopySourceLine(std::string_view line, char* buffer, int capacity) {
    const int n = static_cast<int>(line.size());
    // The newline needs a byte too, so a line of 5 characters needs a capacity of 6. On -1 the
    // buffer is untouched; on success no terminating zero is written, and the caller must use the
    // returned length.
    if (line.size() >= static_cast<std::size_t>(kSourceLineLimit) || n + 1 > capacity) return -1;
    std::memcpy(buffer, line.data(), line.size());
    buffer[n] = '\n';
    return n + 1;
}

std::optional<std::size_t> FindText(std::string_view text, std::string_view what, std::size_t from,
                                    SearchOptions o) {
    if (what.empty() || from > text.size()) return std::nullopt;
    const auto eq = [&](char a, char b) { return o.match_case ? a == b : lower(a) == lower(b); };
    for (auto it = text.begin() + static_cast<std::ptrdiff_t>(from);;) {
        it = std::search(it, text.end(), what.begin(), what.end(), eq);
        if (it == text.end()) return std::nullopt;
        const std::size_t at = static_cast<std::size_t>(it - text.begin());
        const std::size_t end = at + what.size();
        // Both neighbours are checked in the whole text, even one that lies before `from`.
        // Searching "axis" in "axis1 axis" rejects position 0 because '1' follows, and returns 6.
        const bool whole =
            (at == 0 || !word_char(text[at - 1])) && (end >= text.size() || !word_char(text[end]));
        if (!o.whole_word || whole) return at;
        // Advancing by one character instead of the match length keeps overlapping candidates in
        // the search.
        ++it;
    }
}

std::string TaskRunStatusText(std::int32_t run_state) {
    if (run_state == 1) return "Task is running.";
    if (run_state == 3) return "Task is stepping.";
    return "Task is not running!";
}

std::string GridColumnHeading(int column) {
    return "Column: " + std::to_string(column);
}

std::string GridRowHeading(std::string_view kind, int row) {
    // Row 1 covers variables 0 to 3 and row 2 covers 4 to 7, in step with GridCellIndex.
    const int r = row - 1;
    return std::string(kind) + " " + std::to_string(4 * r) + " ..." + std::to_string(4 * r + 3);
}

std::optional<int> GridCellIndex(int column, int row) {
    if (column < 1 || column >= kGridColumns || row < 1 || row >= kGridRows) return std::nullopt;
    // Column 2 of row 3 gives 4 * 2 + 1 = 9. The check that follows rejects cells beyond the last
    // variable.
    const int index = 4 * (row - 1) + (column - 1);
    if (index < 0 || index >= kGridVariables) return std::nullopt;
    return index;
}

std::string CiCellText(std::int32_t value, bool hex) {
    char text[32];
    if (hex)
        std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    else
        std::snprintf(text, sizeof text, "%d", value);
    return text;
}

std::string CdCellText(double value) {
    // General format, 15 significant digits, exponents of at least four digits; scientific for
    // magnitudes of 1E15 and more and below 1E-5.
    char text[64];
    const double a = std::fabs(value);
    if (value == 0.0 || !std::isfinite(value) || (a >= 1e-5 && a < 1e15)) {
        std::snprintf(text, sizeof text, "%.15G", value);
        // A finite text is final only without an exponent. 0.00005 prints as "5E-05" here, so it
        // falls through to get the four-digit exponent and ends as "5E-0005".
        if (std::isfinite(value) && std::strchr(text, 'E') == nullptr) return text;
        if (!std::isfinite(value)) return text;
    }
    // One digit before the point and 14 after make 15 significant digits. 1.5E20 loses its
    // trailing zeros and becomes "1.5E+0020".
    std::snprintf(text, sizeof text, "%.14E", value);
    std::string s = text;
    const std::size_t e = s.find('E');
    std::string mantissa = s.substr(0, e);
    if (mantissa.find('.') != std::string::npos) {
        while (mantissa.back() == '0') mantissa.pop_back();
        if (mantissa.back() == '.') mantissa.pop_back();
    }
    const int exponent = std::atoi(s.c_str() + e + 1);
    std::snprintf(text, sizeof text, "E%c%04d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return mantissa + text;
}

std::string ValueDialogMessage(std::string_view kind, int index) {
    return "Enter Value for " + std::string(kind) + std::to_string(index) + ":";
}

ObjectHeaderView ReadObjectHeader(const unsigned char (&bytes)[kObjectHeaderSize]) {
    ObjectHeaderView h;
    // Copying the bytes avoids alignment and aliasing trouble; the value is taken in the machine's
    // own byte order.
    std::memcpy(&h.task, bytes, sizeof h.task);
    h.output_name = fixed_text(bytes + kHeaderOutputName, 256);
    h.date = fixed_text(bytes + kHeaderDate, 32);
    return h;
}

// Compares at most 13 characters of the output name and 26 of the date, stopping early at a zero
// byte. The task number plays no part, so equal programs may carry different task numbers.
bool SameProgram(const unsigned char (&a)[kObjectHeaderSize],
                 const unsigned char (&b)[kObjectHeaderSize]) {
    return std::strncmp(reinterpret_cast<const char*>(a + kHeaderOutputName),
                        reinterpret_cast<const char*>(b + kHeaderOutputName), 13) == 0 &&
           std::strncmp(reinterpret_cast<const char*>(a + kHeaderDate),
                        reinterpret_cast<const char*>(b + kHeaderDate), 26) == 0;
}

std::string BoundedText(const char* buffer, std::size_t size) {
    // Without a zero byte in range the whole `size` bytes are taken; a leading zero byte gives an
    // empty string.
    const void* nul = std::memchr(buffer, 0, size);
    return std::string(buffer, nul ? static_cast<const char*>(nul) - buffer : size);
}

}  // namespace zmu::ide
