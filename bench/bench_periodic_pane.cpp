// One headless frame of the whole periodic messages pane (relinking, the
// snapshot, the tool strip, the grid's rows in view and the checks) over
// 100 to 100,000 named messages of 8 to 64 data bytes, every tenth
// forwarding frames and every tenth carrying a linked channel. The list is
// copied and walked each frame, so the cost follows the row count.
// Targets: under 2 ms at 1,000 rows, under 16 ms at 10,000.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include "editors/messages/periodic_pane.hpp"
#include "haldora_model/project/periodic_drafts.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

namespace msg = haldora::editors::messages;
namespace mp = haldora_model::project;

constexpr std::uint8_t kLengths[] = {8, 12, 16, 20, 24, 32, 48, 64};

struct Pane {
  testkit::gui::FormHarness ui{ImVec2(1000.0f, 560.0f)};
  haldora::gui::GuiContextHandle handle{std::shared_ptr<void>(), &ui.context()};
  msg::PeriodicMessageSet set;
  std::vector<msg::LinkCandidate> candidates;

  explicit Pane(std::size_t rows) {
    set.messages.resize(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      auto& m = set.messages[i];
      m.uid = static_cast<std::uint16_t>(i % 65535 + 1);
      m.name = "Message " + std::to_string(i);
      m.can_id = static_cast<std::uint32_t>(0x100 + i % 0x600);
      m.can_msg_type = 2;  // CAN FD, for the longer lengths
      m.period = 100;
      m.can0 = true;
      m.dlc = kLengths[i % std::size(kLengths)];
      m.data.assign(m.dlc, static_cast<std::uint8_t>(i));
      if (i % 10 == 3) set.links.push_back({m.uid, {}, {}, mp::GatewayRange{1, 0, 0xFFFFFFFFu, false}});
      if (i % 10 == 7) {
        set.links.push_back(
            {m.uid, {}, {mp::periodic_drafts::input_signal_layout(mp::channel_source::Analog{1}, "ADC 1", 0)}, {}});
      }
    }
    candidates.push_back(
        {"ADC 1", mp::periodic_drafts::input_signal_layout(mp::channel_source::Analog{1}, "ADC 1", 0)});
    candidates.push_back({"All frames from CAN 1", mp::GatewayRange{1, 0, 0xFFFFFFFFu, false}});
  }

  void frame() {
    ui.frame([&](haldora::gui::DrawArea& area) {
      benchmark::DoNotOptimize(msg::periodic_messages_pane(area, handle, set, candidates));
    });
  }
};

void BM_PeriodicPaneFrame(benchmark::State& state) {
  Pane pane(static_cast<std::size_t>(state.range(0)));
  for (int i = 0; i < 3; ++i) pane.frame();
  for (auto _ : state) pane.frame();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_PeriodicPaneFrame)->Arg(100)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
