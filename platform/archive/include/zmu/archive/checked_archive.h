// Board-software archives (gzip-compressed tar files) read with libarchive under one set of
// checks, used by the host before an archive is sent and by the simulated controller before it
// is unpacked, so that both refuse the same members.
//
// Every member must lie inside one folder (the kernel release's folder): its name is the folder
// or starts with "FOLDER/"; it is a regular file or a folder (no symbolic or hard link, no
// device, FIFO or socket); no absolute name and no ".." step; no member larger than the member
// bound and no archive larger in total than the total bound, counted by the members' sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zmu::archive {

struct Limits {
    std::uint64_t member_max = 64ull << 20;  // bytes of one member
    std::uint64_t total_max = 256ull << 20;  // bytes of all members together
    std::size_t members_max = 20000;
};

enum class Refusal {
    none,
    unreadable,  // not a tar archive libarchive can read, or a read error
    empty_name,
    absolute_name,
    parent_step,     // a ".." step in the name
    link,            // a symbolic or hard link
    device,          // a device, FIFO or socket
    outside_folder,  // not inside the release folder
    too_large,       // a member or the whole archive beyond its bound
    too_many,        // more members than the bound
    not_written,     // unpacking: a member could not be written
};

struct Verdict {
    Refusal refusal = Refusal::none;
    std::string member;  // the member refused (empty for the archive as a whole)
    std::string detail;  // libarchive's own text where it gave one
    bool ok() const { return refusal == Refusal::none; }
    // "REASON: MEMBER" in plain words.
    std::string text() const;
};

// The words of a refusal ("absolute member name", ...).
const char* RefusalWords(Refusal r);

// The check of one member's header: its name, kind and size against the folder and the bounds.
// `total` is the running total of the members before it.
struct Member {
    std::string_view name;
    enum class Kind { file, folder, symlink, hardlink, special } kind = Kind::file;
    std::uint64_t size = 0;
};
Refusal CheckMember(const Member& m, std::string_view folder, std::uint64_t total,
                    const Limits& limits);

// Reads the whole archive at `path` and checks every member.
Verdict CheckArchive(const std::string& path, std::string_view folder, const Limits& limits = {});

// Checks the whole archive, then unpacks it below the existing folder `into` (member
// "R/x" becomes "into/R/x"), checking every member again as it goes; links are never followed
// and nothing is written outside `into`. Modes are kept without set-id bits; owners are not.
Verdict UnpackArchive(const std::string& path, std::string_view folder, const std::string& into,
                      const Limits& limits = {});

}  // namespace zmu::archive
