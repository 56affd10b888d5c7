// One frame of the filter editors' library: the message list of the
// project's databases and the panel drawn over it with a search text, for
// 20 databases of 3,000 messages each.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <string>
#include <vector>

#include "bus_editor/widgets/library.hpp"
#include "bus_editor/widgets/library_cache.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

namespace w = haldora::bus_editor::widgets;

haldora_model::project::Project project_of_databases() {
  haldora_model::project::Project project;
  std::vector<haldora_model::project::LibraryDbc>& out = project.dbc_databases;
  out.resize(20);
  for (std::size_t d = 0; d < out.size(); ++d) {
    out[d].record.FileName = fmt::format("/dbc/powertrain_{}.dbc", d);
    for (std::uint32_t m = 0; m < 3000; ++m) {
      dbc::model::DbcMessage message;
      message.Name = fmt::format("Message_{}_{}", d, m);
      message.CANID = m;
      out[d].record.Messages.push_back(std::move(message));
    }
  }
  return project;
}

// A frame as the filters page draws it while nothing changes: the list
// and the rows come from the cache.
void BM_LibraryPanelFrame(benchmark::State& state) {
  const auto project = project_of_databases();
  testkit::gui::FormHarness harness({800.0f, 600.0f});
  w::LibraryCache cache;
  std::string search = "message_7_2";
  for (auto _ : state) {
    harness.frame([&](haldora::gui::DrawArea& area) {
      benchmark::DoNotOptimize(w::library_messages(cache, project).size());
      benchmark::DoNotOptimize(
          w::library_panel(area, {{10.0f, 10.0f}, {285.0f, 590.0f}}, std::nullopt, "bench-lib", search, cache));
    });
  }
}
BENCHMARK(BM_LibraryPanelFrame)->Unit(benchmark::kMillisecond);

// A frame in which the search text changed (a key typed): the rows are
// made anew over the kept lower-cased labels.
void BM_LibraryPanelTyping(benchmark::State& state) {
  const auto project = project_of_databases();
  testkit::gui::FormHarness harness({800.0f, 600.0f});
  w::LibraryCache cache;
  const std::array<std::string, 2> texts{"message_7_2", "message_7_29"};
  std::size_t n = 0;
  for (auto _ : state) {
    std::string search = texts[n++ % texts.size()];
    harness.frame([&](haldora::gui::DrawArea& area) {
      benchmark::DoNotOptimize(w::library_messages(cache, project).size());
      benchmark::DoNotOptimize(
          w::library_panel(area, {{10.0f, 10.0f}, {285.0f, 590.0f}}, std::nullopt, "bench-lib", search, cache));
    });
  }
}
BENCHMARK(BM_LibraryPanelTyping)->Unit(benchmark::kMillisecond);

// The frame before the list was kept: the list made from the databases
// and the rows searched afresh in every frame.
void BM_LibraryPanelUncached(benchmark::State& state) {
  const auto project = project_of_databases();
  testkit::gui::FormHarness harness({800.0f, 600.0f});
  std::string search = "message_7_2";
  for (auto _ : state) {
    harness.frame([&](haldora::gui::DrawArea& area) {
      const std::vector<w::LibraryMessage> messages = w::library_messages(project.dbc_databases);
      benchmark::DoNotOptimize(
          w::library_panel(area, {{10.0f, 10.0f}, {285.0f, 590.0f}}, std::nullopt, "bench-lib", search, messages));
    });
  }
}
BENCHMARK(BM_LibraryPanelUncached)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
