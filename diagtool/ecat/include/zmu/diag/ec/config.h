// The configuration tree of the EtherCAT page without a display: the bus topology (a slave's
// port 0 names its upstream neighbour), the branch rule, the tree nodes with their data words
// and images, and the texts and grids of the detail pages "General", "EtherCAT" and
// "Process Data".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zmu/diag/ec/bus.h"
#include "zmu/diag/ec/grid.h"

namespace zmu::diag::ec {

// Node kinds (low half of a node's data word); the high half is the index into that kind's list.
enum NodeKind : std::uint32_t {
    kNodeMasterMissing = 0,
    kNodeMaster = 1,
    kNodeSlave = 2,
    kNodeSync = 3,
    kNodePdo = 4,
    kNodeEntry = 5,
    kNodeImage = 6,
};
inline constexpr std::uint32_t NodeData(std::uint32_t index, NodeKind kind) {
    return (index << 16) + kind;
}
inline constexpr NodeKind DataKind(std::uint32_t data) {
    return static_cast<NodeKind>(data & 0xFFFF);
}
inline constexpr int DataIndex(std::uint32_t data) {
    return static_cast<int>(data >> 16);
}

// Images of the tree's image list.
struct TreeImages {
    static constexpr int kMaster = 135, kMasterMissing = 48, kImage = 8, kDrive = 38, kBox = 85,
                         kOther = 168, kInPdo = 13, kInEntry = 12, kOutPdo = 15, kOutEntry = 14;
};

inline constexpr std::uint16_t kNoSlave = 0xFFFF;
inline constexpr int kNoPort = 4;  // the upstream has no port naming the slave

// The upstream slave's list index, or -1 when the slave hangs on the master. A port 0 that names
// the slave itself or a later slave counts as none, so the tree never loops.
int Upstream(const Bus& bus, int slave);
// The port (1 to 3) of `upstream` whose next-slave field names `slave`, else kNoPort.
int PortTo(const Bus& bus, int upstream, int slave);
// The branch rule: a slave on port 1 or 3 of a device whose physics is neither "YY" nor "KK"
// starts a child level under that device.
bool StartsBranch(const std::string& upstream_physics, int port);
// Sets every slave's `port` field from its upstream (list order).
void SetBranchPorts(Bus& bus);

struct TreeNode {
    std::string text;
    int image = 0;
    std::uint32_t data = 0;
    int parent = -1;  // node index, -1 for the top level
    std::vector<int> children;
};

struct ConfigTree {
    std::vector<TreeNode> nodes;  // nodes[0] is the master
    std::vector<int> roots;       // the top level in order
    std::vector<int> slave_node;  // node of each slave
    int Level(int node) const;    // 0 for the top level
};

// The tree of the configuration lists; without a master only the "not available" node.
ConfigTree BuildTree(const Bus& bus);

// Which detail tabs a node shows.
struct DetailTabs {
    bool panel = false, general = false, ethercat = false, process_data = false,
         master_online = false, slave_online = false, xml_dir = false, summary = false;
};
DetailTabs TabsFor(const Bus& bus, std::uint32_t data);

struct GeneralPage {
    std::string name, type, id;
};
GeneralPage GeneralFor(const Bus& bus, const ConfigTree& tree, std::uint32_t data);

struct EthercatPage {
    std::string type, product_revision, physics;
    std::vector<std::string> previous_ports;  // one item; the list is enabled only with more
};
EthercatPage EthercatFor(const Bus& bus, int slave);

// The grids of the "Process Data" page.
Grid SyncManagerGrid(const Bus& bus, int slave);
Grid PdoListGrid(const Bus& bus, int slave);
Grid PdoContentGrid(const Bus& bus, int pdo);
std::string PdoContentLabel(const Bus& bus, int pdo);

struct AssignmentItem {
    std::string text;
    bool checked = false;
    std::uint32_t data = 0;
};
std::string PdoAssignmentLabel(const Bus& bus, int sync);
std::vector<AssignmentItem> PdoAssignment(const Bus& bus, int sync);

// "bytes.bits" of a bit count.
std::string BytesBits(unsigned bits);

}  // namespace zmu::diag::ec
