// The OpenGL side of the 3D view: the set-up once the window's context
// exists, the offscreen render of each view and the blit inside the
// toolkit's own drawing.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "haldora/graphics.hpp"
#include "haldora/gui/context.hpp"
#include "imu3d/gpu.hpp"
#include "imu3d/gpu_shaders.hpp"

namespace haldora::imu3d::gpu {

// One pending blit, handed to `paint_step` as a callback's user data. `add_paint_callback` fills
// it and `ViewGpuResources::queued` owns it, so its address has to stay fixed until the draw list
// has run.
struct QueuedPaint {
  // A raw pointer because the resources own this record through `queued`; a shared pointer here
  // would form a cycle and keep both alive for ever.
  ViewGpuResources* resources = nullptr;
  std::array<float, 4> rect{};  // points: min x, min y, max x, max y
  // The callback reads only `view_id` and the pixel size from this; the uniforms and the mesh were
  // already used by `prepare`.
  ViewPaintData data;
};

namespace {

// The resources' place in the context's memory.
constexpr std::uint64_t kResourcesId = 0x696D7533645F6770ull;  // "imu3d_gp"

// Behind `gpu_view_ready`. Stored with release after the resources are inserted and loaded with
// acquire, so a reader that sees true also sees the writes made before it.
std::atomic<bool> ready{false};

// Returns the shader's name, or 0 after printing the driver's log to stderr. The failed shader is
// deleted here, so the caller has nothing to release for a 0.
GLuint compile(GLenum kind, const shaders::Stage& stage) {
  // Held in a named string because `text` points into it until `glShaderSource` has copied the
  // characters.
  const std::string source = shaders::stage_source(stage);
  const GLchar* text = source.c_str();
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::fprintf(stderr, "3D view: %.*s does not compile: %s\n", static_cast<int>(stage.name.size()),
                 stage.name.data(), log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Looks a stage up by its exact name. A name that is not in the table yields the first stage, not
// an error, so the strings passed to `link` must match the table.
const shaders::Stage& stage_named(std::string_view name) {
  for (const auto& stage : shaders::kStages)
    if (stage.name == name) return stage;
  return shaders::kStages[0];
}

// Builds a program from two named stages, or returns 0. Both stages are compiled before either
// result is tested, so one run reports the errors of both.
GLuint link(std::string_view vertex, std::string_view fragment) {
  const GLuint vs = compile(GL_VERTEX_SHADER, stage_named(vertex));
  const GLuint fs = compile(GL_FRAGMENT_SHADER, stage_named(fragment));
  GLuint program = 0;
  if (vs != 0 && fs != 0) {
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
      char log[1024] = {};
      glGetProgramInfoLog(program, sizeof log, nullptr, log);
      std::fprintf(stderr, "3D view: program does not link: %s\n", log);
      glDeleteProgram(program);
      program = 0;
    }
  }
  // The program keeps attached shaders alive, so deleting the names here only marks them; they go
  // when the program is deleted. The same lines free the surviving shader when the other one
  // failed.
  if (vs != 0) glDeleteShader(vs);
  if (fs != 0) glDeleteShader(fs);
  return program;
}

// The uniform block at binding 0, like the bind group at group 0.
void bind_block(GLuint program) {
  // The index is invalid when the program has no active block named "U". Binding point 0 is the
  // one `prepare` attaches the uniform buffers to.
  const GLuint index = glGetUniformBlockIndex(program, "U");
  if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, 0);
}

// Walks the extensions by index, the form a core profile offers, and compares whole names, so a
// longer name with the same start does not match.
bool has_extension(std::string_view name) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const auto* text = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (text != nullptr && name == text) return true;
  }
  return false;
}

// Asks first how many sample counts the format has, then fetches the list and looks for exactly 4.
// A list of 8 and 2 would therefore give false.
bool allows_4_samples(GLenum format) {
  GLint counts = 0;
  glGetInternalformativ(GL_RENDERBUFFER, format, GL_NUM_SAMPLE_COUNTS, 1, &counts);
  // With no counts reported there is no list to fetch.
  if (counts <= 0) return false;
  std::vector<GLint> samples(static_cast<std::size_t>(counts));
  glGetInternalformativ(GL_RENDERBUFFER, format, GL_SAMPLES, counts, samples.data());
  return std::ranges::find(samples, 4) != samples.end();
}

