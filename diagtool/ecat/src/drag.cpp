// Dragging slave nodes in the configuration tree.
#include "zmu/diag/ec/drag.h"

#include <algorithm>

namespace zmu::diag::ec {
namespace {

// Decides which tree nodes may be dragged and where they may land, and moves them. TreeDrag
// remembers a value for the node entered last; Move accepts a slave node only if its value equals
// that one, and Leave clears it, so Drop needs a matching Enter first. MoveNode does the relinking
// and keeps each node's parent field in step with the list that holds it.
bool IsNode(const ConfigTree& t, int node) {
    return node >= 0 && node < static_cast<int>(t.nodes.size());
}

int Value(const ConfigTree& t, int node) {
    return t.Level(node) + static_cast<int>(DataKind(t.nodes[node].data));
}

// The list that holds the node: its parent's children, or the top level.
std::vector<int>& Siblings(ConfigTree& t, int parent) {
    return parent < 0 ? t.roots : t.nodes[parent].children;
}

// Climbs the parent links, starting with the node itself, so a node counts as within itself.
bool Within(const ConfigTree& t, int node, int ancestor) {
    for (int n = node; n >= 0; n = t.nodes[n].parent)
        if (n == ancestor) return true;
    return false;
}

}  // namespace

bool CanDrag(const ConfigTree& tree, int node) {
    return IsNode(tree, node) && DataKind(tree.nodes[node].data) == kNodeSlave;
}

bool TreeDrag::Enter(const ConfigTree& tree, int node) {
    if (IsNode(tree, node)) remembered_ = Value(tree, node);
    // Entering only records the value; acceptance is left to Move.
    return false;
}

bool TreeDrag::Move(const ConfigTree& tree, int node) const {
    return IsNode(tree, node) && DataKind(tree.nodes[node].data) == kNodeSlave &&
           Value(tree, node) == remembered_;
}

void TreeDrag::Leave(const ConfigTree& tree, int node) {
    if (IsNode(tree, node)) remembered_ = 0;
}

bool TreeDrag::Drop(ConfigTree& tree, int dragged, int node, DropSpot spot) const {
    if (!CanDrag(tree, dragged) || !Move(tree, node)) return false;
    return MoveNode(tree, dragged, node, spot);
}

bool MoveNode(ConfigTree& tree, int dragged, int target, DropSpot spot) {
    if (!IsNode(tree, dragged) || spot == DropSpot::Elsewhere) return false;
    // A node may not land on itself or inside its own subtree, which would cut that branch off
    // from the roots.
    if (spot == DropSpot::Item && (!IsNode(tree, target) || Within(tree, target, dragged)))
        return false;
    auto& from = Siblings(tree, tree.nodes[dragged].parent);
    // Relies on the node being listed under its recorded parent, since the found position is
    // erased unchecked.
    from.erase(std::find(from.begin(), from.end(), dragged));
    if (spot == DropSpot::Empty) {
        tree.nodes[dragged].parent = -1;
        tree.roots.push_back(dragged);
        return true;
    }
    const int parent = tree.nodes[target].parent;
    auto& to = Siblings(tree, parent);
    // The position is looked up after the erase because both lists may be the same one. Moving C
    // onto A in A, B, C gives C, A, B.
    to.insert(std::find(to.begin(), to.end(), target), dragged);
    tree.nodes[dragged].parent = parent;
    return true;
}

}  // namespace zmu::diag::ec
