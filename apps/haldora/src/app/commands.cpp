#include "app/commands.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.hpp"
#include "app/frame_dock.hpp"
#include "cloud_browser/mod.hpp"
#include "device/device_windows.hpp"
#include "device/firmware.hpp"
#include "device/jobs.hpp"
#include "device/requests.hpp"
#include "dock/registry.hpp"
#include "dock/show.hpp"
#include "haldora/common/shell.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons/greyed.hpp"
#include "imu_mapping/mapping_session.hpp"
#include "layout/menu.hpp"
#include "project/files.hpp"
#include "project/jobs.hpp"
#include "project/pickers.hpp"
#include "project/send.hpp"
#include "settings/window.hpp"
#include "zvd_view/pick.hpp"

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
  bool needs_project;
};

constexpr StripCommand kStripCommands[] = {
    {0, "FenwyrApps.Properties.Resources/file new", "New Project", "Create new project", MenuActionKind::NewProject,
     false},
    {0, "FenwyrApps.Properties.Resources/Folder", "Open Project", "Open existing project",
     MenuActionKind::OpenProject, false},
    {0, "FenwyrApps.Properties.Resources/save_24", "Save", "Save current project", MenuActionKind::Save, true},
    {1, "FenwyrApps.Properties.Resources/Send configuration to logger 24", "Run",
     "Send current configuration to device", MenuActionKind::Run, true},
    {1, "FenwyrApps.Properties.Resources/Set datalogger time 24", "Set Time", "Set device time",
     MenuActionKind::SetTime, false},
    {2, "FenwyrApps.FormMobileFtp/btnNewWifi.Image", "TCP/IP", "Connect Wi-Fi", MenuActionKind::ConnectNetwork,
     false},
};

}  // namespace

