// The Settings tab of the CAN bus form drawn headless, once per iteration,
// for a bus whose every list holds 10,000 rows (ECU commands with names and
// payloads, DAQ identifiers, seed-and-key files, hardware and J1939
// filters). Target: under 0.5 ms a frame.
//   SettingsFrame:      nothing is touched; the tab still keeps what it needs
//                       for its change check every frame.
//   ChangeCheck:        what the tab keeps of the settings each frame and
//                       the comparison a frame with a changed control adds.
//   ChangeCheckWholeCopy: the same with a whole deep copy, lists included.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "bus_editor/can_bus/form.hpp"
#include "bus_editor/state.hpp"
#include "haldora_model/project.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

using haldora_model::buses::BusSettings;

constexpr int kRows = 10000;

BusSettings crowded() {
  BusSettings bus;
  for (int i = 0; i < kRows; ++i) {
    haldora_model::project::EcuCommand command;
    command.name = fmt::format("Request_{}_Diagnostic", i);
    command.data = {0x22, 0xF1, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00};
    command.can_id = 0x700u + static_cast<std::uint32_t>(i);
    bus.ecu_commands_a.push_back(command);
    bus.ecu_commands_b.push_back(std::move(command));
    bus.daq_idents.push_back(0x300u + static_cast<std::uint32_t>(i));
    bus.seed_key_files.push_back(fmt::format("C:/keys/module_{}_seedkey.dll", i));
    haldora_model::buses::HardwareFilter filter;
    filter.name = fmt::format("filter {}", i);
    filter.from_id = filter.to_id = static_cast<std::uint32_t>(i);
    bus.hardware_filters.push_back(std::move(filter));
    bus.j1939_filters.push_back({static_cast<std::uint32_t>(0xF000 + i), 0xFF, 0xFF, 1});
  }
  return bus;
}

struct Form {
  testkit::gui::FormHarness ui{ImVec2(900.0f, 520.0f)};
  haldora_model::project::Project project;
  haldora::bus_editor::BusEditorState state;
  int frame_number = 0;
  bool changed = false;

  Form() {
    haldora_model::project::ProjectInterface bus;
    bus.kind = haldora_model::buses::InterfaceKind::Can;
    bus.index = 0;
    bus.settings = crowded();
    project.interfaces.push_back(std::move(bus));
  }
  BusSettings& edit() { return *state.can_edit_copy; }
  void frame() {
    ui.frame([&](haldora::gui::DrawArea& area) {
      changed = haldora::bus_editor::can_bus::can_bus_form(area, state, project, 0, ++frame_number);
    });
  }
};

void SettingsFrame(benchmark::State& bench) {
  Form form;
  form.frame();
  for (auto _ : bench) {
    form.frame();
    benchmark::DoNotOptimize(form.changed);
  }
}
BENCHMARK(SettingsFrame)->Unit(benchmark::kMicrosecond);

// The change check of a frame in which a control changed something: the
// project's settings against what the tab kept of them at the frame's start.
void ChangeCheck(benchmark::State& bench) {
  Form form;
  form.frame();
  BusSettings& bus = std::get<BusSettings>(form.project.interfaces[0].settings);
  for (auto _ : bench) {
    const auto kept = haldora::bus_editor::can_bus::settings_snapshot(bus);
    benchmark::DoNotOptimize(haldora::bus_editor::can_bus::differs_from(bus, kept));
  }
}
BENCHMARK(ChangeCheck)->Unit(benchmark::kMicrosecond);

// The same check with a whole deep copy of the settings, lists included.
void ChangeCheckWholeCopy(benchmark::State& bench) {
  Form form;
  form.frame();
  const BusSettings& bus = std::get<BusSettings>(form.project.interfaces[0].settings);
  for (auto _ : bench) {
    const BusSettings kept = haldora::bus_editor::clone_can_bus(bus);
    benchmark::DoNotOptimize(kept == bus);
  }
}
BENCHMARK(ChangeCheckWholeCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
