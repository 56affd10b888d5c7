// The 3D view's navigation cube, face panels, hit tests and label chips.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "haldora/editors/winforms/painting.hpp"
#include "imu3d/viewport/viewport.hpp"

namespace haldora::imu3d::viewport {
namespace {

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The clamp comes before the cast because converting a double outside 0 to 255 to a byte is
// undefined. The fraction is cut off, not rounded, so callers that want rounding do it first.
std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0)); }

// The two axes other than `axis`, in the order that walks a face's corners
// around.
std::pair<int, int> other_axes(int axis) { return {(axis + 1) % 3, (axis + 2) % 3}; }

// A face code's axis index and sign.
std::pair<int, double> axis_of(std::uint8_t face) {
  // The first non-zero component decides, so this relies on a face's axis having just one. A
  // normal of (0, -1, 0) gives {1, -1.0}.
  const Vec3 n = face_axis(face);
  for (int i = 0; i < 3; ++i)
    if (n[i] != 0.0) return {i, n[i] > 0.0 ? 1.0 : -1.0};
  // A zero axis falls back to +X, so callers can always index a Vec3 with the result.
  return {0, 1.0};
}

// The four corners of the face on `axis` (sign `sign`) of a box of
// half-sizes `h`, in order around it.
std::array<Vec3, 4> face_corners(int axis, double sign, const Vec3& h) {
  // Neighbouring corners differ in one sign only, which lets the quad be outlined in sequence and
  // split along corners 0 and 2. Axis 0, sign -1 and half-sizes (1, 2, 3) give (-1, 2, 3), (-1,
  // -2, 3), (-1, -2, -3), (-1, 2, -3). Both signs use the same walk, so opposite faces wind in
  // opposite senses when seen from outside.
  const auto [j, k] = other_axes(axis);
  std::array<Vec3, 4> corners{};
  constexpr std::array<std::pair<double, double>, 4> kAround{{{1, 1}, {-1, 1}, {-1, -1}, {1, -1}}};
  for (std::size_t c = 0; c < 4; ++c) {
    Vec3 p{};
    p[axis] = sign * h[axis];
    p[j] = kAround[c].first * h[j];
    p[k] = kAround[c].second * h[k];
    corners[c] = p;
  }
  return corners;
}

bool quad_contains(const std::array<ImVec2, 4>& q, ImVec2 p) {
  return picking::point_in_quad(p, q[0], q[1], q[2], q[3]);
}

// The first `count` UTF-8 characters of `text`.
std::string_view first_characters(std::string_view text, std::size_t count) {
  // Each step takes one lead byte and then its continuation bytes (10xxxxxx), so the cut never
  // splits a character. One character of "顶部" is 3 bytes. A count past the end returns the whole
  // text.
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

}  // namespace

// Tests the triangles p0 p1 p2 and p0 p2 p3, so the corners must come in order around the quad.
// Points on an edge count as inside.
bool picking::point_in_quad(ImVec2 q, ImVec2 p0, ImVec2 p1, ImVec2 p2, ImVec2 p3) {
  const auto in_triangle = [&q](ImVec2 a, ImVec2 b, ImVec2 c) -> std::optional<bool> {
    const float area = std::abs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
    // A collapsed triangle has to be turned away here: with all three corners on one spot every
    // edge value is zero, and the test below would accept any point. The other triangle can still
    // match.
    if (area < 0.00001f) return std::nullopt;
    // The tolerance grows with the triangle, as the edge values do, and keeps rounding from
    // opening a gap along the shared diagonal. Legs of 100 by 100 give an area value of 10000 and
    // a tolerance of 0.01.
    const float eps = std::max(area * 0.000001f, 0.00001f);
    const auto edge = [&q](ImVec2 from, ImVec2 to) {
      return (q.y - from.y) * (to.x - from.x) - (q.x - from.x) * (to.y - from.y);
    };
    const float e0 = edge(a, b), e1 = edge(b, c), e2 = edge(c, a);
    // All edge values on the same side means inside. Both signs are accepted because projected
    // faces may wind either way.
    return (e0 >= -eps && e1 >= -eps && e2 >= -eps) || (e0 <= eps && e1 <= eps && e2 <= eps);
  };
  if (in_triangle(p0, p1, p2).value_or(false)) return true;
  return in_triangle(p0, p2, p3).value_or(false);
}

// ----- Navigation cube

std::optional<float> cube_size(const ImRect& view) {
  // Below 110 points on the shorter side there is no cube at all. At 110 the formula gives 9.9,
  // raised to 10; the upper limit of 17 is reached from about 189 points.
  const float shorter = std::min(view.GetWidth(), view.GetHeight());
  if (shorter < 110.0f) return std::nullopt;
  return std::clamp(0.09f * shorter, 10.0f, 17.0f);
}

