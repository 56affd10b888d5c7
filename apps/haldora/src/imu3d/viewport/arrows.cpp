// The 3D view's axis arrows, the +X tag, the frame-rate average and the
// small toggle buttons of its tool bar.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "imu3d/viewport/viewport.hpp"

namespace haldora::imu3d::viewport {
namespace {

namespace wf = editors::winforms;

// A premultiplied colour as the painter takes it (straight alpha).
ImU32 painted(const Rgba& c) {
  // A clear colour leaves here, since the division below needs a nonzero alpha.
  if (c[3] == 0) return IM_COL32(0, 0, 0, 0);
  const auto unpremultiply = [&c](std::uint8_t v) {
    // The cap is for a channel larger than its alpha, which would come out above 255. With alpha
    // 200, a channel of 100 gives 127.5 and so 128.
    return static_cast<int>(std::min(255L, std::lround(v * 255.0 / c[3])));
  };
  return IM_COL32(unpremultiply(c[0]), unpremultiply(c[1]), unpremultiply(c[2]), c[3]);
}

float length(ImVec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

}  // namespace

// How far from the centre the direction w leaves a box of half extents h turned by `shown`. The
// transpose undoes the turn, and the nearest pair of faces is the exit: for h {1, 0.7, 0.25} and d
// {0.6, 0.8, 0} the distances are 1.67 and 0.875, so 0.875.
double exit_distance(const Mat3& shown, const Vec3& w, const Vec3& h) {
  const Vec3 d = rotate_vector(transpose(shown), w);
  double e = 10.0;
  // A direction parallel to a pair of faces never meets them and is left out, which also avoids
  // dividing by zero. A zero w skips all three and gives 10.
  for (int i = 0; i < 3; ++i)
    if (std::abs(d[i]) > 0.000000001) e = std::min(e, h[i] / std::abs(d[i]));
  return std::min(e, 10.0);
}

ArrowShape arrow_shape(const Mat3& camera, const Projection& projection, const Vec3& w, double a, double b) {
  // The split may not lie past the tip: with a at 1.2 and b at 1.0 both fall on the tip and the
  // whole arrow is dimmed.
  a = std::min(a, b);
  const auto at = [&](double k) { return projection.project(rotate_vector(camera, {w[0] * k, w[1] * k, w[2] * k})); };
  ArrowShape shape;
  shape.origin = at(0.0);
  shape.split = at(a);
  shape.end = at(b);
  // The last tenth of the arrow, as seen on screen, gives the head its direction. At one point or
  // less, as when the arrow points at the viewer, a dot takes the head's place.
  const ImVec2 before = at(0.9 * b);
  const ImVec2 u{shape.end.x - before.x, shape.end.y - before.y};
  const float ul = length(u);
  if (ul > 1.0f) {
    const ImVec2 along{u.x / ul, u.y / ul};
    const ImVec2 across{-along.y, along.x};
    const ImVec2 base{shape.end.x - 9.0f * along.x, shape.end.y - 9.0f * along.y};
    shape.head = {shape.end, ImVec2{base.x + 4.0f * across.x, base.y + 4.0f * across.y},
                  ImVec2{base.x - 4.0f * across.x, base.y - 4.0f * across.y}};
  } else {
    // The head is not filled in on this path, so dot has to be tested before head is read, as
    // draw_arrow does.
    shape.dot = true;
  }
  const ImVec2 r{shape.end.x - shape.origin.x, shape.end.y - shape.origin.y};
  const float rl = length(r);
  // Twelve points beyond the tip, in line with the arrow. One too short on screen to have a
  // direction puts the label up and to the right instead.
  shape.label_anchor = rl > 1.0f ? ImVec2{shape.end.x + 12.0f * r.x / rl, shape.end.y + 12.0f * r.y / rl}
                                 : ImVec2{shape.end.x + 10.0f, shape.end.y - 10.0f};
  return shape;
}

// Alpha is scaled with the other channels because the colour is premultiplied, so the hue stays
// and the opacity falls: {200, 100, 0, 255} becomes {70, 35, 0, 89}, which painted() turns into
// about (201, 100, 0).
Rgba dimmed(const Rgba& colour) {
  Rgba out{};
  for (std::size_t i = 0; i < 4; ++i)
    out[i] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(colour[i] * 0.35 + 0.5), 0, 255));
  return out;
}