// Makes a buffer and leaves it bound to `target`; `upload_mesh` relies on that when it fills the
// buffer straight afterwards. Null `data` reserves the storage with undefined contents.
GLuint make_buffer(ViewGpuResources& resources, GLenum target, GLsizeiptr bytes, const void* data, GLenum usage) {
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(target, buffer);
  glBufferData(target, bytes, data, usage);
  // Each view's targets add 3 here and each mesh adds 1. A first frame with one view and one mesh
  // gives 4 buffers and 1 target; a resize of that view brings it to 7 and 2.
  ++resources.created.buffers;
  return buffer;
}

// One sample takes the plain storage call, more take the multisample one. Colour and depth must
// come out with the same sample count, or the framebuffer they share is incomplete.
GLuint make_renderbuffer(GLenum format, std::uint32_t samples, std::uint32_t width, std::uint32_t height) {
  GLuint rb = 0;
  glGenRenderbuffers(1, &rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  if (samples > 1)
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, static_cast<GLsizei>(samples), format,
                                     static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  else
    glRenderbufferStorage(GL_RENDERBUFFER, format, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  return rb;
}

// Builds all GL objects of one view for a fixed size. It changes framebuffer, texture, vertex
// array and buffer bindings, so it has to run while `prepare` holds a `SavedState`.
ViewTargets make_targets(ViewGpuResources& resources, std::uint32_t width, std::uint32_t height) {
  ViewTargets t;
  t.size = {width, height};
  t.samples = resources.sample_count;
  glGenTextures(1, &t.image);
  glBindTexture(GL_TEXTURE_2D, t.image);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
  // Nearest filtering returns stored texels unblended, which the texel for texel copy into the
  // window needs.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Level 0 is the only level given storage, so the texture is declared to end there.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  t.depth = make_renderbuffer(GL_DEPTH_COMPONENT32F, t.samples, width, height);
  glGenFramebuffers(1, &t.render_fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, t.render_fbo);
  if (t.samples > 1) {
    t.msaa = make_renderbuffer(GL_RGBA8, t.samples, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.msaa);
    // A multisampled renderbuffer cannot be sampled as an ordinary texture, so a second
    // framebuffer holds `image` alone and receives the resolve.
    glGenFramebuffers(1, &t.resolve_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.resolve_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.image, 0);
    // Back to the render framebuffer, because the depth attachment below goes to whichever one is
    // bound.
    glBindFramebuffer(GL_FRAMEBUFFER, t.render_fbo);
  } else {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.image, 0);
  }
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
  t.mesh_uniform_buffer = make_buffer(resources, GL_UNIFORM_BUFFER, sizeof(ViewUniforms), nullptr, GL_DYNAMIC_DRAW);
  t.grid_uniform_buffer = make_buffer(resources, GL_UNIFORM_BUFFER, sizeof(ViewUniforms), nullptr, GL_DYNAMIC_DRAW);
  // 36 vertices of 12 bytes make the 432 bytes. The contents are written in `prepare` on each
  // frame that shows a grid.
  t.grid_buffer = make_buffer(resources, GL_ARRAY_BUFFER, sizeof(Vec3f) * kGridVertices, nullptr, GL_DYNAMIC_DRAW);
  glGenVertexArrays(1, &t.grid_vao);
  glBindVertexArray(t.grid_vao);
  // The attribute pointer records the buffer bound to `GL_ARRAY_BUFFER` at the time of the call,
  // so this binding must come first.
  glBindBuffer(GL_ARRAY_BUFFER, t.grid_buffer);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vec3f), nullptr);
  ++resources.created.targets;
  return t;
}

