/*
 * Builds the menu bar and the tool strip from fixed tables, the pane registry and the command
 * registry, and carries out what the user picks from them. Drawing only appends a MenuAction to a
 * list; apply_menu_action later turns each one into a call on the App. A logger command that finds
 * the logger free but without an idle link is parked in the App, and run_waiting_logger_action
 * tries it again. The menu and the strip share one drawing record in the GUI context's memory,
 * each replacing its own half. Desktop viewers started for help files stay in that memory too,
 * until a poll finds them ended.
 */
#include "app/commands.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <variant>
#include <cmath>
#include <string>

#include "app/app.hpp"
#include "app/frame_dock.hpp"
#include "app/menu_rows.hpp"
#include "cloud_browser/mod.hpp"
#include "device/device_windows.hpp"
#include "device/firmware.hpp"
#include "device/jobs.hpp"
#include "device/requests.hpp"
#include "dock/registry.hpp"
#include "dock/show.hpp"
#include "haldora/common/help_files.hpp"
#include "haldora/common/shell.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons/greyed.hpp"
#include "imu_mapping/mapping_session.hpp"
#include "layout/menu.hpp"
#include "project/account_store.hpp"
#include "project/files.hpp"
#include "project/jobs.hpp"
#include "project/pickers.hpp"
#include "project/send.hpp"
#include "settings/window.hpp"
#include "zvd_view/pick.hpp"
#include "haldora/gui/hover.hpp"

namespace haldora::app {
namespace {

using i18n::tr;

// How often a started desktop viewer is looked at until it ends, and where
// the GUI context's memory keeps the viewers still running.
constexpr auto kViewerWatch = std::chrono::milliseconds(200);
constexpr std::uint64_t kViewersId = 0x76696577657273ULL;

// The grip that opens a row and the separators before the later groups
// (group 2 keeps 9 points of space after its line).
constexpr float kGripWidth = 7.0f;
constexpr float kSeparatorWidth = 9.0f;

// `position` is the place within the row and `group` the group's own number. The first group of a
// row gets the grip whatever its number, so group 2 starts with 7 points at the head of a row and
// with 18 anywhere later.
float group_start_width(std::size_t position, std::size_t group) {
  if (position == 0) return kGripWidth;
  return group == 2 ? 2.0f * kSeparatorWidth : kSeparatorWidth;
}

// The registered panes that have a View menu entry, in menu order.
std::vector<const PaneDescription*> menu_panes() {
  // The list holds pointers into the registry, not copies, so it is built anew by each caller and
  // not kept.
  std::vector<const PaneDescription*> panes;
  for (const PaneDescription& description : pane_registry())
    if (description.menu_caption != nullptr) panes.push_back(&description);
  // The stable sort leaves panes with the same menu_order in the order of their registration.
  std::stable_sort(panes.begin(), panes.end(),
                   [](const PaneDescription* a, const PaneDescription* b) { return a->menu_order < b->menu_order; });
  return panes;
}

void show_from_menu(App& app, const dock::PaneKind& pane) {
  const PaneDescription& description = describe(pane);
  // The pane's own preparation runs before its tab appears. A companion tab named by shown_with is
  // shown first, so that the pane the user asked for is the last one shown.
  if (description.on_show) description.on_show(app);
  if (description.shown_with) dock::show_tab(app.dock, dock::PaneKind{*description.shown_with, 0});
  dock::show_tab(app.dock, pane);
}

// A submenu row of a menu whose other rows are menu entries: its caption
// where theirs begin, after the icon slot. The toolkit places a submenu's
// caption after its icon column; a blank icon of spaces widens the menu for
// the slot, and the caption's offset is set to the entries' own.
bool begin_submenu(const char* caption, bool enabled = true) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiStyle& style = ImGui::GetStyle();
  // Where an entry's caption starts: frame padding, a 24 point icon slot, inner spacing. With
  // paddings of 4 that is 32; with an item spacing of 8 and spaces 4 points wide, the blank icon
  // needs (32 - 8) / 4 = 6 spaces. At least one space is used, whatever the style.
  const float caption_at = style.FramePadding.x + 24.0f + style.ItemInnerSpacing.x;
  const float space = std::max(1.0f, ImGui::CalcTextSize(" ").x);
  const auto spaces = static_cast<std::size_t>(std::ceil(std::max(0.0f, caption_at - style.ItemSpacing.x) / space));
  const std::string blank_icon(std::max<std::size_t>(spaces, 1), ' ');
  ImGuiMenuColumns& columns = window->DC.MenuColumns;
  // The label offset belongs to the whole menu window, so it is changed for this one row and put
  // back right after; otherwise the rows drawn next would inherit it.
  const ImU16 kept = columns.OffsetLabel;
  columns.OffsetLabel = static_cast<ImU16>(caption_at);
  const bool open = ImGui::BeginMenuEx(caption, blank_icon.c_str(), enabled);
  columns.OffsetLabel = kept;
  return open;
}

}  // namespace

