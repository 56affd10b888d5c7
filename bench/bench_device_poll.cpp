// The device job poller once per frame: every slot it looks at occupied by a
// job that is still working, and 250 MAC look-ups waiting for their answers.
// A second run keeps one real worker asleep for 5 s in the USB scan slot: a
// frame's poll must not wait for it (the slowest poll is reported).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "device/jobs.hpp"
#include "device_emu.hpp"
#include "haldora/file_picker.hpp"

namespace {

using haldora::app::App;
using haldora::device::TextOr;

using device_test::occupy;

struct Busy {
  App app;
  std::vector<std::shared_ptr<void>> senders;
  template <class T>
  void hold(const haldora::file_picker::JobSlot<T>& slot) {
    senders.push_back(std::make_shared<fenwyr_core::channel::Sender<T>>(occupy(slot)));
  }
  Busy() {
    auto& d = app.device;
    d.device_state = haldora::device::new_device_state();
    d.device_state->modem_started = std::chrono::steady_clock::now();
    d.reflash.phase = haldora::device::ReflashContext::Phase::Running;
    hold(d.device_state->modem_job);
    hold(d.device_state->info_job);
    hold(d.device_state->nfc_job);
    hold(d.usb_scan_job);
    hold(d.connect_job);
    hold(d.set_time_job);
    hold(d.unlock_job);
    hold(d.logger_op_job.slot);
    hold(d.reflash.job);
    for (int i = 0; i < 250; ++i) {
      d.discovered_loggers.push_back({"ip:10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200), "", "",
                                      "10.0.0." + std::to_string(i), "", ""});
      d.mac_lookups.push_back({"10.0.0." + std::to_string(i), {}});
      hold(d.mac_lookups.back().job);
    }
  }
};

void BM_PollIdleSlots(benchmark::State& state) {
  Busy busy;
  for (auto _ : state) {
    haldora::device::jobs::poll_device_jobs(busy.app);
    benchmark::DoNotOptimize(busy.app.device.status_text);
  }
  if (busy.app.device.mac_lookups.size() != 250) state.SkipWithError("a waiting look-up was taken");
}
BENCHMARK(BM_PollIdleSlots);

void BM_PollBesideASleepingWorker(benchmark::State& state) {
  App app;
  struct Nothing {};
  haldora::file_picker::replace_background_job(
      app.device.usb_scan_job, nullptr, "USB scan", Nothing{},
      [](haldora::file_picker::JobArgs<Nothing, TextOr<haldora::device::UsbScanResult>>) {
        std::this_thread::sleep_for(std::chrono::seconds(5));
      });
  double slowest = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    haldora::device::jobs::poll_device_jobs(app);
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    slowest = std::max(slowest, took.count());
  }
  if (app.device.usb_scan_job.empty()) state.SkipWithError("the sleeping worker's slot was emptied");
  state.counters["slowest_us"] = slowest;
}
// A fixed count, so that one run stays well inside the worker's 5 s.
BENCHMARK(BM_PollBesideASleepingWorker)->Iterations(200000);

}  // namespace

BENCHMARK_MAIN();