// Copies a mesh into a static buffer and records its layout in a vertex array. The caller keeps
// the result in `mesh_buffers`, whose destructor side frees both names.
MeshBuffer upload_mesh(ViewGpuResources& resources, const GpuMesh& mesh) {
  MeshBuffer m;
  m.vertex_count = mesh.vertex_count;
  // An empty mesh still gets a buffer (of 4 bytes) and draws nothing.
  const std::size_t bytes = std::max<std::size_t>(std::size_t{mesh.vertex_count} * sizeof(GpuVertex), 4);
  // The buffer is sized from `vertex_count` and the copy from the vector's real length. Taking the
  // smaller of the two keeps the copy from reading past the vector or writing past the buffer.
  const std::size_t held = mesh.vertices.size() * sizeof(GpuVertex);
  m.buffer = make_buffer(resources, GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STATIC_DRAW);
  if (held > 0) glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(std::min(held, bytes)), mesh.vertices.data());
  glGenVertexArrays(1, &m.vao);
  glBindVertexArray(m.vao);
  glBindBuffer(GL_ARRAY_BUFFER, m.buffer);
  // Locations 0, 1 and 2 are position, normal and colour at byte offsets 0, 12 and 24 of each
  // 36-byte `GpuVertex`. Reordering the struct's fields means changing this loop.
  for (GLuint location = 0; location < 3; ++location) {
    glEnableVertexAttribArray(location);
    glVertexAttribPointer(location, 3, GL_FLOAT, GL_FALSE, sizeof(GpuVertex),
                          reinterpret_cast<const void*>(std::uintptr_t{12} * location));
  }
  return m;
}

// What the offscreen render changes, put back before the toolkit draws.
class SavedState {
 public:
  // Reads the current state into the members. The draw and read framebuffers are taken separately
  // because the resolve step binds them to different objects.
  SavedState() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fbo_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo_);
    glGetIntegerv(GL_VIEWPORT, viewport_);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao_);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer_);
    glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &uniform_buffer_);
    // This is the 2D binding of the active texture unit. It can be put back correctly because the
    // offscreen render never switches units.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
    glGetIntegerv(GL_DEPTH_FUNC, &depth_func_);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask_);
    glGetBooleanv(GL_COLOR_WRITEMASK, colour_mask_);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear_colour_);
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clear_depth_);
    // `enabled_` runs parallel to `kCaps`, so a capability added to that list is saved and
    // restored without further changes.
    for (std::size_t i = 0; i < kCaps.size(); ++i) enabled_[i] = glIsEnabled(kCaps[i]);
  }
  // Runs when `prepare` leaves its scope. `GL_UNIFORM_BUFFER` here is the general binding only;
  // the indexed binding 0 is not saved, and `prepare` clears it itself.
  ~SavedState() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fbo_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fbo_));
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    glUseProgram(static_cast<GLuint>(program_));
    glBindVertexArray(static_cast<GLuint>(vao_));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(array_buffer_));
    glBindBuffer(GL_UNIFORM_BUFFER, static_cast<GLuint>(uniform_buffer_));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
    glDepthFunc(static_cast<GLenum>(depth_func_));
    glDepthMask(depth_mask_);
    glColorMask(colour_mask_[0], colour_mask_[1], colour_mask_[2], colour_mask_[3]);
    glClearColor(clear_colour_[0], clear_colour_[1], clear_colour_[2], clear_colour_[3]);
    glClearDepth(clear_depth_);
    for (std::size_t i = 0; i < kCaps.size(); ++i) {
      if (enabled_[i] == GL_TRUE) glEnable(kCaps[i]);
      else glDisable(kCaps[i]);
    }
  }
  // A copy would restore the same state a second time, at a moment when it may no longer be right.
  SavedState(const SavedState&) = delete;
  SavedState& operator=(const SavedState&) = delete;

 private:
  // Must cover every capability `prepare` switches: the five it disables and the depth test it
  // enables.
  static constexpr std::array<GLenum, 6> kCaps = {GL_BLEND, GL_CULL_FACE, GL_DEPTH_TEST, GL_SCISSOR_TEST,
                                                  GL_STENCIL_TEST, GL_FRAMEBUFFER_SRGB};
  GLint draw_fbo_ = 0, read_fbo_ = 0, viewport_[4] = {}, program_ = 0, vao_ = 0, array_buffer_ = 0,
        uniform_buffer_ = 0, texture_ = 0, depth_func_ = GL_LESS;
  GLboolean depth_mask_ = GL_TRUE, colour_mask_[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  GLfloat clear_colour_[4] = {}, clear_depth_ = 1.0f;
  std::array<GLboolean, kCaps.size()> enabled_{};
};

