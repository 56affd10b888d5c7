// The device panel (Internal Storage, or KOLVEN Connect while no logger is
// connected) in the pane registry.

#include <algorithm>
#include <utility>

#include "device/device_windows.hpp"
#include "device/firmware.hpp"
#include "device/panel.hpp"
#include "device/frame.hpp"
#include "device/progress_windows.hpp"
#include "device/status_strip.hpp"
#include "dock/pane_frame.hpp"
#include "app/app.hpp"
#include "dock/show.hpp"
#include "haldora/i18n.hpp"
#include "panes/families.hpp"

namespace haldora::device {

using namespace app::registration;

namespace {

std::string title(const PaneViewer& viewer, const PaneKind&) {
  return viewer.context.device.connected ? i18n::tr("Internal Storage") : i18n::tr("KOLVEN Connect");
}

void body(PaneViewer& viewer, const PaneKind& pane) {
  // Narrow panes scroll the panel sideways instead of squeezing it. The 800
  // px are the pane's: its border and body margin come off them, so that a
  // pane 800 px wide shows the whole panel without a scroll bar.
  const float least = app::kDevicePanelMinWidth - 2.0f * (dock::body_margin(pane) + 1.0f);
  const float width = std::max(ImGui::GetContentRegionAvail().x, least);
  ImGui::BeginChild("device_panel", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_HorizontalScrollbar);
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(width, 0.0f));
  ImGui::PushItemWidth(width);
  app::App* app = viewer.context.app;
  if (!viewer.context.bodies.device_panel && app != nullptr) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float height = std::max(ImGui::GetContentRegionAvail().y, 0.0f);
    gui::DrawArea area = gui::DrawArea::current(viewer.gui);
    gui::DrawArea panel = area.child(ImRect(at, ImVec2(at.x + width, at.y + height)), area.make_id("device-panel"));
    show_device_panel(*app, panel, viewer.context.stream_holds_logger);
  } else {
    app::body_or_title(viewer.context.bodies.device_panel, viewer, pane, viewer.context.stream_holds_logger);
  }
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  ImGui::EndChild();
}

// The wait windows and the update's boxes, then the device windows over
// them. They are drawn here rather than by the poller: the poll runs before
// the frame begins its windows (and the device panel runs it once more),
// while a modal window must be begun after every plain one.
void device_windows(app::App& app, gui::GuiContext& context) {
  draw_progress_windows(app, context);
  draw_update_boxes(app, context);
  show_device_windows(app, context, app.device.live_running);
}

// The status strip's firmware offer asks for the storage pane.
void take_storage_request(app::App& app, gui::GuiContext&) {
  if (!std::exchange(app.device.show_storage_pane, false)) return;
  dock::show_tab(app.dock, dock::PaneKind{PaneTag::InternalStorage, 0});
}

}  // namespace

std::vector<PaneDescription> pane_descriptions() {
  PaneDescription storage;
  storage.tag = PaneTag::InternalStorage;
  storage.id = "InternalStorage";
  storage.title = "Internal Storage";
  storage.title_of = title;
  storage.icon = "FenwyrApps.FormMain/btnLogger.Image";
  storage.menu_caption = "Internal Storage";
  storage.menu_order = 7;
  storage.strip_group = 1;
  storage.strip_hover = "Show stored info in internal SD card";
  storage.place = app::PanePlace::DocumentTop;
  storage.width_needed = 600.0f;
  storage.body = body;
  storage.frame_logic = take_storage_request;
  return {storage};
}

// The strip menu's choice of interface is a command of the frame: TCP/IP
// opens the connect window, USB switches to the USB scan.
void status_row(app::App& app, gui::GuiContext& context) {
  const InterfaceChoice choice = show_status_strip(app, context);
  if (choice == InterfaceChoice::TcpIp) app.commands.push_back(app::menu_action(app::MenuActionKind::ConnectNetwork));
  if (choice == InterfaceChoice::Usb) app.commands.push_back(app::menu_action(app::MenuActionKind::SwitchToUsb));
}

// Every frame the device jobs' results are taken up, whether the panel is
// shown or not; the wait windows of its jobs are modal.
FamilyHooks family_hooks() {
  return {.frame_step = frame_step, .modal_windows = device_windows, .status_row = status_row};
}

}  // namespace haldora::device
