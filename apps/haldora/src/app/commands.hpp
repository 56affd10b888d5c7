#pragma once
// The commands of the main menus and the main tool strip. Drawing only
// collects them; the frame carries them out one by one after the frame is
// drawn, so a command never changes what is being drawn.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "dock/nodes.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/shell/tool_strip.hpp"
#include "layout/files.hpp"

namespace haldora::app {

struct App;

enum class FrameCommandKind : std::uint8_t {
  ShowPane,           // brings `pane` to the front
  ShowConfiguration,  // the Tools pane, then the Configuration pane
  ResetLayout,
  SaveLayout,
  LoadLayout,  // `layout`
  Settings,
  About,
  Exit,
  Cloud,       // the cloud browser on the saved accounts
  RunOnCloud,  // the same, to pick the logger the project runs on
};

struct CommandDescription;

struct FrameCommand {
  FrameCommandKind kind = FrameCommandKind::ShowPane;
  dock::PaneKind pane = dock::kNoPane;
  std::optional<layout::LayoutRef> layout;
  // A command a pane family registered; it replaces `kind` when set.
  const CommandDescription* registered = nullptr;
  friend bool operator==(const FrameCommand&, const FrameCommand&) = default;
};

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
inline FrameCommand registered_command(const CommandDescription& command) {
  return FrameCommand{FrameCommandKind::ShowPane, dock::kNoPane, std::nullopt, &command};
}

inline FrameCommand show_pane_command(dock::PaneTag tag) {
  return FrameCommand{FrameCommandKind::ShowPane, dock::PaneKind{tag, 0}, std::nullopt};
}

using ToolStripGroups = std::array<std::vector<shell::ToolStripEntry<FrameCommand>>, 3>;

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
void main_tool_strip(gui::GuiContext& context, std::vector<FrameCommand>& commands, const App* app = nullptr);

// Draws the main menu bar of the current window and appends the commands
// picked. `app`, when given, decides which registered commands are enabled
// and fills the File menu's "Recent Projects" (which acts at once, as the
// list it draws changes). The layout list fills the Layout menu.
// `captions`, when given, receives where each menu's caption was drawn
// (screen points).
void main_menu(const std::vector<layout::LayoutRef>& layouts, std::vector<FrameCommand>& commands,
               std::array<ImRect, 4>* captions = nullptr, App* app = nullptr);

// The captions of the menu bar in the current language.
std::array<const char*, 4> main_menu_captions();

// Carries one command out. While the single busy slot is held (a file
// dialog or an exclusive job runs) every command is dropped, and so is a
// registered command that is not enabled.
void apply_frame_command(App& app, const FrameCommand& command);

}  // namespace haldora::app