ToolStripGroups main_tool_strip_groups(const App* app) {
  ToolStripGroups groups;
  const bool loaded = app == nullptr || project_commands_enabled(*app);
  for (const StripCommand& command : kStripCommands) {
    groups[command.group].push_back({command.icon, tr(command.caption), tr(command.hover),
                                     !command.needs_project || loaded, menu_action(command.kind)});
  }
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

void main_tool_strip(gui::GuiContext& context, std::vector<MenuAction>& commands, const App* app) {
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

namespace {

// One numbered entry of a menu: its caption, its hover text when it has
// one, and whether it may be chosen now.
struct MenuEntry {
  const char* caption;
  const char* hover;
  MenuActionKind kind;
};

void menu_entries(std::span<const MenuEntry> entries, bool enabled, std::vector<MenuAction>& commands,
                  const App* app) {
  for (const MenuEntry& entry : entries) {
    common::EntryResponse response = common::menu_entry(tr(entry.caption), enabled);
    if (entry.hover != nullptr && app != nullptr && app->context)
      response = common::with_hover_text(*app->context, std::move(response), tr(entry.hover));
    if (response.clicked) commands.push_back(menu_action(entry.kind));
  }
}

constexpr MenuEntry kProjectEntries[] = {
    {"New Project", "Create new project", MenuActionKind::NewProject},
    {"Open Project…", "Open existing project", MenuActionKind::OpenProject},
};
// Greyed while no project is loaded.
constexpr MenuEntry kLoadedProjectEntries[] = {
    {"Save", "Save current project", MenuActionKind::Save},
    {"Save As…", nullptr, MenuActionKind::SaveAs},
};
constexpr MenuEntry kConfigurationEntries[] = {
    {"Run", "Send current configuration to device", MenuActionKind::Run},
    {"Run on Cloud…", "Send current configuration to a logger through cloud storage", MenuActionKind::RunOnCloud},
    {"Export as ZVC…", "Export KOLVEN Configuration (zvc)", MenuActionKind::ExportZvc},
    {"Export as XML…", "Export configuration to xml file", MenuActionKind::ExportXml},
};
constexpr MenuEntry kLoggerEntries[] = {
    {"Run from File…", "Send config to device using external  xml file", MenuActionKind::RunFromFile},
    {"Read from Logger", "Load the configuration that is on the logger", MenuActionKind::ReadFromLogger},
    {"Save Logger Config to File…", "Save the logger's configuration to a file", MenuActionKind::SaveLoggerConfig},
    {"Connect…", "Connect a logger over USB or Wi-Fi", MenuActionKind::Connect},
    {"Set Time", "Set device time", MenuActionKind::SetTime},
    {"Logger Information", nullptr, MenuActionKind::LoggerInformation},
    {"Reflash Firmware…", "Reflash the FW device", MenuActionKind::ReflashFirmware},
    {"Send Credentials Password…", "Send the credentials encoding password to the connected logger",
     MenuActionKind::SendCredentialsPassword},
};
constexpr MenuEntry kViewEntries[] = {
    {"View Logged Data…", "Show logged data", MenuActionKind::ViewLoggedData},
    {"Cloud Loggers", "Show the loggers on your cloud storage", MenuActionKind::CloudLoggers},
};
constexpr MenuEntry kHelpEntries[] = {
    {"Help Files", nullptr, MenuActionKind::HelpFiles},
    {"KOLVEN Manual", nullptr, MenuActionKind::KolvenManual},
    {"Online Manuals", nullptr, MenuActionKind::OnlineManuals},
};

}  // namespace

void main_menu(const std::vector<layout::LayoutRef>& layouts, std::vector<MenuAction>& commands,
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
    const bool loaded = app == nullptr || project_commands_enabled(*app);
    // Settings… and Recent Projects keep the first rows, where the menu
    // always had them.
    if (common::menu_entry(tr("Settings…"), true).clicked) commands.push_back(menu_action(MenuActionKind::Settings));
    // The recent files open through the project window's request guard and
    // change its list as they are drawn, so they need the App itself.
    if (app != nullptr && app->context && begin_submenu(tr("Recent Projects"))) {
      project::main_window::recent_files_closure(*app, *app->context)();
      end_menu();
    }
    ImGui::Separator();
    menu_entries(kProjectEntries, true, commands, app);
    menu_entries(kLoadedProjectEntries, loaded, commands, app);
    ImGui::Separator();
    menu_entries(kConfigurationEntries, loaded, commands, app);
    ImGui::Separator();
    menu_entries(kLoggerEntries, true, commands, app);
    registered(CommandPlace::File);
    ImGui::Separator();
    if (common::menu_entry(tr("Exit"), true).clicked) commands.push_back(menu_action(MenuActionKind::Exit));
    end_menu();
  }
  const bool view = ImGui::BeginMenu(captions[1]);
  note(1);
  if (view) {
    for (const PaneDescription* pane : menu_panes()) {
      if (common::menu_entry(tr(pane->menu_caption), true).clicked) commands.push_back(show_pane_command(pane->tag));
    }
    ImGui::Separator();
    menu_entries(kViewEntries, true, commands, app);
    registered(CommandPlace::View);
    end_menu();
  }
  const bool layouts_open = ImGui::BeginMenu(captions[2]);
  note(2);
  if (layouts_open) {
    const layout::LayoutMenuChoice choice = layout::layout_menu(layouts);
    if (choice.picked) commands.push_back({MenuActionKind::LoadLayout, dock::kNoPane, choice.picked});
    if (choice.save) commands.push_back(menu_action(MenuActionKind::SaveLayout));
    if (choice.reset) commands.push_back(menu_action(MenuActionKind::ResetLayout));
    registered(CommandPlace::Layout);
    end_menu();
  }
  const bool help = ImGui::BeginMenu(captions[3]);
  note(3);
  if (help) {
    if (common::menu_entry(tr("About HALDORA"), true).clicked) commands.push_back(menu_action(MenuActionKind::About));
    menu_entries(kHelpEntries, true, commands, app);
    registered(CommandPlace::Help);
    end_menu();
  }
  ImGui::EndMenuBar();
}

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

void set_busy_text(App& app) { project::set_status_error(app, std::string(i18n::tr(kLoggerBusyText))); }

// The USB switch: a network logger is let go first, unless the logger is
// still at work, which keeps the network interface.
void switch_to_usb(App& app) {
  device::DeviceFields& d = app.device;
  d.network_mode = false;
  // USB asked for by the user: the USB watch runs again.
  d.usb_watch_paused = false;
  if (!d.link || !d.link->is_network()) {
    device::start_usb_scan(app);
    return;
  }
  if (device::is_busy(d) || device::is_logger_busy(d) || d.live_running || d.device_op_blocked ||
      device::logger_jobs_running(d)) {
    d.network_mode = true;
    d.status_text = std::string(i18n::tr(kInterfaceBusyText));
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

void open_online_manuals(App& app) {
  const std::string address = project::pickers::documentation_address(app.settings);
  if (auto failed = common::open_with_desktop(address))
    app.message = common::PendingMessage{std::string(i18n::tr("Error")), *failed, 3};
}

// A logger command with the idle link it runs on.
void run_logger_command(App& app, MenuActionKind kind, const LinkHandle& link, const gui::GuiContextHandle& context) {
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
  if (context && file_picker::shared_state(*context)->busy.load(std::memory_order_acquire)) return;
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
      cloud_browser::reload_accounts(app.cloud_browser, app.accounts_folder);
      app.cloud_browser.pick_logger = true;
      break;
    case K::ExportZvc:
    case K::ExportXml:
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
      cloud_browser::reload_accounts(app.cloud_browser, app.accounts_folder);
      break;
    case K::Settings:
      settings::open_settings(app);
      break;
    case K::SaveLayout:
      settings::clear_settings_edits(app.save_layout);
      break;
    case K::ResetLayout:
      refresh_dock_inputs(app);
      dock::reset_to_default(app.dock);
      break;
    case K::LoadLayout:
      if (action.layout && app.screens_folder) {
        layout::load_layout(app.dock, app.message, *app.screens_folder, *action.layout,
                            [&app](dock::DockState&) { refresh_dock_inputs(app); });
      }
      break;
    case K::HelpFiles:
      common::open_help_file(app.message, "HaldoraManual.pdf");
      break;
    case K::KolvenManual:
      common::open_help_file(app.message, "Kolven2ProductManual.pdf");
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
      show_from_menu(app, action.pane);
      break;
    default:
      break;
  }
}

void run_waiting_logger_action(App& app) {
  if (!app.waiting_logger_action) return;
  if (idle_logger_link(app)) {
    const MenuAction action = std::move(*app.waiting_logger_action);
    app.waiting_logger_action.reset();
    apply_menu_action(app, action);
  } else if (!logger_is_free(app)) {
    app.waiting_logger_action.reset();
    set_busy_text(app);
  }
}

}  // namespace haldora::app
