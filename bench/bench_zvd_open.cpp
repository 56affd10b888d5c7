// Opening a ZVD log and walking every record the way a conversion does:
// sector by sector, repaired, validated and collected. The log (over 200 MB
// of CAN frames and channel samples) is generated once into a temporary
// folder; memory stays at the sector source's buffers whatever its size.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "testkit/temp_dir.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/collectors.hpp"
#include "zvd/reader.hpp"

namespace {

namespace cfg = testkit::zvd_config;
constexpr std::uint64_t kLogBytes = 208ull << 20;  // 208 MiB of sectors

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Three CAN buses with two messages each and two channels.
zvd::blocks::ZvdConfig bench_config() {
  auto c = cfg::log_config(10);
  for (std::uint16_t bus = 0; bus < 3; ++bus) {
    cfg::can_interface(c, static_cast<std::uint16_t>(10 + bus), static_cast<std::uint8_t>(bus), 1);
    cfg::can_message(c, static_cast<std::uint16_t>(20 + 2 * bus), static_cast<std::uint16_t>(10 + bus));
    cfg::can_message(c, static_cast<std::uint16_t>(21 + 2 * bus), static_cast<std::uint16_t>(10 + bus));
  }
  cfg::channel(c, 30);
  cfg::channel(c, 31);
  return c;
}

struct BenchLog {
  testkit::TempDir dir;
  std::filesystem::path path;
  std::uint64_t records = 0;
};

// Writes the log sector by sector; deterministic content.
BenchLog& bench_log() {
  static BenchLog* log = [] {
    auto* l = new BenchLog;
    l->path = l->dir / "bench_1234567_20240101_120000.zvd";
    std::ofstream out(l->path, std::ios::binary);
    const auto area = cfg::config_area(bench_config());
    out.write(reinterpret_cast<const char*>(area.data()), static_cast<std::streamsize>(area.size()));
    std::vector<std::uint8_t> chunk;
    chunk.reserve(1 << 20);
    std::uint32_t time = 0;
    std::uint32_t n = 0;
    for (std::uint64_t written = 0; written < kLogBytes; written += 512) {
      std::uint8_t s[512] = {};
      std::size_t pos = 2;
      for (;;) {
        const bool sample = n % 5 == 4;
        const std::size_t size = sample ? 12 : 21;
        if (pos + size > 512) break;
        std::uint8_t* r = s + pos;
        const auto uid = static_cast<std::uint16_t>(sample ? 30 + n % 2 : 20 + n % 6);
        r[0] = static_cast<std::uint8_t>(uid), r[1] = static_cast<std::uint8_t>(uid >> 8);
        r[2] = sample ? 4 : 9;
        r[3] = sample ? 4 : 8;
        time += 13;
        put32(r + 4, time);
        if (sample) {
          put32(r + 8, n);
        } else {
          put32(r + 8, 0x100 + n % 6);
          r[12] = 0;
          for (int i = 0; i < 8; ++i) r[13 + i] = static_cast<std::uint8_t>(n + i);
        }
        pos += size;
        ++n;
        ++l->records;
      }
      s[0] = static_cast<std::uint8_t>(pos - 2), s[1] = static_cast<std::uint8_t>((pos - 2) >> 8);
      chunk.insert(chunk.end(), s, s + 512);
      if (chunk.size() >= (1 << 20)) {
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        chunk.clear();
      }
    }
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    return l;
  }();
  return *log;
}

// A strict record walk: repair, validation, collectors with windows.
std::uint64_t walk(const zvd::reader::ZvdReader& r) {
  using namespace zvd;
  auto src = r.open_sectors(r.strict_jumps(), false);
  if (!src) return 0;
  collectors::CollectorState state;
  reader::ReadStats stats;
  std::vector<collectors::ParsedRecord> records;
  std::uint64_t count = 0;
  std::size_t index = 0;
  for (;; ++index) {
    auto b = reader::read_block(*src);
    if (!b || *b == reader::BlockRead::End) break;
    std::span<std::uint8_t> sector(src->buffer.data(), reader::kSectorSize);
    collectors::repair_sector(r.config, sector);
    if (!collectors::validate_sector(sector)) continue;
    const reader::timeline::TimeWindow* w =
        index < r.timeline.windows.size() ? &r.timeline.windows[index] : nullptr;
    if (collectors::collect_sector_into(r, sector, state, false, stats, w, records)) {
      count += records.size();
    }
  }
  return count;
}

void BM_OpenAndWalk(benchmark::State& state) {
  BenchLog& log = bench_log();
  const auto size = std::filesystem::file_size(log.path);
  std::uint64_t records = 0;
  for (auto _ : state) {
    auto r = zvd::reader::open_file(log.path);
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
    records = walk(*r);
    benchmark::DoNotOptimize(records);
  }
  if (records != log.records) state.SkipWithError("record count differs from the generated log");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(records) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(
      static_cast<double>(size) / 1e6 * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenAndWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

// The processor time of the whole process so far (every thread), seconds.
double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

// Opening alone (configuration, chain walk, time summary passes), which
// scans the sectors on several threads: cpu_ms is the processor time of
// every thread per opening, cores_busy that over the wall time.
void BM_Open(benchmark::State& state) {
  BenchLog& log = bench_log();
  const auto size = std::filesystem::file_size(log.path);
  const double cpu0 = process_cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto r = zvd::reader::open_file(log.path);
    benchmark::DoNotOptimize(r);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = process_cpu_seconds() - cpu0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["cpu_ms"] = cpu * 1e3 / static_cast<double>(state.iterations());
  state.counters["cores_busy"] = wall > 0 ? cpu / wall : 0.0;
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening a small log (a few sectors, as a logger writes when it starts and
// stops often): its cost should follow the file, not fixed-size tables.
void BM_OpenSmall(benchmark::State& state) {
  static BenchLog* log = [] {
    auto* l = new BenchLog;
    l->path = l->dir / "small_1234567_20240101_120000.zvd";
    std::vector<testkit::LogBytes> records;
    for (std::uint32_t i = 0; i < 64; ++i) {
      records.push_back(testkit::can_record(static_cast<std::uint16_t>(20 + i % 6), 13 * i,
                                            0x100 + i % 6, 0, {1, 2, 3, 4, 5, 6, 7, 8}));
    }
    testkit::ZvdLogBuilder(cfg::config_area(bench_config())).records(records).write(l->path);
    return l;
  }();
  const auto size = std::filesystem::file_size(log->path);
  for (auto _ : state) {
    auto r = zvd::reader::open_file(log->path);
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
  state.counters["file bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_OpenSmall)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