// Commands of one place, by their order number; equal numbers keep the order of registration. The
// pointers refer to the registry's own entries, and registered_command passes such an entry on to
// the action.
std::vector<const CommandDescription*> commands_at(CommandPlace place) {
  std::vector<const CommandDescription*> found;
  for (const CommandDescription& command : command_registry())
    if (command.place == place) found.push_back(&command);
  std::stable_sort(found.begin(), found.end(),
                   [](const CommandDescription* a, const CommandDescription* b) { return a->order < b->order; });
  return found;
}

// A command without a check of its own is always enabled.
bool command_enabled(const App& app, const CommandDescription& command) {
  return command.enabled == nullptr || command.enabled(app);
}

bool project_commands_enabled(const App& app) { return app.project_window.configuration_loaded; }

namespace {

// The frame's own numbered commands on the strip, ahead of the panes of
// their group: the project's file commands, sending and the logger's clock,
// and the network connection.
struct StripCommand {
  std::size_t group;
  const char* icon;
  const char* caption;
  const char* hover;
  MenuActionKind kind;
};

// The first number is the index of the strip group and must stay below the three groups there are,
// as it is used without a check. Within a group the buttons appear in the order of this table.
constexpr StripCommand kStripCommands[] = {
    {0, "FenwyrApps.Properties.Resources/file new", "New Project", "Create new project", MenuActionKind::NewProject},
    {0, "FenwyrApps.Properties.Resources/Folder", "Open Project", "Open existing project",
     MenuActionKind::OpenProject},
    {0, "FenwyrApps.Properties.Resources/save_24", "Save", "Save current project", MenuActionKind::Save},
    {1, "FenwyrApps.Properties.Resources/Send configuration to logger 24", "Run",
     "Send current configuration to device", MenuActionKind::Run},
    {1, "FenwyrApps.Properties.Resources/Set datalogger time 24", "Set Time", "Set device time",
     MenuActionKind::SetTime},
    {2, "Haldora-rs/network-connect", "TCP/IP", "Connect Wi-Fi", MenuActionKind::ConnectNetwork},
};

}  // namespace

// Fills each group in a fixed order: the table's commands, then panes, then registered commands.
// Without an App nothing can be checked, so every button comes out enabled with its ordinary hover
// text.
ToolStripGroups main_tool_strip_groups(const App* app) {
  ToolStripGroups groups;
  for (const StripCommand& command : kStripCommands) {
    // A greyed button's hover text says what it waits for.
    const std::optional<std::string_view> blocked =
        app != nullptr ? command_block(*app, command.kind) : std::nullopt;
    groups[command.group].push_back({command.icon, tr(command.caption), std::string(tr(blocked ? *blocked : command.hover)),
                                     !blocked, menu_action(command.kind)});
  }
  for (const PaneDescription* pane : menu_panes()) {
    // A negative strip_group keeps a pane off the strip. A number past the last group is skipped
    // as well, since it would index outside the array.
    if (pane->strip_group < 0 || static_cast<std::size_t>(pane->strip_group) >= groups.size()) continue;
    groups[static_cast<std::size_t>(pane->strip_group)].push_back(
        {pane->icon != nullptr ? pane->icon : "", tr(pane->menu_caption), tr(pane->strip_hover), true,
         show_pane_command(pane->tag)});
  }
  // Runs parallel to the groups: the place at index 1 feeds group 1. Another group would need
  // another place here.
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

// Wraps whole groups, in order, into rows; a group is never split. With buttons adding up to 100,
// 60 and 40 and 180 available, row one takes 7 + 100 = 107, then 9 + 60 more for 176. Group 2
// would need 18 + 40 and reach 234, so it opens a second row with 7 + 40 = 47 used.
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
    // Reached for the first group and for one that did not fit. It is placed without a check
    // against the available width, so a group wider than the window still gets a row of its own
    // instead of being dropped.
    rows.push_back({group});
    used = group_start_width(0, group) + buttons;
  }
  return rows;
}

void main_tool_strip(gui::GuiContext& context, std::vector<MenuAction>& commands, const App* app) {
  std::vector<ImRect> drawn;
  const ToolStripGroups groups = main_tool_strip_groups(app);
  std::array<std::vector<float>, 3> widths;
  for (std::size_t group = 0; group < groups.size(); ++group) {
    // All widths are measured before anything is drawn, because the split into rows depends on
    // them.
    for (const auto& button : groups[group]) widths[group].push_back(shell::tool_strip_button_width(button.caption));
  }
  const float available = ImGui::GetContentRegionAvail().x;
  // tool_strip_rows counts only buttons and group starts. The toolkit's own item spacing is set to
  // zero so that the rows drawn are as wide as the rows computed.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  for (const auto& row : tool_strip_rows(widths, available)) {
    // Each row lays its buttons out from a fresh line of its own.
    ImGui::BeginGroup();
    ImGui::Dummy({0.0f, 0.0f});
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::size_t group = row[i];
      shell::tool_strip_group_start(i, group);
      for (const auto& entry : groups[group]) {
        if (shell::tool_strip_button(context, entry.icon, entry.caption, entry.hover_text, entry.enabled))
          commands.push_back(entry.command);
        // The toolkit reports the rectangle of the last item, so this has to follow the button
        // directly. The rectangles run group by group through the rows.
        drawn.emplace_back(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      }
    }
    ImGui::EndGroup();
  }
  ImGui::PopStyleVar();
  // The stored record also holds the menu's rows, written by main_menu. It is read first and only
  // the strip part replaced, so that neither drawing wipes the other's rectangles.
  MenuDrawing drawing = context.memory().read<MenuDrawing>(kMenuDrawingId).value_or(MenuDrawing{});
  drawing.strip = std::move(drawn);
  context.memory().insert(kMenuDrawingId, std::move(drawing));
}

