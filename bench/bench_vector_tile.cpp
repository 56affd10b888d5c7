// Vector tile decoding speed: a dense tile of a few megabytes (the layers of
// a city centre at zoom 14: many roads, buildings and names, geometry of
// mostly one-byte deltas) decoded whole. Bytes per second count the tile's
// bytes; payloads are read in place, only texts and the u32 lists are made.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vector_map/reader.hpp"

namespace {

using Buf = std::vector<std::uint8_t>;

void varint(Buf& b, std::uint64_t v) {
  while (v >= 0x80) {
    b.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  b.push_back(static_cast<std::uint8_t>(v));
}
void bfield(Buf& b, std::uint32_t field, const Buf& payload) {
  varint(b, (std::uint64_t{field} << 3) | 2);
  varint(b, payload.size());
  b.insert(b.end(), payload.begin(), payload.end());
}
void sfield(Buf& b, std::uint32_t field, const std::string& s) { bfield(b, field, Buf(s.begin(), s.end())); }

// One layer: `features` features of `points` points each, three tags each.
Buf layer(const std::string& name, int features, int points, std::uint32_t type, std::uint32_t seed) {
  Buf l;
  varint(l, (15 << 3) | 0);
  varint(l, 2);
  sfield(l, 1, name);
  for (int f = 0; f < features; ++f) {
    Buf feature;
    varint(feature, (1 << 3) | 0);
    varint(feature, static_cast<std::uint64_t>(f) + 1);
    Buf tags;
    varint(tags, 0);
    varint(tags, static_cast<std::uint32_t>(f) % 40);
    varint(tags, 1);
    varint(tags, 40 + static_cast<std::uint32_t>(f) % 200);
    varint(tags, 2);
    varint(tags, 240 + static_cast<std::uint32_t>(f) % 3);
    bfield(feature, 2, tags);
    varint(feature, (3 << 3) | 0);
    varint(feature, type);
    Buf geometry;
    std::uint32_t r = seed + static_cast<std::uint32_t>(f) * 2654435761u;
    varint(geometry, 9);
    varint(geometry, (r >> 8) % 8000);
    varint(geometry, (r >> 16) % 8000);
    varint(geometry, (static_cast<std::uint64_t>(points - 1) << 3) | 2);
    for (int p = 1; p < points; ++p) {
      r = r * 1103515245u + 12345u;
      varint(geometry, (r >> 10) % 60);
      varint(geometry, (r >> 20) % 60);
    }
    if (type == 3) varint(geometry, 15);
    bfield(feature, 4, geometry);
    bfield(l, 2, feature);
  }
  for (const char* k : {"class", "name", "brunnel"}) sfield(l, 3, k);
  for (int v = 0; v < 243; ++v) {
    Buf value;
    sfield(value, 1, v < 40 ? "class_" + std::to_string(v) : "Some Street Name " + std::to_string(v));
    bfield(l, 4, value);
  }
  varint(l, (5 << 3) | 0);
  varint(l, 4096);
  return l;
}

Buf dense_tile() {
  Buf tile;
  bfield(tile, 3, layer("transportation", 30000, 24, 2, 1));
  bfield(tile, 3, layer("building", 40000, 7, 3, 2));
  bfield(tile, 3, layer("landuse", 2000, 80, 3, 3));
  bfield(tile, 3, layer("transportation_name", 8000, 12, 2, 4));
  return tile;
}

void BM_DecodeDenseTile(benchmark::State& state) {
  const Buf tile = dense_tile();
  for (auto _ : state) {
    auto decoded = haldora::vector_map::reader::decode_tile(tile);
    if (!decoded) state.SkipWithError(decoded.error().c_str());
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(tile.size()));
  state.counters["tile_MB"] = static_cast<double>(tile.size()) / 1e6;
}
BENCHMARK(BM_DecodeDenseTile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
