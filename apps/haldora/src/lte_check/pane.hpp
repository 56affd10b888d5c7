#pragma once
// The LTE Check pane: it lends the connected ZOD's USB to an LTE session
// that streams the modem's traffic, shows the session's state, the modem's
// diagnostics and the text stream, and saves the log. The pane starts the
// hand-over; the session and the per-frame driver that takes the hand-over
// over run elsewhere and meet the pane in `LteCheckState`.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/lte_log.hpp"
#include "device/state.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/context.hpp"
#include "kolven_link/link.hpp"
#include "kolven_link/lte/diag.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::lte_check {

using Clock = std::chrono::steady_clock;

// From Start until the driver opens the session: the ZOD's serial, when the
// USB was released, and a weak reference to the released link, so that the
// driver can see when every holder has let go of it.
struct HandoverWait {
  std::string serial;
  Clock::time_point since{};
  std::weak_ptr<kolven_link::LoggerLink> link;
};

// The running session as the pane sees it: its shared stop flag.
struct LteSessionHandle {
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

// One row of the log view: a line of the log by index, or a spacer.
struct ViewRow {
  std::optional<std::size_t> line;
};

using LteFileOperation = file_picker::JobSlot<device::LteLogSaveMessage>;

struct LteCheckState {
  kolven_link::lte::LteMonitor log;
  std::optional<LteSessionHandle> session;
  std::optional<HandoverWait> wait;
  std::vector<ViewRow> view_rows;
  std::optional<std::string> logger_serial;
  std::optional<device::MessageRequest> message;
  // The spool of an earlier run that did not close properly, with its flag byte.
  std::optional<std::pair<std::filesystem::path, std::uint8_t>> recoverable_log;
  std::uint32_t session_state = 4;
  std::uint32_t attempt = 0;
  std::optional<Clock::time_point> closing_since;
  LteFileOperation file_operation;
  bool stopping = false;
  // Where the spool goes; none: `check_folder()`.
  std::optional<std::filesystem::path> folder;
  // The monotonic clock; empty: the steady clock.
  std::function<Clock::time_point()> clock;
  Clock::time_point now() const { return clock ? clock() : Clock::now(); }
  std::filesystem::path spool_folder() const;
};

inline constexpr std::string_view kNotAZod = "Connect a KOLVEN ZOD over USB first.";
inline constexpr std::string_view kNoSerial = "The logger's serial number could not be read; connect it again first.";
inline constexpr std::string_view kFileOperationWait = "Waiting for the log file operation";
inline constexpr std::string_view kHandedOver = "USB handed to LTE Check";
inline constexpr std::chrono::seconds kUnplugHintAfter{3};

// The LTE check folder: the program's data folder, "LTE Check".
std::filesystem::path check_folder();
// The entries of a folder sorted by name; nothing when it cannot be read.
std::vector<std::filesystem::path> list_check_files(const std::filesystem::path& folder);
// The last spool file (by name) the folder holds, for Recover Last Log.
void find_recoverable_log(LteCheckState& state, const std::filesystem::path& folder);

// "waiting for the USB", "stopping", or the session state's text.
std::string status_text(const LteCheckState& state);
// Why Start is refused now, first reason first; none while running.
std::optional<std::string> start_refusal(const LteCheckState& state, const app::App& app, bool live_running,
                                         const std::optional<std::string>& blocked);
// The warning line of the unplug hint (3 s in the closing state), or none.
std::optional<std::string> unplug_hint(const LteCheckState& state);
// The suggested name of an exported log.
std::string export_file_name(const std::optional<std::string>& serial, std::chrono::system_clock::time_point at);

// The Start action: the refusals as a message, else the hand-over.
void start_lte_check(LteCheckState& state, app::App& app, bool live_running);
// Stop: a pending hand-over is dropped and the program looks for the ZOD
// again; a running session is asked to stop.
void stop_lte_check(LteCheckState& state, app::App& app);
void start_export_log(LteCheckState& state, app::App& app);
void start_recover_log(LteCheckState& state, app::App& app);

// The pane's own driving each frame: the message box of a refused Start,
// and the file job's result.
void drive_messages(LteCheckState& state, gui::GuiContext& context);

// One frame of the pane.
void show_pane(LteCheckState& state, gui::GuiContext& context, app::App& app, bool live_running,
               const std::optional<std::string>& blocked);

}  // namespace haldora::lte_check
