#pragma once
// Applying a saved layout: the default arrangement first, then the layout's
// tree (or its column sizes) and its single panes on top.

#include "dock/state.hpp"
#include "layout/files.hpp"

namespace haldora::dock::layouts {

// Replaces the arrangement by the layout. Whatever of the layout is missing,
// of another kind, or names no known pane is skipped; never fails. Panes the
// layout hides that were open have their close action queued.
void apply_dock_layout(DockState& state, const layout::Layout& layout);

}  // namespace haldora::dock::layouts
