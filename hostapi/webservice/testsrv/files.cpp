// The file operations of the test service: names beneath the root, streams from the table.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "service.h"
#include "wire_forms.h"

namespace zmu::zmut5x::testsrv {

namespace {

// The most bytes one read answers with (the library's reply bound).
// The most bytes one read answers with: base64 of them stays within the library's reply bound.
constexpr std::int64_t kMaxReadBytes = static_cast<std::int64_t>(kMaxMessageBytes / 2);

// The callers below turn these two errors into a fault for the client; other open failures only
// show in the operation's own result value, as a C library call would report them.
bool Escape(int error) {
    return error == EXDEV || error == ELOOP;
}

// A name's directory beneath the root (O_PATH) and its last component; false for a name
// without a last component ("", ".", "..", "dir/").
bool SplitBeneath(int root_fd, const char* name, int& dir_fd, std::string& leaf) {
    if (name == nullptr) return false;
    const std::string whole(name);
    // "a/b.txt" gives the leaf "b.txt" and the directory "a/"; a plain "b.txt" gives the directory
    // ".". The slash stays with the directory, so "/x" is looked up as "/" and not as an empty
    // name.
    const std::size_t slash = whole.rfind('/');
    leaf = slash == std::string::npos ? whole : whole.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..") {
        // Callers test errno after a false return, so it is set here to a value that Escape does
        // not match.
        errno = ENOENT;
        return false;
    }
    const std::string dir = slash == std::string::npos ? "." : whole.substr(0, slash + 1);
    // O_PATH is enough for the *at calls made on this descriptor and needs no read permission on
    // the directory. On success the caller owns it and must close it.
    dir_fd = OpenBeneath(root_fd, dir.c_str(), O_PATH | O_DIRECTORY);
    return dir_fd >= 0;
}

// The object belongs to the soap context, so nobody deletes it: the soap_destroy in AfterAnswer
// frees it once the answer is sent.
zmut5api__DirEntryDetails* Details(struct soap* soap, const struct stat& st) {
    auto* d = soap_new_zmut5api__DirEntryDetails(soap);
    if (d == nullptr) return nullptr;
    d->st_dev_ = static_cast<int>(st.st_dev);
    d->st_ino_ = static_cast<int>(st.st_ino);
    d->st_mode_ = static_cast<int>(st.st_mode);
    d->st_nlink_ = static_cast<int>(st.st_nlink);
    d->st_uid_ = static_cast<int>(st.st_uid);
    d->st_gid_ = static_cast<int>(st.st_gid);
    d->st_rdev_ = static_cast<int>(st.st_rdev);
    d->st_size_ = static_cast<int>(st.st_size);
    d->st_blksize_ = static_cast<int>(st.st_blksize);
    d->st_blocks_ = static_cast<int>(st.st_blocks);
    d->st_atime_ = static_cast<int>(st.st_atime);
    d->st_mtime_ = static_cast<int>(st.st_mtime);
    d->st_ctime_ = static_cast<int>(st.st_ctime);
    return d;
}

zmut5api__DirNode* Node(struct soap* soap, const char* name, const struct stat& st) {
    // soap_malloc returns raw memory and runs no constructor, so the fields are assigned by hand.
    // The null next ends the list until readdirX links another node.
    auto* n = static_cast<zmut5api__DirNode*>(soap_malloc(soap, sizeof(zmut5api__DirNode)));
    if (n == nullptr) return nullptr;
    n->FileName = soap_strdup(soap, name);
    n->EntryDetails = Details(soap, st);
    n->next = nullptr;
    return n;
}

}  // namespace

