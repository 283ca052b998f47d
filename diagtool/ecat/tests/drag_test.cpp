// Dragging slave nodes in the configuration tree: what may be dragged, where a drop is accepted
// (same level, slave nodes, after entering the tree over a node of that level), what a drop does
// to the tree, and that refused drops leave it as it was.
#include <gtest/gtest.h>

#include "zmu/diag/ec/drag.h"
#include "zmu/diag/ec/insert.h"
#include "zmu/diag/ec/recorded_master.h"

namespace zmu::diag::ec {
namespace {

using namespace testing;

// Master: coupler C (terminals T1, T2 and junction J under it; a coupler K on the junction's
// port D with terminal T3 under it), then box B on the coupler's port C (on the master's level).
class TreeDragTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const TSync in{kIn, {{0x1a00, "Ch", {{0x6000, 1, 1, "In"}}}}};
        m.slaves = {{"C", 1, {}}, {"T1", 2, {in}}, {"T2", 2, {in}}, {"J", 3, {}},
                    {"K", 1, {}}, {"T3", 2, {in}}, {"B", 4, {}}};
        m.Link(0, 1, 1);
        m.Link(1, 1, 2);
        m.Link(2, 1, 3);
        m.Link(3, 3, 4);
        m.Link(4, 1, 5);
        m.Link(0, 2, 6);
        const DeviceLookup lookup = [](std::uint32_t, std::uint32_t product,
                                       std::uint32_t) -> std::optional<DeviceFacts> {
            static const char* kPhysics[] = {"", "YKY", "KK", "KKYY", "YY"};
            return DeviceFacts{"", "", kPhysics[product], "", 0};
        };
        ASSERT_EQ(ReadBus(m, lookup, NamePrefixes{}, bus), 0);
        t = BuildTree(bus);
    }
    int N(int slave) const { return t.slave_node[static_cast<std::size_t>(slave)]; }
    std::vector<int> SlaveChildren(int node) const {
        std::vector<int> out;
        for (int c : node < 0 ? t.roots : t.nodes[node].children)
            if (DataKind(t.nodes[c].data) == kNodeSlave) out.push_back(DataIndex(t.nodes[c].data));
        return out;
    }
    // The tree's shape: every node's parent and child order.
    static std::vector<std::pair<int, std::vector<int>>> Shape(const ConfigTree& tree) {
        std::vector<std::pair<int, std::vector<int>>> s;
        for (const auto& n : tree.nodes) s.emplace_back(n.parent, n.children);
        s.emplace_back(-1, tree.roots);
        return s;
    }
    RecordedMaster m;
    Bus bus;
    ConfigTree t;
};

TEST_F(TreeDragTest, TheTreeBeforeAnyDrag) {
    ASSERT_EQ(SlaveChildren(N(0)), (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(SlaveChildren(0), (std::vector<int>{0, 6}));
    ASSERT_EQ(SlaveChildren(N(3)), (std::vector<int>{4}));
}

TEST_F(TreeDragTest, OnlySlaveNodesAreDragged) {
    EXPECT_TRUE(CanDrag(t, N(2)));
    EXPECT_FALSE(CanDrag(t, 0));                          // master
    EXPECT_FALSE(CanDrag(t, 1));                          // process image
    EXPECT_FALSE(CanDrag(t, t.nodes[N(1)].children[0]));  // a PDO
    EXPECT_FALSE(CanDrag(t, -1));
}

TEST_F(TreeDragTest, WhereADropIsAccepted) {
    const int pdo = t.nodes[N(1)].children[0];
    struct Case {
        const char* what;
        int over;
        bool accepted;
    } cases[] = {
        {"a slave on the same level", N(1), true},
        {"the dragged node itself", N(2), true},
        {"the junction on the same level", N(3), true},
        {"a slave one level up", N(0), false},
        {"a slave one level down", N(4), false},
        {"a slave two levels down", N(5), false},
        {"the master", 0, false},
        {"the process image", 1, false},
        {"a PDO", pdo, false},
        {"an entry", t.nodes[pdo].children[0], false},
        {"no node", -1, false},
    };
    TreeDrag drag;
    EXPECT_FALSE(drag.Enter(t, N(2)));  // entering always refuses
    for (const auto& c : cases) EXPECT_EQ(drag.Move(t, c.over), c.accepted) << c.what;
    // Leaving over a node forgets the level; leaving over no node does not.
    drag.Leave(t, -1);
    EXPECT_TRUE(drag.Move(t, N(1)));
    drag.Leave(t, N(1));
    EXPECT_FALSE(drag.Move(t, N(1)));
    // Entering again over another level makes that level the one accepted.
    drag.Enter(t, N(0));
    EXPECT_TRUE(drag.Move(t, N(6)));
    EXPECT_FALSE(drag.Move(t, N(1)));
}

TEST_F(TreeDragTest, ADropMovesTheNodeBeforeTheTargetWithItsSubtree) {
    TreeDrag drag;
    drag.Enter(t, N(3));
    ASSERT_TRUE(drag.Drop(t, N(3), N(1), DropSpot::Item));
    EXPECT_EQ(SlaveChildren(N(0)), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(SlaveChildren(N(3)), (std::vector<int>{4}));
    EXPECT_EQ(t.nodes[N(4)].parent, N(3));
    EXPECT_EQ(t.Level(N(5)), 4);
    // The configuration lists are not touched by a drop.
    EXPECT_EQ(CheckConsistent(bus), "");
    EXPECT_EQ(Upstream(bus, 3), 2);
}

TEST_F(TreeDragTest, RefusedDropsLeaveTheTreeAsItWas) {
    const auto before = Shape(t);
    TreeDrag drag;
    drag.Enter(t, N(2));
    EXPECT_FALSE(drag.Drop(t, N(2), N(0), DropSpot::Item));       // another level
    EXPECT_FALSE(drag.Drop(t, N(2), -1, DropSpot::Empty));        // over no node
    EXPECT_FALSE(drag.Drop(t, N(2), N(1), DropSpot::Elsewhere));  // right of the text
    EXPECT_FALSE(drag.Drop(t, N(2), N(2), DropSpot::Item));       // before itself
    EXPECT_FALSE(drag.Drop(t, 0, N(1), DropSpot::Item));          // the master is not dragged
    EXPECT_EQ(Shape(t), before);
}

TEST_F(TreeDragTest, MoveNodeOnEmptySpaceGoesToTheEndOfTheTopLevel) {
    ASSERT_TRUE(MoveNode(t, N(2), -1, DropSpot::Empty));
    EXPECT_EQ(t.roots.back(), N(2));
    EXPECT_EQ(t.nodes[N(2)].parent, -1);
    EXPECT_EQ(SlaveChildren(N(0)), (std::vector<int>{1, 3}));
    // Never into its own subtree.
    const auto before = Shape(t);
    EXPECT_FALSE(MoveNode(t, N(3), N(5), DropSpot::Item));
    EXPECT_EQ(Shape(t), before);
}

}  // namespace
}  // namespace zmu::diag::ec
