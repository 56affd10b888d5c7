// The live pane's IMU 3D window: which channels give the attitude, the
// attitude and its texts, the orbit camera, and whole frames that draw the
// turned housing with the logger's axes.

#include "imu3d/view.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imu3d/mesh.hpp"
#include "imu3d/viewport/viewport.hpp"
#include "testkit/gui/form_harness.hpp"

namespace imu3d_live_view_test {

namespace imu3d = haldora::imu3d;
using Channels = std::vector<std::pair<std::string, double>>;
using testkit::gui::FormHarness;
using testkit::gui::vertices_of;

TEST(LiveImuView, ChannelsAreMatchedByName) {
  const double nan = std::nan("");
  struct Case {
    Channels channels;
    std::array<std::optional<double>, 3> accel;
    std::optional<double> pitch, roll;
  };
  const Case cases[] = {
      // The last character, trailing blanks dropped; a digit fills no slot.
      {{{"IMU Accel X ", 1.0}, {"imu_accel_y", 2.0}, {"ACCELZ", 3.0}, {"Accel 1", 9.0}}, {1.0, 2.0, 3.0}, {}, {}},
      // The first of two X channels; a non-finite value is as if absent.
      {{{"Accel X", nan}, {"Accel X", 4.0}, {"accel x", 5.0}}, {4.0, {}, {}}, {}, {}},
      // Orientation: "offset" names are ignored; the first of each wins.
      {{{"Orientation pitch offset", 7.0}, {"Orientation PITCH", 5.0}, {"orient pitch", 6.0}, {"Orient Roll", -3.0}},
       {},
       5.0,
       -3.0},
      // A name with both "accel" and "orient" is an accelerometer name.
      {{{"accel orient pitch", 1.0}, {"Pitch", 2.0}}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    const imu3d::AttitudeChannels found = imu3d::find_attitude_channels(c.channels);
    EXPECT_EQ(found.accel, c.accel) << c.channels.front().first;
    EXPECT_EQ(found.pitch, c.pitch) << c.channels.front().first;
    EXPECT_EQ(found.roll, c.roll) << c.channels.front().first;
  }
}

TEST(LiveImuView, AttitudeSourcesAndTexts) {
  struct Case {
    Channels channels;
    std::uint8_t model;
    bool live;
    std::string head, second;
  };
  const Channels x_down{{"Accel X", -1.0}, {"Accel Y", 0.0}, {"Accel Z", 0.0}};
  const Case cases[] = {
      // The ZOD's reading turned a quarter about Z.
      {x_down, 0, true, "Pitch 0.0 °    Roll 90.0 °",
       "KOLVEN ZOD  ·  Accel X 0.000 g   Y 1.000 g   Z 0.000 g"},
      {x_down, 1, true, "Pitch -90.0 °    Roll 0.0 °",
       "KOLVEN 2 / IMU  ·  Accel X -1.000 g   Y 0.000 g   Z 0.000 g"},
      // No logger: not turned.
      {x_down, 255, true, "Pitch -90.0 °    Roll 0.0 °",
       "No logger connected  ·  Accel X -1.000 g   Y 0.000 g   Z 0.000 g"},
      {{{"Orientation Pitch", 5.0}, {"Orientation Roll", -3.0}}, 2, true, "Pitch 5.0 °    Roll -3.0 °",
       "KOLVEN Zoz  ·  From Orientation PITCH / ROLL"},
      // A zero accelerometer counts as absent: the orientation is next.
      {{{"Accel X", 0.0}, {"Accel Y", 0.0}, {"Accel Z", 0.0}, {"Orientation Pitch", 1.0}, {"Orientation Roll", 2.0}},
       7, true, "Pitch 1.0 °    Roll 2.0 °", "KOLVEN (model unknown)  ·  From Orientation PITCH / ROLL"},
      {{{"Accel X", 0.0}, {"Accel Y", 0.0}, {"Accel Z", 0.0}}, 1, true,
       "No accelerometer or orientation channels in the live data",
       "KOLVEN 2 / IMU  ·  Route the IMU Accelerometer to USB in the configuration"},
      {{}, 255, false, "Start Live Data to move the model", "No logger connected"},
  };
  for (const Case& c : cases) {
    const imu3d::LiveAttitude attitude = imu3d::live_attitude(imu3d::find_attitude_channels(c.channels), c.model);
    const auto [head, second] = imu3d::attitude_lines(attitude, c.model, c.live);
    EXPECT_EQ(head, c.head) << c.second;
    EXPECT_EQ(second, c.second);
  }
}

TEST(LiveImuView, OrbitDragWheelAndReset) {
  imu3d::Imu3dViewState state;
  imu3d::apply_orbit(state, {true, {100.0f, 0.0f}, false, true, 0.0f});
  EXPECT_NEAR(state.yaw, 333.8, 1e-9);
  imu3d::apply_orbit(state, {true, {0.0f, -1000.0f}, false, true, 0.0f});
  EXPECT_EQ(state.elevation, -1.0);
  imu3d::apply_orbit(state, {true, {0.0f, 1000.0f}, false, true, 0.0f});
  EXPECT_EQ(state.elevation, -179.0);
  imu3d::apply_orbit(state, {false, {}, false, true, 50.0f});
  EXPECT_NEAR(state.zoom, 1.1, 1e-12);
  imu3d::apply_orbit(state, {false, {}, false, false, 50.0f});  // not over the picture
  EXPECT_NEAR(state.zoom, 1.1, 1e-12);
  for (int i = 0; i < 100; ++i) imu3d::apply_orbit(state, {false, {}, false, true, 400.0f});
  EXPECT_EQ(state.zoom, 6.0);
  for (int i = 0; i < 100; ++i) imu3d::apply_orbit(state, {false, {}, false, true, -400.0f});
  EXPECT_EQ(state.zoom, 0.3);
  imu3d::apply_orbit(state, {false, {}, true, true, 0.0f});
  EXPECT_EQ(state.yaw, 23.8);
  EXPECT_EQ(state.elevation, -161.4);
  EXPECT_EQ(state.zoom, 1.0);
}

constexpr ImU32 kXAxis = IM_COL32(0xE6, 0x46, 0x46, 0xFF);

// The +X axis tip on screen for a frame of `channels` drawn over the box.
struct WindowFrames {
  FormHarness ui{{600.0f, 500.0f}};
  imu3d::Imu3dViewState state;
  std::optional<imu3d::ImuMesh> mesh = *imu3d::mesh::load_mesh(imu3d::kBoxMesh);
  Channels channels;
  std::uint8_t model = 1;
  std::optional<std::string> error;
  std::function<void(haldora::gui::DrawArea&)> drawer() {
    return [this](haldora::gui::DrawArea& area) {
      imu3d::show_imu_view(area, {state, mesh ? &*mesh : nullptr, error, channels, true, model});
    };
  }
};

// Every vertex and index of a frame, to compare two frames byte for byte.
struct FrameBytes {
  std::vector<ImDrawVert> vertices;
  std::vector<ImDrawIdx> indices;
  bool operator==(const FrameBytes& other) const {
    return vertices.size() == other.vertices.size() && indices == other.indices &&
           std::memcmp(vertices.data(), other.vertices.data(), vertices.size() * sizeof(ImDrawVert)) == 0;
  }
};
FrameBytes bytes_of(const ImDrawData& data) {
  FrameBytes out;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    out.vertices.insert(out.vertices.end(), list.VtxBuffer.begin(), list.VtxBuffer.end());
    out.indices.insert(out.indices.end(), list.IdxBuffer.begin(), list.IdxBuffer.end());
  }
  return out;
}

// The window keeps the housing's drawing between frames: whatever the
// channels, the camera and the zoom do, a frame drawn with what the window
// kept is byte for byte the frame a window without a kept drawing draws.
TEST(LiveImuView, AKeptDrawingDrawsWhatAFreshWindowDraws) {
  WindowFrames f;
  auto zoz = imu3d::mesh::load_mesh(imu3d::kZozMesh);
  ASSERT_TRUE(zoz.has_value()) << zoz.error();
  f.mesh = std::move(*zoz);
  f.model = 2;
  struct Step {
    std::string what;
    Channels channels;
    double yaw_turn = 0.0;
    double zoom = 1.0;
  };
  const std::vector<Step> steps = {
      {"level", {}},
      {"level again", {}},
      {"nose down", {{"Accel X", -0.5}, {"Accel Y", 0.0}, {"Accel Z", 0.8}}},
      {"nose down again", {{"Accel X", -0.5}, {"Accel Y", 0.0}, {"Accel Z", 0.8}}},
      {"rolled by the orientation", {{"Orientation PITCH", 3.0}, {"Orientation ROLL", 40.0}}},
      {"camera turned", {{"Orientation PITCH", 3.0}, {"Orientation ROLL", 40.0}}, 15.0},
      {"zoomed", {{"Orientation PITCH", 3.0}, {"Orientation ROLL", 40.0}}, 0.0, 1.6},
      {"back to level", {}},
  };
  std::shared_ptr<imu3d::viewport::CpuDrawCache> first_kept;
  for (const Step& step : steps) {
    f.channels = step.channels;
    f.state.yaw = std::fmod(f.state.yaw + step.yaw_turn, 360.0);
    f.state.zoom = step.zoom;
    const FrameBytes kept = bytes_of(f.ui.frame(f.drawer()));
    ASSERT_NE(f.state.drawing, nullptr) << step.what;
    if (!first_kept) first_kept = f.state.drawing;
    // The same buffers from frame to frame: nothing is made anew.
    EXPECT_EQ(f.state.drawing, first_kept) << step.what;
    const imu3d::Imu3dViewState shown = f.state;
    f.state.drawing.reset();
    const FrameBytes fresh = bytes_of(f.ui.frame(f.drawer()));
    EXPECT_GT(fresh.vertices.size(), 3u * 1000u) << step.what;
    EXPECT_TRUE(kept == fresh) << step.what;
    f.state = shown;
  }
}

TEST(LiveImuView, FramesTurnTheHousingByTheChannels) {
  WindowFrames level;
  const auto flat = vertices_of(level.ui.frame(level.drawer()), kXAxis);
  ASSERT_GT(flat.count, 0);
  // Nose down by 90°: the +X axis points at the ground, its tip moves.
  WindowFrames pitched;
  pitched.channels = {{"Accel X", -1.0}, {"Accel Y", 0.0}, {"Accel Z", 0.0}};
  const auto down = vertices_of(pitched.ui.frame(pitched.drawer()), kXAxis);
  ASSERT_GT(down.count, 0);
  EXPECT_GT(std::abs(down.max.y - flat.max.y) + std::abs(down.max.x - flat.max.x), 10.0f);
  // Without a mesh: the ground alone, no triad.
  WindowFrames none;
  none.mesh.reset();
  EXPECT_EQ(vertices_of(none.ui.frame(none.drawer()), kXAxis).count, 0);
  // The triangles use the truncating colour of this window.
  const haldora::imu3d::Vec3f grey{0.5f, 0.5f, 0.5f};
  EXPECT_EQ(imu3d::viewport::truncated_colour(grey, 1.0), IM_COL32(127, 127, 127, 255));
  EXPECT_EQ(imu3d::viewport::shaded_colour(grey, 1.0), IM_COL32(128, 128, 128, 255));
}

TEST(LiveImuView, DragInTheWindowTurnsTheCamera) {
  WindowFrames f;
  f.ui.frame(f.drawer());
  auto& h = f.ui.headless();
  h.move_mouse({300.0f, 300.0f});
  f.ui.frame(f.drawer());
  h.press_mouse();
  f.ui.frame(f.drawer());
  h.move_mouse({340.0f, 300.0f});
  f.ui.frame(f.drawer());
  h.release_mouse();
  f.ui.frame(f.drawer());
  EXPECT_NEAR(f.state.yaw, 23.8 - 20.0, 1e-6);
  EXPECT_DOUBLE_EQ(f.state.elevation, -161.4);
}

}  // namespace imu3d_live_view_test
