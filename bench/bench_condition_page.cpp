// The trigger condition page of a parameter trigger drawn headless, once per
// iteration, over a library of one DBC of about 10 MB (6200 messages of 20
// signals) with a find filter active. Target: under 2 ms a frame (median and
// 99th percentile: the median_ms and p99_ms counters).
//   FilteredFrame:  the filter stays; only the rows in view are drawn.
//   FilterChanged:  the filter changes every frame, so the matching rows are
//                   worked out again over every name of the database.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "dbc/from_dbc.hpp"
#include "dbc/parser.hpp"
#include "editors/triggers/condition_page.hpp"
#include "haldora/common/forms.hpp"
#include "frame_times.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

namespace tr = haldora::editors::triggers;

std::string large_dbc() {
  std::string text = "VERSION \"\"\n\nBU_: Engine\n\n";
  for (int m = 0; m < 6200; ++m) {
    text += fmt::format("BO_ {} Message_{}_Frame: 8 Engine\n", 0x80000000u | static_cast<unsigned>(0x100000 + m), m);
    for (int s = 0; s < 20; ++s) {
      text += fmt::format(" SG_ Signal_{}_{}_Value : {}|8@1+ (0.25,-40) [-40|23.75] \"unit{}\" Vector__XXX\n", m, s,
                          (s % 8) * 8, s);
    }
    text += "\n";
  }
  return text;
}

struct Page {
  testkit::gui::FormHarness ui{ImVec2(1000.0f, 700.0f)};
  std::vector<dbc::model::DbcDatabase> databases;
  tr::ConditionFields fields;
  tr::LibraryView library;

  Page() {
    const std::string text = large_dbc();
    const auto parsed = dbc::parser::parse_bytes(std::string_view(text));
    if (!parsed) throw std::runtime_error("the generated DBC does not parse");
    databases.push_back(fenwyr_files::dbc_modes::from_dbc(*parsed));
    databases.back().FileName = databases.back().FileNameSerialized = "large.dbc";
    fields.trigger_type = tr::TriggerType::ByParameter;
    fields.parameter_operator = 11;
    fields.parameter = tr::SignalRef{"large.dbc", 0x100000 + 6199, 1, "Signal_6199_3_Value"};
    library.tree.filter_text = "signal_49";
    library.tree.filter = "signal_49";
  }
  void frame() {
    ui.frame([&](haldora::gui::DrawArea& area) {
      const auto [w, h] = haldora::common::stored_form_size(tr::kTriggerForm);
      const auto view = haldora::editors::designer::form(tr::kTriggerForm, ImRect({0, 0}, {w, h}), {w, h});
      tr::show_condition_page(area, view, fields, library, databases, nullptr);
    });
  }
};

void FilteredFrame(benchmark::State& bench) {
  Page page;
  page.frame();
  bench_frames::FrameTimes frames;
  for (auto _ : bench) {
    frames.time([&] { page.frame(); });
    benchmark::DoNotOptimize(page.library.tree.cache.rows.data());
  }
  frames.report(bench);
  bench.counters["rows"] = static_cast<double>(page.library.tree.cache.rows.size());
  bench.counters["bytes"] = static_cast<double>(large_dbc().size());
}
BENCHMARK(FilteredFrame)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void FilterChanged(benchmark::State& bench) {
  Page page;
  page.frame();
  bench_frames::FrameTimes frames;
  bool flip = false;
  for (auto _ : bench) {
    page.library.tree.filter = flip ? "signal_49" : "signal_48";
    flip = !flip;
    frames.time([&] { page.frame(); });
    benchmark::DoNotOptimize(page.library.tree.cache.rows.data());
  }
  frames.report(bench);
  bench.counters["rows"] = static_cast<double>(page.library.tree.cache.rows.size());
}
BENCHMARK(FilterChanged)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