// A unit cube's corner lies at most 1.73 sizes from its centre, so 1.9 sizes plus 6 points keeps
// the cube inside the top right corner however it is turned.
ImVec2 cube_centre(const ImRect& view, float size) {
  return {view.Max.x - 1.9f * size - 6.0f, view.Min.y + 1.9f * size + 6.0f};
}

std::vector<CubeFace> cube_faces(const Mat3& model, ImVec2 centre, float size) {
  std::vector<CubeFace> faces;
  for (std::uint8_t face = 1; face <= 6; ++face) {
    const auto [axis, sign] = axis_of(face);
    // The cube is drawn without perspective, so the z of the turned normal alone tells whether a
    // face looks at the viewer: 1 is head-on, 0 edge-on. The negated comparison also drops NaN.
    const double facing = rotate_vector(model, face_axis(face))[2];
    if (!(facing > 0.001)) continue;
    CubeFace out;
    out.facing = facing;
    out.face = face;
    const auto corners = face_corners(axis, sign, {1, 1, 1});
    for (std::size_t c = 0; c < 4; ++c) {
      const Vec3 p = rotate_vector(model, corners[c]);
      // Depth is simply left out, and y is subtracted because screen y grows downwards.
      out.corners[c] = {static_cast<float>(centre.x + size * p[0]), static_cast<float>(centre.y - size * p[1])};
    }
    faces.push_back(out);
  }
  // The most head-on face comes last and is painted last. Hover results are indices into this
  // sorted order, so the list must not be reordered between the hit test and the drawing.
  std::ranges::stable_sort(faces, [](const CubeFace& a, const CubeFace& b) { return a.facing < b.facing; });
  return faces;
}

std::optional<std::size_t> hovered_cube_face(const std::vector<CubeFace>& faces, ImVec2 pointer) {
  for (std::size_t i = 0; i < faces.size(); ++i)
    if (quad_contains(faces[i].corners, pointer)) return i;
  return std::nullopt;
}

Rgba cube_face_fill(double facing, const std::optional<Rgba>& highlight, bool hovered) {
  // Brightness runs from 226 edge-on to 252 head-on, which shades the faces apart. Blue gets 2
  // more for a slightly cool tone.
  const int level = static_cast<int>(std::clamp(26.0 * facing + 226.0, 0.0, 255.0));
  std::array<double, 3> c{static_cast<double>(level), static_cast<double>(level),
                          static_cast<double>(std::min(level + 2, 255))};
  if (highlight)
    for (int i = 0; i < 3; ++i) c[i] = std::round(c[i] + ((*highlight)[i] - c[i]) * 0.5);
  // Hover is blended over the highlight, so a highlighted face still shows its own colour under
  // the pointer. A plain head-on face goes from (252, 252, 254) to (152, 211, 209).
  if (hovered) {
    constexpr std::array<double, 3> kTeal{29, 160, 153};
    for (int i = 0; i < 3; ++i) c[i] = std::round(c[i] + (kTeal[i] - c[i]) * 0.45);
  }
  return {channel(c[0]), channel(c[1]), channel(c[2]), 255};
}

std::optional<std::string> cube_label(std::string_view name, double facing, float face_width,
                                      const std::function<float(std::string_view)>& width_of) {
  // Strongly tilted faces get no label, because the text is drawn upright and not slanted with the
  // face.
  if (!(facing >= 0.3)) return std::nullopt;
  // The first word ends at a blank or where a bracketed remark begins
  // (half- or full-width): "Top (label)" and "顶部（标签）" both keep the
  // face's name alone.
  std::size_t end = name.find_first_of(" \t\n\r\f\v(");
  // A missing bracket gives npos, the largest value, so the minimum still picks whichever end was
  // found. With neither found the word is the whole name.
  end = std::min(end, name.find("\xEF\xBC\x88"));  // U+FF08
  // A name that starts with a blank or bracket would leave an empty word, which fits any width, so
  // the whole name is kept instead.
  const std::string_view word = end == 0 ? name : name.substr(0, end);
  // Candidates run from longest to shortest and the first to fit within 92% of the face wins.
  for (const std::string_view candidate : {name, word, first_characters(word, 3)})
    if (width_of(candidate) <= 0.92f * face_width) return std::string(candidate);
  return std::nullopt;
}

Rgba cube_label_colour(double facing) {
  // At facing 1 this gives grey 50 and alpha 255. At 0.3 it gives grey 29 and alpha 148, which the
  // division below turns back into 50: the label fades while its colour stays the same.
  const double t = 0.6 * facing + 0.4;
  const int grey = static_cast<int>(std::clamp(50.0 * t + 0.5, 0.0, 255.0));
  const int alpha = static_cast<int>(std::clamp(255.0 * t + 0.5, 0.0, 255.0));
  // The grey is premultiplied by the alpha; the painter takes it straight.
  const int straight = alpha > 0 ? std::min(255, static_cast<int>(std::lround(grey * 255.0 / alpha))) : 0;
  return {static_cast<std::uint8_t>(straight), static_cast<std::uint8_t>(straight),
          static_cast<std::uint8_t>(straight), static_cast<std::uint8_t>(alpha)};
}

