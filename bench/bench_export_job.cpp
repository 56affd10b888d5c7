// The log export's upload speed without a server: the lines of a store of
// 100 channels built and gzipped batch by batch into a sender that drops
// them. Reports lines per second (one thread).

#include <benchmark/benchmark.h>

#include <cmath>

#include "fenwyr_files/data/export_job.hpp"

namespace writers = fenwyr_files::data::writers;
namespace data = fenwyr_files::data;

namespace {

constexpr std::size_t kChannels = 100;

// Every channel sampled on one 1 ms grid, values that need all 15 digits
// now and then.
data::ChannelStore make_store(std::size_t rows) {
  data::ChannelStore store;
  store.keep_in_memory = true;
  store.measurement = "Trip_1234567_20251216_162000";
  store.start = fenwyr_core::date::DateTime{std::chrono::local_days{std::chrono::year{2025} / 12 / 16}};
  for (std::size_t c = 0; c < kChannels; ++c) {
    auto i = data::add_column(store, (std::uint64_t{1} << 30) + c, "Signal " + std::to_string(c), "");
    if (!i) return store;
    auto& channel = store.channels[*i];
    for (std::size_t r = 0; r < rows; ++r) {
      const double v = (r % 7 == 0) ? std::sin(static_cast<double>(r + c)) * 1000.0 : static_cast<double>(r % 4096);
      if (!data::append_sample(channel, static_cast<double>(r) * 0.001, v, data::kNaN)) return store;
    }
  }
  return store;
}

void BM_UploadLines(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  data::ChannelStore store = make_store(rows);
  const writers::InfluxDbSettings target{"http://127.0.0.1:8086", "o", "b", "t"};
  std::size_t packed = 0;
  const writers::BatchSender null_sender = [&packed](writers::InfluxDbBatch& batch, std::string_view text,
                                                      std::uint64_t lines) -> std::expected<void, std::string> {
    auto body = haldora_services::influxdb::gzip(text);
    if (!body) return std::unexpected(body.error());
    packed += body->size();
    batch.lines_written += lines;
    return {};
  };
  std::uint64_t lines = 0;
  for (auto _ : state) {
    writers::InfluxDbBatch batch(target);
    auto sent = writers::send_to_influxdb(store, batch, {}, null_sender);
    if (!sent) {
      state.SkipWithError(sent.error().c_str());
      return;
    }
    lines += *sent;
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  benchmark::DoNotOptimize(packed);
}
// 100 channels x 100,000 rows for a quick run; the full case (1,000,000
// rows, 1.6 GB of samples in memory) with --benchmark_filter=UploadLines/1000000.
BENCHMARK(BM_UploadLines)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
