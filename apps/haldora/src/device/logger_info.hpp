#pragma once
// The small jobs that read facts from the connected logger for the device
// panel and the Set Time window (its information, its clock) and check single
// capabilities (the NFC reader, the GNSS receiver and modem for geofencing,
// the modem's identity). Each runs on a thread of its own, talks to the
// logger only through the link it was given, sends one message and ends; a
// receiver that went away only makes that send fail.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "fenwyr_core/channel.hpp"

#include "device/state.hpp"
#include "kolven_link/diag.hpp"
#include "kolven_link/model.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::device {

// The hardware page and its field-length page, with the field rule that
// cuts values out of them (`kolven_link::diag::field_value`).
using HardwarePages = kolven_link::diag::HardwarePage;
// The message of the logger information job.
using LoggerInfoResult = LoggerInfoRead;
// The step a modem job is at, written by the job and read by the wait window.
using SharedStatusText = DeviceState::ProgressText;

inline constexpr unsigned kBoardTypeField = 2;
inline constexpr unsigned kGnssReceiverField = 12;

// What the geofence check found: the GNSS receiver type when field 12 was
// read and reported, and the modem when it was asked for.
struct GeofenceCheckResult {
  bool gnss_reported = false;
  std::uint64_t gnss_receiver_type = 0;
  // Nothing: not asked.
  std::optional<ModemResult> modem;
};

// Both pages over USB (page 3 first); the first failure otherwise.
kolven_link::Result<HardwarePages> read_hardware_pages(kolven_link::LoggerLink& link);

// The serial to warn about when a ZOD's modem or GNSS board did not answer
// (the two failure texts that mean so), unless it is empty or muted.
std::optional<std::string> modem_board_warning(std::optional<kolven_link::model::LoggerModel> model,
                                               const std::optional<std::string>& serial,
                                               const std::set<std::string>& muted, std::string_view error);
inline constexpr auto& modem_fault_notice = modem_board_warning;

}  // namespace haldora::device

namespace haldora::device::jobs {

template <class T>
using Sender = fenwyr_core::channel::Sender<T>;
using ClockMessage = TextOr<std::uint32_t>;

inline constexpr std::string_view kClockLabel = "clock";
inline constexpr std::string_view kSetClockLabel = "set clock";
inline constexpr std::string_view kGeofenceCheckLabel = "geofence check";
// What the modem jobs answer over a network link.
inline constexpr std::string_view kModemOverUsbOnly = "only available over USB";

// A null link stands for a locked logger: nothing is read and the locked
// text comes back.
void logger_info_job(const Sender<TextOr<LoggerInfoResult>>& out, ConnectedLogger logger, Link link);
void read_clock_job(const Sender<ClockMessage>& out, Link link);
// After a good set the clock is read back; a failed set is what comes back.
void set_clock_job(const Sender<ClockMessage>& out, Link link, std::uint32_t seconds);
void nfc_check_job(const Sender<TextOr<NfcReaderState>>& out, Link link);
void geofence_check_job(const Sender<GeofenceCheckResult>& out, std::shared_ptr<SharedStatusText> status, Link link,
                        bool ask_modem);
void modem_info_job(const Sender<ModemResult>& out, std::shared_ptr<SharedStatusText> status, Link link);

// The progress callback the modem jobs hand to the link: each call replaces
// the shared text.
void set_status_text(SharedStatusText& status, std::string_view text);
std::string status_text_of(SharedStatusText& status);

}  // namespace haldora::device::jobs

namespace haldora::device {

// The starters: each does nothing while no link is held or the device part
// is busy, and answers whether it started.
bool start_clock_read(app::App& app);
bool start_set_clock(app::App& app, std::uint32_t seconds);
bool start_nfc_check(app::App& app);
bool start_modem_info(app::App& app);

}  // namespace haldora::device
