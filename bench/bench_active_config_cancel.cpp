// The active-configuration read stopped while its log scan runs: a logger
// with 2,000 logs, none made with the active configuration, on the
// emulator's USB face. The cancel latency is the time from setting the flag
// to the job's message; the full scan it cuts short is measured beside it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "device/jobs.hpp"
#include "device_emu.hpp"
#include "kolven_link/usb_ops.hpp"

namespace {

using haldora::device::ActiveConfigSummary;
using haldora::device::TextOr;
using Clock = std::chrono::steady_clock;

constexpr int kLogs = 2000;
// Logs read before the flag is set: the scan is well under way.
constexpr int kReadBeforeCancel = 200;

testkit::emu::EmuSetup many_logs() {
  testkit::emu::EmuSetup setup;
  setup.config_id = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  std::vector<testkit::emu::EmuLog> logs(kLogs);
  for (int i = 0; i < kLogs; ++i) {
    logs[i].config_id = {9};
    logs[i].name = "log " + std::to_string(i);
  }
  setup.partitions = {logs};
  return setup;
}

// Counts the log reads of the scan.
class CountingLink final : public kolven_link::usb_ops::UsbLink {
 public:
  explicit CountingLink(std::shared_ptr<kvusb::UsbLogger> logger)
      : UsbLink(std::move(logger), [](std::chrono::milliseconds) {}) {}
  kolven_link::Result<kvusb::types::LogInfo> read_log_info(std::uint8_t partition, std::uint16_t index) override {
    reads.fetch_add(1);
    return UsbLink::read_log_info(partition, index);
  }
  std::atomic<int> reads{0};
};

struct Run {
  double seconds = 0;
  int reads_after_cancel = 0;
};

Run scan(const testkit::emu::EmuSetup& setup, bool cancel_mid_scan) {
  device_test::UsbLogger logger(setup);
  auto link = std::make_shared<CountingLink>(logger.usb);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<TextOr<ActiveConfigSummary>>();
  const Clock::time_point started = Clock::now();
  std::thread job([&, sender = std::move(sender)] { haldora::device::jobs::active_config_job(sender, link, cancel); });
  Clock::time_point from = started;
  int reads_at_cancel = 0;
  if (cancel_mid_scan) {
    while (link->reads.load() < kReadBeforeCancel) std::this_thread::yield();
    from = Clock::now();
    reads_at_cancel = link->reads.load();
    cancel->store(true);
  }
  auto got = receiver.recv();
  const Clock::time_point ended = Clock::now();
  job.join();
  benchmark::DoNotOptimize(got);
  return {std::chrono::duration<double>(ended - from).count(), link->reads.load() - reads_at_cancel};
}

void BM_CancelMidScan(benchmark::State& state) {
  const auto setup = many_logs();
  int most_reads = 0;
  for (auto _ : state) {
    const Run run = scan(setup, true);
    state.SetIterationTime(run.seconds);
    most_reads = std::max(most_reads, run.reads_after_cancel);
  }
  state.counters["log_reads_after_cancel_max"] = most_reads;
}
BENCHMARK(BM_CancelMidScan)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

void BM_FullScan(benchmark::State& state) {
  const auto setup = many_logs();
  for (auto _ : state) state.SetIterationTime(scan(setup, false).seconds);
  state.counters["logs"] = kLogs;
}
BENCHMARK(BM_FullScan)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
