// The IMU mapping wizard's 3D view: camera, attitude, simulation, mesh
// choice, navigation cube, face panels and picking, and whole frames through
// the toolkit that return the clicked face.

#include "imu3d/viewport/viewport.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "haldora/i18n.hpp"
#include "imu_mapping/view.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace imu3d_viewport_test {

namespace vp = haldora::imu3d::viewport;
using haldora::gui::DrawArea;
using testkit::gui::FormHarness;
using testkit::gui::vertices_of;
using vp::Mat3;
using vp::Vec3;

// A tolerance of 0 asks for equal values, which the tests use where a matrix must be taken over as
// it is and not blended.
void expect_matrix_near(const Mat3& got, const Mat3& want, double tolerance, const std::string& what) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[i][j], want[i][j], tolerance) << what << " [" << i << "][" << j << "]";
}

// A rotation times its transpose is the identity. The result is the largest distance of an entry
// from that, so 0 means no stretch or skew.
double orthonormality_error(const Mat3& m) {
  const Mat3 product = vp::multiply(m, vp::transpose(m));
  double worst = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) worst = std::max(worst, std::abs(product[i][j] - (i == j ? 1.0 : 0.0)));
  return worst;
}

// ----- Camera

TEST(ViewportCamera, DragTurnsAndClampsAndStopsTheAnimation) {
  struct Case {
    ImVec2 drag;
    double yaw, pitch;
  };
  // Each case starts from the home view, yaw 23.8 and pitch -161.4, and a point of drag takes half
  // a degree off either angle. 20 points give 23.8 - 10 = 13.8; 100 give -26.2, which wraps to
  // 333.8. Pitch does not wrap: 1000 points would reach -661.4 and stop at -270.
  const Case cases[] = {
      {{-720.0f, 0.0f}, 23.8, -161.4},   // 360° more yaw is where it was
      {{20.0f, 0.0f}, 13.8, -161.4},
      {{100.0f, 0.0f}, 333.8, -161.4},   // through zero into [0, 360)
      {{0.0f, 1000.0f}, 23.8, -270.0},   // pitch stops
      {{0.0f, -1000.0f}, 23.8, -90.0},
      {{0.0f, 10.0f}, 23.8, -166.4},
  };
  for (const Case& c : cases) {
    vp::ImuViewState state;
    // Set so that the drag has an animation to stop; one that went on would pull the camera back
    // against the drag.
    state.animating = true;
    vp::CameraInput input;
    input.dragged = true;
    input.drag_delta = c.drag;
    vp::apply_camera_input(state, input);
    EXPECT_NEAR(state.yaw, c.yaw, 1e-9) << c.drag.x << "," << c.drag.y;
    EXPECT_GE(state.yaw, 0.0);
    EXPECT_LT(state.yaw, 360.0);
    EXPECT_NEAR(state.pitch, c.pitch, 1e-9) << c.drag.x << "," << c.drag.y;
    EXPECT_FALSE(state.animating);
  }
}

TEST(ViewportCamera, WheelZoomsOnlyWhenHoveredWithinItsLimits) {
  struct Case {
    double zoom;
    float wheel;
    bool hovered;
    double want;
  };
  // At zoom 1 a wheel of 100 changes the zoom by 0.2. From 5.9 and 0.31 the step would go past the
  // limits, so the zoom stops at 6 and 0.3.
  const Case cases[] = {{1.0, 100.0f, true, 1.2},  {1.0, -100.0f, true, 0.8}, {5.9, 100.0f, true, 6.0},
                        {0.31, -400.0f, true, 0.3}, {1.0, 100.0f, false, 1.0}, {2.0, 0.0f, true, 2.0}};
  for (const Case& c : cases) {
    vp::ImuViewState state;
    state.zoom = c.zoom;
    vp::CameraInput input;
    input.wheel = c.wheel;
    input.hovered = c.hovered;
    vp::apply_camera_input(state, input);
    EXPECT_NEAR(state.zoom, c.want, 1e-12) << c.zoom << " " << c.wheel;
  }
}

TEST(ViewportCamera, DoubleClickGoesHomeAndEndsTheAnimation) {
  vp::ImuViewState state;
  state.yaw = 100.0;
  state.pitch = -100.0;
  state.zoom = 3.0;
  state.animating = true;
  // The targets differ from home, so an animation step taken after the reset in the same call
  // would move the angles and break the exact comparisons below.
  state.target_yaw = 200.0;
  state.target_pitch = -200.0;
  vp::CameraInput input;
  input.double_clicked = true;
  input.dt = 0.016;
  EXPECT_FALSE(vp::apply_camera_input(state, input));
  EXPECT_EQ(state.yaw, 23.8);
  EXPECT_EQ(state.pitch, -161.4);
  EXPECT_EQ(state.zoom, 1.0);
  EXPECT_FALSE(state.animating);
}

TEST(ViewportCamera, AnimationTakesTheShorterWayAndStopsAtTheTarget) {
  vp::ImuViewState state;
  state.yaw = 350.0;
  state.pitch = -100.0;
  state.target_yaw = 10.0;
  state.target_pitch = -120.0;
  state.animating = true;
  vp::CameraInput input;
  input.dt = 0.05;
  ASSERT_TRUE(vp::apply_camera_input(state, input));
  // One step covers 1 - e^-0.7 = 0.503 of the way. From 350 to 10 the shorter way is +20, so yaw
  // goes to 360.07 and wraps to 0.07; pitch goes from -100 to about -110.07.
  const double k = 1.0 - std::exp(-14.0 * 0.05);
  EXPECT_NEAR(state.yaw, std::fmod(350.0 + 20.0 * k, 360.0), 1e-9);  // up through 360, not down
  EXPECT_NEAR(state.pitch, -100.0 - 20.0 * k, 1e-9);
  // The remaining way shrinks by a factor each frame and would not reach zero by itself, so the
  // exact comparisons below need the camera to be put on the target once it is near. The limit of
  // 1000 turns an endless glide into a failure.
  int frames = 0;
  while (vp::apply_camera_input(state, input) && frames < 1000) ++frames;
  EXPECT_LT(frames, 1000);
  EXPECT_FALSE(state.animating);
  EXPECT_EQ(state.yaw, 10.0);
  EXPECT_EQ(state.pitch, -120.0);
}

TEST(ViewportCamera, ProjectionScalesByTheShorterSideAndZoom) {
  const ImRect view{{100.0f, 50.0f}, {500.0f, 250.0f}};
  const vp::Projection p = vp::projection(view, 2.0);
  // The shorter side is the height, 200, so the scale is 1584. A point is divided by its depth, 9
  // at the model's centre, which gives 1584 / 9 = 176 points for a unit. Screen y grows downwards,
  // so up comes out negative.
  EXPECT_NEAR(p.scale, 0.44 * 200.0 * 2.0 * 9.0, 1e-9);
  // At the model centre one unit spans 0.44 × 200 × 2 points.
  const ImVec2 right = p.project({1.0, 0.0, 0.0});
  EXPECT_NEAR(right.x - 300.0f, 176.0f, 1e-3);
  const ImVec2 up = p.project({0.0, 1.0, 0.0});
  EXPECT_NEAR(up.y - 150.0f, -176.0f, 1e-3);
  // The depth is held at 0.1 behind the eye.
  EXPECT_NEAR(p.project({0.01, 0.0, 20.0}).x - 300.0f, 0.01 * p.scale / 0.1, 1e-2);
}

