#pragma once
// The IMU mapping wizard's 3D view of the logger housing: an orbit camera
// the user turns and zooms, the housing shown in the attitude the logger
// measures (followed smoothly), a navigation cube in the top-right corner
// that turns the camera to a face, and thin panels over the six faces that
// the user clicks to say which face points forward or up.
//
// Everything the view computes is a pure function over the plain records
// below; `show` is the thin toolkit layer that reads the pointer, draws and
// returns the clicked face. Frames:
// - housing frame (the model's own axes): +x Front (connector end), +y Left,
//   +z Top (label);
// - world frame: the vehicle frame with z up;
// - view space: x right, y up, the eye on +z at distance 9.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/gui/draw_area.hpp"
#include "imu3d/gpu.hpp"
#include "imu3d/mesh.hpp"

namespace haldora::imu3d::viewport {

using Vec3 = std::array<double, 3>;
using Mat3 = gpu::Rotation;  // rows
using Rgba = std::array<std::uint8_t, 4>;

inline constexpr std::uint8_t kNoFace = 255;
inline constexpr Mat3 kIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

inline constexpr double kHomeYaw = 23.8;
inline constexpr double kHomePitch = -161.4;
inline constexpr double kHomeZoom = 1.0;
inline constexpr Rgba kBackground{246, 247, 249, 255};

enum class LineStyle : std::uint8_t { Solid = 0, Dashed = 1, Dotted = 2 };

struct ViewArrow {
  std::string label;
  Vec3 direction{};
  Rgba colour{0, 0, 0, 255};
  LineStyle style = LineStyle::Solid;
};

struct FaceHighlight {
  std::uint8_t face = kNoFace;
  Rgba colour{0, 0, 0, 255};
};

// What the CPU drawing of the housing keeps between frames (cpu_draw.cpp).
struct CpuDrawCache;

// Kept by the owner of the view between frames.
struct ImuViewState {
  double yaw = kHomeYaw;      // degrees, [0, 360)
  double pitch = kHomePitch;  // degrees, [-270, -90]
  double zoom = kHomeZoom;    // [0.3, 6.0]
  bool animating = false;
  double target_yaw = kHomeYaw;
  double target_pitch = kHomePitch;

  Mat3 attitude = kIdentity;         // the caller's latest
  Mat3 frozen_attitude = kIdentity;  // shown while `freeze` is on
  std::optional<Mat3> smoothed;      // shown last frame

  std::uint8_t freeze = 0;
  std::uint8_t show_grid = 1;
  std::uint8_t show_nav_cube = 1;
  std::uint8_t show_x_tag = 1;
  std::uint8_t show_ublox = 0;

  std::optional<ModelMesh> mesh;
  std::optional<std::string> mesh_error;
  std::shared_ptr<const gpu::GpuMesh> gpu_mesh;  // none: drawn on the CPU
  // The housing as the CPU drew it last, for the frames that show it as it
  // was; made on the first CPU frame.
  std::shared_ptr<CpuDrawCache> cpu_cache;