CameraTarget look_at_face(const Mat3& shown, std::uint8_t face, double current_yaw) {
  // Uses the attitude without the camera, since the result is itself a camera position. A face
  // turned to (1, 0, 0) gives yaw 270 and pitch -180.
  Vec3 w = rotate_vector(shown, face_axis(face));
  const double length = std::sqrt(dot(w, w));
  if (length != 0.0) w = {w[0] / length, w[1] / length, w[2] / length};
  const double across = std::sqrt(w[0] * w[0] + w[1] * w[1]);
  constexpr double kDegrees = 180.0 / std::numbers::pi;
  CameraTarget target{current_yaw, 0.0};
  // A face pointing straight along z has no heading of its own, so the current yaw is kept and the
  // view does not spin.
  if (across > 0.000001) {
    // fmod keeps the sign of its first argument, so negative results are lifted by 360 to land in
    // 0 to 360.
    double yaw = std::fmod(-std::atan2(w[1], w[0]) * kDegrees - 90.0, 360.0);
    if (yaw < 0.0) yaw += 360.0;
    target.yaw = yaw;
  }
  // The negated length keeps atan2 between -180 and 0, even at zero, where -0.0 with a negative z
  // gives -180. Pitch therefore runs from -90 for a face along +z to -270 along -z.
  target.pitch = std::clamp(std::atan2(-across, w[2]) * kDegrees - 90.0, -270.0, -90.0);
  return target;
}

// ----- Face panels

std::vector<FacePanel> face_panels(const Mat3& model, const Vec3& h, const Projection& projection) {
  // The panels float 0.025 outside the box so that they do not lie in the model's own surface.
  const Vec3 half{h[0] + 0.025, h[1] + 0.025, h[2] + 0.025};
  constexpr Vec3 kEye{0, 0, 9};
  std::vector<FacePanel> panels;
  for (std::uint8_t face = 1; face <= 6; ++face) {
    const auto [axis, sign] = axis_of(face);
    Vec3 centre{};
    centre[axis] = sign * half[axis];
    FacePanel panel;
    panel.face = face;
    panel.centre = rotate_vector(model, centre);
    panel.normal = rotate_vector(model, face_axis(face));
    const Vec3 to_eye{kEye[0] - panel.centre[0], kEye[1] - panel.centre[1], kEye[2] - panel.centre[2]};
    // With perspective the direction to the eye matters, not just the normal's z. A panel 1.025
    // from the middle shows only once its normal's z exceeds about 0.114, as 9 times that must
    // outweigh 1.025.
    if (!(dot(to_eye, panel.normal) > 0.00000001)) continue;
    const auto corners = face_corners(axis, sign, half);
    for (std::size_t c = 0; c < 4; ++c) panel.corners[c] = projection.project(rotate_vector(model, corners[c]));
    panel.depth = panel.centre[2];
    panels.push_back(panel);
  }
  // The eye is on +z, so ascending z puts the farthest panel first and nearer ones are painted
  // over it.
  std::ranges::stable_sort(panels, [](const FacePanel& a, const FacePanel& b) { return a.depth < b.depth; });
  return panels;
}

std::uint8_t pick_panel(const std::vector<FacePanel>& panels, ImVec2 pointer, const Projection& projection,
                        const std::vector<std::uint8_t>& selectable) {
  // The scale is divided by below, so a zero, negative or NaN scale picks nothing.
  if (!(projection.scale > 0.0)) return kNoFace;
  // Undoes the projection: the ray leaves the eye towards the pointer, with z fixed at -1 and y
  // flipped back from screen direction. The eye must be the one face_panels uses.
  const Vec3 ray{(pointer.x - projection.centre.x) / projection.scale,
                 -(pointer.y - projection.centre.y) / projection.scale, -1.0};
  constexpr Vec3 kEye{0, 0, 9};
  const FacePanel* best = nullptr;
  double best_t = 0.0;
  for (const FacePanel& panel : panels) {
    // The screen outline bounds the panel, so the plane intersection below only has to supply the
    // distance.
    if (!quad_contains(panel.corners, pointer)) continue;
    const double denominator = dot(panel.normal, ray);
    if (std::abs(denominator) < 0.000000001) continue;
    const Vec3 offset{panel.centre[0] - kEye[0], panel.centre[1] - kEye[1], panel.centre[2] - kEye[2]};
    // As the ray's z is -1, t is the depth below the eye. A head-on panel at z 1.025 gives -7.975
    // / -1 = 7.975.
    const double t = dot(panel.normal, offset) / denominator;
    if (t <= 0.0) continue;
    if (best == nullptr || t < best_t) {
      best = &panel;
      best_t = t;
    }
  }
  // Selectability is checked after the nearest panel is chosen, so a panel that cannot be selected
  // still blocks one behind it.
  if (best == nullptr || std::ranges::find(selectable, best->face) == selectable.end()) return kNoFace;
  return best->face;
}

