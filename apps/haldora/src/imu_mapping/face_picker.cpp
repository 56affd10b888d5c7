// The picture of the logger in the IMU Mapping pane: the 3D view's toggles,
// for a project the picker's mode and what the next click chooses, the
// housing turned the way the accelerometer or the chosen mounting puts it,
// and below it the chosen faces, the accelerometer and the tilt.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora/imu3d/face_name.hpp"
#include "haldora_services/imu/maths.hpp"
#include "imu_mapping/measure.hpp"
#include "imu_mapping/view.hpp"
#include "imu_mapping/widgets.hpp"

namespace haldora::imu_mapping::view::face_picker {
namespace {

namespace wf = editors::winforms;
namespace vp = imu3d::viewport;
namespace maths = haldora_services::imu::maths;
using i18n::tr;
using Vec3 = maths::Vec3;

// Builds one frame of the pane from the session: picker_scene turns the session into an attitude,
// clickable faces, highlights and arrows, the viewport draws them, and apply_face_click writes a
// clicked face back. The scene is computed once per frame, before the header buttons run, so a
// button pressed there changes the picture on the next frame. header_of decides which rows appear,
// and both the viewport height and the click handling depend on it.
constexpr vp::Rgba kForwardColour{0x1D, 0xA0, 0x99, 255};
constexpr vp::Rgba kUpColour{0xF0, 0x96, 0x28, 255};
constexpr vp::Rgba kTagColour{0x5A, 0x5A, 0x5A, 255};

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec3& v) { return std::sqrt(dot(v, v)); }
Vec3 scaled(const Vec3& v, double s) { return {v[0] * s, v[1] * s, v[2] * s}; }
Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

bool is_face(std::uint8_t face) { return face >= 1 && face <= 6; }
// Also guards face_axis against numbers outside 1 to 6. The same face twice, or two opposite ones,
// gives a product of magnitude 1 and fails; their cross product would be zero and could not serve
// as a third axis.
bool at_right_angles(std::uint8_t a, std::uint8_t b) {
  return is_face(a) && is_face(b) && std::abs(dot(vp::face_axis(a), vp::face_axis(b))) <= 0.5;
}

// True while a logger without valid faces is to be drawn from its accelerometer alone. The check
// for an empty window is what lets picker_scene call back() on it.
bool gravity_picture(const ImuMappingSession& session) {
  return session.target == ImuMappingTarget::Logger && !session.logger_faces_valid && !session.sample_window.empty() &&
         (session.step_marker == kMarkerStart || session.step_marker == kMarkerMeasured);
}

// A button that shows whether it is the chosen one of its row.
bool selectable(gui::DrawArea& area, std::string_view text, bool selected) {
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  const std::string_view shown = tr(text);
  const float width = wf::one_line_width(area.context(), shown, font) + 12.0f;
  const ImRect rect = take_place(area, {width, 20.0f});
  // The id is built from the untranslated text, not from the one shown.
  const gui::Response response = gui::interact(area, rect, wf::rect_id(area, text, rect), gui::Sense::Click);
  if (selected) {
    wf::fill_rect(area, rect, IM_COL32(212, 240, 238, 255), 2.0f);
    wf::stroke_rect(area, rect, IM_COL32(29, 160, 153, 255), 2.0f);
  } else if (response.hovered && area.enabled()) {
    wf::fill_rect(area, rect, IM_COL32(232, 234, 238, 255), 2.0f);
  }
  wf::paint_text_aligned(area, rect, shown, font, IM_COL32(0, 0, 0, 255),
                         wf::alignment(wf::kAlignCentre, wf::kAlignCentre));
  note({DrawnItem::Kind::Button, std::string(shown), IM_COL32(0, 0, 0, 255), area.enabled(), selected, {}, rect});
  // A click counts only while the area is enabled; the button is drawn and noted either way.
  return response.clicked && area.enabled();
}

// One of the view's option toggles, noted with its hover text.
void toggle(gui::DrawArea& area, std::uint8_t& flag, bool enabled, std::uint8_t icon, std::string_view hover) {
  // Kept from before the toggle is drawn, because the noted rectangle and the row's height both
  // start here, while the next x comes from the cursor the toggle leaves behind.
  const ImVec2 at = area.cursor();
  const std::string_view shown = tr(hover);
  vp::toolbar_toggle(area, flag, enabled, icon, shown);
  note({DrawnItem::Kind::Check, std::string(shown), 0, enabled, flag != 0, std::string(shown),
        ImRect{at, {at.x + 22.0f, at.y + 20.0f}}});
  area.set_cursor({area.cursor().x + 2.0f, at.y});
}

void option_row(ImuMappingSession& session, gui::DrawArea& area, std::uint8_t model) {
  vp::ImuViewState& state = session.viewport;
  const bool logger = session.target == ImuMappingTarget::Logger;
  const ImVec2 start = area.cursor();
  // Only a logger can be frozen, so switching to another target also drops a freeze that was left
  // on.
  if (!logger) state.freeze = 0;
  // Taken before the toggle can flip the flag, so that the attitude is stored only on the change
  // from off to on. Storing it in each frozen frame would let the picture go on moving.
  const std::uint8_t was_frozen = state.freeze;
  toggle(area, state.freeze, logger, 0, "Freeze: hold the logger's attitude (the camera still moves)");
  // The attitude shown at the moment of freezing is the one kept.
  if (was_frozen == 0 && state.freeze != 0) state.frozen_attitude = state.smoothed.value_or(state.attitude);
  toggle(area, state.show_grid, true, 1, "Grid: show the ground grid");
  toggle(area, state.show_nav_cube, true, 2, "Nav cube: click a face to look at it");
  toggle(area, state.show_x_tag, true, 3, "+X tag: name the face the logger's +X points out of");
  toggle(area, state.show_ublox, model == 0, 4,
         model == 0 ? "u-blox triad: the ZOD's u-blox axes, dotted" : "u-blox triad: KOLVEN ZOD only");
  area.set_cursor({start.x, start.y + 22.0f});
}

void header_rows(ImuMappingSession& session, gui::DrawArea& area, Header header) {
  if (header == Header::None) return;
  {
    Row row(area, 2.0f);
    if (selectable(area, "Choose faces", session.picker_mode == 0)) session.picker_mode = 0;
    row.next();
    if (selectable(area, "Preview mounting", session.picker_mode == 1)) session.picker_mode = 1;
  }
  space(area, 4.0f);
  if (header != Header::ChooseFaces) return;
  {
    Row row(area, 2.0f);
    if (selectable(area, "Forward face", !session.pick_up_face)) session.pick_up_face = false;
    row.next();
    if (selectable(area, "Up face", session.pick_up_face)) session.pick_up_face = true;
  }
  space(area, 2.0f);
  label(area, tr("Click a face"), kDarkGrey, tr("Click a panel around the logger. Drag to see another side."));
}

void reading_rows(const ImuMappingSession& session, gui::DrawArea& area) {
  if (const auto mean = recent_accel(session)) {
    Row row(area, 4.0f);
    label(area, "Accel (g)");
    const std::array<std::string_view, 3> names{"X", "Y", "Z"};
    for (std::size_t i = 0; i < 3; ++i) {
      row.next();
      value_row(area, names[i], fmt::format("{:+.2f}", (*mean)[i]));
    }
    row.next();
    // At rest this reads close to 1.00, whichever way the logger lies.
    value_row(area, "|a|", fmt::format("{:.2f}", norm(*mean)));
  }
  if (const auto tilt = measure::current_tilt(session)) {
    Row row(area, 4.0f);
    value_row(area, "Pitch", fmt::format("{:+.1f}°", tilt->first));
    row.next();
    value_row(area, "Roll", fmt::format("{:+.1f}°", tilt->second));
    row.next();
    area.set_cursor({area.cursor().x + 2.0f, area.cursor().y});
    // Both angles must come from the logger; with just one of them the row is still marked as from
    // the accelerometer.
    const bool own = session.orientation.pitch.has_value() && session.orientation.roll.has_value();
    label(area, own ? "logger" : "from accel", IM_COL32(0x6D, 0x6D, 0x6D, 0xFF));
  }
}

}  // namespace

