#include "scope/plot.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "haldora/common/text_fit.hpp"
#include "haldora/gui/hover.hpp"

namespace haldora::scope::plot {

// The fields of PlotUi that `show` reads after the content callback ran.
struct PlotAccess {
  static const std::optional<Range>& x(const PlotUi& ui) { return ui.x_; }
  static const std::optional<Range>& y(const PlotUi& ui) { return ui.y_; }
  static const auto& lines(const PlotUi& ui) { return ui.lines_; }
  static const auto& dots(const PlotUi& ui) { return ui.dots_; }
  static const auto& vlines(const PlotUi& ui) { return ui.vlines_; }
};

namespace {

constexpr std::size_t kMaxMarksPerStep = 10'000;
constexpr float kWheelPoints = 40.0f;  // points of scrolling per wheel notch
constexpr float kLabelGap = 6.0f;      // least room between two tick texts
constexpr float kTickLength = 3.0f;
// Screen coordinates are kept this far from the frame at most, so that a
// point far outside the range still gives a usable float.
constexpr double kFarOutside = 1e6;
const ImU32 kFrameBorder = IM_COL32(160, 160, 160, 255);

bool usable(Range r) { return std::isfinite(r.first) && std::isfinite(r.second) && r.second > r.first && std::isfinite(r.second - r.first); }

// Value to screen along one axis of the frame.
struct Transform {
  ImRect frame;
  Range x;
  Range y;

