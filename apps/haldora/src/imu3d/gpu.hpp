#pragma once
// The GPU path of the 3D view: the housing and the ground grid are drawn by
// OpenGL into an offscreen image of the view's own size (multisampled, with
// a depth buffer), and a paint callback of the toolkit's draw list copies
// that image texel for texel into the window.
//
// The objects that never change (programs, vertex layouts, the sample
// count) are made once when the window is attached and kept in the GUI
// context's memory as `ViewGpuResources`; each view's targets are made on
// its first frame and remade only when its pixel size changes.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "imu3d/mesh.hpp"

struct ImDrawList;
struct ImDrawCmd;

namespace haldora::gui {
class GuiContext;
}

namespace haldora::imu3d::gpu {

// One vertex of the mesh stream: position, normal, linear colour.
struct GpuVertex {
  Vec3f position{};
  Vec3f normal{};
  Vec3f colour{};
};
static_assert(sizeof(GpuVertex) == 36);

// Three vertices per triangle, no index buffer.
struct GpuMesh {
  std::vector<GpuVertex> vertices;
  std::uint32_t vertex_count = 0;
  MeshKey mesh_key = kBoxMesh;
};

// Corners weld where every coordinate rounds to the same multiple of 1e-5.
using WeldKey = std::array<std::int64_t, 3>;
WeldKey weld_key(const std::array<double, 3>& position);

// cos 35°: faces meeting at a smaller angle share a smoothed normal.
inline constexpr double kCreaseCos = 0.8191520442889918;

// sRGB 0..1 (clamped first) to linear light.
float srgb_to_linear(float encoded);

// Stored normals are kept when there is one per vertex; otherwise they are
// smoothed within the crease limit.
GpuMesh build_gpu_mesh(const ModelMesh& mesh, MeshKey key);

// The uniform block of the mesh and grid programs (std140, 80 bytes).
struct ViewUniforms {
  std::array<float, 4> r0{};
  std::array<float, 4> r1{};
  std::array<float, 4> r2{};
  std::array<float, 4> proj{};
  std::array<float, 4> depth{5.0f, 13.0f, 0.0f, 0.0f};
};
static_assert(sizeof(ViewUniforms) == 80);

inline constexpr double kEyeDistance = 9.0;
inline constexpr double kNear = 5.0;
inline constexpr double kFar = 13.0;

// Rows of the rotation from the drawn object's frame to view space.
using Rotation = std::array<std::array<double, 3>, 3>;

// `scale_px`: the view's pixel scale S (0.44 × shorter side × zoom × 9).
ViewUniforms make_uniforms(const Rotation& rotation, double scale_px, std::uint32_t width_px,
                           std::uint32_t height_px);

// A target side: the larger of 1 and the rounded pixel size.
std::uint32_t target_pixels(float points, float pixels_per_point);

// What a view hands the renderer for one frame.
struct ViewPaintData {
  std::optional<double> grid;  // the ground's world-frame height when shown
  std::uint64_t view_id = 0;
  std::shared_ptr<const GpuMesh> mesh;
  std::uint32_t width_px = 1;
  std::uint32_t height_px = 1;
  ViewUniforms mesh_uniforms;
  ViewUniforms grid_uniforms;
  std::array<std::uint8_t, 4> background{246, 247, 249, 255};
};

inline constexpr std::size_t kGridVertices = 36;
// 9 lines each way from -1.6 to 1.6 every 0.4, at `height`.
std::array<Vec3f, kGridVertices> grid_vertices(float height);

// ---- the OpenGL objects (names are GLuint) ----

// One view's offscreen targets. `msaa` exists only with more than one
// sample; `image` is the resolved picture the blit reads.
struct ViewTargets {
  std::pair<std::uint32_t, std::uint32_t> size{};
  std::uint32_t samples = 1;
  unsigned msaa = 0;        // renderbuffer "imu3d_msaa"
  unsigned image = 0;       // texture "imu3d_image"
  unsigned depth = 0;       // renderbuffer "imu3d_depth"
  unsigned render_fbo = 0;  // draws into msaa (or image) and depth
  unsigned resolve_fbo = 0; // image alone, the multisample resolve's target
  unsigned mesh_uniform_buffer = 0;  // "imu3d_uniform"
  unsigned grid_uniform_buffer = 0;  // "imu3d_grid_uniform"
  unsigned grid_buffer = 0;          // "imu3d_grid_lines", 432 bytes
  unsigned grid_vao = 0;

