// Writes the housing meshes the program carries, in ZVM1: rounded boxes of
// each logger's size in metres, centred on the origin, with per-vertex
// normals and linear colours (a dark body, a coloured label on the top, a
// lighter connector end at +x).
//   make_meshes <folder>   writes kolven2.zvm, zod.zvm and zoz.zvm there
//
// Each face of a box is a grid whose lines crowd into the rounded band at
// its edges (equal angles around the edge) and stay few on the flat middle;
// a grid point q on the box of half-sizes H becomes c + r·(q − c)/|q − c|,
// c being q clamped into the inner box of half-sizes H − r.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Vec = std::array<double, 3>;

struct Housing {
  const char* file;
  Vec size;         // metres, x y z
  double radius;    // of the rounded edges
  int band_steps;   // grid steps across each rounded band
  int middle_steps; // grid steps across the flat middle
  Vec body, label, connector;  // linear colours
};

struct Vertex {
  Vec position, normal, colour;
};

std::vector<double> axis_lines(double half, double radius, int band_steps, int middle_steps) {
  const double inner = half - radius;
  std::vector<double> band;
  for (int i = 0; i <= band_steps; ++i)
    band.push_back(radius * std::tan(std::numbers::pi / 4.0 * i / band_steps));
  std::vector<double> lines;
  for (int i = band_steps; i >= 1; --i) lines.push_back(-inner - band[i]);
  for (int i = 0; i <= middle_steps; ++i) lines.push_back(-inner + 2.0 * inner * i / middle_steps);
  for (int i = 1; i <= band_steps; ++i) lines.push_back(inner + band[i]);
  return lines;
}

Vertex surface_point(const Housing& h, const Vec& q) {
  Vertex v;
  Vec d{};
  double length = 0.0;
  for (int a = 0; a < 3; ++a) {
    const double inner = h.size[a] / 2.0 - h.radius;
    const double c = std::clamp(q[a], -inner, inner);
    d[a] = q[a] - c;
    v.position[a] = c;
    length += d[a] * d[a];
  }
  length = std::sqrt(length);
  for (int a = 0; a < 3; ++a) {
    v.normal[a] = d[a] / length;
    v.position[a] += h.radius * v.normal[a];
  }
  return v;
}

std::vector<Vertex> build(const Housing& h) {
  std::array<std::vector<double>, 3> lines;
  for (int a = 0; a < 3; ++a) lines[a] = axis_lines(h.size[a] / 2.0, h.radius, h.band_steps, h.middle_steps);
  std::vector<Vertex> out;
  // Each face: its normal axis and sign, and two tangent axes that turn
  // counter-clockwise seen from outside.
  struct Face {
    int axis, u, v;
    double sign;
  };
  constexpr std::array<Face, 6> kFaces = {{
      {0, 1, 2, 1.0}, {0, 2, 1, -1.0}, {1, 2, 0, 1.0}, {1, 0, 2, -1.0}, {2, 0, 1, 1.0}, {2, 1, 0, -1.0},
  }};
  for (const Face& f : kFaces) {
    const auto& lu = lines[f.u];
    const auto& lv = lines[f.v];
    for (std::size_t i = 0; i + 1 < lu.size(); ++i) {
      for (std::size_t j = 0; j + 1 < lv.size(); ++j) {
        const auto corner = [&](std::size_t a, std::size_t b) {
          Vec q{};
          q[f.axis] = f.sign * h.size[f.axis] / 2.0;
          q[f.u] = lu[a];
          q[f.v] = lv[b];
          return surface_point(h, q);
        };
        Vec colour = h.body;
        const double cu = 0.5 * (lu[i] + lu[i + 1]), cv = 0.5 * (lv[j] + lv[j + 1]);
        const double iu = h.size[f.u] / 2.0 - h.radius, iv = h.size[f.v] / 2.0 - h.radius;
        if (f.axis == 2 && f.sign > 0 && std::abs(cu) < 0.7 * iu && std::abs(cv) < 0.7 * iv) colour = h.label;
        if (f.axis == 0 && f.sign > 0) colour = h.connector;
        Vertex a = corner(i, j), b = corner(i + 1, j), c = corner(i + 1, j + 1), d = corner(i, j + 1);
        for (Vertex* p : {&a, &b, &c, &d}) p->colour = colour;
        for (const Vertex& p : {a, b, c, a, c, d}) out.push_back(p);
      }
    }
  }
  return out;
}

void put_u32(std::ofstream& out, std::uint32_t value) {
  const unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  out.write(reinterpret_cast<const char*>(b), 4);
}

void put_f32(std::ofstream& out, double value) {
  const float f = static_cast<float>(value);
  std::uint32_t bits = 0;
  static_assert(sizeof bits == sizeof f);
  std::memcpy(&bits, &f, sizeof f);
  put_u32(out, bits);
}

bool write(const std::filesystem::path& path, const std::vector<Vertex>& vertices) {
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write("ZVM1", 4);
    put_u32(out, static_cast<std::uint32_t>(vertices.size()));
    for (const Vertex& v : vertices) {
      for (const Vec* field : {&v.position, &v.normal, &v.colour})
        for (const double x : *field) put_f32(out, x);
    }
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_meshes <folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const Vec dark{0.035, 0.037, 0.042}, grey{0.30, 0.31, 0.33};
  const std::array<Housing, 3> housings = {{
      {"kolven2.zvm", {0.101, 0.068, 0.026}, 0.004, 12, 5, dark, {0.02, 0.16, 0.52}, grey},
      {"zod.zvm", {0.100, 0.060, 0.028}, 0.005, 12, 5, dark, {0.012, 0.35, 0.32}, grey},
      {"zoz.zvm", {0.162, 0.083, 0.028}, 0.006, 15, 5, dark, {0.80, 0.26, 0.02}, grey},
  }};
  for (const Housing& h : housings) {
    if (!write(folder / h.file, build(h))) {
      std::fprintf(stderr, "make_meshes: cannot write %s\n", (folder / h.file).c_str());
      return 1;
    }
  }
  return 0;
}
