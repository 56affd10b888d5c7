// The IMU Mapping pane's face picker: the attitude pictures, the faces a
// click may choose, highlights, tags and triad, the viewport height, the
// accelerometer row, the toggles, and headless frames whose clicks set faces.

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "haldora/i18n.hpp"
#include "imu3d/viewport/viewport.hpp"
#include "imu_mapping/view.hpp"
#include "testkit/gui/form_harness.hpp"

namespace imu_face_picker_test {

using namespace haldora::imu_mapping;
namespace fp = haldora::imu_mapping::view::face_picker;
namespace vp = haldora::imu3d::viewport;
using haldora::gui::DrawArea;
using testkit::gui::FormHarness;

void expect_matrix_near(const vp::Mat3& got, const vp::Mat3& want, const std::string& what) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[i][j], want[i][j], 1e-12) << what << " [" << i << "][" << j << "]";
}

ImuMappingSession project_session(std::uint8_t forward, std::uint8_t up, bool picking_up) {
  ImuMappingSession s;
  s.target = ImuMappingTarget::Project;
  s.mounting.forward_axis = static_cast<MountingFace>(forward);
  s.mounting.up_axis = static_cast<MountingFace>(up);
  s.pick_up_face = picking_up;
  return s;
}

TEST(FacePicker, ProjectPicksTheUpFaceAmongTheFacesAtRightAngles) {
  ImuMappingSession s = project_session(1, 0, true);  // Connector end forward, up open
  s.status.text = "old";
  s.estimate = LevelEstimate{};
  const fp::PickerScene scene = fp::picker_scene(s, 1);
  EXPECT_EQ(scene.header, fp::Header::ChooseFaces);
  EXPECT_EQ(scene.scene.selectable_faces, (std::vector<std::uint8_t>{3, 4, 5, 6}));
  expect_matrix_near(scene.scene.attitude, vp::kIdentity, "own axes");
  EXPECT_TRUE(scene.scene.world_arrows.empty());  // no tags while choosing
  fp::apply_face_click(s, scene, 2, 1);            // Far end: not at right angles
  EXPECT_EQ(s.mounting.up_axis, static_cast<MountingFace>(0));
  EXPECT_TRUE(s.status.text);
  fp::apply_face_click(s, scene, 3, 1);
  EXPECT_EQ(s.mounting.up_axis, static_cast<MountingFace>(3));
  EXPECT_FALSE(s.status.text);
  EXPECT_FALSE(s.estimate);

  // A forward click with the up face set leaves the picking as it was.
  ImuMappingSession t = project_session(1, 3, false);
  const fp::PickerScene forward = fp::picker_scene(t, 1);
  EXPECT_EQ(forward.scene.selectable_faces, (std::vector<std::uint8_t>{1, 2, 5, 6}));
  fp::apply_face_click(t, forward, 5, 1);
  EXPECT_EQ(t.mounting.forward_axis, static_cast<MountingFace>(5));
  EXPECT_FALSE(t.pick_up_face);
  // Without an up face, a forward click moves on to the up face.
  ImuMappingSession u = project_session(0, 0, false);
  fp::apply_face_click(u, fp::picker_scene(u, 1), 4, 1);
  EXPECT_EQ(u.mounting.forward_axis, static_cast<MountingFace>(4));
  EXPECT_TRUE(u.pick_up_face);
  // Previewing: nothing is clickable.
  u.picker_mode = 1;
  EXPECT_TRUE(fp::picker_scene(u, 1).scene.selectable_faces.empty());
}

