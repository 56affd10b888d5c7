#pragma once
// The application frame: its state and the per-frame functions the window
// loop calls.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "app/dropped.hpp"
#include "app/settings.hpp"
#include "app/windows.hpp"
#include "bus_editor/state.hpp"
#include "cloud_browser/mod.hpp"
#include "cloud_windows/windows.hpp"
#include "device/state.hpp"
#include "panes/context.hpp"
#include "dock/state.hpp"
#include "editors/triggers/pane.hpp"
#include "imu_mapping/mapping_session.hpp"
#include "key_manager/window.hpp"
#include "layout/files.hpp"
#include "layout/save_window.hpp"
#include "library/pane.hpp"
#include "live/view.hpp"
#include "logs/pane.hpp"
#include "project/pickers.hpp"
#include "project/window.hpp"
#include "lte_check/pane.hpp"
#include "pro_health/state.hpp"
#include "scheme/panes.hpp"
#include "updates/frame.hpp"
#include "zvd_view/file_browser.hpp"
#include "zvd_view/viewer.hpp"
#include "haldora/app/exit.hpp"
#include "haldora/common/shell.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/i18n.hpp"

struct ImFontAtlas;

namespace haldora::gui {
class Window;
}

namespace haldora::app {

// The operation that holds the program's one current-job slot; the close
// prompt names it.
struct CurrentJob {
  std::string name;
};

// The steps of one drawn frame, in their order. The message boxes (the
// close question, the pending message, the notices) come after the windows:
// they are modal and shown over everything anyway.
enum class FrameStep : std::uint8_t {
  Licence,
  FinishedPickers,
  DroppedFiles,
  JobGuards,
  ToolBarAndMenus,
  Dock,
  SettingsChanges,
  Windows,
  Notices,
  Commands,
};

// Where the App keeps its files; an absent path keeps that part in memory.
struct AppPaths {
  std::optional<std::filesystem::path> settings_file;
  std::optional<std::filesystem::path> data_folder;
};

struct App {
  AppSettings settings;
  // False when settings.json was not understood and stayed where it was:
  // it is never overwritten.
  bool settings_writable = true;
  std::optional<std::filesystem::path> settings_file;
  // The log viewer's bookmarked folders and their file (bookmarks.txt).
  std::vector<std::filesystem::path> bookmarks;
  std::optional<std::filesystem::path> bookmarks_file;
  // The GUI context the panes and their jobs share (set once the window is open).
  gui::GuiContextHandle context;
  // The message box to show (the help commands report their errors here).
  std::optional<common::PendingMessage> message;
  // Messages shown one after the other, oldest first.
  std::vector<Notice> notices;
  std::optional<CurrentJob> current_job;
  // The operation named by the open close prompt.
  std::optional<std::string> close_prompt;
  // Set when the window may close now (nothing runs, or "Close anyway").
  bool exit_now = false;
  // Set by "Close anyway": the program ends without waiting for its jobs.
  bool abandon_jobs = false;
  // The title the window shows; frame_logic keeps it current.
  std::string window_title = "HALDORA";
  dock::DockState dock;
  // What the exit step closes (the web portal window, the LTE log file).
  ExitResources exit_resources;

