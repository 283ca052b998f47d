// Records of the EtherCAT device-description database. The device, sync-manager, PDO and
// PDO-entry records also serve the online model: each holds the utility's own fields followed
// by the master's record for that object (zmu/wire/ethercat.h), and a database device keeps the
// description's identity where an online slave holds the master's values.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "zmu/wire/ethercat.h"

namespace zmu::diagtool::esi {

inline constexpr int kTextSize = 64;
inline constexpr int kPathSize = 4096;
inline constexpr int kModifiedSize = 128;
inline constexpr int kImageSize = 2048;       // vendor and device image data
inline constexpr int kGroupImageSize = 2050;  // group image data
inline constexpr int kPortCount = 4;
inline constexpr int kPortTypeSize = 8;
inline constexpr int kPortLabelSize = 20;
inline constexpr int kPhysicsSize = 8;
inline constexpr int kDataTypeSize = 20;
inline constexpr std::int32_t kLanguageEnglish = 1033;

// Copies `text` into a fixed field, NUL-terminated, cut on a UTF-8 character boundary (the bytes
// after the terminator are left as they are).
template <std::size_t N>
void SetText(char (&field)[N], std::string_view text) {
    std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}
// The text of a fixed field (up to its first NUL).
template <std::size_t N>
std::string_view Text(const char (&field)[N]) {
    return {field, strnlen(field, N)};
}

struct ec_filename_t {
    char path[kPathSize];
    char modified[kModifiedSize];  // modification time with nanoseconds and the file size
    std::int32_t vendor_id;
};

struct ec_vendor_t {
    std::int32_t id;
    std::int32_t image_size;
    char name[kTextSize];  // plain text
    char image_name[kTextSize];
    std::uint8_t image_data[kImageSize];
};

struct ec_group_t {
    std::int32_t file;
    std::int32_t vendor_id;
    std::int32_t name_language;
    char name[kTextSize];
    char type[kTextSize];
    std::int32_t sort_order;
    char image_name[kTextSize];
    std::uint8_t image_data[kGroupImageSize];
    std::int32_t image_size;
};

struct ec_slave_hidetype_t {
    std::int32_t device;
    char text[kTextSize];
    std::int32_t product_code;
    std::int32_t revision;
    char product_revision[kTextSize];
};

struct ec_slave_t {
    void* tree_node;  // node in the configuration tree; empty in the database
    std::int16_t id;
    std::int16_t image_index;
    std::uint8_t port;
    std::int32_t number;
    char prefix[kTextSize];
    char short_name[kTextSize];
    char device_name[kTextSize];
    char display_name[kTextSize];
    std::int32_t file;
    char type[kTextSize];
    char class_name[kTextSize];  // TcSmClass
    std::int32_t name_language;
    char physics[kPhysicsSize];
    std::int32_t ebus_current;
    char port_types[kPortCount][kPortTypeSize];
    char port_labels[kPortCount][kPortLabelSize];
    char image_name[kTextSize];
    std::uint8_t image_data[kImageSize];
    std::int32_t image_size;
    char profile[kTextSize];
    std::uint8_t details_loaded;
    wire::ec_ioctl_slave_t master;
};

struct ec_slave_sync_t {
    std::int32_t slave;
    char text[kTextSize];
    wire::ec_ioctl_slave_sync_t master;
};

struct ec_slave_sync_pdo_t {
    void* tree_node;
    std::int32_t sync;  // online: index in the sync list
    std::uint8_t assigned;
    std::uint8_t fixed;
    std::int32_t device;  // index of the owning slave or device (the master's position is 16 bits)
    wire::ec_ioctl_slave_sync_pdo_t master;
};

struct ec_slave_sync_pdo_entry_t {
    void* tree_node;
    std::int32_t pdo;  // online: index in the PDO list
    char data_type[kDataTypeSize];
    std::uint16_t pdo_index;
    std::int32_t device;  // index of the owning slave or device
    wire::ec_ioctl_slave_sync_pdo_entry_t master;
};

}  // namespace zmu::diagtool::esi
