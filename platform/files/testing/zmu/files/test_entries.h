// For tests of file readers and writers: temporary folders, raw bytes of files, and the entries
// that are no regular files (FIFOs, folders, links, device nodes) that readers must refuse unread
// and writers must leave as they are.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zmu::files::testing {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A fresh, empty directory that is removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "zmu-test-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view name) const { return path_ / std::string(name); }

    // The names of the entries, sorted.
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(path_)) names.insert(e.path().filename());
        return names;
    }

  private:
    fs::path path_;
};

inline Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Directory entries that are not regular files, for tests of the readers that must refuse them
// unread and of the writers that must not replace them unasked.
enum class SpecialEntry { Fifo, Directory, LinkToDevZero, LinkToFifo, DanglingLink };

inline void MakeSpecialEntry(const fs::path& path, SpecialEntry kind) {
    const fs::path fifo = path.string() + ".fifo";
    switch (kind) {
        case SpecialEntry::Fifo:
            if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
            break;
        case SpecialEntry::Directory:
            fs::create_directory(path);
            break;
        case SpecialEntry::LinkToDevZero:
            fs::create_symlink("/dev/zero", path);
            break;
        case SpecialEntry::LinkToFifo:
            if (::mkfifo(fifo.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
            fs::create_symlink(fifo.filename(), path);
            break;
        case SpecialEntry::DanglingLink:
            fs::create_symlink("no-such-file", path);
            break;
    }
}

// A character device like /dev/NAME ("null", "zero", "full") to hand a program as a file: a node
// of the same device made as `dir`/NAME when this user may make one, so that a program that
// wrongly replaced it harms nothing else on the machine; else /dev/NAME itself, which such a user
// cannot replace anyway.
inline fs::path DeviceNode(const fs::path& dir, const std::string& name) {
    const fs::path real = "/dev/" + name;
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        throw std::runtime_error(real.string() + " is no character device");
    const fs::path node = dir / name;
    if (::mknod(node.c_str(), S_IFCHR | 0666, st.st_rdev) == 0) return node;
    return real;
}

// What an entry is, for comparisons before and after a program ran: its type, a link's target,
// a regular file's size and a hash of its bytes.
inline std::string DescribeEntry(const fs::path& path) {
    const fs::file_status st = fs::symlink_status(path);
    switch (st.type()) {
        case fs::file_type::not_found:
            return "missing";
        case fs::file_type::regular: {
            std::uint64_t hash = 14695981039346656037u;  // FNV-1a of the contents
            const Bytes bytes = ReadBytes(path);
            for (std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211u;
            return "file of " + std::to_string(bytes.size()) + " bytes, hash " +
                   std::to_string(hash);
        }
        case fs::file_type::directory:
            return "directory";
        case fs::file_type::fifo:
            return "fifo";
        case fs::file_type::symlink:
            return "link to " + fs::read_symlink(path).string();
        case fs::file_type::character: {
            struct stat st {};
            ::lstat(path.c_str(), &st);
            return "character device " + std::to_string(major(st.st_rdev)) + "," +
                   std::to_string(minor(st.st_rdev));
        }
        default:
            return "other";
    }
}

}  // namespace zmu::files::testing
