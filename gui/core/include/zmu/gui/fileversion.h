// The version resource of a program or library file (its ELF version note), as the about box and
// the library version check read it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zmu::gui {

class CFileVersion {
  public:
    explicit CFileVersion(const std::string& file_name);
    virtual ~CFileVersion() = default;

    std::int32_t GetMajor() const { return version_[0]; }
    std::int32_t GetMinor() const { return version_[1]; }
    std::int32_t GetRelease() const { return version_[2]; }
    std::int32_t GetBuild() const { return version_[3]; }
    std::int32_t IsValid() const { return valid_; }
    // `OriginalFileName` while valid, else empty.
    std::string GetOriginalFileName() const { return valid_ ? original_file_name_ : std::string(); }
    const std::string& InternalName() const { return internal_name_; }

    // The file's last-write time in local time as asctime writes it (with its newline); 1 when
    // the file could be opened, else 0 and an empty text.
    static std::int32_t GetFileDate(const std::string& file_name, std::string& text);

    std::int32_t ReadVersionInfo(const std::string& file_name);
    // Four numbers separated by "." (or "," when the text has no "."); runs of separators count
    // as one. 1 when four were found; fewer leave the others as they were.
    std::int32_t ParseVersion(std::string_view text);

    // "a.b.c.d"
    std::string FourNumbers() const;

    // The file found for a name: a name with a directory as it stands; a bare name in the
    // program's directory, the current directory, then along PATH.
    static std::optional<std::filesystem::path> Resolve(const std::string& file_name);

  private:
    std::int32_t version_[4] = {0, 0, 0, 0};
    std::string internal_name_;
    std::string original_file_name_;
    std::int32_t valid_ = 0;
};

}  // namespace zmu::gui
