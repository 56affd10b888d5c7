// One frame of the filter editors' library: the message list rebuilt from
// the project's databases and the panel drawn over it with a search text,
// for 20 databases of 3,000 messages each.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <vector>

#include "bus_editor/widgets/library.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

namespace w = haldora::bus_editor::widgets;

std::vector<haldora_model::project::LibraryDbc> databases() {
  std::vector<haldora_model::project::LibraryDbc> out(20);
  for (std::size_t d = 0; d < out.size(); ++d) {
    out[d].record.FileName = fmt::format("/dbc/powertrain_{}.dbc", d);
    for (std::uint32_t m = 0; m < 3000; ++m) {
      dbc::model::DbcMessage message;
      message.Name = fmt::format("Message_{}_{}", d, m);
      message.CANID = m;
      out[d].record.Messages.push_back(std::move(message));
    }
  }
  return out;
}

void BM_LibraryPanelFrame(benchmark::State& state) {
  const auto project = databases();
  testkit::gui::FormHarness harness({800.0f, 600.0f});
  std::string search = "message_7_2";
  for (auto _ : state) {
    harness.frame([&](haldora::gui::DrawArea& area) {
      const std::vector<w::LibraryMessage> messages = w::library_messages(project);
      benchmark::DoNotOptimize(
          w::library_panel(area, {{10.0f, 10.0f}, {285.0f, 590.0f}}, std::nullopt, "bench-lib", search, messages));
    });
  }
}
BENCHMARK(BM_LibraryPanelFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
