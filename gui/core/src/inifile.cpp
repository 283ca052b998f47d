/*
 * Reads, changes and writes INI files while keeping their layout. The file is held as a list of
 * raw lines, and lookups parse those lines anew each time, so comments, blank lines and spacing
 * survive a load and save. Readers go through find_section and find_key; writers use the same
 * search and then change or insert single lines. Nothing reaches the disk until save is called.
 */
#include "zmu/gui/inifile.h"

#include <charconv>

#include "zmu/files/files.h"

namespace zmu::gui {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The name of a "[name]" line, or nothing for other lines.
std::optional<std::string_view> section_name(std::string_view line) {
    const std::string_view t = trim(line);
    // Text after the first "]" is ignored, and a line with no "]" is not a header.
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    const std::size_t close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return trim(t.substr(1, close - 1));
}

bool is_comment(std::string_view line) {
    const std::string_view t = trim(line);
    return t.empty() || t.front() == ';';
}

// Key and value of a "key=value" line.
std::optional<std::pair<std::string_view, std::string_view>> key_value(std::string_view line) {
    // Headers are ruled out first, so "[a=b]" is a section and not a key.
    if (is_comment(line) || section_name(line)) return std::nullopt;
    // The first "=" splits the line, so a value may hold more of them. A ";" inside a value is
    // part of it.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return std::pair{trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
}

}  // namespace

// Folds only the ASCII letters, whatever the locale; other bytes must match exactly.
bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

IniFile IniFile::parse(std::string_view text) {
    IniFile ini;
    // The first line end decides the style for the whole file, and text() uses it for each line.
    const std::size_t first_nl = text.find('\n');
    if (first_nl != std::string_view::npos && first_nl > 0 && text[first_nl - 1] == '\r')
        ini.eol_ = "\r\n";
    // Remembers whether the last line was closed, so that writing adds no newline the file did not
    // have. An empty text counts as closed, which gives new files a final newline.
    ini.final_eol_ = text.empty() || text.back() == '\n';
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ini.lines_.push_back({std::string(line)});
        pos = nl + 1;
    }
    return ini;
}

// A missing file is not an error: it gives an empty object, as on a program's first start. On
// other failures the current content stays as it was and the reason goes to error, if given.
bool IniFile::load(const std::filesystem::path& path, std::string* error) {
    std::string text;
    const files::ReadStatus read = files::ReadRegularFile(path, kMaxFileSize, text);
    if (read == files::ReadStatus::Missing) {
        *this = IniFile();
        return true;
    }
    if (read != files::ReadStatus::Ok) {
        if (error)
            *error = "cannot read " + path.string() + ": it " +
                     files::ReadFailureText(path, read, kMaxFileSize);
        return false;
    }
    *this = parse(text);
    return true;
}

bool IniFile::save(const std::filesystem::path& path, std::string* error) const {
    int failure = 0;
    const files::WriteStatus written = files::WriteFileReplacing(path, text(), failure);
    if (written == files::WriteStatus::Ok) return true;
    if (error)
        *error = "cannot write " + path.string() + ": it " +
                 files::WriteFailureText(path, written, failure);
    return false;
}

bool IniFile::save_replacing(const std::filesystem::path& path, std::string* error) const {
    return save(path, error);
}

std::string IniFile::text() const {
    std::string s;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        s += lines_[i].text;
        if (i + 1 < lines_.size() || final_eol_) s += eol_;
    }
    return s;
}

std::optional<std::size_t> IniFile::find_section(std::string_view section) const {
    // With repeated section names the first one wins, for reading, writing and erasing alike.
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto name = section_name(lines_[i].text);
        if (name && equal_nocase(*name, section)) return i;
    }
    return std::nullopt;
}

// Index one past the last key line of the section that starts at `header` (blank lines before
// the next section stay with that section's gap).
std::size_t IniFile::section_end(std::size_t header) const {
    // Finds the place for a new key. With a header at 0, keys at 1 to 5, a blank line at 6 and the
    // next header at 7, the result is 6, so the key lands before the blank line. Comment lines
    // count as content.
    std::size_t end = header + 1;
    std::size_t last = header + 1;
    for (; end < lines_.size() && !section_name(lines_[end].text); ++end)
        if (!trim(lines_[end].text).empty()) last = end + 1;
    return last;
}

