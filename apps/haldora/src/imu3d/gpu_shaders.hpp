#pragma once
// The GLSL 330 programs of the 3D view. "imu3d" draws the mesh (vs_mesh,
// fs_mesh) and the grid (vs_line, fs_line) with one uniform block; the
// "imu3d_blit" program (vs_blit, fs_blit) copies the offscreen image.
//
// OpenGL clips depth to -w..w where the view's arithmetic maps depth 0..1:
// the vertex stages write z' = 2z − w, so depth 0 and 1 stay at w = 5 and
// w = 13. The mesh's fragment stage encodes sRGB itself; the targets are
// linear and GL_FRAMEBUFFER_SRGB stays off.

#include <string>
#include <string_view>

namespace haldora::imu3d::gpu::shaders {

inline constexpr std::string_view kCommon = R"glsl(
layout(std140) uniform U {
  vec4 r0;
  vec4 r1;
  vec4 r2;
  vec4 proj;
  vec4 depth;
} u;

vec3 turn(vec3 p) { return vec3(dot(u.r0.xyz, p), dot(u.r1.xyz, p), dot(u.r2.xyz, p)); }

vec4 to_clip(vec3 v) {
  float w = u.proj.z - v.z;
  float n = u.depth.x;
  float f = u.depth.y;
  float z = f / (f - n) * (w - n);
  return vec4(v.x * u.proj.x, v.y * u.proj.y, 2.0 * z - w, w);
}
)glsl";

inline constexpr std::string_view kVsMesh = R"glsl(
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec3 colour;
out vec3 view_position;
out vec3 view_normal;
out vec3 vertex_colour;

void main() {
  vec3 v = turn(position);
  view_position = v;
  view_normal = turn(normal);
  vertex_colour = colour;
  gl_Position = to_clip(v);
}
)glsl";

inline constexpr std::string_view kFsMesh = R"glsl(
in vec3 view_position;
in vec3 view_normal;
in vec3 vertex_colour;
out vec4 fragment;

float encode(float c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * pow(c, 1.0 / 2.4) - 0.055; }

void main() {
  // A zero normal (a degenerate triangle) stays zero instead of NaN.
  float length_n = length(view_normal);
  vec3 n = length_n > 0.0 ? view_normal / length_n : vec3(0.0);
  vec3 eye = normalize(vec3(0.0, 0.0, u.proj.z) - view_position);
  // Both sides of a triangle are lit; nothing is culled.
  if (dot(n, eye) < 0.0) n = -n;
  vec3 key = normalize(vec3(-0.35, 0.55, 0.75));
  vec3 fill = normalize(vec3(0.6, -0.3, 0.45));
  float diffuse = 0.32 + 0.62 * max(dot(n, key), 0.0) + 0.22 * max(dot(n, fill), 0.0);
  float specular = 0.18 * pow(max(dot(n, normalize(key + eye)), 0.0), 48.0);
  float rim = 0.06 * pow(1.0 - max(dot(n, eye), 0.0), 3.0);
  vec3 lit = clamp(vertex_colour * diffuse + vec3(specular + rim), 0.0, 1.0);
  fragment = vec4(encode(lit.r), encode(lit.g), encode(lit.b), 1.0);
}
)glsl";

inline constexpr std::string_view kVsLine = R"glsl(
layout(location = 0) in vec3 position;

void main() { gl_Position = to_clip(turn(position)); }
)glsl";

inline constexpr std::string_view kFsLine = R"glsl(
out vec4 fragment;

void main() { fragment = vec4(214.0 / 255.0, 218.0 / 255.0, 224.0 / 255.0, 1.0); }
)glsl";

inline constexpr std::string_view kVsBlit = R"glsl(
out vec2 uv;

void main() {
  int i = gl_VertexID;
  uv = vec2(float((i * 2) & 2), float(i & 2));
  gl_Position = vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 0.0, 1.0);
}
)glsl";

inline constexpr std::string_view kFsBlit = R"glsl(
uniform sampler2D image;
in vec2 uv;
out vec4 fragment;

void main() {
  ivec2 size = textureSize(image, 0);
  ivec2 texel = clamp(ivec2(floor(uv * vec2(size))), ivec2(0), size - ivec2(1));
  // uv runs down the viewport; GL's texture rows run up the picture.
  texel.y = size.y - 1 - texel.y;
  fragment = texelFetch(image, texel, 0);
}
)glsl";

inline constexpr std::string_view kVersion = "#version 330 core\n";

// One stage of a program, as the GL compiler (and glslangValidator) sees it.
struct Stage {
  std::string_view name;  // entry point
  bool vertex;
  bool uses_block;
  std::string_view body;
};

inline constexpr Stage kStages[] = {
    {"vs_mesh", true, true, kVsMesh},   {"fs_mesh", false, true, kFsMesh}, {"vs_line", true, true, kVsLine},
    {"fs_line", false, false, kFsLine}, {"vs_blit", true, false, kVsBlit}, {"fs_blit", false, false, kFsBlit},
};

inline std::string stage_source(const Stage& stage) {
  std::string source(kVersion);
  if (stage.uses_block) source += kCommon;
  source += stage.body;
  return source;
}

}  // namespace haldora::imu3d::gpu::shaders
