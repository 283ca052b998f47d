// Reading the version note from an ELF file without loading it.
#include "zmu/win/version_note.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zmu::win {

namespace {

constexpr uint32_t kShtNote = 7;
// Notes are small; a note section beyond this size is not ours and is skipped.
constexpr uint64_t kMaxNoteSection = 1u << 20;

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
    return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16;
}
uint64_t le64(const uint8_t* p) {
    return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

// Rounds v up to a multiple of a, which must not be zero: 21 with 4 gives 24, and 24 stays 24.
uint64_t align_up(uint64_t v, uint64_t a) {
    return (v + a - 1) / a * a;
}

// Owns the descriptor of a regular file and remembers the size it had when opened; reads are
// checked against that size.
class File {
  public:
    explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        if (fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
            size_ = static_cast<uint64_t>(st.st_size);
        else if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
            // Set after the close, which may change errno itself. When open fails its own errno is
            // left alone, and read_version_note turns either into the error text.
            errno = EINVAL;
        }
    }
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    uint64_t size() const { return size_; }

    // Reads exactly n bytes at off; false when they are not all in the file.
    bool read(uint64_t off, void* buf, uint64_t n) const {
        // Testing off first keeps the subtraction from wrapping, and comparing n with the rest
        // avoids an off + n that could overflow.
        if (off > size_ || n > size_ - off) return false;
        auto* p = static_cast<uint8_t*>(buf);
        while (n > 0) {
            ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(off));
            if (got < 0 && errno == EINTR) continue;
            // Zero bytes here means the file has become shorter since its size was taken.
            if (got <= 0) return false;
            p += got;
            off += static_cast<uint64_t>(got);
            n -= static_cast<uint64_t>(got);
        }
        return true;
    }

  private:
    int fd_;
    uint64_t size_ = 0;
};

// The header fields the search needs, widened so that ELF32 and ELF64 files share the code after
// read_sections.
struct Section {
    uint32_t type;
    uint64_t offset;
    uint64_t size;
    uint64_t align;
};

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Splits the descriptor into key/value pairs; false when it is not a
// sequence of NUL-terminated texts in pairs with non-empty keys.
bool parse_descriptor(const uint8_t* p, uint64_t n, VersionResource& out) {
    std::vector<std::string> texts;
    uint64_t start = 0;
    for (uint64_t i = 0; i < n; ++i) {
        if (p[i] == 0) {
            texts.emplace_back(reinterpret_cast<const char*>(p + start), i - start);
            start = i + 1;
        }
    }
    // start equals n only when the last byte was a NUL, so an unterminated last text is refused.
    // An empty descriptor passes and yields no entries.
    if (start != n || texts.size() % 2 != 0) return false;
    for (size_t i = 0; i < texts.size(); i += 2) {
        if (texts[i].empty()) return false;
        out.entries.emplace_back(std::move(texts[i]), std::move(texts[i + 1]));
    }
    return true;
}

// Looks through one note section. Returns 1 with `out` filled when the
// version note is there, 0 when it is not, -1 when the section's note
// structure is damaged, -2 when the version note itself is.
int scan_notes(const std::vector<uint8_t>& data, uint64_t align, VersionResource& out) {
    uint64_t pos = 0;
    const uint64_t n = data.size();
    // Each note starts with three 32-bit words, 12 bytes in all. pos never exceeds n here, so the
    // subtraction cannot wrap.
    while (n - pos >= 12) {
        const uint8_t* h = data.data() + pos;
        uint64_t namesz = le32(h), descsz = le32(h + 4);
        uint32_t type = le32(h + 8);
        uint64_t name_off = pos + 12;
        if (namesz > n - name_off) return -1;
        // Padding is counted from the start of the section. With alignment 4 a note at 0 with a
        // 4-byte owner and 5 descriptor bytes has its descriptor at 16 and the next note at 24.
        uint64_t desc_off = align_up(name_off + namesz, align);
        // The padding alone can carry desc_off past the end, so it is tested before it is
        // subtracted.
        if (desc_off > n || descsz > n - desc_off) return -1;
        // The stored name size counts the terminating NUL, as sizeof does for the owner constant:
        // 4 for "ZMU".
        if (type == kVersionNoteType && namesz == sizeof kVersionNoteOwner &&
            std::memcmp(data.data() + name_off, kVersionNoteOwner, sizeof kVersionNoteOwner) == 0) {
            return parse_descriptor(data.data() + desc_off, descsz, out) ? 1 : -2;
        }
        pos = align_up(desc_off + descsz, align);
        if (pos > n) break;  // padding of the last note may be cut off
    }
    return 0;
}