TEST(FacePicker, MountingPictureTriadAndHighlights) {
  // Not at right angles: own axes, no triad, both faces still marked.
  ImuMappingSession bad = project_session(1, 2, false);
  bad.picker_mode = 1;
  const fp::PickerScene skew = fp::picker_scene(bad, 1);
  expect_matrix_near(skew.scene.attitude, vp::kIdentity, "skew");
  EXPECT_TRUE(skew.scene.housing_arrows.empty());
  ASSERT_EQ(skew.scene.highlights.size(), 2u);
  EXPECT_EQ(skew.scene.highlights[0].face, 1);
  EXPECT_EQ(skew.scene.highlights[1].face, 2);
  EXPECT_EQ(skew.scene.world_arrows.size(), 3u);

  // Forward Top, up Connector end: the housing turned so that those point
  // forward and up, with the triad along the sensor axes.
  ImuMappingSession good = project_session(3, 1, false);
  good.picker_mode = 1;
  const fp::PickerScene turned = fp::picker_scene(good, 1);
  const vp::Mat3& m = turned.scene.attitude;
  const auto at = [&](std::uint8_t face) { return vp::rotate_vector(m, vp::face_axis(face)); };
  expect_matrix_near({at(3), at(1), {0, 0, 0}}, {vp::Vec3{1, 0, 0}, vp::Vec3{0, 0, 1}, vp::Vec3{0, 0, 0}}, "faces");
  ASSERT_EQ(turned.scene.housing_arrows.size(), 3u);
  EXPECT_EQ(turned.scene.housing_arrows[0].label, "+X");
  EXPECT_EQ(turned.scene.housing_arrows[0].direction, vp::face_axis(3));

  // Vehicle axes X forward, Y right: the picture is turned by Aᵀ.
  good.settings.axes = {VehicleDirection::Forward, VehicleDirection::Right};
  const vp::Mat3 right = fp::mounting_attitude(good.mounting, good.settings.axes);
  const vp::Vec3 up = vp::rotate_vector(right, vp::face_axis(1));
  EXPECT_NEAR(up[2], -1.0, 1e-12);

  // Offsets: a 10° yaw offset turns the forward face 10° about up.
  good.settings.axes = {};
  good.mounting.use_manual_offset = true;
  good.mounting.yaw_manual_offset = 10.0f;
  const vp::Vec3 f = vp::rotate_vector(fp::mounting_attitude(good.mounting, good.settings.axes), vp::face_axis(3));
  EXPECT_NEAR(std::atan2(f[1], f[0]) * 180.0 / std::numbers::pi, 10.0, 1e-9);
}

TEST(FacePicker, GravityPictureOfAFlatLogger) {
  ImuMappingSession s;
  s.sample_window.push_back({0.0, {0, 0, 1}, std::nullopt});
  s.mounting.up_axis = static_cast<MountingFace>(4);
  const fp::PickerScene scene = fp::picker_scene(s, 1);
  expect_matrix_near(scene.scene.attitude, vp::kIdentity, "level, connector forward");
  EXPECT_TRUE(scene.scene.highlights.empty());  // the up face is not marked here
  // Tilted: up follows the reading, the chosen candidate points forward.
  const vp::Mat3 g = fp::gravity_attitude({0, 1, 0}, 3);
  expect_matrix_near(g, {vp::Vec3{0, 0, 1}, vp::Vec3{1, 0, 0}, vp::Vec3{0, 1, 0}}, "on its side");
  expect_matrix_near(fp::gravity_attitude({0, 0, 0}, 255), vp::kIdentity, "no reading");
  // Straight along X and Y is impossible with 0.9 limits; along X uses Y.
  const vp::Mat3 x = fp::gravity_attitude({1, 0, 0}, 255);
  expect_matrix_near(x, {vp::Vec3{0, 1, 0}, vp::Vec3{0, 0, 1}, vp::Vec3{1, 0, 0}}, "along x");
}

TEST(FacePicker, HeightsAndTheAccelerometerMean) {
  struct Case {
    float height;
    fp::Header header;
    float viewport;
  };
  for (const Case& c : {Case{250, fp::Header::ChooseFaces, 122}, Case{230, fp::Header::ChooseFaces, 110},
                        Case{250, fp::Header::Preview, 156}, Case{250, fp::Header::None, 180}})
    EXPECT_EQ(fp::viewport_height(c.height, c.header), c.viewport) << c.height;
  ImuMappingSession s;
  EXPECT_FALSE(fp::recent_accel(s));
  for (int i = 0; i < 3; ++i) s.sample_window.push_back({0.0, {double(i), 0, 0}, std::nullopt});
  EXPECT_DOUBLE_EQ((*fp::recent_accel(s))[0], 1.0);
  for (int i = 3; i < 12; ++i) s.sample_window.push_back({0.0, {double(i), 0, 0}, std::nullopt});
  EXPECT_DOUBLE_EQ((*fp::recent_accel(s))[0], 7.5);  // 4 … 11
}

