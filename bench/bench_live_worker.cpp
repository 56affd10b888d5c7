// The live worker at work: the sectors per second it decodes and forwards
// from the emulated logger (a 4-bus configuration, 24 CAN frames a sector,
// over the fake USB pipe, the view's side reading as fast as it can); and
// re-keying a full live view (500,000 trace entries, the latest values, the
// chart series and the update instants) when a new decoding selection moves
// every bus signal; and exporting a full trace ring of 500,000 entries as
// ASC, BLF and CSV (time per file, file size, and the memory the export
// needed on top of the ring: peak resident size above the size before it).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "fenwyr_files/export/selection.hpp"
#include "live/trace_export.hpp"
#include "peak_memory.hpp"
#include "testkit/temp_dir.hpp"
#include "kolven_link/usb_ops.hpp"
#include "kvusb/logger.hpp"
#include "live/view.hpp"
#include "live/worker.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/usb_face.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/zvd.hpp"

namespace {

using namespace haldora::live;
namespace ex = fenwyr_files::export_;

constexpr std::size_t kMessages = 10;
constexpr std::size_t kSignalsPerMessage = 4;

// Ten messages of four signals on CAN 0; with `shifted`, another bus's
// message comes first, so every signal sits one message further on.
ExportSelection selection(bool shifted) {
  ExportSelection s;
  const auto add = [&](std::uint8_t bus, std::uint32_t id) {
    dbc::model::DbcMessage message;
    message.CANID = id;
    auto& entry = ex::message_entry(s.messages, bus, message);
    for (std::size_t k = 0; k < kSignalsPerMessage; ++k) {
      dbc::model::DbcSignal signal;
      signal.Name = fmt::format("Signal {}.{}", id, k);
      ex::add_message_channels(entry, std::move(signal));
    }
  };
  if (shifted) add(1, 0x7FF);
  for (std::uint32_t m = 0; m < kMessages; ++m) add(0, 0x100 + m);
  return s;
}

// A view full of the values of those signals, keyed by the first selection.
std::unique_ptr<LiveView> full_view() {
  auto view = std::make_unique<LiveView>();
  view->selection = selection(false);
  TextPool pool;
  double time = 0.0;
  std::vector<DecodedValue> values;
  for (std::uint64_t m = 0; m < kMessages; ++m) {
    for (std::uint64_t k = 0; k < kSignalsPerMessage; ++k) {
      DecodedValue v;
      v.bus = pool.intern("CAN 0");
      v.name = pool.intern(fmt::format("Signal {}.{}", 0x100 + m, k));
      v.key = ChannelKey{kChannelCan, 0, m, k};
      values.push_back(v);
    }
  }
  while (view->trace.size() < kTraceCapacity) {
    time += 0.001;
    for (DecodedValue& v : values) {
      v.time = time;
      v.value += 1.0;
      stream::push_entry(*view, ValueEntry{v});
    }
  }
  for (const DecodedValue& v : values) {
    view->value_rows[v.key] = v;
    LiveChannel channel;
    channel.name = v.name;
    for (int i = 0; i < 1000; ++i) channel.samples.emplace_back(i * 0.3, v.value);
    view->chart_channels[v.key] = std::move(channel);
    view->last_update[v.key] = Clock::now();
  }
  return view;
}

void BM_ApplyNewConfiguration(benchmark::State& state) {
  auto view = full_view();
  const ExportSelection selections[2] = {selection(true), selection(false)};
  std::size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ExportSelection fresh = selections[next];
    next ^= 1;
    state.ResumeTiming();
    apply_new_configuration(*view, std::move(fresh));
  }
  std::size_t plain = 0;
  shown_trace(*view).for_each([&](const LiveEntry& e) { plain += std::holds_alternative<PlainValueEntry>(e); });
  state.counters["entries"] = static_cast<double>(view->trace.size());
  state.counters["plain_entries"] = static_cast<double>(plain);
  state.counters["value_rows"] = static_cast<double>(view->value_rows.size());
}
BENCHMARK(BM_ApplyNewConfiguration)->Unit(benchmark::kMillisecond);


constexpr std::size_t kBuses = 4;
constexpr std::size_t kFramesPerSector = 24;  // 21-byte CAN records: 504 of 510 bytes
constexpr std::size_t kSectors = 20'000;