// ----- Label chips

ImRect place_chip(const ImRect& view, ImVec2 anchor, ImVec2 size, const std::vector<ImRect>& placed) {
  // Leaves 3 points at each side and 1 above and below, the same offsets at which place_label puts
  // the text.
  const ImVec2 chip_size{size.x + 6.0f, size.y + 2.0f};
  ImRect chip{{anchor.x - chip_size.x / 2.0f, anchor.y - chip_size.y / 2.0f},
              {anchor.x + chip_size.x / 2.0f, anchor.y + chip_size.y / 2.0f}};
  const ImRect inner{{view.Min.x + 2.0f, view.Min.y + 2.0f}, {view.Max.x - 2.0f, view.Max.y - 2.0f}};
  const auto shift = [&chip](float dx, float dy) {
    chip.Min.x += dx;
    chip.Max.x += dx;
    chip.Min.y += dy;
    chip.Max.y += dy;
  };
  // The right and bottom edges are corrected last, so a chip larger than the view ends flush there
  // and sticks out at the left or top.
  if (chip.Min.x < inner.Min.x) shift(inner.Min.x - chip.Min.x, 0.0f);
  if (chip.Max.x > inner.Max.x) shift(inner.Max.x - chip.Max.x, 0.0f);
  if (chip.Min.y < inner.Min.y) shift(0.0f, inner.Min.y - chip.Min.y);
  if (chip.Max.y > inner.Max.y) shift(0.0f, inner.Max.y - chip.Max.y);
  const auto fits = [&inner, &chip](float dy) {
    return chip.Min.y + dy >= inner.Min.y && chip.Max.y + dy <= inner.Max.y && chip.Min.x >= inner.Min.x &&
           chip.Max.x <= inner.Max.x;
  };
  // Moving off one chip can land on another, so the search repeats. The limit of one round per
  // placed chip stops two neighbours from bouncing it for ever; an overlap may then remain in a
  // crowded view.
  for (std::size_t round = 0; round < placed.size(); ++round) {
    const ImRect* hit = nullptr;
    for (const ImRect& other : placed) {
      const ImRect grown{{other.Min.x - 1.0f, other.Min.y - 1.0f}, {other.Max.x + 1.0f, other.Max.y + 1.0f}};
      // The comparisons are strict, so a chip exactly 1 point away counts as clear. The moves
      // below create just that gap.
      if (chip.Min.x < grown.Max.x && chip.Max.x > grown.Min.x && chip.Min.y < grown.Max.y &&
          chip.Max.y > grown.Min.y) {
        hit = &other;
        break;
      }
    }
    if (hit == nullptr) break;
    // With the other chip at 10 to 20 and this one at 15 to 27, down is 6 and up is -18. If both
    // fit, the shorter move wins, here down; a tie goes up.
    const float down = hit->Max.y + 1.0f - chip.Min.y;
    const float up = hit->Min.y - 1.0f - chip.Max.y;
    const bool down_fits = fits(down), up_fits = fits(up);
    float move = 0.0f;
    if (down_fits != up_fits)
      move = down_fits ? down : up;
    else
      move = std::abs(up) <= std::abs(down) ? up : down;
    shift(0.0f, move);
  }
  return chip;
}

// Returns the chip's rectangle so the caller can add it to `placed` for later labels. Without a
// painter it only measures, and without a font the chip shrinks to its padding.
ImRect place_label(ImDrawList* painter, gui::GuiContext& context, const ImRect& view, ImVec2 anchor,
                   std::string_view text, Rgba colour, const std::vector<ImRect>& placed) {
  const gui::ResolvedFont font = editors::winforms::resolve_font(context, gui::FontId{11.0f, {}});
  ImVec2 size{0.0f, 0.0f};
  if (font.font != nullptr) size = font.font->CalcTextSizeA(font.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  const ImRect chip = place_chip(view, anchor, size, placed);
  if (painter != nullptr) {
    painter->AddRectFilled(chip.Min, chip.Max, IM_COL32(kBackground[0], kBackground[1], kBackground[2], 215), 3.0f);
    if (font.font != nullptr && !text.empty())
      painter->AddText(font.font, font.size, {chip.Min.x + 3.0f, chip.Min.y + 1.0f},
                       IM_COL32(colour[0], colour[1], colour[2], colour[3]), text.data(), text.data() + text.size());
  }
  return chip;
}

}  // namespace haldora::imu3d::viewport