// Called by the toolkit's renderer when it reaches the callback in the draw list. It turns the
// view's rectangle from points into framebuffer pixels, sets viewport and scissor, and leaves the
// drawing to `paint`.
void paint_step(const ImDrawList*, const ImDrawCmd* command) {
  const auto* queued = static_cast<const QueuedPaint*>(command->UserCallbackData);
  const ImDrawData* draw_data = ImGui::GetDrawData();
  if (queued == nullptr || queued->resources == nullptr || draw_data == nullptr) return;
  // Draw list coordinates are screen points, so the display's origin is subtracted before scaling
  // to pixels.
  const ImVec2 origin = draw_data->DisplayPos;
  const ImVec2 scale = draw_data->FramebufferScale;
  const float fb_height = draw_data->DisplaySize.y * scale.y;
  // The viewport is the view's rectangle in pixels, its size the target's,
  // so each fragment reads exactly one texel.
  const auto x = static_cast<GLint>(std::lround((queued->rect[0] - origin.x) * scale.x));
  // Counted from the top edge, while OpenGL counts from the bottom. In a framebuffer 800 pixels
  // high, a view with top 100 and height 300 gets the viewport y 800 - 100 - 300 = 400.
  const auto top = static_cast<GLint>(std::lround((queued->rect[1] - origin.y) * scale.y));
  // Taken from the record, not from the rectangle, so that rounding the rectangle cannot make the
  // viewport differ from the target by a pixel.
  const auto width = static_cast<GLsizei>(queued->data.width_px);
  const auto height = static_cast<GLsizei>(queued->data.height_px);
  glViewport(x, static_cast<GLint>(std::lround(fb_height)) - top - height, width, height);
  // Only what the draw list's clip rectangle lets through is drawn.
  const ImVec4 clip = command->ClipRect;
  // The left and top edges are held at 0, so a clip rectangle that starts outside the window loses
  // only its outer part.
  const float cx0 = std::max((clip.x - origin.x) * scale.x, 0.0f);
  const float cy0 = std::max((clip.y - origin.y) * scale.y, 0.0f);
  const float cx1 = (clip.z - origin.x) * scale.x;
  const float cy1 = (clip.w - origin.y) * scale.y;
  // An empty clip means nothing is visible, and a negative width or height would be a GL error in
  // `glScissor`.
  if (cx1 <= cx0 || cy1 <= cy0) return;
  // Flipped like the viewport: the clip's lower edge `cy1` becomes the scissor's y.
  glScissor(static_cast<GLint>(cx0), static_cast<GLint>(fb_height - cy1), static_cast<GLsizei>(cx1 - cx0),
            static_cast<GLsizei>(cy1 - cy0));
  paint(*queued->resources, queued->data.view_id);
}

}  // namespace

// The members start with their defaults, all names 0, so the `release` inside the assignment finds
// nothing to delete.
ViewTargets::ViewTargets(ViewTargets&& other) noexcept { *this = std::move(other); }

