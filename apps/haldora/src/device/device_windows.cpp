#include "device/device_windows.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <utility>

#include "app/app.hpp"
#include "device/connection.hpp"
#include "device/discovery.hpp"
#include "device/logger_info.hpp"
#include "device/set_time_window.hpp"
#include "device/usb_chooser.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_format.hpp"
#include "kolven_link/diag.hpp"

namespace haldora::device {

namespace {

namespace wf = editors::winforms;

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kLargestClock = 4294967295LL;

bool runs(const auto& slot) { return !slot.empty(); }

bool escape_pressed() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false); }

// `least` to `most` ASCII digits at `at`, moved past them.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t least, std::size_t most) {
  std::size_t n = 0;
  int value = 0;
  while (at + n < text.size() && n < most && text[at + n] >= '0' && text[at + n] <= '9') {
    value = value * 10 + (text[at + n] - '0');
    ++n;
  }
  if (n < least) return std::nullopt;
  // A field longer than allowed is not a field of this pattern.
  if (at + n < text.size() && text[at + n] >= '0' && text[at + n] <= '9') return std::nullopt;
  at += n;
  return value;
}

bool literal(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

// ---- the connect window ------------------------------------------------------

bool can_connect(const DeviceFields& d, bool live_running) {
  if (runs(d.connect_job) || d.reflash.running()) return false;
  return !d.link || (!live_running && !is_busy(d) && !is_logger_busy(d));
}

bool can_disconnect(const DeviceFields& d, bool live_running) {
  return d.link && !live_running && d.logger_host && !is_logger_busy(d);
}

std::string connect_status_line(const DeviceFields& d) {
  if (runs(d.connect_job) && !d.connecting_to.empty()) return i18n::trf("Status: Connecting to {}…", d.connecting_to);
  if (d.link && d.logger_host) {
    return i18n::trf("Status: Connected to {} (IP: {})", *d.logger_host, d.logger_ip.value_or("-"));
  }
  return std::string(i18n::tr("Status: Not connected"));
}

std::optional<float> sweep_fraction(const DeviceFields& d) {
  if (!d.discovery_job || !d.discovery_job->progress) return std::nullopt;
  const discovery::SweepProgress& progress = *d.discovery_job->progress;
  if (progress.finished.load()) return std::nullopt;
  const std::uint64_t total = progress.total.load();
  if (total == 0) return 0.0f;
  const std::uint64_t done = std::min(progress.done.load(), total);
  return static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
}

void close_connect_window(app::App& app, gui::GuiContext& context) {
  DeviceFields& d = app.device;
  d.connect_window_open = false;
  // Closed without a connection (none made, none under way): the window no
  // longer stands for a networked logger, and a USB logger plugged in from
  // now on is connected as usual.
  if (!d.link && d.connect_job.empty()) d.usb_watch_paused = false;
  // Dropping the job sets its stop flag; the workers end on their own.
  d.discovery_job.reset();
  wf::forget_window_position(context, kConnectWindowId);
}

void act_on_connect_window(app::App& app, gui::GuiContext& context, const windows::ConnectWindowOutput& out,
                           bool live_running) {
  DeviceFields& d = app.device;
  const bool allowed = can_connect(d, live_running);
  bool connect = out.connect && allowed;
  if (out.row) {
    const auto [index, double_click] = *out.row;
    d.selected_discovered = index;
    // The list may have shrunk since the frame drew it.
    if (index < d.discovered_loggers.size() && !d.discovered_loggers[index].address.empty()) {
      d.host_text = d.discovered_loggers[index].address;
    }
    if (double_click && allowed) connect = true;
  }
  if (out.scan) {
    d.selected_discovered.reset();
    discovery::start_scan(app);
  }
  if (out.disconnect && can_disconnect(d, live_running)) request_disconnect(app);
  if (connect) connection::connect_tcp(app);
  if (out.wifi_direct) {
    if (d.lte_handover_serial) {
      d.status_text = i18n::Text::tr("Stop LTE Check first.");
    } else if (can_connect(d, live_running)) {
      d.host_text = d.transports.access_point;
      connection::connect_tcp(app);
    }
  }
  if (out.closed) close_connect_window(app, context);
}

void show_connect_window(app::App& app, gui::GuiContext& context, bool live_running, bool in_front) {
  DeviceFields& d = app.device;
  if (!d.connect_window_open) return;
  const std::string status = connect_status_line(d);
  const windows::ConnectWindowInput input{d.host_text,
                                          can_connect(d, live_running),
                                          can_disconnect(d, live_running),
                                          status,
                                          sweep_fraction(d),
                                          d.discovered_loggers,
                                          d.selected_discovered};
  windows::ConnectWindowOutput out;
  windows::show_connect_window(context, kConnectWindowId, input, out, in_front);
  act_on_connect_window(app, context, out, live_running);
}

// ---- Set Time ----------------------------------------------------------------

std::optional<std::int64_t> parse_custom_time(std::string_view text) {
  std::size_t at = 0;
  const auto day = digits(text, at, 1, 2);
  if (!day || !literal(text, at, '/')) return std::nullopt;
  const auto month = digits(text, at, 1, 2);
  if (!month || !literal(text, at, '/')) return std::nullopt;
  const auto year = digits(text, at, 4, 4);
  if (!year || !literal(text, at, ' ')) return std::nullopt;
  const auto hour = digits(text, at, 1, 2);
  if (!hour || !literal(text, at, ':')) return std::nullopt;
  const auto minute = digits(text, at, 1, 2);
  if (!minute || !literal(text, at, ':')) return std::nullopt;
  const auto second = digits(text, at, 1, 2);
  if (!second || at != text.size()) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  return days * kSecondsPerDay + *hour * 3600 + *minute * 60 + *second;
}

std::string calendar_text(std::int64_t seconds) {
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t in_day = seconds % kSecondsPerDay;
  if (in_day < 0) {
    in_day += kSecondsPerDay;
    --days;
  }
  const std::chrono::year_month_day date{std::chrono::sys_days(std::chrono::days(days))};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), in_day / 3600,
                     in_day / 60 % 60, in_day % 60);
}

