// The live view's per-frame intake and its trace ring: one frame's worth of
// a busy stream (128 batches of 25 CAN records and 40 values), a push into
// a full ring, and what a full ring of 500,000 entries keeps resident.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "live/view.hpp"
#include "peak_memory.hpp"

namespace {

using namespace haldora::live;
namespace zt = zvd::trace;

constexpr int kRecords = 25;
constexpr int kValues = 40;

struct Stream {
  TextPool pool;
  std::vector<zvd::live::LiveValue> channels;
  double time = 0.0;
  std::uint32_t ident = 0;

  Stream() {
    for (int i = 0; i < kValues; ++i) {
      zvd::live::LiveValue v;
      v.source = zvd::live::kSourceCan;
      v.entry = static_cast<std::uint64_t>(i / 4);
      v.signal = static_cast<std::uint64_t>(i % 4);
      v.group = "CAN1";
      v.name = fmt::format("Signal {}", i);
      v.unit = i % 2 == 0 ? "km/h" : "rpm";
      channels.push_back(v);
    }
  }

  TraceRecord record() {
    TraceRecord r;
    r.time = time;
    r.row = zt::CanFrameRow{{1, 2, 3, 4, 5, 6, 7, 8}, 0x100 + (ident++ % 200), 8, false, false, false, false, false, 1};
    return r;
  }

  std::unique_ptr<LiveBatch> batch() {
    auto b = std::make_unique<LiveBatch>();
    time += 0.001;
    b->frame[0] = 0;  // an empty raw frame: the decoded lists are what is measured
    for (int i = 0; i < kRecords; ++i) b->records.push_back(record());
    for (auto& channel : channels) {
      channel.value += 1.0;
      channel.time = time;
      b->values.push_back(decoded_value(channel, pool));
    }
    return b;
  }
};

void BM_PollLiveFrame(benchmark::State& state) {
  Stream stream;
  LiveView view;
  auto [sender, receiver] = fenwyr_core::channel::make_bounded<LiveMessage>(kLiveChannelCapacity);
  view.run.emplace(std::move(receiver));
  // A full ring, as after a few seconds of such a stream.
  while (view.trace.size() < kTraceCapacity) stream::push_entry(view, RecordEntry{stream.record()});
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < kMessagesPerPoll; ++i) sender.send(BatchMessage{stream.batch()});
    state.ResumeTiming();
    poll_live(view);
  }
  state.counters["trace"] = static_cast<double>(view.trace.size());
}
BENCHMARK(BM_PollLiveFrame)->Unit(benchmark::kMillisecond)->Iterations(400);

void BM_PushEntryFullRing(benchmark::State& state) {
  Stream stream;
  LiveView view;
  const TraceRecord r = stream.record();
  while (view.trace.size() < kTraceCapacity) stream::push_entry(view, RecordEntry{r});
  for (auto _ : state) stream::push_entry(view, RecordEntry{r});
  benchmark::DoNotOptimize(view.dropped_entries);
}
BENCHMARK(BM_PushEntryFullRing);

// Resident memory of a full ring in the stream's mix of records and values.
void BM_FullRingResident(benchmark::State& state) {
  for (auto _ : state) {
    Stream stream;
    const std::uint64_t before = bench_memory::status_kib("VmRSS");
    auto view = std::make_unique<LiveView>();
    while (view->trace.size() < kTraceCapacity) {
      auto b = stream.batch();
      for (auto& r : b->records) stream::push_entry(*view, RecordEntry{std::move(r)});
      for (auto& v : b->values) stream::push_entry(*view, ValueEntry{std::move(v)});
    }
    const std::uint64_t after = bench_memory::status_kib("VmRSS");
    state.counters["resident_MiB"] = static_cast<double>(after - before) / 1024.0;
    state.counters["bytes_per_entry"] = static_cast<double>(after - before) * 1024.0 / kTraceCapacity;
  }
}
BENCHMARK(BM_FullRingResident)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