// Takes over the GL names and leaves 0 in `other`, so each object is deleted by one owner. `size`
// and `samples` are copied and stay set in the moved-from record.
ViewTargets& ViewTargets::operator=(ViewTargets&& other) noexcept {
  if (this == &other) return *this;
  // Frees the names held so far; overwriting them would leak the GL objects. `prepare` depends on
  // this when it replaces a resized view's targets.
  release();
  size = other.size;
  samples = other.samples;
  msaa = std::exchange(other.msaa, 0);
  image = std::exchange(other.image, 0);
  depth = std::exchange(other.depth, 0);
  render_fbo = std::exchange(other.render_fbo, 0);
  resolve_fbo = std::exchange(other.resolve_fbo, 0);
  mesh_uniform_buffer = std::exchange(other.mesh_uniform_buffer, 0);
  grid_uniform_buffer = std::exchange(other.grid_uniform_buffer, 0);
  grid_buffer = std::exchange(other.grid_buffer, 0);
  grid_vao = std::exchange(other.grid_vao, 0);
  return *this;
}

ViewTargets::~ViewTargets() { release(); }

// Makes GL calls, so the window's context must be current whenever a record is destroyed or
// assigned over.
void ViewTargets::release() noexcept {
  // Deleting name 0 is no operation, so a moved-from record costs nothing.
  if (grid_vao != 0) glDeleteVertexArrays(1, &grid_vao);
  const GLuint buffers[] = {mesh_uniform_buffer, grid_uniform_buffer, grid_buffer};
  for (const GLuint b : buffers)
    if (b != 0) glDeleteBuffers(1, &b);
  if (render_fbo != 0) glDeleteFramebuffers(1, &render_fbo);
  if (resolve_fbo != 0) glDeleteFramebuffers(1, &resolve_fbo);
  if (msaa != 0) glDeleteRenderbuffers(1, &msaa);
  if (depth != 0) glDeleteRenderbuffers(1, &depth);
  if (image != 0) glDeleteTextures(1, &image);
  // Clearing the names makes a second call harmless, where stale ones could delete objects that
  // have since been given the same numbers.
  grid_vao = mesh_uniform_buffer = grid_uniform_buffer = grid_buffer = 0;
  render_fbo = resolve_fbo = msaa = depth = image = 0;
}

// Needs the GL context to be current. It also runs for a half-built record when `create_resources`
// gives up, hence the tests for 0 on the programs and `blit_vao`.
ViewGpuResources::~ViewGpuResources() {
  targets.clear();
  for (auto& [key, mesh] : mesh_buffers) {
    glDeleteVertexArrays(1, &mesh.vao);
    glDeleteBuffers(1, &mesh.buffer);
  }
  if (blit_vao != 0) glDeleteVertexArrays(1, &blit_vao);
  for (const GLuint program : {mesh_pipeline, grid_pipeline, blit_pipeline})
    if (program != 0) glDeleteProgram(program);
}

bool gpu_view_ready() { return ready.load(std::memory_order_acquire); }

// An absent entry becomes a null pointer, which `add_paint_callback` reads as "no GPU path".
std::shared_ptr<ViewGpuResources> view_resources(gui::GuiContext& context) {
  return context.memory().read<std::shared_ptr<ViewGpuResources>>(kResourcesId).value_or(nullptr);
}

// Checks the length first, so "cpu0" and "cp" are refused. The letters are folded by hand for
// ASCII only, which leaves the locale out of it.
bool cpu_requested(const char* haldora_3d) {
  if (haldora_3d == nullptr || std::strlen(haldora_3d) != 3) return false;
  const auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
  return lower(haldora_3d[0]) == 'c' && lower(haldora_3d[1]) == 'p' && lower(haldora_3d[2]) == 'u';
}

// Both formats must allow 4, since colour and depth are attached to one framebuffer; support for
// just one of them gives 1.
std::uint32_t choose_sample_count(const SampleSupport& support) {
  return support.colour_4x && support.depth_4x ? 4 : 1;
}

SampleSupport query_sample_support() {
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  // The per-format query is part of OpenGL from 4.2 on; older contexts may offer it as an
  // extension. Calling it without either is not allowed, so the test comes first.
  if (major > 4 || (major == 4 && minor >= 2) || has_extension("GL_ARB_internalformat_query"))
    return {allows_4_samples(GL_RGBA8), allows_4_samples(GL_DEPTH_COMPONENT32F)};
  // Without the per-format query, GL 3.3 promises GL_MAX_SAMPLES for every
  // colour and depth format that is not an integer one.
  GLint max_samples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
  return {max_samples >= 4, max_samples >= 4};
}