// The order is shared with main_menu_rows: caption and rows of a menu are matched by index alone.
std::array<const char*, 4> main_menu_captions() { return {tr("File"), tr("View"), tr("Layout"), tr("Help")}; }

namespace {

// What an entry needs before it can do anything.
enum class Needs : std::uint8_t { Nothing, Project, Logger, ProjectAndLogger };

// One numbered entry of a menu: its caption, its hover text when it has
// one, and what it needs.
struct MenuEntry {
  const char* caption;
  const char* hover;
  MenuActionKind kind;
  // Table entries that leave this out need nothing and are never greyed by command_block.
  Needs needs = Needs::Nothing;
};

constexpr MenuEntry kProjectEntries[] = {
    {"New Project", "Create new project", MenuActionKind::NewProject},
    {"Open Project…", "Open existing project", MenuActionKind::OpenProject},
};
constexpr MenuEntry kLoadedProjectEntries[] = {
    {"Save", "Save current project", MenuActionKind::Save, Needs::Project},
    {"Save As…", nullptr, MenuActionKind::SaveAs, Needs::Project},
};
constexpr MenuEntry kConfigurationEntries[] = {
    {"Run", "Send current configuration to device", MenuActionKind::Run, Needs::ProjectAndLogger},
    {"Run on Cloud…", "Send current configuration to a logger through cloud storage", MenuActionKind::RunOnCloud,
     Needs::Project},
    {"Export as ZVC…", "Export KOLVEN Configuration (zvc)", MenuActionKind::ExportZvc, Needs::Project},
    {"Export as XML…", "Export configuration to xml file", MenuActionKind::ExportXml, Needs::Project},
};
// Connect and Send Credentials Password state no need: both only open a window, which has to work
// before any logger is there.
constexpr MenuEntry kLoggerEntries[] = {
    {"Run from File…", "Send config to device using external  xml file", MenuActionKind::RunFromFile, Needs::Logger},
    {"Read from Logger", "Load the configuration that is on the logger", MenuActionKind::ReadFromLogger,
     Needs::Logger},
    {"Save Logger Config to File…", "Save the logger's configuration to a file", MenuActionKind::SaveLoggerConfig,
     Needs::Logger},
    {"Connect…", "Connect a logger over USB or Wi-Fi", MenuActionKind::Connect},
    {"Set Time", "Set device time", MenuActionKind::SetTime, Needs::Logger},
    {"Logger Information", nullptr, MenuActionKind::LoggerInformation, Needs::Logger},
    {"Reflash Firmware…", "Reflash the FW device", MenuActionKind::ReflashFirmware, Needs::Logger},
    {"Send Credentials Password…", "Send the credentials encoding password to the connected logger",
     MenuActionKind::SendCredentialsPassword},
};
constexpr MenuEntry kViewEntries[] = {
    {"View Logged Data…", "Show logged data", MenuActionKind::ViewLoggedData},
    {"Cloud Loggers", "Show the loggers on your cloud storage", MenuActionKind::CloudLoggers},
};
constexpr MenuEntry kHelpEntries[] = {
    {"About HALDORA", nullptr, MenuActionKind::About},
    {"Help Files", nullptr, MenuActionKind::HelpFiles},
    {"KOLVEN Manual", nullptr, MenuActionKind::KolvenManual},
    {"Online Manuals", nullptr, MenuActionKind::OnlineManuals},
};

// Looks through the three tables that hold entries with a need; any other kind counts as needing
// nothing. A need written into a table that is not listed here would grey the menu entry but not
// the strip button, which asks through command_block.
Needs needs_of(MenuActionKind kind) {
  const std::span<const MenuEntry> tables[] = {kLoadedProjectEntries, kConfigurationEntries, kLoggerEntries};
  for (const std::span<const MenuEntry> entries : tables)
    for (const MenuEntry& entry : entries)
      if (entry.kind == kind) return entry.needs;
  return Needs::Nothing;
}

// Gives the first thing that is lacking, as an untranslated text, or nothing when the command can
// run. The project is tested before the logger, so Run with neither of them reports the missing
// project.
std::optional<std::string_view> missing(const App& app, Needs needs, MenuActionKind kind) {
  const bool project = needs == Needs::Project || needs == Needs::ProjectAndLogger;
  const bool logger = needs == Needs::Logger || needs == Needs::ProjectAndLogger;
  if (project && !project_commands_enabled(app)) return kNeedsProjectText;
  if (!logger) return std::nullopt;
  const device::DeviceFields& d = app.device;
  // Either a link or a connected logger is enough to count as having one; only the absence of both
  // blocks the command.
  if (!d.link && !d.connected_logger) return kNeedsLoggerText;
  // A locked logger's link serves only its unlocking.
  if (is_logger_command(kind) && d.connected_logger && d.connected_logger->locked) return kLockedLoggerText;
  return std::nullopt;
}

MenuRow separator_row() {
  MenuRow row;
  row.kind = MenuRow::Kind::Separator;
  return row;
}

// Caption and hover arrive untranslated and are translated here. With no App the row is left
// enabled and carries no reason.
MenuRow entry_row(const App* app, std::string_view caption, std::string_view hover, MenuAction action, Needs needs) {
  MenuRow row;
  row.caption = std::string(tr(caption));
  if (!hover.empty()) row.hover = std::string(tr(hover));
  // The action is moved into the row first, so the check below must read the kind from row.action,
  // not from the moved-from parameter.
  row.action = std::move(action);
  if (app != nullptr) {
    if (const auto reason = missing(*app, needs, row.action.kind)) {
      row.enabled = false;
      row.reason = std::string(tr(*reason));
    }
  }
  return row;
}

void add_entries(std::vector<MenuRow>& rows, std::span<const MenuEntry> entries, const App* app) {
  // A missing hover text becomes an empty string before the call, because a string_view cannot be
  // made from a null pointer.
  for (const MenuEntry& entry : entries)
    rows.push_back(entry_row(app, entry.caption, entry.hover != nullptr ? entry.hover : "", menu_action(entry.kind),
                             entry.needs));
}

// The registered commands of a menu, after the frame's own entries.
void add_registered(std::vector<MenuRow>& rows, CommandPlace place, const App* app) {
  for (const CommandDescription* command : commands_at(place)) {
    // The null App switches off the built-in check, as a registered command brings its own. Such a
    // row has no reason text when greyed, so main_menu falls back to its ordinary hover text.
    MenuRow row = entry_row(nullptr, command->text, command->hover != nullptr ? command->hover : "",
                            registered_command(*command), Needs::Nothing);
    row.enabled = app == nullptr || command_enabled(*app, *command);
    rows.push_back(std::move(row));
  }
}

}  // namespace