void draw_segment(ImDrawList& painter, ImVec2 from, ImVec2 to, float width, Rgba colour, LineStyle style) {
  const ImU32 c = painted(colour);
  if (style == LineStyle::Solid) {
    painter.AddLine(from, to, c, width);
    return;
  }
  const float on = style == LineStyle::Dashed ? 6.0f : 2.0f;
  const float off = style == LineStyle::Dashed ? 4.0f : 3.0f;
  const ImVec2 d{to.x - from.x, to.y - from.y};
  const float total = length(d);
  if (total <= 0.0f) return;
  const ImVec2 unit{d.x / total, d.y / total};
  // The last dash is cut at the end point: a dashed segment of 25 points gets 0 to 6, 10 to 16 and
  // 20 to 25. The pattern starts afresh at `from`, so in an arrow it restarts at the split.
  for (float s = 0.0f; s < total; s += on + off) {
    const float e = std::min(s + on, total);
    painter.AddLine({from.x + unit.x * s, from.y + unit.y * s}, {from.x + unit.x * e, from.y + unit.y * e}, c, width);
  }
}

void draw_arrow(ImDrawList& painter, const Mat3& camera, const ImRect& view, double zoom, const Vec3& w, double a,
                double b, Rgba colour, LineStyle style, std::string_view label, std::vector<QueuedLabel>& queue) {
  const ArrowShape shape = arrow_shape(camera, projection(view, zoom), w, a, b);
  draw_segment(painter, shape.origin, shape.split, 1.5f, dimmed(colour), style);
  draw_segment(painter, shape.split, shape.end, 2.0f, colour, style);
  if (shape.dot)
    painter.AddCircleFilled(shape.end, 3.0f, painted(colour));
  else
    painter.AddTriangleFilled(shape.head[0], shape.head[1], shape.head[2], painted(colour));
  // The text is only queued here, as a copy, so the view passed in need not outlive the call.
  if (!label.empty()) queue.push_back({std::string(label), shape.label_anchor, colour});
}

// The face whose axis has the largest dot product with d. The length of d scales all six products
// alike, so it need not be a unit vector, but a zero d has no direction and gives no face.
std::optional<std::uint8_t> x_tag_face(const Vec3& d) {
  if (std::abs(d[0]) < 1e-12 && std::abs(d[1]) < 1e-12 && std::abs(d[2]) < 1e-12) return std::nullopt;
  std::uint8_t best = 1;
  double best_dot = -1e300;
  for (std::uint8_t face = 1; face <= 6; ++face) {
    const Vec3 n = face_axis(face);
    const double dot = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
    // With >= a tie goes to the higher face number.
    if (dot >= best_dot) {
      best = face;
      best_dot = dot;
    }
  }
  return best;
}

std::string x_tag_text(std::string_view face_name) {
  const bool chinese = i18n::current_language() == i18n::UiLanguage::Chinese;
  return (chinese ? std::string("+X 指向") : std::string("+X out of ")) + std::string(face_name);
}

ImVec2 x_tag_anchor(const ImRect& view) {
  const float y = view.GetHeight() > 48.0f ? view.Max.y - 16.0f : view.Max.y;
  return {view.Min.x + 4.0f, y - 8.0f};
}

// Moves a tenth of the way to this frame's rate: 60 after a 50 ms frame (20 fps) becomes 56. The
// floor on the time avoids dividing by zero and limits one frame's rate to 10000.
float average_fps(float fps, double frame_seconds) {
  return fps + (static_cast<float>(1.0 / std::max(frame_seconds, 0.0001)) - fps) * 0.1f;
}