  // Saved layouts: the Screens folder (absent without a data folder), its
  // list, and the open save window.
  std::optional<std::filesystem::path> screens_folder;
  std::vector<layout::LayoutRef> layouts;
  std::optional<layout::SaveLayoutDialog> save_layout;
  // Set once the first frame has laid out the default arrangement.
  bool dock_started = false;
  // The width in points of the monitor under the window's centre, as the
  // window shell reports it each frame.
  std::optional<float> monitor_points;
  FrameParts parts;
  // The cloud browser runs in every frame, open or not; it opens on the
  // saved accounts of the account store.
  cloud_browser::CloudBrowserState cloud_browser;
  // The account the storage form's "Publish to Cloud" leaves for the
  // browser, and the logger the browser picked for "Run on Cloud", which
  // the project window's Run on Cloud step takes.
  editors::triggers::look::PublicationRequest cloud_publish_request;
  std::optional<cloud_browser::CloudLoggerPick> cloud_pick;
  LinkHandle idle_link;
  // The connected logger and every device job.
  device::DeviceFields device;
  // One member per pane family that keeps state of its own.
  library::LibraryFamily library;
  scheme::SchemeFamily scheme;
  // The bus editor window: its request, position, opening counter, the
  // pages' state and the pages other parts provide. The tree's selection is
  // scheme.window.selection and the window's last rectangle
  // scheme.window.popup_rect.
  haldora::bus_editor::BusEditorFields bus_editor;
  // The live data pane's whole state, for the program's lifetime.
  live::LiveView live;
  // The data-log viewer: its open logs, openings and export window.
  zvd_view::ZvdViewer zvd_viewer;
  // The library pane's file browser over the bookmarked folders.
  zvd_view::FileBrowser file_browser;
  // The Convert Logs pane: its one opened log, its job and its dialog.
  logs::LogsPane logs;
  // The project window: the project, its jobs, requests and dialog.
  project::ProjectWindowState project_window;
  // The IMU mapping session behind the IMU Mapping pane (with the settings
  // of imu-mapping.json, read on the first frame).
  imu_mapping::ImuMappingSession imu_mapping;
  // The Zoz health view, shown by the LTE Check pane.
  pro_health::ProHealthState pro_health;
  // The LTE Check pane's hand-over, log and file jobs.
  lte_check::LteCheckState lte_check;
  // The Triggers pane's state over frames.
  editors::triggers::TriggersFamily triggers;
  // The Encryption Manager's window and its manager, made on first show.
  key_manager::EncryptionWindow encryption_manager;
  // Paths dropped on the window since the last frame, and the queues they
  // were routed to (the importers and viewers take them from there).
  std::vector<std::filesystem::path> dropped_paths;
  DroppedFiles dropped;
  // The drops since the last frame with where the pointer was, and this
  // frame's, which panes read to learn what was dropped on them.
  std::vector<FileDrop> pending_drops;
  std::vector<FileDrop> drops;
  // The frame's status line under the dock; a pane fills it, an empty text
  // leaves the dock the whole height.
  std::string status_line;
  // The frame's windows.
  std::optional<SettingsView> settings_window;
  std::optional<LicenceWindow> licence;
  AboutWindows about;
  // The update check, its phase and the open update notice.
  updates::UpdatesFamily updates;
  // What draws the window ("OpenGL" with the renderer's name).
  std::string adapter_description;
  // Set by the Exit command: the next frame handles it like the window's
  // close button.
  bool close_request = false;
  // Where the menu bar's captions were drawn in the last frame.
  std::array<ImRect, 4> menu_bar_items{};
  // The commands of this frame's menus and tool strip, applied after drawing.
  std::vector<MenuAction> commands;
  // A logger command waiting for the logger to be free.
  std::optional<MenuAction> waiting_logger_action;
  // The cloud settings windows the commands open.
  cloud_windows::CloudWindows cloud_windows;
  // What the send-credentials window's password box starts with when the
  // credential store has no key; the program puts no key of its own there.
  std::string send_key_text;
  // The Run from File and Save Logger Config to File dialogs, one at a time.
  project::pickers::ConfigFileSlot config_file_job;
  // When set, every drawn frame appends its steps here.
  std::vector<FrameStep>* step_log = nullptr;
};

// Lines of bookmarks.txt, each trimmed, empty ones skipped; an unreadable
// file gives no bookmark.
std::vector<std::filesystem::path> read_bookmarks(const std::filesystem::path& file);

// Builds the App from the settings and the files of its folders; a settings
// file that was not understood leaves a notice. The configuration codec is
// made from the schema in the program's folder; none without it.
App new_app(const AppPaths& paths, const std::optional<std::filesystem::path>& program_folder = std::nullopt);

// The program's fonts: DejaVu Sans with its bold face, Noto Sans CJK merged
// into both for the Chinese texts.
void install_fonts(ImFontAtlas& atlas, float pixel_size);
// From now on font sizes first drawn are rasterised on a worker thread and
// taken in by a later pass (the stand-in draws meanwhile), so that a pane
// opened in a size not drawn before does not stall the window; the
// finished build asks for a repaint.
void build_fonts_in_background(App& app);

// Process-wide paths set before the first frame: the cloud browser's list of
// pending publications is CloudPending.json in the data folder (in memory
// only without one), not loaded yet.
void set_process_paths(const std::optional<std::filesystem::path>& data_folder);

// The App of the running program: folders from the XDG rules.
App create_app();

// The operation a close must wait for: the current job, else the first
// project job, else a running publication, the job that holds the busy slot
// or "A file operation" while counted jobs run; nothing when the window may
// close.
std::optional<std::string> running_operation(const App& app);

// While the busy slot is held: a layer over the window naming the job.
void draw_busy_layer(gui::GuiContext& context);

// The main window's title: the open project's file (or name) and a star
// while it has unsaved changes, then the program's name.
std::string main_window_title(const project::ProjectWindowState& project_window);

// The per-frame logic before drawing: every dialog made in this frame starts
// from an empty description that is modal to the main window; a close the
// user asked for is granted or turned into the close prompt.
void frame_logic(App& app, std::optional<std::uint64_t> main_window, bool close_requested = false);

// Draws one frame of the application with the GUI thread's language set
// from the App for the time of the call.
void frame_ui(App& app);

// The names other parts of the program use for the frame's steps.
inline void update(App& app) { frame_ui(app); }
inline void show_frame(App& app) { frame_ui(app); }
inline void poll_results(App& app, std::optional<std::uint64_t> main_window, bool close_requested = false) {
  frame_logic(app, main_window, close_requested);
}

// The application's exit step: closes what the App holds open and saves the
// settings. `start_watchdog` replaces the start of the watchdog that ends
// the process (tests that go on after the exit).
void on_exit(App& app, const std::function<void()>& start_watchdog = {});

// One whole frame in an open window: logic, UI, title. The toolkit frame
// has been begun; the caller renders and presents.
void app_frame(App& app, gui::Window& window);

// The program's own icon as the window shows it: its picture rendered at
// 16, 32 and 48 pixels (RGBA, straight alpha).
struct IconImage {
  int size = 0;
  std::vector<unsigned char> pixels;
};
std::vector<IconImage> program_icon_images();
// Gives the window the program's icon.
void set_program_icon(gui::Window& window);

// Makes the App's GUI context over the open window's toolkit context.
std::shared_ptr<gui::DeadlineRepainter> attach_window(App& app);

// Opens the window and draws frames until it is closed. Returns the exit
// code; a window that cannot be opened gives nothing and fills `failure`.
std::optional<int> run(App& app, std::string& failure);

// Saves what the App holds and writes the settings, when they may be written.
void save_settings_of(App& app);

}  // namespace haldora::app
