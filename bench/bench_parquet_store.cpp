// Parquet export speed from a channel store: write_parquet over a store of
// 200 channels sampled at the same 100,000 times (kept in memory), through
// the export's cancellable writer into an output that drops the bytes.
// Bytes per second count the 8-byte values of the rows (time included).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "fenwyr_files/data/store.hpp"
#include "fenwyr_files/data/transformer.hpp"
#include "fenwyr_files/parquet_store.hpp"

namespace {

namespace data = fenwyr_files::data;
namespace fx = fenwyr_files::export_;

class NullFile final : public fx::OutputFile {
 public:
  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> bytes) override {
    return bytes.size();
  }
  std::expected<std::uint64_t, std::error_code> seek(std::int64_t, fx::SeekFrom) override { return 0; }
  std::expected<void, std::error_code> commit() override { return {}; }
};

void BM_ParquetFromStore(benchmark::State& state) {
  const auto channels = static_cast<std::size_t>(state.range(0));
  const auto rows = static_cast<std::size_t>(state.range(1));
  data::ChannelStore store;
  store.keep_in_memory = true;
  for (std::size_t c = 0; c < channels; ++c) {
    auto i = data::add_column(store, c + 1, "Channel " + std::to_string(c), "");
    if (!i) {
      state.SkipWithError("add_column failed");
      return;
    }
    for (std::size_t r = 0; r < rows; ++r) {
      const double t = static_cast<double>(r) * 0.001;
      (void)data::transformer::push_sample(store.channels[*i], t,
                                           std::round(1000 * std::sin(t * static_cast<double>(c + 1))) / 8);
    }
  }
  for (auto _ : state) {
    fx::CancellableWriter out(std::make_unique<NullFile>(), fx::ExportCancel());
    auto done = fenwyr_files::parquet_export::write_parquet(std::move(out), store, {});
    if (!done) {
      state.SkipWithError("export failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rows * (channels + 1) * 8));
}

}  // namespace

BENCHMARK(BM_ParquetFromStore)->Args({200, 100'000})->Args({8, 2'000'000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