gui::Response toolbar_toggle(gui::DrawArea& area, std::uint8_t& flag, bool enabled, std::uint8_t icon,
                             std::string_view hover_text) {
  const ImVec2 at = area.cursor();
  const ImRect button{at, {at.x + 22.0f, at.y + 20.0f}};
  area.set_cursor({button.Max.x, at.y});
  const bool live = enabled && area.enabled();
  // The icon number tells the toggles' ids apart. A disabled button still senses hovering, for the
  // response its tooltip is given.
  gui::Response response = gui::interact(area, button, area.make_id("imu3d-toggle", icon),
                                         live ? gui::Sense::Click : gui::Sense::Hover);
  if (!live) {
    response.clicked = false;
    response.pressed = false;
  }
  if (live && response.clicked) {
    flag = flag != 0 ? 0 : 1;
    response.changed = true;
  }
  ImDrawList& painter = area.painter();
  // Read after the click is handled, so the button shows its new state in the same frame.
  const bool on = flag != 0;
  if (on && live) {
    painter.AddRectFilled(button.Min, button.Max, IM_COL32(212, 240, 238, 255), 2.0f);
    painter.AddRect(button.Min, button.Max, IM_COL32(29, 160, 153, 255), 2.0f, 0, 1.0f);
  } else if (on && !live) {
    // A disabled toggle draws no background, whatever its flag.
  } else if (response.hovered && live) {
    painter.AddRectFilled(button.Min, button.Max, IM_COL32(232, 234, 238, 255), 2.0f);
    painter.AddRect(button.Min, button.Max, IM_COL32(198, 202, 208, 255), 2.0f, 0, 1.0f);
  }
  const ImRect icon_area{{button.Min.x + 5.0f, button.Min.y + 4.0f}, {button.Max.x - 5.0f, button.Max.y - 4.0f}};
  const ImVec2 q = icon_area.GetCenter();
  const float r = icon_area.GetHeight() / 2.0f;
  const ImU32 ink = !live ? IM_COL32(185, 185, 185, 255) : on ? IM_COL32(18, 122, 116, 255) : IM_COL32(80, 80, 80, 255);
  constexpr float kStroke = 1.2f;
  switch (icon) {
    case 0:
      for (const ImVec2 v : {ImVec2{0.0f, 1.0f}, ImVec2{0.866f, 0.5f}, ImVec2{-0.866f, 0.5f}})
        painter.AddLine({q.x - r * v.x, q.y - r * v.y}, {q.x + r * v.x, q.y + r * v.y}, ink, kStroke);
      painter.AddCircleFilled(q, 1.3f, ink);
      break;
    case 1: {
      const ImRect square{{q.x - r, q.y - r}, {q.x + r, q.y + r}};
      painter.AddRect(square.Min, square.Max, ink, 0.0f, 0, kStroke);
      for (const float k : {1.0f / 3.0f, 2.0f / 3.0f}) {
        const float x = square.Min.x + k * 2.0f * r, y = square.Min.y + k * 2.0f * r;
        painter.AddLine({x, square.Min.y}, {x, square.Max.y}, ink, kStroke);
        painter.AddLine({square.Min.x, y}, {square.Max.x, y}, ink, kStroke);
      }
      break;
    }
    case 2: {
      std::array<ImVec2, 6> hexagon{};
      for (int i = 0; i < 6; ++i) {
        // Screen y grows downward, so the corners run clockwise from the top in steps of 60
        // degrees: corner 2, at 30 degrees, is the lower right one.
        const float angle = static_cast<float>(-std::numbers::pi / 2.0 + i * std::numbers::pi / 3.0);
        hexagon[static_cast<std::size_t>(i)] = {q.x + r * std::cos(angle), q.y + r * std::sin(angle)};
      }
      painter.AddPolyline(hexagon.data(), 6, ink, ImDrawFlags_Closed, kStroke);
      // From the centre to the top, lower-left and lower-right corners.
      for (const std::size_t corner : {0u, 4u, 2u}) painter.AddLine(q, hexagon[corner], ink, kStroke);
      break;
    }
    case 3: {
      const gui::ResolvedFont font = wf::resolve_font(area.context(), gui::FontId{10.0f, {}});
      if (font.font != nullptr) {
        const ImVec2 size = font.font->CalcTextSizeA(font.size, FLT_MAX, 0.0f, "+X");
        painter.AddText(font.font, font.size, {q.x - size.x / 2.0f, q.y - size.y / 2.0f}, ink, "+X");
      }
      break;
    }
    case 4: {
      const ImVec2 from{q.x - 0.6f * r, q.y + 0.7f * r};
      const auto dashed = [&](ImVec2 to) {
        const ImVec2 d{to.x - from.x, to.y - from.y};
        const float total = length(d);
        if (total <= 0.0f) return;
        for (float s = 0.0f; s < total; s += 3.0f) {
          const float e = std::min(s + 1.6f, total);
          painter.AddLine({from.x + d.x * s / total, from.y + d.y * s / total},
                          {from.x + d.x * e / total, from.y + d.y * e / total}, ink, kStroke);
        }
      };
      dashed({icon_area.Max.x, from.y});
      dashed({from.x, icon_area.Min.y});
      dashed({from.x + 1.1f * r, from.y - 1.1f * r});
      break;
    }
    default: break;
  }
  if (!hover_text.empty()) wf::hover_tooltip(response, hover_text);
  return response;
}

}  // namespace haldora::imu3d::viewport
