// One frame's work of the storage list that grows with the card: the entries
// (file names, estimated end times and sizes) and the display order, for
// 1k, 10k and 50k logs, by each sort column. The first frame of a listing
// (rows sorted by the names its job made, or names made in the frame) and
// the frames after it (names kept, the order only checked) are measured
// apart, and so are the frames of a label that changed after the listing's
// names were made (the change, and the one the job's names arrive in).
// Target: the first frame of a 50k listing
// under 2 ms (median_ms and p99_ms counters).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>

#include <imgui.h>

#include <thread>

#include "frame_times.hpp"
#include "haldora/gui/context.hpp"
#include "sd/sort.hpp"
#include "sd/view.hpp"
#include "testkit/gui/fake_repaint.hpp"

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

// The first frame after a listing arrived as the program gets it: with the
// names its job made (moved in, as apply_listing does; the move back out
// for the next iteration is not timed).
void first_frame(benchmark::State& state) {
  sd::SdView view = card(static_cast<std::size_t>(state.range(0)));
  view.sort_key = static_cast<std::uint8_t>(state.range(1));
  std::vector<sd::ListNames> made = sd::sort::listing_names(*view.listing, "1234567");
  bench_frames::FrameTimes frames;
  for (auto _ : state) {
    view.list_names = {};
    view.row_order.clear();
    view.prepared_names = std::move(made);
    frames.time([&] { sd::sort::update_rows(view, "1234567", sd::TimePoint{}); });
    benchmark::DoNotOptimize(view.row_order.data());
    made.clear();
    made.push_back(std::move(view.list_names));
  }
  frames.report(state);
}

// The same frame when no names came with the listing (the label changed
// after the job started): every name is made, and ranked, in the frame.
void first_frame_names_made(benchmark::State& state) {
  sd::SdView view = card(static_cast<std::size_t>(state.range(0)));
  view.sort_key = static_cast<std::uint8_t>(state.range(1));
  bench_frames::FrameTimes frames;
  for (auto _ : state) {
    view.list_names = {};
    view.row_order.clear();
    frames.time([&] { sd::sort::update_rows(view, "1234567", sd::TimePoint{}); });
    benchmark::DoNotOptimize(view.row_order.data());
  }
  frames.report(state);
}

// One frame of the list's rows for the label of the moment.
void rows_frame(sd::SdView& view, const std::string& label) {
  sd::sort::update_rows(view, sd::list_names_label(view, label), sd::TimePoint{});
}

// The label changes after the listing's names were made for the old one:
// frame 0 is the frame of the change (a job is started to make the new
// names), frame 1 the one the job's names arrive in (taken and sorted by).
void label_changed(benchmark::State& state) {
  ImGuiContext* imgui = ImGui::CreateContext();
  auto gui = std::make_shared<haldora::gui::GuiContext>(imgui, std::make_shared<testkit::gui::FakeRepainter>());
  sd::SdView view = card(static_cast<std::size_t>(state.range(0)));
  view.gui = gui;
  view.sort_key = static_cast<std::uint8_t>(state.range(1));
  const bool arrival = state.range(2) == 1;
  const std::string before = "7654321", after = "1234567";
  view.prepared_names = sd::sort::listing_names(*view.listing, before);
  rows_frame(view, before);
  const sd::ListNames old_names = view.list_names;
  const std::vector<std::size_t> old_order = view.row_order;
  const std::vector<sd::ListNames> new_names = sd::sort::listing_names(*view.listing, after);
  bench_frames::FrameTimes frames;
  for (auto _ : state) {
    view.names_job = {};
    view.list_names = old_names;
    view.row_order = old_order;
    view.prepared_names.clear();
    if (arrival) view.prepared_names = new_names;
    frames.time([&] { rows_frame(view, after); });
    benchmark::DoNotOptimize(view.row_order.data());
    // The change's job runs to its end before the next frame of the change.
    while (!arrival && view.list_names.label != after) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      rows_frame(view, after);
    }
  }
  frames.report(state);
  view.gui = nullptr;
  gui.reset();
  ImGui::DestroyContext(imgui);
}
BENCHMARK(label_changed)
    ->ArgsProduct({{10'000, 50'000}, {0, 1}, {0, 1}})
    ->ArgNames({"logs", "sort_key", "frame"})
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// What the listing job adds on its own thread: the names of the listing.
void job_names(benchmark::State& state) {
  const sd::SdView view = card(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto names = sd::sort::listing_names(*view.listing, "1234567");
    benchmark::DoNotOptimize(names.data());
  }
}
BENCHMARK(job_names)->Arg(50'000)->Unit(benchmark::kMillisecond);

void next_frames(benchmark::State& state) {
  sd::SdView view = card(static_cast<std::size_t>(state.range(0)));
  view.sort_key = static_cast<std::uint8_t>(state.range(1));
  sd::TimePoint now{};
  sd::sort::update_rows(view, "1234567", now);
  bench_frames::FrameTimes frames;
  for (auto _ : state) {
    now += std::chrono::milliseconds(16);
    frames.time([&] { sd::sort::update_rows(view, "1234567", now); });
    benchmark::DoNotOptimize(view.row_order.data());
  }
  frames.report(state);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (const long logs : {1'000, 10'000, 50'000})
    for (const long key : {0, 1, 2, 3}) b->Args({logs, key});
  b->ArgNames({"logs", "sort_key"})->Iterations(1000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(first_frame)->Apply(sizes);
BENCHMARK(first_frame_names_made)->Apply(sizes);
BENCHMARK(next_frames)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
