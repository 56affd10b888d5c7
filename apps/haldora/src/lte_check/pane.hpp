#pragma once
// The LTE Check pane: it lends the connected ZOD's USB to an LTE session
// that streams the modem's traffic, shows the session's state, the modem's
// diagnostics and the text stream, and saves the log. The pane starts the
// hand-over; the per-frame poller opens the session when the link has gone,
// feeds its events into the log and hands the USB back when it ends.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <system_error>
#include <thread>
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
#include "haldora/i18n_text.hpp"
#include "kolven_link/link.hpp"
#include "fenwyr_core/channel.hpp"
#include "kolven_link/lte/diag.hpp"
#include "lte_check/logs.hpp"
#include "kolven_link/lte/session.hpp"
#include "kvusb/devices.hpp"
#include "kvusb/logger.hpp"

struct ImFont;

namespace haldora::app {
struct App;
}

namespace haldora::lte_check {

using Clock = std::chrono::steady_clock;

// From Start until the poller opens the session: the ZOD's serial (the
// pending start), when the start was asked for, and a weak reference to the
// released link, so that the poller can see when every holder has let go.
struct HandoverWait {
  std::string serial;
  Clock::time_point since{};
  std::weak_ptr<kolven_link::LoggerLink> link;
};

// The running reader thread: its events, its shared stop flag, and the flag
// it sets as its very last step. A session made without a reader (tests, a
// scene) counts as running until `done` is set.
struct LteSession {
  LteSession();
  LteSession(fenwyr_core::channel::Receiver<kolven_link::lte::LteSessionEvent> events,
             std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::atomic<bool>> done,
             std::optional<std::thread> thread);
  LteSession(LteSession&& other) noexcept = default;
  LteSession& operator=(LteSession&& other) noexcept;
  // A finished reader is joined (it only has its return left); a running one
  // is let go: the GUI never waits for it.
  ~LteSession();

  bool finished() const { return done->load(std::memory_order_acquire); }

  fenwyr_core::channel::Receiver<kolven_link::lte::LteSessionEvent> events;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  std::optional<std::thread> thread;

 private:
  void release_thread();
};

// One row of the log view: a spacer (kind 0) before each line the firmware
// sent to the modem, or a line (kind 1) with the index of its log entry.
struct LteViewRow {
  std::uint8_t kind = 1;
  std::size_t index = 0;
  bool operator==(const LteViewRow&) const = default;
};

using LteFileOperation = file_picker::JobSlot<device::LteLogSaveMessage>;

// Starts the reader thread; replaced in tests. Empty: `start_lte_session`.
using LteReaderSpawn = std::function<std::expected<std::thread, std::error_code>(
    kolven_link::lte::LteEventSender, kolven_link::lte::LteConnector, std::shared_ptr<const std::atomic<bool>> stop,
    std::shared_ptr<std::atomic<bool>> done)>;

struct LteCheckState {
  kolven_link::lte::LteMonitor log;
  std::optional<LteSession> session;
  // The pending start with its request time and released link.
  std::optional<HandoverWait> wait;
  // What the log view draws, and the log's trim count when it was rebuilt.
  std::vector<LteViewRow> rows;
  std::uint64_t rows_trim_seen = 0;
  std::optional<std::string> logger_serial;
  // The tool's one message box; a newer message replaces it.
  std::optional<device::MessageRequest> message;
  // What the box of a file job's failure is made of, so it reads in the
  // language shown while `message` still holds the text it was made with.
  struct MessageSource {
    std::string made;
    i18n::Text title;
    i18n::Text text;
  };
  std::optional<MessageSource> message_source;
  // The spool of an earlier run that did not close properly, with its flag byte.
  std::optional<std::pair<std::filesystem::path, std::uint8_t>> recoverable_log;
  // The reader's status as last reported: its code and attempt number.
  std::uint32_t session_state = 4;
  std::uint32_t attempt = 0;
  std::optional<Clock::time_point> closing_since;
  // The pane's LTE log file job (save or recover).
  LteFileOperation file_operation;
  // The user asked the running reader to stop.
  bool stopping = false;
  // Where the spool goes; none: `check_folder()`.
  std::optional<std::filesystem::path> folder;
  // The monotonic clock; empty: the steady clock.
  std::function<Clock::time_point()> clock;
  // The local date and time; empty: the system's.
  std::function<kolven_link::lte::LteTime()> local_clock;
  LteReaderSpawn spawn;
  Clock::time_point now() const { return clock ? clock() : Clock::now(); }
  kolven_link::lte::LteTime local_now() const { return local_clock ? local_clock() : kolven_link::lte::local_now(); }
  std::filesystem::path spool_folder() const;
};

inline constexpr std::string_view kNotAZod = "Connect a KOLVEN ZOD over USB first.";
inline constexpr std::string_view kNoSerial = "The logger's serial number could not be read; connect it again first.";
inline constexpr std::string_view kFileOperationWait = "Waiting for the log file operation";
inline constexpr std::string_view kHandedOver = "USB handed to LTE Check";
inline constexpr std::chrono::seconds kUnplugHintAfter{3};

// How long a start waits for the released link to go away.
inline constexpr std::chrono::seconds kReleaseWait{15};
// The repaint cadence while a session runs or waits to start.
inline constexpr std::chrono::milliseconds kSessionRepaint{50};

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

// The USB options of the reader's logger: the long time-outs of a modem
// that may be busy, a small live queue.
kvusb::logger::UsbSettings lte_usb_settings();
// The reader's opener: each call opens the ZOD with this serial number among
// the loggers of `source` (none: the machine's) with the LTE check options.
kolven_link::lte::LteConnector open_logger(std::string serial,
                                           std::shared_ptr<kvusb::devices::DeviceSource> source = nullptr);

// Once per frame, shown or not: the log file job's result, the Zoz health
// view's channels, the start of a pending session, the reader's events, the
// line left incomplete, the view's rows and the repaint while work runs.
void poll(LteCheckState& state, gui::GuiContext* context, app::App& app);
// The tool's message box as it reads in the language shown.
std::optional<device::MessageRequest> shown_message(const LteCheckState& state);
// The tool's message box, when there is one; answered, it goes.
void show_message_box(LteCheckState& state, gui::GuiContext& context);

// Draws the rows `first` to `last` (exclusive) of the log view into the
// current window, in `font` at `size`: a spacer is an empty row, a line its
// entry's text, an alarm white on dark red.
void show_rows(int first, int last, const std::deque<kolven_link::lte::LteLogEntry>& entries,
               const std::vector<LteViewRow>& rows, ImFont* font, float size, float row_height);

// One frame of the pane.
void show_pane(LteCheckState& state, gui::GuiContext& context, app::App& app, bool live_running,
               const std::optional<std::string>& blocked);

}  // namespace haldora::lte_check
