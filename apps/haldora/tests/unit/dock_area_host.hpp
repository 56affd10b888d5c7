#pragma once
// The docking area in a headless toolkit context: a host window over the
// whole display (as the program frame gives it) and the pane context over
// small records. Used by the tests and the bench alike.

#include <imgui.h>

#include <memory>

#include "dock/area.hpp"
#include "panes/context.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/headless.hpp"

namespace dock_test {

struct AreaHarness {
  explicit AreaHarness(ImVec2 display = {1000.0f, 600.0f}) : ui(display) {}

  testkit::gui::HeadlessContext ui;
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
  haldora::dock::DockState state;

  // One frame of the host window with the docking area in it.
  ImDrawData& frame() {
    return ui.frame([&] {
      const ImGuiIO& io = ImGui::GetIO();
      ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
      ImGui::SetNextWindowSize(io.DisplaySize);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
      ImGui::Begin("host", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                       ImGuiWindowFlags_NoBringToFrontOnFocus);
      ImGui::PopStyleVar();
      haldora::dock::show_dock_area(state, viewer);
      ImGui::End();
    });
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void move(ImVec2 at) {
    ui.move_mouse(at);
    frame();
  }
  void press(ImVec2 at) {
    ui.move_mouse(at);
    ui.press_mouse();
    frame();
  }
  void release() {
    ui.release_mouse();
    frame();
  }
  void click(ImVec2 at) {
    press(at);
    release();
  }
};

}  // namespace dock_test