// A project that has poses gets no header, since its clicks then choose among candidates instead
// of setting the faces directly.
Header header_of(const ImuMappingSession& session) {
  if (session.target != ImuMappingTarget::Project || !session.poses.empty()) return Header::None;
  return session.picker_mode == 0 ? Header::ChooseFaces : Header::Preview;
}

float viewport_height(float height, Header header) {
  // The 24 is the first button row's 20 plus 4 of space. With a height of 300, ChooseFaces leaves
  // 300 - 70 - 58 = 172. Below 238 the floor of 110 takes over, and the pane then needs more than
  // the height it was given.
  const float h = header == Header::ChooseFaces ? 58.0f : header == Header::Preview ? 24.0f : 0.0f;
  return std::max(height - 70.0f - h, 110.0f);
}

// Builds the attitude as forward, left and up directions in housing coordinates. Gravity fixes
// only up, so the heading comes from the chosen candidate or, failing that, from a housing axis.
vp::Mat3 gravity_attitude(const Vec3& up, std::uint8_t chosen_candidate) {
  const double length = norm(up);
  // A reading of zero has no direction, and dividing by its length would fill the matrix with
  // non-finite numbers.
  if (length <= 1e-9) return vp::kIdentity;
  const Vec3 u = scaled(up, 1.0 / length);
  std::optional<Vec3> reference;
  if (is_face(chosen_candidate)) {
    const Vec3 a = vp::face_axis(chosen_candidate);
    // 0.866 is the cosine of 30 degrees: a candidate closer than that to the vertical gives a poor
    // heading and is passed over for the fallback below.
    if (std::abs(dot(a, u)) <= 0.8660254037844387 && norm(minus(a, scaled(u, dot(a, u)))) > 1e-9) reference = a;
  }
  if (!reference) {
    // X serves unless up lies nearly along it, then Y. A unit vector cannot have both components
    // at 0.9 or more, as 0.81 + 0.81 exceeds 1, so the last branch is reached with NaN input.
    if (std::abs(u[0]) < 0.9) reference = Vec3{1, 0, 0};
    else if (std::abs(u[1]) < 0.9) reference = Vec3{0, 1, 0};
    else return vp::kIdentity;
  }
  const Vec3 r = *reference;
  // Takes the vertical part out of the reference so that forward is level. With r = (1, 0, 0) and
  // u = (0.6, 0, 0.8) the product is 0.6, f0 is (0.64, 0, -0.48) with length 0.8, and f becomes
  // (0.8, 0, -0.6).
  const Vec3 f0 = minus(r, scaled(u, dot(r, u)));
  const double fl = norm(f0);
  if (fl <= 1e-9) return vp::kIdentity;
  const Vec3 f = scaled(f0, 1.0 / fl);
  return {f, cross(u, f), u};
}

