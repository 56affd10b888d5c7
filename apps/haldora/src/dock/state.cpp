#include "dock/state.hpp"

#include <algorithm>

#include "dock/tree.hpp"

namespace haldora::dock {

namespace {

constexpr std::array<std::string_view, 18> kKindNames = {
    "Projects",  "Tools",          "Library",  "Configuration", "InternalStorage", "Live",
    "Datalogs",  "Summary",        "DataLogs", "Databases",     "ExportSettings",  "Triggers",
    "Periodic",  "Snapshots",      "EventMessages", "LteCheck", "ImuMapping",      "WebPortal",
};
constexpr std::array<std::string_view, 4> kEventIds = {"EventMessages0", "EventMessages1", "EventMessages2",
                                                       "EventMessages3"};

}  // namespace

const std::array<PaneKind, kStandardPaneCount>& standard_panes() {
  static const std::array<PaneKind, kStandardPaneCount> panes = [] {
    std::array<PaneKind, kStandardPaneCount> list{};
    std::size_t at = 0;
    for (unsigned kind = 1; kind <= kKindNames.size(); ++kind) {
      const auto tag = static_cast<PaneTag>(kind);
      if (tag == PaneTag::EventMessages) {
        for (std::uint8_t bus = 0; bus < 4; ++bus) list[at++] = PaneKind{tag, bus};
      } else {
        list[at++] = PaneKind{tag, 0};
      }
    }
    return list;
  }();
  return panes;
}

std::string_view pane_id(const PaneKind& pane) {
  if (is_no_pane(pane)) return {};
  if (pane.kind == PaneTag::EventMessages) return kEventIds[std::min<std::size_t>(pane.index, 3)];
  return kKindNames[static_cast<std::size_t>(pane.kind) - 1];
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
  if (pane.kind == PaneTag::Projects && old != place && (place == TabPlace::Docked || place == TabPlace::AutoHide)) {
    if (place == TabPlace::AutoHide && old != TabPlace::Hidden) state.projects_pin_change = kPinUnpinned;
    if (place == TabPlace::Docked && old == TabPlace::AutoHide) state.projects_pin_change = kPinPinned;
    state.places[pane] = place;
    if (state.autohide_shown == pane && place != TabPlace::AutoHide) state.autohide_shown = kNoPane;
    return;
  }
  state.places[pane] = place;
  if (place == TabPlace::Hidden) {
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
