/*
 * Supplies the title, the body and the closing step of each pane kind, and decides when a pane may
 * have the logger's link. pane_body picks a callback from the context's PaneBodies and passes it
 * what it needs; where no callback is set, the pane shows its title instead. Live Data, LTE Check
 * and IMU Mapping all ask logger_holder who is using the logger, each adding the checks that
 * concern it, and the answer is worked out anew at every draw. close_pane mostly leaves flags in
 * the shared context rather than waiting for a job to end.
 */
#include "dock/panes.hpp"

#include <algorithm>
#include <string_view>

#include "dock/pane_frame.hpp"
#include "haldora/i18n.hpp"

namespace haldora::app {

using dock::PaneKind;
using dock::PaneTag;
using i18n::tr;

namespace {

// Side pane modes and project pane codes of the panes the project window
// draws.
constexpr std::uint8_t kModeDatabases = 1;
constexpr std::uint8_t kModeExportSettings = 2;
// Also the key close_pane uses for the triggers editor in open_editors, where it stands beside the
// project pane codes; it must stay different from them.
constexpr std::uint8_t kModeTriggers = 3;
constexpr std::uint8_t kModeSummary = 4;
constexpr std::uint8_t kModeProjects = 5;
constexpr std::uint8_t kCodePeriodic = 9;
constexpr std::uint8_t kCodeEventMessages = 10;
constexpr std::uint8_t kCodeSnapshots = 14;

// With no logger connected the answer is false, so callers must not read it as "connected and
// unlocked".
bool logger_connected_and_locked(const PaneContext& context) {
  return context.device.connected && context.device.connected->locked;
}

// "  AB1 \n" gives first 2 and last 4, hence substr(2, 3), "AB1". Text of nothing but blanks gives
// an empty string, not nullopt.
std::optional<std::string> trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return std::string{};
  const auto last = text.find_last_not_of(" \t\r\n\v\f");
  return text.substr(first, last - first + 1);
}

// The title on an empty body, for panes whose subsystem has not put its
// body here yet.
void title_only(const PaneViewer& viewer, const PaneKind& pane) {
  const std::string title = pane_title(viewer, pane);
  ImGui::TextUnformatted(title.c_str(), title.c_str() + title.size());
}

// The arguments are evaluated before body is tested, so a helper such as imu_mapping_input runs
// even when only the title is shown.
template <class Body, class... Args>
void call_or_title(const Body& body, const PaneViewer& viewer, const PaneKind& pane, Args&&... args) {
  if (body)
    body(std::forward<Args>(args)...);
  else
    title_only(viewer, pane);
}

void device_panel_body(PaneViewer& viewer, const PaneKind& pane) {
  // Narrow panes scroll the panel sideways instead of squeezing it. The 800
  // px are the pane's: its border and body margin come off them, so that a
  // pane 800 px wide shows the whole panel without a scroll bar.
  const float least = kDevicePanelMinWidth - 2.0f * (dock::body_margin(pane) + 1.0f);
  // With a least width of 792, a region of 600 px still lays the panel out at 792 and scrolls,
  // while one of 1000 px uses all 1000.
  const float width = std::max(ImGui::GetContentRegionAvail().x, least);
  ImGui::BeginChild("device_panel", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_HorizontalScrollbar);
  ImGui::BeginGroup();
  // An item of no height that gives the content its full width; the horizontal scroll bar depends
  // on that width, whatever the body draws.
  ImGui::Dummy(ImVec2(width, 0.0f));
  ImGui::PushItemWidth(width);
  const bool holds = viewer.context.stream_holds_logger;
  call_or_title(viewer.context.bodies.device_panel, viewer, pane, holds);
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  ImGui::EndChild();
}

// Fills from the cursor to the end of the region without moving the cursor, so it has to be called
// before the body, which then draws over it from the same spot.
void paint_white() {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 size = ImGui::GetContentRegionAvail();
  ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), IM_COL32_WHITE);
}

