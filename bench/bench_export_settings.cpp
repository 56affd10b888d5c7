// The project's export settings at scale.
//   SelectAll:  a DBC of 3,000 messages and 50,000 signals put on CAN 0 to 3
//               with everything ticked, written into the project's refs
//               (200,000 refs). Target: under 50 ms.
//   SelectAllByMessage: the same through one selection per message.
//   RefreshAfterSelectAll: the bus rows built again from those refs.
//   DatabasesPaneFrame: one frame of the project databases pane over 20
//               databases and 200,000 refs. Target: under 2 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/app.hpp"
#include "project/library/export.hpp"
#include "project/library/side_panes.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

namespace m = dbc::model;
namespace hp = haldora_model::project;
namespace pl = haldora::project::library;
namespace logs = haldora::logs;

hp::LibraryDbc large_dbc(std::string name, int messages, int signals) {
  hp::LibraryDbc held;
  held.record.FileNameSerialized = std::move(name);
  held.record.FileName = "/bench/" + held.record.FileNameSerialized + ".dbc";
  int made = 0;
  for (int i = 0; i < messages; ++i) {
    m::DbcMessage message;
    message.Name = "Message_" + std::to_string(i);
    message.CANID = 0x100 + static_cast<std::uint32_t>(i);
    const int count = (signals - made) / (messages - i);
    for (int s = 0; s < count; ++s) {
      m::DbcSignal signal;
      signal.Name = "Signal_" + std::to_string(i) + "_" + std::to_string(s);
      message.Items.push_back(signal);
    }
    made += count;
    held.record.Messages.push_back(std::move(message));
  }
  return held;
}

struct SelectAll {
  SelectAll() {
    project.dbc_databases.push_back(large_dbc("big.isf", 3000, 50000));
    pl::library_rows(rows, project);
    edited = pl::export_bus_rows(project.signal_refs, rows);
    logs::AssignedDatabase all;
    all.path = rows.rows[0].path.native();
    for (const auto& message : project.dbc_databases[0].record.Messages) {
      logs::MessageSelection picked;
      picked.identifier = message.CANID;
      for (const auto& signal : message.Items) picked.signal_names.push_back(signal.Name);
      all.messages.push_back(std::move(picked));
    }
    for (std::size_t bus = 0; bus < 4; ++bus) edited[bus].databases.push_back(all);
  }
  hp::Project project;
  pl::DatabaseRows rows;
  std::vector<pl::ExportBusRow> edited;
};

void BM_SelectAll(benchmark::State& state) {
  SelectAll setup;
  for (auto _ : state) {
    state.PauseTiming();
    setup.project.signal_refs.clear();
    state.ResumeTiming();
    pl::apply_bus_rows(setup.project, setup.rows, setup.edited);
    benchmark::DoNotOptimize(setup.project.signal_refs.data());
  }
  state.counters["refs"] = static_cast<double>(setup.project.signal_refs.size());
}
BENCHMARK(BM_SelectAll)->Unit(benchmark::kMillisecond);

// One whole-message selection per message and bus: 12,000 calls into one
// list that grows to 200,000 refs.
void BM_SelectAllByMessage(benchmark::State& state) {
  SelectAll setup;
  // Every message but one signal picked: the whole-database step is not
  // taken, each message is linked on its own.
  for (auto& bus : setup.edited) {
    for (auto& database : bus.databases) database.messages.back().signal_names.pop_back();
  }
  for (auto _ : state) {
    state.PauseTiming();
    setup.project.signal_refs.clear();
    state.ResumeTiming();
    pl::apply_bus_rows(setup.project, setup.rows, setup.edited);
    benchmark::DoNotOptimize(setup.project.signal_refs.data());
  }
  state.counters["refs"] = static_cast<double>(setup.project.signal_refs.size());
}
BENCHMARK(BM_SelectAllByMessage)->Unit(benchmark::kMillisecond);

void BM_RefreshAfterSelectAll(benchmark::State& state) {
  SelectAll setup;
  pl::apply_bus_rows(setup.project, setup.rows, setup.edited);
  for (auto _ : state) {
    pl::ExportSettingsState export_state;
    pl::refresh_export_state(export_state, setup.project);
    benchmark::DoNotOptimize(export_state.view.entries.data());
  }
}
BENCHMARK(BM_RefreshAfterSelectAll)->Unit(benchmark::kMillisecond);

void BM_DatabasesPaneFrame(benchmark::State& state) {
  testkit::gui::FormHarness ui{ImVec2(500.0f, 800.0f)};
  haldora::app::App app;
  app.context = std::shared_ptr<haldora::gui::GuiContext>(std::shared_ptr<void>{}, &ui.context());
  auto& project = app.project_window.project;
  for (int d = 0; d < 20; ++d) project.dbc_databases.push_back(large_dbc("db" + std::to_string(d) + ".isf", 100, 1000));
  for (int d = 0; d < 20; ++d) {
    const auto& record = project.dbc_databases[static_cast<std::size_t>(d)].record;
    for (int r = 0; r < 10000; ++r) {
      const auto& message = record.Messages[static_cast<std::size_t>(r % 100)];
      project.signal_refs.push_back({0, static_cast<std::uint8_t>(r % 4), message.CANID, record.FileNameSerialized,
                                     message.Items[static_cast<std::size_t>(r / 100 % message.Items.size())].Name});
    }
  }
  const auto draw = [&](haldora::gui::DrawArea&) { pl::show_pane(app, ui.context(), 1, nullptr); };
  for (int i = 0; i < 3; ++i) ui.frame(draw);
  for (auto _ : state) ui.frame(draw);
  state.counters["refs"] = static_cast<double>(project.signal_refs.size());
}
BENCHMARK(BM_DatabasesPaneFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