// Used by the tool strip; the menu rows reach the same test with the needs from the same tables,
// so a button and its menu entry are greyed together and for the same reason.
std::optional<std::string_view> command_block(const App& app, MenuActionKind kind) {
  return missing(app, needs_of(kind), kind);
}

// Describes the four menus without drawing anything, so it also works without an App. A row's
// index in its list serves main_menu as the toolkit ID and as the place of its rectangle in the
// drawing record.
std::array<std::vector<MenuRow>, 4> main_menu_rows(const std::vector<layout::LayoutRef>& layouts, const App* app) {
  std::array<std::vector<MenuRow>, 4> menus;
  std::vector<MenuRow>& file = menus[0];
  // Settings… and Recent Projects keep the first rows, where the menu
  // always had them.
  file.push_back(entry_row(app, "Settings…", "", menu_action(MenuActionKind::Settings), Needs::Nothing));
  MenuRow recent;
  recent.kind = MenuRow::Kind::RecentProjects;
  recent.caption = std::string(tr("Recent Projects"));
  // With no recent file there is nothing to open: the entry is greyed
  // rather than opening an empty box.
  recent.enabled = app == nullptr || !app->project_window.recent_files.paths.empty();
  file.push_back(std::move(recent));
  file.push_back(separator_row());
  add_entries(file, kProjectEntries, app);
  add_entries(file, kLoadedProjectEntries, app);
  file.push_back(separator_row());
  add_entries(file, kConfigurationEntries, app);
  file.push_back(separator_row());
  add_entries(file, kLoggerEntries, app);
  add_registered(file, CommandPlace::File, app);
  file.push_back(separator_row());
  file.push_back(entry_row(app, "Exit", "", menu_action(MenuActionKind::Exit), Needs::Nothing));

  std::vector<MenuRow>& view = menus[1];
  for (const PaneDescription* pane : menu_panes())
    view.push_back(entry_row(app, pane->menu_caption, "", show_pane_command(pane->tag), Needs::Nothing));
  view.push_back(separator_row());
  add_entries(view, kViewEntries, app);
  add_registered(view, CommandPlace::View, app);

  std::vector<MenuRow>& layout_rows = menus[2];
  const std::vector<layout::LayoutMenuEntry> saved = layout::layout_menu_entries(layouts);
  for (std::size_t i = 0; i < saved.size(); ++i) {
    MenuRow row;
    row.caption = saved[i].caption;
    // The menu's entries can outnumber the layouts, as with the single line shown when none is
    // saved. The bound keeps layouts[i] in range: with no layouts, entry 0 is disabled because 0 <
    // 0 fails.
    row.enabled = saved[i].enabled && i < layouts.size();
    if (row.enabled) row.action = {MenuActionKind::LoadLayout, dock::kNoPane, layouts[i]};
    else row.reason = row.caption;  // "No saved layouts" says it itself
    layout_rows.push_back(std::move(row));
  }
  layout_rows.push_back(separator_row());
  layout_rows.push_back(entry_row(app, "Save Layout…", "", menu_action(MenuActionKind::SaveLayout), Needs::Nothing));
  layout_rows.push_back(entry_row(app, "Reset Layout", "", menu_action(MenuActionKind::ResetLayout), Needs::Nothing));
  add_registered(layout_rows, CommandPlace::Layout, app);

  add_entries(menus[3], kHelpEntries, app);
  add_registered(menus[3], CommandPlace::Help, app);
  return menus;
}