void live_body(PaneViewer& viewer, const PaneKind& pane) {
  PaneContext& context = viewer.context;
  context.live.shown = true;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 size = ImGui::GetContentRegionAvail();
  context.live.rect = ImRect(at, ImVec2(at.x + size.x, at.y + size.y));
  paint_white();
  // Fetched at each draw, so the body gets a null link in the first frame after another job has
  // taken the logger.
  const LinkHandle link = live_link(context);
  call_or_title(context.bodies.live_pane, viewer, pane, link);
}

void web_portal_body(PaneViewer& viewer, const PaneKind& pane) {
  WebPortalState& portal = viewer.context.web_portal;
  if (portal.open) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::GetContentRegionAvail();
    ImRect area(at, ImVec2(at.x + size.x, at.y + size.y));
    // Cuts the area to the visible part: x from 100 to 500 under a clip ending at 400 becomes 100
    // to 400. An area scrolled fully out collapses to no size instead of turning inside out.
    area.ClipWithFull(window->ClipRect);
    // Reserves the unclipped size, so the layout does not change with scrolling.
    ImGui::Dummy(size);
    window->DrawList->AddRectFilled(area.Min, area.Max, IM_COL32_WHITE);
    portal.area = area;
    // The body is drawn in a child window, so the root window is recorded: its ID and its begin
    // order tell where the pane stands among the other windows.
    portal.layer = window->RootWindow->ID;
    portal.layer_order = window->RootWindow->BeginOrderWithinContext;
    return;
  }
  (void)pane;
  if (!portal.address) {
    ImGui::TextUnformatted(tr("Connect a KOLVEN Zoz using TCP/IP to view its web portal."));
  } else {
    // Chosen by the language itself: the catalog has no entry for a text
    // that ends in an address.
    const std::string label = i18n::current_language() == i18n::UiLanguage::Chinese
                                  ? "已连接 KOLVEN Zoz：" + *portal.address
                                  : "Connected KOLVEN Zoz: " + *portal.address;
    ImGui::TextUnformatted(label.c_str(), label.c_str() + label.size());
  }
  // A disabled button does not report clicks, so open_request is set only while there is an
  // address.
  ImGui::BeginDisabled(!portal.address);
  if (ImGui::Button(tr("Open connected logger's portal"))) {
    portal.open_request = true;
    viewer.gui.request_repaint();
  }
  ImGui::EndDisabled();
}

}  // namespace

// Titles can change between frames, as for InternalStorage when a logger connects, so they do not
// serve as identifiers; pane_frame takes its IDs from pane_id.
std::string pane_title(const PaneViewer& viewer, const PaneKind& pane) {
  switch (pane.kind) {
    case PaneTag::Projects: return tr("Projects");
    case PaneTag::Tools: return tr("Tools");
    case PaneTag::Library: return tr("Project Databases (DBC, LDF, A2L)");
    case PaneTag::Configuration: return tr("Configuration");
    case PaneTag::InternalStorage:
      return viewer.context.device.connected ? tr("Internal Storage") : tr("KOLVEN Connect");
    case PaneTag::Live: return tr("Live Data");
    case PaneTag::Datalogs: return tr("Datalogs");
    case PaneTag::Summary: return tr("Configuration Summary");
    case PaneTag::DataLogs: return tr("Convert Logs");
    case PaneTag::Databases: return tr("Databases (DBC, LDF, A2L)");
    case PaneTag::ExportSettings: return tr("Log Export Settings");
    case PaneTag::Triggers: return tr("Triggers");
    case PaneTag::Periodic: return tr("Periodic messages");
    case PaneTag::Snapshots: return tr("Snapshots");
    case PaneTag::EventMessages: {
      constexpr const char* kTitles[] = {"Event messages CAN 0", "Event messages CAN 1", "Event messages CAN 2",
                                         "Event messages CAN 3"};
      // An index above 3 shows the last title rather than reading past the table; pane_body and
      // close_pane pass the index on as it is.
      return tr(kTitles[std::min<unsigned>(pane.index, 3u)]);
    }
    case PaneTag::LteCheck: return tr("LTE Check");
    case PaneTag::ImuMapping: return tr("IMU Mapping");
    case PaneTag::WebPortal: {
      const WebPortalState& portal = viewer.context.web_portal;
      if (!portal.open) return tr("Web Portal");
      return std::string(tr(std::string_view("Web Portal"))) + " - " + portal.target;
    }
  }
  // Reached only by a tag outside the enumerators above; pane_frame draws no text for an empty
  // title.
  return {};
}

