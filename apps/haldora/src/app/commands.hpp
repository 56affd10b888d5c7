#pragma once
// The commands of the main menus and the main tool strip. Drawing only
// collects them; the frame carries them out one by one after the frame is
// drawn, so a command never changes what is being drawn.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dock/nodes.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/shell/tool_strip.hpp"
#include "layout/files.hpp"

namespace haldora::app {

struct App;

// One command of the main menu, the main tool strip or the device panel's
// connection buttons. The numbered kinds keep their numbers; the logger
// commands among them (9, 11, 14, 15) wait while the logger is not free.
enum class MenuActionKind : std::uint8_t {
  NewProject = 0,
  OpenProject = 1,
  Save = 2,
  SaveAs = 3,
  ViewLoggedData = 4,
  Configuration = 5,  // the Tools pane, then the Configuration pane
  ProjectDatabases = 6,
  Triggers = 7,
  ProjectManager = 8,
  Run = 9,
  RunOnCloud = 10,
  RunFromFile = 11,
  ExportZvc = 12,
  ExportXml = 13,
  SaveLoggerConfig = 14,
  ReadFromLogger = 15,
  ProjectSummary = 16,
  Live = 17,
  InternalStorage = 18,
  SetTime = 19,
  LoggerInformation = 20,
  WebPortal = 21,
  LteCheck = 22,
  ImuMapping = 23,
  ReflashFirmware = 24,
  SendCredentialsPassword = 25,
  CloudLoggers = 26,
  Settings = 27,
  SaveLayout = 28,
  ResetLayout = 29,
  LoadLayout = 30,  // `layout`
  HelpFiles = 31,
  KolvenManual = 32,
  OnlineManuals = 33,
  OpenWindow = 34,  // the About window's licence page
  About = 35,
  ExportSettings = 36,
  ConnectNetwork = 37,
  SwitchToUsb = 38,
  ConvertLogs = 39,
  Databases = 40,
  Connect = 41,
  // The frame's own: the window's close, and a pane that has no numbered
  // command of its own (`pane`).
  Exit = 42,
  ShowPane = 43,
};

inline constexpr std::size_t kNumberedMenuActions = 42;

// The numbered commands that act on the connected logger.
inline constexpr std::uint64_t kLoggerCommandBits = 0xCA00;
inline constexpr bool is_logger_command(MenuActionKind kind) {
  const auto number = static_cast<std::uint8_t>(kind);
  return number < kNumberedMenuActions && ((kLoggerCommandBits >> number) & 1u) != 0;
}

struct CommandDescription;

struct MenuAction {
  MenuActionKind kind = MenuActionKind::ShowPane;
  dock::PaneKind pane = dock::kNoPane;
  std::optional<layout::LayoutRef> layout;
  // A command a pane family registered; it replaces `kind` when set.
  const CommandDescription* registered = nullptr;
  friend bool operator==(const MenuAction&, const MenuAction&) = default;
};

inline MenuAction menu_action(MenuActionKind kind) { return MenuAction{kind, dock::kNoPane, std::nullopt}; }

// Where a registered command is offered: a main menu (after the frame's own
// entries) or a group of the main tool strip.
enum class CommandPlace : std::uint8_t { File, View, Layout, Help, ToolStrip0, ToolStrip1, ToolStrip2 };

// A menu or tool-strip action a pane family adds: its texts (untranslated),
// its picture, when it may run and what it does. The frame runs it after the
// frame is drawn, like its own commands.
struct CommandDescription {
  const char* text = "";
  const char* icon = nullptr;
  const char* hover = nullptr;
  CommandPlace place = CommandPlace::View;
  int order = 0;  // among the registered commands of its place
  // None: always enabled.
  bool (*enabled)(const App& app) = nullptr;
  void (*handler)(App& app) = nullptr;
};

// The commands of every pane family, gathered like the panes.
std::span<const CommandDescription> command_registry();
// The registered commands offered at `place`, in their order.
std::vector<const CommandDescription*> commands_at(CommandPlace place);
// Whether a registered command may run now.
bool command_enabled(const App& app, const CommandDescription& command);
inline MenuAction registered_command(const CommandDescription& command) {
  return MenuAction{MenuActionKind::ShowPane, dock::kNoPane, std::nullopt, &command};
}

// The numbered command that shows a pane, when it has one.
std::optional<MenuActionKind> show_action_of(dock::PaneTag tag);
// The command that brings a pane to the front from a menu: its numbered
// command, else a ShowPane of it.
MenuAction show_pane_command(dock::PaneTag tag);

using ToolStripGroups = std::array<std::vector<shell::ToolStripEntry<MenuAction>>, 3>;

// The strip's three groups, captions and hover texts in the current
// language.
ToolStripGroups main_tool_strip_groups(const App* app = nullptr);

// Splits the groups into rows: a row starts with a grip, every further
// group with its separator; a new row starts when the next group with its
// separator would pass `available` (a group wider than a whole row still
// gets a row of its own). `button_widths` are the widths of each group's
// buttons.
std::vector<std::vector<std::size_t>> tool_strip_rows(const std::array<std::vector<float>, 3>& button_widths,
                                                      float available);

// Draws the strip at the cursor, one row under the other, and appends the
// commands pressed.
void main_tool_strip(gui::GuiContext& context, std::vector<MenuAction>& commands, const App* app = nullptr);

// Draws the main menu bar of the current window and appends the commands
// picked. `app`, when given, decides which registered commands are enabled
// and fills the File menu's "Recent Projects" (which acts at once, as the
// list it draws changes). The layout list fills the Layout menu.
// `captions`, when given, receives where each menu's caption was drawn
// (screen points).
void main_menu(const std::vector<layout::LayoutRef>& layouts, std::vector<MenuAction>& commands,
               std::array<ImRect, 4>* captions = nullptr, App* app = nullptr);

// The captions of the menu bar in the current language.
std::array<const char*, 4> main_menu_captions();

// The File menu's entries that need a loaded project are greyed without
// one.
bool project_commands_enabled(const App& app);

// The logger-busy sentence of the project status line.
inline constexpr std::string_view kLoggerBusyText =
    "The logger is busy. Wait for the running operation to finish, then try again.";
// The device panel's status while the logger keeps the interface.
inline constexpr std::string_view kInterfaceBusyText = "Wait for the logger to finish before changing the interface";
// The program's own address of the online documentation.
inline constexpr std::string_view kDefaultDocumentationAddress = "https://docs.kolven.com/haldora/manuals";

// Carries one command out. While the single busy slot of `context` is held
// (a file dialog or an exclusive job runs) every command is dropped, and so
// is a registered command that is not enabled. A logger command runs with
// the idle link; while the logger is free but has no idle link it waits in
// `waiting_logger_action`; while it is held the status line says so; and
// without a logger, or with a locked one, nothing happens.
void apply_menu_action(App& app, const MenuAction& action, const gui::GuiContextHandle& context);
// The same with the App's own GUI context.
void apply_menu_action(App& app, const MenuAction& action);

// The frame's step for a parked logger command: run once an idle link
// exists, kept while the logger is free, else dropped with the busy text.
void run_waiting_logger_action(App& app);

}  // namespace haldora::app
