/*
 * Builds the Layout menu from the listed files and carries out a load. The menu reports only what
 * was clicked in this frame; acting on the choice is left to the caller.
 */
#include "layout/menu.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include "layout/apply.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons/greyed.hpp"

namespace haldora::layout {

std::vector<LayoutMenuEntry> layout_menu_entries(const std::vector<LayoutRef>& refs) {
  std::vector<LayoutMenuEntry> entries;
  if (refs.empty()) {
    entries.push_back({std::string(i18n::tr("No saved layouts")), false});
    return entries;
  }
  for (const LayoutRef& ref : refs) entries.push_back({ref.legacy ? fmt::format("{} (HALDORA)", ref.name) : ref.name, true});
  return entries;
}

LayoutMenuChoice layout_menu(const std::vector<LayoutRef>& refs) {
  LayoutMenuChoice choice;
  const std::vector<LayoutMenuEntry> entries = layout_menu_entries(refs);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The index as id keeps equal captions apart: a JSON layout named "Desk (HALDORA)" and a
    // legacy "Desk" show the same text.
    ImGui::PushID(static_cast<int>(i));
    // The disabled entry shown for an empty list has no ref behind it, so the index is tested
    // against refs.
    if (common::menu_entry(entries[i].caption.c_str(), entries[i].enabled).clicked && i < refs.size())
      choice.picked = refs[i];
    ImGui::PopID();
  }
  ImGui::Separator();
  choice.save = common::menu_entry(i18n::tr("Save Layout…"), true).clicked;
  choice.reset = common::menu_entry(i18n::tr("Reset Layout"), true).clicked;
  return choice;
}

void load_layout(dock::DockState& state, std::optional<common::PendingMessage>& pending,
                 const std::filesystem::path& folder, const LayoutRef& ref,
                 const std::function<void(dock::DockState&)>& refresh_inputs) {
  const std::optional<Layout> layout = apply_layout_file(pending, folder, ref);
  if (!layout) return;
  // Runs after the file has been read, so a failed load changes nothing, and before the apply,
  // which starts from the default arrangement.
  if (refresh_inputs) refresh_inputs(state);
  dock::layouts::apply_dock_layout(state, *layout);
}

void open_save_layout(std::optional<SaveLayoutDialog>& dialog) { dialog = SaveLayoutDialog{}; }

}  // namespace haldora::layout
