#pragma once
// The 3D models of the logger housings the IMU 3D views show. Three housings
// are built into the program as ZVM1 data (a header and a flat list of
// vertices, three per triangle); a plain box built in code stands in for an
// unknown model. Every loaded model is normalised: centred on the middle of
// its bounding box, its largest dimension spanning 2.
//
// ZVM1, little-endian: "ZVM1", the vertex count N (u32, a positive multiple
// of 3), then N records of nine f32: position, normal, linear colour.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace haldora::imu3d {

// Which mesh to load.
using MeshKey = std::uint8_t;
inline constexpr MeshKey kKolven2Mesh = 0;
inline constexpr MeshKey kZodMesh = 1;
inline constexpr MeshKey kZozMesh = 2;
inline constexpr MeshKey kBoxMesh = 3;

using Vec3f = std::array<float, 3>;
using Triangle = std::array<std::uint32_t, 3>;

// A ZVM1 file as read: one triangle per three vertices, the colour of each
// triangle's first vertex, sRGB-encoded.
struct ParsedMesh {
  std::vector<Vec3f> positions;
  std::vector<Vec3f> normals;  // one per vertex, as stored
  std::vector<Triangle> triangles;
  std::vector<Vec3f> colours;  // one per triangle, sRGB 0..1
};

// A mesh ready to draw: positions centred and scaled so that the longest
// side runs from -1 to 1.
struct ModelMesh {
  std::vector<std::array<double, 3>> positions;
  std::vector<Triangle> triangles;
  std::vector<Vec3f> colours;  // one per triangle, sRGB 0..1
  std::vector<Vec3f> normals;  // one per vertex; empty for the box
  std::array<double, 3> half_extents{};  // ex, ey, ez of the scaled mesh
  MeshKey key = kBoxMesh;
};

// The live data pane's name for the same record.
using ImuMesh = ModelMesh;

}  // namespace haldora::imu3d

namespace haldora::imu3d::mesh {

// Every count is checked against the bytes before anything is read.
std::expected<ParsedMesh, std::string> parse_mesh(std::span<const std::uint8_t> bytes);

// The built-in box (before scaling): 8 corners, 12 triangles, no normals.
ParsedMesh box_mesh();

// Centres and scales a parsed mesh; normals and colours stay as they are.
ModelMesh normalise_mesh(ParsedMesh parsed, MeshKey key);

// Keys 0 to 2 parse the embedded housing, 3 builds the box; another key is
// an error, and so is damaged embedded data (the parser's text).
std::expected<ModelMesh, std::string> load_mesh(MeshKey key);

// The embedded ZVM1 bytes of a housing (keys 0 to 2); empty for any other.
std::span<const std::uint8_t> embedded_mesh(MeshKey key);

// Linear light 0..1 to sRGB, the channel clamped to 0..1 first.
float srgb_encode(float linear);

}  // namespace haldora::imu3d::mesh
