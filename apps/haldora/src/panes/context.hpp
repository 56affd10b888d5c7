#pragma once
// What the docking area asks of the rest of the program for each pane: its
// title, its body, the note of the empty document area, and what stops when
// the pane is hidden. The per-frame UI builds a PaneContext each frame from
// the App's parts and hands it, wrapped in a PaneViewer, to the docking area.
//
// The dispatcher decides itself who holds the logger, which busy sentence a
// pane shows and whether a pane gets the logger link; the bodies of the panes
// belong to their own subsystems and are reached through PaneBodies. A body
// that is not connected yet shows the pane's title on an empty body.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dock/state.hpp"
#include "haldora/device/connected_logger.hpp"
#include "haldora_model/accounts.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/file_picker.hpp"
#include "web_portal/portal_job.hpp"

namespace kolven_link {
class LoggerLink;
}
namespace haldora_model::project {
struct Project;
}

namespace haldora::app {

struct App;

using LinkHandle = std::shared_ptr<kolven_link::LoggerLink>;

// A job slot's tag: -1 while no job runs.
inline constexpr std::int32_t kNoJob = -1;

// The project window's configuration-transfer slot, shared with its job.
struct TransferSlot {
  mutable std::mutex lock;
  std::int32_t tag = kNoJob;
};

struct ProjectJobEntry {
  bool running = false;
  bool logger_job = false;  // a job that talks to the logger (it gets a label)
};

// What the dispatcher reads of the project window.
struct ProjectWindowView {
  std::shared_ptr<TransferSlot> transfer = std::make_shared<TransferSlot>();
  std::vector<ProjectJobEntry> jobs;
  bool holds_logger = false;  // the project window's own logger use
  bool editable = true;
  std::uint64_t generation = 0;
  // Editors of the window's panes open for these project pane codes; a
  // hidden pane closes its editor.
  std::vector<std::pair<std::uint8_t, std::uint8_t>> open_editors;
};

// The device part's state as the dispatcher sees it.
struct DeviceView {
  bool busy = false;         // the device part runs a logger job
  bool logger_busy = false;  // a logger job holds the logger
  LinkHandle link;           // the App's logger link
  std::optional<device::ConnectedLogger> connected;
  // The connected logger's model as the device part names it.
  std::string model_name;
};

struct LiveView {
  std::int32_t job_tag = kNoJob;
  bool streaming = false;
  bool stop_requested = false;
  std::string status;
  bool shown = false;  // set when the pane was drawn; the frame clears it
  ImRect rect;
};

struct LteCheckView {
  bool running = false;
  bool stop_requested = false;
};

struct ImuMappingView {
  std::int32_t job_tag = kNoJob;
  bool running = false;
  std::string report;
};

// The web portal's state on the GUI thread. A portal is open exactly while
// `commands` is present, that is while its `xdg-open` runs.
struct WebPortalState {
  std::optional<fenwyr_core::channel::Sender<PortalCommand>> commands;
  file_picker::JobSlot<web_portal::PortalOutcome> job;
  // The logger address the open portal was started for.
  std::string address;
  std::shared_ptr<std::atomic<bool>> focus_flag;
  // The connected, unlocked logger's network address in this frame.
  std::optional<std::string> current_address;
  std::string target;  // what the open portal shows
  // The last placement sent to the portal; none while it is hidden or
  // before the first.
  std::optional<PortalPlacement> last_placement;
  // The main window the portal is laid into (an X11 window id), as the
  // frame knows it; none without a native window.
  std::optional<std::uint64_t> main_window;
  ImRect pane_rect;
  ImGuiID pane_layer_id = 0;
  // 255: the pane was not drawn in this frame.
  std::uint8_t pane_order = 255;
  bool open_requested = false;
  bool open() const { return commands.has_value(); }
};

// What the IMU mapping pane is handed.
struct ImuPaneInput {
  LinkHandle link;
  std::optional<std::string> sentence;
  std::optional<std::string> serial_number;
  std::optional<std::string> name;
  std::optional<std::string> firmware;
  bool project_editable = false;
  // The project's load identity: changes whenever a project is opened or
  // reloaded.
  std::uint64_t project_generation = 0;
  std::vector<haldora_model::accounts::CloudAccount> cloud_accounts;
  // The open project and its unsaved-changes mark; none without an App.
  haldora_model::project::Project* project = nullptr;
  bool* project_modified = nullptr;
  // The connected logger's model code (0 ZOD, 1 2 / IMU, 2 Zoz, 3 unknown),
  // 255 when none is known.
  std::uint8_t connected_model = 255;
  // The connected logger's record and whether a job holds it, for the write
  // guard.
  std::optional<device::ConnectedLogger> connected;
  bool logger_busy = false;
};

// Pane bodies of the subsystems that own them; each draws into the current
// toolkit window. An empty function leaves the body empty under the title.
struct PaneBodies {
  // show_side_pane: 1 project databases, 2 log export settings, 3 triggers,
  // 4 configuration summary, 5 projects list.
  std::function<void(std::uint8_t mode, const LinkHandle& link)> side_pane;
  // show_pane_body: the project pane code and the index byte.
  std::function<void(std::uint8_t code, std::uint8_t index)> project_pane;
  std::function<void(bool stream_holds_logger)> device_panel;
  std::function<void(const LinkHandle& link)> live_pane;
  std::function<void(const std::optional<std::string>& sentence)> lte_check;
  std::function<void(const ImuPaneInput& input)> imu_mapping;
  std::function<void()> datalogs;
  std::function<void()> data_logs;
  std::function<void()> empty_area_note;
};

// Built by the per-frame UI each frame; borrows, owns nothing.
struct PaneContext {
  LinkHandle idle_link;  // the App's link while nothing holds the logger
  DeviceView& device;
  ProjectWindowView& project_window;
  LiveView& live;
  LteCheckView& lte_check;
  ImuMappingView& imu_mapping;
  WebPortalState& web_portal;
  PaneBodies& bodies;
  bool stream_holds_logger = false;
  std::array<bool, 6> pane_flags{true, true, true, true, true, true};
  // The program's App, for the families that keep their state there; none
  // in tests of the dock alone.
  App* app = nullptr;
};

// The records the pane dispatcher reads, one set per App.
struct FrameParts {
  DeviceView device;
  ProjectWindowView project_window;
  LiveView live;
  LteCheckView lte_check;
  ImuMappingView imu_mapping;
  WebPortalState web_portal;
  PaneBodies bodies;
};

// This frame's context over the App's records.
inline PaneContext pane_context(FrameParts& parts, LinkHandle idle_link, App* app) {
  PaneContext context{std::move(idle_link), parts.device, parts.project_window, parts.live,
                      parts.lte_check,      parts.imu_mapping, parts.web_portal, parts.bodies};
  context.app = app;
  return context;
}

// The four pane operations over this frame's context.
struct PaneViewer {
  PaneContext& context;
  gui::GuiContext& gui;
};

// The translated title of a pane.
std::string pane_title(const PaneViewer& viewer, const dock::PaneKind& pane);
// Draws the pane's body into the current toolkit window.
void pane_body(PaneViewer& viewer, const dock::PaneKind& pane);
// What the document area shows when no document is open.
void empty_area_note(PaneViewer& viewer);
// Paints the rest of the current window's content region white.
void paint_white();
// Stops what a pane that has just been hidden was running.
void close_pane(PaneViewer& viewer, const dock::PaneKind& pane);

// The logger holder tests 1 to 5, in order: the name of the first that
// fires, for the panes that use a subset of them.
enum class LoggerHolder : std::uint8_t { None, DevicePart, LoggerJob, ConfigurationTransfer, ProjectJob, LabelledJob };
LoggerHolder logger_holder(const PaneContext& context, int first_test, int last_test);

// The link the live pane gets, or none.
LinkHandle live_link(const PaneContext& context);
// The busy sentence of the LTE Check pane, untranslated.
std::optional<std::string> lte_check_sentence(const PaneContext& context);
// The IMU mapping pane's busy sentence and link.
ImuPaneInput imu_mapping_input(const PaneContext& context);

// The width the device panel is laid out at: never under 800 px.
inline constexpr float kDevicePanelMinWidth = 800.0f;

}  // namespace haldora::app