// ----- Attitude

TEST(ViewportAttitude, SimulationCyclesSixPosesThenTenSecondsOfMotion) {
  struct Case {
    double t;
    double pitch, roll;
    const char* label;
  };
  // Each pose lasts 3 s, so 7.5 falls in the third, from 6 to 9, and the motion fills the cycle
  // from 18 to 28. A negative time must wrap upwards, -25 to 3, where std::fmod alone would keep
  // it at -25.
  const Case cases[] = {
      {0.0, 0, 0, "level"},
      {2.999, 0, 0, "level"},
      {3.0, 30, 0, "pitch +30 (connector end up)"},
      {7.5, -30, 0, "pitch -30 (connector end down)"},
      {9.1, 0, 30, "roll +30 (+Y side up)"},
      {14.0, 0, -30, "roll -30 (+Y side down)"},
      {17.9, 0, 180, "upside down"},
      {18.0, 0, 0, "moving: pitch +0 roll +0"},
      {28.0 + 3.5, 30, 0, "pitch +30 (connector end up)"},  // every 28 s
      {-25.0, 30, 0, "pitch +30 (connector end up)"},       // phase 3
  };
  for (const Case& c : cases) {
    const vp::SimulationPose pose = vp::simulation_pose(c.t);
    EXPECT_NEAR(pose.pitch, c.pitch, 1e-12) << c.t;
    EXPECT_NEAR(pose.roll, c.roll, 1e-12) << c.t;
    EXPECT_EQ(pose.label, c.label) << c.t;
  }
  // The motion: a = phase - 18.
  const vp::SimulationPose moving = vp::simulation_pose(20.0);
  // At 20 s, a is 2, and the angles come to 28.3 and -6.4. The label shows them as whole degrees
  // with a sign.
  const double pitch = 35.0 * std::sin(2.2), roll = 25.0 * std::sin(3.4);
  EXPECT_NEAR(moving.pitch, pitch, 1e-12);
  EXPECT_NEAR(moving.roll, roll, 1e-12);
  EXPECT_EQ(moving.label, "moving: pitch +28 roll -6");
  // Finding the text at position 0 tests for a prefix; 27.99 is just before the cycle starts
  // again.
  EXPECT_EQ(vp::simulation_pose(27.99).label.rfind("moving: ", 0), 0u);
  // Ry(-pitch) · Rx(roll): pitching the connector end up lifts +x.
  const Mat3 up = vp::simulation_attitude({30, 0, ""});
  // The z of a unit axis lifted by 30° is sin 30° = 0.5, and a wrong sign in the turn would make
  // it -0.5.
  EXPECT_NEAR(vp::rotate_vector(up, {1, 0, 0})[2], 0.5, 1e-12);
  const Mat3 rolled = vp::simulation_attitude({0, 30, ""});
  EXPECT_NEAR(vp::rotate_vector(rolled, {0, 1, 0})[2], 0.5, 1e-12);
}

TEST(ViewportAttitude, LargeTurnsJumpAndSmallOnesGlide) {
  // No attitude shown yet: the target at once.
  std::optional<Mat3> smoothed;
  const Mat3 ninety = vp::rot_z(90.0);
  // smooth_attitude keeps its state in the optional passed to it, which is empty before the first
  // frame and holds the attitude shown after the call.
  EXPECT_FALSE(vp::smooth_attitude(smoothed, ninety, 0.016).moving);
  ASSERT_TRUE(smoothed);
  expect_matrix_near(*smoothed, ninety, 0.0, "first");

  // 170° away: at once.
  smoothed = vp::kIdentity;
  const vp::SmoothedAttitude jumped = vp::smooth_attitude(smoothed, vp::rot_x(170.0), 0.016);
  EXPECT_FALSE(jumped.moving);
  expect_matrix_near(jumped.shown, vp::rot_x(170.0), 0.0, "jump");

  // 90° away: a glide with a 45 ms time constant, a rotation every frame.
  smoothed = vp::kIdentity;
  const vp::SmoothedAttitude glide = vp::smooth_attitude(smoothed, ninety, 0.016);
  EXPECT_TRUE(glide.moving);
  EXPECT_LT(orthonormality_error(glide.shown), 1e-12);
  // For 16 ms k is 0.299. The matrices are blended entry by entry and then made a rotation again,
  // so the angle after one step is atan(0.299 / 0.701) = 23.1°, not 0.299 × 90° = 26.9°.
  const double k = 1.0 - std::exp(-0.016 / 0.045);
  const double along = std::atan2(glide.shown[1][0], glide.shown[0][0]);
  // The first row is the blend (1 - k, k, 0), normalised.
  EXPECT_NEAR(along, std::atan2(k, 1.0 - k), 1e-12);
  // Starts at 1 for the step above. The glide must end on the target itself, since the comparison
  // after it allows no difference.
  int frames = 1;
  while (vp::smooth_attitude(smoothed, ninety, 0.016).moving && frames < 500) ++frames;
  EXPECT_LT(frames, 500);
  expect_matrix_near(*smoothed, ninety, 0.0, "settled");

  // The step is held to 1 ms..100 ms.
  std::optional<Mat3> slow = vp::kIdentity, held = vp::kIdentity;
  // A step of 0 counts as 1 ms, so both attitudes move alike. Without the lower limit this one
  // would not move at all.
  vp::smooth_attitude(slow, ninety, 0.0);
  vp::smooth_attitude(held, ninety, 0.001);
  expect_matrix_near(*slow, *held, 0.0, "dt held");
}

// ----- Mesh

TEST(ViewportMesh, ModelChoosesItsMeshAndAFailureShowsTheBoxUntilTheModelLoads) {
  // The key differs from the model number: model 0 takes key 1 and model 1 takes key 0. Numbers
  // without a housing of their own, such as 7 and 255, take key 3, the box.
  const std::map<std::uint8_t, haldora::imu3d::MeshKey> wanted{{0, 1}, {1, 0}, {2, 2}, {3, 3}, {7, 3}, {255, 3}};
  for (const auto& [model, key] : wanted) {
    vp::ImuViewState state;
    std::vector<haldora::imu3d::MeshKey> asked;
    const vp::MeshLoader load = [&asked](haldora::imu3d::MeshKey k) -> std::expected<haldora::imu3d::ModelMesh, std::string> {
      asked.push_back(k);
      return haldora::imu3d::mesh::load_mesh(k);
    };
    EXPECT_TRUE(vp::reload_mesh(state, model, load, false));
    ASSERT_TRUE(state.mesh) << int(model);
    EXPECT_EQ(state.mesh->key, key) << int(model);
    EXPECT_EQ(asked, std::vector<haldora::imu3d::MeshKey>{key});
    // Loaded once: the same model asks for nothing more.
    EXPECT_FALSE(vp::reload_mesh(state, model, load, false));
    EXPECT_EQ(asked.size(), 1u);
  }

  vp::ImuViewState state;
  bool broken = true;
  std::vector<haldora::imu3d::MeshKey> asked;
  const vp::MeshLoader load = [&](haldora::imu3d::MeshKey k) -> std::expected<haldora::imu3d::ModelMesh, std::string> {
    asked.push_back(k);
    // Only the ZOD's own mesh fails, so the box can still be loaded in its place.
    if (k == haldora::imu3d::kZodMesh && broken) return std::unexpected(std::string("damaged"));
    return haldora::imu3d::mesh::load_mesh(k);
  };
  vp::reload_mesh(state, 0, load, true);
  ASSERT_TRUE(state.mesh);
  EXPECT_EQ(state.mesh->key, haldora::imu3d::kBoxMesh);
  EXPECT_EQ(state.mesh_error, "damaged");
  ASSERT_TRUE(state.gpu_mesh);
  EXPECT_EQ(state.gpu_mesh->mesh_key, haldora::imu3d::kBoxMesh);
  // The next frame tries the model again.
  vp::reload_mesh(state, 0, load, true);
  // Key 1 failed in both calls and the box, key 3, was fetched after each failure. Showing the box
  // must not count as having loaded the model, or the second call would have asked for nothing.
  EXPECT_EQ(asked, (std::vector<haldora::imu3d::MeshKey>{1, 3, 1, 3}));
  broken = false;
  // Success has to clear the error and replace the box. The GPU mesh built from the box must go as
  // well, or it would no longer match the mesh in the state.
  vp::reload_mesh(state, 0, load, false);
  EXPECT_EQ(state.mesh->key, haldora::imu3d::kZodMesh);
  EXPECT_FALSE(state.mesh_error);
  EXPECT_FALSE(state.gpu_mesh);  // no GPU path: none built
}

