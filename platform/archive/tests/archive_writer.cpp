/*
 * Builds a gzip-compressed tar at a given path, one member per entry in the order given. Each
 * entry's kind decides its header type and which extra field is filled, and plain files alone
 * carry a body. The first libarchive result other than ARCHIVE_OK ends the run with false, which
 * can leave a partial file at the path.
 */
#include "archive_writer.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <memory>

namespace zmu::archive::testing {

namespace {

// A hardlink falls to the default: tar marks it by the link target set on the header, not by a
// file type of its own.
unsigned TypeOf(Entry::Kind k) {
    switch (k) {
        case Entry::Kind::folder:
            return AE_IFDIR;
        case Entry::Kind::symlink:
            return AE_IFLNK;
        case Entry::Kind::chardev:
            return AE_IFCHR;
        case Entry::Kind::fifo:
            return AE_IFIFO;
        default:
            return AE_IFREG;
    }
}

}  // namespace

bool WriteTgz(const std::string& path, const std::vector<Entry>& entries) {
    std::unique_ptr<struct archive, int (*)(struct archive*)> a(archive_write_new(),
                                                                archive_write_free);
    archive_write_add_filter_gzip(a.get());
    archive_write_set_format_pax_restricted(a.get());
    if (archive_write_open_filename(a.get(), path.c_str()) != ARCHIVE_OK) return false;
    for (const Entry& e : entries) {
        std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> h(
            archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(h.get(), e.name.c_str());
        archive_entry_set_filetype(h.get(), TypeOf(e.kind));
        archive_entry_set_perm(h.get(), e.kind == Entry::Kind::folder ? 0755 : 0644);
        if (e.kind == Entry::Kind::symlink) archive_entry_set_symlink(h.get(), e.target.c_str());
        if (e.kind == Entry::Kind::hardlink) archive_entry_set_hardlink(h.get(), e.target.c_str());
        if (e.kind == Entry::Kind::chardev) archive_entry_set_rdev(h.get(), makedev(1, 3));
        const bool data = e.kind == Entry::Kind::file;
        // The size goes into the header, so it must be set before the header is written; 0 for
        // other kinds promises no body.
        archive_entry_set_size(h.get(), data ? static_cast<la_int64_t>(e.content.size()) : 0);
        if (archive_write_header(a.get(), h.get()) != ARCHIVE_OK) return false;
        if (data && !e.content.empty() &&
            archive_write_data(a.get(), e.content.data(), e.content.size()) !=
                static_cast<la_ssize_t>(e.content.size()))
            return false;
    }
    // Closing flushes the last compressed blocks, so a late write error shows here; the deleter's
    // own result would be lost.
    return archive_write_close(a.get()) == ARCHIVE_OK;
}

}  // namespace zmu::archive::testing