struct PickerFrames {
  FormHarness ui{{700.0f, 600.0f}};
  ImuMappingSession session;
  ImVec2 start;
  std::uint8_t model = 1;
  std::function<void(DrawArea&)> drawer() {
    return [this](DrawArea& area) {
      start = area.cursor();
      fp::show_face_picker(session, area, model, 400.0f, 400.0f);
    };
  }
};

TEST(FacePicker, AClickOnAPanelSetsTheForwardFace) {
  const haldora::i18n::LanguageGuard english(haldora::i18n::UiLanguage::English);
  PickerFrames f;
  f.session = project_session(0, 0, false);
  f.session.viewport.yaw = 0.0;
  f.session.viewport.pitch = -90.0;  // from above: the top panel in the middle
  view::DrawnTrace trace;
  {
    view::TraceScope scope(trace);
    f.ui.frame(f.drawer());
  }
  const view::DrawnItem* hint = trace.find("Click a face");
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->hover, "Click a panel around the logger. Drag to see another side.");
  ASSERT_TRUE(trace.find("Forward: Not set   Up: Not set"));
  const float top = hint->rect.Max.y + 2.0f;
  f.ui.click({f.start.x + 200.0f, top + fp::viewport_height(400.0f, fp::Header::ChooseFaces) / 2.0f}, f.drawer());
  EXPECT_EQ(f.session.mounting.forward_axis, static_cast<MountingFace>(3));
  EXPECT_TRUE(f.session.pick_up_face);
}

TEST(FacePicker, TogglesFreezeAndTheirHoverTexts) {
  const haldora::i18n::LanguageGuard english(haldora::i18n::UiLanguage::English);
  PickerFrames f;
  f.session.sample_window.push_back({0.0, {0, 0.5, 0.8}, std::nullopt});
  f.ui.frame(f.drawer());
  ASSERT_TRUE(f.session.viewport.smoothed);
  f.ui.click({f.start.x + 11.0f, f.start.y + 10.0f}, f.drawer());
  EXPECT_EQ(f.session.viewport.freeze, 1);
  const vp::Mat3 frozen = f.session.viewport.frozen_attitude;
  // The frozen attitude is the tilted one shown when Freeze went on.
  EXPECT_GT(std::abs(frozen[1][1] - 1.0), 0.01);

  view::DrawnTrace trace;
  {
    view::TraceScope scope(trace);
    f.ui.frame(f.drawer());
  }
  const view::DrawnItem* ublox = trace.find("u-blox triad: KOLVEN ZOD only");
  ASSERT_TRUE(ublox);
  EXPECT_FALSE(ublox->enabled);
  ASSERT_TRUE(trace.find("Grid: show the ground grid"));
  EXPECT_TRUE(trace.has("Accel (g)"));
  // A project switches Freeze off and disables it.
  f.session.target = ImuMappingTarget::Project;
  f.model = 0;
  view::DrawnTrace project;
  {
    view::TraceScope scope(project);
    f.ui.frame(f.drawer());
  }
  EXPECT_EQ(f.session.viewport.freeze, 0);
  const view::DrawnItem* freeze = project.find("Freeze: hold the logger's attitude (the camera still moves)");
  ASSERT_TRUE(freeze);
  EXPECT_FALSE(freeze->enabled);
  ASSERT_TRUE(project.find("u-blox triad: the ZOD's u-blox axes, dotted"));
  EXPECT_TRUE(project.find("u-blox triad: the ZOD's u-blox axes, dotted")->enabled);
}

}  // namespace imu_face_picker_test