// ----- Faces the wizard offers

TEST(ViewportFaces, WizardOffersTheFacesAtRightAnglesToTheReference) {
  namespace iv = haldora::imu_mapping::view;
  using haldora_services::imu::zvc::HousingFace;
  struct Case {
    bool picking_up;
    HousingFace forward, up;
    std::vector<std::uint8_t> offered;
  };
  // The reference is the axis not being picked: forward while picking up, up while picking
  // forward. Its face and the opposite one drop out, so Front removes 1 and 2; without a reference
  // all six stay. The present value of the axis being picked limits nothing: in the last case up
  // is Front and 1 is still offered.
  const Case cases[] = {
      {true, HousingFace::Front, HousingFace::Default, {3, 4, 5, 6}},
      {false, HousingFace::Default, HousingFace::Default, {1, 2, 3, 4, 5, 6}},
      {true, HousingFace::Default, HousingFace::Top, {1, 2, 3, 4, 5, 6}},
      {false, HousingFace::Left, HousingFace::Top, {1, 2, 5, 6}},
      {true, HousingFace::Bottom, HousingFace::Front, {1, 2, 5, 6}},
  };
  for (const Case& c : cases) {
    haldora::imu_mapping::ImuMappingSession session;
    session.pick_up_face = c.picking_up;
    session.mounting.forward_axis = c.forward;
    session.mounting.up_axis = c.up;
    EXPECT_EQ(iv::pickable_faces(session), c.offered) << c.picking_up << int(c.forward) << int(c.up);
  }
  // The first argument is the reference face, the second the number to start from. The search
  // includes the start, goes upwards and does not wrap, so (5, 5) passes over 5 and 6 and ends at
  // 255 although 1 to 4 are at right angles to 5.
  EXPECT_EQ(iv::next_pickable_face(1, 2), 3);
  EXPECT_EQ(iv::next_pickable_face(5, 3), 3);
  EXPECT_EQ(iv::next_pickable_face(5, 5), 255);  // Left itself and Right are left out
  EXPECT_EQ(iv::next_pickable_face(1, 7), 255);
  EXPECT_EQ(iv::next_pickable_face(0, 6), 6);
}

// ----- Hit tests

TEST(ViewportPicking, PointInQuadCountsEdgesAndTheDiagonalEitherWinding) {
  const ImVec2 a{0, 0}, b{10, 0}, c{10, 10}, d{0, 10};
  struct Case {
    ImVec2 point;
    bool inside;
  };
  // The quad is tested as the triangles a, b, c and a, c, d: (7, 3) lies in the first, (3, 7) in
  // the second and (5, 5) on the diagonal between them.
  const Case cases[] = {{{5, 5}, true},   {{2, 2}, true},   {{7, 3}, true},  {{3, 7}, true},  {{0, 5}, true},
                        {{10, 10}, true}, {{-0.1f, 5}, false}, {{11, 5}, false}, {{5, 10.5f}, false}};
  for (const Case& k : cases) {
    EXPECT_EQ(vp::picking::point_in_quad(k.point, a, b, c, d), k.inside) << k.point.x << "," << k.point.y;
    // Swapping b and d reverses the winding and must not change the answer.
    EXPECT_EQ(vp::picking::point_in_quad(k.point, a, d, c, b), k.inside) << "reversed " << k.point.x;
  }
  // A quad squashed to a line holds nothing, not even its own points.
  EXPECT_FALSE(vp::picking::point_in_quad({5, 0}, {0, 0}, {10, 0}, {20, 0}, {5, 0}));
  // The first triangle squashed: the second alone decides.
  EXPECT_TRUE(vp::picking::point_in_quad({2, 8}, {0, 0}, {0, 0}, {10, 10}, {0, 10}));
  // With a and b in one place only the triangle on one side of the line y = x is left, and (8, 2)
  // is on the other side.
  EXPECT_FALSE(vp::picking::point_in_quad({8, 2}, {0, 0}, {0, 0}, {10, 10}, {0, 10}));
}

TEST(ViewportPicking, NearestPanelUnderThePointerWinsWhenSelectable) {
  const ImRect view{{0, 0}, {400, 300}};
  const vp::Projection p = vp::projection(view, 1.0);
  // Makes a 2 × 2 panel facing the eye. A larger z is nearer, as the eye sits at z = 9. At z = 0 a
  // unit spans 0.44 × 300 = 132 points, so the quad reaches from (68, 18) to (332, 282) and does
  // not cover (5, 5).
  const auto panel = [&p](std::uint8_t face, double z) {
    vp::FacePanel out;
    out.face = face;
    out.centre = {0, 0, z};
    out.normal = {0, 0, 1};
    out.depth = z;
    out.corners = {p.project({-1, -1, z}), p.project({1, -1, z}), p.project({1, 1, z}), p.project({-1, 1, z})};
    return out;
  };
  const ImVec2 centre = view.GetCenter();
  // Both orders are tried, so the answer has to come from the depth and not from the place in the
  // list.
  for (const bool near_first : {true, false}) {
    std::vector<vp::FacePanel> panels{panel(3, 1.0), panel(1, 0.0)};
    if (!near_first) std::swap(panels[0], panels[1]);
    EXPECT_EQ(vp::pick_panel(panels, centre, p, {1, 3}), 3) << near_first;
    // The nearest is not selectable: nothing, even with one behind it.
    EXPECT_EQ(vp::pick_panel(panels, centre, p, {1}), vp::kNoFace) << near_first;
  }
  // Outside every quad.
  EXPECT_EQ(vp::pick_panel({panel(3, 0.0)}, {5, 5}, p, {3}), vp::kNoFace);
}

