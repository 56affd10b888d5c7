// The XCP editor's frames and its OK on the GUI thread. The ODT preview of
// an A2L connection with 5,000 used measurements, one frame of the whole
// editor with nothing changed since the last; and, once, the OK path over an
// A2L entry of about 100 MB of GroBuf bytes: the source check that encodes
// the entry and compares it with the snapshot, and the deep copy of the
// project that the job takes.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include <string>

#include "editors/xcp/editor.hpp"
#include "editors/xcp/form.hpp"
#include "grobuf/records/a2l.hpp"
#include "haldora_services/xcp/preparation.hpp"
#include "testkit/config_build.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

namespace gr = grobuf::records;
using namespace haldora::editors::xcp;

gr::XcpSettings fd_connection() {
  gr::XcpSettings s;
  s.Name = "Engine";
  s.IsXcp = true;
  s.Cro = 0x7E0;
  s.Dto = 0x7E1;
  s.Baudrate = 500000;
  s.IsCanFd = true;
  s.OdtSize = 63;
  for (std::uint8_t d = 0; d < 8; ++d) {
    gr::XcpDaqList list;
    list.DaqIndex = d;
    list.FirstPid = static_cast<std::int16_t>(d * 30);
    list.Ident = 0x300u + d;
    list.MaxOdt = 30;
    s.Daqs.push_back(list);
  }
  return s;
}

haldora_model::project::LibraryA2l a2l(int measurements, std::size_t name_length) {
  haldora_model::project::LibraryA2l entry;
  entry.record.FileName = "engine.a2l";
  gr::A2lModule module;
  module.Name = "Engine";
  for (int i = 0; i < measurements; ++i) {
    gr::A2lItem it;
    it.Name = fmt::format("Measurement_{}_{}", i, std::string(name_length, 'x'));
    it.Units = "rpm";
    it.DataType = i % 3 == 0 ? gr::DataType::UWORD : gr::DataType::UBYTE;
    it.Size = i % 3 == 0 ? 2 : 1;
    it.EcuAddress = 0x10000u + static_cast<std::uint32_t>(i) * 4u;
    it.Daq = static_cast<std::uint8_t>(i % 8);
    it.MaxValue = 1000.0;
    module.Measurements.push_back(std::move(it));
  }
  module.XcpSettingsList = {fd_connection()};
  entry.record.Module = std::move(module);
  return entry;
}

void BM_XcpOdtPreviewFrame(benchmark::State& state) {
  testkit::gui::FormHarness harness{{1000.0f, 600.0f}};
  Project project = testkit::config_build::ProjectBuilder().name("Bench").can_bus(0).build();
  project.a2l_files = {a2l(5000, 0)};
  XcpEditorArgs args;
  args.project = &project;
  const auto draw = [&](haldora::gui::DrawArea& area) { show_xcp_editor(area, args, 1); };
  harness.frame(draw);
  XcpEditorState& s = *editor_state(harness.context(), 1);
  if (!s.form.connection) {
    state.SkipWithError(s.message.value_or("nothing loaded").c_str());
    return;
  }
  for (auto& item : s.form.connection->items) item.use = true;
  harness.frame(draw);
  if (!s.preview.outcome) {
    state.SkipWithError(s.preview.outcome.error().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(&harness.frame(draw));
  state.counters["rows"] = static_cast<double>(s.preview_module ? s.preview_module->polling_item_list.size() : 0);
}
BENCHMARK(BM_XcpOdtPreviewFrame)->Unit(benchmark::kMicrosecond);

// The first frame after an edit: the preview builds the setup again.
void BM_XcpOdtPreviewEditedFrame(benchmark::State& state) {
  testkit::gui::FormHarness harness{{1000.0f, 600.0f}};
  Project project = testkit::config_build::ProjectBuilder().name("Bench").can_bus(0).build();
  project.a2l_files = {a2l(5000, 0)};
  XcpEditorArgs args;
  args.project = &project;
  const auto draw = [&](haldora::gui::DrawArea& area) { show_xcp_editor(area, args, 1); };
  harness.frame(draw);
  XcpEditorState& s = *editor_state(harness.context(), 1);
  if (!s.form.connection) {
    state.SkipWithError("nothing loaded");
    return;
  }
  for (auto& item : s.form.connection->items) item.use = true;
  bool flip = false;
  for (auto _ : state) {
    s.form.station_text = (flip = !flip) ? "0x1" : "0x2";
    benchmark::DoNotOptimize(&harness.frame(draw));
  }
}
BENCHMARK(BM_XcpOdtPreviewEditedFrame)->Unit(benchmark::kMillisecond);

// The OK path's work on the GUI thread before the job runs.
void BM_XcpOkPathLargeA2l(benchmark::State& state) {
  Project project = testkit::config_build::ProjectBuilder().name("Bench").can_bus(0).build();
  project.a2l_files = {a2l(420000, 20)};
  const std::vector<std::uint8_t> snapshot = haldora_services::xcp::stored_bytes(project.a2l_files[0]);
  for (auto _ : state) {
    const bool unchanged = haldora_services::xcp::stored_bytes(project.a2l_files[0]) == snapshot;
    Project copy = project;
    benchmark::DoNotOptimize(unchanged);
    benchmark::DoNotOptimize(copy.a2l_files.data());
    state.PauseTiming();
    {
      Project dropped = std::move(copy);
    }
    state.ResumeTiming();
  }
  state.counters["entry_MB"] = static_cast<double>(snapshot.size()) / 1e6;
}
BENCHMARK(BM_XcpOkPathLargeA2l)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
