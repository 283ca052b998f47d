/*
 * Reads plain or gzip-compressed tar files member by member and either only judges them or also
 * writes them to disk. Both uses go through Walk, which passes each header to CheckMember and then
 * hands the member to a callback. Unpacking walks the file twice: the first pass writes nothing,
 * so an archive refused there leaves the target untouched. The second pass opens the path anew and
 * repeats the checks on what it actually reads. Below the target, folders are opened step by step
 * through descriptors, not by one joined path.
 */
#include "zmu/archive/checked_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "zmu/files/files.h"

namespace zmu::archive {

namespace {

struct RefusalRow {
    Refusal refusal;
    const char* words;
};
// Rows are found by value, so their order is free. A new Refusal needs a row here, or RefusalWords
// falls back to "refused".
constexpr RefusalRow kRefusals[] = {
    {Refusal::none, "accepted"},
    {Refusal::unreadable, "not a readable archive"},
    {Refusal::empty_name, "member without a name"},
    {Refusal::absolute_name, "absolute member name"},
    {Refusal::parent_step, "member name with \"..\""},
    {Refusal::link, "link member"},
    {Refusal::device, "device, FIFO or socket member"},
    {Refusal::outside_folder, "member outside the release folder"},
    {Refusal::too_large, "member or archive too large"},
    {Refusal::too_many, "too many members"},
    {Refusal::not_written, "member could not be written"},
};

using Reader = std::unique_ptr<struct archive, int (*)(struct archive*)>;

// Returns an empty pointer on failure. Resetting the reader frees its error text too, so Walk
// reports a failed open without detail. Only the gzip and pass-through filters are enabled; other
// compressions are not recognised.
Reader OpenReader(const std::string& path) {
    Reader a(archive_read_new(), archive_read_free);
    if (!a) return a;
    archive_read_support_filter_gzip(a.get());
    archive_read_support_filter_none(a.get());
    archive_read_support_format_tar(a.get());
    archive_read_support_format_gnutar(a.get());
    if (archive_read_open_filename(a.get(), path.c_str(), 16384) != ARCHIVE_OK) a.reset();
    return a;
}

Member::Kind KindOf(struct archive_entry* e) {
    // libarchive keeps a hard link as a separate property, not as a file type, so it must be asked
    // before the switch, which could otherwise take the entry for a regular file.
    if (archive_entry_hardlink(e) != nullptr) return Member::Kind::hardlink;
    switch (archive_entry_filetype(e)) {
        case AE_IFREG:
            return Member::Kind::file;
        case AE_IFDIR:
            return Member::Kind::folder;
        case AE_IFLNK:
            return Member::Kind::symlink;
        default:
            return Member::Kind::special;
    }
}

// The name's steps, without empty ones and "." (a name "R//x/./y" is R, x, y).
std::vector<std::string_view> Steps(std::string_view name) {
    // The views point into the text behind `name` and must not outlive it. ".." is kept as a step
    // so that CheckMember can refuse it.
    std::vector<std::string_view> steps;
    std::size_t at = 0;
    // For "R/x" the steps start at 0 and 2, then `at` becomes 4 and the loop ends. For "R/" the
    // last round starts at the end of the name and yields an empty step, which is dropped.
    while (at <= name.size()) {
        std::size_t end = name.find('/', at);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view step = name.substr(at, end - at);
        if (!step.empty() && step != ".") steps.push_back(step);
        at = end + 1;
    }
    return steps;
}

Verdict Refuse(Refusal r, std::string_view member, const char* detail = nullptr) {
    return Verdict{r, std::string(member), detail != nullptr ? detail : ""};
}

// Walks the archive: every header checked, then `each` (may be null) with the reader positioned
// at the member's data. Stops at the first refusal.
template <class Each>
Verdict Walk(const std::string& path, std::string_view folder, const Limits& limits, Each each) {
    Reader a = OpenReader(path);
    if (!a) return Refuse(Refusal::unreadable, "");
    std::uint64_t total = 0;
    std::size_t count = 0;
    for (;;) {
        struct archive_entry* e = nullptr;
        const int r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF) break;
        // Warnings count as refusals too, since anything but ARCHIVE_OK ends the walk.
        if (r != ARCHIVE_OK) return Refuse(Refusal::unreadable, "", archive_error_string(a.get()));
        const char* raw = archive_entry_pathname(e);
        const std::string_view name = raw != nullptr ? raw : "";
        // Counting comes before the comparison: with the default bound member 20000 passes and
        // member 20001 is refused.
        if (++count > limits.members_max) return Refuse(Refusal::too_many, name);
        const la_int64_t size = archive_entry_size(e);
        const Member m{name, KindOf(e), size > 0 ? static_cast<std::uint64_t>(size) : 0};
        if (const Refusal why = CheckMember(m, folder, total, limits); why != Refusal::none)
            return Refuse(why, name);
        // Added only after the check, because CheckMember expects the total of the earlier
        // members.
        total += m.size;
        if (Verdict v = each(a.get(), m); !v.ok()) return v;
    }
    return {};
}

// Opens (creating when missing) the folders of `steps` below `dir`, never through a link: the
// descriptor of the last one, or -1.
int OpenFolders(int dir, const std::vector<std::string_view>& steps, std::size_t count) {
    // The duplicate lets the loop close each descriptor as it descends while the caller's `dir`
    // stays open. A count of 0 simply returns the duplicate.
    int fd = dup(dir);
    for (std::size_t i = 0; i < count && fd >= 0; ++i) {
        const std::string step(steps[i]);
        if (mkdirat(fd, step.c_str(), 0755) != 0 && errno != EEXIST) {
            close(fd);
            return -1;
        }
        // EEXIST above says only that some entry has the name. These flags make the open fail when
        // it is a link or not a folder, and the -1 then ends the loop.
        const int next = openat(fd, step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    return fd;
}

bool CopyData(struct archive* a, int fd) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int r = archive_read_data_block(a, &block, &size, &offset);
        if (r == ARCHIVE_EOF) return true;
        if (r != ARCHIVE_OK) return false;
        // Blocks carry their own offset, so gaps in a sparse member are skipped rather than
        // written.
        if (lseek(fd, offset, SEEK_SET) < 0) return false;
        const char* p = static_cast<const char*>(block);
        while (size > 0) {
            const ssize_t n = write(fd, p, size);
            if (n <= 0) return false;
            p += n;
            size -= static_cast<std::size_t>(n);
        }
    }
}

// Writes one checked member below the folder `root`: true when done. The member is written to a
// new file of its own beside its name and renamed over it when complete; the name must hold no
// entry or a regular file of one link (a planted hard link, FIFO, device, folder or link is
// refused untouched, also when planted while the member is written).
bool WriteMember(int root, struct archive* a, const Member& m) {
    // CheckMember has refused names without steps, so `steps.size() - 1` cannot wrap and
    // `steps.back()` exists. For the file "R/a/x" the folders R and a are opened and x is the name
    // written.
    const std::vector<std::string_view> steps = Steps(m.name);
    const bool folder = m.kind == Member::Kind::folder;
    const int dir = OpenFolders(root, steps, folder ? steps.size() : steps.size() - 1);
    if (dir < 0) return false;
    if (folder) return close(dir), true;
    files::ReplacingFile file;
    bool ok = file.OpenAt(dir, steps.back(), {.sync = false, .single_link = true}) ==
                  files::WriteStatus::Ok &&
              CopyData(a, file.fd());
    ok = ok && file.Commit() == files::WriteStatus::Ok;
    close(dir);
    return ok;
}

}  // namespace

