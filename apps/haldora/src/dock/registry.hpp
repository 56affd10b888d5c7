#pragma once
// The pane registry: one description per pane kind, made by the pane's own
// family and gathered in one table. The dock, the View menu, showing and
// closing panes and the frame's poller read these descriptions; nothing
// outside the families asks which pane kind it holds.

#include <imgui.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "panes/context.hpp"
#include "dock/nodes.hpp"
#include "haldora/gui/context.hpp"

namespace haldora::app {

struct App;
struct AppPaths;

// Where a pane goes when it is docked and has no place in the tree yet; the
// default arrangement is built from the same places.
enum class PanePlace : std::uint8_t {
  LeftEdge,           // a column along the whole left edge
  ToolColumn,         // the upper half of the column beside the left edge
  ToolColumnLower,    // the lower half of that column
  ConfigurationColumn,  // the column before the document area
  DocumentTop,        // a row above the document area
  Floating,           // never docked at first: a floating window centred
};

// Whether a pane is shown in the default arrangement.
enum class DefaultShow : std::uint8_t {
  Hidden,
  Docked,
  DockedUnlessSmallScreen,  // auto-hidden on monitors up to 1799 px
  DockedWhenPinned,         // follows the pin setting; auto-hidden up to 1700 px
};

using PaneHook = void (*)(PaneViewer& viewer, const dock::PaneKind& pane);

struct PaneDescription {
  dock::PaneTag tag{};
  // Its name in saved layouts; panes of several instances add the index.
  std::string_view id;
  std::uint8_t instances = 1;
  // The untranslated title; title_of, when set, decides instead.
  const char* title = "";
  std::string (*title_of)(const PaneViewer& viewer, const dock::PaneKind& pane) = nullptr;
  // The pane's picture in the program's icon set, when it has one.
  const char* icon = nullptr;
  // The View menu's entry (untranslated) and its position; 0 for none.
  const char* menu_caption = nullptr;
  int menu_order = 0;
  // The main tool strip's button: its group (none when negative), caption
  // from menu_caption, ordered by menu_order, and its hover text.
  int strip_group = -1;
  const char* strip_hover = nullptr;
  // A pane brought forward first whenever this one is shown from a menu.
  std::optional<dock::PaneTag> shown_with;

  PanePlace place = PanePlace::Floating;
  DefaultShow default_show = DefaultShow::Hidden;
  ImVec2 floating_size{400.0f, 500.0f};
  // The floating size is 75 % by 65 % of the area (at least 1280 by 700,
  // at most 1300 by 750) instead of floating_size.
  bool floating_size_follows_area = false;
  // A docked pane narrower than this floats instead; 0 for no such rule.
  float width_needed = 0.0f;
  float body_margin = 3.0f;
  // Escape closes the pane while it floats on top.
  bool escape_closes_floating = false;
  // Docking and auto-hiding the pane changes the saved pin setting.
  bool follows_pin = false;

  // Draws the body into the current toolkit window; none leaves the title on
  // an empty body.
  PaneHook body = nullptr;
  // Stops what the pane ran once it is hidden.
  PaneHook close = nullptr;
  // Once per drawn frame, after the dock.
  void (*frame_logic)(App& app, gui::GuiContext& context) = nullptr;
  // Once per frame before drawing, whether the pane is shown or not: takes
  // up the results of the pane's jobs.
  void (*poll)(App& app) = nullptr;
  // When a menu or the tool strip shows the pane.
  void (*on_show)(App& app) = nullptr;
};

// What a family does in the frame beyond its panes' own hooks; each is
// optional. The frame runs them in the order of the families' table.
struct FamilyHooks {
  // Once, when the program's state is made (the settings already read).
  void (*start)(App& app, const AppPaths& paths) = nullptr;
  // Once per frame, after the panes' polls and before anything is drawn.
  void (*frame_step)(App& app) = nullptr;
  // The family's own windows, after the dock, before the busy veil.
  void (*windows)(App& app, gui::GuiContext& context) = nullptr;
  // Its modal windows, over the veil and under the frame's message boxes.
  void (*modal_windows)(App& app, gui::GuiContext& context) = nullptr;
  // The settings window's OK has put new settings into the program's state.
  void (*settings_changed)(App& app) = nullptr;
  // At the program's end, before the settings are saved.
  void (*exit)(App& app) = nullptr;
  // Its part of the status row under the dock, drawn at the cursor the
  // frame has placed there.
  void (*status_row)(App& app, gui::GuiContext& context) = nullptr;
  // The frame's dropped files (App::drops, App::dropped_paths) before they
  // are queued by their kind: the family takes the paths meant for it out of
  // dropped_paths.
  void (*take_drops)(App& app) = nullptr;
};

// The families' hooks, one entry per family that has any.
std::span<const FamilyHooks> family_hooks();

// Every pane kind, in the order of their tags.
std::span<const PaneDescription> pane_registry();
// The description of a pane kind; a tag outside the table gives an empty one.
const PaneDescription& describe(dock::PaneTag tag);
inline const PaneDescription& describe(const dock::PaneKind& pane) { return describe(pane.kind); }
// The pane docked at this place first, or kNoPane.
dock::PaneKind pane_at(PanePlace place);

// The title on an empty body, for panes whose family draws nothing yet.
void title_only(const PaneViewer& viewer, const dock::PaneKind& pane);

// Calls the body the frame connected for the pane, or shows the title while
// there is none.
template <class Body, class... Args>
void body_or_title(const Body& body, const PaneViewer& viewer, const dock::PaneKind& pane, Args&&... args) {
  if (body)
    body(std::forward<Args>(args)...);
  else
    title_only(viewer, pane);
}

}  // namespace haldora::app
