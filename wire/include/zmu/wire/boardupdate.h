// The board-software update: the kernel release its module archives are built for, the archives'
// fixed names, and the command lines (command 3021) the host sends for it. Each line names the
// program's path and then its argument vector, whose first element repeats the path. One table
// for both sides: the host sends these lines and the controller runs exactly these.
#pragma once

#include <string_view>

namespace zmu::wire::update {

inline constexpr std::string_view kKernelRelease = "3.2.68-rt99-00056-g3eecb9d";
// The archives' names; the host sends the file under its own name into the controller's /tmp.
inline constexpr std::string_view kZrmosArchive = "3.2.68-rt99-00056-g3eecb9d_zmu.tgz";
inline constexpr std::string_view kEthercatArchive = "3.2.68-rt99-00056-g3eecb9d_ethercat.tgz";
inline constexpr std::string_view kSdosFile = "sdos.conf";

inline constexpr std::string_view kRemountRw = "/bin/mount /bin/mount -n -o remount,rw /";
inline constexpr std::string_view kRemountRo = "/bin/mount /bin/mount -n -o remount,ro /";
inline constexpr std::string_view kUnpackZrmos =
    "/bin/tar /bin/tar -C /lib/modules/ -xzf /tmp/3.2.68-rt99-00056-g3eecb9d_zmu.tgz";
inline constexpr std::string_view kUnpackEthercat =
    "/bin/tar /bin/tar -C /lib/modules/ -xzf /tmp/3.2.68-rt99-00056-g3eecb9d_ethercat.tgz";
inline constexpr std::string_view kDepmod =
    "/sbin/depmod /sbin/depmod -a 3.2.68-rt99-00056-g3eecb9d";
inline constexpr std::string_view kRemoveSdos = "/bin/rm /bin/rm -f /etc/sdos.conf";
inline constexpr std::string_view kCopySdos = "/bin/cp /bin/cp -f /tmp/sdos.conf /etc/sdos.conf";

// Where the files of the lines lie below the controller's root (and /tmp).
inline constexpr std::string_view kModulesFolder = "lib/modules";
inline constexpr std::string_view kSdosTarget = "etc/sdos.conf";
// The stamp depmod leaves in the release's folder.
inline constexpr std::string_view kDepmodStamp = "modules.dep";

}  // namespace zmu::wire::update