std::optional<std::size_t> IniFile::find_key(std::string_view section, std::string_view key) const {
    const auto header = find_section(section);
    if (!header) return std::nullopt;
    for (std::size_t i = *header + 1; i < lines_.size() && !section_name(lines_[i].text); ++i) {
        const auto kv = key_value(lines_[i].text);
        if (kv && equal_nocase(kv->first, key)) return i;
    }
    return std::nullopt;
}

bool IniFile::has_section(std::string_view section) const {
    return find_section(section).has_value();
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    const auto line = find_key(section, key);
    if (!line) return std::nullopt;
    // find_key returns only lines that key_value accepts, so the result can be used unchecked. The
    // copy is needed because the view points into lines_.
    return std::string(key_value(lines_[*line].text)->second);
}

std::string IniFile::read_string(std::string_view section, std::string_view key,
                                 std::string_view def) const {
    auto v = value(section, key);
    // A key that is present but empty gives an empty string; the default is only for a missing
    // key.
    return v ? *v : std::string(def);
}

// Accepts decimal numbers and hex ones written with "0x" or "$", with an optional sign in front.
// The default is returned for a missing or empty value, for trailing characters as in "1,5", and
// for numbers out of range.
int IniFile::read_int(std::string_view section, std::string_view key, int def) const {
    const auto v = value(section, key);
    if (!v || v->empty()) return def;
    std::string_view t = *v;
    bool negative = false;
    if (t.front() == '-' || t.front() == '+') {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    } else if (!t.empty() && t[0] == '$') {
        base = 16;
        t.remove_prefix(1);
    }
    long long n = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n, base);
    if (ec != std::errc() || end != t.data() + t.size() || n > 0xFFFFFFFFLL) return def;
    if (negative) n = -n;
    // Hex may use all 32 bits, decimal only the signed range: "$FFFFFFFF" gives -1, while
    // "4294967295" gives the default.
    if (n < -2147483648LL || (base == 10 && n > 2147483647LL)) return def;
    return static_cast<int>(static_cast<std::uint32_t>(n));
}

bool IniFile::read_bool(std::string_view section, std::string_view key, bool def) const {
    // Any number but 0 is true; a word such as "yes" is not a number and gives the default.
    return read_int(section, key, def ? 1 : 0) != 0;
}

void IniFile::write_string(std::string_view section, std::string_view key, std::string_view value) {
    std::string line = std::string(key) + "=" + std::string(value);
    if (const auto at = find_key(section, key)) {
        // Keep the key as the file spells it.
        const std::string_view old = lines_[*at].text;
        // The new line is built completely before the assignment, which matters because old points
        // into the text being replaced. Blanks around the "=" are dropped.
        lines_[*at].text =
            std::string(trim(old.substr(0, old.find('=')))) + "=" + std::string(value);
        return;
    }
    auto header = find_section(section);
    if (!header) {
        // A blank line sets the new section apart, unless the file is empty or already ends with
        // one.
        if (!lines_.empty() && !trim(lines_.back().text).empty()) lines_.push_back({""});
        lines_.push_back({"[" + std::string(section) + "]"});
        header = lines_.size() - 1;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(section_end(*header)),
                  {std::move(line)});
}

void IniFile::write_int(std::string_view section, std::string_view key, int value) {
    write_string(section, key, std::to_string(value));
}

void IniFile::write_bool(std::string_view section, std::string_view key, bool value) {
    write_string(section, key, value ? "1" : "0");
}

void IniFile::erase_section(std::string_view section) {
    const auto header = find_section(section);
    if (!header) return;
    // Everything up to the next header goes, including comments and blank lines.
    std::size_t end = *header + 1;
    while (end < lines_.size() && !section_name(lines_[end].text)) ++end;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(end));
}

std::vector<std::string> IniFile::sections() const {
    std::vector<std::string> names;
    for (const auto& l : lines_)
        if (auto n = section_name(l.text)) names.emplace_back(*n);
    return names;
}

}  // namespace zmu::gui
