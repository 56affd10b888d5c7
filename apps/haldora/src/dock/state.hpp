#pragma once
// The docking area's data: where every pane is, how the central area is
// divided, the geometry of the last layout pass, the side strips, floating
// windows, focus and the drag in progress. One DockState lives in the App;
// only the GUI thread touches it.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dock/nodes.hpp"

namespace haldora::dock {

// Where a pane is. A pane the place map does not hold counts as Hidden.
enum class TabPlace : std::uint8_t { Docked = 0, AutoHide = 1, Floating = 2, Hidden = 3 };

// The side strip of an auto-hidden pane.
enum class DockSide : std::uint8_t { Left = 0, Right = 1, Top = 2, Bottom = 3 };

// The 21 panes in standard order, EventMessages expanded to its four buses.
inline constexpr std::size_t kStandardPaneCount = 21;
const std::array<PaneKind, kStandardPaneCount>& standard_panes();

// The stored form of a pane: its kind name, "EventMessages0" to
// "EventMessages3" by bus (any bus above 2 gives "EventMessages3").
std::string_view pane_id(const PaneKind& pane);
// The standard pane whose id is exactly `id` (case-sensitive).
std::optional<PaneKind> pane_from_id(std::string_view id);

// The rectangle before the first layout pass: minimum +infinity, maximum
// -infinity, so that it holds no point.
inline ImRect empty_rect() {
  constexpr float inf = std::numeric_limits<float>::infinity();
  return ImRect(inf, inf, -inf, -inf);
}
// Edges included.
inline bool rect_holds(const ImRect& rect, ImVec2 point) {
  return point.x >= rect.Min.x && point.x <= rect.Max.x && point.y >= rect.Min.y && point.y <= rect.Max.y;
}

template <typename T>
using PaneMap = std::map<PaneKind, T>;

struct LeafRect {
  std::vector<PaneKind> tabs;  // the leaf's docked panes, in leaf order
  ImRect rect;
  PaneKind shown = kNoPane;  // the active tab when docked, else the first docked one
  bool is_document = false;
};

struct SplitterRect {
  std::vector<std::uint8_t> path;  // 0 first child, 1 second child, from the root
  ImRect bar;                      // the 4-pixel bar between the children
  float length = 0.0f;             // the extent shared by the two children
  float first_length = 0.0f;       // the first child's length after clamping
  SplitDirection direction = SplitDirection::Horizontal;
  bool squeezed = false;  // fixed sizes of a vertical split scaled down to fit
};

// The geometry of the last layout pass, rebuilt every frame.
struct DockLayout {
  std::vector<LeafRect> leaves;
  std::vector<SplitterRect> splitters;
  ImRect document_rect = empty_rect();
};

// A caption or tab drag in progress; it runs while `from_place` is set.
struct DockDrag {
  ImVec2 grab_offset{0.0f, 0.0f};
  ImRect start_rect = empty_rect();  // the floating rectangle when the drag began
  PaneKind pane = kNoPane;
  std::optional<TabPlace> from_place;
  bool running() const { return from_place.has_value(); }
};

// Pending change of the ProjectPinned setting.
inline constexpr std::uint8_t kPinUnpinned = 0;
inline constexpr std::uint8_t kPinPinned = 1;
inline constexpr std::uint8_t kPinNone = 2;

struct DockState {
  DockTree tree{DockDocument{}};
  PaneMap<TabPlace> places;
  DockLayout layout;
  std::vector<PaneKind> closed_panes;  // close actions still to run
  float projects_width = 250.0f;
  float tools_width = 322.0f;
  float configuration_width = 517.0f;
  float document_top_height = 423.0f;
  std::optional<float> tools_share;
  std::optional<float> monitor_width;
  float projects_width_setting = 250.0f;
  std::uint8_t projects_pinned = 1;
  PaneMap<ImRect> floating_rects;
  PaneMap<std::uint32_t> floating_generation;
  PaneMap<ImVec2> floating_sizes;
  PaneMap<ImRect> pane_rects;
  PaneMap<DockSide> edges;
  PaneMap<float> slide_sizes;
  ImRect available_rect{0.0f, 0.0f, 1280.0f, 700.0f};
  // Room the frame keeps under the dock (its status line).
  float reserved_bottom = 0.0f;
  ImRect central_rect{0.0f, 0.0f, 1280.0f, 700.0f};
  std::uint64_t layout_generation = 0;
  DockDrag drag;
  PaneKind focused_pane = kNoPane;
  PaneKind autohide_shown = kNoPane;
  PaneKind raise_request = kNoPane;
  std::uint8_t projects_pin_change = kPinNone;
};

// One request of a pane caption, pane menu or tab strip, applied after the
// docking area has drawn its frame.
enum class DockActionKind : std::uint8_t {
  Select,
  Activate,
  Hide,
  TogglePin,
  MakeFloating,
  MakeDocked,
  MakeDocument,
  MakeAutoHide,
  ToggleFloating,
  StartDrag,
};

struct DockAction {
  PaneKind pane = kNoPane;
  DockActionKind action = DockActionKind::Select;
  // StartDrag only: where the press began, where the pointer is, and the
  // top-left corner of the pressed caption or tab.
  ImVec2 press_origin{0.0f, 0.0f};
  ImVec2 pointer{0.0f, 0.0f};
  ImVec2 widget_min{0.0f, 0.0f};
};

// Where the dock lays out its panes this frame: below the menus and the
// tool strip, above the status row. Windows that float over the panes keep
// inside it, or the status row covers their lowest buttons.
inline ImRect dock_area(const DockState& state) { return state.available_rect; }

TabPlace tab_place(const DockState& state, const PaneKind& pane);
// Stores the place. Hiding a pane takes it out of the tree (an empty tree
// becomes one empty document leaf); Projects records the pin change the
// settings must follow and keeps its tree position.
void set_place(DockState& state, const PaneKind& pane, TabPlace place);
// The standard panes that are not hidden, in standard order.
std::vector<PaneKind> open_standard_panes(const DockState& state);
// Queues the pane's close action for the next frame, once.
void queue_close(DockState& state, const PaneKind& pane);

}  // namespace haldora::dock
