#include "imu3d/view.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "imu3d/viewport/viewport.hpp"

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
    // The same sort and shading as the wizard's view; this window keeps
    // its own colour rounding.
    const viewport::Projection projection{centre, f};
    const viewport::Mat3 rotation = viewport::camera_rotation(input.state.yaw, input.state.elevation);
    for (const viewport::LitTriangle& t : viewport::lit_triangles(mesh, rotation, projection)) {
      const std::array<float, 3> colour =
          t.index < mesh.colours.size() ? mesh.colours[t.index] : std::array<float, 3>{0.6f, 0.6f, 0.6f};
      painter.AddTriangleFilled(t.points[0], t.points[1], t.points[2], shaded(colour, t.shade));
    }
  }
  const gui::FontId hint_font = wf::form_font(context, wf::FormFontFamily::SegoeUi, 7.5f);
  wf::paint_text_aligned(area, {{picture.Min.x + 4.0f, picture.Max.y - 20.0f}, {picture.Max.x, picture.Max.y - 4.0f}},
                         i18n::tr("drag: orbit   wheel: zoom   double-click: reset"), hint_font, wf::rgb(0x8C8C8C),
                         wf::alignment(wf::kAlignStart, wf::kAlignEnd));
}

}  // namespace haldora::imu3d