// Four CAN interfaces on physical buses 0 to 3, one message block on each.
std::vector<std::uint8_t> four_bus_config() {
  namespace cfg = testkit::zvd_config;
  zvd::blocks::ZvdConfig config = cfg::log_config(10);
  for (std::uint16_t bus = 0; bus < kBuses; ++bus) {
    cfg::can_interface(config, static_cast<std::uint16_t>(1 + bus), static_cast<std::uint8_t>(bus));
    cfg::can_message(config, static_cast<std::uint16_t>(11 + bus), static_cast<std::uint16_t>(1 + bus));
  }
  auto bytes = zvd::zvd::encode_config(config, true);
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

std::vector<std::vector<std::uint8_t>> four_bus_sectors() {
  std::vector<std::vector<std::uint8_t>> sectors;
  sectors.reserve(kSectors);
  std::uint32_t time = 0;
  for (std::size_t k = 0; k < kSectors; ++k) {
    std::vector<testkit::LogBytes> records;
    for (std::size_t i = 0; i < kFramesPerSector; ++i) {
      const auto bus = static_cast<std::uint16_t>(i % kBuses);
      const std::uint8_t b = static_cast<std::uint8_t>(k + i);
      records.push_back(testkit::can_record(static_cast<std::uint16_t>(11 + bus), time += 10,
                                            static_cast<std::uint32_t>(0x100 + i), 0, {b, 1, 2, 3, 4, 5, 6, 7}));
    }
    sectors.push_back(testkit::zvd_sector(std::span<const testkit::LogBytes>(records)));
  }
  return sectors;
}

void BM_WorkerSectors(benchmark::State& state) {
  const auto sectors = four_bus_sectors();
  std::uint64_t batches = 0;
  std::uint64_t records = 0;
  for (auto _ : state) {
    state.PauseTiming();
    testkit::emu::EmuSetup setup;
    setup.config = four_bus_config();
    auto emulator = std::make_shared<testkit::emu::LoggerEmulator>(std::move(setup));
    emulator->push_live_frames(sectors);
    testkit::emu::UsbFace face(emulator);
    auto usb = std::make_shared<kvusb::UsbLogger>(face.device()->make_pipe(), kvusb::UsbSettings{});
    auto link = std::make_shared<kolven_link::usb_ops::UsbLink>(usb, [](std::chrono::milliseconds) {});
    auto [sender, receiver] = fenwyr_core::channel::make_bounded<LiveMessage>(kLiveChannelCapacity);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    LiveWorkerStart start{std::move(sender), {}, link, stop, std::make_shared<PendingSelection>(), true};
    state.ResumeTiming();
    LiveWorker worker([start = std::move(start)]() mutable { return run_live_worker(std::move(start)); });
    std::uint64_t taken = 0;
    while (taken < kSectors) {
      std::optional<LiveMessage> message = receiver.recv_for(std::chrono::seconds(5));
      if (!message) {
        state.SkipWithError("the worker stopped sending");
        break;
      }
      if (auto* batch = std::get_if<BatchMessage>(&*message)) {
        ++taken;
        records += batch->batch->records.size();
      }
    }
    batches += taken;
    state.PauseTiming();
    stop->store(true);
    while (receiver.recv_for(std::chrono::milliseconds(200))) {
    }
    worker.join();
    state.ResumeTiming();
  }
  state.counters["sectors_per_s"] = benchmark::Counter(static_cast<double>(batches), benchmark::Counter::kIsRate);
  state.counters["records_per_s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WorkerSectors)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// 500,000 bus records (classic CAN of 8 bytes and CAN FD of 20 bytes on
// four buses, with LIN frames between) for the trace formats, or 500,000
// decoded values of 40 signals for the CSV.
TraceRing export_ring(bool values) {
  TraceRing ring;
  TextPool pool;
  double time = 0.0;
  for (std::size_t i = 0; i < kTraceCapacity; ++i) {
    time += 0.0001;
    if (values) {
      DecodedValue v;
      v.bus = pool.intern("CAN 1");
      v.name = pool.intern(fmt::format("Signal {}", i % 40));
      v.unit = pool.intern("km/h");
      v.value = static_cast<double>(i % 1000) * 0.1;
      v.time = time;
      ring.push_back(ValueEntry{std::move(v)});
      continue;
    }
    TraceRecord record;
    record.time = time;
    if (i % 10 == 9) {
      zvd::trace::LinFrameRow lin;
      lin.id = static_cast<std::uint8_t>(i % 60);
      lin.length = 8;
      lin.data.assign(8, static_cast<std::uint8_t>(i));
      record.row = std::move(lin);
    } else {
      zvd::trace::CanFrameRow can;
      can.id = static_cast<std::uint32_t>(0x100 + i % 200);
      can.bus = static_cast<std::uint8_t>(i % 4);
      can.fd = i % 3 == 0;
      can.brs = can.fd;
      can.length = can.fd ? 20 : 8;
      can.data.assign(can.length, static_cast<std::uint8_t>(i));
      record.row = std::move(can);
    }
    ring.push_back(RecordEntry{std::move(record)});
  }
  return ring;
}

void BM_ExportTrace(benchmark::State& state, const char* extension) {
  // Large blocks straight from and back to the system: otherwise the heap
  // keeps what the ring's growth freed, and an export's buffers would fill
  // pages already counted before it.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  const TraceRing ring = export_ring(std::string_view(extension) == "csv");
  testkit::TempDir dir;
  const std::filesystem::path file = dir / fmt::format("live.{}", extension);
  const ExportStamp stamp{};
  std::uint64_t extra_kib = 0;
  for (auto _ : state) {
    const std::uint64_t before = bench_memory::status_kib("VmRSS");
    bench_memory::reset_peak();
    if (auto written = export_trace(file, ring, stamp); !written) {
      state.SkipWithError(written.error().c_str());
      break;
    }
    const std::uint64_t peak = bench_memory::status_kib("VmHWM");
    extra_kib = std::max(extra_kib, peak > before ? peak - before : 0);
  }
  state.counters["entries_per_s"] =
      benchmark::Counter(static_cast<double>(ring.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
  state.counters["extra_peak_MiB"] = static_cast<double>(extra_kib) / 1024.0;
}
BENCHMARK_CAPTURE(BM_ExportTrace, asc, "asc")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ExportTrace, blf, "blf")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ExportTrace, csv, "csv")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
