/*
 * Draws one frame of the IMU view and handles its mouse input. Live channel values become an
 * attitude, which supplies both the text lines and the model's rotation. Orbit and zoom live in
 * the caller's Imu3dViewState and carry over between frames. Input is applied before the camera
 * and projection are computed, so a drag shows in the same frame.
 */
#include "imu3d/view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "imu3d/viewport/viewport.hpp"

namespace haldora::imu3d {
namespace {

namespace wf = editors::winforms;
namespace vp = viewport;

// One notch of the wheel scrolls this many points.
constexpr float kWheelPoints = 50.0f;

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values, which a plain char can hold for non-ASCII text,
  // hence the cast to unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Keeps the earliest value, so a later channel matching the same slot is ignored.
void first(std::optional<double>& slot, double value) {
  if (!slot) slot = value;
}

}  // namespace

// Matches by parts of the name, ignoring case. "Accel X " fills slot 0 through its last non-blank
// letter, while "Orientation Pitch Offset" is passed over.
AttitudeChannels find_attitude_channels(std::span<const std::pair<std::string, double>> values) {
  AttitudeChannels found;
  for (const auto& [name, value] : values) {
    // Skipped before it can claim a slot, so a later channel with a finite value can still fill
    // it.
    if (!std::isfinite(value)) continue;
    const std::string n = lower(name);
    if (contains(n, "accel")) {
      const std::size_t end = n.find_last_not_of(" \t\r\n\f\v");
      if (end == std::string::npos) continue;
      const char last = n[end];
      if (last >= 'x' && last <= 'z') first(found.accel[static_cast<std::size_t>(last - 'x')], value);
    } else if (contains(n, "orient") && !contains(n, "offset")) {
      if (contains(n, "pitch")) first(found.pitch, value);
      else if (contains(n, "roll")) first(found.roll, value);
    }
  }
  return found;
}

// Prefers the accelerometer and falls back to the orientation channels when an axis is missing or
// all three read zero. For model 0 a reading of (0, 1, 0) is turned to (1, 0, 0), which gives a
// pitch of 90.
LiveAttitude live_attitude(const AttitudeChannels& channels, std::uint8_t logger_model) {
  LiveAttitude out;
  if (channels.accel[0] && channels.accel[1] && channels.accel[2]) {
    const double x = *channels.accel[0], y = *channels.accel[1], z = *channels.accel[2];
    // The ZOD's sensor sits a quarter turn about Z from its housing.
    out.accel = logger_model == 0 ? std::array<double, 3>{y, -x, z} : std::array<double, 3>{x, y, z};
    const auto& [ax, ay, az] = out.accel;
    // With all axes at zero atan2 would return 0 and show a level logger that nobody measured.
    if (ax != 0.0 || ay != 0.0 || az != 0.0) {
      out.source = AttitudeSource::Accelerometer;
      // The hypot is never negative, so pitch stays within -90 to 90 while roll covers the full
      // turn. A reading of (0.5, 0, 0.866) gives pitch 30 and roll 0.
      out.pitch = std::atan2(ax, std::hypot(ay, az)) * 180.0 / std::numbers::pi;
      out.roll = std::atan2(ay, az) * 180.0 / std::numbers::pi;
      return out;
    }
    out.accel = {};
  }
  // Both angles are needed; with only one the source stays None.
  if (channels.pitch && channels.roll) {
    out.source = AttitudeSource::Orientation;
    out.pitch = *channels.pitch;
    out.roll = *channels.roll;
  }
  return out;
}

// These codes are not MeshKey values: 0 is the ZOD here, but kKolven2Mesh among the mesh keys.
std::string logger_model_name(std::uint8_t logger_model) {
  switch (logger_model) {
    case 0: return "KOLVEN ZOD";
    case 1: return "KOLVEN 2 / IMU";
    case 2: return "KOLVEN Zoz";
    case 255: return "No logger connected";
    default: return "KOLVEN (model unknown)";
  }
}

std::pair<std::string, std::string> attitude_lines(const LiveAttitude& attitude, std::uint8_t logger_model,
                                                   bool live_running) {
  std::string head, detail;
  switch (attitude.source) {
    case AttitudeSource::Accelerometer:
      head = fmt::format("Pitch {:.1f} °    Roll {:.1f} °", attitude.pitch, attitude.roll);
      detail = fmt::format("Accel X {:.3f} g   Y {:.3f} g   Z {:.3f} g", attitude.accel[0], attitude.accel[1],
                           attitude.accel[2]);
      break;
    case AttitudeSource::Orientation:
      head = fmt::format("Pitch {:.1f} °    Roll {:.1f} °", attitude.pitch, attitude.roll);
      detail = "From Orientation PITCH / ROLL";
      break;
    case AttitudeSource::None:
      if (live_running) {
        head = "No accelerometer or orientation channels in the live data";
        detail = "Route the IMU Accelerometer to USB in the configuration";
      } else {
        head = "Start Live Data to move the model";
      }
      break;
  }
  std::string second = logger_model_name(logger_model);
  // The detail is empty only when there is no attitude and live data is stopped; the model name
  // then stands alone, without the dot.
  if (!detail.empty()) second += "  ·  " + detail;
  return {head, second};
}

void apply_orbit(Imu3dViewState& state, const OrbitInput& input) {
  if (input.dragged) {
    // Half a degree per point of drag. fmod keeps the sign, so yaw 10 with a drag of 40 gives -10,
    // which the next step lifts to 350.
    state.yaw = std::fmod(state.yaw - 0.5 * input.drag.x, 360.0);
    if (state.yaw < 0.0) state.yaw += 360.0;
    state.yaw_set = true;
    state.elevation = std::clamp(state.elevation - 0.5 * input.drag.y, -179.0, -1.0);
  }
  // Comes after the drag so that the reset wins when one frame brings both.
  if (input.double_clicked) {
    state.yaw_set = true;
    state.yaw = kDefaultYaw;
    state.elevation = kDefaultElevation;
    state.zoom = kDefaultZoom;
  }
  // One wheel notch is 50 points, a factor of 1.1 up or 0.9 down. The clamp also catches a large
  // downward scroll that would make the factor negative.
  if (input.hovered && input.scroll != 0.0f)
    state.zoom = std::clamp((1.0 + 0.002 * input.scroll) * state.zoom, 0.3, 6.0);
}

void show_imu_view(gui::DrawArea& area, const ImuViewInput& input) {
  gui::GuiContext& context = area.context();
  Imu3dViewState& state = input.state;
  if (!state.yaw_set) {
    state.yaw = kDefaultYaw;
    state.yaw_set = true;
  }
  const ImRect whole = area.rect();
  const gui::FontId font = wf::form_font(context, wf::FormFontFamily::SegoeUi, 9.0f);
  float top = whole.Min.y + 4.0f;
  const auto line = [&](std::string_view text, ImU32 colour) {
    wf::paint_text_aligned(area, {{whole.Min.x + 6.0f, top}, {whole.Max.x - 6.0f, top + 16.0f}}, text, font, colour,
                           wf::alignment(wf::kAlignStart, wf::kAlignCentre));
    // Each line pushes the picture down by 16, so it starts 40 below the top, or 56 when a load
    // error is shown.
    top += 16.0f;
  };
  const LiveAttitude attitude = live_attitude(find_attitude_channels(input.values), input.logger_model);
  const auto [head, second] = attitude_lines(attitude, input.logger_model, input.live_running);
  line(head, ImGui::GetColorU32(ImGuiCol_Text));
  line(second, wf::rgb(0x606060));
  if (input.load_error)
    line(i18n::current_language() == i18n::UiLanguage::Chinese ? "模型未加载：" + *input.load_error
                                                              : "Model not loaded: " + *input.load_error,
         wf::rgb(0xB42828));

  // The picture: at least 60 × 60 below the lines.
  const ImRect picture{{whole.Min.x, top + 4.0f},
                       {std::max(whole.Max.x, whole.Min.x + 60.0f), std::max(whole.Max.y, top + 64.0f)}};
  const gui::Response response = gui::interact(area, picture, area.make_id("imu-3d-picture"), gui::Sense::ClickAndDrag);
  const ImGuiIO& io = ImGui::GetIO();
  // The frame of the press counts as a drag too, so mouse movement in that frame is not lost.
  apply_orbit(state, {response.pressed || response.dragged, io.MouseDelta,
                      response.double_clicked && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left), response.hovered,
                      io.MouseWheel * kWheelPoints});