  float fps = 0.0f;
  // Which offscreen targets of the GPU path are this view's; given on the
  // first frame.
  std::uint64_t view_id = 0;
};

// Built by the caller every frame.
struct ImuViewInput {
  std::vector<std::uint8_t> selectable_faces;
  std::vector<FaceHighlight> highlights;
  std::vector<ViewArrow> world_arrows;    // directions in the world frame
  std::vector<ViewArrow> housing_arrows;  // in the housing frame; the first is the sensor's +X
  // The display text of a face code; the translated face names when empty.
  std::function<std::string(std::uint8_t)> face_name;
  Mat3 attitude = kIdentity;  // housing frame to world frame
  std::uint8_t model = 255;   // 0 ZOD, 1 KOLVEN 2 / IMU, 2 Zoz
};

// The wizard's names for the same records.
using FacePickerScene = ImuViewInput;

// ----- Rotations (degrees, right-handed)

Mat3 rot_x(double degrees);
Mat3 rot_y(double degrees);
Mat3 rot_z(double degrees);
Mat3 multiply(const Mat3& a, const Mat3& b);
Mat3 transpose(const Mat3& m);
Vec3 rotate_vector(const Mat3& m, const Vec3& v);
// The axis of a face code 1..6 in the housing frame; zero for any other.
Vec3 face_axis(std::uint8_t face);

// ----- Mesh

// 0 ZOD → 1, 1 KOLVEN 2 / IMU → 0, 2 Zoz → 2, anything else the box (3).
MeshKey wanted_mesh_key(std::uint8_t model);

using MeshLoader = std::function<std::expected<ModelMesh, std::string>(MeshKey)>;

// Loads the model's mesh when none is loaded or the loaded key differs; a
// failing model mesh leaves its error and the box in its place (so the next
// frame tries the model again). A (re)loaded mesh gets a new GPU mesh when
// `gpu_ready`, else none. Whether a mesh was loaded.
bool reload_mesh(ImuViewState& state, std::uint8_t model, const MeshLoader& load, bool gpu_ready);

// The mesh's half-extents, or the box's default without one.
Vec3 half_extents(const ImuViewState& state);

// ----- Attitude

struct SimulationPose {
  double pitch = 0.0;  // degrees
  double roll = 0.0;
  std::string label;
};

// HALDORA_IMU_SIM's pose at input time `t` (seconds): six named poses of
// 3 s each, then 10 s of motion, every 28 s.
SimulationPose simulation_pose(double t);
// Ry(-pitch) · Rx(roll).
Mat3 simulation_attitude(const SimulationPose& pose);

// What the view shows this frame.
struct SmoothedAttitude {
  Mat3 shown = kIdentity;
  bool moving = false;  // still on its way: another frame is wanted
};

// The shown attitude follows `target` with a 45 ms time constant, kept a
// rotation; a turn of more than about 162° is taken at once.
SmoothedAttitude smooth_attitude(std::optional<Mat3>& smoothed, const Mat3& target, double dt);

// ----- Camera

// What the pointer did to the view area this frame.
struct CameraInput {
  bool dragged = false;
  ImVec2 drag_delta{};  // points
  bool double_clicked = false;
  bool hovered = false;
  float wheel = 0.0f;   // vertical scroll, points
  double dt = 0.0;      // seconds since the last frame
};

// Drag, double-click reset, zoom, then one step of the animation. Whether
// another frame is wanted.
bool apply_camera_input(ImuViewState& state, const CameraInput& input);

// C = Rx(pitch + 90) · Rz(yaw).
Mat3 camera_rotation(double yaw, double pitch);

// The perspective every CPU-drawn element uses.
struct Projection {
  ImVec2 centre{};
  double scale = 0.0;  // S, points
  ImVec2 project(const Vec3& view) const;
};
Projection projection(const ImRect& view, double zoom);

// ----- CPU drawing (when the GPU path is not in use)

// One triangle of the mesh as drawn: its projected corners, its index in the
// mesh and its light factor 0.55..1 from the flat view-space normal.
struct LitTriangle {
  std::array<ImVec2, 3> points{};
  std::size_t index = 0;
  double shade = 1.0;
};
// Every triangle turned by `rotation` and projected, farthest first (by the
// sum of its corners' depths, stable); triangles naming missing vertices
// are left out.
std::vector<LitTriangle> lit_triangles(const ModelMesh& mesh, const Mat3& rotation, const Projection& projection);
// The wizard view's flat colour: each channel rounded to a byte first, then
// times the shade, capped and truncated.
ImU32 shaded_colour(const Vec3f& colour, double shade);
// The live IMU window's colour: each channel times the shade, capped, then
// scaled to a byte and truncated.
ImU32 truncated_colour(const Vec3f& colour, double shade);
using TriangleColour = ImU32 (*)(const Vec3f& colour, double shade);
// The mesh in one toolkit mesh, three vertices of its own per triangle,
// coloured by `colour` (the wizard view's rounding unless told).
void draw_cpu_model(ImDrawList& painter, const ModelMesh& mesh, const Mat3& model, const Projection& projection,
                    TriangleColour colour = shaded_colour);
// The same with the buffers of `cache`, which also keeps the drawn
// vertices: a frame with the same mesh, rotation, projection and colours
// as the last one writes them again without turning, sorting or shading.
void draw_cpu_model(ImDrawList& painter, const ModelMesh& mesh, const Mat3& model, const Projection& projection,
                    std::shared_ptr<CpuDrawCache>& cache, TriangleColour colour = shaded_colour);
// The 18 ground lines at `height`, turned by the camera alone.
void draw_cpu_grid(ImDrawList& painter, const Mat3& camera, const Projection& projection, double height);

// ----- Navigation cube

struct CubeFace {
  std::array<ImVec2, 4> corners{};
  double facing = 0.0;  // view-space z of the turned normal
  std::uint8_t face = kNoFace;
};

// The cube's size for a view, none when the shorter side is below 110.
std::optional<float> cube_size(const ImRect& view);
ImVec2 cube_centre(const ImRect& view, float size);
// The faces turned towards the viewer, farthest first (the drawing order).
std::vector<CubeFace> cube_faces(const Mat3& model, ImVec2 centre, float size);
// The index of the hovered face in `faces`, or none.
std::optional<std::size_t> hovered_cube_face(const std::vector<CubeFace>& faces, ImVec2 pointer);
// Its fill: grey by facing, half-way to a highlight, then 45 % to teal
// when hovered.
Rgba cube_face_fill(double facing, const std::optional<Rgba>& highlight, bool hovered);
// The label drawn on a face: the full name, its first word or that word's
// first three characters, the first that fits 0.92 of the face's width at
// size 8.5; none below facing 0.3 or when nothing fits.
std::optional<std::string> cube_label(std::string_view name, double facing, float face_width,
                                      const std::function<float(std::string_view)>& width_of);
// The label's text colour (straight alpha).
Rgba cube_label_colour(double facing);
// The camera's target looking straight at `face` of the housing shown in
// attitude `shown`; the yaw stays when the face points straight up or down.
struct CameraTarget {
  double yaw = 0.0;
  double pitch = 0.0;
};
CameraTarget look_at_face(const Mat3& shown, std::uint8_t face, double current_yaw);

// ----- Face panels

struct FacePanel {
  std::array<ImVec2, 4> corners{};
  Vec3 centre{};  // view space
  Vec3 normal{};
  double depth = 0.0;
  std::uint8_t face = kNoFace;
};

// The panels facing the eye, farthest first.
std::vector<FacePanel> face_panels(const Mat3& model, const Vec3& half_extents, const Projection& projection);
// The face whose panel the pointer's ray meets first, when it is selectable;
// kNoFace otherwise.
std::uint8_t pick_panel(const std::vector<FacePanel>& panels, ImVec2 pointer, const Projection& projection,
                        const std::vector<std::uint8_t>& selectable);

// ----- Labels

// A label chip of `text` at size 11 centred on `anchor`, kept inside the
// view and moved up or down off the chips placed before it. Returns its
// rectangle; `painter` none only places it.
ImRect place_label(ImDrawList* painter, gui::GuiContext& context, const ImRect& view, ImVec2 anchor,
                   std::string_view text, Rgba colour, const std::vector<ImRect>& placed);
// The placement alone, for a chip of `size`.
ImRect place_chip(const ImRect& view, ImVec2 anchor, ImVec2 size, const std::vector<ImRect>& placed);

// ----- Arrows and the +X tag

// Where the ray from the centre along `w` (world frame) leaves the housing
// box of half-extents `h` shown in attitude `shown`; 10 at most.
double exit_distance(const Mat3& shown, const Vec3& w, const Vec3& h);

// A label waiting to be placed once every arrow is drawn.
struct QueuedLabel {
  std::string text;
  ImVec2 anchor{};
  Rgba colour{};
};

// One arrow on screen: the origin, the split (inside the housing up to it,
// dimmed), the end, and the head: a triangle along the arrow or, for an
// arrow at the viewer, a dot of radius 3.
struct ArrowShape {
  ImVec2 origin{}, split{}, end{};
  bool dot = false;
  std::array<ImVec2, 3> head{};
  ImVec2 label_anchor{};
};
ArrowShape arrow_shape(const Mat3& camera, const Projection& projection, const Vec3& w, double a, double b);
// The inner part's colour: every premultiplied channel times 0.35.
Rgba dimmed(const Rgba& colour);

// A solid, dashed (6 on, 4 off) or dotted (2 on, 3 off) segment.
void draw_segment(ImDrawList& painter, ImVec2 from, ImVec2 to, float width, Rgba colour, LineStyle style);
// Draws one arrow along unit `w` (world frame) from `a` (the split) to `b`
// and queues its label when it has one.
void draw_arrow(ImDrawList& painter, const Mat3& camera, const ImRect& view, double zoom, const Vec3& w, double a,
                double b, Rgba colour, LineStyle style, std::string_view label, std::vector<QueuedLabel>& queue);

// The face the housing direction `d` points out of most (a later face wins
// a tie); none for a zero direction.
std::optional<std::uint8_t> x_tag_face(const Vec3& d);
// "+X out of {}" or, in Chinese, "+X 指向{}".
std::string x_tag_text(std::string_view face_name);
// Where the tag's left centre sits: 24 points above the bottom, 8 in a view
// of 48 points or less.
ImVec2 x_tag_anchor(const ImRect& view);

// The running frame rate from the last frame's duration.
float average_fps(float fps, double frame_seconds);

// ----- The tool bar

// A 22 × 20 toggle at the area's cursor (the cursor moves right past it):
// a click flips `flag` while enabled; a disabled one only shows its hover
// text. Icons: 0 freeze, 1 grid, 2 cube, 3 +X tag, 4 triad.
gui::Response toolbar_toggle(gui::DrawArea& area, std::uint8_t& flag, bool enabled, std::uint8_t icon,
                             std::string_view hover_text);
// The wizard's name for the same button.
inline gui::Response option_toggle(gui::DrawArea& area, std::uint8_t& flag, bool enabled, std::uint8_t icon,
                                   std::string_view hover_text) {
  return toolbar_toggle(area, flag, enabled, icon, hover_text);
}

// ----- The frame

// What the toolkit said about this frame, filled from its input state by
// `show` (tests give it directly).
struct FrameInput {
  double time = 0.0;  // the toolkit's input time, seconds
  double dt = 0.0;
  std::optional<ImVec2> pointer;
  bool dragged = false;
  ImVec2 drag_delta{};
  bool clicked = false;
  bool double_clicked = false;
  bool hovered = false;
  float wheel = 0.0f;
  bool simulate = false;  // HALDORA_IMU_SIM present
  bool show_fps = false;  // HALDORA_FPS present
  double frame_seconds = 0.0;  // the last frame's measured duration
};

// What one frame decided, beyond drawing.
struct FrameResult {
  std::uint8_t clicked_face = kNoFace;
  std::uint8_t picked_face = kNoFace;  // the panel under the pointer
  std::optional<std::uint8_t> hovered_cube;
  bool repaint = false;
  bool gpu_drawn = false;
  std::optional<std::string> simulation_label;
  std::optional<std::string> x_tag;  // the +X tag's text
};

// One frame over `view` (already allocated) with `frame`'s input.
FrameResult show_frame(ImuViewState& state, gui::DrawArea& area, const ImRect& view, const ImuViewInput& input,
                       const FrameInput& frame, const MeshLoader& load = mesh::load_mesh);

// The view's entry point, once per frame: takes width × height points
// (each at least 40) at the area's cursor, moves the cursor below, and
// returns the face clicked this frame or 255.
std::uint8_t show(ImuViewState& state, gui::DrawArea& area, float width, float height, const ImuViewInput& input);

// The wizard's name for the same entry point.
inline std::uint8_t show_viewport(ImuViewState& state, gui::DrawArea& area, float width, float height,
                                  const FacePickerScene& scene) {
  return show(state, area, width, height, scene);
}

}  // namespace haldora::imu3d::viewport

namespace haldora::imu3d::viewport::picking {

// Whether (x, y) lies in the triangle p0 p1 p2 or p0 p2 p3, edges included,
// either winding.
bool point_in_quad(ImVec2 point, ImVec2 p0, ImVec2 p1, ImVec2 p2, ImVec2 p3);

}  // namespace haldora::imu3d::viewport::picking