const char* RefusalWords(Refusal r) {
    for (const RefusalRow& row : kRefusals)
        if (row.refusal == r) return row.words;
    return "refused";
}

std::string Verdict::text() const {
    std::string t = RefusalWords(refusal);
    if (!member.empty()) t += ": " + member;
    if (!detail.empty()) t += " (" + detail + ")";
    return t;
}

// The order of the tests decides which reason is reported: "/../x" is an absolute name, not a
// parent step. `folder` must be a single step, as it is compared with the first one; "./R/x" lies
// inside R, "Rx/y" does not.
Refusal CheckMember(const Member& m, std::string_view folder, std::uint64_t total,
                    const Limits& limits) {
    if (m.name.empty()) return Refusal::empty_name;
    if (m.name.front() == '/') return Refusal::absolute_name;
    const std::vector<std::string_view> steps = Steps(m.name);
    for (std::string_view s : steps)
        if (s == "..") return Refusal::parent_step;
    if (m.kind == Member::Kind::symlink || m.kind == Member::Kind::hardlink) return Refusal::link;
    if (m.kind == Member::Kind::special) return Refusal::device;
    if (steps.empty() || steps.front() != folder) return Refusal::outside_folder;
    // The release folder's own name may only belong to a folder, not to a file.
    if (steps.size() == 1 && m.kind != Member::Kind::folder) return Refusal::outside_folder;
    // Testing the member's size first keeps the sum small enough not to wrap under the default
    // bounds. With 250 MiB already counted, a 6 MiB member just fits the 256 MiB total; one byte
    // more is refused.
    if (m.size > limits.member_max || total + m.size > limits.total_max) return Refusal::too_large;
    return Refusal::none;
}

Verdict CheckArchive(const std::string& path, std::string_view folder, const Limits& limits) {
    return Walk(path, folder, limits, [](struct archive*, const Member&) { return Verdict{}; });
}

Verdict UnpackArchive(const std::string& path, std::string_view folder, const std::string& into,
                      const Limits& limits) {
    if (Verdict v = CheckArchive(path, folder, limits); !v.ok()) return v;
    const int root = open(into.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (root < 0) return Refuse(Refusal::not_written, into);
    Verdict v = Walk(path, folder, limits, [root](struct archive* a, const Member& m) {
        // A failed write stops the walk at that member; those written before it stay on disk.
        return WriteMember(root, a, m) ? Verdict{} : Refuse(Refusal::not_written, m.name);
    });
    close(root);
    return v;
}

}  // namespace zmu::archive
