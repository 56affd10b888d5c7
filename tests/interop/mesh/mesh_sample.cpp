// What the program makes of ZVM1 meshes, as JSON on standard output, for
// check_zvm1.py:
//   mesh_sample parse <file.zvm>   the parser's lists, or its error text
//   mesh_sample load <key>         a loaded mesh's counts and extents

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "imu3d/mesh.hpp"

namespace mesh = haldora::imu3d::mesh;
using nlohmann::json;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mesh_sample parse <file> | load <key>\n");
    return 2;
  }
  const std::string mode = argv[1];
  json out;
  if (mode == "parse") {
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto parsed = mesh::parse_mesh(bytes);
    if (!parsed) {
      out["error"] = parsed.error();
    } else {
      out["positions"] = parsed->positions;
      out["normals"] = parsed->normals;
      out["triangles"] = parsed->triangles;
      out["colours"] = parsed->colours;
    }
  } else if (mode == "load") {
    const auto loaded = mesh::load_mesh(static_cast<haldora::imu3d::MeshKey>(std::stoi(argv[2])));
    if (!loaded) {
      out["error"] = loaded.error();
    } else {
      std::array<double, 3> low{1e9, 1e9, 1e9}, high{-1e9, -1e9, -1e9};
      for (const auto& p : loaded->positions)
        for (int a = 0; a < 3; ++a) {
          low[a] = std::min(low[a], p[a]);
          high[a] = std::max(high[a], p[a]);
        }
      out["vertices"] = loaded->positions.size();
      out["triangles"] = loaded->triangles.size();
      out["normals"] = loaded->normals.size();
      out["half_extents"] = loaded->half_extents;
      out["low"] = low;
      out["high"] = high;
    }
  } else {
    return 2;
  }
  std::puts(out.dump().c_str());
  return 0;
}
