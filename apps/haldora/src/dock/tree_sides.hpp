#pragma once
// The side strip a pane goes to when it is auto-hidden from the tree.

#include "dock/state.hpp"

namespace haldora::dock::tree {

// Walks the path from the root to the pane's leaf; at every split whose
// other child holds the document leaf the side becomes the pane's side of
// it (Left or Right beside, Top or Bottom above or below). The last such
// split decides; Left when none does or the tree does not hold the pane.
DockSide auto_hide_side(const DockTree& tree, const PaneKind& pane);

}  // namespace haldora::dock::tree