// Draws the bar and appends the clicked rows' actions to `commands`. The App is not const because
// the recent files submenu works on it; without an App or its context that submenu, the hover
// texts and the drawing record are left out.
void main_menu(const std::vector<layout::LayoutRef>& layouts, std::vector<MenuAction>& commands,
               std::array<ImRect, 4>* caption_rects, App* app) {
  // When the bar is not drawn, the caption rectangles and the stored record keep the values of the
  // last frame that drew them.
  if (!ImGui::BeginMenuBar()) return;
  const auto captions = main_menu_captions();
  const auto menus = main_menu_rows(layouts, app);
  std::array<std::vector<ImRect>, 4> drawn_rows;
  // Escape closes the open menu; the toolkit does so only with keyboard
  // navigation on, which the program leaves off.
  const auto end_menu = [] {
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) ImGui::CloseCurrentPopup();
    ImGui::EndMenu();
  };
  for (std::size_t menu = 0; menu < menus.size(); ++menu) {
    const bool open = ImGui::BeginMenu(captions[menu]);
    // Its caption is the last item.
    if (caption_rects != nullptr) (*caption_rects)[menu] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // A closed menu leaves its list of rectangles empty, which tells it apart from an open one in
    // the record.
    if (!open) continue;
    // One rectangle per row, separators included; those stay empty, so that the indexes match the
    // rows of main_menu_rows.
    drawn_rows[menu].assign(menus[menu].size(), ImRect());
    for (std::size_t i = 0; i < menus[menu].size(); ++i) {
      const MenuRow& row = menus[menu][i];
      // The index sets apart rows with the same caption, such as two layouts of one name, which
      // would otherwise share a toolkit ID.
      ImGui::PushID(static_cast<int>(i));
      switch (row.kind) {
        case MenuRow::Kind::Separator:
          ImGui::Separator();
          break;
        case MenuRow::Kind::RecentProjects:
          // The recent files open through the project window's request
          // guard and change its list as they are drawn, so they need the
          // App itself.
          if (app != nullptr && app->context) {
            const bool opened = begin_submenu(row.caption.c_str(), row.enabled);
            drawn_rows[menu][i] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            // The toolkit wants its closing call only for a submenu that really opened, so
            // end_menu sits inside this branch.
            if (opened) {
              project::main_window::recent_files_closure(*app, *app->context)();
              end_menu();
            }
          }
          break;
        case MenuRow::Kind::Entry: {
          common::EntryResponse response = common::menu_entry(row.caption.c_str(), row.enabled);
          drawn_rows[menu][i] = response.rect;
          if (app != nullptr && app->context) {
            // The reason takes the place of the hover text on a greyed entry. The test goes by the
            // mouse position within the entry's rectangle and not by the response of the disabled
            // item.
            if (!row.enabled && !row.reason.empty()) {
              // A greyed entry says what it waits for.
              if (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(response.rect.Min, response.rect.Max))
                gui::hover_box(row.reason);
            } else if (!row.hover.empty()) {
              response = common::with_hover_text(*app->context, std::move(response), row.hover);
            }
          }
          // The action is copied into the list, since the rows live only as long as this call.
          if (response.clicked) commands.push_back(row.action);
          break;
        }
      }
      ImGui::PopID();
    }
    end_menu();
  }
  ImGui::EndMenuBar();
  if (app != nullptr && app->context) {
    gui::ContextMemory& memory = app->context->memory();
    // As with the strip, only this half of the record is replaced.
    MenuDrawing drawing = memory.read<MenuDrawing>(kMenuDrawingId).value_or(MenuDrawing{});
    drawing.rows = std::move(drawn_rows);
    memory.insert(kMenuDrawingId, std::move(drawing));
  }
}

MenuDrawing last_menu_drawing(const App& app) {
  if (!app.context) return {};
  return app.context->memory().read<MenuDrawing>(kMenuDrawingId).value_or(MenuDrawing{});
}

