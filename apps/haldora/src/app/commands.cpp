#include "app/commands.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.hpp"
#include "app/frame_dock.hpp"
#include "dock/registry.hpp"
#include "dock/show.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons/greyed.hpp"
#include "layout/menu.hpp"
#include "project/files.hpp"

namespace haldora::app {
namespace {

using i18n::tr;

// The grip that opens a row and the separators before the later groups
// (group 2 keeps 9 points of space after its line).
constexpr float kGripWidth = 7.0f;
constexpr float kSeparatorWidth = 9.0f;

float group_start_width(std::size_t position, std::size_t group) {
  if (position == 0) return kGripWidth;
  return group == 2 ? 2.0f * kSeparatorWidth : kSeparatorWidth;
}

// The registered panes that have a View menu entry, in menu order.
std::vector<const PaneDescription*> menu_panes() {
  std::vector<const PaneDescription*> panes;
  for (const PaneDescription& description : pane_registry())
    if (description.menu_caption != nullptr) panes.push_back(&description);
  std::stable_sort(panes.begin(), panes.end(),
                   [](const PaneDescription* a, const PaneDescription* b) { return a->menu_order < b->menu_order; });
  return panes;
}

void show_from_menu(App& app, const dock::PaneKind& pane) {
  const PaneDescription& description = describe(pane);
  if (description.on_show) description.on_show(app);
  if (description.shown_with) dock::show_tab(app.dock, dock::PaneKind{*description.shown_with, 0});
  dock::show_tab(app.dock, pane);
}

// A submenu row of a menu whose other rows are menu entries: its caption
// where theirs begin, after the icon slot. The toolkit places a submenu's
// caption after its icon column; a blank icon of spaces widens the menu for
// the slot, and the caption's offset is set to the entries' own.
bool begin_submenu(const char* caption) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float caption_at = style.FramePadding.x + 24.0f + style.ItemInnerSpacing.x;
  const float space = std::max(1.0f, ImGui::CalcTextSize(" ").x);
  const auto spaces = static_cast<std::size_t>(std::ceil(std::max(0.0f, caption_at - style.ItemSpacing.x) / space));
  const std::string blank_icon(std::max<std::size_t>(spaces, 1), ' ');
  ImGuiMenuColumns& columns = window->DC.MenuColumns;
  const ImU16 kept = columns.OffsetLabel;
  columns.OffsetLabel = static_cast<ImU16>(caption_at);
  const bool open = ImGui::BeginMenuEx(caption, blank_icon.c_str());
  columns.OffsetLabel = kept;
  return open;
}

}  // namespace

std::vector<const CommandDescription*> commands_at(CommandPlace place) {
  std::vector<const CommandDescription*> found;
  for (const CommandDescription& command : command_registry())
    if (command.place == place) found.push_back(&command);
  std::stable_sort(found.begin(), found.end(),
                   [](const CommandDescription* a, const CommandDescription* b) { return a->order < b->order; });
  return found;
}

bool command_enabled(const App& app, const CommandDescription& command) {
  return command.enabled == nullptr || command.enabled(app);
}

ToolStripGroups main_tool_strip_groups(const App* app) {
  ToolStripGroups groups;
  for (const PaneDescription* pane : menu_panes()) {
    if (pane->strip_group < 0 || static_cast<std::size_t>(pane->strip_group) >= groups.size()) continue;
    groups[static_cast<std::size_t>(pane->strip_group)].push_back(
        {pane->icon != nullptr ? pane->icon : "", tr(pane->menu_caption), tr(pane->strip_hover), true,
         show_pane_command(pane->tag)});
  }
  constexpr CommandPlace kStripPlaces[] = {CommandPlace::ToolStrip0, CommandPlace::ToolStrip1,
                                           CommandPlace::ToolStrip2};
  for (std::size_t group = 0; group < groups.size(); ++group) {
    for (const CommandDescription* command : commands_at(kStripPlaces[group])) {
      groups[group].push_back({command->icon != nullptr ? command->icon : "", tr(command->text),
                               command->hover != nullptr ? tr(command->hover) : "",
                               app == nullptr || command_enabled(*app, *command), registered_command(*command)});
    }
  }
  return groups;
}

std::vector<std::vector<std::size_t>> tool_strip_rows(const std::array<std::vector<float>, 3>& button_widths,
                                                      float available) {
  std::vector<std::vector<std::size_t>> rows;
  float used = 0.0f;
  for (std::size_t group = 0; group < button_widths.size(); ++group) {
    float buttons = 0.0f;
    for (float width : button_widths[group]) buttons += width;
    if (!rows.empty()) {
      const float width = group_start_width(rows.back().size(), group) + buttons;
      if (used + width <= available) {
        rows.back().push_back(group);
        used += width;
        continue;
      }
    }
    rows.push_back({group});
    used = group_start_width(0, group) + buttons;
  }
  return rows;
}

void main_tool_strip(gui::GuiContext& context, std::vector<FrameCommand>& commands, const App* app) {
  const ToolStripGroups groups = main_tool_strip_groups(app);
  std::array<std::vector<float>, 3> widths;
  for (std::size_t group = 0; group < groups.size(); ++group) {
    for (const auto& button : groups[group]) widths[group].push_back(shell::tool_strip_button_width(button.caption));
  }
  const float available = ImGui::GetContentRegionAvail().x;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  for (const auto& row : tool_strip_rows(widths, available)) {
    // Each row lays its buttons out from a fresh line of its own.
    ImGui::BeginGroup();
    ImGui::Dummy({0.0f, 0.0f});
    shell::main_tool_strip_row(context, row, groups, commands);
    ImGui::EndGroup();
  }
  ImGui::PopStyleVar();
}