TextOr<std::uint32_t> clock_value_of(std::int64_t seconds) {
  if (seconds < 0 || seconds > kLargestClock) {
    return std::unexpected(fmt::format("{} is outside the logger's clock range", calendar_text(seconds)));
  }
  return static_cast<std::uint32_t>(seconds);
}

TextOr<std::uint32_t> set_time_value(const DeviceFields& d, std::chrono::system_clock::time_point now) {
  if (d.time_choice == TimeChoice::Custom) {
    const auto parsed = parse_custom_time(fenwyr_core::unicode::trim(d.custom_time_text));
    if (!parsed) return std::unexpected(windows::custom_time_hint());
    return clock_value_of(*parsed);
  }
  return clock_value_of(kolven_link::diag::pc_clock_seconds(now));
}

void open_set_time(app::App& app) {
  DeviceFields& d = app.device;
  // Without the identity read nothing says the logger is unlocked.
  if (!d.link || !d.connected_logger || d.connected_logger->locked) return;
  d.custom_time_text.clear();
  d.set_time_open = true;
  d.clock_read_requested = true;
}

void show_set_time_window(app::App& app, gui::GuiContext& context, bool in_front) {
  DeviceFields& d = app.device;
  if (!d.set_time_open) return;
  if (!d.link || !d.connected_logger || d.connected_logger->locked) {
    d.set_time_open = false;
    wf::forget_window_position(context, kSetTimeWindowId);
    return;
  }
  const bool can_act = !is_busy(d) && !d.device_op_blocked && !d.live_running;
  // The request waits while the starter refuses (something holds the logger).
  if (d.clock_read_requested && can_act && start_clock_read(app)) d.clock_read_requested = false;
  const std::string line = windows::clock_line(d.logger_time);
  bool set_time = false;
  wf::ModalWindow style = windows::set_time_style();
  style.modal = in_front;
  const bool closed = wf::run_modal_window(context, kSetTimeWindowId, style, [&](gui::DrawArea& area) {
    windows::set_time_window(area, line, d.time_choice, d.custom_time_text, can_act, set_time);
  });
  if (closed) {
    d.set_time_open = false;
    wf::forget_window_position(context, kSetTimeWindowId);
    return;
  }
  if (!set_time) return;
  const auto now = d.transports.wall_clock ? d.transports.wall_clock() : std::chrono::system_clock::now();
  TextOr<std::uint32_t> value = set_time_value(d, now);
  if (!value) {
    d.notice_message = DeviceNotice{i18n::Text::tr("Error"), i18n::Text::known(std::move(value.error())),
                                    MessageIcon::Error, kNoAnswer, MessageButtons::Ok};
    return;
  }
  start_set_clock(app, *value);
}

