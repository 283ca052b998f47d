/*
 * Turns a list of register offsets into a text report: listed offsets are read through a
 * RegisterReader, printed in hexadecimal and binary, and explained bit field by bit field from a
 * description file. InterpretRegisters opens both inputs and collects the report, handing the list
 * piece by piece to ProcessLine. That parses the offset, reads the value and calls
 * DescribeRegister, which searches the one shared description stream from its start, so the two
 * files need not have the same order. The report reaches its file at the end, in one step.
 */
#include "zmu/diagctrl/regint.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "zmu/files/files.h"

namespace zmu::diagctrl::regint {

namespace {

namespace fs = std::filesystem;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// An input list or description: regular files only (a FIFO, a device or a folder is not opened).
File OpenInput(const std::string& path) {
    // A null stream is allowed here: unique_ptr does not call fclose on it, and InterpretRegisters
    // tests for it to report the input as not opened.
    return File(files::OpenRegularStream(path), std::fclose);
}

// The next piece of a line (at most 255 characters, its line feed included when it fits), as
// fgets with a 256-byte buffer gives it; false at the end of the file.
bool NextPiece(std::FILE* f, std::string& piece) {
    // The extra byte holds the terminating NUL. A longer line comes back in several pieces, and
    // the callers treat each piece as a line of its own.
    char buffer[kLinePiece + 1];
    if (std::fgets(buffer, sizeof buffer, f) == nullptr) return false;
    piece.assign(buffer);
    return true;
}

template <class... A>
void Put(std::FILE* out, const char* format, A... args) {
    // The formats passed in are literals of this file; text from the input files goes in as a "%s"
    // argument, so a percent sign in it is printed as it is.
    std::fprintf(out, format, args...);
}

// A hexadecimal number as "%lx" reads it: blanks, an optional "0x", at least one digit.
std::optional<unsigned long> Hex(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    // The prefix is skipped only when a hexadecimal digit follows it. In "0xg" the "0" is
    // therefore read as the number itself and the result is 0, not a failure.
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
        i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 2])))
        i += 2;
    unsigned long v = 0;
    std::size_t digits = 0;
    // Reading stops at the first other character, so "1A:" gives 1 * 16 + 10 = 26. Digits beyond
    // the width of the type push the top ones out.
    for (; i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i])); ++i, ++digits)
        v = (v << 4) | static_cast<unsigned long>(
                           std::isdigit(static_cast<unsigned char>(s[i]))
                               ? s[i] - '0'
                               : std::tolower(static_cast<unsigned char>(s[i])) - 'a' + 10);
    if (digits == 0) return std::nullopt;
    return v;
}

// A decimal bit number (0 to 31) at the start of `s`, up to the first ':' or '-'.
std::optional<int> BitNumber(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    int v = 0;
    std::size_t digits = 0;
    // The limit of three digits keeps v at 999 or less, so it cannot overflow before the range
    // check.
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && digits < 3;
         ++i, ++digits)
        v = v * 10 + (s[i] - '0');
    if (digits == 0 || v > 31) return std::nullopt;
    return v;
}

bool KeywordIs(std::string_view field, std::string_view keyword) {
    // The whole field must match apart from case, so a keyword with a blank before its ':' is not
    // recognised.
    if (field.size() != keyword.size()) return false;
    for (std::size_t i = 0; i < field.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(field[i])) !=
            std::tolower(static_cast<unsigned char>(keyword[i])))
            return false;
    return true;
}

// Splits "KEY:rest"; false when the piece has no ':'.
bool SplitKeyword(const std::string& piece, std::string_view& key, std::string_view& rest) {
    const std::size_t colon = piece.find(':');
    if (colon == std::string::npos) return false;
    // Both views point into the caller's piece and become invalid as soon as that string is filled
    // with the next one.
    key = std::string_view(piece).substr(0, colon);
    rest = std::string_view(piece).substr(colon + 1);
    return true;
}

