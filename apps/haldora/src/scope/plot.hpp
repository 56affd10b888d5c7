#pragma once
// The scope's plot widget, drawn straight onto the area's painter: a frame
// with an optional axis strip on its left (y) and below it (x), whose tick
// marks and texts come from the caller's callbacks. It keeps only what the
// scope asks of it: no grid lines, dragging and zooming along x alone, no
// reset of its own on a double click and no box zoom. The content callback
// sets both ranges and adds the items; the plot then applies this frame's
// drag or zoom, draws, remembers the ranges under its id and answers with
// the frame and the final ranges.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "haldora/gui/draw_area.hpp"

namespace haldora::scope::plot {

using Range = std::pair<double, double>;  // min, max in plot units
using Point = std::pair<double, double>;  // x, y in plot units

// A tick: its value and the step it belongs to.
struct TickMark {
  double value = 0.0;
  double step = 0.0;
  friend bool operator==(const TickMark&, const TickMark&) = default;
};

// The text of a mark, given the axis' visible range.
using LabelFn = std::function<std::string(TickMark mark, Range visible)>;
// The marks for the visible range; the base step is the value span of 8
// points along the axis.
using SpacerFn = std::function<std::vector<TickMark>(Range visible, double base_step)>;
// The text shown beside the pointer over the frame, given its x and y.
using HoverFn = std::function<std::string(double x, double y)>;

inline constexpr float kMinGridSpacing = 8.0f;  // points; what the base step spans

struct Axis {
  std::string title;
  LabelFn label;
  SpacerFn spacer;
  float min_thickness = 0.0f;
  bool shown = true;
};

struct PlotConfig {
  ImGuiID id = 0;
  float height = 100.0f;
  float min_height = 0.0f;
  Axis x;
  Axis y;
  HoverFn hover_label;  // none: no hover text
};

struct VLine {
  double x = 0.0;
  std::string name;
  ImU32 colour = 0;
  float width = 1.0f;
  std::optional<float> dash_length;  // none: solid
};

// What the content callback adds. Point spans must stay alive until `show`
// returns (the caller's own storage: the plot copies nothing).
class PlotUi {
 public:
  void set_x_range(Range r) { x_ = r; }
  void set_y_range(Range r) { y_ = r; }
  void line(std::span<const Point> points, std::string name, ImU32 colour, float width) {
    lines_.push_back({points, std::move(name), colour, width});
  }
  void points(std::span<const Point> points, ImU32 colour, float radius) {
    dots_.push_back({points, colour, radius});
  }
  void vline(VLine line) { vlines_.push_back(std::move(line)); }

 private:
  friend struct PlotAccess;
  struct Line {
    std::span<const Point> points;
    std::string name;
    ImU32 colour;
    float width;
  };
  struct Dots {
    std::span<const Point> points;
    ImU32 colour;
    float radius;
  };
  std::optional<Range> x_;
  std::optional<Range> y_;
  std::vector<Line> lines_;
  std::vector<Dots> dots_;
  std::vector<VLine> vlines_;
};

using ContentFn = std::function<void(PlotUi&)>;

struct PlotResponse {
  ImRect rect;   // everything the plot took, axes included
  ImRect frame;  // the data frame
  Range x{0.0, 1.0};
  Range y{0.0, 1.0};
  bool hovered = false;
  bool clicked = false;            // primary release without a drag
  bool secondary_clicked = false;  // secondary release without a drag
  bool double_clicked = false;     // the second primary click of a pair
  bool dragged = false;
  // Where the pointer pressed or released this frame; where it hovers.
  std::optional<ImVec2> interact_pos;
  std::optional<ImVec2> hover_pos;
};

// The plot at the area's cursor, the area's remaining width wide and the
// configured height tall (never below the minimum height); the area's
// cursor moves below it. The fill of the frame is the area's extreme
// background, its texts the area's text colour.
PlotResponse show(gui::DrawArea& area, const PlotConfig& config, const ContentFn& content);

// The ranges the plot with `id` ended its last frame with.
struct PlotMemory {
  Range x{0.0, 1.0};
  Range y{0.0, 1.0};
};
std::optional<PlotMemory> remembered(const gui::DrawArea& area, ImGuiID id);

// Every multiple of each step inside [min, max], ascending; marks closer
// than a tenth of the smallest step are merged into the one with the larger
// step. A step that is not positive and finite, or that would need more
// than 10,000 marks, gives none.
std::vector<TickMark> standard_marks(Range visible, std::array<double, 3> steps);

// The text colour of an area: its override, else the toolkit's text colour.
ImU32 text_colour(const gui::DrawArea& area);

// Where the frame and the axis strips go inside `rect` (exposed for tests
// and for the strips drawn beside a plot).
struct PlotLayout {
  ImRect frame;
  ImRect x_axis;  // empty when the x axis is hidden
  ImRect y_axis;  // empty when the y axis is hidden
};
PlotLayout layout(const ImRect& rect, const PlotConfig& config, float text_height);

}  // namespace haldora::scope::plot