// Builds into a local record and publishes it only when complete. On an early return the record's
// destructor deletes whichever programs did link.
bool create_resources(gui::GuiContext& context, std::uint32_t sample_count) {
  auto resources = std::make_shared<ViewGpuResources>();
  // Any request above 1 becomes 4, so a value of 2 or 8 also ends as 4.
  resources->sample_count = sample_count > 1 ? 4 : 1;
  resources->mesh_pipeline = link("vs_mesh", "fs_mesh");
  resources->grid_pipeline = link("vs_line", "fs_line");
  resources->blit_pipeline = link("vs_blit", "fs_blit");
  if (resources->mesh_pipeline == 0 || resources->grid_pipeline == 0 || resources->blit_pipeline == 0) return false;
  bind_block(resources->mesh_pipeline);
  bind_block(resources->grid_pipeline);
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  // `glUniform1i` writes to the current program, so the blit program is made current for a moment
  // and the previous one put back. Unit 0 is where `paint` binds the image.
  glUseProgram(resources->blit_pipeline);
  glUniform1i(glGetUniformLocation(resources->blit_pipeline, "image"), 0);
  glUseProgram(static_cast<GLuint>(program));
  GLint vao = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
  glGenVertexArrays(1, &resources->blit_vao);
  glBindVertexArray(static_cast<GLuint>(vao));
  // The pointer is moved from here on; nothing below may use `resources`.
  context.memory().insert(kResourcesId, std::move(resources));
  ready.store(true, std::memory_order_release);
  return true;
}

// A failed build is not reported in the return value: the context then simply gets no new
// resources, and the text describes the adapter either way.
std::string set_up_renderer(gui::GuiContext& context) {
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (renderer != nullptr)
    graphics::set_adapter_description(graphics::adapter_description_text(graphics::adapter_from_gl_renderer(renderer)));
  if (!cpu_requested(std::getenv("HALDORA_3D"))) create_resources(context, choose_sample_count(query_sample_support()));
  // Asked for the CPU: the context keeps no resources, so every view draws
  // on the CPU.
  else (void)context.memory().take<std::shared_ptr<ViewGpuResources>>(kResourcesId);
  return graphics::adapter_description();
}

