// The whole docking area drawn headless, once per iteration, as the program
// draws it every frame: the default arrangement of a 1920 × 1000 window, and
// a 64-deep chain of alternating splits (panes repeat down the chain, as in
// the layout bench). Target: well under 0.5 ms a frame.
#include <benchmark/benchmark.h>

#include <memory>

#include "dock/area.hpp"
#include "dock/show.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/headless.hpp"

namespace {

using namespace haldora::dock;

struct Area {
  testkit::gui::HeadlessContext ui{{1920.0f, 1000.0f}};
  haldora::gui::GuiContext gui{ui.context(), std::make_shared<testkit::gui::FakeRepainter>()};
  haldora::app::DeviceView device;
  haldora::app::ProjectWindowView project;
  haldora::app::LiveView live;
  haldora::app::LteCheckView lte;
  haldora::app::ImuMappingView imu;
  haldora::app::WebPortalState portal;
  haldora::app::PaneBodies bodies;
  haldora::app::PaneContext context{nullptr, device, project, live, lte, imu, portal, bodies};
  haldora::app::PaneViewer viewer{context, gui};

  void frame(DockState& state) {
    ui.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("host", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                       ImGuiWindowFlags_NoBringToFrontOnFocus);
      show_dock_area(state, viewer);
      ImGui::End();
    });
  }
};

void run(benchmark::State& bench, DockState& state) {
  Area area;
  area.ui.move_mouse({960.0f, 500.0f});
  for (int i = 0; i < 3; ++i) area.frame(state);  // windows settle
  for (auto _ : bench) {
    area.frame(state);
    benchmark::DoNotOptimize(state.layout.leaves.data());
  }
  bench.counters["leaves"] = static_cast<double>(state.layout.leaves.size());
}

void DefaultArrangement(benchmark::State& bench) {
  DockState state;
  state.monitor_width = 1920.0f;
  state.available_rect = state.central_rect = ImRect(0, 0, 1920, 1000);
  build_default_tree(state);
  run(bench, state);
}
BENCHMARK(DefaultArrangement)->Unit(benchmark::kMicrosecond);

void DeepTree(benchmark::State& bench) {
  DockState state;
  state.available_rect = state.central_rect = ImRect(0, 0, 1920, 1000);
  DockTree tree{DockDocument{}};
  const auto& panes = standard_panes();
  for (int level = 0; level < 64; ++level) {
    const PaneKind pane = panes[static_cast<std::size_t>(level) % panes.size()];
    state.places[pane] = TabPlace::Docked;
    DockTree leaf{DockTabs{{pane}, 0}};
    tree = new_split_node(level % 2 ? SplitDirection::Vertical : SplitDirection::Horizontal,
                          level % 3 ? SplitRule::First : SplitRule::Second, 30.0f, std::move(leaf), std::move(tree));
  }
  state.tree = std::move(tree);
  run(bench, state);
}
BENCHMARK(DeepTree)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
