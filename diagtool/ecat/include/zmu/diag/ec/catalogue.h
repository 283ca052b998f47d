// The description database as the insert dialog and the insertion see it: the devices that fit
// a port kind, by vendor and group, and a device as configuration records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zmu/diag/ec/insert.h"

namespace zmu::diagtool::esi {
class EcXmlDatabase;
struct ec_slave_t;
}  // namespace zmu::diagtool::esi

namespace zmu::diag::ec {

// Image of a group or device by its image name ("DRIVE" 1 ... "EL69XX" 7, else 0).
int ImageByName(const std::string& image_name);

// A picture of the database (a Windows bitmap file): the bytes of a record's image data, empty
// when it has none or its size is out of range.
std::vector<std::uint8_t> IconData(const std::uint8_t* data, std::size_t capacity,
                                   std::int32_t size);
// The device's picture, else the picture of its vendor's group of its group text.
std::vector<std::uint8_t> DeviceIcon(const diagtool::esi::EcXmlDatabase& db,
                                     const diagtool::esi::ec_slave_t& d);

// A node of the dialog's tree: vendors, their groups, their devices (data (device << 16) + 2;
// vendors and groups 0).
struct ChoiceNode {
    std::string text;
    int image = 0;
    std::uint32_t data = 0;
    std::vector<ChoiceNode> children;
    std::vector<std::uint8_t> icon;  // the description's picture, which replaces `image`
};

// The devices whose first physics letter ('K' when empty) is `port_kind` and that are not
// hidden, under their vendor and group; vendors and groups without such a device are left out.
std::vector<ChoiceNode> DeviceChoices(const diagtool::esi::EcXmlDatabase& db, char port_kind);

// The database device `device` (its details loaded) as configuration records.
DeviceRecords DeviceAsRecords(diagtool::esi::EcXmlDatabase& db, int device);

}  // namespace zmu::diag::ec
