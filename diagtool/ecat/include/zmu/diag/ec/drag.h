// Dragging slave nodes in the configuration tree, without a display: which node may be dragged,
// where a drop is accepted, and what a drop does to the tree. A move changes only the tree's
// order, never the configuration lists (the bus keeps its slaves, positions and links; the next
// rebuild shows the bus as it is again).
#pragma once

#include "zmu/diag/ec/config.h"

namespace zmu::diag::ec {

// Only slave nodes are dragged (with the left mouse button).
bool CanDrag(const ConfigTree& tree, int node);

// Where on the tree a drop lands: on a node's text, icon or indent area; on empty space below
// the nodes; or elsewhere on a node's row (to the right of its text).
enum class DropSpot { Item, Empty, Elsewhere };

// The drag over the tree. A node's value is its level plus its kind. Entering the tree over a
// node refuses the drop and remembers that node's value; leaving over a node forgets it (0);
// moving over a node accepts when the node is a slave node whose value is the remembered one.
// Over no node the drop is refused. `node` is -1 for no node.
class TreeDrag {
  public:
    bool Enter(const ConfigTree& tree, int node);
    bool Move(const ConfigTree& tree, int node) const;
    void Leave(const ConfigTree& tree, int node);
    // Drops `dragged` at `node`/`spot` when a move there is accepted; true when the tree changed.
    bool Drop(ConfigTree& tree, int dragged, int node, DropSpot spot) const;

  private:
    int remembered_ = 0;
};

// The drop itself: on an item the dragged node (with everything under it) moves before the
// target node, on empty space to the end of the top level, elsewhere nothing happens. A node is
// never moved before itself or into its own subtree. True when the tree changed.
bool MoveNode(ConfigTree& tree, int dragged, int target, DropSpot spot);

}  // namespace zmu::diag::ec