  float sx(double v) const {
    const double t = (v - x.first) / (x.second - x.first) * frame.GetWidth();
    return static_cast<float>(frame.Min.x + std::clamp(t, -kFarOutside, kFarOutside));
  }
  float sy(double v) const {
    const double t = (v - y.first) / (y.second - y.first) * frame.GetHeight();
    return static_cast<float>(frame.Max.y - std::clamp(t, -kFarOutside, kFarOutside));
  }
  double x_at(float px) const {
    return x.first + static_cast<double>(px - frame.Min.x) / std::max(frame.GetWidth(), 1.0f) * (x.second - x.first);
  }
  double y_at(float py) const {
    return y.first + static_cast<double>(frame.Max.y - py) / std::max(frame.GetHeight(), 1.0f) * (y.second - y.first);
  }
};

// Marks of the decade that spans at least the base step and the next two.
std::vector<TickMark> decade_marks(Range visible, double base_step) {
  if (!(base_step > 0.0) || !std::isfinite(base_step)) return {};
  const double s = std::pow(10.0, std::ceil(std::log10(base_step)));
  return standard_marks(visible, {s, s * 10.0, s * 100.0});
}

std::string plain_label(TickMark mark, Range) { return fmt::format("{}", mark.value); }

float font_size() { return ImGui::GetFontSize(); }

ImVec2 text_size(std::string_view text) {
  return ImGui::GetFont()->CalcTextSizeA(font_size(), FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

void add_text(ImDrawList& painter, ImVec2 at, ImU32 colour, std::string_view text) {
  painter.AddText(ImGui::GetFont(), font_size(), at, colour, text.data(), text.data() + text.size());
}

// The text turned a quarter to the left (read from bottom to top), centred
// on `centre`.
void add_upright_text(ImDrawList& painter, ImVec2 centre, ImU32 colour, std::string_view text) {
  const ImVec2 size = text_size(text);
  // On whole points, so that the turned glyphs stay on the pixel grid.
  centre = {std::floor(centre.x), std::floor(centre.y)};
  const int first = painter.VtxBuffer.Size;
  // Laid out level first, where the painter's clip would cut glyphs off
  // before they are turned: no clip for the layout; the turned text is still
  // clipped by the painter's rectangle when drawn.
  const ImVec4 unclipped{-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX};
  ImGui::GetFont()->RenderText(&painter, font_size(),
                               {std::floor(centre.x - size.x * 0.5f), std::floor(centre.y - size.y * 0.5f)}, colour,
                               unclipped, text.data(), text.data() + text.size());
  for (int i = first; i < painter.VtxBuffer.Size; ++i) {
    ImVec2& p = painter.VtxBuffer[i].pos;
    const float dx = p.x - centre.x;
    const float dy = p.y - centre.y;
    p = {centre.x + dy, centre.y - dx};
  }
}

// An axis title is shortened to its side of the frame less a margin at each
// end: the titles of rows stacked one on another then never meet, so two
// of them never read as one.
constexpr float kTitleMargin = 8.0f;

std::string fitted_title(std::string_view title, float length) {
  return common::fit_with(title, std::max(length - 2.0f * kTitleMargin, 0.0f),
                          [](std::string_view t) { return text_size(t).x; });
}

struct PlacedLabel {
  float lo;
  float hi;
};

bool overlaps(const std::vector<PlacedLabel>& placed, float lo, float hi) {
  return std::any_of(placed.begin(), placed.end(),
                     [&](const PlacedLabel& p) { return lo < p.hi + kLabelGap && p.lo < hi + kLabelGap; });
}

// Tick texts of one axis: larger steps first, each text kept when it lies
// wholly along the frame and meets no text already kept.
void draw_axis(ImDrawList& painter, const Axis& axis, bool horizontal, const Transform& tf, const ImRect& strip,
               ImU32 colour) {
  const Range visible = horizontal ? tf.x : tf.y;
  const float length = horizontal ? tf.frame.GetWidth() : tf.frame.GetHeight();
  const double base_step = (visible.second - visible.first) / std::max(length, 1.0f) * kMinGridSpacing;
  std::vector<TickMark> marks = axis.spacer ? axis.spacer(visible, base_step) : decade_marks(visible, base_step);
  std::stable_sort(marks.begin(), marks.end(), [](const TickMark& a, const TickMark& b) { return a.step > b.step; });
  const float text_h = font_size();
  std::vector<PlacedLabel> placed;
  for (const TickMark& mark : marks) {
    if (!(mark.value >= visible.first && mark.value <= visible.second)) continue;
    const std::string text = axis.label ? axis.label(mark, visible) : plain_label(mark, visible);
    const ImVec2 size = text_size(text);
    if (horizontal) {
      const float x = tf.sx(mark.value);
      const float lo = x - size.x * 0.5f;
      const float hi = x + size.x * 0.5f;
      if (lo < tf.frame.Min.x || hi > tf.frame.Max.x || overlaps(placed, lo, hi)) continue;
      placed.push_back({lo, hi});
      painter.AddLine({x, strip.Min.y}, {x, strip.Min.y + kTickLength}, colour);
      add_text(painter, {lo, strip.Min.y + kTickLength + 1.0f}, colour, text);
    } else {
      const float y = tf.sy(mark.value);
      const float lo = y - text_h * 0.5f;
      const float hi = y + text_h * 0.5f;
      if (lo < tf.frame.Min.y || hi > tf.frame.Max.y || overlaps(placed, lo, hi)) continue;
      placed.push_back({lo, hi});
      painter.AddLine({strip.Max.x - kTickLength, y}, {strip.Max.x, y}, colour);
      add_text(painter, {strip.Max.x - kTickLength - 2.0f - size.x, lo}, colour, text);
    }
  }
  if (axis.title.empty()) return;
  // A title longer than its side of the frame ends in "…"; the plot shows
  // it whole while the pointer is over its strip.
  const std::string title = fitted_title(axis.title, length);
  if (horizontal) {
    const ImVec2 size = text_size(title);
    add_text(painter, {tf.frame.GetCenter().x - size.x * 0.5f, strip.Max.y - size.y - 1.0f}, colour, title);
  } else {
    add_upright_text(painter, {strip.Min.x + text_h * 0.75f, tf.frame.GetCenter().y}, colour, title);
  }
}

// The reused screen-point buffer of the lines (the GUI thread draws one
// plot at a time).
std::vector<ImVec2>& screen_buffer() {
  static std::vector<ImVec2> buffer;
  return buffer;
}

void draw_line(ImDrawList& painter, const Transform& tf, std::span<const Point> points, ImU32 colour, float width) {
  std::vector<ImVec2>& run = screen_buffer();
  run.clear();
  const auto flush = [&] {
    if (run.size() >= 2) painter.AddPolyline(run.data(), static_cast<int>(run.size()), colour, ImDrawFlags_None, width);
    run.clear();
  };
  for (const Point& p : points) {
    if (!std::isfinite(p.first) || !std::isfinite(p.second)) {
      flush();
      continue;
    }
    const ImVec2 at{tf.sx(p.first), tf.sy(p.second)};
    // Points closer than a tenth of a pixel add nothing but vertices.
    if (!run.empty() && std::fabs(run.back().x - at.x) < 0.1f && std::fabs(run.back().y - at.y) < 0.1f) continue;
    run.push_back(at);
  }
  flush();
}

void draw_vline(ImDrawList& painter, const Transform& tf, const VLine& line) {
  if (!std::isfinite(line.x)) return;
  const float x = tf.sx(line.x);
  if (x < tf.frame.Min.x - line.width || x > tf.frame.Max.x + line.width) return;
  const float top = tf.frame.Min.y;
  const float bottom = tf.frame.Max.y;
  if (!line.dash_length || !(*line.dash_length > 0.0f)) {
    painter.AddLine({x, top}, {x, bottom}, line.colour, line.width);
    return;
  }
  const float dash = *line.dash_length;
  for (float y = top; y < bottom; y += 2.0f * dash) {
    painter.AddLine({x, y}, {x, std::min(y + dash, bottom)}, line.colour, line.width);
  }
}

// In the face of the program's hover boxes, not the axes' font.
void draw_hover_text(ImDrawList& painter, const ImRect& frame, ImVec2 pointer, ImU32 colour, const std::string& text) {
  if (text.empty()) return;
  ImFont* face = gui::hover_face();
  const ImVec2 size = face->CalcTextSizeA(face->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  ImVec2 at{pointer.x + 10.0f, pointer.y - size.y - 6.0f};
  if (at.x + size.x > frame.Max.x) at.x = pointer.x - 10.0f - size.x;
  if (at.y < frame.Min.y) at.y = pointer.y + 14.0f;
  painter.AddText(face, face->FontSize, at, colour, text.data(), text.data() + text.size());
}

}  // namespace

std::vector<TickMark> standard_marks(Range visible, std::array<double, 3> steps) {
  std::vector<TickMark> marks;
  const auto [lo, hi] = visible;
  if (!std::isfinite(lo) || !std::isfinite(hi) || hi < lo) return marks;
  double smallest = std::numeric_limits<double>::infinity();
  for (const double step : steps) {
    if (!(step > 0.0) || !std::isfinite(step)) continue;
    const double first = std::ceil(lo / step);
    const double last = std::floor(hi / step);
    if (!std::isfinite(first) || !std::isfinite(last) || last < first) continue;
    if (last - first >= static_cast<double>(kMaxMarksPerStep)) continue;
    smallest = std::min(smallest, step);
    for (double k = first; k <= last; k += 1.0) marks.push_back({k * step, step});
  }
  std::stable_sort(marks.begin(), marks.end(), [](const TickMark& a, const TickMark& b) { return a.value < b.value; });
  std::vector<TickMark> merged;
  merged.reserve(marks.size());
  for (const TickMark& m : marks) {
    if (!merged.empty() && std::fabs(m.value - merged.back().value) < smallest * 0.1) {
      if (m.step > merged.back().step) merged.back() = m;
      continue;
    }
    merged.push_back(m);
  }
  return merged;
}

ImU32 text_colour(const gui::DrawArea& area) {
  if (area.style().override_text_colour) return *area.style().override_text_colour;
  return ImGui::GetColorU32(ImGuiCol_Text);
}

PlotLayout layout(const ImRect& rect, const PlotConfig& config, float text_height) {
  PlotLayout out;
  float left = rect.Min.x;
  float bottom = rect.Max.y;
  if (config.y.shown) {
    const float needed = (config.y.title.empty() ? 0.0f : text_height * 1.5f) + 8.0f;
    const float thickness = std::min(std::max(config.y.min_thickness, needed), rect.GetWidth());
    out.y_axis = {rect.Min, {rect.Min.x + thickness, rect.Max.y}};
    left += thickness;
  }
  if (config.x.shown) {
    const float needed = (config.x.title.empty() ? 1.0f : 2.0f) * text_height + kTickLength + 4.0f;
    const float thickness = std::min(std::max(config.x.min_thickness, needed), rect.GetHeight());
    bottom -= thickness;
    out.x_axis = {{left, bottom}, rect.Max};
    if (config.y.shown) out.y_axis.Max.y = bottom;
  }
  out.frame = {{left, rect.Min.y}, {std::max(left, rect.Max.x), std::max(rect.Min.y, bottom)}};
  return out;
}

std::optional<PlotMemory> remembered(const gui::DrawArea& area, ImGuiID id) {
  return area.memory().read<PlotMemory>(id);
}

PlotResponse show(gui::DrawArea& area, const PlotConfig& config, const ContentFn& content) {
  const ImVec2 at = area.cursor();
  const float height = std::max(config.height, config.min_height);
  const ImRect rect{at, {std::max(at.x, area.rect().Max.x), at.y + height}};
  area.set_cursor({at.x, rect.Max.y});
  const PlotLayout parts = layout(rect, config, font_size());

  PlotMemory ranges = remembered(area, config.id).value_or(PlotMemory{});
  PlotUi ui;
  if (content) content(ui);
  if (const auto& x = PlotAccess::x(ui)) ranges.x = *x;
  if (const auto& y = PlotAccess::y(ui)) ranges.y = *y;

  PlotResponse out;
  out.rect = rect;
  out.frame = parts.frame;
  const gui::Response r = gui::interact(area, parts.frame, config.id, gui::Sense::ClickAndDrag);
  ImGuiIO& io = ImGui::GetIO();
  const float threshold = io.MouseDragThreshold * io.MouseDragThreshold;
  out.hovered = r.hovered;
  out.dragged = r.dragged;
  // A release that ends a drag is no click.
  out.clicked = r.clicked && io.MouseDragMaxDistanceSqr[0] <= threshold;
  out.secondary_clicked = r.secondary_clicked && io.MouseDragMaxDistanceSqr[1] <= threshold;
  out.double_clicked = r.double_clicked && out.clicked;
  if (r.hovered) out.hover_pos = io.MousePos;
  if (out.clicked || out.secondary_clicked || r.pressed || r.dragged) out.interact_pos = io.MousePos;

  // Drag and zoom move x alone.
  const float frame_width = std::max(parts.frame.GetWidth(), 1.0f);
  if (usable(ranges.x)) {
    Range x = ranges.x;
    const double per_point = (x.second - x.first) / frame_width;
    if (r.dragged && io.MouseDelta.x != 0.0f) {
      const double shift = -static_cast<double>(io.MouseDelta.x) * per_point;
      x = {x.first + shift, x.second + shift};
    }
    if (r.hovered && io.KeyCtrl && io.MouseWheel != 0.0f) {
      const double factor = std::exp(static_cast<double>(io.MouseWheel) * kWheelPoints / 200.0);
      const double u = x.first + static_cast<double>(io.MousePos.x - parts.frame.Min.x) * per_point;
      x = {u - (u - x.first) / factor, u + (x.second - u) / factor};
      io.MouseWheel = 0.0f;  // the zoom took it: nothing under the plot scrolls
    }
    if (usable(x)) ranges.x = x;
  }

  ImDrawList& painter = area.painter();
  const ImU32 text = text_colour(area);
  {
    const gui::ClipScope clip(area, rect);
    painter.AddRectFilled(parts.frame.Min, parts.frame.Max, area.style().extreme_bg);
    painter.AddRect(parts.frame.Min, parts.frame.Max, kFrameBorder);
  }
  const bool drawable = usable(ranges.x) && usable(ranges.y);
  const Transform tf{parts.frame, ranges.x, ranges.y};
  if (drawable) {
    {
      const gui::ClipScope clip(area, rect);
      if (config.x.shown) draw_axis(painter, config.x, true, tf, parts.x_axis, text);
      if (config.y.shown) draw_axis(painter, config.y, false, tf, parts.y_axis, text);
    }
    const gui::ClipScope clip(area, parts.frame);
    for (const auto& dots : PlotAccess::dots(ui)) {
      for (const Point& p : dots.points) {
        if (!std::isfinite(p.first) || !std::isfinite(p.second)) continue;
        painter.AddCircleFilled({tf.sx(p.first), tf.sy(p.second)}, dots.radius, dots.colour, 8);
      }
    }
    for (const auto& line : PlotAccess::lines(ui)) draw_line(painter, tf, line.points, line.colour, line.width);
    for (const VLine& line : PlotAccess::vlines(ui)) draw_vline(painter, tf, line);
    // The whole title of a shortened axis title, over its strip.
    const auto title_hover = [&](const Axis& axis, const ImRect& strip, float length) {
      if (!axis.shown || axis.title.empty() || !ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) ||
          !ImGui::IsMouseHoveringRect(strip.Min, strip.Max) || fitted_title(axis.title, length) == axis.title)
        return;
      gui::hover_box(axis.title);
    };
    title_hover(config.y, parts.y_axis, parts.frame.GetHeight());
    title_hover(config.x, parts.x_axis, parts.frame.GetWidth());
    if (r.hovered && !r.dragged && config.hover_label) {
      draw_hover_text(painter, parts.frame, io.MousePos,
                      text, config.hover_label(tf.x_at(io.MousePos.x), tf.y_at(io.MousePos.y)));
    }
  }

  area.memory().insert(config.id, ranges);
  out.x = ranges.x;
  out.y = ranges.y;
  return out;
}

}  // namespace haldora::scope::plot
