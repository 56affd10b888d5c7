// The IMU mapping worker while it streams: one second of a 1 kHz IMU stream
// (accelerometer and gyroscope axes and both orientation angles, a value of
// each every millisecond, about 200 live frames) decoded and posted as
// events, each event with its repaint request, and the events then taken by
// the receiving side. Real time per iteration over one second is the share
// of a core the stream costs; the aim is under 5 %.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "haldora/gui/context.hpp"
#include "imu_mapping/session.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/zvd.hpp"

namespace {

namespace session = haldora::imu_mapping::session;
namespace zc = testkit::zvd_config;
namespace blocks = zvd::blocks;

constexpr std::uint16_t kAccel = 10;
constexpr std::uint16_t kGyro = 20;
constexpr std::uint16_t kAngle = 30;

std::vector<std::uint8_t> imu_configuration() {
  blocks::ZvdConfig c = zc::log_config(10, 1);
  for (std::uint8_t axis = 0; axis < 3; ++axis) {
    zc::set(zc::imu_axis(c, static_cast<std::uint16_t>(kAccel + axis), -16, 16, 24), "Axis",
            blocks::PropValue::enumeration(axis, 1));
    zc::set(zc::imu_axis(c, static_cast<std::uint16_t>(kGyro + axis), -2000, 2000, 25), "Axis",
            blocks::PropValue::enumeration(axis, 1));
  }
  for (std::uint8_t angle = 0; angle < 2; ++angle) {
    zc::set(zc::add(c, 43, static_cast<std::uint16_t>(kAngle + angle)), "Angle",
            blocks::PropValue::enumeration(angle, 24));
  }
  return *zvd::zvd::encode_config(c, true);
}

// One second of the stream, a value of each channel every millisecond (the
// clock ticks in 10 us), packed into live frames.
std::vector<testkit::LogBytes> one_second() {
  std::vector<testkit::LogBytes> records;
  for (std::uint32_t ms = 0; ms < 1000; ++ms) {
    const std::uint32_t t = ms * 100;
    const float wobble = static_cast<float>(ms % 50) / 1000.0f;
    for (std::uint16_t i = 0; i < 3; ++i) {
      records.push_back(testkit::sample_f32(static_cast<std::uint16_t>(kGyro + i), t, 0.5f + wobble));
    }
    records.push_back(testkit::sample_f32(kAngle, t, 1.5f + wobble));
    records.push_back(testkit::sample_f32(kAngle + 1, t, -0.5f - wobble));
    for (std::uint16_t i = 0; i < 3; ++i) {
      records.push_back(testkit::sample_f32(static_cast<std::uint16_t>(kAccel + i), t, i == 2 ? 1.0f : wobble));
    }
  }
  return testkit::pack_sectors(records);
}

void BM_ImuStreamSecond(benchmark::State& bench) {
  const auto frames = one_second();
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<session::ImuSessionEvent>();
  auto gui = std::make_shared<haldora::gui::GuiContext>(
      nullptr, std::make_shared<haldora::gui::DeadlineRepainter>([] {}));
  session::WorkerState state = session::new_worker_state(nullptr, gui, std::move(sender));
  auto snapshot = haldora::imu_mapping::active_config_name(imu_configuration());
  if (!snapshot) {
    bench.SkipWithError(snapshot.error().c_str());
    return;
  }
  state.config = std::move(*snapshot);
  auto reader = haldora::imu_mapping::open_configuration(state.config->bytes, "imu-mapping.zvc");
  if (!reader) {
    bench.SkipWithError("the configuration does not open");
    return;
  }
  state.live = session::LiveState{nullptr, zvd::live_decode::build_live_decoder(
                                               std::make_shared<const zvd::reader::ZvdReader>(std::move(*reader)), {})};
  std::uint64_t events = 0;
  for (auto _ : bench) {
    for (const auto& frame : frames) session::take_frame(state, frame);
    while (auto e = receiver.try_recv()) {
      benchmark::DoNotOptimize(e->kind());
      ++events;
    }
  }
  bench.counters["frames_per_second"] = static_cast<double>(frames.size());
  bench.counters["events_per_second"] = static_cast<double>(events) / static_cast<double>(bench.iterations());
}
BENCHMARK(BM_ImuStreamSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