// Runs the tests numbered first_test to last_test, both included, in rising order and returns the
// first holder found. A range of 3 to 5 leaves out the two device flags.
LoggerHolder logger_holder(const PaneContext& context, int first_test, int last_test) {
  const auto in = [&](int test) { return test >= first_test && test <= last_test; };
  if (in(1) && context.device.busy) return LoggerHolder::DevicePart;
  if (in(2) && context.device.logger_busy) return LoggerHolder::LoggerJob;
  if (in(3)) {
    // The transfer pointer must not be null whenever test 3 is in the range.
    const TransferSlot& slot = *context.project_window.transfer;
    // Held only while the tag is read and released before the jobs are looked at, so the result is
    // a snapshot.
    std::lock_guard lock(slot.lock);
    if (slot.tag != kNoJob) return LoggerHolder::ConfigurationTransfer;
  }
  const auto& jobs = context.project_window.jobs;
  if (in(4) && std::any_of(jobs.begin(), jobs.end(), [](const ProjectJobEntry& job) { return job.running; }))
    return LoggerHolder::ProjectJob;
  // Asks for logger_job whether or not the job is running. A running job has already been reported
  // as ProjectJob when test 4 is in the range too.
  if (in(5) && std::any_of(jobs.begin(), jobs.end(), [](const ProjectJobEntry& job) { return job.logger_job; }))
    return LoggerHolder::LabelledJob;
  return LoggerHolder::None;
}

// Null means Live Data may not use the logger now. Its own job_tag is left out on purpose of the
// tests, so a running stream does not lose its link through itself.
LinkHandle live_link(const PaneContext& context) {
  if (logger_connected_and_locked(context)) return nullptr;
  if (logger_holder(context, 1, 5) != LoggerHolder::None) return nullptr;
  if (context.imu_mapping.job_tag != kNoJob) return nullptr;
  return context.device.link;
}

// nullopt means that nothing stands in the way. IMU Mapping is asked first, so its sentence wins
// when a transfer is running as well.
std::optional<std::string> lte_check_sentence(const PaneContext& context) {
  if (context.imu_mapping.job_tag != kNoJob) return std::string("Close IMU Mapping first: it is using the logger.");
  // Starts at test 3: a busy device part or logger job yields no sentence here.
  if (logger_holder(context, 3, 5) != LoggerHolder::None)
    return std::string("Wait for the configuration transfer to finish.");
  return std::nullopt;
}

ImuPaneInput imu_mapping_input(const PaneContext& context) {
  const bool live_holds = context.live.job_tag != kNoJob;
  // Counts Live Data among the holders, which is why the sentences below ask live_holds first;
  // otherwise the general text would hide the specific one.
  const bool busy = logger_holder(context, 1, 5) != LoggerHolder::None || context.project_window.holds_logger ||
                    live_holds;
  ImuPaneInput input;
  if (live_holds)
    input.sentence = tr("Stop Live Data first: it is using the logger.");
  else if (busy)
    input.sentence = tr("Waiting for the logger: another job is using it…");
  // A locked logger withholds the link too, but without setting a sentence.
  if (!busy && !logger_connected_and_locked(context)) input.link = context.device.link;
  if (const auto& logger = context.device.connected) {
    input.serial_number = trimmed(logger->serial_number);
    input.name = trimmed(logger->name);
    input.firmware = trimmed(logger->firmware);
  }
  input.project_editable = context.project_window.editable;
  input.project_generation = context.project_window.generation;
  return input;
}

