#include "transfer/rootfs.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "zmu/archive/checked_archive.h"
#include "zmu/board/files.h"
#include "zmu/board/log.h"
#include "zmu/runtime/boardexports.h"
#include "zmu/wire/boardupdate.h"

namespace zmu::runtime {

namespace zb = zmu::board;
using zmu::board::printk;
namespace wu = zmu::wire::update;

namespace {

bool g_writable = false;  // between "remount,rw" and "remount,ro"

// The largest SDO file the copy takes.
constexpr std::size_t kSdosMax = 1 << 20;

const char* Dir(const char* ZmuBoardExports::*field) {
    const ZmuBoardExports* ex = zmu_board_exports();
    return ex != nullptr && ex->*field != nullptr && (ex->*field)[0] != '\0' ? ex->*field : nullptr;
}

// A descriptor of the folder `path` below the sandbox ("" for the sandbox itself), created step
// by step when `create`, never through a link; -errno.
int OpenRootFolder(std::string_view path, bool create) {
    const char* root = Dir(&ZmuBoardExports::root_dir);
    if (root == nullptr) return -ENOENT;
    int fd = zb::open_folder(root, create);
    std::size_t at = 0;
    while (fd >= 0 && at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        const std::string step(path.substr(at, end - at));
        at = end + 1;
        const int next = zb::open_folder_at(fd, step.c_str(), create);
        zb::close_file(fd);
        fd = next;
    }
    return fd;
}

// The path of a file of the controller's /tmp, or "" when the board has none.
std::string TmpFile(std::string_view name) {
    const char* files = Dir(&ZmuBoardExports::files_dir);
    return files != nullptr ? std::string(files) + "/" + std::string(name) : std::string();
}

int Failed(const char* what, int error) {
    printk(KERN_ERR "Error in cmd line: %s: %s\n", what, std::strerror(-error));
    return error;
}

int NeedWritable(const char* what) {
    return g_writable ? 0 : Failed(what, -EROFS);
}

// Writes `bytes` as the file `name` of the folder `dir` under a name of its own first.
int WriteReplacing(int dir, const char* name, const std::string& bytes) {
    return zb::write_file_at(dir, name, bytes, zb::FileRule::Any);
}

void EndSdosRemoval(bool restore);

int Remount(bool writable) {
    const int dir = OpenRootFolder("", true);
    if (dir < 0) return Failed("remount", dir);
    zb::close_file(dir);
    if (!writable) EndSdosRemoval(false);
    g_writable = writable;
    return 0;
}

int Unpack(std::string_view archive) {
    if (const int r = NeedWritable("tar")) return r;
    const std::string from = TmpFile(archive);
    if (from.empty() || !zb::is_own_file(from.c_str())) return Failed("tar: no archive", -ENOENT);
    const int dir = OpenRootFolder(wu::kModulesFolder, true);
    if (dir < 0) return Failed("tar", dir);
    zb::close_file(dir);
    const std::string into =
        std::string(Dir(&ZmuBoardExports::root_dir)) + "/" + std::string(wu::kModulesFolder);
    const zmu::archive::Verdict v = zmu::archive::UnpackArchive(from, wu::kKernelRelease, into);
    if (!v.ok()) {
        printk(KERN_ERR "Error in cmd line: archive refused: %s\n", v.text().c_str());
        return -EPERM;
    }
    printk(KERN_INFO "%.*s unpacked\n", static_cast<int>(archive.size()), archive.data());
    return 0;
}

int Depmod() {
    if (const int r = NeedWritable("depmod")) return r;
    const std::string release =
        std::string(wu::kModulesFolder) + "/" + std::string(wu::kKernelRelease);
    const int dir = OpenRootFolder(release, false);
    if (dir < 0) return Failed("depmod", dir);
    std::string dep;
    const std::string base = std::string(Dir(&ZmuBoardExports::root_dir)) + "/" + release;
    std::vector<std::string> modules;
    int r = zb::find_files(base.c_str(), ".ko", modules);
    for (const std::string& module : modules) dep += module + ":\n";
    if (r == 0) r = WriteReplacing(dir, std::string(wu::kDepmodStamp).c_str(), dep);
    zb::close_file(dir);
    return r != 0 ? Failed("depmod", r) : 0;
}

// The folder of etc/sdos.conf and the file's name in it.
constexpr std::string_view kEtc = "etc";
// Between "rm" and the "cp" after it, the old etc/sdos.conf keeps this second name: a copy that
// fails (a file over the bound, a full disk) puts it back, so that a refused update never leaves
// the controller without its SDO file. A write session that ends without a copy removes it.
constexpr char kSdosKept[] = ".sdos.conf.removed";

// Ends a pending removal: `restore` puts the kept file back under its name (unless a new one is
// there), else the removal stands.
void EndSdosRemoval(bool restore) {
    const int dir = OpenRootFolder(kEtc, false);
    if (dir < 0) return;
    const std::string name(wu::kSdosFile);
    if (!restore || zb::rename_at(dir, kSdosKept, name.c_str(), true) != 0)
        zb::remove_at(dir, kSdosKept);
    zb::close_file(dir);
}

int RemoveSdos() {
    if (const int r = NeedWritable("rm")) return r;
    const int dir = OpenRootFolder(kEtc, true);
    if (dir < 0) return Failed("rm", dir);
    zb::remove_at(dir, kSdosKept);  // what an earlier removal left
    int r = zb::rename_at(dir, std::string(wu::kSdosFile).c_str(), kSdosKept, false);
    if (r == -ENOENT) r = 0;
    zb::close_file(dir);
    return r != 0 ? Failed("rm", r) : 0;
}

// Reads the file the copy takes: a regular file of one link within the bound (-ENOENT when there
// is none, -EPERM for anything else).
int ReadSdosSource(std::string& bytes) {
    const char* files = Dir(&ZmuBoardExports::files_dir);
    const int dir = files != nullptr ? zb::open_folder(files, false) : -ENOENT;
    if (dir < 0) return -ENOENT;
    const std::string name(wu::kSdosFile);
    const int r = zb::read_file_at(dir, name.c_str(), zb::FileRule::Own, kSdosMax, bytes);
    zb::close_file(dir);
    return r == 0 || r == -ENOENT ? r : -EPERM;
}

int CopySdos() {
    if (const int r = NeedWritable("cp")) return r;
    std::string bytes;
    int r = ReadSdosSource(bytes);
    if (r == 0) {
        const int dir = OpenRootFolder(kEtc, true);
        r = dir < 0 ? dir : WriteReplacing(dir, std::string(wu::kSdosFile).c_str(), bytes);
        zb::close_file(dir);
    }
    EndSdosRemoval(r != 0);
    return r != 0 ? Failed("cp", r) : 0;
}

struct RootFsLine {
    std::string_view line;
    int (*run)();
};
const RootFsLine kLines[] = {
    {wu::kRemountRw, [] { return Remount(true); }},
    {wu::kRemountRo, [] { return Remount(false); }},
    {wu::kUnpackZrmos, [] { return Unpack(wu::kZrmosArchive); }},
    {wu::kUnpackEthercat, [] { return Unpack(wu::kEthercatArchive); }},
    {wu::kDepmod, Depmod},
    {wu::kRemoveSdos, RemoveSdos},
    {wu::kCopySdos, CopySdos},
};

}  // namespace

int RunRootFsCommand(std::string_view line) {
    for (const RootFsLine& l : kLines)
        if (l.line == line) return l.run();
    return 1;
}

void RootFsReset() {
    EndSdosRemoval(false);
    g_writable = false;
}

}  // namespace zmu::runtime
