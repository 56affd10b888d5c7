// One frame of the 3D view: the mesh, the attitude, the camera, the GPU
// picture or the background, the face panels and the navigation cube, the
// hover chip, the click, and the text overlays.

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora/imu3d/face_name.hpp"
#include "imu3d/viewport/viewport.hpp"

namespace haldora::imu3d::viewport {
namespace {

namespace wf = editors::winforms;

// One notch of the wheel scrolls this many points.
constexpr float kWheelPoints = 50.0f;

// The same teal that cube_face_fill blends in on hover, so panels and cube faces react alike.
constexpr Rgba kTeal{29, 160, 153, 255};
constexpr Rgba kHoverText{18, 122, 116, 255};

ImU32 colour_of(const Rgba& c) { return IM_COL32(c[0], c[1], c[2], c[3]); }
ImU32 with_alpha(const Rgba& c, std::uint8_t alpha) { return IM_COL32(c[0], c[1], c[2], alpha); }

// The first entry for a face wins if it is listed twice.
std::optional<Rgba> highlight_of(const ImuViewInput& input, std::uint8_t face) {
  for (const FaceHighlight& h : input.highlights)
    if (h.face == face) return h.colour;
  return std::nullopt;
}

bool selectable(const ImuViewInput& input, std::uint8_t face) {
  return std::ranges::find(input.selectable_faces, face) != input.selectable_faces.end();
}

// A naming function supplied by the caller takes precedence over the built-in names.
std::string name_of(const ImuViewInput& input, std::uint8_t face) {
  if (input.face_name) return input.face_name(face);
  return std::string(imu3d::face_name(face));
}

// The corners must run in order around a convex shape, as face_corners delivers them; otherwise
// the fill and the closed outline would cross themselves.
void quad(ImDrawList& painter, const std::array<ImVec2, 4>& corners, ImU32 fill, ImU32 outline, float width) {
  painter.AddConvexPolyFilled(corners.data(), 4, fill);
  painter.AddPolyline(corners.data(), 4, outline, ImDrawFlags_Closed, width);
}

// The styles exclude each other, in this order: picked, highlighted, selectable, plain. A
// highlighted panel therefore loses its own colour while the pointer is on it. The grey fills have
// an alpha of only 5, so the model stays visible through them.
void draw_panel(ImDrawList& painter, const FacePanel& panel, const ImuViewInput& input, std::uint8_t picked) {
  constexpr Rgba kGrey{110, 110, 110, 255};
  if (panel.face == picked) {
    quad(painter, panel.corners, with_alpha(kTeal, 52), colour_of(kTeal), 2.0f);
  } else if (const auto h = highlight_of(input, panel.face)) {
    quad(painter, panel.corners, with_alpha(*h, 28), colour_of(*h), 2.0f);
  } else if (selectable(input, panel.face)) {
    quad(painter, panel.corners, with_alpha(kGrey, 5), colour_of(kGrey), 1.0f);
  } else {
    quad(painter, panel.corners, with_alpha(kGrey, 5), IM_COL32(205, 205, 205, 255), 1.0f);
  }
}

// `hovered` must be an index into this same `faces` list. When it is empty it equals no index, so
// no face is lit.
void draw_cube(ImDrawList& painter, gui::GuiContext& context, const std::vector<CubeFace>& faces,
               std::optional<std::size_t> hovered, const ImuViewInput& input) {
  const gui::ResolvedFont font = wf::resolve_font(context, gui::FontId{8.5f, {}});
  const auto width_of = [&font](std::string_view text) {
    // An infinite-like width makes every candidate in cube_label too wide, so a missing font
    // yields no label.
    if (font.font == nullptr) return FLT_MAX;
    return font.font->CalcTextSizeA(font.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
  };
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const CubeFace& face = faces[i];
    quad(painter, face.corners, colour_of(cube_face_fill(face.facing, highlight_of(input, face.face), hovered == i)),
         IM_COL32(150, 156, 166, 255), 1.0f);
    // The label has to fit the face's horizontal extent on screen, which shrinks as the face turns
    // away.
    float left = FLT_MAX, right = -FLT_MAX;
    ImVec2 mean{0.0f, 0.0f};
    for (const ImVec2& c : face.corners) {
      left = std::min(left, c.x);
      right = std::max(right, c.x);
      // The average of the four corners is the middle of the projected face, where the label is
      // centred.
      mean = {mean.x + c.x / 4.0f, mean.y + c.y / 4.0f};
    }
    const auto label = cube_label(name_of(input, face.face), face.facing, right - left, width_of);
    if (!label || font.font == nullptr) continue;
    const ImVec2 size = font.font->CalcTextSizeA(font.size, FLT_MAX, 0.0f, label->data(), label->data() + label->size());
    painter.AddText(font.font, font.size, {mean.x - size.x / 2.0f, mean.y - size.y / 2.0f},
                    colour_of(cube_label_colour(face.facing)), label->data(), label->data() + label->size());
  }
}

// Text with the point `alignment` names (0 start, 1 centre, 2 end on each
// axis) at `anchor`.
void overlay_text(ImDrawList& painter, gui::GuiContext& context, ImVec2 anchor, int horizontal, int vertical,
                  float size, Rgba colour, std::string_view text) {
  const gui::ResolvedFont font = wf::resolve_font(context, gui::FontId{size, {}});
  if (font.font == nullptr || text.empty()) return;
  const ImVec2 extent = font.font->CalcTextSizeA(font.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  // Half the extent is taken off per alignment step. Text 80 wide with alignment 2 starts 80 to
  // the left of the anchor and so ends on it.
  const ImVec2 at{anchor.x - extent.x * 0.5f * static_cast<float>(horizontal),
                  anchor.y - extent.y * 0.5f * static_cast<float>(vertical)};
  painter.AddText(font.font, font.size, at, colour_of(colour), text.data(), text.data() + text.size());
}

// Counting before returning means ids start one above the initial value. show_frame reads 0 as "no
// id yet", so the sequence must stay clear of it. The atomic keeps ids distinct across threads.
std::uint64_t next_view_id() {
  static std::atomic<std::uint64_t> counter{0x1D3D0000};
  return ++counter;
}

}  // namespace

// Runs one frame in a fixed order: attitude and camera are settled first, then the matrices built
// from them, then hit tests, and drawing from back to front. Hit tests use the same matrices as
// the drawing, so what is picked is what is seen.
FrameResult show_frame(ImuViewState& state, gui::DrawArea& area, const ImRect& view, const ImuViewInput& input,
                       const FrameInput& frame, const MeshLoader& load) {
  FrameResult result;
  gui::GuiContext& context = area.context();
  // Read once so that loading the mesh and choosing the GPU path agree within the frame.
  const bool gpu_ready = gpu::gpu_view_ready();
  // The id is given on the first frame and kept in the state, so the GPU side sees the same view
  // from frame to frame.
  if (state.view_id == 0) state.view_id = next_view_id();

  // 1. Mesh.
  reload_mesh(state, input.model, load, gpu_ready);

  // 2. Attitude source.
  state.attitude = input.attitude;
  // While frozen, the incoming attitude is still stored in the state but not shown. A simulation
  // replaces both.
  Mat3 target = state.freeze != 0 ? state.frozen_attitude : state.attitude;
  if (frame.simulate) {
    const SimulationPose pose = simulation_pose(frame.time);
    target = simulation_attitude(pose);
    result.simulation_label = pose.label;
    // The simulated pose depends on the time, so frames must keep coming even without input.
    result.repaint = true;
  }

  // 3. Smoothing.
  const SmoothedAttitude smoothed = smooth_attitude(state.smoothed, target, frame.dt);
  // From here on `shown` stands for the housing's attitude, not the raw target. Panels, arrows and
  // cube all use it and so move together while the smoothing catches up.
  const Mat3& shown = smoothed.shown;
  result.repaint = result.repaint || smoothed.moving;

  // 5. The +X tag's text.
  if (state.show_x_tag != 0 && !input.housing_arrows.empty())
    if (const auto face = x_tag_face(input.housing_arrows.front().direction))
      result.x_tag = x_tag_text(name_of(input, *face));
  // The average advances only while it is displayed.
  if (frame.show_fps) state.fps = average_fps(state.fps, frame.frame_seconds);

  // 6. Camera input and animation.
  result.repaint = apply_camera_input(state, {frame.dragged, frame.drag_delta, frame.double_clicked, frame.hovered,
                                              frame.wheel, frame.dt}) ||
                   result.repaint;

  // 7. Rotations and the ground.
  const Mat3 camera = camera_rotation(state.yaw, state.pitch);
  // The attitude is applied first and the camera second. The grid and the world arrows take
  // `camera` alone, so they stay put when the housing turns.
  const Mat3 model = multiply(camera, shown);
  const Vec3 h = half_extents(state);
  // The ground lies 5% beyond the longest half-size, for example -2.1 for a half-size of 2.
  // Without a mesh it is at -1.05.
  const double ground = state.mesh ? -1.05 * std::max({0.0, h[0], h[1], h[2]}) : -1.05;
  // Built after the camera input, so a zoom in this frame already applies to both drawing and
  // picking.
  const Projection proj = projection(view, state.zoom);

  ImDrawList& painter = area.painter();
  // Held until the function returns, so it covers every overlay below as well.
  const gui::ClipScope clip(area, view);

  // 8. The GPU picture, or the background.
  if (state.gpu_mesh && gpu_ready) {
    const float ppp = area.pixels_per_point();
    gpu::ViewPaintData data;
    // Left unset when the grid is off.
    if (state.show_grid != 0) data.grid = ground;
    data.view_id = state.view_id;
    data.mesh = state.gpu_mesh;
    data.width_px = gpu::target_pixels(view.GetWidth(), ppp);
    data.height_px = gpu::target_pixels(view.GetHeight(), ppp);
    // The projection scale is in points while the GPU target is sized in pixels, so it is
    // multiplied by pixels per point. The two uniform sets differ only in rotation: the mesh turns
    // with the housing, the grid with the camera alone.
    const double scale_px = proj.scale * ppp;
    data.mesh_uniforms = gpu::make_uniforms(model, scale_px, data.width_px, data.height_px);
    data.grid_uniforms = gpu::make_uniforms(camera, scale_px, data.width_px, data.height_px);
    result.gpu_drawn =
        gpu::add_paint_callback(context, painter, {view.Min.x, view.Min.y, view.Max.x, view.Max.y}, std::move(data));
  }
  // `gpu_drawn` stays false both when the GPU path was not tried and when the callback was not
  // added. Either way the background is filled here and the grid and model are drawn on the CPU
  // further down.
  if (!result.gpu_drawn) painter.AddRectFilled(view.Min, view.Max, colour_of(kBackground));

  // 9. The pointer, edges included.
  const bool inside = frame.pointer && frame.pointer->x >= view.Min.x && frame.pointer->x <= view.Max.x &&
                      frame.pointer->y >= view.Min.y && frame.pointer->y <= view.Max.y;

  // 10. Cube, panels and the pick.
  std::vector<CubeFace> cube;
  // An index into `cube`, used again for drawing and for the click, so `cube` must stay unchanged
  // until then.
  std::optional<std::size_t> hovered;
  if (state.show_nav_cube != 0) {
    if (const auto size = cube_size(view)) {
      cube = cube_faces(model, cube_centre(view, *size), *size);
      if (inside) hovered = hovered_cube_face(cube, *frame.pointer);
    }
  }
  if (hovered) result.hovered_cube = cube[*hovered].face;
  std::vector<FacePanel> panels;
  // Panels are built only if there is something to select or highlight; otherwise the pick stays
  // at its initial value.
  if (!input.selectable_faces.empty() || !input.highlights.empty()) {
    panels = face_panels(model, h, proj);
    // The cube lies over the scene, so a pointer on it must not also pick the panel behind.
    if (inside && !hovered) result.picked_face = pick_panel(panels, *frame.pointer, proj, input.selectable_faces);
  }

  // Drawn before the panels, arrows and labels, which belong on top.
  if (!result.gpu_drawn) {
    if (state.show_grid != 0) draw_cpu_grid(painter, camera, proj, ground);
    if (state.mesh) draw_cpu_model(painter, *state.mesh, model, proj, state.cpu_cache);
  }
  for (const FacePanel& panel : panels) draw_panel(painter, panel, input, result.picked_face);

  // Arrows, then their labels apart from each other.
  std::vector<QueuedLabel> queue;
  const auto unit = [](const Vec3& v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero direction stays zero instead of being divided by its length.
    return l > 0.0 ? Vec3{v[0] / l, v[1] / l, v[2] / l} : Vec3{0, 0, 0};
  };
  const double longest = std::max({0.0, h[0], h[1], h[2]});
  for (const ViewArrow& arrow : input.world_arrows) {
    // World arrows are not turned by the attitude; only their starting distance depends on it, as
    // the housing's surface moves underneath. They end at 1.4 times the longest half-size.
    const Vec3 w = unit(arrow.direction);
    draw_arrow(painter, camera, view, state.zoom, w, exit_distance(shown, w, h), 1.4 * longest, arrow.colour,
               arrow.style, arrow.label, queue);
  }
  for (const ViewArrow& arrow : input.housing_arrows) {
    // Housing arrows turn with the attitude and reach a fixed 0.35 beyond the point where they
    // leave the box, whatever its size.
    const Vec3 w = unit(rotate_vector(shown, arrow.direction));
    const double e = exit_distance(shown, w, h);
    draw_arrow(painter, camera, view, state.zoom, w, e, e + 0.35, arrow.colour, arrow.style, arrow.label, queue);
  }
  // Shown for model 0 only, since the axis mapping below belongs to that housing.
  if (input.model == 0 && state.show_ublox != 0) {
    // The receiver's X is the housing's -y, its Y the housing's -x, its Z
    // the housing's -z.
    const std::array<std::pair<Vec3, const char*>, 3> triad{
        {{{0, -1, 0}, "u+X"}, {{-1, 0, 0}, "u+Y"}, {{0, 0, -1}, "u+Z"}}};
    for (const auto& [axis, label] : triad) {
      const Vec3 w = unit(rotate_vector(shown, axis));
      // These axes reach 0.55 beyond the box and are dotted, which sets them apart from the
      // housing arrows at 0.35.
      const double e = exit_distance(shown, w, h);
      draw_arrow(painter, camera, view, state.zoom, w, e, e + 0.55, {138, 92, 186, 255}, LineStyle::Dotted, label,
                 queue);
    }
  }
  // Each label avoids the ones before it, so earlier entries in the queue stay closest to their
  // anchors. The hover chip is placed with an empty list and may cover them.
  std::vector<ImRect> placed;
  for (const QueuedLabel& label : queue)
    placed.push_back(place_label(&painter, context, view, label.anchor, label.text, label.colour, placed));

  // Drawn after the labels, so a label in that corner ends up beneath the cube.
  if (!cube.empty()) draw_cube(painter, context, cube, hovered, input);

  // Hover chip and pointer shape.
  if (result.picked_face != kNoFace && inside)
    place_label(&painter, context, view, {frame.pointer->x + 18.0f, frame.pointer->y + 16.0f},
                name_of(input, result.picked_face), kHoverText, {});

  // The click.
  if (frame.clicked) {
    // A click on the cube only turns the camera and reports no face to the caller. Any other click
    // reports the picked face, which is kNoFace when nothing selectable was hit.
    if (hovered) {
      // Passes the attitude without the camera, because the target angles are absolute and not
      // relative to the present view.
      const CameraTarget to = look_at_face(shown, cube[*hovered].face, state.yaw);
      state.target_yaw = to.yaw;
      state.target_pitch = to.pitch;
      state.animating = true;
      // The camera step has already run for this frame, so another frame is needed to start the
      // turn.
      result.repaint = true;
    } else {
      result.clicked_face = result.picked_face;
    }
  }

  // Text overlays.
  overlay_text(painter, context, {view.Min.x + 4.0f, view.Max.y - 4.0f}, 0, 2, 10.0f, {140, 140, 140, 255},
               i18n::tr("drag: orbit   wheel: zoom   double-click: reset"));
  if (result.simulation_label)
    overlay_text(painter, context, {view.Min.x + 4.0f, view.Min.y + 4.0f}, 0, 0, 11.0f, {200, 60, 40, 255},
                 "HALDORA_IMU_SIM: " + *result.simulation_label);
  // Alignment 2 on both axes pins the text's bottom right corner, so it grows to the left as the
  // number gets longer. It also names the path that drew this frame.
  if (frame.show_fps)
    overlay_text(painter, context, {view.Max.x - 4.0f, view.Max.y - 4.0f}, 2, 2, 10.0f, {120, 120, 120, 255},
                 fmt::format("{:.0f} fps · {}", state.fps, result.gpu_drawn ? "GPU" : "CPU"));
  if (state.mesh_error) {
    const bool chinese = i18n::current_language() == i18n::UiLanguage::Chinese;
    overlay_text(painter, context, {view.Min.x + 4.0f, view.Min.y + 4.0f}, 0, 0, 10.0f, {180, 40, 40, 255},
                 (chinese ? "模型未加载：" : "Model not loaded: ") + *state.mesh_error);
  }
  if (result.x_tag) overlay_text(painter, context, x_tag_anchor(view), 0, 1, 11.0f, {64, 64, 64, 255}, *result.x_tag);
  return result;
}

// Collects the input from ImGui, runs the frame and passes on its wishes for repainting and the
// pointer shape. Returns the clicked face, or kNoFace.
std::uint8_t show(ImuViewState& state, gui::DrawArea& area, float width, float height, const ImuViewInput& input) {
  const ImVec2 at = area.cursor();
  // At least 40 points each way keeps the view from collapsing to nothing in a tight layout. The
  // navigation cube needs 110 and is left out at that size.
  const ImRect view{at, {at.x + std::max(width, 40.0f), at.y + std::max(height, 40.0f)}};
  const gui::Response response = gui::interact(area, view, area.make_id("imu3d-viewport"), gui::Sense::ClickAndDrag);
  // Moves the layout below the view, so the next item does not land on top of it.
  area.set_cursor({at.x, view.Max.y});

  const ImGuiIO& io = ImGui::GetIO();
  FrameInput frame;
  frame.time = ImGui::GetTime();
  frame.dt = io.DeltaTime;
  // ImGui marks an absent mouse with an invalid position. The pointer then stays empty and no hit
  // test runs.
  if (ImGui::IsMousePosValid(&io.MousePos)) frame.pointer = io.MousePos;
  frame.dragged = response.dragged;
  frame.drag_delta = io.MouseDelta;
  frame.clicked = response.clicked;
  frame.double_clicked = response.double_clicked;
  frame.hovered = response.hovered;
  // ImGui counts in notches, so two notches give 100 points.
  frame.wheel = io.MouseWheel * kWheelPoints;
  // Only the variable's presence counts, not its value: setting it to 0 also turns the simulation
  // on. The same goes for the frame rate display.
  frame.simulate = std::getenv("HALDORA_IMU_SIM") != nullptr;
  frame.show_fps = std::getenv("HALDORA_FPS") != nullptr;
  frame.frame_seconds = io.DeltaTime;

  const FrameResult result = show_frame(state, area, view, input, frame);
  if (result.repaint) area.request_repaint();
  // The hand appears exactly where a click would act: on a selectable panel or a cube face.
  if (result.picked_face != kNoFace || result.hovered_cube) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return result.clicked_face;
}

}  // namespace haldora::imu3d::viewport