// ---- the board warning and the boxes -----------------------------------------

std::string board_warning_text(std::string_view serial) {
  if (i18n::current_language() == i18n::UiLanguage::Chinese) {
    return fmt::format(
        "此 KOLVEN ZOD（序列号 {}）的调制解调器 / GNSS 板没有响应。\n\nZOD 可能已损坏。请拔下后重新插入；"
        "如果仍无响应，请联系 Fenwyr Technology。",
        serial);
  }
  return fmt::format(
      "There was no response from the modem / GNSS board of this KOLVEN ZOD (SN {}).\n\nThe ZOD could be damaged. "
      "Unplug it and plug it back in; if it still does not respond, please contact Fenwyr Technology.",
      serial);
}

void show_board_warning(app::App& app, gui::GuiContext& context, bool escape, bool in_front) {
  DeviceFields& d = app.device;
  if (!d.board_warning) return;
  const std::string message = board_warning_text(d.board_warning->serial);
  bool confirmed = false;
  windows::show_logger_notice(context, kBoardWarningId, message, d.board_warning->dont_show_again, confirmed,
                              in_front);
  if (!confirmed && !escape) return;
  wf::forget_window_position(context, kBoardWarningId);
  BoardWarning warning = std::move(*d.board_warning);
  d.board_warning.reset();
  if (warning.dont_show_again) d.board_warning_muted.insert(std::move(warning.serial));
}

namespace {

// The box of one slot; its answer once the user gave one (the slot is then
// empty).
std::optional<std::uint8_t> answer_of(gui::GuiContext& context, std::optional<DeviceNotice>& slot, std::uint64_t id) {
  if (!slot) return std::nullopt;
  // Written out each frame: a box still waiting follows a language switch.
  const std::uint8_t answer = wf::modal_message_box(context, id, slot->shown());
  if (answer == kNoAnswer) return std::nullopt;
  slot.reset();
  return answer;
}

}  // namespace

void show_notice_message(app::App& app, gui::GuiContext& context) {
  DeviceFields& d = app.device;
  if (const auto answer = answer_of(context, d.notice_message, kNoticeMessageId)) {
    const bool close_window = std::exchange(d.close_connect_window_on_ok, false);
    if (close_window && *answer == 0) close_connect_window(app, context);
  }
}

void show_disconnect_question(app::App& app, gui::GuiContext& context) {
  if (const auto answer = answer_of(context, app.device.disconnect_question, kDisconnectQuestionId)) {
    if (*answer == 2) disconnect(app);
  }
}

void show_pending_message(app::App& app, gui::GuiContext& context) {
  DeviceFields& d = app.device;
  if (const auto answer = answer_of(context, d.pending_message, kPendingMessageId)) {
    const std::optional<std::string> host = std::exchange(d.reconnect_host, std::nullopt);
    // Only the host the message named, and only into an idle device part.
    const bool idle = !d.link && !runs(d.connect_job) && !d.reflash.running();
    if (*answer == 4 && host && !host->empty() && idle) {
      d.host_text = *host;
      connection::connect_tcp(app);
    }
  }
}

