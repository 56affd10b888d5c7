// The IMU mounting form.

#include <algorithm>
#include <array>
#include <cmath>

#include "editors/input_form_frame.hpp"
#include "editors/input_forms.hpp"
#include "haldora/bus_editor/widgets.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/number_boxes.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "imu_mapping/pane.hpp"

namespace haldora::editors {

namespace wf = winforms;
using haldora_model::buses::ImuConfiguration;

namespace {

// The working copy kept in GUI memory between frames. Edits gather in `record` and reach the
// caller's record when the shared form flag is raised; `changed` remembers until then that there
// were some.
struct MountingDraft {
  ImuConfiguration record;
  bool changed = false;
};

// The faces the lists show while they form an invalid pair.
struct FacePair {
  std::uint8_t x_plus = 0;
  std::uint8_t z_plus = 0;
};

float limited(float v) {
  // std::clamp would hand NaN through, so it is caught first. Infinities become 0 as well, not the
  // nearest limit, while 12000 becomes 10000.
  if (!std::isfinite(v)) return 0.0f;
  return std::clamp(v, -10000.0f, 10000.0f);
}

// The pointers refer into `r` and are valid just as long as it is.
std::array<float*, 6> floats(ImuConfiguration& r) {
  return {&r.roll_manual_offset, &r.pitch_manual_offset, &r.yaw_manual_offset,
          &r.gyro_x_bias,        &r.gyro_y_bias,         &r.gyro_z_bias};
}

void limit_floats(ImuConfiguration& r) {
  for (float* v : floats(r)) *v = limited(*v);
}

}  // namespace

bool imu_mounting_form(gui::DrawArea& area, std::optional<ImuConfiguration>& record) {
  // Remembers that the record was missing, so the caller is told of the default one created here
  // even if nothing is accepted.
  const bool wrote = !record;
  if (!record) record = ImuConfiguration{};
  limit_floats(*record);

  const ImGuiID id = form_id(area, "imu");
  MountingDraft draft;
  // Without a stored draft, or when fresh_frame says no, editing restarts from the caller's record
  // and unaccepted edits are dropped.
  if (auto stored = area.memory().read<MountingDraft>(id); fresh_frame(area, id) && stored) {
    draft = std::move(*stored);
  } else {
    draft = {*record, false};
  }
  limit_floats(draft.record);
  auto& r = draft.record;

  const ImGuiID pair_id = area.make_id("imu-face-pair");
  std::optional<FacePair> pair;
  // Two optionals are nested: the outer tells whether memory held an entry, the inner whether that
  // entry is an invalid pair.
  if (auto stored = area.memory().read<std::optional<FacePair>>(pair_id); fresh_frame(area, pair_id) && stored) {
    pair = *stored;
  }
  std::uint8_t x_plus = pair ? pair->x_plus : r.imu_x_plus_face;
  std::uint8_t z_plus = pair ? pair->z_plus : r.imu_z_plus_face;

  static const std::array<wf::ComboItem<std::uint8_t>, 7> kFaces = [] {
    std::array<wf::ComboItem<std::uint8_t>, 7> faces{};
    for (std::uint8_t f = 0; f < 7; ++f) faces[f] = {f, face_text(f)};
    return faces;
  }();
  static constexpr wf::ComboItem<std::uint8_t> kFrames[] = {{0, "FLU"}, {1, "FRD"}};

  FormFrame form(area, {370.0f, 291.0f});
  gui::DrawArea& inner = form.inner();
  form.label(16.0f, 12.0f, i18n::tr("IMU X Plus Face"));
  // The face lists edit local copies and their results are ignored; the comparison with the draft
  // further down detects a change.
  wf::combo_box_u8_b(inner, form.at(16.0f, 28.0f, 105.0f, 21.0f), "cbForwardAxis", x_plus, kFaces);
  form.label(135.0f, 12.0f, i18n::tr("IMU Z Plus Face"));
  wf::combo_box_u8_b(inner, form.at(135.0f, 28.0f, 105.0f, 21.0f), "cbUpAxis", z_plus, kFaces);
  form.label(253.0f, 12.0f, i18n::tr("Coordination Frame"));
  if (wf::combo_box_u8(inner, form.at(253.0f, 28.0f, 105.0f, 21.0f), "cbCoordinationFrame", r.coordination_frame,
                       kFrames)) {
    draft.changed = true;
  }

  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  const ImRect message_line = form.at(16.0f, 54.0f, 344.0f, 17.0f);
  const auto top_left = wf::alignment(wf::kAlignStart, wf::kAlignStart);
  const bool valid = !faces_on_one_axis(x_plus, z_plus);
  if (!valid) {
    wf::paint_text_at(inner, message_line,
                      i18n::tr("X+ and Z+ faces cannot be on the same axis (parallel or opposite)."), font,
                      wf::rgb(0xFF0000), top_left);
    // An invalid pair is parked outside the draft, which keeps its last valid faces. This lets the
    // user pass through a clash while changing one list after the other; otherwise the lists would
    // jump back in the next frame.
    pair = FacePair{x_plus, z_plus};
  } else {
    if (x_plus != r.imu_x_plus_face || z_plus != r.imu_z_plus_face) {
      r.imu_x_plus_face = x_plus;
      r.imu_z_plus_face = z_plus;
      draft.changed = true;
    }
    pair.reset();
    // The third face is derived just when neither list is at 0.
    if (x_plus != 0 && z_plus != 0) {
      const std::string line = "Y Plus Face: " + std::string(face_text(y_plus_face(x_plus, z_plus)));
      wf::paint_text_at(inner, message_line, line, font, wf::rgb(0x696969), top_left);
    }
  }

  // The switches with their three boxes each.
  const auto switch_group = [&](float top, float width, std::string_view caption, std::uint8_t& flag,
                                std::array<std::string_view, 3> labels, std::array<float*, 3> values) {
    // The flag is written back on a click alone, so a stored value such as 2 survives being shown.
    bool on = flag != 0;
    if (wf::form_check_box(inner, form.at(13.0f, top, width, 17.0f), on, caption).changed) {
      flag = on ? 1 : 0;
      draft.changed = true;
    }
    static constexpr float kLeft[] = {13.0f, 132.0f, 250.0f};
    for (std::size_t i = 0; i < 3; ++i) form.label(kLeft[i], top + 24.0f, labels[i]);
    // Taken after the check box, so ticking it enables the three boxes in the same frame.
    gui::DrawArea scope = form.scope(flag != 0, caption);
    for (std::size_t i = 0; i < 3; ++i) {
      // The box works on a double; narrowing back only after an edit leaves untouched floats
      // exactly as they were.
      double wide = *values[i];
      if (wf::float_box(scope, form.at(kLeft[i] + 3.0f, top + 40.0f, 105.0f, 20.0f), wide, -10000.0, 10000.0, 1.0,
                        3)) {
        *values[i] = static_cast<float>(wide);
        draft.changed = true;
      }
    }
  };
  switch_group(74.0f, 114.0f, i18n::tr("Use Manual Offset"), r.use_manual_offset,
               {"Roll Offset (°)", "Pitch Offset (°)", "Yaw Offset (°)"},
               {&r.roll_manual_offset, &r.pitch_manual_offset, &r.yaw_manual_offset});
  switch_group(159.0f, 201.0f, i18n::tr("Use Manual Gyro Bias Compensation"), r.use_manual_gyro_bias_compensation,
               {"Gyro X Bias (dps)", "Gyro Y Bias (dps)", "Gyro Z Bias (dps)"},
               {&r.gyro_x_bias, &r.gyro_y_bias, &r.gyro_z_bias});

  {
    // This button and OK both sit in scopes that depend on `valid`, so neither is enabled while
    // the two faces share an axis.
    gui::DrawArea scope = form.scope(valid, "set-mounting");
    const gui::Response set = imu_mapping::view::set_mounting_button(scope.enabled())(scope, form.at(0, 0, 0, 0).Min);
    if (set.clicked && scope.enabled()) {
      raise_imu_mapping_request(area.context());
      common::context_flag(area.context());
    }
  }
  {
    gui::DrawArea scope = form.scope(valid, "ok");
    bus_editor::widgets::ok_button(scope, form.at(283.0f, 255.0f, 75.0f, 23.0f));
  }
  form.border();

  bool result = false;
  // Comes after the controls, so edits of this frame are included. The record is copied even
  // without edits, but the result reports a change just when there was one, and clearing `changed`
  // keeps it from being reported twice.
  if (wf::shared_form_flag(area.context())) {
    *record = r;
    result = draft.changed;
    draft.changed = false;
  }
  // Stored even when empty, so that a pair resolved in this frame replaces the invalid one kept
  // earlier.
  area.memory().insert(pair_id, pair);
  // Must stay behind the last use of `r`, which refers into the draft being moved away.
  area.memory().insert(id, std::move(draft));
  return result || wrote;
}

}  // namespace haldora::editors