bool read_sections(const File& f, std::vector<Section>& out, std::string* error) {
    uint8_t ident[64] = {};
    // The first 16 bytes have the same layout in both classes and tell which header size to read
    // next.
    if (!f.read(0, ident, 16) || std::memcmp(ident,
                                             "\x7F"
                                             "ELF",
                                             4) != 0)
        return fail(error, "not an ELF file");
    const bool is64 = ident[4] == 2;
    if ((ident[4] != 1 && !is64) || ident[5] != 1)
        return fail(error, "not a little-endian ELF32 or ELF64 file");
    if (!f.read(0, ident, is64 ? 64 : 52)) return fail(error, "ELF header cut off");

    uint64_t shoff = is64 ? le64(ident + 0x28) : le32(ident + 0x20);
    uint64_t shentsize = le16(ident + (is64 ? 0x3A : 0x2E));
    uint64_t shnum = le16(ident + (is64 ? 0x3C : 0x30));
    const uint64_t need = is64 ? 64 : 40;
    // A file without a section table is valid, so the list stays empty and the caller reports that
    // there is no version note.
    if (shoff == 0) return true;  // no section headers
    // Entries may be larger than the known layout; the loop steps by the stated size but reads
    // only the known part.
    if (shentsize < need) return fail(error, "section header size too small");
    uint8_t sh[64];
    if (shnum == 0) {  // more than 0xFF00 sections: the count is in section 0
        if (!f.read(shoff, sh, need)) return fail(error, "section headers outside the file");
        shnum = is64 ? le64(sh + 32) : le32(sh + 20);
    }
    // Bounds the loop and the list by the file size: 6400 bytes with 64-byte entries allow at most
    // 100 sections. It also keeps i * shentsize from overflowing.
    if (shnum > f.size() / shentsize) return fail(error, "section headers outside the file");
    for (uint64_t i = 0; i < shnum; ++i) {
        if (!f.read(shoff + i * shentsize, sh, need))
            return fail(error, "section headers outside the file");
        Section s{};
        s.type = le32(sh + 4);
        s.offset = is64 ? le64(sh + 24) : le32(sh + 16);
        s.size = is64 ? le64(sh + 32) : le32(sh + 20);
        s.align = is64 ? le64(sh + 48) : le32(sh + 32);
        out.push_back(s);
    }
    return true;
}

}  // namespace

// The pointer refers into entries and is valid only while that vector is neither changed nor
// destroyed.
const std::string* VersionResource::find(std::string_view key) const {
    for (const auto& [k, v] : entries)
        if (k == key) return &v;
    return nullptr;
}

// Sections are chosen by type, not by name; the note itself is recognised by its owner and type in
// scan_notes.
std::optional<VersionResource> read_version_note(const std::string& path, std::string* error) {
    File f(path);
    if (!f.ok()) {
        fail(error, path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    std::vector<Section> sections;
    if (!read_sections(f, sections, error)) return std::nullopt;
    bool damaged = false;
    for (const Section& s : sections) {
        if (s.type != kShtNote || s.size > kMaxNoteSection) continue;
        std::vector<uint8_t> data(s.size);
        if (!f.read(s.offset, data.data(), s.size)) {
            // A bad section does not end the search, since a later one may hold the note; the flag
            // only changes the final message.
            damaged = true;
            continue;
        }
        VersionResource res;
        // Every alignment other than 8 is treated as 4, which also keeps a 0 from the file out of
        // the division in align_up.
        int found = scan_notes(data, s.align == 8 ? 8 : 4, res);
        if (found == 1) return res;
        // Here the version note was found but its texts are malformed, so the search stops without
        // trying later sections.
        if (found == -2) {
            fail(error, "damaged version note");
            return std::nullopt;
        }
        damaged = damaged || found == -1;
    }
    fail(error, damaged ? "no readable version note (damaged note section)" : "no version note");
    return std::nullopt;
}

}  // namespace zmu::win
