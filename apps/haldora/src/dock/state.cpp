/*
 * Keeps the record of where each pane is and translates between panes and their stored ids. Both
 * directions of the translation rest on one list built from the registry on first use. Places live
 * in the DockState map, where set_place also keeps the tree, the pending pin change and the shown
 * auto-hide pane in step with the new place.
 */
#include "dock/state.hpp"

#include <algorithm>

#include "dock/registry.hpp"
#include "dock/tree.hpp"

namespace haldora::dock {

namespace {

// Every registered pane with its stored id, one entry per instance: a kind
// of several instances adds the index to its id.
struct StandardPane {
  PaneKind pane;
  std::string id;
};

// The list is built once and not changed afterwards, so the string views that pane_id returns into
// its entries stay valid while the program runs.
const std::vector<StandardPane>& standard_list() {
  static const std::vector<StandardPane> list = [] {
    std::vector<StandardPane> panes;
    for (const app::PaneDescription& description : app::pane_registry()) {
      for (std::uint8_t index = 0; index < description.instances; ++index) {
        std::string id(description.id);
        if (description.instances > 1) id += std::to_string(index);
        panes.push_back({PaneKind{description.tag, index}, std::move(id)});
      }
    }
    return panes;
  }();
  return list;
}

}  // namespace

const std::array<PaneKind, kStandardPaneCount>& standard_panes() {
  static const std::array<PaneKind, kStandardPaneCount> panes = [] {
    std::array<PaneKind, kStandardPaneCount> list{};
    const std::vector<StandardPane>& registered = standard_list();
    // The shorter length wins: registered panes beyond the array are left out, and too few leave
    // default PaneKind entries at the end.
    for (std::size_t at = 0; at < list.size() && at < registered.size(); ++at) list[at] = registered[at].pane;
    return list;
  }();
  return panes;
}

std::string_view pane_id(const PaneKind& pane) {
  if (is_no_pane(pane)) return {};
  const app::PaneDescription& description = app::describe(pane);
  // An index past the kind's last instance names the last one.
  const std::uint8_t last = description.instances > 0 ? description.instances - 1 : 0;
  const PaneKind wanted{pane.kind, std::min(pane.index, last)};
  for (const StandardPane& entry : standard_list())
    if (entry.pane.kind == wanted.kind && entry.pane.index == wanted.index) return entry.id;
  return {};
}

std::optional<PaneKind> pane_from_id(std::string_view id) {
  for (const PaneKind& pane : standard_panes())
    if (pane_id(pane) == id) return pane;
  return std::nullopt;
}

TabPlace tab_place(const DockState& state, const PaneKind& pane) {
  const auto found = state.places.find(pane);
  return found == state.places.end() ? TabPlace::Hidden : found->second;
}

void set_place(DockState& state, const PaneKind& pane, TabPlace place) {
  const TabPlace old = tab_place(state, pane);
  // Docking or auto-hiding such a pane returns early and leaves the tree alone. Floating to
  // AutoHide records an unpin, but Floating to Docked and moves from Hidden record nothing.
  if (app::describe(pane).follows_pin && old != place && (place == TabPlace::Docked || place == TabPlace::AutoHide)) {
    if (place == TabPlace::AutoHide && old != TabPlace::Hidden) state.projects_pin_change = kPinUnpinned;
    if (place == TabPlace::Docked && old == TabPlace::AutoHide) state.projects_pin_change = kPinPinned;
    state.places[pane] = place;
    if (state.autohide_shown == pane && place != TabPlace::AutoHide) state.autohide_shown = kNoPane;
    return;
  }
  state.places[pane] = place;
  if (place == TabPlace::Hidden) {
    // remove_tab consumes the tree, so a result must be stored back either way. It is empty only
    // when the tree has no document leaf, because document leaves survive without tabs.
    std::optional<DockTree> rest = tree::remove_tab(std::move(state.tree), pane);
    state.tree = rest ? std::move(*rest) : DockTree{DockDocument{}};
  }
  if (state.autohide_shown == pane && place != TabPlace::AutoHide) state.autohide_shown = kNoPane;
}

std::vector<PaneKind> open_standard_panes(const DockState& state) {
  std::vector<PaneKind> open;
  for (const PaneKind& pane : standard_panes())
    if (tab_place(state, pane) != TabPlace::Hidden) open.push_back(pane);
  return open;
}

void queue_close(DockState& state, const PaneKind& pane) {
  if (std::find(state.closed_panes.begin(), state.closed_panes.end(), pane) == state.closed_panes.end())
    state.closed_panes.push_back(pane);
}

}  // namespace haldora::dock