// Panes that have a numbered command of their own. Going through that command matters where it
// does more than show the tab: InternalStorage also asks for a logger refresh, and ImuMapping may
// first release its session. A pane without an entry here gets the plain ShowPane action from
// show_pane_command.
std::optional<MenuActionKind> show_action_of(dock::PaneTag tag) {
  using dock::PaneTag;
  switch (tag) {
    case PaneTag::Configuration: return MenuActionKind::Configuration;
    case PaneTag::Library: return MenuActionKind::ProjectDatabases;
    case PaneTag::Triggers: return MenuActionKind::Triggers;
    case PaneTag::Projects: return MenuActionKind::ProjectManager;
    case PaneTag::Summary: return MenuActionKind::ProjectSummary;
    case PaneTag::Live: return MenuActionKind::Live;
    case PaneTag::InternalStorage: return MenuActionKind::InternalStorage;
    case PaneTag::WebPortal: return MenuActionKind::WebPortal;
    case PaneTag::LteCheck: return MenuActionKind::LteCheck;
    case PaneTag::ImuMapping: return MenuActionKind::ImuMapping;
    case PaneTag::ExportSettings: return MenuActionKind::ExportSettings;
    case PaneTag::DataLogs: return MenuActionKind::ConvertLogs;
    case PaneTag::Databases: return MenuActionKind::Databases;
    default: return std::nullopt;
  }
}

MenuAction show_pane_command(dock::PaneTag tag) {
  if (const auto kind = show_action_of(tag)) return menu_action(*kind);
  return MenuAction{MenuActionKind::ShowPane, dock::PaneKind{tag, 0}, std::nullopt};
}

namespace {

void show(App& app, dock::PaneTag tag) { show_from_menu(app, dock::PaneKind{tag, 0}); }

void set_busy_text(App& app) { project::set_status_error(app, i18n::Text::tr(kLoggerBusyText)); }

// The USB switch: a network logger is let go first, unless the logger is
// still at work, which keeps the network interface.
void switch_to_usb(App& app) {
  device::DeviceFields& d = app.device;
  // Set at once, and turned back below if a busy logger keeps the network interface.
  d.network_mode = false;
  // USB asked for by the user: the USB watch runs again.
  d.usb_watch_paused = false;
  // With no link, or with one that is not a network link, there is nothing to let go, so the scan
  // starts without the busy checks.
  if (!d.link || !d.link->is_network()) {
    device::start_usb_scan(app);
    return;
  }
  // Any one of these means that work still depends on the network link. The switch is then refused
  // with a status text, and the connection stays as it is.
  if (device::is_busy(d) || device::is_logger_busy(d) || d.live_running || d.device_op_blocked ||
      device::logger_jobs_running(d)) {
    d.network_mode = true;
    d.status_text = i18n::Text::tr(kInterfaceBusyText);
    return;
  }
  device::disconnect(d);
  device::start_usb_scan(app);
}

void open_connect_window(App& app) {
  app.device.network_mode = true;
  // The user is choosing a networked logger: a USB logger plugged in now is
  // not connected behind the window.
  app.device.usb_watch_paused = true;
  // An open window keeps what it shows.
  if (!app.device.connect_window_open) app.device.connect_window_open = true;
}

void show_open_failure(App& app, std::string text) {
  app.message = common::PendingMessage{std::string(i18n::tr("Error")), std::move(text), 3};
}

// The desktop's viewer for a file or an address, watched until it ends: a
// viewer that gives up (no browser, no PDF reader) says so in a message.
void open_watched(App& app, const std::string& target) {
  // The result is either a failure text, shown at once, or the running child. Without a GUI
  // context there is nowhere to keep the child, so it runs unwatched.
  auto started = common::start_with_desktop(target);
  if (auto* failed = std::get_if<std::string>(&started)) {
    show_open_failure(app, fmt::format("{} {}", i18n::tr("Could not open"), *failed));
    return;
  }
  if (!app.context) return;
  gui::ContextMemory& memory = app.context->memory();
  // Taking the list removes it from the memory; it has to be inserted again with the new viewer
  // added, or the earlier ones would no longer be watched.
  std::vector<common::DesktopChild> viewers =
      memory.take<std::vector<common::DesktopChild>>(kViewersId).value_or(std::vector<common::DesktopChild>{});
  viewers.push_back(std::move(std::get<common::DesktopChild>(started)));
  memory.insert(kViewersId, std::move(viewers));
  // Asks for a later frame even if the user does nothing, as the viewers are only looked at while
  // frames run.
  app.context->request_repaint_after(kViewerWatch);
}

std::mutex& manuals_lock() {
  static std::mutex lock;
  return lock;
}
// Hands out a reference to the shared folder, so a caller must hold manuals_lock for as long as it
// uses it.
std::optional<std::filesystem::path>& manuals_program_folder() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}

