#pragma once
// The device part's background jobs as the GUI thread sees them: the USB
// scan and USB connect starters, and the one poller that looks at every job
// slot once per frame without waiting and applies what has arrived, always
// in the same order.
//
// Device jobs take neither the busy slot nor a pending-job ticket; whether
// one may start is for the starters to decide (`is_busy`, `is_logger_busy`).
// Starting a job drops whatever its slot held: the older worker runs on and
// its message is lost with the channel.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fenwyr_core/channel.hpp"

#include "device/state.hpp"
#include "kolven_link/model.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::device {

inline constexpr std::string_view kUsbScanLabel = "USB scan";
inline constexpr std::string_view kUsbConnectLabel = "USB connect";
inline constexpr std::string_view kTcpConnectLabel = "Wi-Fi connect";

// Starts the "USB scan" job; the previous scan's devices are closed first.
void spawn_usb_scan(app::App& app);
inline void rescan_usb(app::App& app) { spawn_usb_scan(app); }
// Starts the "USB connect" job for one opened logger of the last scan; a
// slot beyond the table or already taken does nothing.
void start_usb_connect(app::App& app, std::uint32_t slot);
inline void connect_usb(app::App& app, std::uint32_t slot) { start_usb_connect(app, slot); }

// A scan the user or the program asks for: nothing while the device part is
// busy, a link is held, a firmware update runs or an LTE Check holds the
// logger.
void start_usb_scan(app::App& app);

// Starts the "logger information" job unless something runs or a quiet flag
// is set.
void start_logger_information(app::App& app);

}  // namespace haldora::device

namespace haldora::device::jobs {

// A modem job that has not answered after this long is given up.
inline constexpr std::chrono::seconds kModemLimit{240};

inline constexpr std::string_view kActiveConfigLabel = "active configuration";

// The active-configuration read: the newest log made with the active
// configuration, then over USB its IMU block and the board type. Stops
// looking at logs once `cancel` is set and then reads nothing more.
void active_config_job(const fenwyr_core::channel::Sender<TextOr<ActiveConfigSummary>>& out, Link link,
                       std::shared_ptr<std::atomic<bool>> cancel);

// Takes over a new connection (connect, unlock, reflash) and, for an
// unlocked logger, starts the active-configuration read.
void apply_connection(app::App& app, Connection connection);
// Reads the active configuration of the connected, unlocked logger again
// (its name, IMU mounting and board), as a new connection does.
void reread_active_config(app::App& app);

// Once per frame (and by the device panel); a second call in the same frame
// finds the delivered slots empty.
void poll_device_jobs(app::App& app);

// A job result that is itself a value or a text, with the slot's own texts
// (worker stopped, refused start) folded in. The job's own reason is shown as
// given, or as the catalog's text when it is one of its fixed sentences.
template <class T>
JobOutcome<T> flatten(JobOutcome<TextOr<T>> got) {
  if (!got) return std::unexpected(std::move(got.error()));
  if (!*got) return std::unexpected(i18n::Text::known(std::move(got->error())));
  return std::move(**got);
}

template <class T>
JobOutcome<T> flatten(JobOutcome<std::expected<T, i18n::Text>> got) {
  if (!got) return std::unexpected(std::move(got.error()));
  if (!*got) return std::unexpected(std::move(got->error()));
  return std::move(**got);
}

// A logger link's failure as the user reads it: a reply the program could
// not make sense of in plain words, in the language shown.
i18n::Text link_error_text(const kolven_link::LinkError& error);

// The USB scan's result (or its failure).
void apply_usb_scan(app::App& app, JobOutcome<UsbScanResult> result);

// The other results, each applied by the poller in its turn. A failure is
// kept as a text so that the status line and the boxes made of it follow a
// later language switch.
void apply_connect_result(app::App& app, JobOutcome<Connection> result);
void apply_clock_result(app::App& app, JobOutcome<std::uint32_t> result);
void apply_unlock_result(app::App& app, JobOutcome<ConnectedLogger> result);
void apply_config_info_result(app::App& app, JobOutcome<ActiveConfigSummary> result, bool cancelled);
// The configuration's name shown when no log was made with it: the name its
// image carries, "No Configuration" only for a logger that reports an empty
// one, else that the name is unknown.
i18n::Text configuration_name_without_log(const ActiveConfigSummary& summary, bool cancelled);
inline constexpr std::string_view kConfigNameUnknown = "name unknown";
void apply_reflash_result(app::App& app, JobOutcome<ReflashOutcome> result);
void apply_logger_info_result(app::App& app, JobOutcome<LoggerInfoRead> result);
void apply_nfc_result(app::App& app, JobOutcome<NfcReaderState> result);
// A MAC look-up's answer for an address (none: the system did not know it).
void apply_mac_result(app::App& app, const std::string& address, std::optional<std::string> mac);
// `model` and `serial` are those of the connected logger when the poll began.
void apply_modem_result(app::App& app, JobOutcome<ModemInfo> result,
                        std::optional<kolven_link::model::LoggerModel> model, std::optional<std::string> serial);

// Whether two serial texts are equal once every white space character
// (Unicode's, not only ASCII's) is taken out of both.
bool same_serial_ignoring_space(std::string_view a, std::string_view b);

}  // namespace haldora::device::jobs