namespace {

// Opens `name` beneath the root as a regular file (never a directory, a FIFO or a device: a FIFO
// would hold the worker in its open or its reads), without blocking in the open.
int OpenRegular(int root_fd, const char* name, int flags) {
    const int fd = OpenBeneath(root_fd, name, flags | O_NONBLOCK, 0644);
    if (fd < 0) return -1;
    struct stat st {};
    // F_SETFL replaces the status flags as a whole: this clears the O_NONBLOCK needed only for the
    // open, and O_APPEND has to be passed again or appending writes would lose it.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
        close(fd);
        // Set after close, which may change errno itself. EINVAL is no escape, so fopenX answers
        // stream 0 rather than a fault.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// A file that replaces `name` when its stream is closed whole: a new file of its own beside the
// target (zmu/files), whose descriptor the stream takes. The target, when there, must be a
// regular file.
int OpenReplacing(int root_fd, const char* name, int flags, StreamTable::Replacing& r) {
    std::string leaf;
    int dir_fd = -1;
    if (!SplitBeneath(root_fd, name, dir_fd, leaf)) return -1;
    const zmu::files::WriteStatus s =
        r.file.OpenAt(dir_fd, leaf, {.sync = false, .readable = (flags & O_ACCMODE) == O_RDWR});
    close(dir_fd);
    if (s != zmu::files::WriteStatus::Ok) {
        // The close above may have changed errno, so it is set from the file's own error, with EIO
        // when none was recorded; fopenX decides by it.
        errno = s == zmu::files::WriteStatus::NotRegular
                    ? EINVAL
                    : (r.file.error() != 0 ? r.file.error() : EIO);
        return -1;
    }
    return r.file.TakeFd();
}

}  // namespace

// Truncating modes write to a replacement file, others open the target in place. A bad mode or a
// name that leaves the root is a fault; any other failure answers stream 0, like the null of
// fopen.
int TestService::fopenX(char* filename, char* mode, LONG64& result) {
    result = 0;
    int flags = 0;
    if (!ModeFlags(mode, flags)) return Refuse("not a stream open mode");
    StreamTable::Replacing replacing;
    const bool replace = (flags & O_TRUNC) != 0;
    const int fd = replace ? OpenReplacing(state_.root_fd, filename, flags, replacing)
                           : OpenRegular(state_.root_fd, filename, flags);
    if (fd < 0) return Escape(errno) ? Refuse("file name leaves the root") : SOAP_OK;
    // From here a successful fdopen owns the descriptor, so fclose alone closes it; only when
    // fdopen fails must fd be closed directly.
    std::FILE* file = fdopen(fd, mode);
    if (file != nullptr) {
        // Unbuffered: each write is one system call, so the records of two writers of one file
        // opened for appending never interleave.
        std::setvbuf(file, nullptr, _IONBF, 0);
        // The context's address is stored with the stream, and the read, write and seek operations
        // pass the same value to Find. A result of 0 means the table did not take the stream,
        // which is then closed here.
        result = state_.streams.Add(file, reinterpret_cast<std::uintptr_t>(soap), peer_,
                                    std::move(replacing));
        if (result != 0) return SOAP_OK;
        std::fclose(file);
    } else {
        close(fd);
    }
    replacing.file.Discard();  // the new file of a stream not taken
    return SOAP_OK;
}

int TestService::fcloseX(LONG64 stream, int& result) {
    // EOF stands unless Close writes another result; an unknown stream is a fault, not an EOF.
    result = EOF;
    return state_.streams.Close(stream, peer_, result) ? SOAP_OK : Refuse("unknown stream");
}

int TestService::fremoveX(char* filename, int& result) {
    result = -1;
    int dir_fd = -1;
    std::string leaf;
    if (!SplitBeneath(state_.root_fd, filename, dir_fd, leaf))
        return dir_fd < 0 && Escape(errno) ? Refuse("file name leaves the root") : SOAP_OK;
    // With flags 0 unlinkat removes no directory, and for a symbolic link it removes the link, not
    // its target.
    result = unlinkat(dir_fd, leaf.c_str(), 0) == 0 ? 0 : -1;
    close(dir_fd);
    return SOAP_OK;
}

int TestService::fwriteX(LONG64 stream, int size, int n, ByteArray_* buffer, LONG64& result) {
    result = 0;
    if (size < 0 || n < 0) return Refuse("negative size or count");
    // Widened before multiplying: 65536 times 65536 would wrap to 0 in 32 bits and pass the length
    // check below, while fwrite would still read 4 GiB from the buffer.
    const std::int64_t bytes = static_cast<std::int64_t>(size) * n;
    if (buffer == nullptr || buffer->length < bytes)
        return Refuse("fewer bytes than size times count");
    auto held = state_.streams.Find(stream, reinterpret_cast<std::uintptr_t>(soap), peer_);
    if (held.file == nullptr) return Refuse("unknown stream");
    if (bytes > 0)
        result = static_cast<LONG64>(std::fwrite(buffer->bytes, static_cast<std::size_t>(size),
                                                 static_cast<std::size_t>(n), held.file));
    // fwrite counts whole elements, so fewer than n means that part of the data was not written.
    // The mark stays on the stream after this call.
    if (bytes > 0 && result < n) held.stream->failed = true;
    return SOAP_OK;
}

int TestService::freadX(LONG64 stream, int size, int n, zmut5api__doResultFread& result) {
    result.result.result = 0;
    result.result.buffer = ByteArray_{};
    if (size < 0 || n < 0) return Refuse("negative size or count");
    const std::int64_t bytes = static_cast<std::int64_t>(size) * n;
    // Checked before the budget and the allocation, so that a huge count costs neither.
    if (bytes > kMaxReadBytes) return Refuse("read larger than one reply");
    auto held = state_.streams.Find(stream, reinterpret_cast<std::uintptr_t>(soap), peer_);
    if (held.file == nullptr) return Refuse("unknown stream");
    // The bytes asked for are held, not those read later, because the buffer is allocated at that
    // size; AfterAnswer gives them back.
    if (!Hold(static_cast<std::size_t>(bytes))) return Busy();
    auto* data = static_cast<unsigned char*>(
        soap_malloc(soap, bytes > 0 ? static_cast<std::size_t>(bytes) : 1));
    if (data == nullptr) return soap_receiverfault("out of memory", nullptr);
    const std::size_t got = bytes > 0 ? std::fread(data, static_cast<std::size_t>(size),
                                                   static_cast<std::size_t>(n), held.file)
                                      : 0;
    result.result.buffer.bytes = data;
    // Only whole elements are answered: with size 4, n 10 and 30 bytes left, got is 7 and the
    // length 28.
    result.result.buffer.length = static_cast<int>(got * static_cast<std::size_t>(size));
    result.result.result = static_cast<LONG64>(got);
    return Pad(result.result.buffer);
}

int TestService::fgetsX(LONG64 stream, int size, zmut5api__doResultFgets& result) {
    result.result.result = 0;
    result.result.buffer = ByteArray_{};
    // As with fgets, size includes the NUL: 10 reads at most 9 characters.
    if (size <= 0 || size > kMaxReadBytes) return Refuse("line buffer size out of range");
    auto held = state_.streams.Find(stream, reinterpret_cast<std::uintptr_t>(soap), peer_);
    if (held.file == nullptr) return Refuse("unknown stream");
    if (!Hold(static_cast<std::size_t>(size))) return Busy();
    auto* data = static_cast<char*>(soap_malloc(soap, static_cast<std::size_t>(size)));
    if (data == nullptr) return soap_receiverfault("out of memory", nullptr);
    // At the end of the file or on a read error the answer stays as set above: result 0 and an
    // empty buffer.
    if (std::fgets(data, size, held.file) == nullptr) return SOAP_OK;
    // The line "ab\n" gives length 4 for the buffer and 3 for the result, which leaves the NUL
    // out.
    const std::size_t length = std::strlen(data) + 1;  // with its NUL
    result.result.buffer.bytes = reinterpret_cast<unsigned char*>(data);
    result.result.buffer.length = static_cast<int>(length);
    result.result.result = static_cast<LONG64>(length - 1);
    return Pad(result.result.buffer);
}

int TestService::ftellX(LONG64 stream, LONG64& result) {
    auto held = state_.streams.Find(stream, reinterpret_cast<std::uintptr_t>(soap), peer_);
    if (held.file == nullptr) return Refuse("unknown stream");
    result = std::ftell(held.file);
    return SOAP_OK;
}

int TestService::fseekX(LONG64 stream, LONG64 offset, int whence, LONG64& result) {
    // Keeps out the further origins Linux knows, such as SEEK_DATA and SEEK_HOLE.
    if (whence < SEEK_SET || whence > SEEK_END) return Refuse("origin outside 0 to 2");
    auto held = state_.streams.Find(stream, reinterpret_cast<std::uintptr_t>(soap), peer_);
    if (held.file == nullptr) return Refuse("unknown stream");
    result = fseeko(held.file, static_cast<off_t>(offset), whence);
    return SOAP_OK;
}

int TestService::readdirX(char* dirname, zmut5api__doResultreaddirX& result) {
    result.result.error = 1;
    result.result.dirnode = nullptr;
    const int fd = OpenBeneath(state_.root_fd, dirname, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return Escape(errno) ? Refuse("directory name leaves the root") : SOAP_OK;
    // On success the DIR owns fd and closedir closes it.
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return SOAP_OK;
    }
    // Points at the link to fill next, first the list's head and then each node's next, so entries
    // keep the order of readdir without a special case for the first.
    zmut5api__DirNode** tail = &result.result.dirnode;
    while (const dirent* e = readdir(dir)) {
        struct stat st {};
        // An entry removed since readdir returned it is skipped; a symbolic link is described
        // itself, not its target.
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Each entry is held before it is allocated, so a large directory stops with a fault when
        // the budget is full, not after using the memory.
        if (!Hold(sizeof(zmut5api__DirNode) + sizeof(zmut5api__DirEntryDetails) +
                  std::strlen(e->d_name) + 1)) {
            closedir(dir);
            return Busy();
        }
        zmut5api__DirNode* node = Node(soap, e->d_name, st);
        if (node == nullptr) break;
        *tail = node;
        tail = &node->next;
    }
    closedir(dir);
    result.result.error = 0;
    return SOAP_OK;
}

int TestService::lstatX(char* filename, zmut5api__doResultfstatX& result) {
    result.result.error = 1;
    result.result.dirnode = nullptr;
    int dir_fd = -1;
    std::string leaf;
    if (!SplitBeneath(state_.root_fd, filename, dir_fd, leaf))
        return dir_fd < 0 && Escape(errno) ? Refuse("file name leaves the root") : SOAP_OK;
    struct stat st {};
    if (fstatat(dir_fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // The answer is a list of one node named by the last component alone: "a/b.txt" comes back
        // as "b.txt".
        result.result.dirnode = Node(soap, leaf.c_str(), st);
        result.result.error = result.result.dirnode != nullptr ? 0 : 1;
    }
    close(dir_fd);
    return SOAP_OK;
}

}  // namespace zmu::zmut5x::testsrv
