// Merging two generated 1 GiB logs of one configuration into one file the
// way the desktop does (every input opened first, an exclusive work file
// beside the destination written through an 8 KiB buffer, flushed to the
// disk and renamed). The logs are generated once into a temporary folder;
// the merge reads and writes them sector by sector, so its memory should not
// grow with them. The logs are flushed to the disk before the timing, so the
// merges do not share it with their writing.
//
// HALDORA_BENCH_MERGE_OUT names a file the last merged log is moved to (to
// compare the bytes of two builds); else it is removed.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "peak_memory.hpp"
#include "sd/merge.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"

namespace {

namespace cfg = testkit::zvd_config;
constexpr std::uint64_t kLogBytes = 1024ull << 20;  // 1 GiB of sectors per log

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Two CAN buses with two messages each and one channel.
zvd::blocks::ZvdConfig bench_config() {
  auto c = cfg::log_config(10);
  for (std::uint16_t bus = 0; bus < 2; ++bus) {
    cfg::can_interface(c, static_cast<std::uint16_t>(10 + bus), static_cast<std::uint8_t>(bus), 1);
    cfg::can_message(c, static_cast<std::uint16_t>(20 + 2 * bus), static_cast<std::uint16_t>(10 + bus));
    cfg::can_message(c, static_cast<std::uint16_t>(21 + 2 * bus), static_cast<std::uint16_t>(10 + bus));
  }
  cfg::channel(c, 30);
  return c;
}

// A log of CAN frames with a channel sample every fifth record, 130 µs
// apart; deterministic content, written a MiB at a time.
void write_log(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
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
      const auto uid = static_cast<std::uint16_t>(sample ? 30 : 20 + n % 4);
      r[0] = static_cast<std::uint8_t>(uid), r[1] = static_cast<std::uint8_t>(uid >> 8);
      r[2] = sample ? 4 : 9;
      r[3] = sample ? 4 : 8;
      time += 13;
      put32(r + 4, time);
      if (sample) {
        put32(r + 8, n);
      } else {
        put32(r + 8, 0x100 + n % 4);
        r[12] = 0;
        for (int i = 0; i < 8; ++i) r[13 + i] = static_cast<std::uint8_t>(n + i);
      }
      pos += size;
      ++n;
    }
    s[0] = static_cast<std::uint8_t>(pos - 2), s[1] = static_cast<std::uint8_t>((pos - 2) >> 8);
    chunk.insert(chunk.end(), s, s + 512);
    if (chunk.size() >= (1 << 20)) {
      out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  }
  out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
  out.close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
}

struct BenchLogs {
  testkit::TempDir dir;
  std::vector<std::filesystem::path> inputs;
};

// Made on first use and removed with its folder when the program ends, so
// a run leaves no 2 GiB behind in the temporary folder.
BenchLogs& bench_logs() {
  static BenchLogs logs;
  static const bool written = [] {
    // The second starts two hours after the first, after its last record.
    logs.inputs = {logs.dir / "bench_1234567_20240101_120000.zvd", logs.dir / "bench_1234567_20240101_140000.zvd"};
    for (const auto& p : logs.inputs) write_log(p);
    return true;
  }();
  (void)written;
  return logs;
}

void BM_MergeTwoLogs(benchmark::State& state) {
  BenchLogs& logs = bench_logs();
  std::uint64_t bytes = 0;
  for (const auto& p : logs.inputs) bytes += std::filesystem::file_size(p);
  const auto destination = logs.dir / "merged.zvd";
  bench_memory::reset_peak();
  const std::uint64_t before = bench_memory::status_kib("VmRSS");
  const double cpu_before = bench_memory::process_cpu_seconds();
  const auto wall_before = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto merged = haldora::sd::merge_logs(logs.inputs, destination);
    if (!merged) {
      state.SkipWithError(merged.error().english().c_str());
      return;
    }
  }
  const double cpu_s = (bench_memory::process_cpu_seconds() - cpu_before) / static_cast<double>(state.iterations());
  const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count() /
                        static_cast<double>(state.iterations());
  // Every thread of the merge: the openings side by side and the writing.
  state.counters["cpu_s"] = cpu_s;
  state.counters["cores_busy"] = wall_s > 0 ? cpu_s / wall_s : 0.0;
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6 * static_cast<double>(state.iterations()),
                                              benchmark::Counter::kIsRate);
  state.counters["peak RSS MiB"] = static_cast<double>(bench_memory::status_kib("VmHWM")) / 1024.0;
  state.counters["RSS before MiB"] = static_cast<double>(before) / 1024.0;
  state.counters["output MiB"] = static_cast<double>(std::filesystem::file_size(destination)) / 1048576.0;
  if (const char* keep = std::getenv("HALDORA_BENCH_MERGE_OUT")) {
    std::error_code ec;
    std::filesystem::rename(destination, keep, ec);
    if (!ec) return;
    std::filesystem::copy_file(destination, keep, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) state.SkipWithError("the merged log could not be kept");
  }
  std::filesystem::remove(destination);
}
BENCHMARK(BM_MergeTwoLogs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