void open_help(App& app, std::string_view name) {
  std::optional<std::filesystem::path> folder;
  {
    // The folder is copied under the lock, and the search for the file runs after the lock is
    // released. If no folder was set, the search gets an empty path.
    const std::lock_guard hold(manuals_lock());
    folder = manuals_program_folder();
  }
  // The "not found" text names the program the manuals belong beside.
  auto found = common::find_help_file(folder ? *folder / "haldora" : std::filesystem::path(), name);
  if (auto* missing = std::get_if<std::string>(&found)) {
    show_open_failure(app, std::move(*missing));
    return;
  }
  open_watched(app, std::get<std::filesystem::path>(found).string());
}

void open_online_manuals(App& app) { open_watched(app, project::pickers::documentation_address(app.settings)); }

// A logger command with the idle link it runs on.
void run_logger_command(App& app, MenuActionKind kind, const LinkHandle& link, const gui::GuiContextHandle& context) {
  // Handles only the kinds listed and ignores others, so a new logger command needs a case here as
  // well as a place in is_logger_command.
  switch (kind) {
    case MenuActionKind::Run:
      project::start_send_checks(app, link);
      break;
    case MenuActionKind::RunFromFile:
      project::pickers::pick_run_from_file(app, context, link);
      break;
    case MenuActionKind::SaveLoggerConfig:
      project::pickers::pick_logger_config_file(app, context, link);
      break;
    case MenuActionKind::ReadFromLogger:
      project::jobs::begin_operation(app, project::request::LoadFromLogger{link}, context);
      show(app, dock::PaneTag::Configuration);
      break;
    default:
      break;
  }
}

}  // namespace

void apply_menu_action(App& app, const MenuAction& action) { apply_menu_action(app, action, app.context); }

void apply_menu_action(App& app, const MenuAction& action, const gui::GuiContextHandle& context) {
  // While a file picker is open, every action is dropped, Exit included; it is not kept for later.
  // Without a context this check is skipped.
  if (context && file_picker::shared_state(*context)->busy.load(std::memory_order_acquire)) return;
  // The command's own check is repeated here, since the App can have changed between drawing the
  // row and applying its action. An empty handler is passed over.
  if (action.registered != nullptr) {
    if (command_enabled(app, *action.registered) && action.registered->handler) action.registered->handler(app);
    return;
  }
  if (is_logger_command(action.kind)) {
    const device::DeviceFields& d = app.device;
    // Nothing at all without a logger, and nothing for a locked one, whose
    // link serves only its unlocking.
    if (!d.link && !d.connected_logger) return;
    if (d.connected_logger && d.connected_logger->locked) return;
    // Three outcomes: with an idle link the command runs now; with a free logger but no idle link
    // yet it waits, replacing any command already waiting; otherwise the user is told the logger
    // is busy and the command is dropped.
    if (const LinkHandle link = idle_logger_link(app)) {
      run_logger_command(app, action.kind, link, context);
    } else if (logger_is_free(app)) {
      app.waiting_logger_action = action;
    } else {
      set_busy_text(app);
    }
    return;
  }
  using K = MenuActionKind;
  using dock::PaneTag;
  switch (action.kind) {
    case K::NewProject:
      project::jobs::begin_operation(app, project::request::NewProject{}, context);
      show(app, PaneTag::Configuration);
      break;
    case K::OpenProject:
      project::jobs::begin_operation(app, project::request::OpenProject{}, context);
      show(app, PaneTag::Configuration);
      break;
    case K::Save:
      project::run_on_current_file(app, std::nullopt);
      break;
    case K::SaveAs:
      project::ask_save_as(app, std::nullopt);
      break;
    case K::ViewLoggedData:
      zvd_view::pick_log_files(app.zvd_viewer.log_chooser, context, true);
      break;
    case K::Configuration: show(app, PaneTag::Configuration); break;
    case K::ProjectDatabases: show(app, PaneTag::Library); break;
    case K::Triggers: show(app, PaneTag::Triggers); break;
    case K::ProjectManager: show(app, PaneTag::Projects); break;
    case K::RunOnCloud:
      cloud_browser::reload_accounts(app.cloud_browser, project::saved_cloud_accounts(app));
      // This flag is the difference from Cloud Loggers below, which reloads the same accounts
      // without asking for a logger to be picked.
      app.cloud_browser.pick_logger = true;
      break;
    case K::ExportZvc:
    case K::ExportXml:
      // Both exports share one picker; the last argument is true for ZVC and false for XML.
      project::pickers::pick_export_file(app, context, action.kind == K::ExportZvc);
      break;
    case K::ProjectSummary: show(app, PaneTag::Summary); break;
    case K::Live: show(app, PaneTag::Live); break;
    case K::InternalStorage:
      device::request_logger_refresh(app);
      show(app, PaneTag::InternalStorage);
      break;
    case K::SetTime:
      device::request_status_refresh(app);
      break;
    case K::LoggerInformation:
      // Leads to the same pane as Internal Storage but asks for the logger's information first.
      project::pickers::refresh_logger_info(app);
      show(app, PaneTag::InternalStorage);
      break;
    case K::WebPortal:
      // Showing the pane raises the web portal's request flag.
      show(app, PaneTag::WebPortal);
      break;
    case K::LteCheck: show(app, PaneTag::LteCheck); break;
    case K::ImuMapping: {
      const dock::PaneKind pane{PaneTag::ImuMapping, 0};
      // The place of the tab is read before show changes it. Choosing the entry while the tab is
      // already open therefore leaves the session alone; only a hidden pane with an idle link has
      // it released first.
      if (dock::tab_place(app.dock, pane) == dock::TabPlace::Hidden && device::idle_link(app))
        imu_mapping::release_imu_mapping(app.imu_mapping);
      show(app, PaneTag::ImuMapping);
      break;
    }
    case K::ReflashFirmware:
      device::pick_firmware_file(app);
      break;
    case K::SendCredentialsPassword:
      project::pickers::open_credentials_password_window(app.cloud_windows);
      break;
    case K::CloudLoggers:
      cloud_browser::reload_accounts(app.cloud_browser, project::saved_cloud_accounts(app));
      break;
    case K::Settings:
      settings::open_settings(app);
      break;
    case K::SaveLayout:
      settings::clear_settings_edits(app.save_layout);
      break;
    case K::ResetLayout:
      // The dock's inputs are brought up to date before the default arrangement is restored.
      // Loading a layout hands the same refresh over as a callback.
      refresh_dock_inputs(app);
      dock::reset_to_default(app.dock);
      break;
    case K::LoadLayout:
      // Without a data folder there is no Screens folder, and the action then does nothing.
      if (action.layout && app.screens_folder) {
        layout::load_layout(app.dock, app.message, *app.screens_folder, *action.layout,
                            [&app](dock::DockState&) { refresh_dock_inputs(app); });
      }
      break;
    case K::HelpFiles:
      open_help(app, "HaldoraManual.pdf");
      break;
    case K::KolvenManual:
      open_help(app, "Kolven2ProductManual.pdf");
      break;
    case K::OnlineManuals:
      open_online_manuals(app);
      break;
    case K::OpenWindow:
      app.about.page = std::uint8_t{0};
      break;
    case K::About:
      app.about.open = true;
      break;
    case K::ExportSettings: show(app, PaneTag::ExportSettings); break;
    // The strip's TCP/IP button and the File menu's Connect entry lead to the same window.
    case K::ConnectNetwork:
    case K::Connect:
      open_connect_window(app);
      break;
    case K::SwitchToUsb:
      switch_to_usb(app);
      break;
    case K::ConvertLogs: show(app, PaneTag::DataLogs); break;
    case K::Databases: show(app, PaneTag::Databases); break;
    case K::Exit:
      app.close_request = true;
      break;
    case K::ShowPane:
      // Shows the pane carried by the action, which is how panes without a command of their own
      // arrive here.
      show_from_menu(app, action.pane);
      break;
    default:
      break;
  }
}