  ViewTargets() = default;
  ViewTargets(const ViewTargets&) = delete;
  ViewTargets& operator=(const ViewTargets&) = delete;
  ViewTargets(ViewTargets&& other) noexcept;
  ViewTargets& operator=(ViewTargets&& other) noexcept;
  ~ViewTargets();

 private:
  void release() noexcept;
};

struct MeshBuffer {
  unsigned buffer = 0;  // "imu3d_mesh", max(vertex_count × 36, 4) bytes
  unsigned vao = 0;
  std::uint32_t vertex_count = 0;
};

// How many GPU objects were made, for the checks that frames reuse them.
struct GpuCreations {
  std::uint64_t buffers = 0;
  std::uint64_t targets = 0;
};

struct QueuedPaint;

struct ViewGpuResources {
  unsigned mesh_pipeline = 0;  // program "imu3d_mesh": vs_mesh, fs_mesh
  unsigned grid_pipeline = 0;  // program "imu3d_grid": vs_line, fs_line
  unsigned blit_pipeline = 0;  // program "imu3d_blit": vs_blit, fs_blit
  unsigned blit_vao = 0;       // the blit reads no vertex buffer; GL wants a bound array
  std::uint32_t sample_count = 1;
  std::map<MeshKey, MeshBuffer> mesh_buffers;
  std::mutex targets_mutex;
  std::unordered_map<std::uint64_t, ViewTargets> targets;
  GpuCreations created;
  // This pass's paint callbacks (the draw list keeps raw pointers to them).
  std::vector<std::unique_ptr<QueuedPaint>> queued;
  std::uint64_t queued_pass = 0;

  ViewGpuResources() = default;
  ViewGpuResources(const ViewGpuResources&) = delete;
  ViewGpuResources& operator=(const ViewGpuResources&) = delete;
  ~ViewGpuResources();
};

// The names the live data pane uses for the same record and flag.
using Imu3dGpuResources = ViewGpuResources;

// Set once the resources exist; never cleared.
bool gpu_view_ready();
inline bool gpu_3d_ready() { return gpu_view_ready(); }

// The resources kept in the context's memory; none when the set-up did not
// run or stopped.
std::shared_ptr<ViewGpuResources> view_resources(gui::GuiContext& context);

// HALDORA_3D's value asks for the CPU drawing: "cpu" in any letter case,
// exactly three letters.
bool cpu_requested(const char* haldora_3d);

// Whether the context allows 4 samples for GL_RGBA8 and for
// GL_DEPTH_COMPONENT32F.
struct SampleSupport {
  bool colour_4x = false;
  bool depth_4x = false;
};
std::uint32_t choose_sample_count(const SampleSupport& support);
SampleSupport query_sample_support();

// Compiles the programs for `sample_count`, stores the resources in the
// context's memory (replacing earlier ones) and sets `gpu_view_ready`.
// False, with nothing stored, when a program does not build.
bool create_resources(gui::GuiContext& context, std::uint32_t sample_count);

// The renderer set-up once the window's OpenGL context exists: names the
// adapter ("OpenGL – " and GL_RENDERER, first caller wins), then, unless
// HALDORA_3D asks for the CPU, creates the resources (when it does, the
// context is left without any). Returns the adapter
// description in force.
std::string set_up_renderer(gui::GuiContext& context);

// Uploads and renders one view offscreen. The mesh of a key is uploaded once
// for the resources' life; targets are remade only when the size changes.
// GL state the toolkit's renderer relies on is put back.
void prepare(ViewGpuResources& resources, const ViewPaintData& data);

// Draws the view's resolved image over the current viewport with the blit
// program; nothing when the view has no targets.
void paint(ViewGpuResources& resources, std::uint64_t view_id);

// Prepares the view now and adds the paint callback over `rect` (points,
// screen coordinates) to `draw_list`, then the toolkit's reset of its own
// render state. False, and nothing added, without resources.
bool add_paint_callback(gui::GuiContext& context, ImDrawList& draw_list, const std::array<float, 4>& rect,
                        ViewPaintData data);

}  // namespace haldora::imu3d::gpu