vp::Mat3 mounting_attitude(const ImuConfiguration& record, const VehicleAxes& axes) {
  const auto forward = static_cast<std::uint8_t>(record.forward_axis), up = static_cast<std::uint8_t>(record.up_axis);
  // Unset, equal or opposite faces define no frame, so the housing is shown unturned.
  if (!at_right_angles(forward, up)) return vp::kIdentity;
  const Vec3 f = vp::face_axis(forward), u = vp::face_axis(up);
  vp::Mat3 m{f, cross(u, f), u};
  if (record.use_manual_offset) {
    // Matrix products do not commute: yaw, pitch, roll must keep this order, and the turn must
    // stay on the left of the face matrix. Roll enters with its sign reversed.
    const vp::Mat3 turn = vp::multiply(vp::multiply(vp::rot_z(record.yaw_manual_offset), vp::rot_y(record.pitch_manual_offset)),
                                       vp::rot_x(-static_cast<double>(record.roll_manual_offset)));
    m = vp::multiply(turn, m);
  }
  const maths::MountingAxes a = maths::mounting_axes(axes.x, axes.y);
  return vp::multiply(vp::transpose(a.rows), m);
}

std::optional<Vec3> recent_accel(const ImuMappingSession& session) {
  // Averages the last 8 samples at most. Capping the count at the window's size keeps the iterator
  // below in range, and the division uses the real count, so 3 samples are divided by 3.
  const std::size_t count = std::min<std::size_t>(session.sample_window.size(), 8);
  if (count == 0) return std::nullopt;
  Vec3 sum{0, 0, 0};
  for (auto it = session.sample_window.end() - static_cast<std::ptrdiff_t>(count); it != session.sample_window.end(); ++it)
    for (int i = 0; i < 3; ++i) sum[i] += it->accel[i];
  return scaled(sum, 1.0 / static_cast<double>(count));
}

