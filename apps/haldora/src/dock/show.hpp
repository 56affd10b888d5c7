#pragma once
// Where a pane goes when something asks for it, and the default arrangement
// built from the window and monitor measures.

#include "dock/state.hpp"

namespace haldora::dock {

// Brings the pane to the front wherever it is, opening it when hidden; a pane
// that needs more room than its docked leaf has floats instead.
void show_tab(DockState& state, const PaneKind& pane);
// Opens a hidden pane where its kind opens: docked at its standard position
// or floating in a window of its default size.
void open_pane(DockState& state, const PaneKind& pane);
// Puts the pane at its standard position in the tree (nothing when the tree
// holds it already). The place is not changed.
void dock_into_tree(DockState& state, const PaneKind& pane);
void float_pane_at(DockState& state, const PaneKind& pane, const ImRect& rect);
// The default arrangement, replacing the tree and the places.
void build_default_tree(DockState& state);
// The default arrangement for a running window: every pane it hides gets
// its close action queued.
void reset_to_default(DockState& state);

// The window size a pane floats in when it has no rectangle of its own, and
// that size centred in the available area.
ImVec2 default_floating_size(const DockState& state, const PaneKind& pane);
ImRect centred_in_available(const DockState& state, ImVec2 size);
// `rect` for a new floating window of `pane`, stepped down and right while
// another floating window stands at its corner, so that a window opened
// where another already is does not hide it (as far as the area has room).
ImRect clear_of_floating(const DockState& state, const PaneKind& pane, const ImRect& rect);

}  // namespace haldora::dock
