/*
 * Gives the compiler one way to open, read and close files, whether on the local disk or through
 * installed callbacks. A file is known by a 64-bit handle in which 0 means no file; locally it is
 * a FILE pointer, remotely whatever the callback returned. The handle does not record which kind
 * it is, so one file needs the same `remote` value from open to close. The system file loader uses
 * these calls to read a header and five fixed blocks.
 */
#include "zmu/compiler/systemfile.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "sourcename.h"
#include "zmu/sysdata/files.h"

namespace zmu::compiler {

namespace {

RemoteFileFunctions remoteFunctions;
bool remoteInstalled = false;

}  // namespace

// The table is copied, so the caller's struct may go after the call, but what `context` points to
// must last as long as the callbacks are used. nullptr switches remote files off.
void SetRemoteFileFunctions(const RemoteFileFunctions* functions) {
    remoteInstalled = functions != nullptr;
    remoteFunctions = functions != nullptr ? *functions : RemoteFileFunctions{};
}

std::uint64_t fioOpen(int remote, const char* name, const char* mode) {
    if (name == nullptr || mode == nullptr) return 0;
    if (remote != 0) {
        if (!remoteInstalled || remoteFunctions.open == nullptr) return 0;
        return remoteFunctions.open(remoteFunctions.context, name, mode);
    }
    const std::string path = sysdata::ResolveFileName(NormalizeSourceName(name)).string();
    // Only the first letter decides, so "r+" also takes the regular-file path below.
    if (mode[0] != 'r') return reinterpret_cast<std::uint64_t>(std::fopen(path.c_str(), mode));
    // Reading takes regular files only: a FIFO or a device would block or never end.
    const int fd = sysdata::OpenRegularFile(path);
    if (fd < 0) return 0;
    std::FILE* file = ::fdopen(fd, mode);
    // A failed fdopen leaves the descriptor open; after success the FILE owns it and fclose closes
    // both.
    if (file == nullptr) ::close(fd);
    return reinterpret_cast<std::uint64_t>(file);
}

std::size_t fioRead(int remote, void* buffer, std::size_t size, std::size_t count,
                    std::uint64_t handle) {
    if (handle == 0 || buffer == nullptr) return 0;
    if (remote != 0) {
        if (!remoteInstalled || remoteFunctions.read == nullptr) return 0;
        return remoteFunctions.read(remoteFunctions.context, buffer, size, count, handle);
    }
    return std::fread(buffer, size, count, reinterpret_cast<std::FILE*>(handle));
}

void fioClose(int remote, std::uint64_t handle) {
    if (handle == 0) return;
    if (remote != 0) {
        if (remoteInstalled && remoteFunctions.close != nullptr)
            remoteFunctions.close(remoteFunctions.context, handle);
        return;
    }
    std::fclose(reinterpret_cast<std::FILE*>(handle));
}

int load_system_data(int remote, const char* name, sysdata::FileHeader* header,
                     sysdata::AXISCOM* axiscom, sysdata::AXIS* axis, sysdata::DIGINPUTS* diginputs,
                     sysdata::DIGOUTPUTS* digoutputs, sysdata::BOARD* board) {
    constexpr std::size_t kAxes = sysdata::kAxesV260;
    const std::uint64_t file = fioOpen(remote, name, "rb");
    if (file == 0) return 0;
    sysdata::HeaderArea area{};
    bool ok = fioRead(remote, area.data(), area.size(), 1, file) == 1;
    if (ok) {
        sysdata::FileHeader h{};
        sysdata::DecodeHeaderArea(area, h);
        // Handed out before the check, so the caller also sees the header of a rejected file.
        if (header != nullptr) *header = h;
        ok = sysdata::IsSystemFile(h);
    }
    // Each part is read whole or the reading stops.
    auto part = [&](void* buffer, std::size_t bytes) {
        if (!ok) return;
        if (buffer == nullptr) {
            ok = false;
            return;
        }
        ok = fioRead(remote, buffer, bytes, 1, file) == 1;
    };
    part(axiscom, kAxes * sizeof(sysdata::AXISCOM));
    part(axis, kAxes * sizeof(sysdata::AXIS));
    // The calls follow the block order in the file, where the board comes before the digital
    // inputs, unlike in the parameter list.
    part(board, sizeof(sysdata::BOARD));
    part(diginputs, kAxes * sizeof(sysdata::DIGINPUTS));
    part(digoutputs, kAxes * sizeof(sysdata::DIGOUTPUTS));
    fioClose(remote, file);
    return ok ? 1 : 0;
}

bool LoadSystemFile(int remote, const char* name, SystemFile& file) {
    return load_system_data(remote, name, &file.header, file.axiscom, file.axis, file.diginputs,
                            file.digoutputs, &file.board) == 1;
}

}  // namespace zmu::compiler
