// Parquet encoding speed: 10,000,000 rows of a time column and 8 DOUBLE
// channels, in row groups sized as the export sizes them (6,553,600 values a
// group), Snappy pages, into a sink that buffers and drops the bytes. Bytes per second
// count the raw 8-byte values handed to the encoder.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "fenwyr_files/parquet.hpp"
#include "fenwyr_files/parquet_export.hpp"

namespace pq = fenwyr_files::parquet;

namespace {

// Copies into a 1 MiB buffer the way the export's buffered writer does, and
// then drops the bytes instead of writing them to disk.
class CountingSink final : public pq::OutputSink {
 public:
  std::uint64_t bytes = 0;
  std::expected<void, std::string> write(std::span<const std::byte> data) override {
    while (!data.empty()) {
      const std::size_t n = std::min(data.size(), buffer_.size() - fill_);
      std::memcpy(buffer_.data() + fill_, data.data(), n);
      fill_ = (fill_ + n) % buffer_.size();
      data = data.subspan(n);
      bytes += n;
    }
    benchmark::DoNotOptimize(buffer_.data());
    return {};
  }

 private:
  std::vector<std::byte> buffer_ = std::vector<std::byte>(std::size_t{1} << 20);
  std::size_t fill_ = 0;
};

void write_rows(benchmark::State& state, pq::Compression compression) {
  constexpr std::size_t kRows = 10'000'000;
  constexpr std::size_t kChannels = 8;
  constexpr std::size_t kGroup = 6'553'600 / (kChannels + 1);
  // One row group of signal-like values, reused for every group.
  std::vector<std::vector<double>> columns(kChannels + 1, std::vector<double>(kGroup));
  for (std::size_t r = 0; r < kGroup; ++r) {
    columns[0][r] = static_cast<double>(r) * 0.001;
    for (std::size_t c = 1; c <= kChannels; ++c)
      columns[c][r] = std::round(1000 * std::sin(static_cast<double>(r) * 0.0005 * static_cast<double>(c))) / 8;
  }
  std::vector<pq::ColumnSpec> specs;
  specs.push_back({"Time", pq::PhysicalType::Double, pq::ConvertedType::None});
  for (std::size_t c = 0; c < kChannels; ++c)
    specs.push_back({"Channel " + std::to_string(c), pq::PhysicalType::Double, pq::ConvertedType::None});
  pq::WriterOptions options;
  options.compression = compression;

  std::uint64_t file_bytes = 0;
  for (auto _ : state) {
    CountingSink sink;
    auto w = pq::FileWriter::open(sink, specs, options);
    if (!w) state.SkipWithError(w.error().text().c_str());
    for (std::size_t done = 0; done < kRows && w; done += kGroup) {
      const std::size_t n = std::min(kGroup, kRows - done);
      bool ok = static_cast<bool>(w->begin_row_group());
      for (const auto& col : columns) ok = ok && w->write_column(std::span<const double>(col.data(), n));
      ok = ok && w->end_row_group();
      if (!ok) state.SkipWithError("row group failed");
    }
    if (w && !w->close()) state.SkipWithError("close failed");
    file_bytes = sink.bytes;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRows * (kChannels + 1) * sizeof(double)));
  state.counters["file_MB"] = static_cast<double>(file_bytes) / 1e6;
}

void BM_ParquetSnappy(benchmark::State& state) { write_rows(state, pq::Compression::Snappy); }
void BM_ParquetUncompressed(benchmark::State& state) { write_rows(state, pq::Compression::Uncompressed); }

// The export's path: rows pushed one at a time into the row writer, which
// gathers them into row groups (time as DOUBLE, Snappy). Arguments: rows,
// channels, threads compressing a group's pages.
void BM_ParquetRows(benchmark::State& state) {
  const auto kRows = static_cast<std::size_t>(state.range(0));
  const auto kChannels = static_cast<std::size_t>(state.range(1));
  std::vector<std::string> names;
  for (std::size_t c = 0; c < kChannels; ++c) names.push_back("Channel " + std::to_string(c));
  std::uint64_t file_bytes = 0;
  for (auto _ : state) {
    CountingSink sink;
    auto w = fenwyr_files::parquet_export::RowWriter::open(sink, names, std::nullopt,
                                                           static_cast<unsigned>(state.range(2)));
    if (!w) {
      state.SkipWithError("open failed");
      break;
    }
    std::vector<double> row(kChannels);
    for (std::size_t r = 0; r < kRows; ++r) {
      for (std::size_t c = 0; c < kChannels; ++c)
        row[c] = static_cast<double>(((r >> (c % 8 + 2)) + c * 37) % 4096) * 0.125;
      if (!w->push_row(static_cast<double>(r) * 0.001, row)) {
        state.SkipWithError("row failed");
        break;
      }
    }
    if (!w->finish()) state.SkipWithError("finish failed");
    file_bytes = sink.bytes;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRows * (kChannels + 1) * sizeof(double)));
  state.counters["file_MB"] = static_cast<double>(file_bytes) / 1e6;
}

}  // namespace

BENCHMARK(BM_ParquetRows)
    ->Args({10'000'000, 8, 1})
    ->Args({1'000'000, 200, 1})
    ->Args({1'000'000, 200, 4})
    ->Args({1'000'000, 200, 16})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParquetSnappy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParquetUncompressed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