// Takes the folder that holds the program, not the program's path; open_help adds the file name
// itself.
void set_manuals_beside(std::optional<std::filesystem::path> program_folder) {
  const std::lock_guard hold(manuals_lock());
  manuals_program_folder() = std::move(program_folder);
}

void watch_desktop_viewers(App& app) {
  if (!app.context) return;
  gui::ContextMemory& memory = app.context->memory();
  auto viewers = memory.take<std::vector<common::DesktopChild>>(kViewersId);
  if (!viewers) return;
  // A poll has three answers: nothing while the viewer still runs, an empty text when it ended
  // well, and a text when it failed. The last two remove it from the list. There is one message
  // slot, so of two failures in the same pass the later one is shown.
  std::erase_if(*viewers, [&app](const common::DesktopChild& child) {
    std::optional<std::string> ended = common::poll_desktop(child);
    if (!ended) return false;
    if (!ended->empty()) show_open_failure(app, fmt::format("{} {}", i18n::tr("Could not open"), *ended));
    return true;
  });
  // With no viewer left, no further repaint is requested and the regular polling stops.
  if (viewers->empty()) return;
  memory.insert(kViewersId, std::move(*viewers));
  app.context->request_repaint_after(kViewerWatch);
}

// Settles the parked command: an idle link runs it, a logger that is no longer free drops it with
// the busy text, and a free logger without an idle link leaves it waiting for the next call.
void run_waiting_logger_action(App& app) {
  if (!app.waiting_logger_action) return;
  if (idle_logger_link(app)) {
    // The command is moved out and the slot emptied before it is applied, because
    // apply_menu_action may park it again; clearing the slot afterwards would lose that.
    const MenuAction action = std::move(*app.waiting_logger_action);
    app.waiting_logger_action.reset();
    apply_menu_action(app, action);
  } else if (!logger_is_free(app)) {
    app.waiting_logger_action.reset();
    set_busy_text(app);
  }
}

}  // namespace haldora::app
