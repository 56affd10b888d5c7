// One headless frame of the periodic messages grid `gridMessages` over
// 100,000 messages, every tenth forwarding frames and every tenth carrying
// linked channels, at the top of the list and scrolled half way. Only the
// rows in view are drawn, so the cost should not follow the row count.
// Target: under 2 ms a frame (median_ms and p99_ms of 1,000 frames).
#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "editors/messages/look.hpp"
#include "frame_times.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora_model/project/periodic_drafts.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

namespace msg = haldora::editors::messages;
namespace mp = haldora_model::project;

struct Grid {
  testkit::gui::FormHarness ui{ImVec2(900.0f, 520.0f)};
  std::vector<msg::OutputMessage> messages;
  std::vector<mp::MessageLink> links;
  std::optional<std::uint16_t> request;
  std::optional<std::size_t> selection;
  msg::look::PeriodicGrid pane{messages, links, request};

  Grid() {
    messages.resize(100'000);
    for (std::size_t i = 0; i < messages.size(); ++i) {
      auto& m = messages[i];
      m.uid = static_cast<std::uint16_t>(i % 65535 + 1);
      m.can_id = static_cast<std::uint32_t>(0x100 + i % 0x600);
      m.period = 100;
      m.can0 = true;
      m.dlc = 8;
      m.data.assign(8, static_cast<std::uint8_t>(i));
      if (i % 10 == 3) links.push_back({m.uid, {}, {}, mp::GatewayRange{1, 0, 0xFFFFFFFFu, false}});
      if (i % 10 == 7) {
        links.push_back(
            {m.uid, {}, {mp::periodic_drafts::input_signal_layout(mp::channel_source::Analog{1}, "A", 0)}, {}});
      }
    }
  }

  std::size_t first_row = 0;

  void frame() {
    ui.frame([&](haldora::gui::DrawArea& area) {
      haldora::editors::winforms::apply_form_style(area);
      const auto [w, h] = haldora::common::stored_form_size("FormMessages");
      const auto view = haldora::editors::designer::form("FormMessages", ImRect({0, 0}, {w, h}), {w, h});
      first_row = msg::look::periodic_message_grid(area, view, pane, selection).response.first_visible_row;
    });
  }
};

void BM_PeriodicGridFrame(benchmark::State& state) {
  Grid grid;
  for (int i = 0; i < 3; ++i) grid.frame();
  if (state.range(0) != 0) {
    // Scroll half way with the wheel over the grid.
    grid.ui.headless().move_mouse({400.0f, 200.0f});
    for (int i = 0; i < 400 && grid.first_row < 50'000; ++i) {
      grid.ui.headless().io().MouseWheel = -1000.0f;
      grid.frame();
    }
    grid.ui.headless().io().MouseWheel = 0.0f;
    for (int i = 0; i < 3; ++i) grid.frame();
  }
  bench_frames::FrameTimes frames;
  for (auto _ : state) frames.time([&] { grid.frame(); });
  state.counters["first_row"] = static_cast<double>(grid.first_row);
  frames.report(state);
}
BENCHMARK(BM_PeriodicGridFrame)->Arg(0)->Arg(1)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
