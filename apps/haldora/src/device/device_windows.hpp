#pragma once
// The device part's small windows over everything else, drawn once per
// frame in a fixed order: the "KOLVEN Connect" window, the choice of the
// active USB logger, Set Time, the modem / GNSS board warning, and the three
// message boxes the device code queues (a notice, the disconnect question,
// "Connection lost"). Each shows while its App field says so; the answer is
// carried out here, on the GUI thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/connect_window.hpp"
#include "device/state.hpp"
#include "haldora/gui/context.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::device {

// Where each window keeps its place in the GUI context memory.
inline constexpr std::uint64_t kConnectWindowId = 0x6b63'6f6e'6e65'6374ULL;
inline constexpr std::uint64_t kSetTimeWindowId = 0x6b73'6574'7469'6d65ULL;
inline constexpr std::uint64_t kBoardWarningId = 0x6b62'6f61'7264'7761ULL;
inline constexpr std::uint64_t kNoticeMessageId = 0x6b6e'6f74'6963'6562ULL;
inline constexpr std::uint64_t kDisconnectQuestionId = 0x6b64'6973'636f'6e71ULL;
inline constexpr std::uint64_t kPendingMessageId = 0x6b70'656e'6469'6e67ULL;

// ---- the connect window ------------------------------------------------------

// A connect may start: no connect or firmware update runs, and nothing is
// connected or the connected logger is idle with live data stopped.
bool can_connect(const DeviceFields& device, bool live_running);
// Only a networked connection is ended from here, and only while idle.
bool can_disconnect(const DeviceFields& device, bool live_running);
// "Status: Connecting to …", "Status: Connected to … (IP: …)" or
// "Status: Not connected".
std::string connect_status_line(const DeviceFields& device);
// The sweep's done / total while it runs (0 before it knows its total);
// none without a running sweep.
std::optional<float> sweep_fraction(const DeviceFields& device);

// What the user did in the window this frame, carried out in a fixed order:
// the row, Scan, Disconnect, Connect, Wi-Fi Direct, then closing.
void act_on_connect_window(app::App& app, gui::GuiContext& context, const windows::ConnectWindowOutput& output,
                           bool live_running);
// Draws the window while `connect_window_open` is set and acts on it; a
// window behind another device window is a plain one (`in_front` false).
void show_connect_window(app::App& app, gui::GuiContext& context, bool live_running, bool in_front = true);
// Closes it the way its close cross does: the scan stops and the window
// opens at its default place next time.
void close_connect_window(app::App& app, gui::GuiContext& context);

// ---- Set Time ----------------------------------------------------------------

// The seconds from 1970-01-01 00:00:00 to a "d/m/yyyy H:M:S" text (one or
// two digits each, a four-digit year, one space), counted on the calendar;
// none for any other text or a date that does not exist. The caller trims.
std::optional<std::int64_t> parse_custom_time(std::string_view text);
// "%Y-%m-%d %H:%M:%S" of calendar seconds, before 1970 too.
std::string calendar_text(std::int64_t seconds);
// The clock value of calendar seconds, or the range error naming the date.
TextOr<std::uint32_t> clock_value_of(std::int64_t seconds);
// What "Set Time" sends: the typed time (custom) or the PC's local wall
// time at `now`; or the error text to show.
TextOr<std::uint32_t> set_time_value(const DeviceFields& device, std::chrono::system_clock::time_point now);

// The project window's Set Time command: only for a known, unlocked logger.
void open_set_time(app::App& app);
// The window's step each frame while `set_time_open` is set.
void show_set_time_window(app::App& app, gui::GuiContext& context, bool in_front = true);

// ---- the board warning and the boxes -----------------------------------------

// The board warning's message for a ZOD, in the UI language.
std::string board_warning_text(std::string_view serial);
// `escape_pressed`: Escape came this frame, whichever window is in front.
void show_board_warning(app::App& app, gui::GuiContext& context, bool escape_pressed, bool in_front = true);
// The notice (its OK may close the connect window), the disconnect question
// (Yes disconnects) and "Connection lost" (Retry reconnects); each box under
// its own identifier.
void show_notice_message(app::App& app, gui::GuiContext& context);
void show_disconnect_question(app::App& app, gui::GuiContext& context);
void show_pending_message(app::App& app, gui::GuiContext& context);

// Every device window of this frame, in its order. The last one is in
// front and alone takes Escape and Enter (the board warning takes Escape
// whatever is in front); of the three boxes only the front one shows.
void show_device_windows(app::App& app, gui::GuiContext& context, bool live_running);

}  // namespace haldora::device
