/*
 * Searches the pane table from the front, by tag or by docking place, and returns the first match.
 */
#include "dock/registry.hpp"

#include <imgui.h>

namespace haldora::app {

const PaneDescription& describe(dock::PaneTag tag) {
  for (const PaneDescription& description : pane_registry())
    if (description.tag == tag) return description;
  // Static so that the returned reference stays valid; its hooks are null and its place is
  // Floating.
  static const PaneDescription none{};
  return none;
}

dock::PaneKind pane_at(PanePlace place) {
  for (const PaneDescription& description : pane_registry())
    if (description.place == place) return dock::PaneKind{description.tag, 0};
  return dock::kNoPane;
}

void title_only(const PaneViewer& viewer, const dock::PaneKind& pane) {
  const std::string title = pane_title(viewer, pane);
  ImGui::TextUnformatted(title.c_str(), title.c_str() + title.size());
}

}  // namespace haldora::app
