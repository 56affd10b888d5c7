#include "layout/apply.hpp"

#include <algorithm>
#include <cmath>

#include "dock/show.hpp"
#include "dock/tree.hpp"
#include "dock/tree_json.hpp"
#include "dock/tree_sides.hpp"

namespace haldora::dock::layouts {

namespace {

using nlohmann::json;

const json* member(const json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

std::optional<DockTree> candidate_tree(const layout::Layout& layout) {
  if (!layout.dock) return std::nullopt;
  const json* tree = member(*layout.dock, "tree");
  if (tree == nullptr) return std::nullopt;
  std::vector<PaneKind> seen;
  std::optional<DockTree> read = tree::json::read_node(*tree, seen, 0);
  if (!read || tree::count_documents(*read) != 1) return std::nullopt;
  return read;
}

std::optional<DockSide> side_from_text(std::string_view text) {
  if (text == "left") return DockSide::Left;
  if (text == "right") return DockSide::Right;
  if (text == "top") return DockSide::Top;
  if (text == "bottom") return DockSide::Bottom;
  return std::nullopt;
}

void read_edges_and_slides(DockState& state, const json& dock) {
  if (const json* edges = member(dock, "edges"); edges != nullptr && edges->is_object()) {
    for (const auto& [name, value] : edges->items()) {
      const std::optional<PaneKind> pane = pane_from_id(name);
      if (!pane || !value.is_string()) continue;
      if (const auto side = side_from_text(value.get_ref<const std::string&>())) state.edges[*pane] = *side;
    }
  }
  if (const json* slides = member(dock, "slide"); slides != nullptr && slides->is_object()) {
    for (const auto& [name, value] : slides->items()) {
      const std::optional<PaneKind> pane = pane_from_id(name);
      if (!pane || !value.is_number()) continue;
      const auto size = static_cast<float>(value.get<double>());
      if (std::isfinite(size) && size > 0.0f) state.slide_sizes[*pane] = std::min(size, 5000.0f);
    }
  }
}

std::optional<float> named_size(const layout::Layout& layout, const char* name, float low, float high) {
  const auto found = layout.sizes.find(name);
  if (found == layout.sizes.end() || !std::isfinite(found->second)) return std::nullopt;
  return std::min(std::max(found->second, low), high);
}

void set_split(DockTree* node, SplitRule rule, float value) {
  if (node == nullptr) return;
  if (auto* split = std::get_if<DockSplit>(&node->node)) {
    split->rule = rule;
    split->value = value;
  }
}

// Writes the layout's named column sizes into the default tree.
void apply_sizes(DockState& state, const layout::Layout& layout) {
  if (auto v = named_size(layout, "projects", 60.0f, 2000.0f)) state.projects_width = *v;
  if (auto v = named_size(layout, "tools", 60.0f, 2000.0f)) state.tools_width = *v;
  if (auto v = named_size(layout, "configuration", 60.0f, 3000.0f)) state.configuration_width = *v;
  if (auto v = named_size(layout, "library", 0.05f, 0.95f)) state.tools_share = 1.0f - *v;
  if (auto v = named_size(layout, "document", 40.0f, 3000.0f)) state.document_top_height = *v;

  auto* root = std::get_if<DockSplit>(&state.tree.node);
  if (root == nullptr) return;
  root->rule = SplitRule::First;
  root->value = state.projects_width;
  auto* rest = root->second ? std::get_if<DockSplit>(&root->second->node) : nullptr;
  if (rest == nullptr) return;
  rest->rule = SplitRule::First;
  rest->value = state.tools_width;
  if (state.tools_share) {
    set_split(rest->first.get(), SplitRule::Share, *state.tools_share);
  } else {
    set_split(rest->first.get(), SplitRule::Second, 448.0f);
  }
  set_split(rest->second.get(), SplitRule::First, state.configuration_width);
}

void apply_placement(DockState& state, const PaneKind& pane, const layout::PanePlacement& placement) {
  switch (placement.place) {
    case layout::LayoutPlace::Default:
      if (tab_place(state, pane) == TabPlace::Hidden) open_pane(state, pane);
      return;
    case layout::LayoutPlace::Docked:
      dock_into_tree(state, pane);
      set_place(state, pane, TabPlace::Docked);
      return;
    case layout::LayoutPlace::AutoHide: {
      dock_into_tree(state, pane);
      const auto known = state.edges.find(pane);
      const DockSide side = known != state.edges.end() ? known->second : tree::auto_hide_side(state.tree, pane);
      state.edges[pane] = side;
      set_place(state, pane, TabPlace::AutoHide);
      return;
    }
    case layout::LayoutPlace::Floating:
      float_pane_at(state, pane,
                    ImRect(placement.x, placement.y, placement.x + placement.width, placement.y + placement.height));
      return;
    case layout::LayoutPlace::Hidden:
      set_place(state, pane, TabPlace::Hidden);
      return;
  }
}

}  // namespace

void apply_dock_layout(DockState& state, const layout::Layout& layout) {
  const std::vector<PaneKind> open = open_standard_panes(state);
  build_default_tree(state);
  std::optional<DockTree> tree = candidate_tree(layout);

  if (tree || !layout.panes.empty()) {
    if (tree) {
      state.tree = std::move(*tree);
      for (const PaneKind& pane : standard_panes())
        state.places[pane] = tree_contains_tab(state.tree, pane) ? TabPlace::Docked : TabPlace::Hidden;
      read_edges_and_slides(state, *layout.dock);
    } else {
      apply_sizes(state, layout);
    }

    if (layout.only_listed) {
      for (const PaneKind& pane : standard_panes()) {
        const std::string_view id = pane_id(pane);
        const bool listed = std::any_of(layout.panes.begin(), layout.panes.end(),
                                        [&](const layout::PanePlacement& p) { return p.id == id; });
        if (!listed) set_place(state, pane, TabPlace::Hidden);
      }
    }
    for (const layout::PanePlacement& placement : layout.panes) {
      if (const std::optional<PaneKind> pane = pane_from_id(placement.id)) apply_placement(state, *pane, placement);
    }
    if (layout.active) {
      const std::optional<PaneKind> pane = pane_from_id(*layout.active);
      if (pane && tab_place(state, *pane) != TabPlace::Hidden) state.focused_pane = *pane;
    }
    state.projects_pin_change = kPinNone;
    ++state.layout_generation;
  }

  for (const PaneKind& pane : open)
    if (tab_place(state, pane) == TabPlace::Hidden) queue_close(state, pane);
}

}  // namespace haldora::dock::layouts
