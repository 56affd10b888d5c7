#pragma once
// The scope's own layout pieces over the toolkit: a child window placed at a
// rectangle (so that toolkit layout and the grid run inside it without
// moving the parent's cursor), and side and bottom panels cut off an area's
// rectangle, a resizable one keeping the size the user dragged in the GUI
// context's memory under its identity.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>

#include "haldora/gui/draw_area.hpp"

namespace haldora::scope {

// A toolkit child window over `rect`, without padding, whose area the
// caller draws into while it lives. The parent's layout cursor is put back
// afterwards: the child takes no room in the parent's layout.
class [[nodiscard]] PlacedChild {
 public:
  PlacedChild(const gui::DrawArea& parent, const ImRect& rect, ImGuiID id, ImGuiWindowFlags flags = 0);
  ~PlacedChild();
  PlacedChild(const PlacedChild&) = delete;
  PlacedChild& operator=(const PlacedChild&) = delete;

  // Whether the child is shown (it has a size and is not clipped away).
  bool open() const { return open_; }
  gui::DrawArea& area() { return *area_; }

 private:
  ImGuiWindow* parent_window_;
  ImVec2 cursor_;
  ImVec2 max_;
  ImVec2 prev_line_;
  ImVec2 prev_size_;
  bool open_ = false;
  std::optional<gui::DrawArea> area_;
};

enum class PanelSide : std::uint8_t { Right, Bottom };

struct PanelSpec {
  PanelSide side = PanelSide::Right;
  std::uint64_t id = 0;
  float default_size = 0.0f;
  float min_size = 0.0f;
  float max_size = 0.0f;
  bool resizable = false;
};

// The points of a resizable panel's edge that take the drag.
inline constexpr float kPanelGrip = 4.0f;

// The panel's size this frame: the remembered one (when resizable), else the
// default, within the range.
float panel_size(gui::GuiContext& context, const PanelSpec& spec);
// Where a resizable panel keeps its size.
std::uint64_t panel_size_key(std::uint64_t id);

// Cuts the panel off `rest` (which keeps what is left), lets the user drag
// the inner edge of a resizable one and remembers its size; gives the
// panel's rectangle.
ImRect take_panel(gui::DrawArea& area, ImRect& rest, const PanelSpec& spec);

}  // namespace haldora::scope