// An OFFSET line opens a part, and the BIT and NOTE lines after it belong to that part until the
// next OFFSET or the END line. Parts that repeat the same offset are all printed.
void DescribeRegister(std::FILE* cfg, std::FILE* out, std::uint32_t offset, std::uint32_t value) {
    // The search for the previous register left the stream somewhere in the middle or at its end;
    // rewind also clears the end-of-file mark.
    std::rewind(cfg);
    // in_part starts as true, so BIT and NOTE lines that stand before the first readable OFFSET
    // line are printed for every register described.
    bool not_found = true, in_part = true, field_written = true;
    std::string piece;
    while (NextPiece(cfg, piece)) {
        std::string_view key, rest;
        if (!SplitKeyword(piece, key, rest)) continue;
        // The message for an unknown offset is printed on reaching this keyword, when no earlier
        // OFFSET line has matched; lines after it are not looked at.
        if (KeywordIs(key, "eNd")) {
            if (not_found)
                Put(out, "     *: Offset 0x%lx was not found in .cfg file.\n",
                    static_cast<unsigned long>(offset));
            in_part = false;
            return;
        }
        if (KeywordIs(key, "oFfSeT")) {
            const std::optional<unsigned long> o = Hex(rest);
            if (!o) continue;  // no number to compare: the line is left out
            in_part = *o == offset;
            if (in_part) not_found = false;
            // A NOTE that follows the OFFSET line directly gets its own "*:" mark; after a BIT
            // line it is indented below that field instead.
            field_written = false;
        } else if (KeywordIs(key, "bIt") && in_part) {
            const std::size_t second = rest.find(':');
            if (second == std::string_view::npos) continue;  // fewer than two ':' after the keyword
            // The first ':' or '-' parts the high bit from the low one. For "7-4:name" and the
            // value 0xA5, high is 7 and low is 4, the mask becomes 0xF0, and (0xA5 & 0xF0) >> 4
            // prints 0xa. An unreadable number falls back to 31 or 0.
            const std::size_t split = rest.find_first_of(":-");
            const int high = BitNumber(rest.substr(0, split)).value_or(31);
            const int low = BitNumber(rest.substr(split + 1)).value_or(0);
            std::uint64_t mask = 0;
            // With low above high the loop does not run, the mask stays 0 and the field prints as
            // 0x0. The bounds of 0 to 31 keep both shifts within the width of their types.
            for (int b = low; b <= high; ++b) mask |= 1ull << b;
            const auto field = static_cast<unsigned long>((value & mask) >> low);
            Put(out, "     *: Bits[%d:%d] = 0x%lx \n", high, low, field);
            field_written = true;
        } else if (KeywordIs(key, "nOtE") && in_part) {
            // The copy supplies the terminating NUL that "%s" needs and a view lacks. The text
            // still ends with the line feed of its line, so the formats add none.
            const std::string text(rest);
            Put(out, field_written ? "        %s" : "     *: %s", text.c_str());
        }
    }
}

// One piece of the register list; `line` counts the items.
void ProcessLine(const std::string& piece, int& line, std::FILE* cfg, std::FILE* out,
                 const RegisterReader& regs) {
    const std::size_t first = piece.find_first_not_of(':');
    if (first == std::string::npos) return;  // only ':' characters: skipped
    // A piece that does not start with a decimal digit is copied as text and still counted, an
    // empty line included. An offset that starts with a letter therefore needs a leading zero:
    // "0C00:0" is read as 0xC00, while "C00:0" is plain text.
    if (!std::isdigit(static_cast<unsigned char>(piece[first]))) {
        ++line;
        Put(out, "\n  %4d: %s", line, piece.c_str());
        return;
    }
    const std::string_view rest = std::string_view(piece).substr(first);
    const std::size_t colon = rest.find(':');
    const std::optional<unsigned long> raw = Hex(rest.substr(0, colon));
    ++line;
    // The second field must be readable for the line to be accepted, but its value is not used
    // afterwards.
    const std::optional<unsigned long> check =
        colon == std::string_view::npos ? std::nullopt : Hex(rest.substr(colon + 1));
    if (!raw || !check) {
        std::string shown(piece);
        // The format below ends the line itself, so the line feed of the piece is dropped first.
        if (!shown.empty() && shown.back() == '\n') shown.pop_back();
        Put(out, "\n  %4d: Rejected (missing or unreadable field, nothing read): %s\n", line,
            shown.c_str());
        return;
    }
    // Only the low 16 bits count, so a full address such as 0x14000C00 becomes offset 0xC00.
    const auto offset = static_cast<std::uint32_t>(*raw & 0xFFFFu);
    Put(out, "\n  %4d: Offset 0x%lx, ", line, static_cast<unsigned long>(offset));
    const std::optional<std::uint32_t> value = regs.Read(offset);
    if (!value) {
        Put(out, "outside the %u-byte register window: not read.\n",
            static_cast<unsigned>(kWindowSize));
        return;
    }
    const std::uint32_t v = *value;
    Put(out, "Value 0x%lx\n", static_cast<unsigned long>(v));
    Put(out, "     *: Bits[31:0] =  %s.%s.%s.%s \n",
        ByteToBinary(static_cast<std::uint8_t>(v >> 24)).c_str(),
        ByteToBinary(static_cast<std::uint8_t>(v >> 16)).c_str(),
        ByteToBinary(static_cast<std::uint8_t>(v >> 8)).c_str(),
        ByteToBinary(static_cast<std::uint8_t>(v)).c_str());
    DescribeRegister(cfg, out, offset, v);
}

}  // namespace

