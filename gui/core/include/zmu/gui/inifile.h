// INI files as the project files of the development environment keep them.
//
// The file is held as its lines, so that writing it back leaves every line that was not changed
// exactly as it was: blanks inside section and key names, backslashes, commas, comments, the
// order of keys and the line ends (CRLF or LF, taken from the first line; LF for a new file).
// Section and key names are compared without regard to ASCII case; blanks around a key and
// around its value are not part of them. Values are plain text: no escapes, no lists.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zmu::gui {

class IniFile {
  public:
    IniFile() = default;
    static IniFile parse(std::string_view text);

    // The largest file read: settings and projects are far smaller.
    static constexpr std::size_t kMaxFileSize = 64u << 20;

    // Reads the file; a missing file gives an empty one (and true). False with `error` when the
    // file exists but cannot be read, is larger than kMaxFileSize, or is no regular file (a
    // FIFO, a device or a folder is never opened).
    bool load(const std::filesystem::path& path, std::string* error = nullptr);
    // Writes the whole text into a new file beside `path` and renames it over `path`, so that a
    // failed or interrupted write leaves the old file as it was; false with `error` otherwise.
    // A `path` that is no regular file (a link, a FIFO, a device, a folder) is left as it is.
    bool save(const std::filesystem::path& path, std::string* error = nullptr) const;
    // The same as save.
    bool save_replacing(const std::filesystem::path& path, std::string* error = nullptr) const;

    std::string text() const;

    bool has_section(std::string_view section) const;
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    std::string read_string(std::string_view section, std::string_view key,
                            std::string_view def) const;
    // A decimal number (or "0x"-hexadecimal); text that is no number gives the default.
    int read_int(std::string_view section, std::string_view key, int def) const;
    // An integer; non-zero is true.
    bool read_bool(std::string_view section, std::string_view key, bool def) const;

    // Replaces the value of the key (its line keeps its place) or adds the key at the end of the
    // section, adding the section at the end of the file when it is missing.
    void write_string(std::string_view section, std::string_view key, std::string_view value);
    void write_int(std::string_view section, std::string_view key, int value);
    void write_bool(std::string_view section, std::string_view key, bool value);

    // Removes the section with all its lines.
    void erase_section(std::string_view section);

    // Section names in file order.
    std::vector<std::string> sections() const;

  private:
    struct Line {
        std::string text;  // without the line end
    };
    std::optional<std::size_t> find_section(std::string_view section) const;
    std::size_t section_end(std::size_t header) const;
    std::optional<std::size_t> find_key(std::string_view section, std::string_view key) const;

    std::vector<Line> lines_;
    std::string eol_ = "\n";
    bool final_eol_ = true;
};

// ASCII case-insensitive equality.
bool equal_nocase(std::string_view a, std::string_view b);

}  // namespace zmu::gui
