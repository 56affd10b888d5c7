#pragma once
// The docking area in a headless toolkit context: a host window over the
// whole display (as the program frame gives it), the pane context over
// small records, and helpers to look for painted rectangles.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>

#include "dock/area.hpp"
#include "dock/panes.hpp"
#include "haldora/editors/winforms.hpp"
#include "dock_fixtures.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/headless.hpp"

// Exact comparisons and readable failures for the toolkit's geometry.
inline bool operator==(const ImVec2& a, const ImVec2& b) { return a.x == b.x && a.y == b.y; }
inline bool operator==(const ImRect& a, const ImRect& b) { return a.Min == b.Min && a.Max == b.Max; }
inline void PrintTo(const ImVec2& v, std::ostream* out) { *out << "(" << v.x << ", " << v.y << ")"; }
inline void PrintTo(const ImRect& r, std::ostream* out) {
  *out << "(" << r.Min.x << ", " << r.Min.y << ")-(" << r.Max.x << ", " << r.Max.y << ")";
}

namespace dock_test {

using haldora::app::PaneContext;
using haldora::app::PaneViewer;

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
  PaneContext context{nullptr, device, project, live, lte, imu, portal, bodies};
  PaneViewer viewer{context, gui};
  DockState state;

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

// A vertex painted at the point in the colour (filled rectangles put one
// at each corner).
inline bool painted_at(const ImDrawData& data, ImVec2 at, ImU32 colour) {
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    for (const ImDrawVert& v : list.VtxBuffer)
      if (v.col == colour && std::fabs(v.pos.x - at.x) < 0.01f && std::fabs(v.pos.y - at.y) < 0.01f) return true;
  }
  return false;
}

// A rectangle filled in the colour: all four corners painted.
inline bool filled(const ImDrawData& data, const ImRect& rect, ImU32 colour) {
  return painted_at(data, rect.Min, colour) && painted_at(data, rect.Max, colour) &&
         painted_at(data, ImVec2(rect.Min.x, rect.Max.y), colour) &&
         painted_at(data, ImVec2(rect.Max.x, rect.Min.y), colour);
}

constexpr ImU32 colour(std::uint32_t hex) { return haldora::editors::winforms::rgb(hex); }

}  // namespace dock_test