std::optional<std::uint32_t> WindowReader::Read(std::uint32_t offset) const {
    // The size is tested first because size() - 4 would wrap around for a smaller window. The last
    // offset accepted is the one whose four bytes just fit.
    if (window_.size() < 4 || offset > window_.size() - 4) return std::nullopt;
    std::uint32_t v = 0;
    // The bytes are stored lowest first and joined from the top one down: 78 56 34 12 gives
    // 0x12345678. The offset need not be a multiple of 4.
    for (int i = 3; i >= 0; --i) v = (v << 8) | window_[offset + static_cast<std::uint32_t>(i)];
    return v;
}

std::string ByteToBinary(std::uint8_t b) {
    std::string s(8, '0');
    // The highest bit comes first, so 0x05 gives "00000101".
    for (int i = 0; i < 8; ++i)
        if (b & (0x80u >> i)) s[static_cast<std::size_t>(i)] = '1';
    return s;
}

Files FilesOf(const std::string& base) {
    // The order must match the members of Files: list, description, report.
    return {base + ".DAT", base + ".CFG", base + ".RPT"};
}

// The report goes beside the inputs when that folder is writable, otherwise into a "diagtool"
// folder under the user's cache folder, or under the temporary one when neither variable helps.
std::string ReportPath(const std::string& base) {
    const fs::path p(base);
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    if (access(dir.c_str(), W_OK) == 0) return base + ".RPT";
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    fs::path folder = cache != nullptr && *cache != '\0' ? fs::path(cache)
                      : home != nullptr                  ? fs::path(home) / ".cache"
                                                         : fs::temp_directory_path();
    folder /= "diagtool";
    std::error_code ec;
    // An error is not reported here; a folder that is still absent shows up when the caller checks
    // the report path as a write target.
    fs::create_directories(folder, ec);
    return (folder / (p.filename().string() + ".RPT")).string();
}

// Returns 0 when the report was written, 1 without a base name, and -1 when an input could not be
// opened or the report could not be written.
int InterpretRegisters(int argc, const char* const* argv, const RegisterReader& regs,
                       const std::string& date_text, const std::string& report_path) {
    if (argc < 2) return 1;
    const std::string base = argv[1];
    Files files = FilesOf(base);
    if (!report_path.empty()) files.report = report_path;
    File list = OpenInput(files.list);
    File cfg = OpenInput(files.description);
    // A report name that is no regular file (a device, a FIFO, a link) is never written.
    files::CollectedText report;  // replaces the report's file when it is complete
    std::FILE* out =
        files::CheckWriteTarget(files.report) == files::WriteStatus::Ok ? report.stream() : nullptr;
    if (out) {
        Put(out, "     ZMU diagnostic tool, register report");
        Put(out, "\n     GT64xxx Register Interpreter Utility.");
        Put(out, "\n     -------------------------------------");
        Put(out, "\n");
        Put(out, "\n     Register Contents from file: %s", files.report.c_str());
        Put(out, "\n                      created at: %s", date_text.c_str());
        if (!list) Put(out, "\n\n     !! %s.DAT could not be opened !!", base.c_str());
        if (!cfg) Put(out, "\n\n     !! %s.CFG could not be opened !!", base.c_str());
    }
    if (!list || !cfg || !out) {
        // The report is written even when an input is absent, because it holds the lines that name
        // that input.
        if (out) report.WriteTo(files.report);
        return -1;
    }
    std::string piece;
    int line = 0;
    while (NextPiece(list.get(), piece)) ProcessLine(piece, line, cfg.get(), out, regs);
    return report.WriteTo(files.report) == files::WriteStatus::Ok ? 0 : -1;
}

}  // namespace zmu::diagctrl::regint
