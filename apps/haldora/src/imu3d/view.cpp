#include "imu3d/view.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"

namespace haldora::imu3d {
namespace {

namespace wf = editors::winforms;

using Vec = std::array<double, 3>;

Vec rotate_x(const Vec& p, double degrees) {
  const double a = degrees * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
  return {p[0], c * p[1] - s * p[2], s * p[1] + c * p[2]};
}
Vec rotate_z(const Vec& p, double degrees) {
  const double a = degrees * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
  return {c * p[0] - s * p[1], s * p[0] + c * p[1], p[2]};
}

// The camera: about Z by the yaw, then about X by the elevation plus 90.
Vec to_view(const Imu3dViewState& state, const Vec& p) { return rotate_x(rotate_z(p, state.yaw), state.elevation + 90.0); }

ImU32 shaded(const std::array<float, 3>& colour, double shade) {
  const auto channel = [shade](float c) {
    return static_cast<int>(std::clamp(std::clamp(c * shade, 0.0, 1.0) * 255.0, 0.0, 255.0));
  };
  return IM_COL32(channel(colour[0]), channel(colour[1]), channel(colour[2]), 255);
}

void apply_camera_input(gui::DrawArea& area, const ImRect& picture, Imu3dViewState& state) {
  const gui::Response response = gui::interact(area, picture, area.make_id("imu-3d-picture"), gui::Sense::ClickAndDrag);
  if (response.double_clicked) {
    state = Imu3dViewState{};
    return;
  }
  if (response.pressed || response.dragged) {
    const ImVec2 drag = ImGui::GetIO().MouseDelta;
    state.yaw = std::fmod(state.yaw - 0.5 * drag.x, 360.0);
    if (state.yaw < 0.0) state.yaw += 360.0;
    state.elevation = std::clamp(state.elevation - 0.5 * drag.y, -179.0, -1.0);
  }
  const float wheel = ImGui::GetIO().MouseWheel;
  if (response.hovered && wheel != 0.0f) state.zoom = std::clamp((1.0 + 0.1 * wheel) * state.zoom, 0.3, 6.0);
}

}  // namespace

void show_imu_view(gui::DrawArea& area, const ImuViewInput& input) {
  gui::GuiContext& context = area.context();
  const ImRect whole = area.rect();
  const gui::FontId font = wf::form_font(context, wf::FormFontFamily::SegoeUi, 9.0f);
  float top = whole.Min.y + 4.0f;
  const auto line = [&](std::string_view text, ImU32 colour) {
    wf::paint_text_aligned(area, {{whole.Min.x + 6.0f, top}, {whole.Max.x - 6.0f, top + 16.0f}}, text, font, colour,
                           wf::alignment(wf::kAlignStart, wf::kAlignCentre));
    top += 16.0f;
  };
  line(input.live_running ? "Live data is streaming" : "Start Live Data to move the model", wf::rgb(0x000000));
  if (input.load_error) line(std::string("Model not loaded: ") + *input.load_error, wf::rgb(0xB42828));

  const ImRect picture{{whole.Min.x, top + 4.0f}, {whole.Max.x, std::max(whole.Max.y, top + 64.0f)}};
  apply_camera_input(area, picture, input.state);
  ImDrawList& painter = area.painter();
  painter.AddRectFilled(picture.Min, picture.Max, wf::rgb(0xF6F7F9));
  const ImVec2 centre = picture.GetCenter();
  const double f = std::min(picture.GetWidth(), picture.GetHeight()) * 0.44 * input.state.zoom * 9.0;
  const auto project = [&](const Vec& v) {
    const double d = std::max(9.0 - v[2], 0.1);
    return ImVec2(static_cast<float>(centre.x + f * v[0] / d), static_cast<float>(centre.y - f * v[1] / d));
  };
  if (input.mesh != nullptr) {
    const ImuMesh& mesh = *input.mesh;
    const double ground = -1.05 * std::max({0.0, mesh.half_extents[0], mesh.half_extents[1], mesh.half_extents[2]});
    for (int k = -4; k <= 4; ++k) {
      const double t = 0.4 * k;
      painter.AddLine(project(to_view(input.state, {t, -1.6, ground})), project(to_view(input.state, {t, 1.6, ground})),
                      wf::rgb(0xD6DAE0));
      painter.AddLine(project(to_view(input.state, {-1.6, t, ground})), project(to_view(input.state, {1.6, t, ground})),
                      wf::rgb(0xD6DAE0));
    }
    std::vector<Vec> points;
    points.reserve(mesh.positions.size());
    for (const Vec& v : mesh.positions) points.push_back(to_view(input.state, v));
    struct Face {
      double depth;
      std::size_t index;
    };
    std::vector<Face> faces;
    for (std::size_t i = 0; i < mesh.triangles.size(); ++i) {
      const auto& t = mesh.triangles[i];
      if (t[0] >= points.size() || t[1] >= points.size() || t[2] >= points.size()) continue;
      const double depth = std::max(9.0 - points[t[0]][2], 0.1) + std::max(9.0 - points[t[1]][2], 0.1) +
                           std::max(9.0 - points[t[2]][2], 0.1);
      faces.push_back({depth, i});
    }
    std::ranges::stable_sort(faces, [](const Face& a, const Face& b) { return a.depth > b.depth; });
    constexpr Vec kLight = {-0.3522082237986393, 0.5534700659692904, 0.7547319081399414};
    for (const Face& face : faces) {
      const auto& t = mesh.triangles[face.index];
      const Vec& a = points[t[0]];
      const Vec& b = points[t[1]];
      const Vec& c = points[t[2]];
      const Vec u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      const Vec w{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      Vec n{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
      const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      if (length > 0.0) n = {n[0] / length, n[1] / length, n[2] / length};
      if (n[2] < 0.0) n = {-n[0], -n[1], -n[2]};
      const double shade = 0.55 + 0.45 * std::max(0.0, n[0] * kLight[0] + n[1] * kLight[1] + n[2] * kLight[2]);
      const std::array<float, 3> colour = face.index < mesh.colours.size() ? mesh.colours[face.index]
                                                                           : std::array<float, 3>{0.6f, 0.6f, 0.6f};
      painter.AddTriangleFilled(project(a), project(b), project(c), shaded(colour, shade));
    }
  }
  const gui::FontId hint_font = wf::form_font(context, wf::FormFontFamily::SegoeUi, 7.5f);
  wf::paint_text_aligned(area, {{picture.Min.x + 4.0f, picture.Max.y - 20.0f}, {picture.Max.x, picture.Max.y - 4.0f}},
                         i18n::tr("drag: orbit   wheel: zoom   double-click: reset"), hint_font, wf::rgb(0x8C8C8C),
                         wf::alignment(wf::kAlignStart, wf::kAlignEnd));
}

}  // namespace haldora::imu3d
