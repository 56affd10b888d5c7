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
#include <vector>

#include "fenwyr_core/channel.hpp"

#include "device/state.hpp"
#include "haldora/gui/draw_area.hpp"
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

namespace haldora::device {

// One row of the device panel: captions and lines, the rows with buttons,
// and the grid of report sections. Texts of captions and lines are shown as
// given; section titles and entry labels are English and drawn translated.
struct InfoGridEntry {
  std::string label;
  std::string value;
  friend bool operator==(const InfoGridEntry&, const InfoGridEntry&) = default;
};
struct InfoGridSection {
  std::string title;
  std::vector<InfoGridEntry> entries;
  friend bool operator==(const InfoGridSection&, const InfoGridSection&) = default;
};
using InfoGridColumn = std::vector<InfoGridSection>;

struct LoggerInfoRow {
  enum class Kind : std::uint8_t {
    Caption = 0,
    Line = 1,
    ReadingConfiguration = 2,
    UnlockButtons = 3,
    FirmwareWarning = 4,
    InfoHeader = 5,
    Grid = 6,
  };
  Kind kind = Kind::Caption;
  std::string text;             // Caption, Line, FirmwareWarning
  std::uint32_t colour = 0;     // Line: 0xRRGGBB
  // InfoHeader
  bool busy = false;
  bool enabled = false;
  bool nfc = false;
  bool modem = false;
  // Grid
  float height = 0.0f;
  std::vector<InfoGridColumn> columns;

  float row_height() const;
  friend bool operator==(const LoggerInfoRow&, const LoggerInfoRow&) = default;
};

LoggerInfoRow caption_row(std::string text);
LoggerInfoRow line_row(std::string text, std::uint32_t colour);
LoggerInfoRow plain_row(LoggerInfoRow::Kind kind);
LoggerInfoRow firmware_warning_row(std::string text);
LoggerInfoRow info_header_row(bool busy, bool enabled, bool nfc, bool modem);

// The clicked button's code (1 Stop, 2 and 3 the unlocks, 4 the update,
// 6 Refresh, 7 the NFC check, 8 the modem), none when nothing was clicked.
using InfoRowAction = std::optional<std::uint8_t>;

// Column pitch and the grid's measures.
inline constexpr float kGridColumnPitch = 372.0f;

// A grid entry's label as drawn: translated when the table has it, English
// otherwise, with ":" after it.
std::string grid_label_text(std::string_view label);

// Draws the rows from (x, y) down, each its height lower than the one
// before; the last clicked button drawn wins.
InfoRowAction show_info_rows(app::App& app, gui::DrawArea& area, const std::vector<LoggerInfoRow>& rows, float x,
                             float y, bool enabled);

}  // namespace haldora::device