  ImDrawList& painter = area.painter();
  painter.AddRectFilled(picture.Min, picture.Max, wf::rgb(0xF6F7F9));
  const vp::Projection projection = vp::projection(picture, state.zoom);
  const vp::Mat3 camera = vp::camera_rotation(state.yaw, state.elevation);
  // Without a mesh the background and the hint are still drawn.
  if (input.mesh != nullptr) {
    const ImuMesh& mesh = *input.mesh;
    const auto& h = mesh.half_extents;
    // A normalised mesh has a largest half extent of 1, which puts the grid at -1.05. It takes the
    // camera rotation alone and so stays level while the model tilts.
    vp::draw_cpu_grid(painter, camera, projection, -1.05 * std::max({0.0, h[0], h[1], h[2]}));
    const vp::Mat3 model = vp::multiply(camera, vp::simulation_attitude({attitude.pitch, attitude.roll, {}}));
    vp::draw_cpu_model(painter, mesh, model, projection, state.drawing, vp::truncated_colour);
    // The logger's own axes.
    const gui::ResolvedFont letters = wf::resolve_font(context, gui::FontId{12.0f, {}});
    const ImVec2 origin = projection.project(vp::rotate_vector(model, {0, 0, 0}));
    // The extra 0.35 carries each tip beyond the body. Painted after the model, the axes lie over
    // it and are not hidden by its faces.
    const std::array<std::pair<vp::Vec3, ImU32>, 3> axes{{{{h[0] + 0.35, 0, 0}, wf::rgb(0xE64646)},
                                                          {{0, h[1] + 0.35, 0}, wf::rgb(0x28AA50)},
                                                          {{0, 0, h[2] + 0.35}, wf::rgb(0x3C78DC)}}};
    for (std::size_t i = 0; i < axes.size(); ++i) {
      const ImVec2 tip = projection.project(vp::rotate_vector(model, axes[i].first));
      painter.AddLine(origin, tip, axes[i].second, 2.0f);
      // Without a font the axis line is kept and only its letter is dropped.
      if (letters.font == nullptr) continue;
      // The order of the axes array must stay X, Y, Z, because the letter comes from the index.
      const char text[2] = {static_cast<char>('X' + i), '\0'};
      const ImVec2 size = letters.font->CalcTextSizeA(letters.size, FLT_MAX, 0.0f, text, text + 1);
      painter.AddText(letters.font, letters.size, {tip.x - size.x / 2.0f, tip.y - size.y / 2.0f}, axes[i].second,
                      text, text + 1);
    }
  }
  const gui::FontId hint_font = wf::form_font(context, wf::FormFontFamily::SegoeUi, 7.5f);
  wf::paint_text_aligned(area, {{picture.Min.x + 4.0f, picture.Max.y - 20.0f}, {picture.Max.x, picture.Max.y - 4.0f}},
                         i18n::tr("drag: orbit   wheel: zoom   double-click: reset"), hint_font, wf::rgb(0x8C8C8C),
                         wf::alignment(wf::kAlignStart, wf::kAlignEnd));
}

}  // namespace haldora::imu3d