std::array<const char*, 4> main_menu_captions() { return {tr("File"), tr("View"), tr("Layout"), tr("Help")}; }

void main_menu(const std::vector<layout::LayoutRef>& layouts, std::vector<FrameCommand>& commands,
               std::array<ImRect, 4>* caption_rects, App* app) {
  if (!ImGui::BeginMenuBar()) return;
  const auto captions = main_menu_captions();
  // Called right after each menu's BeginMenu: its caption is the last item.
  const auto note = [&](std::size_t menu) {
    if (caption_rects != nullptr) (*caption_rects)[menu] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  };
  // Escape closes the open menu; the toolkit does so only with keyboard
  // navigation on, which the program leaves off.
  // The registered commands of a menu, after the frame's own entries.
  const auto registered = [&](CommandPlace place) {
    for (const CommandDescription* command : commands_at(place)) {
      const bool enabled = app == nullptr || command_enabled(*app, *command);
      if (common::menu_entry(tr(command->text), enabled).clicked) commands.push_back(registered_command(*command));
    }
  };
  const auto end_menu = [] {
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) ImGui::CloseCurrentPopup();
    ImGui::EndMenu();
  };
  const bool file = ImGui::BeginMenu(captions[0]);
  note(0);
  if (file) {
    if (common::menu_entry(tr("Settings…"), true).clicked)
      commands.push_back({FrameCommandKind::Settings, dock::kNoPane, std::nullopt});
    // The recent files open through the project window's request guard and
    // change its list as they are drawn, so they need the App itself.
    if (app != nullptr && app->context && begin_submenu(tr("Recent Projects"))) {
      project::files::recent_files_menu(*app, *app->context);
      end_menu();
    }
    registered(CommandPlace::File);
    ImGui::Separator();
    if (common::menu_entry(tr("Exit"), true).clicked) commands.push_back({FrameCommandKind::Exit, dock::kNoPane, std::nullopt});
    end_menu();
  }
  const bool view = ImGui::BeginMenu(captions[1]);
  note(1);
  if (view) {
    for (const PaneDescription* pane : menu_panes()) {
      if (common::menu_entry(tr(pane->menu_caption), true).clicked) commands.push_back(show_pane_command(pane->tag));
    }
    registered(CommandPlace::View);
    end_menu();
  }
  const bool layouts_open = ImGui::BeginMenu(captions[2]);
  note(2);
  if (layouts_open) {
    const layout::LayoutMenuChoice choice = layout::layout_menu(layouts);
    if (choice.picked) commands.push_back({FrameCommandKind::LoadLayout, dock::kNoPane, choice.picked});
    if (choice.save) commands.push_back({FrameCommandKind::SaveLayout, dock::kNoPane, std::nullopt});
    if (choice.reset) commands.push_back({FrameCommandKind::ResetLayout, dock::kNoPane, std::nullopt});
    registered(CommandPlace::Layout);
    end_menu();
  }
  const bool help = ImGui::BeginMenu(captions[3]);
  note(3);
  if (help) {
    if (common::menu_entry(tr("About HALDORA"), true).clicked)
      commands.push_back({FrameCommandKind::About, dock::kNoPane, std::nullopt});
    registered(CommandPlace::Help);
    end_menu();
  }
  ImGui::EndMenuBar();
}

void apply_frame_command(App& app, const FrameCommand& command) {
  if (app.context && file_picker::shared_state(*app.context)->busy.load(std::memory_order_acquire)) return;
  if (command.registered != nullptr) {
    if (command_enabled(app, *command.registered) && command.registered->handler) command.registered->handler(app);
    return;
  }
  switch (command.kind) {
    case FrameCommandKind::ShowPane:
      show_from_menu(app, command.pane);
      break;
    case FrameCommandKind::ShowConfiguration:
      show_from_menu(app, pane_at(PanePlace::ConfigurationColumn));
      break;
    case FrameCommandKind::ResetLayout:
      refresh_dock_inputs(app);
      dock::reset_to_default(app.dock);
      break;
    case FrameCommandKind::SaveLayout:
      layout::open_save_layout(app.save_layout);
      break;
    case FrameCommandKind::LoadLayout:
      if (command.layout && app.screens_folder) {
        layout::load_layout(app.dock, app.message, *app.screens_folder, *command.layout,
                            [&app](dock::DockState&) { refresh_dock_inputs(app); });
      }
      break;
    case FrameCommandKind::Settings:
      open_settings_view(app);
      break;
    case FrameCommandKind::About:
      app.about.open = true;
      break;
    case FrameCommandKind::Exit:
      app.close_request = true;
      break;
    case FrameCommandKind::Cloud:
    case FrameCommandKind::RunOnCloud:
      cloud_browser::open_for_saved_accounts(app.cloud_browser, app.accounts_folder,
                                             command.kind == FrameCommandKind::RunOnCloud);
      break;
  }
}

}  // namespace haldora::app
