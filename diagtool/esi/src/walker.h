// The element walk over one parsed document: element and attribute names by table, the records
// each element path opens, and the effects of attributes, CDATA and text by path.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "zmu/diagtool/esi/database.h"

namespace zmu::diagtool::esi {

struct Walker {
    Walker(EcXmlDatabase& database, EcXmlDatabase::ParseState& state) : db(database), st(state) {}
    EcXmlDatabase& db;
    EcXmlDatabase::ParseState& st;

    std::uint64_t keys[EcXmlDatabase::ParseState::kMaxDepth + 1] = {};  // path keys by depth

    // Puts the walk at `depth` below the root with the element identifiers `ids`.
    void SetPath(const int* ids, int depth);
    // Walks the element children of `node` one level below the current depth.
    void WalkChildren(const pugi::xml_node& node);
    // Walks one element one level below the current depth (with its children).
    void WalkElement(const pugi::xml_node& element);
    std::string text_buffer;

    // Current records (null when none).
    ec_vendor_t* CurVendor();
    ec_slave_t* CurDevice();
    ec_group_t* CurGroup();
    ec_slave_sync_pdo_t* CurPdo();
    ec_slave_sync_pdo_entry_t* CurEntry();
    ec_slave_hidetype_t* CurHide();
    ec_slave_sync_t* CurSync();

    std::vector<ec_filename_t>& files() { return db.files_; }
    std::vector<ec_vendor_t>& vendors() { return db.vendors_; }
    std::vector<ec_group_t>& groups() { return db.groups_; }
    std::vector<ec_slave_t>& devices() { return db.devices_; }
    std::vector<ec_slave_sync_t>& syncs() { return db.syncs_; }
    std::vector<ec_slave_sync_pdo_t>& pdos() { return db.pdos_; }
    std::vector<ec_slave_sync_pdo_entry_t>& entries() { return db.entries_; }
    std::vector<ec_slave_hidetype_t>& hides() { return db.hides_; }
    std::map<int, std::string>& file_skips() { return db.file_skips_; }
};

// The element identifier of a name (0 for names outside the table).
int ElementId(std::string_view name);
// The attribute identifier of a name (0 for names outside the table).
int AttributeId(std::string_view name);
// Identifiers used by the detail loader.
inline constexpr int kElDescriptions = 5, kElDevices = 7, kElDevice = 10;

}  // namespace zmu::diagtool::esi