TEST(ViewportPicking, PanelsFacingTheEyeInDepthOrder) {
  const ImRect view{{0, 0}, {400, 300}};
  const vp::Projection p = vp::projection(view, 1.0);
  // Seen from straight above only the top faces the eye.
  const auto top = vp::face_panels(vp::kIdentity, {1.0, 0.7, 0.25}, p);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].face, 3);
  // The panel floats 0.025 above the box's top at 0.25, so it does not coincide with the housing's
  // surface.
  EXPECT_NEAR(top[0].centre[2], 0.275, 1e-12);
  // Tilted so that the top and the front face the eye: the farther first.
  const auto tilted = vp::face_panels(vp::multiply(vp::rot_x(-30.0), vp::rot_z(90.0)), {1.0, 0.7, 0.25}, p);
  ASSERT_GE(tilted.size(), 2u);
  // Ascending depth means farthest first, so a panel drawn later lies over those behind it.
  for (std::size_t i = 1; i < tilted.size(); ++i) EXPECT_LE(tilted[i - 1].depth, tilted[i].depth);
}

// ----- Navigation cube

TEST(ViewportCube, SizeFollowsTheShorterSide) {
  struct Case {
    ImVec2 size;
    std::optional<float> cube;
  };
  // The figures fit 0.09 of the shorter side, held to 10 to 17: 150 gives 13.5, 110 gives 9.9 and
  // is raised to 10, 300 gives 27 and is cut to 17. Below 110 there is no cube, so a caller must
  // check the optional.
  const Case cases[] = {{{300, 109.9f}, std::nullopt}, {{100, 300}, std::nullopt}, {{110, 110}, 10.0f},
                        {{400, 150}, 13.5f},           {{300, 300}, 17.0f},         {{800, 600}, 17.0f}};
  for (const Case& c : cases) {
    const auto got = vp::cube_size({{0, 0}, c.size});
    ASSERT_EQ(got.has_value(), c.cube.has_value()) << c.size.x << "x" << c.size.y;
    if (got) {
      EXPECT_NEAR(*got, *c.cube, 1e-5);
    }
  }
  EXPECT_EQ(vp::cube_centre({{0, 0}, {300, 200}}, 10.0f).x, 300 - 19 - 6);
  EXPECT_EQ(vp::cube_centre({{0, 0}, {300, 200}}, 10.0f).y, 19 + 6);
}

TEST(ViewportCube, EdgeOnFacesAreNeitherDrawnNorHovered) {
  // The top's normal turned to a view-space z of exactly 0.001.
  const Mat3 squash{{{1, 0, 0}, {0, 1, 0}, {0, 0, 0.001}}};
  const auto faces = vp::cube_faces(squash, {100, 100}, 10.0f);
  for (const vp::CubeFace& f : faces) EXPECT_NE(f.face, 3);
  const Mat3 barely{{{1, 0, 0}, {0, 1, 0}, {0, 0, 0.0011}}};
  const auto shown = vp::cube_faces(barely, {100, 100}, 10.0f);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].face, 3);
  // Farthest first, and the hover finds the face under the pointer.
  const auto tilted = vp::cube_faces(vp::multiply(vp::rot_x(-40.0), vp::rot_z(30.0)), {100, 100}, 10.0f);
  ASSERT_EQ(tilted.size(), 3u);
  for (std::size_t i = 1; i < tilted.size(); ++i) EXPECT_LE(tilted[i - 1].facing, tilted[i].facing);
  // The mean of the four corners lies inside a convex quad, and the visible faces of a cube do not
  // overlap, so each centre must give back its own index.
  for (std::size_t i = 0; i < tilted.size(); ++i) {
    ImVec2 mean{0, 0};
    for (const ImVec2& c : tilted[i].corners) mean = {mean.x + c.x / 4, mean.y + c.y / 4};
    EXPECT_EQ(vp::hovered_cube_face(tilted, mean), i);
  }
  EXPECT_FALSE(vp::hovered_cube_face(tilted, {150, 150}));
}

