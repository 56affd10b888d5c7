// The 3D view's GPU path on Mesa's llvmpipe: the offscreen render of the
// housing over its grid, the texel-for-texel blit, the reuse of targets and
// buffers from frame to frame, and the set-up's choices.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "haldora/graphics.hpp"
#include "imu3d/gpu.hpp"
#include "app/window_frame.hpp"
#include "imu3d/mesh.hpp"
#include "imu3d/viewport/viewport.hpp"
#include "screens_fixture.hpp"

namespace screens {
namespace {

namespace gpu = haldora::imu3d::gpu;
namespace mesh = haldora::imu3d::mesh;
using haldora::i18n::UiLanguage;
using haldora::imu3d::ModelMesh;
using haldora::imu3d::Vec3f;
using V = std::array<double, 3>;

constexpr gpu::Rotation kIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// A view of `width` × `height` points at (left, top); one point is one
// pixel under Xvfb.
struct ViewPlace {
  float left = 40.0f, top = 60.0f, width = 320.0f, height = 240.0f;
  double zoom = 0.8;
  std::array<float, 4> rect() const { return {left, top, left + width, top + height}; }
  double scale() const { return 0.44 * std::min(width, height) * zoom * 9.0; }
  // Where a view-space point lands, in the window's pixels.
  ImVec2 project(const V& v) const {
    const double d = 9.0 - v[2];
    return {static_cast<float>(left + width / 2.0 + v[0] * scale() / d),
            static_cast<float>(top + height / 2.0 - v[1] * scale() / d)};
  }
};

gpu::ViewPaintData paint_data(const ViewPlace& place, std::shared_ptr<const gpu::GpuMesh> m, std::uint64_t id,
                              const gpu::Rotation& model, const gpu::Rotation& camera, std::optional<double> grid) {
  gpu::ViewPaintData data;
  data.grid = grid;
  data.view_id = id;
  data.mesh = std::move(m);
  data.width_px = gpu::target_pixels(place.width, 1.0f);
  data.height_px = gpu::target_pixels(place.height, 1.0f);
  data.mesh_uniforms = gpu::make_uniforms(model, place.scale(), data.width_px, data.height_px);
  data.grid_uniforms = gpu::make_uniforms(camera, place.scale(), data.width_px, data.height_px);
  return data;
}

std::shared_ptr<const gpu::GpuMesh> gpu_mesh(haldora::imu3d::MeshKey key) {
  auto loaded = mesh::load_mesh(key);
  if (!loaded) return nullptr;
  return std::make_shared<const gpu::GpuMesh>(gpu::build_gpu_mesh(*loaded, key));
}

// The mesh program's shading of one fragment, as the program computes it.
std::array<int, 3> lit_pixel(const V& linear, const V& view_normal, const V& view_position) {
  const auto norm = [](V v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return V{v[0] / l, v[1] / l, v[2] / l};
  };
  const auto dot = [](const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  V n = norm(view_normal);
  const V eye = norm({-view_position[0], -view_position[1], 9.0 - view_position[2]});
  if (dot(n, eye) < 0) n = {-n[0], -n[1], -n[2]};
  const V key = norm({-0.35, 0.55, 0.75}), fill = norm({0.6, -0.3, 0.45});
  const double diffuse = 0.32 + 0.62 * std::max(dot(n, key), 0.0) + 0.22 * std::max(dot(n, fill), 0.0);
  const double specular =
      0.18 * std::pow(std::max(dot(n, norm({key[0] + eye[0], key[1] + eye[1], key[2] + eye[2]})), 0.0), 48.0);
  const double rim = 0.06 * std::pow(1.0 - std::max(dot(n, eye), 0.0), 3.0);
  std::array<int, 3> out{};
  for (int c = 0; c < 3; ++c) {
    const double lit = std::clamp(linear[c] * diffuse + specular + rim, 0.0, 1.0);
    const double encoded = lit <= 0.0031308 ? 12.92 * lit : 1.055 * std::pow(lit, 1.0 / 2.4) - 0.055;
    out[c] = static_cast<int>(std::lround(encoded * 255.0));
  }
  return out;
}

bool pixel_near(const Image& image, ImVec2 at, std::array<int, 3> want, int tolerance) {
  const auto p = image.at(static_cast<int>(at.x), static_cast<int>(at.y));
  for (int c = 0; c < 3; ++c)
    if (std::abs(p[c] - want[c]) > tolerance) return false;
  return true;
}

bool exactly(const Image& image, int x, int y, std::array<std::uint8_t, 3> want) {
  const auto p = image.at(x, y);
  return p[0] == want[0] && p[1] == want[1] && p[2] == want[2];
}

gpu::Rotation turn(double about_x_degrees, double about_z_degrees) {
  const double a = about_x_degrees * std::numbers::pi / 180.0, b = about_z_degrees * std::numbers::pi / 180.0;
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  // Rx(a) · Rz(b)
  return {{{cb, -sb, 0}, {ca * sb, ca * cb, -sa}, {sa * sb, sa * cb, ca}}};
}

class Imu3dScreens : public Screens {
 protected:
  std::shared_ptr<gpu::ViewGpuResources> resources() { return gpu::view_resources(*app_->context); }

  // Frames drawing the view over `place` with `data` in `language`.
  Image view_frames(UiLanguage language, const ViewPlace& place, const gpu::ViewPaintData& data, int count = 2) {
    return own_frames(language, [&] {
      gpu::add_paint_callback(*app_->context, *ImGui::GetForegroundDrawList(), place.rect(), data);
    }, count);
  }
};

// The box from straight above: the lit top in the middle, the grid around
// it, the background in the corners; a turned ZOD housing for the eye.
TEST_F(Imu3dScreens, BoxOverTheGridOnLlvmpipe) {
  ASSERT_TRUE(haldora::imu3d::gpu::gpu_view_ready());
  ASSERT_TRUE(resources());
  // llvmpipe allows 4 samples for GL_RGBA8 and GL_DEPTH_COMPONENT32F.
  EXPECT_EQ(resources()->sample_count, 4u);
  const ViewPlace place;
  const double ground = -1.05;
  for (const std::uint32_t samples : {1u, 4u}) {
    ASSERT_TRUE(gpu::create_resources(*app_->context, samples));
    const auto data = paint_data(place, gpu_mesh(haldora::imu3d::kBoxMesh), 7, kIdentity, kIdentity, ground);
    const Image shot = view_frames(UiLanguage::English, place, data);
    keep(shot, samples == 1 ? "60_imu3d_box_1_sample.png" : "60_imu3d_box.png");
    // Background, exactly, in the view's corners.
    for (const auto& [x, y] : {std::pair{42, 62}, std::pair{357, 62}, std::pair{42, 297}, std::pair{357, 297}})
      EXPECT_TRUE(exactly(shot, x, y, {246, 247, 249})) << samples << " samples at " << x << "," << y;
    // Outside the view the window's grey is untouched.
    EXPECT_TRUE(exactly(shot, 38, 58, kFrameGrey));
    // The top face, lit as the program computes it (sRGB encoded once).
    const V top_linear{gpu::srgb_to_linear(0.88f), gpu::srgb_to_linear(0.40f), gpu::srgb_to_linear(0.08f)};
    const ImVec2 centre = place.project({0, 0, 0.25});
    EXPECT_TRUE(pixel_near(shot, centre, lit_pixel(top_linear, {0, 0, 1}, {0, 0, 0.25}), 2))
        << int(shot.at(int(centre.x), int(centre.y))[0]) << " " << int(shot.at(int(centre.x), int(centre.y))[1]);
    // Grid lines where the projection puts them, beside the box.
    for (const double t : {-1.2, 1.2}) {
      for (const double y : {-1.3, 1.3}) {
        const ImVec2 at = place.project({t, y, ground});
        // The column whose centre is nearest the line.
        const int x = static_cast<int>(std::floor(at.x));
        const int row = static_cast<int>(at.y);
        bool found = false;
        for (int dx = -1; dx <= 1 && !found; ++dx)
          found = samples == 1 ? exactly(shot, x + dx, row, {214, 218, 224})
                               : pixel_near(shot, {float(x + dx), float(row)}, {214, 218, 224}, 16);
        EXPECT_TRUE(found) << samples << " samples, line x = " << t << " at " << at.x << "," << at.y;
        // Half-way between two lines there is only background.
        EXPECT_TRUE(exactly(shot, static_cast<int>(place.project({t + (t < 0 ? -0.2 : 0.2), y, ground}).x), row,
                            {246, 247, 249}));
      }
    }
  }
  const auto camera = turn(-55.0, 25.0);
  const auto zod = paint_data(place, gpu_mesh(haldora::imu3d::kZodMesh), 8, camera, camera, ground * 0.62);
  for (const UiLanguage language : {UiLanguage::English, UiLanguage::Chinese}) {
    const Image shot = view_frames(language, place, zod);
    keep(shot, language == UiLanguage::English ? "60_imu3d_zod_english.png" : "60_imu3d_zod_chinese.png");
    // The housing covers the middle; its label is the ZOD's teal.
    EXPECT_FALSE(exactly(shot, 200, 180, {246, 247, 249}));
    EXPECT_GT(share_near(shot, {120, 120, 160, 120}, {29, 160, 153}, 60), 0.05);
  }
}

// A triangle seen from the front and from behind is lit the same.
TEST_F(Imu3dScreens, BackFacesAreLitLikeFrontFaces) {
  ASSERT_TRUE(gpu::create_resources(*app_->context, 4));
  const ViewPlace place;
  std::array<Image, 2> shots;
  for (const bool back : {false, true}) {
    ModelMesh m;
    m.positions = {{-1, -0.8, 0}, {1, -0.8, 0}, {0, 0.9, 0}};
    if (back) m.positions = {{-1, -0.8, 0}, {0, 0.9, 0}, {1, -0.8, 0}};  // turned away from the eye
    m.triangles = {{0, 1, 2}};
    m.colours = {{0.2f, 0.5f, 0.8f}};
    const float z = back ? -1.0f : 1.0f;
    m.normals = {{0, 0, z}, {0, 0, z}, {0, 0, z}};
    // Separate keys: a key's buffer is uploaded once.
    const auto key = static_cast<haldora::imu3d::MeshKey>(back ? 1 : 0);
    auto g = std::make_shared<const gpu::GpuMesh>(gpu::build_gpu_mesh(m, key));
    shots[back ? 1 : 0] = view_frames(UiLanguage::English, place, paint_data(place, g, 9, kIdentity, kIdentity, {}));
  }
  keep(shots[1], "60_imu3d_back_face.png");
  const ImVec2 centre = place.project({0, 0, 0});
  const V linear{gpu::srgb_to_linear(0.2f), gpu::srgb_to_linear(0.5f), gpu::srgb_to_linear(0.8f)};
  for (const Image& shot : shots) EXPECT_TRUE(pixel_near(shot, centre, lit_pixel(linear, {0, 0, 1}, {0, 0, 0}), 2));
  EXPECT_GT(share_same(shots[0], shots[1], {60, 80, 280, 200}, 1), 0.999);
}

// Whatever the image holds reaches the window texel for texel, right way up.
TEST_F(Imu3dScreens, BlitCopiesTexelForTexel) {
  ASSERT_TRUE(gpu::create_resources(*app_->context, 4));
  ViewPlace place;
  place.width = 97.0f;  // odd sizes: no texel can hide behind a rounding
  place.height = 61.0f;
  const auto data = paint_data(place, gpu_mesh(haldora::imu3d::kBoxMesh), 11, kIdentity, kIdentity, {});
  const int w = static_cast<int>(data.width_px), h = static_cast<int>(data.height_px);
  // Screen row y of the pattern: a 1-pixel checkerboard with a red 3 × 2
  // block at the top left.
  const auto pattern = [](int x, int y) -> std::array<std::uint8_t, 3> {
    if (x < 3 && y < 2) return {255, 0, 0};
    return ((x + y) & 1) != 0 ? std::array<std::uint8_t, 3>{255, 255, 255} : std::array<std::uint8_t, 3>{0, 0, 0};
  };
  std::vector<std::uint8_t> texels(static_cast<std::size_t>(w) * h * 4);
  for (int row = 0; row < h; ++row)  // GL rows run up the picture
    for (int x = 0; x < w; ++x) {
      const auto c = pattern(x, h - 1 - row);
      std::uint8_t* p = &texels[(static_cast<std::size_t>(row) * w + x) * 4];
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
    }
  const Image shot = own_frames(UiLanguage::English, [&] {
    ASSERT_TRUE(gpu::add_paint_callback(*app_->context, *ImGui::GetForegroundDrawList(), place.rect(), data));
    auto res = resources();
    std::lock_guard lock(res->targets_mutex);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, res->targets.at(11).image);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  }, 2);
  keep(shot, "60_imu3d_blit_checkerboard.png");
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (!exactly(shot, static_cast<int>(place.left) + x, static_cast<int>(place.top) + y, pattern(x, y))) ++wrong;
  EXPECT_EQ(wrong, 0);
  // Nothing spills past the view's rectangle.
  EXPECT_TRUE(exactly(shot, static_cast<int>(place.left) + w, static_cast<int>(place.top), kFrameGrey));
  EXPECT_TRUE(exactly(shot, static_cast<int>(place.left), static_cast<int>(place.top) + h, kFrameGrey));
}

// Frames reuse every buffer and target; a resize remakes the targets once,
// a move does not; one sample makes no multisample target.
TEST_F(Imu3dScreens, TargetsAndBuffersAreReused) {
  // Without 4 samples for the depth format, both the mesh and the grid
  // draw into single-sample targets.
  for (const gpu::SampleSupport support : {gpu::SampleSupport{true, true}, gpu::SampleSupport{true, false}}) {
    const std::uint32_t samples = gpu::choose_sample_count(support);
    ASSERT_TRUE(gpu::create_resources(*app_->context, samples));
    const auto res = resources();
    EXPECT_EQ(res->sample_count, samples);
    ASSERT_TRUE(res);
    ViewPlace place;
    const auto box = gpu_mesh(haldora::imu3d::kBoxMesh);
    view_frames(UiLanguage::English, place, paint_data(place, box, 5, kIdentity, kIdentity, -1.05), 1);
    const gpu::GpuCreations first = res->created;
    EXPECT_EQ(first.targets, 1u);
    EXPECT_EQ(first.buffers, 4u);  // the mesh, two uniform blocks, the grid
    view_frames(UiLanguage::English, place, paint_data(place, box, 5, kIdentity, kIdentity, -1.05), 3);
    EXPECT_EQ(res->created.buffers, first.buffers);
    EXPECT_EQ(res->created.targets, first.targets);
    // Moved, same size.
    place.left += 30.0f;
    place.top += 10.0f;
    view_frames(UiLanguage::English, place, paint_data(place, box, 5, kIdentity, kIdentity, -1.05), 2);
    EXPECT_EQ(res->created.targets, first.targets);
    // Resized: one new set of targets, then reused again.
    place.width += 40.0f;
    view_frames(UiLanguage::English, place, paint_data(place, box, 5, kIdentity, kIdentity, -1.05), 3);
    EXPECT_EQ(res->created.targets, first.targets + 1);
    EXPECT_EQ(res->created.buffers, first.buffers + 3);
    EXPECT_EQ(res->targets.size(), 1u);

    const gpu::ViewTargets& t = res->targets.at(5);
    EXPECT_EQ(t.size, (std::pair<std::uint32_t, std::uint32_t>{360, 240}));
    GLint depth_samples = -1;
    glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &depth_samples);
    if (samples == 1) {
      EXPECT_EQ(t.msaa, 0u);
      EXPECT_EQ(t.resolve_fbo, 0u);
      EXPECT_EQ(depth_samples, 0);
    } else {
      ASSERT_NE(t.msaa, 0u);
      GLint colour_samples = -1;
      glBindRenderbuffer(GL_RENDERBUFFER, t.msaa);
      glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &colour_samples);
      EXPECT_EQ(colour_samples, 4);
      EXPECT_EQ(depth_samples, 4);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
  }
}

// An empty mesh gets a 4-byte buffer and draws nothing over the background.
TEST_F(Imu3dScreens, EmptyMeshDrawsNothing) {
  ASSERT_TRUE(gpu::create_resources(*app_->context, 4));
  const ViewPlace place;
  auto empty = std::make_shared<const gpu::GpuMesh>(gpu::build_gpu_mesh(ModelMesh{}, haldora::imu3d::kZozMesh));
  const Image shot = view_frames(UiLanguage::English, place, paint_data(place, empty, 3, kIdentity, kIdentity, {}));
  const auto res = resources();
  ASSERT_TRUE(res->mesh_buffers.contains(haldora::imu3d::kZozMesh));
  GLint size = 0;
  glBindBuffer(GL_ARRAY_BUFFER, res->mesh_buffers.at(haldora::imu3d::kZozMesh).buffer);
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(share_near(shot, {static_cast<int>(place.left), static_cast<int>(place.top), 320, 240}, {246, 247, 249}, 0),
            1.0);
}

// HALDORA_3D "cpu" in any case skips the set-up; a trailing blank does not.
TEST_F(Imu3dScreens, Haldora3dCpuSkipsTheSetUp) {
  const char* previous = std::getenv("HALDORA_3D");
  const std::optional<std::string> kept = previous ? std::optional<std::string>(previous) : std::nullopt;
  for (const auto& [value, made] :
       {std::pair{"CPU", false}, std::pair{"Cpu", false}, std::pair{"cpu ", true}, std::pair{"gpu", true}}) {
    ::setenv("HALDORA_3D", value, 1);
    haldora::gui::GuiContext fresh(ImGui::GetCurrentContext(), std::make_shared<haldora::gui::DeadlineRepainter>([] {}));
    const std::string description = gpu::set_up_renderer(fresh);
    EXPECT_EQ(static_cast<bool>(gpu::view_resources(fresh)), made) << "'" << value << "'";
    EXPECT_EQ(description, app_->adapter_description);
  }
  if (kept) ::setenv("HALDORA_3D", kept->c_str(), 1);
  else ::unsetenv("HALDORA_3D");
}

// The settings window names the back end and the renderer.
TEST_F(Imu3dScreens, SettingsNameTheRenderer) {
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(app_->adapter_description, std::string("OpenGL \u2013 ") + renderer);
  EXPECT_EQ(haldora::graphics::adapter_description(), app_->adapter_description);
  // A later set does not replace the first.
  EXPECT_FALSE(haldora::graphics::set_adapter_description("Vulkan \u2013 other"));
  for (const UiLanguage language : {UiLanguage::English, UiLanguage::Chinese}) {
    app_->settings.language = language;
    haldora::app::open_settings_view(*app_);
    const Image shot = settle(4);
    keep(shot, language == UiLanguage::English ? "60_settings_renderer_english.png"
                                                : "60_settings_renderer_chinese.png");
    ASSERT_TRUE(app_->settings_window);
    const ImVec2 at = app_->settings_window->position;
    EXPECT_GT(share_near(shot, {static_cast<int>(at.x) + 30, static_cast<int>(at.y) + 100, 380, 120}, {0, 0, 0}, 90),
              0.002);
    app_->settings_window.reset();
  }
}

// The wizard's 3D view in a window of its own: the ZOD on the GPU path
// with the navigation cube in its corner, the forward face (Front)
// highlighted and the Top panel lit under the pointer with its name.
TEST_F(Imu3dScreens, ViewportWithCubeAndPickedPanel) {
  namespace vp = haldora::imu3d::viewport;
  for (const UiLanguage language : {UiLanguage::English, UiLanguage::Chinese}) {
    vp::ImuViewState state;
    vp::ImuViewInput input;
    input.model = 0;
    input.attitude = vp::multiply(vp::rot_y(-8.0), vp::rot_x(5.0));
    input.selectable_faces = {3, 4, 5, 6};
    input.highlights = {{1, {40, 110, 220, 255}}};
    ImVec2 position{20.0f, 20.0f};
    ImRect view;
    std::uint8_t clicked = vp::kNoFace;
    const auto draw = [&] {
      haldora::app::frame_window(*app_->context, 0x7307, position, std::string(haldora::i18n::tr("3D view")), {420.0f, 320.0f}, [&] {
        haldora::gui::DrawArea area = haldora::gui::DrawArea::current(*app_->context);
        view = {area.cursor(), {area.cursor().x + 420.0f, area.cursor().y + 320.0f}};
        const std::uint8_t face = vp::show(state, area, 420.0f, 320.0f, input);
        if (face != vp::kNoFace) clicked = face;
      });
    };
    const Image away = own_frames(language, draw, 2);
    // The Top panel's centre as this frame's camera shows it.
    const vp::Mat3 model = vp::multiply(vp::camera_rotation(state.yaw, state.pitch), *state.smoothed);
    const auto panels = vp::face_panels(model, vp::half_extents(state), vp::projection(view, state.zoom));
    const auto top = std::ranges::find(panels, std::uint8_t{3}, &vp::FacePanel::face);
    ASSERT_NE(top, panels.end());
    const ImVec2 pointer = vp::projection(view, state.zoom).project(top->centre);
    const std::vector<ScriptedInput> hover(3, ScriptedInput{pointer, {false, false, false}, {}});
    const Image shot = own_frames(language, draw, 3, hover);
    keep(shot, language == UiLanguage::English ? "61_imu3d_viewport_english.png" : "61_imu3d_viewport_chinese.png");
    ASSERT_TRUE(state.gpu_mesh);
    EXPECT_EQ(clicked, vp::kNoFace);
    // The cube's faces are light greys on the background.
    const float size = *vp::cube_size(view);
    const ImVec2 cube = vp::cube_centre(view, size);
    EXPECT_FALSE(exactly(shot, static_cast<int>(cube.x), static_cast<int>(cube.y), {246, 247, 249}));
    // The lit panel tints the housing teal under the pointer.
    const int px = static_cast<int>(pointer.x) - 6, py = static_cast<int>(pointer.y) - 6;
    const auto lit = shot.at(px, py), plain = away.at(px, py);
    EXPECT_GT(int(lit[1]) - int(lit[0]), int(plain[1]) - int(plain[0]))
        << int(lit[0]) << "," << int(lit[1]) << " vs " << int(plain[0]) << "," << int(plain[1]);
    // The hover chip's text, dark teal, right of and below the pointer.
    int teal = 0;
    for (int y = static_cast<int>(pointer.y) + 8; y < static_cast<int>(pointer.y) + 24; ++y)
      for (int x = static_cast<int>(pointer.x) + 8; x < static_cast<int>(pointer.x) + 70; ++x) {
        const auto q = shot.at(x, y);
        if (std::abs(q[0] - 18) < 40 && std::abs(q[1] - 122) < 40 && std::abs(q[2] - 116) < 40) ++teal;
      }
    EXPECT_GT(teal, 5);
  }
}

// The bounds of what differs from the view's background inside `area`.
Rect ink_bounds(const Image& image, Rect area) {
  int left = area.x + area.width, right = -1, top = area.y + area.height, bottom = -1;
  for (int y = area.y; y < area.y + area.height; ++y)
    for (int x = area.x; x < area.x + area.width; ++x) {
      const auto p = image.at(x, y);
      if (std::abs(p[0] - 246) + std::abs(p[1] - 247) + std::abs(p[2] - 249) <= 24) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  return {left, top, right - left + 1, bottom - top + 1};
}

// The same view drawn on the GPU and then on the CPU: the box's outline
// agrees within 2 pixels.
TEST_F(Imu3dScreens, CpuBoxMatchesTheGpuSilhouette) {
  namespace vp = haldora::imu3d::viewport;
  vp::ImuViewState state;
  state.yaw = 30.0;
  state.pitch = -120.0;
  state.zoom = 0.7;  // the whole box above the hint line
  state.show_grid = 0;
  state.show_nav_cube = 0;
  vp::ImuViewInput input;
  ImVec2 position{20.0f, 20.0f};
  ImRect view;
  const auto draw = [&] {
    haldora::app::frame_window(*app_->context, 0x7308, position, std::string(haldora::i18n::tr("3D view")), {420.0f, 320.0f}, [&] {
      haldora::gui::DrawArea area = haldora::gui::DrawArea::current(*app_->context);
      view = {area.cursor(), {area.cursor().x + 420.0f, area.cursor().y + 320.0f}};
      vp::show(state, area, 420.0f, 320.0f, input);
    });
  };
  const Image gpu_shot = own_frames(UiLanguage::English, draw, 3);
  ASSERT_TRUE(state.gpu_mesh);
  // Without the GPU mesh the same frame is drawn on the CPU.
  state.gpu_mesh.reset();
  const Image cpu_shot = own_frames(UiLanguage::English, draw, 3);
  keep(gpu_shot, "61_imu3d_box_gpu.png");
  keep(cpu_shot, "61_imu3d_box_cpu.png");
  // Above the hint line.
  const Rect area{static_cast<int>(view.Min.x) + 2, static_cast<int>(view.Min.y) + 2,
                  static_cast<int>(view.GetWidth()) - 4, static_cast<int>(view.GetHeight()) - 24};
  const Rect g = ink_bounds(gpu_shot, area), c = ink_bounds(cpu_shot, area);
  ASSERT_GT(g.width, 100);
  EXPECT_NEAR(c.x, g.x, 2);
  EXPECT_NEAR(c.y, g.y, 2);
  EXPECT_NEAR(c.x + c.width, g.x + g.width, 2);
  EXPECT_NEAR(c.y + c.height, g.y + g.height, 2);
}

// The CPU path with everything the wizard adds: the vehicle tags, the
// sensor triad, the ZOD's u-blox triad, the highlighted faces, the cube and
// the +X tag, in both languages.
TEST_F(Imu3dScreens, CpuViewWithArrowsAndLabels) {
  namespace vp = haldora::imu3d::viewport;
  for (const UiLanguage language : {UiLanguage::English, UiLanguage::Chinese}) {
    vp::ImuViewState state;
    state.show_ublox = 1;
    vp::ImuViewInput input;
    input.model = 0;
    input.attitude = vp::rot_x(10.0);
    input.highlights = {{1, {29, 160, 153, 255}}, {3, {240, 150, 40, 255}}};
    // The tags as the wizard gives them: looked up in the picture's language.
    const haldora::i18n::LanguageGuard tags_language(language);
    input.world_arrows = {{std::string(haldora::i18n::tr("FWD")), {1, 0, 0}, {90, 90, 90, 255}, vp::LineStyle::Solid},
                          {std::string(haldora::i18n::tr("LEFT")), {0, 1, 0}, {90, 90, 90, 255}, vp::LineStyle::Solid},
                          {std::string(haldora::i18n::tr("UP")), {0, 0, 1}, {90, 90, 90, 255}, vp::LineStyle::Solid}};
    input.housing_arrows = {{"+X", {1, 0, 0}, {210, 50, 50, 255}, vp::LineStyle::Solid},
                            {"+Y", {0, 1, 0}, {40, 150, 60, 255}, vp::LineStyle::Dashed},
                            {"+Z", {0, 0, 1}, {40, 90, 210, 255}, vp::LineStyle::Solid}};
    ImVec2 position{20.0f, 20.0f};
    const auto draw = [&] {
      haldora::app::frame_window(*app_->context, 0x7309, position, std::string(haldora::i18n::tr("3D view")), {420.0f, 320.0f}, [&] {
        haldora::gui::DrawArea area = haldora::gui::DrawArea::current(*app_->context);
        vp::show(state, area, 420.0f, 320.0f, input);
        state.gpu_mesh.reset();
      });
    };
    const Image shot = own_frames(language, draw, 3);
    keep(shot, language == UiLanguage::English ? "61_imu3d_cpu_arrows_english.png" : "61_imu3d_cpu_arrows_chinese.png");
    // The u-blox triad's purple is drawn.
    EXPECT_GT(share_near(shot, {20, 50, 420, 320}, {138, 92, 186}, 30), 0.0);
  }
}

// HALDORA_3D=cpu at set-up: the context keeps no GPU resources and the
// wizard's view draws the housing, its arrows, the labels apart and the
// help line on the CPU, in both languages.
TEST_F(Imu3dScreens, Haldora3dCpuDrawsTheViewOnTheCpu) {
  namespace vp = haldora::imu3d::viewport;
  const char* previous = std::getenv("HALDORA_3D");
  const std::optional<std::string> kept = previous ? std::optional<std::string>(previous) : std::nullopt;
  ::setenv("HALDORA_3D", "cpu", 1);
  gpu::set_up_renderer(*app_->context);
  EXPECT_FALSE(resources());
  for (const UiLanguage language : {UiLanguage::English, UiLanguage::Chinese}) {
    vp::ImuViewState state;
    vp::ImuViewInput input;
    input.model = 1;
    input.attitude = vp::multiply(vp::rot_y(-12.0), vp::rot_x(8.0));
    input.highlights = {{1, {29, 160, 153, 255}}, {3, {240, 150, 40, 255}}};
    // The tags as the wizard gives them: looked up in the picture's language.
    const haldora::i18n::LanguageGuard tags_language(language);
    input.world_arrows = {{std::string(haldora::i18n::tr("FWD")), {1, 0, 0}, {90, 90, 90, 255}, vp::LineStyle::Solid},
                          {std::string(haldora::i18n::tr("LEFT")), {0, 1, 0}, {90, 90, 90, 255}, vp::LineStyle::Solid},
                          {std::string(haldora::i18n::tr("UP")), {0, 0, 1}, {90, 90, 90, 255}, vp::LineStyle::Solid}};
    input.housing_arrows = {{"+X", {1, 0, 0}, {210, 50, 50, 255}, vp::LineStyle::Solid},
                            {"+Y", {0, 1, 0}, {40, 150, 60, 255}, vp::LineStyle::Solid},
                            {"+Z", {0, 0, 1}, {40, 90, 210, 255}, vp::LineStyle::Solid}};
    ImVec2 position{20.0f, 20.0f};
    ImRect view;
    bool gpu_drawn = true;
    const auto draw = [&] {
      haldora::app::frame_window(*app_->context, 0x730A, position, std::string(haldora::i18n::tr("3D view")),
                                 {420.0f, 320.0f}, [&] {
        haldora::gui::DrawArea area = haldora::gui::DrawArea::current(*app_->context);
        view = {area.cursor(), {area.cursor().x + 420.0f, area.cursor().y + 320.0f}};
        gpu_drawn = vp::show_frame(state, area, view, input, {}).gpu_drawn;
      });
    };
    const Image shot = own_frames(language, draw, 3);
    keep(shot, language == UiLanguage::English ? "61_imu3d_cpu_env_english.png" : "61_imu3d_cpu_env_chinese.png");
    EXPECT_FALSE(gpu_drawn);
    // The housing covers the middle; the +X arrow's red is drawn.
    const ImVec2 c = view.GetCenter();
    EXPECT_FALSE(exactly(shot, static_cast<int>(c.x), static_cast<int>(c.y), {246, 247, 249}));
    EXPECT_GT(share_near(shot, {static_cast<int>(view.Min.x), static_cast<int>(view.Min.y), 420, 320}, {210, 50, 50}, 30),
              0.0);
    // The help line's grey along the bottom-left.
    EXPECT_GT(share_near(shot, {static_cast<int>(view.Min.x) + 2, static_cast<int>(view.Max.y) - 18, 200, 16},
                         {140, 140, 140}, 50),
              0.01);
  }
  if (kept) ::setenv("HALDORA_3D", kept->c_str(), 1);
  else ::unsetenv("HALDORA_3D");
  ASSERT_TRUE(gpu::create_resources(*app_->context, 4));
}

}  // namespace
}  // namespace screens
