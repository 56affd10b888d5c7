// One frame's work of the storage list that grows with the card: the entries
// (file names, estimated end times and sizes) and the display order, for
// 1k, 10k and 50k logs, by each sort column. The first frame of a listing
// (names made, rows sorted) and the frames after it (names kept, the order
// only checked) are measured apart.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>

#include "sd/sort.hpp"
#include "sd/view.hpp"

namespace {

namespace sd = haldora::sd;

sd::SdView card(std::size_t logs) {
  sd::SdView view;
  view.listing.emplace();
  view.listing->partitions.emplace_back();
  std::mt19937 random(7);
  auto& rows = view.listing->partitions[0];
  rows.reserve(logs);
  for (std::size_t i = 0; i < logs; ++i) {
    sd::LogRow row;
    row.info.start_time = 1'600'000'000u + static_cast<std::uint32_t>(random() % 100'000'000u);
    row.info.value2 = row.info.start_time + static_cast<std::uint32_t>(random() % 7200u);
    row.info.size = static_cast<std::uint32_t>(random());
    row.info.first_sector = static_cast<std::uint32_t>(i * 1000);
    row.info.last_sector = row.info.first_sector + 999;
    const std::string name = "Trip " + std::to_string(random() % 5000);
    std::copy(name.begin(), name.end(), row.info.name.begin());
    row.index = static_cast<std::uint16_t>(i);
    row.newest = i + 1 == logs;
    rows.push_back(row);
  }
  // The newest log is growing, as while following a recording.
  sd::GrowthSample sample;
  sample.size = rows.back().info.size;
  sample.size_rate = 50'000.0;
  sample.end_time = rows.back().info.value2;
  sample.end_rate = 1.0;
  view.follow.growth[{0, rows.back().index}] = sample;
  view.follow.next_poll = sd::TimePoint{} + std::chrono::seconds(5);
  return view;
}

void first_frame(benchmark::State& state) {
  sd::SdView view = card(static_cast<std::size_t>(state.range(0)));
  view.sort_key = static_cast<std::uint8_t>(state.range(1));
  for (auto _ : state) {
    view.list_names = {};
    view.row_order.clear();
    sd::sort::update_rows(view, "1234567", sd::TimePoint{});
    benchmark::DoNotOptimize(view.row_order.data());
  }
}

void next_frames(benchmark::State& state) {
  sd::SdView view = card(static_cast<std::size_t>(state.range(0)));
  view.sort_key = static_cast<std::uint8_t>(state.range(1));
  sd::TimePoint now{};
  sd::sort::update_rows(view, "1234567", now);
  for (auto _ : state) {
    now += std::chrono::milliseconds(16);
    sd::sort::update_rows(view, "1234567", now);
    benchmark::DoNotOptimize(view.row_order.data());
  }
}

void sizes(benchmark::internal::Benchmark* b) {
  for (const long logs : {1'000, 10'000, 50'000})
    for (const long key : {0, 1, 2, 3}) b->Args({logs, key});
  b->ArgNames({"logs", "sort_key"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(first_frame)->Apply(sizes);
BENCHMARK(next_frames)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