TEST(ViewportCube, FaceColoursByFacingHighlightAndHover) {
  struct Case {
    double facing;
    std::optional<vp::Rgba> highlight;
    bool hovered;
    vp::Rgba fill;
  };
  // A highlight is mixed in by half: (252 + 100) / 2 = 176. The hovered fill fits 0.45 of the way
  // to (29, 160, 153), the outline colour of a switched-on tool button: 252 - 0.45 × 223 = 152.
  const Case cases[] = {
      {1.0, std::nullopt, false, {252, 252, 254, 255}},
      {0.5, std::nullopt, false, {239, 239, 241, 255}},
      {1.0, vp::Rgba{0, 100, 200, 255}, false, {126, 176, 227, 255}},
      {1.0, std::nullopt, true, {152, 211, 209, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(vp::cube_face_fill(c.facing, c.highlight, c.hovered), c.fill) << c.facing;
  // The label's grey at facing 1: 50 premultiplied by full alpha.
  EXPECT_EQ(vp::cube_label_colour(1.0), (vp::Rgba{50, 50, 50, 255}));
  // The label fades as the face turns away: an alpha of 0.7 × 255 = 178.5, rounded to 179.
  EXPECT_EQ(vp::cube_label_colour(0.5)[3], 179);
}

TEST(ViewportCube, LabelsShortenToFitAndNeedFacing) {
  // Six points a character.
  const auto width_of = [](std::string_view text) { return 6.0f * static_cast<float>(text.size()); };
  struct Case {
    const char* name;
    double facing;
    float width;
    std::optional<std::string> label;
  };
  // "Top (label)" needs 66 points; in 40 it loses the bracket and takes 18. "Connector end" needs
  // 78, its first word 54 and its first three letters 18, so widths of 60, 30 and 10 give the
  // word, "Con" and nothing. At a facing of 0.25 there is no label, however wide the face.
  const Case cases[] = {
      {"Top (label)", 0.25, 500.0f, std::nullopt},
      {"Top (label)", 0.3, 500.0f, "Top (label)"},
      {"Top (label)", 1.0, 40.0f, "Top"},
      {"Connector end", 1.0, 60.0f, "Connector"},
      {"Connector end", 1.0, 30.0f, "Con"},
      {"Connector end", 1.0, 10.0f, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vp::cube_label(c.name, c.facing, c.width, width_of), c.label) << c.name << " " << c.width;
  // Three characters, not three bytes.
  const auto cjk = vp::cube_label("连接器端", 1.0, 20.0f, [](std::string_view t) { return t == "连接器" ? 18.0f : 99.0f; });
  // Each of these characters takes three bytes in UTF-8. A cut after three bytes would leave one
  // character, for which the measuring function answers 99, and nothing would fit in 20.
  EXPECT_EQ(cjk, "连接器");
  // A bracketed remark goes first, full-width or not, blank or none.
  const auto by_characters = [](std::string_view t) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so counting the others counts characters.
    return 10.0f * static_cast<float>(std::count_if(t.begin(), t.end(), [](char c) { return (c & 0xC0) != 0x80; }));
  };
  // Six characters measure 60, too wide for 40, while the two left without the remark take 20. In
  // 80 the whole name fits and the bracket stays.
  EXPECT_EQ(vp::cube_label("顶部（标签）", 1.0, 40.0f, by_characters), "顶部");
  EXPECT_EQ(vp::cube_label("顶部（标签）", 1.0, 80.0f, by_characters), "顶部（标签）");
  EXPECT_EQ(vp::cube_label("Top(label)", 1.0, 40.0f, by_characters), "Top");
}

TEST(ViewportCube, AClickedFaceTurnsTheCameraToLookAtIt) {
  // Whatever the attitude, the camera's target puts the face's axis on the
  // eye's line.
  const Mat3 attitudes[] = {vp::kIdentity, vp::multiply(vp::rot_y(-20.0), vp::rot_x(35.0)), vp::rot_z(123.0)};
  for (const Mat3& a : attitudes) {
    for (std::uint8_t face = 1; face <= 6; ++face) {
      const vp::CameraTarget t = vp::look_at_face(a, face, 47.0);
      // The target keeps to the ranges that dragging keeps, so a drag can go on from it without a
      // jump.
      EXPECT_GE(t.yaw, 0.0);
      EXPECT_LT(t.yaw, 360.0);
      EXPECT_GE(t.pitch, -270.0);
      EXPECT_LE(t.pitch, -90.0);
      // The face's axis goes through the attitude first and then through the camera. The eye is on
      // +z, so a z of 1 for a unit vector means that the face looks straight at it.
      const Vec3 seen = vp::rotate_vector(vp::multiply(vp::camera_rotation(t.yaw, t.pitch), a), vp::face_axis(face));
      EXPECT_NEAR(seen[2], 1.0, 1e-9) << int(face);
    }
  }
  // Straight up or down keeps the yaw.
  EXPECT_EQ(vp::look_at_face(vp::kIdentity, 3, 47.0).yaw, 47.0);
  // Pitch -90 looks at the top and -270 at the bottom, the two ends of the pitch range. Any yaw
  // shows the face there, so keeping the current one spares the picture a needless spin.
  EXPECT_EQ(vp::look_at_face(vp::kIdentity, 3, 47.0).pitch, -90.0);
  EXPECT_EQ(vp::look_at_face(vp::kIdentity, 4, 47.0).pitch, -270.0);
  EXPECT_NEAR(vp::look_at_face(vp::kIdentity, 1, 0.0).yaw, 270.0, 1e-9);
  EXPECT_NEAR(vp::look_at_face(vp::kIdentity, 1, 0.0).pitch, -180.0, 1e-9);
}

// ----- Label chips

TEST(ViewportLabels, ChipsStayInsideAndStackUpward) {
  const ImRect view{{0, 0}, {200, 100}};
  const ImVec2 size{20, 10};  // the chip is 26 × 12
  const ImRect first = vp::place_chip(view, {100, 50}, size, {});
  // The chip is centred on its anchor: 100 - 26 / 2 = 87 and 50 - 12 / 2 = 44.
  EXPECT_EQ(first.Min.x, 87.0f);
  EXPECT_EQ(first.Min.y, 44.0f);
  const ImRect second = vp::place_chip(view, {100, 50}, size, {first});
  EXPECT_EQ(second.Max.y, first.Min.y - 1.0f);  // directly above, 1 point apart
  EXPECT_EQ(second.Min.x, first.Min.x);
  // No room above: below instead.
  const ImRect top = vp::place_chip(view, {100, 8}, size, {});
  // The chip already placed covers y from 2 to 14. A place above it would start at 1 - 12 = -11,
  // outside the view, so this one starts at 15.
  const ImRect under = vp::place_chip(view, {100, 8}, size, {top});
  EXPECT_EQ(under.Min.y, top.Max.y + 1.0f);
  // Past the right edge: back to 2 points from it.
  const ImRect right = vp::place_chip(view, {300, 50}, size, {});
  EXPECT_EQ(right.Max.x, 198.0f);
  // Empty text still takes 6 × 2.
  const ImRect empty = vp::place_chip(view, {100, 50}, {0, 0}, {});
  EXPECT_EQ(empty.GetWidth(), 6.0f);
  EXPECT_EQ(empty.GetHeight(), 2.0f);
}

// ----- Arrows, tag and tool bar

TEST(ViewportArrows, SplitWhereTheArrowLeavesTheHousing) {
  const Vec3 h{1.0, 0.7, 0.25};
  EXPECT_NEAR(vp::exit_distance(vp::kIdentity, {1, 0, 0}, h), 1.0, 1e-12);
  EXPECT_NEAR(vp::exit_distance(vp::kIdentity, {0, 0, 1}, h), 0.25, 1e-12);
  // A zero direction meets no side of the box; the result is then 10, a finite number, and not a
  // division by zero.
  EXPECT_NEAR(vp::exit_distance(vp::kIdentity, {0, 0, 0}, h), 10.0, 1e-12);
  // The housing turned a quarter about z: world x leaves through its side.
  EXPECT_NEAR(vp::exit_distance(vp::rot_z(90.0), {1, 0, 0}, h), 0.7, 1e-12);
  // Seen from the front: dim to 1.0, bright on to 1.4 (a world arrow's end).
  const ImRect view{{0, 0}, {400, 300}};
  const vp::Projection p = vp::projection(view, 1.0);
  // This camera leaves x along the screen, so the expected points below can be projected without
  // turning them first.
  const vp::Mat3 camera = vp::camera_rotation(0.0, -90.0);
  const vp::ArrowShape x = vp::arrow_shape(camera, p, {1, 0, 0}, 1.0, 1.4);
  EXPECT_NEAR(x.split.x, p.project({1.0, 0, 0}).x, 1e-3);
  EXPECT_NEAR(x.end.x, p.project({1.4, 0, 0}).x, 1e-3);
  EXPECT_FALSE(x.dot);
  EXPECT_EQ(x.head[0].x, x.end.x);
  // The head is a triangle in screen points with its tip on the arrow's end, 9 long and 8 wide;
  // the label starts 12 beyond the tip.
  EXPECT_NEAR(x.end.x - (x.head[1].x + x.head[2].x) / 2.0f, 9.0f, 1e-3);
  EXPECT_NEAR(std::abs(x.head[1].y - x.head[2].y), 8.0f, 1e-3);
  EXPECT_NEAR(x.label_anchor.x, x.end.x + 12.0f, 1e-3);
  // The split never passes the end.
  const vp::ArrowShape short_arrow = vp::arrow_shape(camera, p, {1, 0, 0}, 3.0, 1.4);
  // The split at 3.0 would lie beyond the end at 1.4. It is held there, so the bright part has no
  // length instead of running backwards.
  EXPECT_EQ(short_arrow.split.x, short_arrow.end.x);
}

TEST(ViewportArrows, AnArrowAtTheViewerIsADotWithItsLabelUpRight) {
  const ImRect view{{0, 0}, {400, 300}};
  const vp::Projection p = vp::projection(view, 1.0);
  // A direction along the line of sight, or none at all, has no direction on the screen for a head
  // to point in.
  for (const Vec3 w : {Vec3{0, 0, 1}, Vec3{0, 0, 0}}) {
    const vp::ArrowShape s = vp::arrow_shape(vp::kIdentity, p, w, 0.25, 1.4);
    EXPECT_TRUE(s.dot) << w[2];
    EXPECT_EQ(s.end.x, 200.0f);
    EXPECT_EQ(s.label_anchor.x, s.end.x + 10.0f);
    EXPECT_EQ(s.label_anchor.y, s.end.y - 10.0f);
  }
  // All four channels are scaled by 0.35, alpha too, as premultiplied colours need: 50 × 0.35 =
  // 17.5 becomes 18 and 255 becomes 89.
  EXPECT_EQ(vp::dimmed({200, 100, 50, 255}), (vp::Rgba{70, 35, 18, 89}));
}

TEST(ViewportArrows, XTagNamesTheFaceAndSitsAboveTheBottom) {
  struct Case {
    Vec3 d;
    std::optional<std::uint8_t> face;
  };
  // The largest component picks the face and its sign the side: -0.2 along y outweighs 0.1 along z
  // and gives 6. In the tie of x and z, z wins. A component of 1e-12 is just enough for a face,
  // 1e-13 is not.
  const Case cases[] = {{{1, 0, 1}, 3},        {{-1, 0, 0}, 2},   {{0, -0.2, 0.1}, 6},
                        {{0, 0, 0}, std::nullopt}, {{1e-13, 0, 0}, std::nullopt}, {{1e-12, 0, 0}, 1}};
  for (const Case& c : cases) EXPECT_EQ(vp::x_tag_face(c.d), c.face) << c.d[0] << "," << c.d[1] << "," << c.d[2];
  EXPECT_EQ(vp::x_tag_anchor({{10, 0}, {300, 48}}).y, 40.0f);
  // At a height of 49 the tag sits 24 above the bottom edge, 49 - 24 = 25; at 48 it is only 8, 48
  // - 8 = 40.
  EXPECT_EQ(vp::x_tag_anchor({{10, 0}, {300, 49}}).y, 25.0f);
  EXPECT_EQ(vp::x_tag_anchor({{10, 0}, {300, 49}}).x, 14.0f);
  {
    const haldora::i18n::LanguageGuard english(haldora::i18n::UiLanguage::English);
    EXPECT_EQ(vp::x_tag_text("Top (label)"), "+X out of Top (label)");
  }
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(vp::x_tag_text("顶面"), "+X 指向顶面");
}

TEST(ViewportToolbar, ToggleFlipsOnlyWhileEnabled) {
  for (const bool enabled : {true, false}) {
    FormHarness ui;
    std::uint8_t flag = 0;
    bool changed = false;
    ImVec2 at;
    const auto draw = [&](DrawArea& area) {
      at = area.cursor();
      // The toggle stands on the left of ||, so it is drawn in each frame; the other way round it
      // would be skipped once changed is true. The flag collects a change from whichever frame of
      // the click reports it.
      changed = vp::toolbar_toggle(area, flag, enabled, 1, "Grid: show the ground grid").changed || changed;
    };
    // The first frame finds out where the button is, which the click needs.
    ui.frame(draw);
    ui.click({at.x + 11.0f, at.y + 10.0f}, draw);
    EXPECT_EQ(flag, enabled ? 1 : 0) << enabled;
    EXPECT_EQ(changed, enabled);
    // On: the teal outline; disabled: the grey icon and no background.
    const ImDrawData& data = ui.frame(draw);
    EXPECT_EQ(vertices_of(data, IM_COL32(29, 160, 153, 255)).count > 0, enabled);
    EXPECT_EQ(vertices_of(data, IM_COL32(185, 185, 185, 255)).count > 0, !enabled);
  }
}

TEST(ViewportToolbar, FpsAverageMovesATenthOfTheWay) {
  // A tenth of the new rate is added to nine tenths of the old: 0 and 100 give 10, 60 and 30 give
  // 57. A step of 0 counts as 0.1 ms, so a tenth of 10000 gives 1000 and nothing is divided by
  // zero.
  EXPECT_NEAR(vp::average_fps(0.0f, 0.01), 10.0f, 1e-4);
  EXPECT_NEAR(vp::average_fps(60.0f, 1.0 / 30.0), 57.0f, 1e-3);
  EXPECT_NEAR(vp::average_fps(0.0f, 0.0), 1000.0f, 1e-2);  // held at 0.1 ms
}

// ----- Whole frames

constexpr ImU32 kHoverText = IM_COL32(18, 122, 116, 255);

struct Frames {
  FormHarness ui{{800.0f, 600.0f}};
  vp::ImuViewState state;
  vp::ImuViewInput input;
  // Filled in by draw, so it gives no place to click before the first frame.
  ImRect view;
  std::uint8_t clicked = vp::kNoFace;

  Frames() {
    // From straight above, so that the box's top fills the middle.
    state.yaw = 0.0;
    state.pitch = -90.0;
    // 255 has no housing of its own and gets the box, whose top is face 3, the one a click in the
    // middle hits.
    input.model = 255;
    input.selectable_faces = {1, 2, 3, 4, 5, 6};
  }
  void draw(DrawArea& area) {
    view = {area.cursor(), {area.cursor().x + 480.0f, area.cursor().y + 360.0f}};
    const std::uint8_t face = vp::show(state, area, 480.0f, 360.0f, input);
    // Frames without a click return kNoFace and must not wipe out the face that an earlier frame
    // returned.
    if (face != vp::kNoFace) clicked = face;
  }
  std::function<void(DrawArea&)> drawer() {
    // Captures this, so the function must not outlive the Frames object.
    return [this](DrawArea& area) { draw(area); };
  }
};

TEST(ViewportFrame, ClickOnAPanelReturnsItsFaceWithTheHoverChip) {
  const haldora::i18n::LanguageGuard english(haldora::i18n::UiLanguage::English);
  Frames f;
  f.ui.frame(f.drawer());
  f.ui.click(f.view.GetCenter(), f.drawer());
  EXPECT_EQ(f.clicked, 3);
  // The pointer stays where it clicked, so the next frame still hovers over the panel.
  EXPECT_GT(vertices_of(f.ui.frame(f.drawer()), kHoverText).count, 0);
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);

  // Not selectable: nothing returned, no chip.
  Frames g;
  g.input.selectable_faces = {1, 2};
  g.ui.frame(g.drawer());
  g.ui.click(g.view.GetCenter(), g.drawer());
  EXPECT_EQ(g.clicked, vp::kNoFace);
  EXPECT_EQ(vertices_of(g.ui.frame(g.drawer()), kHoverText).count, 0);
}

TEST(ViewportFrame, ClickOnTheCubeTurnsTheCameraAndReturnsNoFace) {
  const haldora::i18n::LanguageGuard english(haldora::i18n::UiLanguage::English);
  Frames f;
  f.state.yaw = 30.0;
  f.state.pitch = -130.0;
  f.state.zoom = 6.0;  // the panels reach under the cube
  f.ui.frame(f.drawer());
  // The view's shorter side is 360, so there is a cube and the optional holds a value.
  const float size = *vp::cube_size(f.view);
  const auto faces =
      vp::cube_faces(vp::camera_rotation(f.state.yaw, f.state.pitch), vp::cube_centre(f.view, size), size);
  ASSERT_FALSE(faces.empty());
  // The faces come farthest first, so the last one is nearest and nothing of the cube covers its
  // centre.
  const vp::CubeFace& nearest = faces.back();
  ImVec2 mean{0, 0};
  for (const ImVec2& c : nearest.corners) mean = {mean.x + c.x / 4, mean.y + c.y / 4};
  f.ui.click(mean, f.drawer());
  EXPECT_EQ(f.clicked, vp::kNoFace);
  EXPECT_TRUE(f.state.animating);
  const vp::CameraTarget want = vp::look_at_face(vp::kIdentity, nearest.face, 30.0);
  EXPECT_NEAR(f.state.target_yaw, want.yaw, 1e-9);
  EXPECT_NEAR(f.state.target_pitch, want.pitch, 1e-9);
  // The camera glides there over the next frames.
  for (int i = 0; i < 300 && f.state.animating; ++i) f.ui.frame(f.drawer());
  EXPECT_FALSE(f.state.animating);
  EXPECT_NEAR(f.state.pitch, want.pitch, 1e-9);
}

TEST(ViewportFrame, FreezeKeepsTheFrozenAttitudeAndStoresTheNewOne) {
  Frames f;
  f.state.freeze = 1;
  f.state.frozen_attitude = vp::rot_x(20.0);
  f.input.attitude = vp::rot_z(60.0);
  f.ui.frame(f.drawer());
  // The new attitude goes into the state although it is not the one shown. The smoothing starts
  // from nothing here and takes the frozen attitude at once, so neither check needs a tolerance.
  expect_matrix_near(f.state.attitude, vp::rot_z(60.0), 0.0, "stored");
  ASSERT_TRUE(f.state.smoothed);
  expect_matrix_near(*f.state.smoothed, vp::rot_x(20.0), 0.0, "shown");
  // The box stands in for an unknown model; the view sized itself.
  ASSERT_TRUE(f.state.mesh);
  EXPECT_EQ(f.state.mesh->key, haldora::imu3d::kBoxMesh);
}

TEST(ViewportFrame, ShortViewHasNoCubeAndTakesAtLeastFortyPoints) {
  FormHarness ui;
  vp::ImuViewState state;
  vp::ImuViewInput input;
  ImVec2 before, after;
  const auto draw = [&](DrawArea& area) {
    before = area.cursor();
    vp::show(state, area, 10.0f, 10.0f, input);
    after = area.cursor();
  };
  ui.frame(draw);
  // 10 points were asked for and 40 are taken, which is still under the 110 that a cube needs.
  EXPECT_EQ(after.y - before.y, 40.0f);
  // The cube's outline colour is nowhere.
  EXPECT_EQ(vertices_of(ui.frame(draw), IM_COL32(150, 156, 166, 255)).count, 0);
}

TEST(ViewportFrame, SimulationReplacesTheAttitudeAndKeepsFramesComing) {
  FormHarness ui;
  vp::ImuViewState state;
  vp::ImuViewInput input;
  input.attitude = vp::rot_z(45.0);
  vp::FrameInput frame;
  frame.simulate = true;
  // 4 s is in the second pose, where the attitude stands still. Further frames are needed all the
  // same, because the simulated time goes on.
  frame.time = 4.0;
  frame.dt = 0.016;
  vp::FrameResult result;
  ui.frame([&](DrawArea& area) {
    result = vp::show_frame(state, area, {{0, 0}, {300, 200}}, input, frame);
  });
  EXPECT_EQ(result.simulation_label, "pitch +30 (connector end up)");
  EXPECT_TRUE(result.repaint);
  ASSERT_TRUE(state.smoothed);
  expect_matrix_near(*state.smoothed, vp::simulation_attitude({30, 0, ""}), 0.0, "simulated");
  expect_matrix_near(state.attitude, vp::rot_z(45.0), 0.0, "the caller's, stored");
  // Without the simulation a settled view asks for nothing more.
  frame.simulate = false;
  // 400 frames of 16 ms are 6.4 s, many times the 45 ms time constant, so the glide from the
  // simulated pose has settled and the repaint request can drop.
  for (int i = 0; i < 400; ++i)
    ui.frame([&](DrawArea& area) { result = vp::show_frame(state, area, {{0, 0}, {300, 200}}, input, frame); });
  EXPECT_FALSE(result.repaint);
  EXPECT_FALSE(result.simulation_label);
  expect_matrix_near(*state.smoothed, vp::rot_z(45.0), 0.0, "followed");
}

TEST(ViewportFrame, UbloxTriadOnlyForTheZodWithItsSwitchOn) {
  constexpr ImU32 kTriad = IM_COL32(138, 92, 186, 255);
  struct Case {
    std::uint8_t model;
    std::uint8_t show_ublox;
    bool drawn;
  };
  // The switch alone is not enough: models 1 and 2 have it on and still draw no triad. The test
  // finds the triad by its colour among the frame's vertices.
  for (const Case c : {Case{0, 1, true}, Case{0, 0, false}, Case{1, 1, false}, Case{2, 1, false}}) {
    Frames f;
    f.state.pitch = -130.0;
    f.input.model = c.model;
    f.state.show_ublox = c.show_ublox;
    EXPECT_EQ(vertices_of(f.ui.frame(f.drawer()), kTriad).count > 0, c.drawn) << int(c.model) << int(c.show_ublox);
  }
}

// scipy's rotations check the smoothing's result, the simulated poses and
// the camera's target for each cube face.
TEST(ViewportFrame, RotationsAgreeWithScipy) {
  nlohmann::json cases = nlohmann::json::object();
  const auto rows = [](const Mat3& m) {
    return nlohmann::json::array({{m[0][0], m[0][1], m[0][2]}, {m[1][0], m[1][1], m[1][2]}, {m[2][0], m[2][1], m[2][2]}});
  };
  for (const double degrees : {30.0, 90.0, 150.0}) {
    std::optional<Mat3> s = vp::multiply(vp::rot_x(10.0), vp::rot_y(-25.0));
    const Mat3 target = vp::multiply(vp::rot_z(degrees), vp::rot_x(degrees / 3));
    // Three steps make 60 ms, so a glide with a 45 ms constant is still under way and scipy checks
    // a blended rotation, not just the target.
    for (int i = 0; i < 3; ++i) vp::smooth_attitude(s, target, 0.02);
    cases["smoothed"].push_back(rows(*s));
  }
  // The first five times fall one in each of the turned poses, the last two in the motion.
  for (const double t : {3.0, 7.0, 10.0, 13.0, 16.0, 19.3, 25.7}) {
    const vp::SimulationPose pose = vp::simulation_pose(t);
    cases["poses"].push_back({{"pitch", pose.pitch}, {"roll", pose.roll}, {"matrix", rows(vp::simulation_attitude(pose))}});
  }
  const Mat3 attitude = vp::multiply(vp::rot_y(-20.0), vp::rot_x(35.0));
  for (std::uint8_t face = 1; face <= 6; ++face) {
    const vp::CameraTarget t = vp::look_at_face(attitude, face, 47.0);
    cases["targets"].push_back({{"face", face}, {"attitude", rows(attitude)}, {"yaw", t.yaw}, {"pitch", t.pitch}});
  }
  testkit::TempDir dir;
  const auto file = dir.write("cases.json", cases.dump());
  const auto python =
      testkit::run_python(std::filesystem::path(HALDORA_TEST_DIR) / "imu3d_viewport_check.py", {file.string()});
  ASSERT_EQ(python.status, 0) << python.output;
  // The counts guard against a script that succeeds because it read no cases.
  EXPECT_EQ(python.output, "3 smoothed, 7 poses, 6 targets agree\n");
}

}  // namespace imu3d_viewport_test

namespace imu3d_viewport_test {

// The housing is painted farthest first by the sum of its corners' depths,
// equal sums in the mesh's order, triangles naming missing vertices left out.
TEST(ImuViewportCpu, TrianglesComeFarthestFirstAndStable) {
  haldora::imu3d::ModelMesh mesh;
  // A fixed seed makes the same mesh in every run. The top 53 bits scaled by 2^-53 give a double
  // from 0 up to but not including 1, so pick stays within 0 to 599.
  std::uint64_t seed = 3;
  auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(seed >> 11) * 0x1.0p-53;
  };
  for (int i = 0; i < 600; ++i) {
    // A few depths only, so that many sums are equal.
    mesh.positions.push_back({next() * 2.0 - 1.0, next() * 2.0 - 1.0, std::floor(next() * 4.0) * 0.25});
  }
  for (std::uint32_t i = 0; i < 3000; ++i) {
    const auto pick = [&] { return static_cast<std::uint32_t>(next() * 600.0); };
    mesh.triangles.push_back({pick(), pick(), pick()});
  }
  // The positions end at 599, so this triangle must be dropped and 3000 remain.
  mesh.triangles.push_back({0, 1, 600});
  // Unturned, the corners keep their few depths.
  const vp::Mat3 turn = vp::kIdentity;
  const vp::Projection projection = vp::projection(ImRect({0, 0}, {480, 360}), 1.0);
  const auto drawn = vp::lit_triangles(mesh, turn, projection);
  ASSERT_EQ(drawn.size(), 3000u);
  // Works out the painting depth independently, with the lower limit of 0.1 that the projection
  // puts on a corner's depth.
  auto depth_of = [&](std::size_t triangle) {
    double sum = 0.0;
    for (const std::uint32_t v : mesh.triangles[triangle])
      sum += std::max(9.0 - vp::rotate_vector(turn, mesh.positions[v])[2], 0.1);
    return sum;
  };
  std::vector<std::size_t> expected(3000);
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i;
  std::ranges::stable_sort(expected, [&](std::size_t a, std::size_t b) { return depth_of(a) > depth_of(b); });
  std::vector<std::size_t> order;
  for (const auto& t : drawn) order.push_back(t.index);
  EXPECT_EQ(order, expected);
  std::size_t ties = 0;
  // Shows that the mesh did hold ties; without them the test could not tell a stable order from an
  // unstable one.
  for (std::size_t i = 1; i < expected.size(); ++i) ties += depth_of(expected[i]) == depth_of(expected[i - 1]);
  EXPECT_GT(ties, 100u);
}

// The housings as the CPU paints them, turned every which way: the order is
// the stable order of the depth sums (spread depths, a flat face's equal
// ones, a view straight down an axis), every corner is its vertex
// projected, and every shade is the one the turned corners' own normal
// gives.
TEST(ImuViewportCpu, HousingsArePaintedInDepthOrderWithTheirOwnShades) {
  struct Case {
    std::string what;
    haldora::imu3d::MeshKey mesh;
    Mat3 turn;
  };
  const std::vector<Case> cases = {
      {"Zoz, the wizard's view", haldora::imu3d::kZozMesh,
       vp::multiply(vp::camera_rotation(vp::kHomeYaw, vp::kHomePitch), vp::rot_x(5.0))},
      {"Zoz, unturned", haldora::imu3d::kZozMesh, vp::kIdentity},
      {"Zoz, on its side", haldora::imu3d::kZozMesh, vp::multiply(vp::rot_y(90.0), vp::rot_z(33.0))},
      {"ZOD, turned half round", haldora::imu3d::kZodMesh, vp::multiply(vp::rot_z(180.0), vp::rot_x(-61.0))},
      {"KOLVEN 2, tilted", haldora::imu3d::kKolven2Mesh, vp::multiply(vp::rot_x(12.5), vp::rot_y(-47.0))},
      {"box, straight on", haldora::imu3d::kBoxMesh, vp::kIdentity},
  };
  const vp::Projection projection = vp::projection(ImRect({0, 0}, {480, 360}), 1.3);
  // The light has unit length, so its product with a unit normal is the cosine of the angle
  // between them. It stays fixed while the housing turns, so a face changes its shade with the
  // attitude.
  const Vec3 light{-0.3522082237986393, 0.5534700659692904, 0.7547319081399414};
  for (const Case& c : cases) {
    const auto mesh = haldora::imu3d::mesh::load_mesh(c.mesh);
    ASSERT_TRUE(mesh.has_value()) << c.what;
    const auto drawn = vp::lit_triangles(*mesh, c.turn, projection);
    ASSERT_EQ(drawn.size(), mesh->triangles.size()) << c.what;
    std::vector<Vec3> turned;
    for (const Vec3& p : mesh->positions) turned.push_back(vp::rotate_vector(c.turn, p));
    auto depth_of = [&](std::size_t triangle) {
      double sum = 0.0;
      for (const std::uint32_t v : mesh->triangles[triangle]) sum += std::max(9.0 - turned[v][2], 0.1);
      return sum;
    };
    std::vector<std::size_t> expected(mesh->triangles.size());
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i;
    std::ranges::stable_sort(expected, [&](std::size_t a, std::size_t b) { return depth_of(a) > depth_of(b); });
    // Counted and checked once per case; a housing has over 8000 triangles, and each wrong one
    // would otherwise print a failure of its own.
    std::size_t misplaced = 0, wrong_corners = 0, wrong_shades = 0;
    for (std::size_t k = 0; k < drawn.size(); ++k) {
      const vp::LitTriangle& t = drawn[k];
      misplaced += t.index != expected[k];
      const auto& corners = mesh->triangles[t.index];
      for (std::size_t i = 0; i < 3; ++i) {
        const ImVec2 p = projection.project(turned[corners[i]]);
        // Compared without a tolerance: lit_triangles has to arrive at the same floats as project
        // does.
        wrong_corners += t.points[i].x != p.x || t.points[i].y != p.y;
      }
      const Vec3 &a = turned[corners[0]], &b = turned[corners[1]], &d = turned[corners[2]];
      const Vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      const Vec3 w{d[0] - a[0], d[1] - a[1], d[2] - a[2]};
      // The cross product of two edges. A triangle without area keeps a zero normal, which avoids
      // a division by zero below and leaves it the shade 0.55.
      Vec3 n{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
      const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      if (length > 0.0) n = {n[0] / length, n[1] / length, n[2] / length};
      // Turned towards the eye, so the shade does not depend on the winding.
      if (n[2] < 0.0) n = {-n[0], -n[1], -n[2]};
      // Runs from 0.55 for a face turned away from the light to 1 for one straight at it. A face
      // square to the eye, with normal (0, 0, 1), gets 0.55 + 0.45 × 0.7547 = 0.890.
      const double shade = 0.55 + 0.45 * std::max(0.0, n[0] * light[0] + n[1] * light[1] + n[2] * light[2]);
      wrong_shades += std::abs(t.shade - shade) > 1e-9;
    }
    EXPECT_EQ(misplaced, 0u) << c.what;
    EXPECT_EQ(wrong_corners, 0u) << c.what;
    EXPECT_EQ(wrong_shades, 0u) << c.what;
  }
}

}  // namespace imu3d_viewport_test
