// Reading SYSTEM.DAT for the compiler through three exchangeable file operations, and reading
// a whole regular file.
//
// With the remote flag 0 the operations are the C library's; with 1 they call the functions a
// host program installed (the development environment reads a remote project's file through
// its web-service connection). The compiler library never sets the remote flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zmu/sysdata/records.h"

namespace zmu::compiler {

// File functions of a host program. A handle of 0 means no file.
struct RemoteFileFunctions {
    void* context = nullptr;
    std::uint64_t (*open)(void* context, const char* name, const char* mode) = nullptr;
    std::size_t (*read)(void* context, void* buffer, std::size_t size, std::size_t count,
                        std::uint64_t handle) = nullptr;
    void (*close)(void* context, std::uint64_t handle) = nullptr;
};

// Installs the remote functions (nullptr removes them); remote reads fail without them.
void SetRemoteFileFunctions(const RemoteFileFunctions* functions);

// fopen, fread and fclose, or the installed functions when `remote` is 1. A local name may use
// '\' and a drive letter; a fixed name is found without regard to case when the exact name is
// missing. A local file opened for reading must be a regular file: a directory, FIFO or device
// gives 0 without blocking.
std::uint64_t fioOpen(int remote, const char* name, const char* mode);
std::size_t fioRead(int remote, void* buffer, std::size_t size, std::size_t count,
                    std::uint64_t handle);
void fioClose(int remote, std::uint64_t handle);

// Reads the system-data file `name`: the header (the first 588 bytes of the 1024-byte area),
// the 26 axis records, the 26 axis names, the board record and the 26 input and output
// entries, each part whole and in file order. Returns 1 when the file was opened, every part
// was read and the identification text begins with "SYSFILE ZMU", else 0 (the buffers may then
// be partly filled).
int load_system_data(int remote, const char* name, sysdata::FileHeader* header,
                     sysdata::AXISCOM* axiscom, sysdata::AXIS* axis, sysdata::DIGINPUTS* diginputs,
                     sysdata::DIGOUTPUTS* digoutputs, sysdata::BOARD* board);

// The whole file in one record set.
struct SystemFile {
    sysdata::FileHeader header{};
    sysdata::AXISCOM axiscom[26]{};
    sysdata::AXIS axis[26]{};
    sysdata::DIGINPUTS diginputs[26]{};
    sysdata::DIGOUTPUTS digoutputs[26]{};
    sysdata::BOARD board{};
};
bool LoadSystemFile(int remote, const char* name, SystemFile& file);

// The whole content of the regular file `path` (opened by sysdata::OpenRegularFile, so that a
// FIFO, a device or a directory is refused unread); false when it is none or cannot be read.
bool ReadRegularFile(const std::string& path, std::string& text);

}  // namespace zmu::compiler
