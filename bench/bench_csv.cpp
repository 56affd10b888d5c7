// Writes a CSV of 200 channels x 1,000,000 rows from a spilled channel store:
// row assembly from the spill files plus the number texts of each flavour;
// and a MAT file of the same store (its columns one after the other).
// The output goes to a sink that only counts bytes, so the figures are the
// writer's own, not the disk's. MB/s counts CSV bytes produced, rows/s the
// store's rows; peak_rss_MiB shows that memory stays at the column buffers
// (400 x 8 KiB) although the store holds 3.2 GB of samples on disk.
//
// Run: build/bench/bench_csv (the store is filled once before timing;
// fill_s reports how long that took).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "fenwyr_files/data/csv.hpp"
#include "fenwyr_files/data/transformer.hpp"
#include "matlab/lib.hpp"
#include "peak_memory.hpp"

namespace data = fenwyr_files::data;
namespace w = fenwyr_files::data::writers;
namespace fx = fenwyr_files::export_;

namespace {

constexpr int kChannels = 200;

class CountingFile final : public fx::OutputFile {
 public:
  explicit CountingFile(std::uint64_t& count) : count_(count) {}
  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> bytes) override {
    count_ += bytes.size();
    return bytes.size();
  }
  std::expected<std::uint64_t, std::error_code> seek(std::int64_t, fx::SeekFrom) override { return count_; }
  std::expected<void, std::error_code> commit() override { return {}; }

 private:
  std::uint64_t& count_;
};

struct Filled {
  std::unique_ptr<data::ChannelStore> store;
  std::filesystem::path folder;
  double fill_seconds = 0;
  std::int64_t rows = 0;
};

// One store per row count, filled on first use and kept for every flavour.
Filled& filled(std::int64_t rows) {
  static Filled cache;
  if (cache.store && cache.rows == rows) return cache;
  cache.store.reset();
  cache.folder = std::filesystem::temp_directory_path() / "haldora-bench-csv";
  auto s = std::make_unique<data::ChannelStore>();
  s->keep_in_memory = false;
  s->spill_folder = cache.folder;
  s->measurement = "bench";
  const auto t0 = std::chrono::steady_clock::now();
  for (int c = 0; c < kChannels; ++c) {
    if (!data::add_column(*s, c, "Channel_" + std::to_string(c), "unit")) return cache;
  }
  for (std::int64_t i = 0; i < rows; ++i) {
    const double t = static_cast<double>(i) * 0.001;
    for (int c = 0; c < kChannels; ++c) {
      // Decoded signals: raw counts, and counts scaled by a factor.
      const auto raw = static_cast<double>((i * (c + 3)) % 4096);
      const double v = c % 2 == 0 ? raw : raw * 0.1 - 40.0;
      if (!data::transformer::push_sample(s->channels[c], t, v)) return cache;
    }
  }
  cache.fill_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  cache.store = std::move(s);
  cache.rows = rows;
  return cache;
}

void BM_WriteCsv(benchmark::State& state) {
  const int flavour = static_cast<int>(state.range(0));
  const std::int64_t rows = state.range(1);
  Filled& f = filled(rows);
  if (!f.store) {
    state.SkipWithError("filling the store failed");
    return;
  }
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    fx::CancellableWriter out(std::make_unique<CountingFile>(bytes), std::nullopt);
    std::expected<void, fx::IoError> r;
    switch (flavour) {
      case 0: r = w::write_varimo_csv(*f.store, out, false, false, {}); break;
      case 1: r = w::write_regional_sv(*f.store, out, false, U';', U',', {}); break;
      default: r = w::write_influxdb_csv(*f.store, out, {}); break;
    }
    if (!r || !out.flush()) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["csv_MiB"] = static_cast<double>(bytes) / (1 << 20);
  state.counters["fill_s"] = f.fill_seconds;
  state.counters["peak_rss_MiB"] = bench_memory::process_peak_mib();
}

// The MAT writer from the same store: whole columns unpacked from the spill
// files in turn (6.4 GB of doubles).
void BM_WriteMat(benchmark::State& state) {
  Filled& f = filled(state.range(0));
  if (!f.store) {
    state.SkipWithError("filling the store failed");
    return;
  }
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    fx::CancellableWriter out(std::make_unique<CountingFile>(bytes), std::nullopt);
    if (!matlab::lib::write_mat(out, *f.store, "bench", {})) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["mat_MiB"] = static_cast<double>(bytes) / (1 << 20);
  state.counters["peak_rss_MiB"] = bench_memory::process_peak_mib();
}

}  // namespace

BENCHMARK(BM_WriteMat)->ArgNames({"rows"})->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// flavour: 0 Varimo, 1 Regional, 2 InfluxDB.
BENCHMARK(BM_WriteCsv)
    ->ArgNames({"flavour", "rows"})
    ->Args({0, 1'000'000})
    ->Args({1, 1'000'000})
    ->Args({2, 1'000'000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / "haldora-bench-csv", ec);
  return 0;
}