void prepare(ViewGpuResources& resources, const ViewPaintData& data) {
  // Declared first so that it is destroyed last: the state is restored after every GL call below,
  // including those made while uploading or making targets.
  const SavedState saved;
  // Without a mesh the key is only a placeholder; the tests of `data.mesh` below keep anything
  // from being uploaded or drawn for it.
  const MeshKey key = data.mesh ? data.mesh->mesh_key : kBoxMesh;
  if (data.mesh && !resources.mesh_buffers.contains(key))
    resources.mesh_buffers.emplace(key, upload_mesh(resources, *data.mesh));
  const std::uint32_t width = std::max<std::uint32_t>(data.width_px, 1);
  const std::uint32_t height = std::max<std::uint32_t>(data.height_px, 1);

  // Held to the end of the function, because `t` refers to an entry of the map. `paint` takes the
  // same lock, so it must not be called from here.
  std::lock_guard lock(resources.targets_mutex);
  auto found = resources.targets.find(data.view_id);
  // Any change of width or height counts: going from 400 × 300 to 401 × 300 makes a whole new set.
  if (found == resources.targets.end() || found->second.size != std::pair{width, height}) {
    ViewTargets fresh = make_targets(resources, width, height);
    // Inserts a new view's entry or move-assigns over the old one, which frees the old targets.
    found = resources.targets.insert_or_assign(data.view_id, std::move(fresh)).first;
  }
  ViewTargets& t = found->second;
  // Mesh and grid have separate buffers because each has its own rotation rows; both are written
  // before either is drawn.
  glBindBuffer(GL_UNIFORM_BUFFER, t.mesh_uniform_buffer);
  glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(ViewUniforms), &data.mesh_uniforms);
  glBindBuffer(GL_UNIFORM_BUFFER, t.grid_uniform_buffer);
  glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(ViewUniforms), &data.grid_uniforms);
  if (data.grid) {
    const auto lines = grid_vertices(static_cast<float>(*data.grid));
    glBindBuffer(GL_ARRAY_BUFFER, t.grid_buffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof lines, lines.data());
  }

  glBindFramebuffer(GL_FRAMEBUFFER, t.render_fbo);
  glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  // The scissor test would cut both the clear and the resolve blit to whatever rectangle was last
  // set, so it has to be off here.
  for (const GLenum cap : {GL_BLEND, GL_CULL_FACE, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_FRAMEBUFFER_SRGB})
    glDisable(cap);
  glEnable(GL_DEPTH_TEST);
  // Depth is cleared to 1, the far end, and smaller values win. At equal depth the first drawn
  // stays, which is the grid.
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  // `glClear` obeys the write masks, so colour and depth writes are opened before it.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Bytes become 0..1, so 246 gives about 0.965. The alpha is fixed at 1 and the fourth background
  // byte is not used.
  glClearColor(data.background[0] / 255.0f, data.background[1] / 255.0f, data.background[2] / 255.0f, 1.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (data.grid) {
    glUseProgram(resources.grid_pipeline);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, t.grid_uniform_buffer);
    glBindVertexArray(t.grid_vao);
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(kGridVertices));
  }
  // The lookup uses the key, so a view draws the buffer first uploaded under it; changed geometry
  // needs a new key to show up.
  if (const auto mesh = resources.mesh_buffers.find(key); data.mesh && mesh != resources.mesh_buffers.end()) {
    glUseProgram(resources.mesh_pipeline);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, t.mesh_uniform_buffer);
    glBindVertexArray(mesh->second.vao);
    if (mesh->second.vertex_count > 0)
      glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(mesh->second.vertex_count));
  }
  // With one sample the render framebuffer already draws into `image`. Otherwise the samples are
  // merged into it here, with equal source and target rectangles as a multisample blit requires.
  if (t.samples > 1) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t.render_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.resolve_fbo);
    glBlitFramebuffer(0, 0, static_cast<GLint>(width), static_cast<GLint>(height), 0, 0, static_cast<GLint>(width),
                      static_cast<GLint>(height), GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  // This call also changes the general uniform binding, which `saved` puts back afterwards.
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
}

// Expects viewport and scissor to be set by the caller. It leaves its program, vertex array and
// texture bound, which the reset callback queued after it makes good.
void paint(ViewGpuResources& resources, std::uint64_t view_id) {
  std::lock_guard lock(resources.targets_mutex);
  const auto found = resources.targets.find(view_id);
  if (found == resources.targets.end()) return;
  glUseProgram(resources.blit_pipeline);
  glBindVertexArray(resources.blit_vao);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, found->second.image);
  // One triangle of three vertices, with no attribute arrays behind it.
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

// Renders the view at once, while the draw list is still being filled, and queues only the copy
// into the window for later.
bool add_paint_callback(gui::GuiContext& context, ImDrawList& draw_list, const std::array<float, 4>& rect,
                        ViewPaintData data) {
  const std::shared_ptr<ViewGpuResources> resources = view_resources(context);
  if (!resources) return false;
  // The draw lists of the last pass have been drawn; their records go.
  if (resources->queued_pass != context.pass()) {
    resources->queued.clear();
    resources->queued_pass = context.pass();
  }
  // Must come before `data` is moved into the record below.
  prepare(*resources, data);
  auto queued = std::make_unique<QueuedPaint>();
  queued->resources = resources.get();
  queued->rect = rect;
  queued->data = std::move(data);
  draw_list.AddCallback(&paint_step, queued.get());
  draw_list.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  // Moving the unique pointer leaves the record where it is, so the raw pointer given to the draw
  // list stays valid even when the vector grows.
  resources->queued.push_back(std::move(queued));
  return true;
}

}  // namespace haldora::imu3d::gpu
