// The housing meshes of the 3D view: parsing and loading the largest (the
// Zoz, 44,100 vertices) and building its GPU vertex stream with the
// smoothed normals (its stored normals dropped), which the view does
// whenever the mesh changes.

#include <benchmark/benchmark.h>

#include "imu3d/gpu.hpp"
#include "imu3d/mesh.hpp"

namespace {

namespace mesh = haldora::imu3d::mesh;
namespace gpu = haldora::imu3d::gpu;
using haldora::imu3d::kZozMesh;

void BM_ParseZozMesh(benchmark::State& state) {
  const auto bytes = mesh::embedded_mesh(kZozMesh);
  for (auto _ : state) {
    auto parsed = mesh::parse_mesh(bytes);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ParseZozMesh)->Unit(benchmark::kMillisecond);

void BM_LoadZozMesh(benchmark::State& state) {
  for (auto _ : state) {
    auto loaded = mesh::load_mesh(kZozMesh);
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_LoadZozMesh)->Unit(benchmark::kMillisecond);

void BM_BuildGpuMeshSmoothed(benchmark::State& state) {
  auto loaded = mesh::load_mesh(kZozMesh);
  if (!loaded) {
    state.SkipWithError(loaded.error().c_str());
    return;
  }
  loaded->normals.clear();
  for (auto _ : state) {
    auto built = gpu::build_gpu_mesh(*loaded, kZozMesh);
    benchmark::DoNotOptimize(built);
  }
  state.counters["vertices"] = static_cast<double>(loaded->positions.size());
}
BENCHMARK(BM_BuildGpuMeshSmoothed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