void pane_body(PaneViewer& viewer, const PaneKind& pane) {
  PaneContext& context = viewer.context;
  PaneBodies& bodies = context.bodies;
  // Returns by value, so the callback receives a handle of its own and not a reference into the
  // context.
  const auto idle_link = [&]() -> LinkHandle { return context.idle_link; };
  switch (pane.kind) {
    case PaneTag::Projects: call_or_title(bodies.side_pane, viewer, pane, kModeProjects, idle_link()); return;
    case PaneTag::Tools: call_or_title(bodies.tools, viewer, pane); return;
    case PaneTag::Library: call_or_title(bodies.side_pane, viewer, pane, kModeDatabases, idle_link()); return;
    case PaneTag::Configuration: call_or_title(bodies.configuration, viewer, pane); return;
    case PaneTag::InternalStorage: device_panel_body(viewer, pane); return;
    case PaneTag::Live: live_body(viewer, pane); return;
    case PaneTag::Datalogs:
      paint_white();
      call_or_title(bodies.datalogs, viewer, pane);
      return;
    case PaneTag::Summary: call_or_title(bodies.side_pane, viewer, pane, kModeSummary, idle_link()); return;
    case PaneTag::DataLogs:
      ImGui::BeginChild("data_logs", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_HorizontalScrollbar);
      call_or_title(bodies.data_logs, viewer, pane);
      ImGui::EndChild();
      return;
    case PaneTag::Databases: call_or_title(bodies.databases, viewer, pane); return;
    case PaneTag::ExportSettings:
      call_or_title(bodies.side_pane, viewer, pane, kModeExportSettings, idle_link());
      return;
    case PaneTag::Triggers: call_or_title(bodies.side_pane, viewer, pane, kModeTriggers, idle_link()); return;
    // The index is 0 for kinds with a single instance. Code and index form the same pair that
    // close_pane erases from open_editors.
    case PaneTag::Periodic: call_or_title(bodies.project_pane, viewer, pane, kCodePeriodic, std::uint8_t{0}); return;
    case PaneTag::Snapshots:
      call_or_title(bodies.project_pane, viewer, pane, kCodeSnapshots, std::uint8_t{0});
      return;
    case PaneTag::EventMessages:
      call_or_title(bodies.project_pane, viewer, pane, kCodeEventMessages, pane.index);
      return;
    case PaneTag::LteCheck: call_or_title(bodies.lte_check, viewer, pane, lte_check_sentence(context)); return;
    case PaneTag::ImuMapping: call_or_title(bodies.imu_mapping, viewer, pane, imu_mapping_input(context)); return;
    case PaneTag::WebPortal: web_portal_body(viewer, pane); return;
  }
}

// There is no title to fall back on here, so without a callback the area stays empty.
void empty_area_note(PaneViewer& viewer) {
  if (viewer.context.bodies.empty_area_note) viewer.context.bodies.empty_area_note();
}

// Stops what the pane was running or forgets its open editor; kinds not listed need nothing.
void close_pane(PaneViewer& viewer, const PaneKind& pane) {
  PaneContext& context = viewer.context;
  const auto close_editor = [&](std::uint8_t code, std::uint8_t index) {
    auto& open = context.project_window.open_editors;
    // Removes only the exact pair: closing event messages with index 2 erases {10, 2} and leaves
    // {10, 0}. A pair that is absent changes nothing.
    std::erase(open, std::pair{code, index});
  };
  switch (pane.kind) {
    case PaneTag::Live:
      // Only asks for the stop; streaming is left as it is here. LTE Check below works the same
      // way.
      if (context.live.streaming) {
        context.live.status = tr("Stopping…");
        context.live.stop_requested = true;
      }
      return;
    case PaneTag::Triggers: close_editor(kModeTriggers, 0); return;
    case PaneTag::Periodic: close_editor(kCodePeriodic, 0); return;
    case PaneTag::Snapshots: close_editor(kCodeSnapshots, 0); return;
    case PaneTag::EventMessages: close_editor(kCodeEventMessages, pane.index); return;
    case PaneTag::LteCheck:
      if (context.lte_check.running) context.lte_check.stop_requested = true;
      return;
    case PaneTag::ImuMapping:
      // Unlike the two stop requests, this clears running at once.
      if (context.imu_mapping.running) {
        context.imu_mapping.running = false;
        context.imu_mapping.report = tr("Closed; the logger is free again.");
      }
      return;
    case PaneTag::WebPortal: context.web_portal.open = false; return;
    default: return;
  }
}

}  // namespace haldora::app