PickerScene picker_scene(const ImuMappingSession& session, std::uint8_t model) {
  PickerScene out;
  out.header = header_of(session);
  vp::FacePickerScene& scene = out.scene;
  scene.model = model;
  const bool gravity = gravity_picture(session);
  const auto forward = static_cast<std::uint8_t>(session.mounting.forward_axis);
  const auto up = static_cast<std::uint8_t>(session.mounting.up_axis);

  // The attitude.
  if (out.header == Header::ChooseFaces) {
    // The housing keeps still while faces are chosen; otherwise each click would turn it under the
    // pointer.
    scene.attitude = vp::kIdentity;
  } else if (gravity) {
    const std::optional<ImuConfiguration> mounting =
        session.configuration ? session.configuration->imu : std::optional<ImuConfiguration>{};
    // gravity_attitude compares its input with housing face axes, so the newest reading first goes
    // through unmap with the mounting from the logger's configuration, or with none if there is no
    // configuration.
    scene.attitude = gravity_attitude(measure::unmap(mounting, model, session.sample_window.back().accel),
                                      session.chosen_candidate);
  } else {
    scene.attitude = mounting_attitude(session.mounting, session.settings.axes);
  }

  // The faces a click may choose.
  out.candidate_mode = (session.target == ImuMappingTarget::Project && !session.poses.empty()) ||
                       (session.target == ImuMappingTarget::Logger && session.step_marker == kMarkerMeasured &&
                        !session.logger_faces_valid);
  // This never coincides with ChooseFaces, because header_of returns None for a logger and for a
  // project with poses.
  if (out.candidate_mode) {
    // Without a mean gravity no faces are filled in here.
    if (const auto g = measure::mean_gravity(session.poses, model)) scene.selectable_faces = maths::candidate_faces(*g);
  } else if (out.header == Header::ChooseFaces) {
    scene.selectable_faces = pickable_faces(session);
  }

  // Highlights, tags and the triad.
  const std::uint8_t shown = session.step_marker == kMarkerMeasured ? session.chosen_candidate : forward;
  if (is_face(shown)) scene.highlights.push_back({shown, kForwardColour});
  if (is_face(up) && !gravity) scene.highlights.push_back({up, kUpColour});
  if (out.header != Header::ChooseFaces)
    scene.world_arrows = {{tr("FWD"), {1, 0, 0}, kTagColour, vp::LineStyle::Solid},
                          {tr("LEFT"), {0, 1, 0}, kTagColour, vp::LineStyle::Solid},
                          {tr("UP"), {0, 0, 1}, kTagColour, vp::LineStyle::Solid}};
  // +Y is up cross forward, which makes the triad right-handed: forward (1, 0, 0) and up (0, 0, 1)
  // give (0, 1, 0).
  if (at_right_angles(forward, up)) {
    const Vec3 f = vp::face_axis(forward), u = vp::face_axis(up);
    scene.housing_arrows = {{"+X", f, {0xD2, 0x32, 0x32, 255}, vp::LineStyle::Solid},
                            {"+Y", cross(u, f), {0x28, 0x96, 0x3C, 255}, vp::LineStyle::Solid},
                            {"+Z", u, {0x28, 0x5A, 0xD2, 255}, vp::LineStyle::Solid}};
  }
  return out;
}

void apply_face_click(ImuMappingSession& session, const PickerScene& scene, std::uint8_t face, std::uint8_t model) {
  // Only faces the drawn scene offered are accepted, so an empty list ignores every click.
  if (std::ranges::find(scene.scene.selectable_faces, face) == scene.scene.selectable_faces.end()) return;
  if (scene.candidate_mode) {
    // Stored before solving, since solve_mounting receives the choice only through the session.
    session.chosen_candidate = face;
    measure::solve_mounting(session, model);
    // Leaving the measured marker also ends candidate mode and the gravity picture for a logger.
    // Without an estimate the marker stays, and another face can be tried.
    if (session.target == ImuMappingTarget::Logger && session.estimate) session.step_marker = kMarkerEdited;
    return;
  }
  if (scene.header != Header::ChooseFaces) return;
  // Checked again against the session as it is now: header_rows may have switched between forward
  // and up after the scene was built, and a face valid for one can lie along the other's axis.
  const std::vector<std::uint8_t> now = pickable_faces(session);
  if (std::ranges::find(now, face) == now.end()) return;
  if (session.pick_up_face) {
    session.mounting.up_axis = static_cast<MountingFace>(face);
  } else {
    session.mounting.forward_axis = static_cast<MountingFace>(face);
    // Moves on to the up step only while no up face is set, so correcting the forward face later
    // does not switch the step.
    if (!is_face(static_cast<std::uint8_t>(session.mounting.up_axis))) session.pick_up_face = true;
  }
  // An estimate and status from before no longer match faces set by hand.
  session.estimate.reset();
  session.status.text.reset();
}

void show_face_picker(ImuMappingSession& session, gui::DrawArea& area, std::uint8_t model, float width, float height) {
  const ImVec2 start = area.cursor();
  option_row(session, area, model);
  // Must come before header_rows, which needs its header, and the same scene is handed to the
  // viewport and the click so that both agree on what was offered.
  const PickerScene scene = picker_scene(session, model);
  header_rows(session, area, scene.header);
  area.set_cursor({start.x, area.cursor().y + 2.0f});
  const std::uint8_t face =
      vp::show_viewport(session.viewport, area, width, viewport_height(height, scene.header), scene.scene);
  if (face != vp::kNoFace) apply_face_click(session, scene, face, model);
  space(area, 4.0f);
  // Read after the click is applied, so a newly chosen face is named in the same frame.
  if (session.target == ImuMappingTarget::Project) {
    const std::string forward{imu3d::face_name(static_cast<std::uint8_t>(session.mounting.forward_axis))};
    const std::string up{imu3d::face_name(static_cast<std::uint8_t>(session.mounting.up_axis))};
    label(area, i18n::current_language() == i18n::UiLanguage::Chinese
                    ? fmt::format("前方：{}   上方：{}", forward, up)
                    : fmt::format("Forward: {}   Up: {}", forward, up));
  }
  reading_rows(session, area);
}

}  // namespace haldora::imu_mapping::view::face_picker