namespace {

// The keys that answer a window are kept from the windows behind the front
// one: each would otherwise take them for itself.
class KeysHidden {
 public:
  explicit KeysHidden(bool hide) : hide_(hide) {
    if (!hide_) return;
    ImGuiIO& io = ImGui::GetIO();
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      const int key = ImGui::GetKeyIndex(kKeys[i]);
      saved_[i] = {io.KeysDown[key], io.KeysDownDuration[key]};
      io.KeysDown[key] = false;
      io.KeysDownDuration[key] = -1.0f;
    }
  }
  ~KeysHidden() {
    if (!hide_) return;
    ImGuiIO& io = ImGui::GetIO();
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      const int key = ImGui::GetKeyIndex(kKeys[i]);
      io.KeysDown[key] = saved_[i].first;
      io.KeysDownDuration[key] = saved_[i].second;
    }
  }
  KeysHidden(const KeysHidden&) = delete;
  KeysHidden& operator=(const KeysHidden&) = delete;

 private:
  static constexpr std::array<ImGuiKey, 3> kKeys = {ImGuiKey_Escape, ImGuiKey_Enter, ImGuiKey_KeyPadEnter};
  bool hide_ = false;
  std::array<std::pair<bool, float>, 3> saved_{};
};

enum class DeviceWindow : std::uint8_t { Connect, UsbChoice, SetTime, BoardWarning, Notice, Disconnect, Pending, None };

// The device window drawn in front this frame: the last one in the order.
DeviceWindow front_window(const DeviceFields& d) {
  if (d.pending_message) return DeviceWindow::Pending;
  if (d.disconnect_question) return DeviceWindow::Disconnect;
  if (d.notice_message) return DeviceWindow::Notice;
  if (d.board_warning) return DeviceWindow::BoardWarning;
  if (d.set_time_open && d.link && d.connected_logger && !d.connected_logger->locked) return DeviceWindow::SetTime;
  if (d.usb_choice.open) return DeviceWindow::UsbChoice;
  if (d.connect_window_open) return DeviceWindow::Connect;
  return DeviceWindow::None;
}

}  // namespace

void show_device_windows(app::App& app, gui::GuiContext& context, bool live_running) {
  // Taken before any window of the frame can take the key for itself.
  const bool escape = escape_pressed();
  // Only the front window is modal (the toolkit keeps one modal window
  // open at a time); those behind it are drawn as plain windows under it.
  const DeviceWindow front = front_window(app.device);
  const auto in_front = [&](DeviceWindow window) { return window == front; };
  {
    const KeysHidden hidden(!in_front(DeviceWindow::Connect));
    show_connect_window(app, context, live_running, in_front(DeviceWindow::Connect));
  }
  {
    const KeysHidden hidden(!in_front(DeviceWindow::UsbChoice));
    windows::show_usb_chooser(app, context, in_front(DeviceWindow::UsbChoice));
  }
  {
    const KeysHidden hidden(!in_front(DeviceWindow::SetTime));
    show_set_time_window(app, context, in_front(DeviceWindow::SetTime));
  }
  {
    const KeysHidden hidden(!in_front(DeviceWindow::BoardWarning));
    show_board_warning(app, context, escape, in_front(DeviceWindow::BoardWarning));
  }
  // A message box is always modal: one at a time, the last queued in the
  // order first; the others wait for their turn.
  switch (front) {
    case DeviceWindow::Notice: show_notice_message(app, context); break;
    case DeviceWindow::Disconnect: show_disconnect_question(app, context); break;
    case DeviceWindow::Pending: show_pending_message(app, context); break;
    default: break;
  }
}

}  // namespace haldora::device
