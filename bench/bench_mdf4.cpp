// Streams synthetic CAN data frames through LoggerWriter into an MF4 file,
// with plain (DT) and compressed (DZ) data blocks. Bytes processed are the
// record bytes handed to the file (80 per frame); the peak resident set
// size shows that memory stays at the group buffers, not the log length.
//
// Compressed runs use the writer's deflate threads (threads:0, the
// default) or deflate on the writing thread alone (threads:1).
//
// BM_ReplayEncodedFrames hands the writer frames already encoded, as the
// export's writer thread does: each frame's first 24 bytes (time, members,
// 8 data bytes) and the zeros that fill the rest of its 80, from two buses
// in turn, into plain blocks that are only counted: the time is the
// writer's own per record.
//
// Run: build/bench/bench_mdf4 (frames per run: --benchmark_filter and the
// argument below; 10,000,000 by default).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "fenwyr_files/export/cancel.hpp"
#include "mdf4/io/builder.hpp"
#include "mdf4/io/logger.hpp"
#include "counting_file.hpp"
#include "peak_memory.hpp"

namespace fx = fenwyr_files::export_;
using namespace mdf4::io::builder;
using namespace mdf4::io::logger;
using bench_output::CountingFile;

namespace {

void BM_StreamCanFrames(benchmark::State& state) {
  const bool compress = state.range(0) != 0;
  const auto frames = static_cast<std::uint64_t>(state.range(1));
  const auto threads = static_cast<unsigned>(state.range(2));
  auto path = std::filesystem::temp_directory_path() / "haldora-bench-mdf4.mf4";
  std::uint64_t file_size = 0;

  for (auto _ : state) {
    Mdf4Builder b;
    b.data_block_limit = 1'048'576;
    b.compress = compress;
    b.compression_threads = threads;
    b.compatible_layout = true;
    b.timestamp_precision = 10;
    b.timestamp_bytes = 8;
    if (!build(b, 1'700'000'000'000, {}, nullptr)) state.SkipWithError("layout");
    auto out = fx::create_cancellable_writer(path, fx::ExportCancel());
    if (!out) state.SkipWithError("create");
    auto w = LoggerWriter::start(std::move(b), std::move(*out), {}, {});
    if (!w) state.SkipWithError("start");

    BusRecord r;
    r.record_id = kCanDataFrameId;
    r.kind = 1;
    r.b0 = 1;
    r.b1 = 8;
    r.b2 = 8;
    r.payload.assign(64, 0);
    auto keep_time = [](const BusRecord& rec) { return rec.timestamp; };
    for (std::uint64_t k = 0; k < frames; ++k) {
      r.timestamp = k * 13;
      r.identifier = 0x100 + static_cast<std::uint32_t>(k % 64);
      // A slowly changing signal in the first bytes, a counter in the last.
      r.payload[0] = static_cast<std::uint8_t>(k >> 10);
      r.payload[1] = static_cast<std::uint8_t>(k >> 18);
      r.payload[7] = static_cast<std::uint8_t>(k);
      if (!w->write_record(r, keep_time)) {
        state.SkipWithError("write");
        break;
      }
    }
    auto done = std::move(*w).finish();
    if (!done || !done->commit()) state.SkipWithError("finish");
    file_size = std::filesystem::file_size(path);
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames * 80));
  state.counters["file_MiB"] = static_cast<double>(file_size) / (1 << 20);
  state.counters["peak_rss_MiB"] = bench_memory::process_peak_mib();
}

void BM_ReplayEncodedFrames(benchmark::State& state) {
  const auto frames = static_cast<std::uint64_t>(state.range(0));
  std::uint64_t file_size = 0;
  for (auto _ : state) {
    Mdf4Builder b;
    b.data_block_limit = 1'048'576;
    b.compatible_layout = true;
    b.timestamp_precision = 10;
    b.timestamp_bytes = 8;
    if (!build(b, 1'700'000'000'000, {}, nullptr)) state.SkipWithError("layout");
    file_size = 0;
    fx::CancellableWriter out(std::make_unique<CountingFile>(file_size), std::nullopt);
    auto w = LoggerWriter::start(std::move(b), std::move(out), {}, {});
    if (!w) state.SkipWithError("start");
    for (const std::uint16_t bus : {1, 2}) w->expect_source(kCanDataFrameId, bus);
    std::uint8_t bytes[24] = {};
    bytes[8] = 1;   // bus channel
    bytes[9] = 8;   // data length code
    bytes[10] = 8;  // data bytes
    for (std::uint64_t k = 0; k < frames; ++k) {
      const std::uint64_t time = k * 13;
      const auto identifier = 0x100 + static_cast<std::uint32_t>(k % 64);
      std::memcpy(bytes, &time, 8);  // little-endian host
      std::memcpy(bytes + 11, &identifier, 4);
      bytes[16] = static_cast<std::uint8_t>(k >> 10);
      bytes[17] = static_cast<std::uint8_t>(k >> 18);
      bytes[23] = static_cast<std::uint8_t>(k);
      const auto bus = static_cast<std::uint16_t>(1 + (k & 1));
      if (!w->write_encoded(kCanDataFrameId, time, bus, bytes, 56)) {
        state.SkipWithError("write");
        break;
      }
    }
    auto done = std::move(*w).finish();
    if (!done || !done->commit()) state.SkipWithError("finish");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames * 80));
  state.counters["file_MiB"] = static_cast<double>(file_size) / (1 << 20);
}

}  // namespace

BENCHMARK(BM_ReplayEncodedFrames)->ArgNames({"frames"})->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamCanFrames)
    ->ArgNames({"compress", "frames", "threads"})
    ->Args({0, 10'000'000, 0})
    ->Args({1, 10'000'000, 0})
    ->Args({1, 10'000'000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
